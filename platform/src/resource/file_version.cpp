/*
 * Serves the version calls from the resources in a file, without loading it as a module. Both
 * calls go through ReadVersion, which reads the resource bytes, parses them and copies out the
 * version resource with number 1. Nothing is kept between calls, so asking for the size and then
 * for the data reads the file twice.
 */
#include <cstring>

#include "container_format.h"
#include "module_file.h"
#include "win/detail/posix_file.h"
#include "win/resource.h"
#include "win/utf.h"

namespace {

// The version resource of the file, copied out of its resources.
DWORD ReadVersion(LPCWSTR fileName, std::vector<std::uint8_t>* version) {
    if (!fileName || !*fileName) return ERROR_INVALID_PARAMETER;
    qv::resource::FileKind kind = qv::resource::FileKind::kOther;
    qv::resource::ModuleBytes bytes;
    const DWORD read =
        qv::resource::ReadModuleResources(qv::detail::PosixPath(qv::WideView(fileName)), &kind, &bytes);
    if (read != ERROR_SUCCESS) return read;
    if (kind == qv::resource::FileKind::kOther) return ERROR_BAD_FORMAT;
    std::vector<qv::resource::FoundResource> resources;
    // An ELF image without resources gives no bytes. ParseContainers would return false for those,
    // so they skip it and end as a missing type rather than a bad format.
    if (!bytes.empty() && !qv::resource::ParseContainers(bytes.data(), bytes.size(), &resources))
        return ERROR_BAD_FORMAT;
    for (const auto& resource : resources) {
        if (resource.type.named || resource.type.id != RT_VERSION_ID || resource.name.named || resource.name.id != 1)
            continue;
        // VerQueryValueW trusts the length the data states: it must not
        // claim more than the resource holds.
        if (resource.size < 6 || qv::resource::ReadU16(resource.data) > resource.size) return ERROR_BAD_FORMAT;
        // The copy is needed because the found data points into bytes, which is released on
        // return.
        version->assign(resource.data, resource.data + resource.size);
        return ERROR_SUCCESS;
    }
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    // Cleared before any check, so the caller finds 0 there on failure too.
    if (handle) *handle = 0;
    std::vector<std::uint8_t> version;
    const DWORD error = ReadVersion(fileName, &version);
    if (error != ERROR_SUCCESS || version.empty()) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(version.size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::uint8_t> version;
    const DWORD error = ReadVersion(fileName, &version);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // A larger buffer is fine: only the version's own bytes are written, and the rest stays as it
    // was.
    if (size < version.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, version.data(), version.size());
    return TRUE;
}
