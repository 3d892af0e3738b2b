// How an open popup waits for the user: like any modal loop of the thread, it
// keeps serving what other threads send to the thread's windows (and the
// owner work that comes the same way) while it waits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qv::clock::detail {
class Parker;
}

namespace qv::menus::detail {

// The calling thread's wake-up point: unparking it makes a wait below look
// at its condition again.
std::shared_ptr<qv::clock::detail::Parker> CurrentThreadParker();

// Serves messages sent to the calling thread until `ready` holds (true) or
// `limit` of real time has passed (false). `ready` runs on this thread;
// whoever makes it true unparks CurrentThreadParker().
bool ServeSentUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit);

}  // namespace qv::menus::detail
