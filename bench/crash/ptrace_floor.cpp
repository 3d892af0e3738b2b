/*
 * Measures how fast a separate process can dump the crashing child. RunPtraceFloor starts the
 * child, seizes its threads, lets it fault, has WriteDump write the dump from outside and compares
 * its own clock with the time the child sent. WriteDump takes registers through ptrace and memory
 * through process_vm_readv, steered by a single reading of the maps text. The order matters:
 * threads are seized before the child is released, and stopped before they are read.
 */
#include "ptrace_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qv::bench {
namespace {

// The child stamps its fault with the same steady clock. On Linux that clock is common to the
// processes of a machine, so the two times can be subtracted.
std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A pipe may hand over fewer bytes than asked for, hence the loop. End of file counts as failure,
// which is how a child that died early shows up.
bool ReadAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string ReadText(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

std::vector<pid_t> Threads(pid_t pid) {
    std::vector<pid_t> tids;
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir) return tids;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    ::closedir(dir);
    return tids;
}

struct Range {
    std::uint64_t begin = 0, end = 0;
};

// The mapping that holds `address`, from the maps text.
Range MappingOf(const std::string& maps, std::uint64_t address) {
    // For the line "1000-3000 rw-p" strtoull stops at the dash and the second call starts behind
    // it, giving 0x1000 and 0x3000. The end is exclusive: 0x2fff matches, 0x3000 does not. No
    // match gives an empty range.
    for (std::size_t at = 0; at < maps.size();) {
        const std::size_t lineEnd = maps.find('\n', at);
        char* rest = nullptr;
        const std::uint64_t begin = std::strtoull(maps.c_str() + at, &rest, 16);
        const std::uint64_t end = std::strtoull(rest + 1, nullptr, 16);
        if (address >= begin && address < end) return {begin, end};
        if (lineEnd == std::string::npos) break;
        at = lineEnd + 1;
    }
    return {};
}

struct Region {
    std::uint64_t begin = 0, end = 0;
    bool readWrite = false, shared = false, fileBacked = false;
};

std::vector<Region> Regions(const std::string& maps) {
    std::vector<Region> regions;
    for (std::size_t at = 0; at < maps.size();) {
        std::size_t lineEnd = maps.find('\n', at);
        if (lineEnd == std::string::npos) lineEnd = maps.size();
        unsigned long long begin = 0, end = 0, offset = 0;
        unsigned long inode = 0;
        char perms[8] = {}, device[16] = {};
        // Six fields are enough: the path is a seventh that anonymous mappings may lack. An inode
        // of 0 means no file, so "1000-3000 rw-p 0 00:00 0" becomes a private, writable region
        // without a file.
        if (std::sscanf(maps.c_str() + at, "%llx-%llx %7s %llx %15s %lu", &begin, &end, perms, &offset, device, &inode) == 6)
            regions.push_back({begin, end, perms[0] == 'r' && perms[1] == 'w', perms[3] == 's', inode != 0});
        at = lineEnd + 1;
    }
    return regions;
}

// The same memory the in-process writer adds beside the stacks: the modules'
// writable segments whole, and the resident pages of private writable
// mappings (from /proc/<pid>/pagemap) that the stacks do not hold, within
// the same budget.
class MemoryCopier {
public:
    MemoryCopier(pid_t pid, std::vector<Range> stacks)
        : pid_(pid),
          stacks_(std::move(stacks)),
          pagemap_(::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~MemoryCopier() {
        if (pagemap_ >= 0) ::close(pagemap_);
    }

    template <class Put>
    void Copy(const std::vector<Region>& regions, Put put) {
        // This pass does not draw on the budget; the private memory below does.
        for (const Region& r : regions)
            if (r.readWrite && r.fileBacked) CopyRange(r.begin, r.end, put);
        for (const Region& r : regions) {
            // 16 GiB is 4,194,304 pages at 8 bytes of pagemap each, so the limit keeps the table
            // in CopyResident to 32 MiB.
            if (!r.readWrite || r.fileBacked || r.shared || r.end - r.begin > kLargestPrivate || budget_ == 0) continue;
            CopyResident(r.begin, r.end, put);
        }
    }

private:
    static constexpr std::uint64_t kPage = 4096;
    static constexpr std::uint64_t kLargestPrivate = 16ull << 30;

    template <class Put>
    void CopyResident(std::uint64_t begin, std::uint64_t end, Put put) {
        std::vector<std::uint64_t> entries((end - begin) / kPage);
        const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
        // The entry for an address lies at its page number times 8: 0x10000 is page 16, offset
        // 128. A short read drops the whole range.
        if (::pread(pagemap_, entries.data(), static_cast<std::size_t>(bytes), static_cast<off_t>(begin / kPage * 8)) != bytes)
            return;
        // Bit 63 of an entry says the page is in memory. Runs of such pages are copied together:
        // present, present, absent, present gives pages 0 to 1 and then page 3.
        for (std::size_t page = 0; page < entries.size() && budget_ > 0;) {
            while (page < entries.size() && !(entries[page] >> 63)) ++page;
            std::size_t runEnd = page;
            while (runEnd < entries.size() && (entries[runEnd] >> 63)) ++runEnd;
            if (runEnd > page) CopyOutsideStacks(begin + page * kPage, begin + runEnd * kPage, put);
            page = runEnd;
        }
    }

    // Cuts out the first stack that overlaps and treats what is left on either side the same way,
    // so further stacks are cut too. 0x1000-0x9000 with a stack at 0x3000-0x5000 leaves
    // 0x1000-0x3000 and 0x5000-0x9000.
    template <class Put>
    void CopyOutsideStacks(std::uint64_t begin, std::uint64_t end, Put put) {
        for (const Range& stack : stacks_) {
            if (stack.begin < end && begin < stack.end) {
                if (begin < stack.begin) CopyOutsideStacks(begin, stack.begin, put);
                if (stack.end < end) CopyOutsideStacks(stack.end, end, put);
                return;
            }
        }
        // A piece beyond the budget is shortened. With nothing left it becomes empty, and
        // CopyRange then writes nothing.
        if (end - begin > budget_) end = begin + budget_;
        budget_ -= end - begin;
        CopyRange(begin, end, put);
    }

    template <class Put>
    void CopyRange(std::uint64_t begin, std::uint64_t end, Put put) {
        buffer_.resize(end - begin);
        iovec local{buffer_.data(), buffer_.size()};
        iovec remote{reinterpret_cast<void*>(begin), buffer_.size()};
        const ssize_t got = ::process_vm_readv(pid_, &local, 1, &remote, 1, 0);
        // Nothing has been written yet, so an unreadable range leaves no address without data. A
        // partial read is kept as far as it got.
        if (got <= 0) return;
        put(&begin, sizeof begin);
        put(buffer_.data(), static_cast<std::size_t>(got));
    }

    pid_t pid_;
    std::vector<Range> stacks_;
    int pagemap_;
    std::uint64_t budget_ = 256ull << 20;
    std::vector<char> buffer_;
};

// The file-backed mappings at offset 0: one per module.
std::string Modules(const std::string& maps) {
    std::string modules;
    for (std::size_t at = 0; at < maps.size();) {
        std::size_t lineEnd = maps.find('\n', at);
        if (lineEnd == std::string::npos) lineEnd = maps.size();
        const std::string line = maps.substr(at, lineEnd - at);
        char range[64], perms[8], offset[32], device[16];
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%63s %7s %31s %15s %lu", range, perms, offset, device, &inode) == 5 && inode &&
            std::strtoull(offset, nullptr, 16) == 0)
            modules += line + "\n";
        at = lineEnd + 1;
    }
    return modules;
}

struct ThreadState {
    pid_t tid = 0;
    user_regs_struct regs{};
    user_fpregs_struct fpregs{};
};

// Errors stick: one failed or short write makes Ok false for good, so WriteDump can check once at
// the end. The destructor closes the file on early returns.
class Writer {
public:
    explicit Writer(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~Writer() { Close(); }
    bool Ok() const { return fd_ >= 0 && ok_; }
    void Put(const void* data, std::size_t size) {
        if (fd_ >= 0 && ::write(fd_, data, size) != static_cast<ssize_t>(size)) ok_ = false;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool ok_ = true;
};

// Stops every thread but the faulting one, which is stopped already.
bool StopOthers(const std::vector<pid_t>& tids, pid_t faulting) {
    // The interrupts go out before the first wait, so the threads come to a stop side by side.
    // PTRACE_INTERRUPT needs threads attached with PTRACE_SEIZE.
    for (pid_t tid : tids)
        if (tid != faulting && ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return false;
    for (pid_t tid : tids) {
        if (tid == faulting) continue;
        int status = 0;
        if (::waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status)) return false;
    }
    return true;
}

bool WriteDump(pid_t pid, const std::vector<pid_t>& tids, pid_t faulting, const std::string& path) {
    std::vector<ThreadState> threads;
    for (pid_t tid : tids) {
        ThreadState t;
        t.tid = tid;
        if (::ptrace(PTRACE_GETREGS, tid, nullptr, &t.regs) != 0 ||
            ::ptrace(PTRACE_GETFPREGS, tid, nullptr, &t.fpregs) != 0)
            return false;
        threads.push_back(t);
    }
    siginfo_t fault{};
    if (::ptrace(PTRACE_GETSIGINFO, faulting, nullptr, &fault) != 0) return false;
    // The seized threads are stopped by now, so they cannot change the mappings between this read
    // and the copies.
    const std::string maps = ReadText("/proc/" + std::to_string(pid) + "/maps");

    Writer out(path);
    utsname system{};
    ::uname(&system);
    const std::uint32_t header[2] = {0x504d444d, static_cast<std::uint32_t>(threads.size())};
    out.Put(header, sizeof header);
    out.Put(&system, sizeof system);
    std::vector<char> stack;
    std::vector<Range> stacks;
    for (const ThreadState& t : threads) {
        // The used part of the stack: from below the red zone to the top.
        const std::uint64_t sp = t.regs.rsp - 128;
        // Looked up by rsp itself, since 128 bytes lower may lie before the mapping: with a
        // mapping at 0x1000 and rsp 0x1040, sp is 0xfc0 and begin is raised to 0x1000. If no
        // mapping is found, the stack is written as empty.
        const Range mapping = MappingOf(maps, t.regs.rsp);
        const std::uint64_t begin = sp < mapping.begin ? mapping.begin : sp;
        stack.resize(mapping.end > begin ? mapping.end - begin : 0);
        iovec local{stack.data(), stack.size()};
        iovec remote{reinterpret_cast<void*>(begin), stack.size()};
        if (!stack.empty() && ::process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(stack.size()))
            return false;
        out.Put(&t, sizeof t);
        out.Put(&begin, sizeof begin);
        out.Put(stack.data(), stack.size());
        stacks.push_back({begin, begin + stack.size()});
    }
    MemoryCopier(pid, stacks).Copy(Regions(maps), [&](const void* data, std::size_t size) { out.Put(data, size); });
    out.Put(&fault, sizeof fault);
    const std::string modules = Modules(maps);
    out.Put(modules.data(), modules.size());
    out.Put(maps.data(), maps.size());
    // Asked before Close, which resets the descriptor and would make Ok false.
    const bool ok = out.Ok();
    out.Close();
    return ok;
}

}  // namespace

FloorResult RunPtraceFloor(const std::string& child, int threads, const std::string& dumpPath) {
    FloorResult result;
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0) return result;
    if (::pipe(fromChild) != 0) return result;
    const std::string count = std::to_string(threads);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::execl(child.c_str(), child.c_str(), count.c_str(), "--traced", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char ready[6];
    std::int64_t faultAt = 0;
    std::vector<pid_t> tids;
    // The parent's copy of the write end is closed above, so a child that fails to start ends this
    // read instead of blocking it.
    bool seized = ReadAll(fromChild[0], ready, sizeof ready);
    if (seized) {
        tids = Threads(pid);
        for (pid_t tid : tids) seized = seized && ::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == 0;
    }
    if (seized && ::write(toChild[1], "g", 1) == 1 && ReadAll(fromChild[0], &faultAt, sizeof faultAt)) {
        int status = 0;
        // Waits for whichever thread stops first; the signal stops it before a handler could run.
        const pid_t faulting = ::waitpid(-1, &status, __WALL);
        if (faulting > 0 && WIFSTOPPED(status) && WSTOPSIG(status) == SIGSEGV && StopOthers(tids, faulting) &&
            WriteDump(pid, tids, faulting, dumpPath)) {
            // Taken after WriteDump has closed the file, so closing is part of the measured time
            // and the stat is not.
            const std::int64_t closed = Now();
            struct stat st {};
            ::stat(dumpPath.c_str(), &st);
            result = FloorResult{true, static_cast<double>(closed - faultAt), static_cast<double>(st.st_size)};
        }
    }
    // Every traced thread reports its end to us; the process is gone when its
    // first thread has been reaped.
    ::kill(pid, SIGKILL);
    // Waiting for -1 takes any child of this process, so the caller must have no other child
    // running. An error, such as no child left, also ends the loop.
    for (int status = 0;;) {
        const pid_t ended = ::waitpid(-1, &status, __WALL);
        if (ended < 0 || (ended == pid && (WIFEXITED(status) || WIFSIGNALED(status)))) break;
    }
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::unlink(dumpPath.c_str());
    return result;
}

}  // namespace qv::bench
