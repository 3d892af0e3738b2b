// The progress dialog as the tray object drives it: its modes and pages per
// installation state, its buttons and their accelerators, progress records,
// the message filter, the download retry's time limit on the manual clock,
// and pictures of every page.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs_test_support.h"
#include "remoting/contracts/records.h"
#include "resource_files.h"
#include "ui/dialog_base.h"
#include "ui/progress_dialog.h"
#include "utilities/qv_product_resources.h"
#include "win/clock.h"
#include "win/dialog.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using qv::test::DialogTest;
using EventList = CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>;

// The dialog with its button messages recorded; with `swallow` they stop
// here instead of acting (a retry would change the page under the test).
class RecordingProgressDialog : public CQVTrayProgressDialog {
public:
    using CQVTrayProgressDialog::CQVTrayProgressDialog;
    // In order of arrival. Tests clear it themselves before the key they want to check.
    std::vector<UINT> pressed;
    bool swallow = false;

    // The recording handler stands before the chained map, so it sees a button message first and
    // decides whether the real dialog gets it too.
    BEGIN_MSG_MAP(RecordingProgressDialog)
        MESSAGE_RANGE_HANDLER(QV_WM_PROGRESSCLOSE, QV_WM_PROGRESSFINISH, OnButtonMessage)
        CHAIN_MSG_MAP(CQVTrayProgressDialog)
    END_MSG_MAP()

    LRESULT OnButtonMessage(UINT message, WPARAM, LPARAM, BOOL& handled) {
        // The range in the map also covers messages that are not buttons, so the buttons are
        // picked out one by one.
        const bool button = message <= QV_WM_PROGRESSRESTARTLATER || message == QV_WM_RETRYDOWNLOAD ||
                            message == QV_WM_UNINSTALL || message == QV_WM_PROGRESSFINISH;
        if (button) pressed.push_back(message);
        // Leaving this false passes the message on to the chained dialog map. Non-button messages
        // therefore get through even with `swallow` set.
        handled = swallow && button;
        return 0;
    }
};

// Builds a heap list with one event per type, in the given order. It is meant for Post, which
// hands the pointer to the dialog in a message; the tests do not delete it.
EventList* Events(std::initializer_list<int> types) {
    auto* list = new EventList;
    for (int type : types) {
        qvidl_framework_updates::QVInstallationEvent event;
        event.eventType = type;
        list->AddTail(event);
    }
    return list;
}

// Holds a real dialog window, created hidden for each test and driven through messages. The base
// set-up runs first, so the shared font and the resource library are there when the window is
// created, and the window goes before they do.
class ProgressDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_NE(dialog_.Create(nullptr), nullptr);
        // Hidden from the start, so a dialog found visible later was shown by a state message.
        dialog_.ShowWindow(SW_HIDE);
    }
    void TearDown() override {
        // The check lets a test end with the window already destroyed.
        if (IsWindow(dialog_.m_hWnd)) dialog_.DestroyWindow();
        DialogTest::TearDown();
    }
    // Sends a state the way the tray does, with the state in wParam and the optional event list in
    // lParam, then drains the queue. The new page is therefore in place when this returns.
    void Post(INT state, EventList* events = nullptr) {
        ASSERT_TRUE(PostMessageW(dialog_.m_hWnd, QV_WM_MODIFYANDSHOWDIALOG, static_cast<WPARAM>(state),
                                 reinterpret_cast<LPARAM>(events)));
        Drain();
    }
    // Alt with a letter as the keyboard gives it (WM_SYSCHAR).
    void AltLetter(char16_t letter) {
        // Calls the filter directly instead of queueing the key. The tests read `pressed` straight
        // afterwards without draining, so the button message has to arrive before the filter
        // returns.
        MSG message{};
        message.hwnd = dialog_.m_hWnd;
        message.message = WM_SYSCHAR;
        message.wParam = letter;
        dialog_.PreTranslateMessage(&message);
    }
    // A missing button and a hidden one both read as "-", because the user sees no difference.
    static std::u16string Shown(CQVFixedWidthCaptionButton* button) {
        return button != nullptr && button->IsWindowVisible() ? button->GetCaption() : u"-";
    }
    // Gives the button's left edge in its parent's client coordinates, or -1 when it is missing or
    // hidden. On the way it also checks that each visible button stands on the row at y 358.
    static int X(CQVFixedWidthCaptionButton* button) {
        if (button == nullptr || !button->IsWindowVisible()) return -1;
        RECT rect{};
        button->GetWindowRect(&rect);
        POINT at{rect.left, rect.top};
        ScreenToClient(button->GetParent(), &at);
        EXPECT_EQ(at.y, 358);
        return at.x;
    }

    RecordingProgressDialog dialog_{nullptr};
};

TEST_F(ProgressDialogTest, ModesButtonsAndAccelerators) {
    // The captions use "-" for a button that must not show. Events go with the last state only.
    const struct {
        const char* title;
        std::vector<INT> states;  // the last one is checked; earlier ones lead there
        std::initializer_list<int> events;
        BOOL update;
        INT mode;
        BOOL restart;
        std::u16string right, help, primary;
        // The primary button stands at 428 when it is alone on the right, and moves to 304 when
        // the right button takes 428. -1 means not shown.
        int primaryX;
        // Alt+letter -> the button message it presses (0: not taken)
        std::vector<std::pair<char16_t, UINT>> keys;
    } cases[] = {
        {"installing", {8}, {}, FALSE, QVPT_PROGRESS, FALSE, u"-", u"-", u"-", -1, {{u'h', 0}, {u'F', 0}}},
        {"installed", {15}, {}, FALSE, QVPT_FINISHSUCCESS, FALSE, u"-", u"&Help", u"&Finish", 428,
         {{u'h', QV_WM_PROGRESSHELP}, {u'F', QV_WM_PROGRESSFINISH}, {u'H', 0}}},
        {"updated", {15}, {}, TRUE, QVPT_FINISHSUCCESS, FALSE, u"-", u"&Help", u"&Finish", 428,
         {{u'F', QV_WM_PROGRESSCLOSE}}},
        {"information events", {15}, {2, 2}, FALSE, QVPT_FINISHINFO, FALSE, u"-", u"&Help", u"&Finish", 428, {}},
        {"a warning among them", {15}, {2, 1}, FALSE, QVPT_FINISHWARNING, FALSE, u"-", u"&Help", u"&Finish", 428, {}},
        {"an error event", {15}, {0}, FALSE, QVPT_FINISHWARNING, FALSE, u"-", u"&Help", u"&Finish", 428, {}},
        {"restart needed", {16}, {}, FALSE, QVPT_FINISHSUCCESS, TRUE, u"Restart &Later", u"&Help", u"&Restart Now", 304,
         {{u'L', QV_WM_PROGRESSRESTARTLATER}, {u'R', QV_WM_PROGRESSRESTARTNOW}, {u'h', QV_WM_PROGRESSHELP}}},
        // A state that changes nothing keeps the restart page as it was.
        {"restart page kept", {16, 6}, {}, FALSE, QVPT_FINISHSUCCESS, TRUE, u"Restart &Later", u"&Help",
         u"&Restart Now", 304, {{u'L', QV_WM_PROGRESSRESTARTLATER}}},
        {"error", {17}, {}, FALSE, QVPT_FINISHERROR, FALSE, u"Re&try", u"&Help", u"&Uninstall", 304,
         {{u't', QV_WM_RETRYDOWNLOAD}, {u'U', QV_WM_UNINSTALL}, {u'h', QV_WM_PROGRESSHELP}}},
        {"download error", {24}, {}, FALSE, QVPT_FINISHERRORDOWNLOAD, FALSE, u"Re&try", u"&Help", u"&Uninstall", 304,
         {{u't', QV_WM_RETRYDOWNLOAD}}},
        {"error, then installing again", {17, 9}, {}, FALSE, QVPT_PROGRESS, FALSE, u"-", u"-", u"-", -1,
         {{u't', 0}}},
        {"state 6 on the error page", {17, 6}, {}, FALSE, QVPT_FINISHERROR, FALSE, u"Re&try", u"&Help",
         u"&Uninstall", 304, {}},
    };
    // Without this the accelerators would act: Alt+U on the error page would start an uninstall,
    // and the retry would leave the page being checked.
    dialog_.swallow = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        dialog_.SetUpdateFlag(c.update);
        // Goes back to the progress page before each case, so the buttons and the restart flag
        // seen below come from the case's own states and not from the case before.
        Post(8);
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            // Only the last state carries the events, and a case without events passes a null
            // pointer, not an empty list.
            Post(c.states[i], i + 1 == c.states.size() && c.events.size() > 0 ? Events(c.events) : nullptr);
        }
        EXPECT_TRUE(dialog_.IsWindowVisible());
        EXPECT_EQ(dialog_.GetProgressType(), c.mode);
        EXPECT_EQ(dialog_.GetRestartFlag(), c.restart);
        EXPECT_EQ(Shown(dialog_.RightButton()), c.right);
        EXPECT_EQ(Shown(dialog_.HelpButton()), c.help);
        EXPECT_EQ(Shown(dialog_.PrimaryButton()), c.primary);
        EXPECT_EQ(X(dialog_.PrimaryButton()), c.primaryX);
        if (c.right != u"-") {
            EXPECT_EQ(X(dialog_.RightButton()), 428);
        }
        if (c.help != u"-") {
            EXPECT_EQ(X(dialog_.HelpButton()), 18);
        }
        // Control 1044 is the progress bar, which belongs to the progress page alone.
        EXPECT_EQ(IsWindowVisible(dialog_.GetDlgItem(1044)), c.mode == QVPT_PROGRESS);
        for (const auto& [letter, message] : c.keys) {
            dialog_.pressed.clear();
            // Letters are matched by exact case: on the finish page 'h' presses Help while 'H' is
            // not taken, although the caption reads "&Help".
            AltLetter(letter);
            EXPECT_EQ(dialog_.pressed, message != 0 ? std::vector<UINT>{message} : std::vector<UINT>{})
                << static_cast<char>(letter);
        }
    }
}

// The hidden dialog takes its size from the background's header; the images
// are decoded when it is first painted.
TEST_F(ProgressDialogTest, TakesItsSizeFromTheBackgroundsHeader) {
    const CQVProductResources resources(0);
    const HMODULE module = resources.GetModule();
    ASSERT_NE(module, nullptr);
    // For each picture the size read from the header must equal the size of the fully decoded
    // bitmap, so the shortcut can stand in for decoding.
    for (const UINT id : {1175u, 1227u, 1216u}) {
        SCOPED_TRACE(id);
        const HBITMAP decoded = LoadBitmapW(module, MAKEINTRESOURCEW(id));
        ASSERT_NE(decoded, nullptr);
        const SIZE expected = BitmapSize(decoded);
        const SIZE read = BitmapResourceSize(module, id);
        EXPECT_GT(expected.cx, 0);
        EXPECT_EQ(read.cx, expected.cx);
        EXPECT_EQ(read.cy, expected.cy);
        DeleteObject(decoded);
    }
    EXPECT_EQ(BitmapResourceSize(module, 65000).cx, 0) << "no such bitmap";
    EXPECT_EQ(BitmapResourceSize(nullptr, 1175).cx, 0) << "no module";

    // No state has been posted in this test, so the window still has the size it got at creation.
    const SIZE background = BitmapResourceSize(module, 1175);
    RECT window{};
    ASSERT_TRUE(dialog_.GetWindowRect(&window));
    EXPECT_EQ(window.right - window.left, background.cx);
    EXPECT_EQ(window.bottom - window.top, background.cy);
}

// A header that lies gives the size the bitmap decodes to, or none when it
// does not decode: the dialog must not take a size no picture has.
TEST_F(ProgressDialogTest, ABackgroundsHeaderThatLiesGivesNoSize) {
    // The values written into a bitmap header, and how many pixel bytes really follow it. The two
    // are separate so that a case can claim more than it holds.
    struct Header {
        DWORD size;
        LONG width;
        LONG height;
        WORD bits;
        std::size_t pixelBytes;
    };
    // A 4-pixel row at 24 bits takes 12 bytes, so three rows need 36. "pixels missing" claims 600
    // x 400, which is 1800 x 400 = 720000 bytes, and has 12. "too wide to make" does have its
    // 20000 x 4 = 80000 bytes, so only the width can stop it. INT_MIN is there because its
    // negation does not fit in a LONG.
    const struct {
        const char* what;
        Header header;
    } cases[] = {
        {"honest", {40, 4, 3, 24, 12 * 3}},
        {"top-down", {40, 4, -3, 24, 12 * 3}},
        {"lowest height", {40, 4, INT_MIN, 24, 12}},
        {"negative width", {40, -4, 3, 24, 12 * 3}},
        {"no height", {40, 4, 0, 24, 12}},
        {"pixels missing", {40, 600, 400, 24, 12}},
        {"too wide to make", {40, 20000, 1, 32, 80000}},
        {"core header", {12, 4, 3, 24, 12 * 3}},
        {"no such depth", {40, 4, 3, 7, 12 * 3}},
    };
    std::vector<qv::resource::ResourceEntry> entries;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        BITMAPINFOHEADER header{};
        header.biSize = cases[i].header.size;
        header.biWidth = cases[i].header.width;
        header.biHeight = cases[i].header.height;
        header.biPlanes = 1;
        header.biBitCount = cases[i].header.bits;
        header.biCompression = BI_RGB;
        // The full 40-byte structure is written even when biSize says 12, with filler pixels after
        // it.
        std::vector<std::uint8_t> bytes(sizeof header + cases[i].header.pixelBytes, 0x40);
        std::memcpy(bytes.data(), &header, sizeof header);
        // The number 100 + i ties each bitmap to its case; the loop below looks it up the same
        // way.
        entries.push_back({qv::resource::ResourceKey::Number(RT_BITMAP_ID),
                           qv::resource::ResourceKey::Number(static_cast<WORD>(100 + i)), bytes});
    }
    const std::string path = root_.path() + "/Lying.dll";
    qv::test::WriteContainerFile(path, entries);
    const HMODULE module = LoadLibraryW(qv::ToUtf16(path).c_str());
    ASSERT_NE(module, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const UINT id = static_cast<UINT>(100 + i);
        const HBITMAP decoded = LoadBitmapW(module, MAKEINTRESOURCEW(id));
        // The decoder itself gives the expected size, so the table need not say which headers
        // decode. One that does not must read as 0 x 0.
        const SIZE expected = decoded != nullptr ? BitmapSize(decoded) : SIZE{0, 0};
        const SIZE read = BitmapResourceSize(module, id);
        EXPECT_EQ(read.cx, expected.cx);
        EXPECT_EQ(read.cy, expected.cy);
        if (decoded != nullptr) DeleteObject(decoded);
    }
    FreeLibrary(module);
}

// Each step releases one key and then Enter, and the button that Enter presses shows where the
// default has moved. Tab goes from Restart Now to Restart Later, to Help, and round to Restart Now
// again.
TEST_F(ProgressDialogTest, EnterPressesTheDefaultAndTabMovesIt) {
    dialog_.swallow = true;
    Post(16);
    MSG key{};
    key.hwnd = dialog_.m_hWnd;
    key.message = WM_KEYUP;
    const struct {
        WPARAM key;
        UINT pressed;  // by the Enter after this key
    } steps[] = {
        {VK_RETURN, QV_WM_PROGRESSRESTARTNOW},
        {VK_TAB, QV_WM_PROGRESSRESTARTLATER},
        {VK_TAB, QV_WM_PROGRESSHELP},
        {VK_TAB, QV_WM_PROGRESSRESTARTNOW},
    };
    for (const auto& step : steps) {
        key.wParam = step.key;
        EXPECT_TRUE(dialog_.PreTranslateMessage(&key));
        // The first step's key is itself an Enter and has pressed a button already; clearing
        // leaves just the press of the second one.
        dialog_.pressed.clear();
        key.wParam = VK_RETURN;
        EXPECT_TRUE(dialog_.PreTranslateMessage(&key));
        EXPECT_EQ(dialog_.pressed, std::vector<UINT>{step.pressed});
    }
}

TEST_F(ProgressDialogTest, FilterTakesOnlyItsOwnMessagesWhileShown) {
    dialog_.swallow = true;
    // A second window on the same thread, whose messages pass through the same filter.
    qv::test::RecordingOwner other;
    Post(15);
    MSG enter{};
    enter.message = WM_KEYUP;
    enter.wParam = VK_RETURN;
    // Enter released in another window of the thread is not this dialog's.
    enter.hwnd = other.hwnd();
    EXPECT_FALSE(dialog_.PreTranslateMessage(&enter));
    EXPECT_TRUE(dialog_.pressed.empty());
    // A key released in one of the dialog's own child windows does count as the dialog's.
    enter.hwnd = dialog_.PrimaryButton()->m_hWnd;
    EXPECT_TRUE(dialog_.PreTranslateMessage(&enter));
    EXPECT_EQ(dialog_.pressed, std::vector<UINT>{QV_WM_PROGRESSFINISH});
    dialog_.pressed.clear();
    dialog_.ShowWindow(SW_HIDE);
    // The message is now addressed to the dialog itself, so only its being hidden can make the
    // filter refuse.
    enter.hwnd = dialog_.m_hWnd;
    EXPECT_FALSE(dialog_.PreTranslateMessage(&enter));
    EXPECT_TRUE(dialog_.pressed.empty());
}

TEST_F(ProgressDialogTest, ProgressRecordsInOrderAndInMode) {
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    Post(8);
    // Posts a heap-allocated record, as the dialog expects it, and drains the queue so that its
    // effect can be read at once. The dialog owns the record from then on.
    auto progress = [&](LONGLONG timestamp, const std::u16string& status, const std::u16string& detail, INT percent) {
        auto* update = new CQVInstallProgressUpdate{status, detail, percent, timestamp};
        ASSERT_TRUE(PostMessageW(dialog_.m_hWnd, QV_WM_INSTALLPROGRESS, 0, reinterpret_cast<LPARAM>(update)));
        Drain();
    };
    // The path below has 3 + 40 + 1 + 30 + 1 + 8 = 83 characters. Without the drive 80 remain,
    // still over 66, so the first folder goes too and 39 are left.
    const std::u16string folder1(40, u'a'), folder2(30, u'b');
    // 10 points are 13.33 pixels, a fixed glyph half of that: 66 fit in 440.
    const struct {
        // The cases run in this order on one dialog and build on each other: a record is dropped
        // only if its time stamp is below the last one shown. After stamp 5, stamp 4 leaves the
        // text and the 20 percent as they were. The long status has 53 characters, of which the
        // last 45 are 42 's' and "END".
        const char* title;
        LONGLONG timestamp;
        std::u16string status, detail;
        INT percent;
        std::u16string line1, line2;
        INT shownPercent;
    } cases[] = {
        {"first", 5, u"Copying files", u"short.txt", 10, u"Copying files", u"short.txt", 10},
        {"same time stamp is shown", 5, u"Copying", u"x", 20, u"Copying", u"x", 20},
        {"older is dropped", 4, u"Old", u"old", 30, u"Copying", u"x", 20},
        {"status keeps its last 45", 6, std::u16string(50, u's') + u"END", u"y", 40,
         std::u16string(42, u's') + u"END", u"y", 40},
        {"a wide path loses the drive, then the first folder", 7,
         u"Copying", u"C:\\" + folder1 + u"\\" + folder2 + u"\\file.txt", 50, u"Copying", folder2 + u"\\file.txt",
         50},
        {"a wide text without a backslash stays", 8, u"Copying", std::u16string(80, u'z'), 60, u"Copying",
         std::u16string(80, u'z'), 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        progress(c.timestamp, c.status, c.detail, c.percent);
        EXPECT_EQ(dialog_.ProgressLine1(), c.line1);
        EXPECT_EQ(dialog_.ProgressLine2(), c.line2);
        EXPECT_EQ(dialog_.Percent(), c.shownPercent);
        // The bar control must agree with the dialog's own number.
        EXPECT_EQ(SendMessageW(dialog_.GetDlgItem(1044), PBM_GETPOS, 0, 0), c.shownPercent);
    }
    // Out of the progress page a record is dropped (and freed).
    Post(15);
    // Stamp 9 is newer than the last one shown, 8, so only the page can be the reason for dropping
    // it. The 60 percent of the last case stays.
    progress(9, u"Late", u"late", 90);
    EXPECT_EQ(dialog_.Percent(), 60);
    // Unlike a progress record, the plug-in text is taken on the finish page as well.
    auto* text = new CStringW(u"Plug-ins");
    ASSERT_TRUE(PostMessageW(dialog_.m_hWnd, QV_WM_PLUGINTEXT, 0, reinterpret_cast<LPARAM>(text)));
    Drain();
    EXPECT_EQ(dialog_.PluginText(), u"Plug-ins");
    qv::SetTextEngine(qv::TextEngine::Pango);
}

TEST_F(ProgressDialogTest, RetryWithoutAnswerFallsBackToTheDownloadErrorOnce) {
    // Made before the retry starts its timer, so that time passes only through Advance and the
    // test need not wait.
    qv::clock::ManualClock clock;
    Post(24);
    // `swallow` is off in this test, so the retry really acts and moves to the progress page.
    PostMessageW(dialog_.m_hWnd, QV_WM_RETRYDOWNLOAD, 0, 0);
    Drain();
    EXPECT_EQ(dialog_.GetProgressType(), QVPT_PROGRESS);
    EXPECT_NE(dialog_.DownloadTimer(), 0u);
    // One millisecond short of the 10000 limit nothing may change; the next Advance reaches it
    // exactly.
    clock.Advance(9999);
    Drain();
    EXPECT_EQ(dialog_.GetProgressType(), QVPT_PROGRESS);
    clock.Advance(1);
    Drain();
    EXPECT_EQ(dialog_.GetProgressType(), QVPT_FINISHERRORDOWNLOAD);
    // A timer id of 0 means that none is running, so the fallback cannot fire a second time.
    EXPECT_EQ(dialog_.DownloadTimer(), 0u);
    // A new state in time stops the limit.
    PostMessageW(dialog_.m_hWnd, QV_WM_RETRYDOWNLOAD, 0, 0);
    Drain();
    Post(9);
    // Twice the limit: had the new state left the timer running, the error page would be back.
    clock.Advance(20000);
    Drain();
    EXPECT_EQ(dialog_.GetProgressType(), QVPT_PROGRESS);
    EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
}

// The uninstaller's command line comes from the registry; one stored as long
// as the read takes, without its end, still ends where it was cut.
TEST_F(ProgressDialogTest, UninstallStartsTheStoredCommandLine) {
    const std::string marker = root_.path() + "/uninstalled";
    std::u16string command = qv::ToUtf16("/usr/bin/touch " + marker);
    // Padded with spaces to 512 characters, and stored below with exactly that many and no
    // terminating null. The spaces at the end do not change what the command does.
    command.resize(512, u' ');
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel Software", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.data()),
                             static_cast<DWORD>(command.size() * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    Post(17);
    // Sent, so the dialog has already handled it, and must be hidden, when the next line looks.
    SendMessageW(dialog_.m_hWnd, QV_WM_UNINSTALL, 0, 0);
    EXPECT_FALSE(dialog_.IsWindowVisible());
    // The command runs in a process of its own, so its marker file may appear a little later.
    EXPECT_TRUE(qv::test::WaitUntil([&] { return std::filesystem::exists(marker); }));
}

TEST(LaunchAppTest, MissingProgramFailsAndAStartedOneSucceeds) {
    qv::test::TempMachineRoot root;
    // The code has its top bit set, so it is negative as an HRESULT and has to be cast to compare
    // equal.
    EXPECT_EQ(LaunchApp(u"/no/such/uninstaller --quiet"), static_cast<HRESULT>(0x87FFE1C6));
    EXPECT_EQ(LaunchApp(u"/bin/true --quiet"), 0);
}

using ProgressDialogPictureTest = ProgressDialogTest;

TEST_F(ProgressDialogPictureTest, EveryPage) {
    // Keeps button messages from acting, so a page changes only when the test posts a state.
    dialog_.swallow = true;
    dialog_.SetVersionText(u"2.1.0.77");
    Post(8);
    auto* update = new CQVInstallProgressUpdate{u"Installing the firewall", u"C:\\Program Files\\Quorvel\\fw.sys",
                                                42, 1};
    // There is no drain here because Picture drains before it saves, so the record is shown by
    // then.
    PostMessageW(dialog_.m_hWnd, QV_WM_INSTALLPROGRESS, 0, reinterpret_cast<LPARAM>(update));
    Picture(dialog_.m_hWnd, "progress_installing");
    const struct {
        const char* name;
        INT state;
        std::initializer_list<int> events;
        BOOL update;
    } pages[] = {
        {"progress_success", 15, {}, FALSE},     {"progress_success_update", 15, {}, TRUE},
        {"progress_warning", 15, {1}, FALSE},    {"progress_info", 15, {2}, FALSE},
        {"progress_restart", 16, {}, FALSE},     {"progress_error", 17, {}, FALSE},
        {"progress_download_error", 24, {}, FALSE},
    };
    // The pages follow one another without going back to state 8, so each picture also shows that
    // nothing of the page before it remains.
    for (const auto& page : pages) {
        dialog_.SetUpdateFlag(page.update);
        Post(page.state, page.events.size() > 0 ? Events(page.events) : nullptr);
        Picture(dialog_.m_hWnd, page.name);
    }
    // The table ends with the download error, so this Tab moves the default button on that page.
    MSG tab{};
    tab.hwnd = dialog_.m_hWnd;
    tab.message = WM_KEYUP;
    tab.wParam = VK_TAB;
    dialog_.PreTranslateMessage(&tab);
    Picture(dialog_.m_hWnd, "progress_download_error_tabbed");
}

}  // namespace
