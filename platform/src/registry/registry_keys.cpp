// Opening, creating, deleting and enumerating keys.
#include <algorithm>

#include "key_call.h"
#include "key_path.h"
#include "win/registry.h"

using qv::registry::KeyCall;
using qv::registry::KeyIds;
using qv::registry::KeyNames;
using qv::registry::SplitKeyPath;
using qv::registry::SubKeyEntry;
using qv::registry::Transaction;
using qv::registry::ValueEntry;

namespace {

// Splits the 64-bit time into two halves: 0x0123456789ABCDEF gives low 0x89ABCDEF and high
// 0x01234567. A null `out` means the caller did not ask.
void StoreFileTime(ULONGLONG time, PFILETIME out) {
    if (!out) return;
    out->dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFF);
    out->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

// Classes are not kept: an empty class for callers that ask.
void StoreEmptyClass(LPWSTR text, LPDWORD length) {
    if (!length) return;
    // A terminator is written only when the buffer has room for one unit; the length reported back
    // leaves it out and so is 0.
    if (text && *length > 0) text[0] = u'\0';
    *length = 0;
}

}  // namespace

// The path is split before any transaction starts, and the lookup then runs in a read transaction.
// *phkResult is null from early on, so a failure after that point leaves the caller with a null
// handle.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (ulOptions & ~REG_OPTION_OPEN_LINK) return ERROR_INVALID_PARAMETER;
    KeyNames names;
    if (LONG rc = SplitKeyPath(lpSubKey, &names); rc != ERROR_SUCCESS) return rc;

    // No right is asked of hKey; samDesired goes to the new handle.
    KeyCall call(hKey, 0, Transaction::Kind::kRead);
    if (call.status() != ERROR_SUCCESS) return call.status();
    KeyIds found;
    // An empty path skips the lookup and gives a second handle on the same keys as hKey.
    if (!names.empty()) {
        if (LONG rc = OpenPath(call.store(), call.ids(), names, &found); rc != ERROR_SUCCESS)
            return call.Finish(rc);
        if (found.empty()) return call.Finish(ERROR_FILE_NOT_FOUND);
    }
    // The handle is made only after Finish succeeds, so a failure there returns no handle. The
    // same order is kept in RegCreateKeyExW.
    if (LONG rc = call.Finish(ERROR_SUCCESS); rc != ERROR_SUCCESS) return rc;
    *phkResult = names.empty() ? call.NewHandle(call.ids(), true, samDesired)
                               : call.NewHandle(found, false, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (dwOptions & ~(REG_OPTION_VOLATILE | REG_OPTION_OPEN_LINK)) return ERROR_INVALID_PARAMETER;
    KeyNames names;
    if (LONG rc = SplitKeyPath(lpSubKey, &names); rc != ERROR_SUCCESS) return rc;

    // A write transaction is used even when the key turns out to exist, because the lookup and the
    // adding of missing keys must belong to one transaction.
    KeyCall call(hKey, 0, Transaction::Kind::kWrite);
    if (call.status() != ERROR_SUCCESS) return call.status();
    // For an empty path this copy is the result, and the disposition is REG_OPENED_EXISTING_KEY.
    KeyIds keys = call.ids();
    bool created = false;
    if (!names.empty()) {
        if (LONG rc = OpenPath(call.store(), call.ids(), names, &keys); rc != ERROR_SUCCESS)
            return call.Finish(rc);
        if (keys.empty()) {
            // The right to create is tested only when something has to be made, so a handle
            // without KEY_CREATE_SUB_KEY can still open an existing key through this call.
            if (!(call.access() & KEY_CREATE_SUB_KEY)) return call.Finish(ERROR_ACCESS_DENIED);
            qv::registry::KeyId key = 0;
            // The path is made below the last key in priority: for ids {12, 5} that is 5. Levels
            // already there are reused, so a\b\c adds only c when a\b exists below 5.
            if (LONG rc = CreatePath(call.store(), call.ids().back(), names, &key); rc != ERROR_SUCCESS)
                return call.Finish(rc);
            // OpenPath left the list empty, so the new key is the only one the handle covers.
            keys.push_back(key);
            created = true;
        }
    }
    if (LONG rc = call.Finish(ERROR_SUCCESS); rc != ERROR_SUCCESS) return rc;
    *phkResult = call.NewHandle(keys, names.empty(), samDesired);
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
    // Predefined keys are constants rather than entries made by NewHandle, so closing one succeeds
    // and changes nothing.
    if (qv::registry::IsPredefinedKey(hKey)) return ERROR_SUCCESS;
    const HANDLE handle = reinterpret_cast<HANDLE>(hKey);
    // The object's type is checked before removal, so that passing a handle of another kind fails
    // here instead of closing that object.
    if (!qv::detail::LookupHandleAs<qv::registry::KeyObject>(handle)) return ERROR_INVALID_HANDLE;
    return qv::detail::RemoveHandle(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// A null sub-key is refused, while one that splits into no names means the key of hKey itself. At
// most one stored key is removed.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    KeyNames names;
    if (LONG rc = SplitKeyPath(lpSubKey, &names); rc != ERROR_SUCCESS) return rc;

    // The delete right is asked only when the handle's own key is the target; with a path, hKey
    // needs no particular right.
    KeyCall call(hKey, names.empty() ? qv::registry::kDeleteRight : 0, Transaction::Kind::kWrite);
    if (call.status() != ERROR_SUCCESS) return call.status();
    KeyIds targets = call.ids();
    if (names.empty()) {
        if (call.isHiveRoot()) return call.Finish(ERROR_ACCESS_DENIED);
    } else {
        if (LONG rc = OpenPath(call.store(), call.ids(), names, &targets); rc != ERROR_SUCCESS)
            return call.Finish(rc);
        if (targets.empty()) return call.Finish(ERROR_FILE_NOT_FOUND);
    }
    bool hasSubKeys = false;
    // Only the first key in priority is tested and removed. If the targets are the user's and the
    // machine's copies, the user's goes, and the machine's shows through on the next open.
    if (LONG rc = call.store().HasSubKeys(targets.front(), &hasSubKeys); rc != ERROR_SUCCESS)
        return call.Finish(rc);
    // RemoveKey takes everything below the key, so this test is what limits the call to keys
    // without sub-keys. It runs in the same write transaction as the removal.
    if (hasSubKeys) return call.Finish(ERROR_ACCESS_DENIED);
    return call.Finish(call.store().RemoveKey(targets.front()));
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    KeyNames names;
    if (LONG rc = SplitKeyPath(lpSubKey, &names); rc != ERROR_SUCCESS) return rc;

    // Unlike RegDeleteKeyW, these rights are required on hKey whether or not a path is given.
    KeyCall call(hKey, qv::registry::kDeleteRight | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                 Transaction::Kind::kWrite);
    if (call.status() != ERROR_SUCCESS) return call.status();
    if (names.empty()) {
        // Emptying a whole hive is never what a caller means.
        if (call.isHiveRoot()) return call.Finish(ERROR_ACCESS_DENIED);
        // Clear keeps the key itself, so an empty path empties the first key but does not delete
        // it. With a path, the named key goes too.
        return call.Finish(call.store().Clear(call.ids().front()));
    }
    KeyIds targets;
    if (LONG rc = OpenPath(call.store(), call.ids(), names, &targets); rc != ERROR_SUCCESS) return call.Finish(rc);
    if (targets.empty()) return call.Finish(ERROR_FILE_NOT_FOUND);
    return call.Finish(call.store().RemoveKey(targets.front()));
}

// Every call builds the merged list afresh, so an index is only a position in the present list.
// With a, b, c, deleting a moves b to index 0, and a caller that goes on to index 1 gets c and
// misses b.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    KeyCall call(hKey, KEY_ENUMERATE_SUB_KEYS, Transaction::Kind::kRead);
    if (call.status() != ERROR_SUCCESS) return call.status();
    std::vector<SubKeyEntry> entries;
    if (LONG rc = MergedSubKeys(call.store(), call.ids(), &entries); rc != ERROR_SUCCESS) return call.Finish(rc);
    // The entries are a local copy, so the transaction can end before the caller's buffers are
    // filled.
    if (LONG rc = call.Finish(ERROR_SUCCESS); rc != ERROR_SUCCESS) return rc;

    if (dwIndex >= entries.size()) return ERROR_NO_MORE_ITEMS;
    const SubKeyEntry& entry = entries[dwIndex];
    // The capacity counts the terminator but the returned length does not: "Soft" needs 5 units
    // and reports 4. When it is too small, nothing is written and *lpcchName keeps its value.
    if (entry.name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    std::copy(entry.name.begin(), entry.name.end(), lpName);
    lpName[entry.name.size()] = u'\0';
    *lpcchName = static_cast<DWORD>(entry.name.size());
    StoreEmptyClass(lpClass, lpcchClass);
    StoreFileTime(entry.written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
    KeyCall call(hKey, KEY_QUERY_VALUE, Transaction::Kind::kRead);
    if (call.status() != ERROR_SUCCESS) return call.status();
    std::vector<SubKeyEntry> subKeys;
    std::vector<ValueEntry> values;
    ULONGLONG written = 0;
    LONG rc = MergedSubKeys(call.store(), call.ids(), &subKeys);
    if (rc == ERROR_SUCCESS) rc = MergedValues(call.store(), call.ids(), &values);
    // The time comes from the first key only, although the counts cover all keys of the view. An
    // empty view leaves it 0.
    if (rc == ERROR_SUCCESS && !call.ids().empty()) rc = call.store().WrittenTime(call.ids().front(), &written);
    // Each step runs only if the one before succeeded, so a single Finish receives the first
    // error.
    if ((rc = call.Finish(rc)) != ERROR_SUCCESS) return rc;

    // Name lengths are in UTF-16 units without the terminator, so a caller sizing a buffer for
    // RegEnumKeyExW or RegEnumValueW adds 1. largestValue is in bytes.
    DWORD longestSubKey = 0, longestValueName = 0, largestValue = 0;
    for (const auto& entry : subKeys) longestSubKey = std::max<DWORD>(longestSubKey, entry.name.size());
    for (const auto& entry : values) {
        longestValueName = std::max<DWORD>(longestValueName, entry.name.size());
        largestValue = std::max(largestValue, entry.size);
    }
    StoreEmptyClass(lpClass, lpcchClass);
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(subKeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = longestSubKey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = longestValueName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = largestValue;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    StoreFileTime(written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}
