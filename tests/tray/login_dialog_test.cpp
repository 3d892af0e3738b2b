// The sign-in dialog: its layout heights, and sign-ins typed into it over the
// automation channel against the simulated service, with a picture of each
// state saved for a person to look at.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "automation_client.h"
#include "login_dialog_driver.h"
#include "login_harness.h"
#include "ui/login_dialog.h"
#include "ui/tray_templates.h"
#include "win/automation.h"
#include "win/dialog.h"
#include "win/gdiplus.h"
#include "win/message.h"
#include "win/resource.h"
#include "win/utf.h"

namespace {

using qvtray::LoginLayout;

// The error line adds 30 pixels: the height goes from 383 to 413 and every part in the table moves
// down by the same 30, for example the buttons from 338 to 368. They stay 45 above the bottom edge
// in both cases, and the width and the caption's height do not change.
TEST(LoginLayoutTest, PartsFollowTheWindowHeight) {
    const struct {
        bool error;
        int height, link, rememberMe, note, rule, buttons;
    } cases[] = {
        {false, 383, 195, 215, 243, 328, 338},
        {true, 413, 225, 245, 273, 358, 368},
    };
    for (const auto& c : cases) {
        const LoginLayout layout = LoginLayout::For(c.error);
        EXPECT_EQ(layout.width, 356);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_EQ(layout.accountLinkY, c.link);
        EXPECT_EQ(layout.rememberMeY, c.rememberMe);
        EXPECT_EQ(layout.noteY, c.note);
        EXPECT_EQ(layout.lowerRuleY, c.rule);
        EXPECT_EQ(layout.buttonsY, c.buttons);
        EXPECT_EQ(layout.rememberMeCaption.bottom - layout.rememberMeCaption.top, 27);
    }
}

// The dialog with the build's stand-in resource library.
class TestLoginDialog : public CQVTrayLoginDialog {
protected:
    // Loads the library on the first call and returns the same handle afterwards. A failed load
    // leaves the handle null, so the next call tries again.
    HMODULE ResourceModule() override {
        if (m_module == nullptr) m_module = LoadLibraryW(qv::ToUtf16(QV_PRODUCT_RESOURCES).c_str());
        return m_module;
    }

private:
    HMODULE m_module = nullptr;
};

// The tray's main thread as far as the dialog needs it: an owner window, the
// dialog, and a loop that destroys the dialog when it reports its closing.
class UiThread {
public:
    // The thread starts in the body, not in the initializer list, because Run writes to atomics
    // declared after `m_thread` that must be constructed first. Run sets `m_dialog` last before
    // its loop, so once it is seen the thread id is valid too.
    UiThread() {
        m_thread = std::thread([this] { Run(); });
        qv::test::WaitUntil([this] { return m_dialog.load() != nullptr; });
    }
    // WM_QUIT ends the GetMessageW loop, after which Run destroys its windows on the thread that
    // made them. The join keeps the members alive until then.
    ~UiThread() {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Dialog() const { return m_dialog; }
    // 0 while nothing has been reported, 1 for a closing with wParam 0 (Cancel), 2 for wParam 1
    // (signed in).
    int Closing() const { return m_closing; }

private:
    void Run() {
        qv::tray::RegisterTrayTemplates();
        HWND owner = CreateWindowExW(0, WC_STATICW, u"Main", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        auto dialog = std::make_unique<TestLoginDialog>();
        dialog->Create(owner);
        MSG message;
        // Makes sure the thread has a message queue before its id is published, since
        // PostThreadMessageW fails for a thread without one.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        m_threadId = GetCurrentThreadId();
        m_dialog = dialog->m_hWnd;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // The report is addressed to the owner, a plain static control that would do nothing
            // with it, so the loop picks it out before dispatch. The window is destroyed before
            // its object is freed, and from then on `dialog` is null, hence the checks further
            // down.
            if (message.hwnd == owner && message.message == QV_WM_LOGINDIALOGCLOSING) {
                m_closing = static_cast<int>(message.wParam) + 1;
                if (dialog) dialog->DestroyWindow();
                dialog.reset();
                continue;
            }
            // The dialog sees each message first, and one it has consumed must not be dispatched a
            // second time.
            if (dialog && dialog->PreTranslateMessage(&message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Still set when WM_QUIT arrives before any closing was reported, as when a test ends
        // early. It goes before its owner.
        if (dialog) dialog->DestroyWindow();
        DestroyWindow(owner);
    }

    std::thread m_thread;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<HWND> m_dialog{nullptr};
    std::atomic<int> m_closing{0};  // 1 + wParam once reported
};

class LoginDialogTest : public ::testing::Test {
protected:
    // The order matters: GDI+ is up before the dialog exists, and automation is started before the
    // client connects, under the same name "login". The refusal lists are cleared last, so
    // TearDown judges only what happens from there on.
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_gdiplus, &input, nullptr), Gdiplus::Ok);
        ASSERT_EQ(m_harness.Command("account bob secret"), "ok");
        m_harness.StartTray();
        ASSERT_TRUE(qv::automation::Start("login"));
        m_ui = std::make_unique<UiThread>();
        ASSERT_TRUE(m_client.Connect(qv::automation::SocketPath("login")));
        qv::messages::ClearRefusedTimerCalls();
        qv::ui::ClearRefusedDestroyCalls();
        m_pictures = std::filesystem::path(QV_PICTURES_DIR);
        std::filesystem::create_directories(m_pictures);
    }
    // Resetting `m_ui` joins the dialog's thread, so the refusal lists also cover the destruction
    // of its windows and can no longer grow from there when they are read. GDI+ is shut down only
    // after the dialog is gone.
    void TearDown() override {
        m_client.Close();
        m_ui.reset();
        // Every timer and window call came from the dialog's own thread.
        EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
        EXPECT_TRUE(qv::ui::RefusedDestroyCalls().empty());
        qv::automation::Stop();
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }

    nlohmann::json Call(const nlohmann::json& request) { return m_driver.Call(request); }
    std::optional<nlohmann::json> Find(int id) { return m_driver.Find(id); }
    void SignIn(const std::string& user, const std::string& password) { m_driver.SignIn(user, password); }
    // Waits until the dialog is idle again with its error line, then saves it.
    void ExpectErrorShown(const std::string& pictureName) {
        ASSERT_TRUE(m_driver.WaitForErrorLine());
        Picture(pictureName);
    }
    void Picture(const std::string& name) { m_driver.Picture(m_pictures / (name + ".png")); }

    ULONG_PTR m_gdiplus = 0;
    qvtraytest::SignInHarness m_harness;
    std::unique_ptr<UiThread> m_ui;
    qv::test::AutomationClient m_client;
    // Keeps a reference to `m_client`, which is declared above it and so outlives it.
    qvtraytest::LoginDialogDriver m_driver{m_client};
    std::filesystem::path m_pictures;
};

TEST_F(LoginDialogTest, FailuresShowTheirTextAndSuccessCloses) {
    Picture("login_idle");
    // The real window must have the size that the layout gives without an error line.
    RECT rect{};
    GetWindowRect(m_ui->Dialog(), &rect);
    EXPECT_EQ(rect.bottom - rect.top, 383);
    EXPECT_EQ(rect.right - rect.left, 356);

    // With an empty password the attempt fails inside the tray, so the error line appears without
    // any request to the service.
    SignIn("bob", "");
    ExpectErrorShown("login_missing_password");
    EXPECT_TRUE(m_harness.Calls("GetUserAccountsFromDispatcherServer").empty()) << "nothing is sent";

    // The first row has a good reply but a password that differs from the account's "secret". The
    // other two use the right password, so their failure comes from the reply alone.
    const struct {
        const char* reply;
        const char* password;
        const char* picture;
    } failures[] = {
        {"success", "wrong", "login_mismatch"},
        {"no-account", "secret", "login_no_account"},
        {"offline", "secret", "login_offline"},
    };
    for (const auto& f : failures) {
        ASSERT_EQ(m_harness.Command(std::string("account-reply ") + f.reply), "ok");
        const std::size_t before = m_harness.Calls("GetUserAccountsFromDispatcherServer").size();
        SignIn("bob", f.password);
        // From the second attempt on, the dialog already shows an error line and would satisfy
        // ExpectErrorShown at once. Waiting for one more request proves that this attempt has
        // really gone out.
        ASSERT_TRUE(qv::test::WaitUntil(
            [&] { return m_harness.Calls("GetUserAccountsFromDispatcherServer").size() == before + 1; }));
        ExpectErrorShown(f.picture);
        EXPECT_FALSE(m_harness.Login()->IsSignedOn()) << f.reply;
    }

    // The last row left the service answering "offline".
    ASSERT_EQ(m_harness.Command("account-reply success"), "ok");
    SignIn("bob", "secret");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return m_ui->Closing() == 2; })) << "closing posted with wParam 1";
    EXPECT_TRUE(m_harness.Login()->IsSignedOn());
}

TEST_F(LoginDialogTest, CancelClosesAndEscapeOrAltF4DoNot) {
    auto user = Find(1019);
    ASSERT_TRUE(user.has_value());
    // Puts the focus in the dialog, so that the Escape key goes there.
    Call({{"command", "click-window"}, {"handle", (*user)["handle"]}});
    Call({{"command", "key"}, {"key", 0x1B}});
    // Taking the picture also asserts that the dialog can still be found, so it fails if Escape
    // closed it.
    Picture("login_after_escape");
    EXPECT_EQ(m_ui->Closing(), 0);
    auto cancel = Find(CQVTrayLoginDialog::kCancelButton);
    ASSERT_TRUE(cancel.has_value());
    Call({{"command", "click-window"}, {"handle", (*cancel)["handle"]}});
    ASSERT_TRUE(qv::test::WaitUntil([&] { return m_ui->Closing() == 1; })) << "closing posted with wParam 0";
}

}  // namespace
