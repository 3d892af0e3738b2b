// Counting semaphores.
#include "named_objects.h"
#include "win/kernel.h"

namespace qv::detail {
namespace {

class SemaphoreObject : public NamedWaitable {
public:
    SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

    bool IsReadyLocked(const WaitContext&) override { return count_ > 0; }
    bool AcquireLocked(const WaitContext&) override {
        --count_;
        return false;
    }

    // False when the count would pass the maximum.
    bool ReleaseLocked(LONG releaseCount, LONG* previous) {
        if (releaseCount > maximum_ - count_) return false;
        if (previous) *previous = count_;
        count_ += releaseCount;
        WakeWaitersLocked();
        return true;
    }

private:
    LONG count_;
    const LONG maximum_;
};

bool IsSemaphore(const NamedWaitable& object) { return dynamic_cast<const SemaphoreObject*>(&object) != nullptr; }

}  // namespace
}  // namespace qv::detail

using namespace qv::detail;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamedObject(name, IsSemaphore, [&](const std::u16string&, bool*) {
        return std::make_shared<SemaphoreObject>(initialCount, maximumCount);
    });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    auto object = LookupHandleAs<SemaphoreObject>(semaphore);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (releaseCount < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(KernelLock());
    if (!object->ReleaseLocked(releaseCount, previousCount)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}
