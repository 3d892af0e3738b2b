// Tool-help process snapshots over /proc.
#include <algorithm>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "proc_files.h"
#include "win/casefold.h"
#include "win/detail/handle_table.h"
#include "win/machine.h"
#include "win/tlhelp32.h"
#include "win/utf.h"

namespace {

class Snapshot : public qv::detail::KernelObject {
public:
    std::vector<PROCESSENTRY32W> entries;
    std::mutex mutex;
    std::size_t next = 0;
};

std::u16string ImageName(const qv::process::detail::ProcStat& stat) {
    const std::string path = qv::process::detail::ReadExecutablePath(stat.pid);
    std::u16string name;
    if (!path.empty()) {
        name = qv::ToUtf16(path.substr(path.rfind('/') + 1));
    } else {
        name = qv::ToUtf16(stat.command);  // kernel threads, other users' processes
    }
    if (name.size() < 4 || !qv::EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".exe"))
        name += u".exe";
    return name;
}

// The machine a process belongs to: its QV_MACHINE_ROOT without trailing
// slashes, empty for the default machine.
std::string NormalizedRoot(const char* root) {
    std::string text = root != nullptr ? root : "";
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The root a process started with. The caller's own is its current one (its
// start-up environment may name another: tests switch roots).
std::optional<std::string> StartedOn(pid_t pid, const std::string& callersMachine) {
    if (pid == ::getpid()) return callersMachine;
    const auto environment = qv::process::detail::ReadEnvironment(pid);
    if (!environment) return std::nullopt;
    const auto root = qv::process::detail::FindVariable(*environment, qv::machine::kRootVariable);
    return NormalizedRoot(root ? root->c_str() : nullptr);
}

std::string MachineOf(const qv::process::detail::ProcStat& stat, const std::string& callersMachine) {
    // An ended process that is not reaped yet has no environment left: it
    // stays on its parent's machine, as does anything else we cannot read.
    std::optional<std::string> machine;
    if (!stat.zombie) machine = StartedOn(stat.pid, callersMachine);
    if (!machine && stat.parent > 0) machine = StartedOn(stat.parent, callersMachine);
    return machine.value_or(std::string());
}

BOOL Walk(HANDLE handle, LPPROCESSENTRY32W entry, bool first) {
    auto snapshot = qv::detail::LookupHandleAs<Snapshot>(handle);
    if (!snapshot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(snapshot->mutex);
    if (first) snapshot->next = 0;
    if (snapshot->next >= snapshot->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = snapshot->entries[snapshot->next++];
    return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if ((flags & TH32CS_SNAPPROCESS) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<Snapshot>();
    // Each machine root is a machine of its own: processes of other roots
    // (other tests, the user's own programs) are not listed.
    const std::string machine = NormalizedRoot(std::getenv(qv::machine::kRootVariable));
    for (pid_t pid : qv::process::detail::ListProcesses()) {
        const auto stat = qv::process::detail::ReadProcStat(pid);
        if (!stat) continue;  // ended meanwhile
        if (MachineOf(*stat, machine) != machine) continue;
        PROCESSENTRY32W entry;
        entry.th32ProcessID = static_cast<DWORD>(pid);
        entry.th32ParentProcessID = static_cast<DWORD>(stat->parent);
        entry.cntThreads = stat->threads;
        const std::u16string name = ImageName(*stat);
        const std::size_t length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
        std::copy_n(name.begin(), length, entry.szExeFile);
        entry.szExeFile[length] = 0;
        snapshot->entries.push_back(entry);
    }
    SetLastError(ERROR_SUCCESS);
    return qv::detail::InsertHandle(std::move(snapshot));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Walk(snapshot, entry, true); }

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Walk(snapshot, entry, false); }
