#include <gtest/gtest.h>

#include "resource_files.h"
#include "temp_machine_root.h"
#include "win/resource.h"

namespace {

using qv::resource::ResourceKey;
using qv::test::Bytes;

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = root_.path() + "/ProductResources.dll";
        qv::test::WriteContainerFile(path_, {
            {ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("one")},
            {ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Text(u"Named"), Bytes("named")},
            {ResourceKey::Text(u"PNG"), ResourceKey::Number(1127), Bytes("\x89PNG frame")},
            {ResourceKey::Number(RT_BITMAP_ID), ResourceKey::Number(1092), Bytes("")},
            {ResourceKey::Number(RT_RCDATA_ID), ResourceKey::Number(1), Bytes("replaced")},
        });
        module_ = LoadLibraryW(qv::ToUtf16(path_).c_str());
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (module_) {
            EXPECT_TRUE(FreeLibrary(module_));
        }
    }

    qv::test::TempMachineRoot root_;
    std::string path_;
    HMODULE module_ = nullptr;
};

TEST_F(ContainerTest, FindsResourcesByNumberOrNameWithoutCase) {
    const struct {
        LPCWSTR type;
        LPCWSTR name;
        const char* bytes;  // null: not found
        DWORD error;
    } cases[] = {
        {RT_RCDATA, MAKEINTRESOURCEW(1), "replaced", 0},
        {RT_RCDATA, u"named", "named", 0},
        {RT_RCDATA, u"NAMED", "named", 0},
        {u"png", MAKEINTRESOURCEW(1127), "\x89PNG frame", 0},
        {u"PNG", u"#1127", "\x89PNG frame", 0},
        {u"#10", u"#1", "replaced", 0},
        {RT_BITMAP, MAKEINTRESOURCEW(1092), "", 0},
        {RT_RCDATA, MAKEINTRESOURCEW(2), nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_RCDATA, u"Other", nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_ICON, MAKEINTRESOURCEW(1), nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {u"GIF", MAKEINTRESOURCEW(1127), nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {RT_RCDATA, u"#x", nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        const HRSRC found = FindResourceW(module_, c.name, c.type);
        if (!c.bytes) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(found, nullptr) << c.bytes;
        const void* data = LockResource(LoadResource(module_, found));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(qv::test::ResourceText(data, SizeofResource(module_, found)), c.bytes);
        EXPECT_EQ(FindResourceExW(module_, c.type, c.name, 0x0409), found);
    }
}

TEST_F(ContainerTest, NullResourceGivesNothing) {
    EXPECT_EQ(SizeofResource(module_, nullptr), 0u);
    EXPECT_EQ(LoadResource(module_, nullptr), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    EXPECT_EQ(FindResourceW(module_, nullptr, RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
