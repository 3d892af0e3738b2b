/*
 * Checks the folder GetBaseInstallPath gives for a group number, with expected folders worked out
 * from where the running test program itself lies.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "utilities/qv_utilities.h"
#include "win/utf.h"

namespace {

TEST(InstallPaths, GroupsStartAtTheParentOrGrandparentOfTheProgramsFolder) {
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string program = folder.string() + "/";
    const std::string parent = folder.parent_path().string() + "/";
    const std::string grandparent = folder.parent_path().parent_path().string() + "/";
    // With the program in /a/b/c, group 0 gives /a/b/, groups 1 and 2 give /a/, and 3, -1 and 100
    // give /a/b/c/.
    const struct {
        int group;
        std::string expected;
    } cases[] = {
        {0, parent}, {1, grandparent}, {2, grandparent}, {3, program}, {-1, program}, {100, program},
    };
    for (const auto& c : cases) {
        std::u16string path;
        EXPECT_EQ(CQVUtilities::GetBaseInstallPath(c.group, path), S_OK);
        EXPECT_EQ(qv::ToUtf8(path), c.expected) << c.group;
    }
}

}  // namespace
