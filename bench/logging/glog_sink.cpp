/*
 * Puts glog behind the LoggerUnderTest interface: Open sets it up for a folder, Log sends one INFO
 * line, and Close flushes and shuts it down. Lines are counted from the files, so CountLines
 * belongs after Close.
 */
#include <glog/logging.h>

#include "logger_sinks.h"

namespace qv::bench {
namespace {

// glog writes on the caller's thread into a buffered file.
class Glog final : public LoggerUnderTest {
public:
    bool Open(const std::string& folder) override {
        FLAGS_log_dir = folder;
        FLAGS_logtostderr = false;
        // Severity 3 is FATAL, so INFO lines are not copied to stderr.
        FLAGS_stderrthreshold = 3;
        FLAGS_logbufsecs = 30;
        google::InitGoogleLogging("bench");
        google::SetLogDestination(google::GLOG_INFO, (folder + "/glog.").c_str());
        for (auto severity : {google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL})
            google::SetLogDestination(severity, "");
        return true;
    }
    void Log(int caller, std::uint64_t sequence) override {
        LOG(INFO) << "burst message from caller " << caller << " number " << sequence
                  << " with a little payload text";
    }
    void Close() override {
        google::FlushLogFiles(google::GLOG_INFO);
        google::ShutdownGoogleLogging();
    }
    std::uint64_t CountLines(const std::string& folder) const override {
        // glog writes a four-line header into each file.
        const std::uint64_t all = CountNarrowLines(folder);
        // The count is unsigned, so fewer than four lines must give 0 instead of wrapping; 1004
        // lines give 1000.
        return all >= 4 ? all - 4 : 0;
    }
};

}  // namespace

std::unique_ptr<LoggerUnderTest> MakeGlog() { return std::make_unique<Glog>(); }

}  // namespace qv::bench
