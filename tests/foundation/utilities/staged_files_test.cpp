// Staged-file helpers: the suffix search and the copy over a target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_machine_root.h"
#include "utilities/qv_utilities.h"
#include "win/file.h"
#include "win/utf.h"

namespace {

class StagedFilesTest : public ::testing::Test {
protected:
    // base_ is built from root_, so root_ has to stay declared before it.
    StagedFilesTest() : base_(root_.path() + "/tree") {}

    // Makes missing folders and replaces an existing file. The stream is a temporary that closes
    // at the end of its statement, so the content is written when this returns.
    void Write(const std::string& relative, const std::string& content = "x") {
        const std::filesystem::path path = base_ + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::string Read(const std::string& relative) const {
        std::ifstream file(base_ + "/" + relative);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    std::u16string Wide(const std::string& relative) const { return qv::ToUtf16(base_ + "/" + relative); }

    qv::test::TempMachineRoot root_;
    std::string base_;
};

// The name must end in the suffix in the same case, so A.new.txt and sub/e.NEW are not found. The
// files of a folder come before those of its subfolders, which is why sub\c.exe.new stands ahead
// of sub\deeper\d.new.
TEST_F(StagedFilesTest, FindsNamesEndingWithTheSuffixInListingOrder) {
    for (const char* name : {"b.dll.new", "a.txt", "A.new.txt", "sub/c.exe.new", "sub/deeper/d.new", "sub/e.NEW",
                             "z/f.dat.delete", "g.new.new", ".new"})
        Write(name);
    const std::u16string folder = qv::ToUtf16(base_) + u"\\";
    const struct {
        std::u16string suffix;
        bool recurse;
        bool fullPath;
        // Takes the suffix off once: g.new.new becomes g.new, and a file named just .new becomes
        // an empty string.
        bool strip;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u".new", true, true, false,
         {folder + u".new", folder + u"b.dll.new", folder + u"g.new.new", folder + u"sub\\c.exe.new",
          folder + u"sub\\deeper\\d.new"}},
        {u".new", false, false, true, {u"", u"b.dll", u"g.new"}},
        {u".delete", true, true, true, {folder + u"z\\f.dat"}},
        {u".tmp", true, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.suffix));
        std::vector<std::u16string> found;
        EXPECT_EQ(CQVUtilities::FindFilesWithSuffix(folder, c.suffix, found, c.recurse, c.fullPath, c.strip), S_OK);
        EXPECT_EQ(found, c.expected);
    }
    // A folder that does not exist counts as one without matches: S_OK and an empty list.
    std::vector<std::u16string> none;
    EXPECT_EQ(CQVUtilities::FindFilesWithSuffix(folder + u"missing\\", u".new", none, true, true, false), S_OK);
    EXPECT_TRUE(none.empty());
}

// Covers the read-only attribute on either side. On the target it must not stop the copy, and on
// the source it must not be carried over to the target.
TEST_F(StagedFilesTest, CopyReplacesTheTargetAndLeavesItWritable) {
    const struct {
        const char* name;
        bool targetExists;
        bool targetReadOnly;
        bool sourceReadOnly;
    } cases[] = {
        {"new target", false, false, false},
        {"plain target", true, false, false},
        {"read-only target", true, true, false},
        {"read-only source", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's title doubles as its file name, so no case meets files of another.
        const std::string source = std::string(c.name) + ".new";
        const std::string target = c.name;
        Write(source, "new contents");
        if (c.targetExists) Write(target, "old contents");
        // The attributes are set after both files are written, since Write has to open them for
        // writing.
        if (c.targetReadOnly) {
            ASSERT_TRUE(SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
        }
        if (c.sourceReadOnly) {
            ASSERT_TRUE(SetFileAttributesW(Wide(source).c_str(), FILE_ATTRIBUTE_READONLY));
        }

        EXPECT_TRUE(CQVUtilities::CopyFile(Wide(source), Wide(target)));
        EXPECT_EQ(Read(target), "new contents");
        EXPECT_EQ(GetFileAttributesW(Wide(target).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    // Without a source the copy fails and must not leave an empty target behind.
    EXPECT_FALSE(CQVUtilities::CopyFile(Wide("missing.new"), Wide("missing")));
    EXPECT_FALSE(std::filesystem::exists(base_ + "/missing"));
}

// The target's bits win over the source's in both directions: 0755 stays although the source has
// 0644, so a program remains executable, and 0600 stays although the source has 0666, so a private
// file is not opened to others.
TEST_F(StagedFilesTest, AReplacedTargetKeepsItsPermissionBits) {
    const struct {
        const char* name;
        std::filesystem::perms target;
        std::filesystem::perms source;
    } cases[] = {
        {"program", std::filesystem::perms(0755), std::filesystem::perms(0644)},
        {"private", std::filesystem::perms(0600), std::filesystem::perms(0666)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = c.name;
        Write(target, "old");
        Write(target + ".new", "new");
        // Set explicitly after writing, because the bits of a newly created file depend on the
        // umask of the process.
        std::filesystem::permissions(base_ + "/" + target, c.target);
        std::filesystem::permissions(base_ + "/" + target + ".new", c.source);
        EXPECT_TRUE(CQVUtilities::CopyFile(Wide(target + ".new"), Wide(target)));
        EXPECT_EQ(Read(target), "new");
        EXPECT_EQ(std::filesystem::status(base_ + "/" + target).permissions(), c.target);
    }
}

}  // namespace
