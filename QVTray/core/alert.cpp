/*
 * Collects a title, a description, buttons and detail texts, then turns them into the rows of an
 * alert template. The setters only store their input and drop the finalised mark; FinalizeAlert
 * writes the template, so it must run again after a change. Buttons and details stay in lists of
 * their own, which lets a repeated finalisation rebuild the items without doubling them.
 */
#include "core/alert.h"

#include "logging/qv_log.h"

namespace {

constexpr HRESULT kAlertIncomplete = static_cast<HRESULT>(0x8004020C);
// A modal alert shows at most this many buttons, all on one row.
constexpr int kMaxButtons = 3;

}  // namespace

// Resets the inherited alert fields only: title, description, item lists, template and finalised
// mark keep their values.
void CQVAlert::Reset() {
    alertState = 0;
    alertType = 0;
    expires = 0;
    bAutoHandleTimeout = false;
    bForceAlertForGameMode = false;
    bRespondIfNoListener = true;
    bResponseAcceptsAlways = false;
}

void CQVAlert::SetTitle(LPCWSTR title) {
    m_title = title;
    m_finalized = false;
}

void CQVAlert::SetDescription(LPCWSTR description) {
    m_description = description;
    m_finalized = false;
}

void CQVAlert::AddButtonItem(LPCWSTR caption, INT actionId, LPCWSTR actionData, INT itemType) {
    qvidl_framework::QVAlertTemplateItem item;
    item.caption = caption;
    item.actionId = actionId;
    item.actionData = actionData;
    item.itemType = itemType;
    // Row 0 is a placeholder; FinalizeAlert assigns the real row.
    item.row = 0;
    m_buttonItems.AddTail(item);
    m_finalized = false;
}

void CQVAlert::AddDetailItem(LPCWSTR caption, INT itemType) {
    qvidl_framework::QVAlertTemplateItem item;
    item.caption = caption;
    item.actionId = -1;
    item.itemType = itemType;
    item.row = 0;
    m_detailItems.AddTail(item);
    m_finalized = false;
}

HRESULT CQVAlert::SetModalAlert(INT templateType, LPCWSTR responder) {
    // Created before FinalizeAlert runs, which would otherwise make a template of type 3.
    if (!m_template) m_template = std::make_unique<qvidl_framework::QVAlertTemplate>();
    alertType = 8;
    m_template->alertTemplateType = templateType;
    responseObjectId = responder;
    return FinalizeAlert();
}

// Needs m_template to exist; FinalizeAlert makes sure of that before its first call.
void CQVAlert::AddTemplateItem(INT itemType, LPCWSTR caption, INT row, INT actionId, LPCWSTR actionData) {
    qvidl_framework::QVAlertTemplateItem item;
    item.itemType = itemType;
    item.caption = caption;
    item.row = row;
    item.actionId = actionId;
    item.actionData = actionData;
    m_template->items.AddTail(item);
}

HRESULT CQVAlert::FinalizeAlert() {
    if (m_title.IsEmpty() || m_description.IsEmpty()) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_ALRTM, "CQVAlert::FinalizeAlert",
              u"Unable to create alert. Title or description is empty. Title: %s,  Description: %s ",
              m_title.GetString(), m_description.GetString());
        m_finalized = false;
        return kAlertIncomplete;
    }
    if (!m_template) {
        m_template = std::make_unique<qvidl_framework::QVAlertTemplate>();
        m_template->alertTemplateType = 3;
    }
    // Types 5 and 8 are kept; another type, such as the 0 set by Reset, becomes 8.
    if (alertType != 8 && alertType != 5) alertType = 8;
    alertData.RemoveAll();
    m_template->items.RemoveAll();
    INT row = 1;
    AddTemplateItem(kItemTitle, m_title, row++, -1, u"");
    AddTemplateItem(kItemDescription, m_description, row++, -1, u"");
    const INT detailsRow = row;
    const bool hasDetails = !m_detailItems.IsEmpty();
    // Reserves a row for the details header. With details and two buttons: title 1, description 2,
    // header 3, separator 4, both buttons and the toggle 5. Without details the separator takes 3
    // and the buttons 4.
    if (hasDetails) ++row;
    if (!m_buttonItems.IsEmpty()) {
        AddTemplateItem(kItemSeparator, u"", row++, -1, u"");
        int buttons = 0;
        for (POSITION position = m_buttonItems.GetHeadPosition(); position != nullptr && buttons < kMaxButtons;
             ++buttons) {
            const qvidl_framework::QVAlertTemplateItem& button = m_buttonItems.GetNext(position);
            AddTemplateItem(button.itemType, button.caption, row, button.actionId, button.actionData);
        }
    }
    if (hasDetails) AddTemplateItem(kItemDetailsToggle, u"", row, -1, u"");
    if (hasDetails) {
        AddTemplateItem(kItemDetailsHeader, u"", detailsRow, -1, u"");
        // Detail rows count from 1 again. A leading separator is added unless the first detail is
        // one, so a single text lands on row 2.
        row = 1;
        bool first = true;
        for (POSITION position = m_detailItems.GetHeadPosition(); position != nullptr;) {
            const qvidl_framework::QVAlertTemplateItem& detail = m_detailItems.GetNext(position);
            if (first && detail.itemType != kItemSeparator) AddTemplateItem(kItemSeparator, u"", row++, -1, u"");
            first = false;
            AddTemplateItem(detail.itemType, detail.caption, row++, detail.actionId, detail.actionData);
        }
    }
    m_finalized = true;
    return S_OK;
}
