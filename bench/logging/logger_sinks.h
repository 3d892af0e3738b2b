// The loggers under comparison, behind one small interface. Each writes the
// same message text to a file in its own folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv::bench {

class LoggerUnderTest {
public:
    virtual ~LoggerUnderTest() = default;
    // Called once in a fresh child process, before any caller thread starts.
    virtual bool Open(const std::string& folder) = 0;
    virtual void Log(int caller, std::uint64_t sequence) = 0;
    // Drains and closes every file; the clock stops when this returns.
    virtual void Close() = 0;
    // Whole lines in the files written below `folder`.
    virtual std::uint64_t CountLines(const std::string& folder) const = 0;
};

std::unique_ptr<LoggerUnderTest> MakeQvLog();
std::unique_ptr<LoggerUnderTest> MakeSpdlogAsync();
std::unique_ptr<LoggerUnderTest> MakeSpdlogAsyncFlushing();
std::unique_ptr<LoggerUnderTest> MakeGlog();

// Counts `\n` bytes (8-bit logs) in every regular file below `folder`.
std::uint64_t CountNarrowLines(const std::string& folder);
// Counts "\r\n" in UTF-16LE files below `folder`.
std::uint64_t CountWideLines(const std::string& folder);

}  // namespace qv::bench
