// Reads of whole images off a socket, for the bench and its socket peer.
#pragma once

#include <sys/socket.h>

#include <vector>

namespace qvbench {

// Fills `buffer` from `fd`; false at the end of the stream or on failure.
inline bool ReadExactly(int fd, std::vector<char>& buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::recv(fd, buffer.data() + done, buffer.size() - done, 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace qvbench
