// A process killed by TerminateProcess leaves the code it was given in the run
// folder (processes/<pid>-<start time>), since a killed process cannot report
// an exit code of its own and only its parent sees its status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "process_object.h"
#include "win/machine.h"

namespace qv::process::detail {

namespace {

constexpr const char* kRecordFolder = "/processes";

}  // namespace

std::string TerminationRecordPath(pid_t pid, unsigned long long startTime) {
    return qv::machine::RunFolder() + kRecordFolder + "/" + std::to_string(pid) + "-" + std::to_string(startTime);
}

void WriteTerminationRecord(const std::string& path, DWORD code) {
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = std::to_string(code);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // Renamed whole, so a reader never sees half a number.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

std::optional<DWORD> ReadTerminationRecord(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[16] = {};
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

}  // namespace qv::process::detail
