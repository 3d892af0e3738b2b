#include "driver/wait_until.h"

#include <algorithm>
#include <thread>

namespace qv::driver {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The pause between looks grows to a millisecond: a spinning waiter would
    // take the core from the very process it waits for on a small machine.
    auto pause = std::chrono::microseconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qv::driver
