#include "share_table.h"

#include <fcntl.h>
#include <pthread.h>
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

constexpr std::size_t kUsualRecords = 16;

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

// The process's pid and start time, read once and again in a forked child
// (an open costs no getpid call then). Threads racing to fill them in store
// the same values.
struct Self {
    pid_t pid = 0;
    std::uint64_t startTime = 0;
};
std::atomic<bool> g_selfKnown{false};
std::atomic<pid_t> g_selfPid{0};
std::atomic<std::uint64_t> g_selfStart{0};

void ForgetSelf() { g_selfKnown.store(false, std::memory_order_release); }

Self OwnProcess() {
    if (!g_selfKnown.load(std::memory_order_acquire)) {
        static std::once_flag atFork;
        std::call_once(atFork, [] { ::pthread_atfork(nullptr, nullptr, &ForgetSelf); });
        const pid_t pid = ::getpid();
        std::uint64_t start = 0;
        char state = 0;
        ReadProcessStat(pid, &start, &state);
        g_selfPid.store(pid, std::memory_order_relaxed);
        g_selfStart.store(start, std::memory_order_relaxed);
        g_selfKnown.store(true, std::memory_order_release);
    }
    return Self{g_selfPid.load(std::memory_order_relaxed), g_selfStart.load(std::memory_order_relaxed)};
}

bool IsAlive(const ShareRecord& record) {
    const Self self = OwnProcess();
    if (record.pid == self.pid) return record.startTime == self.startTime;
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
// (tests switch roots), so an open does not pay for creating folders. The
// cache is never destroyed: a thread still writing files while the process
// exits (a logger that was not shut down) must not meet a destroyed string.
std::string SharesFolder() {
    struct Cache {
        std::mutex lock;
        std::string rootSetting;
        std::string folder;
    };
    static Cache* const cache = new Cache;
    const char* setting = std::getenv(qv::machine::kRootVariable);
    const std::string current = setting ? setting : "";
    std::lock_guard<std::mutex> guard(cache->lock);
    if (cache->folder.empty() || current != cache->rootSetting) {
        cache->folder = qv::machine::RunFolder() + "/shares";
        cache->rootSetting = current;
    }
    return cache->folder;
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
    const Self self = OwnProcess();
    ShareRecord record;
    record.pid = self.pid;
    record.access = access & kShareAll;
    record.share = share & kShareAll;
    record.startTime = self.startTime;
    record.openId = nextOpenId.fetch_add(1, std::memory_order_relaxed);
    return record;
}

bool ShareLock::Acquire(const std::string& lockPath) {
    // A lock file removed (under its lock) while we waited for it: start
    // again with the file now at the path.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = OpenLockFile(lockPath);
        if (fd < 0) return qv::detail::FailFromErrno(lockPath);
        if (!Lock(fd, lockPath)) return false;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return qv::detail::FailFromErrno(path_);
        if (st.st_nlink > 0) return st.st_size == 0 || Load();
        ::close(fd_);
        fd_ = -1;
    }
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
}

bool ShareLock::AcquireOpen(int fd, const std::string& lockPath) { return Lock(fd, lockPath) && Load(); }

bool ShareLock::Lock(int fd, const std::string& lockPath) {
    fd_ = fd;
    path_ = lockPath;
    int rc;
    do rc = ::flock(fd_, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return qv::detail::FailFromErrno(path_);
    return true;
}

bool ShareLock::Load() {
    // One read covers the usual few opens; a longer table is read whole.
    std::size_t room = kUsualRecords;
    ssize_t got;
    for (;;) {
        records_.resize(room);
        got = ::pread(fd_, records_.data(), room * sizeof(ShareRecord), 0);
        if (got < 0) return qv::detail::FailFromErrno(path_);
        if (static_cast<std::size_t>(got) < room * sizeof(ShareRecord)) break;
        room *= 4;
    }
    storedBytes_ = static_cast<std::size_t>(got);
    records_.resize(storedBytes_ / sizeof(ShareRecord));
    // A partial record left by a writer that died mid-write.
    if (storedBytes_ % sizeof(ShareRecord)) dirty_ = true;
    const auto gone = std::remove_if(records_.begin(), records_.end(),
                                     [](const ShareRecord& r) { return !IsAlive(r); });
    if (gone != records_.end()) {
        records_.erase(gone, records_.end());
        dirty_ = true;
    }
    return true;
}

void ShareLock::Store() {
    if (!dirty_) return;
    const std::size_t bytes = records_.size() * sizeof(ShareRecord);
    if (bytes && ::pwrite(fd_, records_.data(), bytes, 0) != static_cast<ssize_t>(bytes)) return;
    if (bytes < storedBytes_) (void)::ftruncate(fd_, static_cast<off_t>(bytes));
    storedBytes_ = bytes;
    dirty_ = false;
}

int ShareLock::Detach() {
    Store();
    ::flock(fd_, LOCK_UN);
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

ShareLock::~ShareLock() {
    if (fd_ < 0) return;
    if (records_.empty() && fileGone_)
        ::unlink(path_.c_str());
    else
        Store();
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
    lockFd_ = lock.Detach();
    active_ = true;
    return true;
}

void ShareRegistration::End(bool fileGone) {
    if (!active_) return;
    active_ = false;
    ShareLock lock;
    const int fd = lockFd_;
    lockFd_ = -1;
    if (!lock.AcquireOpen(fd, lockPath_)) return;
    lock.Remove(record_);
    if (fileGone) lock.FileGone();
}

}  // namespace qv::files
