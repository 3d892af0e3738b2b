// Records the messages that reach recorder windows, with whether each was
// sent or posted, and compares the capture with a table of expectations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win/window.h"

namespace qv::test {

enum class Delivery { Sent, Posted };

struct ExpectedMessage {
    UINT message = 0;
    Delivery delivery = Delivery::Sent;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // May be missing from the capture.
    bool optional = false;
    // Compare wParam and lParam too.
    bool checkParameters = true;
};

struct SeenMessage {
    HWND window = nullptr;
    UINT message = 0;
    Delivery delivery = Delivery::Sent;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Windows of class kRecorderClass record into the recorder named by their
// creation parameter; they answer `answer` to WM_USER..WM_APP+0x3FFF and leave
// the rest to DefWindowProcW. Thread-safe.
class MessageRecorder {
public:
    static constexpr const char16_t* kRecorderClass = u"QvTestRecorder";

    MessageRecorder();
    // A recorder window of the calling thread.
    HWND CreateRecorderWindow(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, int id = 0,
                              DWORD exStyle = 0, RECT rect = {0, 0, 100, 50});

    // GetMessageW/DispatchMessageW until WM_QUIT; posted messages are marked.
    static int RunLoop();
    // Dispatches what waits in the calling thread's queue, without blocking.
    static void Pump();
    static void Dispatch(const MSG& message);

    std::vector<SeenMessage> Seen(HWND window = nullptr) const;
    // Only the given messages, in order.
    std::vector<SeenMessage> SeenOf(std::initializer_list<UINT> kinds, HWND window = nullptr) const;
    void Clear();

    // Called from the recorder's window procedure.
    void Record(const SeenMessage& message);

    LRESULT answer = 0;
    // Called for each message once it is recorded (on the window's thread).
    std::function<void(HWND, UINT, WPARAM, LPARAM)> onMessage;

private:
    mutable std::mutex lock_;
    std::vector<SeenMessage> seen_;
};

// Compares a capture with a table; reports the first difference.
::testing::AssertionResult MatchesSequence(const std::vector<SeenMessage>& seen,
                                           const std::vector<ExpectedMessage>& expected);

}  // namespace qv::test
