// Sessions: a process's number comes with its environment, the console's
// from the machine root.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "proc_files.h"
#include "win/machine.h"
#include "win/process.h"

namespace {

// Stands in wherever a session number is missing, malformed or unreadable.
constexpr DWORD kDefaultSession = 1;

std::string ConsoleSessionPath() { return qv::machine::RootFolder() + "/console-session"; }

// The whole text must be a number: "2" gives 2, but "2x" or a 2 followed by a newline gives 1. The
// limit leaves out 0xFFFFFFFF, which Windows uses for "no console session".
DWORD ParseSession(const char* text) {
    if (text == nullptr || *text == '\0') return kDefaultSession;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return (*end == '\0' && value <= 0xFFFFFFFEul) ? static_cast<DWORD>(value) : kDefaultSession;
}

}  // namespace

namespace qv::process {

DWORD CurrentSessionId() { return ParseSession(std::getenv(kSessionVariable)); }

// Writes a temporary file and renames it over the real one, so a reader finds either the old
// number or the new one, never part of it. The pid in the name keeps two writing processes apart.
bool SetActiveConsoleSession(DWORD sessionId) {
    const std::string path = ConsoleSessionPath();
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = std::to_string(sessionId);
    // A short write counts as a failure; the temporary file is then removed and the previous
    // number stays in force.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace qv::process

DWORD WTSGetActiveConsoleSessionId() {
    const int fd = ::open(ConsoleSessionPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kDefaultSession;
    // The largest number has ten digits and fits. One byte is never read into, so the zero fill
    // always ends the text for ParseSession.
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    return n > 0 ? ParseSession(text) : kDefaultSession;
}

BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
    if (sessionId == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Its own number comes from the live environment, while /proc shows another process's
    // environment as it was at the start.
    if (processId == GetCurrentProcessId()) {
        *sessionId = qv::process::CurrentSessionId();
        return TRUE;
    }
    const auto pid = static_cast<pid_t>(processId);
    // Tested first so that a pid without a process reports a bad parameter, while a process whose
    // environment cannot be read reports denied access.
    if (processId == 0 || !qv::process::detail::ReadProcStat(pid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto environment = qv::process::detail::ReadEnvironment(pid);
    // A process in the middle of its exec shows no environment for a moment.
    for (int retry = 0; retry < 200 && environment && environment->empty(); ++retry) {
        // One millisecond, so the 200 retries add about a fifth of a second of pauses.
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
        environment = qv::process::detail::ReadEnvironment(pid);
    }
    if (!environment) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A process started without the variable is not an error; it counts as session 1.
    const auto value = qv::process::detail::FindVariable(*environment, qv::process::kSessionVariable);
    *sessionId = ParseSession(value ? value->c_str() : nullptr);
    return TRUE;
}
