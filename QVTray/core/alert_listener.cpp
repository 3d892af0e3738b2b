#include "core/alert_listener.h"

#include "logging/qv_log.h"

std::atomic<CQVTrayAlertListener*> CQVTrayAlertListener::s_instance{nullptr};

namespace {
constexpr char kClass[] = "CQVTrayAlertListener";
}

HRESULT CQVTrayAlertListener::OnStart() {
    s_instance.store(this);
    return S_OK;
}

HRESULT CQVTrayAlertListener::OnStop() {
    // Cleared first, so no caller reaches a listener that is going.
    CQVTrayAlertListener* expected = this;
    s_instance.compare_exchange_strong(expected, nullptr);
    return S_OK;
}

HRESULT CQVTrayAlertListener::SendDispatcherAction(INT actionId, LPCWSTR data) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"SendDispatcherAction %d", actionId);
    (void)data;
    return E_NOTIMPL;
}

bool CQVTrayAlertListener::HasNotifications() { return false; }

HRESULT CQVTrayAlertListener::DisplayNextVisibleAlert() { return S_OK; }

HRESULT CQVTrayAlertListener::ShowAlertTestDialog() { return E_NOTIMPL; }

// FIXME: logs only until the holders' answers to the alert manager are built.
HRESULT CQVTrayAlertListener::SendAlertResponse(CQVTrayAlertHolder*, INT value, LPCWSTR) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"SendAlertResponse %d", value);
    return E_NOTIMPL;
}
