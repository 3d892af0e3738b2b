// The tray's own alerts: which ones stay plain and which become templated,
// the rows a template gets, and what the alert manager wrapper sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capturing_interop.h"
#include "core/alert_model.h"
#include "win/utf.h"

namespace {

using qvidl_framework::QVAlertCheckbox;
using qvidl_framework::QVAlertExpires;
using qvidl_framework::QVAlertTemplateItem;

// Checks how a CQVAlert turns its title, text, boxes, buttons, details and expiry into either a
// flat text list or template rows, and how CQVAlertManager submits the result. Tests fill an alert
// through its setters, call FinalizeAlert, then flatten the outcome to strings with Texts and Rows
// so that a whole alert compares in one line. The order matters: a setter called after
// FinalizeAlert makes the alert unfinished again, and the manager has to finalise it anew before
// sending. The manager tests read the captured sends instead of the alert alone.
std::vector<std::string> Texts(const QVTextList& list) {
    std::vector<std::string> texts;
    for (POSITION position = list.GetHeadPosition(); position != nullptr;) {
        texts.push_back(qv::ToUtf8(list.GetNext(position).Str()));
    }
    return texts;
}

// "type:row:caption:action" per template item, in order.
std::vector<std::string> Rows(const CQVAlert& alert) {
    std::vector<std::string> rows;
    const auto* built = alert.GetTemplate();
    // A plain alert gives no rows, just like a template without items, so tests that care about
    // the difference also check GetTemplate().
    if (built == nullptr) return rows;
    for (POSITION position = built->items.GetHeadPosition(); position != nullptr;) {
        const QVAlertTemplateItem& item = built->items.GetNext(position);
        // A checked box of type 10 on row 3 with action 7 reads "10:3:Remember:7:checked"; an
        // unchecked one ends after the action.
        rows.push_back(std::to_string(item.itemType) + ":" + std::to_string(item.row) + ":" +
                       qv::ToUtf8(item.caption.Str()) + ":" + std::to_string(item.actionId) +
                       (item.bCheckedByDefault ? ":checked" : ""));
    }
    return rows;
}

// The action matters as much as the tick: an unchecked box with action 1 fits into a plain alert,
// while action 2 needs a template.
QVAlertCheckbox Box(INT actionId, bool checked, const char16_t* caption = u"Always") {
    QVAlertCheckbox box;
    box.actionId = actionId;
    box.bCheckedByDefault = checked;
    box.caption = caption;
    return box;
}

// Sets the two texts FinalizeAlert insists on, so that a test's result depends on the extras it
// adds.
void TitleAndText(CQVAlert& alert) {
    alert.SetTitle(u"Title");
    alert.SetDescription(u"Text");
}

// The text list of a plain alert has fixed places: title, text, check box, detail, expiry. Unused
// places hold empty strings instead of being dropped, since a reader finds a text by its position.
TEST(AlertModelTest, APlainAlertCarriesFiveTexts) {
    CQVAlert alert;
    TitleAndText(alert);
    ASSERT_EQ(alert.FinalizeAlert(), S_OK);
    EXPECT_TRUE(alert.IsFinalized());
    EXPECT_EQ(alert.GetTemplate(), nullptr);
    EXPECT_EQ(Texts(alert.alertData), (std::vector<std::string>{"Title", "Text", "", "", ""}));
    EXPECT_EQ(alert.expires, 0);
    EXPECT_FALSE(alert.bResponseAcceptsAlways);
}

// One unchecked box with action 1, one detail and an expiry still fit the five places, so no
// template is built. The box's caption takes the third place and also turns bResponseAcceptsAlways
// on, which stays off in the alert without a box.
TEST(AlertModelTest, APlainAlertTakesTheFirstBoxDetailAndExpiry) {
    CQVAlert alert;
    TitleAndText(alert);
    QVCheckboxList boxes;
    boxes.AddTail(Box(1, false, u"Don't ask"));
    alert.SetCheckBoxes(&boxes);
    alert.AddDetailItem(u"Detail", CQVAlert::kItemDetailText);
    QVAlertExpires expiry;
    expiry.caption = u"Closes soon";
    expiry.expires = 500;
    alert.SetExpiry(&expiry);
    ASSERT_EQ(alert.FinalizeAlert(), S_OK);
    EXPECT_EQ(alert.GetTemplate(), nullptr);
    EXPECT_EQ(Texts(alert.alertData), (std::vector<std::string>{"Title", "Text", "Don't ask", "Detail", "Closes soon"}));
    EXPECT_TRUE(alert.bResponseAcceptsAlways);
    EXPECT_EQ(alert.expires, 500);
}

// Each case changes one thing, to show what alone tips an alert into a template: a button, a
// second detail, a second box, a box that is checked or has another action than 1, or alert type 8
// or 5. One detail, or one unchecked box with action 1 beside it, does not.
TEST(AlertModelTest, WhetherATemplateIsNeeded) {
    struct Case {
        const char* name;
        int buttons, details;
        std::vector<QVAlertCheckbox> boxes;
        INT type;
        bool templated;
    };
    const std::vector<Case> cases = {
        {"nothing extra", 0, 1, {}, 0, false},
        {"one button", 1, 0, {}, 0, true},
        {"two details", 0, 2, {}, 0, true},
        {"two boxes", 0, 0, {Box(1, false), Box(2, false)}, 0, true},
        {"the always box, unchecked", 0, 1, {Box(1, false)}, 0, false},
        {"the always box, checked", 0, 0, {Box(1, true)}, 0, true},
        {"another box", 0, 0, {Box(2, false)}, 0, true},
        {"type 8", 0, 0, {}, 8, true},
        {"type 5", 0, 0, {}, 5, true},
    };
    for (const Case& c : cases) {
        CQVAlert alert;
        TitleAndText(alert);
        alert.alertType = c.type;
        for (int i = 0; i < c.buttons; ++i) alert.AddButtonItem(u"OK", 1, u"", CQVAlert::kItemButton);
        for (int i = 0; i < c.details; ++i) alert.AddDetailItem(u"Detail", CQVAlert::kItemDetailText);
        QVCheckboxList boxes;
        for (const auto& box : c.boxes) boxes.AddTail(box);
        // Passed even when empty, so a list without boxes has to count as having none.
        alert.SetCheckBoxes(&boxes);
        EXPECT_EQ(alert.FinalizeAlert(), S_OK) << c.name;
        EXPECT_EQ(alert.GetTemplate() != nullptr, c.templated) << c.name;
    }
}

// Follows the row numbers through a full template. Title, text and box take rows 1 to 3. Row 4 is
// kept for the type 7 item, which is appended later, so the type 9 item gets 5, the buttons 6,
// another type 9 item 7 and the expiry 8. After the type 7 item the numbering starts again at 1,
// which puts the two details on rows 2 and 3. The type 8 item shares row 6 with the buttons.
TEST(AlertModelTest, TemplateRowsForBoxesButtonsDetailsAndExpiry) {
    CQVAlert alert;
    TitleAndText(alert);
    QVCheckboxList boxes;
    boxes.AddTail(Box(7, true, u"Remember"));
    alert.SetCheckBoxes(&boxes);
    // Adds one button more than a template takes; D must be missing from the rows.
    for (const char16_t* caption : {u"A", u"B", u"C", u"D"}) alert.AddButtonItem(caption, 11, u"", 1);
    alert.AddDetailItem(u"First", 5);
    alert.AddDetailItem(u"Second", 5);
    QVAlertExpires expiry;
    expiry.caption = u"Soon";
    expiry.expires = 90;
    alert.SetExpiry(&expiry);
    ASSERT_EQ(alert.FinalizeAlert(), S_OK);
    // The alert began without this type: finalising sets 8 once a template is needed.
    EXPECT_EQ(alert.alertType, 8);
    EXPECT_EQ(alert.GetTemplate()->alertTemplateType, 3);
    EXPECT_EQ(alert.expires, 90);
    // The title and text have moved into the template, so the plain list must not repeat them.
    EXPECT_TRUE(alert.alertData.IsEmpty());
    // Only the first three buttons, all on one row; details below a toggle.
    EXPECT_EQ(Rows(alert), (std::vector<std::string>{
                               "4:1:Title:-1", "5:2:Text:-1", "10:3:Remember:7:checked", "9:5::-1", "1:6:A:11",
                               "1:6:B:11", "1:6:C:11", "8:6::-1", "9:7::-1", "6:8:Soon:-1", "7:4::-1", "9:1::-1",
                               "5:2:First:-1", "5:3:Second:-1"}));
}

// Without details no row is held back, so the type 9 item follows the text directly on row 3 and
// the button lands on 4.
TEST(AlertModelTest, ZeroExpiryAddsNoRowAndRefinalisingRepeatsNone) {
    CQVAlert alert;
    TitleAndText(alert);
    alert.AddButtonItem(u"OK", 1, u"", 1);
    ASSERT_EQ(alert.FinalizeAlert(), S_OK);
    const std::vector<std::string> expected = {"4:1:Title:-1", "5:2:Text:-1", "9:3::-1", "1:4:OK:1"};
    EXPECT_EQ(Rows(alert), expected);
    // Setting even the same title drops the finalised state. The second FinalizeAlert must then
    // rebuild the template, not append to it: four rows again, not eight.
    alert.SetTitle(u"Title");
    EXPECT_FALSE(alert.IsFinalized());
    ASSERT_EQ(alert.FinalizeAlert(), S_OK);
    EXPECT_EQ(Rows(alert), expected);
}

// Type 5 splits its content, unlike type 8: title and text stay in alertData, without the padding
// to five places, and the template holds just the button, on row 0.
TEST(AlertModelTest, TemplatedBalloonCopiesTheButtons) {
    CQVAlert alert;
    TitleAndText(alert);
    alert.alertType = 5;
    alert.AddButtonItem(u"View", 32036, u"page", 1);
    ASSERT_EQ(alert.FinalizeAlert(), S_OK);
    EXPECT_EQ(Texts(alert.alertData), (std::vector<std::string>{"Title", "Text"}));
    EXPECT_EQ(Rows(alert), (std::vector<std::string>{"1:0:View:32036"}));
}

// A title without a text is refused with its own error code and leaves the alert unfinished;
// CreateAlert and the null arguments give E_FAIL.
TEST(AlertModelTest, EmptyTextsAndNullArgumentsFail) {
    CQVAlert alert;
    alert.SetTitle(u"Title");
    EXPECT_EQ(alert.FinalizeAlert(), static_cast<HRESULT>(0x8004020C));
    EXPECT_FALSE(alert.IsFinalized());
    EXPECT_EQ(alert.CreateAlert(), E_FAIL);
    EXPECT_EQ(alert.SetButtonItems(nullptr), E_FAIL);
    EXPECT_EQ(alert.SetExpiry(nullptr), E_FAIL);
    EXPECT_FALSE(CQVAlert::AddTemplateItem(alert.GetTemplate(), 1, u"x", 1, 1, u"", false));
    qvidl_framework::QVAlertTemplate plain;
    // Row 0 is the lowest accepted: -1 is turned down here and 0 is taken on the next line.
    EXPECT_FALSE(CQVAlert::AddTemplateItem(&plain, 1, u"x", -1, 1, u"", false));
    EXPECT_TRUE(CQVAlert::AddTemplateItem(&plain, 1, u"x", 0, 1, u"", false));
    plain.alertTemplateType = 3;
    // Clearing resets the template type as well as the items, so the type has to be set again
    // before reuse.
    CQVAlert::ClearItems(&plain);
    EXPECT_EQ(plain.alertTemplateType, 0);
    EXPECT_TRUE(plain.items.IsEmpty());
}

TEST(AlertModelTest, SetModalAlertBuildsATemplatedAlert) {
    CQVAlert alert;
    QVTemplateItemList buttons;
    // The list stores its own copy of the item, so the fields are filled in through GetHead()
    // afterwards.
    buttons.AddTail(QVAlertTemplateItem());
    buttons.GetHead().caption = u"Restart";
    buttons.GetHead().actionId = 4;
    buttons.GetHead().itemType = 1;
    // The first argument ends up as the template type, and the flag after the object id as
    // bAutoHandleTimeout. The call finalises the alert itself.
    EXPECT_EQ(alert.SetModalAlert(1, u"TrayObject", true, u"Title", u"Text", u"S-1-5", &buttons, nullptr, nullptr,
                                  nullptr),
              S_OK);
    EXPECT_TRUE(alert.IsFinalized());
    EXPECT_EQ(alert.alertType, 8);
    EXPECT_EQ(alert.GetTemplate()->alertTemplateType, 1);
    EXPECT_EQ(qv::ToUtf8(alert.responseObjectId.Str()), "TrayObject");
    EXPECT_EQ(qv::ToUtf8(alert.alertUserSID.Str()), "S-1-5");
    EXPECT_TRUE(alert.bAutoHandleTimeout);
    // Without texts it still answers success, unfinished.
    CQVAlert empty;
    EXPECT_EQ(empty.SetModalAlert(1, u"x", false, u"", u"", u"", nullptr, nullptr, nullptr, nullptr), S_OK);
    // IsFinalized() is what tells the two outcomes apart, as the return value is S_OK in both.
    EXPECT_FALSE(empty.IsFinalized());
}

TEST(AlertModelTest, TheManagerSubmitsAndRefinalisesAfterAChange) {
    qv::test::CapturingInterop interop;
    CQVAlertManager manager(&interop);
    CQVAlert alert;
    TitleAndText(alert);
    alert.AddButtonItem(u"OK", 1, u"", 1);
    ASSERT_EQ(alert.FinalizeAlert(), S_OK);
    // Makes the finished alert stale on purpose. If the manager sent it as it stood, the old text
    // would go out and "Changed" would be missing below.
    alert.SetDescription(u"Changed");
    QVTextList drawer;
    drawer.AddTail(CStringW(u"Drawer"));
    QVTextList path;
    path.AddTail(CStringW(u"TRAY_APP"));
    const CQVRemoteObject target(u"TrayObject_1", u"local");
    // The 2 replaces the template type that finalising chose, and the alert's state becomes 1.
    ASSERT_EQ(manager.CreateModalTyped(2, &target, &path, &drawer, &alert), S_OK);
    EXPECT_TRUE(alert.IsFinalized());
    EXPECT_EQ(alert.alertState, 1);
    EXPECT_EQ(alert.GetTemplate()->alertTemplateType, 2);
    CQVAlert plain;
    TitleAndText(plain);
    ASSERT_EQ(manager.CreateModalTyped(2, &target, &path, nullptr, &plain), S_OK);
    CQVAlert untitled;
    // Finalising fails here, and its error comes back in place of a send; that is why two sends
    // are expected and not three.
    EXPECT_EQ(manager.CreateModalTyped(2, &target, &path, nullptr, &untitled), static_cast<HRESULT>(0x8004020C));

    const auto sends = interop.Sends();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].method, "SubmitAlertWithTemplate");
    EXPECT_EQ(sends[0].object, "AlertManager");
    EXPECT_NE(sends[0].parameters.find("Changed"), std::string::npos) << sends[0].parameters;
    EXPECT_NE(sends[0].parameters.find(R"("notificationDrawerIds":["Drawer"])"), std::string::npos);
    EXPECT_EQ(sends[1].method, "SubmitAlert");
}

// The link item is added and removed with the same ids, and a null argument still yields
// parameters containing an empty array.
TEST(AlertModelTest, DrawerItemsAndLinksWithAndWithoutAProxy) {
    qv::test::CapturingInterop interop;
    CQVAlertManager manager(&interop);
    CQVAlertDataItem item(u"scanner", u"scan-1");
    item.SetTitle(u"Scan finished");
    item.AddAction(u"View Details", 32036, u"page", 1);
    ASSERT_EQ(manager.AddAlertDataItemFrom(item), S_OK);
    ASSERT_EQ(manager.AddAlertDataLinkItem(u"scanner", u"scan-1", u"", u"", nullptr, u"", 77, 2), S_OK);
    ASSERT_EQ(manager.RemoveAlertDataLinkItem(u"scanner", u"scan-1", u"", u"", nullptr, u"", 2), S_OK);
    const auto sends = interop.Sends();
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].method, "AddAlertDataItem");
    EXPECT_NE(sends[0].parameters.find("View Details"), std::string::npos) << sends[0].parameters;
    EXPECT_EQ(sends[1].method, "AddAlertDataLinkItem");
    EXPECT_NE(sends[1].parameters.find("[]"), std::string::npos) << sends[1].parameters;
    EXPECT_EQ(sends[2].method, "RemoveAlertDataLinkItem");

    // The item is the one accepted above, so the failure comes from the manager having no proxy.
    CQVAlertManager invalid(nullptr);
    CQVAlert alert;
    EXPECT_EQ(invalid.AddAlertDataItemFrom(item), E_FAIL);
    // This alert has no texts either, which gives 0x8004020C with a working manager. E_FAIL shows
    // that the other checks come before finalising.
    EXPECT_EQ(invalid.CreateModalTyped(2, nullptr, nullptr, nullptr, &alert), E_FAIL);
}

}  // namespace
