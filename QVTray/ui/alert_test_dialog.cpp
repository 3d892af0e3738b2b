/*
 * Lets the user enter the parts of a test alert and hands them on as one set of values.
 * OnInitDialog sets limits, sample texts and rows; choosing a type refills the texts; OnOk reads
 * the controls, checks the title and stores the result in m_values. The type tests and CheckedType
 * rely on the radio button ids running in order.
 */
#include "ui/alert_test_dialog.h"

#include "ui/dialog_base.h"
#include "win/dialog.h"

namespace {

// Each text is read with room for this many characters.
constexpr int kReadLimit = 256;

// The limit of 256 equals kReadLimit, so what the user types is not cut when Text reads it.
// EM_LIMITTEXT holds for typing, not for texts set by the program.
constexpr struct {
    int id;
    int limit;
} kTextLimits[] = {
    {CAlertTestDialog::kTitle, 175},           {CAlertTestDialog::kDescription, 256},
    {CAlertTestDialog::kDetails, 256},         {CAlertTestDialog::kExpiryDescription, 256},
    {CAlertTestDialog::kCheckboxText, 256},
};

constexpr struct {
    int id;
    int row;
} kDefaultRows[] = {
    {CAlertTestDialog::kTitleRow, 3},   {CAlertTestDialog::kDescriptionRow, 1},
    {CAlertTestDialog::kCheckboxRow, 2}, {CAlertTestDialog::kDetailsRow, 5},
    {CAlertTestDialog::kExpiryDescriptionRow, 8}, {CAlertTestDialog::kToggleButtonRow, 6},
    {CAlertTestDialog::kButtonsRow, 7},
};

// A range test, so an id added between the two ends counts as an information type.
bool IsInformation(int type) {
    return type >= CAlertTestDialog::kInfoCritical && type <= CAlertTestDialog::kInfoMessage;
}

// The types whose title must stay short enough for the information balloon.
bool HasShortTitle(int type) {
    return type == CAlertTestDialog::kInfoCritical || type == CAlertTestDialog::kInfoWarning ||
           type == CAlertTestDialog::kInfoOk;
}

}  // namespace

LRESULT CAlertTestDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    for (const auto& limit : kTextLimits) ::SendDlgItemMessageW(m_hWnd, limit.id, EM_LIMITTEXT, limit.limit, 0);
    FillActionSample();
    ::SetDlgItemInt(m_hWnd, kExpirySeconds, 0, FALSE);
    ::SetDlgItemTextW(m_hWnd, kLeftCaption, u"Button1");
    ::SetDlgItemTextW(m_hWnd, kMidCaption, u"Button2");
    ::SetDlgItemTextW(m_hWnd, kRightCaption, u"Button3");
    ::CheckRadioButton(m_hWnd, kInfoCritical, kTemplated, kAllowDeny);
    for (const auto& row : kDefaultRows) ::SetDlgItemInt(m_hWnd, row.id, static_cast<UINT>(row.row), TRUE);
    return TRUE;
}

void CAlertTestDialog::FillInformationSample() {
    ::SetDlgItemInt(m_hWnd, kExpirySeconds, 15, FALSE);
    ::SetDlgItemTextW(m_hWnd, kTitle, u"Title Max ~20 Chars");
    ::SetDlgItemTextW(m_hWnd, kDescription,
                    u"This is a description. It can be multiline but only up to four lines. Of course for "
                    u"international stuff... Maybe a max 140 chars? I guess it depends. ");
    ::SetDlgItemTextW(m_hWnd, kDetails, u"View Details");
    ::SetDlgItemTextW(m_hWnd, kExpiryDescription, u"");
    ::SetDlgItemTextW(m_hWnd, kCheckboxText, u"");
}

// Texts alone are replaced. The seconds field keeps its value, so the 15 set by an information
// sample stays.
void CAlertTestDialog::FillActionSample() {
    ::SetDlgItemTextW(m_hWnd, kTitle, u"A BHO(Browser Help Object) is being installed in Internet Explorer.");
    ::SetDlgItemTextW(m_hWnd, kDescription,
                    u"<ObjectFileName> is being installed as a browser add-on.\nIf you are installing an Internet "
                    u"Explorer toolbar, you may want to allow installation of this browser add-on.");
    ::SetDlgItemTextW(m_hWnd, kDetails, u"File Details:\nFile Name: none\nVersion: 1.0.1.3\n");
    ::SetDlgItemTextW(m_hWnd, kExpiryDescription,
                    u"For your protection, Vexmoor will automatically block the installation if you have not made "
                    u"your selection within 55 seconds.");
    ::SetDlgItemTextW(m_hWnd, kCheckboxText, u"Always take the selected action for <DefSpyName>");
}

// Choosing a type overwrites the sample fields, including what the user has typed there.
LRESULT CAlertTestDialog::OnTypeChosen(WORD code, WORD id, HWND, BOOL&) {
    if (code != BN_CLICKED) return 0;
    if (IsInformation(id)) {
        FillInformationSample();
    } else {
        FillActionSample();
    }
    return 0;
}

// Returns 0 when no type is checked.
int CAlertTestDialog::CheckedType() const {
    for (int id = kInfoCritical; id <= kTemplated; ++id)
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
    return 0;
}

// The extra character holds the terminating null, and the returned length leaves it out. A longer
// text is cut to 256 characters.
std::u16string CAlertTestDialog::Text(int id) const {
    char16_t text[kReadLimit + 1] = {};
    const UINT length = ::GetDlgItemTextW(m_hWnd, id, text, kReadLimit + 1);
    return std::u16string(text, length);
}

// No success flag is asked for, so an empty or unreadable field gives 0, row fields included. The
// TRUE lets negative numbers through.
int CAlertTestDialog::Number(int id) const {
    return static_cast<int>(::GetDlgItemInt(m_hWnd, id, nullptr, TRUE));
}

// Fills a local copy and moves it to m_values after the title check. A refused title leaves the
// dialog open and the earlier m_values unchanged.
LRESULT CAlertTestDialog::OnOk(WORD, WORD, HWND, BOOL&) {
    AlertTestValues values;
    values.title = Text(kTitle);
    values.description = Text(kDescription);
    values.details = Text(kDetails);
    values.expiryDescription = Text(kExpiryDescription);
    values.checkboxText = Text(kCheckboxText);
    values.buttonCaptions[0] = Text(kLeftCaption);
    values.buttonCaptions[1] = Text(kMidCaption);
    values.buttonCaptions[2] = Text(kRightCaption);
    values.type = CheckedType();
    if (HasShortTitle(values.type) && values.title.size() > kInfoTitleLimit) {
        ::MessageBoxW(m_hWnd, kInfoTitleMessage, u"Alert Test Dialog", MB_OK);
        return E_FAIL;
    }
    // A negative or unreadable entry means no expiry, as 0 does.
    const int seconds = Number(kExpirySeconds);
    // The entry becomes a point in time: 15 entered when NowSeconds gives 1000 is stored as 1015.
    values.expiryTime = seconds > 0 ? NowSeconds() + seconds : 0;
    values.titleRow = Number(kTitleRow);
    values.descriptionRow = Number(kDescriptionRow);
    values.checkboxRow = Number(kCheckboxRow);
    values.detailsRow = Number(kDetailsRow);
    values.expiryDescriptionRow = Number(kExpiryDescriptionRow);
    values.toggleButtonRow = Number(kToggleButtonRow);
    values.buttonsRow = Number(kButtonsRow);
    m_values = std::move(values);
    EndDialog(IDOK);
    return S_OK;
}

// Ends with 0 instead of IDOK and leaves m_values alone, so the caller can tell that no new values
// were taken.
LRESULT CAlertTestDialog::OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(0);
    return 0;
}
