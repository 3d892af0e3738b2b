// SHGetFolderPathW and SHCreateDirectoryExW against a fresh machine root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_machine_root.h"
#include "win/machine.h"
#include "win/shell.h"
#include "win/utf.h"

namespace {

// A missing path and a plain file both give false, so a false result alone does not prove that
// nothing is there.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own root and
// a zeroed path_.
class ShellTest : public ::testing::Test {
protected:
    qv::test::TempMachineRoot root_;
    WCHAR path_[MAX_PATH] = {};
};

TEST_F(ShellTest, CommonAppDataIsTheMachineRootsFolder) {
    // An ASSERT, because the lines below read path_, which means nothing if the call failed.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path_),
              S_OK);
    EXPECT_EQ(qv::ToUtf8(path_), root_.path() + "/ProgramData");
    EXPECT_EQ(qv::ToUtf8(path_), qv::machine::CommonAppDataFolder());
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path_), S_OK);
}

TEST_F(ShellTest, UserFoldersAreCreatedOnlyWhenAsked) {
    static const struct {
        int folder;
        const char* leaf;
    } cases[] = {
        {CSIDL_APPDATA, "/AppData/Roaming"},
        {CSIDL_LOCAL_APPDATA, "/AppData/Local"},
    };
    // The order of the three calls matters. The plain one must come while the folder is still
    // missing, DONT_VERIFY then returns the path without making it, and CREATE comes last because
    // it changes the disk.
    for (const auto& c : cases) {
        const std::string expected = qv::machine::UserProfileFolder() + c.leaf;
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder, nullptr, SHGFP_TYPE_CURRENT, path_), E_FAIL) << c.leaf;
        // Tells most in the second row, where path_ still holds the Roaming path from the first: a
        // failed call has to empty the buffer.
        EXPECT_EQ(path_[0], 0) << c.leaf;
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path_),
                  S_OK);
        EXPECT_EQ(qv::ToUtf8(path_), expected);
        EXPECT_FALSE(IsFolder(expected)) << c.leaf;
        EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path_), S_OK);
        EXPECT_EQ(qv::ToUtf8(path_), expected);  // no trailing separator
        EXPECT_TRUE(IsFolder(expected)) << c.leaf;
    }
}

TEST_F(ShellTest, UnknownFolderOrMissingBufferIsInvalid) {
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005, nullptr, SHGFP_TYPE_CURRENT, path_), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);
}

TEST_F(ShellTest, CreateDirectoryTreeReportsWindowsCodes) {
    const std::u16string base = qv::ToUtf16(root_.path());
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the table is used.
    std::ofstream(root_.path() + "/plain-file") << "x";
    // Rows run in order and build on each other: the first makes Quorvel and Logs, which the next
    // two then find present. An existing folder and an existing plain file give different codes.
    static const struct {
        std::u16string path;  // relative ones are taken as they are
        bool underRoot;
        int result;
    } cases[] = {
        {u"\\Quorvel\\Logs\\", true, ERROR_SUCCESS},  // the framework's own style
        {u"\\Quorvel\\Logs", true, ERROR_ALREADY_EXISTS},
        {u"/Quorvel", true, ERROR_ALREADY_EXISTS},
        {u"/a/b/c/d", true, ERROR_SUCCESS},
        {u"/plain-file", true, ERROR_FILE_EXISTS},
        {u"/plain-file/sub", true, ERROR_PATH_NOT_FOUND},
        {u"relative\\folder", false, ERROR_BAD_PATHNAME},
        {u"", false, ERROR_BAD_PATHNAME},
    };
    for (const auto& c : cases) {
        const std::u16string path = c.underRoot ? base + c.path : c.path;
        // A marker that no row expects. It shows that success also sets the last error, to 0,
        // instead of leaving the old value.
        SetLastError(12345);
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, path.c_str(), nullptr), c.result) << qv::ToUtf8(path);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result)) << qv::ToUtf8(path);
    }
    // Looked up with forward slashes, which proves that the backslashes were taken as separators
    // and not as part of one long name.
    EXPECT_TRUE(IsFolder(root_.path() + "/Quorvel/Logs"));
    EXPECT_TRUE(IsFolder(root_.path() + "/a/b/c/d"));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, nullptr, nullptr), ERROR_BAD_PATHNAME);
}

TEST_F(ShellTest, PathFileExistsSeesFilesAndFolders) {
    std::ofstream(root_.path() + "/f") << "x";
    const std::u16string base = qv::ToUtf16(root_.path());
    EXPECT_TRUE(PathFileExistsW((base + u"\\f").c_str()));
    EXPECT_TRUE(PathFileExistsW(base.c_str()));
    EXPECT_FALSE(PathFileExistsW((base + u"/missing").c_str()));
    // Has to be read before the null call below, which may set an error of its own.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(PathFileExistsW(nullptr));
}

}  // namespace
