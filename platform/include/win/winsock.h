// Windows Sockets names over POSIX sockets (see docs/platform-sockets.md).
//
// The POSIX calls with the Winsock names and shapes are used as they are:
// socket, bind, sendto, recvfrom, setsockopt, getsockopt, connect, send, recv,
// htons, ntohs, inet_pton, inet_ntop, getaddrinfo, freeaddrinfo, gethostname
// and the AF_*, SOCK_*, IPPROTO_*, SOL_SOCKET, SO_* and AI_* constants (with
// their POSIX values). A SOCKET holds the POSIX descriptor, so the int that
// socket() returns converts to SOCKET and -1 becomes INVALID_SOCKET. This
// header adds only what POSIX lacks. WSAGetLastError maps errno to the WSA
// codes; the calls below store their WSA code in errno themselves, so the
// error of the latest failed call is the one reported, as on Windows.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "win/types.h"

using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using SOCKADDR_IN6 = sockaddr_in6;
using SOCKADDR_STORAGE = sockaddr_storage;
using PSOCKADDR = sockaddr*;
using LPSOCKADDR = sockaddr*;
using IN_ADDR = in_addr;

// --- Start-up ----------------------------------------------------------------

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    char szDescription[WSADESCRIPTION_LEN + 1] = {};
    char szSystemStatus[WSASYS_STATUS_LEN + 1] = {};
    unsigned short iMaxSockets = 0;
    unsigned short iMaxUdpDg = 0;
    char* lpVendorInfo = nullptr;
};
using LPWSADATA = WSADATA*;

// Versions 1.0 to 2.2 are offered; a request above 2.2 gets 2.2, one below
// 1.0 fails with WSAVERNOTSUPPORTED. Returns 0 or the WSA code. Start-ups are
// counted and WSACleanup undoes one; the POSIX calls work without them.
int WSAStartup(WORD versionRequested, LPWSADATA data);
// SOCKET_ERROR with WSANOTINITIALISED when nothing is started.
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int error);

// 0 or SOCKET_ERROR (WSAENOTSOCK for a descriptor that is no socket).
int closesocket(SOCKET s);

// --- Name resolution -----------------------------------------------------------

// The Windows field order (canonical name before address).
struct addrinfoW {
    int ai_flags = 0;
    int ai_family = 0;
    int ai_socktype = 0;
    int ai_protocol = 0;
    std::size_t ai_addrlen = 0;
    WCHAR* ai_canonname = nullptr;
    sockaddr* ai_addr = nullptr;
    addrinfoW* ai_next = nullptr;
};
using ADDRINFOW = addrinfoW;
using PADDRINFOW = addrinfoW*;
using PCWSTR = const WCHAR*;

// getaddrinfo with UTF-16 names. An empty node name stands for the local
// computer's own addresses (its host name, else the loopback addresses).
// Returns 0 or the WSA code (also the last error): WSAHOST_NOT_FOUND for a
// name that does not resolve, WSATRY_AGAIN when the name service could not
// answer, WSATYPE_NOT_FOUND for an unknown service. The list is freed with
// FreeAddrInfoW.
int GetAddrInfoW(PCWSTR nodeName, PCWSTR serviceName, const ADDRINFOW* hints, PADDRINFOW* result);
void FreeAddrInfoW(PADDRINFOW info);

// --- WSA error codes --------------------------------------------------------------

constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
constexpr int WSA_INVALID_PARAMETER = 87;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSATYPE_NOT_FOUND = 10109;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
