#include "popup_wait.h"

#include "win/detail/clock_wait.h"
#include "win/detail/thread_record.h"

namespace qv::menus::detail {

using qv::clock::detail::Deadline;
using qv::clock::detail::Parker;

std::shared_ptr<Parker> CurrentThreadParker() {
    std::lock_guard guard(qv::detail::KernelLock());
    qv::detail::ThreadRecord* self = qv::detail::CurrentThreadLocked();
    return self ? self->parker : std::make_shared<Parker>();
}

bool ServeSentUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    // Real time: the limit is a diagnostic bound for a script that never
    // comes, not a timing of the program under test.
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(qv::detail::KernelLock());
    qv::detail::ThreadRecord* self = qv::detail::CurrentThreadLocked();
    const std::shared_ptr<Parker> parker = self ? self->parker : std::make_shared<Parker>();
    for (;;) {
        // The same delivery as the thread's own reads, so sends and owner
        // work run here as they do in a dialog's loop.
        if (self) qv::detail::DeliverSentLocked(lock, *self);
        lock.unlock();
        if (ready()) return true;
        lock.lock();
        if (self && !self->queue.sent.empty()) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return false;
        if (self) self->queue.waitMask = QS_SENDMESSAGE;
        lock.unlock();
        Deadline never = Deadline::Never();
        parker->Park(never, left + std::chrono::milliseconds(1));
        lock.lock();
        if (self) self->queue.waitMask = 0;
    }
}

}  // namespace qv::menus::detail
