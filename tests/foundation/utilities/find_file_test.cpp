#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_machine_root.h"
#include "utilities/qv_utilities.h"
#include "win/qv_status.h"
#include "win/utf.h"

namespace {

namespace fs = std::filesystem;

// <root>/tree: folders a, b/deep, a link back to the tree, and files, listed
// without case: a, b, loop, target.txt, x.dll.
class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_ = fs::path(root_.path()) / "tree";
        fs::create_directories(tree_ / "a");
        fs::create_directories(tree_ / "b" / "deep");
        fs::create_directories(tree_ / "x.dll");
        Touch(tree_ / "a" / "target.txt");
        Touch(tree_ / "b" / "deep" / "TARGET.TXT");
        Touch(tree_ / "b" / "deep" / "only-deep.txt");
        Touch(tree_ / "target.txt");
        fs::create_directory_symlink(tree_, tree_ / "loop");
    }
    static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

    qv::test::TempMachineRoot root_;
    fs::path tree_;
};

TEST_F(FindFileTest, SearchesInListingOrderDepthFirst) {
    const std::string tree = tree_.string();
    const struct {
        std::string folder;
        const char16_t* name;
        bool recurse;
        std::string expected;  // empty: not found
    } cases[] = {
        // The subfolder a is listed before the file itself.
        {tree + "/", u"target.txt", true, tree + "/a/target.txt"},
        {tree + "/", u"target.txt", false, tree + "/target.txt"},
        {tree + "/", u"TARGET.txt", true, tree + "/a/target.txt"},
        {tree + "/b/", u"target.txt", true, tree + "/b/deep/TARGET.TXT"},
        {tree + "/b/", u"target.txt", false, ""},
        {tree + "\\", u"only-deep.txt", true, tree + "\\b\\deep\\only-deep.txt"},
        {tree, u"only-deep.txt", true, tree + "\\b\\deep\\only-deep.txt"},
        // A folder of the sought name is not a file; the link back is never
        // followed, so a missing name ends.
        {tree + "/", u"x.dll", true, ""},
        {tree + "/", u"missing.txt", true, ""},
        {tree + "/nowhere/", u"target.txt", true, ""},
        {"", u"target.txt", true, ""},
    };
    for (const auto& c : cases) {
        std::u16string path = u"unchanged";
        const HRESULT status = CQVUtilities::FindFile(qv::ToUtf16(c.folder), c.name, path, c.recurse);
        if (c.expected.empty()) {
            EXPECT_EQ(status, QV_E_FILE_NOT_FOUND) << c.folder << " " << qv::ToUtf8(c.name);
            EXPECT_EQ(path, u"unchanged");
        } else {
            EXPECT_EQ(status, S_OK) << c.folder << " " << qv::ToUtf8(c.name);
            EXPECT_EQ(qv::ToUtf8(path), c.expected);
        }
    }
}

}  // namespace
