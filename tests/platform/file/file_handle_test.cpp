// CreateFileW dispositions and the calls on a file handle.
#include <cstring>

#include "file_test_support.h"

namespace {

using qv::test::FileTest;

// Adds whole-text reading and writing on an open handle. Both work at the handle's current pointer
// and move it, so the order of calls within a test matters.
class FileHandleTest : public FileTest {
protected:
    // Makes a single read of up to 256 bytes, so longer content would be cut. At the end of the
    // file the result is an empty string, and the read still counts as a success.
    std::string ReadAll(HANDLE h) {
        char buffer[256];
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
        return std::string(buffer, got);
    }
    void WriteAll(HANDLE h, const std::string& text) {
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        // A short write would also return success, so the count is checked separately.
        EXPECT_EQ(written, text.size());
    }
};

// Runs the five dispositions with and without an existing file. CREATE_ALWAYS and OPEN_ALWAYS
// succeed on an existing file and still set ERROR_ALREADY_EXISTS, so a caller must judge success
// by the handle and not by the last error.
TEST_F(FileHandleTest, DispositionsCreateOpenAndTruncateAsOnWindows) {
    static const struct {
        DWORD disposition;
        bool existed;
        bool opens;
        DWORD lastError;
        const char* contentAfter;  // null: no file afterwards
    } cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << index++);
        ::unlink(Posix("f").c_str());
        if (c.existed) Write("f", "old");
        // A value no row expects. It proves that a successful open also sets the last error, to
        // ERROR_SUCCESS where nothing existed before.
        SetLastError(12345);
        HANDLE h = Open("f", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.lastError);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.contentAfter) {
            // "old" means the open kept the content, an empty text that it created or truncated
            // the file. Even the refused CREATE_NEW has to leave "old" in place.
            EXPECT_EQ(Read("f"), c.contentAfter);
        } else {
            EXPECT_FALSE(Exists("f"));
        }
    }
}

// An empty path and a missing folder on the way both count as a path not found, while a folder
// opened as a file is an access error, whether for reading or for writing.
TEST_F(FileHandleTest, BadPathsAndFoldersAreRefused) {
    static const struct {
        std::u16string path;
        DWORD access;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {u"", GENERIC_READ, 0, ERROR_PATH_NOT_FOUND},
        {u"/no/such/folder/f", GENERIC_READ, 0, ERROR_PATH_NOT_FOUND},
        {u"/", GENERIC_READ, 0, ERROR_ACCESS_DENIED},
        {u"/", GENERIC_WRITE, 0, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        HANDLE h = CreateFileW(c.path.c_str(), c.access, 0, nullptr, OPEN_EXISTING, c.flags, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << qv::ToUtf8(c.path);
        EXPECT_EQ(GetLastError(), c.error) << qv::ToUtf8(c.path);
    }
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Zero is not one of the five dispositions, so it is refused as a parameter before the missing
    // file can matter.
    EXPECT_EQ(Open("f", GENERIC_READ, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // With backup semantics a folder opens (for reading its attributes).
    HANDLE folder = CreateFileW(qv::ToUtf16(work_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(folder, INVALID_HANDLE_VALUE);
    CloseHandle(folder);
}

TEST_F(FileHandleTest, BackslashesSeparateLikeSlashes) {
    ASSERT_TRUE(CreateDirectoryW(Wide("sub").c_str(), nullptr));
    Write("sub/f.txt", "via slash");
    // Only the last part uses backslashes; the work folder keeps its slashes, so a path that mixes
    // both must work too.
    std::u16string windowsStyle = qv::ToUtf16(work_) + u"\\sub\\f.txt";
    HANDLE h = CreateFileW(windowsStyle.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "via slash");
    CloseHandle(h);
}

TEST_F(FileHandleTest, AppendOnlyHandleWritesAtTheEnd) {
    Write("log", "one\n");
    // Two handles write to the file at the same time, so each has to share writing or the second
    // open would be refused.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = Open("log", FILE_APPEND_DATA, share, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The pointer moves to the start and the call succeeds, but an append handle ignores it when
    // writing: "two" still lands behind "one".
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    WriteAll(h, "two\n");
    HANDLE other = Open("log", FILE_APPEND_DATA, share, OPEN_EXISTING);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    WriteAll(other, "three\n");
    // The end is looked up at each write. This handle last wrote before "three" was added by the
    // other one, and "four" must not overwrite it.
    WriteAll(h, "four\n");
    CloseHandle(other);
    CloseHandle(h);
    EXPECT_EQ(Read("log"), "one\ntwo\nthree\nfour\n");

    // A plain write handle writes where its pointer is.
    h = Open("log", GENERIC_WRITE, 0, OPEN_EXISTING);
    // OPEN_EXISTING puts the pointer at 0 and keeps the content, so three bytes replace "one" and
    // the rest stays.
    WriteAll(h, "ONE");
    CloseHandle(h);
    EXPECT_EQ(Read("log"), "ONE\ntwo\nthree\nfour\n");
}

TEST_F(FileHandleTest, PointerSizeAndEndOfFile) {
    HANDLE h = Open("f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WriteAll(h, "0123456789");
    // Preset to a wrong value to prove that the call fills in the high half even when it is 0.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 10);

    // The moves build on each other, so their order matters. In a file of 10 bytes the pointer
    // goes to 0, by 4 to 4, to 10 - 3 = 7 and by -2 to 5. The last goes to 20, past the end, which
    // is allowed.
    static const struct {
        LONG distance;
        DWORD method;
        DWORD position;
    } moves[] = {
        {0, FILE_BEGIN, 0}, {4, FILE_CURRENT, 4}, {-3, FILE_END, 7}, {-2, FILE_CURRENT, 5}, {20, FILE_BEGIN, 20},
    };
    for (const auto& m : moves) EXPECT_EQ(SetFilePointer(h, m.distance, nullptr, m.method), m.position);

    // A target before the start of the file has its own error, unlike the unknown move method 7
    // below.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    LARGE_INTEGER to{};
    to.QuadPart = 6;
    LARGE_INTEGER now{};
    EXPECT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, 6);
    // Cuts the file at the pointer, here from 10 bytes to 6, leaving "012345". Reading from offset
    // 2 then gives "2345".
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 6u);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(ReadAll(h), "2345");
    EXPECT_EQ(ReadAll(h), "");  // end of file: success with nothing read
    EXPECT_TRUE(FlushFileBuffers(h));

    // A high part moves beyond 4 GiB without writing anything.
    LONG highPart = 1;
    // The high part is both input and output. The target is 1 * 4 GiB + 16, of which the return
    // value carries the low half, 16, and highPart the upper half, 1.
    EXPECT_EQ(SetFilePointer(h, 16, &highPart, FILE_BEGIN), 16u);
    EXPECT_EQ(highPart, 1);
    CloseHandle(h);
}

// The access asked for at open decides which calls work later, whatever the file itself would
// permit. Both handles share reading and writing, so they can be open side by side.
TEST_F(FileHandleTest, HandleAccessLimitsTheCalls) {
    Write("f", "abc");
    HANDLE reader = Open("f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Not 0, so the check below shows that a refused write resets the count instead of leaving it
    // alone.
    DWORD n = 7;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FlushFileBuffers(reader));

    HANDLE writer = Open("f", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char c;
    EXPECT_FALSE(ReadFile(writer, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(writer);
    CloseHandle(reader);

    // The value of a closed handle must be recognized as invalid. No file is opened in between, so
    // it can't have been given out again.
    EXPECT_FALSE(ReadFile(reader, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(reader));
}

TEST_F(FileHandleTest, ReadOnlyFileRefusesWritingAndReplacing) {
    Write("f", "frozen");
    ASSERT_TRUE(SetFileAttributesW(Wide("f").c_str(), FILE_ATTRIBUTE_READONLY));
    // CREATE_NEW is left out because it fails on an existing file with ERROR_FILE_EXISTS,
    // read-only or not. The content check after the loop shows that no refused open truncated the
    // file.
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open("f", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE) << disposition;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition;
    }
    HANDLE reader = Open("f", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(reader), "frozen");
    CloseHandle(reader);

    // Created read-only: this handle may still write, later opens may not.
    HANDLE created = CreateFileW(Wide("g").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY,
                                 nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    WriteAll(created, "made");
    CloseHandle(created);
    EXPECT_EQ(Read("g"), "made");
    EXPECT_EQ(Open("g", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// The file is visible under its name while the handle is open and disappears when that handle is
// closed, with no DeleteFileW call.
TEST_F(FileHandleTest, DeleteOnCloseRemovesTheFile) {
    HANDLE h = CreateFileW(Wide("temp").c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Exists("temp"));
    CloseHandle(h);
    EXPECT_FALSE(Exists("temp"));
}

}  // namespace
