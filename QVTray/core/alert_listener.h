// CQVTrayAlertListener: the tray's alert listener object, registered as
// "TrayAlertListener_" + session. It keeps one holder per immediately
// visible alert, tells the main window when one is ready, counts the user's
// notification-drawer entries and carries answers back to the service.
// Reached by other parts through the process-wide pointer set in OnStart.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "remoting/contracts/records.h"
#include "remoting/contracts/server_bases.h"
#include "win/window.h"

class CQVTrayAlertHolder;

class CQVTrayAlertHolder;

class CQVTrayAlertListener : public qvidl_TrayIdl::QVTrayAlertListenerContractServerBase {
public:
    // Response and action ids of an answer.
    static constexpr INT kResponseTimeout = 1457;
    static constexpr INT kActionOpenUrl = 32032;
    static constexpr INT kActionOpenUrlWithText = 32034;
    static constexpr INT kActionOpenMainUI = 32036;
    static constexpr INT kActionDeleteAlert = 32038;
    static constexpr INT kActionRunMenuItem = 1475;
    static constexpr INT kActionNo = 1476;
    static constexpr INT kActionOk = 1477;
    static constexpr UINT kManyNotifications = 20;
    static constexpr UINT kFirstReminderMs = 60000;
    static constexpr UINT kLaterReminderMs = 10000;
    static constexpr UINT kActiveNotificationMs = 1000;

    CQVTrayAlertListener();
    ~CQVTrayAlertListener() override;

    // The listener while it runs; null before OnStart and after OnStop.
    static CQVTrayAlertListener* Instance() { return s_instance.load(); }

    // Service callbacks.
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool* initial) override;
    HRESULT Result(qvidl_framework::ReplyResultParameter* result) override;
    HRESULT OnGetUrlReply(CStringW* url) override;
    HRESULT AlertDataLinkChanged(CQVSerializableList<qvidl_framework::QVAlertDataItem>* items, INT* value,
                                 INT* kind) override;
    HRESULT AlertDataLinkRemoved(qvidl_framework::QVAlertDataLinkItem* item, INT* value) override;
    HRESULT NumAlertDataLinks(INT* count) override;
    HRESULT AlertDataLinkEntriesCleared(INT* value) override;

    // For the main window and its dialogs.
    // With `addRef` the holder comes with a reference the caller releases, so
    // a removal on another thread cannot end it while the caller shows it.
    CQVTrayAlertHolder* FindNextReadyAlert(bool notify, bool addRef = false);
    virtual HRESULT DisplayNextVisibleAlert();
    HRESULT SendAlertResponse(CQVTrayAlertHolder* holder, INT responseId, INT actionId, INT checkboxValues,
                              LPCWSTR data);
    void MoveVisibleAlertsToNotificationDrawer();
    bool RemoveAlertFromVisibleList(LPCWSTR path, bool takeMutex);
    bool RemoveAlertFromActiveList(LPCWSTR path);
    void AddAlertToVisibleList(CQVTrayAlertHolder* holder);
    void AlertReady(CQVTrayAlertHolder* holder);
    // Asks the dispatcher manager for web address `actionId` with `data`.
    virtual HRESULT SendDispatcherAction(INT actionId, LPCWSTR data);
    HRESULT OpenMainUIPage(LPCWSTR page);
    // Opens the data of action 32032 or 32034 as a web address or a dispatcher action.
    void OpenResponseUrl(INT actionId, const CStringW& data);
    virtual HRESULT ShowAlertTestDialog();
    // Answers the alert of `holder` with `value` and `data`.
    virtual HRESULT SendAlertResponse(CQVTrayAlertHolder* holder, INT value, LPCWSTR data);

    UINT NotificationCount() const { return m_notificationCount.load(); }
    virtual bool HasNotifications() { return NotificationCount() > 0; }
    void SetModalAlertShowing(bool showing) { m_modalAlertShowing.store(showing); }
    void SetBalloonShowing(bool showing) { m_balloonShowing.store(showing); }
    void ClearNewNotification() { m_newNotification.store(false); }
    bool NewNotification() const { return m_newNotification.load(); }
    bool MainUIOpened() const { return m_mainUIOpened.load(); }
    std::size_t VisibleCount();
    // The holder of `path` with a reference taken for the caller (null when none).
    CQVTrayAlertHolder* FindHolder(const CStringW& path);
    bool IsActive(LPCWSTR path);

    // The first reminder of a process waits longer; tests start over with this.
    static void ResetFirstReminder();

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;

    // Seams to the main window and the desktop; the main window is reached
    // only by posting to it.
    virtual HWND MainWindow();
    virtual bool GameMode();
    virtual void ArmNotificationTimer(UINT periodMs);
    virtual void StopNotificationTimer();
    virtual bool OpenUrl(LPCWSTR url);
    virtual void LaunchMainUI();

private:
    void HandleVisibleAlert(const qvidl_framework::DataValuePackage& package, const CStringW& path);
    void HandleActiveAlert(const qvidl_framework::DataValuePackage& package, const CStringW& path);
    void ReadAlertValue(CQVTrayAlertHolder* holder, const CStringW& text, bool addToList, const CStringW& path);
    CQVTrayAlertHolder* CreateAlertHolder(const CStringW& path);
    void MoveAlertToNotificationDrawer(CQVTrayAlertHolder* holder);
    void DisplayActiveAlertNotification();
    void CheckNotificationLimit();
    void SendResponse(const CStringW& objectName, const qvidl_framework::QVAlertResponse& response, INT actionId);
    void Unsubscribe();
    void ClearLists();
    bool PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam);

    static std::atomic<CQVTrayAlertListener*> s_instance;

    std::atomic<bool> m_subscribed{false};
    std::atomic<UINT> m_notificationCount{0};
    std::atomic<bool> m_manyNotificationsPosted{false};
    std::atomic<bool> m_modalAlertShowing{false};
    std::atomic<bool> m_balloonShowing{false};
    std::atomic<bool> m_mainUIOpened{false};
    std::atomic<bool> m_newNotification{false};
    CStringW m_userSID;
    // The locks live as long as the object: callers on other threads may
    // still be inside an operation when OnStop runs.
    std::recursive_mutex m_visibleLock;
    std::unordered_map<std::u16string, CQVTrayAlertHolder*> m_visible;
    std::mutex m_activeLock;
    std::unordered_map<std::u16string, bool> m_active;
    std::mutex m_visibleUpdateLock;
};
