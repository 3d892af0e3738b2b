// Runs one measurement in a forked child, so every logger starts in a fresh
// process (ours initialises once per process) and the parent stays clean.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace qv::bench {

template <class Result>
std::optional<Result> RunInChild(const std::function<Result()>& measure) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        Result r = measure();
        const char* p = reinterpret_cast<const char*>(&r);
        std::size_t left = sizeof r;
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) std::_Exit(2);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        std::_Exit(0);
    }
    ::close(fds[1]);
    Result r{};
    char* p = reinterpret_cast<char*>(&r);
    std::size_t got = 0;
    while (got < sizeof r) {
        const ssize_t n = ::read(fds[0], p + got, sizeof r - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != sizeof r || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return r;
}

}  // namespace qv::bench
