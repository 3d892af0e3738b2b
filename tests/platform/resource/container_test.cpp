/*
 * Writes small resource containers to a temporary directory, loads them and checks both lookup and
 * refusal. The fixture builds one well-formed container for the lookup tests, covering numbered,
 * named, empty and repeated entries. The bounds tests start from valid container bytes, cut or
 * overwrite them, and expect the module loader and the version reader to turn the result down.
 */
#include <gtest/gtest.h>

#include "resource_files.h"
#include "temp_machine_root.h"
#include "win/resource.h"

namespace {

using qv::resource::ResourceKey;
using qv::test::Bytes;

// Keeps one loaded container for the length of a test. The module is freed in TearDown, before
// root_ is destroyed.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = root_.path() + "/ProductResources.dll";
        // The last entry repeats the type and number of the first, and the lookups below expect
        // "replaced", so the later of two equal keys wins.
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
        // TearDown also runs when the load in SetUp failed, and then there is no module to free.
        if (module_) {
            EXPECT_TRUE(FreeLibrary(module_));
        }
    }

    qv::test::TempMachineRoot root_;
    std::string path_;
    HMODULE module_ = nullptr;
};

// A missing type and a missing name give different errors: icons are absent as a type, while
// RCDATA exists but has no number 2. Text such as "#1127" means the number 1127, and "#x" matches
// nothing.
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
        // Clearing the error first keeps a code left by an earlier case from passing for this one.
        SetLastError(0);
        const HRSRC found = FindResourceW(module_, c.name, c.type);
        if (!c.bytes) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(found, nullptr) << c.bytes;
        const void* data = LockResource(LoadResource(module_, found));
        // Holds for the empty bitmap too: its data pointer is not null although its size is 0.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(qv::test::ResourceText(data, SizeofResource(module_, found)), c.bytes);
        // FindResourceExW takes the type before the name, the reverse of FindResourceW. Asking for
        // language 0x0409 must lead to the same entry.
        EXPECT_EQ(FindResourceExW(module_, c.type, c.name, 0x0409), found);
    }
}

TEST_F(ContainerTest, NullResourceGivesNothing) {
    EXPECT_EQ(SizeofResource(module_, nullptr), 0u);
    EXPECT_EQ(LoadResource(module_, nullptr), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    // A null name counts as a bad argument, not as a name that was not found.
    EXPECT_EQ(FindResourceW(module_, nullptr, RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// Every cut of a container, and every entry field set out of bounds, is
// refused without reading outside the file's bytes (asan watches).
TEST(ContainerBounds, DamagedContainersAreRefused) {
    qv::test::TempMachineRoot root;
    qv::resource::VersionResource version;
    version.strings = {{u"CompanyName", u"Quorvel"}};
    // One plain entry and one version entry, so the same bytes can be tried with the module loader
    // and with the version reader.
    const auto whole = qv::resource::WriteContainer({
        {ResourceKey::Text(u"PNG"), ResourceKey::Text(u"Frame"), Bytes("bytes")},
        qv::resource::VersionEntry(version),
    });
    const std::string path = root.path() + "/damaged.dll";
    const std::u16string wide = qv::ToUtf16(path);
    // Stops one byte short of the full size, because the uncut container is valid and would load.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        qv::test::WriteBytes(path, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)});
        EXPECT_EQ(LoadLibraryW(wide.c_str()), nullptr) << length;
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(wide.c_str(), &handle), 0u) << length;
    }
    // Each 32-bit field of the two entries, then the count and the size.
    std::vector<std::size_t> fields = {8, 12};
    // The entries start at byte 16 and take 24 bytes each, so this adds offsets 16, 20 and so on
    // up to 60: twelve fields, fourteen with the two above.
    for (std::size_t at = 16; at < 16 + 2 * 24; at += 4) fields.push_back(at);
    for (const std::size_t at : fields) {
        auto damaged = whole;
        // Four bytes of 0xF0 make 0xF0F0F0F0, about four thousand million, far past the end of
        // this small file whether the field is an offset, a size or a count.
        for (std::size_t i = 0; i < 4; ++i) damaged[at + i] = 0xF0;
        qv::test::WriteBytes(path, damaged);
        const HMODULE module = LoadLibraryW(wide.c_str());
        EXPECT_EQ(module, nullptr) << at;
        if (module) FreeLibrary(module);
    }
}

TEST(ContainerBounds, AVersionThatClaimsMoreThanItHoldsIsRefused) {
    qv::test::TempMachineRoot root;
    auto entry = qv::resource::VersionEntry({});
    // A version block begins with its own length as a 16-bit word, so these two bytes make it
    // claim 65535 bytes. The container around it stays well formed, and the refusal has to come
    // from reading the block itself.
    entry.data[0] = 0xFF;
    entry.data[1] = 0xFF;
    const std::string path = root.path() + "/long.dll";
    qv::test::WriteContainerFile(path, {entry});
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(qv::ToUtf16(path).c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
}

}  // namespace
