// The machine's table of file opens: one file under the run folder, mapped
// shared by every process of the machine root, so a share check costs no
// system call. A process-shared robust mutex in the file guards it; a process
// that dies holding the mutex leaves it to the next taker, which recounts.
// Entries live in an open-addressed hash on the file identity.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qv::files {

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
};
inline bool operator==(const FileKey& a, const FileKey& b) { return a.device == b.device && a.inode == b.inode; }

// One open (fixed layout in the shared file).
struct OpenEntry {
    std::uint32_t state = 0;  // see open_file_table.cpp
    std::int32_t pid = 0;
    std::uint32_t access = 0;
    std::uint32_t share = 0;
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

    // Takes and gives back the table's lock. False with the last error set.
    bool Lock();
    void Unlock();

    // Under the lock. Calls `visit` for each entry of `key` until it returns
    // false; `visit` may Erase the entry it is given.
    template <class Visit>
    void ForEach(const FileKey& key, Visit visit);
    // Under the lock. False with ERROR_TOO_MANY_OPEN_FILES when the table is
    // full even after the entries of gone processes were dropped. `slot`
    // receives where the entry went, a hint for SlotIfUsed: a later rebuild
    // may move it.
    bool Insert(const FileKey& key, const OpenEntry& entry, std::uint32_t* slot);
    void Erase(OpenEntry* entry);
    // Under the lock. The entry in `slot` if it is in use, else null.
    OpenEntry* SlotIfUsed(std::uint32_t slot) {
        OpenEntry& e = entries_[slot & mask_];
        return IsUsed(e) ? &e : nullptr;
    }

private:
    explicit OpenFileTable(void* memory);

    std::uint32_t SlotOf(const FileKey& key) const;
    bool IsUsed(const OpenEntry& e) const;
    bool IsEmpty(const OpenEntry& e) const;
    static bool Matches(const OpenEntry& e, const FileKey& key) {
        return e.device == static_cast<std::uint64_t>(key.device) && e.inode == static_cast<std::uint64_t>(key.inode);
    }
    std::uint32_t Place(const FileKey& key, const OpenEntry& entry);
    void Recount();
    void DropGoneAndRebuild();

    OpenTableHeader* header_;
    OpenEntry* entries_;
    std::uint32_t mask_;
};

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
