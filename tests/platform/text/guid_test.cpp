/*
 * Checks GUIDs in three forms: raw bytes, braced text and parsed value. One sample serves as the
 * expected result and also as the old content that parsing has to overwrite. The last test sends
 * newly created ids through printing and parsing, so the two directions are held to each other as
 * well as to fixed strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "win/guid.h"
#include "win/utf.h"

namespace {

// All sixteen bytes differ, so a swapped or shifted field can't go unnoticed.
constexpr GUID kSample{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};

TEST(Guid, WindowsByteLayout) {
    // The three leading fields are little-endian: 0x9ABC is stored as BC 9A. The last eight bytes
    // keep their order.
    static const unsigned char expected[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                               0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(std::memcmp(&kSample, expected, sizeof expected), 0);
}

TEST(Guid, TextForm) {
    // 38 characters and the terminator make 39, which is also the return value.
    char16_t text[39];
    EXPECT_EQ(StringFromGUID2(kSample, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{12345678-9ABC-DEF0-0102-030405060708}");
    // One unit too few gives 0, and the '#' shows that nothing was written.
    char16_t small[38] = {u'#'};
    EXPECT_EQ(StringFromGUID2(kSample, small, 38), 0);
    EXPECT_EQ(small[0], u'#');
    char16_t roomy[50];
    EXPECT_EQ(StringFromGUID2(GUID_NULL, roomy, 50), 39);
    EXPECT_EQ(std::u16string(roomy), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ReadsText) {
    static const struct {
        const char16_t* text;
        HRESULT result;
        GUID guid;
    } cases[] = {
        {u"{12345678-9ABC-DEF0-0102-030405060708}", S_OK, kSample},
        {u"{12345678-9abc-def0-0102-030405060708}", S_OK, kSample},
        {u"{B739E319-544B-4B59-B766-C9A4E70A60ED}", S_OK,
         GUID{0xB739E319, 0x544B, 0x4B59, {0xB7, 0x66, 0xC9, 0xA4, 0xE7, 0x0A, 0x60, 0xED}}},
        {u"12345678-9ABC-DEF0-0102-030405060708", CO_E_CLASSSTRING, GUID_NULL},
        {u"{12345678-9ABC-DEF0-0102-030405060708", CO_E_CLASSSTRING, GUID_NULL},
        {u"{12345678-9ABC-DEF0-0102-030405060708}x", CO_E_CLASSSTRING, GUID_NULL},
        {u"{12345678-9ABC-DEF0-010203040506-0708}", CO_E_CLASSSTRING, GUID_NULL},
        {u"{1234567G-9ABC-DEF0-0102-030405060708}", CO_E_CLASSSTRING, GUID_NULL},
        {u"{}", CO_E_CLASSSTRING, GUID_NULL},
        {u"", CO_E_CLASSSTRING, GUID_NULL},
        {nullptr, E_INVALIDARG, GUID_NULL},
    };
    for (const auto& c : cases) {
        const std::string what = c.text ? qv::ToUtf8(c.text) : "(null)";
        // Starting from a non-null value proves that a rejected text resets the output to
        // GUID_NULL.
        GUID clsid = kSample;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.result) << what;
        EXPECT_TRUE(IsEqualGUID(clsid, c.guid)) << what;
        IID iid = kSample;
        EXPECT_EQ(IIDFromString(c.text, &iid), c.result) << what;
        EXPECT_TRUE(IsEqualIID(iid, c.guid)) << what;
    }
    EXPECT_EQ(CLSIDFromString(u"{12345678-9ABC-DEF0-0102-030405060708}", nullptr), E_INVALIDARG);
}

TEST(Guid, RandomVersionFourRoundTrips) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 64; ++i) {
        UUID id;
        ASSERT_EQ(UuidCreate(&id), RPC_S_OK);
        // The version is the top four bits: 0x4ABC >> 12 is 4.
        EXPECT_EQ(id.Data3 >> 12, 4);
        // The top two bits must be 10, so this byte lies between 0x80 and 0xBF.
        EXPECT_EQ(id.Data4[0] & 0xC0, 0x80);
        char16_t text[39];
        ASSERT_EQ(StringFromGUID2(id, text, 39), 39);
        seen.insert(text);
        GUID back;
        ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
        EXPECT_TRUE(IsEqualGUID(back, id));
        EXPECT_FALSE(IsEqualGUID(back, GUID_NULL));
    }
    // The set drops duplicates, so 64 entries mean 64 different ids.
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(UuidCreate(nullptr), RPC_S_INVALID_ARG);
}

}  // namespace
