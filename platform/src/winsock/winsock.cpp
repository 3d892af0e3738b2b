/*
 * Provides Winsock start-up counting, last-error handling and closesocket on top of POSIX sockets.
 * The last error lives in two places, errno and a per-thread stored code, with a marker value in
 * errno saying that the stored one counts. WSAGetLastError chooses between them, so a failing
 * POSIX socket call needs no extra step to be reported as a WSA code.
 */
#include "win/winsock.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Counts successful WSAStartup calls not yet matched by WSACleanup, across all threads.
std::atomic<int> g_startups{0};

// A WSA code set by this layer is kept per thread, and errno is set to a
// value no POSIX call uses, so any later failing POSIX call (which sets
// errno again) takes over as the latest error.
constexpr int kStoredMarker = 0x5753;
thread_local int t_storedCode = 0;

// Several errno values share one WSA code, so the mapping cannot be reversed. Values not listed
// become WSAEINVAL.
int WsaCodeOf(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    const BYTE major = LOBYTE(versionRequested);
    const BYTE minor = HIBYTE(versionRequested);
    // Start-up failures are returned directly and leave the last error and the count untouched.
    if (major < 1) return WSAVERNOTSUPPORTED;
    if (!data) return WSAEFAULT;
    *data = WSADATA{};
    // The major version is in the low byte. Requests above 2.2 are answered with 2.2, so 2.3 and
    // 3.0 both give 2.2, while 1.1 is echoed as 1.1.
    const bool above = major > 2 || (major == 2 && minor > 2);
    data->wVersion = above ? MAKEWORD(2, 2) : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strncpy(data->szDescription, "WinSock 2.0 over POSIX sockets", WSADESCRIPTION_LEN);
    std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
    g_startups.fetch_add(1);
    return 0;
}

int WSACleanup() {
    int current = g_startups.load();
    // A failed exchange reloads `current`, so the test for zero is repeated with the fresh value
    // and the count cannot drop below zero when threads race.
    while (current > 0 && !g_startups.compare_exchange_weak(current, current - 1)) {
    }
    if (current <= 0) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAGetLastError() {
    const int error = errno;
    return error == kStoredMarker ? t_storedCode : WsaCodeOf(error);
}

void WSASetLastError(int error) {
    t_storedCode = error;
    // Without the marker, WSAGetLastError would translate whatever errno held before and miss the
    // stored code.
    errno = kStoredMarker;
    SetLastError(static_cast<DWORD>(error));
}

int closesocket(SOCKET s) {
    const int fd = static_cast<int>(s);
    struct stat st {};
    // Only sockets may be closed here: a number that now belongs to a plain file or pipe fails
    // with WSAENOTSOCK and stays open.
    if (s == INVALID_SOCKET || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    // EINTR counts as closed, because Linux has already released the descriptor by then; a retry
    // could close one that another thread has just opened.
    if (::close(fd) != 0 && errno != EINTR) {
        WSASetLastError(WsaCodeOf(errno));
        return SOCKET_ERROR;
    }
    return 0;
}
