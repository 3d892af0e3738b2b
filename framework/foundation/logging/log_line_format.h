// The lines the writer thread makes of one record, one builder per
// destination. Builders take the record's date and time already as text (see
// log_time_text.h), write into a caller's buffer and never allocate.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace qv::log {

// Big enough for every line of a whole record: no line is ever cut.
inline constexpr std::size_t kLineCapacity = 1024;

// A record's time as the lines show it.
struct RecordTimeText {
    char16_t dateWithYear[24] = {};  // "MMM dd yy "
    char16_t date[24] = {};          // "MMM dd "
    char16_t time[24] = {};          // "HH:mm:ss"
    WORD milliseconds = 0;
};

struct LineFields {
    const RecordTimeText* time = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    const char16_t* tags = u"";
    const char* functionName = "";
    const char16_t* message = u"";
};

// Each returns the units written (the buffer is zero-terminated).

// Module log file: stamp cut to 23, identifiers of at least 5 digits, tags
// padded or cut to 28, function name to 50, then ": " and the message, CR LF.
int FormatModuleLine(const LineFields& f, char16_t* out, std::size_t capacity);
// QA log: stamp, identifiers and the message, CR LF.
int FormatQaLine(const LineFields& f, char16_t* out, std::size_t capacity);
// Debugger output: "MMM dd HH:mm:ss pid,tid - tags function: message" LF.
int FormatDebuggerLine(const LineFields& f, char16_t* out, std::size_t capacity);
// The line destination 0x20 builds (and sends nowhere).
int FormatUnsentLine(const LineFields& f, char16_t* out, std::size_t capacity);
// One line of a ring dump, "LOGBUFFERDUMP: " first.
int FormatDumpLine(const LineFields& f, char16_t* out, std::size_t capacity);
// Syslog datagram, 8-bit, no line end: "<135> MMM dd HH:mm:ss host pid,tid - tags function: message".
int FormatSyslogLine(const LineFields& f, const char* hostName, char* out, std::size_t capacity);

}  // namespace qv::log
