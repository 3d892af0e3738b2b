// DeleteFileW, CopyFileW, MoveFileExW and file attributes.
#include <sys/stat.h>
#include <sys/time.h>

#include "file_test_support.h"

namespace {

using qv::test::FileTest;

// Adds a short way to query attributes. A failed query comes back as INVALID_FILE_ATTRIBUTES, with
// the reason in the last error.
class FileOpsTest : public FileTest {
protected:
    DWORD Attributes(const std::string& name) { return GetFileAttributesW(Wide(name).c_str()); }
};

TEST_F(FileOpsTest, DeleteReportsWindowsErrors) {
    Write("f", "x");
    ASSERT_TRUE(CreateDirectoryW(Wide("folder").c_str(), nullptr));
    // Callers can tell a missing file from a missing folder by the error. A folder is refused with
    // an access error and has to survive, since this call removes files only.
    static const struct {
        const char* name;
        DWORD error;
    } failures[] = {
        {"missing", ERROR_FILE_NOT_FOUND},
        {"no-folder/f", ERROR_PATH_NOT_FOUND},
        {"folder", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : failures) {
        EXPECT_FALSE(DeleteFileW(Wide(c.name).c_str())) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_TRUE(DeleteFileW(Wide("f").c_str()));
    EXPECT_FALSE(Exists("f"));
}

TEST_F(FileOpsTest, ReadOnlyAttributeGuardsTheFile) {
    Write("f", "x");
    // NORMAL stands for no attribute at all, so it appears alone and never next to another flag.
    EXPECT_EQ(Attributes("f"), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(SetFileAttributesW(Wide("f").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Attributes("f"), FILE_ATTRIBUTE_READONLY);
    struct stat st {};
    ASSERT_EQ(::stat(Posix("f").c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others; the attribute has to clear all three.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "other tools see it read-only too";

    // On Linux the folder's permissions decide whether a file may be deleted, so the file's own
    // mode wouldn't stop this. The refusal has to come from a check of the attribute.
    EXPECT_FALSE(DeleteFileW(Wide("f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Exists("f"));

    // The usual way to clear it: keep every other attribute.
    ASSERT_TRUE(SetFileAttributesW(Wide("f").c_str(), Attributes("f") & ~FILE_ATTRIBUTE_READONLY));
    // Removing the only flag leaves 0 to be set, and 0 reads back as NORMAL.
    EXPECT_EQ(Attributes("f"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(Wide("f").c_str()));
}

TEST_F(FileOpsTest, AttributesOfFoldersHiddenNamesAndMissingFiles) {
    ASSERT_TRUE(CreateDirectoryW(Wide("folder").c_str(), nullptr));
    Write(".dot", "");
    Write("plain", "");
    EXPECT_EQ(Attributes("folder"), FILE_ATTRIBUTE_DIRECTORY);
    // Nothing was set here: the leading dot in the name is enough to make a file hidden.
    EXPECT_EQ(Attributes(".dot"), FILE_ATTRIBUTE_HIDDEN);

    // Read-only means nothing for a folder; it stays writable.
    EXPECT_TRUE(SetFileAttributesW(Wide("folder").c_str(), FILE_ATTRIBUTE_READONLY));
    // The call above reports success although it changes nothing, so callers that set the flag on
    // folders need no special case.
    EXPECT_EQ(Attributes("folder"), FILE_ATTRIBUTE_DIRECTORY);

    // A plain name can't show that it is hidden, so that flag needs an extended attribute. Where
    // the file system has none, the call must fail with exactly ERROR_NOT_SUPPORTED; any other
    // error fails the test. The skip also leaves out the checks further down.
    if (!SetFileAttributesW(Wide("plain").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY)) {
        ASSERT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes";
    }
    EXPECT_EQ(Attributes("plain"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(Wide("plain").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // Setting NORMAL clears both flags at once, the stored one as well as the mode bits.
    EXPECT_TRUE(SetFileAttributesW(Wide("plain").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Attributes("plain"), FILE_ATTRIBUTE_NORMAL);

    static const struct {
        const char* name;
        DWORD error;
    } missing[] = {{"missing", ERROR_FILE_NOT_FOUND}, {"no-folder/missing", ERROR_PATH_NOT_FOUND}};
    for (const auto& c : missing) {
        EXPECT_EQ(Attributes(c.name), INVALID_FILE_ATTRIBUTES) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        // Setting must fail with the same error as the query before it, and must not create the
        // file.
        EXPECT_FALSE(SetFileAttributesW(Wide(c.name).c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST_F(FileOpsTest, AttributeDataCarriesSizeAndTimes) {
    Write("f", "12345");
    // The first entry is the access time, the second the modification time. They differ, so
    // reading the wrong one would show.
    const struct timeval times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimes(Posix("f").c_str(), times), 0);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(Wide("f").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // 1200000000 s after 1970 in 100 ns units after 1601.
    const ULONGLONG written = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                              data.ftLastWriteTime.dwLowDateTime;
    // The sum is 12844473600 seconds, or 128444736000000000 units. That needs more than 32 bits,
    // which is why the two halves are joined above.
    EXPECT_EQ(written, (1200000000ULL + 11644473600ULL) * 10000000ULL);
    // This constant only marks the end of the list of levels and is not a level itself.
    EXPECT_FALSE(GetFileAttributesExW(Wide("f").c_str(), GetFileExMaxInfoLevel, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileOpsTest, CopyReplacesOrRefusesAsAsked) {
    Write("source", "new contents");
    Write("target", "old");
    // TRUE means fail if the target exists. The target must keep its content then, while the same
    // flag is no obstacle further down, where the target is new.
    EXPECT_FALSE(CopyFileW(Wide("source").c_str(), Wide("target").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read("target"), "old");
    EXPECT_TRUE(CopyFileW(Wide("source").c_str(), Wide("target").c_str(), FALSE));
    EXPECT_EQ(Read("target"), "new contents");
    EXPECT_TRUE(CopyFileW(Wide("source").c_str(), Wide("fresh").c_str(), TRUE));
    EXPECT_EQ(Read("fresh"), "new contents");

    // A missing source is reported as a file not found, a missing target folder as a path not
    // found, so the caller can tell which side is wrong.
    EXPECT_FALSE(CopyFileW(Wide("missing").c_str(), Wide("x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileW(Wide("source").c_str(), Wide("no-folder/x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Onto itself: the target open is refused before anything is truncated.
    EXPECT_FALSE(CopyFileW(Wide("source").c_str(), Wide("source").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Read("source"), "new contents");
}

TEST_F(FileOpsTest, CopyKeepsReadOnlyAndTimeAndRespectsOpens) {
    Write("source", "data");
    // The second entry, 1100000000, is the modification time that the copy must take over in place
    // of the time of copying.
    const struct timeval times[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimes(Posix("source").c_str(), times), 0);
    ASSERT_TRUE(SetFileAttributesW(Wide("source").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CopyFileW(Wide("source").c_str(), Wide("copy").c_str(), FALSE));
    // The flag goes along with the content, so a copy of a read-only file is itself protected; the
    // refusal below depends on that.
    EXPECT_EQ(GetFileAttributesW(Wide("copy").c_str()), FILE_ATTRIBUTE_READONLY);
    struct stat st {};
    ASSERT_EQ(::stat(Posix("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1100000000);

    // A read-only target is not replaced.
    Write("other", "other");
    EXPECT_FALSE(CopyFileW(Wide("other").c_str(), Wide("copy").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read("copy"), "data");

    // A target in use (a running program's file) is not replaced either.
    HANDLE busy = Open("busy", GENERIC_READ, FILE_SHARE_READ);
    // This handle shares reading only. Replacing the target needs write access, which conflicts
    // with it for as long as it is open.
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CopyFileW(Wide("other").c_str(), Wide("busy").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(busy);

    // Nor is a source that its writer does not share.
    HANDLE writer = Open("other", GENERIC_WRITE, 0);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // Share mode 0 keeps out readers as well, so the copy can't open its source.
    EXPECT_FALSE(CopyFileW(Wide("other").c_str(), Wide("copy2").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The refusal comes before a target is created, so no empty file is left behind.
    EXPECT_FALSE(Exists("copy2"));
    CloseHandle(writer);
}

TEST_F(FileOpsTest, MoveRenamesFilesAndFolders) {
    Write("a", "A");
    Write("b", "B");
    ASSERT_TRUE(CreateDirectoryW(Wide("folder").c_str(), nullptr));

    // Without the replace flag an existing target stops the move, and MoveFileW behaves the same
    // way. A plain rename on Linux would replace the target silently, so this needs a check of its
    // own.
    EXPECT_FALSE(MoveFileExW(Wide("a").c_str(), Wide("b").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileW(Wide("a").c_str(), Wide("b").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(Wide("a").c_str(), Wide("b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read("b"), "A");
    EXPECT_FALSE(Exists("a"));

    // The target is given with a backslash and lies in another folder, so this move changes the
    // folder and the name at once.
    EXPECT_TRUE(MoveFileExW(Wide("b").c_str(), Wide("folder\\c").c_str(), 0));
    EXPECT_EQ(Read("folder/c"), "A");
    // A folder moves with its content: the file is found under the new folder name right away.
    EXPECT_TRUE(MoveFileW(Wide("folder").c_str(), Wide("renamed").c_str()));
    EXPECT_EQ(Read("renamed/c"), "A");

    Write("locked", "L");
    ASSERT_TRUE(SetFileAttributesW(Wide("locked").c_str(), FILE_ATTRIBUTE_READONLY));
    Write("d", "D");
    // The replace flag doesn't override the read-only attribute of the target, whose content must
    // survive.
    EXPECT_FALSE(MoveFileExW(Wide("d").c_str(), Wide("locked").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read("locked"), "L");
    // A read-only file itself may be renamed.
    EXPECT_TRUE(MoveFileExW(Wide("locked").c_str(), Wide("locked2").c_str(), 0));

    // In the third row "renamed" is the folder from above, which a file can't replace even with
    // the replace flag. In the last row the move would be possible, but waiting for a restart is
    // refused as a parameter instead of being ignored.
    static const struct {
        const char* from;
        const char* to;
        DWORD flags;
        DWORD error;
    } failures[] = {
        {"missing", "x", 0, ERROR_FILE_NOT_FOUND},
        {"d", "no-folder/x", 0, ERROR_PATH_NOT_FOUND},
        {"d", "renamed", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
        {"d", "x", MOVEFILE_DELAY_UNTIL_REBOOT, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : failures) {
        EXPECT_FALSE(MoveFileExW(Wide(c.from).c_str(), Wide(c.to).c_str(), c.flags)) << c.from << " " << c.to;
        EXPECT_EQ(GetLastError(), c.error) << c.from << " " << c.to;
    }
    // Three of the four refused moves started from this file, so it must still be there with its
    // content.
    EXPECT_EQ(Read("d"), "D");
}

}  // namespace
