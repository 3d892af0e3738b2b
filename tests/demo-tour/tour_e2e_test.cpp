// The demo's tour, played as the demo plays it: every step does what it
// says, the service received what the tray and the service-assist program
// were asked to send, every picture is there, nothing is left running, and
// the tray made no window or timer call from a thread that does not own it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "log_files.h"
#include "png_pictures.h"
#include "temp_machine_root.h"
#include "tour_report.h"
#include "tour_runner.h"
#include "tour_script.h"
#include "tour_stage.h"
#include "win/gdiplus.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Far more than a flat fill and its frame: every window of the tour shows an
// icon or a gradient beside its text.
constexpr std::size_t kDrawnColours = 16;

// The pictures are read back through GDI+.
class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (started_) Gdiplus::GdiplusShutdown(token_);
    }
    bool started() const { return started_; }

private:
    ULONG_PTR token_ = 0;
    bool started_ = false;
};

TEST(DemoTour, PlaysEveryStepAndLeavesNothingRunning) {
    GdiplusSession gdiplus;
    ASSERT_TRUE(gdiplus.started());
    qv::test::TempMachineRoot scratch;  // restores the machine root the test started with
    const fs::path output = fs::path(scratch.path()) / "tour";
    const auto tour = qv::tour::ParseTour(ReadFile(QV_DEMO_TOUR));
    ASSERT_TRUE(tour.error.empty()) << tour.error;

    std::vector<qv::tour::Chapter> chapters;
    std::vector<std::string> killed;
    bool completed = false;
    nlohmann::json calls;
    {
        qv::tour::TourStage stage(qv::tour::BuiltPrograms(), (output / "machine").string());
        qv::tour::TourRunner runner(stage, output, fs::path(QV_DEMO_TOUR).parent_path());
        completed = runner.Play(tour.steps);
        calls = stage.ServiceCalls();
        killed = stage.StopAll();
        chapters = runner.chapters();
    }
    qv::tour::ReportFacts facts{QV_DEMO_TOUR, completed, killed, output, output / "machine"};
    const std::string report = qv::tour::ReportText(chapters, facts);
    ASSERT_TRUE(completed) << report;
    EXPECT_TRUE(killed.empty()) << report;

    // What the service must have heard, from whom.
    const auto received = [&](const std::string& method, const std::string& part) {
        for (const auto& call : calls) {
            if (call.value("method", "") == method && call.value("parameters", "").find(part) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(received("RequestActionWithData", "\"InstallationManager\"")) << "the installer's Finish";
    EXPECT_TRUE(received("GetUrl", "204")) << "the service-assist program's help page";
    EXPECT_TRUE(received("RequestActionWithData", "\"QVSvcAssist\"")) << "the service-assist program's scan";
    EXPECT_TRUE(received("RequestActionWithData", "\"Scanner\"")) << "the service's own menu item";
    EXPECT_TRUE(received("DataDeleteNode", "\"marketing\",\"emergency\"")) << "the emergency message's button";
    EXPECT_TRUE(received("GetUserAccountsFromDispatcherServer", "TrayLoginObject")) << "the sign-in";

    std::size_t pictures = 0;
    for (const auto& chapter : chapters) {
        for (const auto& step : chapter.steps) {
            for (const auto& picture : step.pictures) {
                ++pictures;
                const fs::path file = output / picture;
                ASSERT_TRUE(fs::exists(file)) << picture;
                // A window's picture, not an empty one: some hundreds of pixels a side and more than a
                // fill. Its size in bytes tells little: text drawn as boxes by the fixed-metrics
                // engine packs a whole menu into 1.5 kB.
                const std::string bytes = ReadFile(file);
                const auto look = qv::test::LookOfPng({bytes.begin(), bytes.end()}, kDrawnColours);
                EXPECT_GE(look.width, 100) << picture;
                EXPECT_GE(look.height, 100) << picture;
                EXPECT_GE(look.colours, kDrawnColours) << picture;
            }
        }
    }
    EXPECT_GE(pictures, 3u);

    // The tray logs each refused call as it ends.
    std::string trayLogs;
    std::error_code ignored;
    const fs::path logs = output / "machine" / "ProgramData" / "Quorvel" / "Logs";
    for (const auto& entry : fs::directory_iterator(logs, ignored)) {
        if (entry.path().filename().string().rfind("QVTray_", 0) == 0) trayLogs += qv::test::ReadUtf16File(entry.path());
    }
    EXPECT_NE(trayLogs.find("[execute_tray]"), std::string::npos) << "the tray's log is where the report says";
    EXPECT_EQ(trayLogs.find("Refused"), std::string::npos) << trayLogs;
    EXPECT_NE(report.find("Every step did what it says."), std::string::npos);
}

}  // namespace
