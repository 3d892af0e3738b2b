#include "ui/alert_test_dialog_alerts.h"

#include <string>

#include "core/path_components.h"
#include "win/utf.h"

namespace qv::tray {
namespace {

using qvidl_framework::QVAlertTemplateItem;

// Template item types as the alert dialog lays them out.
constexpr INT kButton = 1;
constexpr INT kTitle = 4;
constexpr INT kText = 5;
constexpr INT kExpiryLine = 6;
constexpr INT kDetailsSection = 7;
constexpr INT kDetailsToggle = 8;
constexpr INT kCheckbox = 10;

// The answer of a sample button is its place: 1 left, 2 middle, 3 right.
constexpr INT kFirstButtonAction = 1;
constexpr INT kCheckboxAction = 1;

// Header image of the alert dialog: the information picture.
constexpr INT kTemplateType = 3;

void Add(qvidl_framework::QVAlertTemplate* alertTemplate, INT type, INT row, const std::u16string& caption,
         INT actionId = -1) {
    // A row the tester left negative, or an empty text, adds nothing.
    if (row < 0 || (caption.empty() && type != kDetailsSection && type != kDetailsToggle)) return;
    QVAlertTemplateItem item;
    item.itemType = type;
    item.row = row;
    item.caption = caption.c_str();
    item.actionId = actionId;
    alertTemplate->items.AddTail(item);
}

}  // namespace

INT TestAlertType(int typeButton) {
    static const struct {
        int button;
        INT type;
    } kTypes[] = {
        {CAlertTestDialog::kInfoCritical, 2}, {CAlertTestDialog::kInfoWarning, 3},
        {CAlertTestDialog::kInfoOk, 4},       {CAlertTestDialog::kInfoMessage, 1},
        {CAlertTestDialog::kAllowBlock, 6},   {CAlertTestDialog::kAllowDeny, 7},
        {CAlertTestDialog::kTemplated, kTemplatedTestAlertType},
    };
    for (const auto& entry : kTypes)
        if (entry.button == typeButton) return entry.type;
    return 0;
}

qvidl_framework::QVAlert MakeTestAlert(const AlertTestValues& values, INT type) {
    qvidl_framework::QVAlert alert;
    alert.alertType = type;
    alert.alertData.AddTail(CStringW(values.title.c_str()));
    alert.alertData.AddTail(CStringW(values.description.c_str()));
    // Information alerts have no check box: their third text is a link.
    if (type < 1 || type > 4) {
        alert.alertData.AddTail(CStringW(values.checkboxText.c_str()));
        alert.bResponseAcceptsAlways = !values.checkboxText.empty();
    }
    alert.alertData.AddTail(CStringW(values.details.c_str()));
    alert.alertData.AddTail(values.expiryTime > 0 ? CStringW(values.expiryDescription.c_str()) : CStringW());
    alert.expires = values.expiryTime > 0 ? values.expiryTime : 0;
    alert.responseObjectId = kTestAlertResponder;
    alert.data = kTestAlertData;
    return alert;
}

void MakeTemplatedTestAlert(const AlertTestValues& values, int number, qvidl_framework::QVAlert* alert,
                            qvidl_framework::QVAlertTemplate* alertTemplate) {
    *alert = MakeTestAlert(values, kTemplatedTestAlertType);
    alert->alertData.RemoveAll();
    alert->bResponseAcceptsAlways = false;
    const std::u16string path = u"Framework/AlertTemplates/Templates_" + qv::ToUtf16(std::to_string(number));
    SplitPath(path, alert->templatePath);

    *alertTemplate = qvidl_framework::QVAlertTemplate();
    alertTemplate->alertTemplateType = kTemplateType;
    Add(alertTemplate, kTitle, values.titleRow, values.title);
    Add(alertTemplate, kText, values.descriptionRow, values.description);
    Add(alertTemplate, kCheckbox, values.checkboxRow, values.checkboxText, kCheckboxAction);
    if (values.expiryTime > 0) Add(alertTemplate, kExpiryLine, values.expiryDescriptionRow, values.expiryDescription);
    for (INT i = 0; i < 3; ++i)
        Add(alertTemplate, kButton, values.buttonsRow, values.buttonCaptions[i], kFirstButtonAction + i);
    // Everything after the details section belongs to the details, so the
    // section and its text come last.
    if (!values.details.empty() && values.detailsRow >= 0) {
        Add(alertTemplate, kDetailsToggle, values.toggleButtonRow, u"");
        Add(alertTemplate, kDetailsSection, values.detailsRow, u"");
        Add(alertTemplate, kText, 1, values.details);
    }
}

}  // namespace qv::tray
