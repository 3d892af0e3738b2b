// The main window's notification-area icon on the manual clock: its calls
// through the notification-area model with failures injected and shell
// restarts, the retries of a refused change, and the animation's frames and
// tooltips as the head long operation changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "capturing_interop.h"
#include "core/long_operation_handler.h"
#include "long_operation_support.h"
#include "core/tray_process_state.h"
#include "main_dialog_fixture.h"
#include "tray_icon_support.h"
#include "win/clock.h"
#include "win/shellapi.h"
#include "win/utf.h"

namespace qvtraytest {
namespace {

using Handler = qv::test::LongOperationHandler;

// Any message besides the three gives "OTHER", so an unexpected call shows up in a compared list
// instead of vanishing.
const char* MessageName(DWORD message) {
    switch (message) {
    case NIM_ADD:
        return "ADD";
    case NIM_MODIFY:
        return "MODIFY";
    case NIM_DELETE:
        return "DELETE";
    default:
        return "OTHER";
    }
}

// "ADD ok" or "MODIFY fail 1460".
std::string Describe(const qv::shell::NotifyIconCall& call) {
    std::string text = MessageName(call.message);
    if (call.result) return text + " ok";
    return text + " fail " + std::to_string(call.error);
}

// Keeps the order of the calls, so comparing the result with a list checks their sequence and
// their number at once.
std::vector<std::string> Describe(const std::vector<qv::shell::NotifyIconCall>& calls) {
    std::vector<std::string> lines;
    for (const auto& call : calls) lines.push_back(Describe(call));
    return lines;
}

// Window, message loop and queue belong to the test thread, and time stands still until a test
// moves m_clock. A timer therefore fires only after an Advance, and its message is handled only in
// the Drain that follows; the notification-area model logs the calls this leads to.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What an earlier test left in process-wide state goes first. Clearing the refused timer
        // calls here makes the check at the end of TearDown speak of this test alone.
        qv::messages::ClearRefusedTimerCalls();
        qv::shell::ResetNotificationArea();
        qv::tray::ResetProcessState();
        qv::tray::RegisterTrayTemplates();
        m_module.Init(nullptr, nullptr);
        m_module.AddMessageLoop(&m_loop);
        ASSERT_EQ(Handler::CreateInstance(&m_handler), S_OK);
        // The fixture's own reference. TearDown expects its Release to give 0, so a reference
        // still held elsewhere fails the test.
        m_handler->AddRef();
        ASSERT_EQ(m_handler->Attach(static_cast<IQVInterop*>(&m_interop), u"local", u"TrayLongOperationHandler_1"),
                  S_OK);
        ASSERT_EQ(m_handler->Start(), S_OK);
    }

    void TearDown() override {
        // The window goes while the handler still lives, since DeleteDialog writes to the handler.
        // The handler is then stopped, uninitialized and released, and the queue is emptied of
        // what they posted before the loop is removed.
        DeleteDialog();
        m_handler->Stop();
        m_handler->Uninitialize();
        EXPECT_EQ(m_handler->Release(), 0u);
        Drain();
        m_module.RemoveMessageLoop();
        qv::tray::ResetProcessState();
        EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
    }

    // The window made with the notification area as it is now; its add and
    // immediate retries are logged from here on.
    void MakeDialog() {
        // The old window goes before the log is cleared, so its "DELETE ok" does not appear among
        // the new window's calls.
        DeleteDialog();
        qv::shell::ClearNotifyIconCalls();
        m_dialog = new ScriptedMainDialog(nullptr, &m_module);
        ASSERT_NE(m_dialog->Create(nullptr), nullptr);
        // Can be set only now, because the window handle exists after Create. From here on the
        // handler has a window to tell about changes of the head operation.
        m_handler->window = m_dialog->m_hWnd;
    }

    void DeleteDialog() {
        if (m_dialog == nullptr) return;
        // The handler forgets the window before it is destroyed, so it does not keep a dead
        // handle. Calling this with no dialog does nothing, which lets MakeDialog and TearDown
        // both call it freely.
        m_handler->window = nullptr;
        // A window that is already gone is not destroyed twice; the object is deleted either way.
        if (::IsWindow(m_dialog->m_hWnd)) m_dialog->DestroyWindow();
        delete m_dialog;
        m_dialog = nullptr;
    }

    std::vector<UINT> Drain() { return DrainQueue(); }

    // Advances in steps, serving the queue after each.
    void Pass(DWORD milliseconds, DWORD step = 100) {
        // Makes whole steps only: 2400 in steps of 300 are eight, and a remainder would round up
        // to one more. Steps no longer than a timer's period let each of its ticks be handled in
        // turn.
        for (DWORD passed = 0; passed < milliseconds; passed += step) {
            m_clock.Advance(step);
            Drain();
        }
    }

    std::vector<std::string> TakeCalls() {
        const auto calls = Describe(qv::shell::NotifyIconCalls());
        // Taking the calls also empties the log, so the next check covers only what happened after
        // this one.
        qv::shell::ClearNotifyIconCalls();
        return calls;
    }

    // The head long operation as the service publishes it.
    void Publish(const char16_t* provider, const char16_t* tooltip, INT state, INT token) {
        qvidl_framework::QVLongOperation operation;
        operation.providerId = provider;
        operation.name = u"Operation";
        operation.state = state;
        operation.creationTime = 100;
        operation.trayTooltip = tooltip;
        auto packages = qv::test::LongOperationPackages(u"Op", operation, token);
        bool initial = false;
        ASSERT_EQ(m_handler->DataValuesUpdate(&packages, &initial), S_OK);
        Drain();
    }

    // Serves the queue as well, so the message has been handled when this returns.
    void Post(UINT message, WPARAM wParam = 0) {
        m_dialog->PostMessage(message, wParam, 0);
        Drain();
    }

    qv::test::TempMachineRoot m_root;
    qv::clock::ManualClock m_clock;
    qv::test::CapturingInterop m_interop;
    Handler* m_handler = nullptr;
    CAppModule m_module;
    CMessageLoop m_loop;
    ScriptedMainDialog* m_dialog = nullptr;
};

TEST_F(TrayIconTest, AddingTheIconThroughTheNotificationArea) {
    struct Case {
        const char* name;
        int failures;  // injected for the next calls
        DWORD error;
        // True makes the model carry out the call although it reports failure, as when the shell
        // answers too late.
        bool takeEffect;
        bool shellRunning;
        std::vector<std::string> calls;  // from the window's creation
        bool installed;
    };
    // Five pairs of ADD and MODIFY and one last ADD, eleven refused calls in all. Each failed add
    // is followed by a change, which would succeed if the shell had taken the icon after all.
    const std::vector<std::string> shellDown = {"ADD fail 2",    "MODIFY fail 2", "ADD fail 2",    "MODIFY fail 2",
                                                "ADD fail 2",    "MODIFY fail 2", "ADD fail 2",    "MODIFY fail 2",
                                                "ADD fail 2",    "MODIFY fail 2", "ADD fail 2"};
    const Case cases[] = {
        {"the shell takes the add", 0, 0, false, true, {"ADD ok"}, true},
        // The shell has the icon: it counts as installed and goes at exit.
        {"a late shell took the add", 1, ERROR_TIMEOUT, true, true, {"ADD fail 1460", "MODIFY ok"}, true},
        {"a refused add is tried again", 2, ERROR_TIMEOUT, false, true, {"ADD fail 1460", "MODIFY fail 1460", "ADD ok"},
         true},
        {"a shell that does not run: five attempts", 0, 0, false, false, shellDown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::shell::ResetNotificationArea();
        qv::shell::SetShellRunning(c.shellRunning);
        // Failures are used up call by call. With two of them the first ADD and its MODIFY fail
        // and the second ADD is taken; with one that takes effect, the MODIFY already finds the
        // icon.
        if (c.failures > 0) qv::shell::InjectNotifyIconFailures(c.failures, c.error, c.takeEffect);
        {
            // Creating the window sleeps between attempts, and the sleeping test thread cannot
            // move the manual clock itself. The driver's thread does it, 2000 ms at a time. The
            // scope ends it before Pass, which must be alone in moving the time.
            const SleepDriver sleeps(m_clock, 2000);
            MakeDialog();
        }
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(m_dialog->IsIconInstalled(), c.installed);
        if (!c.installed) {
            // The minute's retry adds it once the shell runs.
            qv::shell::SetShellRunning(true);
            // Sixty steps of a second reach the retry exactly, and the single "ADD ok" shows that
            // it succeeds at once and is not repeated.
            Pass(60000, 1000);
            EXPECT_EQ(TakeCalls(), std::vector<std::string>{"ADD ok"});
        }
        // Destroying the window must delete the icon, also where the add was reported as failed
        // but had taken effect.
        DeleteDialog();
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{"DELETE ok"});
        EXPECT_TRUE(qv::shell::NotifyIcons().empty()) << "no icon is left behind";
    }
}

TEST_F(TrayIconTest, AShellRestartBringsTheIconBackOnce) {
    struct Case {
        const char* name;
        // With the shell down the window gives up adding for the moment, so the restart and the
        // minute's retry could both bring the icon back.
        bool shellDownAtStart;  // the minute's retry is pending at the restart
        bool animating;
    };
    const Case cases[] = {
        {"an installed icon", false, false},
        {"the minute's retry pending", true, false},
        {"while the icon animates", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::shell::ResetNotificationArea();
        qv::shell::SetShellRunning(!c.shellDownAtStart);
        {
            const SleepDriver sleeps(m_clock, 2000);
            MakeDialog();
        }
        if (c.animating) Post(QV_WM_STARTANIMATION);
        qv::shell::ClearNotifyIconCalls();
        ASSERT_TRUE(qv::shell::RestartShell());
        Drain();
        // Goes a second past the minute, so a retry still pending after the restart would show as
        // a second "ADD ok" or as a failed call.
        Pass(61000, 1000);
        const auto calls = TakeCalls();
        // Failed calls are ruled out as well: a second add for an icon that is already there would
        // be a mistake even if it were refused.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ADD ok"), 1);
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                      return call.find("fail") != std::string::npos;
                  }),
                  0);
        ASSERT_EQ(qv::shell::NotifyIcons().size(), 1u);
        EXPECT_EQ(qv::shell::NotifyIcons()[0].window, m_dialog->m_hWnd);
        DeleteDialog();
        EXPECT_TRUE(qv::shell::NotifyIcons().empty());
    }
}

TEST_F(TrayIconTest, ARefusedChangeIsRetriedFiveToThirtySecondsLater) {
    MakeDialog();
    qv::shell::ClearNotifyIconCalls();
    // The change and seven retries are refused; the eighth retry is taken.
    qv::shell::InjectNotifyIconFailures(8, ERROR_TIMEOUT);
    // The retry times below are counted from here, the moment of the first refused change.
    const ULONGLONG start = m_clock.TickCount();
    Post(QV_WM_UPDATESYSTEMSTATE, 1);
    EXPECT_TRUE(m_dialog->IsModifyRetryPending());
    // While a retry waits no other change is tried; the retry shows the latest state.
    Post(QV_WM_UPDATESYSTEMSTATE, 2);
    std::vector<ULONGLONG> seconds;
    // Call 0 is the refused change itself, made at once and not a retry, so counting starts behind
    // it. The second state adds no call of its own.
    std::size_t seen = 1;
    // The last retry comes at 165 seconds. Going on to 200 leaves 35 more, longer than the
    // greatest delay of 30, so a retry that should not follow would be seen.
    for (int second = 1; second <= 200; ++second) {
        m_clock.Advance(1000);
        Drain();
        const auto calls = qv::shell::NotifyIconCalls();
        // Each new call is noted with its second. The delays add up: 5, then 5+10=15, 15+15=30,
        // 30+20=50, 50+25=75, and from there 30 at a time to 105, 135 and 165.
        for (; seen < calls.size(); ++seen) seconds.push_back((m_clock.TickCount() - start) / 1000);
    }
    // 5, 10, 15, 20, 25, 30 and then always 30 seconds apart.
    EXPECT_EQ(seconds, (std::vector<ULONGLONG>{5, 15, 30, 50, 75, 105, 135, 165}));
    const auto calls = qv::shell::NotifyIconCalls();
    // The first change and eight retries. The last call carries the icon for state 2, not for the
    // state 1 that was refused, and success clears both the pending retry and its count.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_TRUE(calls.back().result);
    EXPECT_EQ(calls.back().icon, m_dialog->StateIcon(2002));
    EXPECT_FALSE(m_dialog->IsModifyRetryPending());
    EXPECT_EQ(m_dialog->ModifyRetryCount(), 0);
}

TEST_F(TrayIconTest, AnimationFramesAndTooltipsByProvider) {
    struct Case {
        const char* name;
        const char16_t* provider;  // null: no long operation, the installation animates
        const char16_t* tooltip;
        bool updating;
        // What is expected after the product's tooltip, with the line break included.
        std::u16string line;
    };
    const std::u16string longTooltip(200, u'x');
    const Case cases[] = {
        {"a scan", u"antimalware", u"", false, u"\nScanning"},
        {"a clean-up", u"cleanup", u"", false, u"\nCleaning"},
        {"definitions", u"DefUpdateManager", u"", false, u"\nUpdating"},
        {"the licence", u"LicenseManager", u"", false, u"\nChecking for updates"},
        {"any other provider", u"Vault", u"", false, u"\nInstalling"},
        {"the operation's own tooltip", u"antimalware", u"Scanning C:", false, u"\nScanning C:"},
        {"an installation", nullptr, u"", false, u"\nInstalling"},
        {"an update", nullptr, u"", true, u"\nUpdating"},
        {"a tooltip past 127 units", u"cleanup", longTooltip.c_str(), false, u"\n" + longTooltip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::shell::ResetNotificationArea();
        MakeDialog();
        // Each case publishes token 0 again after the one before ended with token 1, so the
        // handler is restarted to begin afresh.
        m_handler->Stop();
        ASSERT_EQ(m_handler->Start(), S_OK);
        // Only the two cases without a provider depend on this flag: it decides between
        // "Installing" and "Updating".
        qv::tray::ProcessState().updateInstalling.store(c.updating);
        qv::shell::ClearNotifyIconCalls();
        // The operation's state (or the installation) starts and ends the animation.
        const auto drive = [&](INT state, INT token) {
            if (c.provider != nullptr) {
                Publish(c.provider, c.tooltip, state, token);
                return;
            }
            // Without a provider the state is only a switch: 1 starts the installation's
            // animation, anything else stops it.
            if (state == 1) {
                m_dialog->StartInstallationAnimation();
            } else {
                m_dialog->StopInstallationAnimation();
            }
            Drain();
        };
        drive(1, 0);
        EXPECT_TRUE(m_dialog->IsAnimating());
        Pass(2400, 300);
        // The shell's tip field holds 128 units with the closing zero, so 127 remain. With 200
        // times "x" the product's text and the line break stay whole and the end of the x's is cut
        // off.
        const std::u16string tip = (m_dialog->ProductTooltip() + c.line).substr(0, 127);
        const auto calls = qv::shell::NotifyIconCalls();
        // The first step at once, then one each 300 ms; the frames turn round.
        ASSERT_EQ(calls.size(), 9u);
        for (std::size_t step = 0; step < calls.size(); ++step) {
            EXPECT_EQ(calls[step].message, NIM_MODIFY);
            // The frames are icons 2011 to 2018. Step 0 shows 2012, step 6 shows 2018, step 7
            // wraps round to 2011 and step 8 is at 2012 again.
            EXPECT_EQ(calls[step].icon, m_dialog->StateIcon(2011 + static_cast<INT>((step + 1) % 8))) << step;
            EXPECT_EQ(calls[step].tip, tip) << step;
        }

        // The end stops the animation and its timer.
        qv::shell::ClearNotifyIconCalls();
        drive(4, 1);
        EXPECT_FALSE(m_dialog->IsAnimating());
        // Three periods of 300 ms pass at once; a timer still alive would put a WM_TIMER in the
        // queue.
        const auto taken = [&] {
            m_clock.Advance(900);
            return Drain();
        }();
        EXPECT_EQ(std::count(taken.begin(), taken.end(), static_cast<UINT>(WM_TIMER)), 0);
        const auto last = qv::shell::NotifyIconCalls();
        // One change suffices to bring back both the state's icon and the plain tooltip.
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0].icon, m_dialog->StateIcon(2005));
        EXPECT_EQ(last[0].tip, m_dialog->ProductTooltip());
    }
}

TEST_F(TrayIconTest, APausedOperationHoldsItsFrameAndTheStateShowsAfterTheAnimation) {
    MakeDialog();
    Publish(u"antimalware", u"", 1, 0);
    Pass(600, 300);
    // Two ticks of 300 ms have moved the animation on, so this frame is not simply the first one.
    const INT frame = m_dialog->AnimationFrame();
    Publish(u"antimalware", u"", 3, 1);
    // A service state arriving meanwhile waits for the animation's end.
    Post(QV_WM_UPDATESYSTEMSTATE, 2);
    qv::shell::ClearNotifyIconCalls();
    // Five periods without a single call: the paused operation stops the frames, and the state
    // posted before stays unseen.
    Pass(1500, 300);
    EXPECT_TRUE(qv::shell::NotifyIconCalls().empty());
    EXPECT_EQ(m_dialog->AnimationFrame(), frame);
    // An installation starts no animation of its own while an operation is paused.
    Post(QV_WM_STOPANIMATION);
    m_dialog->StartInstallationAnimation();
    Drain();
    EXPECT_FALSE(m_dialog->IsAnimating());
    const auto calls = qv::shell::NotifyIconCalls();
    // The one call comes from stopping the animation and shows the state 2 that had waited. The
    // installation's start adds none, since it must give way to the paused operation.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].icon, m_dialog->StateIcon(2002));

    // State 2 sets the animation going again, so state 1 is not the only one that animates.
    Publish(u"antimalware", u"", 2, 2);
    EXPECT_TRUE(m_dialog->IsAnimating());
    EXPECT_EQ(m_dialog->LongOperationState(), 2);
    // Nor does the end of an installation stop an operation's animation.
    m_dialog->StopInstallationAnimation();
    Drain();
    EXPECT_TRUE(m_dialog->IsAnimating());
}

// The service's worker changes the head while the main thread animates: each
// step reads a whole copy, one tooltip or the other, never a mix.
TEST_F(TrayIconTest, TheAnimationReadsTheHeadWhileTheServiceChangesIt) {
    MakeDialog();
    Publish(u"antimalware", u"first", 1, 0);
    ASSERT_TRUE(m_dialog->IsAnimating());
    qv::shell::ClearNotifyIconCalls();
    // The thread calls the handler directly and not through Publish, which would also serve the
    // queue; only the test thread may do that for the window.
    std::thread service([&] {
        for (INT token = 1; token < 200; ++token) {
            qvidl_framework::QVLongOperation operation;
            operation.providerId = u"antimalware";
            operation.name = u"Operation";
            operation.state = 1;
            operation.creationTime = 100;
            // Odd tokens carry "second", even ones "first", so each update changes the text and a
            // torn read would match neither.
            operation.trayTooltip = token % 2 ? u"second" : u"first";
            auto packages = qv::test::LongOperationPackages(u"Op", operation, token);
            bool initial = false;
            m_handler->DataValuesUpdate(&packages, &initial);
        }
    });
    for (int step = 0; step < 40; ++step) {
        m_clock.Advance(300);
        Drain();
    }
    // The thread uses locals of this test by reference, so it must end first. The Drain after it
    // handles what its last updates posted before the calls are read.
    service.join();
    Drain();
    const auto calls = qv::shell::NotifyIconCalls();
    ASSERT_GE(calls.size(), 40u);
    for (const auto& call : calls) {
        EXPECT_TRUE(call.tip == m_dialog->ProductTooltip() + u"\nfirst" ||
                    call.tip == m_dialog->ProductTooltip() + u"\nsecond")
            << qv::ToUtf8(call.tip);
    }
}

TEST_F(TrayIconTest, TheAnimationTimerEndsWhenItFindsNoAnimation) {
    MakeDialog();
    // The timer is set by hand, with no animation behind it. Its first tick finds that out and
    // ends it, so ten further periods bring no message.
    m_dialog->SetTimer(CQVTrayMainDialog::kAnimationTimer, 300);
    m_clock.Advance(300);
    auto taken = Drain();
    EXPECT_EQ(std::count(taken.begin(), taken.end(), static_cast<UINT>(WM_TIMER)), 1);
    m_clock.Advance(3000);
    taken = Drain();
    EXPECT_EQ(std::count(taken.begin(), taken.end(), static_cast<UINT>(WM_TIMER)), 0);
}

// The shell took an add it answered as failed: a change it takes counts as
// installed, so the animation stops adding and the icon goes at exit.
TEST_F(TrayIconTest, AnIconTheShellTookIsNotAddedAgainByTheAnimation) {
    qv::shell::SetShellRunning(false);
    {
        const SleepDriver sleeps(m_clock, 2000);
        MakeDialog();
    }
    ASSERT_FALSE(m_dialog->IsIconInstalled());
    qv::shell::SetShellRunning(true);
    qv::shell::ClearNotifyIconCalls();
    // The next call is answered as failed although the model takes it: the animation's ADD reports
    // 1460 while the icon is there.
    qv::shell::InjectNotifyIconFailures(1, ERROR_TIMEOUT, true);
    Post(QV_WM_STARTANIMATION);
    Pass(900, 300);
    // The first step tries the add, and the change that follows succeeds. The 900 ms then give
    // three ticks, each a plain MODIFY, because the icon now counts as installed.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ADD fail 1460", "MODIFY ok", "MODIFY ok", "MODIFY ok",
                                                     "MODIFY ok"}));
    EXPECT_TRUE(m_dialog->IsIconInstalled());
    // The minute's retry finds the icon there.
    Post(QV_WM_STOPANIMATION);
    Pass(60000, 1000);
    // Stopping the animation and passing the minute together give one change and no further add.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"MODIFY ok"});
    DeleteDialog();
    EXPECT_TRUE(qv::shell::NotifyIcons().empty());
}

}  // namespace
}  // namespace qvtraytest
