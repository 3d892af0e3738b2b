// The automation channel: a test in another process drives this program's
// windows the way a user would, over a Unix socket in the run folder.
//
// It is off unless the environment variable QV_AUTOMATION names the channel;
// the window system then starts it when the process makes its first window.
// The socket is <run folder>/automation-<name>.sock. Requests and answers are
// JSON, one object per line; docs/automation.md lists the commands.
//
// The channel serves one client at a time on a thread of its own. It reads
// and changes windows only on their owner threads (as work delivered like a
// sent message) and injects input as the user's hands would, so the program
// sees nothing a real desktop would not show it. Every wait of a command is
// bounded (SetCommandLimit): a program that stops reading its queue makes a
// command fail, never the channel hang.
//
// Thread-safe.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::automation {

inline constexpr const char* kEnvironmentVariable = "QV_AUTOMATION";

// Letters, digits, '-', '_' and '.', 1 to 40 of them: the name ends up in a
// socket path, whose length is limited.
bool IsValidChannelName(const std::string& name);

// Where the channel of `name` listens.
std::string SocketPath(const std::string& name);

// Starts the channel named by QV_AUTOMATION, once per process; nothing when
// the variable is unset or not a valid name.
void StartFromEnvironment();

// Starts a channel under `name`. False when one already runs or the socket
// cannot be made (last error set).
bool Start(const std::string& name);
// Stops the channel, closes its socket and waits for its thread. Safe to call
// twice or without a channel.
void Stop();

// How long one command waits for a window's thread, for a popup menu to open
// or close (default 10 s).
void SetCommandLimit(DWORD milliseconds);

}  // namespace qv::automation
