/*
 * Runs a copy of a probe program inside a temporary installation tree and checks which product
 * resource library it loads and what it logs on the way. A separate process is needed because the
 * search starts from the folder of the running program. Place puts libraries into the tree, each
 * labelled with its own relative path, and Run starts the probe and picks that label out of its
 * output, so a test can tell which file was chosen. The tree has to be complete before Run is
 * called, as the probe searches once and exits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_machine_root.h"
#include "win/detail/resource_container.h"

namespace {

namespace fs = std::filesystem;

// An installation tree <root>/install/bin/ holding a copy of the probe.
class ProductResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_ = fs::path(root_.path()) / "install";
        fs::create_directories(tree_ / "bin");
        // The probe makes this its current directory. It lies outside the installation tree, so a
        // library here could be found only through the current directory.
        fs::create_directories(fs::path(root_.path()) / "elsewhere");
        fs::copy_file(QV_PROBE, tree_ / "bin" / "probe");
        // The copy has to be executable by the user who runs the test.
        fs::permissions(tree_ / "bin" / "probe", fs::perms::owner_all);
    }

    // A library under the tree whose RCDATA 1 is its own relative path;
    // "garbage" writes a file that is not a library.
    void Place(const std::string& relative, bool garbage = false) {
        // Paths are relative to the temporary root, not to install, so that a library can also be
        // placed at the grandparent level.
        const fs::path path = PathOf(relative);
        fs::create_directories(path.parent_path());
        std::vector<std::uint8_t> bytes;
        if (garbage) {
            bytes = {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b'};
        } else {
            // Type 10 is RT_RCDATA and 1 is the id the probe looks up; the bytes are the relative
            // path without a terminating null, as the probe goes by the resource's size.
            bytes = qv::resource::WriteContainer({{qv::resource::ResourceKey::Number(10),
                                                   qv::resource::ResourceKey::Number(1),
                                                   {relative.begin(), relative.end()}}});
        }
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    fs::path PathOf(const std::string& relative) const { return fs::path(root_.path()) / relative; }

    // The probe's log lines and the label of what it loaded.
    std::vector<std::string> Run(int group, std::string* loaded) {
        const auto result = qv::test::RunProgram((tree_ / "bin" / "probe").string(),
                                                 {std::to_string(group), (fs::path(root_.path()) / "elsewhere").string()});
        EXPECT_TRUE(result.finished);
        std::vector<std::string> lines = qv::test::SplitLines(result.output);
        *loaded = "(no result)";
        // The label starts after the seven characters of "RESULT ". If the probe gives up before
        // printing that line, "(no result)" stays, which differs from the "none" it prints when no
        // library was loaded.
        for (const auto& line : lines)
            if (line.rfind("RESULT ", 0) == 0) *loaded = line.substr(7);
        return lines;
    }

    qv::test::TempMachineRoot root_;
    fs::path tree_;
};

TEST_F(ProductResourcesTest, SearchOrder) {
    const struct {
        const char* title;
        std::vector<std::string> libraries;
        std::vector<std::string> garbage;
        // The program is in install/bin, so group 0 starts at install, groups 1 and 2 at the
        // temporary root, and group 7 at install/bin itself.
        int group;
        std::string expected;
    } cases[] = {
        {"a .new library is preferred to an old one beside it",
         {"install/framework/ProductResources.dll", "install/framework/x/ProductResources.dll.new"}, {}, 0,
         "install/framework/x/ProductResources.dll.new"},
        {"framework before products", {"install/products/p/ProductResources.dll", "install/framework/ProductResources.dll"},
         {}, 0, "install/framework/ProductResources.dll"},
        {"products before the program's folder",
         {"install/bin/ProductResources.dll", "install/products/p/ProductResources.dll"}, {}, 0,
         "install/products/p/ProductResources.dll"},
        {"the program's folder", {"install/bin/ProductResources.dll", "install/bin/current/ProductResources.dll"}, {}, 0,
         "install/bin/ProductResources.dll"},
        {"under current", {"install/bin/current/v2/ProductResources.dll"}, {}, 0,
         "install/bin/current/v2/ProductResources.dll"},
        {"a library that does not load is passed over", {"install/framework/ProductResources.dll"},
         {"install/framework/ProductResources.dll.new"}, 0, "install/framework/ProductResources.dll"},
        {"never from the current directory", {"elsewhere/ProductResources.dll"}, {}, 0, "none"},
        {"groups 1 and 2 start at the grandparent", {"framework/ProductResources.dll"}, {}, 1,
         "framework/ProductResources.dll"},
        {"group 2", {"products/ProductResources.dll"}, {}, 2, "products/ProductResources.dll"},
        {"group 0 does not reach the grandparent", {"framework/ProductResources.dll"}, {}, 0, "none"},
        {"another group starts at the program's folder", {"install/bin/framework/ProductResources.dll"}, {}, 7,
         "install/bin/framework/ProductResources.dll"},
        {"nothing to load", {}, {}, 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // All cases share one tree, so whatever an earlier case may have placed is removed first,
        // while the probe stays. Removing a path that does not exist is not an error.
        fs::remove_all(fs::path(root_.path()) / "framework");
        fs::remove_all(fs::path(root_.path()) / "products");
        fs::remove_all(tree_ / "framework");
        fs::remove_all(tree_ / "products");
        fs::remove_all(tree_ / "bin" / "current");
        fs::remove_all(tree_ / "bin" / "framework");
        fs::remove(tree_ / "bin" / "ProductResources.dll");
        fs::remove(fs::path(root_.path()) / "elsewhere" / "ProductResources.dll");
        for (const auto& library : c.libraries) Place(library);
        for (const auto& library : c.garbage) Place(library, true);
        std::string loaded;
        Run(c.group, &loaded);
        EXPECT_EQ(loaded, c.expected);
    }
}

// The library lies in the last place the expected log names, so each earlier step has to fail and
// log its failure before the load succeeds.
TEST_F(ProductResourcesTest, LogsEveryAttempt) {
    Place("install/bin/current/ProductResources.dll");
    std::string loaded;
    const std::vector<std::string> lines = Run(0, &loaded);
    ASSERT_EQ(loaded, "install/bin/current/ProductResources.dll");
    // The start folder ends in a slash while the search appends its subfolders with a backslash,
    // so the expected lines mix both, as in /tmp/r/install/framework\.
    const std::string base = tree_.string() + "/";
    const std::string program = base + "bin/";
    // The .new name is tried under framework alone; the later steps look for the plain name. The
    // lines are compared as a whole list, so an added, missing or reordered message fails the
    // test.
    const std::vector<std::string> expected = {
        "Attempting to find Library [ProductResources.dll.new] in any path under " + base + "framework\\",
        "No files [ProductResources.dll.new] found in any path under " + base + "framework\\",
        "Attempting to find Library [ProductResources.dll] in any path under " + base + "framework\\",
        "No files [ProductResources.dll] found in any path under " + base + "framework\\",
        "Attempting to find Library [ProductResources.dll] in any path under " + base + "products\\",
        "No files [ProductResources.dll] found in any path under " + base + "products\\",
        "Attempting to find [ProductResources.dll] in the current directory",
        "Unable to load library [ProductResources.dll] from current directory",
        "Attempting to find [ProductResources.dll] in the current module's directory: " + program,
        "Unable to load library [" + program + "ProductResources.dll]",
        "Attempting to find Library [ProductResources.dll] in any path under " + program + "current\\",
        "Library [ProductResources.dll] LOADED at " + program + "current\\ProductResources.dll",
    };
    // The probe prints its RESULT line itself, after the log is shut down, so that line is not
    // part of the log.
    std::vector<std::string> logged;
    for (const auto& line : lines)
        if (line.rfind("RESULT ", 0) != 0) logged.push_back(line);
    EXPECT_EQ(logged, expected);
}

TEST_F(ProductResourcesTest, LogsTheFailureWhenNothingLoads) {
    std::string loaded;
    const std::vector<std::string> lines = Run(0, &loaded);
    EXPECT_EQ(loaded, "none");
    // Searched for among all lines, so the messages of the attempts before it are not tied down
    // here.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to load Library [ProductResources.dll]."), lines.end());
}

}  // namespace
