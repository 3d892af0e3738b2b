// The alert dialog and its layout: caption filling and row order, the
// layout's numbers on the fixed-metrics text engine, buttons, check boxes,
// details, keys and the countdown on the manual clock, and pictures.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dialogs_test_support.h"
#include "ui/dialog_base.h"
#include "ui/alert_dialog.h"
#include "win/clock.h"

namespace {

using qv::test::DialogTest;
using qv::test::RecordingOwner;
using TemplateItem = qvidl_framework::QVAlertTemplateItem;
using qv::test::Received;

// Builds one template item; an item that is not given an action or a check mark gets action 0 and
// starts unchecked.
TemplateItem Item(INT type, INT row, const char16_t* caption = u"", INT action = 0, bool checked = false) {
    TemplateItem item;
    item.itemType = type;
    item.row = row;
    item.caption = caption;
    item.actionId = action;
    item.bCheckedByDefault = checked;
    return item;
}

TEST(AlertCaptionTest, PlaceholdersFilledLiterallyInOrder) {
    // A placeholder left without a string stays in the caption but is written as "%s", even where
    // it stood as "%S": "%s and %S" with only "A" becomes "A and %s".
    const struct {
        const char16_t* caption;
        std::vector<std::u16string> strings;
        std::u16string filled;
        std::size_t used;
    } cases[] = {
        {u"%s and %S", {u"A", u"B"}, u"A and B", 2},
        {u"%s and %S", {u"A"}, u"A and %s", 1},
        {u"%s and %S", {}, u"%s and %s", 0},
        // An inserted text is never searched again nor read as a format.
        {u"x %s y %s", {u"%s!%d", u"B"}, u"x %s!%d y B", 2},
        {u"no placeholder", {u"A"}, u"no placeholder", 0},
    };
    for (const auto& c : cases) {
        // Starts at the first string and moves on by one for each string used, so a string too
        // many leaves it short of the end and a missing one leaves it at the end.
        std::size_t cursor = 0;
        EXPECT_EQ(qv::tray::FillCaption(c.caption, c.strings, &cursor), c.filled);
        EXPECT_EQ(cursor, c.used);
    }
}

TEST(AlertRowOrderTest, ButtonsFollowTheOtherItemsOfTheirRow) {
    // Inserted in the order title, button, text, link, last, first. The text arrives after the
    // button of row 2 yet goes before it, while the type 2 item of the same row stays behind the
    // button. The row 0 item comes last and moves to the front.
    CQVAlertLayoutItem title(Item(4, 1)), button(Item(1, 2)), text(Item(5, 2)), link(Item(2, 2)), last(Item(5, 3)),
        first(Item(5, 0));
    std::vector<CQVAlertLayoutItem*> list;
    for (CQVAlertLayoutItem* item : {&title, &button, &text, &link, &last, &first}) {
        qv::tray::InsertByRow(list, item);
    }
    const std::vector<CQVAlertLayoutItem*> expected{&first, &title, &text, &button, &link, &last};
    EXPECT_EQ(list, expected);
}

class AlertDialogTest : public DialogTest {
protected:
    void TearDown() override {
        // The dialog goes before the base fixture tears down, so its window never outlives what
        // the base set up.
        dialog_.reset();
        DialogTest::TearDown();
    }
    // A templated alert (type 8) of `items`.
    void Show(const std::vector<TemplateItem>& items, LONGLONG expires = 0, INT kind = CQVAlertDialog::kAlert,
              INT templateType = 3) {
        qvidl_framework::QVAlertTemplate tmpl;
        tmpl.alertTemplateType = templateType;
        for (const auto& item : items) tmpl.items.AddTail(item);
        qvidl_framework::QVAlert alert;
        alert.alertType = 8;
        alert.expires = expires;
        alert.data = u"alert-data";
        // Replaces the dialog of an earlier Show, so one test can show several in turn. Lists and
        // items taken from the earlier dialog must not be used afterwards.
        dialog_ = std::make_unique<CQVAlertDialog>(owner_.hwnd(), kind);
        dialog_->SetAlert(&alert);
        dialog_->SetTemplate(&tmpl);
        ASSERT_NE(dialog_->Create(nullptr), nullptr);
        // Handles the messages that creation left in the queue, so the caller looks at a settled
        // dialog.
        Drain();
    }
    RECT Rect() const {
        RECT rect{};
        GetWindowRect(dialog_->m_hWnd, &rect);
        return rect;
    }
    // The owner hears of a closing dialog through WM_USER + 112, with the response code in wParam:
    // the action of the button pressed, such as 32000, or 1457 after a time-out. The number of
    // entries shows whether the dialog reported more than once.
    std::vector<Received> Closings() const {
        std::vector<Received> closings;
        for (const auto& r : owner_.received()) {
            if (r.message == WM_USER + 112) closings.push_back(r);
        }
        return closings;
    }
    // The layout as a table: window size, then each item of the main list.
    void PrintLayout(const char* title) {
        const RECT rect = Rect();
        std::cout << "layout " << title << ": window " << rect.right - rect.left << " x " << rect.bottom - rect.top
                  << "\n  type row    x    y    w    h\n";
        for (const CQVAlertLayoutItem* item : dialog_->MainList()) {
            int x = item->x, y = item->y;
            // An item with a control is placed by its window, whose rectangle is in screen
            // coordinates; converting it to client coordinates makes it comparable with the x and
            // y of items without one.
            if (item->control != nullptr) {
                RECT at{};
                item->control->GetWindowRect(&at);
                POINT origin{at.left, at.top};
                ScreenToClient(dialog_->m_hWnd, &origin);
                x = origin.x;
                y = origin.y;
            }
            std::cout << "  " << item->itemType << "    " << item->row << "    " << x << "  " << y << "  "
                      << item->width << "  " << item->height << "\n";
        }
    }

    // Declared before the dialog, which is created with its window, so that it is destroyed after
    // it.
    RecordingOwner owner_;
    std::unique_ptr<CQVAlertDialog> dialog_;
};

// Makes buttons in one row with actions counting up from 32000, so the third has 32002. There are
// ten captions, so count must not exceed ten.
std::vector<TemplateItem> Buttons(int count, INT row) {
    std::vector<TemplateItem> items;
    static const char16_t* captions[] = {u"&Allow", u"&Block", u"&Quarantine", u"&Delete", u"&Ignore",
                                         u"&Repair", u"&Open",  u"&Trust",      u"&Report", u"&Tenth"};
    for (int i = 0; i < count; ++i) items.push_back(Item(1, row, captions[i], 32000 + i));
    return items;
}

TEST_F(AlertDialogTest, LayoutNumbersOnTheFixedEngine) {
    // Fixed metrics keep the pixel numbers below independent of the fonts installed. The engine is
    // a setting of the whole process, so it is chosen before the first Show and put back at the
    // end of the test.
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    // Title, text, one button on the last row.
    Show({Item(4, 1, u"Title"), Item(5, 2, u"A short text."), Item(1, 3, u"OK", 1)}, 0, CQVAlertDialog::kAlert, 0);
    PrintLayout("short, no header");
    RECT rect = Rect();
    EXPECT_EQ(rect.bottom - rect.top, 230);
    // Describes this first dialog only; after the next Show the list is asked for again.
    const auto& main = dialog_->MainList();
    ASSERT_EQ(main.size(), 3u);
    // Without a header image the first row stands at 30 when drawn, later rows at 35.
    EXPECT_EQ(dialog_->HeaderArea().cx, 20);
    RECT button{};
    main[2]->control->GetWindowRect(&button);
    // The button starts 48 above the window's lower edge (230 - 182). The message box below keeps
    // the same distance: 171 - 123.
    EXPECT_EQ(button.top - rect.top, 182);
    EXPECT_EQ(rect.right - button.right, 43);
    // A message box: narrower start, lower minimum.
    Show({Item(4, 1, u"Title"), Item(1, 2, u"OK", 1)}, 0, CQVAlertDialog::kMessageBox, 0);
    PrintLayout("message box");
    rect = Rect();
    EXPECT_EQ(rect.bottom - rect.top, 171);
    dialog_->MainList()[1]->control->GetWindowRect(&button);
    EXPECT_EQ(button.top - rect.top, 123);
    // Details open keep width and corner; only the height changes.
    Show({Item(4, 1, u"Title"), Item(1, 3, u"OK", 1), Item(8, 3), Item(7, 2), Item(5, 1, u"Detail line one"),
          Item(5, 2, u"Detail line two"), Item(5, 3, u"Detail line three"), Item(5, 4, u"Detail line four"),
          Item(5, 5, u"Detail line five")},
         0, CQVAlertDialog::kAlert, 3);
    PrintLayout("details closed");
    // Taken before the toggle, as the measure for the open state; of the height only the growth is
    // checked, not its amount.
    const RECT closed = Rect();
    SendMessageW(dialog_->m_hWnd, CQVAlertDialog::kToggle, 0, 0);
    Drain();
    PrintLayout("details open");
    const RECT open = Rect();
    EXPECT_EQ(open.left, closed.left);
    EXPECT_EQ(open.top, closed.top);
    EXPECT_EQ(open.right, closed.right);
    EXPECT_GT(open.bottom, closed.bottom);
    std::cout << "  details " << dialog_->DetailsSize().cx << " x " << dialog_->DetailsSize().cy << ", toggle at ("
              << dialog_->TogglePosition().x << ", " << dialog_->TogglePosition().y << ")\n";
    qv::SetTextEngine(qv::TextEngine::Pango);
}

TEST_F(AlertDialogTest, AtMostNineButtonsAndFiftyCheckboxes) {
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    // One more of each than the dialog takes: ten buttons and 51 boxes.
    std::vector<TemplateItem> items = Buttons(10, 5);
    // The remainder keeps the shift at 30 or less, within a positive INT. From the 32nd box on the
    // bits repeat, which does no harm where boxes are only counted.
    for (int i = 0; i < 51; ++i) items.push_back(Item(10, 1, u"box", 1 << (i % 31)));
    Show(items);
    int buttons = 0, boxes = 0;
    for (const CQVAlertLayoutItem* item : dialog_->MainList()) {
        // An item counts only if it was given a control, since being in the list does not prove
        // that one was made.
        if (item->IsButton() && item->control != nullptr) ++buttons;
        if (item->itemType == 10 && item->control != nullptr) ++boxes;
    }
    EXPECT_EQ(buttons, 9);
    EXPECT_EQ(boxes, 50);
    // The tenth button's message would have been the close's.
    EXPECT_EQ(dialog_->FindButtonItem(CQVAlertDialog::kClose), nullptr);
    qv::SetTextEngine(qv::TextEngine::Pango);
}

TEST_F(AlertDialogTest, ButtonsCheckboxesAndTheResponse) {
    // The boxes carry the bits 4, 8 and 16, and only the first starts checked. The clicks below go
    // to the second, which has no caption and stays as it is, and to the third, which becomes
    // checked; the response therefore holds 4 + 16 = 20.
    Show({Item(4, 1, u"Title"), Item(10, 2, u"Always", 4, true), Item(10, 3, u"", 8), Item(10, 4, u"Remember", 16),
          Item(1, 5, u"&Allow", 32000), Item(1, 5, u"&Block", 32002), Item(3, 5, u"", 32002)});
    // A caption click toggles its box; a box without caption never changes.
    SendMessageW(dialog_->m_hWnd, CQVAlertDialog::kFirstCheckbox + 1, 0, 0);
    SendMessageW(dialog_->m_hWnd, CQVAlertDialog::kFirstCheckbox + 2, 0, 0);
    EXPECT_TRUE(dialog_->IsChecked(0));
    EXPECT_FALSE(dialog_->IsChecked(1));
    EXPECT_TRUE(dialog_->IsChecked(2));
    SendMessageW(dialog_->m_hWnd, CQVAlertDialog::kFirstButton + 0, 0, 0);
    Drain();
    std::u16string data;
    DWORD bits = 0;
    // The return value is the action of the pressed button, the text is the alert's own data, and
    // the bits are those of the checked boxes joined together.
    EXPECT_EQ(dialog_->GetResponse(data, bits), 32000);
    EXPECT_EQ(data, u"alert-data");
    EXPECT_EQ(bits, 4u | 16u);
    ASSERT_EQ(Closings().size(), 1u);
    EXPECT_EQ(Closings()[0].wParam, 32000u);
}

TEST_F(AlertDialogTest, KeysActOnKeyDownOnly) {
    Show({Item(4, 1, u"Title"), Item(1, 2, u"&Allow", 32000), Item(1, 2, u"&Block", 32002), Item(3, 2, u"", 32002)});
    // The character that follows a key changes nothing.
    SendMessageW(dialog_->m_hWnd, WM_CHAR, VK_TAB, 0);
    // -1 means that no item has the focus yet.
    EXPECT_EQ(dialog_->FocusedIndex(), -1);
    SendMessageW(dialog_->m_hWnd, WM_KEYDOWN, VK_TAB, 0);
    // Fatal, because the index is cast to an unsigned type next and -1 would point far beyond the
    // list. It counts all items of the main list, not just the buttons.
    ASSERT_GE(dialog_->FocusedIndex(), 0);
    EXPECT_EQ(std::u16string(dialog_->MainList()[static_cast<std::size_t>(dialog_->FocusedIndex())]->caption.GetString()),
              u"&Allow");
    // A real Enter key brings WM_KEYDOWN and then WM_CHAR; if both pressed the focused button, one
    // key would act twice.
    SendMessageW(dialog_->m_hWnd, WM_CHAR, VK_RETURN, 0);
    Drain();
    EXPECT_TRUE(Closings().empty());
    SendMessageW(dialog_->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    Drain();
    ASSERT_EQ(Closings().size(), 1u);
    EXPECT_EQ(Closings()[0].wParam, 32000u);
}

TEST_F(AlertDialogTest, CountdownTimesOutOnceAndTicksWrap) {
    // Must exist before Show, as the expiry is reckoned from the current time. From here time
    // moves only through Advance, and the three seconds pass as 1000 and then 2000 ms.
    qv::clock::ManualClock clock;
    Show({Item(4, 1, u"Title"), Item(9, 2), Item(6, 3, u"Closes by itself")}, NowSeconds() + 3);
    // A tick from before the wrap of the tick count is older than one after it.
    PostMessageW(dialog_->m_hWnd, CQVAlertDialog::kCountdownTick, 0, static_cast<LPARAM>(0xFFFFFFF0u));
    // Counted modulo 2^32, 5 comes 21 ticks after 0xFFFFFFF0; compared as plain numbers it would
    // seem to lie far before it.
    PostMessageW(dialog_->m_hWnd, CQVAlertDialog::kCountdownTick, 0, 5);
    Drain();
    EXPECT_TRUE(Closings().empty());
    clock.Advance(1000);
    Drain();
    Picture(dialog_->m_hWnd, "alert_countdown");
    clock.Advance(2000);
    Drain();
    // Exactly one: the time-out must not be reported again by a later tick.
    ASSERT_EQ(Closings().size(), 1u);
    EXPECT_EQ(Closings()[0].wParam, 1457u);
}

// An alert of plain texts (not templated) may carry fewer than its five
// texts: the missing ones count as empty and add no item.
TEST_F(AlertDialogTest, AnAlertOfTextsCountsMissingTextsAsEmpty) {
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    const struct {
        const char* title;
        std::vector<const char16_t*> texts;
        // The expected item types in list order. Texts are told apart by position, so an empty
        // title drops the type 4 item while the second text still becomes type 5. The 9, 1, 1 at
        // the end come without any text.
        std::vector<INT> types;
    } cases[] = {
        {"no texts", {}, {9, 1, 1}},
        {"a title", {u"Title"}, {4, 9, 1, 1}},
        {"title and text", {u"Title", u"Text"}, {4, 5, 9, 1, 1}},
        {"an empty title", {u"", u"Text"}, {5, 9, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        qvidl_framework::QVAlert alert;
        alert.alertType = 6;
        alert.bResponseAcceptsAlways = TRUE;
        for (const char16_t* text : c.texts) alert.alertData.AddTail(CStringW(text));
        // No template is set for this alert, so the dialog has to make its items from the alert
        // itself.
        dialog_ = std::make_unique<CQVAlertDialog>(owner_.hwnd(), CQVAlertDialog::kAlert);
        dialog_->SetAlert(&alert);
        ASSERT_NE(dialog_->Create(nullptr), nullptr);
        Drain();
        std::vector<INT> types;
        for (const CQVAlertLayoutItem* item : dialog_->MainList()) types.push_back(item->itemType);
        EXPECT_EQ(types, c.types);
        EXPECT_TRUE(dialog_->DetailsList().empty());
    }
    qv::SetTextEngine(qv::TextEngine::Pango);
}

using AlertDialogPictureTest = AlertDialogTest;

TEST_F(AlertDialogPictureTest, EveryShape) {
    const std::vector<TemplateItem> head{Item(4, 1, u"A program wants to change your settings"),
                                         Item(5, 2, u"Quorvel Security stopped a change to your browser's home page.")};
    // Works on a copy of the head, so each shape starts from the same title and text.
    auto with = [&](std::vector<TemplateItem> extra) {
        std::vector<TemplateItem> items = head;
        items.insert(items.end(), extra.begin(), extra.end());
        return items;
    };
    Show(with(Buttons(1, 4)));
    Picture(dialog_->m_hWnd, "alert_one_button");
    Show(with(Buttons(3, 4)));
    Picture(dialog_->m_hWnd, "alert_three_buttons");
    // Nine buttons on two rows, five and four. The second batch starts over with the same captions
    // and actions, which is enough for a picture but not for telling presses apart.
    auto nine = Buttons(5, 4);
    for (auto& item : Buttons(4, 5)) nine.push_back(item);
    Show(with(nine));
    Picture(dialog_->m_hWnd, "alert_nine_buttons");
    Show(with({Item(10, 3, u"Always take this action", 1, true), Item(10, 3, u"Tell me about similar changes", 2),
               Item(9, 4), Item(1, 5, u"&Allow", 32000), Item(1, 5, u"&Block", 32002), Item(2, 6, u"What is this?")}));
    Picture(dialog_->m_hWnd, "alert_checkboxes");
    PrintLayout("check boxes");
    Show(with({Item(1, 4, u"&Allow", 32000), Item(8, 4), Item(7, 3), Item(9, 1),
               Item(5, 2, u"File: C:\\Users\\me\\tool.exe\nPublisher: unknown")}));
    Picture(dialog_->m_hWnd, "alert_details_closed");
    // SendMessageW returns only after the dialog has handled the toggle, so the next picture is
    // taken after that.
    SendMessageW(dialog_->m_hWnd, CQVAlertDialog::kToggle, 0, 0);
    Picture(dialog_->m_hWnd, "alert_details_open");
    Show({Item(4, 1, u"Quorvel Security"), Item(5, 2, u"Your subscription was renewed."), Item(1, 3, u"OK", 1)}, 0,
         CQVAlertDialog::kMessageBox, 0);
    Picture(dialog_->m_hWnd, "alert_message_box");
}

}  // namespace
