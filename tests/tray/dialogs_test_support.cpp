/*
 * Sets up what a dialog needs before it can open, and lets a test act on one from inside its
 * message loop. A script is stored in the owner and a private message posted to its window;
 * whichever loop next dispatches that message, a modal one included, runs the script through the
 * window procedure. Other messages from WM_USER up, and key presses, are recorded and go no
 * further. The procedure is static and finds its object through one global pointer, so the owner
 * made last is the one that records.
 */
#include "dialogs_test_support.h"

#include <filesystem>

#include "ui/text_button.h"
#include "ui/tray_templates.h"
#include "win/detail/window_picture.h"
#include "win/input.h"
#include "win/message.h"
#include "win/module.h"
#include "win/utf.h"

namespace qv::test {

namespace {
RecordingOwner* g_owner = nullptr;
// Lies above WM_USER, so the procedure must test for it before recording or scripts would be
// logged and never run.
constexpr UINT kRunScript = WM_APP + 77;
}

RecordingOwner::RecordingOwner() {
    static const bool registered = [] {
        WNDCLASSEXW cls;
        cls.lpfnWndProc = &RecordingOwner::Procedure;
        cls.lpszClassName = u"QVRecordingOwner";
        cls.hbrBackground = CreateSolidBrush(RGB(236, 236, 236));
        return RegisterClassExW(&cls) != 0;
    }();
    EXPECT_TRUE(registered);
    // Messages sent during creation still find window_ null and so go to the default procedure.
    g_owner = this;
    window_ = CreateWindowExW(0, u"QVRecordingOwner", u"Owner", WS_POPUP | WS_VISIBLE, 100, 100, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
}

RecordingOwner::~RecordingOwner() {
    if (IsWindow(window_)) DestroyWindow(window_);
    g_owner = nullptr;
}

std::vector<UINT> RecordingOwner::Messages() const {
    std::vector<UINT> messages;
    for (const Received& r : received_) messages.push_back(r.message);
    return messages;
}

void RecordingOwner::RunInLoop(std::function<void()> script) {
    script_ = std::move(script);
    PostMessageW(window_, kRunScript, 0, 0);
}

LRESULT CALLBACK RecordingOwner::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_owner != nullptr && window == g_owner->window_ && message == kRunScript) {
        // Moved out before it runs, so a script can queue another without overwriting itself.
        auto script = std::move(g_owner->script_);
        if (script) script();
        return 0;
    }
    const bool keyed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_CHAR;
    if (g_owner != nullptr && window == g_owner->window_ && (message >= WM_USER || keyed)) {
        g_owner->received_.push_back({message, wParam, lParam});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void DialogTest::SetUp() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr), Gdiplus::Ok);
    qv::input::ResetInputState();
    qv::tray::RegisterTrayTemplates();
    // As the program's start-up makes it.
    CQVTextButton::CreateSharedFont();
    resources_ = LoadLibraryW(qv::ToUtf16(QV_PRODUCT_RESOURCES).c_str());
    ASSERT_NE(resources_, nullptr);
}

void DialogTest::TearDown() {
    // Waiting messages are dispatched while the library, the font and GDI+ still exist, since
    // painting may need them.
    Drain();
    if (resources_ != nullptr) FreeLibrary(resources_);
    CQVTextButton::DeleteSharedFont();
    Gdiplus::GdiplusShutdown(gdiplus_);
}

void DialogTest::Drain() {
    MSG message;
    // Bounded: a window that keeps invalidating itself must not hang the test.
    for (int i = 0; i < 10000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        // WM_QUIT has been removed from the queue by now, so it cannot end a later loop.
        if (message.message == WM_QUIT) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void DialogTest::Picture(HWND window, const std::string& name) {
    std::filesystem::create_directories(QV_PICTURE_DIR);
    const std::string path = std::string(QV_PICTURE_DIR) + "/" + name + ".png";
    Drain();
    ASSERT_TRUE(qv::detail::SaveWindowPicture(window, qv::detail::PictureOptions{}, qv::ToUtf16(path))) << path;
    EXPECT_GT(std::filesystem::file_size(path), 0u) << path;
}

}  // namespace qv::test
