// The dump counters: registry clamps, numbering and rotation.
#include <gtest/gtest.h>

#include "crash/crash_report_settings.h"
#include "crash/dump_type.h"

namespace {

using qv::crash::DumpCounterValues;

TEST(DumpCountersTest, RegistryValuesAreClamped) {
    const struct {
        DumpCounterValues values;
        DWORD maxDumps, firstDump, lastDump;
    } cases[] = {
        {{}, 10, 1, 0},                                     // no values: the defaults
        {{true, 3, false, 0, false, 0}, 10, 1, 0},          // "_mdmax" 3 gives 10
        {{true, 10, false, 0, false, 0}, 10, 1, 0},
        {{true, 500, false, 0, false, 0}, 500, 1, 0},
        {{true, 1000000, false, 0, false, 0}, 999999, 1, 0},
        {{false, 0, true, 0, true, 5}, 10, 1, 5},           // first 0 gives 1
        {{false, 0, true, 1000000, true, 5}, 10, 1, 5},     // first above the limit gives 1
        {{false, 0, true, 3, true, 7}, 10, 3, 7},
        {{false, 0, true, 3, true, 0}, 10, 1, 0},           // last 0 gives 0 and first 1
        {{false, 0, true, 3, true, 1000000}, 10, 1, 0},     // last above the limit too
        {{false, 0, true, 8, true, 5}, 10, 1, 0},           // last below first restarts both
        {{false, 0, true, 5, true, 5}, 10, 5, 5},
        {{false, 0, false, 0, true, 999999}, 10, 1, 999999},
    };
    for (const auto& c : cases) {
        const auto counters = qv::crash::ClampDumpCounters(c.values);
        EXPECT_EQ(counters.maxDumps, c.maxDumps);
        EXPECT_EQ(counters.firstDump, c.firstDump);
        EXPECT_EQ(counters.lastDump, c.lastDump);
    }
}

TEST(DumpCountersTest, NumbersRunToTheLimitAndStartAgain) {
    EXPECT_EQ(qv::crash::NextDumpNumber(0), 1u);
    EXPECT_EQ(qv::crash::NextDumpNumber(41), 42u);
    EXPECT_EQ(qv::crash::NextDumpNumber(999998), 999999u);
    EXPECT_EQ(qv::crash::NextDumpNumber(999999), 1u);
}

TEST(DumpCountersTest, RotationDeletesTheOldestBeyondTheCount) {
    const struct {
        DWORD first, last, max;
        LONG from, to;  // from > to: nothing
    } cases[] = {
        {1, 10, 10, 1, 0},          // ten kept, nothing to delete
        {1, 11, 10, 1, 1},          // the eleventh deletes the first
        {1, 12, 10, 1, 2},          // the first is asked again (first does not move)
        {5, 20, 10, 5, 10},
        {999990, 3, 10, 1, 0},      // numbering wrapped: last below first deletes nothing
        {1, 999999, 10, 998990, 999989},  // at most 1000 numbers, the newest of them
        {1, 5000, 10, 3991, 4990},
    };
    for (const auto& c : cases) {
        const auto deletion = qv::crash::DumpsToDelete(c.first, c.last, c.max);
        if (c.from > c.to) {
            EXPECT_GT(deletion.from, deletion.to) << c.first << ".." << c.last;
        } else {
            EXPECT_EQ(deletion.from, c.from) << c.first << ".." << c.last;
            EXPECT_EQ(deletion.to, c.to) << c.first << ".." << c.last;
        }
    }
}

TEST(DumpTypeTest, TheDumpTypeFollowsTheDebugHelpVersion) {
    const struct {
        bool haveVersion;
        DWORD major, minor;
        int index;
        DWORD unhandledType;
    } cases[] = {
        {false, 6, 6, 0, 0x5},
        {true, 5, 0, 0, 0x5},
        {true, 1, 0, 1, 0x5},
        {true, 5, 1, 4, 0x5},
        {true, 4, 0, 5, 0x25},
        {true, 6, 1, 7, 0x25},
        {true, 5, 2, 8, 0x1A25},
        {true, 6, 6, 13, 0x1A25},
        {true, 6, 12, 14, 0x1A25},  // 72: not listed, above 50
        {true, 0, 9, 0, 0x5},       // 9: not listed, not above 50
        {true, 4, 5, 0, 0x5},       // 45
    };
    for (const auto& c : cases) {
        const int index = qv::crash::DebugHelpVersionIndex(c.haveVersion, c.major, c.minor);
        EXPECT_EQ(index, c.index) << c.major << "." << c.minor;
        EXPECT_EQ(static_cast<DWORD>(qv::crash::DumpTypeFor(true, index)), c.unhandledType) << c.major << "." << c.minor;
        EXPECT_EQ(static_cast<DWORD>(qv::crash::DumpTypeFor(false, index)), 0u);
    }
    // This layer's debug help reports 6.6.
    EXPECT_EQ(qv::crash::LoadedDebugHelpVersionIndex(), 13);
}

}  // namespace
