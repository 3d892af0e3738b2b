#include "popup_wait.h"

#include "win/detail/clock_wait.h"
#include "win/detail/message_queue.h"
#include "win/detail/thread_record.h"
#include "win/window.h"

namespace qv::menus::detail {

using qv::clock::detail::Deadline;
using qv::clock::detail::Parker;

namespace {

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

// Takes one posted message or due timer and dispatches it; false when there
// was none, or the quit came (`quit` set and posted again).
bool DispatchOne(bool& quit) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
        // The enclosing loop must see the quit too.
        PostQuitMessage(static_cast<int>(message.wParam));
        quit = true;
        return false;
    }
    if (IsInput(message.message)) return true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

}  // namespace

std::shared_ptr<Parker> CurrentThreadParker() {
    std::lock_guard guard(qv::detail::KernelLock());
    qv::detail::ThreadRecord* self = qv::detail::CurrentThreadLocked();
    return self ? self->parker : std::make_shared<Parker>();
}

ServeEnd ServeThreadUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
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
        if (ready()) return ServeEnd::Ready;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return ServeEnd::TimedOut;
        bool quit = false;
        const bool dispatched = self && DispatchOne(quit);
        if (quit) return ServeEnd::Quit;
        lock.lock();
        if (dispatched || (self && !self->queue.sent.empty())) continue;
        Deadline wakeAt = Deadline::Never();
        if (self) {
            if (auto timer = qv::detail::NextTimerLocked(*self)) wakeAt = *timer;
            qv::detail::SetQueueWaitLocked(*self, QS_ALLINPUT);
            // A post between the dispatch above and the mark woke nobody.
            if (qv::detail::HasInputLocked(*self, QS_ALLINPUT)) {
                qv::detail::SetQueueWaitLocked(*self, 0);
                continue;
            }
        }
        lock.unlock();
        parker->Park(wakeAt, left + std::chrono::milliseconds(1));
        lock.lock();
        if (self) qv::detail::SetQueueWaitLocked(*self, 0);
    }
}

}  // namespace qv::menus::detail
