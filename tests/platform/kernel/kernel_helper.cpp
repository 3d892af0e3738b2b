// A second process for the kernel and clock tests. Talks in lines:
//   hold-mutex <name>   creates the named mutex owning it, prints
//                       "created <GetLastError()> <owns 0|1>", then obeys
//                       "release" (prints "released <ok>") and "exit".
//   scaled-clock        Sleeps, waits and runs a timer of 60 seconds each
//                       and prints "<mode> <seam ms> <real ms> <wait> <msg>".
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "win/clock.h"
#include "win/kernel.h"
#include "win/message.h"
#include "win/utf.h"

namespace {

int HoldMutex(const std::string& name) {
    const std::u16string wide = qv::ToUtf16(name);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
    const DWORD error = GetLastError();
    const bool owns = mutex && error != ERROR_ALREADY_EXISTS;
    std::printf("created %u %d\n", error, owns ? 1 : 0);
    std::fflush(stdout);
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "release") {
            std::printf("released %d\n", ReleaseMutex(mutex));
            std::fflush(stdout);
        } else if (command == "exit") {
            break;
        }
    }
    return 0;
}

int ScaledClock() {
    const char* mode = qv::clock::CurrentMode() == qv::clock::Mode::Scaled ? "scaled" : "other";
    const auto realStart = std::chrono::steady_clock::now();
    const ULONGLONG seamStart = GetTickCount64();
    Sleep(60000);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD wait = WaitForSingleObject(event, 60000);
    CloseHandle(event);
    SetTimer(nullptr, 0, 60000, nullptr);
    MSG message;
    GetMessageW(&message, nullptr, 0, 0);
    const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - realStart)
                            .count();
    std::printf("%s %llu %lld %u %u\n", mode, static_cast<unsigned long long>(GetTickCount64() - seamStart),
                static_cast<long long>(realMs), wait, message.message);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "hold-mutex" && argc > 2) return HoldMutex(argv[2]);
    if (command == "scaled-clock") return ScaledClock();
    std::fprintf(stderr, "usage: kernel_helper hold-mutex <name> | scaled-clock\n");
    return 2;
}
