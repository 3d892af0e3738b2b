/*
 * Writes a version resource into a container and reads it back through the three version calls:
 * size, data, then value queries. The fixture keeps one copied block that the query tests share,
 * and query results point into it. The last test covers short buffers, files that have no version
 * and null arguments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "resource_files.h"
#include "temp_machine_root.h"
#include "win/resource.h"

namespace {

using qv::resource::ResourceKey;

// Makes the two calls in their required order, size first and then the data into a buffer of that
// size. A file without a version gives an empty vector, which the caller has to check.
std::vector<BYTE> VersionData(const std::u16string& path) {
    // Starts at a value other than zero to show that the call itself sets the handle to 0.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), handle, size, data.data()));
    return data;
}

class VersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::resource::VersionResource version;
        // The numbers make 6.101.2.65535. The last is the largest that fits in 16 bits, so it
        // would expose a number spilling into its neighbour.
        version.version[0] = 6;
        version.version[1] = 101;
        version.version[2] = 2;
        version.version[3] = 65535;
        version.strings = {{u"CompanyName", u"Quorvel"}, {u"FileDescription", u"Tray"}, {u"Empty", u""}};
        path_ = qv::ToUtf16(root_.path() + "/versioned.dll");
        qv::test::WriteContainerFile(qv::ToUtf8(path_), {qv::resource::VersionEntry(version)});
        data_ = VersionData(path_);
        // The tests query data_ directly, so an empty block stops them here.
        ASSERT_FALSE(data_.empty());
    }

    qv::test::TempMachineRoot root_;
    std::u16string path_;
    std::vector<BYTE> data_;
};

TEST_F(VersionTest, FixedInformationHoldsTheFourNumbers) {
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), u"\\", &value, &length));
    // For the root block the length is in bytes.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(info->dwFileVersionMS, (6u << 16) | 101u);
    EXPECT_EQ(info->dwFileVersionLS, (2u << 16) | 65535u);
    // The fixture sets one version, and it must appear as both the file and the product version.
    EXPECT_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
}

// Language and value names match without regard to case. An unknown value, another language and a
// node that has no value of its own all count as not found.
TEST_F(VersionTest, StringValuesAndTranslation) {
    const struct {
        const char16_t* query;
        const char16_t* expected;  // null: no such value
    } cases[] = {
        {u"\\StringFileInfo\\040904B0\\CompanyName", u"Quorvel"},
        {u"\\StringFileInfo\\040904b0\\companyname", u"Quorvel"},
        {u"\\StringFileInfo\\040904B0\\FileDescription", u"Tray"},
        {u"\\StringFileInfo\\040904B0\\Empty", u""},
        {u"\\StringFileInfo\\040904B0\\ProductName", nullptr},
        {u"\\StringFileInfo\\041104B0\\CompanyName", nullptr},
        {u"\\StringFileInfo", nullptr},
        {u"\\Nothing", nullptr},
    };
    for (const auto& c : cases) {
        LPVOID value = nullptr;
        UINT length = 0;
        const BOOL found = VerQueryValueW(data_.data(), c.query, &value, &length);
        EXPECT_EQ(found != FALSE, c.expected != nullptr) << qv::ToUtf8(c.query);
        // Without both a found value and an expected one there is nothing to compare, and a
        // mismatch was already reported above.
        if (!found || !c.expected) continue;
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), c.expected);
        // For strings the length is in characters and includes the terminator, so "Quorvel" gives
        // 8 and the empty string 1.
        EXPECT_EQ(length, std::u16string_view(c.expected).size() + 1);
    }
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // For this binary value the length is in bytes: two 16-bit words, the language 0x0409 and the
    // code page 0x04B0. They are the same digits that name the string table, 040904B0.
    ASSERT_EQ(length, 4u);
    const auto* pair = static_cast<const WORD*>(value);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 0x04B0);
}

TEST_F(VersionTest, ShortBufferAndFilesWithoutVersion) {
    // One byte less than needed is enough to be refused.
    std::vector<BYTE> small(data_.size() - 1);
    EXPECT_FALSE(GetFileVersionInfoW(path_.c_str(), 0, static_cast<DWORD>(small.size()), small.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    qv::test::WriteContainerFile(root_.path() + "/plain.dll",
                                 {{ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), qv::test::Bytes("x")}});
    qv::test::WriteBytes(root_.path() + "/text.txt", qv::test::Bytes("no module at all"));
    // Three different failures: a sound container that lacks a version, a file that is no module,
    // and no file at all.
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {
        {root_.path() + "/plain.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {root_.path() + "/text.txt", ERROR_BAD_FORMAT},
        {root_.path() + "/missing.dll", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(qv::ToUtf16(c.path).c_str(), &handle), 0u) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
    LPVOID value = nullptr;
    UINT length = 0;
    // A null block is answered with failure rather than read.
    EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
}

}  // namespace
