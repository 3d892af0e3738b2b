// qvtour TOUR-FILE [OUTPUT-FOLDER]: plays a tour of the tray and its
// companions against the simulated service in a fresh machine root inside
// the output folder, saves a picture of every window the tour shows and
// writes report.md there. Exit code 0 when every step did what it says.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tour_report.h"
#include "tour_runner.h"
#include "tour_script.h"
#include "tour_stage.h"

namespace {

int Usage() {
    std::cerr << "usage: qvtour TOUR-FILE [OUTPUT-FOLDER]\n"
                 "  plays the tour's steps and writes OUTPUT-FOLDER/report.md (default: tour-output)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return Usage();
    const std::filesystem::path tourFile = std::filesystem::absolute(argv[1]);
    const std::filesystem::path output = std::filesystem::absolute(argc == 3 ? argv[2] : "tour-output");
    std::ifstream in(tourFile);
    if (!in) {
        std::cerr << "qvtour: cannot read " << tourFile.string() << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto tour = qv::tour::ParseTour(text.str());
    if (!tour.error.empty()) {
        std::cerr << "qvtour: " << tourFile.string() << ": " << tour.error << "\n";
        return 2;
    }
    // Each run starts from nothing: a machine root left by the last run would
    // carry its registry, repository and logs into this one.
    std::error_code ignored;
    std::filesystem::remove_all(output, ignored);
    std::filesystem::create_directories(output);

    qv::tour::ReportFacts facts;
    facts.tourFile = tourFile.string();
    facts.output = output;
    facts.machineRoot = output / "machine";
    std::vector<qv::tour::Chapter> chapters;
    {
        qv::tour::TourStage stage(qv::tour::BuiltPrograms(), facts.machineRoot.string());
        qv::tour::TourRunner runner(stage, output, tourFile.parent_path());
        facts.completed = runner.Play(tour.steps);
        facts.killed = stage.StopAll();
        chapters = runner.chapters();
    }
    const std::string report = qv::tour::ReportText(chapters, facts);
    std::ofstream(output / "report.md") << report;
    std::cout << report << "\nThe report: " << (output / "report.md").string() << "\n";
    return facts.completed && facts.killed.empty() ? 0 : 1;
}
