// Debugger output. There is no debugger to receive OutputDebugString text
// here, so it goes where tests and developers can read it: to every live
// qv::debugout::Capture of the process and, when the environment variable
// QV_DEBUG_OUTPUT names a file, appended to that file (UTF-8). Otherwise it
// goes nowhere, as on Windows without a debugger. Every call is thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "win/types.h"

// One call is one entry, its text unchanged (no line end is added).
void OutputDebugStringW(LPCWSTR text);
// Narrow text follows the layer's 8-bit rule (qv::FromAnsi).
void OutputDebugStringA(LPCSTR text);

// TRUE when a tracer is attached (TracerPid in /proc/self/status).
BOOL IsDebuggerPresent();

namespace qv::debugout {

// Name of the environment variable that selects the output file.
inline constexpr const char* kFileVariable = "QV_DEBUG_OUTPUT";

// Collects every debugger output text of the process while it lives.
// Several may live at once; each sees every text. Thread-safe.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::u16string> Lines() const;
    void Clear();

private:
    friend void Deliver(const std::u16string& text);
    void Add(const std::u16string& text);

    mutable std::mutex lock_;
    std::vector<std::u16string> lines_;
};

// Hands one text to every capture and to the output file.
void Deliver(const std::u16string& text);

}  // namespace qv::debugout
