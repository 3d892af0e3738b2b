#include <gtest/gtest.h>

#include <map>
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

// Several threads write bursts far longer than the ring while the writer
// thread is held, so that many callers wait for each slot at once. Each
// thread's records must still arrive in the order it wrote them, and none may
// be lost.
TEST(LogOrder, OneThreadsRecordsKeepTheirOrderUnderContention) {
    qv::test::TempMachineRoot root;
    ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0));
    qv::logtest::RecordCollector records;
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);

    constexpr int kThreads = 32;
    constexpr int kEach = 40;
    records.Hold();
    QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Hold", u"hold the writer");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return records.WriterHeld(); }));

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "T::Burst", u"%d %d", t, i);
        });
    // Slots 1 to 19 are full and every thread waits for a free slot.
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        return qv::log::testing::ClaimCounter() == 19 && qv::log::testing::WaitingCallers() == kThreads;
    }));
    records.Release();
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    qv::log::testing::RearmInitialize();

    std::map<int, std::vector<int>> perThread;
    for (const auto& r : records.Records()) {
        if (r.functionName != "T::Burst") continue;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(qv::ToUtf8(r.message).c_str(), "%d %d", &t, &i), 2);
        perThread[t].push_back(i);
    }
    ASSERT_EQ(perThread.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [t, sequence] : perThread) {
        ASSERT_EQ(sequence.size(), static_cast<std::size_t>(kEach)) << "thread " << t;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(sequence[i], i) << "thread " << t;
    }
}

}  // namespace
