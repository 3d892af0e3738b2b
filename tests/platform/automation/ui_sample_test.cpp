// Drives the sample program in another process over the automation channel,
// as a user would: fills its dialog, opens its icon menu, shows and dismisses
// its balloon, takes pictures, and ends it from the menu.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "automation_client.h"
#include "child_process.h"
#include "temp_machine_root.h"
#include "win/automation.h"

namespace {

using nlohmann::json;
using qv::test::AutomationClient;
using qv::test::FindWindowIn;
using qv::test::WaitUntil;

// Each test gets its own sample process and connection, so no dialog or balloon state carries over
// from one test to the next.
class UiSample : public ::testing::Test {
protected:
    void SetUp() override {
        // The value of QV_AUTOMATION names the channel, and SocketPath below must be given the
        // same name.
        sample_ = std::make_unique<qv::test::ChildProcess>(QV_UI_SAMPLE, std::vector<std::string>{},
                                                           std::vector<std::string>{"QV_AUTOMATION=sample"});
        ASSERT_TRUE(sample_->IsRunning());
        ASSERT_TRUE(client_.Connect(qv::automation::SocketPath("sample")));
        // A connection does not prove that the dialog exists yet, so wait for it to be listed.
        // "#32770" is the window class of Windows dialogs.
        ASSERT_TRUE(WaitUntil([&] { return Find("#32770", "QV sample settings").is_object(); }));
    }

    // Reports a missing or refused answer as a test failure but still returns an object, so
    // callers that read it with defaults can carry on.
    json Call(const json& request) {
        auto answer = client_.Call(request);
        if (!answer) {
            ADD_FAILURE() << "no answer to " << request.dump();
            return json{{"ok", false}};
        }
        EXPECT_TRUE(answer->value("ok", false)) << request.dump() << " -> " << answer->dump();
        return *answer;
    }
    json Windows() { return Call({{"command", "windows"}}).value("windows", json::array()); }
    // Asks for a fresh window list on each call, which is what lets WaitUntil poll it for changes.
    // Returns a null json when nothing matches, so callers test is_object().
    json Find(const std::string& className, const std::string& text) {
        auto found = FindWindowIn(Windows(), className, text);
        return found ? *found : json();
    }
    // Looks a control up by its dialog id across the listed windows; a window without an id counts
    // as 0.
    json Control(int id) {
        auto found = FindWindowIn(Windows(), [id](const json& w) { return w.value("id", 0) == id; });
        return found ? *found : json();
    }
    void ClickControl(int id) {
        const json control = Control(id);
        ASSERT_TRUE(control.is_object()) << id;
        Call({{"command", "click-window"}, {"handle", control["handle"]}});
    }
    // Keys go to the focus window as it stands when they are typed, and a
    // click moves the focus only once the program has read it.
    void TypeInto(int id, const std::string& text) {
        ClickControl(id);
        ASSERT_TRUE(WaitUntil([&] { return Control(id).value("focus", false); })) << id;
        Call({{"command", "type"}, {"text", text}});
    }
    // Saves a picture of a top-level window under the build tree.
    void Picture(const json& window, const std::string& name) {
        std::filesystem::create_directories(QV_PICTURE_DIR);
        const std::string path = std::string(QV_PICTURE_DIR) + "/" + name + ".png";
        // Calls the client directly instead of Call, so that a refused picture stops this helper
        // before it looks for the file.
        auto answer = client_.Call({{"command", "picture"}, {"handle", window["handle"]}, {"path", path}});
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->value("ok", false)) << answer->dump();
        EXPECT_TRUE(std::filesystem::file_size(path) > 0) << path;
    }
    // Right-clicks the one icon and returns the menu that opens. Fatal assertions need a void
    // function, so a missing icon is reported by EXPECT_EQ and then answered with a null json.
    json OpenIconMenu() {
        const json icons = Call({{"command", "icons"}})["icons"];
        EXPECT_EQ(icons.size(), 1u);
        if (icons.empty()) return json();
        Call({{"command", "icon-click"}, {"window", icons[0]["window"]}, {"id", icons[0]["id"]}, {"gesture", "right"}});
        return Call({{"command", "menu"}})["menu"];
    }

    // Members are destroyed in reverse order: the client goes first, then the process, and the
    // root last, so the root outlives the program started after it.
    qv::test::TempMachineRoot root_;
    std::unique_ptr<qv::test::ChildProcess> sample_;
    AutomationClient client_;
};

TEST_F(UiSample, TheDialogTakesInputAndApplies) {
    // Eighteen characters are typed into a field that takes 12, so the expected line below says
    // "Ada Lovelace".
    TypeInto(1001, "Ada Lovelace Byron");
    TypeInto(1002, "s3cret");
    ClickControl(1003);
    ClickControl(1005);
    ClickControl(1007);
    const std::string expected = "Name: Ada Lovelace; password: ******; remembered; weekly";
    // The label changes once the program has handled the Apply click, so it is polled rather than
    // read once.
    ASSERT_TRUE(WaitUntil([&] { return Control(1008).value("text", std::string()) == expected; }))
        << Control(1008).dump();

    // Reads the state back control by control. Weekly being checked must have cleared Daily, and a
    // single Apply must have moved the bar by one step of 25.
    const struct {
        int id;
        const char* field;
        json value;
    } effects[] = {
        {1001, "text", "Ada Lovelace"},  // the limit of 12 cut the rest
        {1001, "limit", 12},
        {1002, "password", true},
        {1002, "text", "s3cret"},
        {1003, "check", 1},
        {1004, "check", 0},
        {1005, "check", 1},
        {1006, "position", 25},
    };
    for (const auto& e : effects) EXPECT_EQ(Control(e.id)[e.field], e.value) << e.id << " " << e.field;
    Picture(Find("#32770", "QV sample settings"), "sample-dialog");
}

TEST_F(UiSample, TheIconMenuShowsTheBalloonAndEndsTheProgram) {
    json menu = OpenIconMenu();
    ASSERT_TRUE(menu.is_object());
    ASSERT_EQ(menu["items"].size(), 4u);
    // The sample writes "Show &balloon"; the channel reports the text without the mnemonic mark,
    // and "choose" below takes it in that form.
    EXPECT_EQ(menu["items"][0]["text"], "Show balloon");
    EXPECT_FALSE(menu["items"][1]["enabled"].get<bool>()) << "nothing to hide yet";
    EXPECT_TRUE(menu["items"][2]["separator"].get<bool>());
    EXPECT_TRUE(menu["items"][0]["default"].get<bool>());
    // Picture reads nothing but "handle", so the menu's window is wrapped in an object of that
    // shape.
    Picture(json{{"handle", menu["window"]}}, "sample-menu");
    Call({{"command", "choose"}, {"text", "Show balloon"}});

    ASSERT_TRUE(WaitUntil([&] { return Find("QvSampleBalloon", "Scan finished").is_object(); }));
    const json balloon = Find("QvSampleBalloon", "Scan finished");
    EXPECT_TRUE(balloon["visible"].get<bool>());
    EXPECT_EQ(balloon["colorKey"], 0xFF00FF);
    EXPECT_EQ(balloon["alpha"], 230);
    // Left, top, right, bottom: 1648, 932, 1908, 1028. That is the 260 by 96 balloon, 12 pixels in
    // from the corner of a work area ending at 1920 by 1040.
    EXPECT_EQ(balloon["rect"], json::array({1920 - 272, 1040 - 108, 1920 - 12, 1040 - 12}));
    Picture(balloon, "sample-balloon");

    const json click = Call({{"command", "click-window"}, {"handle", balloon["handle"]}});
    // The click must land on the balloon itself, not on a window beneath it.
    EXPECT_EQ(click["hit"], balloon["handle"]);
    EXPECT_TRUE(WaitUntil([&] { return !Find("QvSampleBalloon", "Scan finished").is_object(); }))
        << "a click dismisses the balloon";

    // The menu is opened afresh, since the first one ended with its choice.
    menu = OpenIconMenu();
    ASSERT_TRUE(menu.is_object());
    Call({{"command", "choose"}, {"text", "Exit"}});
    const auto status = sample_->Wait();
    ASSERT_TRUE(status);
    // Separates a normal exit from death by a signal; the exit code has meaning only in the first
    // case.
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // The sample prints this after its message loop and the GDI+ shutdown, so the line shows that
    // it ran to its end.
    EXPECT_EQ(sample_->ReadLine(), "sample ended");
}

}  // namespace
