// The alert test dialog run modally as the alert listener runs it: its
// defaults, the samples its type buttons fill in, what OK collects and
// refuses, the requests the listener sends from it, and a picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alert_test_support.h"
#include "dialogs_test_support.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "ui/alert_test_dialog.h"
#include "ui/dialog_base.h"
#include "win/clock.h"
#include "win/dialog.h"
#include "win/utf.h"

namespace {

using qv::test::DialogTest;
using qv::test::RecordingOwner;
using Dialog = CAlertTestDialog;

// Drives the real dialog from inside its own modal loop. Since DoModal blocks, a test first queues
// a script with the owner window, then opens the dialog; the script finds the window, types and
// clicks, and must end it with OK or Cancel so that the call returns. The first fixture then looks
// at the answer and the collected values. The second opens the dialog through the listener and
// looks at what was sent through the interop object.
constexpr char16_t kActionTitle[] = u"A BHO(Browser Help Object) is being installed in Internet Explorer.";
constexpr char16_t kInfoTitle[] = u"Title Max ~20 Chars";

// Finds the dialog by its title alone, so the title must match exactly and just one such dialog
// should be open at a time.
HWND TestDialogWindow() { return FindWindowW(nullptr, u"Alert Test Dialog"); }

std::u16string ItemText(HWND dialog, int id) {
    char16_t text[400] = {};
    // The length comes back without the terminating null. 400 characters are enough, as the
    // longest text field checked here is limited to 256.
    const UINT length = GetDlgItemTextW(dialog, id, text, 400);
    return std::u16string(text, length);
}

// As a mouse click does: a radio button is checked, then the dialog told.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Holds the owner window and the values of the latest run, which the next Run overwrites.
class AlertTestDialogTest : public DialogTest {
protected:
    // Runs a new dialog modally; `script` acts on its window inside the loop
    // and ends it (a failed assertion cancels it). What OK collected is in
    // values_.
    INT_PTR Run(const std::function<void(HWND)>& script) {
        Dialog dialog;
        // Must come before DoModal, which does not return until the script has closed the dialog.
        owner_.RunInLoop([&] {
            HWND window = TestDialogWindow();
            ASSERT_NE(window, nullptr);
            script(window);
            // A failed ASSERT leaves only the script, not the test. Without this click the dialog
            // would stay open and DoModal would keep waiting.
            if (::testing::Test::HasFatalFailure()) Click(window, IDCANCEL);
        });
        const INT_PTR answer = dialog.DoModal(owner_.hwnd());
        // Read after the dialog has ended; a cancelled run leaves the texts empty.
        values_ = dialog.Values();
        return answer;
    }

    RecordingOwner owner_;
    AlertTestValues values_;
};

// Reads the untouched fields inside the loop, then presses OK at once, so the values checked below
// are the defaults as the dialog collects them.
TEST_F(AlertTestDialogTest, StartsWithTheActionSampleAndItsRows) {
    const INT_PTR answer = Run([](HWND window) {
        static const struct {
            int id;
            LRESULT limit;
        } limits[] = {{Dialog::kTitle, 175},           {Dialog::kDescription, 256}, {Dialog::kDetails, 256},
                      {Dialog::kExpiryDescription, 256}, {Dialog::kCheckboxText, 256}};
        // The limits apply to typing. SetDlgItemTextW can go past them, which is why tests that
        // set a title stay within 175.
        for (const auto& l : limits) EXPECT_EQ(SendDlgItemMessageW(window, l.id, EM_GETLIMITTEXT, 0, 0), l.limit) << l.id;
        EXPECT_EQ(IsDlgButtonChecked(window, Dialog::kAllowDeny), BST_CHECKED);
        EXPECT_EQ(ItemText(window, Dialog::kTitle), kActionTitle);
        EXPECT_EQ(ItemText(window, Dialog::kCheckboxText), u"Always take the selected action for <DefSpyName>");
        EXPECT_EQ(ItemText(window, Dialog::kExpirySeconds), u"0");
        EXPECT_EQ(ItemText(window, Dialog::kLeftCaption), u"Button1");
        EXPECT_EQ(ItemText(window, Dialog::kRightCaption), u"Button3");
        Click(window, IDOK);
    });
    EXPECT_EQ(answer, IDOK);
    const AlertTestValues& v = values_;
    EXPECT_EQ(v.type, Dialog::kAllowDeny);
    EXPECT_EQ(v.expiryTime, 0);
    EXPECT_EQ(v.details, u"File Details:\nFile Name: none\nVersion: 1.0.1.3\n");
    EXPECT_EQ(v.buttonCaptions[1], u"Button2");
    // Listed in the order of the expected numbers below, so a failure's index i names the field: 3
    // is the details row.
    const int rows[] = {v.titleRow, v.descriptionRow, v.checkboxRow, v.detailsRow, v.expiryDescriptionRow,
                        v.toggleButtonRow, v.buttonsRow};
    const int expected[] = {3, 1, 2, 5, 8, 6, 7};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
}

// The seconds and the title are overwritten first, so a field the button fills can be told from
// one it leaves alone: an information sample turns "7" into "15" and empties the check box text,
// an action sample keeps the "7".
TEST_F(AlertTestDialogTest, TypeButtonsFillTheirSample) {
    const struct {
        int button;
        const char16_t* title;
        const char16_t* seconds;
        const char16_t* checkbox;
    } cases[] = {
        {Dialog::kInfoCritical, kInfoTitle, u"15", u""},
        {Dialog::kInfoMessage, kInfoTitle, u"15", u""},
        // The action sample leaves the expiry as it was.
        {Dialog::kAllowBlock, kActionTitle, u"7", u"Always take the selected action for <DefSpyName>"},
        {Dialog::kTemplated, kActionTitle, u"7", u"Always take the selected action for <DefSpyName>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Run([&](HWND window) {
            SetDlgItemTextW(window, Dialog::kExpirySeconds, u"7");
            SetDlgItemTextW(window, Dialog::kTitle, u"typed");
            Click(window, c.button);
            EXPECT_EQ(ItemText(window, Dialog::kTitle), c.title);
            EXPECT_EQ(ItemText(window, Dialog::kExpirySeconds), c.seconds);
            EXPECT_EQ(ItemText(window, Dialog::kCheckboxText), c.checkbox);
            Click(window, IDCANCEL);
        });
    }
}

// The limit lies between 63 and 64 characters and holds for the OK, critical and warning buttons.
// The message, allow/deny and templated types accept longer titles, the last one up to the field's
// full 175.
TEST_F(AlertTestDialogTest, InformationTitlesLongerThan63AreRefused) {
    const struct {
        int button;
        std::size_t length;
        bool refused;
    } cases[] = {
        {Dialog::kInfoOk, 64, true},        {Dialog::kInfoCritical, 64, true}, {Dialog::kInfoWarning, 64, true},
        {Dialog::kInfoOk, 63, false},       {Dialog::kAllowDeny, 64, false},   {Dialog::kInfoMessage, 64, false},
        {Dialog::kTemplated, 175, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + " " + std::to_string(c.length));
        // Calls are kept from case to case, and a leftover one would make the script cancel a
        // dialog that OK had accepted.
        qv::ui::ClearMessageBoxCalls();
        const std::u16string title(c.length, u'T');
        const INT_PTR answer = Run([&](HWND window) {
            // Ticks the button without clicking it, so no sample is filled in, and clears the
            // others in the range.
            CheckRadioButton(window, Dialog::kInfoCritical, Dialog::kTemplated, c.button);
            SetDlgItemTextW(window, Dialog::kTitle, title.c_str());
            Click(window, IDOK);
            // A refused OK leaves the dialog to the tester, who cancels.
            if (!qv::ui::MessageBoxCalls().empty()) Click(window, IDCANCEL);
        });
        const auto boxes = qv::ui::MessageBoxCalls();
        // A refused OK does not end the dialog, so the 0 comes from the Cancel that follows.
        EXPECT_EQ(answer, c.refused ? 0 : IDOK);
        ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes[0].text, Dialog::kInfoTitleMessage);
            // The refused title must not be collected, although it was in the field when OK was
            // pressed.
            EXPECT_TRUE(values_.title.empty());
        } else {
            EXPECT_EQ(values_.title, title);
            EXPECT_EQ(values_.type, c.button);
        }
    }
}

// Empty and "0" both mean no expiry and give 0, not the present time; "30" gives now plus 30. The
// -1 in the table stands for no expiry.
TEST_F(AlertTestDialogTest, ExpiryIsNowPlusTheSecondsOrNone) {
    // Declared outside the loop so that it covers every run: the sum matches only if NowSeconds()
    // gives the same second at the click and in the check.
    qv::clock::ManualClock clock;
    const struct {
        const char16_t* seconds;
        LONGLONG after;
    } cases[] = {{u"0", -1}, {u"", -1}, {u"30", 30}, {u"86400", 86400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.seconds));
        Run([&](HWND window) {
            SetDlgItemTextW(window, Dialog::kExpirySeconds, c.seconds);
            Click(window, IDOK);
        });
        EXPECT_EQ(values_.expiryTime, c.after < 0 ? 0 : NowSeconds() + c.after);
    }
}

// The answer is 0 and not IDCANCEL, so a caller must compare with IDOK or 0.
TEST_F(AlertTestDialogTest, CancelEndsWithZeroAndCollectsNothing) {
    const INT_PTR answer = Run([](HWND window) {
        SetDlgItemTextW(window, Dialog::kTitle, u"not taken");
        Click(window, IDCANCEL);
    });
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(values_.title.empty());
}

// The listener runs the dialog over its main window and submits the sample.
class ShowAlertTestDialogTest : public AlertTestDialogTest {
protected:
    using Listener = CQVIDLObject<qv::test::RecordingListener>;

    // The test takes its own reference right after creating the listener and holds it until
    // TearDown. The window is set before a dialog can be shown, as the dialog is opened over it.
    void SetUp() override {
        AlertTestDialogTest::SetUp();
        ASSERT_EQ(Listener::CreateInstance(&listener_), S_OK);
        listener_->AddRef();
        listener_->window = owner_.hwnd();
        ASSERT_EQ(listener_->Attach(static_cast<IQVInterop*>(&interop_), u"local", u"TrayAlertListener_1"), S_OK);
    }
    void TearDown() override {
        listener_->Uninitialize();
        // The test's reference must be the last one; a count above 0 means something still holds
        // the listener.
        EXPECT_EQ(listener_->Release(), 0u);
        AlertTestDialogTest::TearDown();
    }

    // Works like Run, but the listener creates the dialog, so its values are out of reach and the
    // tests judge by the result and the sends.
    HRESULT Show(const std::function<void(HWND)>& script) {
        owner_.RunInLoop([&] {
            HWND window = TestDialogWindow();
            ASSERT_NE(window, nullptr);
            script(window);
            if (::testing::Test::HasFatalFailure()) Click(window, IDCANCEL);
        });
        return listener_->ShowAlertTestDialog();
    }

    qv::test::HostingInterop interop_;
    Listener* listener_ = nullptr;
};

TEST_F(ShowAlertTestDialogTest, SubmitsThePlainOrTemplatedSample) {
    const struct {
        int button;
        const char* method;
        const char* holds;
    } cases[] = {
        {Dialog::kAllowDeny, "SubmitAlert", R"("alertType":7)"},
        {Dialog::kInfoWarning, "SubmitAlert", R"("alertType":3)"},
        {Dialog::kTemplated, "SubmitAlertWithTemplate", R"(["Framework","AlertTemplates","Templates_)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // The sends of earlier cases stay in interop_, so one more than before is expected, not
        // one in all.
        const std::size_t before = interop_.Sends().size();
        EXPECT_EQ(Show([&](HWND window) {
                      Click(window, c.button);
                      Click(window, IDOK);
                  }),
                  S_OK);
        const auto sends = interop_.Sends();
        ASSERT_EQ(sends.size(), before + 1);
        const auto& sent = sends.back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_NE(sent.object.find("AlertManager"), std::string::npos) << sent.object;
        // Each part is searched for by itself, so their order in the parameters does not matter.
        for (const char* part : {c.holds, R"("SamplePluginAlertHandler")", R"(["TRAY_APP","{)"})
            EXPECT_NE(sent.parameters.find(part), std::string::npos) << part << "\n" << sent.parameters;
    }
}

// S_FALSE is still a success code: SUCCEEDED() cannot tell a cancel from a submitted sample.
TEST_F(ShowAlertTestDialogTest, CancelSendsNothing) {
    EXPECT_EQ(Show([](HWND window) { Click(window, IDCANCEL); }), S_FALSE);
    EXPECT_TRUE(interop_.Sends().empty());
}

using AlertTestDialogPictureTest = AlertTestDialogTest;

// Both pictures come from one run, since clicking a type button refills the fields and leaves the
// dialog open.
TEST_F(AlertTestDialogPictureTest, Defaults) {
    Run([&](HWND window) {
        Picture(window, "alert_test_dialog");
        Click(window, Dialog::kInfoOk);
        Picture(window, "alert_test_dialog_info");
        Click(window, IDCANCEL);
    });
}

}  // namespace
