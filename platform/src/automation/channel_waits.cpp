/*
 * Blocks a command until its condition holds, its time runs out or a stop is requested, with the
 * condition and the stop flag both read under one mutex.
 */
#include "channel_waits.h"

namespace qv::automation::detail {

bool Waits::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Real time: these bound a program that stops answering, they time nothing.
    constexpr auto kLookAgain = std::chrono::milliseconds(5);
    std::unique_lock guard(lock);
    // Tested before the stop flag and the deadline, so a result already there counts even with a
    // zero limit.
    while (!done()) {
        if (stopping_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        changed_.wait_until(guard, std::min(deadline, now + kLookAgain));
    }
    return true;
}

void Waits::Notify() { changed_.notify_all(); }

void Waits::RequestStop() {
    {
        std::lock_guard guard(lock);
        stopping_ = true;
    }
    changed_.notify_all();
}

bool Waits::Stopping() {
    std::lock_guard guard(lock);
    return stopping_;
}

}  // namespace qv::automation::detail
