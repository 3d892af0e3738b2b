/*
 * Follows processes through pidfds and completes their objects with an exit code when they end. A
 * child enters through AdoptChild and is handed to a background thread, which alone reaps and
 * completes it. Other processes enter through FindOrOpenProcess and are completed by RefreshLocked
 * when somebody looks at them. The table by pid holds weak pointers, while the thread's list holds
 * children strongly until they are reaped. Where the table's mutex and KernelLock are both needed,
 * the table's mutex is taken first.
 */
#include "process_object.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "proc_files.h"

namespace qv::process::detail {

int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

ProcessObject::ProcessObject(pid_t pid, int pidfd, unsigned long long startTime, bool child)
    : pid_(pid),
      pidfd_(pidfd),
      startTime_(startTime),
      terminationRecord_(TerminationRecordPath(pid, startTime)),
      child_(child) {}

ProcessObject::~ProcessObject() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool ProcessObject::IsReadyLocked(const qv::detail::WaitContext&) { return RefreshLocked(); }

bool ProcessObject::RefreshLocked() {
    // A child is left to the reaper, as completing it here would settle a code before waitid has
    // fetched the status. A child that has just ended can therefore still read as running for a
    // moment.
    if (IsCompleteLocked() || child_) return IsCompleteLocked();
    pollfd entry{pidfd_, POLLIN, 0};
    // A pidfd becomes readable when its process ends. The timeout is zero because KernelLock is
    // held and must not be kept while waiting.
    if (::poll(&entry, 1, 0) <= 0) return false;
    // The code in memory covers a TerminateProcess call made through this object; the record file
    // covers calls from other processes.
    std::optional<DWORD> recorded = terminationCode_;
    if (!recorded) recorded = ReadTerminationRecord(terminationRecord_);
    // FIXME: POSIX hands the status of a process to its parent alone; one
    // that ended by itself reads 0 here.
    CompleteLocked(recorded.value_or(0));
    return true;
}

// The recorded code comes first because a forced end shows only as SIGKILL, or as a status cut to
// eight bits. Without a record, exit status 3 gives 3, SIGSEGV gives 0xC0000005 and SIGKILL gives
// 1.
DWORD ExitCodeFromStatus(int status, bool signalled, std::optional<DWORD> recorded) {
    if (recorded) return *recorded;
    if (!signalled) return static_cast<DWORD>(status);
    switch (status) {
        case SIGSEGV:
        case SIGBUS: return 0xC0000005;  // access violation
        case SIGILL: return 0xC000001D;  // illegal instruction
        case SIGFPE: return 0xC0000094;  // integer divide by zero
        case SIGABRT: return 0xC0000409;  // fail fast
        default: return 1;
    }
}

namespace {

// Keeps every live object by pid so that handles to one process share it.
struct ProcessTable {
    std::mutex mutex;
    // Weak, so the table does not keep an object alive after its last handle is gone. Expired
    // entries stay until FindOrOpenProcess sweeps them out.
    std::map<pid_t, std::weak_ptr<ProcessObject>> objects;
};

ProcessTable& Table() {
    // Never destroyed: the reaper thread may use it while the process exits.
    static ProcessTable* table = new ProcessTable;
    return *table;
}

// Waits for the ends of this process's children, one pidfd each, and reaps
// exactly those: children started otherwise stay with their owners.
class Reaper {
public:
    Reaper() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Starts the thread with the first child. The child is in the list before the wake-up is
    // written, so the pass that follows is sure to poll it.
    void Watch(std::shared_ptr<ProcessObject> child) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!started_) {
            std::thread(&Reaper::Run, this).detach();  // lives as long as the process
            started_ = true;
        }
        watched_.push_back(std::move(child));
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof(one));
    }

private:
    void Run() {
        for (;;) {
            std::vector<std::shared_ptr<ProcessObject>> children;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Works on a copy so that the endless poll below runs without the lock and Watch
                // can add children meanwhile. The copied pointers also keep the pidfds open during
                // the poll.
                children = watched_;
            }
            // The wake-up descriptor takes entry 0, which shifts the children by one: entries[i]
            // belongs to children[i - 1].
            std::vector<pollfd> entries{pollfd{wakeFd_, POLLIN, 0}};
            for (const auto& child : children) entries.push_back(pollfd{child->Pidfd(), POLLIN, 0});
            if (::poll(entries.data(), entries.size(), -1) <= 0) continue;
            if (entries[0].revents & POLLIN) {
                // Reading sets the counter back to zero; otherwise each later poll would return at
                // once. Several Watch calls may share one wake-up, which is fine because the whole
                // list is copied again.
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof(count));
            }
            for (std::size_t i = 1; i < entries.size(); ++i) {
                if ((entries[i].revents & (POLLIN | POLLHUP)) == 0) continue;
                Reap(children[i - 1]);
                // Taken only after Reap has returned, so this mutex and KernelLock are not held
                // together. Erasing drops the reaper's hold on the object.
                std::lock_guard<std::mutex> guard(mutex_);
                std::erase(watched_, children[i - 1]);
            }
        }
    }

    static void Reap(const std::shared_ptr<ProcessObject>& child) {
        siginfo_t info{};
        int result;
        do {
            // Waits for this one child by its pidfd. It runs before KernelLock is taken, so a wait
            // that blocks does not stall the users of that lock.
            result = ::waitid(P_PIDFD, static_cast<id_t>(child->Pidfd()), &info, WEXITED);
        } while (result < 0 && errno == EINTR);
        std::lock_guard<std::mutex> guard(qv::detail::KernelLock());
        std::optional<DWORD> recorded = child->TerminationCodeLocked();
        if (!recorded) recorded = ReadTerminationRecord(child->TerminationRecord());
        const bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        // When waitid fails there is no status to translate, and the code is 1.
        child->CompleteLocked(result < 0 ? 1 : ExitCodeFromStatus(info.si_status, signalled, recorded));
    }

    const int wakeFd_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<ProcessObject>> watched_;
    bool started_ = false;
};

Reaper& TheReaper() {
    static Reaper* reaper = new Reaper;  // never destroyed, like its thread
    return *reaper;
}

}  // namespace

std::shared_ptr<ProcessObject> AdoptChild(pid_t pid, int pidfd) {
    // Must come before Watch: until the child is reaped its /proc entry remains, even if it has
    // already ended, so the start time read here is really the child's.
    const auto stat = ReadProcStat(pid);
    auto object = std::make_shared<ProcessObject>(pid, pidfd, stat ? stat->startTime : 0, true);
    {
        ProcessTable& table = Table();
        std::lock_guard<std::mutex> guard(table.mutex);
        table.objects[pid] = object;
    }
    TheReaper().Watch(object);
    return object;
}

std::shared_ptr<ProcessObject> FindOrOpenProcess(pid_t pid) {
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ProcessTable& table = Table();
    // Held to the end, so two threads opening the same pid cannot each make an object for it.
    std::lock_guard<std::mutex> guard(table.mutex);
    const auto stat = ReadProcStat(pid);
    if (!stat) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto found = table.objects.find(pid);
    if (found != table.objects.end()) {
        if (auto object = found->second.lock()) {
            std::lock_guard<std::mutex> kernel(qv::detail::KernelLock());
            // A different start time means the pid now belongs to another process. In that case,
            // or when the known process has ended, a new object takes over the entry.
            if (object->StartTime() == stat->startTime && !object->RefreshLocked()) return object;
        }
    }
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ProcessObject>(pid, pidfd, stat->startTime, false);
    // Keeps the table from growing with every pid ever opened.
    std::erase_if(table.objects, [](const auto& entry) { return entry.second.expired(); });
    table.objects[pid] = object;
    return object;
}

}  // namespace qv::process::detail
