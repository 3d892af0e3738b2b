/*
 * Turns a request line into an answer line: the text is parsed, its command looked up by exact
 * name in a fixed table and run on the calling thread. The command fills a fresh answer object,
 * which is returned only on success. When the command returns false, that object is dropped and
 * its error text is answered instead.
 */
#include "commands.h"

#include "win/utf.h"

namespace qv::automation::detail {
namespace {

using Command = bool (*)(const Json&, const CommandContext&, Json&, std::string&);

struct NamedCommand {
    const char* name;
    Command run;
};

constexpr NamedCommand kCommands[] = {
    {"windows", ListWindows},       {"click", ClickAtPoint},       {"click-window", ClickOnWindow},
    {"type", TypeText},             {"key", PressKey},             {"menu", ShowOpenMenu},
    {"choose", ChooseMenuItem},     {"icons", ListNotifyIcons},    {"icon-click", ClickNotifyIcon},
    {"mouse", MouseInput},          {"picture", SaveWindowPicture},
    {"broadcast", PostBroadcast},
};

std::string Failure(const std::string& error) { return Json{{"ok", false}, {"error", error}}.dump(); }

}  // namespace

std::uint64_t HandleNumber(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Edges, not sizes: a 100 by 50 window at (10, 20) gives [10, 20, 110, 70].
Json RectJson(const RECT& rect) { return Json::array({rect.left, rect.top, rect.right, rect.bottom}); }

std::string HandleRequest(const std::string& line, const CommandContext& context) {
    // nlohmann reports bad input and wrong types by exceptions; none leaves here.
    try {
        const Json request = Json::parse(line);
        // Presence is tested before the lookup because operator[] on a const object must not be
        // given a missing key.
        if (!request.is_object() || !request.contains("command") || !request["command"].is_string())
            return Failure("a request is an object with a \"command\" text");
        const std::string name = request["command"].get<std::string>();
        for (const NamedCommand& command : kCommands) {
            if (name != command.name) continue;
            Json answer = Json::object();
            std::string error;
            if (!command.run(request, context, answer, error)) return Failure(error);
            answer["ok"] = true;
            // Compact output escapes line breaks in texts, so the answer stays one line; invalid
            // UTF-8 becomes U+FFFD instead of throwing.
            return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        return Failure("unknown command \"" + name + "\"");
    } catch (const Json::exception& problem) {
        return Failure(std::string("bad request: ") + problem.what());
    } catch (const std::exception& problem) {
        return Failure(std::string("failed: ") + problem.what());
    }
}

}  // namespace qv::automation::detail
