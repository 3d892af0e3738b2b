/*
 * Keeps one service's state on disk so that separate processes can read and change it. A name is
 * turned into a folder, and the lock, the status line and the socket path are built from that
 * folder. A caller constructs StateLock first and calls ReadStatusLocked or WriteStatusLocked
 * while it lives, since neither takes the lock itself. Reading also checks the recorded process,
 * so a crash shows as stopped although nobody wrote that down.
 */
#include "service_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "../process/proc_files.h"
#include "win/casefold.h"
#include "win/machine.h"
#include "win/utf.h"

namespace qv::service::detail {

std::string ServiceFolder(const std::u16string& name) {
    // The name becomes a single path component; a separator or a dot name would lead outside
    // services/.
    if (name.empty() || name.find_first_of(u"/\\") != std::u16string::npos || name == u"." || name == u"..")
        return {};
    const std::string services = qv::machine::RunFolder() + "/services";
    ::mkdir(services.c_str(), 0700);
    // Lower-casing gives names that differ only in case the same folder. An existing folder is
    // normal, so the mkdir result is ignored; a real failure shows when a file inside is opened.
    const std::string folder = services + "/" + qv::ToUtf8(qv::ToLowerCase(name));
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string ControlSocketPath(const std::u16string& name) {
    const std::string folder = ServiceFolder(name);
    return folder.empty() ? folder : folder + "/ctl";
}

StateLock::StateLock(const std::u16string& name) {
    const std::string folder = ServiceFolder(name);
    if (folder.empty()) return;
    fd_ = ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        // A signal can interrupt the blocking wait, so EINTR tries again.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

StateLock::~StateLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

bool ProcessAlive(pid_t pid, unsigned long long startTime) {
    if (pid <= 0) return false;
    const auto stat = qv::process::detail::ReadProcStat(pid);
    // Pids are reused, so the start time must match as well. A zombie counts as ended.
    return stat && !stat->zombie && stat->startTime == startTime;
}

StoredStatus ReadStatusLocked(const std::u16string& name) {
    StoredStatus stored;
    stored.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    stored.status.dwCurrentState = SERVICE_STOPPED;
    const std::string folder = ServiceFolder(name);
    if (folder.empty()) return stored;
    std::FILE* file = std::fopen((folder + "/status").c_str(), "re");
    if (file == nullptr) return stored;
    // Parsed into a second object, so a short or malformed line leaves the stopped default in
    // `stored` untouched.
    StoredStatus read;
    SERVICE_STATUS& s = read.status;
    const int fields = std::fscanf(file, "%u %u %u %u %u %u %u %d %llu", &s.dwServiceType, &s.dwCurrentState,
                                   &s.dwControlsAccepted, &s.dwWin32ExitCode, &s.dwServiceSpecificExitCode,
                                   &s.dwCheckPoint, &s.dwWaitHint, &read.pid, &read.startTime);
    std::fclose(file);
    if (fields != 9) return stored;
    if (s.dwCurrentState == SERVICE_STOPPED) {
        read.pid = 0;
        return read;
    }
    if (ProcessAlive(read.pid, read.startTime)) return read;
    // Ended without saying so (killed, crashed).
    stored.status.dwServiceType = s.dwServiceType;
    // A dead process recorded as running gives ERROR_PROCESS_ABORTED; one that died in
    // SERVICE_STOP_PENDING was already stopping and gives NO_ERROR.
    stored.status.dwWin32ExitCode = s.dwCurrentState == SERVICE_STOP_PENDING ? NO_ERROR : ERROR_PROCESS_ABORTED;
    return stored;
}

bool WriteStatusLocked(const std::u16string& name, const StoredStatus& stored) {
    const std::string folder = ServiceFolder(name);
    if (folder.empty()) return false;
    const std::string path = folder + "/status";
    // Sits in the same folder because rename is atomic only within one file system.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "we");
    if (file == nullptr) return false;
    const SERVICE_STATUS& s = stored.status;
    const bool written = std::fprintf(file, "%u %u %u %u %u %u %u %d %llu\n", s.dwServiceType, s.dwCurrentState,
                                      s.dwControlsAccepted, s.dwWin32ExitCode, s.dwServiceSpecificExitCode,
                                      s.dwCheckPoint, s.dwWaitHint, stored.pid, stored.startTime) > 0;
    // Buffered data may reach the disk only here, so a failed close counts as a failed write.
    const bool closed = std::fclose(file) == 0;
    // A reader sees the old line or the new one, never half of one.
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace qv::service::detail
