// Reading, writing, deleting and enumerating values.
#include <algorithm>
#include <cstring>

#include "expand_environment.h"
#include "key_call.h"
#include "key_path.h"
#include "win/registry.h"
#include "win/utf.h"

using qv::registry::KeyCall;
using qv::registry::KeyId;
using qv::registry::KeyIds;
using qv::registry::KeyNames;
using qv::registry::SplitKeyPath;
using qv::registry::Transaction;
using qv::registry::ValueData;
using qv::registry::ValueEntry;

namespace {

// Copies data to a caller's buffer with the size rules every value call
// shares: a null buffer asks for the size, a small one gives ERROR_MORE_DATA
// with the size needed.
LONG CopyOut(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD size) {
    // Without a size pointer there is nothing to report. The callers refuse a data buffer without
    // one beforehand, so no wanted copy is skipped here.
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    // For 10 stored bytes and a 4-byte buffer, *size becomes 10 and no byte is copied; with a null
    // buffer the same 10 comes back with ERROR_SUCCESS.
    if (data && needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, so memcpy is skipped for zero bytes.
    if (data && needed) std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Reads one value through a handle, optionally below a sub-key.
LONG ReadValue(HKEY key, LPCWSTR subKey, LPCWSTR name, ValueData* value) {
    KeyNames names;
    if (LONG rc = SplitKeyPath(subKey, &names); rc != ERROR_SUCCESS) return rc;
    // Opening a sub-key needs no right on its parent; reading needs the query right.
    KeyCall call(key, names.empty() ? KEY_QUERY_VALUE : 0, Transaction::Kind::kRead);
    if (call.status() != ERROR_SUCCESS) return call.status();
    // For an empty path the handle's own keys are read; otherwise OpenPath replaces the list with
    // the keys at the path, in the same priority.
    KeyIds keys = call.ids();
    if (!names.empty()) {
        if (LONG rc = OpenPath(call.store(), call.ids(), names, &keys); rc != ERROR_SUCCESS)
            return call.Finish(rc);
        if (keys.empty()) return call.Finish(ERROR_FILE_NOT_FOUND);
    }
    KeyId holder = 0;
    if (LONG rc = FindValue(call.store(), keys, qv::WideView(name), value, &holder); rc != ERROR_SUCCESS)
        return call.Finish(rc);
    // A missing value is not a store error, so FindValue's holder of 0 is turned into
    // ERROR_FILE_NOT_FOUND here.
    return call.Finish(holder ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

// Low byte first, the UTF-16LE layout that TextOf reads back: 0x20AC becomes AC 20.
void AppendUnit(std::vector<BYTE>* bytes, char16_t unit) {
    bytes->push_back(static_cast<BYTE>(unit & 0xFF));
    bytes->push_back(static_cast<BYTE>(unit >> 8));
}

bool EndsWithNul(const std::vector<BYTE>& bytes, std::size_t units) {
    // This must come first: for shorter data the subtraction below would wrap around, as both
    // operands are unsigned.
    if (bytes.size() < 2 * units) return false;
    for (std::size_t i = bytes.size() - 2 * units; i < bytes.size(); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Strings as RegGetValueW returns them: terminated even when stored without.
void TerminateString(DWORD type, std::vector<BYTE>* bytes) {
    // An odd length is padded to a whole unit first, so that the terminator is aligned: 41 00 42
    // becomes 41 00 42 00, then gains 00 00.
    if (bytes->size() % 2) bytes->push_back(0);
    if (!EndsWithNul(*bytes, 1)) AppendUnit(bytes, u'\0');
    // A list needs a second NUL to end it: "a" with one NUL grows from 4 to 6 bytes. Empty data
    // has just become a single NUL of 2 bytes and stays so.
    if (type == REG_MULTI_SZ && bytes->size() > 2 && !EndsWithNul(*bytes, 2)) AppendUnit(bytes, u'\0');
}

// Stops at the first NUL, so whatever is stored after it is not expanded. A last odd byte is
// ignored.
std::u16string TextOf(const std::vector<BYTE>& bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == u'\0') break;
        text.push_back(unit);
    }
    return text;
}

// A type outside this list gives 0, which matches no mask, so such a value is returned only for
// RRF_RT_ANY.
DWORD TypeFlag(DWORD type) {
    switch (type) {
        case REG_NONE: return RRF_RT_REG_NONE;
        case REG_SZ: return RRF_RT_REG_SZ;
        case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
        case REG_BINARY: return RRF_RT_REG_BINARY;
        case REG_DWORD: return RRF_RT_REG_DWORD;
        case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
        case REG_QWORD: return RRF_RT_REG_QWORD;
        default: return 0;
    }
}

// ERROR_SUCCESS when RegGetValueW may return a value of this type and size.
LONG CheckRestriction(DWORD flags, DWORD type, std::size_t size) {
    const DWORD wanted = flags & RRF_RT_ANY;
    if (wanted == RRF_RT_ANY) return ERROR_SUCCESS;
    // Binary data must be allowed by its own flag before its width matters. With the binary and
    // DWORD flags both set, 4 bytes pass and 5 give ERROR_DATA_NOT_ACCEPTED.
    if (!(wanted & TypeFlag(type))) return ERROR_UNSUPPORTED_TYPE;
    // Binary data passes for a DWORD or QWORD request only at that width.
    if (type == REG_BINARY && (wanted & (RRF_RT_REG_DWORD | RRF_RT_REG_QWORD))) {
        const bool fits = ((wanted & RRF_RT_REG_DWORD) && size == 4) || ((wanted & RRF_RT_REG_QWORD) && size == 8);
        if (!fits) return ERROR_DATA_NOT_ACCEPTED;
    }
    return ERROR_SUCCESS;
}

// The steps depend on their order: read, expand, check the type, terminate, copy. The type and
// size reported are those of the finished data rather than of the stored value.
LONG GetValue(HKEY key, LPCWSTR subKey, LPCWSTR name, DWORD flags, LPDWORD type, PVOID data, LPDWORD size) {
    constexpr DWORD kKnownFlags =
        RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY | RRF_SUBKEY_WOW6432KEY | RRF_NOEXPAND | RRF_ZEROONFAILURE;
    if (!(flags & RRF_RT_ANY) || (flags & ~kKnownFlags) || (data && !size)) return ERROR_INVALID_PARAMETER;
    // Expanded text comes back as REG_SZ, so asking for REG_EXPAND_SZ alone
    // makes sense only without expansion; RRF_RT_ANY takes either.
    const bool anyType = (flags & RRF_RT_ANY) == RRF_RT_ANY;
    if (!anyType && (flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND)) return ERROR_INVALID_PARAMETER;

    ValueData value;
    if (LONG rc = ReadValue(key, subKey, name, &value); rc != ERROR_SUCCESS) return rc;
    // Expansion comes before the type check, so a request for REG_SZ alone accepts a stored
    // REG_EXPAND_SZ value.
    if (value.type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
        const std::u16string expanded = qv::registry::ExpandEnvironmentText(TextOf(value.bytes));
        value.type = REG_SZ;
        value.bytes.clear();
        for (char16_t unit : expanded) AppendUnit(&value.bytes, unit);
    }
    // The size is taken before terminators are added, which is harmless to the check because only
    // REG_BINARY is tested for width and it is never terminated.
    if (LONG rc = CheckRestriction(flags, value.type, value.bytes.size()); rc != ERROR_SUCCESS) return rc;
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ)
        TerminateString(value.type, &value.bytes);
    // Set before the copy, so the caller learns the type even when only asking for the size or
    // when the buffer is too small.
    if (type) *type = value.type;
    return CopyOut(value.bytes, static_cast<LPBYTE>(data), size);
}

}  // namespace

// Returns the stored bytes as they are: unlike RegGetValueW, it neither expands text nor adds a
// missing terminator, so callers cannot count on one.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    ValueData value;
    if (LONG rc = ReadValue(hKey, nullptr, lpValueName, &value); rc != ERROR_SUCCESS) return rc;
    if (lpType) *lpType = value.type;
    return CopyOut(value.bytes, lpData, lpcbData);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    // A null pointer is accepted only with a zero count, which stores an empty value.
    if (!lpData && cbData) return ERROR_NOACCESS;
    KeyCall call(hKey, KEY_SET_VALUE, Transaction::Kind::kWrite);
    if (call.status() != ERROR_SUCCESS) return call.status();
    // Only the first key is written. When the view holds a user's and a machine's copy, the user's
    // gets the value, which from then on hides the machine's value of that name.
    return call.Finish(call.store().WriteValue(call.ids().front(), qv::WideView(lpValueName), dwType, lpData, cbData));
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    KeyCall call(hKey, KEY_SET_VALUE, Transaction::Kind::kWrite);
    if (call.status() != ERROR_SUCCESS) return call.status();
    // Stops at the first key that has the value. A later key's value of the same name survives and
    // becomes visible to the next read.
    for (KeyId key : call.ids()) {
        bool found = false;
        if (LONG rc = call.store().RemoveValue(key, qv::WideView(lpValueName), &found); rc != ERROR_SUCCESS)
            return call.Finish(rc);
        if (found) return call.Finish(ERROR_SUCCESS);
    }
    return call.Finish(ERROR_FILE_NOT_FOUND);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    KeyCall call(hKey, KEY_QUERY_VALUE, Transaction::Kind::kRead);
    if (call.status() != ERROR_SUCCESS) return call.status();
    std::vector<ValueEntry> entries;
    if (LONG rc = MergedValues(call.store(), call.ids(), &entries); rc != ERROR_SUCCESS) return call.Finish(rc);
    if (dwIndex >= entries.size()) return call.Finish(ERROR_NO_MORE_ITEMS);
    const std::u16string name = entries[dwIndex].name;
    ValueData value;
    KeyId holder = 0;
    // MergedValues keeps the first key's entry for a name and FindValue takes the first key that
    // holds it, so both pick the same value. Sharing one transaction keeps the list and the data
    // in step.
    if (LONG rc = FindValue(call.store(), call.ids(), name, &value, &holder); rc != ERROR_SUCCESS)
        return call.Finish(rc);
    if (LONG rc = call.Finish(ERROR_SUCCESS); rc != ERROR_SUCCESS) return rc;

    // The name is checked before any output is written. If it fits but the data does not, the
    // name, its length and the type are already set when CopyOut returns ERROR_MORE_DATA.
    if (name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), lpValueName);
    lpValueName[name.size()] = u'\0';
    *lpcchValueName = static_cast<DWORD>(name.size());
    if (lpType) *lpType = value.type;
    return CopyOut(value.bytes, lpData, lpcbData);
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData) {
    // The size is saved first because GetValue may replace *pcbData with the size needed. For a
    // 4-byte buffer and a 10-byte value, clearing by the new count would write 6 bytes past the
    // end.
    const DWORD bufferSize = pvData && pcbData ? *pcbData : 0;
    const LONG rc = GetValue(hkey, lpSubKey, lpValue, dwFlags, pdwType, pvData, pcbData);
    if (rc != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) && bufferSize) std::memset(pvData, 0, bufferSize);
    return rc;
}
