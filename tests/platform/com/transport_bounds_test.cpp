// The transport against peers that stall, flood or stop answering: every
// wait on the other process ends within its bound and memory follows the
// bytes that really arrived.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_machine_root.h"
#include "test_objects.h"
#include "transport/frame.h"
#include "transport/server_connection.h"
#include "transport/socket_io.h"
#include "win/com.h"
#include "win/com_remote.h"
#include "win/ocidl.h"
#include "win/registry.h"

namespace {

using namespace comtest;
using qv::test::WaitUntil;
using qv::transport::FrameBuilder;
using qv::transport::FrameKind;
using qv::transport::FrameParser;

// Lowers the transport's bounds for one test and puts them back.
class ScopedLimits {
public:
    ScopedLimits(DWORD frameMs, DWORD replyMs, DWORD creationMs = qv::com::TransportLimits{}.creationMs)
        : m_saved(qv::com::GetTransportLimits()) {
        qv::com::TransportLimits limits{frameMs, replyMs};
        limits.creationMs = creationMs;
        qv::com::SetTransportLimits(limits);
    }
    ~ScopedLimits() { qv::com::SetTransportLimits(m_saved); }

private:
    qv::com::TransportLimits m_saved;
};

std::vector<BYTE> LengthPrefix(DWORD length) {
    return {static_cast<BYTE>(length), static_cast<BYTE>(length >> 8), static_cast<BYTE>(length >> 16),
            static_cast<BYTE>(length >> 24)};
}

bool SendBytes(int fd, const std::vector<BYTE>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// True once the peer ended the stream (what is still readable is skipped).
bool PeerEnds(int fd) {
    return WaitUntil([fd] {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) return false;
        char sink[4096];
        return ::recv(fd, sink, sizeof(sink), MSG_DONTWAIT) == 0;
    });
}

// The channel class as a local server of the machine, as a client looks it up.
void RegisterLocalServer() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{6A1D2C55-0E43-4B6B-9D1E-0C4C8E2F6A03}\\LocalServer32", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A channel object of the served class, or null.
ITestChannel* CreateChannel() {
    ITestChannel* channel = nullptr;
    if (CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_ITestChannel,
                         reinterpret_cast<void**>(&channel)) != S_OK) {
        return nullptr;
    }
    return channel;
}

class SocketPair : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    void TearDown() override {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

TEST_F(SocketPair, AnAnnouncedLengthCommitsMemoryOnlyAsItsBytesArrive) {
    ScopedLimits limits(100, 30'000);
    std::vector<BYTE> header = LengthPrefix(qv::transport::kLargestFrame);
    header.resize(header.size() + 100, 0x41);
    ASSERT_TRUE(SendBytes(fds[1], header));
    std::vector<BYTE> frame;
    EXPECT_FALSE(qv::transport::ReadFrame(fds[0], frame));  // stalled mid-frame: given up after the bound
    EXPECT_LE(frame.capacity(), qv::transport::kFrameReadStep);
}

TEST_F(SocketPair, AReaderAheadHandsOutFramesThatCameTogetherInOrderJoinsASplitOneAndGivesUpOnAStall) {
    ScopedLimits limits(100, 30'000);
    const std::vector<BYTE> together = {4, 0, 0, 0, 1, 2, 3, 4, 3, 0, 0, 0, 5, 6, 7, 2, 0};  // two frames, half a prefix
    ASSERT_TRUE(SendBytes(fds[1], together));
    qv::transport::FrameReader reader(fds[0], true);
    std::vector<BYTE> frame;
    ASSERT_TRUE(reader.Next(frame));
    EXPECT_EQ(frame, std::vector<BYTE>({1, 2, 3, 4}));
    ASSERT_TRUE(reader.Next(frame));
    EXPECT_EQ(frame, std::vector<BYTE>({5, 6, 7}));
    ASSERT_TRUE(SendBytes(fds[1], {0, 0, 8, 9, 10}));  // the rest, and one byte more
    ASSERT_TRUE(reader.Next(frame));
    EXPECT_EQ(frame, std::vector<BYTE>({8, 9}));
    EXPECT_FALSE(reader.Next(frame));  // a frame begun and never finished: given up after the bound
}

TEST_F(SocketPair, LengthsOutOfBoundsAreRefusedBeforeAnyBodyIsRead) {
    for (DWORD length : {0u, qv::transport::kLargestFrame + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(SendBytes(fds[1], LengthPrefix(length)));
        std::vector<BYTE> frame;
        EXPECT_FALSE(qv::transport::ReadFrame(fds[0], frame));
        EXPECT_EQ(frame.capacity(), 0u);
    }
}

TEST_F(SocketPair, AFrameOfManyStepsArrivesWholeAndASmallOneAfterItIsRead) {
    const std::size_t size = 3 * qv::transport::kFrameReadStep + 5;
    std::vector<BYTE> bytes = LengthPrefix(static_cast<DWORD>(size));
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<BYTE>(i * 7));
    const std::vector<BYTE> small = {4, 0, 0, 0, 1, 2, 3, 4};
    std::thread writer([&] {
        EXPECT_EQ(qv::transport::WriteAll(fds[1], bytes.data(), bytes.size(),
                                          qv::transport::IoClock::now() + std::chrono::seconds(20)),
                  qv::transport::IoStatus::Done);
        EXPECT_TRUE(SendBytes(fds[1], small));
    });
    std::vector<BYTE> frame;
    ASSERT_TRUE(qv::transport::ReadFrame(fds[0], frame));
    writer.join();
    ASSERT_EQ(frame.size(), size);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bytes.begin() + 4));
    ASSERT_TRUE(qv::transport::ReadFrame(fds[0], frame));
    EXPECT_EQ(frame, std::vector<BYTE>({1, 2, 3, 4}));
    EXPECT_LE(frame.capacity(), 2 * qv::transport::kFrameReadStep);
}

TEST_F(SocketPair, AWriteToAPeerThatTakesNothingEndsAtItsDeadline) {
    std::vector<BYTE> bytes(4 * 1024 * 1024, 0x5A);
    EXPECT_EQ(qv::transport::WriteAll(fds[1], bytes.data(), bytes.size(),
                                      qv::transport::IoClock::now() + std::chrono::milliseconds(50)),
              qv::transport::IoStatus::TimedOut);
}

// A served class, reached either by COM or by a raw socket playing a hostile client.
class ServedTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        RegisterChannelMarshaller();
        RegisterLocalServer();
        ASSERT_EQ(CoRegisterClassObject(CLSID_TestChannel, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        factory.ForgetLast();
        EXPECT_EQ(factory.live.load(), 0);
        CoUninitialize();
    }

    // A raw connection past the server's Created frame, or -1.
    static int RawClient() {
        const int fd =
            qv::transport::ConnectTo(qv::com::ClassSocketPath(CLSID_TestChannel), std::chrono::seconds(10));
        std::vector<BYTE> created;
        if (fd < 0 || !qv::transport::ReadFrame(fd, created)) return -1;
        return fd;
    }

    bool PlainClientWorks() {
        ITestChannel* channel = CreateChannel();
        if (channel == nullptr) return false;
        const bool works = channel->Put(Number(5)) == S_OK;
        channel->Release();
        return works;
    }

    qv::test::TempMachineRoot root;
    ChannelFactory factory;
    DWORD cookie = 0;
};

TEST_F(ServedTransport, AClientThatStallsMidFrameIsDroppedAndOthersAreServed) {
    ScopedLimits limits(100, 30'000);
    const int stalled = RawClient();
    ASSERT_GE(stalled, 0);
    std::vector<BYTE> header = LengthPrefix(qv::transport::kLargestFrame);
    header.push_back(static_cast<BYTE>(FrameKind::Call));
    ASSERT_TRUE(SendBytes(stalled, header));
    EXPECT_TRUE(PlainClientWorks());
    EXPECT_TRUE(PeerEnds(stalled));
    ::close(stalled);
}

TEST_F(ServedTransport, AClientThatTakesNoEventsIsDropped) {
    ScopedLimits limits(100, 30'000);
    const int deaf = RawClient();
    ASSERT_GE(deaf, 0);
    FrameBuilder advise(FrameKind::Advise);
    advise.PutDword(1);
    advise.PutDword(1);
    advise.PutGuid(DIID_ITestEvents);
    ASSERT_TRUE(SendBytes(deaf, advise.Finish()));
    ChannelObject* served = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (served = factory.Last()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return served->Point().HasSinks(); }));
    // The client reads nothing: once its socket is full, the next event ends the connection.
    VARIANT big;
    VariantInit(&big);
    big.vt = VT_ARRAY | VT_UI1;
    big.parray = SafeArrayCreateVector(VT_UI1, 0, 256 * 1024);
    EXPECT_TRUE(WaitUntil([&] { return served->Point().Fire(kEventDispid, big) == RPC_E_SERVER_UNAVAILABLE; }));
    VariantClear(&big);
    EXPECT_TRUE(PeerEnds(deaf));
    EXPECT_TRUE(PlainClientWorks());
    served->Release();
    ::close(deaf);
}

TEST_F(ServedTransport, TheServerAcceptsAgainOnceDescriptorsComeBack) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 32);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The client's socket is made first; then every descriptor is taken, so
    // the server's accept finds none.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = qv::com::ClassSocketPath(CLSID_TestChannel);
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::vector<int> filler{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(filler.front(), 0);
    for (int fd; (fd = ::fcntl(filler.front(), F_DUPFD_CLOEXEC, 0)) >= 0;) filler.push_back(fd);
    const DWORD failuresBefore = qv::com::GetTransportCounters().acceptFailures;
    const int connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const bool failed = WaitUntil([&] { return qv::com::GetTransportCounters().acceptFailures > failuresBefore; });
    pollfd servedEarly{client, POLLIN, 0};
    const int readyInShortage = ::poll(&servedEarly, 1, 0);
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(connected, 0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(readyInShortage, 0);  // it waited in the backlog, not on a descriptor set aside
    // Once descriptors are back, the waiting client is served.
    EXPECT_TRUE(WaitUntil([&] {
        pollfd entry{client, POLLIN, 0};
        return ::poll(&entry, 1, 50) > 0;
    }));
    std::vector<BYTE> created;
    ASSERT_TRUE(qv::transport::ReadFrame(client, created));
    EXPECT_EQ(created[0], static_cast<BYTE>(FrameKind::Created));
    ::close(client);
    EXPECT_TRUE(PlainClientWorks());
}

TEST_F(ServedTransport, ConnectionsPastTheCapAreRefusedUntilOneEnds) {
    const qv::com::TransportLimits saved = qv::com::GetTransportLimits();
    qv::com::TransportLimits limits = saved;
    limits.connectionsPerServer = 2;
    qv::com::SetTransportLimits(limits);
    ITestChannel* kept[2] = {};
    for (ITestChannel*& channel : kept) {
        channel = CreateChannel();
        ASSERT_NE(channel, nullptr);
    }
    const DWORD refusedBefore = qv::com::GetTransportCounters().refusedConnections;
    IUnknown* third = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&third)),
              E_OUTOFMEMORY);
    EXPECT_EQ(qv::com::GetTransportCounters().refusedConnections, refusedBefore + 1);
    EXPECT_EQ(kept[0]->Put(Number(1)), S_OK);  // those served go on
    kept[0]->Release();
    EXPECT_TRUE(WaitUntil([&] { return PlainClientWorks(); }));
    kept[1]->Release();
    qv::com::SetTransportLimits(saved);
}

TEST_F(ServedTransport, AConnectionAdvisesOnlySoManySinks) {
    ITestChannel* channel = CreateChannel();
    ASSERT_NE(channel, nullptr);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(channel->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ITestEvents, &point), S_OK);
    CollectingSink sink;
    std::vector<DWORD> cookies;
    for (std::size_t i = 0; i < qv::transport::kLargestAdviseCount; ++i) {
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK) << i;
        cookies.push_back(cookie);
    }
    DWORD refused = 0;
    EXPECT_EQ(point->Advise(&sink, &refused), CONNECT_E_ADVISELIMIT);
    ASSERT_EQ(point->Unadvise(cookies.back()), S_OK);
    cookies.pop_back();
    DWORD again = 0;
    EXPECT_TRUE(WaitUntil([&] { return point->Advise(&sink, &again) == S_OK; }));
    cookies.push_back(again);
    for (DWORD cookie : cookies) point->Unadvise(cookie);
    point->Release();
    container->Release();
    channel->Release();
}

// How a FrozenServer stops once it answered the creation's QueryInterface.
enum class Freeze {
    Reading,     // reads every frame and answers none
    NotReading,  // reads nothing more
    // Answers the first call, its reply followed (in the same write) by the
    // start of an event whose rest never comes; then as Reading.
    MidFrame,
};

// A server that accepts, creates and then never answers a call (or stops
// inside a frame, see Freeze): a process that was stopped, not killed.
class FrozenServer {
public:
    explicit FrozenServer(Freeze freeze) : m_freeze(freeze) {
        const std::string path = qv::com::ClassSocketPath(CLSID_TestChannel);
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
        m_listener = qv::transport::ListenAt(path);
        m_thread = std::thread([this] { Run(); });
    }
    ~FrozenServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_stop = true;
        if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        if (m_client >= 0) ::close(m_client);
    }
    bool Listening() const { return m_listener >= 0; }
    std::atomic<int> framesRead{0};

private:
    void Run() {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        m_client = fd;
        FrameBuilder created(FrameKind::Created);
        created.PutDword(S_OK);
        SendBytes(fd, created.Finish());
        // It answers the creation's QueryInterface, then freezes.
        std::vector<BYTE> frame;
        while (!m_stop && qv::transport::ReadFrame(fd, frame)) {
            FrameParser parser(frame.data(), frame.size());
            BYTE kind = 0;
            DWORD callId = 0;
            if (!parser.GetByte(kind) || !parser.GetDword(callId)) return;
            const bool answered = kind == static_cast<BYTE>(FrameKind::QueryInterface) ||
                                  (m_freeze == Freeze::MidFrame && kind == static_cast<BYTE>(FrameKind::Call) &&
                                   framesRead++ == 0);
            if (!answered) {
                ++framesRead;
                continue;
            }
            FrameBuilder reply(FrameKind::Reply);
            reply.PutDword(callId);
            reply.PutDword(S_OK);
            reply.PutByte(0);
            std::vector<BYTE> bytes = reply.Finish();
            if (kind == static_cast<BYTE>(FrameKind::Call)) {
                const std::vector<BYTE> begun = LengthPrefix(64);
                bytes.insert(bytes.end(), begun.begin(), begun.end());
                bytes.push_back(static_cast<BYTE>(FrameKind::Event));
            }
            SendBytes(fd, bytes);
            if (m_freeze == Freeze::NotReading) return;
        }
    }

    const Freeze m_freeze;
    int m_listener = -1;
    std::atomic<int> m_client{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FrozenTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        RegisterChannelMarshaller();
        RegisterLocalServer();
    }
    void TearDown() override { CoUninitialize(); }

    qv::test::TempMachineRoot root;
};

TEST_F(FrozenTransport, CallsEndWithinTheReplyBoundAndOtherCallersGoOn) {
    FrozenServer server(Freeze::Reading);
    ASSERT_TRUE(server.Listening());
    ITestChannel* channel = CreateChannel();
    ASSERT_NE(channel, nullptr);
    // Lowered once the object is made: its creation's QueryInterface is answered.
    ScopedLimits limits(10'000, 200);
    std::vector<std::thread> callers;
    std::atomic<int> timedOut{0};
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            VARIANT out;
            VariantInit(&out);
            if (channel->Take(&out) == RPC_E_TIMEOUT) ++timedOut;
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(timedOut.load(), 4);
    EXPECT_EQ(server.framesRead.load(), 4);
    channel->Release();
}

TEST_F(FrozenTransport, AFrameTheServerDoesNotTakeTimesOutAndBreaksTheConnection) {
    FrozenServer server(Freeze::NotReading);
    ASSERT_TRUE(server.Listening());
    ITestChannel* channel = CreateChannel();
    ASSERT_NE(channel, nullptr);
    // Lowered once the object is made: its creation's QueryInterface is answered.
    ScopedLimits limits(10'000, 200);
    VARIANT big;
    VariantInit(&big);
    big.vt = VT_ARRAY | VT_UI1;
    big.parray = SafeArrayCreateVector(VT_UI1, 0, 4 * 1024 * 1024);
    EXPECT_EQ(channel->Put(big), RPC_E_TIMEOUT);
    // Part of a frame went out: nothing more can follow it on that stream.
    EXPECT_TRUE(WaitUntil([&] { return channel->Put(Number(1)) == RPC_E_SERVER_UNAVAILABLE; }));
    VariantClear(&big);
    channel->Release();
}

// A frame whose start came at the end of what was read with a reply is
// bounded from there like any other: the reader that finds it waits
// frameMs for the rest, then drops the connection, so later calls fail at
// once instead of each waiting out replyMs.
TEST_F(FrozenTransport, AFrameBegunBehindAReplyAndNeverEndedBreaksTheConnection) {
    FrozenServer server(Freeze::MidFrame);
    ASSERT_TRUE(server.Listening());
    ITestChannel* channel = CreateChannel();
    ASSERT_NE(channel, nullptr);
    ScopedLimits limits(100, 2'000);
    EXPECT_EQ(channel->Put(Number(1)), S_OK);
    EXPECT_EQ(channel->Put(Number(2)), RPC_E_SERVER_UNAVAILABLE);
    EXPECT_EQ(channel->Put(Number(3)), RPC_E_SERVER_UNAVAILABLE);
    channel->Release();
}

// A server that takes no connections fills its queue of them: a creation
// then waits creationMs for room in it, as for an answer, not for ever; and
// a second server does not take the socket of the live one over.
TEST_F(FrozenTransport, AServersFullQueueEndsACreationWithinItsBoundAndKeepsItsSocket) {
    const std::string path = qv::com::ClassSocketPath(CLSID_TestChannel);
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Connections it never accepts, until its queue refuses more.
    std::vector<int> queued;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
        ASSERT_LT(queued.size(), 16u);
    }
    ScopedLimits limits(10'000, 30'000, 200);
    std::atomic<bool> done{false};
    HRESULT created = S_OK;
    int second = 0;
    int secondError = 0;
    std::thread trying([&] {
        ITestChannel* channel = nullptr;
        created = CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_ITestChannel,
                                   reinterpret_cast<void**>(&channel));
        second = qv::transport::ListenAt(path);
        secondError = errno;
        done = true;
    });
    const bool ended = WaitUntil([&] { return done.load(); }, std::chrono::seconds(5));
    ::close(listener);  // lets a wait that did not end go
    trying.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(created, CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(secondError, EADDRINUSE);
    if (second >= 0) ::close(second);
    for (int fd : queued) ::close(fd);
}

// Threads may run out (a process or user limit): a creation that cannot
// start its connection's thread fails as one that cannot get memory.
TEST_F(FrozenTransport, ACreationThatGetsNoThreadFailsWithoutAnException) {
    FrozenServer server(Freeze::Reading);  // its thread runs already
    ASSERT_TRUE(server.Listening());
    pthread_attr_t saved;
    ASSERT_EQ(::pthread_getattr_default_np(&saved), 0);
    std::size_t savedStack = 0;
    ::pthread_attr_getstacksize(&saved, &savedStack);
    pthread_attr_t unmappable;
    ::pthread_attr_init(&unmappable);
    // A stack larger than any address space can map.
    ASSERT_EQ(::pthread_attr_setstacksize(&unmappable, std::size_t{1} << 46), 0);
    ASSERT_EQ(::pthread_setattr_default_np(&unmappable), 0);
    HRESULT created = S_OK;
    ITestChannel* channel = nullptr;
    try {
        created = CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_ITestChannel,
                                   reinterpret_cast<void**>(&channel));
    } catch (const std::exception& thrown) {
        ADD_FAILURE() << "thrown: " << thrown.what();
    }
    ::pthread_setattr_default_np(&saved);
    ::pthread_attr_destroy(&unmappable);
    ::pthread_attr_destroy(&saved);
    EXPECT_EQ(created, E_OUTOFMEMORY);
    EXPECT_EQ(channel, nullptr);
    if (channel != nullptr) channel->Release();
}

}  // namespace
