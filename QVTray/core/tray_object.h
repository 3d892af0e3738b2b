// CQVTrayObject: the tray's main remote object, registered as "TrayObject_"
// + session. It follows installation state and progress, plug-ins, the
// service's state and the repository values it subscribed to, and reaches the
// windows only by posting to them.
#pragma once

#include "remoting/contracts/server_bases.h"
#include "remoting/objects/remote_object.h"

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
    HRESULT GetMenuItemsFromPackage(const qvidl_framework::DataValuePackage& package);

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;
};
