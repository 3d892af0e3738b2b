/*
 * Builds the content of a tray alert and submits it through the alert manager proxy. Setters
 * collect texts, buttons, details, checkboxes and expiry and mark the alert as not finalised;
 * FinalizeAlert then turns them into either a plain list of strings or a template of typed rows.
 * The manager finalises an alert itself when the caller has not, sets its state and sends it with
 * or without the template. It also forwards alert data items and links, replacing null lists with
 * empty ones before the call.
 */
#include "core/alert_model.h"

#include "logging/qv_log.h"

namespace {

using qvidl_framework::QVAlertTemplate;
using qvidl_framework::QVAlertTemplateItem;

constexpr char kAlertClass[] = "CQVAlert";
constexpr char kManagerClass[] = "CQVAlertManager";
// Action id for rows that carry no answer of their own, such as texts, separators and the details
// toggle.
constexpr INT kNoAction = -1;
constexpr int kButtonLimit = 3;

// Null text becomes an empty string here, so callers can hand on optional captions and data
// unchecked.
QVAlertTemplateItem MakeItem(LPCWSTR caption, INT row, INT actionId, LPCWSTR actionData, INT itemType, bool checked) {
    QVAlertTemplateItem item;
    item.caption = caption != nullptr ? caption : u"";
    item.row = row;
    item.actionId = actionId;
    item.actionData = actionData != nullptr ? actionData : u"";
    item.itemType = itemType;
    item.bCheckedByDefault = checked;
    return item;
}

// A null source empties the member and still returns E_FAIL, so the result tells "cleared" from
// "copied". SetModalAlert ignores it, which makes null lists simply mean "none".
template <typename Member, typename Value>
HRESULT CopyOrEmpty(Member& member, const Value* value) {
    if (value == nullptr) {
        member = Member();
        return E_FAIL;
    }
    member = *value;
    return S_OK;
}

}  // namespace

// --- CQVAlert ----------------------------------------------------------------------------------

CQVAlert::CQVAlert() { Reset(); }

CQVAlert::~CQVAlert() = default;

// Restores only these inherited fields. The texts, the item lists, the template and the finalised
// flag keep their values.
void CQVAlert::Reset() {
    alertState = 0;
    alertType = 0;
    expires = 0;
    bAutoHandleTimeout = false;
    bForceAlertForGameMode = false;
    bRespondIfNoListener = true;
    bResponseAcceptsAlways = false;
}

HRESULT CQVAlert::SetTitle(LPCWSTR title) {
    // Every setter drops the flag so that CreateModalTyped builds the alert again before sending
    // it. Assigning a field such as alertType directly does not drop it, so do that before
    // finalising.
    m_finalized = false;
    m_title = title != nullptr ? title : u"";
    return S_OK;
}

HRESULT CQVAlert::SetDescription(LPCWSTR description) {
    m_finalized = false;
    m_description = description != nullptr ? description : u"";
    return S_OK;
}

HRESULT CQVAlert::SetUserSID(LPCWSTR sid) {
    m_finalized = false;
    m_userSID = sid != nullptr ? sid : u"";
    return S_OK;
}

HRESULT CQVAlert::SetExpiry(const qvidl_framework::QVAlertExpires* expiry) {
    m_finalized = false;
    return CopyOrEmpty(m_expiry, expiry);
}

// Replaces the whole list, including anything AddButtonItem appended earlier.
HRESULT CQVAlert::SetButtonItems(const QVTemplateItemList* items) {
    m_finalized = false;
    return CopyOrEmpty(m_buttonItems, items);
}

HRESULT CQVAlert::SetDetailItems(const QVTemplateItemList* items) {
    m_finalized = false;
    return CopyOrEmpty(m_detailItems, items);
}

HRESULT CQVAlert::SetCheckBoxes(const QVCheckboxList* checkBoxes) {
    m_finalized = false;
    return CopyOrEmpty(m_checkBoxes, checkBoxes);
}

// Row 0 is a placeholder: BuildTemplated puts the buttons on a shared row of its own choosing.
HRESULT CQVAlert::AddButtonItem(LPCWSTR text, INT actionId, LPCWSTR actionData, INT itemType) {
    m_finalized = false;
    m_buttonItems.AddTail(MakeItem(text, 0, actionId, actionData, itemType, false));
    return S_OK;
}

HRESULT CQVAlert::AddDetailItem(LPCWSTR text, INT itemType) {
    m_finalized = false;
    m_detailItems.AddTail(MakeItem(text, 0, kNoAction, u"", itemType, false));
    return S_OK;
}

// Appends without looking for a row already in use, since buttons share one row. Items added by
// hand to an alert's own template are lost at its next finalisation, which rebuilds or drops the
// template.
bool CQVAlert::AddTemplateItem(QVAlertTemplate* alertTemplate, INT itemType, LPCWSTR caption, INT row, INT actionId,
                               LPCWSTR actionData, bool checked) {
    if (alertTemplate == nullptr || row < 0) return false;
    alertTemplate->items.AddTail(MakeItem(caption, row, actionId, actionData, itemType, checked));
    return true;
}

bool CQVAlert::AddCheckboxItem(QVTemplateItemList* list, LPCWSTR caption, INT row, INT actionId, LPCWSTR actionData,
                               INT itemType) {
    if (list == nullptr || row < 0) return false;
    list->AddTail(MakeItem(caption, 0, actionId, actionData, itemType, false));
    return true;
}

// Empties the template but keeps the object, so pointers to it stay valid.
void CQVAlert::ClearItems(QVAlertTemplate* alertTemplate) {
    if (alertTemplate == nullptr) return;
    alertTemplate->alertTemplateType = 0;
    alertTemplate->items.RemoveAll();
}

// Fills in a complete templated alert in one call and finalises it. Lists from an earlier call are
// replaced, not extended.
HRESULT CQVAlert::SetModalAlert(INT templateType, LPCWSTR responseObjectId, bool autoHandleTimeout, LPCWSTR title,
                                LPCWSTR description, LPCWSTR userSID, const QVTemplateItemList* buttons,
                                const QVTemplateItemList* details, const qvidl_framework::QVAlertExpires* expiry,
                                const QVCheckboxList* checkBoxes) {
    if (!m_template) m_template = std::make_unique<QVAlertTemplate>();
    // Must be set before FinalizeAlert: it makes NeedsTemplate true even without buttons, details
    // or checkboxes. Otherwise the template, and templateType with it, could be dropped.
    alertType = kTypeTemplatedModal;
    m_template->alertTemplateType = templateType;
    this->responseObjectId = responseObjectId != nullptr ? responseObjectId : u"";
    bAutoHandleTimeout = autoHandleTimeout;
    SetTitle(title);
    SetDescription(description);
    SetUserSID(userSID);
    SetButtonItems(buttons);
    SetDetailItems(details);
    SetExpiry(expiry);
    SetCheckBoxes(checkBoxes);
    // The result is not passed on. With an empty title or description the alert stays unfinalised,
    // and CreateModalTyped then tries again and returns the error.
    FinalizeAlert();
    return S_OK;
}

// Both texts are required; one alone is not enough. The flag only selects the wording of the log
// entry.
bool CQVAlert::HasTexts(bool balloon) const {
    if (!m_title.IsEmpty() && !m_description.IsEmpty()) return true;
    if (balloon) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_ALRTM, kAlertClass,
              u"Unable to create templated balloon. Title or description is empty. Title: %s,  Description: %s ",
              m_title.GetString(), m_description.GetString());
    } else {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_ALRTM, kAlertClass,
              u"Unable to create alert. Title or description is empty. Title: %s,  Description: %s ",
              m_title.GetString(), m_description.GetString());
    }
    return false;
}

// Decides whether the plain form can hold the content. That form has one place for a detail
// caption, one for a checkbox caption and none for buttons, so two details or a single button
// already call for a template.
bool CQVAlert::NeedsTemplate() const {
    if (alertType == kTypeTemplatedModal || alertType == kTypeTemplatedBalloon) return true;
    if (!m_buttonItems.IsEmpty()) return true;
    if (m_detailItems.GetCount() > 1) return true;
    if (m_checkBoxes.GetCount() > 1) return true;
    if (m_checkBoxes.GetCount() == 1) {
        // The plain form carries only the caption, so a lone checkbox fits it only with action id
        // 1 and unchecked by default. Action id 2, or a checked default, would be lost and needs a
        // template.
        const qvidl_framework::QVAlertCheckbox& only = m_checkBoxes.GetHead();
        return !(only.actionId == 1 && !only.bCheckedByDefault);
    }
    return false;
}

// Chooses the form from the current content and rebuilds it. It may be called repeatedly; with
// missing texts it returns before touching the template or alertData.
HRESULT CQVAlert::FinalizeAlert() {
    if (!HasTexts(false)) {
        m_finalized = false;
        return kEmptyText;
    }
    const bool needed = NeedsTemplate();
    // Only a newly made template gets the default type. One prepared by SetModalAlert keeps the
    // type given there.
    if (needed && !m_template) {
        m_template = std::make_unique<QVAlertTemplate>();
        m_template->alertTemplateType = kDefaultTemplateType;
    } else if (!needed && m_template) {
        // A leftover template has to go, because its presence alone decides here and in
        // CreateModalTyped which form is used.
        m_template.reset();
    }
    const HRESULT hr = m_template ? BuildTemplated() : CreateAlert();
    alertUserSID = m_userSID;
    m_finalized = SUCCEEDED(hr);
    return hr;
}

// Fills alertData by position: title, description, checkbox caption, first detail caption, expiry
// caption. There are five entries whatever is missing.
HRESULT CQVAlert::CreateAlert() {
    if (!HasTexts(false)) return E_FAIL;
    alertData.RemoveAll();
    alertData.AddTail(m_title);
    alertData.AddTail(m_description);
    if (!m_checkBoxes.IsEmpty()) {
        alertData.AddTail(m_checkBoxes.GetHead().caption);
        bResponseAcceptsAlways = true;
    } else {
        // The empty string holds the checkbox's place; without it the detail and expiry captions
        // would move up one position.
        alertData.AddTail(CStringW());
    }
    alertData.AddTail(m_detailItems.IsEmpty() ? CStringW() : m_detailItems.GetHead().caption);
    if (m_expiry.expires > 0) {
        alertData.AddTail(m_expiry.caption);
        expires = m_expiry.expires;
    } else {
        alertData.AddTail(CStringW());
        expires = 0;
    }
    return S_OK;
}

// A balloon keeps its texts in alertData and its buttons in the template. Details and checkboxes
// are not carried over.
HRESULT CQVAlert::CreateTemplatedBalloon() {
    if (!HasTexts(true)) return E_FAIL;
    if (!m_template) return E_FAIL;
    if (m_expiry.expires > 0) expires = m_expiry.expires;
    alertData.RemoveAll();
    alertData.AddTail(m_title);
    alertData.AddTail(m_description);
    // Assignment replaces the earlier items, and the buttons keep the rows they were stored with.
    m_template->items = m_buttonItems;
    return S_OK;
}

// Lays out a modal alert by row number. With one checkbox, two buttons, details and an expiry:
// title 1, description 2, checkbox 3, details header 4, separator 5, buttons and details toggle 6,
// separator 7, expiry 8.
HRESULT CQVAlert::BuildTemplated() {
    // An alert templated because of its content becomes a templated modal for good: NeedsTemplate
    // stays true later even if the buttons are removed, unless alertType is changed.
    if (alertType != kTypeTemplatedModal && alertType != kTypeTemplatedBalloon) alertType = kTypeTemplatedModal;
    if (alertType == kTypeTemplatedBalloon) return CreateTemplatedBalloon();
    alertData.RemoveAll();
    // Built afresh from the members, so a second finalisation cannot repeat rows.
    QVAlertTemplate* built = m_template.get();
    built->items.RemoveAll();
    AddTemplateItem(built, kItemTitle, m_title, 1, kNoAction, u"", false);
    AddTemplateItem(built, kItemDescription, m_description, 2, kNoAction, u"", false);
    INT row = 3;
    for (POSITION position = m_checkBoxes.GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::QVAlertCheckbox& box = m_checkBoxes.GetNext(position);
        AddTemplateItem(built, kItemCheckbox, box.caption, row++, box.actionId, u"", box.bCheckedByDefault);
    }
    const bool hasDetails = !m_detailItems.IsEmpty();
    // Reserves the row for the details header, which is appended only at the end, just before the
    // details.
    const INT detailsRow = row;
    if (hasDetails) ++row;
    if (!m_buttonItems.IsEmpty()) {
        AddTemplateItem(built, kItemSeparator, u"", row++, kNoAction, u"", false);
        int taken = 0;
        // Buttons beyond the third are left out; of five, the first three are added in list order.
        for (POSITION position = m_buttonItems.GetHeadPosition(); position != nullptr && taken < kButtonLimit;
             ++taken) {
            const QVAlertTemplateItem& button = m_buttonItems.GetNext(position);
            AddTemplateItem(built, button.itemType, button.caption, row, button.actionId, button.actionData, false);
        }
    }
    // The row has not advanced since the buttons, so the toggle sits beside them. Without buttons
    // it has the row to itself.
    if (hasDetails) AddTemplateItem(built, kItemDetailsToggle, u"", row, kNoAction, u"", false);
    ++row;
    if (m_expiry.expires > 0) {
        expires = m_expiry.expires;
        AddTemplateItem(built, kItemSeparator, u"", row++, kNoAction, u"", false);
        AddTemplateItem(built, kItemExpiry, m_expiry.caption, row++, kNoAction, u"", false);
    }
    if (!hasDetails) return S_OK;
    // Appended after the expiry rows although its row number is lower, so list order is not row
    // order.
    AddTemplateItem(built, kItemDetailsHeader, u"", detailsRow, kNoAction, u"", false);
    // Details count from 1 again, repeating the numbers of the title and description, so a row
    // number alone does not identify an item.
    row = 1;
    bool first = true;
    for (POSITION position = m_detailItems.GetHeadPosition(); position != nullptr;) {
        const QVAlertTemplateItem& detail = m_detailItems.GetNext(position);
        // Puts a separator above the details unless the list brings its own. Two plain details
        // give separator 1, details 2 and 3; a list starting with a separator gets no second one.
        if (first && detail.itemType != kItemSeparator) {
            AddTemplateItem(built, kItemSeparator, u"", row++, kNoAction, u"", false);
        }
        first = false;
        AddTemplateItem(built, detail.itemType, detail.caption, row++, detail.actionId, detail.actionData, false);
    }
    return S_OK;
}

// --- CQVAlertDataItem ----------------------------------------------------------------------------

CQVAlertDataItem::CQVAlertDataItem(LPCWSTR source, LPCWSTR stringId) {
    this->source = source != nullptr ? source : u"";
    this->stringId = stringId != nullptr ? stringId : u"";
}

void CQVAlertDataItem::AddAction(LPCWSTR text, INT actionId, LPCWSTR actionData, INT itemType) {
    m_actions.AddTail(MakeItem(text, 0, actionId, actionData, itemType, false));
}

// --- CQVAlertManager ----------------------------------------------------------------------------

CQVAlertManager::CQVAlertManager(IQVInterop* interop) {
    // Without an interop there is no proxy, and each manager call then logs an error and returns
    // E_FAIL instead of using a null pointer.
    if (interop != nullptr) {
        m_proxy = std::make_unique<qvidl_framework::AlertManagerProxy>(interop,
                                                                        CQVRemoteObject(u"AlertManager", u"Server"));
    }
}

bool CQVAlertManager::ProxyValid() const {
    if (m_proxy) return true;
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_ALRTM, kManagerClass, u"AlertManagerProxy is invalid");
    return false;
}

// The proxy takes the lists and the expiry by reference, so null arguments are swapped for empty
// local objects that live until the call returns.
HRESULT CQVAlertManager::AddAlertDataItem(LPCWSTR source, LPCWSTR stringId, LPCWSTR title, LPCWSTR description,
                                          const QVTemplateItemList* actions, const QVTemplateItemList* details,
                                          const qvidl_framework::QVAlertExpires* expiry,
                                          const QVCheckboxList* checkBoxes) {
    if (!ProxyValid()) return E_FAIL;
    const QVTemplateItemList noItems;
    const qvidl_framework::QVAlertExpires noExpiry;
    const QVCheckboxList noBoxes;
    return m_proxy->AddAlertDataItem(source, stringId, title, description, actions ? *actions : noItems,
                                     details ? *details : noItems, expiry ? *expiry : noExpiry,
                                     checkBoxes ? *checkBoxes : noBoxes);
}

HRESULT CQVAlertManager::AddAlertDataItemFrom(const CQVAlertDataItem& item) {
    return AddAlertDataItem(item.source, item.stringId, item.title, item.description, &item.GetActionsList(),
                            &item.GetDetailsList(), &item.GetExpires(), &item.GetCheckboxList());
}

// A null path is sent as an empty list; the other arguments go to the proxy unchanged.
HRESULT CQVAlertManager::AddAlertDataLinkItem(LPCWSTR source, LPCWSTR parentId, LPCWSTR childId,
                                              LPCWSTR grandchildId, const QVTextList* path, LPCWSTR userSID,
                                              LONGLONG timestamp, INT value) {
    if (!ProxyValid()) return E_FAIL;
    const QVTextList noPath;
    return m_proxy->AddAlertDataLinkItem(source, parentId, childId, grandchildId, path ? *path : noPath, userSID,
                                         timestamp, value);
}

HRESULT CQVAlertManager::RemoveAlertDataLinkItem(LPCWSTR source, LPCWSTR parentId, LPCWSTR childId,
                                                 LPCWSTR grandchildId, const QVTextList* path, LPCWSTR userSID,
                                                 INT value) {
    if (!ProxyValid()) return E_FAIL;
    const QVTextList noPath;
    return m_proxy->RemoveAlertDataLinkItem(source, parentId, childId, grandchildId, path ? *path : noPath, userSID,
                                            value);
}

// Changes the caller's alert before sending: type, drawer ids and state stay set afterwards, even
// if the submission fails. Null drawerIds leave the existing ids alone.
HRESULT CQVAlertManager::CreateModalTyped(INT templateType, const CQVRemoteObject* target,
                                          const QVTextList* responsePath, const QVTextList* drawerIds,
                                          CQVAlert* alert) {
    if (!ProxyValid()) return E_FAIL;
    if (alert == nullptr) return E_POINTER;
    if (!alert->IsFinalized()) {
        const HRESULT hr = alert->FinalizeAlert();
        if (FAILED(hr)) return hr;
    }
    // Comes after finalising, which may create the template with the default type or remove it.
    // For a plain alert templateType has no effect.
    if (qvidl_framework::QVAlertTemplate* alertTemplate = alert->GetTemplate()) {
        alert->alertType = CQVAlert::kTypeTemplatedModal;
        alertTemplate->alertTemplateType = templateType;
    }
    if (drawerIds != nullptr) alert->notificationDrawerIds = *drawerIds;
    alert->alertState = 1;
    const QVTextList noPath;
    const QVTextList& path = responsePath != nullptr ? *responsePath : noPath;
    // The template travels as a separate argument beside the alert, so a templated alert needs
    // this call rather than SubmitAlert.
    if (const qvidl_framework::QVAlertTemplate* alertTemplate = alert->GetTemplate()) {
        return m_proxy->SubmitAlertWithTemplate(target, *alert, *alertTemplate, path);
    }
    return m_proxy->SubmitAlert(target, *alert, path);
}
