// The manual clock of unit tests.
#include <cstdio>
#include <cstdlib>

#include "clock_state.h"

namespace qv::clock {
namespace {

using detail::ClockState;
using detail::kNsPer100ns;
using detail::kNsPerMs;
using detail::ManualRegistryAccess;
using detail::Parker;
using detail::State;

// Lets a test decide what time it is: time stands still until Advance moves it, and threads parked
// on it are woken when their deadline is reached. Constructing the clock publishes its values and
// switches the shared state to manual; destroying it switches back and releases everyone still
// parked. Changes are made under the state's lock, but the wake-ups follow after it is released,
// because no parker lock may be taken while it is held. Wrong use prints a message and aborts, so
// only one manual clock can exist at a time.
[[noreturn]] void Misuse(const char* what) {
    std::fprintf(stderr, "qv::clock::ManualClock: %s\n", what);
    std::abort();
}

std::uint64_t LocalTo100ns(const SYSTEMTIME& local) {
    SYSTEMTIME fields = local;
    // The day of the week follows from the date, so whatever the caller left there is cleared.
    fields.wDayOfWeek = 0;
    FILETIME ft;
    if (!::SystemTimeToFileTime(&fields, &ft)) Misuse("invalid local time");
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Wakes the parkers taken out of the registry; called without the lock.
void WakeAll(const std::vector<std::shared_ptr<Parker>>& parkers) {
    for (const auto& p : parkers) ManualRegistryAccess::Wake(*p);
}

// Takes out of the registry every waiter whose deadline is reached (all of
// them with `everyone`); call with the lock held.
std::vector<std::shared_ptr<Parker>> TakeDueLocked(ClockState& state, bool everyone) {
    std::vector<std::shared_ptr<Parker>> due;
    std::vector<std::shared_ptr<Parker>> remaining;
    const std::int64_t now = state.manualNowNs.load();
    for (auto& p : state.manualWaiters) {
        if (everyone || ManualRegistryAccess::DeadlineNs(*p) <= now) {
            // Cleared together with the removal, under the same lock, so the flag and the registry
            // agree.
            ManualRegistryAccess::Registered(*p) = false;
            due.push_back(std::move(p));
        } else {
            remaining.push_back(std::move(p));
        }
    }
    state.manualWaiters = std::move(remaining);
    // WaitForWaiters sleeps on this condition and must look at the count again after it changes.
    state.waitersChanged.notify_all();
    return due;
}

}  // namespace

ManualClock::ManualClock() : ManualClock(Start()) {}

ManualClock::ManualClock(const Start& start) {
    const std::uint64_t local = LocalTo100ns(start.localTime);
    // Minutes to 100 ns units: 60 minutes become 36,000,000,000.
    const std::int64_t offset = static_cast<std::int64_t>(start.utcOffsetMinutes) * 60 * 10'000'000LL;
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.manual.load()) Misuse("a manual clock already exists");
    const std::int64_t now = static_cast<std::int64_t>(start.tickCount) * kNsPerMs;
    state.manualNowNs.store(now);
    state.manualWallAnchorNs.store(now);
    // The wall time is kept as UTC, which is local time minus the offset. A negative offset wraps
    // around in the unsigned subtraction and so adds, as it should.
    state.manualWall100ns.store(local - static_cast<std::uint64_t>(offset));
    state.manualOffset100ns.store(offset);
    state.generation.fetch_add(1);
    // Stored last with release: a thread that sees the flag set also sees the values stored above.
    state.manual.store(true, std::memory_order_release);
}

ManualClock::~ManualClock() {
    ClockState& state = State();
    std::vector<std::shared_ptr<Parker>> woken;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.manual.store(false, std::memory_order_release);
        state.generation.fetch_add(1);
        // Takes everyone whatever their deadline, since nothing will advance this clock any more.
        woken = TakeDueLocked(state, true);
    }
    WakeAll(woken);
}

void ManualClock::Advance(std::chrono::milliseconds by) {
    // Time never runs backwards here; zero or a negative step does nothing and wakes nobody.
    if (by.count() <= 0) return;
    ClockState& state = State();
    std::vector<std::shared_ptr<Parker>> woken;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.manualNowNs.fetch_add(by.count() * kNsPerMs);
        // Deadlines equal to the new time count as reached.
        woken = TakeDueLocked(state, false);
    }
    WakeAll(woken);
}

void ManualClock::AdvanceTo(ULONGLONG tickCount) {
    const ULONGLONG now = TickCount();
    // A target at or before the present is ignored. From 1000 to 1500 this advances by 500 ms.
    if (tickCount > now) Advance(std::chrono::milliseconds(tickCount - now));
}

// Moves only the wall clock. The tick count stays, so no deadline is reached and no waiter wakes;
// re-anchoring at the present makes the new wall time run on from here. The UTC offset is kept.
void ManualClock::SetLocalTime(const SYSTEMTIME& local) {
    const std::uint64_t wall = LocalTo100ns(local);
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.manualWallAnchorNs.store(state.manualNowNs.load());
    state.manualWall100ns.store(wall - static_cast<std::uint64_t>(state.manualOffset100ns.load()));
}

ULONGLONG ManualClock::TickCount() const {
    return static_cast<ULONGLONG>(State().manualNowNs.load() / kNsPerMs);
}

std::size_t ManualClock::WaiterCount() const {
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.manualWaiters.size();
}

// Lets a test make sure its threads are parked before it advances the clock. Returns at once if
// enough are registered already, and false if `limit`, which is real time, runs out first.
bool ManualClock::WaitForWaiters(std::size_t count, std::chrono::milliseconds limit) const {
    ClockState& state = State();
    std::unique_lock<std::mutex> guard(state.lock);
    return state.waitersChanged.wait_for(guard, limit, [&] { return state.manualWaiters.size() >= count; });
}

}  // namespace qv::clock
