// The simulated service as a service of the platform's service manager: its
// registration ("/installservice") and its reports while it runs as one.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "win/service.h"

namespace qv::consumer {

inline constexpr const WCHAR* kServiceName = u"QVConsumerService";

// Registers (or registers again, with a new image) the service
// "QVConsumerService" with `programPath` quoted as its image. A Windows error.
DWORD InstallService(const std::u16string& programPath);

// Reports the program's state when the service manager started it as
// "QVConsumerService"; does nothing otherwise. A stop control reports
// SERVICE_STOP_PENDING and calls `requestStop` (on the layer's control thread).
class ServiceReporter {
public:
    explicit ServiceReporter(std::function<void()> requestStop);
    ~ServiceReporter();
    ServiceReporter(const ServiceReporter&) = delete;
    ServiceReporter& operator=(const ServiceReporter&) = delete;

    // Once the service listens.
    void ReportRunning();
    // At the end; idempotent.
    void ReportStopped(DWORD exitCode);

private:
    static DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);
    void Report(DWORD state, DWORD controlsAccepted, DWORD exitCode, DWORD waitHint);

    std::function<void()> requestStop_;
    // Read by the control thread.
    std::atomic<SERVICE_STATUS_HANDLE> handle_{nullptr};
    bool stopped_ = false;
};

}  // namespace qv::consumer
