// Small helpers shared by the registry tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "temp_machine_root.h"
#include "win/detail/handle_table.h"
#include "win/registry.h"

namespace qv::test {

// An HKEY closed at scope end.
class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey() { Reset(); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    HKEY* out() {
        Reset();
        return &key_;
    }
    HKEY get() const { return key_; }
    void Reset() {
        if (key_) {
            EXPECT_EQ(RegCloseKey(key_), ERROR_SUCCESS);
        }
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

// UTF-16LE bytes of a text, with as many terminators as asked.
inline std::vector<BYTE> WideBytes(std::u16string_view text, int terminators = 1) {
    std::vector<BYTE> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    bytes.insert(bytes.end(), 2 * static_cast<std::size_t>(terminators), 0);
    return bytes;
}

inline std::vector<BYTE> DwordBytes(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

inline LONG SetValue(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Reads a whole value (size query, then the data).
inline LONG QueryValue(HKEY key, const char16_t* name, DWORD* type, std::vector<BYTE>* data) {
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data->assign(size, 0xCC);
    rc = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    data->resize(size);
    return rc;
}

// A fresh machine root per test, and no HKEY left open by the test.
class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override { handlesAtStart_ = qv::detail::OpenHandleCount(); }
    void TearDown() override { EXPECT_EQ(qv::detail::OpenHandleCount(), handlesAtStart_) << "a handle leaked"; }

    // Creates (or opens) a key with all access; fails the test on error.
    void Create(HKEY parent, const char16_t* path, ScopedKey* key, DWORD* disposition = nullptr) {
        ASSERT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  key->out(), disposition),
                  ERROR_SUCCESS);
    }

    TempMachineRoot root_;

private:
    std::size_t handlesAtStart_ = 0;
};

}  // namespace qv::test
