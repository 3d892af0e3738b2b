// The channel's commands: one JSON request in, one JSON answer out.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "channel_waits.h"

namespace qv::automation::detail {

using Json = nlohmann::json;

// The mouse buttons a client pressed with "mouse" and has not let go of.
struct HeldButtons {
    bool left = false;
    bool right = false;
};

struct CommandContext {
    std::shared_ptr<Waits> waits;
    std::chrono::milliseconds limit{10000};
    HeldButtons* held = nullptr;  // the client's own, kept across its requests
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

// Lets go, where the cursor is, of the buttons in `context.held` that are
// still down: a client whose connection ends leaves no button held for the
// next client and the user.
void ReleaseHeldButtons(const CommandContext& context);

// Handles travel as JSON numbers.
std::uint64_t HandleNumber(const void* handle);
template <typename Handle>
Handle HandleFrom(const Json& value) {
    return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(value.get<std::uint64_t>()));
}

Json RectJson(const RECT& rect);

// The whole number `name` of the request as a T (170.0 is 170), or false with
// `error` filled when it is a fraction, a truth value or out of T's range: the
// library would cut such a number to another one, and the command would act
// on that. Any other type is a bad request, as the library reports it.
template <typename T>
bool WholeNumber(const Json& request, const char* name, T& value, std::string& error) {
    const Json& field = request.at(name);
    if (field.is_number_unsigned()) {
        const auto number = field.get<std::uint64_t>();
        if (std::in_range<T>(number)) {
            value = static_cast<T>(number);
            return true;
        }
    } else if (field.is_number_integer()) {
        const auto number = field.get<std::int64_t>();
        if (std::in_range<T>(number)) {
            value = static_cast<T>(number);
            return true;
        }
    } else if (field.is_number_float()) {
        const double number = field.get<double>();
        if (std::trunc(number) == number && number >= static_cast<double>(std::numeric_limits<T>::min()) &&
            number <= static_cast<double>(std::numeric_limits<T>::max())) {
            value = static_cast<T>(number);
            return true;
        }
    } else if (!field.is_boolean()) {
        value = field.get<T>();  // throws the library's type error
        return true;
    }
    error = std::string(name) + " is a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
            std::to_string(std::numeric_limits<T>::max());
    return false;
}

}  // namespace qv::automation::detail
