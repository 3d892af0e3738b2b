// The crash filter around the report writer: the deadline it arms while the
// report runs, and what it gives back to the process afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "crash/crash_handlers.h"

namespace {

using qv::crash::CrashFilter;
using qv::crash::SetReportWriter;

void OwnAlarmHandler(int) {}

struct SeenByWriter {
    bool defaultAction = false;
    unsigned alarmLeft = 0;
} gSeen;

bool RecordingWriter(EXCEPTION_POINTERS*, bool, std::u16string*) {
    struct sigaction current {};
    ::sigaction(SIGALRM, nullptr, &current);
    gSeen.defaultAction = current.sa_handler == SIG_DFL;
    gSeen.alarmLeft = ::alarm(qv::crash::kReportDeadlineSeconds);
    return false;
}

TEST(CrashFilterTest, ArmsItsDeadlineAndGivesTheProcessItsAlarmBack) {
    struct Case {
        bool ownHandler;
        unsigned ownAlarm;
    };
    const Case cases[] = {{true, 1000}, {false, 0}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handler " << c.ownHandler << " alarm " << c.ownAlarm);
        struct sigaction own {};
        own.sa_handler = c.ownHandler ? &OwnAlarmHandler : SIG_IGN;
        sigemptyset(&own.sa_mask);
        struct sigaction saved {};
        ASSERT_EQ(::sigaction(SIGALRM, &own, &saved), 0);
        ::alarm(c.ownAlarm);

        EXCEPTION_RECORD record{};
        CONTEXT context{};
        EXCEPTION_POINTERS pointers{&record, &context};
        gSeen = {};
        const auto previous = SetReportWriter(&RecordingWriter);
        EXPECT_EQ(CrashFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
        SetReportWriter(previous);

        // While the report ran: the deadline with the default action.
        EXPECT_TRUE(gSeen.defaultAction);
        EXPECT_GT(gSeen.alarmLeft, 0u);
        EXPECT_LE(gSeen.alarmLeft, qv::crash::kReportDeadlineSeconds);
        // Afterwards: the process's own handler and alarm.
        struct sigaction after {};
        ::sigaction(SIGALRM, nullptr, &after);
        EXPECT_EQ(after.sa_handler, own.sa_handler);
        const unsigned left = ::alarm(0);
        if (c.ownAlarm == 0) {
            EXPECT_EQ(left, 0u);
        } else {
            EXPECT_GE(left, c.ownAlarm - 10);
            EXPECT_LE(left, c.ownAlarm);
        }
        ::sigaction(SIGALRM, &saved, nullptr);
    }
}

}  // namespace
