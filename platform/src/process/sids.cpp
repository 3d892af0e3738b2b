// The user's security identifier and its text form.
#include <unistd.h>

#include <cstring>
#include <string>

#include "sids.h"
#include "win/global_memory.h"
#include "win/security.h"
#include "win/utf.h"

namespace qv::process {

namespace {

// The machine part of a local account's SID; fixed, so the user's SID does
// not change with the machine root a test makes.
constexpr DWORD kMachineAuthorities[3] = {2751639127u, 1803460158u, 417254496u};
constexpr DWORD kLocalAccountAuthority = 21;
constexpr DWORD kFirstUserRid = 1000;

}  // namespace

// The header takes 8 bytes and the five sub-authorities 4 bytes each, so the vector holds 28
// bytes. The last sub-authority follows the POSIX user id, which keeps users of one host apart:
// uid 1000 gives 2000, and the text form is S-1-5-21-2751639127-1803460158-417254496-2000.
std::vector<BYTE> CurrentUserSid() {
    constexpr BYTE kCount = 5;
    std::vector<BYTE> bytes(offsetof(SID, SubAuthority) + kCount * sizeof(DWORD), 0);
    auto* sid = reinterpret_cast<SID*>(bytes.data());
    sid->Revision = 1;
    sid->SubAuthorityCount = kCount;
    sid->IdentifierAuthority.Value[5] = 5;  // the NT authority
    const DWORD parts[kCount] = {kLocalAccountAuthority, kMachineAuthorities[0], kMachineAuthorities[1],
                                 kMachineAuthorities[2], kFirstUserRid + static_cast<DWORD>(::getuid())};
    std::memcpy(sid->SubAuthority, parts, sizeof(parts));
    return bytes;
}

}  // namespace qv::process

// Reads the header only. The caller must make sure that the memory really holds as many
// sub-authorities as the count says, since GetLengthSid and ConvertSidToStringSidW rely on that
// count.
BOOL IsValidSid(PSID sid) {
    const auto* record = static_cast<const SID*>(sid);
    return record != nullptr && record->Revision == 1 && record->SubAuthorityCount <= 15;
}

DWORD GetLengthSid(PSID sid) {
    if (!IsValidSid(sid)) return 0;
    return static_cast<DWORD>(offsetof(SID, SubAuthority) +
                              static_cast<const SID*>(sid)->SubAuthorityCount * sizeof(DWORD));
}

// The text comes from LocalAlloc, so the caller releases it with LocalFree. If that allocation
// fails, *text is null; for an invalid SID it is not written at all.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
    if (text == nullptr || !IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    *text = nullptr;
    const auto* record = static_cast<const SID*>(sid);
    ULONGLONG authority = 0;
    // The six bytes are big-endian: 0, 0, 0, 0, 0, 5 becomes 5.
    for (BYTE part : record->IdentifierAuthority.Value) authority = (authority << 8) | part;
    std::string form = "S-1-" + std::to_string(authority);
    for (BYTE i = 0; i < record->SubAuthorityCount; ++i) {
        DWORD part = 0;
        // Addressed by byte offset, because the sub-authorities can run past the array the struct
        // declares.
        std::memcpy(&part, reinterpret_cast<const BYTE*>(record->SubAuthority) + i * sizeof(DWORD), sizeof(part));
        form += "-" + std::to_string(part);
    }
    const std::u16string wide = qv::ToUtf16(form);
    auto* out = static_cast<LPWSTR>(LocalAlloc(LPTR, (wide.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *text = out;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
