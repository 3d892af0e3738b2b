/*
 * Drives the whole logger through CQVLog: calls put records into a ring of 20 slots, and one
 * writer thread takes them out, shows them to the observer and sends them to file, debugger or
 * standard output. A typical test sets registry values first, because Initialize reads them, then
 * starts the logger, logs, and calls Shutdown, after which the output is complete and can be
 * compared. Tests of waiting and timing hold the writer thread in the observer or put a manual
 * clock in place. Initialize works once per process, so the fixture rearms it after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/debugapi.h"
#include "win/format.h"
#include "win/kernel.h"
#include "win/qv_status.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using qv::logtest::kCounterKey;
using qv::logtest::kLogKey;

class LoggerTest : public ::testing::Test {
protected:
    // Shutdown comes first, so that the writer thread has ended before records_, the observer it
    // calls, is destroyed. After a test that already shut the logger down it only returns an
    // error, which is ignored.
    void TearDown() override {
        CQVLog::Shutdown();
        qv::log::testing::RearmInitialize();
    }

    // The arguments the tray passes.
    static HRESULT StartAsTray() {
        // 0xF is the default level mask, which the registry value "Level" replaces when present;
        // TRUE turns the periodic reload of the settings on.
        return CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr);
    }
    static void SetLog(const char16_t* name, DWORD value) {
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, kLogKey, name, value)) << qv::ToUtf8(name);
    }

    // Members are destroyed in reverse order, so the registry and folders of the root outlive the
    // collector.
    qv::test::TempMachineRoot root_;
    qv::logtest::RecordCollector records_;
};

TEST_F(LoggerTest, InitializeOncePerProcessShutdownOnce) {
    EXPECT_EQ(StartAsTray(), S_OK);
    // The refused second start leaves the first run going, so the Shutdown after it still
    // succeeds.
    EXPECT_EQ(StartAsTray(), QV_E_LOG_ALREADY_INITIALIZED);
    EXPECT_EQ(CQVLog::Shutdown(), S_OK);
    EXPECT_EQ(CQVLog::Shutdown(), QV_E_LOG_NOT_ENABLED);
    EXPECT_EQ(StartAsTray(), QV_E_LOG_ALREADY_INITIALIZED);  // also after Shutdown
}

TEST_F(LoggerTest, ShutdownGivesUpAfterItsLimits) {
    // Put in place before the logger starts, so that the 20 seconds of limits pass without real
    // waiting.
    qv::clock::ManualClock clock;
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    records_.Hold();
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Stuck", u"the writer thread stays here");
    // Shutdown may begin only once the writer thread is stuck; otherwise the thread could finish
    // in time and the result would be S_OK.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return records_.WriterHeld(); }));
    std::atomic<HRESULT> result{S_OK};
    std::thread stopper([&] { result = CQVLog::Shutdown(); });
    // 10 seconds for the done event, 10 for the thread: then Shutdown returns.
    for (int step = 0; step < 2; ++step) {
        // Time moves only after Shutdown has begun its wait. An advance made earlier would not
        // count toward that wait, and Shutdown would stay in it.
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(10000);
    }
    stopper.join();
    EXPECT_EQ(result.load(), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    // Even a Shutdown that timed out turns logging off: the masks admit nothing, and a write is
    // dropped with S_OK.
    EXPECT_FALSE(CQVLog::IsEnabledFor(1, 1));
    EXPECT_EQ(CQVLog::WriteText(1, 1, "T::F", u"dropped"), S_OK);
    records_.Release();
    // The released thread needs a moment to end, so the rearm is tried again until it succeeds.
    EXPECT_TRUE(qv::test::WaitUntil([] { return qv::log::testing::RearmInitialize(); }));
}

TEST_F(LoggerTest, WritesOutsideARunAreDropped) {
    // A dropped write returns S_OK just like a written one, so only the collected records can tell
    // the two apart.
    EXPECT_EQ(CQVLog::Write(8, 1, "T::F", u"before %d", 1), S_OK);
    EXPECT_EQ(CQVLog::WriteText(8, 1, "T::F", u"before"), S_OK);
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    EXPECT_EQ(CQVLog::WriteText(8, 1, "T::F", u"during"), S_OK);
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    EXPECT_EQ(CQVLog::WriteText(8, 1, "T::F", u"after"), S_OK);
    EXPECT_EQ(CQVLog::DumpLogBuffer(u"ignored"), S_OK);
    const auto seen = records_.Records();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, u"during");
}

TEST_F(LoggerTest, WritersRacingShutdownAllReturnAndAreDroppedAfterIt) {
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    std::atomic<bool> shutDown{false};
    std::atomic<int> afterShutdown{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            // Each goes on for a while after Shutdown returned: every call
            // then is turned away at the gate, whatever it read before.
            while (afterShutdown.load() < 2000) {
                // Read before the write, so a call is counted only if Shutdown had already
                // returned when it began. The counter is shared: the four writers make about 2000
                // such calls together, not 2000 each.
                const bool after = shutDown.load();
                CQVLog::WriteText(8, 1, "T::Racer", u"racing");
                if (after) afterShutdown.fetch_add(1);
            }
        });
    // 50 records are more than the 20 slots, so the ring has gone round and slots are being reused
    // when Shutdown comes.
    ASSERT_TRUE(records_.WaitForCount(50));
    EXPECT_EQ(CQVLog::Shutdown(), S_OK);
    // A successful Shutdown means the writer thread is done, so this count can change only if a
    // later write gets through.
    const std::size_t atShutdown = records_.Count();
    shutDown.store(true);
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(records_.Count(), atShutdown);
}

TEST_F(LoggerTest, WriteWithoutWaitingDropsWhenTheRingIsFull) {
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    EXPECT_EQ(CQVLog::WriteWithoutWaiting(8, 1, "T::F", u"room %d", 1), S_OK);
    // This record must be out before Hold, so that the writer thread stops on "held". If it
    // stopped on "room 1" instead, that slot, "held" and 19 fillers would need 21 slots, and the
    // last filler would wait for good.
    ASSERT_TRUE(records_.WaitForCount(1));
    // The writer thread holds one record; 19 more fill the ring.
    records_.Hold();
    CQVLog::WriteText(8, 1, "T::F", u"held");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return records_.WriterHeld(); }));
    for (int i = 0; i < 19; ++i) CQVLog::WriteText(8, 1, "T::F", u"filler");
    EXPECT_EQ(CQVLog::WriteWithoutWaiting(8, 1, "T::F", u"no room"), S_OK);  // returns at once
    // Nothing is written here because of the level, not the full ring, and the result is S_OK in
    // both cases.
    EXPECT_EQ(CQVLog::WriteWithoutWaiting(QV_LOG_TEST, 1, "T::F", u"level not enabled"), S_OK);
    records_.Release();
    // The claim it did not take leaves no gap: a later record still comes.
    CQVLog::WriteText(8, 1, "T::F", u"after");
    EXPECT_EQ(CQVLog::Shutdown(), S_OK);
    const auto seen = records_.Records();
    // One "room 1", one "held", 19 fillers and one "after" make 22; the two dropped records are
    // absent.
    ASSERT_EQ(seen.size(), 22u);
    EXPECT_EQ(seen[0].message, u"room 1");
    EXPECT_EQ(seen.back().message, u"after");
    for (const auto& record : seen) EXPECT_NE(record.message, u"no room");
}

// The writer thread frees the slots: a record it writes itself while the
// ring is full must not wait for a slot, or it waits for itself for good.
TEST_F(LoggerTest, TheWriterThreadNeverWaitsForASlot) {
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    struct Writer {
        std::atomic<bool> inside{false}, ringFull{false}, wrote{false};
    } writer;
    // Takes the place of records_ as observer. The callback runs on the writer thread, which makes
    // the WriteText inside it a write by that thread.
    qv::log::testing::SetRecordObserver(
        [](const qv::log::LogRecord& record, void* context) {
            auto& w = *static_cast<Writer*>(context);
            if (std::u16string(record.message) != u"writer logs") return;
            w.inside = true;
            // If the ring never fills, the callback gives up with wrote still false, and the test
            // fails instead of hanging.
            if (!qv::test::WaitUntil([&] { return w.ringFull.load(); })) return;
            CQVLog::WriteText(8, 1, "T::F", u"from the writer");
            w.wrote = true;
        },
        &writer);
    CQVLog::WriteText(8, 1, "T::F", u"writer logs");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return writer.inside.load(); }));
    // The writer's slot is still in use; 19 more fill the ring.
    for (int i = 0; i < 19; ++i) CQVLog::WriteText(8, 1, "T::F", u"filler");
    writer.ringFull = true;
    ASSERT_TRUE(qv::test::WaitUntil([&] { return writer.wrote.load(); }));
    EXPECT_EQ(CQVLog::Shutdown(), S_OK);
    // The context points to a local variable, so the observer is removed before that goes away,
    // and after Shutdown, when the writer thread no longer calls it.
    qv::log::testing::SetRecordObserver(nullptr, nullptr);
}

TEST_F(LoggerTest, AFailedWriterThreadFailsInitialize) {
    // Makes one start fail and no more, which is why the second StartAsTray in this test succeeds.
    qv::log::testing::FailNextWriterThreadStart();
    const HRESULT failed = StartAsTray();
    EXPECT_TRUE(FAILED(failed)) << std::hex << failed;
    EXPECT_FALSE(CQVLog::IsEnabledFor(1, 1));
    EXPECT_EQ(CQVLog::WriteText(1, 1, "T::F", u"dropped"), S_OK);
    // A failed Initialize counts as never started. That differs from a run that was shut down,
    // after which a new start is refused.
    EXPECT_EQ(CQVLog::Shutdown(), QV_E_LOG_NOT_ENABLED);
    // Nothing was left behind, so the process may still start its logger.
    EXPECT_EQ(StartAsTray(), S_OK);
    EXPECT_TRUE(CQVLog::IsEnabledFor(1, 1));
}

TEST_F(LoggerTest, FieldsAreCutToTheirSlots) {
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    // Both inputs are longer than a record's fields, which keep 511 characters of the message and
    // 49 of the function name. Write cuts the text after formatting, WriteText the text it was
    // given; both still succeed in adding a record.
    const std::u16string text600(600, u'x');
    const std::string function60(60, 'f');
    CQVLog::Write(8, 1, function60.c_str(), u"%s", text600.c_str());
    CQVLog::WriteText(2, 0x40001, "T::Text", text600.c_str());
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    const auto seen = records_.Records();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, std::u16string(511, u'x'));
    EXPECT_EQ(seen[0].functionName, std::string(49, 'f'));
    EXPECT_EQ(seen[0].level, 8u);
    EXPECT_EQ(seen[0].categories, 1u);
    EXPECT_EQ(seen[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(seen[1].message, std::u16string(511, u'x'));
    EXPECT_EQ(seen[1].categories, 0x40001u);
}

TEST_F(LoggerTest, WriteLongWritesOneRecordPerPiece) {
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    const std::u16string text600(600, u'y');
    // WriteLong keeps what Write would cut off: 600 characters become records of 510 and 90. The
    // pieces come out in order, those of the first call before those of the second.
    EXPECT_EQ(CQVLog::WriteLong(8, 1, "T::Long", text600.c_str()), S_OK);
    EXPECT_EQ(CQVLog::WriteLong(8, 1, "T::Long", u"first\nsecond"), S_OK);
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    std::vector<std::u16string> messages;
    for (const auto& r : records_.Records()) messages.push_back(r.message);
    const std::vector<std::u16string> expected = {std::u16string(510, u'y'), std::u16string(90, u'y'), u"first",
                                                  u"second"};
    EXPECT_EQ(messages, expected);
}

int gFormattedArguments = 0;
// The counter goes up when the argument is evaluated, so it shows whether a QVLOG call got past
// the mask test.
int CountedArgument() { return ++gFormattedArguments; }

TEST_F(LoggerTest, CallSiteTestRunsBeforeFormatting) {
    SetLog(u"Destination", 0);
    SetLog(u"Category", 0x2);
    SetLog(u"CategoryExclusions", 0x40000);
    ASSERT_EQ(StartAsTray(), S_OK);
    // The counter is global and would keep its value if the test ran twice in one process.
    gFormattedArguments = 0;
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, "T::Excluded", u"%d", CountedArgument());
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::NotIncluded", u"%d", CountedArgument());
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_THRED, "T::LevelOff", u"%d", CountedArgument());
    EXPECT_EQ(gFormattedArguments, 0);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_ALWAYS, "T::Always", u"%d", CountedArgument());
    QVLOG(QV_LOG_INFO, QV_LOGCAT_THRED, "T::Included", u"%d", CountedArgument());
    EXPECT_EQ(gFormattedArguments, 2);
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    const auto seen = records_.Records();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].functionName, "T::Always");  // bit 31 passes whatever "Category" holds
    EXPECT_EQ(seen[1].functionName, "T::Included");
}

TEST_F(LoggerTest, ForcedAndDefaultMasksCombineWithTheRegistry) {
    SetLog(u"Level", 0x10);
    SetLog(u"Destination", 0);
    // forced levels 0x1, default levels 0xF (replaced by "Level"), excluded level 0x2
    ASSERT_EQ(CQVLog::Initialize(0, 0x1, 0, 1, 0xF, 0xFFFFFFFF, 0, 0x2, 0x4, 0xFF, nullptr, TRUE, nullptr), S_OK);
    static const struct {
        DWORD level, categories;
        bool enabled;
    } cases[] = {
        {0x10, 0x1, true},   // from "Level"
        {0x1, 0x1, true},    // forced
        {0x8, 0x1, false},   // a default replaced by the registry
        {0x2, 0x1, false},   // excluded level
        {0x1, 0x4, false},   // forced exclusion
        {0x1, 0x100, false}, // outside the required categories
    };
    for (const auto& c : cases)
        EXPECT_EQ(CQVLog::IsEnabledFor(c.level, c.categories), c.enabled) << c.level << " " << c.categories;
}

TEST_F(LoggerTest, SettingsReloadOnRequest) {
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    EXPECT_FALSE(CQVLog::IsEnabledFor(QV_LOG_TRACE, 1));
    SetLog(u"Level", 0x2F);
    // Changing the registry alone has no effect on a running logger; the new mask holds as soon as
    // this call returns.
    EXPECT_EQ(CQVLog::LoadSettings(), S_OK);
    EXPECT_TRUE(CQVLog::IsEnabledFor(QV_LOG_TRACE, 1));
}

TEST_F(LoggerTest, SettingsReloadEveryThirtySeconds) {
    qv::clock::ManualClock clock;
    SetLog(u"Destination", 0);
    ASSERT_EQ(StartAsTray(), S_OK);
    ASSERT_TRUE(clock.WaitForWaiters(1));  // the writer thread, waiting for a record
    SetLog(u"Level", 0x2F);
    // One millisecond short of the 30000 limit, so the writer thread is still waiting and the old
    // mask must hold. The single millisecond added later completes the limit.
    clock.Advance(29999);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_FALSE(CQVLog::IsEnabledFor(QV_LOG_TRACE, 1));
    clock.Advance(1);
    // The reload happens on the writer thread, some time after the clock moved, so its effect is
    // polled for.
    EXPECT_TRUE(qv::test::WaitUntil([] { return CQVLog::IsEnabledFor(QV_LOG_TRACE, 1); }));
}

TEST_F(LoggerTest, WithoutPeriodicReloadATimeOutKeepsTheSlot) {
    qv::clock::ManualClock clock;
    SetLog(u"Destination", 0);
    // FALSE turns the periodic reload off, so a wait that times out only starts again.
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, FALSE, nullptr), S_OK);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    SetLog(u"Level", 0x2F);
    clock.Advance(30000);
    ASSERT_TRUE(clock.WaitForWaiters(1));  // waiting again, on the same slot
    EXPECT_FALSE(CQVLog::IsEnabledFor(QV_LOG_TRACE, 1));
    // Had the time-out moved the writer thread on to the next slot, it would be waiting on the
    // wrong one and this record would never come out.
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::AfterTimeOut", u"still written");
    EXPECT_TRUE(records_.WaitForCount(1));
}

TEST_F(LoggerTest, ModuleLogLine) {
    ASSERT_EQ(StartAsTray(), S_OK);
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL | QV_LOGCAT_TRAYA, "CQVTray::Run", u"failed with 0x%08X", 0x87FFE32Du);
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);

    const auto folder = qv::logtest::LogFolder();
    const std::string name = qv::logtest::ProgramFileName() + "_module_000001.log";
    ASSERT_EQ(qv::logtest::FilesIn(folder), std::vector<std::string>{name});
    // The byte-order mark is kept as the first character and has to be cut off before the columns
    // of the line are counted.
    const std::u16string text = qv::logtest::ReadUtf16(folder / name);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], u'\xFEFF');
    const auto lines = qv::logtest::SplitLines(text.substr(1));
    ASSERT_EQ(lines.size(), 1u);
    const std::u16string& line = lines[0];
    ASSERT_GT(line.size(), 24u);
    // "Mmm dd yy HH:mm:ss:mmmm" then the fixed columns.
    const std::u16string stamp = line.substr(0, 23);
    for (std::size_t i : {3u, 6u, 9u}) EXPECT_EQ(stamp[i], u' ') << qv::ToUtf8(stamp);
    for (std::size_t i : {12u, 15u, 18u}) EXPECT_EQ(stamp[i], u':') << qv::ToUtf8(stamp);
    char16_t ids[32];
    // The precision in %-5.5d pads with zeros to five digits, so process 123 appears as 00123; a
    // longer number is not cut.
    qv::FormatWideBounded(ids, 32, u" %-5.5d,%-5.5d - ", GetCurrentProcessId(), GetCurrentThreadId());
    std::u16string tags = u"[ERROR]{GENRL}{TRAYA}";
    // Three tags of 7 characters make 21, filled with blanks to 28. The function name is filled to
    // 50, one more than the 49 a record keeps, so the colon after it stands in the same column for
    // each name.
    tags.resize(28, u' ');
    std::u16string function = u"CQVTray::Run";
    function.resize(50, u' ');
    EXPECT_EQ(line.substr(23), ids + tags + u" " + function + u": failed with 0x87FFE32D");
    DWORD last = 0;
    ASSERT_TRUE(qv::logtest::GetDword(HKEY_CURRENT_USER, kCounterKey,
                                      qv::ToUtf16(qv::logtest::ProgramFileName()) + u"_lflast", last));
    EXPECT_EQ(last, 1u);
}

TEST_F(LoggerTest, QaRecordsGoToTheQaLogAndTheModuleLog) {
    // The default 0xF leaves QA records out; 0x200 adds them.
    SetLog(u"Level", 0x20F);
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, u"Helper", TRUE, nullptr), S_OK);
    QVLOG(QV_LOG_QA, QV_LOGCAT_QA, "T::Qa", u"QA step %d", 7);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Info", u"not a QA line");
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);

    const auto folder = qv::logtest::LogFolder();
    const std::string module = qv::logtest::ProgramFileName() + "_Helper_000001.log";
    EXPECT_EQ(qv::logtest::FilesIn(folder), (std::vector<std::string>{"QA.log", module}));
    const auto qa = qv::logtest::SplitLines(qv::logtest::ReadUtf16(folder / "QA.log"));
    ASSERT_EQ(qa.size(), 1u);  // no byte-order mark in the QA log
    char16_t ids[32];
    qv::FormatWideBounded(ids, 32, u" %-5.5d,%-5.5d - ", GetCurrentProcessId(), GetCurrentThreadId());
    // A QA line has no tags and no function name: the message follows the ids directly. Counting
    // starts at 23 without cutting anything off first, because the text has no mark in front.
    EXPECT_EQ(qa[0].substr(23), std::u16string(ids) + u"QA step 7");
    const auto lines = qv::logtest::SplitLines(qv::logtest::ReadUtf16(folder / module).substr(1));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(u"[ QA  ]{ QA  }"), std::u16string::npos);
    EXPECT_NE(lines[1].find(u": not a QA line"), std::u16string::npos);
}

TEST_F(LoggerTest, DebuggerOnlyDestinationMakesNoFile) {
    SetLog(u"Destination", 0x8);
    qv::debugout::Capture capture;
    ASSERT_EQ(StartAsTray(), S_OK);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "CQVTray::Run", u"to the debugger %d", 1);
    QVLOG(QV_LOG_QA, QV_LOGCAT_QA, "CQVTray::Qa", u"not a QA log line without 0x1");  // QA level is off
    // The line feed makes two records, so this one call gives two debugger lines, each with its
    // own ids, tags and function name.
    QVLOG_LONG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, "CQVTray::Run", u"a\nb");
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);

    EXPECT_TRUE(qv::logtest::FilesIn(qv::logtest::LogFolder()).empty());
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    char16_t ids[32];
    // Plain %d, since a debugger line is not padded into columns as a file line is.
    qv::FormatWideBounded(ids, 32, u" %d,%d - ", GetCurrentProcessId(), GetCurrentThreadId());
    const std::u16string tails[] = {std::u16string(ids) + u"[INFO ]{GENRL} CQVTray::Run: to the debugger 1\n",
                                    std::u16string(ids) + u"[ERROR]{TRAYA} CQVTray::Run: a\n",
                                    std::u16string(ids) + u"[ERROR]{TRAYA} CQVTray::Run: b\n"};
    for (std::size_t i = 0; i < 3; ++i) {
        // "MMM dd HH:mm:ss" comes first.
        ASSERT_EQ(lines[i].size(), 15 + tails[i].size()) << qv::ToUtf8(lines[i]);
        EXPECT_EQ(lines[i].substr(15), tails[i]);
        EXPECT_EQ(lines[i][3], u' ');
        EXPECT_EQ(lines[i][9], u':');
    }
}

TEST_F(LoggerTest, StandardOutputGetsTheMessageAlone) {
    SetLog(u"Destination", 0x10);
    ASSERT_EQ(StartAsTray(), S_OK);
    ::testing::internal::CaptureStdout();
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Out", u"caf\u00e9 %d", 1);
    QVLOG_LONG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Out", u"two\nlines");
    // The writer thread does the printing, so the capture may end only after Shutdown; ended
    // earlier, it could miss text.
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "caf\xc3\xa9 1\ntwo\nlines\n");
    EXPECT_TRUE(qv::logtest::FilesIn(qv::logtest::LogFolder()).empty());
}

TEST_F(LoggerTest, SuppressedDestinationsAreNeverUsed) {
    SetLog(u"Destination", 0x11);
    // "Destination" asks for the file (0x1) and standard output (0x10). The seventh argument,
    // 0x10, takes the second away again, whatever the registry says, and 0x11 is left as 0x1.
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0x10, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
    ::testing::internal::CaptureStdout();
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Out", u"file only");
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(qv::logtest::FilesIn(qv::logtest::LogFolder()).size(), 1u);
}

TEST_F(LoggerTest, UnsentLineDestinationWritesNothing) {
    SetLog(u"Destination", 0x20);
    ASSERT_EQ(StartAsTray(), S_OK);
    ::testing::internal::CaptureStdout();
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Unsent", u"built and dropped");
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(qv::logtest::FilesIn(qv::logtest::LogFolder()).empty());
    // The record did pass through the writer thread, so the empty outputs come from the
    // destination and not from the masks.
    EXPECT_EQ(records_.Count(), 1u);
}

}  // namespace
