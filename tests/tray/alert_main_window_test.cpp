// The main window's side of alerts on the manual clock: which ready holder
// is shown as a balloon or a modal dialog, what an answer or a close does,
// the reminders of waiting notifications, the emergency message and the
// yes/no box of a menu item.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "alert_modal_capture.h"
#include "alert_test_support.h"
#include "core/alert_holder.h"
#include "dialogs_test_support.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "ui/alert_dialog.h"
#include "ui/balloon_dialog.h"
#include "ui/dialog_base.h"
#include "ui/main_dialog.h"
#include "win/clock.h"
#include "win/gdiplus.h"
#include "win/utf.h"

namespace {

using Listener = CQVIDLObject<qv::test::RecordingListener>;

// Joins a real main dialog to the recording listener: published alerts post messages to the
// dialog's window, and Drain lets the dialog handle them. Time moves only with the manual clock.
class AlertMainWindowTest : public qv::test::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Fixed text metrics keep the dialogs' layout independent of the installed fonts. The
        // previous engine is saved here and restored in TearDown, since the setting is shared by
        // the whole process.
        previousEngine = qv::SetTextEngine(qv::TextEngine::FixedMetrics);
        CQVTrayAlertListener::ResetFirstReminder();
        // The dialog comes before the listener because the listener needs its window handle before
        // it starts.
        dialog = std::make_unique<CQVTrayMainDialog>(&interop, nullptr);
        ASSERT_NE(dialog->Create(nullptr), nullptr);
        ASSERT_EQ(Listener::CreateInstance(&listener), S_OK);
        listener->AddRef();
        listener->window = dialog->m_hWnd;
        ASSERT_EQ(listener->Attach(static_cast<IQVInterop*>(&interop), u"local", u"TrayAlertListener_1"), S_OK);
        ASSERT_EQ(listener->Start(), S_OK);
        // Without this the dialog holds back its notification balloons, as the reminder test shows
        // with its case for an unfinished installation.
        dialog->SetInstallSucceeded(true);
    }
    void TearDown() override {
        // Messages still queued are handled while both dialog and listener exist. After that the
        // dialog goes first, then the listener, whose last reference must be the fixture's.
        Drain();
        dialog->DestroyWindow();
        dialog.reset();
        listener->Stop();
        listener->Uninitialize();
        EXPECT_EQ(listener->Release(), 0u);
        qv::SetTextEngine(previousEngine);
        DialogTest::TearDown();
    }

    void Publish(const char16_t* id, const qvidl_framework::QVAlert& alert) {
        qvidl_framework::DataValue value;
        value.valueName = u"alert";
        value.values.AddTail(CStringW(qv::test::Text(alert).c_str()));
        qvidl_framework::DataValuePackage package;
        for (const char16_t* component : {u"Alerts", u"ImmediatelyVisible", id}) package.path.AddTail(CStringW(component));
        package.dataValues.AddTail(value);
        CQVSerializableList<qvidl_framework::DataValuePackage> packages;
        packages.AddTail(package);
        bool initial = false;
        ASSERT_EQ(listener->DataValuesUpdate(&packages, &initial), S_OK);
    }
    // Returns a borrowed pointer: the reference from FindHolder is given back at once, so the
    // result is valid only while the list still holds the alert.
    CQVTrayAlertHolder* Held(const char16_t* id) {
        std::u16string path = u"Alerts/ImmediatelyVisible/";
        path += id;
        path += u"/";
        CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(path.c_str()));
        if (holder != nullptr) holder->ReleaseHolderRef();  // the list keeps its own
        return holder;
    }
    std::vector<std::string> Methods(std::size_t from = 0) { return interop.Methods(from); }
    std::string Parameters(const std::string& method) { return interop.Parameters(method); }
    // Another thread can take the holder's mutex: nobody kept it.
    static bool MutexFree(CQVTrayAlertHolder* holder) {
        // A thread can take again a mutex it already owns, so a check from the test's own thread
        // would miss a forgotten hold. The new thread takes and releases it itself, and get()
        // waits for the outcome.
        return std::async(std::launch::async, [holder] {
                   const bool taken = holder->WaitForMutex(0);
                   if (taken) holder->ReleaseMutex();
                   return taken;
               }).get();
    }
    bool BalloonShown() const {
        return dialog->Balloon() != nullptr && ::IsWindowVisible(dialog->Balloon()->m_hWnd);
    }
    bool ModalShown() const {
        return dialog->ModalAlertDialog() != nullptr && ::IsWindowVisible(dialog->ModalAlertDialog()->m_hWnd);
    }

    // Declared first, so it is constructed before the members below and destroyed after them, and
    // they never see the real clock.
    qv::clock::ManualClock clock;
    qv::TextEngine previousEngine{};
    qv::test::HostingInterop interop;
    Listener* listener = nullptr;
    std::unique_ptr<CQVTrayMainDialog> dialog;
};

// Type 1 shows as a balloon, types 6 and 7 as a modal dialog. Game mode suppresses either kind
// unless the alert is forced, and a suppressed alert stays in the list without being marked as
// showing.
TEST_F(AlertMainWindowTest, AReadyAlertShowsAsItsKindUnlessGameModeHoldsIt) {
    const struct {
        INT type;
        bool gameMode;
        bool forced;
        bool balloon;
        bool modal;
    } cases[] = {
        {1, false, false, true, false}, {6, false, false, false, true}, {6, true, false, false, false},
        {1, true, false, false, false}, {6, true, true, false, true},   {7, false, false, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " game " << c.gameMode << " forced " << c.forced);
        const std::u16string id = u"G" + qv::ToUtf16(std::to_string(n++));
        auto alert = qv::test::MakeAlert(id.c_str(), c.type, 1);
        alert.bForceAlertForGameMode = c.forced;
        // Set before the alert is published, because the dialog decides when it handles the posted
        // message, not when the alert arrives.
        dialog->SetGameMode(c.gameMode);
        Publish(id.c_str(), alert);
        Drain();
        CQVTrayAlertHolder* holder = Held(id.c_str());
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(BalloonShown(), c.balloon);
        EXPECT_EQ(ModalShown(), c.modal);
        // A shown holder, balloon or dialog, is marked so: it is no longer ready.
        EXPECT_EQ(holder->IsShowing(), c.balloon || c.modal);
        EXPECT_EQ(dialog->IsBalloonShowing(), c.balloon);
        EXPECT_EQ(dialog->IsModalAlertShowing(), c.modal);
        EXPECT_TRUE(MutexFree(holder));
        // Closed without an answer for the next case; a held alert is answered away.
        if (c.balloon) {
            // Answered by its close button; its fade is left out.
            dialog->Balloon()->HandleActionItem(WM_USER + 152, false);
            ::PostMessageW(dialog->m_hWnd, QV_WM_BALLOONDIALOGCLOSING, 0, 0);
        }
        // A modal dialog is closed through its own window by a posted message, so the close runs
        // inside Drain as a user's click would.
        if (c.modal) ::PostMessageW(dialog->ModalAlertDialog()->m_hWnd, CQVAlertDialog::kClose, 0, 0);
        Drain();
        // An alert that never showed has no window to close it, so it is answered with the delete
        // action. Otherwise it would still be waiting in the next case.
        if (!c.balloon && !c.modal) listener->SendAlertResponse(holder, 0, 32038, 0, u"");
        dialog->SetGameMode(false);
        Drain();
        EXPECT_EQ(listener->VisibleCount(), 0u);
    }
}

// Takes one click all the way through: the dialog closes, the answer goes out as a single request,
// and the holder is removed from the hub under the name it was registered by.
TEST_F(AlertMainWindowTest, AClickedButtonIsAnsweredAndTheHolderLeavesTheHub) {
    Publish(u"M1", qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/M1", 6, 1));
    Drain();
    ASSERT_TRUE(ModalShown());
    ASSERT_EQ(interop.Registered().size(), 1u);
    const std::u16string name = interop.Registered()[0];
    const std::size_t before = interop.Sends().size();
    ::PostMessageW(dialog->ModalAlertDialog()->m_hWnd, CQVAlertDialog::kFirstButton, 0, 0);
    Drain();
    EXPECT_EQ(dialog->ModalAlertDialog(), nullptr);
    EXPECT_FALSE(dialog->IsModalAlertShowing());
    EXPECT_EQ(Methods(before), std::vector<std::string>{"SendAlertResponse"});
    // The first button of this alert carries the action 32000, which has to arrive unchanged in
    // the request.
    EXPECT_NE(Parameters("SendAlertResponse").find("32000"), std::string::npos) << Parameters("SendAlertResponse");
    EXPECT_EQ(interop.Removed(), std::vector<std::u16string>{name});
    EXPECT_TRUE(interop.Registered().empty());
}

// An alert with nothing to show must not block the queue. The window marks it as handled, releases
// it and asks for the next alert, and a later complete value for the same path still gets its
// turn.
TEST_F(AlertMainWindowTest, AnAlertWithoutTextsIsSkippedAndTheNextOneAskedFor) {
    for (INT type : {1, 6}) {
        SCOPED_TRACE(type);
        auto alert = qv::test::MakeAlert(u"Empty", type, 1);
        alert.alertData.RemoveAll();
        Publish(u"Empty", alert);
        CQVTrayAlertHolder* holder = Held(u"Empty");
        ASSERT_NE(holder, nullptr);
        // Takes the listener's message off the queue so that the handler can be called directly
        // below. The message found afterwards can then only come from the handler itself.
        ASSERT_EQ(qv::test::TakePosted(dialog->m_hWnd, QV_WM_SHOWNEXTALERT, QV_WM_SHOWNEXTALERT).size(), 1u);
        dialog->SendMessage(QV_WM_SHOWNEXTALERT, 0, 0);
        EXPECT_FALSE(BalloonShown());
        EXPECT_FALSE(ModalShown());
        // The mark keeps the alert from being picked again; without it the window's request for
        // the next one would return to the same empty alert without end.
        EXPECT_TRUE(holder->IsHandled());
        EXPECT_TRUE(MutexFree(holder));
        EXPECT_EQ(qv::test::TakePosted(dialog->m_hWnd, QV_WM_SHOWNEXTALERT, QV_WM_SHOWNEXTALERT).size(), 1u);
        EXPECT_FALSE(dialog->IsBalloonShowing());
        EXPECT_FALSE(dialog->IsModalAlertShowing());
        // A corrected value for the same path is read again and shown.
        Publish(u"Empty", qv::test::MakeAlert(u"Empty", type, 1));
        Drain();
        EXPECT_TRUE(BalloonShown() || ModalShown());
        // Answered while it is still on screen, so the list is empty before the next type reuses
        // the same path. The window is closed separately below.
        listener->SendAlertResponse(holder, 0, 32038, 0, u"");
        if (dialog->Balloon() != nullptr) ::PostMessageW(dialog->m_hWnd, QV_WM_BALLOONDIALOGCLOSING, 0, 0);
        if (dialog->ModalAlertDialog() != nullptr) ::PostMessageW(dialog->ModalAlertDialog()->m_hWnd, CQVAlertDialog::kClose, 0, 0);
        Drain();
    }
}

// Each refusal must leave the holder as it was: not showing and with its mutex free, or a later
// answer or removal would wait for it.
TEST_F(AlertMainWindowTest, EveryFailingShowReleasesTheHoldersMutex) {
    Publish(u"First", qv::test::MakeAlert(u"First", 6, 1));
    Drain();
    ASSERT_TRUE(ModalShown());
    // A second modal alert while the dialog's window shows: refused, mutex free.
    dialog->SetModalAlertShowing(false);
    Publish(u"Second", qv::test::MakeAlert(u"Second", 6, 1));
    // Drops the listener's message, so that the explicit call below is the only attempt to show
    // the second alert.
    qv::test::TakePosted(dialog->m_hWnd, QV_WM_SHOWNEXTALERT, QV_WM_SHOWNEXTALERT);
    CQVTrayAlertHolder* second = Held(u"Second");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(dialog->ShowAlertDialog(second));
    EXPECT_FALSE(second->IsShowing());
    EXPECT_TRUE(MutexFree(second));
    // A templated alert whose template never came is not ready: nothing taken.
    EXPECT_FALSE(dialog->ShowAlertDialog(nullptr));
    listener->SendAlertResponse(second, 0, 32038, 0, u"");
    ::PostMessageW(dialog->ModalAlertDialog()->m_hWnd, CQVAlertDialog::kClose, 0, 0);
    Drain();
    EXPECT_EQ(listener->VisibleCount(), 0u);
}

// The closing message names its window in lParam. A message from a window that has since been
// replaced must be ignored, or it would take down the balloon that followed it.
TEST_F(AlertMainWindowTest, ALateCloseFromAReplacedBalloonLeavesItsSuccessor) {
    Publish(u"B1", qv::test::MakeAlert(u"B1", 1, 1));
    Drain();
    ASSERT_TRUE(BalloonShown());
    const HWND first = dialog->Balloon()->m_hWnd;
    // The first balloon asks to close, and is replaced before the window hears of it.
    ::PostMessageW(dialog->m_hWnd, QV_WM_BALLOONDIALOGCLOSING, 0, reinterpret_cast<LPARAM>(first));
    // The balloon object stays the same and only its window is destroyed and created anew, so
    // comparing objects could not tell the two apart; the handles can.
    dialog->Balloon()->DestroyWindow();
    ASSERT_NE(dialog->Balloon()->Create(dialog->m_hWnd), nullptr);
    const HWND second = dialog->Balloon()->m_hWnd;
    Drain();
    ASSERT_NE(dialog->Balloon(), nullptr);
    EXPECT_EQ(dialog->Balloon()->m_hWnd, second);
    EXPECT_TRUE(dialog->IsBalloonShowing());
    // Its own close is taken.
    ::PostMessageW(dialog->m_hWnd, QV_WM_BALLOONDIALOGCLOSING, 0, reinterpret_cast<LPARAM>(second));
    Drain();
    // With the matching handle the balloon object is released, and the flag is cleared with it so
    // that the next alert can show.
    EXPECT_EQ(dialog->Balloon(), nullptr);
    EXPECT_FALSE(dialog->IsBalloonShowing());
}

// A plain reminder, count 0, waits until six hours have passed since the last balloon; a real
// count shows at once. Game mode or an unfinished installation holds back even a count.
TEST_F(AlertMainWindowTest, TheReminderBalloonKeepsItsGapButACountShowsAtOnce) {
    const struct {
        bool gameMode;
        bool installed;
        WPARAM count;
        bool afterBalloon;
        bool shown;
        const char* text;
    } cases[] = {
        {false, true, 0, false, true, "You have notifications to view"},
        {false, true, 0, true, false, ""},
        {false, true, 3, true, true, "You have 3 new notifications to view"},
        {true, true, 3, false, false, ""},
        {false, false, 3, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dialog->SetGameMode(c.gameMode);
        dialog->SetInstallSucceeded(c.installed);
        // A balloon closed a moment ago stamps the time of the last notification.
        if (c.afterBalloon) {
            dialog->SetBalloonShowing(false);
        } else {
            // 21600 seconds are six hours, the full gap, so in these cases the time since the last
            // balloon cannot be what holds the reminder back.
            clock.Advance(std::chrono::seconds(21600));
        }
        // Sent, not posted, so the window has decided by the time the call returns. The count
        // travels in wParam.
        dialog->SendMessage(QV_WM_SHOWNOTIFICATIONTOVIEWALERT, c.count, 0);
        EXPECT_EQ(BalloonShown(), c.shown);
        if (c.shown) {
            EXPECT_TRUE(dialog->IsNotificationBalloonPending());
            EXPECT_EQ(dialog->Balloon()->ActionItemCount(), 1);
            // The balloon's one button carries 32036, the action that opens a page of the main
            // user interface.
            EXPECT_EQ(dialog->Balloon()->ActionItem(0).actionId, 32036);
            ::PostMessageW(dialog->m_hWnd, QV_WM_BALLOONDIALOGCLOSING, 0, 0);
            Drain();
        }
        dialog->SetGameMode(false);
        Drain();
    }
}

TEST_F(AlertMainWindowTest, NineteenNotificationsNeverOpenTheModalReminderTwentyDo) {
    // The capture stands in for the modal dialog and answers it with "View Notifications". A real
    // one would wait for a click and block the test.
    qv::test::ModalCapture modal(CQVTrayMainDialog::kActionViewNotifications);
    for (INT count : {19, 20}) {
        SCOPED_TRACE(count);
        modal.Clear();
        // Sets the count that the window reads. At 20 the listener also posts its own request,
        // which remains queued until the Drain at the end.
        ASSERT_EQ(listener->NumAlertDataLinks(&count), S_OK);
        dialog->SendMessage(QV_WM_SHOWNOTIFICATIONMODAL, 0, 0);
        const auto shown = modal.Shown();
        // At 19 the window itself refuses, although it was asked directly. The limit is therefore
        // checked here too and not only where the message is posted.
        if (count < 20) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].balloon);
        EXPECT_EQ(shown[0].Title(), "Quorvel Security\r\nYou Have Notifications To View");
        EXPECT_EQ(shown[0].lines.back(), "1:View Later:1476");
        // "View Notification" opens the drawer's page of the main user interface.
        const auto actions = listener->Actions();
        EXPECT_EQ(actions.back(), "main ui");
        EXPECT_NE(Parameters("DataSaveValue").find("NOTIFICATIONS"), std::string::npos);
    }
    // The limit's own post is served while the capture still answers.
    Drain();
}

// Checks the period to the millisecond: nothing one millisecond before the end, the reminder once
// the last one has passed.
TEST_F(AlertMainWindowTest, TheReminderTimerRunsSixHoursFromTheLastBalloon) {
    INT count = 2;
    ASSERT_EQ(listener->NumAlertDataLinks(&count), S_OK);
    Drain();
    // Stamps the current time as that of the last balloon, which is where the period starts.
    dialog->SetBalloonShowing(false);
    clock.Advance(std::chrono::milliseconds(CQVTrayMainDialog::kNotificationPeriodMs - 1));
    Drain();
    EXPECT_TRUE(qv::test::TakePosted(dialog->m_hWnd, QV_WM_SHOWNOTIFICATIONTOVIEWALERT,
                                     QV_WM_SHOWNOTIFICATIONTOVIEWALERT).empty());
    EXPECT_FALSE(BalloonShown());
    clock.Advance(std::chrono::milliseconds(1));
    MSG message{};
    // The expiry posts the reminder, which the window then shows.
    ASSERT_TRUE(::PeekMessageW(&message, dialog->m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    ::DispatchMessageW(&message);
    Drain();
    EXPECT_TRUE(BalloonShown());
}

// Runs the whole cycle twice with different texts. Rows kept from the first round would show as a
// count above three or as the old text in the second.
TEST_F(AlertMainWindowTest, AnEmergencyMessageShownTwiceHasOnlyItsOwnRows) {
    for (const char16_t* text : {u"First text", u"Second text"}) {
        qvidl_framework::QVMarketingMessage message;
        message.boldText = u"Critical";
        message.textValue = text;
        message.buttonText = u"Update Now";
        message.buttonUrl = u"https://update.example/now";
        dialog->SetEmergencyMessage(message);
        dialog->CreateEmergencyAlertDialog();
        ASSERT_NE(dialog->EmergencyTemplate(), nullptr);
        // Three rows: the bold text, the message text and the button. Index 1 is therefore the row
        // whose text changes between the rounds.
        EXPECT_EQ(dialog->EmergencyTemplate()->items.GetCount(), 3u);
        EXPECT_EQ(dialog->EmergencyTemplate()->items.GetAt(dialog->EmergencyTemplate()->items.FindIndex(1)).caption,
                  CStringW(text));
        ASSERT_NE(dialog->EmergencyDialog(), nullptr);
        ::PostMessageW(dialog->EmergencyDialog()->m_hWnd, CQVAlertDialog::kFirstButton, 0, 0);
        Drain();
        // The click also releases the dialog, so the second round creates a new one instead of
        // finding the first.
        EXPECT_EQ(dialog->EmergencyDialog(), nullptr);
    }
    // The button opened its address and deleted the node, through the listener.
    EXPECT_NE(Parameters("DataDeleteNode").find(R"(["marketing","emergency"])"), std::string::npos)
        << Parameters("DataDeleteNode");
}

// The first button means yes and the second no. Either closes the box, but only yes posts the
// request to run the item.
TEST_F(AlertMainWindowTest, TheMessageBoxRunsItsItemOnYesOnly) {
    const struct {
        int button;
        bool runs;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        dialog->ShowMessageBox(u"Scan Now", 137);
        ASSERT_NE(dialog->MessageBoxDialog(), nullptr);
        EXPECT_TRUE(dialog->IsMessageBoxShowing());
        ::PostMessageW(dialog->MessageBoxDialog()->m_hWnd, CQVAlertDialog::kFirstButton + c.button, 0, 0);
        // The close is served; the run request stays on the queue to be read here.
        MSG message{};
        // The queue is read by hand because Drain would also dispatch the run request. The loop
        // stops on that message and leaves it in the variable, or ends when the queue is empty.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == QV_WM_RUNMENUITEM) break;
            ::DispatchMessageW(&message);
        }
        EXPECT_FALSE(dialog->IsMessageBoxShowing());
        EXPECT_EQ(dialog->MessageBoxDialog(), nullptr);
        if (c.runs) {
            ASSERT_EQ(message.message, QV_WM_RUNMENUITEM);
            // The item name arrives as a heap copy owned by whoever takes the message; the smart
            // pointer frees it even if the comparison fails.
            const std::unique_ptr<CStringW> name(reinterpret_cast<CStringW*>(message.lParam));
            EXPECT_EQ(*name, CStringW(u"Scan Now"));
        } else {
            // The loop ran until the queue was empty, so a run request would have stopped it and
            // still be in the variable.
            EXPECT_NE(message.message, QV_WM_RUNMENUITEM);
        }
    }
}

}  // namespace
