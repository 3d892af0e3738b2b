// The machine root's folders: made when missing, however deep, and made again
// after they were removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "temp_machine_root.h"
#include "win/machine.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(MachineFolders, AreMadeWhenMissingAndWhenRemoved) {
    const qv::test::TempMachineRoot temp;
    // A root two levels below an existing folder, with a trailing slash.
    const std::string root = temp.path() + "/deeper/root";
    ::setenv(qv::machine::kRootVariable, (root + "/").c_str(), 1);
    const struct {
        const char* name;
        std::function<std::string()> folder;
        std::string expected;
    } cases[] = {
        {"root", qv::machine::RootFolder, root},
        {"common application data", qv::machine::CommonAppDataFolder, root + "/ProgramData"},
        {"run", qv::machine::RunFolder, root + "/run"},
        {"user profile", qv::machine::UserProfileFolder,
         root + "/Users/" + qv::machine::CurrentUserName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.folder(), c.expected);
        EXPECT_TRUE(IsFolder(c.expected));
        EXPECT_EQ(c.folder(), c.expected);  // asked again while it exists
        std::filesystem::remove_all(temp.path() + "/deeper");
        EXPECT_EQ(c.folder(), c.expected);
        EXPECT_TRUE(IsFolder(c.expected)) << "made again after the root was removed";
    }
    ::setenv(qv::machine::kRootVariable, temp.path().c_str(), 1);
}

}  // namespace
