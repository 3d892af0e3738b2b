// Opens the menu of a program's notification icon over the automation channel.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "driver/automation_client.h"

namespace qv::driver {

// Right-clicks the first notification icon until its menu offers an enabled
// item that `wanted` accepts (every menu, when `wanted` is empty), closing
// the menu between tries: an item the program was just told of reaches its
// menu a moment later. The open menu's "menu" answer, or nothing within
// `limit`.
std::optional<nlohmann::json> OpenIconMenuWith(AutomationClient& client,
                                               const std::function<bool(const nlohmann::json& item)>& wanted,
                                               std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace qv::driver
