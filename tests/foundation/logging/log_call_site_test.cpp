/*
 * Checks the two filters that decide whether a log record is made and whether it is kept. The
 * call-site test takes a set of masks with a level and categories, so the first table can run it
 * on plain values without starting the logger. The second table runs the writer's filter, which
 * treats included categories the same way but excluded ones differently. The last test goes
 * through the live masks instead and expects them to be closed.
 */
#include <gtest/gtest.h>

#include "logging/log_call_site.h"

namespace {

using qv::log::CallSiteMasks;

// A configuration that lets through levels 1, 2, 4 and 8 with any category bit set. A record
// without categories still fails, because it shares no bit with the include mask.
CallSiteMasks Open() {
    CallSiteMasks m;
    m.enabled = true;
    m.levelMask = 0xF;
    m.includeCategories = 0xFFFFFFFF;
    m.excludeCategories = 0;
    m.excludedLevels = 0;
    m.requiredCategories = 0xFFFFFFFF;
    return m;
}

// One table for the whole call-site test: each row changes one mask of an
// otherwise open configuration and names the record it tests.
TEST(LogCallSite, MaskMatrix) {
    // Categories pass the include mask if they share one bit with it: 0x3 against 0x2 passes, 0x1
    // does not. One shared bit with the exclude mask is enough to reject, as 0x40001 against
    // 0x40000. The required mask must cover all the bits, so 0x3 against 0x1 fails on bit 0x2. Bit
    // 31 gets past the include mask by itself, but not past the other two.
    static const struct {
        const char* what;
        bool enabled;
        DWORD levelMask, include, exclude, excludedLevels, required;
        DWORD level, categories;
        bool passes;
    } cases[] = {
        // what                                 en     level  include      exclude   exLvl  required     lvl  cats        pass
        {"open, level 8, general",              true,  0xF,   0xFFFFFFFF,  0,        0,     0xFFFFFFFF,  8,   0x1,        true},
        {"not enabled",                         false, 0xF,   0xFFFFFFFF,  0,        0,     0xFFFFFFFF,  8,   0x1,        false},
        {"level not in mask",                   true,  0xF,   0xFFFFFFFF,  0,        0,     0xFFFFFFFF,  32,  0x1,        false},
        {"level 0 never passes",                true,  0xF,   0xFFFFFFFF,  0,        0,     0xFFFFFFFF,  0,   0x1,        false},
        {"category not included",               true,  0xF,   0x2,         0,        0,     0xFFFFFFFF,  8,   0x1,        false},
        {"one of two categories included",      true,  0xF,   0x2,         0,        0,     0xFFFFFFFF,  8,   0x3,        true},
        {"bit 31 passes include 0",             true,  0xF,   0,           0,        0,     0xFFFFFFFF,  8,   0x80000000, true},
        {"bit 31 with a category not included", true,  0xF,   0,           0,        0,     0xFFFFFFFF,  8,   0x80000001, true},
        {"no categories at all",                true,  0xF,   0xFFFFFFFF,  0,        0,     0xFFFFFFFF,  8,   0,          false},
        {"excluded category",                   true,  0xF,   0xFFFFFFFF,  0x40000,  0,     0xFFFFFFFF,  8,   0x40000,    false},
        {"one of two categories excluded",      true,  0xF,   0xFFFFFFFF,  0x40000,  0,     0xFFFFFFFF,  8,   0x40001,    false},
        {"other category than excluded",        true,  0xF,   0xFFFFFFFF,  0x40000,  0,     0xFFFFFFFF,  8,   0x1,        true},
        {"bit 31 can be excluded",              true,  0xF,   0xFFFFFFFF,  0x80000000, 0,   0xFFFFFFFF,  8,   0x80000000, false},
        {"excluded level",                      true,  0xF,   0xFFFFFFFF,  0,        0x8,   0xFFFFFFFF,  8,   0x1,        false},
        {"other level excluded",                true,  0xF,   0xFFFFFFFF,  0,        0x4,   0xFFFFFFFF,  8,   0x1,        true},
        {"category outside required",           true,  0xF,   0xFFFFFFFF,  0,        0,     0x1,         8,   0x3,        false},
        {"categories within required",          true,  0xF,   0xFFFFFFFF,  0,        0,     0x3,         8,   0x3,        true},
        {"bit 31 outside required",             true,  0xF,   0xFFFFFFFF,  0,        0,     0x7FFFFFFF,  8,   0x80000000, false},
        {"QA level opened",                     true,  0x20F, 0xFFFFFFFF,  0,        0,     0xFFFFFFFF,  512, 0x8000,     true},
    };
    for (const auto& c : cases) {
        // All six masks are set from the row, so no default of the structure can influence a
        // result.
        CallSiteMasks m;
        m.enabled = c.enabled;
        m.levelMask = c.levelMask;
        m.includeCategories = c.include;
        m.excludeCategories = c.exclude;
        m.excludedLevels = c.excludedLevels;
        m.requiredCategories = c.required;
        EXPECT_EQ(qv::log::PassesCallSiteTest(m, c.level, c.categories), c.passes) << c.what;
    }
}

TEST(LogCallSite, WriterUsesTheSameIncludeRule) {
    // The exclude rule is where the two filters part. The writer drops a record only if it has all
    // the excluded bits: with 0x40001 excluded, 0x40000 is kept and 0x40001 is dropped, whereas
    // the call site rejects on a single shared bit.
    static const struct {
        DWORD include, exclude, categories;
        bool keeps;
    } cases[] = {
        {0xFFFFFFFF, 0, 0x1, true},
        {0x2, 0, 0x1, false},
        {0, 0, 0x80000000, true},             // bit 31 passes in the writer too
        {0x2, 0, 0x80000001, true},
        {0xFFFFFFFF, 0x40000, 0x40000, false},
        {0xFFFFFFFF, 0x40001, 0x40000, true},  // the writer drops only a record with every excluded bit
        {0xFFFFFFFF, 0x40001, 0x40001, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::log::WriterKeepsRecord(c.include, c.exclude, c.categories), c.keeps)
            << std::hex << c.include << " " << c.exclude << " " << c.categories;
}

// The second check passes the same level and category through open masks, so the refusal in the
// first can come only from the live masks. It holds as long as nothing in the process has opened
// them before.
TEST(LogCallSite, LiveMasksStartClosed) {
    EXPECT_FALSE(qv::log::ShouldLog(8, 0x80000000));
    EXPECT_TRUE(qv::log::PassesCallSiteTest(Open(), 8, 0x80000000));
}

}  // namespace
