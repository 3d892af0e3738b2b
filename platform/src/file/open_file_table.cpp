#include "open_file_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "process_identity.h"
#include "win/detail/posix_file.h"
#include "win/machine.h"

namespace qv::files {
namespace {

constexpr char kMagic[8] = {'q', 'v', 'o', 'p', 'e', 'n', 's', '1'};
constexpr std::uint32_t kCapacity = 4096;  // a power of two
// Filled beyond this (used and removed slots together) the table is rebuilt,
// so every probe ends at an empty slot soon.
constexpr std::uint32_t kFillLimit = kCapacity / 8 * 7;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kFileBytes = kHeaderBytes + kCapacity * sizeof(OpenEntry);

// Slot states. A slot is written whole before it is marked used, so a process
// that dies mid-change leaves no half entry.
constexpr std::uint32_t kEmpty = 0;
constexpr std::uint32_t kUsed = 1;
constexpr std::uint32_t kRemoved = 2;

// The hidden name keeps the folder's per-file listing empty.
std::string TablePath(const std::string& runFolder) { return runFolder + "/shares/.open-files"; }

}  // namespace

struct OpenTableHeader {
    char magic[8];
    std::uint32_t capacity;
    std::uint32_t entrySize;
    std::uint32_t used;
    std::uint32_t removed;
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
        std::memcpy(init->magic, kMagic, sizeof kMagic);
        ::munmap(memory, kFileBytes);
        published = replace ? ::rename(temp.c_str(), path.c_str()) == 0 : ::link(temp.c_str(), path.c_str()) == 0;
    }
    ::unlink(temp.c_str());
    return published || (!replace && errno == EEXIST);
}

// Maps the table at `path`, making it (and its folders) when missing.
void* MapTable(const std::string& runFolder) {
    const std::string path = TablePath(runFolder);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) return nullptr;
            ::mkdir(runFolder.c_str(), 0755);
            ::mkdir((runFolder + "/shares").c_str(), 0755);
            if (!PublishNewTable(path, false)) return nullptr;
            continue;
        }
        struct stat st {};
        void* memory = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(kFileBytes) ? MapFile(fd) : nullptr;
        ::close(fd);
        if (memory && Valid(memory)) return memory;
        if (memory) ::munmap(memory, kFileBytes);
        // Another layout (an older build) or a torn file: put a new one in place.
        if (!PublishNewTable(path, true)) return nullptr;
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
    if (entries == last.entries) {
        std::size_t i = 0;
        while (i < last.index && entries[i]) ++i;
        if (i == last.index && entries[i] == last.entry) return last.entry + kPrefixLength;
    }
    for (std::size_t i = 0; entries[i]; ++i) {
        if (std::strncmp(entries[i], kEntryPrefix, kPrefixLength) != 0) continue;
        last = Found{entries, i, entries[i]};
        return entries[i] + kPrefixLength;
    }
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

bool OpenFileTable::Lock() {
    const int rc = ::pthread_mutex_lock(&header_->mutex);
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

bool OpenFileTable::IsUsed(const OpenEntry& e) const { return e.state == kUsed; }
bool OpenFileTable::IsEmpty(const OpenEntry& e) const { return e.state == kEmpty; }

bool OpenFileTable::Insert(const FileKey& key, const OpenEntry& entry, std::uint32_t* slot) {
    if (header_->used + header_->removed + 1 >= kFillLimit) DropGoneAndRebuild();
    if (header_->used + 1 >= kFillLimit) return qv::detail::Fail(ERROR_TOO_MANY_OPEN_FILES);
    *slot = Place(key, entry);
    return true;
}

std::uint32_t OpenFileTable::Place(const FileKey& key, const OpenEntry& entry) {
    std::uint32_t slot = SlotOf(key);
    while (entries_[slot].state == kUsed) slot = (slot + 1) & mask_;
    OpenEntry& target = entries_[slot];
    if (target.state == kRemoved) --header_->removed;
    // The fields first, the state last: a process killed in between leaves
    // the slot as it was.
    target.pid = entry.pid;
    target.access = entry.access;
    target.share = entry.share;
    target.device = static_cast<std::uint64_t>(key.device);
    target.inode = static_cast<std::uint64_t>(key.inode);
    target.startTime = entry.startTime;
    target.openId = entry.openId;
    std::atomic_signal_fence(std::memory_order_release);
    target.state = kUsed;
    ++header_->used;
    return slot;
}

void OpenFileTable::Erase(OpenEntry* entry) {
    entry->state = kRemoved;
    --header_->used;
    ++header_->removed;
    // At the end of a run of slots nothing probes past it: the removed slots
    // before it can become empty again.
    std::uint32_t slot = static_cast<std::uint32_t>(entry - entries_);
    if (entries_[(slot + 1) & mask_].state != kEmpty) return;
    while (entries_[slot].state == kRemoved) {
        entries_[slot].state = kEmpty;
        --header_->removed;
        slot = (slot - 1) & mask_;
    }
}

void OpenFileTable::Recount() {
    std::uint32_t used = 0, removed = 0;
    for (std::uint32_t i = 0; i <= mask_; ++i) {
        used += entries_[i].state == kUsed;
        removed += entries_[i].state == kRemoved;
    }
    header_->used = used;
    header_->removed = removed;
}

void OpenFileTable::DropGoneAndRebuild() {
    std::vector<OpenEntry> kept;
    kept.reserve(header_->used);
    for (std::uint32_t i = 0; i <= mask_; ++i) {
        const OpenEntry& e = entries_[i];
        if (e.state == kUsed && IsAlive(ProcessIdentity{e.pid, e.startTime})) kept.push_back(e);
    }
    for (std::uint32_t i = 0; i <= mask_; ++i) entries_[i].state = kEmpty;
    header_->used = 0;
    header_->removed = 0;
    for (const OpenEntry& e : kept) Place(FileKey{static_cast<dev_t>(e.device), static_cast<ino_t>(e.inode)}, e);
}

}  // namespace qv::files
