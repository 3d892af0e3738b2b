/*
 * Keeps a process-wide list that pairs a file's stamp with the instance number read from that
 * file. Database::Acquire stamps the path before and after opening it, asks CheckedInstance, and
 * on a miss checks the schema, reads the number and calls RememberChecked. Both list functions
 * take the same lock. Entries are never removed: a file made anew has another stamp, so its old
 * entry just stops matching.
 */
#include "checked_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace qv::registry {
namespace {

std::mutex g_checkedLock;
// Never freed: threads may still open connections while statics are destroyed.
std::vector<std::pair<FileStamp, std::int64_t>>* g_checked = nullptr;

}  // namespace

bool StampOf(const std::string& path, FileStamp* stamp) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) return false;
    // statx can succeed without filling every field asked for; stx_mask tells which ones it did.
    if (!(info.stx_mask & STATX_BTIME)) return false;
    // Major number in the high 32 bits, minor in the low: 8 and 1 give 0x800000001.
    stamp->device = (static_cast<unsigned long long>(info.stx_dev_major) << 32) | info.stx_dev_minor;
    stamp->inode = info.stx_ino;
    stamp->bornSeconds = info.stx_btime.tv_sec;
    stamp->bornNanoseconds = info.stx_btime.tv_nsec;
    return true;
}

bool CheckedInstance(const FileStamp& stamp, std::int64_t* instance) {
    std::lock_guard<std::mutex> guard(g_checkedLock);
    if (!g_checked) return false;
    auto found = std::find_if(g_checked->begin(), g_checked->end(),
                              [&](const auto& entry) { return entry.first == stamp; });
    if (found == g_checked->end()) return false;
    *instance = found->second;
    return true;
}

void RememberChecked(const FileStamp& stamp, std::int64_t instance) {
    std::lock_guard<std::mutex> guard(g_checkedLock);
    if (!g_checked) g_checked = new std::vector<std::pair<FileStamp, std::int64_t>>;
    // Two threads may both miss and check the same file, since the lock is not held between lookup
    // and insert; the second one adds nothing.
    for (const auto& entry : *g_checked)
        if (entry.first == stamp) return;
    g_checked->emplace_back(stamp, instance);
}

}  // namespace qv::registry
