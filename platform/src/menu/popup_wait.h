// How an open popup waits for the user: like any modal loop of the thread, it
// keeps serving what other threads send to the thread's windows (and the
// owner work that comes the same way), and dispatches the thread's posted
// messages and due timers, while it waits.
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

enum class ServeEnd { Ready, TimedOut, Quit };

// Serves the calling thread's messages until `ready` holds, `limit` of real
// time has passed, or a WM_QUIT comes (posted again for the enclosing loop).
// `ready` runs on this thread; whoever makes it true unparks
// CurrentThreadParker(). Keyboard and mouse input is the menu's: it goes to
// no window.
ServeEnd ServeThreadUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit);

}  // namespace qv::menus::detail
