// FindFirstFileW / FindNextFileW: wildcards, order and errors.
#include <vector>

#include "file_test_support.h"

namespace {

using qv::test::FileTest;

// Runs wildcard searches over a fixed set of files and one folder, and checks the names, order,
// attributes and errors that come back. SetUp calls the base fixture first, because that creates
// the work folder and takes the handle count that TearDown compares. Search then drives a whole
// find sequence: the first call yields the first entry, the next calls run until they fail, and
// the handle is closed. The tests that look at entry data or at handle rules make these calls
// themselves instead.
class FindTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        for (const char* name : {"b.txt", "A.log", "a.txt", "C.TXT", "name", "name1", "name12", ".hidden", "x.y.txt",
                                 "readme", "data.txt.bak"})
            Write(name, name);
        ASSERT_TRUE(CreateDirectoryW(Wide("sub").c_str(), nullptr));
    }

    // Every name the search yields, in order; empty with `error` set when the
    // first call fails.
    std::vector<std::string> Search(const std::u16string& pattern, DWORD* error = nullptr) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) {
            if (error) *error = GetLastError();
            return names;
        }
        // The first call has already filled data, so the name is stored before asking for the next
        // one; a plain while loop would lose the first match. The error is read before FindClose,
        // which could replace it.
        do names.push_back(qv::ToUtf8(data.cFileName));
        while (FindNextFileW(h, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(FindTest, WildcardsMatchAndOrderIgnoresCase) {
    // A trailing ? may match nothing, so "name?" finds name and name1 but not name12. "*." selects
    // names without an extension, and "readme.*" accepts a name with no dot. Byte order would put
    // C.TXT before a.txt; ignoring case puts it after b.txt.
    static const struct {
        const char* mask;
        Names names;
    } cases[] = {
        {"*", {".", "..", ".hidden", "A.log", "a.txt", "b.txt", "C.TXT", "data.txt.bak", "name", "name1", "name12",
               "readme", "sub", "x.y.txt"}},
        {"*.*", {".", "..", ".hidden", "A.log", "a.txt", "b.txt", "C.TXT", "data.txt.bak", "name", "name1", "name12",
                 "readme", "sub", "x.y.txt"}},
        {"*.txt", {"a.txt", "b.txt", "C.TXT", "x.y.txt"}},
        {"*.TXT", {"a.txt", "b.txt", "C.TXT", "x.y.txt"}},
        {"name?", {"name", "name1"}},
        {"name??", {"name", "name1", "name12"}},
        {"?.txt", {"a.txt", "b.txt", "C.TXT"}},
        {"a*", {"A.log", "a.txt"}},
        {"*.", {".", "..", "name", "name1", "name12", "readme", "sub"}},
        {"readme.*", {"readme"}},
        {"NAME", {"name"}},
        {"*.bak", {"data.txt.bak"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Search(Wide(c.mask)), c.names) << c.mask;
}

TEST_F(FindTest, WindowsStylePatternWorks) {
    const std::u16string pattern = qv::ToUtf16(work_) + u"\\*.log";
    EXPECT_EQ(Search(pattern), Names{"A.log"});
}

TEST_F(FindTest, EntriesCarryAttributesAndSizes) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide("*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do {
        const std::string name = qv::ToUtf8(data.cFileName);
        SCOPED_TRACE(name);
        if (name == "." || name == ".." || name == "sub") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
            EXPECT_EQ(data.nFileSizeLow, 0u);
        } else if (name == ".hidden") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
        } else {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(data.nFileSizeLow, name.size());  // each file holds its own name
        }
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        // The high half counts units of 2^32 times 100 ns, about 429 seconds since 1601, so any
        // present-day time makes it nonzero.
        EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    } while (FindNextFileW(h, &data));
    FindClose(h);
}

TEST_F(FindTest, ErrorsTellNothingFromNoFolder) {
    static const struct {
        std::string pattern;
        DWORD error;
    } cases[] = {
        {"nothing*", ERROR_FILE_NOT_FOUND},
        {"missing.txt", ERROR_FILE_NOT_FOUND},
        {"no-folder/*", ERROR_PATH_NOT_FOUND},
        {"b.txt/*", ERROR_PATH_NOT_FOUND},
        {"sub/", ERROR_FILE_NOT_FOUND},
        {"s*/x", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        // Starting from 0 makes a search that succeeds show up as a wrong error, since Search
        // writes here only when the first call fails.
        DWORD error = 0;
        EXPECT_TRUE(Search(Wide(c.pattern), &error).empty()) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
}

TEST_F(FindTest, HandlesAreCheckedAndOnlyFindHandlesClose) {
    WIN32_FIND_DATAW data;
    EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    HANDLE file = Open("b.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A refused FindClose must leave the file handle open, so CloseHandle still has to end it.
    EXPECT_FALSE(FindClose(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(file);

    // The listing is taken at the first call: later changes do not show.
    HANDLE h = FindFirstFileW(Wide("name*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Write("name0", "");
    int more = 0;
    while (FindNextFileW(h, &data)) ++more;
    // Of name, name1 and name12 the first call returned one, leaving two; counting name0 would
    // give three.
    EXPECT_EQ(more, 2);
    EXPECT_TRUE(FindClose(h));
}

}  // namespace
