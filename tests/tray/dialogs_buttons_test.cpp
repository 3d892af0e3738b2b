// The owner-drawn buttons driven as a user's hands would: input sequences
// through the window system's injected input, their states, the click
// message they post, keys passed on, captions and their access letters, the
// hand cursor of the text buttons, and pictures of every state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs_test_support.h"
#include "png_pictures.h"
#include "ui/buttons/caption_buttons.h"
#include "ui/text_button.h"
#include "win/detail/window_picture.h"
#include "win/input.h"

namespace {

using qv::test::DialogTest;
using qv::test::RecordingOwner;

// The tests tell a click apart from other owner traffic by this number alone, so it must differ
// from the other messages the owner receives.
constexpr UINT kClick = WM_USER + 401;
constexpr POINT kOwnerAt{100, 100};
constexpr POINT kButtonAt{20, 20};  // in the owner; the button is 116 x 30

// Turns a point inside the button into the screen point that injected input takes: (58, 15), the
// middle of the 116 x 30 button, becomes (100 + 20 + 58, 100 + 20 + 15) = (178, 135). This holds
// only while the owner's client area starts at kOwnerAt and the button stays at kButtonAt.
POINT Screen(int x, int y) { return {kOwnerAt.x + kButtonAt.x + x, kOwnerAt.y + kButtonAt.y + y}; }

// Gives each test a fresh button in a recording owner. owner_ is declared before button_ and so
// outlives it, which the button needs because it is created with the owner's window handle.
class ButtonsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        button_ = std::make_unique<CQVFixedWidthCaptionButton>(owner_.hwnd(), resources());
        ASSERT_TRUE(button_->LoadCaptionBitmaps(u"&Shut Down", true, 1174, 1186, 1185, 1184));
        button_->SetClickMessage(kClick);
        button_->MoveTo(kButtonAt.x, kButtonAt.y);
        // Messages caused by creating and placing the button are handled here, before a test's
        // first input.
        Drain();
    }
    void TearDown() override {
        // The button goes while the base fixture is still set up.
        button_.reset();
        DialogTest::TearDown();
    }

    RecordingOwner owner_;
    std::unique_ptr<CQVFixedWidthCaptionButton> button_;
};

// In the tables below the states read 0 at rest, 1 under the mouse, 2 pressed and 3 disabled.
enum class Step { Move, Press, Release };
struct Input {
    Step step;
    POINT at;
    // What GetState must return once this input's messages have been handled.
    int stateAfter;
};

TEST_F(ButtonsTest, InputSequencesDriveTheStatesAndTheClick) {
    const POINT inside = Screen(58, 15), outside = Screen(300, 200);
    const struct {
        const char* title;
        bool disabled;
        std::vector<Input> inputs;
        int clicks;
    } cases[] = {
        {"hover and leave", false, {{Step::Move, inside, 1}, {Step::Move, outside, 0}}, 0},
        {"press and release inside",
         false,
         {{Step::Move, inside, 1}, {Step::Press, inside, 2}, {Step::Release, inside, 1}},
         1},
        {"press, drag out, release outside",
         false,
         {{Step::Move, inside, 1}, {Step::Press, inside, 2}, {Step::Move, outside, 0}, {Step::Release, outside, 0}},
         0},
        {"press, drag out and back, release inside",
         false,
         {{Step::Move, inside, 1},
          {Step::Press, inside, 2},
          {Step::Move, outside, 0},
          {Step::Move, inside, 2},
          {Step::Release, inside, 1}},
         1},
        {"disabled ignores hover and clicks",
         true,
         {{Step::Move, inside, 3}, {Step::Press, inside, 3}, {Step::Release, inside, 3}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        button_->Enable(!c.disabled);
        // A case can end with the mouse over the button, as the second does in state 1. Parking it
        // at the corner makes the next case start off the button, and clearing the owner after the
        // drain keeps the old messages out of the click count.
        qv::input::MoveMouse({0, 0});
        Drain();
        owner_.Clear();
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            const Input& input = c.inputs[i];
            if (input.step == Step::Move) qv::input::MoveMouse(input.at);
            if (input.step == Step::Press) qv::input::PressButton(qv::input::MouseButton::Left, input.at);
            if (input.step == Step::Release) qv::input::ReleaseButton(qv::input::MouseButton::Left, input.at);
            // Draining after each input rather than once at the end makes the states in between
            // visible, such as 2, 0, 2, 1 when the mouse is pressed, dragged out, brought back and
            // released.
            Drain();
            EXPECT_EQ(button_->GetState(), input.stateAfter) << "after input " << i;
        }
        int clicks = 0;
        // Only the click message is counted, so other messages reaching the owner don't matter.
        // Both of its parameters must be zero.
        for (const auto& r : owner_.received()) {
            if (r.message == kClick) {
                ++clicks;
                EXPECT_EQ(r.wParam, 0u);
                EXPECT_EQ(r.lParam, 0);
            }
        }
        EXPECT_EQ(clicks, c.clicks);
        // The capture taken on the press is given back on the release.
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

// Four messages go in and three come out: the key-down of the letter S stays with the button,
// while its WM_CHAR is passed on. They are sent straight to the button's window, so the test
// doesn't depend on the keyboard focus. The lParam of 7 shows that the parameters arrive
// unchanged.
TEST_F(ButtonsTest, KeysThatAreNotLettersGoOnToTheOwner) {
    SendMessageW(button_->m_hWnd, WM_KEYDOWN, VK_LEFT, 7);
    SendMessageW(button_->m_hWnd, WM_KEYDOWN, 'S', 0);
    SendMessageW(button_->m_hWnd, WM_SYSKEYDOWN, VK_TAB, 0);
    SendMessageW(button_->m_hWnd, WM_CHAR, 's', 0);
    Drain();
    ASSERT_EQ(owner_.received().size(), 3u) << ::testing::PrintToString(owner_.Messages());
    EXPECT_EQ(owner_.received()[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(owner_.received()[0].wParam, static_cast<WPARAM>(VK_LEFT));
    EXPECT_EQ(owner_.received()[0].lParam, 7);
    EXPECT_EQ(owner_.received()[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(owner_.received()[2].message, static_cast<UINT>(WM_CHAR));
}

// The index is that of the ampersand, not of the letter: "Re&try" gives 2 and 't', in the
// caption's own case. An ampersand with nothing after it counts as none, so "Trailing&" gives -1
// and not 8.
TEST(ButtonCaptionTest, AccessLetterFollowsTheAmpersand) {
    const struct {
        const char16_t* caption;
        char16_t letter;
        int index;
    } cases[] = {
        {u"&Restart Now", u'R', 0}, {u"Re&try", u't', 2}, {u"Finish", 0, -1}, {u"Trailing&", 0, -1}, {u"", 0, -1},
    };
    for (const auto& c : cases) {
        CQVButtonCaption caption;
        caption.Set(c.caption);
        EXPECT_EQ(caption.accelerator, c.letter);
        EXPECT_EQ(caption.ampersand, c.index);
    }
}

TEST_F(ButtonsTest, MagentaOfEveryStateImageIsTransparent) {
    // The stand-in faces are rounded: their corners are magenta.
    for (int state : {0, 1, 2, 3}) {
        SCOPED_TRACE(state);
        // State 3 comes from disabling alone. States 1 and 2 need the mouse over the button first,
        // and 2 a press as well.
        button_->Enable(state != 3);
        if (state == 1 || state == 2) {
            qv::input::MoveMouse(Screen(58, 15));
            Drain();
        }
        if (state == 2) {
            qv::input::PressButton(qv::input::MouseButton::Left, Screen(58, 15));
            Drain();
        }
        ASSERT_EQ(button_->GetState(), state);
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(qv::detail::ComposeWindowPicture(owner_.hwnd(), qv::detail::PictureOptions{}, png));
        const int margin = qv::detail::PictureOptions{}.margin;
        // Samples the button's top left pixel, shifted by the picture's margin. The picture is of
        // the owner, so a transparent corner shows the owner's grey there instead of magenta.
        EXPECT_EQ(qv::test::PngPixel(png, margin + kButtonAt.x, margin + kButtonAt.y), RGB(236, 236, 236));
        Picture(owner_.hwnd(), "button_fixed_width_state_" + std::to_string(state));
        // Letting go away from the button ends the press of state 2, and the move leaves the next
        // round without hover.
        qv::input::ReleaseButton(qv::input::MouseButton::Left, Screen(300, 300));
        qv::input::MoveMouse(Screen(300, 300));
        Drain();
    }
}

TEST_F(ButtonsTest, CaptionButtonIsAsWideAsItsCapsAndCaption) {
    CQVBitmapCaptionButton action(owner_.hwnd(), resources());
    const UINT ids[12] = {1073, 1072, 1074, 1070, 1069, 1071, 1076, 1075, 1065, 1067, 1066, 1068};
    ASSERT_TRUE(action.LoadCaptionBitmaps(u"&Allow", true, ids));
    EXPECT_EQ(action.GetAccelerator(), u'A');
    CQVButtonCaption caption;
    caption.Set(u"&Allow");
    // The caption is measured separately with the same text, so the expected width follows the
    // text engine in use; only the 10 pixels at each side are fixed.
    EXPECT_EQ(action.GetSize().cx, 10 + caption.MeasureWidth() + 10);
    EXPECT_EQ(action.GetSize().cy, 33);
    // Below the fixture's own button, which ends at y = 50, so both show in the picture.
    action.MoveTo(20, 80);
    Picture(owner_.hwnd(), "button_bitmap_caption");
}

TEST_F(ButtonsTest, TextButtonShowsTheHandAndGivesTheCursorBack) {
    CQVTextButton link(owner_.hwnd(), resources());
    ASSERT_TRUE(link.Create(u"View Details", RGB(0, 0, 255), RGB(15, 95, 159), RGB(15, 95, 159), RGB(15, 95, 159)));
    link.SetClickMessage(kClick);
    link.MoveTo(20, 140);
    Drain();
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // Sets a known cursor before the hover, so that the final check has a definite one to find
    // restored.
    SetCursor(arrow);
    // Five pixels inside the link's top left corner, which is at (20, 140) in the owner.
    const POINT over{kOwnerAt.x + 25, kOwnerAt.y + 145};
    qv::input::MoveMouse(over);
    Drain();
    // Several moves while hot: the hand is not taken for the cursor to restore.
    qv::input::MoveMouse({over.x + 1, over.y});
    Drain();
    EXPECT_EQ(link.GetState(), 1);
    EXPECT_EQ(GetCursor(), hand);
    Picture(owner_.hwnd(), "button_text_hot");
    qv::input::MoveMouse({kOwnerAt.x + 400, kOwnerAt.y + 400});
    Drain();
    EXPECT_EQ(link.GetState(), 0);
    EXPECT_EQ(GetCursor(), arrow);
    Picture(owner_.hwnd(), "button_text_normal");
    link.DestroyButton();
}

}  // namespace
