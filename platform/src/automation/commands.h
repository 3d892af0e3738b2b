// The channel's commands: one JSON request in, one JSON answer out.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "channel_waits.h"

namespace qv::automation::detail {

using Json = nlohmann::json;

struct CommandContext {
    std::shared_ptr<Waits> waits;
    std::chrono::milliseconds limit{10000};
};

// A request line to an answer line (no line end). Never throws: a malformed
// request is answered with an error.
std::string HandleRequest(const std::string& line, const CommandContext& context);

// Each command fills `answer` and returns true, or returns false with
// `error` filled. Requests are checked by the caller only for "command".
bool ListWindows(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool ClickAtPoint(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool ClickOnWindow(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool MouseInput(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool TypeText(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool PressKey(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool ShowOpenMenu(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool ChooseMenuItem(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool ListNotifyIcons(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool ClickNotifyIcon(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool SaveWindowPicture(const Json& request, const CommandContext& context, Json& answer, std::string& error);
bool PostBroadcast(const Json& request, const CommandContext& context, Json& answer, std::string& error);

// Handles travel as JSON numbers.
std::uint64_t HandleNumber(const void* handle);
template <typename Handle>
Handle HandleFrom(const Json& value) {
    return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(value.get<std::uint64_t>()));
}

Json RectJson(const RECT& rect);

}  // namespace qv::automation::detail
