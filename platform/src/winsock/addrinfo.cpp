/*
 * Resolves UTF-16 host and service names through the POSIX resolver. GetAddrInfoW converts the
 * names to UTF-8, calls getaddrinfo, copies the POSIX list into its own ADDRINFOW list and frees
 * the original. FreeAddrInfoW releases such a copy with the matching forms of delete, so it must
 * not be given a list that came from getaddrinfo itself. Failures are translated to WSA codes,
 * which are both returned and stored as the last error.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "win/utf.h"
#include "win/winsock.h"

namespace {

int WsaCodeOfResolver(int error) {
    switch (error) {
    case EAI_NONAME:
    case EAI_ADDRFAMILY: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA: return WSANO_DATA;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_BADFLAGS: return WSAEINVAL;
    default: return WSANO_RECOVERY;
    }
}

int Failed(int code) {
    WSASetLastError(code);
    return code;
}

// A copy of one POSIX entry, owning its address and name.
ADDRINFOW* CopyEntry(const addrinfo& from) {
    auto* to = new ADDRINFOW;
    to->ai_flags = from.ai_flags;
    to->ai_family = from.ai_family;
    to->ai_socktype = from.ai_socktype;
    to->ai_protocol = from.ai_protocol;
    to->ai_addrlen = from.ai_addrlen;
    if (from.ai_addr && from.ai_addrlen) {
        // Allocated as unsigned char[] because the address length varies by family; FreeAddrInfoW
        // casts back to that type before delete[].
        auto* bytes = new unsigned char[from.ai_addrlen];
        std::memcpy(bytes, from.ai_addr, from.ai_addrlen);
        to->ai_addr = reinterpret_cast<sockaddr*>(bytes);
    }
    if (from.ai_canonname) {
        const std::u16string name = qv::ToUtf16(from.ai_canonname);
        to->ai_canonname = new WCHAR[name.size() + 1];
        name.copy(to->ai_canonname, name.size());
        to->ai_canonname[name.size()] = 0;
    }
    return to;
}

int Resolve(const char* node, const char* service, const addrinfo* hints, addrinfo** found) {
    int rc;
    // A resolver call interrupted by a signal is repeated. errno has meaning here only when the
    // result is EAI_SYSTEM.
    do rc = ::getaddrinfo(node, service, hints, found);
    while (rc == EAI_SYSTEM && errno == EINTR);
    return rc;
}

}  // namespace

int GetAddrInfoW(PCWSTR nodeName, PCWSTR serviceName, const ADDRINFOW* hints, PADDRINFOW* result) {
    if (!result) return Failed(WSA_INVALID_PARAMETER);
    *result = nullptr;
    if (!nodeName && !serviceName) return Failed(WSAHOST_NOT_FOUND);

    // Stays zeroed without hints, which asks for any family, socket type and protocol. With hints
    // only these four fields are copied, as POSIX wants the others zero or null.
    addrinfo posixHints{};
    if (hints) {
        posixHints.ai_flags = hints->ai_flags;
        posixHints.ai_family = hints->ai_family;
        posixHints.ai_socktype = hints->ai_socktype;
        posixHints.ai_protocol = hints->ai_protocol;
    }
    std::string node = nodeName ? qv::ToUtf8(qv::WideView(nodeName)) : std::string();
    const std::string service = serviceName ? qv::ToUtf8(qv::WideView(serviceName)) : std::string();
    // Points into `service`, which must outlive the calls below. Null keeps "no service given"
    // apart from an empty name.
    const char* servicePointer = serviceName ? service.c_str() : nullptr;

    addrinfo* found = nullptr;
    int rc;
    if (nodeName && node.empty()) {
        // The local computer: its own name first, the loopback addresses
        // (POSIX's null node) when that does not resolve.
        char host[256] = {};
        // Preset to a failure, so a failing gethostname also leads to the loopback attempt.
        rc = EAI_NONAME;
        // One byte is held back, so the zeroed buffer stays terminated even if the name is cut.
        if (::gethostname(host, sizeof host - 1) == 0) rc = Resolve(host, servicePointer, &posixHints, &found);
        // getaddrinfo rejects a call where node and service are both null, so port "0" fills in
        // for a missing service.
        if (rc != 0) rc = Resolve(nullptr, servicePointer ? servicePointer : "0", &posixHints, &found);
    } else {
        rc = Resolve(nodeName ? node.c_str() : nullptr, servicePointer, &posixHints, &found);
    }
    if (rc != 0) return Failed(rc == EAI_SYSTEM ? WSANO_RECOVERY : WsaCodeOfResolver(rc));

    // Points at the link to fill next, first the caller's result and then each copy's ai_next, so
    // the resolver's order is kept.
    ADDRINFOW** tail = result;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        *tail = CopyEntry(*entry);
        tail = &(*tail)->ai_next;
    }
    ::freeaddrinfo(found);
    // Clears what the resolver or a failed first attempt may have left in errno, which
    // WSAGetLastError reads.
    WSASetLastError(0);
    return 0;
}

void FreeAddrInfoW(PADDRINFOW info) {
    while (info) {
        ADDRINFOW* next = info->ai_next;
        delete[] reinterpret_cast<unsigned char*>(info->ai_addr);
        delete[] info->ai_canonname;
        delete info;
        info = next;
    }
}
