/*
 * Decides whether a new open may coexist with the recorded ones and keeps its record for as long
 * as it lives. ShareRegistration::Begin takes the table lock, builds a record and adds it in the
 * same probe that checks for conflicts; End releases it by slot and tag, and takes the lock only
 * when that fails. Records of gone processes are erased when they conflict with a new open.
 */
#include "share_table.h"

#include <atomic>
#include <utility>

#include "process_identity.h"
#include "win/detail/posix_file.h"
#include "win/file.h"

namespace qv::files {
namespace {

bool SameRecord(const OpenEntry& a, const OpenEntry& b) {
    // Open ids are counted separately in each process, so an id identifies a record only together
    // with the pid and start time.
    return a.pid == b.pid && a.startTime == b.startTime && a.openId == b.openId;
}

bool Conflicts(const OpenEntry& existing, DWORD access, DWORD share) {
    if (existing.access == 0) return false;
    // Checked both ways. If the existing open reads and shares read (1, 1), a writer fails the
    // first test (2 & ~1), and a reader sharing only write fails the second (1 & ~2).
    return (access & ~existing.share) != 0 || (existing.access & ~share) != 0;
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

OpenEntry NewRecord(DWORD access, DWORD share) {
    static std::atomic<std::uint64_t> nextOpenId{1};
    const ProcessIdentity self = OwnProcess();
    OpenEntry record;
    record.pid = self.pid;
    record.access = access & kShareAll;
    record.share = share & kShareAll;
    record.startTime = self.startTime;
    record.openId = nextOpenId.fetch_add(1, std::memory_order_relaxed);
    return record;
}

bool ShareTableLock::Acquire() { return Acquire(OpenFileTable::ForCurrentRoot()); }

bool ShareTableLock::Acquire(OpenFileTable* table) {
    if (!table || !table->Lock()) return false;
    // Set only once the lock is held, since the destructor unlocks whatever table_ points to.
    table_ = table;
    return true;
}

bool ShareTableLock::AcquireWithoutLimit(OpenFileTable* table) {
    if (!table || !table->LockWithoutLimit()) return false;
    table_ = table;
    return true;
}

ShareTableLock::~ShareTableLock() {
    if (table_) table_->Unlock();
}

bool ShareTableLock::Allows(OpenEntry& existing, DWORD access, DWORD share) {
    if (!Conflicts(existing, access, share)) return true;
    // Only a record that stands in the way costs a look at its process.
    if (IsAlive(ProcessIdentity{existing.pid, existing.startTime})) return false;
    table_->Erase(&existing);
    return true;
}

bool ShareTableLock::Admits(const FileKey& key, DWORD access, DWORD share) {
    access &= kShareAll;
    share &= kShareAll;
    if (access == 0) return true;
    bool admitted = true;
    // The assignment is also the callback's result: the walk has to end at the first false, or a
    // later record could turn `admitted` back to true.
    table_->ForEach(key, [&](OpenEntry& existing) { return admitted = Allows(existing, access, share); });
    return admitted;
}

bool ShareTableLock::AddIfAdmitted(const FileKey& key, const OpenEntry& record, std::uint32_t* slot,
                                   std::uint64_t* tag) {
    const DWORD access = record.access, share = record.share;
    const auto result = table_->InsertIfAdmitted(
        key, record, [&](OpenEntry& existing) { return access == 0 || Allows(existing, access, share); }, slot, tag);
    return result == OpenFileTable::AddResult::kAdded ||
           (result == OpenFileTable::AddResult::kRefused && qv::detail::Fail(ERROR_SHARING_VIOLATION));
}

bool ShareTableLock::Add(const FileKey& key, const OpenEntry& record, std::uint32_t* slot, std::uint64_t* tag) {
    return table_->Insert(key, record, slot, tag);
}

void ShareTableLock::Remove(const FileKey& key, const OpenEntry& record, std::uint32_t slot) {
    // The slot is only a hint and may hold another open's record by now, so the identity is
    // compared before erasing; otherwise the record is searched for by key.
    if (OpenEntry* added = table_->SlotIfUsed(slot); added && SameRecord(*added, record)) {
        table_->Erase(added);
        return;
    }
    table_->ForEach(key, [&](OpenEntry& existing) {
        if (!SameRecord(existing, record)) return true;
        table_->Erase(&existing);
        return false;
    });
}

bool ShareRegistration::Begin(const FileKey& key, DWORD access, DWORD share) {
    End();
    ShareTableLock lock;
    if (!lock.Acquire()) return false;
    const OpenEntry record = NewRecord(access, share);
    // Others would take such a record for a gone process's and ignore it.
    if (record.startTime == kUnknownStart) return qv::detail::Fail(ERROR_TOO_MANY_OPEN_FILES);
    if (!lock.AddIfAdmitted(key, record, &slot_, &tag_)) return false;
    // Reached only after the record is in the table. A failed Begin leaves table_ null, so End has
    // nothing to undo.
    key_ = key;
    record_ = record;
    table_ = lock.Table();
    return true;
}

void ShareRegistration::End() {
    // Clearing table_ first makes a second End do nothing.
    OpenFileTable* table = std::exchange(table_, nullptr);
    if (!table || table->Release(slot_, tag_)) return;
    ShareTableLock lock;
    // Waits without limit because a record left behind would still belong to a live process and go
    // on refusing conflicting opens.
    if (lock.AcquireWithoutLimit(table)) lock.Remove(key_, record_, slot_);
}

}  // namespace qv::files
