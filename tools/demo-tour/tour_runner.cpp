/*
 * Plays the steps of a tour one by one and records what came of each. Play looks up a step's verb,
 * and its handler drives the tray or the service through the stage and leaves a note, and
 * sometimes pictures, in the step's record. The records gather in chapters for the report, and the
 * first failure ends the tour. Windows are looked up anew by title for each step, while the
 * position in the service's call list is carried from one wait-call to the next.
 */
#include "tour_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "driver/icon_menu.h"
#include "driver/wait_until.h"

namespace qv::tour {

namespace {

// The bound of a single wait, not of the whole tour.
constexpr auto kStepLimit = std::chrono::seconds(15);
constexpr int kEndKey = 0x23;        // VK_END
constexpr int kBackspaceKey = 0x08;  // VK_BACK
// Counted in bytes and applied to the notes of successful steps; the reason of a failure is kept
// whole.
constexpr std::size_t kNoteLimit = 200;

// Removes the marks of keyboard shortcuts, so a tour can name a control as it looks on screen:
// "&Save" becomes "Save" and "A && B" becomes "A & B". A lone mark at the very end stays.
std::string WithoutPrefixMarks(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

// A tool tip's line break as the tour writes it, so a report line stays one line.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

// Returns false so that a handler can record its reason and leave in one statement; Done is the
// counterpart that returns true.
bool Fail(StepRecord& record, std::string why) {
    record.note = std::move(why);
    return false;
}

bool Done(StepRecord& record, std::string what) {
    if (what.size() > kNoteLimit) what = what.substr(0, kNoteLimit) + "...";
    record.note = std::move(what);
    return true;
}

}  // namespace

// The pictures folder is made up front, since SavePicture passes on a path inside it without
// creating folders.
TourRunner::TourRunner(TourStage& stage, std::filesystem::path outputFolder, std::filesystem::path tourFolder)
    : stage_(stage), output_(std::move(outputFolder)), tourFolder_(std::move(tourFolder)) {
    std::filesystem::create_directories(output_ / "pictures");
}

// Stops at the first step that fails, as later steps build on the state it should have reached.
// The failed step is still recorded, so the report ends with its reason.
bool TourRunner::Play(const std::vector<TourStep>& steps) {
    // Steps before the first "say" need a chapter to go into; chapters_.back() below relies on
    // there being one.
    if (chapters_.empty()) chapters_.push_back(Chapter{"Start", {}});
    for (const auto& step : steps) {
        StepRecord record;
        record.line = step.line;
        record.step = step.verb + (step.rest.empty() ? "" : " " + step.rest);
        record.ok = PlayStep(step, record);
        // A "say" has just opened a new chapter, and recording it would make it that chapter's
        // first step.
        if (step.verb == "say") continue;
        chapters_.back().steps.push_back(record);
        if (!record.ok) return false;
    }
    return true;
}

// Maps a verb to its handler. A new verb needs an entry here and a row in the report's verb table.
bool TourRunner::PlayStep(const TourStep& step, StepRecord& record) {
    using Verb = bool (TourRunner::*)(const TourStep&, StepRecord&);
    static const std::map<std::string, Verb> verbs{
        {"say", &TourRunner::Say},
        {"start-service", &TourRunner::StartService},
        {"service", &TourRunner::Service},
        {"start-tray", &TourRunner::StartTray},
        {"tip", &TourRunner::Tip},
        {"wait-window", &TourRunner::WaitWindow},
        {"wait-gone", &TourRunner::WaitGone},
        {"picture", &TourRunner::Picture},
        {"click", &TourRunner::Click},
        {"type", &TourRunner::Type},
        {"menu", &TourRunner::Menu},
        {"choose", &TourRunner::Choose},
        {"double-click-icon", &TourRunner::DoubleClickIcon},
        {"wait-call", &TourRunner::WaitCall},
        {"run", &TourRunner::Run},
        {"exit-tray", &TourRunner::ExitTray},
        {"list-windows", &TourRunner::ListWindows},
    };
    const auto verb = verbs.find(step.verb);
    // An unknown verb is an ordinary failed step, so it appears in the report with its line.
    if (verb == verbs.end()) return Fail(record, "no such verb \"" + step.verb + "\"");
    return (this->*verb->second)(step, record);
}

// Finds the first visible top-level window whose title is exactly `title`. The result is a
// snapshot: later changes to the window need another call. No value means either that no window
// matches or that the tray gave no answer.
std::optional<nlohmann::json> TourRunner::FindVisibleWindow(const std::string& title) {
    const auto windows = stage_.Ask({{"command", "windows"}});
    if (!windows) return std::nullopt;
    for (const auto& window : (*windows)["windows"]) {
        if (window.value("visible", false) && window.value("text", std::string()) == title) return window;
    }
    return std::nullopt;
}

// The tray gets the path below the output folder, while the record keeps the relative one,
// "pictures/NAME.png", for the report's links. The record changes only after the picture was
// saved.
bool TourRunner::SavePicture(const nlohmann::json& window, const std::string& name, StepRecord& record) {
    const std::string relative = "pictures/" + name + ".png";
    const auto saved =
        stage_.Ask({{"command", "picture"}, {"handle", window["handle"]}, {"path", (output_ / relative).string()}});
    if (!saved) return false;
    record.pictures.push_back(relative);
    return true;
}

bool TourRunner::Say(const TourStep& step, StepRecord&) {
    // Drops a chapter without steps. A tour that begins with "say" thus loses the empty "Start"
    // chapter, and of two "say" lines in a row the second title remains.
    if (!chapters_.empty() && chapters_.back().steps.empty()) chapters_.pop_back();
    chapters_.push_back(Chapter{step.rest, {}});
    return true;
}

bool TourRunner::StartService(const TourStep& step, StepRecord& record) {
    std::string scenario;
    if (!step.words.empty()) {
        const std::filesystem::path file(step.words[0]);
        // A relative scenario is looked for beside the tour file, not in the working directory, so
        // a tour can be started from anywhere.
        scenario = (file.is_absolute() ? file : tourFolder_ / file).string();
        if (!std::filesystem::exists(scenario)) return Fail(record, "no scenario file " + scenario);
    }
    const std::string why = stage_.StartService(scenario);
    // The stage answers with a reason on failure and an empty text on success.
    if (!why.empty()) return Fail(record, why);
    return Done(record, scenario.empty() ? "the service runs" : "the service runs with " + step.words[0]);
}

bool TourRunner::Service(const TourStep& step, StepRecord& record) {
    // The rest of the line goes out unsplit, so quotes and blanks reach the service as the tour
    // wrote them.
    const std::string answer = stage_.ServiceCommand(step.rest);
    // Tests the beginning of the answer: "ok" with more text after it passes, "error not saved"
    // does not.
    if (answer.rfind("ok", 0) != 0) return Fail(record, "the service answered \"" + answer + "\"");
    return Done(record, "the service answered \"" + answer + "\"");
}

bool TourRunner::StartTray(const TourStep&, StepRecord& record) {
    const std::string why = stage_.StartTray();
    if (!why.empty()) return Fail(record, why);
    const auto icons = stage_.Ask({{"command", "icons"}});
    return Done(record, "the icon shows, tool tip \"" + OneLine((*icons)["icons"][0].value("tip", std::string())) + "\"");
}

bool TourRunner::Tip(const TourStep& step, StepRecord& record) {
    if (step.words.size() != 1) return Fail(record, "tip takes one text");
    // Keeps the last tip seen, so a failure can tell what stood there instead.
    std::string tip;
    const bool found = qv::driver::WaitUntil(
        [&] {
            const auto icons = stage_.Ask({{"command", "icons"}});
            // No answer or no icon yet means asking again, not failing.
            if (!icons || (*icons)["icons"].empty()) return false;
            tip = (*icons)["icons"][0].value("tip", std::string());
            return tip == step.words[0];
        },
        kStepLimit);
    if (!found) return Fail(record, "the tool tip stayed \"" + OneLine(tip) + "\"");
    return Done(record, "tool tip \"" + OneLine(tip) + "\"");
}

bool TourRunner::WaitWindow(const TourStep& step, StepRecord& record) {
    if (step.words.size() != 1) return Fail(record, "wait-window takes one title");
    const bool shown = qv::driver::WaitUntil([&] { return FindVisibleWindow(step.words[0]).has_value(); }, kStepLimit);
    return shown ? Done(record, "the window shows") : Fail(record, "no visible window \"" + step.words[0] + "\"");
}

// Also succeeds at once when the window never showed, so a tour that wants to see it come and go
// puts a "wait-window" first.
bool TourRunner::WaitGone(const TourStep& step, StepRecord& record) {
    if (step.words.size() != 1) return Fail(record, "wait-gone takes one title");
    const bool gone = qv::driver::WaitUntil([&] { return !FindVisibleWindow(step.words[0]).has_value(); }, kStepLimit);
    return gone ? Done(record, "the window is gone") : Fail(record, "the window \"" + step.words[0] + "\" stays");
}

bool TourRunner::Picture(const TourStep& step, StepRecord& record) {
    if (step.words.size() != 2) return Fail(record, "picture takes a title and a name");
    // Looks once, without waiting: a window that takes time to open needs a "wait-window" step
    // before this one. The same holds for "click" and "type".
    const auto window = FindVisibleWindow(step.words[0]);
    if (!window) return Fail(record, "no visible window \"" + step.words[0] + "\"");
    if (!SavePicture(*window, step.words[1], record)) return Fail(record, "the picture could not be saved");
    return Done(record, "saved");
}

bool TourRunner::Click(const TourStep& step, StepRecord& record) {
    if (step.words.size() != 2) return Fail(record, "click takes a title and a control");
    const auto window = FindVisibleWindow(step.words[0]);
    if (!window) return Fail(record, "no visible window \"" + step.words[0] + "\"");
    // Compares the text without its shortcut marks and skips hidden controls, so a hidden control
    // with the same text is not clicked by mistake.
    const auto control = qv::driver::FindWindowIn((*window)["children"], [&](const nlohmann::json& child) {
        return child.value("visible", false) && WithoutPrefixMarks(child.value("text", std::string())) == step.words[1];
    });
    if (!control) return Fail(record, "the window has no visible control \"" + step.words[1] + "\"");
    if (!stage_.Ask({{"command", "click-window"}, {"handle", (*control)["handle"]}}))
        return Fail(record, "the click was refused");
    return Done(record, "clicked");
}

// Clicks the field, waits until it has the focus, deletes what it holds and then types. The order
// matters because key presses name no window: sent too early, they would land in whatever had the
// focus before.
bool TourRunner::Type(const TourStep& step, StepRecord& record) {
    if (step.words.size() != 3) return Fail(record, "type takes a title, a control id and a text");
    const int id = std::atoi(step.words[1].c_str());
    // Run again for each look at the control, because focus and text change after the first
    // snapshot.
    const auto findControl = [&]() -> std::optional<nlohmann::json> {
        const auto window = FindVisibleWindow(step.words[0]);
        if (!window) return std::nullopt;
        return qv::driver::FindWindowIn((*window)["children"],
                                        [&](const nlohmann::json& child) { return child.value("id", 0) == id; });
    };
    const auto control = findControl();
    if (!control) return Fail(record, "no control " + step.words[1] + " in \"" + step.words[0] + "\"");
    if (!stage_.Ask({{"command", "click-window"}, {"handle", (*control)["handle"]}}))
        return Fail(record, "the click was refused");
    // Keys go where the focus is when they are typed.
    const bool focused = qv::driver::WaitUntil(
        [&] {
            const auto now = findControl();
            return now && now->value("focus", false);
        },
        kStepLimit);
    if (!focused) return Fail(record, "the control never took the focus");
    // What the field already holds (a remembered name, say) goes first.
    const auto before = findControl();
    // The length in bytes, which is never less than the number of characters. "Anna" takes four
    // presses; a letter of two bytes takes one more than needed, which finds the field already
    // empty.
    const std::size_t held = before ? before->value("text", std::string()).size() : 0;
    // Backspace deletes to the left of the caret, and the click may have put the caret in the
    // middle of the text.
    if (held > 0 && !stage_.Ask({{"command", "key"}, {"key", kEndKey}})) return Fail(record, "a key was refused");
    for (std::size_t i = 0; i < held; ++i) {
        if (!stage_.Ask({{"command", "key"}, {"key", kBackspaceKey}})) return Fail(record, "a key was refused");
    }
    if (!stage_.Ask({{"command", "type"}, {"text", step.words[2]}})) return Fail(record, "typing was refused");
    return Done(record, held > 0 ? "emptied and typed" : "typed");
}

bool TourRunner::Menu(const TourStep& step, StepRecord& record) {
    if (step.words.empty() || step.words.size() > 2) return Fail(record, "menu takes a picture name and an item");
    const std::string wanted = step.words.size() == 2 ? step.words[1] : std::string();
    // Left empty when the step names no item, so that no particular item is waited for.
    std::function<bool(const nlohmann::json&)> offersWanted;
    if (!wanted.empty()) {
        offersWanted = [&](const nlohmann::json& item) {
            return WithoutPrefixMarks(item.value("text", std::string())) == wanted;
        };
    }
    const auto menu = qv::driver::OpenIconMenuWith(stage_.automation(), offersWanted, kStepLimit);
    if (!menu) return Fail(record, wanted.empty() ? "no menu opened" : "the menu never offered \"" + wanted + "\" enabled");
    std::string items;
    for (const auto& item : (*menu)["menu"]["items"]) {
        // Separators are left out of the note, which lists the items' texts.
        if (item.value("separator", false)) continue;
        items += (items.empty() ? "" : ", ") + WithoutPrefixMarks(item.value("text", std::string()));
    }
    // SavePicture reads nothing but "handle", so the menu's popup can be passed in the shape of a
    // window.
    nlohmann::json popup{{"handle", (*menu)["menu"]["window"]}};
    if (!SavePicture(popup, step.words[0], record)) return Fail(record, "the menu's picture could not be saved");
    return Done(record, "the menu offers " + items);
}

bool TourRunner::Choose(const TourStep& step, StepRecord& record) {
    if (step.words.size() != 1) return Fail(record, "choose takes an item's text");
    // The text is sent as the tour wrote it; finding the item is left to the tray.
    const auto chosen = stage_.Ask({{"command", "choose"}, {"text", step.words[0]}});
    if (!chosen) return Fail(record, "the menu has no item \"" + step.words[0] + "\"");
    return Done(record, "chosen, command " + std::to_string(chosen->value("id", 0)));
}

bool TourRunner::DoubleClickIcon(const TourStep&, StepRecord& record) {
    const auto icons = stage_.Ask({{"command", "icons"}});
    if (!icons || (*icons)["icons"].empty()) return Fail(record, "no icon");
    // Window and id together name the icon in the click request; both come from the answer just
    // read.
    const auto& icon = (*icons)["icons"][0];
    if (!stage_.Ask({{"command", "icon-click"}, {"window", icon["window"]}, {"id", icon["id"]}, {"gesture", "double"}}))
        return Fail(record, "the double click was refused");
    return Done(record, "double-clicked");
}

// Waits for a call of the given method whose parameters contain the given text. Without a text the
// search is for an empty string, which is found in any parameters.
bool TourRunner::WaitCall(const TourStep& step, StepRecord& record) {
    if (step.words.empty() || step.words.size() > 2) return Fail(record, "wait-call takes a method and a text");
    const std::string text = step.words.size() == 2 ? step.words[1] : std::string();
    std::string found;
    // Calls are taken in order: a call that an earlier wait-call took, or one
    // before it, never answers a later one.
    const bool seen = qv::driver::WaitUntil(
        [&] {
            const auto calls = stage_.ServiceCalls();
            // The list is fetched whole on each try and searched from callsTaken_, so positions
            // must stay the same as it grows. With calls A, B, A, a first wait for A sets
            // callsTaken_ to 1 and a second takes the last A and sets it to 3; a wait for B after
            // that no longer sees the earlier B.
            for (std::size_t i = callsTaken_; i < calls.size(); ++i) {
                const auto& call = calls[i];
                if (call.value("method", std::string()) != step.words[0]) continue;
                const std::string parameters = call.value("parameters", std::string());
                if (parameters.find(text) == std::string::npos) continue;
                found = call.value("object", std::string()) + "." + step.words[0] + "(" + parameters + ")";
                callsTaken_ = i + 1;
                return true;
            }
            return false;
        },
        kStepLimit);
    if (!seen) return Fail(record, "the service never received " + step.words[0]);
    return Done(record, "the service received " + found);
}

// Runs one of two named programs to its end. The names map to the paths the stage holds, so a tour
// cannot start a program by its path.
bool TourRunner::Run(const TourStep& step, StepRecord& record) {
    if (step.words.empty()) return Fail(record, "run takes a program");
    const auto& programs = stage_.programs();
    const std::map<std::string, std::string> known{{"QVSvcAssist", programs.serviceAssist},
                                                   {"qvreg", programs.registryTool}};
    const auto program = known.find(step.words[0]);
    if (program == known.end()) return Fail(record, "no such program \"" + step.words[0] + "\"");
    const std::vector<std::string> arguments(step.words.begin() + 1, step.words.end());
    const auto finished = stage_.Run(program->second, arguments);
    // No value means that the time ran out; a program that ended gives its exit code, checked
    // next.
    if (!finished) return Fail(record, step.words[0] + " did not end in time");
    // The program's output goes into the reason, so the report shows why it failed.
    if (finished->exitCode != 0)
        return Fail(record, step.words[0] + " ended with " + std::to_string(finished->exitCode) + ": " +
                                finished->output);
    return Done(record, step.words[0] + " ended with 0");
}

// The request goes through the service, so the tray ends by its own handling of it and its exit
// code can be judged.
bool TourRunner::ExitTray(const TourStep&, StepRecord& record) {
    const std::string answer = stage_.ServiceCommand("exit-request");
    if (answer.rfind("ok", 0) != 0) return Fail(record, "the service answered \"" + answer + "\"");
    const auto status = stage_.WaitForTrayEnd();
    if (!status) return Fail(record, "the tray did not end");
    // A tray ended by a signal gets 128 plus the signal's number, as shells report it: signal 11
    // gives 139, which fails the check for 0.
    const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    if (code != 0) return Fail(record, "the tray ended with " + std::to_string(code));
    return Done(record, "the tray ended with 0");
}

bool TourRunner::ListWindows(const TourStep&, StepRecord& record) {
    const auto windows = stage_.Ask({{"command", "windows"}});
    if (!windows) return Fail(record, "the tray did not list its windows");
    std::string list;
    // A std::function, because the lambda has to call itself for the children. A hidden window is
    // left out with everything below it.
    const std::function<void(const nlohmann::json&, int)> describe = [&](const nlohmann::json& window, int depth) {
        if (!window.value("visible", false)) return;
        // Three blanks keep the line inside the report's numbered item, and two more for each
        // level show the nesting.
        list += "\n   " + std::string(static_cast<std::size_t>(depth) * 2, ' ') + "- " +
                window.value("class", std::string()) + " " + std::to_string(window.value("id", 0)) + " \"" +
                window.value("text", std::string()) + "\"";
        for (const auto& child : window.value("children", nlohmann::json::array())) describe(child, depth + 1);
    };
    for (const auto& window : (*windows)["windows"]) describe(window, 0);
    return Done(record, list.empty() ? "no visible window" : "visible windows (class, id, text):" + list);
}

}  // namespace qv::tour
