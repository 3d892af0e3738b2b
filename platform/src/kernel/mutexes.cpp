// Mutexes: owned by a thread, recursive, abandoned by a thread that ends
// owning them; named ones shared with other processes (mutex_lock_file.h).
#include <algorithm>

#include "mutex_lock_file.h"
#include "named_objects.h"
#include "win/detail/thread_record.h"
#include "win/kernel.h"

namespace qv::detail {
namespace {

// Fields guarded by KernelLock.
class MutexObject : public NamedWaitable, public OwnedByThread, public std::enable_shared_from_this<MutexObject> {
public:
    explicit MutexObject(std::unique_ptr<MutexLockFile> file) : file_(std::move(file)) {}

    // This check has a side effect: for an unowned named mutex it takes the file's ownership lock,
    // so no other process can slip in before AcquireLocked. EndCheckLocked returns that lock if
    // the wait takes nothing. The owning thread is ready at once, which makes the mutex recursive.
    bool IsReadyLocked(const WaitContext& waiter) override {
        if (ownerThreadId_ != 0) return ownerThreadId_ == waiter.threadId;
        return !file_ || file_->TryTakeOwnership();
    }

    bool AcquireLocked(const WaitContext& waiter) override {
        if (ownerThreadId_ == waiter.threadId) {
            ++recursion_;
            return false;
        }
        // Abandonment is reported to one acquirer only, so the flag is cleared as it is read.
        bool wasAbandoned = abandoned_;
        abandoned_ = false;
        if (file_) {
            // The mark must be read before MarkOwned sets it to '1', or each acquisition would
            // look abandoned.
            wasAbandoned = file_->PreviousOwnerAbandoned() || wasAbandoned;
            file_->MarkOwned();
        }
        TakeLocked(waiter);
        return wasAbandoned;
    }

    // A reservation of the file's ownership that no acquisition followed.
    void EndCheckLocked() override {
        // Passing false leaves the mark alone: a '1' from an owner that died must survive until a
        // thread really acquires the mutex. After an acquisition the owner is set and the lock is
        // kept.
        if (ownerThreadId_ == 0 && file_) file_->ReleaseOwnership(false);
    }

    // WakeWaitersLocked is called for releases in this process; one in another process shows only
    // in the lock file, so waits on named mutexes must look again.
    bool NeedsPolling() const override { return file_ != nullptr; }

    // The creator's initial ownership.
    void TakeLocked(const WaitContext& waiter) {
        ownerThreadId_ = waiter.threadId;
        ownerThread_ = waiter.thread;
        recursion_ = 1;
        // The thread's list holds a strong reference, so an owned mutex outlives its last handle.
        // shared_from_this needs an existing shared_ptr, which is why ownership is not taken in
        // the constructor.
        if (ownerThread_) ownerThread_->owned.push_back(shared_from_this());
    }

    bool ReleaseLocked(DWORD threadId) {
        if (ownerThreadId_ == 0 || ownerThreadId_ != threadId) return false;
        // A mutex taken three times stays owned after two releases (3 to 2 to 1); the third
        // reaches 0 and frees it.
        if (--recursion_ > 0) return true;
        ForgetOwnerLocked();
        // The file's lock is given back before waking, and '0' records a proper release.
        if (file_) file_->ReleaseOwnership(true);
        WakeWaitersLocked();
        return true;
    }

    void AbandonLocked() override {
        ownerThread_ = nullptr;  // the owner's list is being emptied by its exit
        ForgetOwnerLocked();
        abandoned_ = true;
        // Leaving the mark at '1' tells the next owner in another process; abandoned_ tells one in
        // this process, and is the only record for an unnamed mutex.
        if (file_) file_->ReleaseOwnership(false);
        WakeWaitersLocked();
    }

    void OnLastHandleClosed() override {
        // The base call takes and drops the namespace lock before KernelLock is taken, which keeps
        // the lock order.
        NamedWaitable::OnLastHandleClosed();
        // Declared outside the inner block so that the file is closed after KernelLock is
        // released. Closing it ends this process's hold on the name.
        std::unique_ptr<MutexLockFile> file;
        {
            std::lock_guard<std::mutex> guard(KernelLock());
            file.swap(file_);
        }
    }

private:
    void ForgetOwnerLocked() {
        if (ownerThread_) {
            auto& owned = ownerThread_->owned;
            auto it = std::find_if(owned.begin(), owned.end(),
                                   [this](const std::shared_ptr<OwnedByThread>& o) { return o.get() == this; });
            if (it != owned.end()) owned.erase(it);
        }
        ownerThreadId_ = 0;
        ownerThread_ = nullptr;
        recursion_ = 0;
    }

    std::unique_ptr<MutexLockFile> file_;
    DWORD ownerThreadId_ = 0;
    ThreadRecord* ownerThread_ = nullptr;
    DWORD recursion_ = 0;
    bool abandoned_ = false;
};

bool IsMutex(const NamedWaitable& object) { return dynamic_cast<const MutexObject*>(&object) != nullptr; }

WaitContext CurrentWaiterLocked() { return WaitContext{CurrentThreadId(), CurrentThreadLocked()}; }

}  // namespace
}  // namespace qv::detail

using namespace qv::detail;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    return CreateNamedObject(name, IsMutex, [&](const std::u16string& key, bool* existed) {
        std::unique_ptr<MutexLockFile> file;
        if (!key.empty()) {
            file = MutexLockFile::Join(key, true, initialOwner != FALSE, existed);
            if (!file) return std::shared_ptr<MutexObject>();
        }
        // If another process already has the mutex, initialOwner is ignored: the caller gets a
        // handle with ERROR_ALREADY_EXISTS and must wait for ownership.
        const bool own = initialOwner && !*existed && (!file || file->HoldsOwnership());
        auto mutex = std::make_shared<MutexObject>(std::move(file));
        if (own) {
            std::lock_guard<std::mutex> guard(KernelLock());
            mutex->TakeLocked(CurrentWaiterLocked());
        }
        return mutex;
    });
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    return OpenNamedObject(name, IsMutex, [](const std::u16string& key, bool* existed) {
        auto file = MutexLockFile::Join(key, false, false, existed);
        // On a null result the last error set by Join is what the caller sees.
        return file ? std::make_shared<MutexObject>(std::move(file)) : nullptr;
    });
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = LookupHandleAs<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(KernelLock());
    if (!object->ReleaseLocked(CurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
