// State shared by the clock's sources: the mode, the manual time and the
// registry of threads parked on the manual clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "win/clock.h"
#include "win/detail/clock_wait.h"

namespace qv::clock::detail {

inline constexpr std::int64_t kNsPer100ns = 100;
inline constexpr std::int64_t kNsPerMs = 1'000'000;
// 100 ns units between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kUnixEpochAs100ns = 116'444'736'000'000'000ULL;

struct ClockState {
    // Guards the manual fields and the registry; a leaf lock (nothing else is
    // taken while it is held, Parker locks included).
    std::mutex lock;
    std::condition_variable waitersChanged;

    std::atomic<bool> manual{false};
    std::atomic<std::uint64_t> generation{1};
    std::atomic<std::int64_t> manualNowNs{0};
    // Wall time (100 ns since 1601) at manual time manualWallAnchorNs.
    std::atomic<std::uint64_t> manualWall100ns{0};
    std::atomic<std::int64_t> manualWallAnchorNs{0};
    std::atomic<std::int64_t> manualOffset100ns{0};

    std::vector<std::shared_ptr<Parker>> manualWaiters;
};

ClockState& State();

// Scaled mode parameters, fixed at first use from the environment.
struct ScaleBase {
    double factor = 1;
    std::int64_t realStartNs = 0;    // steady clock at first use
    std::uint64_t wallStart100ns = 0;
};
const ScaleBase& Scale();

std::int64_t RealMonotonicNs();
std::uint64_t RealWall100ns();

// Real steady-clock time at which seam time `seamNs` is reached (real and
// scaled modes only).
std::chrono::steady_clock::time_point RealTimePointFor(std::int64_t seamNs);

// Grants access to the parker fields that the manual registry manages.
struct ManualRegistryAccess {
    static bool& Registered(Parker& p) { return p.registered_; }
    static std::int64_t& DeadlineNs(Parker& p) { return p.manualDeadlineNs_; }
    static void Wake(Parker& p) { p.GiveWakePermit(); }
};

// Takes `parker` out of the registry; call with State().lock held.
void UnregisterLocked(Parker& parker);

}  // namespace qv::clock::detail
