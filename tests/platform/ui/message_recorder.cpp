/*
 * Captures what reaches the recorder windows and checks the capture against a table. Dispatch
 * notes on its thread which queued message it is handing over; RecorderProc compares each call
 * with that note to tell a posted message from a sent one, then stores it in the recorder found
 * through a shared map. The map is filled at WM_NCCREATE and emptied at WM_NCDESTROY. Queue
 * messages must therefore go through Dispatch, directly or by RunLoop or Pump, or they are
 * recorded as sent.
 */
#include "message_recorder.h"

#include <map>
#include <sstream>

namespace qv::test {
namespace {

// Points at the caller's message during Dispatch and is null otherwise.
thread_local const MSG* t_dispatching = nullptr;
// Counts the RecorderProc calls now running on this thread, one inside another.
thread_local int t_depth = 0;

// Kept apart from the window's own longs, which the tests change.
std::mutex g_recordersLock;
// Holds plain pointers, so a recorder must outlive its windows.
std::map<HWND, MessageRecorder*> g_recorders;

// At WM_NCDESTROY the recorder is looked up before the entry is erased, so that last message is
// still recorded. The lock is released on return, before callbacks run that may re-enter the
// window procedure.
MessageRecorder* RecorderOf(HWND window, UINT message, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(g_recordersLock);
    if (message == WM_NCCREATE)
        g_recorders[window] = static_cast<MessageRecorder*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    auto it = g_recorders.find(window);
    MessageRecorder* recorder = it == g_recorders.end() ? nullptr : it->second;
    if (message == WM_NCDESTROY && it != g_recorders.end()) g_recorders.erase(it);
    return recorder;
}

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MessageRecorder* recorder = RecorderOf(window, message, lParam);
    // At depth 0 the call comes from outside any recorder procedure. If a handler for a posted kA
    // sends an identical kA, the inner call has depth 1 and counts as sent.
    const bool posted = t_depth == 0 && t_dispatching && t_dispatching->hwnd == window &&
                        t_dispatching->message == message && t_dispatching->wParam == wParam &&
                        t_dispatching->lParam == lParam;
    // Raised before the callback and the default procedure, so that whatever they send on this
    // thread is seen as nested.
    ++t_depth;
    if (recorder) {
        recorder->Record(SeenMessage{window, message, posted ? Delivery::Posted : Delivery::Sent, wParam, lParam});
        if (recorder->onMessage) recorder->onMessage(window, message, wParam, lParam);
    }
    LRESULT result = 0;
    // The upper bound is 0xC000, where registered messages begin; those go to DefWindowProcW.
    if (recorder && message >= WM_USER && message < WM_APP + 0x4000)
        result = recorder->answer;
    else
        result = DefWindowProcW(window, message, wParam, lParam);
    --t_depth;
    return result;
}

std::string Describe(UINT message, Delivery delivery, WPARAM wParam, LPARAM lParam) {
    std::ostringstream out;
    out << "0x" << std::hex << message << (delivery == Delivery::Sent ? " sent" : " posted") << " w=0x" << wParam
        << " l=0x" << lParam;
    return out.str();
}

}  // namespace

MessageRecorder::MessageRecorder() {
    WNDCLASSEXW cls;
    cls.lpfnWndProc = RecorderProc;
    cls.lpszClassName = kRecorderClass;
    RegisterClassExW(&cls);  // fails harmlessly once registered
}

// The edges of the rectangle become a position and a size. Passing this as the creation parameter
// is what ties the window to its recorder.
HWND MessageRecorder::CreateRecorderWindow(DWORD style, HWND parent, int id, DWORD exStyle, RECT rect) {
    return CreateWindowExW(exStyle, kRecorderClass, u"recorder", style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, this);
}

void MessageRecorder::Dispatch(const MSG& message) {
    t_dispatching = &message;
    DispatchMessageW(&message);
    t_dispatching = nullptr;
}

// The loop ends on WM_QUIT, whose wParam is the exit code, and also on a failure of GetMessageW,
// which is negative.
int MessageRecorder::RunLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
    return static_cast<int>(message.wParam);
}

// WM_QUIT does not stop this loop; it is taken out like other messages.
void MessageRecorder::Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) Dispatch(message);
}

std::vector<SeenMessage> MessageRecorder::Seen(HWND window) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<SeenMessage> result;
    for (const auto& each : seen_)
        if (!window || each.window == window) result.push_back(each);
    return result;
}

// Works on the copy made by Seen, which takes the lock itself; the mutex is not recursive and must
// not be held here.
std::vector<SeenMessage> MessageRecorder::SeenOf(std::initializer_list<UINT> kinds, HWND window) const {
    std::vector<SeenMessage> result;
    for (const auto& each : Seen(window))
        if (std::find(kinds.begin(), kinds.end(), each.message) != kinds.end()) result.push_back(each);
    return result;
}

void MessageRecorder::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.clear();
}

void MessageRecorder::Record(const SeenMessage& message) {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(message);
}

::testing::AssertionResult MatchesSequence(const std::vector<SeenMessage>& seen,
                                           const std::vector<ExpectedMessage>& expected) {
    // Index into the capture, moved only by a match. With an optional A and then B expected and
    // only B seen, A is skipped, B matches and the index reaches the end. An optional entry that
    // matches is consumed at once, with no second try.
    std::size_t at = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedMessage& want = expected[i];
        const bool matches = at < seen.size() && seen[at].message == want.message &&
                             seen[at].delivery == want.delivery &&
                             (!want.checkParameters ||
                              (seen[at].wParam == want.wParam && seen[at].lParam == want.lParam));
        if (matches) {
            ++at;
            continue;
        }
        if (want.optional) continue;
        auto failure = ::testing::AssertionFailure();
        failure << "expected #" << i << ": " << Describe(want.message, want.delivery, want.wParam, want.lParam)
                << "; seen #" << at << ": ";
        if (at < seen.size())
            failure << Describe(seen[at].message, seen[at].delivery, seen[at].wParam, seen[at].lParam);
        else
            failure << "(end)";
        return failure;
    }
    // The table is used up, so whatever remains in the capture was not expected.
    if (at != seen.size()) {
        return ::testing::AssertionFailure()
               << "unexpected extra message: "
               << Describe(seen[at].message, seen[at].delivery, seen[at].wParam, seen[at].lParam);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qv::test
