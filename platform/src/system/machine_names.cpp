/*
 * Answers the user and computer name calls from the login name and the host name. NameOfFormat
 * cuts the host name into the requested form, and CopyName applies the shared buffer rules. The
 * public calls differ in which form they ask for, in the error for a small buffer and in whether
 * the returned length counts the terminator.
 */
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "win/casefold.h"
#include "win/machine.h"
#include "win/system.h"
#include "win/utf.h"

namespace {

std::u16string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is left out of the size and stays zero, so even a cut name is terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return u"localhost";
    return qv::ToUtf16(name);
}

std::u16string NameOfFormat(COMPUTER_NAME_FORMAT format) {
    const std::u16string full = HostName();
    const std::size_t dot = full.find(u'.');
    // Without a dot, `dot` is npos and substr takes the whole name.
    const std::u16string host = full.substr(0, dot);
    switch (format) {
        case ComputerNameNetBIOS:
        case ComputerNamePhysicalNetBIOS:
            // "workstation-number7.lab" gives "WORKSTATION-NUM": the part before the dot, cut to
            // 15 units.
            return qv::ToUpperCase(host.substr(0, MAX_COMPUTERNAME_LENGTH));
        case ComputerNameDnsHostname:
        case ComputerNamePhysicalDnsHostname:
            return host;
        case ComputerNameDnsDomain:
        case ComputerNamePhysicalDnsDomain:
            return dot == std::u16string::npos ? std::u16string() : full.substr(dot + 1);
        default:
            return full;
    }
}

// Copies a name with its terminator; the size rules of the name calls.
BOOL CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD size, bool countTerminator, DWORD tooSmall) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // For "ANNA" this is 5. A null or small buffer gets 5 back in *size; success gives 5 or 4,
    // depending on countTerminator.
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(tooSmall);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = u'\0';
    *size = countTerminator ? needed : needed - 1;
    return TRUE;
}

}  // namespace

BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
    return CopyName(qv::ToUtf16(qv::machine::CurrentUserName()), lpBuffer, pcbBuffer, true,
                    ERROR_INSUFFICIENT_BUFFER);
}

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    return CopyName(NameOfFormat(ComputerNameNetBIOS), lpBuffer, nSize, false, ERROR_BUFFER_OVERFLOW);
}

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize) {
    // Checked here because NameOfFormat answers an unlisted value with the full name instead of an
    // error.
    if (NameType < ComputerNameNetBIOS || NameType >= ComputerNameMax) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CopyName(NameOfFormat(NameType), lpBuffer, nSize, false, ERROR_MORE_DATA);
}
