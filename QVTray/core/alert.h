// CQVAlert: an alert the tray composes itself and submits to the service's
// alert manager, built from a title, a description, button items and detail
// items into a templated modal alert.
#pragma once

#include <memory>

#include "remoting/contracts/records.h"

// FIXME: only the templated modal alert is built; plain alerts, templated
// balloons, check boxes, expiry and the alert manager wrapper come with the
// alert model.
class CQVAlert : public qvidl_framework::QVAlert {
public:
    // Template item types this builder writes.
    static constexpr INT kItemTitle = 4;
    static constexpr INT kItemDescription = 5;
    static constexpr INT kItemDetailsHeader = 7;
    static constexpr INT kItemDetailsToggle = 8;
    static constexpr INT kItemSeparator = 9;
    // Item types the tray gives its own buttons and detail texts.
    static constexpr INT kItemButton = 1;
    static constexpr INT kItemDetailText = 5;

    CQVAlert() { Reset(); }

    void Reset();
    void SetTitle(LPCWSTR title);
    void SetDescription(LPCWSTR description);
    void AddButtonItem(LPCWSTR caption, INT actionId, LPCWSTR actionData, INT itemType);
    void AddDetailItem(LPCWSTR caption, INT itemType);

    // A templated modal alert (type 8) of `templateType`, answered to
    // `responder`, then finalised; the finalisation's status.
    HRESULT SetModalAlert(INT templateType, LPCWSTR responder);
    // 0x8004020C when the title or the description is empty.
    HRESULT FinalizeAlert();

    const qvidl_framework::QVAlertTemplate* GetTemplate() const { return m_template.get(); }
    bool IsFinalized() const { return m_finalized; }

private:
    void AddTemplateItem(INT itemType, LPCWSTR caption, INT row, INT actionId, LPCWSTR actionData);

    bool m_finalized = false;
    std::unique_ptr<qvidl_framework::QVAlertTemplate> m_template;
    CQVSerializableList<qvidl_framework::QVAlertTemplateItem> m_detailItems;
    CQVSerializableList<qvidl_framework::QVAlertTemplateItem> m_buttonItems;
    CStringW m_title;
    CStringW m_description;
};
