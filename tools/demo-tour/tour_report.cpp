/*
 * Builds the tour's Markdown report as one string from the finished chapters and the facts of the
 * run. The result line comes first, then the steps by chapter, any processes that had to be
 * killed, the places of pictures and logs, and a fixed guide to writing a tour. It writes no file
 * itself; the caller saves the text in the output folder, which the picture links rely on.
 */
#include "tour_report.h"

#include <sstream>

#include "win/machine.h"

namespace qv::tour {

namespace {

// The verb table repeats the verbs that TourRunner::PlayStep accepts, so a verb added or changed
// there needs its row here. In this raw string a backslash stays a backslash: the `\n` in the
// "tip" row reaches the reader as two characters.
constexpr const char* kHowToChange = R"(## Change the tour

The tour is data: `demo/tour.txt` lists the steps, one a line, and the JSON
files beside it are the simulated service's scenarios. Copy them, change the
steps, and run your copy with `scripts/demo.sh path/to/my-tour.txt`. A step is
a verb and its words (quote a word that holds blanks):

| verb | what it does |
|---|---|
| `say TEXT` | starts a new chapter of this report |
| `start-service [SCENARIO]` | starts the simulated service (with a scenario file beside the tour) |
| `service LINE` | one control line for the service (see docs/consumer-service.md) |
| `start-tray` | starts the tray and waits for its icon |
| `tip TEXT` | waits until the icon's tool tip is TEXT (`\n` in quotes for its second line) |
| `wait-window TITLE` / `wait-gone TITLE` | waits for a window to show / to go |
| `picture TITLE NAME` | saves the window as pictures/NAME.png |
| `click TITLE CONTROL` | clicks a button or box of the window, by its text |
| `type TITLE ID TEXT` | clicks the field with that id, empties it and types TEXT |
| `menu NAME [ITEM]` / `choose ITEM` | opens the icon's menu, once it offers ITEM enabled (saved as a picture) / chooses an item |
| `double-click-icon` | double-clicks the icon |
| `wait-call METHOD [TEXT]` | waits until the service received METHOD (with TEXT), after the call the last `wait-call` took |
| `run PROGRAM ARGUMENTS...` | runs QVSvcAssist or qvreg; it must end with 0 |
| `exit-tray` | the service asks the tray to end |
| `list-windows` | notes every visible window and its controls (to find what to click) |
)";

}  // namespace

std::string ReportText(const std::vector<Chapter>& chapters, const ReportFacts& facts) {
    std::ostringstream text;
    text << "# The tour\n\n";
    text << "Tour file: `" << facts.tourFile << "`. ";
    text << (facts.completed ? "Every step did what it says.\n\n" : "**The tour stopped at a step that failed.**\n\n");
    // Counted across chapters: after a chapter of three steps the next one begins at 4, so a
    // number names one step in the whole report.
    int number = 0;
    for (const auto& chapter : chapters) {
        text << "## " << chapter.title << "\n\n";
        for (const auto& step : chapter.steps) {
            text << ++number << ". `" << step.step << "` (line " << step.line << ") — "
                 << (step.ok ? "" : "**failed**: ") << step.note << "\n";
            // Picture paths are relative to the report's folder, so the output folder can be moved
            // as a whole. The three blanks keep the picture inside its numbered item.
            for (const auto& picture : step.pictures) text << "\n   ![" << picture << "](" << picture << ")\n";
        }
        text << "\n";
    }
    // Independent of the result line above: a tour can complete and still leave a process that had
    // to be killed.
    if (!facts.killed.empty()) {
        text << "**Had to be killed at the end:**";
        for (const auto& name : facts.killed) text << " " << name;
        text << "\n\n";
    }
    const auto root = facts.machineRoot.string();
    text << "## Where things are\n\n";
    text << "- Pictures: `" << (facts.output / "pictures").string() << "/`\n";
    // The log and run folders come from qv::machine at the time of the call, not from
    // facts.machineRoot.
    text << "- The programs' logs (UTF-16; read with `iconv -f UTF-16LE -t UTF-8 FILE`): `"
         << (std::filesystem::path(qv::machine::CommonAppDataFolder()) / "Quorvel" / "Logs").string() << "/`\n";
    text << "- Every request the simulated service received: `" << qv::machine::RunFolder()
         << "/consumer-service/calls.jsonl`\n";
    text << "- Addresses the tray opened (written down instead of opening a browser): `" << qv::machine::RunFolder()
         << "/shell_execute.jsonl`\n";
    text << "- The whole machine root of this run: `" << root << "/`\n\n";
    text << kHowToChange;
    return text.str();
}

}  // namespace qv::tour
