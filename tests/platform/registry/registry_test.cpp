// Semantics of the registry calls: types, names, sizes, codes, rights,
// predefined keys and the merged classes root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "registry_test_support.h"
#include "win/machine.h"
#include "win/utf.h"

namespace {

using namespace std::string_view_literals;
using qv::test::DwordBytes;
using qv::test::QueryValue;
using qv::test::RegistryFixture;
using qv::test::ScopedKey;
using qv::test::SetValue;
using qv::test::WideBytes;

using RegistryTest = RegistryFixture;

TEST_F(RegistryTest, PredefinedKeysHaveTheWindowsValues) {
    // Predefined handles are 32-bit values extended by sign to pointer width: 0x80000000 becomes
    // 0xFFFFFFFF80000000. A plain unsigned widening would leave the upper half zero.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT), 0xFFFFFFFF80000000u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER), 0xFFFFFFFF80000001u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_LOCAL_MACHINE), 0xFFFFFFFF80000002u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(HKEY_USERS), 0xFFFFFFFF80000003u);
    // Closing a predefined key succeeds, so code that closes whatever handle it holds needs no
    // special case.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // The value combines the standard read right 0x20000 with query 1, enumerate 8 and notify
    // 0x10, giving 0x20019.
    EXPECT_EQ(KEY_READ, 0x20019u);
    EXPECT_EQ(KEY_WRITE, 0x20006u);
    EXPECT_EQ(KEY_ALL_ACCESS, 0xF003Fu);
}

TEST_F(RegistryTest, TypesRoundTripWithExactBytes) {
    // The second number given to WideBytes is the count of terminators appended. The rows show
    // that bytes are stored as given: a string without its terminator, data of no length and a
    // type number that has no name all come back unchanged.
    static const struct {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {u"Sz", REG_SZ, WideBytes(u"abc")},                              // 8 bytes, terminator counted
        {u"SzBare", REG_SZ, WideBytes(u"abc", 0)},                       // stored as given: no terminator
        {u"Empty", REG_SZ, {}},
        {u"Expand", REG_EXPAND_SZ, WideBytes(u"%TEMP%\\x")},
        {u"Multi", REG_MULTI_SZ, WideBytes(u"a\0bc"sv, 2)},               // a\0bc\0\0 = 12 bytes
        {u"Dword", REG_DWORD, DwordBytes(0x11)},
        {u"BigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 0x11}},
        {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {u"Binary", REG_BINARY, {0x00, 0xFF, 0x10}},
        {u"NoBytes", REG_BINARY, {}},
        {u"None", REG_NONE, {0xAB}},
        {u"Unnamed type", 0x1234, {1, 2}},
        {u"Unicode \u00e9\u4e2d", REG_SZ, WideBytes(u"\u00e9\U0001F600")},
    };
    ScopedKey key;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Types", &key);
    // Everything is written before anything is read, so a value that disturbs another one is
    // noticed too.
    for (const auto& c : cases) ASSERT_EQ(SetValue(key.get(), c.name, c.type, c.bytes), ERROR_SUCCESS);

    ScopedKey reader;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Types", 0, KEY_READ, reader.out()),
              ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.name));
        // Both start from a value that no row expects, so an output that was not written shows up.
        DWORD type = 0xFFFF, size = 0xFFFF;
        // A null buffer with a size pointer asks only for the type and the length in bytes.
        EXPECT_EQ(RegQueryValueExW(reader.get(), c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.bytes.size());
        std::vector<BYTE> data;
        EXPECT_EQ(QueryValue(reader.get(), c.name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, c.bytes);
    }
}

TEST_F(RegistryTest, KeyAndValueNamesCompareWithoutCase) {
    ScopedKey key;
    DWORD disposition = 0;
    // The last part of the path has letters outside ASCII, so folding only A to Z would not be
    // enough for the spellings below.
    Create(HKEY_CURRENT_USER, u"Software\\Quorvel\\Tray\\\u00c9t\u00e9 \u0416", &key, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetValue(key.get(), u"TrayExitMessage", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    // Another spelling of the same name must replace the data, so 2 is what the reads below
    // expect.
    ASSERT_EQ(SetValue(key.get(), u"TRAYEXITMESSAGE", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);

    // The third path swaps U+00C9 for U+00E9 and U+0416 for U+0436, the upper and lower forms of
    // the same letters.
    static const char16_t* const spellings[] = {
        u"Software\\Quorvel\\Tray\\\u00c9t\u00e9 \u0416",
        u"SOFTWARE\\QUORVEL\\TRAY\\\u00c9T\u00c9 \u0416",
        u"software\\quorvel\\tray\\\u00e9t\u00e9 \u0436",
    };
    for (const char16_t* path : spellings) {
        SCOPED_TRACE(qv::ToUtf8(path));
        ScopedKey again;
        // Cleared each time, because the value from the previous round would otherwise satisfy the
        // check even if the call wrote nothing.
        disposition = 0;
        Create(HKEY_CURRENT_USER, path, &again, &disposition);
        // Opened and not created: a spelling that was taken for a new name would report
        // REG_CREATED_NEW_KEY.
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
        DWORD type = 0;
        std::vector<BYTE> data;
        EXPECT_EQ(QueryValue(again.get(), u"trayexitmessage", &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, DwordBytes(2));
    }

    // One value, with the spelling it was first set with.
    WCHAR name[64];
    DWORD length = 64;
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"TrayExitMessage");
    // The call before replaced the buffer size with the length of the name, so it must be set
    // again before the next call.
    length = 64;
    // There is no second entry, so the upper-case write did not add a value next to the first.
    EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    ScopedKey tray;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\QUORVEL\\TRAY", 0, KEY_READ, tray.out()), ERROR_SUCCESS);
    length = 64;
    EXPECT_EQ(RegEnumKeyExW(tray.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The key also keeps the spelling it was created with, although it was opened with others
    // since.
    EXPECT_EQ(std::u16string(name, length), u"\u00c9t\u00e9 \u0416");
}

TEST_F(RegistryTest, SubKeyPathsFollowTheSeparatorRules) {
    ScopedKey base;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Paths\\A\\B", &base);
    // An empty or null path opens the key of the handle itself. A leading separator is refused
    // with its own code, while a path that merely does not exist gives ERROR_FILE_NOT_FOUND.
    static const struct {
        const char16_t* path;
        LONG expected;
    } cases[] = {
        {u"SOFTWARE\\Paths\\A\\B", ERROR_SUCCESS},
        {u"SOFTWARE\\\\Paths\\\\\\A\\B", ERROR_SUCCESS},  // repeated separators are skipped
        {u"SOFTWARE\\Paths\\A\\B\\", ERROR_SUCCESS},      // so is a trailing one
        {u"\\SOFTWARE\\Paths", ERROR_BAD_PATHNAME},      // a sub-key is relative
        {u"\\", ERROR_BAD_PATHNAME},
        {u"SOFTWARE\\Paths\\B", ERROR_FILE_NOT_FOUND},
        {u"SOFTWARE/Paths", ERROR_FILE_NOT_FOUND},       // '/' is a name character
        {u"", ERROR_SUCCESS},
        {nullptr, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? qv::ToUtf8(c.path) : "(null)");
        ScopedKey key;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, key.out()), c.expected);
        // A handle must come back exactly when the open succeeds.
        EXPECT_EQ(key.get() != nullptr, c.expected == ERROR_SUCCESS);
    }
    ScopedKey bad;
    // Creating follows the same rule for a leading separator as opening.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, bad.out(), nullptr),
              ERROR_BAD_PATHNAME);
    // A trailing separator creates nothing extra.
    ScopedKey created;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Paths\\C\\\\", &created);
    ScopedKey paths;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Paths", 0, KEY_READ, paths.out()), ERROR_SUCCESS);
    DWORD subKeys = 0;
    EXPECT_EQ(RegQueryInfoKeyW(paths.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Only A and C are counted. B lies below A, and an empty name made from the trailing
    // separators would have raised the count.
    EXPECT_EQ(subKeys, 2u);
}

TEST_F(RegistryTest, SizeQueryAndMoreData) {
    ScopedKey key;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Sizes", &key);
    const std::vector<BYTE> stored = WideBytes(u"data");  // 10 bytes
    ASSERT_EQ(SetValue(key.get(), u"V", REG_SZ, stored), ERROR_SUCCESS);

    // Whatever the buffer size, the call reports 10, the stored length, so a caller can retry with
    // the right size. The rows at 9 and 10 mark the exact limit.
    static const struct {
        DWORD bufferSize;
        LONG expected;
        DWORD sizeAfter;
    } cases[] = {
        {0, ERROR_MORE_DATA, 10}, {4, ERROR_MORE_DATA, 10}, {9, ERROR_MORE_DATA, 10},
        {10, ERROR_SUCCESS, 10},  {64, ERROR_SUCCESS, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        // The filler makes a partial copy visible: a short buffer must still hold 0xCC afterwards.
        std::vector<BYTE> buffer(64, 0xCC);
        DWORD size = c.bufferSize, type = 0;
        EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, &type, buffer.data(), &size), c.expected);
        EXPECT_EQ(size, c.sizeAfter);
        // The type is delivered even when the data does not fit.
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        if (c.expected == ERROR_SUCCESS)
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), buffer.begin()));
        else
            EXPECT_EQ(buffer[0], 0xCC) << "a short buffer is left alone";
    }
    DWORD type = 0;
    // With neither buffer nor size the call still succeeds and gives the type alone.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    BYTE buffer[16];
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    // Null data is acceptable only with length zero; here 4 bytes are promised and there is no
    // place to read them from.
    EXPECT_EQ(RegSetValueExW(key.get(), u"W", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
}

TEST_F(RegistryTest, DefaultValueHasAnEmptyName) {
    ScopedKey key;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{X}\\InprocServer32", &key);
    DWORD size = 0;
    // A new key has no default value until one is set, so asking for it gives the same code as any
    // other missing value.
    EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetValue(key.get(), nullptr, REG_SZ, WideBytes(u"/opt/x.so")), ERROR_SUCCESS);
    // Null and the empty string are two ways to name the same default value.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
        DWORD type = 0;
        std::vector<BYTE> data;
        EXPECT_EQ(QueryValue(key.get(), name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, WideBytes(u"/opt/x.so"));
    }
    // Starts with a letter, so the check below can tell whether the terminator of the empty name
    // was really written.
    WCHAR name[8] = {u'x'};
    DWORD length = 8;
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(name[0], u'\0');
    EXPECT_EQ(RegDeleteValueW(key.get(), u""), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, MissingItemsAndBadHandlesGiveWindowsCodes) {
    ScopedKey key;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Codes", &key);
    // A plain handle and not a ScopedKey, because the test closes it on purpose and then keeps
    // using its old value.
    HKEY closed = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Codes", 0, KEY_READ, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // Passing through the signed LONG extends the sign, which gives the value the same shape as
    // the predefined handles that are supported.
    const HKEY performanceData = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000004)));
    const HKEY forged = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x12340));

    DWORD size = 0;
    HKEY out = nullptr;
    static const char16_t kMissing[] = u"Missing";
    // The calls run while the table is being built, from top to bottom, and the loop only compares
    // the results. No row is expected to open a key, so the closed handle's value is not handed
    // out again in between.
    const struct {
        const char* what;
        LONG actual;
        LONG expected;
    } cases[] = {
        {"open missing key", RegOpenKeyExW(key.get(), kMissing, 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND},
        {"query missing value", RegQueryValueExW(key.get(), kMissing, nullptr, nullptr, nullptr, &size),
         ERROR_FILE_NOT_FOUND},
        {"delete missing value", RegDeleteValueW(key.get(), kMissing), ERROR_FILE_NOT_FOUND},
        {"delete missing key", RegDeleteKeyW(key.get(), kMissing), ERROR_FILE_NOT_FOUND},
        {"delete missing tree", RegDeleteTreeW(key.get(), kMissing), ERROR_FILE_NOT_FOUND},
        {"get from missing key", RegGetValueW(key.get(), kMissing, nullptr, RRF_RT_ANY, nullptr, nullptr, nullptr),
         ERROR_FILE_NOT_FOUND},
        {"null handle", RegQueryValueExW(nullptr, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE},
        {"forged handle", RegOpenKeyExW(forged, nullptr, 0, KEY_READ, &out), ERROR_INVALID_HANDLE},
        {"closed handle", RegSetValueExW(closed, u"x", 0, REG_NONE, nullptr, 0), ERROR_INVALID_HANDLE},
        {"close closed handle", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"unknown predefined key", RegOpenKeyExW(performanceData, nullptr, 0, KEY_READ, &out), ERROR_INVALID_HANDLE},
        {"no result pointer", RegOpenKeyExW(key.get(), nullptr, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER},
        {"create without path",
         RegCreateKeyExW(key.get(), nullptr, 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enumerate without a name buffer", RegEnumValueW(key.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
    // Several rows share this variable, so a single failed call that stored something would show
    // here.
    EXPECT_EQ(out, nullptr) << "a failed open leaves no handle";
}

TEST_F(RegistryTest, EnumeratesAndDeletes) {
    ScopedKey key;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Enum", &key);
    // ALPHA opens the Alpha key made before it, and gamma\deep creates two levels, so the key ends
    // up with three direct sub-keys.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma\\deep", u"ALPHA"}) {
        ScopedKey sub;
        Create(key.get(), name, &sub);
    }
    for (const char16_t* name : {u"z", u"a", u"M"}) ASSERT_EQ(SetValue(key.get(), name, REG_DWORD, DwordBytes(7)), 0);

    // Sub-keys in name order without case, values in the order first set.
    const std::u16string expectedKeys[] = {u"Alpha", u"beta", u"gamma"};
    for (DWORD i = 0; i < 3; ++i) {
        WCHAR name[16];
        // Reset in each round, because the call replaces the buffer size with the length of the
        // name.
        DWORD length = 16;
        FILETIME written{};
        ASSERT_EQ(RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, length), expectedKeys[i]);
        // A current time fills the upper half of a FILETIME, so zero would mean that no time was
        // stored.
        EXPECT_NE(written.dwHighDateTime, 0u);
    }
    WCHAR small[5];
    DWORD smallLength = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key.get(), 0, small, &smallLength, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    WCHAR name[16];
    DWORD length = 16;
    // Three keys have the indexes 0 to 2, so index 3 is the first past the end.
    EXPECT_EQ(RegEnumKeyExW(key.get(), 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    const std::u16string expectedValues[] = {u"z", u"a", u"M"};
    for (DWORD i = 0; i < 3; ++i) {
        length = 16;
        DWORD type = 0, size = 4;
        BYTE data[4];
        ASSERT_EQ(RegEnumValueW(key.get(), i, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, length), expectedValues[i]);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(std::vector<BYTE>(data, data + 4), DwordBytes(7));
    }
    length = 16;
    DWORD size = 2;
    BYTE data[2];
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &length, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    // The size changes from the 2 bytes offered to the 4 bytes needed.
    EXPECT_EQ(size, 4u);

    DWORD subKeys = 0, longestSubKey = 0, values = 0, longestValueName = 0, largestValue = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values,
                               &longestValueName, &largestValue, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // Name lengths count characters without the terminator: Alpha and gamma have 5. The largest
    // value below is counted in bytes, 4 for a DWORD.
    EXPECT_EQ(longestSubKey, 5u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(longestValueName, 1u);
    EXPECT_EQ(largestValue, 4u);

    EXPECT_EQ(RegDeleteKeyW(key.get(), u"GAMMA"), ERROR_ACCESS_DENIED) << "a key with sub-keys stays";
    // The deeper key must go first; only then can gamma itself be deleted. The differing case in
    // these names is deliberate.
    EXPECT_EQ(RegDeleteKeyW(key.get(), u"gamma\\DEEP"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(key.get(), u"gamma"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key.get(), u"A"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Alpha and beta remain, and of the values z and M, as deleting A removed the value a.
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(values, 2u);

    // A null sub-key empties the key and keeps it.
    EXPECT_EQ(RegDeleteTreeW(key.get(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Both counts are unsigned, so their sum is zero only if both are zero.
    EXPECT_EQ(subKeys + values, 0u);
    // With a sub-key name the tree delete removes the named key as well, unlike the null form
    // above.
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Enum"), ERROR_SUCCESS);
    ScopedKey gone;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Enum", 0, KEY_READ, gone.out()), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandlesAllowOnlyTheirRights) {
    enum Operation { kQuery, kSet, kDeleteValue, kEnumKeys, kCreateNew, kOpenExisting, kDeleteSelf, kDeleteTree };
    // Each row opens a key with certain rights, tries one operation and expects success or
    // ERROR_ACCESS_DENIED. The 64-bit view flag must not disturb the rights it is combined with,
    // and generic read must act like KEY_READ.
    static const struct {
        REGSAM access;
        Operation operation;
        LONG expected;
    } cases[] = {
        {KEY_READ, kQuery, ERROR_SUCCESS},
        {KEY_READ, kSet, ERROR_ACCESS_DENIED},
        {KEY_READ, kDeleteValue, ERROR_ACCESS_DENIED},
        {KEY_READ, kEnumKeys, ERROR_SUCCESS},
        {KEY_READ, kCreateNew, ERROR_ACCESS_DENIED},
        {KEY_READ, kOpenExisting, ERROR_SUCCESS},
        {KEY_READ, kDeleteSelf, ERROR_ACCESS_DENIED},
        {KEY_READ | KEY_WOW64_64KEY, kQuery, ERROR_SUCCESS},
        {KEY_QUERY_VALUE, kEnumKeys, ERROR_ACCESS_DENIED},
        {KEY_WRITE, kQuery, ERROR_ACCESS_DENIED},
        {KEY_WRITE, kSet, ERROR_SUCCESS},
        {KEY_WRITE, kCreateNew, ERROR_SUCCESS},
        {KEY_WRITE, kDeleteSelf, ERROR_ACCESS_DENIED},
        {KEY_WRITE, kDeleteTree, ERROR_ACCESS_DENIED},
        {KEY_SET_VALUE, kDeleteValue, ERROR_SUCCESS},
        {0x80000000 /* generic read */, kQuery, ERROR_SUCCESS},
        {0x80000000 /* generic read */, kSet, ERROR_ACCESS_DENIED},
        {KEY_ALL_ACCESS, kDeleteSelf, ERROR_SUCCESS},
        {KEY_ALL_ACCESS, kDeleteTree, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << c.access << " operation " << c.operation);
        // Earlier rows may have changed or deleted the keys, so each one starts afresh. The result
        // is ignored because there is nothing to delete the first time.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights");
        ScopedKey fresh;
        // This handle is used only to prepare the value; the operation under test goes through the
        // handle opened with the row's rights.
        Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights\\Existing\\Leaf", &fresh);
        ASSERT_EQ(SetValue(fresh.get(), u"V", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
        ScopedKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights\\Existing\\Leaf", 0, c.access, key.out()),
                  ERROR_SUCCESS);
        DWORD size = 0;
        WCHAR name[8];
        DWORD length = 8;
        ScopedKey sub;
        // No row expects this code, so an operation without a case in the switch would fail its
        // check.
        LONG rc = ERROR_INVALID_FUNCTION;
        switch (c.operation) {
            case kQuery: rc = RegQueryValueExW(key.get(), u"V", nullptr, nullptr, nullptr, &size); break;
            case kSet: rc = SetValue(key.get(), u"V", REG_DWORD, DwordBytes(2)); break;
            case kDeleteValue: rc = RegDeleteValueW(key.get(), u"V"); break;
            case kEnumKeys: rc = RegEnumKeyExW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
                // Leaf has no sub-keys, so running out of items means that the call got past the
                // check of rights, which is all that matters here.
                if (rc == ERROR_NO_MORE_ITEMS) rc = ERROR_SUCCESS;
                break;
            case kCreateNew:
                rc = RegCreateKeyExW(key.get(), u"New", 0, nullptr, 0, KEY_READ, nullptr, sub.out(), nullptr);
                break;
            case kOpenExisting: {
                ScopedKey parent;
                // The parent is opened with the row's rights too, as the create call is made on
                // it. With KEY_READ this must succeed, because the key exists and nothing has to
                // be created.
                ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights", 0, c.access, parent.out()), 0);
                rc = RegCreateKeyExW(parent.get(), u"Existing", 0, nullptr, 0, KEY_READ, nullptr, sub.out(), nullptr);
                break;
            }
            // An empty sub-key name means the key of the handle itself, so this tests the delete
            // right on that handle.
            case kDeleteSelf: rc = RegDeleteKeyW(key.get(), u""); break;
            case kDeleteTree: rc = RegDeleteTreeW(key.get(), nullptr); break;
        }
        EXPECT_EQ(rc, c.expected);
    }
}

TEST_F(RegistryTest, KeyDeletedElsewhereGivesKeyDeleted) {
    ScopedKey held;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed", &held);
    ASSERT_EQ(SetValue(held.get(), u"V", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed"), ERROR_SUCCESS);
    // A new key of the same name is another key.
    ScopedKey reborn;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Doomed", &reborn);

    DWORD size = 0;
    WCHAR name[8];
    DWORD length = 8;
    ScopedKey sub;
    // A handle belongs to the key it was opened on and not to its path. If it looked up the path
    // again, these calls would reach the new key.
    EXPECT_EQ(RegQueryValueExW(held.get(), u"V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetValue(held.get(), u"V", REG_DWORD, DwordBytes(2)), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(held.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(held.get(), u"Sub", 0, nullptr, 0, KEY_READ, nullptr, sub.out(), nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(held.get(), u""), ERROR_KEY_DELETED);
    // The new key starts empty, so the value set before the delete must not come back.
    EXPECT_EQ(RegQueryValueExW(reborn.get(), u"V", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandleOutlivingItsDatabaseFileGivesKeyDeleted) {
    ScopedKey held;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", &held);
    ASSERT_EQ(SetValue(held.get(), u"IQ", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    const std::string database = qv::machine::RegistryDatabasePath();
    // The side files go as well, so that nothing of the old contents is left for the new database
    // to pick up.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database + suffix);

    // The new file hands out the same key ids again.
    ScopedKey successor;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", &successor);
    ASSERT_EQ(SetValue(successor.get(), u"IQ", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);
    DWORD size = 0;
    // If the handle were matched by key id alone, this would succeed and return the successor's
    // value 2.
    EXPECT_EQ(RegQueryValueExW(held.get(), u"IQ", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // The write must fail as well, or a stale handle would change a key it was not opened on.
    EXPECT_EQ(SetValue(held.get(), u"IQ", REG_DWORD, DwordBytes(3)), ERROR_KEY_DELETED);
}

// Threads of one process share what they learnt of a database file; a file
// made again at the same path (maybe on the same inode) is a new file to each.
TEST_F(RegistryTest, EveryThreadTellsADatabaseFileFromItsSuccessor) {
    // Joins before it returns, so the steps run strictly one after another and can share type and
    // data without a lock, while each runs on a thread that has not touched the registry before.
    const auto onNewThread = [](auto work) { std::thread(work).join(); };
    ScopedKey held;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", &held);
    ASSERT_EQ(SetValue(held.get(), u"IQ", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    // Lets a second thread learn about the first file before that file is removed.
    onNewThread([&] { EXPECT_EQ(QueryValue(held.get(), u"IQ", &type, &data), ERROR_SUCCESS); });
    const std::string database = qv::machine::RegistryDatabasePath();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database + suffix);

    ScopedKey successor;
    onNewThread([&] {
        Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", &successor);
        EXPECT_EQ(SetValue(successor.get(), u"IQ", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);
    });
    // This thread meets both handles first after the change. It must refuse the old one and accept
    // the new one, even though both stand for the same path.
    onNewThread([&] {
        EXPECT_EQ(QueryValue(held.get(), u"IQ", &type, &data), ERROR_KEY_DELETED);
        EXPECT_EQ(QueryValue(successor.get(), u"IQ", &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, DwordBytes(2));
    });
}

TEST_F(RegistryTest, HivesAreProtectedAndCurrentUserIsTheUsersKey) {
    // Deleting a hive is refused both through the predefined key and, below, through a handle
    // opened on it with all rights, so the refusal does not come from missing rights.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
    ScopedKey hive;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_ALL_ACCESS, hive.out()), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(hive.get(), u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(hive.get(), nullptr), ERROR_ACCESS_DENIED);

    // Writing through a handle to the hive itself works before the hive exists.
    ASSERT_EQ(SetValue(hive.get(), u"AtTop", REG_DWORD, DwordBytes(3)), ERROR_SUCCESS);
    ScopedKey tray;
    Create(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvel\\Tray", &tray);
    ASSERT_EQ(SetValue(tray.get(), u"TrayExitMessage", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);

    // The current user's hive appears under HKEY_USERS by the user's name, so what was written
    // through one path must be readable through the other.
    const std::u16string user = qv::ToUtf16(qv::machine::CurrentUserName());
    ScopedKey viaUsers;
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, (user + u"\\Software\\Quorvel\\Tray").c_str(), 0, KEY_READ, viaUsers.out()),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(QueryValue(viaUsers.get(), u"TrayExitMessage", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, DwordBytes(1));
    // With no type, buffer or size asked for, the call only tells whether the value exists with an
    // allowed type.
    EXPECT_EQ(RegGetValueW(HKEY_USERS, user.c_str(), u"AtTop", RRF_RT_REG_DWORD, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);

    // HKCU and HKLM are apart.
    ScopedKey machine;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Tray", 0, KEY_READ, machine.out()),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ClassesRootMergesUserOverMachine) {
    static const char16_t kServer[] = u"CLSID\\{DFEAF541-F3E1-4c24-ACAC-99C30715084A}\\InprocServer32";
    ScopedKey machine;
    // Only the machine side is registered at first, so the first read through the classes root can
    // have no other source.
    Create(HKEY_LOCAL_MACHINE, (std::u16string(u"SOFTWARE\\Classes\\") + kServer).c_str(), &machine);
    ASSERT_EQ(SetValue(machine.get(), nullptr, REG_SZ, WideBytes(u"/machine/lib.so")), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(machine.get(), u"ThreadingModel", REG_SZ, WideBytes(u"Both")), ERROR_SUCCESS);

    // Registered under HKLM, read through HKCR.
    ScopedKey classes;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kServer, 0, KEY_READ, classes.out()), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(QueryValue(classes.get(), nullptr, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, WideBytes(u"/machine/lib.so"));

    // The user's registration hides the machine's value by value.
    ScopedKey user;
    Create(HKEY_CURRENT_USER, (std::u16string(u"Software\\Classes\\") + kServer).c_str(), &user);
    ASSERT_EQ(SetValue(user.get(), nullptr, REG_SZ, WideBytes(u"/user/lib.so")), ERROR_SUCCESS);
    ScopedKey merged;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kServer, 0, KEY_ALL_ACCESS, merged.out()), ERROR_SUCCESS);
    EXPECT_EQ(QueryValue(merged.get(), nullptr, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, WideBytes(u"/user/lib.so"));
    // The user's key has no such value, so the machine's must still show through the merged
    // handle.
    EXPECT_EQ(QueryValue(merged.get(), u"ThreadingModel", &type, &data), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(merged.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The default value exists on both sides but counts once, together with ThreadingModel.
    EXPECT_EQ(values, 2u);

    // Values go to the user's key where it exists; new keys to the machine's.
    ASSERT_EQ(SetValue(merged.get(), u"Written", REG_DWORD, DwordBytes(5)), ERROR_SUCCESS);
    // Read through the user's own handle, to show which of the two keys received the write.
    EXPECT_EQ(QueryValue(user.get(), u"Written", &type, &data), ERROR_SUCCESS);
    ScopedKey progId;
    Create(HKEY_CLASSES_ROOT, u"Quorvel.Interop\\CLSID", &progId);
    ScopedKey check;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\quorvel.interop\\clsid", 0, KEY_READ,
                            check.out()),
              ERROR_SUCCESS);

    // One entry per name when both have a key.
    ScopedKey otherUser;
    // Both sides get the same name in different case, and the user's spelling is the one expected
    // in the list below.
    Create(HKEY_CURRENT_USER, u"Software\\Classes\\http\\shell", &otherUser);
    ScopedKey otherMachine;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\HTTP", &otherMachine);
    std::vector<std::u16string> names;
    // The number of keys is not known beforehand, so the loop runs until ERROR_NO_MORE_ITEMS; any
    // other error ends the test.
    for (DWORD i = 0;; ++i) {
        WCHAR name[64];
        DWORD length = 64;
        const LONG rc = RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        names.emplace_back(name, length);
    }
    // The order ignores case, so http stands between CLSID and Quorvel.Interop.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"CLSID", u"http", u"Quorvel.Interop"}));
}

TEST_F(RegistryTest, GetValueChecksTypesAndTerminatesStrings) {
    ASSERT_EQ(::setenv("QV_REGISTRY_TEST_DIR", "/opt/qv", 1), 0);
    ScopedKey key;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Get", &key);
    // The last two columns matter only for rows that succeed. Missing terminators are added on
    // reading: a, null, b and one null are 8 stored bytes and come back as 10. A percent sign that
    // starts no known variable stays as text, so in "50% of" it is kept and the search goes on at
    // the next one. Expanded strings are reported as REG_SZ.
    static const struct {
        DWORD storedType;
        std::vector<BYTE> stored;
        DWORD flags;
        LONG expected;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {REG_DWORD, DwordBytes(9), RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD, DwordBytes(9)},
        {REG_DWORD, DwordBytes(9), RRF_RT_DWORD, ERROR_SUCCESS, REG_DWORD, DwordBytes(9)},
        {REG_DWORD, DwordBytes(9), RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, {}},
        {REG_BINARY, {1, 2, 3, 4}, RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY, {1, 2, 3, 4}},
        {REG_BINARY, {1, 2, 3}, RRF_RT_DWORD, ERROR_DATA_NOT_ACCEPTED, 0, {}},
        {REG_BINARY, {1, 2, 3}, RRF_RT_REG_BINARY, ERROR_SUCCESS, REG_BINARY, {1, 2, 3}},
        {REG_QWORD, std::vector<BYTE>(8, 1), RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD, std::vector<BYTE>(8, 1)},
        {REG_SZ, WideBytes(u"ab", 0), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, WideBytes(u"ab")},
        {REG_SZ, WideBytes(u"ab"), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, WideBytes(u"ab")},
        {REG_MULTI_SZ, WideBytes(u"a\0b"sv, 1), RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ, WideBytes(u"a\0b"sv, 2)},
        {REG_EXPAND_SZ, WideBytes(u"%QV_REGISTRY_TEST_DIR%\\x %NOT_SET_ANYWHERE%"), RRF_RT_REG_SZ, ERROR_SUCCESS,
         REG_SZ, WideBytes(u"/opt/qv\\x %NOT_SET_ANYWHERE%")},
        {REG_EXPAND_SZ, WideBytes(u"%qv_registry_test_dir%"), RRF_RT_ANY, ERROR_SUCCESS, REG_SZ,
         WideBytes(u"/opt/qv")},
        {REG_EXPAND_SZ, WideBytes(u"50% of %QV_REGISTRY_TEST_DIR%%QV_REGISTRY_TEST_DIR%%"), RRF_RT_REG_SZ,
         ERROR_SUCCESS, REG_SZ, WideBytes(u"50% of /opt/qv/opt/qv%")},
        {REG_EXPAND_SZ, WideBytes(u"%%QV_REGISTRY_TEST_DIR%"), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
         WideBytes(u"%/opt/qv")},
        {REG_EXPAND_SZ, WideBytes(u"%QV_REGISTRY_TEST_DIR%"), RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS,
         REG_EXPAND_SZ, WideBytes(u"%QV_REGISTRY_TEST_DIR%")},
        {REG_EXPAND_SZ, WideBytes(u"x"), RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, {}},
        {REG_DWORD, DwordBytes(9), 0, ERROR_INVALID_PARAMETER, 0, {}},
        {REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE, 0, {}},
        {REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, RRF_RT_ANY, ERROR_SUCCESS, REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored type " << c.storedType << " flags 0x" << std::hex << c.flags);
        ASSERT_EQ(SetValue(key.get(), u"V", c.storedType, c.stored), ERROR_SUCCESS);
        DWORD type = 0, size = 0;
        // This call names the key by path and the one below uses the open handle with a null
        // sub-key; both ways must agree.
        EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Get", u"V", c.flags, &type, nullptr, &size), c.expected);
        // A refused row has no data to compare, so the read with a buffer is skipped.
        if (c.expected != ERROR_SUCCESS) continue;
        // The length is that of the expanded and terminated text, which can differ from the length
        // stored.
        EXPECT_EQ(size, c.bytes.size()) << "the size query counts what is returned";
        std::vector<BYTE> data(64, 0xCC);
        size = 64;
        EXPECT_EQ(RegGetValueW(key.get(), nullptr, u"V", c.flags, &type, data.data(), &size), ERROR_SUCCESS);
        // Cut to the reported size, so the comparison covers the length as well as the bytes.
        data.resize(size);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.bytes);
    }

    // A short buffer: ERROR_MORE_DATA with the size, and zeros when asked.
    ASSERT_EQ(SetValue(key.get(), u"S", REG_SZ, WideBytes(u"long text")), ERROR_SUCCESS);
    // Filled with ones, so that the zeros expected afterwards can only come from the call.
    BYTE buffer[6] = {1, 1, 1, 1, 1, 1};
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegGetValueW(key.get(), nullptr, u"S", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, buffer, &size),
              ERROR_MORE_DATA);
    // Nine characters and the terminator make 10 units of 2 bytes, far more than the 6 bytes
    // offered.
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 6), std::vector<BYTE>(6, 0));
    ::unsetenv("QV_REGISTRY_TEST_DIR");
}

TEST_F(RegistryTest, HandleStaysWithTheRootItWasOpenedIn) {
    ScopedKey first;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", &first);
    ASSERT_EQ(SetValue(first.get(), u"IQ", REG_DWORD, DwordBytes(0)), ERROR_SUCCESS);
    {
        // While this object lives, new opens go to its own root, where the key does not exist yet.
        qv::test::TempMachineRoot other;
        ScopedKey missing;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", 0, KEY_READ, missing.out()),
                  ERROR_FILE_NOT_FOUND);
        ScopedKey second;
        Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", &second);
        ASSERT_EQ(SetValue(second.get(), u"IQ", REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
        DWORD type = 0;
        std::vector<BYTE> data;
        // The old handle must still read 0 from its own root, although the same path in the
        // current root now holds 1.
        EXPECT_EQ(QueryValue(first.get(), u"IQ", &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, DwordBytes(0));
    }
    // Starts at 7, which neither root holds. With the inner root gone, the open by path must find
    // the first root's 0 again.
    DWORD value = 7, size = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", u"IQ", RRF_RT_REG_DWORD, nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
}

}  // namespace
