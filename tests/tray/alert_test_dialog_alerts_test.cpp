// The sample alerts built from the alert test dialog's values: the type of
// each button, the texts of a plain alert and the rows of a templated one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/path_components.h"
#include "ui/alert_test_dialog_alerts.h"
#include "win/utf.h"

namespace {

using qv::tray::MakeTemplatedTestAlert;
using qv::tray::MakeTestAlert;

// Feeds one fixed set of dialog values to the two sample builders and compares what comes out.
// MakeTestAlert returns an alert whose texts are found by position, while MakeTemplatedTestAlert
// fills an alert and a separate template whose rows come from the values. Tests start from
// Sample(), change the fields they are about, and flatten the result with Texts or Rows. The
// mapping from a dialog button to an alert type is checked on its own.
std::vector<std::u16string> Texts(const CQVSerializableList<CStringW>& list) {
    std::vector<std::u16string> texts;
    for (POSITION at = list.GetHeadPosition(); at != nullptr;) texts.emplace_back(list.GetNext(at).GetString());
    return texts;
}

// The seven row numbers all differ and do not follow the order of the items, so a text put on
// another field's row shows up. The empty third caption is there to be skipped.
AlertTestValues Sample() {
    AlertTestValues v;
    v.title = u"Title";
    v.description = u"Text";
    v.details = u"More";
    v.expiryDescription = u"Closes soon";
    v.checkboxText = u"Always";
    v.buttonCaptions[0] = u"Allow";
    v.buttonCaptions[1] = u"Deny";
    v.buttonCaptions[2] = u"";
    v.expiryTime = 1000;
    v.titleRow = 3;
    v.descriptionRow = 1;
    v.checkboxRow = 2;
    v.detailsRow = 5;
    v.expiryDescriptionRow = 8;
    v.toggleButtonRow = 6;
    v.buttonsRow = 7;
    return v;
}

// Buttons 1036 to 1042 each have a type of their own; 1035, just below them, and 0 give type 0.
TEST(AlertTestDialogAlertsTest, EachTypeButtonHasItsAlertType) {
    const struct {
        int button;
        INT type;
    } cases[] = {{1036, 2}, {1037, 3}, {1038, 4}, {1039, 1}, {1040, 6}, {1041, 7}, {1042, 8}, {1035, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(qv::tray::TestAlertType(c.button), c.type) << c.button;
}

// The third text depends on the alert type: the check box's for 6 and 7, the details for 1 and 2,
// whose list is one shorter. An expiry of 0 blanks the last text but keeps its place.
TEST(AlertTestDialogAlertsTest, PlainAlertCarriesTheTextsInPlace) {
    const struct {
        const char* name;
        INT type;
        LONGLONG expiry;
        std::vector<std::u16string> texts;
        bool acceptsAlways;
    } cases[] = {
        {"action", 7, 1000, {u"Title", u"Text", u"Always", u"More", u"Closes soon"}, true},
        {"action without expiry", 6, 0, {u"Title", u"Text", u"Always", u"More", u""}, true},
        // An information alert has no check box: its details are its third text.
        {"information", 2, 1000, {u"Title", u"Text", u"More", u"Closes soon"}, false},
        {"message", 1, 0, {u"Title", u"Text", u"More", u""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertTestValues v = Sample();
        v.expiryTime = c.expiry;
        const qvidl_framework::QVAlert alert = MakeTestAlert(v, c.type);
        EXPECT_EQ(alert.alertType, c.type);
        EXPECT_EQ(Texts(alert.alertData), c.texts);
        EXPECT_EQ(alert.expires, c.expiry);
        EXPECT_EQ(alert.bResponseAcceptsAlways, c.acceptsAlways);
        EXPECT_EQ(alert.responseObjectId, CStringW(u"SamplePluginAlertHandler"));
        EXPECT_EQ(alert.data, CStringW(u"{E3A3D39B-6255-4c85-8416-D54A19D349F1}"));
        EXPECT_TRUE(alert.templatePath.IsEmpty());
    }
}

struct Row {
    INT type;
    INT row;
    std::u16string caption;
    INT actionId;
    // Lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const Row&) const = default;
};

std::vector<Row> Rows(const qvidl_framework::QVAlertTemplate& alertTemplate) {
    std::vector<Row> rows;
    for (POSITION at = alertTemplate.items.GetHeadPosition(); at != nullptr;) {
        const auto& item = alertTemplate.items.GetNext(at);
        rows.push_back({item.itemType, item.row, item.caption.GetString(), item.actionId});
    }
    return rows;
}

// The details take three items: type 8 on the toggle row 6, type 7 on the details row 5, and then
// the text. "More" has row 1 and not 5 because rows behind the type 7 item are counted from 1.
TEST(AlertTestDialogAlertsTest, TemplatedAlertPutsEachTextOnItsRow) {
    qvidl_framework::QVAlert alert;
    qvidl_framework::QVAlertTemplate alertTemplate;
    // The 4 selects the template folder in the path; the template type is 3 all the same.
    MakeTemplatedTestAlert(Sample(), 4, &alert, &alertTemplate);
    EXPECT_EQ(alert.alertType, 8);
    EXPECT_EQ(alert.expires, 1000);
    EXPECT_TRUE(alert.alertData.IsEmpty());
    EXPECT_EQ(PathText(alert.templatePath), CStringW(u"Framework/AlertTemplates/Templates_4/"));
    EXPECT_EQ(alertTemplate.alertTemplateType, 3);
    // The empty third caption adds no button; the details come last so that
    // only their text lands in the details list.
    const std::vector<Row> expected = {
        {4, 3, u"Title", -1},  {5, 1, u"Text", -1},        {10, 2, u"Always", 1}, {6, 8, u"Closes soon", -1},
        {1, 7, u"Allow", 1},   {1, 7, u"Deny", 2},          {8, 6, u"", -1},       {7, 5, u"", -1},
        {5, 1, u"More", -1},
    };
    EXPECT_EQ(Rows(alertTemplate), expected);
}

// A row of -1 means the item is not wanted. Without a details row the type 8 item goes too, though
// its own row is still 6, and an expiry of 0 drops the expiry text despite its row 8.
TEST(AlertTestDialogAlertsTest, TemplatedAlertLeavesOutNegativeRowsAndTheExpiryWithoutOne) {
    AlertTestValues v = Sample();
    v.expiryTime = 0;
    v.checkboxRow = -1;
    v.detailsRow = -1;
    qvidl_framework::QVAlert alert;
    qvidl_framework::QVAlertTemplate alertTemplate;
    MakeTemplatedTestAlert(v, 1, &alert, &alertTemplate);
    EXPECT_EQ(alert.expires, 0);
    // Nine rows shrink to four: the box, the expiry and the three items for the details are gone.
    const std::vector<Row> expected = {
        {4, 3, u"Title", -1}, {5, 1, u"Text", -1}, {1, 7, u"Allow", 1}, {1, 7, u"Deny", 2},
    };
    EXPECT_EQ(Rows(alertTemplate), expected);
}

}  // namespace
