#include "core/idle_client.h"

#include "logging/qv_log.h"

namespace {
constexpr char kClass[] = "CQVIdleClient";
}

HRESULT CQVIdleClient::OnStandByInitiated() {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"OnStandByInitiated");
    return S_OK;
}

HRESULT CQVIdleClient::OnStandByResume() {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"OnStandByResume");
    return S_OK;
}
