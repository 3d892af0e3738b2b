#include "transport/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace qv::transport {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Milliseconds left until `deadline` for poll, at least 0, rounded up so a
// wait never ends before its deadline.
int MillisecondsLeft(IoClock::time_point deadline) {
    const auto left = deadline - IoClock::now();
    if (left <= IoClock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Bounds the kernel's wait in a blocking send or connect; zero takes the bound away.
bool SetSendTimeout(int fd, std::chrono::milliseconds limit) {
    const timeval value{static_cast<time_t>(limit.count() / 1000),
                        static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value)) == 0;
}

}  // namespace

IoStatus WaitFor(int fd, short events, IoClock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0) return IoStatus::Done;
        if (ready == 0) {
            if (IoClock::now() >= deadline) return IoStatus::TimedOut;
            continue;
        }
        if (errno != EINTR) return IoStatus::Failed;
    }
}

IoStatus WriteAll(int fd, const void* data, std::size_t size, IoClock::time_point deadline) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Failed;
            const IoStatus waited = WaitFor(fd, POLLOUT, deadline);
            if (waited != IoStatus::Done) return waited;
            continue;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return IoStatus::Done;
}

IoStatus ReadSome(int fd, void* data, std::size_t size, IoClock::time_point deadline, std::size_t& got) {
    got = 0;
    for (;;) {
        // What has arrived is taken at once; the wait is only for an empty
        // socket, and in poll: a reader asleep in a blocking receive is also
        // woken whenever the peer takes in what this end wrote (the kernel
        // wakes a Unix socket's sleepers for room to write as for data, and a
        // receive does not tell them apart), which costs the peer's read a
        // wake-up and this thread a turn. Poll sleeps for data only.
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoStatus::Done;
        }
        if (n == 0) return IoStatus::Failed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Failed;
        const IoStatus waited = WaitFor(fd, POLLIN, deadline);
        if (waited != IoStatus::Done) return waited;
    }
}

int ConnectTo(const std::string& path, std::chrono::milliseconds patience) {
    sockaddr_un address;
    if (!MakeAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A connect waits while the listener's queue is full, which it stays when
    // the server takes no connections: the send time-out ends that wait.
    bool connected = SetSendTimeout(fd, std::max(patience, std::chrono::milliseconds(1)));
    while (connected && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINTR) connected = false;
    }
    if (!connected || !SetSendTimeout(fd, std::chrono::milliseconds(0))) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int ListenAt(const std::string& path) {
    sockaddr_un address;
    if (!MakeAddress(path, address)) return -1;
    // A socket file nobody answers on is left over from a process that ended;
    // one whose queue of connections is full has a live server behind it.
    const int probe = ConnectTo(path, std::chrono::milliseconds(1));
    if (probe >= 0 || errno == EAGAIN) {
        if (probe >= 0) ::close(probe);
        errno = EADDRINUSE;
        return -1;
    }
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace qv::transport
