/*
 * Polls a service's status and sleeps between looks until it runs, cannot be queried or the time
 * is used up. The loop sees the service only through ServiceStatusSource, so any source can drive
 * it. WaitForConsumerService supplies the real one and owns its handles.
 */
#include "service_wait.h"

#include <algorithm>

#include "win/clock.h"
#include "win/service.h"

namespace qv::installhelper {

namespace {

constexpr DWORD kServiceRunning = 4;

}  // namespace

DWORD WaitForServiceRunning(ServiceStatusSource& source, DWORD limitMs) {
    DWORD slept = 0;
    DWORD state = 0;
    DWORD waitHint = 0;
    // The limit is tested before the query, so a limit of 0 returns without a look at the service.
    while (slept < limitMs && source.Query(state, waitHint) && state != kServiceRunning) {
        // The remainder is applied last, so not even the 500 ms floor can overrun the limit. With
        // a limit of 10000 and a hint of 3000 the sleeps are 3000, 3000, 3000 and 1000.
        const DWORD pause = std::min(std::max(waitHint, kServiceMinimumSleepMs), limitMs - slept);
        Sleep(pause);
        slept += pause;
    }
    return slept;
}

namespace {

constexpr const char16_t* kConsumerServiceName = u"QVConsumerService";

// The consumer service as the service control manager reports it.
class ManagedService final : public ServiceStatusSource {
public:
    explicit ManagedService(SC_HANDLE service) : m_service(service) {}
    bool Query(DWORD& state, DWORD& waitHintMs) override {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(m_service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                  sizeof status, &needed)) {
            return false;
        }
        state = status.dwCurrentState;
        waitHintMs = status.dwWaitHint;
        return true;
    }

private:
    SC_HANDLE m_service;
};

}  // namespace

void WaitForConsumerService() {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return;
    const SC_HANDLE service = OpenServiceW(manager, kConsumerServiceName, SERVICE_QUERY_STATUS);
    if (service != nullptr) {
        ManagedService managed(service);
        WaitForServiceRunning(managed);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

}  // namespace qv::installhelper
