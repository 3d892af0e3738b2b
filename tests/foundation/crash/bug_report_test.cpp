/*
 * Checks the parts of a bug report in memory, without writing a file. An exception is described as
 * message and code texts in a BugReportFields, which BugReportXml then renders with the program,
 * version and stack fields, escaping text on the way. The report's path is derived separately,
 * from that of the dump. Output is compared character by character, so a changed space or
 * attribute order fails here.
 */
#include <gtest/gtest.h>

#include "crash/bug_report.h"

namespace {

// A code without a name gives "Unknown" and not null, which the string built from the result
// relies on.
TEST(BugReportTest, ExceptionCodesHaveTheirNames) {
    const struct {
        DWORD code;
        const char16_t* name;
    } cases[] = {
        {EXCEPTION_ACCESS_VIOLATION, u"EXCEPTION_ACCESS_VIOLATION"},
        {EXCEPTION_STACK_OVERFLOW, u"EXCEPTION_STACK_OVERFLOW"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {EXCEPTION_BREAKPOINT, u"EXCEPTION_BREAKPOINT"},
        {EXCEPTION_INVALID_DISPOSITION, u"EXCEPTION_INVALID_DISPOSITION"},
        {EXCEPTION_FLT_STACK_CHECK, u"EXCEPTION_FLT_STACK_CHECK"},
        {STATUS_FATAL_APP_EXIT, u"Unknown"},
        {0xE06D7363, u"Unknown"},
    };
    // Wrapped in a string because two character pointers would be compared by address.
    for (const auto& c : cases) EXPECT_EQ(std::u16string(qv::crash::ExceptionName(c.code)), c.name);
}

// If the ampersand were replaced last, "<x>" would come out as "&amp;lt;x&amp;gt;", its own
// entities escaped again.
TEST(BugReportTest, TextIsEscaped) {
    const struct {
        const char16_t* input;
        const char16_t* escaped;
    } cases[] = {
        {u"plain", u"plain"},
        {u"a&b", u"a&amp;b"},
        {u"&lt;", u"&amp;lt;"},  // the ampersand goes first
        {u"<x>", u"&lt;x&gt;"},
        {u"say \"hi\"", u"say &quot;hi&quot;"},
        {u"it's", u"it&apos;s"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::crash::EscapeXml(c.input), c.escaped);
}

// The file name starts after the last slash or backslash. It is put in lower case and its ending,
// in either case, becomes ".xml": QVTray_000003.DMP gives qvtray_000003.xml.
TEST(BugReportTest, TheReportLiesBesideItsDump) {
    const struct {
        const char16_t* dump;
        const char16_t* report;
    } cases[] = {
        {u"/m/ProgramData/Quorvel/BugReports/QVTray.exe_000001.dmp", u"/m/ProgramData/Quorvel/BugReports/qvtray.exe_000001.xml"},
        // The folder keeps its case and its ".dmp": only the file name changes.
        {u"/m/Data.dmp/Reports\\QVTray.exe_000002.dmp", u"/m/Data.dmp/Reports\\qvtray.exe_000002.xml"},
        {u"QVTray_000003.DMP", u"qvtray_000003.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::crash::BugReportPathForDump(c.dump), c.report);
}

// Without exception pointers both texts are "Unknown". The same fields are then filled again,
// which shows that a later description replaces an earlier one.
TEST(BugReportTest, ExceptionTexts) {
    qv::crash::BugReportFields fields;
    qv::crash::DescribeException(nullptr, fields);
    EXPECT_EQ(fields.message, u"Unknown");
    EXPECT_EQ(fields.code, u"Unknown");
    EXCEPTION_RECORD record;
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    // Twelve hexadecimal digits, which the message pads with zeros to sixteen, in capitals.
    record.ExceptionAddress = reinterpret_cast<PVOID>(0x7F00DEADBEEFull);
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    qv::crash::DescribeException(&pointers, fields);
    EXPECT_EQ(fields.message, u"ExceptionAddress:00007F00DEADBEEF");
    EXPECT_EQ(fields.code, u"EXCEPTION_ACCESS_VIOLATION");
}

TEST(BugReportTest, TheXmlFollowsItsTemplates) {
    qv::crash::BugReportFields fields;
    fields.time = 1700000000;
    fields.message = u"ExceptionAddress:0000000000401234";
    fields.code = u"EXCEPTION_ACCESS_VIOLATION";
    fields.programName = u"QVTray.exe";
    fields.hash = u"qvtray1234qvtray99";
    fields.stack = u"Module: a&b Offset: 10 ";
    EXPECT_EQ(qv::crash::BugReportXml(fields),
              u"<BugReport><Error Time=\"1700000000\" Message=\"ExceptionAddress:0000000000401234\" "
              u"Code=\"EXCEPTION_ACCESS_VIOLATION\" /><Application Name=\"QVTray.exe\" Version=\"0.0.0.0\" "
              u"MajorVersion=\"0\" MinorVersion=\"0\" Release=\"0\" Build=\"0\" /><CallStack Hash=\"qvtray1234qvtray99\" "
              u"Stack=\"Module: a&amp;b Offset: 10 \"/></BugReport>");
    // Extra data that is not empty adds a Data element after the call stack, escaped like the
    // other text.
    fields.extraData = u"<note>";
    // Setting the first and last of the four parts shows their order: 1 becomes MajorVersion, 7
    // becomes Build, and the joined text is 1.0.0.7.
    fields.version[0] = 1;
    fields.version[3] = 7;
    EXPECT_EQ(qv::crash::BugReportXml(fields),
              u"<BugReport><Error Time=\"1700000000\" Message=\"ExceptionAddress:0000000000401234\" "
              u"Code=\"EXCEPTION_ACCESS_VIOLATION\" /><Application Name=\"QVTray.exe\" Version=\"1.0.0.7\" "
              u"MajorVersion=\"1\" MinorVersion=\"0\" Release=\"0\" Build=\"7\" /><CallStack Hash=\"qvtray1234qvtray99\" "
              u"Stack=\"Module: a&amp;b Offset: 10 \"/><Data Msg=\"&lt;note&gt;\"></Data></BugReport>");
}

}  // namespace
