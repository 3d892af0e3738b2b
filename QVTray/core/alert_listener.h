// CQVTrayAlertListener: the tray's alert listener object, registered as
// "TrayAlertListener_" + session. Reached by other parts through the
// process-wide pointer set in OnStart.
#pragma once

#include <atomic>

#include "remoting/contracts/server_bases.h"

class CQVTrayAlertHolder;

class CQVTrayAlertListener : public qvidl_TrayIdl::QVTrayAlertListenerContractServerBase {
public:
    // The listener while it runs; null before OnStart and after OnStop.
    static CQVTrayAlertListener* Instance() { return s_instance.load(); }

    // Asks the dispatcher manager for web address `actionId` with `data`.
    virtual HRESULT SendDispatcherAction(INT actionId, LPCWSTR data);
    virtual bool HasNotifications();
    virtual HRESULT DisplayNextVisibleAlert();
    virtual HRESULT ShowAlertTestDialog();
    // Answers the alert of `holder` with `value` and `data`.
    virtual HRESULT SendAlertResponse(CQVTrayAlertHolder* holder, INT value, LPCWSTR data);

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;

private:
    static std::atomic<CQVTrayAlertListener*> s_instance;
};
