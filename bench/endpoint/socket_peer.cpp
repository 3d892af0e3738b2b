// The other process of the raw-socket baselines: given a connected socket by
// number, either answers every request of `request` bytes with `reply` bytes
// that begin with the request's first four (echo: a caller's tag comes back), or reads requests and acknowledges every `count` of them with one
// byte (drain).
//   endpoint_bench_peer echo FD REQUEST REPLY
//   endpoint_bench_peer drain FD REQUEST COUNT
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "read_exactly.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int fd = std::atoi(argv[2]);
    std::vector<char> request(std::strtoul(argv[3], nullptr, 10));
    if (std::strcmp(argv[1], "echo") == 0 && argc == 5) {
        std::vector<char> reply(std::strtoul(argv[4], nullptr, 10));
        while (qvbench::ReadExactly(fd, request)) {
            std::memcpy(reply.data(), request.data(), std::min({request.size(), reply.size(), std::size_t{4}}));
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return 1;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "drain") == 0 && argc == 5) {
        const unsigned long count = std::strtoul(argv[4], nullptr, 10);
        const char done = 1;
        for (unsigned long read = 1; qvbench::ReadExactly(fd, request); ++read) {
            if (read % count == 0 && ::send(fd, &done, 1, MSG_NOSIGNAL) != 1) return 1;
        }
        return 0;
    }
    return 2;
}
