// Polls a condition until it holds or a limit passes. A diagnostic bound, not
// a timing: callers use it so that a deadlock fails instead of hanging.
#pragma once

#include <chrono>
#include <functional>

namespace qv::driver {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace qv::driver
