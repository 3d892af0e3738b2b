// The tray's command line against the in-process simulated service: which
// Security Center requests each text sends, and the notices of "/full" when
// the main user interface cannot be started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "in_process_service.h"
#include "core/command_line.h"
#include "core/tray_process_state.h"
#include "temp_machine_root.h"
#include "alert_modal_capture.h"
#include "win/com.h"
#include "win/dialog.h"
#include "win/utf.h"

namespace {

// Runs the parser against the simulated service and reads what it asked for back from the
// service's own call log. The parser's process state and the recorded message boxes are shared by
// the whole program, so SetUp resets both before each test.
class TrayCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(inProcess.Started());
        qv::ui::ClearMessageBoxCalls();
        qv::tray::ResetProcessState();
    }

    // The Security Center requests the text sent, as "Method(parameters)".
    std::vector<std::string> Parse(const char16_t* text) {
        // Emptied first, so the snapshot below holds just this text's requests and none of an
        // earlier row.
        service.Core().Calls().Clear();
        qv::tray::ParseCommandLine(text);
        std::vector<std::string> sent;
        for (const auto& call : service.Core().Calls().Snapshot()) {
            // EXPECT rather than ASSERT: a fatal assertion needs a function that returns void, and
            // this one returns the list.
            EXPECT_EQ(call.contract, "framework.WscManager");
            EXPECT_EQ(call.object, "WscManager");
            sent.push_back(call.method + "(" + call.parameters + ")");
        }
        return sent;
    }

    qv::test::TempMachineRoot root;
    qv::test::InProcessService inProcess;
    // Bound through inProcess, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    qv::consumer::ConsumerService& service = *inProcess;
};

TEST_F(TrayCommandLineTest, EachTextSendsExactlyItsRequests) {
    using Sent = std::vector<std::string>;
    // Requests go out by number, not in the order of the words: "/fw /as /enable /av" gives 0, 1,
    // 2, where /as is 0, /av is 1 and /fw is 2. "/update" sends a single request for /as and /av
    // together and none for /fw.
    const struct {
        const char16_t* text;
        Sent sent;
    } cases[] = {
        {u"/enable /av", {"EnableWscStatus(1)"}},
        {u"/ENABLE /AV", {"EnableWscStatus(1)"}},
        {u"/fw /as /enable /av", {"EnableWscStatus(0)", "EnableWscStatus(1)", "EnableWscStatus(2)"}},
        {u"/update /as /av", {"UpdateASAVDefs(1)"}},
        {u"/update /as", {"UpdateASAVDefs(1)"}},
        {u"/update /fw", {}},
        {u"/enable", {}},
        // A word that begins with a switch counts as it.
        {u"/enabled /avx", {"EnableWscStatus(1)"}},
        {u"/enable /update /as", {"EnableWscStatus(0)", "UpdateASAVDefs(1)"}},
        {u"", {}},
        {u"something else", {}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Parse(row.text), row.sent) << qv::ToUtf8(row.text);
    }
    EXPECT_TRUE(qv::ui::MessageBoxCalls().empty());
}

TEST_F(TrayCommandLineTest, FullShowsANoticeWhenTheMainInterfaceIsMissing) {
    // The test program's folder has no main user-interface program.
    const struct {
        INT installationState;
        const char16_t* caption;
    } cases[] = {
        {0, u"Quorvel Security File Not Found"},
        {4, u"Quorvel Security"},
        {5, u"Quorvel Security"},
        {15, u"Quorvel Security File Not Found"},
    };
    qv::test::ModalCapture modal;
    for (const auto& row : cases) {
        modal.Clear();
        // Set anew for each row because it decides the caption: 4 and 5 give the plain one, 0 and
        // 15 the one that tells of a missing file.
        qv::tray::ProcessState().installationState = row.installationState;
        EXPECT_TRUE(Parse(u"/FULL").empty());
        const auto shown = modal.Shown();
        ASSERT_EQ(shown.size(), 1u) << row.installationState;
        EXPECT_EQ(shown[0].Title(), qv::ToUtf8(row.caption));
        // Shown before any main window exists.
        EXPECT_EQ(shown[0].owner, nullptr);
    }
    EXPECT_TRUE(qv::ui::MessageBoxCalls().empty());
}

TEST(TrayCommandLineText, ProgramNameIsSkipped) {
    // A quoted name ends at its closing quote, and the blanks after it are skipped too. Without
    // that quote the whole text counts as the name, which leaves nothing.
    const struct {
        const char16_t* full;
        const char16_t* arguments;
    } cases[] = {
        {u"QVTray /full", u"/full"},
        {u"\"C:\\Program Files\\QVTray.exe\"   /enable /av", u"/enable /av"},
        {u"\"unterminated /full", u""},
        {u"QVTray", u""},
        {u"", u""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(std::u16string(qv::tray::SkipProgramName(row.full)), row.arguments) << qv::ToUtf8(row.full);
    }
    EXPECT_EQ(qv::tray::SkipProgramName(nullptr), nullptr);
}

}  // namespace
