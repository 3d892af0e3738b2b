// The sign-in end to end against the simulated service: each outcome of an
// attempt, the remembered sign-in across a restart of the tray, the account's
// removal and re-publication, and the toolbar's sign-in values.
#include <gtest/gtest.h>

#include <array>

#include "sign_in_accounts.h"
#include "login_harness.h"
#include "ui/tray_messages.h"
#include "win/message.h"
#include "win/system.h"
#include "win/window.h"

namespace {

using qvtraytest::SignInHarness;

struct Result {
    WPARAM succeeded = 0;
    LPARAM stringId = -1;
};

class SignInTest : public ::testing::Test {
protected:
    SignInTest() {
        m_dialog = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        std::array<WCHAR, 260> name{};
        DWORD size = static_cast<DWORD>(name.size());
        if (GetUserNameW(name.data(), &size)) m_windowsUser = qv::ToUtf8(std::u16string(name.data()));
    }
    ~SignInTest() override { DestroyWindow(m_dialog); }

    // The one result the dialog's window receives, within the limit.
    Result WaitForResult() {
        Result result;
        MSG message{};
        const bool arrived = qv::test::WaitUntil([&] {
            if (!PeekMessageW(&message, m_dialog, QV_WM_LOGINRESULT, QV_WM_LOGINRESULT, PM_REMOVE)) return false;
            result = {message.wParam, message.lParam};
            return true;
        });
        EXPECT_TRUE(arrived) << "no result reached the dialog";
        return result;
    }
    bool NoFurtherResult() {
        MSG message{};
        return !PeekMessageW(&message, m_dialog, QV_WM_LOGINRESULT, QV_WM_LOGINRESULT, PM_REMOVE);
    }
    void SignInWithRememberMe() {
        ASSERT_EQ(m_harness.Command("account bob secret"), "ok");
        m_harness.StartTray();
        ASSERT_EQ(m_harness.Login()->AttemptWithWindow(u"bob", u"secret", true, m_dialog), S_OK);
        const Result result = WaitForResult();
        ASSERT_EQ(result.succeeded, 1u);
        ASSERT_TRUE(m_harness.Login()->IsSignedOn());
    }

    // Bob's attempt, asked of the service, whose answer waits for
    // "account-reply-hold off".
    void AttemptWithTheAnswerHeld() {
        ASSERT_EQ(m_harness.Command("account bob secret"), "ok");
        ASSERT_EQ(m_harness.Command("account-reply-hold on"), "ok");
        m_harness.StartTray();
        ASSERT_EQ(m_harness.Login()->AttemptWithWindow(u"bob", u"secret", false, m_dialog), S_OK);
        ASSERT_TRUE(m_harness.WaitForCall("GetUserAccountsFromDispatcherServer"));
    }

    SignInHarness m_harness;
    HWND m_dialog = nullptr;
    std::string m_windowsUser;
};

TEST_F(SignInTest, EachOutcomeReachesTheDialogByItsQueue) {
    const struct {
        const char* name;
        const char* reply;
        const char16_t* password;
        WPARAM succeeded;
        LPARAM stringId;
    } cases[] = {
        {"success", "success", u"secret", 1, 0},
        {"mismatch", "success", u"wrong", 0, 192},
        {"no account", "no-account", u"secret", 0, 228},
        {"offline", "offline", u"secret", 0, 238},
    };
    ASSERT_EQ(m_harness.Command("account bob secret"), "ok");
    m_harness.StartTray();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_harness.Login()->Logout();
        ASSERT_EQ(m_harness.Command(std::string("account-reply ") + c.reply), "ok");
        ASSERT_EQ(m_harness.Login()->AttemptWithWindow(u"bob", c.password, false, m_dialog), S_OK);
        const Result result = WaitForResult();
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.stringId, c.stringId);
        EXPECT_EQ(m_harness.Login()->IsSignedOn(), c.succeeded == 1);
        EXPECT_FALSE(m_harness.Login()->HasFlags(CQVTrayLoginObject::kSignInInProgress));
        EXPECT_TRUE(NoFurtherResult());
    }
    // The success stored its values, the password only encrypted.
    const auto saved = m_harness.Calls("DataSavePackage");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].parameters.find("\"CurrentEncrypted\""), std::string::npos);
    EXPECT_EQ(saved[0].parameters.find("secret"), std::string::npos);
}

TEST_F(SignInTest, OfflineWithoutADialogRaisesTheOfflineAlert) {
    ASSERT_EQ(m_harness.Command("account-reply offline"), "ok");
    m_harness.StartTray();
    ASSERT_EQ(m_harness.Login()->Login(u"bob", u"secret", false, nullptr, false), S_OK);
    EXPECT_TRUE(m_harness.WaitForCall("RequestActionWithData", "\"AccountManager\""));
    EXPECT_NE(m_harness.Calls("RequestActionWithData")[0].parameters.find("105"), std::string::npos);
}

TEST_F(SignInTest, ACancelledAttemptSendsNothingToTheDialog) {
    // The service keeps its answer back, so Cancel surely comes first.
    AttemptWithTheAnswerHeld();
    m_harness.Login()->EndLogin();
    // The late answer: without a dialog it raises the offline alert instead.
    bool success = false, exists = false, third = false;
    EXPECT_EQ(m_harness.Login()->OnGetDispatcherUserAccountReply(&success, &exists, &third), S_OK);
    EXPECT_TRUE(m_harness.WaitForCall("RequestActionWithData", "\"AccountManager\""));
    EXPECT_TRUE(NoFurtherResult());
}

// The account information may settle an attempt before the service's
// answer to it arrives; that late answer starts no second check.
TEST_F(SignInTest, AnAnswerAfterTheAccountInformationSettledTheAttemptChangesNothing) {
    AttemptWithTheAnswerHeld();
    // Published again while the attempt waits for its answer.
    ASSERT_EQ(m_harness.Command("account bob secret"), "ok");
    const Result result = WaitForResult();
    EXPECT_EQ(result.succeeded, 1u);
    ASSERT_TRUE(m_harness.Login()->IsSignedOn());

    ASSERT_EQ(m_harness.Command("account-reply-hold off"), "ok");
    // A marker behind the answer: once the object took it, it took the answer.
    const std::string marker = R"(save-value {"path":["Framework","LoginInformation",")" + m_windowsUser +
                               R"("],"name":"CurrentUsername","values":["marker"]})";
    ASSERT_EQ(m_harness.Command(marker), "ok");
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        CStringW name, ignored;
        m_harness.Login()->GetPluginUsernameAndPassword(name, ignored);
        return name.Str() == u"marker";
    }));
    EXPECT_TRUE(m_harness.Login()->IsSignedOn());
    EXPECT_TRUE(NoFurtherResult());
    EXPECT_TRUE(m_harness.Calls("DataDeleteValue").empty()) << "nobody signed the user off";
}

// The service deletes the account's values one by one; the user is signed
// off once.
TEST_F(SignInTest, RemovingTheAccountSignsOffOnce) {
    SignInWithRememberMe();
    ASSERT_EQ(m_harness.Command("remove-account bob"), "ok");
    EXPECT_TRUE(qv::test::WaitUntil([&] { return !m_harness.Login()->IsSignedOn(); }));
    // A marker behind both deletions: once the object saw it, it saw them.
    ASSERT_EQ(m_harness.Command("account-hash carol x"), "ok");
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        CStringW name, ignored;
        m_harness.Login()->GetPluginUsernameAndPassword(name, ignored);
        return name.Str() == u"carol";
    }));
    std::size_t signOffs = 0;
    for (const auto& call : m_harness.Calls("DataDeleteValue")) {
        signOffs += call.parameters.find("\"IsSignedOn\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(signOffs, 1u);
}

TEST_F(SignInTest, ARememberedSignInSurvivesARestartAndARepublishedHash) {
    SignInWithRememberMe();
    m_harness.StopTray();

    m_harness.StartTray();
    ASSERT_TRUE(qv::test::WaitUntil([&] { return m_harness.Login()->IsSignedOn(); }));
    CStringW user, password;
    m_harness.Login()->GetPluginUsernameAndPassword(user, password);
    EXPECT_EQ(user.Str(), u"bob");
    EXPECT_EQ(password.Str(), u"secret");

    // The service publishes the same account again: still signed on, and the
    // remembered credentials stay.
    const std::size_t deletionsBefore = m_harness.Calls("DataDeleteValues").size();
    ASSERT_EQ(m_harness.Command("account bob secret"), "ok");
    ASSERT_EQ(m_harness.Command("ping"), "ok");
    // A marker behind the re-publication: once the object saw it, it saw the hash too.
    ASSERT_EQ(m_harness.Command("account-hash carol x"), "ok");
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        CStringW name, ignored;
        m_harness.Login()->GetPluginUsernameAndPassword(name, ignored);
        return name.Str() == u"carol";
    }));
    EXPECT_EQ(m_harness.Calls("DataDeleteValues").size(), deletionsBefore + 1)
        << "only the switch to another account clears the stored credentials";
}

TEST_F(SignInTest, AChangedPasswordWhileSignedOnSignsOff) {
    SignInWithRememberMe();
    ASSERT_EQ(m_harness.Command("account bob changed"), "ok");
    EXPECT_TRUE(qv::test::WaitUntil([&] { return !m_harness.Login()->IsSignedOn(); }));
    EXPECT_TRUE(m_harness.WaitForCall("DataDeleteValues", "\"RememberMe\""));
}

TEST_F(SignInTest, TheToolbarsPlainTextCredentialsSignInAndAreDeleted) {
    // The toolbar's values wait in the repository when the tray starts.
    ASSERT_EQ(m_harness.Command("account bob secret"), "ok");
    const std::string path = R"(["Framework","LoginInformation","Toolbar",")" + m_windowsUser + R"("])";
    for (const auto& [name, value] : {std::pair{"PlaintextUsername", "bob"}, std::pair{"PlaintextPassword", "secret"},
                                      std::pair{"Login", "true"}}) {
        ASSERT_EQ(m_harness.Command(std::string(R"(save-value {"path":)") + path + R"(,"name":")" + name +
                                    R"(","values":[")" + value + R"("]})"),
                  "ok");
    }
    m_harness.StartTray();
    ASSERT_TRUE(qv::test::WaitUntil([&] { return m_harness.Login()->IsSignedOn(); }));
    ASSERT_TRUE(m_harness.WaitForCall("DataDeleteValues", "\"PlaintextPassword\""));
    const auto deletions = m_harness.Calls("DataDeleteValues");
    bool toolbarDeleted = false;
    for (const auto& call : deletions) {
        toolbarDeleted |= call.parameters.find("\"Toolbar\"") != std::string::npos &&
                          call.parameters.find("\"PlaintextUsername\"") != std::string::npos &&
                          call.parameters.find("\"Login\"") != std::string::npos;
    }
    EXPECT_TRUE(toolbarDeleted);
}

}  // namespace
