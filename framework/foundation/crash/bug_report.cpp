/*
 * Turns a crash into the text of its XML report and works out the report's path. DescribeException
 * fills the message and code of a BugReportFields, the caller sets the rest, and BugReportXml then
 * renders the whole, passing its texts through EscapeXml. The functions share no changing state
 * and write no file.
 */
#include "crash/bug_report.h"

#include "win/format.h"

namespace qv::crash {

const char16_t* ExceptionName(DWORD code) {
    static const struct {
        DWORD code;
        const char16_t* name;
    } kNames[] = {
        {EXCEPTION_ACCESS_VIOLATION, u"EXCEPTION_ACCESS_VIOLATION"},
        {EXCEPTION_DATATYPE_MISALIGNMENT, u"EXCEPTION_DATATYPE_MISALIGNMENT"},
        {EXCEPTION_BREAKPOINT, u"EXCEPTION_BREAKPOINT"},
        {EXCEPTION_SINGLE_STEP, u"EXCEPTION_SINGLE_STEP"},
        {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, u"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {EXCEPTION_FLT_DENORMAL_OPERAND, u"EXCEPTION_FLT_DENORMAL_OPERAND"},
        {EXCEPTION_FLT_DIVIDE_BY_ZERO, u"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {EXCEPTION_FLT_INEXACT_RESULT, u"EXCEPTION_FLT_INEXACT_RESULT"},
        {EXCEPTION_FLT_INVALID_OPERATION, u"EXCEPTION_FLT_INVALID_OPERATION"},
        {EXCEPTION_FLT_OVERFLOW, u"EXCEPTION_FLT_OVERFLOW"},
        {EXCEPTION_FLT_STACK_CHECK, u"EXCEPTION_FLT_STACK_CHECK"},
        {EXCEPTION_FLT_UNDERFLOW, u"EXCEPTION_FLT_UNDERFLOW"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {EXCEPTION_INT_OVERFLOW, u"EXCEPTION_INT_OVERFLOW"},
        {EXCEPTION_PRIV_INSTRUCTION, u"EXCEPTION_PRIV_INSTRUCTION"},
        {EXCEPTION_IN_PAGE_ERROR, u"EXCEPTION_IN_PAGE_ERROR"},
        {EXCEPTION_ILLEGAL_INSTRUCTION, u"EXCEPTION_ILLEGAL_INSTRUCTION"},
        {EXCEPTION_NONCONTINUABLE_EXCEPTION, u"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
        {EXCEPTION_STACK_OVERFLOW, u"EXCEPTION_STACK_OVERFLOW"},
        {EXCEPTION_INVALID_DISPOSITION, u"EXCEPTION_INVALID_DISPOSITION"},
    };
    for (const auto& entry : kNames)
        if (entry.code == code) return entry.name;
    // The result is never null, so DescribeException can assign it to a string without a check.
    return u"Unknown";
}

std::u16string EscapeXml(std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    // One pass over the source, so the "&" of an entity just written is not escaped again: "a<&"
    // becomes "a&lt;&amp;".
    for (char16_t c : text) {
        switch (c) {
        case u'&': escaped += u"&amp;"; break;
        case u'<': escaped += u"&lt;"; break;
        case u'>': escaped += u"&gt;"; break;
        case u'"': escaped += u"&quot;"; break;
        case u'\'': escaped += u"&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// "C:\Dumps\App_000042.DMP" gives "C:\Dumps\app_000042.xml": the folder keeps its case, and only
// ASCII letters of the name are lowered.
std::u16string BugReportPathForDump(std::u16string_view dumpPath) {
    std::u16string path(dumpPath);
    path += u".xml";
    std::size_t nameStart = path.find_last_of(u"/\\");
    nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
    std::u16string name = path.substr(nameStart);
    for (auto& c : name)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    // Runs after the lower-casing so that ".DMP" is found as well. Searching again from the start
    // also catches a ".dmp" formed when the ends join; each round removes four units, so the loop
    // ends.
    for (std::size_t at; (at = name.find(u".dmp")) != std::u16string::npos;) name.erase(at, 4);
    return path.substr(0, nameStart) + name;
}

// Touches only message and code. The address is padded to sixteen digits: 0x401000 becomes
// "ExceptionAddress:0000000000401000".
void DescribeException(const EXCEPTION_POINTERS* pointers, BugReportFields& fields) {
    if (!pointers || !pointers->ExceptionRecord) {
        fields.message = u"Unknown";
        fields.code = u"Unknown";
        return;
    }
    // The address at full width (the build is 64-bit).
    fields.message = qv::FormatWide(u"ExceptionAddress:%016I64X",
                                    reinterpret_cast<ULONGLONG>(pointers->ExceptionRecord->ExceptionAddress));
    fields.code = ExceptionName(pointers->ExceptionRecord->ExceptionCode);
}

std::u16string BugReportXml(const BugReportFields& f) {
    const std::u16string common = qv::FormatWide(
        u"<BugReport><Error Time=\"%u\" Message=\"%s\" Code=\"%s\" /><Application Name=\"%s\" Version=\"%s\" "
        u"MajorVersion=\"%u\" MinorVersion=\"%u\" Release=\"%u\" Build=\"%u\" /><CallStack Hash=\"%s\" Stack=\"%s\"/>",
        f.time, EscapeXml(f.message).c_str(), EscapeXml(f.code).c_str(), EscapeXml(f.programName).c_str(),
        EscapeXml(qv::FormatWide(u"%u.%u.%u.%u", f.version[0], f.version[1], f.version[2], f.version[3])).c_str(),
        f.version[0], f.version[1], f.version[2], f.version[3], EscapeXml(f.hash).c_str(), EscapeXml(f.stack).c_str());
    // Null leaves the Data element out; an empty string still writes one, with an empty Msg.
    if (!f.extraData) return common + u"</BugReport>";
    return common + qv::FormatWide(u"<Data Msg=\"%s\"></Data></BugReport>", EscapeXml(f.extraData).c_str());
}

}  // namespace qv::crash
