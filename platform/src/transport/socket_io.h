// Whole-buffer reads and writes on a stream socket, bounded by a deadline,
// and the run folder's socket addresses.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qv::transport {

// Transport bounds are real time: a scaled or manual clock leaves them alone,
// since they guard against a peer, not against the program's own logic.
using IoClock = std::chrono::steady_clock;

enum class IoStatus {
    Done,
    Failed,    // the peer is gone, the stream ended or the socket failed
    TimedOut,  // the deadline passed first; part of the buffer may have moved
};

// Writes every byte by `deadline`. Never raises SIGPIPE.
IoStatus WriteAll(int fd, const void* data, std::size_t size, IoClock::time_point deadline);
// Reads exactly `size` bytes by `deadline`.
IoStatus ReadAll(int fd, void* data, std::size_t size, IoClock::time_point deadline);
// Waits without a bound until `fd` has a byte to read or has ended; false
// when the socket failed.
bool WaitReadable(int fd);

// A connected stream socket to `path`, or -1 (errno set).
int ConnectTo(const std::string& path);
// A listening stream socket at `path`, made anew (a stale socket file is
// replaced, a live one is not), or -1.
int ListenAt(const std::string& path);

}  // namespace qv::transport
