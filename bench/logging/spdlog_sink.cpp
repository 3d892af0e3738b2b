#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "logger_sinks.h"

namespace qv::bench {
namespace {

// Same shape as ours: 20 queued records, callers block when it is full, one
// worker thread writing the file. `flushEachLine` makes the worker flush the
// file after every line, as ours makes every line visible to readers.
class SpdlogAsync final : public LoggerUnderTest {
public:
    explicit SpdlogAsync(bool flushEachLine) : flushEachLine_(flushEachLine) {}

    bool Open(const std::string& folder) override {
        spdlog::init_thread_pool(20, 1);
        logger_ = std::make_shared<spdlog::async_logger>(
            "bench", std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.log", true),
            spdlog::thread_pool(), spdlog::async_overflow_policy::block);
        logger_->set_pattern("%b %d %y %H:%M:%S:%e %P,%t - [INFO ]{GENRL}  Bench::Log: %v");
        if (flushEachLine_) logger_->flush_on(spdlog::level::info);
        return true;
    }
    void Log(int caller, std::uint64_t sequence) override {
        logger_->info("burst message from caller {} number {} with a little payload text", caller, sequence);
    }
    void Close() override {
        logger_->flush();
        logger_.reset();
        spdlog::shutdown();
    }
    std::uint64_t CountLines(const std::string& folder) const override { return CountNarrowLines(folder); }

private:
    bool flushEachLine_;
    std::shared_ptr<spdlog::async_logger> logger_;
};

}  // namespace

std::unique_ptr<LoggerUnderTest> MakeSpdlogAsync() { return std::make_unique<SpdlogAsync>(false); }
std::unique_ptr<LoggerUnderTest> MakeSpdlogAsyncFlushing() { return std::make_unique<SpdlogAsync>(true); }

}  // namespace qv::bench
