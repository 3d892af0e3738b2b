// Names of the machine and of the process's user.
#pragma once

#include "win/types.h"

// Longest NetBIOS computer name, in characters without the terminator.
constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// Longest user name, in characters without the terminator.
constexpr DWORD UNLEN = 256;

enum COMPUTER_NAME_FORMAT {
    ComputerNameNetBIOS,
    ComputerNameDnsHostname,
    ComputerNameDnsDomain,
    ComputerNameDnsFullyQualified,
    ComputerNamePhysicalNetBIOS,
    ComputerNamePhysicalDnsHostname,
    ComputerNamePhysicalDnsDomain,
    ComputerNamePhysicalDnsFullyQualified,
    ComputerNameMax
};

// The process's user name: the POSIX login name (qv::machine::CurrentUserName).
// *pcbBuffer counts characters with the terminator, on input and on success.
// Too small: FALSE, ERROR_INSUFFICIENT_BUFFER and the size needed in *pcbBuffer.
// Thread-safe.
BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);

// The NetBIOS name: the host name up to its first dot, upper-cased, cut to
// MAX_COMPUTERNAME_LENGTH characters. *nSize counts characters: with the
// terminator on input, without it on success. Too small: FALSE,
// ERROR_BUFFER_OVERFLOW and the size needed (with terminator) in *nSize.
// Thread-safe.
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

// NetBIOS forms as GetComputerNameW; DNS host name: the host name up to its
// first dot; DNS domain: what follows that dot (empty when none); fully
// qualified: the whole host name as the system reports it (no resolver is
// asked). Physical forms equal the others. Sizes as GetComputerNameW, except
// that a buffer too small gives ERROR_MORE_DATA. Thread-safe.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);
