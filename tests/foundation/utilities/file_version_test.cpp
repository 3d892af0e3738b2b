/*
 * Checks that CQVFileVersion yields the right four numbers from either of its sources, chosen by
 * the constructor's flag: dotted text when true, the version resource of a file when false. Of
 * copies the result into Numbers, so that one comparison covers all four parts. Input that gives
 * no version is expected to yield zeros, not an error.
 */
#include <gtest/gtest.h>

#include "temp_machine_root.h"
#include "utilities/qv_file_version.h"
#include "win/detail/resource_container.h"
#include "win/module.h"
#include "win/utf.h"

namespace {

struct Numbers {
    DWORD major, minor, release, build;
    bool operator==(const Numbers&) const = default;
};

Numbers Of(const CQVFileVersion& v) { return {v.major, v.minor, v.release, v.build}; }

TEST(FileVersion, FromText) {
    const struct {
        const char16_t* text;
        Numbers expected;
    } cases[] = {
        {u"1.2.3.4", {1, 2, 3, 4}},   {u"10.0.19041.1", {10, 0, 19041, 1}},
        {u"5.6", {5, 6, 0, 0}},       {u"7", {7, 0, 0, 0}},
        {u"1.2.3.4.5", {1, 2, 3, 4}}, {u"", {0, 0, 0, 0}},
        {nullptr, {0, 0, 0, 0}},      {u"3..4", {3, 0, 4, 0}},
        {u"2.x", {2, 0, 0, 0}},
    };
    // Missing parts are zero and a fifth is ignored. An empty part still holds its place, so
    // "3..4" gives 3, 0, 4, 0.
    for (const auto& c : cases)
        EXPECT_EQ(Of(CQVFileVersion(c.text, true)), c.expected) << (c.text ? qv::ToUtf8(c.text) : "(null)");
}

TEST(FileVersion, FromTheFilesVersionResource) {
    qv::test::TempMachineRoot root;
    qv::resource::VersionResource version;
    // Four different numbers, so that swapped parts would show.
    version.version[0] = 6;
    version.version[1] = 101;
    version.version[2] = 2;
    version.version[3] = 3;
    const std::string versioned = root.path() + "/versioned.dll";
    const std::string plain = root.path() + "/plain.dll";
    // The plain file is a container with no entries, which tests a file without a version apart
    // from a missing file.
    for (const auto& [path, entries] :
         {std::pair{versioned, std::vector{qv::resource::VersionEntry(version)}},
          std::pair{plain, std::vector<qv::resource::ResourceEntry>{}}}) {
        const auto bytes = qv::resource::WriteContainer(entries);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    WCHAR program[4096];
    GetModuleFileNameW(nullptr, program, 4096);
    const struct {
        std::u16string path;
        Numbers expected;
    } cases[] = {
        {qv::ToUtf16(versioned), {6, 101, 2, 3}},
        {program, {9, 8, 7, 6}},  // compiled into this test by the build
        {qv::ToUtf16(plain), {0, 0, 0, 0}},
        {qv::ToUtf16(root.path() + "/missing.dll"), {0, 0, 0, 0}},
        {u"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Of(CQVFileVersion(c.path.c_str(), false)), c.expected) << qv::ToUtf8(c.path);
    // Tested outside the table, because its std::u16string paths cannot hold a null pointer.
    EXPECT_EQ(Of(CQVFileVersion(nullptr, false)), (Numbers{0, 0, 0, 0}));
}

}  // namespace
