/*
 * Checks that the log ring can be dumped to a text file of twenty lines, one per slot. The fixture
 * starts the logger on a temporary root, and a collector sees the records as the writer thread
 * handles them. Normally the dump is carried out together with that thread, so the caller waits
 * for it; records still in the ring are then dumped but no longer written. When the dump is asked
 * for on the writer thread itself, it must not wait. The tests cover these cases, a logger that is
 * not running, and a ring in use by several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "temp_machine_root.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

class LogDumpTest : public ::testing::Test {
protected:
    // The value is set before a test calls Start; the assertion stops the test if it could not be
    // written.
    void SetUp() override {
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0));
    }
    // The order matters: a writer still held by the collector has to be let go before Shutdown,
    // which needs that thread to finish. Rearming comes last and lets the next test call
    // Initialize again.
    void TearDown() override {
        records_.Release();
        CQVLog::Shutdown();
        qv::log::testing::RearmInitialize();
    }
    static HRESULT Start() {
        return CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr);
    }
    // The path has no extension; the dump adds ".log" to it, which is why the tests append it
    // before looking for the file.
    std::filesystem::path DumpBase() const { return std::filesystem::path(root_.path()) / "ring"; }
    std::u16string DumpBaseText() const { return qv::ToUtf16(DumpBase().string()); }
    std::vector<std::u16string> DumpLines() const {
        std::filesystem::path file = DumpBase();
        file += ".log";
        const std::u16string text = qv::logtest::ReadUtf16(file);
        EXPECT_FALSE(text.empty());
        // The expectation above does not end the function, so an empty file has to return here
        // before text[0] and substr(1) are used.
        if (text.empty()) return {};
        EXPECT_EQ(text[0], u'\xFEFF');
        return qv::logtest::SplitLines(text.substr(1));
    }

    // Declared before the collector, so the temporary root is destroyed after it.
    qv::test::TempMachineRoot root_;
    qv::logtest::RecordCollector records_;
};

TEST_F(LogDumpTest, NothingWhenTheLoggerIsNotRunning) {
    EXPECT_EQ(CQVLog::DumpLogBuffer(DumpBaseText().c_str()), S_OK);
    std::filesystem::path file = DumpBase();
    file += ".log";
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LogDumpTest, TwentyLinesInSlotOrder) {
    ASSERT_EQ(Start(), S_OK);
    for (int i = 0; i < 3; ++i) QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Before", u"record %d", i);
    // The records are logged from this thread but handled on another, so the test waits until all
    // three have arrived.
    ASSERT_TRUE(records_.WaitForCount(3));
    EXPECT_EQ(CQVLog::DumpLogBuffer(DumpBaseText().c_str()), S_OK);
    const auto lines = DumpLines();
    ASSERT_EQ(lines.size(), 20u);
    // rfind with position 0 looks only at the start of the line, so this is a test for the prefix.
    for (const auto& line : lines) EXPECT_EQ(line.rfind(u"LOGBUFFERDUMP: ", 0), 0u) << qv::ToUtf8(line);
    for (int i = 0; i < 3; ++i) {
        // Only the end of the line is compared, since what stands between the prefix and the level
        // is not fixed by the test. The size check keeps the subtraction below from going under
        // zero.
        const std::u16string tail = u" - [INFO ]{GENRL} T::Before: record " + qv::ToUtf16(std::to_string(i));
        ASSERT_GE(lines[i].size(), tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
    }
    EXPECT_NE(lines[3].find(u" - [     ] : "), std::u16string::npos) << qv::ToUtf8(lines[3]);  // an empty slot

    // The ring goes on after the dump.
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::After", u"after the dump");
    ASSERT_TRUE(records_.WaitForCount(4));
    EXPECT_EQ(records_.Records().back().message, u"after the dump");
}

TEST_F(LogDumpTest, RecordsHeldInTheRingAreDroppedByTheDump) {
    ASSERT_EQ(Start(), S_OK);
    records_.Hold();
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Held", u"held by the writer");
    // Once the writer is stuck in the observer with the first record, the five that follow must
    // stay in the ring. Without this wait some could be written before the dump.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return records_.WriterHeld(); }));
    for (int i = 0; i < 5; ++i) QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Waiting", u"in the ring %d", i);
    // The dump waits for the writer thread, which the observer holds: let it go
    // once the request is out.
    std::thread dumper([&] { CQVLog::DumpLogBuffer(DumpBaseText().c_str()); });
    EXPECT_TRUE(qv::test::WaitUntil([] { return qv::log::testing::DumpRequested(); }));
    records_.Release();
    dumper.join();
    const auto lines = DumpLines();
    ASSERT_EQ(lines.size(), 20u);
    std::size_t waiting = 0;
    for (const auto& line : lines) waiting += line.find(u"T::Waiting: in the ring") != std::u16string::npos;
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::After", u"after the dump");
    // After Shutdown the writer has nothing left to do, so a count of 0 below means that the five
    // records were dropped and not merely late.
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    // The records the dump found in the ring were dropped.
    std::size_t written = 0;
    for (const auto& r : records_.Records()) written += r.functionName == "T::Waiting";
    // All five appear in the dump and none reaches the collector, so a record is either dumped or
    // written here, not both.
    EXPECT_EQ(waiting, 5u);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(records_.Records().back().message, u"after the dump");
}

TEST_F(LogDumpTest, ADumpWhileWritersAreActiveHasTwentyLines) {
    ASSERT_EQ(Start(), S_OK);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // The threads log without a pause until told to stop, so the dump is taken while slots
            // are being claimed and filled.
            for (int i = 0; !stop.load(); ++i) QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Busy", u"writer %d record %d", t, i);
        });
    ASSERT_TRUE(records_.WaitForCount(50));
    EXPECT_EQ(CQVLog::DumpLogBuffer(DumpBaseText().c_str()), S_OK);
    // The count is taken after the dump has returned, so the next fifty records prove that the
    // writer took up its work again.
    const std::size_t afterDump = records_.Count();
    ASSERT_TRUE(records_.WaitForCount(afterDump + 50));  // writing goes on
    stop.store(true);
    for (auto& w : writers) w.join();
    const auto lines = DumpLines();
    EXPECT_EQ(lines.size(), 20u);
    for (const auto& line : lines) EXPECT_EQ(line.rfind(u"LOGBUFFERDUMP: ", 0), 0u);
}

TEST_F(LogDumpTest, ADumpOnTheWriterThreadWritesTheRingDirectly) {
    ASSERT_EQ(Start(), S_OK);
    // The observer is a plain function without captures, so it reaches the path and the counter
    // through statics. The counter is atomic because the writer thread raises it while this one
    // reads it.
    static std::u16string* path = nullptr;
    static std::atomic<int> seen{0};
    std::u16string base = DumpBaseText();
    // This points at a local string, which must live until the observer is removed below.
    path = &base;
    seen = 0;
    qv::log::testing::SetRecordObserver(
        [](const qv::log::LogRecord& record, void*) {
            if (std::u16string(record.message) == u"dump now") CQVLog::DumpLogBuffer(path->c_str());
            ++seen;
        },
        nullptr);
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::First", u"first");
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Dump", u"dump now");
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Last", u"last");
    // The counter gets to 3 only if the dump returned inside the observer and the last record was
    // handled after it.
    ASSERT_TRUE(qv::test::WaitUntil([] { return seen == 3; }));  // the dump did not wait for itself
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    qv::log::testing::SetRecordObserver(nullptr, nullptr);
    const auto lines = DumpLines();
    ASSERT_EQ(lines.size(), 20u);
    // The first two records are in slots 0 and 1. The third is not looked for, as it may not have
    // been logged yet when the dump was made.
    EXPECT_NE(lines[0].find(u"T::First: first"), std::u16string::npos);
    EXPECT_NE(lines[1].find(u"T::Dump: dump now"), std::u16string::npos);
}

}  // namespace
