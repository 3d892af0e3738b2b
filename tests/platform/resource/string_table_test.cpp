/*
 * Builds a string table in a container and reads it back with LoadStringW. The fixture picks ids
 * on both sides of a block boundary, plus one string that is present but empty. One test covers
 * copying into a buffer, the other the zero-size form that hands out a pointer instead.
 */
#include <gtest/gtest.h>

#include "resource_files.h"
#include "temp_machine_root.h"
#include "win/resource.h"

namespace {

class StringTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = root_.path() + "/strings.dll";
        // Strings are grouped by id divided by 16: 0 and 15 are the first and last slots of one
        // block, 16 opens the next, and 12004 and 12005 are slots 4 and 5 of block 750, counting
        // from 0.
        qv::test::WriteContainerFile(path, qv::resource::StringTableEntries({
                                               {227, u"Quorvel"},
                                               {12004, u"Body text for %s"},
                                               {12005, u"Heading"},
                                               {0, u"zero"},
                                               {15, u"last of the first block"},
                                               {16, u""},
                                           }));
        module_ = LoadLibraryW(qv::ToUtf16(path).c_str());
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }

    qv::test::TempMachineRoot root_;
    HMODULE module_ = nullptr;
};

// The size counts the terminator and the result does not: a size of 4 gives "Quo" and 3, and a
// size of 1 leaves room for the terminator alone. An absent string gives 0 and an empty buffer,
// just like an empty one.
TEST_F(StringTableTest, CopiesTheStringCutToTheBuffer) {
    const struct {
        UINT id;
        int bufferMax;
        int expectedLength;
        std::u16string expected;
    } cases[] = {
        {227, 64, 7, u"Quorvel"},
        {12004, 64, 16, u"Body text for %s"},
        {12005, 64, 7, u"Heading"},
        {0, 64, 4, u"zero"},
        {15, 64, 23, u"last of the first block"},
        {227, 4, 3, u"Quo"},
        {227, 1, 0, u""},
        {16, 64, 0, u""},   // present and empty
        {17, 64, 0, u""},   // absent in a present block
        {228, 64, 0, u""},  // absent block
    };
    for (const auto& c : cases) {
        WCHAR buffer[64];
        // The filler shows that the terminator was written by the call, also where the result is
        // 0.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(LoadStringW(module_, c.id, buffer, c.bufferMax), c.expectedLength) << c.id;
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.id;
    }
}

TEST_F(StringTableTest, ZeroBufferGivesAPointerToTheString) {
    const WCHAR* text = nullptr;
    // With size 0 the buffer argument is taken as the address of a pointer, which is set to the
    // text inside the module. That text is read by its length of 7, since table strings carry no
    // terminator.
    EXPECT_EQ(LoadStringW(module_, 12005, reinterpret_cast<LPWSTR>(&text), 0), 7);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, 7), u"Heading");
    EXPECT_EQ(LoadStringW(module_, 228, reinterpret_cast<LPWSTR>(&text), 0), 0);
    EXPECT_EQ(LoadStringW(module_, 1, nullptr, 10), 0);
}

}  // namespace
