// The exit question run modally as the main window runs it: its answers, the
// "do not ask again" box and what it stores, clicks on the box's caption,
// and pictures of it ticked and not.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dialogs_test_support.h"
#include "ui/exit_dialog.h"
#include "win/message.h"
#include "win/registry.h"

namespace {

using qv::test::DialogTest;
using qv::test::RecordingOwner;

// Returns nullopt when the key or the value is missing or is not a DWORD, so a case can tell
// "nothing stored" from a stored 0.
std::optional<DWORD> StoredExitMessage() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvel\\Tray", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD value = 0, type = 0, size = sizeof(value);
    const LSTATUS status =
        RegQueryValueExW(key, u"TrayExitMessage", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

// The search goes by caption alone, so it finds the dialog only while a top-level window with
// exactly this title exists.
HWND ExitDialogWindow() { return FindWindowW(nullptr, u"Installer"); }

class ExitDialogTest : public DialogTest {
protected:
    // Runs the dialog modally; `script` acts on its window inside the loop.
    INT_PTR Run(const std::function<void(HWND, CQVTrayExitDialog&)>& script) {
        CQVTrayExitDialog dialog;
        // The script must be queued before DoModal, which does not return until the dialog ends.
        // The posted message waits in the thread's queue and is read by the modal loop, when the
        // dialog's window already exists.
        owner_.RunInLoop([&] {
            HWND window = ExitDialogWindow();
            ASSERT_NE(window, nullptr);
            script(window, dialog);
        });
        return dialog.DoModal(owner_.hwnd());
    }

    RecordingOwner owner_;
};

TEST_F(ExitDialogTest, AnswersAndWhatTheBoxStores) {
    const struct {
        const char* title;
        int ticks;
        UINT button;
        INT_PTR answer;
        std::optional<DWORD> stored;
    } cases[] = {
        {"close", 0, WM_USER + 401, 1, std::nullopt},
        {"ticked, then closed: nothing stored", 1, WM_USER + 401, 1, std::nullopt},
        {"shut down", 0, WM_USER + 402, 1525, std::nullopt},
        {"ticked, shut down: never asked again", 1, WM_USER + 402, 1525, 1u},
        {"keep running", 0, WM_USER + 403, 1526, std::nullopt},
        // Staying must not make the next shut-down silent.
        {"ticked, keep running: asked again", 1, WM_USER + 403, 1526, std::nullopt},
        {"ticked twice, shut down", 2, WM_USER + 402, 1525, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A value left by an earlier case would spoil the next one: the fourth case stores 1, and
        // the fifth expects nothing stored.
        RegDeleteKeyW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvel\\Tray");
        const INT_PTR answer = Run([&](HWND window, CQVTrayExitDialog& dialog) {
            // Sent, not posted, so each tick has taken effect before the check below. Two ticks
            // cancel out, hence the odd count expected there.
            for (int i = 0; i < c.ticks; ++i) SendMessageW(window, WM_USER + 404, 0, 0);
            EXPECT_EQ(dialog.IsDoNotAskChecked(), c.ticks % 2 == 1);
            // Posted so that the dialog closes from its own loop, after this script has returned.
            PostMessageW(window, c.button, 0, 0);
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(StoredExitMessage(), c.stored);
    }
}

TEST_F(ExitDialogTest, CaptionClickTogglesAndDoesNotDrag) {
    // Fixed metrics make the caption's position independent of the fonts installed, so exact
    // pixels can be expected.
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    Run([&](HWND window, CQVTrayExitDialog& dialog) {
        UpdateWindow(window);
        const RECT box = dialog.CheckboxCaptionBox();
        // 9 points are 12 pixels, one line of the fixed engine: centred on the 17-pixel row.
        EXPECT_EQ(box.top, 367);
        EXPECT_EQ(box.bottom - box.top, 12);
        EXPECT_EQ(box.left, 39);
        // With the box at left 39 and top 367 this is the point (44, 370), well within its
        // 12-pixel height.
        const LPARAM inside = MAKELPARAM(box.left + 5, box.top + 3);
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, inside);
        MSG drag;
        // A drag shows as a posted WM_NCLBUTTONDOWN, so an empty queue for that message means that
        // the press started none.
        EXPECT_FALSE(PeekMessageW(&drag, window, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
        SendMessageW(window, WM_LBUTTONUP, 0, inside);
        EXPECT_TRUE(dialog.IsDoNotAskChecked());
        // Elsewhere the press drags the window and the release toggles nothing.
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 200));
        // PM_REMOVE matters here: left in the queue, the message would be dispatched by the modal
        // loop.
        EXPECT_TRUE(PeekMessageW(&drag, window, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
        // Still ticked from the first click; a toggle here would have cleared it.
        EXPECT_TRUE(dialog.IsDoNotAskChecked());
        PostMessageW(window, WM_USER + 401, 0, 0);
    });
    qv::SetTextEngine(qv::TextEngine::Pango);
}

using ExitDialogPictureTest = ExitDialogTest;

TEST_F(ExitDialogPictureTest, TickedAndNot) {
    Run([&](HWND window, CQVTrayExitDialog&) {
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.right - rect.left, 560);
        EXPECT_EQ(rect.bottom - rect.top, 430);
        Picture(window, "exit_dialog");
        // Sent, so the box is already ticked when the second picture is taken.
        SendMessageW(window, WM_USER + 404, 0, 0);
        Picture(window, "exit_dialog_ticked");
        PostMessageW(window, WM_USER + 401, 0, 0);
    });
}

}  // namespace
