/*
 * Checks the number arithmetic of log file rotation without touching a file: limits are clamped
 * into range, a file number steps to the next, and the numbers due for deletion come back as an
 * optional range. The clamp and deletion tests walk tables, and the first column of a row is
 * printed when that row fails.
 */
#include <gtest/gtest.h>

#include "logging/log_file_rotation.h"

namespace {

using namespace qv::log;

TEST(LogFileRotation, Clamps) {
    // Too large an input is not treated alike everywhere. A file count or size above its ceiling
    // drops to the ceiling, so 1000000 files become 999999, but a first or last number above
    // 999999 goes back to 1.
    static const struct {
        const char* what;
        DWORD (*clamp)(DWORD);
        DWORD in, out;
    } cases[] = {
        {"_lfmax below 34", ClampMaxFiles, 5, 34},
        {"_lfmax 0", ClampMaxFiles, 0, 34},
        {"_lfmax kept", ClampMaxFiles, 100, 100},
        {"_lfmax above 999999", ClampMaxFiles, 1000000, 999999},
        {"_lffirst 0", ClampFirst, 0, 1},
        {"_lffirst kept", ClampFirst, 7, 7},
        {"_lffirst above 999999", ClampFirst, 1000000, 1},
        {"_lflast 0", ClampLast, 0, 1},
        {"_lflast 999999 kept", ClampLast, 999999, 999999},
        {"_lflast above 999999", ClampLast, 1000000, 1},
        {"_lfmaxsize 0", ClampMaxSize, 0, 0x1E00000},
        {"_lfmaxsize kept", ClampMaxSize, 4096, 4096},
        {"_lfmaxsize 1 GiB kept", ClampMaxSize, 0x40000000, 0x40000000},
        {"_lfmaxsize above 1 GiB", ClampMaxSize, 0x40000001, 0x40000000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.clamp(c.in), c.out) << c.what;
}

TEST(LogFileRotation, NextNumberWraps) {
    EXPECT_EQ(NextFileNumber(0), 1u);
    EXPECT_EQ(NextFileNumber(34), 35u);
    EXPECT_EQ(NextFileNumber(999998), 999999u);
    EXPECT_EQ(NextFileNumber(999999), 1u);
}

TEST(LogFileRotation, DeletionRanges) {
    // The range runs from first to last minus maxFiles, both included: 36 - 34 = 2 gives 1 to 2.
    // It covers at most the top 1000 numbers, so 5034 - 34 = 5000 gives 4001 to 5000.
    static const struct {
        const char* what;
        DWORD first, last, maxFiles;
        std::optional<FileNumberRange> range;
    } cases[] = {
        {"34 files kept", 1, 34, 34, std::nullopt},
        {"file 35 deletes 1", 1, 35, 34, FileNumberRange{1, 1}},
        {"file 36 deletes 1 and 2", 1, 36, 34, FileNumberRange{1, 2}},
        {"first above 1", 10, 44, 34, FileNumberRange{10, 10}},
        {"window of 1000 numbers", 1, 5034, 34, FileNumberRange{4001, 5000}},
        {"last wrapped below first", 5, 1, 34, std::nullopt},
        {"last wrapped to 1, first 1", 1, 1, 34, std::nullopt},
        {"largest numbers", 1, 999999, 999999, std::nullopt},
        {"largest numbers, fewer kept", 999000, 999999, 34, FileNumberRange{999000, 999965}},
    };
    for (const auto& c : cases) {
        const auto range = FilesToDelete(c.first, c.last, c.maxFiles);
        EXPECT_EQ(range, c.range) << c.what;
    }
}

}  // namespace
