// The wait of WaitForTrayVisible for the service to run, bounded in total
// whatever wait hint the service gives.
#pragma once

#include "win/types.h"

namespace qv::installhelper {

// One look at the service.
class ServiceStatusSource {
public:
    // False when the status cannot be read.
    virtual bool Query(DWORD& state, DWORD& waitHintMs) = 0;

protected:
    ~ServiceStatusSource() = default;
};

inline constexpr DWORD kServiceWaitLimitMs = 10000;
inline constexpr DWORD kServiceMinimumSleepMs = 500;

// Sleeps while the service is not running: each time its wait hint, at least
// 500 ms, at most what remains of `limitMs`. Ends when it runs, when a query
// fails or when the limit is used up. Returns the time slept.
DWORD WaitForServiceRunning(ServiceStatusSource& source, DWORD limitMs = kServiceWaitLimitMs);

// The consumer service through the service control manager; returns at once
// when the manager or the service cannot be opened.
void WaitForConsumerService();

}  // namespace qv::installhelper
