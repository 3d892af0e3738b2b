/*
 * Turns the kernel's files and links under /proc into plain values, one process at a time. Nothing
 * is cached: calls open their file afresh, so two calls with one pid may describe different
 * processes if the pid was reused in between. Failures come back as nothing or as an empty value,
 * and the last error is not set. Environment reading leans on the status line to tell an
 * environment that is really empty from one that is not there yet.
 */
#include "proc_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qv::process::detail {

namespace {

// Reads until the end is reported instead of asking for the size first, because files in /proc
// show a size of zero. A read that fails midway drops what was gathered, so callers never see half
// a file.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

// A zero ends a part, so the final zero adds no empty one, while an empty part in the middle is
// kept: a, zero, zero, b, zero gives a, an empty string and b. A last part without its zero still
// counts.
std::vector<std::string> SplitAtZeros(const std::string& content) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t zero = content.find('\0', start);
        const std::size_t end = zero == std::string::npos ? content.size() : zero;
        parts.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string ProcPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

}  // namespace

std::optional<ProcStat> ReadProcStat(pid_t pid) {
    const auto content = ReadWholeFile(ProcPath(pid, "stat"));
    if (!content) return std::nullopt;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const std::size_t open = content->find('(');
    // The last parenthesis is the one that closes the name, as only a letter and numbers follow
    // it. For "7 (a) b) S 1" the name is "a) b".
    const std::size_t close = content->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcStat stat;
    stat.pid = pid;
    stat.command = content->substr(open + 1, close - open - 1);
    // An index here is the field's number in the proc manual page minus 3: the parent is field 4
    // and so fields[1], the start time is field 22 and so fields[19].
    std::vector<std::string> fields;  // fields[0] is the state (field 3)
    std::size_t at = close + 1;
    while (at < content->size()) {
        while (at < content->size() && (*content)[at] == ' ') ++at;
        const std::size_t end = content->find_first_of(" \n", at);
        const std::size_t stop = end == std::string::npos ? content->size() : end;
        if (stop > at) fields.push_back(content->substr(at, stop - at));
        at = stop + 1;
    }
    // Twenty fields are just enough for fields[19], the highest index read without a check of its
    // own. The environment's end lies further back and stays 0 if the line is shorter.
    if (fields.size() < 20) return std::nullopt;
    stat.zombie = fields[0] == "Z" || fields[0] == "X";
    stat.parent = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
    stat.threads = static_cast<unsigned>(std::strtoul(fields[17].c_str(), nullptr, 10));
    stat.startTime = std::strtoull(fields[19].c_str(), nullptr, 10);
    constexpr unsigned long kKernelThreadFlag = 0x00200000;
    stat.kernelThread = (std::strtoul(fields[6].c_str(), nullptr, 10) & kKernelThreadFlag) != 0;
    if (fields.size() > 48) stat.environmentEnd = std::strtoull(fields[48].c_str(), nullptr, 10);
    return stat;
}

std::string ReadExecutablePath(pid_t pid) {
    std::string path(256, '\0');
    const std::string link = ProcPath(pid, "exe");
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
        if (n < 0) return {};
        // readlink cuts a long path without an error and adds no terminator. A result that fills
        // the buffer may therefore be cut, and the read is repeated with 512 bytes, then 1024, and
        // so on.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    // The kernel adds this suffix once the executable's file has been unlinked, for example when
    // it was replaced during an update. Without it the path is the one the program was started
    // from.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::optional<std::vector<std::string>> ReadEnvironment(pid_t pid) {
    // Right after a vfork-style start hands control back, the child's new
    // image may not have its environment yet: it reads empty, with no end.
    constexpr int kExecTries = 200;
    // At most 200 pauses of one millisecond, so a caller can be held up for about a fifth of a
    // second before it gets nothing.
    for (int attempt = 0;; ++attempt) {
        const auto content = ReadWholeFile(ProcPath(pid, "environ"));
        if (!content) return std::nullopt;
        if (!content->empty()) return SplitAtZeros(*content);
        const auto stat = ReadProcStat(pid);
        if (!stat) return std::nullopt;
        // In these cases waiting cannot help: the emptiness is final and is returned as an empty
        // list, which callers can tell from the nothing of a failed read.
        if (stat->kernelThread || stat->zombie || stat->environmentEnd != 0) return SplitAtZeros(*content);
        if (attempt == kExecTries) return std::nullopt;
        ::usleep(1000);
    }
}

std::vector<std::string> ReadArguments(pid_t pid) {
    const auto content = ReadWholeFile(ProcPath(pid, "cmdline"));
    if (!content) return {};
    return SplitAtZeros(*content);
}

std::vector<pid_t> ListProcesses() {
    std::vector<pid_t> pids;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return pids;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        // Only names made of digits are processes; /proc also holds entries such as "self" and
        // "meminfo".
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        pids.push_back(static_cast<pid_t>(std::strtol(name, nullptr, 10)));
    }
    ::closedir(folder);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<std::string> FindVariable(const std::vector<std::string>& environment, const std::string& name) {
    // The equals sign is part of the comparison, so looking for A does not find "AB=1". The first
    // match wins.
    const std::string prefix = name + "=";
    for (const std::string& entry : environment) {
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    }
    return std::nullopt;
}

}  // namespace qv::process::detail
