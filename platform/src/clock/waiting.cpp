// Deadlines and parking on the seam.
#include <algorithm>

#include "clock_state.h"

namespace qv::clock::detail {

// --- Deadline -----------------------------------------------------------------

Deadline Deadline::Never() { return Deadline(); }

Deadline Deadline::After(std::chrono::nanoseconds length) {
    Deadline d;
    d.infinite_ = false;
    d.lengthNs_ = std::max<std::int64_t>(0, length.count());
    d.generation_ = Generation();
    d.atNs_ = MonotonicNowNs() + d.lengthNs_;
    return d;
}

Deadline Deadline::AfterMilliseconds(DWORD milliseconds) {
    if (milliseconds == INFINITE) return Never();
    return After(std::chrono::milliseconds(milliseconds));
}

void Deadline::Refresh() {
    if (infinite_) return;
    const std::uint64_t current = Generation();
    if (current == generation_) return;
    generation_ = current;
    atNs_ = MonotonicNowNs() + lengthNs_;
}

bool Deadline::HasPassed() {
    if (infinite_) return false;
    Refresh();
    return MonotonicNowNs() >= atNs_;
}

std::chrono::nanoseconds Deadline::Remaining() {
    if (infinite_) return std::chrono::nanoseconds::max();
    Refresh();
    return std::chrono::nanoseconds(std::max<std::int64_t>(0, atNs_ - MonotonicNowNs()));
}

bool Deadline::IsBefore(Deadline& other) {
    if (infinite_) return false;
    if (other.infinite_) return true;
    Refresh();
    other.Refresh();
    return atNs_ < other.atNs_;
}

// --- Parker -------------------------------------------------------------------

void UnregisterLocked(Parker& parker) {
    bool& registered = ManualRegistryAccess::Registered(parker);
    if (!registered) return;
    registered = false;
    auto& waiters = State().manualWaiters;
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                                 [&](const std::shared_ptr<Parker>& p) { return p.get() == &parker; }),
                  waiters.end());
    State().waitersChanged.notify_all();
}

void Parker::GiveWakePermit() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        permit_ = true;
    }
    wake_.notify_one();
}

void Parker::Unpark() {
    // A woken manual-clock waiter stops counting at once, so a test that
    // signals and then waits for the waiter count sees the thread come back.
    // Taken off before the permit: once woken, the thread may park again at
    // once, and that park must stay on the clock (a wake-up made without the
    // lock its waiter takes next would otherwise strand it).
    ClockState& state = State();
    if (state.manual.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(state.lock);
        UnregisterLocked(*this);
    }
    GiveWakePermit();
}

void Parker::Park(Deadline& deadline, std::optional<std::chrono::milliseconds> realPoll) {
    ClockState& state = State();
    bool manualWait = false;
    if (!deadline.IsInfinite() && state.manual.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(state.lock);
        // Checked again under the lock: Advance and the clock's end take it.
        if (state.manual.load()) {
            deadline.Refresh();
            if (state.manualNowNs.load() >= deadline.AtNs()) return;
            registered_ = true;
            manualDeadlineNs_ = deadline.AtNs();
            state.manualWaiters.push_back(shared_from_this());
            state.waitersChanged.notify_all();
            manualWait = true;
        }
    }

    {
        std::unique_lock<std::mutex> guard(lock_);
        auto permitted = [this] { return permit_; };
        if (manualWait || deadline.IsInfinite()) {
            if (realPoll)
                wake_.wait_for(guard, *realPoll, permitted);
            else
                wake_.wait(guard, permitted);
        } else {
            deadline.Refresh();
            auto until = RealTimePointFor(deadline.AtNs());
            if (realPoll) until = std::min(until, std::chrono::steady_clock::now() + *realPoll);
            wake_.wait_until(guard, until, permitted);
        }
        permit_ = false;
    }

    if (manualWait) {
        std::lock_guard<std::mutex> guard(state.lock);
        UnregisterLocked(*this);
    }
}

}  // namespace qv::clock::detail
