// A service's state in the run folder, shared by every process of the
// machine: services/<folded name>/status (one line, replaced by an atomic
// rename), services/<folded name>/lock (held while the state changes) and
// services/<folded name>/ctl (the socket of the service's control handler).
#pragma once

#include <sys/types.h>

#include <string>

#include "win/service.h"

namespace qv::service::detail {

struct StoredStatus {
    SERVICE_STATUS status;
    pid_t pid = 0;
    unsigned long long startTime = 0;
};

// The folder of a service (created when missing); empty for a name that
// cannot be one.
std::string ServiceFolder(const std::u16string& name);
std::string ControlSocketPath(const std::u16string& name);

// Holds the service's lock file while it lives (blocking: the lock is only
// held for short state changes).
class StateLock {
public:
    explicit StateLock(const std::u16string& name);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// With the lock held. The recorded status as it stands for callers: a service
// whose process has ended reads SERVICE_STOPPED (with ERROR_PROCESS_ABORTED
// when it ended without reporting it), and one never started too.
StoredStatus ReadStatusLocked(const std::u16string& name);
// With the lock held. False when it cannot be written.
bool WriteStatusLocked(const std::u16string& name, const StoredStatus& status);

// True while the process (pid and start time) runs.
bool ProcessAlive(pid_t pid, unsigned long long startTime);

}  // namespace qv::service::detail
