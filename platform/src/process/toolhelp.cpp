// Tool-help process snapshots over /proc.
#include <algorithm>
#include <mutex>
#include <vector>

#include "proc_files.h"
#include "win/casefold.h"
#include "win/detail/handle_table.h"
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
    for (pid_t pid : qv::process::detail::ListProcesses()) {
        const auto stat = qv::process::detail::ReadProcStat(pid);
        if (!stat) continue;  // ended meanwhile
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
