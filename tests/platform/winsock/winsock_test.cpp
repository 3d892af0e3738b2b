// Winsock names over POSIX: start-up, errors, a UDP datagram over loopback
// and name resolution.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <string>

#include "win/utf.h"
#include "win/winsock.h"

namespace {

// Runs the Winsock calls against real POSIX sockets and the system's resolver, checking results,
// error codes and returned data. Version negotiation comes first, then error reporting, a datagram
// sent between two sockets of the same process, and address lookups whose result lists are freed
// after use. Start-up state belongs to the process, so a test that starts Winsock successfully
// also cleans it up; the test for a clean-up without a start-up depends on that balance.
TEST(Winsock, StartupNegotiatesTheVersion) {
    static const struct {
        WORD requested;
        int result;
        WORD granted;
    } cases[] = {
        {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
        {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
        {MAKEWORD(2, 5), 0, MAKEWORD(2, 2)},
        {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
    };
    // Versions 1.1, 2.0 and 2.2 are granted as asked, while 2.5 and 3.0 are lowered to 2.2.
    // Version 0.9 is below anything supported and is refused.
    for (const auto& c : cases) {
        WSADATA data;
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        // A refused start-up must not be paired with a clean-up, and its data is not read.
        if (c.result != 0) continue;
        EXPECT_EQ(data.wVersion, c.granted) << std::hex << c.requested;
        // The highest supported version is reported as 2.2 whichever version was granted.
        EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
        EXPECT_EQ(WSACleanup(), 0);
    }
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 0), nullptr), WSAEFAULT);
}

TEST(Winsock, CleanupWithoutStartupFails) {
    // Holds only while no start-up is outstanding in the process, so a missing WSACleanup in an
    // earlier test would make this one fail.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Winsock, ErrorsComeFromTheLatestFailedCall) {
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    // A POSIX call that fails afterwards takes over.
    const SOCKET a = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const SOCKET b = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // In and out value: the buffer size going into getsockname, the size of the written address
    // coming out.
    socklen_t length = sizeof address;
    // The port is still zero here, so the system picks a free one. getsockname then writes the
    // real port into the same structure, and binding the second socket to it must collide.
    ASSERT_EQ(bind(a, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(a, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(bind(b, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    // A code set by hand replaces the one left by the failed bind.
    WSASetLastError(WSAEINVAL);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(closesocket(a), 0);
    EXPECT_EQ(closesocket(b), 0);
}

TEST(Winsock, DatagramToALoopbackListenerArrivesIntact) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    const SOCKET listener = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;  // any free port
    ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &address.sin_addr), 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The sender uses this address as its destination, so the chosen port has to be filled in by
    // now.
    ASSERT_NE(address.sin_port, 0);
    // A diagnostic limit: a lost datagram fails the test instead of hanging it.
    const timeval limit{20, 0};
    ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);

    // What the syslog sender does: a broadcast-enabled socket, one datagram.
    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(sender, INVALID_SOCKET);
    const BOOL broadcast = TRUE;
    EXPECT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast),
                         sizeof broadcast),
              0);
    // The last byte, 0xE9, is not valid UTF-8 on its own; it shows that the bytes travel without
    // any text conversion.
    const std::string line = "<135> Dec 12 16:09:44 host 12,34 - [INFO ] {GENRL} Main: hello \xe9";
    EXPECT_EQ(sendto(sender, line.data(), static_cast<int>(line.size()), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
              static_cast<int>(line.size()));

    // Larger than the line, so the datagram cannot be cut short on receipt.
    char received[512];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = recvfrom(listener, received, sizeof received, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Must stop the test on failure: after a timeout the result is -1, which would turn into a
    // huge length in the string below.
    ASSERT_EQ(got, static_cast<ssize_t>(line.size()));
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(got)), line);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(closesocket(sender), 0);
    EXPECT_EQ(closesocket(listener), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

// Walks the result list and returns the first IPv4 address in dotted form, skipping other
// families. A null list, or one without IPv4 entries, gives an empty string.
std::string FirstIpv4(const ADDRINFOW* info) {
    for (; info; info = info->ai_next) {
        if (info->ai_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr, text, sizeof text);
        return text;
    }
    return "";
}

TEST(Winsock, NamesResolveToIpv4Addresses) {
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    static const struct {
        std::u16string name;
        const char* address;  // null: any IPv4 address
    } cases[] = {
        {u"localhost", "127.0.0.1"},
        {u"127.0.0.1", "127.0.0.1"},
        {u"", nullptr},  // the local computer
    };
    for (const auto& c : cases) {
        ADDRINFOW* found = nullptr;
        ASSERT_EQ(GetAddrInfoW(c.name.c_str(), u"514", &hints, &found), 0) << qv::ToUtf8(c.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->ai_family, AF_INET);
        EXPECT_EQ(found->ai_socktype, SOCK_DGRAM);
        EXPECT_EQ(found->ai_addrlen, sizeof(sockaddr_in));
        // The service text "514" has to arrive as a port in network byte order, hence the htons.
        EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_port, htons(514));
        const std::string address = FirstIpv4(found);
        // The local computer's address differs between machines, so for that row any IPv4 address
        // will do.
        if (c.address)
            EXPECT_EQ(address, c.address);
        else
            EXPECT_FALSE(address.empty());
        FreeAddrInfoW(found);
    }
}

TEST(Winsock, CanonicalNameComesBackInUtf16) {
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    // Without this flag the resolver leaves ai_canonname null.
    hints.ai_flags = AI_CANONNAME;
    ADDRINFOW* found = nullptr;
    ASSERT_EQ(GetAddrInfoW(u"localhost", nullptr, &hints, &found), 0);
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->ai_canonname, nullptr);
    EXPECT_EQ(qv::ToUtf8(found->ai_canonname), "localhost");
    FreeAddrInfoW(found);
}

TEST(Winsock, UnresolvableNameFails) {
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    // Starts as a non-null marker, never dereferenced, so the null check below proves that the
    // failing call itself resets the pointer.
    ADDRINFOW* found = reinterpret_cast<ADDRINFOW*>(1);
    // ".invalid" never resolves; without a name service the answer is "try
    // again" rather than "not found", which still is a failure.
    const int result = GetAddrInfoW(u"no-such-host.invalid", u"514", &hints, &found);
    EXPECT_TRUE(result == WSAHOST_NOT_FOUND || result == WSATRY_AGAIN || result == WSANO_DATA) << result;
    EXPECT_EQ(found, nullptr);
    // The failure is reported twice, as the return value and as the last error, and both must
    // agree.
    EXPECT_EQ(WSAGetLastError(), result);

    // With neither a host nor a service there is nothing to look up. In the next call the host is
    // fine and only the service name is unknown, which gives a different code.
    EXPECT_EQ(GetAddrInfoW(nullptr, nullptr, &hints, &found), WSAHOST_NOT_FOUND);
    EXPECT_EQ(GetAddrInfoW(u"localhost", u"no-such-service", &hints, &found), WSATYPE_NOT_FOUND);
    // Freeing a null list must simply return.
    FreeAddrInfoW(nullptr);
}

}  // namespace
