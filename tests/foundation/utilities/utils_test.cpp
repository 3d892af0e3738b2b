/*
 * Checks the helpers of CQVUtils that read the state of the system: the registry for the default
 * browser and a registered server, the desktop settings for safe mode, and the window order for
 * the window at a point. The registry tests give each case a temporary machine root, fill it
 * through Store and then ask a new CQVUtils object. Programs are not really started: a shell
 * opener set by the test records the calls, which are compared with the expected ones. The window
 * tests share a fixture with two overlapping windows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell_record.h"
#include "temp_machine_root.h"
#include "utilities/qv_utils.h"
#include "win/desktop.h"
#include "win/registry.h"
#include "win/utf.h"
#include "win/window.h"

namespace {

constexpr const char16_t* kUserChoice =
    u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
constexpr const char16_t* kHelperServer =
    u"SOFTWARE\\Classes\\CLSID\\{DFEAF541-F3E1-4c24-ACAC-99C30715084A}\\InprocServer32";

// A value to store: a string, or a DWORD (a type the string reads refuse).
struct Value {
    // Not used when asNumber is set; Store then writes a fixed number.
    std::u16string text;
    bool asNumber = false;
};

// Creates the key even when there is no value, which gives the state of a key that opens but has
// nothing to read. A null name stands for the key's default value. A failed assertion here leaves
// Store but not the calling test.
void Store(HKEY root, const std::u16string& key, const char16_t* name, const std::optional<Value>& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    if (value && value->asNumber) {
        const DWORD number = 1;
        RegSetValueExW(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else if (value) {
        // The size of a REG_SZ counts bytes and includes the terminating null: three characters
        // take (3 + 1) * 2 = 8 bytes.
        RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->text.c_str()),
                       static_cast<DWORD>((value->text.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(opened);
}

using qv::test::ShellCall;

// The user's choice is looked up first, then the http class, and with no command to be had the
// shell gets the address itself. A choice that can be read is final: if its program has no
// command, the http class is not tried. A command value of the wrong type is a failure and starts
// nothing.
TEST(Utils, OpenUrlInDefaultBrowser) {
    // Registry keys: absent (nullopt key), present without the value
    // (a key with no value), or with it.
    struct Key {
        bool present = false;
        std::optional<Value> value;
    };
    const Key none;
    const auto with = [](std::u16string text) { return Key{true, Value{std::move(text), false}}; };
    const Key empty{true, std::nullopt};
    const Key number{true, Value{u"", true}};
    // The address in quotes is the browser's whole argument; options in the registered command,
    // such as --url or --new, are not passed on. A quote inside the address becomes %22, so it
    // cannot end the argument early.
    const std::string browserCall = "\"https://help.test/page\"";
    const struct {
        const char* title;
        Key userChoice;       // "Progid"
        Key progIdCommand;    // HKLM\SOFTWARE\Classes\QvBrowser\shell\open\command
        Key classesCommand;   // HKCR\http\shell\open\command
        const char16_t* address;
        // With "record" the calls are noted and succeed; with null nothing can be started, and the
        // helper has to return false.
        const char* opener;
        bool expected;
        std::vector<ShellCall> calls;
    } cases[] = {
        {"the user's choice", with(u"QvBrowser"), with(u"\"/opt/qv browser/qvb\" --url \"%1\""), none,
         u"https://help.test/page", "record", true, {{"open", "/opt/qv browser/qvb", browserCall, "", 5}}},
        {"the http class when there is no choice", none, none, with(u"/usr/bin/browser --new %1"),
         u"https://help.test/page", "record", true, {{"open", "/usr/bin/browser", browserCall, "", 5}}},
        {"a command without quotes or blanks is used whole", none, none, with(u"  /usr/bin/browser  "),
         u"https://help.test/page", "record", true, {{"open", "/usr/bin/browser", browserCall, "", 5}}},
        {"an unterminated quote takes the rest", none, none, with(u"\"/usr/bin/browser"),
         u"https://help.test/page", "record", true, {{"open", "/usr/bin/browser", browserCall, "", 5}}},
        {"a choice that opened but cannot be read falls back to the class", empty, none,
         with(u"/usr/bin/fallback %1"), u"https://help.test/page", "record", true,
         {{"open", "/usr/bin/fallback", browserCall, "", 5}}},
        {"a chosen program without a command: the shell opens the address", with(u"QvBrowser"), none,
         with(u"/usr/bin/unused"), u"https://help.test/page", "record", true,
         {{"open", "https://help.test/page", "", "", 1}}},
        {"no association at all", none, none, none, u"https://help.test/page", "record", true,
         {{"open", "https://help.test/page", "", "", 1}}},
        {"a command key that cannot be read", none, none, number, u"https://help.test/page", "record", false, {}},
        {"an empty command: the shell opens the address", none, none, with(u"   "), u"https://help.test/page",
         "record", true, {{"open", "https://help.test/page", "", "", 1}}},
        {"a quote cannot end the browser's argument", none, none, with(u"/usr/bin/browser"),
         u"https://help.test/?q=\" --evil", "record", true,
         {{"open", "/usr/bin/browser", "\"https://help.test/?q=%22 --evil\"", "", 5}}},
        {"no address", none, none, with(u"/usr/bin/browser"), u"", "record", false, {}},
        {"nothing can be started", none, none, with(u"/usr/bin/browser"), u"https://help.test/page", nullptr,
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Cases with absent keys rely on the keys stored by earlier cases being gone, hence a new
        // root for each.
        qv::test::TempMachineRoot root;
        qv::test::ScopedShellOpener opener(c.opener);
        // An absent key is not created at all, unlike one that is present without a value: the
        // first means no choice, the second a choice that cannot be read.
        if (c.userChoice.present) Store(HKEY_CURRENT_USER, kUserChoice, u"Progid", c.userChoice.value);
        if (c.progIdCommand.present)
            Store(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\QvBrowser\\shell\\open\\command", nullptr,
                  c.progIdCommand.value);
        // Stored under HKEY_LOCAL_MACHINE, whose SOFTWARE\Classes is part of what
        // HKEY_CLASSES_ROOT shows.
        if (c.classesCommand.present)
            Store(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\http\\shell\\open\\command", nullptr,
                  c.classesCommand.value);
        CQVUtils utils;
        EXPECT_EQ(utils.OpenUrlInDefaultBrowser(c.address), c.expected);
        EXPECT_EQ(qv::test::RecordedShellCalls(), c.calls);
    }
    CQVUtils utils;
    EXPECT_FALSE(utils.OpenUrlInDefaultBrowser(nullptr));
}

// The key alone is enough, even without a value. A value that is there has to be text of a path's
// length: the 300 characters of the last case exceed MAX_PATH, which is 260.
TEST(Utils, IsInprocServerRegistered) {
    const struct {
        const char* title;
        bool key;
        std::optional<Value> value;
        bool expected;
    } cases[] = {
        {"no key", false, std::nullopt, false},
        {"a path", true, Value{u"/opt/quorvel/helper.so", false}, true},
        {"a key without its value", true, std::nullopt, true},
        {"a value that is not text", true, Value{u"", true}, false},
        {"a path longer than a path can be", true, Value{std::u16string(300, u'x'), false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        qv::test::TempMachineRoot root;
        if (c.key) Store(HKEY_LOCAL_MACHINE, kHelperServer, nullptr, c.value);
        CQVUtils utils;
        EXPECT_EQ(utils.IsInprocServerRegistered(), c.expected);
    }
}

TEST(Utils, SafeModeFollowsTheDesktop) {
    const struct {
        int cleanBoot;
        bool expected;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        // Starts from the current settings so that cleanBoot is the one thing changed.
        qv::desktop::DesktopSettings settings = qv::desktop::Settings();
        settings.cleanBoot = c.cleanBoot;
        ASSERT_TRUE(qv::desktop::SetSettings(settings));
        CQVUtils utils;
        EXPECT_EQ(utils.GetSystemMetric(), c.expected) << c.cleanBoot;
    }
    // The settings outlive this test, so they are put back for the tests that follow in the same
    // process.
    qv::desktop::ResetSettings();
}

// Two shown top-level windows, the front one overlapping the back one's
// lower right quarter.
class WindowAtPoint : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = kClass;
        RegisterClassExW(&windowClass);
        // Each window is 200 by 200, so the back one covers 100 to 299 on both axes and the front
        // one 200 to 399; they share 200 to 299. The later one is created on top.
        back_ = Create(100, 100);
        front_ = Create(200, 200);
        ASSERT_TRUE(back_ && front_);
    }
    void TearDown() override {
        DestroyWindow(front_);
        DestroyWindow(back_);
        // A window class can be unregistered only after its windows are destroyed.
        UnregisterClassW(kClass, nullptr);
    }
    // A popup without border or caption has its client area start at the window's own corner, so
    // client (0, 0) is screen (x, y).
    static HWND Create(int x, int y) {
        return CreateWindowExW(0, kClass, u"", WS_POPUP | WS_VISIBLE, x, y, 200, 200, nullptr, nullptr, nullptr,
                               nullptr);
    }
    // The cast to WORD keeps the low 16 bits, so -1 travels as 0xFFFF and is -1 again when read as
    // a signed 16-bit value.
    static LPARAM Pack(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

    static constexpr const char16_t* kClass = u"QvUtilsTestWindow";
    HWND back_ = nullptr;
    HWND front_ = nullptr;
};

TEST_F(WindowAtPoint, OnlyTheWindowOnTopAtThePointCounts) {
    // Adding the window's corner gives the screen point. Back (150, 150) is (250, 250), where the
    // front window covers it; front (-1, -1) is (199, 199), which belongs to the back window;
    // front (200, 200) is (400, 400), one past its last pixel.
    const struct {
        const char* title;
        bool front;  // which window is asked about
        int x, y;    // client coordinates of that window
        bool expected;
    } cases[] = {
        {"back window where nothing covers it", false, 10, 10, true},
        {"back window under the front one", false, 150, 150, false},
        {"front window at its origin", true, 0, 0, true},
        {"negative coordinates reach the back window", true, -1, -1, false},
        {"negative coordinates of the back window on its own", false, -150, -150, false},
        {"past the front window's edge", true, 200, 200, false},
    };
    CQVUtils utils;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(utils.IsWindowAtPoint(c.front ? front_ : back_, Pack(c.x, c.y)), c.expected);
    }
    // The same point of the back window was refused above while the front window was shown.
    ShowWindow(front_, SW_HIDE);
    EXPECT_TRUE(utils.IsWindowAtPoint(back_, Pack(150, 150))) << "a hidden window covers nothing";
}

TEST_F(WindowAtPoint, AWindowThatIsGoneIsNowhere) {
    CQVUtils utils;
    HWND gone = front_;
    ASSERT_TRUE(DestroyWindow(front_));
    // Cleared so that TearDown does not pass on a handle that is already destroyed; the copy in
    // gone keeps the old value for the question below.
    front_ = nullptr;
    EXPECT_FALSE(utils.IsWindowAtPoint(gone, Pack(0, 0)));
    EXPECT_FALSE(utils.IsWindowAtPoint(nullptr, Pack(0, 0)));
}

}  // namespace
