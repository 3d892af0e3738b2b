// The owner-drawn buttons driven over the automation channel, as a test in
// another process would: a UI thread of this process owns the buttons and
// reads its queue; the test's thread finds them in the window list, clicks
// them, and presses, drags and releases the mouse over them step by step.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "automation_client.h"
#include "dialogs_test_support.h"
#include "ui/buttons/caption_buttons.h"
#include "win/automation.h"
#include "win/kernel.h"
#include "win/message.h"

namespace {

using json = nlohmann::json;
using qv::test::AutomationClient;
using qv::test::DialogTest;
using qv::test::WaitUntil;

constexpr UINT kEnabledClick = WM_USER + 402;
constexpr UINT kDisabledClick = WM_USER + 403;

std::atomic<int> g_enabledClicks{0};
std::atomic<int> g_disabledClicks{0};

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kEnabledClick) ++g_enabledClicks;
    if (message == kDisabledClick) ++g_disabledClicks;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A UI thread with an owner window and two caption buttons, the second
// disabled.
class ButtonThread {
public:
    explicit ButtonThread(HMODULE resources) : resources_(resources) {
        thread_ = std::thread([this] { Run(); });
        EXPECT_TRUE(WaitUntil([this] { return threadId_.load() != 0; }));
    }
    ~ButtonThread() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }

private:
    void Run() {
        WNDCLASSEXW windowClass;
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.lpszClassName = u"QvButtonOwner";
        RegisterClassExW(&windowClass);
        HWND owner = CreateWindowExW(0, u"QvButtonOwner", u"Button owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 200,
                                     nullptr, nullptr, nullptr, nullptr);
        {
            CQVFixedWidthCaptionButton enabled(owner, resources_), disabled(owner, resources_);
            enabled.SetClickMessage(kEnabledClick);
            enabled.LoadCaptionBitmaps(u"&Shut Down", true, 1174, 1186, 1185, 1184);
            enabled.MoveTo(20, 20);
            disabled.SetClickMessage(kDisabledClick);
            disabled.LoadCaptionBitmaps(u"&Keep Running", true, 1188, 1186, 1185, 1184);
            disabled.MoveTo(160, 20);
            disabled.Enable(false);
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
            threadId_ = GetCurrentThreadId();
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        DestroyWindow(owner);
        UnregisterClassW(u"QvButtonOwner", nullptr);
    }

    HMODULE resources_;
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
};

class ButtonsAutomationTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Captions measured without Pango's own thread, as the tsan preset runs.
        previous_ = qv::SetTextEngine(qv::TextEngine::FixedMetrics);
        g_enabledClicks = 0;
        g_disabledClicks = 0;
        ui_ = std::make_unique<ButtonThread>(resources());
        ASSERT_TRUE(qv::automation::Start("buttons"));
        ASSERT_TRUE(client_.Connect(qv::automation::SocketPath("buttons")));
    }
    void TearDown() override {
        client_.Close();
        qv::automation::Stop();
        ui_.reset();
        qv::SetTextEngine(previous_);
        DialogTest::TearDown();
    }
    json ButtonAt(std::size_t index) {
        auto answer = client_.Call({{"command", "windows"}});
        EXPECT_TRUE(answer && answer->value("ok", false));
        const auto owner = qv::test::FindWindowIn((*answer)["windows"], [](const json& w) {
            return w.value("text", "") == "Button owner";
        });
        EXPECT_TRUE(owner.has_value());
        return owner ? (*owner)["children"][index] : json();
    }
    void ClickWindow(const json& window) {
        auto answer = client_.Call({{"command", "click-window"}, {"handle", window["handle"]}});
        ASSERT_TRUE(answer && answer->value("ok", false)) << (answer ? answer->dump() : "no answer");
        EXPECT_EQ((*answer)["hit"], window["handle"]);
    }

    // One step of the mouse at a screen point.
    void Mouse(const char* action, POINT at) {
        auto answer = client_.Call({{"command", "mouse"}, {"action", action}, {"x", at.x}, {"y", at.y}});
        ASSERT_TRUE(answer && answer->value("ok", false)) << (answer ? answer->dump() : "no answer");
    }
    static POINT Centre(const json& window) {
        const auto& rect = window["rect"];
        return {(rect[0].get<LONG>() + rect[2].get<LONG>()) / 2, (rect[1].get<LONG>() + rect[3].get<LONG>()) / 2};
    }

    qv::TextEngine previous_ = qv::TextEngine::Pango;
    std::unique_ptr<ButtonThread> ui_;
    AutomationClient client_;
};

TEST_F(ButtonsAutomationTest, ClickPressesAnEnabledButtonAndNotADisabledOne) {
    const json enabled = ButtonAt(0), disabled = ButtonAt(1);
    ASSERT_TRUE(enabled.is_object());
    ASSERT_TRUE(disabled.is_object());
    // The channel lists the layered buttons with their magenta key.
    EXPECT_EQ(enabled.value("colorKey", 0), 0x00FF00FF);
    ClickWindow(enabled);
    EXPECT_TRUE(WaitUntil([] { return g_enabledClicks.load() == 1; }));
    ClickWindow(disabled);
    // A click of the enabled one behind it shows the disabled one's was read.
    ClickWindow(enabled);
    EXPECT_TRUE(WaitUntil([] { return g_enabledClicks.load() == 2; }));
    EXPECT_EQ(g_disabledClicks.load(), 0);
}

// Each sequence ends with a click of the enabled button, so its count shows
// that the sequence before it was read to the end.
TEST_F(ButtonsAutomationTest, PressDragAndReleaseStepByStep) {
    const json enabled = ButtonAt(0), disabled = ButtonAt(1);
    ASSERT_TRUE(enabled.is_object());
    ASSERT_TRUE(disabled.is_object());
    const POINT inside = Centre(enabled), beside = {inside.x, inside.y + 80}, off = Centre(disabled);
    const struct {
        const char* title;
        std::vector<std::pair<const char*, POINT>> steps;
        int enabledClicks;
        int disabledClicks;
    } cases[] = {
        {"press and release", {{"move", inside}, {"press", inside}, {"release", inside}}, 1, 0},
        {"press and drag out", {{"move", inside}, {"press", inside}, {"move", beside}, {"release", beside}}, 0, 0},
        {"drag out and back", {{"press", inside}, {"move", beside}, {"move", inside}, {"release", inside}}, 1, 0},
        {"disabled", {{"move", off}, {"press", off}, {"release", off}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        g_enabledClicks = 0;
        g_disabledClicks = 0;
        for (const auto& [action, at] : c.steps) Mouse(action, at);
        ClickWindow(enabled);
        EXPECT_TRUE(WaitUntil([&] { return g_enabledClicks.load() == c.enabledClicks + 1; }))
            << g_enabledClicks.load();
        EXPECT_EQ(g_disabledClicks.load(), c.disabledClicks);
        Mouse("move", beside);
    }
}

}  // namespace
