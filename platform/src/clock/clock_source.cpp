// The modes of the seam and the time each one reads.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "clock_state.h"

namespace qv::clock::detail {

// Answers what time it is for the rest of the clock code, in one of three modes. A manual clock,
// when its flag is set, comes first; otherwise a scale factor from the environment stretches real
// time from a start point taken once; otherwise the system clocks are read directly. Monotonic
// time is in nanoseconds and wall time in 100 ns units since 1601. The manual values live in the
// shared state, whose flag is loaded with acquire before they are read.
ClockState& State() {
    static ClockState* state = new ClockState;  // never destroyed: threads may wait during exit
    return *state;
}

std::int64_t RealMonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One second and 500 ns after the Unix epoch gives kUnixEpochAs100ns + 10,000,000 + 5.
std::uint64_t RealWall100ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochAs100ns + static_cast<std::uint64_t>(now.tv_sec) * 10'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec) / kNsPer100ns;
}

// The static is initialised once, even with several threads calling, so all scaled readings share
// the same factor and start. Later changes to the environment have no effect.
const ScaleBase& Scale() {
    static const ScaleBase base = [] {
        ScaleBase b;
        b.factor = ParseScaleFactor(std::getenv(kScaleVariable));
        b.realStartNs = RealMonotonicNs();
        b.wallStart100ns = RealWall100ns();
        return b;
    }();
    return base;
}

namespace {

bool IsScaled() { return Scale().factor != 1.0; }

// With a factor of 2, 3 real seconds after the start count as 6.
std::int64_t ScaledElapsedNs() {
    const ScaleBase& s = Scale();
    return static_cast<std::int64_t>(static_cast<double>(RealMonotonicNs() - s.realStartNs) * s.factor);
}

}  // namespace

std::int64_t MonotonicNowNs() {
    ClockState& state = State();
    if (state.manual.load(std::memory_order_acquire)) return state.manualNowNs.load(std::memory_order_acquire);
    if (IsScaled()) return Scale().realStartNs + ScaledElapsedNs();
    return RealMonotonicNs();
}

// Manual and scaled time must agree with MonotonicNowNs, so they go through it. Only real time
// uses the coarse clock, which is cheaper to read but may lag by a kernel tick.
std::int64_t CoarseMonotonicNowNs() {
    ClockState& state = State();
    if (state.manual.load(std::memory_order_acquire) || IsScaled()) return MonotonicNowNs();
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::uint64_t WallNow100ns() {
    ClockState& state = State();
    if (state.manual.load(std::memory_order_acquire)) {
        // The wall time and its anchor are stored one after the other by SetLocalTime; the lock
        // keeps this sum from mixing an old one with a new one. With the anchor at 1000 ms and now
        // at 1500 ms, 5,000,000 units are added.
        std::lock_guard<std::mutex> guard(state.lock);
        return state.manualWall100ns.load() +
               static_cast<std::uint64_t>((state.manualNowNs.load() - state.manualWallAnchorNs.load()) / kNsPer100ns);
    }
    if (IsScaled()) return Scale().wallStart100ns + static_cast<std::uint64_t>(ScaledElapsedNs() / kNsPer100ns);
    return RealWall100ns();
}

std::int64_t LocalOffset100ns() {
    ClockState& state = State();
    if (state.manual.load(std::memory_order_acquire)) return state.manualOffset100ns.load();
    const std::time_t seconds = static_cast<std::time_t>((WallNow100ns() - kUnixEpochAs100ns) / 10'000'000ULL);
    // The zone's rules are read under the C library's lock: callers that ask
    // many times a second (the logger) take them once per second and thread.
    thread_local std::time_t cachedSecond = -1;
    thread_local std::int64_t cachedOffset100ns = 0;
    if (seconds == cachedSecond) return cachedOffset100ns;
    std::tm local{};
    // A failed conversion counts as UTC and is not cached, so the next call tries again.
    if (!::localtime_r(&seconds, &local)) return 0;
    cachedSecond = seconds;
    cachedOffset100ns = static_cast<std::int64_t>(local.tm_gmtoff) * 10'000'000LL;
    return cachedOffset100ns;
}

std::uint64_t Generation() { return State().generation.load(std::memory_order_acquire); }

// The inverse of the scaling in MonotonicNowNs. With a factor of 2, a deadline 5 ns after the
// start needs 2.5 real ns, rounded up to 3, at which point scaled time stands at 6.
std::chrono::steady_clock::time_point RealTimePointFor(std::int64_t seamNs) {
    std::int64_t realNs = seamNs;
    if (IsScaled()) {
        const ScaleBase& s = Scale();
        // Round up so that on waking the seam time has reached the deadline.
        realNs = s.realStartNs +
                 static_cast<std::int64_t>(std::ceil(static_cast<double>(seamNs - s.realStartNs) / s.factor));
    }
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(realNs));
}

}  // namespace qv::clock::detail

namespace qv::clock {

Mode CurrentMode() {
    if (detail::State().manual.load(std::memory_order_acquire)) return Mode::Manual;
    return detail::Scale().factor != 1.0 ? Mode::Scaled : Mode::Real;
}

// Gives 1 under a manual clock too, even when the environment sets a factor.
double ScaleFactor() { return CurrentMode() == Mode::Scaled ? detail::Scale().factor : 1.0; }

double ParseScaleFactor(const char* text) {
    if (!text || !*text) return 1.0;
    double value = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    // The whole text must be a number, so "2x" falls back to 1, as do "0", "-1" and "inf". The
    // largest factor accepted is 1e6.
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0 || value > 1e6) return 1.0;
    return value;
}

}  // namespace qv::clock
