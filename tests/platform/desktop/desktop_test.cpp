// The desktop model behind GetSystemMetrics and SystemParametersInfoW.
#include <gtest/gtest.h>

#include "win/desktop.h"

namespace {

// Compares the edges one by one, since RECT has no equality of its own.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The desktop settings are shared by the whole process, so they are reset on both sides of each
// test. A test can count on the defaults and leaves no changed screen behind.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override { qv::desktop::ResetSettings(); }
    void TearDown() override { qv::desktop::ResetSettings(); }
};

TEST_F(DesktopTest, MetricsFollowTheModel) {
    qv::desktop::DesktopSettings s;
    s.screenWidth = 1280;
    s.screenHeight = 1024;
    // The work area ends at 984 and the taskbar below fills the remaining 40 rows up to 1024. The
    // notification area lies inside the taskbar, as SetSettings demands.
    s.workArea = RECT{0, 0, 1280, 984};
    // Widths and heights differ by one on purpose: a metric that reads the wrong axis then gives a
    // wrong number instead of passing by chance.
    s.iconWidth = 40;
    s.iconHeight = 41;
    s.smallIconWidth = 20;
    s.smallIconHeight = 21;
    s.menuHeight = 24;
    s.cleanBoot = 1;
    s.taskbar = RECT{0, 984, 1280, 1024};
    s.notificationArea = RECT{1100, 984, 1280, 1024};
    ASSERT_TRUE(qv::desktop::SetSettings(s));
    // The last two rows ask for an index that isn't known and a negative one; both give 0 instead
    // of failing.
    static const struct {
        int index;
        int expected;
    } cases[] = {
        {SM_CXSCREEN, 1280}, {SM_CYSCREEN, 1024}, {SM_CXICON, 40},    {SM_CYICON, 41},
        {SM_CXSMICON, 20},   {SM_CYSMICON, 21},   {SM_CYMENU, 24},    {SM_CLEANBOOT, 1},
        {SM_CXFULLSCREEN, 1280}, {SM_CMONITORS, 1}, {12345, 0},       {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.expected) << "index " << c.index;
}

TEST_F(DesktopTest, DefaultsDescribeAFullHdScreenAt96Dpi) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CLEANBOOT), 0);
    EXPECT_EQ(qv::desktop::DpiX(), 96);
    EXPECT_EQ(qv::desktop::DpiY(), 96);
}

// Starts from the current settings and changes just the two resolutions. Different values show
// that neither axis is derived from the other.
TEST_F(DesktopTest, DpiIsKeptPerAxis) {
    auto s = qv::desktop::Settings();
    s.dpiX = 120;
    s.dpiY = 144;
    ASSERT_TRUE(qv::desktop::SetSettings(s));
    EXPECT_EQ(qv::desktop::DpiX(), 120);
    EXPECT_EQ(qv::desktop::DpiY(), 144);
}

TEST_F(DesktopTest, WorkAreaIsReadAndSet) {
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    // The default work area stops at 1040 and leaves 40 of the 1080 rows free.
    EXPECT_TRUE(area == (RECT{0, 0, 1920, 1040}));

    RECT wanted{0, 30, 1920, 1080};
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &wanted, SPIF_SENDCHANGE));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_TRUE(area == wanted);

    // Null doesn't bring back the default. It makes the work area the full screen, so the bottom
    // edge is 1080 here and not 1040.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_TRUE(area == (RECT{0, 0, 1920, 1080}));
}

TEST_F(DesktopTest, BadParametersAreRefused) {
    // Reaches to column 4000 on a screen 1920 wide, while the other rectangle has equal left and
    // right edges and so no width.
    RECT outside{0, 0, 4000, 1000};
    RECT empty{10, 10, 10, 500};
    static const struct {
        UINT action;
        PVOID param;
    } cases[] = {
        {SPI_GETWORKAREA, nullptr},
        {SPI_SETWORKAREA, &outside},
        {SPI_SETWORKAREA, &empty},
        {0x1234, &outside},
    };
    for (const auto& c : cases) {
        // Clears the code that the previous row left behind, which would otherwise satisfy the
        // check even if this call set none.
        SetLastError(0);
        EXPECT_FALSE(SystemParametersInfoW(c.action, 0, c.param, 0)) << c.action;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.action;
    }
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_TRUE(area == (RECT{0, 0, 1920, 1040})) << "a refused change leaves the work area";
}

// Each row takes valid settings and spoils a single field, so a refusal can be traced to that
// field. The relative rows compute their bad value from the copy, such as one column past the
// screen width.
TEST_F(DesktopTest, SettingsThatCannotDescribeAScreenAreRefused) {
    const qv::desktop::DesktopSettings base;
    static const struct {
        const char* what;
        void (*spoil)(qv::desktop::DesktopSettings&);
    } cases[] = {
        {"zero width", [](auto& s) { s.screenWidth = 0; }},
        {"negative dpi", [](auto& s) { s.dpiY = -96; }},
        {"work area outside", [](auto& s) { s.workArea.right = s.screenWidth + 1; }},
        {"notification area outside the taskbar", [](auto& s) { s.notificationArea.top = s.taskbar.top - 1; }},
        {"unknown boot mode", [](auto& s) { s.cleanBoot = 3; }},
        {"zero icon", [](auto& s) { s.smallIconHeight = 0; }},
    };
    for (const auto& c : cases) {
        auto s = base;
        c.spoil(s);
        EXPECT_FALSE(qv::desktop::SetSettings(s)) << c.what;
        // A refused change must not be applied in part; in the first row a width of 0 would show
        // up here.
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920) << c.what;
    }
}

// The hook passed below captures nothing, so it reports through these globals.
RECT g_movedTaskbar{};
RECT g_movedNotification{};
int g_moves = 0;

TEST_F(DesktopTest, TheTaskbarHookHearsOfEveryChange) {
    g_moves = 0;
    qv::desktop::SetTaskbarMovedHook([](const RECT& taskbar, const RECT& notification) {
        g_movedTaskbar = taskbar;
        g_movedNotification = notification;
        ++g_moves;
    });
    auto s = qv::desktop::Settings();
    // The taskbar moves to the top edge. The work area therefore starts at row 40 and runs to the
    // bottom, which keeps the three rectangles consistent.
    s.taskbar = RECT{0, 0, 1920, 40};
    s.notificationArea = RECT{1800, 0, 1920, 40};
    s.workArea = RECT{0, 40, 1920, 1080};
    ASSERT_TRUE(qv::desktop::SetSettings(s));
    EXPECT_EQ(g_moves, 1);
    EXPECT_TRUE(g_movedTaskbar == s.taskbar);
    EXPECT_TRUE(g_movedNotification == s.notificationArea);
    // A reset is a change like any other: the hook runs a second time and is given the default
    // taskbar.
    qv::desktop::ResetSettings();
    EXPECT_EQ(g_moves, 2);
    EXPECT_TRUE(g_movedTaskbar == qv::desktop::DesktopSettings{}.taskbar);
    // Removed before TearDown, whose reset would otherwise call the hook once more.
    qv::desktop::SetTaskbarMovedHook(nullptr);
}

}  // namespace
