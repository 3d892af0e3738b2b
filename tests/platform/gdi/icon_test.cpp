/*
 * Checks how an icon is picked from a group directory and how icons are made, drawn, described and
 * destroyed, with pictures and directories built in memory. IconPng paints a bitmap and encodes
 * it, and AddEntry grows a directory by one entry. The fixture compares the process's GDI object
 * count before and after each test, so whatever a test creates must be released before it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "win/gdi.h"

namespace {

// PNG bytes of a w x h red picture.
std::vector<BYTE> IconPng(int w, int h) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(w, h, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    // A bitmap still selected into a DC can't be deleted, so it comes out before the DC goes.
    SelectObject(dc, old);
    DeleteDC(dc);
    std::vector<std::uint8_t> png;
    qv::EncodeBitmapAsPng(bitmap, png);
    DeleteObject(bitmap);
    return std::vector<BYTE>(png.begin(), png.end());
}

void AddEntry(std::vector<BYTE>& dir, BYTE w, BYTE h, WORD id) {
    // The id is stored low byte first: 101 becomes 101, 0.
    BYTE e[14] = {w, h, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, static_cast<BYTE>(id), static_cast<BYTE>(id >> 8)};
    dir.insert(dir.end(), e, e + 14);
    // Only the low byte of the count is raised, so a directory holds at most 255 entries.
    dir[4] = static_cast<BYTE>(dir[4] + 1);
}

class IconTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = GetGuiResources(nullptr, GR_GDIOBJECTS); }
    void TearDown() override { EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), baseline_); }
    DWORD baseline_ = 0;
};

TEST_F(IconTest, TheNearestSizeOfADirectoryIsChosen) {
    std::vector<BYTE> dir = {0, 0, 1, 0, 0, 0};
    AddEntry(dir, 16, 16, 101);
    AddEntry(dir, 32, 32, 102);
    AddEntry(dir, 0, 0, 103);  // 256
    // 20 is 4 from 16 but 12 from 32, so 101 wins; 200 is 56 from 256 but 168 from 32, so 103
    // wins.
    static const struct {
        int w, h, id;
    } cases[] = {{16, 16, 101}, {20, 20, 101}, {32, 32, 102}, {48, 48, 102}, {200, 200, 103}, {0, 0, 103}};
    for (const auto& c : cases) EXPECT_EQ(LookupIconIdFromDirectoryEx(dir.data(), TRUE, c.w, c.h, 0), c.id) << c.w;
    // A nonzero first word makes the directory invalid, which gives id 0.
    std::vector<BYTE> bad = {1, 0, 1, 0, 0, 0};
    EXPECT_EQ(LookupIconIdFromDirectoryEx(bad.data(), TRUE, 16, 16, 0), 0);
}

TEST_F(IconTest, IconsDrawWithTheirTransparency) {
    std::vector<BYTE> png = IconPng(4, 4);
    HICON icon = CreateIconFromResourceEx(png.data(), static_cast<DWORD>(png.size()), TRUE, 0x00030000, 0, 0, 0);
    ASSERT_NE(icon, nullptr);
    SIZE size{};
    ASSERT_TRUE(qv::IconSize(icon, &size));
    EXPECT_EQ(size.cx, 4);
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(icon))) << "icons go with DestroyIcon";

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // With zero sizes the icon keeps its own 4 x 4, covering 2 to 5 both ways, so (1, 1) stays
    // untouched.
    ASSERT_TRUE(DrawIconEx(dc, 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 0));
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 1, 1, 0, nullptr, DI_NORMAL)) << "scaled";
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));

    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof(mask), &mask);
    EXPECT_EQ(mask.bmBitsPixel, 1);
    // GetIconInfo hands out new bitmaps that belong to the caller; keeping them would upset the
    // count in TearDown.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    BYTE junk[] = {1, 2, 3};
    EXPECT_EQ(CreateIconFromResourceEx(junk, 3, TRUE, 0x00030000, 0, 0, 0), nullptr);
}

}  // namespace
