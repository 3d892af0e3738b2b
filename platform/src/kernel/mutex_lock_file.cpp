/*
 * Carries a named mutex across processes with byte-range locks on one file per escaped name. Join
 * decides who creates the mutex by trying for the holders' byte exclusively: the winner resets the
 * mark and then shares the byte, while the others wait to share it. After that, an owner calls
 * TryTakeOwnership, reads PreviousOwnerAbandoned, and only then calls MarkOwned, which overwrites
 * the mark. ReleaseOwnership ends the cycle. The owns_ flag has no lock of its own, so calls on
 * one object must be serialized by the caller.
 */
#include "mutex_lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "win/machine.h"
#include "win/utf.h"

namespace qv::detail {
namespace {

constexpr off_t kHoldersByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr off_t kMarkByte = 8;
// Longest escaped name kept whole; longer ones end in a hash.
constexpr std::size_t kMaxNameLength = 180;
// A creator holds the holders' byte exclusively only while it sets the file
// up; joiners wait this long at most for it.
constexpr auto kJoinLimit = std::chrono::seconds(5);

// Does not block: a conflicting lock makes it fail with errno set. Locking a byte this descriptor
// already holds converts the lock, which is how Join goes from exclusive to shared.
bool Lock(int fd, short type, off_t byte) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Probes with a write lock because that conflicts with shared and exclusive holds alike. Locks of
// this same open file do not count, and a failed probe reads as not locked.
bool IsLockedByOthers(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

// POSIX lets a conflicting lock be reported with either code.
bool IsContention(int error) { return error == EAGAIN || error == EACCES; }

DWORD FromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case ENOSPC: return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        default: return ERROR_INVALID_FUNCTION;
    }
}

void WriteMark(int fd, char mark) {
    // A failed write only loses the abandonment hint, never the lock.
    [[maybe_unused]] ssize_t written = ::pwrite(fd, &mark, 1, kMarkByte);
}

// Shared hold of the holders' byte, waiting out a creator that is setting up.
bool JoinShared(int fd) {
    const auto limit = std::chrono::steady_clock::now() + kJoinLimit;
    while (!Lock(fd, F_RDLCK, kHoldersByte)) {
        // An error other than contention ends the wait at once, since retrying would not cure it.
        if (!IsContention(errno) || std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Turns a name into one path component: "A\b c" becomes "A%5Cb%20c". A slash is escaped, so a name
// cannot leave the folder, and so is the percent sign, so "%5C" and "\" give different files.
std::string Escape(const std::u16string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : ToUtf8(name)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    if (out.size() > kMaxNameLength) {
        // The hash is computed before the cut, so names that differ only past the limit still get
        // different hashes, barring a collision. The result has 180 + 1 + 16 = 197 characters, and
        // its '~' cannot occur in an unshortened name.
        std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a: stable across processes
        for (unsigned char c : out) hash = (hash ^ c) * 0x100000001b3ULL;
        out.resize(kMaxNameLength);
        out += '~';
        for (int shift = 60; shift >= 0; shift -= 4) out += hex[(hash >> shift) & 0xF];
    }
    return out;
}

}  // namespace

std::string MutexLockFile::PathFor(const std::u16string& name) {
    return qv::machine::RunFolder() + "/objects/" + Escape(name) + ".lock";
}

std::unique_ptr<MutexLockFile> MutexLockFile::Join(const std::u16string& name, bool create, bool ownIfCreated,
                                                   bool* existed) {
    const std::string folder = qv::machine::RunFolder() + "/objects";
    // An existing folder is the usual case. Only the last level is made, so the run folder must
    // already exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(FromErrno(errno));
        return nullptr;
    }
    const int fd = ::open(PathFor(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(FromErrno(errno));
        return nullptr;
    }
    // From here on the object owns the descriptor, so each early return closes it and drops its
    // locks.
    std::unique_ptr<MutexLockFile> file(new MutexLockFile(fd));

    if (!create) {
        // The file's presence proves nothing, as files are not deleted here and the open above may
        // have just made this one. Only a lock on the holders' byte shows a living mutex.
        if (!IsLockedByOthers(fd, kHoldersByte)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
    } else if (Lock(fd, F_WRLCK, kHoldersByte)) {
        // Nobody holds the name: this process makes the mutex.
        *existed = false;
        // A previous owner may have died and left '1'. The mark is cleared while joiners are still
        // shut out, so that none reads the stale value.
        WriteMark(fd, '0');
        // Ownership is taken before the holders' byte is shared, or a joiner could get it first.
        if (ownIfCreated && file->TryTakeOwnership()) file->MarkOwned();
        if (!Lock(fd, F_RDLCK, kHoldersByte)) {  // converting one's own lock does not wait
            SetLastError(FromErrno(errno));
            return nullptr;
        }
        return file;
    } else if (!IsContention(errno)) {
        SetLastError(FromErrno(errno));
        return nullptr;
    }
    if (existed) *existed = true;
    if (!JoinShared(fd)) {
        SetLastError(ERROR_TIMEOUT);
        return nullptr;
    }
    return file;
}

MutexLockFile::~MutexLockFile() { ::close(fd_); }

bool MutexLockFile::TryTakeOwnership() {
    // Once held, further calls succeed without touching the file.
    if (!owns_) owns_ = Lock(fd_, F_WRLCK, kOwnerByte);
    return owns_;
}

bool MutexLockFile::PreviousOwnerAbandoned() const {
    char mark = '0';
    // A file too short to have the mark byte reads as not abandoned.
    return ::pread(fd_, &mark, 1, kMarkByte) == 1 && mark == '1';
}

void MutexLockFile::MarkOwned() { WriteMark(fd_, '1'); }

void MutexLockFile::ReleaseOwnership(bool clean) {
    if (!owns_) return;
    // The mark is written before unlocking; afterwards it could overwrite the '1' of the next
    // owner.
    if (clean) WriteMark(fd_, '0');
    Lock(fd_, F_UNLCK, kOwnerByte);
    owns_ = false;
}

}  // namespace qv::detail
