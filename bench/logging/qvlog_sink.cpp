#include <string>

#include "logger_sinks.h"
#include "logging/qv_log.h"

namespace qv::bench {
namespace {

// The framework logger as the tray starts it: the module's numbered log file
// in the machine root the bench made (QV_MACHINE_ROOT points at `folder`).
class QvLog final : public LoggerUnderTest {
public:
    bool Open(const std::string& folder) override {
        return SUCCEEDED(
            CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr));
    }
    void Log(int caller, std::uint64_t sequence) override {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "Bench::Log", u"burst message from caller %d number %I64u with a little payload text",
              caller, sequence);
    }
    void Close() override { CQVLog::Shutdown(); }
    std::uint64_t CountLines(const std::string& folder) const override {
        return CountWideLines(folder + "/ProgramData/Quorvel/Logs");
    }
};

}  // namespace

std::unique_ptr<LoggerUnderTest> MakeQvLog() { return std::make_unique<QvLog>(); }

}  // namespace qv::bench
