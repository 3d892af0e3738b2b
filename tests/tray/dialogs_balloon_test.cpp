// The balloon: its place above the notification area with the taskbar on
// each edge, the links an alert gives it, its fade-out step by step and its
// one answer at expiry, all on the manual clock; and pictures of it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/alert_listener.h"
#include "dialogs_test_support.h"
#include "ui/dialog_base.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "ui/balloon_dialog.h"
#include "win/clock.h"
#include "win/desktop.h"
#include "win/detail/window_picture.h"

namespace {

using qv::test::DialogTest;
using qv::test::RecordingOwner;

// The listener the balloon answers through, counting the answers.
class RecordingListenerObject : public CQVTrayAlertListener {
public:
    void Begin() { OnStart(); }
    void End() { OnStop(); }
    HRESULT SendAlertResponse(CQVTrayAlertHolder* holder, INT value, LPCWSTR data) override {
        answers.push_back({holder, value, data != nullptr ? data : u""});
        return S_OK;
    }
    struct Answer {
        CQVTrayAlertHolder* holder;
        INT value;
        std::u16string data;
    };
    std::vector<Answer> answers;
};

// The listener as a hosted object, published while the scope lives.
class RecordingListener {
    static CQVIDLObject<RecordingListenerObject>* Make() {
        CQVIDLObject<RecordingListenerObject>* object = nullptr;
        EXPECT_EQ(CQVIDLObject<RecordingListenerObject>::CreateInstance(&object), S_OK);
        object->AddRef();
        object->Begin();
        return object;
    }
    CQVIDLObject<RecordingListenerObject>* object_ = Make();

public:
    ~RecordingListener() {
        object_->End();
        object_->Release();
    }
    std::vector<RecordingListenerObject::Answer>& answers = object_->answers;
};

qvidl_framework::QVAlert Alert(std::initializer_list<const char16_t*> strings, LONGLONG expires = 0, INT type = 3) {
    qvidl_framework::QVAlert alert;
    alert.alertType = type;
    alert.expires = expires;
    alert.data = u"default-data";
    alert.defaultActionId = 0;
    for (const char16_t* s : strings) alert.alertData.AddTail(CStringW(s));
    return alert;
}

BYTE AlphaOf(HWND window) {
    qv::detail::PictureLayer layer;
    EXPECT_TRUE(qv::detail::DescribeWindowPicture(window, layer));
    return layer.alpha;
}

class BalloonTest : public DialogTest {
protected:
    void TearDown() override {
        balloon_.reset();
        qv::desktop::ResetSettings();
        DialogTest::TearDown();
    }
    void Show(const qvidl_framework::QVAlert& alert) {
        balloon_ = std::make_unique<CQVTrayBalloonDialog>(owner_.hwnd());
        ASSERT_EQ(balloon_->SetInfoAlert(&alert, nullptr), S_OK);
        ASSERT_NE(balloon_->Create(nullptr), nullptr);
        Drain();
    }
    int Closings() const {
        int count = 0;
        for (UINT m : owner_.Messages()) count += m == WM_USER + 110 ? 1 : 0;
        return count;
    }

    RecordingOwner owner_;
    std::unique_ptr<CQVTrayBalloonDialog> balloon_;
};

TEST_F(BalloonTest, PlacedAtTheWorkAreaCornerWithTheTaskbarOnEachEdge) {
    const struct {
        const char* edge;
        RECT taskbar, notification, work;
        RECT balloon;
    } cases[] = {
        {"bottom", {0, 1040, 1920, 1080}, {1720, 1040, 1920, 1080}, {0, 0, 1920, 1040}, {1646, 928, 1921, 1041}},
        {"top", {0, 0, 1920, 40}, {1720, 0, 1920, 40}, {0, 40, 1920, 1080}, {1646, 968, 1921, 1081}},
        {"left", {0, 0, 100, 1080}, {0, 900, 100, 1080}, {100, 0, 1920, 1080}, {1646, 968, 1921, 1081}},
        {"right", {1820, 0, 1920, 1080}, {1820, 900, 1920, 1080}, {0, 0, 1820, 1080}, {1546, 968, 1821, 1081}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        qv::desktop::DesktopSettings settings;
        settings.taskbar = c.taskbar;
        settings.notificationArea = c.notification;
        settings.workArea = c.work;
        ASSERT_TRUE(qv::desktop::SetSettings(settings));
        Show(Alert({u"Title", u"Text"}));
        RECT rect{};
        GetWindowRect(balloon_->m_hWnd, &rect);
        EXPECT_EQ(rect.left, c.balloon.left);
        EXPECT_EQ(rect.top, c.balloon.top);
        EXPECT_EQ(rect.right, c.balloon.right);
        EXPECT_EQ(rect.bottom, c.balloon.bottom);
        balloon_.reset();
    }
}

TEST_F(BalloonTest, LinksOfAPlainAlert) {
    const struct {
        const char* title;
        std::initializer_list<const char16_t*> strings;
        std::vector<INT> actions;  // of the links shown, in order
    } cases[] = {
        {"two strings: no link", {u"T", u"D"}, {}},
        {"three: one link", {u"T", u"D", u"Open"}, {32020}},
        {"four: two links", {u"T", u"D", u"Open", u"Ignore"}, {32020, 32028}},
        {"five: three links", {u"T", u"D", u"Open", u"Allow", u"Block"}, {32020, 32024, 32028}},
        {"five, the last empty", {u"T", u"D", u"Open", u"Allow", u""}, {32020, 32028}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Show(Alert(c.strings));
        std::vector<INT> shown;
        for (int i = 0; i < 3; ++i) {
            if (balloon_->Link(i) != nullptr) shown.push_back(balloon_->ActionItem(i).actionId);
        }
        EXPECT_EQ(shown, c.actions);
        balloon_.reset();
    }
}

TEST_F(BalloonTest, ClickingTheThirdLinkAnswersWithItsActionAndFades) {
    qv::clock::ManualClock clock;
    RecordingListener listener;
    Show(Alert({u"T", u"D", u"Open", u"Allow", u"Block"}));
    PostMessageW(balloon_->m_hWnd, WM_USER + 158, 0, 0);
    Drain();
    ASSERT_EQ(listener.answers.size(), 1u);
    EXPECT_EQ(listener.answers[0].value, 32028);
    EXPECT_EQ(listener.answers[0].data, u"default-data");
    std::vector<int> alphas{AlphaOf(balloon_->m_hWnd)};
    for (int step = 0; step < 20; ++step) {
        clock.Advance(10);
        Drain();
        if (step < 19) alphas.push_back(AlphaOf(balloon_->m_hWnd));
    }
    const std::vector<int> expected{242, 229, 216, 204, 191, 178, 165, 153, 140, 127,
                                    114, 102, 89,  76,  63,  51,  38,  25,  12,  0};
    EXPECT_EQ(alphas, expected);
    // Twenty steps of 10 ms, then the main window hears of the closing once.
    EXPECT_EQ(Closings(), 1);
    clock.Advance(100);
    Drain();
    EXPECT_EQ(Closings(), 1);
    EXPECT_EQ(listener.answers.size(), 1u);
}

TEST_F(BalloonTest, AnExpiringAlertAnswersTimedOutExactlyOnce) {
    qv::clock::ManualClock clock;
    RecordingListener listener;
    Show(Alert({u"T", u"D"}, NowSeconds() + 3));
    clock.Advance(2999);
    Drain();
    EXPECT_TRUE(listener.answers.empty());
    clock.Advance(1);
    Drain();
    ASSERT_EQ(listener.answers.size(), 1u);
    EXPECT_EQ(listener.answers[0].value, 1457);
    // Further expiry ticks and a click on close answer nothing more.
    PostMessageW(balloon_->m_hWnd, WM_USER + 154, 0, 0);
    PostMessageW(balloon_->m_hWnd, WM_USER + 152, 0, 0);
    clock.Advance(1000);
    Drain();
    EXPECT_EQ(listener.answers.size(), 1u);
    EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
}

TEST_F(BalloonTest, NoTimersBeforeTheWindowNorWithoutExpiry) {
    qv::clock::ManualClock clock;
    RecordingListener listener;
    // An alert that expired already, set before the window exists: nothing
    // is timed or answered until the window is there.
    balloon_ = std::make_unique<CQVTrayBalloonDialog>(owner_.hwnd());
    auto alert = Alert({u"T", u"D"}, NowSeconds() - 5);
    ASSERT_EQ(balloon_->SetInfoAlert(&alert, nullptr), S_OK);
    EXPECT_TRUE(listener.answers.empty());
    ASSERT_NE(balloon_->Create(nullptr), nullptr);
    Drain();
    ASSERT_EQ(listener.answers.size(), 1u);
    EXPECT_EQ(listener.answers[0].value, 1457);
    balloon_.reset();
    // Without an expiry nothing ever times out; a far expiry is clamped to
    // the timer's range instead of wrapping to a short period (4294968 s
    // are 4294968000 ms, 704 ms past the 32-bit range).
    Show(Alert({u"T", u"D"}));
    Show(Alert({u"T", u"D"}, NowSeconds() + 4294968));
    clock.Advance(60 * 60 * 1000);
    Drain();
    EXPECT_EQ(listener.answers.size(), 1u);
    EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
}

TEST_F(BalloonTest, TheHolderLivesWhileTheBalloonHoldsIt) {
    Show(Alert({u"T", u"D"}));
    CQVIDLObject<CQVTrayAlertHolder>* holder = nullptr;
    ASSERT_EQ(CQVIDLObject<CQVTrayAlertHolder>::CreateInstance(&holder), S_OK);
    holder->AddRef();  // the listener's
    balloon_->CQVTrayAlertHolderWindow::Attach(holder);
    EXPECT_EQ(holder->Release(), 1u);  // the listener lets go; the balloon still holds it
    PostMessageW(balloon_->m_hWnd, WM_USER + 152, 0, 0);
    Drain();
    EXPECT_NE(balloon_->GetAlertHolder(), nullptr);
    balloon_.reset();  // the last reference goes with the balloon (asan sees a leak otherwise)
}

// The balloon takes no lock of the holder, so its answer releases none: the
// main window's hold, taken while it shows the alert, stays its own to
// release, once.
TEST_F(BalloonTest, AnAnswerLeavesTheHoldersMutexToWhoeverTookIt) {
    const struct {
        const char* name;
        UINT message;
        LONGLONG expiresIn;
    } cases[] = {
        {"close clicked", WM_USER + 152, 0},
        {"link clicked", WM_USER + 156, 0},
        {"expired when shown", 0, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQVIDLObject<CQVTrayAlertHolder>* holder = nullptr;
        ASSERT_EQ(CQVIDLObject<CQVTrayAlertHolder>::CreateInstance(&holder), S_OK);
        holder->AddRef();
        ASSERT_TRUE(holder->WaitForMutex(0));
        balloon_ = std::make_unique<CQVTrayBalloonDialog>(owner_.hwnd());
        balloon_->CQVTrayAlertHolderWindow::Attach(holder);
        auto alert = Alert({u"T", u"D", u"Open"}, c.expiresIn != 0 ? NowSeconds() + c.expiresIn : 0);
        ASSERT_EQ(balloon_->SetInfoAlert(&alert, nullptr), S_OK);
        ASSERT_NE(balloon_->Create(nullptr), nullptr);
        if (c.message != 0) PostMessageW(balloon_->m_hWnd, c.message, 0, 0);
        Drain();
        EXPECT_TRUE(balloon_->Responded());
        EXPECT_TRUE(holder->ReleaseMutex()) << "the taker's one hold is still there";
        EXPECT_FALSE(holder->ReleaseMutex()) << "and there was only one";
        balloon_.reset();
        holder->Release();
    }
}

using BalloonPictureTest = BalloonTest;

TEST_F(BalloonPictureTest, AlertAndLongOperation) {
    Show(Alert({u"Threat removed", u"A tracking cookie was removed from your computer.", u"Open", u"Allow",
                u"Block"}, 0, 2));
    Picture(balloon_->m_hWnd, "balloon_alert_three_links");
    balloon_.reset();
    qvidl_framework::QVLongOperation operation;
    operation.state = 2;
    operation.operationData.AddTail(CStringW(u"Scan"));
    operation.operationData.AddTail(CStringW(u"Scanning your computer for threats..."));
    balloon_ = std::make_unique<CQVTrayBalloonDialog>(owner_.hwnd());
    ASSERT_EQ(balloon_->UpdateLongOperation(&operation), S_OK);
    ASSERT_NE(balloon_->Create(nullptr), nullptr);
    Picture(balloon_->m_hWnd, "balloon_long_operation");
}

}  // namespace
