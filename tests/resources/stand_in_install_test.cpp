/*
 * Lays out a temporary installation for each case, runs the copied probe there with its group
 * number, and reads from its output which library was loaded. Both the log line with the full path
 * and the text of string 227 must appear, so finding the library and being able to read from it
 * are checked separately.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_machine_root.h"

namespace {

namespace fs = std::filesystem;

// The library as the build writes it, placed as an installation holds it, and
// a program (the probe) in the installation's program folders.
TEST(StandInInstallTest, ProductResourcesFindsTheLibraryOfTheInstallLayout) {
    const struct {
        const char* title;
        int group;
        std::string programFolder;
        std::string libraryFolder;
    } cases[] = {
        {"a program beside the framework folder", 0, "install/QVTray", "install/framework"},
        {"a program of group 1 two folders down", 1, "install/programs/QVTray", "install/framework"},
        {"the build tree's layout", 0, "build/QVTray", "build/framework"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        qv::test::TempMachineRoot root;
        const fs::path program = fs::path(root.path()) / c.programFolder / "probe";
        const fs::path library = fs::path(root.path()) / c.libraryFolder / "ProductResources.dll";
        fs::create_directories(program.parent_path());
        fs::create_directories(library.parent_path());
        fs::copy_file(QV_PROBE, program);
        // Gives the owner all rights on the copy, execution among them, so that it can be started.
        fs::permissions(program, fs::perms::owner_all);
        fs::copy_file(QV_PRODUCT_RESOURCES, library);

        const auto result = qv::test::RunProgram(program.string(), {std::to_string(c.group)});
        ASSERT_TRUE(result.finished);
        const std::vector<std::string> lines = qv::test::SplitLines(result.output);
        // The folder keeps the platform's own separators and a backslash goes before the file
        // name, because the line is compared as a whole.
        const std::string loadedAt = "Library [ProductResources.dll] LOADED at " +
                                     (fs::path(root.path()) / c.libraryFolder).string() + "\\ProductResources.dll";
        EXPECT_NE(std::find(lines.begin(), lines.end(), loadedAt), lines.end()) << result.output;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "RESULT Quorvel Software"), lines.end()) << result.output;
    }
}

}  // namespace
