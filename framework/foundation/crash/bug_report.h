// The bug-report file: its name, the exception's texts and the XML body.
#pragma once

#include <string>
#include <string_view>

#include "win/errhandlingapi.h"
#include "win/types.h"

namespace qv::crash {

// The exception code's name ("EXCEPTION_ACCESS_VIOLATION" ...), "Unknown"
// for any other code.
const char16_t* ExceptionName(DWORD code);

// "&" "<" ">" '"' "'" as entities, "&" first.
std::u16string EscapeXml(std::u16string_view text);

// The bug report beside a dump: the dump's path followed by ".xml", with its
// file name (only) in lower case and ".dmp" taken out of the file name.
std::u16string BugReportPathForDump(std::u16string_view dumpPath);

struct BugReportFields {
    DWORD time = 0;  // seconds since 1970
    std::u16string message;  // "ExceptionAddress:..." or "Unknown"
    std::u16string code;     // ExceptionName or "Unknown"
    std::u16string programName;
    DWORD version[4] = {};
    std::u16string hash;
    std::u16string stack;
    const char16_t* extraData = nullptr;  // the second template when set
};

// Message and Code from the exception (without one: "Unknown" twice).
void DescribeException(const EXCEPTION_POINTERS* pointers, BugReportFields& fields);

// The XML text (every value escaped).
std::u16string BugReportXml(const BugReportFields& fields);

}  // namespace qv::crash
