/*
 * Checks that log settings read from the registry start from the caller's defaults and that each
 * usable value replaces just its own field. Every test creates a TempMachineRoot before it writes
 * or reads under HKEY_LOCAL_MACHINE, then writes values through the Set helpers and reads them all
 * back in one call.
 */
#include <gtest/gtest.h>

#include <string>

#include "logging/log_settings.h"
#include "temp_machine_root.h"
#include "win/registry.h"

namespace {

using qv::log::RegistryLogSettings;

RegistryLogSettings Defaults() {
    RegistryLogSettings d;
    d.level = 0xF;
    d.category = 0xFFFFFFFF;
    d.destination = 1;
    return d;
}

// A failed ASSERT returns from this helper only: the test counts as failed but carries on with its
// next line.
void Set(const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetDword(const char16_t* name, DWORD value) { Set(name, REG_DWORD, &value, sizeof value); }
void SetText(const char16_t* name, const std::u16string& text) {
    // The registry takes the size in bytes with the null included, so "31" is stored as 6 bytes.
    Set(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

TEST(LogSettings, AMissingKeyGivesTheDefaults) {
    qv::test::TempMachineRoot root;
    RegistryLogSettings read;
    qv::log::ReadRegistryLogSettings(Defaults(), read);
    EXPECT_EQ(read.level, 0xFu);
    EXPECT_EQ(read.category, 0xFFFFFFFFu);
    EXPECT_EQ(read.categoryExclusions, 0u);
    EXPECT_EQ(read.destination, 1u);
    EXPECT_EQ(std::u16string(read.remoteAddress), u"127.0.0.1");
}

TEST(LogSettings, ValuesReplaceTheDefaultsOneByOne) {
    qv::test::TempMachineRoot root;
    SetDword(u"Level", 0x2F);
    SetDword(u"CategoryExclusions", 0x40000);
    SetText(u"RemoteIpAddress", u"10.1.2.3");
    RegistryLogSettings read;
    qv::log::ReadRegistryLogSettings(Defaults(), read);
    EXPECT_EQ(read.level, 0x2Fu);
    EXPECT_EQ(read.category, 0xFFFFFFFFu);
    EXPECT_EQ(read.categoryExclusions, 0x40000u);
    EXPECT_EQ(read.destination, 1u);
    EXPECT_EQ(std::u16string(read.remoteAddress), u"10.1.2.3");
}

TEST(LogSettings, ValuesOfAnotherTypeOrTooLongAreIgnored) {
    qv::test::TempMachineRoot root;
    // Text is not converted to a number, so the level stays 0xF and does not become 31.
    SetText(u"Level", u"31");
    SetDword(u"RemoteIpAddress", 5);
    RegistryLogSettings read;
    qv::log::ReadRegistryLogSettings(Defaults(), read);
    EXPECT_EQ(read.level, 0xFu);
    EXPECT_EQ(std::u16string(read.remoteAddress), u"127.0.0.1");

    SetText(u"RemoteIpAddress", std::u16string(100, u'a'));
    qv::log::ReadRegistryLogSettings(Defaults(), read);
    EXPECT_EQ(std::u16string(read.remoteAddress), std::u16string(100, u'a'));
    // One character too many drops the whole value instead of cutting it. As read still holds the
    // 100 characters of the previous call, this also shows that a new read puts the default back.
    SetText(u"RemoteIpAddress", std::u16string(101, u'a'));  // more than an address field holds
    qv::log::ReadRegistryLogSettings(Defaults(), read);
    EXPECT_EQ(std::u16string(read.remoteAddress), u"127.0.0.1");
}

}  // namespace
