/*
 * Passes one log record through the category filter and on to the outputs switched on. The record
 * observer is told before the destination mask is looked at, so it also sees records that go
 * nowhere. The text fields are prepared once, and only when a destination is left; the outputs
 * then draw on them in a fixed order.
 */
#include "logging/log_destinations.h"

#include <cstdio>
#include <string>

#include "logging/log_call_site.h"
#include "logging/log_line_format.h"
#include "logging/log_record_text.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "logging/syslog_sender.h"
#include "win/debugapi.h"
#include "win/kernel.h"
#include "win/utf.h"

namespace qv::log {
namespace {

void WriteStandardOutput(const char16_t* message) {
    std::string text = qv::ToUtf8(qv::WideView(message));
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed for each record, so that a line does not wait in the stdio buffer until more output
    // follows.
    std::fflush(stdout);
}

}  // namespace

void OutputRecord(const LogRecord& record, LogRuntime& runtime) {
    if (!WriterKeepsRecord(gLogMasks.includeCategories.load(std::memory_order_relaxed),
                           gLogMasks.excludeCategories.load(std::memory_order_relaxed), record.categories))
        return;
    detail::NotifyRecordObserver(record);

    // Suppression wins over the live mask: 0x7 with 0x2 suppressed leaves 0x5.
    const DWORD destinations =
        gLogMasks.destinations.load(std::memory_order_relaxed) & ~runtime.fixed.suppressedDestinations;
    if (destinations == 0) return;

    const RecordText text(record, runtime.processId, runtime.textCache);
    const LineFields& fields = text.fields;
    const char16_t* tags = text.tags;
    // One buffer serves all the formats, so a line must be handed over before the next one is
    // formatted.
    char16_t line[kLineCapacity];

    if (destinations & QV_LOGDEST_FILE) {
        // A QA record is written twice, since the module line below follows for it as well.
        if (record.level == QV_LOG_QA) {
            FormatQaLine(fields, line, std::size(line));
            runtime.qaLog.AppendLine(line);
        }
        FormatModuleLine(fields, line, std::size(line));
        runtime.mainLog.AppendLine(line);
    }
    if (destinations & QV_LOGDEST_UNSENT) {
        // FIXME: what this line should feed is not settled; it is built and dropped.
        FormatUnsentLine(fields, line, std::size(line));
    }
    if (destinations & QV_LOGDEST_SYSLOG_LOCAL)
        SendSyslog(record.time, record.level, record.categories, record.threadId, tags, record.functionName,
                   record.message, u"");
    if (destinations & QV_LOGDEST_SYSLOG_REMOTE) {
        char16_t remote[kRemoteAddressLength + 1];
        runtime.CopyRemoteAddress(remote);
        SendSyslog(record.time, record.level, record.categories, record.threadId, tags, record.functionName,
                   record.message, remote);
    }
    if (destinations & QV_LOGDEST_STDOUT) WriteStandardOutput(record.message);
    if (destinations & QV_LOGDEST_DEBUGGER) {
        FormatDebuggerLine(fields, line, std::size(line));
        OutputDebugStringW(line);
    }
}

}  // namespace qv::log
