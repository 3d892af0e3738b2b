/*
 * Win32 resource calls over resources held in a module's memory. A found-resource record travels
 * to the caller as the HRSRC, and loading and locking merely hand on the data pointer it holds.
 * LoadStringW uses the same lookup, then walks the string block it gets.
 */
#include "module_table.h"
#include "win/resource.h"

namespace {

const qv::resource::FoundResource* AsFound(HRSRC resource) {
    return reinterpret_cast<const qv::resource::FoundResource*>(resource);
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<qv::resource::FoundResource*>(
        qv::resource::FindInModule(module, type, name)));
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD) { return FindResourceW(module, name, type); }

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? AsFound(resource)->size : 0; }

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    return resource ? const_cast<std::uint8_t*>(AsFound(resource)->data) : nullptr;
}

LPVOID LockResource(HGLOBAL resourceData) { return resourceData; }

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int bufferMax) {
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Strings lie sixteen to a block and blocks count from 1: id 37 is in block 3 (37 / 16 + 1),
    // at index 5.
    const HRSRC block = FindResourceW(module, MAKEINTRESOURCEW(id / 16 + 1), RT_STRING);
    const std::uint8_t* at = block ? AsFound(block)->data : nullptr;
    const std::uint8_t* end = block ? at + AsFound(block)->size : nullptr;
    std::size_t length = 0;
    for (UINT index = 0; at; ++index) {
        if (end - at < 2) {
            at = nullptr;
            break;
        }
        length = qv::resource::ReadU16(at);
        at += 2;
        // A length running past the block counts as not found, before at could move beyond end.
        if (static_cast<std::size_t>(end - at) / 2 < length) at = nullptr;
        if (!at || index == id % 16) break;
        at += 2 * length;
    }
    if (!at) length = 0;
    if (bufferMax == 0) {
        // The caller receives a pointer into the module's bytes.
        *reinterpret_cast<const std::uint8_t**>(buffer) = at;
        return static_cast<int>(length);
    }
    if (bufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One unit is kept for the terminator: bufferMax 4 with length 10 copies 3 units. When at is
    // null, length is 0 and the copy loop reads nothing.
    const std::size_t copied = std::min(length, static_cast<std::size_t>(bufferMax - 1));
    for (std::size_t i = 0; i < copied; ++i) buffer[i] = qv::resource::ReadU16(at + 2 * i);
    buffer[copied] = 0;
    if (!at) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return static_cast<int>(copied);
}
