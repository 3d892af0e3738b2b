#include "logging/log_line_format.h"

#include "win/format.h"

namespace qv::log {
namespace {

// The module and QA lines open with this stamp, cut to 23 characters.
void FormatStamp(const RecordTimeText& t, char16_t (&stamp)[64]) {
    qv::FormatWideBounded(stamp, std::size(stamp), u"%s%s:%04.4d ", t.dateWithYear, t.time, t.milliseconds);
}

int Written(int n, std::size_t capacity) {
    return n >= 0 ? n : static_cast<int>(capacity == 0 ? 0 : capacity - 1);
}

}  // namespace

int FormatModuleLine(const LineFields& f, char16_t* out, std::size_t capacity) {
    char16_t stamp[64];
    FormatStamp(*f.time, stamp);
    return Written(qv::FormatWideBounded(out, capacity, u"%-23.23s %-5.5d,%-5.5d - %-28.28s %-50.50S: %s\r\n", stamp,
                                         f.processId, f.threadId, f.tags, f.functionName, f.message),
                   capacity);
}

int FormatQaLine(const LineFields& f, char16_t* out, std::size_t capacity) {
    char16_t stamp[64];
    FormatStamp(*f.time, stamp);
    return Written(qv::FormatWideBounded(out, capacity, u"%-23.23s %-5.5d,%-5.5d - %s\r\n", stamp, f.processId,
                                         f.threadId, f.message),
                   capacity);
}

int FormatDebuggerLine(const LineFields& f, char16_t* out, std::size_t capacity) {
    return Written(qv::FormatWideBounded(out, capacity, u"%s%s %d,%d - %s %S: %s\n", f.time->date, f.time->time,
                                         f.processId, f.threadId, f.tags, f.functionName, f.message),
                   capacity);
}

int FormatUnsentLine(const LineFields& f, char16_t* out, std::size_t capacity) {
    return Written(qv::FormatWideBounded(out, capacity, u"%s%s  %d,%d - %s %S: %s\r\n", f.time->date, f.time->time,
                                         f.processId, f.threadId, f.tags, f.functionName, f.message),
                   capacity);
}

int FormatDumpLine(const LineFields& f, char16_t* out, std::size_t capacity) {
    return Written(qv::FormatWideBounded(out, capacity, u"LOGBUFFERDUMP: %s%s  %d,%d - %s %S: %s\r\n", f.time->date,
                                         f.time->time, f.processId, f.threadId, f.tags, f.functionName, f.message),
                   capacity);
}

int FormatSyslogLine(const LineFields& f, const char* hostName, char* out, std::size_t capacity) {
    return Written(qv::FormatNarrowBounded(out, capacity, "<135> %S%S %s %d,%d - %S %s: %S", f.time->date,
                                           f.time->time, hostName, f.processId, f.threadId, f.tags, f.functionName,
                                           f.message),
                   capacity);
}

}  // namespace qv::log
