// The main window without a service: its creation and destruction, its
// icon, and the timers that only the main thread arms, on the manual clock
// and with setters called from another thread.
#include <string>
#include <thread>

#include "core/tray_process_state.h"
#include "alert_modal_capture.h"
#include "main_dialog_fixture.h"
#include "tray_icon_support.h"
#include "ui/progress_dialog.h"
#include "win/clock.h"
#include "win/detail/window_picture.h"
#include "win/gdi.h"
#include "win/shellapi.h"

namespace qvtraytest {
namespace {

// Gives each test a created main window without a service and takes it down again. After the
// window is gone, tear-down checks that no timer call and no window destruction was refused, so a
// call from the wrong thread fails a test that does not look for it itself.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These records are shared by the process. They are emptied before the window is made, so
        // what tear-down finds was caused by this test.
        Seen().Clear();
        qv::messages::ClearRefusedTimerCalls();
        qv::ui::ClearRefusedDestroyCalls();
        qv::ui::ClearMessageBoxCalls();
        qv::shell::ResetNotificationArea();
        // Create builds the window from a registered template, so the templates have to be in
        // place first.
        qv::tray::RegisterTrayTemplates();
        m_module.Init(nullptr, nullptr);
        // The module keeps its message loops by thread, so the loop is added on the thread that
        // creates the window, and before the window exists.
        m_module.AddMessageLoop(&m_loop);
        m_dialog = new ScriptedMainDialog(nullptr, &m_module);
        ASSERT_NE(m_dialog->Create(nullptr), nullptr);
    }

    void TearDown() override {
        // The window goes first, then the messages it left are handled, and only then is the loop
        // removed. The refusal checks come last so that they cover the destruction too.
        DeleteDialog();
        Drain();
        m_module.RemoveMessageLoop();
        EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
        EXPECT_TRUE(qv::ui::RefusedDestroyCalls().empty());
    }

    // Can run twice, once in a test and again in tear-down; the null pointer makes the second call
    // do nothing. The window is destroyed before its object is deleted, and the IsWindow check
    // covers tests that have already destroyed it.
    void DeleteDialog() {
        if (m_dialog == nullptr) return;
        if (::IsWindow(m_dialog->m_hWnd)) m_dialog->DestroyWindow();
        delete m_dialog;
        m_dialog = nullptr;
    }

    // Returns the ids of the messages it took, for Took to search. Each call reports only what was
    // waiting since the one before.
    std::vector<UINT> Drain() { return DrainQueue(); }

    static bool Took(const std::vector<UINT>& taken, UINT message) {
        return std::find(taken.begin(), taken.end(), message) != taken.end();
    }

    static void OnOtherThread(const std::function<void()>& work) {
        std::thread thread(work);
        // Waits for the work to finish, so its posted messages are in the main thread's queue on
        // return and the variables captured by reference are still alive while it runs.
        thread.join();
    }

    qv::test::TempMachineRoot m_root;
    qv::clock::ManualClock m_clock;
    CAppModule m_module;
    CMessageLoop m_loop;
    // Owned by the fixture and freed by DeleteDialog. A test may delete it and put a new object
    // here, which tear-down then cleans up.
    ScriptedMainDialog* m_dialog = nullptr;
};

TEST_F(MainWindowTest, InitialisationInstallsTheIconAndStaysHidden) {
    EXPECT_EQ(qv::ui::WindowText(m_dialog->m_hWnd), u"QVTrayMainDialog");
    EXPECT_FALSE(m_dialog->IsWindowVisible());
    EXPECT_EQ(m_dialog->TaskbarCreatedMessage(), ::RegisterWindowMessageW(u"TaskbarCreated"));
    EXPECT_EQ(m_dialog->DefaultMenuCommand(), CQVTrayMainDialog::kOpenUserInterface);
    EXPECT_EQ(m_dialog->StateIconId(), 2005);
    EXPECT_EQ(m_dialog->ProductTooltip(), u"Quorvel Security");
    ASSERT_NE(m_dialog->BigIcon(), nullptr) << "ProductResources.dll beside the test";
    EXPECT_EQ(m_dialog->GetIcon(TRUE), m_dialog->BigIcon());
    // The small icon is the same handle as the state icon, and the notification area shows that
    // handle as well, as checked below.
    EXPECT_EQ(m_dialog->GetIcon(FALSE), m_dialog->StateIcon(2005));
    for (INT id : {2005, 2003, 2002, 2011, 2018}) EXPECT_NE(m_dialog->StateIcon(id), nullptr) << id;

    const auto icons = qv::shell::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, m_dialog->m_hWnd);
    EXPECT_EQ(icons[0].id, 202u);
    EXPECT_EQ(icons[0].tip, u"Quorvel Security");
    EXPECT_EQ(icons[0].icon, m_dialog->StateIcon(2005));
    EXPECT_EQ(icons[0].callbackMessage, m_dialog->CallbackMessage());
    const auto calls = qv::shell::NotifyIconCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().size, 952u);
}

TEST_F(MainWindowTest, AShellRestartBringsTheIconBack) {
    ASSERT_TRUE(qv::shell::RestartShell());
    EXPECT_TRUE(qv::shell::NotifyIcons().empty());
    // The icon is not back until the window has handled the shell's announcement from its queue,
    // which is why the area is still empty just before this.
    Drain();
    const auto icons = qv::shell::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, m_dialog->m_hWnd);
}

TEST_F(MainWindowTest, AnIconTheShellRefusesIsTriedAgainAMinuteLater) {
    // The fixture's window already has its icon. A new window has to be created while the shell is
    // down to see its installation fail.
    DeleteDialog();
    qv::shell::SetShellRunning(false);
    m_dialog = new ScriptedMainDialog(nullptr, &m_module);
    {
        // Five attempts two seconds apart come first.
        const SleepDriver sleeps(m_clock, 2000);
        ASSERT_NE(m_dialog->Create(nullptr), nullptr);
    }
    EXPECT_FALSE(m_dialog->IsIconInstalled());
    qv::shell::SetShellRunning(true);
    // One millisecond short of a minute: nothing is tried yet, although the shell is running
    // again. The next step completes 59999 + 1 = 60000 and brings the retry message.
    m_clock.Advance(59999);
    Drain();
    EXPECT_TRUE(qv::shell::NotifyIcons().empty());
    m_clock.Advance(1);
    const auto taken = Drain();
    EXPECT_TRUE(Took(taken, QV_WM_INSTALLICON));
    EXPECT_EQ(qv::shell::NotifyIcons().size(), 1u);
}

TEST_F(MainWindowTest, DestructionRemovesTheIconEvenAfterTheWindowIsGone) {
    ASSERT_EQ(qv::shell::NotifyIcons().size(), 1u);
    m_dialog->DestroyWindow();
    // Destroying the window leaves the icon in the area; deleting the object is what removes it.
    EXPECT_EQ(qv::shell::NotifyIcons().size(), 1u);
    DeleteDialog();
    EXPECT_TRUE(qv::shell::NotifyIcons().empty());
}

TEST_F(MainWindowTest, TheProcessWideWindowIsPublishedOnlyWhenCreated) {
    // The fixture's own window is not the published one, so two main windows exist from here until
    // DestroyMainDialog.
    ASSERT_TRUE(CreateMainDialog(nullptr, &m_module));
    CQVTrayMainDialog* made = CQVTrayMainDialog::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(::IsWindow(made->m_hWnd));
    ASSERT_NE(CQVTrayMainDialog::ProgressDialog(), nullptr);
    EXPECT_FALSE(CQVTrayMainDialog::ProgressDialog()->IsWindowVisible());
    EXPECT_TRUE(DestroyMainDialog());
    EXPECT_EQ(CQVTrayMainDialog::Instance(), nullptr);
    EXPECT_EQ(CQVTrayMainDialog::ProgressDialog(), nullptr);
    EXPECT_EQ(qv::shell::NotifyIcons().size(), 1u);  // the fixture's own window

    // A template whose control cannot be made: the window is never created.
    qv::ui::DialogTemplate saved;
    // Templates are shared by the process, so the good one is kept and put back right after the
    // failed attempt. Later tests would otherwise fail to create their window.
    ASSERT_TRUE(qv::ui::FindDialogTemplate(129, &saved));
    qv::ui::DialogTemplate broken = saved;
    // The class is not registered, so this control cannot be made, and creation of the whole
    // dialog fails with it.
    broken.controls.push_back(qv::ui::DialogControl{u"NoSuchClass", u"", 1003, WS_VISIBLE, 0, 0, 0, 10, 10});
    qv::ui::RegisterDialogTemplate(broken);
    EXPECT_FALSE(CreateMainDialog(nullptr, &m_module));
    qv::ui::RegisterDialogTemplate(saved);
    EXPECT_EQ(CQVTrayMainDialog::Instance(), nullptr);
    EXPECT_EQ(CQVTrayMainDialog::ProgressDialog(), nullptr);
    // Succeeds although the failed attempt left nothing to destroy, so a caller may clean up
    // without first asking whether creation worked.
    EXPECT_TRUE(DestroyMainDialog());
    // The next attempt starts afresh.
    ASSERT_TRUE(CreateMainDialog(nullptr, &m_module));
    EXPECT_TRUE(DestroyMainDialog());
}

// There is no service here, so the answer TRUE is the one visible result.
TEST_F(MainWindowTest, PowerEventsOtherThanSuspendAndResumeDoNothingAndAnswerTrue) {
    for (WPARAM event : {0u, 6u, 7u, 10u, 0x8013u}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(m_dialog->SendMessage(WM_POWERBROADCAST, event, 0), TRUE);
    }
}

TEST_F(MainWindowTest, TimerSettersFromAnotherThreadArmOnTheMainThread) {
    OnOtherThread([&] {
        // Called off the main thread, the setters only leave messages for the window. The timer id
        // therefore stays 0 until Drain handles them.
        m_dialog->SetEmergencyMessageTimer(true);
        m_dialog->SetNotificationTimer(1000);
    });
    // Nothing was armed on the caller's thread.
    EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
    EXPECT_EQ(m_dialog->EmergencyTimerId(), 0u);
    Drain();
    EXPECT_EQ(m_dialog->EmergencyTimerId(), CQVTrayMainDialog::kEmergencyTimer);
    EXPECT_FALSE(m_dialog->IsEmergencyAllowed());

    m_clock.Advance(1000);
    auto taken = Drain();
    EXPECT_TRUE(Took(taken, QV_WM_SHOWNOTIFICATIONTOVIEWALERT));
    // The notification timer runs once.
    m_clock.Advance(1000);
    EXPECT_FALSE(Took(Drain(), QV_WM_SHOWNOTIFICATIONTOVIEWALERT));

    // The clock has already moved 1000 + 1000 = 2000 since the timers were armed. This step brings
    // it to one millisecond before the delay ends, where the timer must still be running, and the
    // next one completes it.
    m_clock.Advance(CQVTrayMainDialog::kEmergencyDelay - 2001);
    Drain();
    EXPECT_EQ(m_dialog->EmergencyTimerId(), CQVTrayMainDialog::kEmergencyTimer);
    m_clock.Advance(1);
    Drain();
    EXPECT_EQ(m_dialog->EmergencyTimerId(), 0u);
    EXPECT_TRUE(m_dialog->IsEmergencyAllowed());
}

// The timers are armed on the main thread and stopped from another, so the kill takes effect only
// when the queue is drained.
TEST_F(MainWindowTest, KillingTimersFromAnotherThreadStopsThem) {
    m_dialog->SetEmergencyMessageTimer(true);
    m_dialog->SetNotificationTimer(1000);
    OnOtherThread([&] {
        m_dialog->KillEmergencyMessageTimer();
        m_dialog->KillNotificationTimer();
    });
    Drain();
    EXPECT_EQ(m_dialog->EmergencyTimerId(), 0u);
    // Stopping the timer is not the same as letting it run out: emergency messages stay
    // disallowed, even after the full delay has passed below.
    EXPECT_FALSE(m_dialog->IsEmergencyAllowed());
    m_clock.Advance(CQVTrayMainDialog::kEmergencyDelay);
    const auto taken = Drain();
    EXPECT_FALSE(Took(taken, QV_WM_SHOWNOTIFICATIONTOVIEWALERT));
    EXPECT_FALSE(Took(taken, WM_TIMER));
    EXPECT_FALSE(m_dialog->IsEmergencyAllowed());
}

TEST_F(MainWindowTest, TheEmergencyMessageTravelsAsACopyAndShowsOnceAllowed) {
    qvidl_framework::QVMarketingMessage message;
    message.emergency = true;
    message.textValue = u"Update now";
    OnOtherThread([&] { m_dialog->SetEmergencyMessage(message); });
    // Changed after the setter has returned but before the window handles the message. The stored
    // text must still be the first one, so the copy has to be taken in the call itself.
    message.textValue = u"changed by the sender afterwards";
    const auto stored = Drain();
    EXPECT_TRUE(Took(stored, QV_WM_MAIN_SETEMERGENCYMESSAGE));
    EXPECT_FALSE(Took(stored, QV_WM_SHOWEMERGENCYALERT));  // not allowed yet
    EXPECT_EQ(CStringW(m_dialog->EmergencyMessage().textValue), CStringW(u"Update now"));

    // Running again after a restart: the stored message shows at once.
    OnOtherThread([&] { m_dialog->SetEmergencyMessageTimer(false); });
    const auto allowed = Drain();
    EXPECT_TRUE(Took(allowed, QV_WM_SHOWEMERGENCYALERT));
    EXPECT_TRUE(m_dialog->IsEmergencyAllowed());
    // While allowed, a new message asks to be shown.
    OnOtherThread([&] { m_dialog->SetEmergencyMessage(message); });
    EXPECT_TRUE(Took(Drain(), QV_WM_SHOWEMERGENCYALERT));
}

TEST_F(MainWindowTest, AnEmptyEmergencyMessageIsNeverShownButItsTimerIsCleared) {
    m_dialog->SetEmergencyMessageTimer(true);
    ASSERT_EQ(m_dialog->EmergencyTimerId(), CQVTrayMainDialog::kEmergencyTimer);
    // No message has been stored, so there is nothing to show, but the timer is still stopped and
    // emergency messages become allowed.
    m_dialog->CreateEmergencyAlertDialog();
    EXPECT_EQ(m_dialog->EmergencyTimerId(), 0u);
    EXPECT_TRUE(m_dialog->IsEmergencyAllowed());
    // No message: allowing it posts nothing.
    m_dialog->KillEmergencyMessageTimer();
    m_dialog->SetEmergencyMessageTimer(false);
    EXPECT_FALSE(Took(Drain(), QV_WM_SHOWEMERGENCYALERT));
}

TEST_F(MainWindowTest, AnEmergencyMessageThatCannotBePostedIsFreedBySender) {
    // Only the window goes; the object stays alive, so the setters below run on an object that has
    // nothing to post to.
    m_dialog->DestroyWindow();
    qvidl_framework::QVMarketingMessage message;
    message.textValue = u"never delivered";
    // A leak of the copy fails the sanitizer run.
    bool strayMessage = true;
    // Posting to a null window handle puts the message into the calling thread's own queue. That
    // is why the check for stray messages has to run inside this thread and not after it.
    OnOtherThread([&] {
        m_dialog->SetEmergencyMessage(message);
        m_dialog->SetEmergencyMessageTimer(true);
        m_dialog->SetNotificationTimer(10);
        m_dialog->SetGameMode(true);
        m_dialog->SetGameMode(false);
        // Nothing went to the caller's own queue instead of the window.
        MSG stray{};
        strayMessage = ::PeekMessageW(&stray, nullptr, 0, 0, PM_REMOVE) != FALSE;
    });
    EXPECT_FALSE(strayMessage);
    EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
    EXPECT_FALSE(CQVTrayMainDialog::PostRunMenuItem(m_dialog->m_hWnd, u"AnyItem"));
}

TEST_F(MainWindowTest, GameModeEndingAsksForTheNextAlertOnTheMainThread) {
    RecordingAlertListener* listener = nullptr;
    ASSERT_EQ(RecordingAlertListener::CreateInstance(&listener), S_OK);
    listener->AddRef();
    // Makes the listener known, so the window can find it when game mode ends. It is withdrawn
    // before the reference is released.
    ASSERT_EQ(listener->Publish(), S_OK);
    OnOtherThread([&] {
        // Each value is set twice, but only the change from on to off counts, so a single request
        // for the next alert is expected.
        m_dialog->SetGameMode(true);
        m_dialog->SetGameMode(true);
        m_dialog->SetGameMode(false);
        m_dialog->SetGameMode(false);
    });
    EXPECT_TRUE(Seen().Lines().empty());
    Drain();
    EXPECT_EQ(Seen().Lines(), std::vector<std::string>{"DisplayNextVisibleAlert"});
    // The request came from another thread, yet the listener must be called on the thread that
    // owns the window.
    EXPECT_EQ(listener->displayThread.load(), ::GetCurrentThreadId());
    listener->Unpublish();
    listener->Release();
}

TEST_F(MainWindowTest, IdleStateIsStoredAndPostedToTheProcessWindow) {
    ASSERT_TRUE(CreateMainDialog(nullptr, &m_module));
    // State 1 means the user is idle; 2 clears the flag again. The setter is static and posts to
    // the published window, so the fixture's own window does not take part.
    OnOtherThread([] { CQVTrayMainDialog::SetIdleState(1); });
    EXPECT_TRUE(CQVTrayMainDialog::IsUserIdle());
    EXPECT_TRUE(Took(Drain(), QV_WM_IDLECHANGED));
    OnOtherThread([] { CQVTrayMainDialog::SetIdleState(2); });
    EXPECT_FALSE(CQVTrayMainDialog::IsUserIdle());
    EXPECT_TRUE(DestroyMainDialog());
    // Without a window only the flag changes.
    CQVTrayMainDialog::SetIdleState(1);
    EXPECT_FALSE(Took(Drain(), QV_WM_IDLECHANGED));
    // The flag outlives the windows, so it is put back for later tests.
    CQVTrayMainDialog::SetIdleState(0);
}

TEST_F(MainWindowTest, DoubleClickOpensTheUserInterfaceOrTellsOfTheInstallation) {
    struct Case {
        INT state;
        const char16_t* caption;
    };
    const Case cases[] = {{0, u"Quorvel Security File Not Found"}, {4, u"Quorvel Security"}};
    qv::test::ModalCapture modal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        modal.Clear();
        qv::tray::ProcessState().installationState.store(c.state);
        // Without an update being installed, the double click tries to open the user interface.
        // The caption then follows the installation state, as it does for the menu command.
        ASSERT_TRUE(qv::shell::ClickNotifyIcon(m_dialog->m_hWnd, 202, qv::shell::IconGesture::LeftDoubleClick));
        Drain();
        const auto boxes = modal.Shown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Title(), qv::ToUtf8(c.caption));
    }
    qv::tray::ResetProcessState();
}

// These messages are answered without any other effect; removing a menu item with zero parameters
// is reported as E_FAIL.
TEST_F(MainWindowTest, UnknownTimersAndMessagesAreLeftAlone) {
    EXPECT_EQ(m_dialog->SendMessage(QV_WM_LONGOPERATIONNOACTION), 0);
    EXPECT_EQ(m_dialog->SendMessage(QV_WM_REMOVEMENUITEM, 0, 0), E_FAIL);
    EXPECT_EQ(m_dialog->SendMessage(WM_USERCHANGED), 0);
}

// The window's big and small icon and the notification icon, drawn side by
// side on a picture for a person to look at.
TEST_F(MainWindowTest, IconPicture) {
    ASSERT_NE(m_dialog->BigIcon(), nullptr);
    const HWND canvas = ::CreateWindowExW(0, WC_STATICW, u"", WS_POPUP | WS_VISIBLE, 0, 0, 96, 48, nullptr, nullptr,
                                          nullptr, nullptr);
    ASSERT_NE(canvas, nullptr);
    // Its own painting first, so the icons drawn after it stay.
    ::UpdateWindow(canvas);
    // The icons are drawn straight onto the window, so a later repaint would wipe them out.
    const HDC dc = ::GetDC(canvas);
    const RECT all{0, 0, 96, 48};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // The 32-pixel icon starts at height 8 and the 16-pixel ones at 16, so all three are centred
    // on 24 in a canvas 48 high. Across, they cover 4 to 36, 44 to 60 and 68 to 84 of its 96
    // pixels.
    EXPECT_TRUE(::DrawIconEx(dc, 4, 8, m_dialog->GetIcon(TRUE), 32, 32, 0, nullptr, DI_NORMAL));
    EXPECT_TRUE(::DrawIconEx(dc, 44, 16, m_dialog->GetIcon(FALSE), 16, 16, 0, nullptr, DI_NORMAL));
    EXPECT_TRUE(::DrawIconEx(dc, 68, 16, qv::shell::NotifyIcons().at(0).icon, 16, 16, 0, nullptr, DI_NORMAL));
    ::ReleaseDC(canvas, dc);
    const std::u16string path = qv::ToUtf16(std::string(QV_PICTURE_DIR) + "/main_window_icons.png");
    // Only the saving is checked. The picture is not compared with anything, so a wrong icon shows
    // up only to someone who looks at it.
    EXPECT_TRUE(qv::detail::SaveWindowPicture(canvas, qv::detail::PictureOptions{}, path));
    ::DestroyWindow(canvas);
}

}  // namespace
}  // namespace qvtraytest
