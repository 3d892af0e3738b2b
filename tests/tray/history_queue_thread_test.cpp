// The history queue thread: a drain sends each waiting list to its alert
// manager as data items then link items and forgets it; only its timer drains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capturing_interop.h"
#include "core/history_queue_thread.h"
#include "driver/wait_until.h"
#include "win/clock.h"
#include "win/message.h"

namespace {

using qv::test::CapturingInterop;

// Runs the thread's hooks on the test's own thread.
class HookedThread : public CQVHistoryQueueThread {
public:
    using CQVHistoryQueueThread::OnThreadBegin;
    using CQVHistoryQueueThread::OnThreadEnd;

    // Calls the message hook directly with a null window. The flag starts out false, so a hook
    // that does not set it reads as "not handled", and S_OK is expected either way.
    bool Deliver(UINT message, WPARAM wParam = 0) {
        bool handled = false;
        EXPECT_EQ(OnThreadMessage(nullptr, message, wParam, 0, 0, 0, 0, handled), S_OK);
        return handled;
    }
};

// Sets five fields and leaves the others at their defaults. Those defaults are what the two JSON
// helpers below spell out as empty strings, zeros and false.
QVHistoryEntry Entry(const char16_t* source, const char16_t* id, const char16_t* title, const char16_t* sid,
                     LONGLONG timestamp) {
    QVHistoryEntry entry;
    entry.source = source;
    entry.stringId = id;
    entry.title = title;
    entry.userSID = sid;
    entry.timestamp = timestamp;
    return entry;
}

// The text is compared character by character, so key order and spacing count. The timestamp stays
// 0 here even for an entry made with 17, because the entry's own time shows up only in its link
// item. Arguments go in unescaped, so they must hold no quotes or backslashes.
std::string DataItemJson(const std::string& source, const std::string& id, const std::string& title) {
    return R"({"alertId":"","description":"","itemDataBaseId":0,"numGroupBy":0,"serializedActionsList":"[]",)"
           R"("serializedCheckboxList":"[]","serializedDetailsList":"[]",)"
           R"("serializedExpires":"{\"caption\":\"\",\"expires\":0}","source":")" +
           source + R"(","stringId":")" + id + R"(","timestamp":0,"title":")" + title + R"("})";
}

// The entry's string id appears here as "parentId". The timestamp is passed as text but written
// without quotes, so "17" becomes the number 17.
std::string LinkItemJson(const std::string& source, const std::string& id, const std::string& sid,
                         const std::string& timestamp) {
    return R"({"alertId":"","childId":"","grandchildId":"","historyDrawer":false,"itemDataBaseId":0,)"
           R"("notificationDrawer":false,"numUniqueChildren":0,"numUniqueGrandchildren":0,"parentId":")" +
           id + R"(","source":")" + source + R"(","timestamp":)" + timestamp + R"(,"userSID":")" + sid + R"("})";
}

class HistoryQueueThreadTest : public ::testing::Test {
protected:
    // The pending lists are reached through a free function, not through the fixture, so a list
    // left by one test would still be there for the next. This drain runs while `interop` still
    // exists, which matters for lists that were given its address.
    void TearDown() override {
        thread.Deliver(WM_TIMER);
        EXPECT_EQ(PendingHistoryLists(), 0u);
    }

    // Declared before `thread`, so it is destroyed after it.
    CapturingInterop interop;
    HookedThread thread;
};

TEST_F(HistoryQueueThreadTest, ADrainSendsEachListToItsManagerAndEmptiesTheQueue) {
    // The first two entries share the key "scan" and join one list, so three entries make two
    // lists. That list keeps the manager named by its first entry: "Elsewhere" and "Ignored" turn
    // up in no expected send.
    AddHistoryEntry(u"scan", &interop, u"Server", u"AlertManager", Entry(u"Scan", u"ScanDone", u"Done", u"S-1", 17));
    AddHistoryEntry(u"scan", &interop, u"Elsewhere", u"Ignored", Entry(u"Scan", u"ScanFail", u"Failed", u"S-2", 18));
    AddHistoryEntry(u"update", &interop, u"Server", u"OtherManager", Entry(u"Upd", u"Got", u"New", u"S-3", 19));
    ASSERT_EQ(PendingHistoryLists(), 2u);

    EXPECT_TRUE(thread.Deliver(WM_TIMER));

    EXPECT_EQ(PendingHistoryLists(), 0u);
    const auto sends = interop.Sends();
    // Two lists with two sends each. This has to be an ASSERT, because the loop below uses the
    // index of a send to read a table of four rows.
    ASSERT_EQ(sends.size(), 4u);
    const std::string scanItems = "[" + DataItemJson("Scan", "ScanDone", "Done") + "," +
                                  DataItemJson("Scan", "ScanFail", "Failed") + "]";
    const std::string scanLinks = "[" + LinkItemJson("Scan", "ScanDone", "S-1", "17") + "," +
                                  LinkItemJson("Scan", "ScanFail", "S-2", "18") + "]";
    const std::string updateItems = "[" + DataItemJson("Upd", "Got", "New") + "]";
    const std::string updateLinks = "[" + LinkItemJson("Upd", "Got", "S-3", "19") + "]";
    // In each pair the data items come before the link items that refer to them by id. A data send
    // carries only its array, while a link send has further arguments after it.
    const struct {
        const char* method;
        const char* object;
        std::string parameters;
    } expected[] = {
        {"AddAlertDataItems", "AlertManager", scanItems},
        {"AddAlertDataLinkItems", "AlertManager", scanLinks + "~\"\"[]~\"\"1"},
        {"AddAlertDataItems", "OtherManager", updateItems},
        {"AddAlertDataLinkItems", "OtherManager", updateLinks + "~\"\"[]~\"\"1"},
    };
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sends[i].method, expected[i].method);
        EXPECT_EQ(sends[i].object, expected[i].object);
        EXPECT_EQ(sends[i].parameters, expected[i].parameters);
    }

    // A second tick finds nothing queued, so the count stays at 4; a list kept after its drain
    // would raise it.
    thread.Deliver(WM_TIMER);
    EXPECT_EQ(interop.Sends().size(), 4u) << "a drained list is sent once";
}

TEST_F(HistoryQueueThreadTest, AnEmptyQueueSendsNothing) {
    // The timer message counts as handled even when there is nothing to drain.
    EXPECT_TRUE(thread.Deliver(WM_TIMER));
    EXPECT_TRUE(interop.Sends().empty());
}

TEST_F(HistoryQueueThreadTest, AListWithoutAnInteropIsDroppedUnsent) {
    // The list is queued like any other, but the drain has nothing to send it through. It must
    // still be removed, or it would stay pending through every later tick.
    AddHistoryEntry(u"lost", nullptr, u"Server", u"AlertManager", Entry(u"S", u"I", u"T", u"U", 1));
    thread.Deliver(WM_TIMER);
    EXPECT_EQ(PendingHistoryLists(), 0u);
    EXPECT_TRUE(interop.Sends().empty());
}

TEST_F(HistoryQueueThreadTest, MessagesOtherThanTheTimerLeaveTheQueueAlone) {
    AddHistoryEntry(u"scan", &interop, u"Server", u"AlertManager", Entry(u"S", u"I", u"T", u"U", 1));
    // The values next to WM_TIMER on both sides catch a comparison that is off by one. The casts
    // give the braced list the single element type that a range-for over it needs.
    for (UINT message : {static_cast<UINT>(WM_NULL), static_cast<UINT>(WM_USER), static_cast<UINT>(WM_APP + 7),
                         static_cast<UINT>(WM_TIMER + 1), static_cast<UINT>(WM_TIMER - 1)}) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(thread.Deliver(message));
    }
    EXPECT_TRUE(interop.Sends().empty());
    // The list is still waiting here; TearDown's drain clears it.
    EXPECT_EQ(PendingHistoryLists(), 1u);
}

// The timer's first tick comes one period after the start; after the end no
// tick comes at all.
TEST_F(HistoryQueueThreadTest, TheTimerTicksEveryPeriodUntilTheEnd) {
    // Created before the timer starts, so the period is measured in time that moves only through
    // Advance.
    qv::clock::ManualClock clock;
    MSG message{};
    ASSERT_EQ(thread.OnThreadBegin(), S_OK);
    ASSERT_NE(thread.TimerId(), 0u);
    const UINT_PTR timerId = thread.TimerId();

    // One millisecond short of the period there is no tick; the next Advance(1) reaches it
    // exactly. OnThreadBegin ran on this thread, so the tick arrives in this thread's queue, and
    // PM_REMOVE takes it out so that the last peek cannot find it again.
    clock.Advance(CQVHistoryQueueThread::kDrainPeriodMs - 1);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(message.wParam, timerId);

    ASSERT_EQ(thread.OnThreadEnd(), S_OK);
    EXPECT_EQ(thread.TimerId(), 0u);
    // Two whole periods, enough for a timer that outlived OnThreadEnd to show itself.
    clock.Advance(2 * CQVHistoryQueueThread::kDrainPeriodMs);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// On its own worker, the thread drains once its timer's period has passed.
TEST_F(HistoryQueueThreadTest, TheRunningThreadDrainsOnItsTimer) {
    qv::clock::ManualClock clock;
    AddHistoryEntry(u"scan", &interop, u"Server", u"AlertManager", Entry(u"S", u"I", u"T", u"U", 1));
    ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);

    clock.Advance(CQVHistoryQueueThread::kDrainPeriodMs);
    // The worker drains in its own time after the clock has moved, so the test has to wait. One
    // list makes two sends.
    EXPECT_TRUE(qv::driver::WaitUntil([&] { return interop.Sends().size() == 2; }))
        << interop.Sends().size() << " sends";
    EXPECT_EQ(interop.Methods(), (std::vector<std::string>{"AddAlertDataItems", "AddAlertDataLinkItems"}));
    EXPECT_EQ(PendingHistoryLists(), 0u);
    // Stopped before TearDown drains by hand on the test's thread.
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
}

}  // namespace
