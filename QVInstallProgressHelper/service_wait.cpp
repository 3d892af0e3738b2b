#include "service_wait.h"

#include <algorithm>

#include "win/clock.h"

namespace qv::installhelper {

namespace {

constexpr DWORD kServiceRunning = 4;

}  // namespace

DWORD WaitForServiceRunning(ServiceStatusSource& source, DWORD limitMs) {
    DWORD slept = 0;
    DWORD state = 0;
    DWORD waitHint = 0;
    while (slept < limitMs && source.Query(state, waitHint) && state != kServiceRunning) {
        const DWORD pause = std::min(std::max(waitHint, kServiceMinimumSleepMs), limitMs - slept);
        Sleep(pause);
        slept += pause;
    }
    return slept;
}

void WaitForConsumerService() {
    // FIXME: reads the service control manager once the platform's service
    // calls land; until then the tray wait goes ahead at once.
}

}  // namespace qv::installhelper
