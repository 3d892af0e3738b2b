/*
 * Exercises CQVLogFileSettings, which picks the numbered log file, appends UTF-16 lines to it and
 * moves to the next number when it must. The limits and the first number come from the machine's
 * registry and the last used number from the user's, so tests set those values, and any old files,
 * before they construct the object. They then append lines and compare file names, bytes and the
 * stored number. A new object over the same root acts as a new run of the program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "log_test_support.h"
#include "logging/qv_log_file_settings.h"
#include "temp_machine_root.h"
#include "win/file.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using qv::logtest::kCounterKey;

class LogFileSettingsTest : public ::testing::Test {
protected:
    // The value names begin with the program's file name, which keeps the counters of different
    // programs apart.
    std::u16string Counter(const char16_t* suffix) { return qv::ToUtf16(exe_) + suffix; }
    void SetMachine(const char16_t* suffix, DWORD value) {
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, kCounterKey, Counter(suffix), value));
    }
    void SetLast(DWORD value) {
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_CURRENT_USER, kCounterKey, Counter(u"_lflast"), value));
    }
    DWORD StoredLast() {
        DWORD value = 0;
        EXPECT_TRUE(qv::logtest::GetDword(HKEY_CURRENT_USER, kCounterKey, Counter(u"_lflast"), value));
        return value;
    }
    // "module" is the name part used when no module name was set, and the number has six digits:
    // 35 gives _module_000035.log.
    std::string NumberedName(DWORD number) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "_module_%06u.log", number);
        return exe_ + buffer;
    }
    // Makes old files for the range, both ends included. The folder must be created first, because
    // an ofstream does not create it.
    void MakeNumberedFiles(DWORD from, DWORD to) {
        std::filesystem::create_directories(qv::logtest::LogFolder());
        for (DWORD n = from; n <= to; ++n) std::ofstream(qv::logtest::LogFolder() / NumberedName(n)) << "old";
    }
    bool Exists(DWORD number) { return std::filesystem::exists(qv::logtest::LogFolder() / NumberedName(number)); }

    qv::test::TempMachineRoot root_;
    std::string exe_ = qv::logtest::ProgramFileName();
};

TEST_F(LogFileSettingsTest, FirstRunStartsFileOneAndStoresIt) {
    CQVLogFileSettings settings;
    // With no registry values the defaults apply: 34 files, 0x1E00000 bytes (30 MB), first number
    // 1, and last number 0 for "none yet".
    EXPECT_EQ(settings.maxFiles(), 34u);
    EXPECT_EQ(settings.maxSize(), 0x1E00000u);
    EXPECT_EQ(settings.first(), 1u);
    EXPECT_EQ(settings.last(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(qv::logtest::LogFolder()));
    EXPECT_EQ(settings.AppendLine(u"one\r\n"), S_OK);
    EXPECT_EQ(settings.AppendLine(u"two\r\n"), S_OK);
    EXPECT_EQ(qv::logtest::FilesIn(qv::logtest::LogFolder()), std::vector<std::string>{NumberedName(1)});
    // 22 bytes: 2 for the byte-order mark and 2 for each of the 10 characters. The length is
    // passed because the expected text holds zero bytes, at which a plain C string would end.
    EXPECT_EQ(qv::logtest::ReadBytes(qv::logtest::LogFolder() / NumberedName(1)),
              std::string("\xFF\xFEo\0n\0e\0\r\0\n\0t\0w\0o\0\r\0\n\0", 22));
    EXPECT_EQ(StoredLast(), 1u);
}

TEST_F(LogFileSettingsTest, RegistryCountersAreClamped) {
    // File counts of 0 and 5 become 34, and 2000000 becomes 999999. A first number of 0 or 2000000
    // becomes 1. A stored last number of 0 gives 1 while a missing one gives 0, and a last number
    // below the first (5 under 10) resets the pair to 1 and 0.
    static const struct {
        const char* what;
        DWORD maxFiles, first, last, maxSize;  // 0xFFFFFFFF: value missing
        DWORD wantMaxFiles, wantFirst, wantLast, wantMaxSize;
    } cases[] = {
        {"missing", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 34, 1, 0, 0x1E00000},
        {"_lfmax 5 gives 34", 5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 34, 1, 0, 0x1E00000},
        {"too large", 2000000, 2000000, 2000000, 0x50000000, 999999, 1, 1, 0x40000000},
        {"zeros", 0, 0, 0, 0, 34, 1, 1, 0x1E00000},
        {"kept", 50, 3, 40, 4096, 50, 3, 40, 4096},
        {"last below first", 50, 10, 5, 4096, 50, 1, 0, 4096},
    };
    for (const auto& c : cases) {
        // Each case gets a root of its own, so a value set by an earlier case cannot show up where
        // this one wants it missing.
        qv::test::TempMachineRoot root;
        if (c.maxFiles != 0xFFFFFFFF) SetMachine(u"_lfmax", c.maxFiles);
        if (c.first != 0xFFFFFFFF) SetMachine(u"_lffirst", c.first);
        if (c.last != 0xFFFFFFFF) SetLast(c.last);
        if (c.maxSize != 0xFFFFFFFF) SetMachine(u"_lfmaxsize", c.maxSize);
        CQVLogFileSettings settings;
        EXPECT_EQ(settings.maxFiles(), c.wantMaxFiles) << c.what;
        EXPECT_EQ(settings.first(), c.wantFirst) << c.what;
        EXPECT_EQ(settings.last(), c.wantLast) << c.what;
        EXPECT_EQ(settings.maxSize(), c.wantMaxSize) << c.what;
    }
}

TEST_F(LogFileSettingsTest, StartingFile35DeletesFile1AndFile36DeletesFile2) {
    // Files 1 to 34 fill the default limit of 34, so each new file deletes the one 34 below it: 35
    // - 34 = 1, then 36 - 34 = 2.
    MakeNumberedFiles(1, 34);
    SetLast(34);
    {
        // The constructor reads the stored 34; the first line appended then creates file 35.
        CQVLogFileSettings run;
        run.AppendLine(u"run 35\r\n");
    }
    EXPECT_FALSE(Exists(1));
    for (DWORD n = 2; n <= 35; ++n) EXPECT_TRUE(Exists(n)) << n;
    {
        CQVLogFileSettings run;
        run.AppendLine(u"run 36\r\n");
    }
    EXPECT_FALSE(Exists(2));
    for (DWORD n = 3; n <= 36; ++n) EXPECT_TRUE(Exists(n)) << n;
    EXPECT_EQ(StoredLast(), 36u);
}

TEST_F(LogFileSettingsTest, AfterFile999999ComesFile1AndNothingIsDeleted) {
    MakeNumberedFiles(999990, 999999);
    // 999999 is the highest number that fits six digits, so the next one is 1. No file number lies
    // 34 below 1, so the ten old files stay.
    SetLast(999999);
    CQVLogFileSettings settings;
    settings.AppendLine(u"wrapped\r\n");
    EXPECT_TRUE(Exists(1));
    for (DWORD n = 999990; n <= 999999; ++n) EXPECT_TRUE(Exists(n)) << n;
    EXPECT_EQ(StoredLast(), 1u);
}

TEST_F(LogFileSettingsTest, RotatesAtTheNextHundredthLinePastMaxSize) {
    SetMachine(u"_lfmaxsize", 1000);
    CQVLogFileSettings settings;
    const std::u16string line = u"0123456789012345678\r\n";  // 42 bytes
    for (int i = 0; i < 99; ++i) settings.AppendLine(line.c_str());
    EXPECT_EQ(settings.last(), 1u);  // far past 1000 bytes, but only every 100th line is measured
    settings.AppendLine(line.c_str());
    EXPECT_EQ(settings.last(), 2u);
    // The size is tested before the 100th line is written, so that line already goes to file 2.
    // File 1 ends at 2 + 99 * 42 = 4160 bytes, and file 2 starts with a byte-order mark and one
    // line, 44 bytes.
    EXPECT_EQ(std::filesystem::file_size(qv::logtest::LogFolder() / NumberedName(1)), 2u + 99 * 42);
    EXPECT_EQ(std::filesystem::file_size(qv::logtest::LogFolder() / NumberedName(2)), 2u + 42);
    for (int i = 0; i < 99; ++i) settings.AppendLine(line.c_str());
    EXPECT_EQ(settings.last(), 2u);
    settings.AppendLine(line.c_str());
    EXPECT_EQ(settings.last(), 3u);
    EXPECT_EQ(StoredLast(), 3u);
}

TEST_F(LogFileSettingsTest, BatchesWriteTheSameFilesAsLineByLine) {
    // Numbered lines 1..250 in batches of these sizes (20 is a ring's worth),
    // against the same lines one by one in a second machine root.
    SetMachine(u"_lfmaxsize", 1000);
    const auto lineOf = [](int n) { return qv::ToUtf16("line " + std::to_string(n) + " of the batch test\r\n"); };
    const int batchSizes[] = {1, 20, 7, 20, 20, 13, 20, 19, 20, 20, 20, 20, 20, 20, 10};
    {
        CQVLogFileSettings settings;
        int n = 0;
        for (int size : batchSizes) {
            settings.BeginBatch();
            for (int i = 0; i < size; ++i) settings.AppendLine(lineOf(++n).c_str());
            settings.EndBatch();
        }
        ASSERT_EQ(n, 250);
    }
    const auto batched = qv::logtest::FilesIn(qv::logtest::LogFolder());
    std::vector<std::string> batchedBytes;
    // The bytes must be read now, because LogFolder leads into the second root once that exists.
    for (const auto& name : batched) batchedBytes.push_back(qv::logtest::ReadBytes(qv::logtest::LogFolder() / name));

    qv::test::TempMachineRoot lineByLine;
    // The new root does not have the first one's registry values, so the limit has to be set again
    // for a fair comparison.
    SetMachine(u"_lfmaxsize", 1000);
    {
        CQVLogFileSettings settings;
        for (int n = 1; n <= 250; ++n) settings.AppendLine(lineOf(n).c_str());
    }
    EXPECT_EQ(qv::logtest::FilesIn(qv::logtest::LogFolder()), batched);
    ASSERT_EQ(batched.size(), 3u);  // rotated at lines 100 and 200
    for (std::size_t i = 0; i < batched.size(); ++i)
        EXPECT_EQ(qv::logtest::ReadBytes(qv::logtest::LogFolder() / batched[i]), batchedBytes[i]) << batched[i];
}

TEST_F(LogFileSettingsTest, ADeletedCurrentFileStartsANewOne) {
    CQVLogFileSettings settings;
    settings.AppendLine(u"one\r\n");
    // The number in use is still 1, but its file is gone; the next line moves on to file 2 rather
    // than making file 1 again.
    std::filesystem::remove(qv::logtest::LogFolder() / NumberedName(1));
    settings.AppendLine(u"two\r\n");
    EXPECT_EQ(settings.last(), 2u);
    EXPECT_EQ(qv::logtest::ReadUtf16(qv::logtest::LogFolder() / NumberedName(2)), u"\xFEFFtwo\r\n");
}

TEST_F(LogFileSettingsTest, AReaderSharingTheFileDoesNotStartANewOne) {
    CQVLogFileSettings settings;
    settings.AppendLine(u"one\r\n");
    const std::u16string path = settings.currentFile();
    // The reader's share mode allows writing, so the append can open the file beside it and the
    // number stays.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    settings.AppendLine(u"two\r\n");
    CloseHandle(reader);
    EXPECT_EQ(settings.last(), 1u);
    EXPECT_EQ(qv::logtest::ReadUtf16(qv::logtest::LogFolder() / NumberedName(1)), u"\xFEFFone\r\ntwo\r\n");
}

TEST_F(LogFileSettingsTest, AFileHeldWithoutSharingLosesTheLineButKeepsTheFile) {
    CQVLogFileSettings settings;
    settings.AppendLine(u"one\r\n");
    // Share mode 0 refuses other opens until CloseHandle, so the line in between cannot be
    // written. Failing to open a file that still exists costs that line only; a missing file, in
    // contrast, moves the number on.
    HANDLE holder = CreateFileW(settings.currentFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    settings.AppendLine(u"lost\r\n");
    CloseHandle(holder);
    settings.AppendLine(u"three\r\n");
    EXPECT_EQ(settings.last(), 1u);
    EXPECT_EQ(qv::logtest::FilesIn(qv::logtest::LogFolder()), std::vector<std::string>{NumberedName(1)});
    EXPECT_EQ(qv::logtest::ReadUtf16(qv::logtest::LogFolder() / NumberedName(1)), u"\xFEFFone\r\nthree\r\n");
}

TEST_F(LogFileSettingsTest, ExplicitPathAppendsWithoutByteOrderMark) {
    const std::u16string path = qv::ToUtf16((qv::logtest::LogFolder() / "fixed.log").string());
    CQVLogFileSettings settings;
    // Accepted because no numbered line has been written yet. Constructing the object made no
    // numbered file either, as the folder listing below shows.
    EXPECT_EQ(settings.SetExplicitPath(path.c_str()), S_OK);
    settings.AppendLine(u"a\r\n");
    settings.AppendLine(u"b\r\n");
    EXPECT_EQ(qv::logtest::ReadUtf16(qv::logtest::LogFolder() / "fixed.log"), u"a\r\nb\r\n");
    EXPECT_EQ(qv::logtest::FilesIn(qv::logtest::LogFolder()), std::vector<std::string>{"fixed.log"});
    EXPECT_EQ(settings.SetExplicitPath(nullptr), S_OK);  // numbered again
    settings.AppendLine(u"c\r\n");
    EXPECT_EQ(settings.SetExplicitPath(path.c_str()), S_FALSE);  // refused once a numbered line was written
}

TEST_F(LogFileSettingsTest, FileNamesFollowTheModuleName) {
    CQVLogFileSettings settings;
    settings.SetModuleName(u"QVInstallProgressHelper");
    const std::u16string name = settings.FileName(35);
    const std::u16string tail = qv::ToUtf16(exe_) + u"_QVInstallProgressHelper_000035.log";
    ASSERT_GE(name.size(), tail.size());
    // FileName returns a full path, so its end and the folder at its start are compared
    // separately; what joins them is left open.
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
    EXPECT_EQ(name.substr(0, settings.folder().size()), settings.folder());
}

}  // namespace
