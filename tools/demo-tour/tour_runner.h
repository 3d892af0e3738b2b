// Plays a tour's steps on a stage, in order, and keeps what each did for the
// report. The first step that fails ends the tour.
//
// Verbs (TITLE is a window's text, CONTROL a child's text without "&"):
//   say TEXT                   starts a chapter of the report
//   start-service [SCENARIO]   registers and starts the simulated service
//   service LINE               one control line for the service; it must answer "ok..."
//   start-tray                 starts the tray and waits for its icon
//   tip TEXT                   waits until the icon's tool tip is TEXT
//   wait-window TITLE          waits for a visible window with that text
//   wait-gone TITLE            waits until no visible window has that text
//   picture TITLE NAME         saves the window as pictures/NAME.png
//   click TITLE CONTROL        clicks a control of the window
//   type TITLE ID TEXT         clicks the field with that id, empties it and types TEXT
//   menu NAME [ITEM]           right-clicks the icon and saves the menu as pictures/NAME.png,
//                              once it offers ITEM enabled
//   choose ITEM                chooses an item of the open menu
//   double-click-icon          double-clicks the icon
//   wait-call METHOD [TEXT]    waits until the service recorded METHOD (with TEXT in its parameters)
//                              after the call the last wait-call took
//   run PROGRAM ARGUMENTS...   runs QVSvcAssist or qvreg to its end; it must end with 0
//   exit-tray                  the service asks the tray to exit; waits for its end
//   list-windows               notes every visible window and its controls (for writing tours)
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tour_script.h"
#include "tour_stage.h"

namespace qv::tour {

struct StepRecord {
    int line = 0;
    std::string step;  // as written
    bool ok = false;
    std::string note;  // what happened, or why it failed
    std::vector<std::string> pictures;  // paths relative to the output folder
};

struct Chapter {
    std::string title;
    std::vector<StepRecord> steps;
};

class TourRunner {
public:
    // Pictures go to `outputFolder`/pictures; a relative scenario file is
    // looked for beside the tour file, in `tourFolder`.
    TourRunner(TourStage& stage, std::filesystem::path outputFolder, std::filesystem::path tourFolder);

    // True when every step did what it says.
    bool Play(const std::vector<TourStep>& steps);
    const std::vector<Chapter>& chapters() const { return chapters_; }

private:
    bool PlayStep(const TourStep& step, StepRecord& record);
    std::optional<nlohmann::json> FindVisibleWindow(const std::string& title);
    bool SavePicture(const nlohmann::json& window, const std::string& name, StepRecord& record);

    bool Say(const TourStep& step, StepRecord& record);
    bool StartService(const TourStep& step, StepRecord& record);
    bool Service(const TourStep& step, StepRecord& record);
    bool StartTray(const TourStep& step, StepRecord& record);
    bool Tip(const TourStep& step, StepRecord& record);
    bool WaitWindow(const TourStep& step, StepRecord& record);
    bool WaitGone(const TourStep& step, StepRecord& record);
    bool Picture(const TourStep& step, StepRecord& record);
    bool Click(const TourStep& step, StepRecord& record);
    bool Type(const TourStep& step, StepRecord& record);
    bool Menu(const TourStep& step, StepRecord& record);
    bool Choose(const TourStep& step, StepRecord& record);
    bool DoubleClickIcon(const TourStep& step, StepRecord& record);
    bool WaitCall(const TourStep& step, StepRecord& record);
    bool Run(const TourStep& step, StepRecord& record);
    bool ExitTray(const TourStep& step, StepRecord& record);
    bool ListWindows(const TourStep& step, StepRecord& record);

    TourStage& stage_;
    std::filesystem::path output_;
    std::filesystem::path tourFolder_;
    std::vector<Chapter> chapters_;
    std::size_t callsTaken_ = 0;  // service calls before this were taken by a wait-call
};

}  // namespace qv::tour
