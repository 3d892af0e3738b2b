/*
 * Checks the program's folder and file name against the /proc/self/exe link, and the common data
 * folder against a temporary machine root.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "temp_machine_root.h"
#include "utilities/qv_utilities.h"
#include "win/machine.h"
#include "win/utf.h"

namespace {

std::filesystem::path Executable() { return std::filesystem::read_symlink("/proc/self/exe"); }

TEST(ProgramPaths, ModulePathIsTheProgramsFolderWithItsSeparator) {
    std::u16string path;
    ASSERT_EQ(CQVUtilities::GetModulePath(path), S_OK);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), u'/');
    EXPECT_EQ(qv::ToUtf8(path), Executable().parent_path().string() + "/");
}

TEST(ProgramPaths, ProgramFileNameHasNoFolder) {
    std::u16string name;
    ASSERT_EQ(CQVUtilities::GetProgramFileName(name), S_OK);
    EXPECT_EQ(qv::ToUtf8(name), Executable().filename().string());
}

TEST(ProgramPaths, CommonDataFolderIsMadeUnderTheMachineRoot) {
    qv::test::TempMachineRoot root;
    std::u16string path;
    ASSERT_EQ(CQVUtilities::GetCommonDataFolder(path, u"Quorvel\\Logs"), S_OK);
    // The returned text is joined with backslashes and ends in one, while on disk the same folder
    // is found as ProgramData/Quorvel/Logs below the root.
    EXPECT_EQ(qv::ToUtf8(path), qv::machine::CommonAppDataFolder() + "\\Quorvel\\Logs\\");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(root.path()) / "ProgramData/Quorvel/Logs"));
    std::u16string withSeparator;
    ASSERT_EQ(CQVUtilities::GetCommonDataFolder(withSeparator, u"Quorvel\\BugReports\\"), S_OK);
    EXPECT_EQ(qv::ToUtf8(withSeparator), qv::machine::CommonAppDataFolder() + "\\Quorvel\\BugReports\\");
}

}  // namespace
