// The machine-wide table of file opens that makes CreateFileW share modes hold
// between processes (open_file_table.h holds the shared memory). Records of
// processes that have gone (dead, zombie, or a reused pid with another start
// time) are dropped when they stand in the way, so a crash never blocks later
// opens. See docs/platform-files.md.
#pragma once

#include <cstdint>

#include "open_file_table.h"
#include "win/types.h"

namespace qv::files {

// Access as it matters to sharing, in the bits of the matching share flags.
constexpr DWORD kShareAccessRead = 0x1;    // FILE_SHARE_READ
constexpr DWORD kShareAccessWrite = 0x2;   // FILE_SHARE_WRITE
constexpr DWORD kShareAccessDelete = 0x4;  // FILE_SHARE_DELETE
constexpr DWORD kShareAll = 0x7;

// Reduces a CreateFileW access mask to the three kinds above.
DWORD ShareAccessOf(DWORD desiredAccess);

// Holds the table's lock while alive, for one check-and-change (one or two
// files). Not copyable.
class ShareTableLock {
public:
    ShareTableLock() = default;
    ~ShareTableLock();
    ShareTableLock(const ShareTableLock&) = delete;
    ShareTableLock& operator=(const ShareTableLock&) = delete;

    // False with the last error set when the table cannot be used.
    bool Acquire();
    // The same for a table already known (the one an open was added to).
    // Both wait for the lock at most OpenFileTable::LockPatience().
    bool Acquire(OpenFileTable* table);
    // For a close, which waits as long as the lock is held (see
    // OpenFileTable::LockWithoutLimit).
    bool AcquireWithoutLimit(OpenFileTable* table);
    OpenFileTable* Table() const { return table_; }

    // The Windows rule: every existing open of the file must share what the
    // new one asks for, and the new one must share what every existing open
    // holds. Opens without read, write or delete access take no part.
    bool Admits(const FileKey& key, DWORD access, DWORD share);

    // Admits and Add in one probe of the table: false with the last error
    // set (ERROR_SHARING_VIOLATION when refused).
    bool AddIfAdmitted(const FileKey& key, const OpenEntry& record, std::uint32_t* slot, std::uint64_t* tag);
    // False with the last error set when the table is full. `slot` receives
    // a hint for Remove, `tag` what Release needs.
    bool Add(const FileKey& key, const OpenEntry& record, std::uint32_t* slot, std::uint64_t* tag = nullptr);
    // `slot`: where the record was added; looked at first.
    void Remove(const FileKey& key, const OpenEntry& record, std::uint32_t slot);

private:
    // Whether `existing` lets the open in; a record of a gone process that
    // stands in the way is erased.
    bool Allows(OpenEntry& existing, DWORD access, DWORD share);

    OpenFileTable* table_ = nullptr;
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
    // Removes the record, without the table's lock unless a rebuild moved
    // it; safe to call twice.
    void End();

private:
    FileKey key_;
    OpenEntry record_;
    std::uint32_t slot_ = 0;
    std::uint64_t tag_ = 0;
    // The table the record went to: the root may change before the close.
    OpenFileTable* table_ = nullptr;
};

// A record for a new open by this process.
OpenEntry NewRecord(DWORD access, DWORD share);

}  // namespace qv::files
