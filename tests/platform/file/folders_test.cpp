// Folders, current folder, temporary folder and full path names.
#include <unistd.h>

#include <cstdlib>

#include "file_test_support.h"

namespace {

using qv::test::FileTest;

// Checks creating and removing folders, the temporary folder, and the current folder with the full
// paths resolved against it. The work folder of the base fixture holds everything the tests
// create. TMPDIR and the current folder belong to the whole process, so the tests that change them
// save the old value first and put it back at the end.
class FoldersTest : public FileTest {};

TEST_F(FoldersTest, CreateAndRemoveReportWindowsErrors) {
    EXPECT_TRUE(CreateDirectoryW(Wide("a").c_str(), nullptr));
    Write("file", "x");
    static const struct {
        const char* name;
        DWORD error;
    } createFailures[] = {
        {"a", ERROR_ALREADY_EXISTS},
        {"file", ERROR_ALREADY_EXISTS},
        {"missing/b", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : createFailures) {
        EXPECT_FALSE(CreateDirectoryW(Wide(c.name).c_str(), nullptr)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }

    // Makes a non-empty for the removal cases below, and shows that a backslash separates folders
    // here too.
    ASSERT_TRUE(CreateDirectoryW(Wide("a\\b").c_str(), nullptr));
    static const struct {
        const char* name;
        DWORD error;
    } removeFailures[] = {
        {"a", ERROR_DIR_NOT_EMPTY},
        {"file", ERROR_DIRECTORY},
        {"missing", ERROR_FILE_NOT_FOUND},
        {"missing/b", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : removeFailures) {
        EXPECT_FALSE(RemoveDirectoryW(Wide(c.name).c_str())) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // The inner folder has to go first, since a is refused while it has content. The trailing
    // separator must not matter.
    EXPECT_TRUE(RemoveDirectoryW(Wide("a\\b\\").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(Wide("a").c_str()));
    EXPECT_EQ(GetFileAttributesW(Wide("a").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FoldersTest, TempPathEndsWithSeparatorAndFollowsBufferRule) {
    const char* previous = std::getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", work_.c_str(), 1);
    const std::u16string expected = qv::ToUtf16(work_) + u"/";
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    // A buffer of exactly the path's length has no room for the terminator. The result is then the
    // size needed, terminator included, whereas success returns the length without it.
    EXPECT_EQ(GetTempPathW(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);
    EXPECT_EQ(GetTempPathW(0, nullptr), expected.size() + 1);
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(FoldersTest, CurrentFolderAndFullPaths) {
    WCHAR saved[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, saved), 0u);
    ASSERT_TRUE(CreateDirectoryW(Wide("cwd").c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(Wide("cwd").c_str()));
    const std::u16string cwd = Wide("cwd");

    WCHAR buffer[4096];
    EXPECT_EQ(GetCurrentDirectoryW(4096, buffer), cwd.size());
    EXPECT_EQ(std::u16string(buffer), cwd);
    EXPECT_EQ(GetCurrentDirectoryW(3, buffer), cwd.size() + 1);

    // Relative inputs start from work/cwd, so "..\x" ends up as x in the work folder. Going above
    // the root stays at the root, and a path that ends in a separator has no file part.
    static const struct {
        std::u16string in;
        std::u16string out;
        std::u16string filePart;
    } cases[] = {
        {u"f.txt", cwd + u"/f.txt", u"f.txt"},
        {u"sub\\f.txt", cwd + u"/sub/f.txt", u"f.txt"},
        {u"..\\x", Wide("x"), u"x"},
        {u"./a/./b/../c", cwd + u"/a/c", u"c"},
        {u"/a//b/", u"/a/b/", u""},
        {u"\\tmp\\q", u"/tmp/q", u"q"},
        {u"/..", u"/", u""},
    };
    for (const auto& c : cases) {
        LPWSTR filePart = nullptr;
        const DWORD n = GetFullPathNameW(c.in.c_str(), 4096, buffer, &filePart);
        EXPECT_EQ(n, c.out.size()) << qv::ToUtf8(c.in);
        EXPECT_EQ(std::u16string(buffer), c.out) << qv::ToUtf8(c.in);
        // A null file part counts as empty, so the cases ending in a separator can be compared the
        // same way.
        EXPECT_EQ(filePart ? std::u16string(filePart) : u"", c.filePart) << qv::ToUtf8(c.in);
    }
    // The size needed is the current folder, two characters for "/f" and one for the terminator,
    // hence plus 3.
    EXPECT_EQ(GetFullPathNameW(u"f", 2, buffer, nullptr), cwd.size() + 3);

    EXPECT_FALSE(SetCurrentDirectoryW(Wide("missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SetCurrentDirectoryW(saved));
}

}  // namespace
