// The masks every caller tests before it formats a record, and the category
// filter the writer thread applies again. Both use one category rule: bit 31
// of a record's categories always passes the include test.
#pragma once

#include <atomic>

#include "win/types.h"

namespace qv::log {

inline constexpr DWORD kAlwaysIncludedCategory = 0x80000000;

// Plain values of the masks the call-site test reads.
struct CallSiteMasks {
    bool enabled = false;
    DWORD levelMask = 0;
    DWORD includeCategories = 0;
    DWORD excludeCategories = 0;
    DWORD excludedLevels = 0;
    DWORD requiredCategories = 0;
};

constexpr bool IncludesCategories(DWORD includeCategories, DWORD categories) {
    return ((includeCategories | kAlwaysIncludedCategory) & categories) != 0;
}

// Whether a record of `level` and `categories` is to be formatted at all.
constexpr bool PassesCallSiteTest(const CallSiteMasks& m, DWORD level, DWORD categories) {
    return m.enabled && (m.levelMask & level) != 0 && IncludesCategories(m.includeCategories, categories) &&
           (m.excludeCategories & categories) == 0 && (m.excludedLevels & level) == 0 &&
           (categories & ~m.requiredCategories) == 0;
}

// The writer thread's second look, by categories only: a record is dropped
// when no category is included, or when it carries every excluded category.
constexpr bool WriterKeepsRecord(DWORD includeCategories, DWORD excludeCategories, DWORD categories) {
    if (!IncludesCategories(includeCategories, categories)) return false;
    return excludeCategories == 0 || (categories & excludeCategories) != excludeCategories;
}

// The process-wide masks. Written by Initialize and by every settings reload
// (on any thread), read by every caller without a lock.
struct LogMasks {
    std::atomic<bool> enabled{false};
    std::atomic<DWORD> levelMask{0};
    std::atomic<DWORD> includeCategories{0};
    std::atomic<DWORD> excludeCategories{0};
    std::atomic<DWORD> destinations{0};
    std::atomic<DWORD> excludedLevels{0};
    std::atomic<DWORD> requiredCategories{0};

    CallSiteMasks Snapshot() const {
        CallSiteMasks m;
        m.enabled = enabled.load(std::memory_order_acquire);
        m.levelMask = levelMask.load(std::memory_order_relaxed);
        m.includeCategories = includeCategories.load(std::memory_order_relaxed);
        m.excludeCategories = excludeCategories.load(std::memory_order_relaxed);
        m.excludedLevels = excludedLevels.load(std::memory_order_relaxed);
        m.requiredCategories = requiredCategories.load(std::memory_order_relaxed);
        return m;
    }
};

inline constinit LogMasks gLogMasks;

// The call-site test on the live masks. Thread-safe; takes no lock.
inline bool ShouldLog(DWORD level, DWORD categories) {
    if (!gLogMasks.enabled.load(std::memory_order_relaxed)) return false;
    return PassesCallSiteTest(gLogMasks.Snapshot(), level, categories);
}

}  // namespace qv::log
