// What the tray's dialog tests share: a fresh machine root, GDI+, the stand-in
// product resource library loaded as the dialogs load it, a recording owner
// window, draining the thread's queue, and pictures under the build tree.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "temp_machine_root.h"
#include "win/gdiplus.h"
#include "win/window.h"

namespace qv::test {

// One message a recording window received.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A plain top-level window (640 x 480, light grey) that records the messages
// at or above WM_USER and the key messages it is sent or posted.
class RecordingOwner {
public:
    RecordingOwner();
    ~RecordingOwner();
    HWND hwnd() const { return window_; }
    const std::vector<Received>& received() const { return received_; }
    std::vector<UINT> Messages() const;
    void Clear() { received_.clear(); }
    // Runs `script` once the thread's next loop (a modal one too) reads its
    // queue: how a test acts inside a modal dialog's loop.
    void RunInLoop(std::function<void()> script);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    std::vector<Received> received_;
    std::function<void()> script_;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The library as CQVProductResources would find it (beside the test).
    HMODULE resources() const { return resources_; }
    // Dispatches everything the thread's queue holds, timers and paints too.
    static void Drain();
    // Saves a picture of `window` to <picture dir>/<name>.png and checks it.
    static void Picture(HWND window, const std::string& name);

    TempMachineRoot root_;
    ULONG_PTR gdiplus_ = 0;
    HMODULE resources_ = nullptr;
};

}  // namespace qv::test
