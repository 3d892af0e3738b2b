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

// Waits for `events` (poll's) on `fd` by `deadline`: Done when ready (or
// ended), TimedOut, Failed.
IoStatus WaitFor(int fd, short events, IoClock::time_point deadline);
// Writes every byte by `deadline`. Never raises SIGPIPE.
IoStatus WriteAll(int fd, const void* data, std::size_t size, IoClock::time_point deadline);
// Reads what has arrived, at least one byte and at most `size`, by
// `deadline` (IoClock::time_point::max() waits without a bound); `got` is
// the count.
IoStatus ReadSome(int fd, void* data, std::size_t size, IoClock::time_point deadline, std::size_t& got);

// A connected stream socket to `path`, or -1 (errno set). Waits at most
// `patience` for room in the listener's queue of connections (EAGAIN after it).
int ConnectTo(const std::string& path, std::chrono::milliseconds patience);
// A listening stream socket at `path`, made anew (a stale socket file is
// replaced, a live one is not), or -1.
int ListenAt(const std::string& path);

}  // namespace qv::transport
