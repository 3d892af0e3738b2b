// Whole-buffer reads and writes on a stream socket, and the run folder's
// socket addresses.
#pragma once

#include <cstddef>
#include <string>

namespace qv::transport {

// Writes every byte; false when the peer is gone or the socket failed. Never
// raises SIGPIPE.
bool WriteAll(int fd, const void* data, std::size_t size);
// Reads exactly `size` bytes; false at end of stream or on failure.
bool ReadAll(int fd, void* data, std::size_t size);

// A connected stream socket to `path`, or -1 (errno set).
int ConnectTo(const std::string& path);
// A listening stream socket at `path`, made anew (a stale socket file is
// replaced, a live one is not), or -1.
int ListenAt(const std::string& path);

}  // namespace qv::transport
