// CAlertTestDialog: a developer's dialog in which a tester composes a sample
// alert (type, texts, button captions, expiry, the rows of a templated one).
// It creates and sends nothing: the caller reads Values() after OK.
// Main thread only; run modally (DoModal), its messages pass IsDialogMessage.
#pragma once

#include <string>

#include "win/atl_window.h"

// What OK collects; rows are those of a templated alert's elements.
struct AlertTestValues {
    std::u16string title;
    std::u16string description;
    std::u16string details;
    std::u16string expiryDescription;
    std::u16string checkboxText;
    std::u16string buttonCaptions[3];
    // The id of the checked type radio button (kInfoCritical ... kTemplated).
    int type = 0;
    // Seconds since 1970 when the alert expires; 0 for none.
    LONGLONG expiryTime = 0;
    int titleRow = 0;
    int descriptionRow = 0;
    int detailsRow = 0;
    int expiryDescriptionRow = 0;
    int checkboxRow = 0;
    int toggleButtonRow = 0;
    int buttonsRow = 0;
};

class CAlertTestDialog : public CDialogImpl<CAlertTestDialog> {
public:
    enum { IDD = 271 };

    // Controls of the template.
    enum : int {
        kTitle = 1019,
        kDescription = 1020,
        kDetails = 1021,
        kExpirySeconds = 1022,
        kExpiryDescription = 1023,
        kLeftCaption = 1024,
        kMidCaption = 1025,
        kRightCaption = 1026,
        kButtonsRow = 1027,
        kCheckboxText = 1028,
        kTitleRow = 1029,
        kDescriptionRow = 1030,
        kCheckboxRow = 1031,
        kDetailsRow = 1032,
        kExpiryDescriptionRow = 1033,
        kSeparatorRows = 1034,
        kToggleButtonRow = 1035,
        kInfoCritical = 1036,
        kInfoWarning = 1037,
        kInfoOk = 1038,
        kInfoMessage = 1039,
        kAllowBlock = 1040,
        kAllowDeny = 1041,
        kTemplated = 1042,
    };

    // The longest title an information alert of the first three kinds takes.
    static constexpr std::size_t kInfoTitleLimit = 63;
    static constexpr const char16_t* kInfoTitleMessage = u"The title for INFO can only be a maximum of ~22 characters.";

    // Filled by OK; the default values before.
    const AlertTestValues& Values() const { return m_values; }

    BEGIN_MSG_MAP(CAlertTestDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_RANGE_HANDLER(kInfoCritical, kTemplated, OnTypeChosen)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnTypeChosen(WORD, WORD id, HWND, BOOL&);

    void FillInformationSample();
    void FillActionSample();
    int CheckedType() const;
    std::u16string Text(int id) const;
    int Number(int id) const;

    AlertTestValues m_values;
};
