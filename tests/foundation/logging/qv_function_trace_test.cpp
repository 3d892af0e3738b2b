/*
 * Checks that QVTRACE logs ENTER where it stands and EXIT when its scope ends, each only if the
 * masks let it through at that moment. The fixture sets the level in the registry before
 * Initialize reads it. Each test shuts the logger down before it looks at the collected records,
 * so that the writer thread has passed them all on.
 */
#include <gtest/gtest.h>

#include "log_test_support.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "temp_machine_root.h"
#include "win/registry.h"

namespace {

class FunctionTraceTest : public ::testing::Test {
protected:
    void SetUp() override { SetLevel(0x2F); }
    // Also covers tests that stop early; after a normal Shutdown the second one only returns an
    // error code, which is ignored. Without the rearm the next test's Initialize would be refused.
    void TearDown() override {
        CQVLog::Shutdown();
        qv::log::testing::RearmInitialize();
    }
    // Destination 0 selects no output, so the records are seen by the collector alone.
    void SetLevel(DWORD level) {
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0));
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Level", level));
    }
    std::vector<std::pair<std::string, std::u16string>> Seen() {
        std::vector<std::pair<std::string, std::u16string>> seen;
        for (const auto& r : records_.Records()) {
            EXPECT_EQ(r.level, QV_LOG_TRACE);
            seen.emplace_back(r.functionName, r.message);
        }
        return seen;
    }

    qv::test::TempMachineRoot root_;
    qv::logtest::RecordCollector records_;
};

// The scope ends with the function, so one call makes both records.
void Traced() { QVTRACE(QV_LOGCAT_THRED, "CQVWorker::Traced"); }

TEST_F(FunctionTraceTest, EnterAndExitAtTheTraceLevel) {
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
    Traced();
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    const std::vector<std::pair<std::string, std::u16string>> expected = {{"CQVWorker::Traced", u"ENTER"},
                                                                           {"CQVWorker::Traced", u"EXIT"}};
    EXPECT_EQ(Seen(), expected);
    EXPECT_EQ(records_.Records()[0].categories, QV_LOGCAT_THRED);
}

TEST_F(FunctionTraceTest, EachEndTestsTheMasksOfItsMoment) {
    SetLevel(0xF);
    ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
    {
        // Level 0xF lacks the trace bit 0x20, so ENTER is dropped here. The level is raised to
        // 0x2F and loaded inside the scope, and EXIT, sent at the closing brace, passes.
        QVTRACE(QV_LOGCAT_GENRL, "T::Scope");
        SetLevel(0x2F);
        CQVLog::LoadSettings();
    }
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);
    const std::vector<std::pair<std::string, std::u16string>> expected = {{"T::Scope", u"EXIT"}};
    EXPECT_EQ(Seen(), expected);
}

}  // namespace
