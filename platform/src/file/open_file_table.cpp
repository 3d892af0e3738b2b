#include "open_file_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <iterator>
#include <vector>

#include "process_identity.h"
#include "win/detail/posix_file.h"
#include "win/machine.h"

namespace qv::files {
namespace {

constexpr char kMagic[8] = {'q', 'v', 'o', 'p', 'e', 'n', 's', '2'};
constexpr std::uint32_t kCapacity = 4096;  // a power of two
// Filled beyond this (used and removed slots together) the table is rebuilt,
// so every probe ends at an empty slot soon. Closes leave removed slots
// behind; only the holder of the lock turns them back into empty ones.
constexpr std::uint32_t kFillLimit = kCapacity / 8 * 7;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kFileBytes = kHeaderBytes + kCapacity * sizeof(OpenEntry);

// Slot states; any higher value is the tag of the open in the slot, unique in
// the table's life. A slot is written whole before its tag goes in, so a
// process that dies mid-change leaves no half entry. The holder of the lock
// changes any state; without the lock, only the owner of an open changes its
// tag to kRemoved (the close), and a rebuild takes each slot by exchange, so
// such a close either lands before the slot is taken or fails and erases the
// moved entry under the lock.
constexpr std::uint64_t kEmpty = 0;
constexpr std::uint64_t kRemoved = 1;
constexpr std::uint64_t kFirstTag = 2;

std::atomic_ref<std::uint64_t> StateWord(OpenEntry& e) { return std::atomic_ref<std::uint64_t>(e.state); }

// All but the state, which only changes atomically.
void CopyFields(OpenEntry& to, const OpenEntry& from) {
    to.pid = from.pid;
    to.access = from.access;
    to.share = from.share;
    to.device = from.device;
    to.inode = from.inode;
    to.startTime = from.startTime;
    to.openId = from.openId;
}

std::uint64_t StateOf(const OpenEntry& e) {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(e.state)).load(std::memory_order_relaxed);
}

// The hidden name keeps the folder's per-file listing empty.
std::string TablePath(const std::string& runFolder) { return runFolder + "/shares/.open-files"; }

}  // namespace

struct OpenTableHeader {
    char magic[8];
    std::uint32_t capacity;
    std::uint32_t entrySize;
    std::uint32_t occupied;  // slots not empty: used or removed
    std::uint64_t nextTag;
    pthread_mutex_t mutex;
};
static_assert(sizeof(OpenTableHeader) <= kHeaderBytes, "the entries start after the header");

namespace {

bool Valid(const void* memory) {
    const auto* h = static_cast<const OpenTableHeader*>(memory);
    return std::memcmp(h->magic, kMagic, sizeof kMagic) == 0 && h->capacity == kCapacity &&
           h->entrySize == sizeof(OpenEntry);
}

void* MapFile(int fd) {
    void* memory = ::mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

// Makes a new table under a private name and links it in place, so no other
// process ever maps a table before its lock is made. `replace`: an unusable
// file is at the path and goes.
bool PublishNewTable(const std::string& path, bool replace) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%lx", static_cast<int>(::getpid()),
                  static_cast<unsigned long>(::pthread_self()));
    const std::string temp = path + suffix;
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    void* memory = ::ftruncate(fd, static_cast<off_t>(kFileBytes)) == 0 ? MapFile(fd) : nullptr;
    ::close(fd);
    bool published = false;
    if (memory) {
        auto* init = static_cast<OpenTableHeader*>(memory);
        pthread_mutexattr_t attributes;
        ::pthread_mutexattr_init(&attributes);
        ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        ::pthread_mutex_init(&init->mutex, &attributes);
        ::pthread_mutexattr_destroy(&attributes);
        init->capacity = kCapacity;
        init->entrySize = sizeof(OpenEntry);
        init->nextTag = kFirstTag;
        std::memcpy(init->magic, kMagic, sizeof kMagic);
        ::munmap(memory, kFileBytes);
        published = replace ? ::rename(temp.c_str(), path.c_str()) == 0 : ::link(temp.c_str(), path.c_str()) == 0;
    }
    ::unlink(temp.c_str());
    return published || (!replace && errno == EEXIST);
}

// The table at `path` when it is one of this layout; null with errno set
// otherwise (ENOENT when there is none, EINVAL when it is unusable).
void* MapUsable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* memory = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(kFileBytes) ? MapFile(fd) : nullptr;
    ::close(fd);
    if (memory && Valid(memory)) return memory;
    if (memory) ::munmap(memory, kFileBytes);
    errno = EINVAL;
    return nullptr;
}

// Puts a new table in place of the unusable one at `path`. Replacers take
// turns and look again first: one that came second keeps the table the first
// put there, which others may already use.
bool ReplaceUnusable(const std::string& path, const std::string& folder) {
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) return false;
    bool replaced = false;
    if (::flock(held, LOCK_EX) == 0) {
        if (void* current = MapUsable(path)) {
            ::munmap(current, kFileBytes);
            replaced = true;
        } else {
            replaced = PublishNewTable(path, true);
        }
    }
    const int error = errno;
    ::close(held);  // gives the turn back
    errno = error;
    return replaced;
}

// Maps the table at `path`, making it (and its folders) when missing.
void* MapTable(const std::string& runFolder) {
    const std::string path = TablePath(runFolder);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (void* memory = MapUsable(path)) return memory;
        if (errno == ENOENT) {
            ::mkdir(runFolder.c_str(), 0755);
            ::mkdir((runFolder + "/shares").c_str(), 0755);
            if (!PublishNewTable(path, false)) return nullptr;
            continue;
        }
        // Another layout (an older build) or a torn file: put a new one in place.
        if (errno != EINVAL || !ReplaceUnusable(path, runFolder + "/shares")) return nullptr;
    }
    errno = EBUSY;
    return nullptr;
}

// The table last used, for the common case of one machine root per process.
// Entries are never freed: a thread may still open files during exit.
struct RootTable {
    std::string rootSetting;
    OpenFileTable* table;
};
std::atomic<const RootTable*> g_lastTable{nullptr};

// Whether none of the first `count` pointers of the array ends it. Reads
// only up to its end; four at a time, each only after the one before.
bool NoEndBefore(char* const* entries, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        if (!entries[i] || !entries[i + 1] || !entries[i + 2] || !entries[i + 3]) return false;
    for (; i < count; ++i)
        if (!entries[i]) return false;
    return true;
}

// Whether the array holds exactly the entries of `known`, which ends with
// null.
bool SameEntries(char* const* entries, char* const* known) {
    for (std::size_t i = 0;; ++i) {
        if (entries[i] != known[i]) return false;
        if (!known[i]) return true;
    }
}

// getenv of the root variable, which every open needs. Each thread looks
// first at the entry it found last, by address: setenv and putenv replace an
// entry in place and unsetenv closes the gap behind it, so the same address at
// the same index of the same array, with no end of the array before it, is
// still the first entry of that name. The array may be reallocated smaller at
// the same address (setenv after unsetenv), hence the walk to the index
// before the index is read; the walk compares pointers only. Its text is read
// anew each time. As thread-safe as getenv.
const char* RootSetting() {
    static constexpr char kEntryPrefix[] = "QV_MACHINE_ROOT=";
    static constexpr std::size_t kPrefixLength = sizeof kEntryPrefix - 1;
    static_assert(std::string_view(kEntryPrefix).substr(0, kPrefixLength - 1) == qv::machine::kRootVariable);
    struct Found {
        char** entries;
        std::size_t index;
        const char* entry;
    };
    thread_local Found last{};
    char** entries = environ;
    if (!entries) return nullptr;
    // A copy in registers: the walk's loads could otherwise alias it.
    const Found known = last;
    if (entries == known.entries && NoEndBefore(entries, known.index) && entries[known.index] == known.entry)
        return known.entry + kPrefixLength;
    // Without the variable (the usual case outside tests) each thread keeps
    // the array's pointers as it saw them: the same array holding the same
    // entries up to its end has no entry of the name either. The compare stops
    // at the first difference, so never reads past the array's end. Plain
    // storage, still usable while the thread's other objects are destroyed.
    struct Absent {
        char** entries;
        char* copy[128];  // ends with null
    };
    thread_local Absent absent{};
    if (entries == absent.entries && SameEntries(entries, absent.copy)) return nullptr;
    for (std::size_t i = 0; entries[i]; ++i) {
        if (std::strncmp(entries[i], kEntryPrefix, kPrefixLength) != 0) continue;
        last = Found{entries, i, entries[i]};
        return entries[i] + kPrefixLength;
    }
    std::size_t count = 0;
    while (entries[count] && count + 1 < std::size(absent.copy)) {
        absent.copy[count] = entries[count];
        ++count;
    }
    absent.copy[count] = nullptr;
    // A longer array is walked each time.
    absent.entries = entries[count] ? nullptr : entries;
    return nullptr;
}

}  // namespace

OpenFileTable::OpenFileTable(void* memory)
    : header_(static_cast<OpenTableHeader*>(memory)),
      entries_(reinterpret_cast<OpenEntry*>(static_cast<char*>(memory) + kHeaderBytes)),
      mask_(kCapacity - 1) {}

OpenFileTable* OpenFileTable::ForCurrentRoot() {
    const char* setting = RootSetting();
    const char* current = setting ? setting : "";
    const RootTable* last = g_lastTable.load(std::memory_order_acquire);
    if (last && std::strcmp(last->rootSetting.c_str(), current) == 0) return last->table;

    static std::mutex lock;
    static auto* known = new std::vector<const RootTable*>;
    std::lock_guard<std::mutex> guard(lock);
    for (const RootTable* entry : *known) {
        if (entry->rootSetting != current) continue;
        g_lastTable.store(entry, std::memory_order_release);
        return entry->table;
    }
    const std::string runFolder = qv::machine::RunFolder();
    void* memory = MapTable(runFolder);
    if (!memory) {
        qv::detail::FailFromErrno(TablePath(runFolder));
        return nullptr;
    }
    const auto* entry = new RootTable{current, new OpenFileTable(memory)};
    known->push_back(entry);
    g_lastTable.store(entry, std::memory_order_release);
    return entry->table;
}

namespace {

std::atomic<std::int64_t> g_lockPatienceMs{5000};

}  // namespace

std::chrono::milliseconds OpenFileTable::LockPatience() {
    return std::chrono::milliseconds(g_lockPatienceMs.load(std::memory_order_relaxed));
}

void OpenFileTable::SetLockPatience(std::chrono::milliseconds patience) {
    g_lockPatienceMs.store(patience.count(), std::memory_order_relaxed);
}

bool OpenFileTable::Lock() {
    // The clock is read only when another holds the lock. The wall clock: the
    // thread sanitizer knows the timed lock, not the one on another clock, and
    // a bound that moves with a clock step still ends.
    int rc = ::pthread_mutex_trylock(&header_->mutex);
    if (rc == EBUSY) {
        timespec deadline{};
        ::clock_gettime(CLOCK_REALTIME, &deadline);
        const std::int64_t patienceMs = LockPatience().count();
        deadline.tv_sec += static_cast<time_t>(patienceMs / 1000);
        deadline.tv_nsec += static_cast<long>(patienceMs % 1000) * 1'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000;
        }
        rc = ::pthread_mutex_timedlock(&header_->mutex, &deadline);
    }
    return Locked(rc);
}

bool OpenFileTable::LockWithoutLimit() { return Locked(::pthread_mutex_lock(&header_->mutex)); }

bool OpenFileTable::Locked(int rc) {
    if (rc == EOWNERDEAD) {
        // A process died inside: its slot writes are whole, only the counts
        // may be off.
        ::pthread_mutex_consistent(&header_->mutex);
        Recount();
        return true;
    }
    if (rc != 0) return qv::detail::Fail(ERROR_SHARING_VIOLATION);
    return true;
}

void OpenFileTable::Unlock() { ::pthread_mutex_unlock(&header_->mutex); }

std::uint32_t OpenFileTable::SlotOf(const FileKey& key) const {
    std::uint64_t h = static_cast<std::uint64_t>(key.inode) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(key.device) + (h >> 29);
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::uint32_t>(h >> 32) & mask_;
}

bool OpenFileTable::IsUsed(const OpenEntry& e) const { return StateOf(e) >= kFirstTag; }
bool OpenFileTable::IsEmpty(const OpenEntry& e) const { return StateOf(e) == kEmpty; }

bool OpenFileTable::MakeRoom() {
    // After a rebuild every slot in use holds an open.
    if (header_->occupied + 1 >= kFillLimit) DropGoneAndRebuild();
    return header_->occupied + 1 < kFillLimit || qv::detail::Fail(ERROR_TOO_MANY_OPEN_FILES);
}

std::uint64_t OpenFileTable::NewTag() { return header_->nextTag++; }

bool OpenFileTable::Insert(const FileKey& key, const OpenEntry& entry, std::uint32_t* slot, std::uint64_t* tag) {
    if (!MakeRoom()) return false;
    const std::uint64_t newTag = NewTag();
    *slot = Place(key, entry, newTag);
    if (tag) *tag = newTag;
    return true;
}

bool OpenFileTable::Release(std::uint32_t slot, std::uint64_t tag) {
    std::uint64_t expected = tag;
    return StateWord(entries_[slot & mask_])
        .compare_exchange_strong(expected, kRemoved, std::memory_order_release, std::memory_order_relaxed);
}

std::uint32_t OpenFileTable::Place(const FileKey& key, const OpenEntry& entry, std::uint64_t tag) {
    std::uint32_t slot = SlotOf(key);
    while (IsUsed(entries_[slot])) slot = (slot + 1) & mask_;
    Write(slot, key, entry, tag);
    return slot;
}

void OpenFileTable::Write(std::uint32_t slot, const FileKey& key, const OpenEntry& entry, std::uint64_t tag) {
    OpenEntry& target = entries_[slot];
    if (IsEmpty(target)) ++header_->occupied;
    // The fields first, the tag last: a process killed in between leaves
    // the slot as it was.
    CopyFields(target, entry);
    target.device = static_cast<std::uint64_t>(key.device);
    target.inode = static_cast<std::uint64_t>(key.inode);
    StateWord(target).store(tag, std::memory_order_release);
}

void OpenFileTable::Erase(OpenEntry* entry) {
    StateWord(*entry).store(kRemoved, std::memory_order_relaxed);
    const auto slot = static_cast<std::uint32_t>(entry - entries_);
    const std::uint32_t next = (slot + 1) & mask_;
    if (IsEmpty(entries_[next])) EmptyRemovedBefore(next);
}

void OpenFileTable::EmptyRemovedBefore(std::uint32_t emptySlot) {
    for (std::uint32_t slot = (emptySlot - 1) & mask_; StateOf(entries_[slot]) == kRemoved; slot = (slot - 1) & mask_) {
        StateWord(entries_[slot]).store(kEmpty, std::memory_order_relaxed);
        --header_->occupied;
    }
}

void OpenFileTable::Recount() {
    std::uint32_t occupied = 0;
    for (std::uint32_t i = 0; i <= mask_; ++i) occupied += !IsEmpty(entries_[i]);
    header_->occupied = occupied;
}

void OpenFileTable::DropGoneAndRebuild() {
    struct Kept {
        OpenEntry fields;  // its state unused
        std::uint64_t tag;
    };
    std::vector<Kept> kept;
    kept.reserve(header_->occupied);
    for (std::uint32_t i = 0; i <= mask_; ++i) {
        const OpenEntry& e = entries_[i];
        // Taken by exchange: a close racing with it either ended the open
        // first or finds its tag gone and erases the moved entry.
        const std::uint64_t state = StateWord(entries_[i]).exchange(kEmpty, std::memory_order_acquire);
        if (state < kFirstTag || !IsAlive(ProcessIdentity{e.pid, e.startTime})) continue;
        OpenEntry fields;
        CopyFields(fields, e);
        kept.push_back(Kept{fields, state});
    }
    header_->occupied = 0;
    for (const Kept& k : kept)
        Place(FileKey{static_cast<dev_t>(k.fields.device), static_cast<ino_t>(k.fields.inode)}, k.fields, k.tag);
}

}  // namespace qv::files
