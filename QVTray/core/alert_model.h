// The alerts the tray composes itself: CQVAlert turns a title, a description,
// check boxes, buttons, detail items and an expiry into a plain alert (texts
// in alertData) or a templated one; CQVAlertDataItem is a notification-drawer
// entry; CQVAlertManager submits both to the service's alert manager.
#pragma once

#include <memory>

#include "remoting/contracts/proxies.h"
#include "remoting/contracts/records.h"
#include "remoting/interop/iqv_interop.h"
#include "remoting/objects/remote_object.h"

using QVTemplateItemList = CQVSerializableList<qvidl_framework::QVAlertTemplateItem>;
using QVCheckboxList = CQVSerializableList<qvidl_framework::QVAlertCheckbox>;
using QVTextList = CQVSerializableList<CStringW>;

class CQVAlert : public qvidl_framework::QVAlert {
public:
    // Alert types.
    static constexpr INT kTypeTemplatedBalloon = 5;
    static constexpr INT kTypeTemplatedModal = 8;
    // Template item types this builder writes.
    static constexpr INT kItemButton = 1;
    static constexpr INT kItemTitle = 4;
    static constexpr INT kItemDescription = 5;
    static constexpr INT kItemDetailText = 5;
    static constexpr INT kItemExpiry = 6;
    static constexpr INT kItemDetailsHeader = 7;
    static constexpr INT kItemDetailsToggle = 8;
    static constexpr INT kItemSeparator = 9;
    static constexpr INT kItemCheckbox = 10;
    static constexpr INT kDefaultTemplateType = 3;
    static constexpr HRESULT kEmptyText = static_cast<HRESULT>(0x8004020C);

    CQVAlert();
    ~CQVAlert() override;
    CQVAlert(const CQVAlert&) = delete;
    CQVAlert& operator=(const CQVAlert&) = delete;

    void Reset();

    HRESULT SetTitle(LPCWSTR title);
    HRESULT SetDescription(LPCWSTR description);
    HRESULT SetUserSID(LPCWSTR sid);
    // A null argument leaves the member empty and gives E_FAIL.
    HRESULT SetExpiry(const qvidl_framework::QVAlertExpires* expiry);
    HRESULT SetButtonItems(const QVTemplateItemList* items);
    HRESULT SetDetailItems(const QVTemplateItemList* items);
    HRESULT SetCheckBoxes(const QVCheckboxList* checkBoxes);
    HRESULT AddButtonItem(LPCWSTR text, INT actionId, LPCWSTR actionData, INT itemType);
    HRESULT AddDetailItem(LPCWSTR text, INT itemType);

    // False (nothing added) for a negative row.
    static bool AddTemplateItem(qvidl_framework::QVAlertTemplate* alertTemplate, INT itemType, LPCWSTR caption,
                                INT row, INT actionId, LPCWSTR actionData, bool checked);
    static bool AddCheckboxItem(QVTemplateItemList* list, LPCWSTR caption, INT row, INT actionId,
                                LPCWSTR actionData, INT itemType);
    static void ClearItems(qvidl_framework::QVAlertTemplate* alertTemplate);

    // A templated modal alert (type 8), then finalised; S_OK whatever the
    // finalisation gave (IsFinalized tells).
    HRESULT SetModalAlert(INT templateType, LPCWSTR responseObjectId, bool autoHandleTimeout, LPCWSTR title,
                          LPCWSTR description, LPCWSTR userSID, const QVTemplateItemList* buttons,
                          const QVTemplateItemList* details, const qvidl_framework::QVAlertExpires* expiry,
                          const QVCheckboxList* checkBoxes);

    HRESULT FinalizeAlert();
    HRESULT CreateAlert();
    HRESULT CreateTemplatedBalloon();

    qvidl_framework::QVAlertTemplate* GetTemplate() const { return m_template.get(); }
    bool IsFinalized() const { return m_finalized; }
    const QVTemplateItemList& ButtonItems() const { return m_buttonItems; }
    const QVTemplateItemList& DetailItems() const { return m_detailItems; }
    const QVCheckboxList& CheckBoxes() const { return m_checkBoxes; }
    const qvidl_framework::QVAlertExpires& Expiry() const { return m_expiry; }

private:
    // False, with the error logged, when the title or the description is empty.
    bool HasTexts(bool balloon) const;
    bool NeedsTemplate() const;
    HRESULT BuildTemplated();

    bool m_finalized = false;
    std::unique_ptr<qvidl_framework::QVAlertTemplate> m_template;
    qvidl_framework::QVAlertExpires m_expiry;
    QVTemplateItemList m_detailItems;
    QVTemplateItemList m_buttonItems;
    QVCheckboxList m_checkBoxes;
    CStringW m_title;
    CStringW m_description;
    CStringW m_userSID;
};

class CQVAlertDataItem : public qvidl_framework::QVAlertDataItem {
public:
    CQVAlertDataItem(LPCWSTR source, LPCWSTR stringId);

    void SetTitle(LPCWSTR title) { this->title = title; }
    void SetDescription(LPCWSTR text) { description = text; }
    void AddAction(LPCWSTR text, INT actionId, LPCWSTR actionData, INT itemType);

    const QVTemplateItemList& GetActionsList() const { return m_actions; }
    const QVTemplateItemList& GetDetailsList() const { return m_details; }
    const qvidl_framework::QVAlertExpires& GetExpires() const { return m_expiry; }
    const QVCheckboxList& GetCheckboxList() const { return m_checkBoxes; }

private:
    QVTemplateItemList m_actions;
    QVTemplateItemList m_details;
    qvidl_framework::QVAlertExpires m_expiry;
    QVCheckboxList m_checkBoxes;
};

class CQVAlertManager {
public:
    // Aimed at "AlertManager" on "Server"; without an interop every call
    // fails with "AlertManagerProxy is invalid".
    explicit CQVAlertManager(IQVInterop* interop);

    HRESULT AddAlertDataItem(LPCWSTR source, LPCWSTR stringId, LPCWSTR title, LPCWSTR description,
                             const QVTemplateItemList* actions, const QVTemplateItemList* details,
                             const qvidl_framework::QVAlertExpires* expiry, const QVCheckboxList* checkBoxes);
    HRESULT AddAlertDataItemFrom(const CQVAlertDataItem& item);
    HRESULT AddAlertDataLinkItem(LPCWSTR source, LPCWSTR parentId, LPCWSTR childId, LPCWSTR grandchildId,
                                 const QVTextList* path, LPCWSTR userSID, LONGLONG timestamp, INT value);
    HRESULT RemoveAlertDataLinkItem(LPCWSTR source, LPCWSTR parentId, LPCWSTR childId, LPCWSTR grandchildId,
                                    const QVTextList* path, LPCWSTR userSID, INT value);
    // Finalises the alert unless it is finalised, marks it for submission and
    // sends it, with its template when it has one.
    HRESULT CreateModalTyped(INT templateType, const CQVRemoteObject* target, const QVTextList* responsePath,
                             const QVTextList* drawerIds, CQVAlert* alert);

private:
    bool ProxyValid() const;

    std::unique_ptr<qvidl_framework::AlertManagerProxy> m_proxy;
};
