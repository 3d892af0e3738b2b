// The machine-wide table of file opens that makes CreateFileW share modes hold
// between processes. One small lock file per file identity (device, inode)
// under <run folder>/shares holds one record per open; an flock on it guards
// every check-and-change. Records of processes that have gone (dead, zombie,
// or a reused pid with another start time) are dropped whenever the file is
// locked, so a crash never blocks later opens. See docs/platform-files.md.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace qv::files {

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
};
inline bool operator==(const FileKey& a, const FileKey& b) { return a.device == b.device && a.inode == b.inode; }
inline bool operator<(const FileKey& a, const FileKey& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// Access as it matters to sharing, in the bits of the matching share flags.
constexpr DWORD kShareAccessRead = 0x1;    // FILE_SHARE_READ
constexpr DWORD kShareAccessWrite = 0x2;   // FILE_SHARE_WRITE
constexpr DWORD kShareAccessDelete = 0x4;  // FILE_SHARE_DELETE
constexpr DWORD kShareAll = 0x7;

// Reduces a CreateFileW access mask to the three kinds above.
DWORD ShareAccessOf(DWORD desiredAccess);

// One open as stored in the lock file (fixed size, native layout: only
// processes of this machine read it).
struct ShareRecord {
    std::int32_t pid = 0;
    std::uint32_t access = 0;
    std::uint32_t share = 0;
    std::uint32_t reserved = 0;
    std::uint64_t startTime = 0;  // of the process, to tell a reused pid apart
    std::uint64_t openId = 0;     // unique within the process
};
static_assert(sizeof(ShareRecord) == 32, "records are read back by size");

// The lock file of a file identity under the current machine root.
std::string ShareLockPath(const FileKey& key);

// Holds the flock of one file's records while alive; writes changes back (or
// removes the lock file when no open is left) when it ends. Not copyable.
class ShareLock {
public:
    ShareLock() = default;
    ~ShareLock();
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

    // Locks and reads the records, dropping those of gone processes. False
    // with the last error set when the lock file cannot be used.
    bool Acquire(const std::string& lockPath);
    // The same on a lock file this process keeps open (see Detach); takes
    // the descriptor over.
    bool AcquireOpen(int fd, const std::string& lockPath);
    // Writes the records back and unlocks, keeping the file open: returns the
    // descriptor, now owned by the caller.
    int Detach();

    // The Windows rule: every existing open must share what the new one asks
    // for, and the new one must share what every existing open holds. Opens
    // without read, write or delete access take no part.
    bool Admits(DWORD access, DWORD share) const;

    void Add(const ShareRecord& record);
    void Remove(const ShareRecord& record);

    // The file itself was deleted or replaced: drop the lock file too when no
    // open is left. Otherwise an empty lock file stays for the next open,
    // which saves creating and removing it for every open (the logger opens
    // its file for every line).
    void FileGone() { fileGone_ = true; }

private:
    bool Lock(int fd, const std::string& lockPath);
    bool Load();
    void Store();

    int fd_ = -1;
    std::string path_;
    std::vector<ShareRecord> records_;
    std::size_t storedBytes_ = 0;
    bool dirty_ = false;
    bool fileGone_ = false;
};

// Locks the records of two files in one order shared by every process (the
// same file once), for calls that touch a source and a target.
class ShareLockPair {
public:
    bool Acquire(const FileKey& first, const FileKey& second);
    ShareLock& First() { return *first_; }
    ShareLock& Second() { return *second_; }

private:
    ShareLock a_, b_;
    ShareLock* first_ = &a_;
    ShareLock* second_ = &a_;
};

// The share of one open for as long as it lives.
class ShareRegistration {
public:
    ShareRegistration() = default;
    ~ShareRegistration() { End(); }
    ShareRegistration(const ShareRegistration&) = delete;
    ShareRegistration& operator=(const ShareRegistration&) = delete;

    // Adds the open when the table admits it. False with the last error set
    // (ERROR_SHARING_VIOLATION when refused).
    bool Begin(const FileKey& key, DWORD access, DWORD share);
    // Removes the record; safe to call twice. `fileGone`: the file was
    // deleted, so its lock file may go too (see ShareLock::FileGone).
    void End(bool fileGone = false);

private:
    // The lock file stays open while the open lives, so ending it costs no
    // open and close. No other process removes it meanwhile: it holds our
    // record.
    int lockFd_ = -1;
    std::string lockPath_;
    ShareRecord record_;
    bool active_ = false;
};

// A record for a new open by this process.
ShareRecord NewRecord(DWORD access, DWORD share);

}  // namespace qv::files
