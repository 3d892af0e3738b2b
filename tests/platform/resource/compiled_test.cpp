/*
 * Looks up resources that were built into an executable and a shared object and compares them with
 * the values expected here. One test asks the running program for raw data and strings through
 * module handles. The other reads version blocks straight from files on disk by path, without
 * loading them as modules. The expected values are literals or come from the sample data file, so
 * a change to the built-in resources has to be matched here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "resource_files.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

std::u16string ProgramPath() {
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    return std::u16string(path, length);
}

// A missing resource gives "(none)", so a failed comparison tells it apart from an empty one,
// which gives "".
std::string Resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const HRSRC found = FindResourceW(module, name, type);
    if (!found) return "(none)";
    return qv::test::ResourceText(LockResource(LoadResource(module, found)), SizeofResource(module, found));
}

// Binary mode keeps the bytes as they are, since resource 2 must equal the file byte for byte.
std::string SampleData() {
    std::ifstream in(QV_SAMPLE_DATA, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CompiledResources, TheProgramFindsItsOwnResources) {
    const HMODULE self = GetModuleHandleW(nullptr);
    // A null module stands for the running program, so both handles must give the same answers.
    for (const HMODULE module : {static_cast<HMODULE>(nullptr), self}) {
        EXPECT_EQ(Resource(module, MAKEINTRESOURCEW(1), RT_RCDATA), "compiled into the test");
        EXPECT_EQ(Resource(module, u"LOGO", u"png"), "not really a picture");
        EXPECT_EQ(Resource(module, MAKEINTRESOURCEW(2), RT_RCDATA), SampleData());
        WCHAR text[32];
        EXPECT_EQ(LoadStringW(module, 1, text, 32), 5);
        EXPECT_EQ(std::u16string(text), u"first");
        // String tables are stored in blocks of 16, so 17 lies in the block after the one that
        // holds 1.
        EXPECT_EQ(LoadStringW(module, 17, text, 32), 11);
        EXPECT_EQ(std::u16string(text), u"seventeenth");
    }
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION), nullptr);
}

TEST(CompiledResources, VersionIsReadFromTheFile) {
    const struct {
        std::u16string path;
        DWORD ms;
        DWORD ls;
        const char16_t* company;
        const char16_t* fileName;
    } cases[] = {
        {ProgramPath(), (1u << 16) | 2u, (3u << 16) | 4u, u"Test Company", u"platform_resource_test"},
        {qv::ToUtf16(QV_SAMPLE_LIBRARY), (4u << 16) | 3u, (2u << 16) | 1u, u"Sample Company",
         u"libqvresourcesample.so"},
    };
    for (const auto& c : cases) {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(c.path.c_str(), &handle);
        ASSERT_GT(size, 0u) << qv::ToUtf8(c.path);
        std::vector<BYTE> data(size);
        ASSERT_TRUE(GetFileVersionInfoW(c.path.c_str(), handle, size, data.data()));
        LPVOID value = nullptr;
        UINT length = 0;
        // The value found points into data, so the vector has to stay alive and unchanged while it
        // is read.
        ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", &value, &length));
        EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS, c.ms);
        EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionLS, c.ls);
        ASSERT_TRUE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), c.company);
        ASSERT_TRUE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904B0\\OriginalFilename", &value, &length));
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), c.fileName);
    }
}

}  // namespace
