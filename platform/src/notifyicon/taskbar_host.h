// The taskbar's windows: "Shell_TrayWnd" and its child "TrayNotifyWnd" at
// the rectangles of the desktop model, owned by a thread of the shell's own.
#pragma once

namespace qv::shell::detail {

// Makes the windows on first use (thread-safe); they live until the process
// exits.
void EnsureTaskbar();

}  // namespace qv::shell::detail
