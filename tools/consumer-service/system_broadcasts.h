// The system's broadcasts a scenario sends to the programs on the machine:
// power (stand-by, resume), session changes (lock, unlock, log-on, log-off)
// and a user change. The service stands in for the system here: it hands
// each broadcast to every program whose automation channel listens in the
// run folder, and records it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "win/types.h"

namespace qv::consumer {

class CallLog;

struct SystemBroadcast {
    const char* method = "";  // as recorded: "PowerBroadcast", "SessionChange", "UserChanged"
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// {"power": "suspend" | "resume" | number}, {"session": "lock" | "unlock" |
// "logon" | "logoff" | number, "id": session}, {"user": "changed"}. False
// with `error` filled for anything else.
bool ReadSystemBroadcast(const nlohmann::json& json, SystemBroadcast& broadcast, std::string& error);

// Hands the broadcast to every listening program and records it (the
// parameters name the event and how many programs took it). Returns that
// number. Each program's answer is waited for at most `limitMs`.
int SendSystemBroadcast(const SystemBroadcast& broadcast, CallLog& calls, int limitMs = 5000);

}  // namespace qv::consumer
