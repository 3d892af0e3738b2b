// The sign-in through the whole tray program against the simulated service
// program, typed into the dialog over the automation channel: each outcome
// of an attempt, the account's removal, a remembered sign-in across a restart
// of the tray with the account published again, and the dialog giving up
// after 15 s (on a scaled clock). Pictures of each state go to the test's
// picture folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "automation_client.h"
#include "consumer_service_process.h"
#include "log_files.h"
#include "driver/icon_menu.h"
#include "login_dialog_driver.h"
#include "temp_machine_root.h"
#include "tray_program_session.h"
#include "ui/main_dialog.h"

namespace {

using qv::test::AutomationClient;
using qv::test::ChildProcess;
using qvtraytest::LoginDialogDriver;

class SignInEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Running());
        ASSERT_EQ(service.Command("account bob secret"), "ok");
        // The menu offers "Sign In" only once the product is installed; 23 is
        // an installed product's installation manager starting again.
        ASSERT_EQ(service.Command("install-state 23"), "ok");
        std::filesystem::create_directories(QV_PICTURES_DIR);
    }

    void StartTray(std::vector<std::string> environment = {}) {
        tray = qvtraytest::StartTrayProgram({}, std::move(environment));
        ASSERT_TRUE(tray->IsRunning());
        ASSERT_TRUE(qvtraytest::WaitForTrayUp(automation));
    }
    void StopTray() {
        automation.Close();
        EXPECT_TRUE(qvtraytest::AskedToExit(service.Command("exit-request")));
        EXPECT_EQ(tray->Wait(), std::optional<int>(0));
        const std::string logs = qv::test::LogsNamed("QVTray_");
        EXPECT_EQ(logs.find("Refused"), std::string::npos) << "a window or timer call was refused";
    }
    // The menu's "Sign In", as a user chooses it from the icon.
    void OpenSignIn() {
        ASSERT_EQ(driver.Call({{"command", "icons"}})["icons"].size(), 1u);
        // "Sign In" is enabled once the installation state has reached the
        // tray, which may be a moment after its icon shows.
        const auto menu = qv::driver::OpenIconMenuWith(automation, [](const nlohmann::json& item) {
            return item.value("id", 0u) == CQVTrayMainDialog::kSignIn;
        });
        ASSERT_TRUE(menu.has_value()) << "\"Sign In\" stayed disabled";
        driver.Call({{"command", "choose"}, {"id", CQVTrayMainDialog::kSignIn}});
        ASSERT_TRUE(qv::test::WaitUntil([&] { return driver.Dialog().has_value(); })) << "no sign-in dialog";
    }
    // Sign In pressed with the service's answer held: the dialog waits.
    void SignInHeld(const std::string& user, const std::string& password, bool withEnter = false) {
        ASSERT_EQ(service.Command("account-reply-hold on"), "ok");
        driver.SignIn(user, password, withEnter);
        ASSERT_TRUE(qv::test::WaitUntil([&] {
            const auto field = driver.Find(LoginDialogDriver::kUserField);
            return field && !field->value("enabled", true);
        })) << "the dialog did not wait";
    }
    void Picture(const std::string& name) { driver.Picture(std::filesystem::path(QV_PICTURES_DIR) / (name + ".png")); }
    std::size_t CallsWith(const std::string& method, const std::string& text) {
        std::size_t count = 0;
        for (const auto& [object, parameters] : service.CallsOf(method))
            count += parameters.find(text) != std::string::npos;
        return count;
    }
    bool LogsSay(const std::string& text) {
        return qv::test::WaitUntil([&] { return qv::test::LogsNamed("QVTray_").find(text) != std::string::npos; });
    }

    static constexpr const char* kSignedOnPath = R"(["Framework","LoginInformation","IsSignedOn"])";

    qv::test::TempMachineRoot root;
    qv::test::ConsumerServiceProcess service;
    std::unique_ptr<ChildProcess> tray;
    AutomationClient automation;
    LoginDialogDriver driver{automation};
};

TEST_F(SignInEndToEnd, EachOutcomeTypedIntoTheDialog) {
    StartTray();
    OpenSignIn();
    Picture("login_e2e_idle");

    const struct {
        const char* reply;
        const char* password;
        const char* logLine;
        const char* picture;
        bool withEnter;
    } failures[] = {
        {"success", "wrong", "Username or password do not match account info in repository", "login_e2e_mismatch",
         false},
        {"no-account", "secret", "User Account not created", "login_e2e_no_account", true},
        {"offline", "secret", "Unable to contact server for login information.", "login_e2e_offline", false},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.reply);
        ASSERT_EQ(service.Command(std::string("account-reply ") + f.reply), "ok");
        SignInHeld("bob", f.password, f.withEnter);
        if (f.reply == failures[0].reply) Picture("login_e2e_waiting");
        ASSERT_EQ(service.Command("account-reply-hold off"), "ok");
        EXPECT_TRUE(LogsSay(f.logLine));
        ASSERT_TRUE(driver.WaitForErrorLine());
        Picture(f.picture);
    }
    EXPECT_EQ(CallsWith("DataSaveValue", kSignedOnPath), 0u);

    ASSERT_EQ(service.Command("account-reply success"), "ok");
    driver.SignIn("bob", "secret");
    ASSERT_TRUE(driver.WaitUntilClosed());
    ASSERT_TRUE(qv::test::WaitUntil([&] { return CallsWith("DataSaveValue", kSignedOnPath) == 1; }));
    // Stored for the session only, the password encrypted.
    const auto saved = service.CallsOf("DataSavePackage");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].second.find(R"("RememberMe","valueType":0,"values":["false"])"), std::string::npos)
        << saved[0].second;
    EXPECT_EQ(saved[0].second.find("secret"), std::string::npos);

    // The account goes away: the tray signs off (both signed-on values).
    const std::size_t signOffsBefore = CallsWith("DataDeleteValue", "WindowsUsername");
    ASSERT_EQ(service.Command("remove-account bob"), "ok");
    EXPECT_TRUE(qv::test::WaitUntil(
        [&] { return CallsWith("DataDeleteValue", "WindowsUsername") >= signOffsBefore + 2; }));
    EXPECT_TRUE(LogsSay("Removing account information: bob"));
    StopTray();
}

TEST_F(SignInEndToEnd, ARememberedSignInSurvivesARestartAndARepublishedHash) {
    StartTray();
    OpenSignIn();
    driver.Click(CQVTrayLoginDialog::kRememberMeBox);
    driver.SignIn("bob", "secret");
    ASSERT_TRUE(driver.WaitUntilClosed());
    ASSERT_TRUE(qv::test::WaitUntil([&] { return CallsWith("DataSaveValue", kSignedOnPath) == 1; }));
    EXPECT_EQ(CallsWith("DataSavePackage", R"("values":["true"])"), 1u) << "remember me was ticked";
    StopTray();

    // The next tray signs on from the stored values, without a dialog.
    StartTray();
    ASSERT_TRUE(qv::test::WaitUntil([&] { return CallsWith("DataSaveValue", kSignedOnPath) == 2; }));
    EXPECT_EQ(service.CallsOf("GetUserAccountsFromDispatcherServer").size(), 1u);

    // The same account published again keeps it; another account behind it
    // clears the stored credentials exactly once.
    const std::size_t clearedBefore = CallsWith("DataDeleteValues", "RememberMe");
    ASSERT_EQ(service.Command("account bob secret"), "ok");
    ASSERT_EQ(service.Command("account-hash carol x"), "ok");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return CallsWith("DataDeleteValues", "RememberMe") > clearedBefore; }));
    EXPECT_TRUE(LogsSay("Plugin username changed. Signing off."));
    EXPECT_EQ(qv::test::LogsNamed("QVTray_").find("Received a different hash while siged on"), std::string::npos);
    EXPECT_EQ(CallsWith("DataDeleteValues", "RememberMe"), clearedBefore + 1);
    StopTray();
}

// The clock runs 30 times faster in the tray: its 15 s are half a second.
TEST_F(SignInEndToEnd, TheDialogGivesUpAfterFifteenSeconds) {
    StartTray({"QV_CLOCK_SCALE=30"});
    OpenSignIn();
    SignInHeld("bob", "secret");
    ASSERT_TRUE(driver.WaitForErrorLine());
    Picture("login_e2e_expired");
    EXPECT_EQ(qv::test::LogsNamed("QVTray_").find("Unable to contact server"), std::string::npos);

    // The late answer finds the attempt over: nobody is signed on behind the
    // dialog's back.
    ASSERT_EQ(service.Command("account-reply-hold off"), "ok");
    EXPECT_TRUE(LogsSay("No sign-in under way"));
    EXPECT_EQ(CallsWith("DataSaveValue", kSignedOnPath), 0u);
    StopTray();
}

}  // namespace
