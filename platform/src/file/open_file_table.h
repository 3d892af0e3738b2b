// The machine's table of file opens: one file under the run folder, mapped
// shared by every process of the machine root, so a share check costs no
// system call. A process-shared robust mutex in the file guards it; a process
// that dies holding the mutex leaves it to the next taker, which recounts.
// Entries live in an open-addressed hash on the file identity. An open adds
// its entry under the mutex; its close ends it with one atomic operation.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace qv::files {

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
};
inline bool operator==(const FileKey& a, const FileKey& b) { return a.device == b.device && a.inode == b.inode; }

// One open (fixed layout in the shared file).
struct OpenEntry {
    // Empty, removed, or the open's tag: unique in the table's life, so the
    // owner's close can end it with one compare-and-swap, no lock (see
    // open_file_table.cpp). Changed only atomically.
    std::uint64_t state = 0;
    std::int32_t pid = 0;
    std::uint16_t access = 0;
    std::uint16_t share = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t startTime = 0;  // of the process, to tell a reused pid apart
    std::uint64_t openId = 0;     // unique within the process
};
static_assert(sizeof(OpenEntry) == 48, "the shared layout is fixed");

struct OpenTableHeader;

class OpenFileTable {
public:
    // The table of the current machine root, made on first use and mapped
    // once per root for the life of the process. Null with the last error set.
    static OpenFileTable* ForCurrentRoot();

    // Takes and gives back the table's lock. Lock waits at most
    // LockPatience(): a process stopped while it held the lock (a debugger, a
    // stop signal) would otherwise hold up every open of the machine. False
    // with the last error set (ERROR_SHARING_VIOLATION when the time ran out).
    // LockWithoutLimit is for a close, which must end its entry whatever the
    // wait: a record it left would refuse the file to others while this
    // process lives.
    bool Lock();
    bool LockWithoutLimit();
    void Unlock();
    // Held for microseconds, or for the look at each process a rebuild makes.
    static std::chrono::milliseconds LockPatience();
    // For tests; process-wide.
    static void SetLockPatience(std::chrono::milliseconds patience);

    // Under the lock. Calls `visit` for each entry of `key` until it returns
    // false; `visit` may Erase the entry it is given.
    template <class Visit>
    void ForEach(const FileKey& key, Visit visit);
    // Under the lock. False with ERROR_TOO_MANY_OPEN_FILES when the table is
    // full even after the entries of gone processes were dropped. `slot` and
    // `tag` receive where the entry went and its tag, for Release: a later
    // rebuild may move it.
    bool Insert(const FileKey& key, const OpenEntry& entry, std::uint32_t* slot, std::uint64_t* tag = nullptr);
    enum class AddResult { kAdded, kRefused, kFull };
    // Under the lock. Insert in one probe with the check before it: calls
    // `admits` for each entry of `key` until one returns false (kRefused,
    // nothing added); `admits` may Erase the entry it is given. kFull as
    // Insert fails.
    template <class Admits>
    AddResult InsertIfAdmitted(const FileKey& key, const OpenEntry& entry, Admits admits, std::uint32_t* slot,
                               std::uint64_t* tag);
    void Erase(OpenEntry* entry);
    // Under the lock. The entry in `slot` if it is in use, else null.
    OpenEntry* SlotIfUsed(std::uint32_t slot) {
        OpenEntry& e = entries_[slot & mask_];
        return IsUsed(e) ? &e : nullptr;
    }
    // Without the lock: ends the entry when `slot` still holds the one of
    // `tag`. False when a rebuild moved it: then Erase it under the lock.
    bool Release(std::uint32_t slot, std::uint64_t tag);

private:
    explicit OpenFileTable(void* memory);
    // After the lock was taken with `rc`; false with the last error set.
    bool Locked(int rc);

    std::uint32_t SlotOf(const FileKey& key) const;
    bool IsUsed(const OpenEntry& e) const;
    bool IsEmpty(const OpenEntry& e) const;
    static bool Matches(const OpenEntry& e, const FileKey& key) {
        return e.device == static_cast<std::uint64_t>(key.device) && e.inode == static_cast<std::uint64_t>(key.inode);
    }
    // Under the lock. Rebuilds when the table is nearly full; false with the
    // last error set when even that leaves no room.
    bool MakeRoom();
    std::uint32_t Place(const FileKey& key, const OpenEntry& entry, std::uint64_t tag);
    void Write(std::uint32_t slot, const FileKey& key, const OpenEntry& entry, std::uint64_t tag);
    // Under the lock. Nothing probes past an empty slot: the removed slots
    // just before `emptySlot` can become empty too.
    void EmptyRemovedBefore(std::uint32_t emptySlot);
    std::uint64_t NewTag();
    void Recount();
    void DropGoneAndRebuild();

    OpenTableHeader* header_;
    OpenEntry* entries_;
    std::uint32_t mask_;
};

template <class Admits>
OpenFileTable::AddResult OpenFileTable::InsertIfAdmitted(const FileKey& key, const OpenEntry& entry, Admits admits,
                                                         std::uint32_t* slot, std::uint64_t* tag) {
    if (!MakeRoom()) return AddResult::kFull;
    // Room left means the probe meets an empty slot.
    std::uint32_t at = SlotOf(key);
    bool freeFound = false;
    std::uint32_t free = at;
    for (std::uint32_t probed = 0; probed <= mask_; ++probed, at = (at + 1) & mask_) {
        OpenEntry& e = entries_[at];
        if (IsEmpty(e)) {
            // Closes leave removed slots behind without the lock.
            EmptyRemovedBefore(at);
            if (!freeFound) free = at;
            break;
        }
        if (IsUsed(e) && Matches(e, key) && !admits(e)) return AddResult::kRefused;
        // Removed, or erased just now.
        if (!freeFound && !IsUsed(e)) {
            freeFound = true;
            free = at;
        }
    }
    *tag = NewTag();
    Write(free, key, entry, *tag);
    *slot = free;
    return AddResult::kAdded;
}

template <class Visit>
void OpenFileTable::ForEach(const FileKey& key, Visit visit) {
    std::uint32_t slot = SlotOf(key);
    for (std::uint32_t probed = 0; probed <= mask_; ++probed, slot = (slot + 1) & mask_) {
        OpenEntry& e = entries_[slot];
        if (IsEmpty(e)) return;
        if (IsUsed(e) && Matches(e, key) && !visit(e)) return;
    }
}

}  // namespace qv::files
