// CQVTrayMenuItem: one menu item that the service publishes under "menus",
// hosted as a remote object of its own. It follows the repository values
// that make it enabled, visible and checked, tells the main window that it
// exists, and asks the service's action broker to run its action.
//
// SetFromMenuItem runs once, on the tray object's worker, before the item is
// registered; its fields are read-only afterwards and reach the main thread
// through the posted message. The three state flags change on the item's own
// worker while the main thread reads them, so they are atomics.
#pragma once

#include <atomic>

#include "remoting/contracts/records.h"
#include "remoting/contracts/server_bases.h"
#include "win/window.h"

class CQVTrayObject;

class CQVTrayMenuItem : public qvidl_TrayIdl::QVTrayMenuItemContractServerBase {
public:
    // The item type whose data sources lie under the Windows user's own node.
    static constexpr INT kTypeUserRelative = 4;

    CQVTrayMenuItem() = default;

    // The tray object's worker, before registration.
    void SetObjectName(const CStringW& name) { m_name = name; }
    void SetOwner(CQVTrayObject* owner) { m_owner = owner; }
    HRESULT SetFromMenuItem(const qvidl_framework::QVMenuItem& record);

    // Main thread: asks the action broker for the item's action.
    HRESULT PerformAction();

    // The tray object's worker, under its lock: S_OK and the value taken when
    // `sequence` is newer than the last one taken, else 0x8004020E.
    HRESULT TakeIfNewer(LONGLONG sequence, const qvidl_framework::DataValue& value);

    // Callbacks, on the item's worker.
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool* initial) override;
    HRESULT Result(qvidl_framework::ReplyResultParameter* result) override;

    // Read by the main window.
    const CStringW& Name() const { return m_name; }
    const CStringW& Caption() const { return m_caption; }
    const CStringW& DestinationId() const { return m_destinationId; }
    const CStringW& StaticDataSource() const { return m_staticDataSource; }
    INT ItemType() const { return m_itemType; }
    INT Order() const { return m_order; }
    INT ActionId() const { return m_actionId; }
    INT IconId() const { return m_iconId; }
    bool UserResponseRequired() const { return m_userResponseRequired; }
    INT UserResponseCaptionId() const { return m_userResponseCaptionId; }
    bool IsVisible() const { return m_visible.load(); }
    bool IsEnabled() const { return m_enabled.load(); }
    bool IsChecked() const { return m_checked.load(); }

    // What tests read.
    bool IsSubscribed() const { return m_subscribed.load(); }
    bool IsStarted() const { return m_started.load(); }
    bool IsPosted() const { return m_posted.load(); }
    const CStringW& EnabledPathText() const { return m_enabledPathText; }
    const CStringW& VisiblePathText() const { return m_visiblePathText; }
    const CStringW& ValuePathText() const { return m_valuePathText; }
    const CStringW& EnabledValueName() const { return m_enabledValueName; }
    const CStringW& VisibleValueName() const { return m_visibleValueName; }
    const CStringW& CheckedValueName() const { return m_checkedValueName; }
    LONGLONG LastSequence() const { return m_lastSequence; }
    const qvidl_framework::DataValue& LastValue() const { return m_lastPackage; }
    CQVTrayObject* Owner() const { return m_owner; }

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;
    // The main window's handle, when there is one; a seam for tests.
    virtual HWND MainWindow();

private:
    void PostToMainDialog();
    void Subscribe();
    void Unsubscribe();
    // Takes the last element of `source` out as the value name and gives the rest.
    static void SplitSource(const CStringW& source, CQVSerializableList<CStringW>& path, CStringW& valueName,
                            CStringW& pathText);

    // PostToMainDialog and Subscribe run from SetFromMenuItem and from OnStart,
    // which may come on different threads.
    std::atomic<bool> m_subscribed{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_posted{false};
    INT m_itemType = 0;
    INT m_order = 0;
    INT m_actionId = 0;
    INT m_iconId = 0;
    CStringW m_caption;
    bool m_userResponseRequired = false;
    INT m_userResponseCaptionId = 0;
    CStringW m_enabledValueName;
    CStringW m_visibleValueName;
    CStringW m_checkedValueName;
    CStringW m_staticDataSource;
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_checked{false};
    // The package sequence each flag was last set from (the item's worker only).
    LONGLONG m_enabledSequence = -1;
    LONGLONG m_visibleSequence = -1;
    LONGLONG m_checkedSequence = -1;
    CQVSerializableList<CStringW> m_enabledPath;
    CQVSerializableList<CStringW> m_visiblePath;
    CQVSerializableList<CStringW> m_valuePath;
    CStringW m_enabledPathText;
    CStringW m_visiblePathText;
    CStringW m_valuePathText;
    qvidl_framework::DataValue m_lastPackage;
    LONGLONG m_lastSequence = -1;
    CQVTrayObject* m_owner = nullptr;
    CStringW m_destinationId;
    CStringW m_name;
    // Set once SetFromMenuItem has run; the start and the fields may come in either order.
    std::atomic<bool> m_filled{false};
};
