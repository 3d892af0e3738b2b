#include "share_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win/detail/posix_file.h"
#include "win/file.h"
#include "win/machine.h"

namespace qv::files {
namespace {

// Start time (clock ticks since boot) and state of a process, from
// /proc/<pid>/stat. False when the process does not exist.
bool ReadProcessStat(pid_t pid, std::uint64_t* startTime, char* state) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The command name may hold spaces and parentheses: fields restart after
    // the last ')'. Field 3 is the state, field 22 the start time.
    const char* p = std::strrchr(text, ')');
    if (!p) return false;
    ++p;
    int field = 2;
    const char* token = nullptr;
    while (*p && field < 22) {
        while (*p == ' ') ++p;
        token = p;
        ++field;
        if (field == 3) *state = *token;
        while (*p && *p != ' ') ++p;
    }
    if (field != 22 || !token) return false;
    *startTime = std::strtoull(token, nullptr, 10);
    return true;
}

std::uint64_t OwnStartTime() {
    // Cached per pid: a forked child must not reuse its parent's value.
    static std::atomic<pid_t> cachedPid{0};
    static std::atomic<std::uint64_t> cachedStart{0};
    const pid_t self = ::getpid();
    if (cachedPid.load(std::memory_order_acquire) == self) return cachedStart.load(std::memory_order_relaxed);
    std::uint64_t start = 0;
    char state = 0;
    ReadProcessStat(self, &start, &state);
    cachedStart.store(start, std::memory_order_relaxed);
    cachedPid.store(self, std::memory_order_release);
    return start;
}

bool IsAlive(const ShareRecord& record) {
    if (record.pid == ::getpid()) return record.startTime == OwnStartTime();
    std::uint64_t start = 0;
    char state = 0;
    if (!ReadProcessStat(record.pid, &start, &state)) return false;
    // A zombie has closed all its files already.
    return start == record.startTime && state != 'Z' && state != 'X';
}

bool SameRecord(const ShareRecord& a, const ShareRecord& b) {
    return a.pid == b.pid && a.startTime == b.startTime && a.openId == b.openId;
}

// <run folder>/shares, looked up again only when the machine root changes
// (tests switch roots), so an open does not pay for creating folders.
std::string SharesFolder() {
    static std::mutex lock;
    static std::string cachedRootSetting;
    static std::string cachedFolder;
    const char* setting = std::getenv(qv::machine::kRootVariable);
    const std::string current = setting ? setting : "";
    std::lock_guard<std::mutex> guard(lock);
    if (cachedFolder.empty() || current != cachedRootSetting) {
        cachedFolder = qv::machine::RunFolder() + "/shares";
        cachedRootSetting = current;
    }
    return cachedFolder;
}

int OpenLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT) {
        // The run folder went away (or was never made under this root).
        const std::string folder = qv::detail::ParentFolder(path);
        ::mkdir(qv::detail::ParentFolder(folder).c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    return fd;
}

}  // namespace

DWORD ShareAccessOf(DWORD desiredAccess) {
    DWORD access = 0;
    if (desiredAccess & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE))
        access |= kShareAccessRead;
    if (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) access |= kShareAccessWrite;
    if (desiredAccess & (DELETE | GENERIC_ALL)) access |= kShareAccessDelete;
    return access;
}

std::string ShareLockPath(const FileKey& key) {
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx", static_cast<unsigned long long>(key.device),
                  static_cast<unsigned long long>(key.inode));
    return SharesFolder() + name;
}

ShareRecord NewRecord(DWORD access, DWORD share) {
    static std::atomic<std::uint64_t> nextOpenId{1};
    ShareRecord record;
    record.pid = ::getpid();
    record.access = access & kShareAll;
    record.share = share & kShareAll;
    record.startTime = OwnStartTime();
    record.openId = nextOpenId.fetch_add(1, std::memory_order_relaxed);
    return record;
}

bool ShareLock::Acquire(const std::string& lockPath) {
    path_ = lockPath;
    // The holder of the last record removes the file under the lock; a
    // waiter that then gets the lock of the removed file starts again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = OpenLockFile(path_);
        if (fd < 0) return qv::detail::FailFromErrno(path_);
        int rc;
        do rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        struct stat st {};
        if (rc != 0 || ::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            SetLastError(qv::detail::FileErrorFromErrno(error, path_));
            return false;
        }
        if (st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        const std::size_t count = static_cast<std::size_t>(st.st_size) / sizeof(ShareRecord);
        records_.resize(count);
        const ssize_t want = static_cast<ssize_t>(count * sizeof(ShareRecord));
        if (count && ::pread(fd_, records_.data(), static_cast<std::size_t>(want), 0) != want) {
            records_.clear();
            dirty_ = true;
        }
        const auto gone = std::remove_if(records_.begin(), records_.end(),
                                         [](const ShareRecord& r) { return !IsAlive(r); });
        if (gone != records_.end()) {
            records_.erase(gone, records_.end());
            dirty_ = true;
        }
        // A partial record left by a writer that died mid-write.
        if (static_cast<std::size_t>(st.st_size) % sizeof(ShareRecord)) dirty_ = true;
        return true;
    }
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
}

ShareLock::~ShareLock() {
    if (fd_ < 0) return;
    if (records_.empty()) {
        ::unlink(path_.c_str());
    } else if (dirty_) {
        const std::size_t bytes = records_.size() * sizeof(ShareRecord);
        if (::pwrite(fd_, records_.data(), bytes, 0) == static_cast<ssize_t>(bytes))
            (void)::ftruncate(fd_, static_cast<off_t>(bytes));
    }
    ::close(fd_);  // releases the flock
}

bool ShareLock::Admits(DWORD access, DWORD share) const {
    access &= kShareAll;
    if (access == 0) return true;
    for (const ShareRecord& r : records_) {
        if (r.access == 0) continue;
        if ((access & ~r.share) != 0 || (r.access & ~share) != 0) return false;
    }
    return true;
}

void ShareLock::Add(const ShareRecord& record) {
    records_.push_back(record);
    dirty_ = true;
}

void ShareLock::Remove(const ShareRecord& record) {
    const auto it = std::find_if(records_.begin(), records_.end(),
                                 [&](const ShareRecord& r) { return SameRecord(r, record); });
    if (it == records_.end()) return;
    records_.erase(it);
    dirty_ = true;
}

bool ShareLockPair::Acquire(const FileKey& first, const FileKey& second) {
    if (first == second) {
        first_ = second_ = &a_;
        return a_.Acquire(ShareLockPath(first));
    }
    const bool firstIsLower = first < second;
    if (!a_.Acquire(ShareLockPath(firstIsLower ? first : second))) return false;
    if (!b_.Acquire(ShareLockPath(firstIsLower ? second : first))) return false;
    first_ = firstIsLower ? &a_ : &b_;
    second_ = firstIsLower ? &b_ : &a_;
    return true;
}

bool ShareRegistration::Begin(const FileKey& key, DWORD access, DWORD share) {
    End();
    ShareLock lock;
    const std::string path = ShareLockPath(key);
    if (!lock.Acquire(path)) return false;
    if (!lock.Admits(access, share)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    record_ = NewRecord(access, share);
    lock.Add(record_);
    lockPath_ = path;
    active_ = true;
    return true;
}

void ShareRegistration::End() {
    if (!active_) return;
    active_ = false;
    ShareLock lock;
    if (lock.Acquire(lockPath_)) lock.Remove(record_);
}

}  // namespace qv::files
