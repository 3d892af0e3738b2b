// The service-assist program's decisions, in process: which action a
// command line asks for, which parent counts as a browser, which help URL
// may be opened, and what the reply handler opens through the recorded
// shell opener.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "action_request.h"
#include "browser_registration.h"
#include "service_assist.h"
#include "shell_record.h"
#include "temp_machine_root.h"
#include "url_receiver.h"
#include "utilities/command_line_parser.h"
#include "win/machine.h"
#include "win/utf.h"

namespace {

using qv::svcassist::Action;

TEST(ServiceAssist, ChoosesTheActionInOrder) {
    // Priority decides and not position: "/quick /full" gives the full scan although quick comes
    // first. The custom scan is what remains when no switch matches, and since switches are
    // compared with their letter case, "/Full" ends there too.
    static const struct {
        const char16_t* line;
        Action action;
    } cases[] = {
        {u"QVSvcAssist /update", Action::DefinitionUpdate},
        {u"QVSvcAssist /full /update", Action::DefinitionUpdate},  // only the update is sent
        {u"QVSvcAssist /full", Action::FullScan},
        {u"QVSvcAssist /quick /full", Action::FullScan},
        {u"QVSvcAssist /quick", Action::QuickScan},
        {u"QVSvcAssist /custom", Action::CustomScan},
        {u"QVSvcAssist", Action::CustomScan},  // a browser parent without switches
        {u"QVSvcAssist /Full", Action::CustomScan},
    };
    for (const auto& c : cases) {
        // A parser of its own for each line keeps the switches of an earlier line from counting in
        // a later one.
        CQVCommandLineParser parser;
        parser.Parse(c.line);
        EXPECT_EQ(qv::svcassist::ChooseAction(parser), c.action) << qv::ToUtf8(c.line);
    }
}

TEST(ServiceAssist, RecognisesABrowserParentInAnyLetterCase) {
    // The rows set the limits of the match: letter case does not matter and a name may go on after
    // the browser's own, as in "FireFox-bin.exe", but a space within the name or a cut-off
    // extension as in "ieuser.ex" is refused. An empty name, as for a parent that could not be
    // found, is no browser.
    static const struct {
        const char16_t* parent;
        bool browser;
    } cases[] = {
        {u"firefox.exe", true},
        {u"FireFox-bin.exe", true},
        {u"IEXPLORE.EXE", true},
        {u"ieuser.exe", true},
        {u"iexplorer-helper.exe", true},
        {u"bash.exe", false},
        {u"fire fox.exe", false},
        {u"ieuser.ex", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::svcassist::IsBrowserParent(c.parent), c.browser) << qv::ToUtf8(c.parent);
    }
}

TEST(ServiceAssist, OpensOnlyWebAddressesThatStayOneArgument) {
    // Two rules are checked together. The scheme must be http or https in any letter case and be
    // followed by more than the colon. The address must also hold no space, tab or quote, because
    // it is handed to the browser between quotes and such a character could end or split the
    // argument. A leading space is refused and not trimmed.
    static const struct {
        const char16_t* url;
        bool openable;
    } cases[] = {
        {u"https://help.example/204", true},
        {u"http://help.example/a?b=c&d=e", true},
        {u"HTTPS://help.example/", true},
        {u"file:///etc/passwd", false},
        {u"javascript:alert(1)", false},
        {u"ftp://help.example/", false},
        {u"C:\\Windows\\System32\\calc.exe", false},
        {u"https://help.example/a b", false},
        {u"https://help.example/\"-x", false},
        {u"https://help.example/\ttab", false},
        {u"https:", false},
        {u" https://help.example/", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::svcassist::IsOpenableHelpUrl(c.url), c.openable) << qv::ToUtf8(c.url);
    }
}

class UrlReply : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(svcassisttest::RegisterHttpBrowser()); }

    qv::test::TempMachineRoot root;
    // Declared after the root, so the recording opener is taken back before the root it was used
    // with is removed.
    qv::test::ScopedShellOpener opener{"record"};
};

TEST_F(UrlReply, OpensAWebAddressAsOneQuotedArgumentAndRefusesTheRest) {
    static const struct {
        const char16_t* url;
        const char* parameters;  // null: nothing is opened
    } cases[] = {
        {u"https://help.example/204", "\"https://help.example/204\""},
        {u"", nullptr},
        {u"file:///etc/passwd", nullptr},
        {u"https://help.example/ -evil", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.url));
        // The record would otherwise still hold the page opened by the first case, and the refused
        // addresses would seem to have been opened.
        std::remove((qv::machine::RunFolder() + "/shell_execute.jsonl").c_str());
        // A new receiver for each case, since Answered() would stay true from the reply before and
        // prove nothing.
        CUrlReceiver receiver;
        CStringW url(c.url);
        // The handler succeeds and counts as answered for a refused or empty address too. Whoever
        // waits for the reply learns that it has come, not that a page was opened.
        EXPECT_EQ(receiver.OnGetUrlReply(&url), S_OK);
        EXPECT_TRUE(receiver.Answered());
        std::vector<qv::test::ShellCall> expected;
        if (c.parameters != nullptr) expected.push_back({"open", svcassisttest::kBrowserProgram, c.parameters, "", 5});
        // Comparing the whole list also catches a page opened twice. In the last case the part
        // behind the space, "-evil", would be read as an argument of its own if it ever reached
        // the browser unquoted.
        EXPECT_EQ(qv::test::RecordedShellCalls(), expected);
    }
}

}  // namespace
