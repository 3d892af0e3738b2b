// CQVTrayObject: the tray's main remote object, registered as "TrayObject_"
// + session. It follows installation state and progress, plug-ins, the
// service's state and the repository values it subscribed to, and reaches the
// windows only by posting to them.
//
// Every callback runs on the object's own worker, one at a time; OnStart runs
// before the worker starts and OnStop after it stopped. The flag fields are
// the worker's.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "remoting/contracts/server_bases.h"
#include "remoting/objects/remote_object.h"

class CQVTrayMenuItem;

class CQVTrayObject : public qvidl_TrayIdl::QVTrayContractServerBase {
public:
    // Installation flag bits.
    static constexpr INT kSilent = 0x1;
    static constexpr INT kNoRestart = 0x2;
    static constexpr INT kNoCreateAccount = 0x4;
    static constexpr INT kNoLogin = 0x8;
    static constexpr INT kUpdate = 0x10;
    static constexpr INT kBeta = 0x20;
    static constexpr INT kReseller93249 = 0x40;
    static constexpr INT kReseller1673 = 0x80;
    static constexpr INT kAfterReboot = 0x100;
    static constexpr INT kNoFrame = 0x200;

    // The installation flags of the last state message, as fields (1 or 0).
    struct InstallationFlags {
        INT silent = 0;
        INT noRestart = 0;
        INT noCreateAccount = 0;
        INT noLogin = 0;
        INT update = 0;
        INT beta = 0;
        INT reseller93249 = 0;
        INT reseller1673 = 0;
        INT afterReboot = 0;
        INT noFrame = 0;
    };

    CQVTrayObject();
    ~CQVTrayObject() override;

    // Callbacks from the service.
    HRESULT OnInstallationStateChange(INT* state, CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>* events,
                                      LONGLONG* timestamp, INT* flags) override;
    HRESULT OnInstallationProgress(CStringW* text, INT* value, CStringW* textA, CStringW* textB,
                                   LONGLONG* timestamp) override;
    HRESULT OnPluginInfoChange(CQVSerializableList<qvidl_framework_updates::QVPluginInfo>* plugins, INT* state,
                               LONGLONG* timestamp) override;
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool* initial) override;
    HRESULT ServiceStateUpdate(qvidl_framework::QVServiceStateInfo* info) override;
    HRESULT Result(qvidl_framework::ReplyResultParameter* result) override;

    void ParseInstallationFlags(INT flags);
    HRESULT TrayVisible(bool visible);
    HRESULT ClearRebootFlag();
    HRESULT UpdateRebootAlert();
    HRESULT ProcessTrayRepositoryActions(const qvidl_framework::DataValuePackage& package);
    // Service menu items under "menus".
    virtual HRESULT GetMenuItemsFromPackage(const qvidl_framework::DataValuePackage& package);

    const InstallationFlags& Flags() const { return m_flags; }
    const CStringW& WindowsUserName() const { return m_userName; }

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;

    // What the object tells the main window, when there is one; a seam for tests.
    virtual void TellInstallSucceeded(bool succeeded);
    virtual void TellBetaEnabled(bool enabled);
    virtual void TellGameMode(bool on);
    virtual void TellEmergencyMessage(const qvidl_framework::QVMarketingMessage& message);
    virtual void SetEmergencyMessageTimer(bool start);
    virtual void KillEmergencyMessageTimer();
    // Starts the main user interface: 0 or the error of the failed start.
    virtual DWORD LoadMainUI();

private:
    void StartInstallationAnimation();
    void StopInstallationAnimation();
    // SW_SHOW or SW_HIDE to the progress dialog, when it exists and is a window.
    void ShowProgressDialog(int command);
    // Posts the state and a copy of `events` to the progress dialog; the log
    // says which of `missing` or `notWindow` kept it from being posted.
    bool PostStateToProgressDialog(INT state,
                                   const CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>& events,
                                   LPCWSTR missing, LPCWSTR notWindow);
    void ActOnInstallingState(INT state,
                              const CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>& events);
    void ActOnInstallComplete(INT state,
                              const CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>& events);
    void ActOnFinishedState(INT state, bool success,
                            const CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>& events);
    void StartMainUIAfterInstall(LPCWSTR log);
    HRESULT SendInstallationAction(const CQVRemoteObject& requester, INT actionId);
    void ProcessBranding(const qvidl_framework::DataValuePackage& package);
    HRESULT AddMenuItem(const CStringW& name, const qvidl_framework::QVMenuItem& record);
    void ProcessMarketing(const qvidl_framework::DataValuePackage& package);
    // The address of the tray's alert listener, made from its registered name.
    static CQVRemoteObject AlertListenerAddress();

    InstallationFlags m_flags;
    bool m_installSucceeded = false;
    CStringW m_userName;
    // Guards the menu-item map; lives as long as the object so that no
    // callback can meet a deleted lock.
    std::mutex m_menuLock;
    // Each item is held with one reference.
    std::map<std::u16string, CQVTrayMenuItem*> m_menuItems;
};
