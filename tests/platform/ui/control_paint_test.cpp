// Standard controls paint themselves: the colours they ask of their parent,
// owner-drawn buttons, and pixel probes on each control kind.
#include <gtest/gtest.h>

#include <functional>

#include "message_recorder.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/gdiplus.h"
#include "win/menu.h"
#include "win/utf.h"

namespace {

using qv::test::Delivery;
using qv::test::ExpectedMessage;
using qv::test::MatchesSequence;
using qv::test::MessageRecorder;

// The three colours differ from each other, so a pixel tells whether it came from the brush, the
// text or the cell behind the text. Each has a channel of at least 90, so IsDark counts none of
// them as ordinary dark ink.
constexpr COLORREF kParentGround = RGB(0, 160, 0);
constexpr COLORREF kParentInk = RGB(200, 0, 0);
constexpr COLORREF kParentCell = RGB(0, 0, 220);
constexpr int kControlId = 42;

// What the coloured parent answers to WM_CTLCOLOR*.
struct ParentColours {
    // While this is null the parent leaves the colour messages to the default handling. TearDown
    // deletes whatever brush is still set here.
    HBRUSH brush = nullptr;
    int bkMode = OPAQUE;
};
// Global because a window procedure has no parameter for test state; TearDown resets it between
// tests.
ParentColours g_parent;

LRESULT CALLBACK ColouredParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Colour messages carry the control's device context in wParam. The text and cell colours are
    // set on that context, while the ground is passed back as the returned brush.
    if ((message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT || message == WM_CTLCOLORBTN) && g_parent.brush) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, kParentInk);
        SetBkColor(dc, kParentCell);
        SetBkMode(dc, g_parent.bkMode);
        return reinterpret_cast<LRESULT>(g_parent.brush);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// All three channels must be low, so lighter greys do not count, such as those expected of a
// disabled caption.
bool IsDark(COLORREF c) { return GetRValue(c) < 90 && GetGValue(c) < 90 && GetBValue(c) < 90; }

// Every pixel of a window's surface.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> at;

    explicit Pixels(HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        width = client.right;
        height = client.bottom;
        HDC dc = GetDC(window);
        // Stored row by row, so pixel (x, y) sits at y * width + x. The order of the two loops
        // must match operator().
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) at.push_back(GetPixel(dc, x, y));
        ReleaseDC(window, dc);
    }
    // No bounds check: callers must keep x below width and y below height.
    COLORREF operator()(int x, int y) const { return at[static_cast<std::size_t>(y * width + x)]; }
    bool operator==(const Pixels& other) const { return at == other.at; }
    // The area is clipped to the surface first, and its right and bottom edges are exclusive, so
    // {0, 12, 140, 13} covers a single row.
    int Count(const std::function<bool(COLORREF)>& wanted, RECT area) const {
        int count = 0;
        for (LONG y = std::max<LONG>(0, area.top); y < std::min<LONG>(height, area.bottom); ++y)
            for (LONG x = std::max<LONG>(0, area.left); x < std::min<LONG>(width, area.right); ++x)
                count += wanted((*this)(x, y));
        return count;
    }
    int Count(const std::function<bool(COLORREF)>& wanted) const { return Count(wanted, RECT{0, 0, width, height}); }
    // Bounding box of the pixels wanted; empty when there are none.
    RECT Box(const std::function<bool(COLORREF)>& wanted) const {
        // Starts inside out, with left and top at the maximum and right and bottom at 0, so the
        // first match sets all four sides. A lone match at (3, 5) gives {3, 5, 4, 6}. With no
        // match left stays above right, which callers can test for.
        RECT box{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (wanted((*this)(x, y)))
                    box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                               std::max<LONG>(box.bottom, y + 1)};
        return box;
    }
};

class ControlPaintTest : public ::testing::Test {
protected:
    // GDI+ has to be running before anything paints, and the window class must exist before
    // Parent() is called.
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        InitCommonControls();
        WNDCLASSEXW parent;
        parent.lpfnWndProc = ColouredParentProc;
        // A class background may be a system colour index plus one instead of a real brush; the
        // one keeps index 0 apart from a null brush.
        parent.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
        parent.lpszClassName = u"ControlPaintParent";
        RegisterClassExW(&parent);
        // Taken after the setup, so objects that startup itself creates are not counted as leaks
        // at the end.
        gdiObjects_ = GetGuiResources(nullptr, GR_GDIOBJECTS);
    }
    void TearDown() override {
        // Windows go first, since a class cannot be unregistered while its windows exist. The
        // IsWindow test is needed because destroying a parent takes its children along, and some
        // tests destroy windows themselves.
        for (HWND each : made_)
            if (IsWindow(each)) DestroyWindow(each);
        if (g_parent.brush) DeleteObject(g_parent.brush);
        g_parent = ParentColours{};
        // Compared after the windows and the brush are gone, so what remains above the baseline
        // was left behind by painting or by the test.
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), gdiObjects_) << "painting leaks no GDI object";
        UnregisterClassW(u"ControlPaintParent", nullptr);
        Gdiplus::GdiplusShutdown(token_);
    }

    HWND Parent() { return Keep(CreateWindowExW(0, u"ControlPaintParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                                nullptr, nullptr, nullptr, nullptr)); }
    // The default rectangle makes a control 140 pixels wide and 24 high. The probe positions in
    // the tests depend on that size.
    HWND Control(HWND parent, LPCWSTR className, LPCWSTR text, DWORD style, RECT r = {10, 10, 150, 34}) {
        return Keep(CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                    r.bottom - r.top, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)), nullptr, nullptr));
    }
    // A control on a plain parent, painted.
    Pixels Painted(LPCWSTR className, LPCWSTR text, DWORD style, const std::function<void(HWND)>& prepare = {}) {
        // Each call builds its own parent and control, which stay alive until TearDown. The result
        // is a copy of the pixels, so two calls can be compared freely.
        HWND control = Control(Parent(), className, text, style);
        // Runs before the messages are pumped, so the picture shows the control after the change.
        if (prepare) prepare(control);
        MessageRecorder::Pump();
        return Pixels(control);
    }
    // Registers a window for TearDown and hands it back, so creation and bookkeeping fit in one
    // expression.
    HWND Keep(HWND window) {
        made_.push_back(window);
        return window;
    }

    ULONG_PTR token_ = 0;
    DWORD gdiObjects_ = 0;
    std::vector<HWND> made_;
};

TEST_F(ControlPaintTest, EachControlAsksItsParentForColoursBeforePainting) {
    // Push buttons ask with the button message, while check boxes, radio buttons and group boxes
    // ask as static controls do. An edit asks as a static control once it is read-only or
    // disabled. An owner-drawn button sends WM_DRAWITEM in place of a colour request.
    static const struct {
        const char16_t* className;
        DWORD style;
        UINT expected;  // 0: the control asks nothing
    } cases[] = {
        {WC_STATICW, SS_LEFT, WM_CTLCOLORSTATIC},
        {WC_STATICW, SS_ICON, WM_CTLCOLORSTATIC},
        {WC_BUTTONW, BS_PUSHBUTTON, WM_CTLCOLORBTN},
        {WC_BUTTONW, BS_DEFPUSHBUTTON, WM_CTLCOLORBTN},
        {WC_BUTTONW, BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC},
        {WC_BUTTONW, BS_AUTORADIOBUTTON, WM_CTLCOLORSTATIC},
        {WC_BUTTONW, BS_GROUPBOX, WM_CTLCOLORSTATIC},
        {WC_BUTTONW, BS_OWNERDRAW, WM_DRAWITEM},
        {WC_EDITW, WS_BORDER, WM_CTLCOLOREDIT},
        {WC_EDITW, ES_READONLY, WM_CTLCOLORSTATIC},
        {WC_EDITW, WS_DISABLED, WM_CTLCOLORSTATIC},
        {PROGRESS_CLASSW, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << qv::ToUtf8(c.className) << " style 0x" << std::hex << c.style);
        MessageRecorder recorder;
        HWND parent = Keep(recorder.CreateRecorderWindow(WS_POPUP | WS_VISIBLE));
        HWND control = Control(parent, c.className, u"Text", c.style);
        MessageRecorder::Pump();
        std::vector<ExpectedMessage> expected;
        if (c.expected) expected.push_back({c.expected, Delivery::Sent, 0, 0, false, false});
        // Filtered to the colour and drawing messages sent to this parent, so the comparison also
        // fails if a control asks twice or asks with the wrong message.
        const auto seen = recorder.SeenOf({WM_CTLCOLOREDIT, WM_CTLCOLORBTN, WM_CTLCOLORSTATIC, WM_DRAWITEM}, parent);
        EXPECT_TRUE(MatchesSequence(seen, expected));
        if (c.expected && !seen.empty()) {
            // The two kinds of message identify the control differently: WM_DRAWITEM carries its
            // id in wParam, the colour messages its handle in lParam.
            if (c.expected == WM_DRAWITEM)
                EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>(kControlId));
            else
                EXPECT_EQ(seen[0].lParam, reinterpret_cast<LPARAM>(control)) << "lParam names the control";
            EXPECT_NE(seen[0].wParam, 0u);
        }
        EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE)) << "painted once, nothing left to paint";
        DestroyWindow(parent);  // before its recorder goes
    }
}

TEST_F(ControlPaintTest, OwnerDrawnButtonsArePaintedByTheParentOnTheButtonsSurface) {
    static const struct {
        const char* name;
        std::function<void(HWND)> prepare;
        // Compared for equality, so an extra state bit fails the case as much as a missing one.
        UINT state;
    } cases[] = {
        {"plain", {}, 0},
        {"pressed", [](HWND b) { SendMessageW(b, BM_SETSTATE, TRUE, 0); }, ODS_SELECTED},
        {"disabled", [](HWND b) { EnableWindow(b, FALSE); }, ODS_DISABLED},
        {"focused", [](HWND b) { SetFocus(b); }, ODS_FOCUS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        HWND parent = Keep(recorder.CreateRecorderWindow(WS_POPUP | WS_VISIBLE));
        std::vector<DRAWITEMSTRUCT> items;
        recorder.onMessage = [&](HWND, UINT message, WPARAM, LPARAM lParam) {
            if (message != WM_DRAWITEM) return;
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // Copied, because the structure behind lParam is valid only while the message is being
            // handled.
            items.push_back(item);
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            // Fills through the context supplied with the message. The corner probes further down
            // then show that the drawing landed on the button itself.
            FillRect(item.hDC, &item.rcItem, red);
            DeleteObject(red);
        };
        HWND button = Control(parent, WC_BUTTONW, u"Owner", BS_OWNERDRAW);
        MessageRecorder::Pump();
        if (c.prepare) c.prepare(button);
        // Creating the button and changing its state may already have caused drawing. Clearing the
        // list and invalidating the whole button leaves exactly one request to examine, made in
        // the new state.
        items.clear();
        InvalidateRect(button, nullptr, TRUE);
        MessageRecorder::Pump();
        ASSERT_EQ(items.size(), 1u);
        const DRAWITEMSTRUCT& item = items[0];
        EXPECT_EQ(item.CtlType, ODT_BUTTON);
        EXPECT_EQ(item.CtlID, static_cast<UINT>(kControlId));
        EXPECT_EQ(item.itemAction, ODA_DRAWENTIRE);
        EXPECT_EQ(item.itemState, c.state);
        EXPECT_EQ(item.hwndItem, button);
        // The item rectangle is in the button's own coordinates: 150 - 10 = 140 wide and 34 - 10 =
        // 24 high.
        EXPECT_EQ(item.rcItem.right, 140);
        EXPECT_EQ(item.rcItem.bottom, 24);
        const Pixels pixels(button);
        EXPECT_EQ(pixels(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(pixels(139, 23), RGB(255, 0, 0));
        DestroyWindow(parent);
    }
}

TEST_F(ControlPaintTest, TheParentsColoursShowBehindAndInStaticText) {
    static const struct {
        // OPAQUE fills the cell behind each character with the background colour; TRANSPARENT
        // leaves the brush showing there.
        int bkMode;
        bool cellShows;
    } cases[] = {{OPAQUE, true}, {TRANSPARENT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bkMode == OPAQUE ? "opaque" : "transparent");
        // The brush has to be in place before the control paints, since the parent hands it out
        // during that paint.
        g_parent.brush = CreateSolidBrush(kParentGround);
        g_parent.bkMode = c.bkMode;
        const Pixels pixels = Painted(WC_STATICW, u"Wide text", SS_LEFT);
        // The text is left-aligned, so the bottom right corner shows the ground alone.
        EXPECT_EQ(pixels(pixels.width - 1, pixels.height - 1), kParentGround) << "the brush fills the control";
        EXPECT_GT(pixels.Count([](COLORREF p) { return p == kParentInk; }), 0) << "the text in the parent's colour";
        EXPECT_EQ(pixels.Count([](COLORREF p) { return p == kParentCell; }) > 0, c.cellShows);
        DeleteObject(g_parent.brush);
        // Cleared after the deletion, so TearDown does not delete the brush again and the parent
        // no longer hands out a dead handle.
        g_parent.brush = nullptr;
    }
}

TEST_F(ControlPaintTest, StaticTextFollowsAlignmentAndPrefix) {
    auto ink = [&](LPCWSTR text, DWORD style) { return Painted(WC_STATICW, text, style).Box(IsDark); };
    const RECT left = ink(u"Name", SS_LEFT);
    const RECT centre = ink(u"Name", SS_CENTER);
    const RECT right = ink(u"Name", SS_RIGHT);
    // An empty bounding box would have left 140 and right 0. Ruling that out here keeps the
    // comparisons below from being about missing text.
    ASSERT_LT(left.left, left.right) << "the text is drawn";
    // The three boxes hold the same text, so their right edges move across the control with the
    // alignment.
    EXPECT_LT(left.right, centre.right);
    EXPECT_LT(centre.right, right.right);
    EXPECT_GE(right.right, 135);
    EXPECT_LE(left.left, 2);

    const RECT plain = ink(u"Name", SS_LEFT);
    const RECT prefixed = ink(u"&Name", SS_LEFT);
    const RECT literal = ink(u"&Name", SS_LEFT | SS_NOPREFIX);
    EXPECT_EQ(prefixed.right, plain.right) << "the & takes no room";
    // The widths are equal, so the pictures can differ only by the mark under the letter.
    EXPECT_FALSE(Painted(WC_STATICW, u"&Name", SS_LEFT) == Painted(WC_STATICW, u"Name", SS_LEFT))
        << "the N is underlined";
    EXPECT_GT(literal.right - literal.left, plain.right - plain.left) << "SS_NOPREFIX draws the &";
}

TEST_F(ControlPaintTest, ButtonsShowTheirState) {
    auto dark = [](const Pixels& p, RECT area) { return p.Count(IsDark, area); };
    // Nine pixels square and inset from the border, so an unchecked control must give exactly 0
    // and dark pixels can come from the mark alone.
    constexpr RECT kBox{2, 7, 11, 16};  // inside the 13-pixel box of a 24-pixel-high button
    auto check = [&](DWORD style, UINT state) {
        return Painted(WC_BUTTONW, u"", style, [=](HWND b) { SendMessageW(b, BM_SETCHECK, state, 0); });
    };
    EXPECT_EQ(dark(check(BS_AUTOCHECKBOX, BST_UNCHECKED), kBox), 0);
    EXPECT_GT(dark(check(BS_AUTOCHECKBOX, BST_CHECKED), kBox), 4);
    EXPECT_EQ(dark(check(BS_AUTORADIOBUTTON, BST_UNCHECKED), kBox), 0);
    EXPECT_GT(dark(check(BS_AUTORADIOBUTTON, BST_CHECKED), kBox), 4);

    const Pixels normal = Painted(WC_BUTTONW, u"Apply", BS_PUSHBUTTON);
    const Pixels byDefault = Painted(WC_BUTTONW, u"Apply", BS_DEFPUSHBUTTON);
    const Pixels pressed =
        Painted(WC_BUTTONW, u"Apply", BS_PUSHBUTTON, [](HWND b) { SendMessageW(b, BM_SETSTATE, TRUE, 0); });
    const Pixels disabled = Painted(WC_BUTTONW, u"Apply", BS_PUSHBUTTON | WS_DISABLED);
    const Pixels focused = Painted(WC_BUTTONW, u"Apply", BS_PUSHBUTTON, [](HWND b) { SetFocus(b); });
    // Near the left edge at mid height, clear of the centred caption.
    EXPECT_EQ(normal(5, 12), GetSysColor(COLOR_BTNFACE)) << "the face";
    EXPECT_EQ(byDefault(0, 0), GetSysColor(COLOR_WINDOWFRAME)) << "the default button's frame";
    EXPECT_NE(normal(0, 0), byDefault(0, 0));
    EXPECT_GT(dark(normal, RECT{0, 0, 140, 24}), 0) << "a caption";
    // The bounding box covers the whole surface, so this works only while the normal and the
    // pressed frame contain no dark pixels; otherwise the box would measure the frame instead of
    // the caption.
    const RECT caption = normal.Box(IsDark), sunk = pressed.Box(IsDark);
    EXPECT_EQ(sunk.left, caption.left + 1) << "a pressed caption sinks";
    EXPECT_EQ(sunk.top, caption.top + 1);
    // A margin of four pixels keeps the button's frame out of the count.
    EXPECT_EQ(dark(disabled, RECT{4, 4, 136, 20}), 0) << "a disabled caption is grey";
    // Compares whole pictures, so the test does not depend on how the focus is marked.
    EXPECT_FALSE(focused == normal) << "the focus is shown";
}

TEST_F(ControlPaintTest, GroupBoxFramesItsAreaUnderItsCaption) {
    const Pixels box = Painted(WC_BUTTONW, u"Group", BS_GROUPBOX);
    // Row 20 is well below the caption, where the left edge shows the frame alone.
    EXPECT_EQ(box(0, 20), GetSysColor(COLOR_3DSHADOW)) << "the etched left line";
    EXPECT_GT(box.Count(IsDark, RECT{8, 0, 60, 14}), 0) << "the caption";
}

TEST_F(ControlPaintTest, ProgressBarFillsItsPositionsShare) {
    static const struct {
        int position;
        // A position past the range fills the bar and no more: 150 counts as 100.
        int share;  // percent of the trough
    } cases[] = {{0, 0}, {25, 25}, {50, 50}, {100, 100}, {150, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const Pixels bar = Painted(PROGRESS_CLASSW, u"", 0, [&](HWND p) {
            // The range goes first, because the position is held within whatever range is set.
            SendMessageW(p, PBM_SETRANGE32, 0, 100);
            SendMessageW(p, PBM_SETPOS, static_cast<WPARAM>(c.position), 0);
        });
        // Samples the single row at mid height, so the number of highlighted pixels is the filled
        // width.
        const int filled = bar.Count([](COLORREF p) { return p == GetSysColor(COLOR_HIGHLIGHT); }, RECT{0, 12, 140, 13});
        // The trough is 138 pixels, the control's 140 less one on each side. At 25 percent that is
        // 138 * 25 / 100 = 34 after integer division; the tolerance of 1 absorbs the rounding.
        EXPECT_NEAR(filled, 138 * c.share / 100, 1);
    }
}

TEST_F(ControlPaintTest, PasswordEditsShowNoPlainText) {
    auto edit = [&](DWORD style, LPCWSTR text) {
        return Painted(WC_EDITW, text, WS_BORDER | style);
    };
    EXPECT_FALSE(edit(0, u"abc") == edit(0, u"xyz")) << "plain text shows";
    // Two passwords of equal length must look identical pixel for pixel, so the picture gives away
    // nothing about the letters. The length does show, as the comparison with "abcd" confirms.
    EXPECT_TRUE(edit(ES_PASSWORD, u"abc") == edit(ES_PASSWORD, u"xyz")) << "only as many marks";
    EXPECT_FALSE(edit(ES_PASSWORD, u"abc") == edit(ES_PASSWORD, u"")) << "marks show";
    EXPECT_FALSE(edit(ES_PASSWORD, u"abc") == edit(ES_PASSWORD, u"abcd"));
    const Pixels field = edit(0, u"");
    // The middle of an empty field, away from both frame and text.
    EXPECT_EQ(field(70, 12), GetSysColor(COLOR_WINDOW));
    EXPECT_NE(field(0, 0), GetSysColor(COLOR_WINDOW)) << "a sunken frame";
}

TEST_F(ControlPaintTest, LongTextKeepsItsEndInView) {
    const Pixels start = Painted(WC_EDITW, u"", WS_BORDER, [](HWND e) {
        SetWindowTextW(e, u"a very long line of text that cannot fit into the field at all, ending");
    });
    const RECT ink = start.Box(IsDark);
    // The field is 140 pixels wide, so the ink has to come within 15 pixels of its right edge; the
    // line is far longer than the field.
    EXPECT_GE(ink.right, 125) << "the end of the line reaches the right edge";
}

TEST_F(ControlPaintTest, StaticImagesAreDrawn) {
    HBITMAP red = nullptr;
    {
        HDC screen = GetDC(nullptr);
        // Made from the screen's context because a new memory context holds a monochrome bitmap,
        // and a bitmap compatible with that would have no red.
        red = CreateCompatibleBitmap(screen, 8, 8);
        ReleaseDC(nullptr, screen);
        HDC memory = CreateCompatibleDC(nullptr);
        const HGDIOBJ previous = SelectObject(memory, red);
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        const RECT all{0, 0, 8, 8};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        // The bitmap has to be taken out of the memory context before it is used elsewhere, since
        // it can be selected into only one context at a time.
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    const Pixels picture = Painted(WC_STATICW, u"", SS_BITMAP,
                                   [&](HWND s) { SendMessageW(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red)); });
    // The image is 8 by 8 at the control's top left corner: (4, 4) lies inside it, and (20, 4)
    // beyond it shows the ground.
    EXPECT_EQ(picture(4, 4), RGB(255, 0, 0));
    EXPECT_EQ(picture(20, 4), GetSysColor(COLOR_3DFACE));
    // The test created the bitmap and deletes it here; otherwise the GDI object count in TearDown
    // would not match.
    DeleteObject(red);
}

TEST_F(ControlPaintTest, ChangesRepaint) {
    static const struct {
        const char* name;
        const char16_t* className;
        DWORD style;
        // Each change must by itself mark the control for repainting; the test adds no
        // InvalidateRect of its own.
        std::function<void(HWND)> change;
    } cases[] = {
        {"static text", WC_STATICW, SS_LEFT, [](HWND c) { SetWindowTextW(c, u"New"); }},
        {"button text", WC_BUTTONW, BS_PUSHBUTTON, [](HWND c) { SetWindowTextW(c, u"New"); }},
        {"check", WC_BUTTONW, BS_AUTOCHECKBOX, [](HWND c) { SendMessageW(c, BM_SETCHECK, BST_CHECKED, 0); }},
        {"pressed", WC_BUTTONW, BS_PUSHBUTTON, [](HWND c) { SendMessageW(c, BM_SETSTATE, TRUE, 0); }},
        {"focus", WC_BUTTONW, BS_PUSHBUTTON, [](HWND c) { SetFocus(c); }},
        {"disabled", WC_BUTTONW, BS_PUSHBUTTON, [](HWND c) { EnableWindow(c, FALSE); }},
        {"edit disabled", WC_EDITW, 0, [](HWND c) { EnableWindow(c, FALSE); }},
        {"edit typed", WC_EDITW, 0, [](HWND c) { SendMessageW(c, WM_CHAR, u'x', 0); }},
        {"read-only", WC_EDITW, 0, [](HWND c) { SendMessageW(c, EM_SETREADONLY, TRUE, 0); }},
        {"position", PROGRESS_CLASSW, 0, [](HWND c) { SendMessageW(c, PBM_SETPOS, 30, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND control = Control(Parent(), c.className, u"Old", c.style);
        MessageRecorder::Pump();
        // The first paint must be finished, or the update region found after the change could be
        // left over from creation.
        ASSERT_FALSE(GetUpdateRect(control, nullptr, FALSE));
        c.change(control);
        // Asked before the next pump, because painting clears the region again.
        EXPECT_TRUE(GetUpdateRect(control, nullptr, FALSE));
        // Paints the change, so the drawing of the new state is also covered by the leak check in
        // TearDown.
        MessageRecorder::Pump();
    }
}

TEST_F(ControlPaintTest, DialogsPaintTheirGroundAndTheirFont) {
    // Builds a dialog at the given font size and returns the width of its label's ink. Both calls
    // register a template under the same id, so the later registration has to take effect for the
    // second measurement.
    auto captionWidth = [&](WORD points) {
        qv::ui::DialogTemplate t;
        t.id = 950;
        // The dialog must be visible, or pumping would paint nothing to measure.
        t.style = WS_POPUP | WS_VISIBLE;
        t.width = 200;
        t.height = 40;
        t.fontName = u"Tahoma";
        t.fontPoints = points;
        t.controls = {{WC_STATICW, u"Measured text", kControlId, WS_VISIBLE, 0, 4, 4, 180, 20}};
        qv::ui::RegisterDialogTemplate(t);
        HWND dialog = Keep(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(950), nullptr, nullptr, 0));
        MessageRecorder::Pump();
        // Pixel (2, 2) lies outside the label, which starts at (4, 4) in dialog units, so it shows
        // the dialog's own background.
        EXPECT_EQ(Pixels(dialog)(2, 2), GetSysColor(COLOR_3DFACE)) << "the dialog ground";
        const RECT ink = Pixels(GetDlgItem(dialog, kControlId)).Box(IsDark);
        // Destroyed at once so that two dialogs do not exist together. The handle stays in made_,
        // where TearDown finds it is no longer a window and skips it.
        DestroyWindow(dialog);
        return ink.right - ink.left;
    };
    // The margin of 10 pixels demands a real change of size, more than rounding of glyph widths
    // could explain.
    EXPECT_GT(captionWidth(14), captionWidth(8) + 10) << "the template's font size is used";
}

}  // namespace
