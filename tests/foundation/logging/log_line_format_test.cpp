/*
 * Checks how the fields of one log record are laid out as a line for the module log, the QA log,
 * the debugger, the unsent and dump texts, and syslog. A Fixture supplies the fields, a builder
 * writes them into a caller's buffer and returns the length. Some tests compare with literal
 * lines, and one compares the builders with printf-style formats at two buffer sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/log_line_format.h"
#include "logging/log_tags.h"
#include "win/format.h"

namespace {

using namespace qv::log;

RecordTimeText Time() {
    RecordTimeText t;
    // The counts include the terminating null: "Dec 12 25 " has ten characters, so eleven are
    // copied. Both dates end in a space because the time follows them directly.
    std::char_traits<char16_t>::copy(t.dateWithYear, u"Dec 12 25 ", 11);
    std::char_traits<char16_t>::copy(t.date, u"Dec 12 ", 8);
    std::char_traits<char16_t>::copy(t.time, u"15:53:07", 9);
    t.milliseconds = 123;
    return t;
}

std::u16string Pad(std::u16string text, std::size_t width) {
    // resize would also cut a longer text, so pass only texts that fit the column. "[INFO
    // ]{GENRL}" has 14 characters and gains 14 spaces at width 28.
    text.resize(width, u' ');
    return text;
}

// The fields point at this object's own time and at the caller's tags, function name and message.
// Those texts must outlive the fixture, which is why longFunction is a named local, and a copied
// fixture would still point at the time of the first one.
struct Fixture {
    RecordTimeText time = Time();
    LineFields fields;
    Fixture(DWORD pid, DWORD tid, const char16_t* tags, const char* function, const char16_t* message) {
        fields.time = &time;
        fields.processId = pid;
        fields.threadId = tid;
        fields.tags = tags;
        fields.functionName = function;
        fields.message = message;
    }
};

using WideBuilder = int (*)(const LineFields&, char16_t*, std::size_t);

TEST(LogLineFormat, WideLines) {
    Fixture f(1234, 567, u"[INFO ]{GENRL}", "CQVTray::Run", u"hello");
    const std::string longFunction(60, 'f');
    // Overfills the fixed columns: the tags keep 28 characters, which is four tags of seven, and
    // the name keeps 50 of its 60. The identifiers have only a minimum width of five digits, so
    // 4194301 is printed whole.
    Fixture big(4194301, 123456, u"[ERROR]{GENRL}{THRED}{PROCS}{OPSYS}{UNITS}", longFunction.c_str(), u"m");
    const std::u16string bigFunction(50, u'f');
    const struct {
        const char* what;
        WideBuilder build;
        Fixture* f;
        std::u16string line;
    } cases[] = {
        {"module", FormatModuleLine, &f,
         u"Dec 12 25 15:53:07:0123 01234,00567 - " + Pad(u"[INFO ]{GENRL}", 28) + u" " + Pad(u"CQVTray::Run", 50) +
             u": hello\r\n"},
        {"module, wide identifiers, cut tags and name", FormatModuleLine, &big,
         u"Dec 12 25 15:53:07:0123 4194301,123456 - [ERROR]{GENRL}{THRED}{PROCS} " + bigFunction + u": m\r\n"},
        {"QA", FormatQaLine, &f, u"Dec 12 25 15:53:07:0123 01234,00567 - hello\r\n"},
        {"debugger", FormatDebuggerLine, &f, u"Dec 12 15:53:07 1234,567 - [INFO ]{GENRL} CQVTray::Run: hello\n"},
        {"unsent", FormatUnsentLine, &f, u"Dec 12 15:53:07  1234,567 - [INFO ]{GENRL} CQVTray::Run: hello\r\n"},
        {"dump", FormatDumpLine, &f,
         u"LOGBUFFERDUMP: Dec 12 15:53:07  1234,567 - [INFO ]{GENRL} CQVTray::Run: hello\r\n"},
    };
    for (const auto& c : cases) {
        char16_t out[kLineCapacity];
        const int n = c.build(c.f->fields, out, std::size(out));
        // Building the string from n checks the returned length together with the text.
        EXPECT_EQ(std::u16string(out, n), c.line) << c.what;
    }
}

TEST(LogLineFormat, LongestRecordIsNeverCut) {
    // Combines a 511-character message with the longest tags and ten-digit identifiers. A line
    // feed in the last place shows that the end of the line still fitted.
    const std::u16string message(511, u'm');
    char16_t tags[kMaxTagsLength + 1];
    std::char_traits<char16_t>::assign(tags, kMaxTagsLength, u't');
    tags[kMaxTagsLength] = 0;
    const std::string function(49, 'f');
    Fixture f(4294967295u, 4294967295u, tags, function.c_str(), message.c_str());
    for (WideBuilder build : {FormatModuleLine, FormatQaLine, FormatDebuggerLine, FormatUnsentLine, FormatDumpLine}) {
        char16_t out[kLineCapacity];
        const int n = build(f.fields, out, std::size(out));
        // Must stop the test on failure, because a length of zero would make the next line read
        // before the buffer.
        ASSERT_GT(n, 511);
        EXPECT_EQ(out[n - 1], u'\n');
    }
}

// The module and QA lines are composed directly; they must equal their
// formats for any field, and for a buffer too small for the whole line.
TEST(LogLineFormat, ComposedLinesEqualTheirFormats) {
    // Rows sit on either side of the column limits, such as tags of 27 and 29 around 28. In the
    // row with 65535 milliseconds the stamp reaches 25 characters, so the cut at 23 leaves "6553".
    // An identifier of 0xFFFFFFFF is printed as -00001, since the sign does not count towards the
    // five digits.
    const struct {
        const char* what;
        const char16_t* dateWithYear;
        const char16_t* time;
        WORD milliseconds;
        DWORD pid;
        DWORD tid;
        const char16_t* tags;
        const char* function;
        const char16_t* message;
    } cases[] = {
        {"plain", u"Dec 12 25 ", u"15:53:07", 7, 1, 2, u"[INFO ]", "F::G", u"m"},
        {"empty texts (an empty slot)", u"", u"", 0, 0, 0, u"", "", u""},
        {"stamp longer than 23 is cut", u"Sept 12 2025 ", u"15:53:07", 999, 12, 34, u"t", "f", u"x"},
        {"milliseconds past 9999", u"Dec 12 25 ", u"15:53:07", 65535, 5, 6, u"t", "f", u"x"},
        {"identifiers read as signed", u"Dec 12 25 ", u"15:53:07", 1, 0x80000000u, 0xFFFFFFFFu, u"t", "f", u"x"},
        {"six-digit identifiers", u"Dec 12 25 ", u"15:53:07", 1, 123456, 99999, u"t", "f", u"x"},
        {"tags of 27, function of 49", u"Dec 12 25 ", u"15:53:07", 1, 1, 1, u"[ERROR]{GENRL}{THRED}{PROCS", 
         "fffffffffffffffffffffffffffffffffffffffffffffffff", u"x"},
        {"tags of 29, function of 51", u"Dec 12 25 ", u"15:53:07", 1, 1, 1, u"[ERROR]{GENRL}{THRED}{PROCS}{",
         "fffffffffffffffffffffffffffffffffffffffffffffffffff", u"x"},
        {"8-bit function name and % in the message", u"Dec 12 25 ", u"15:53:07", 1, 1, 1, u"t", "caf\xe9::\x80",
         u"100% %s \u20ac\r\n"},
    };
    for (const auto& c : cases) {
        RecordTimeText time;
        std::char_traits<char16_t>::copy(time.dateWithYear, c.dateWithYear, std::char_traits<char16_t>::length(c.dateWithYear) + 1);
        std::char_traits<char16_t>::copy(time.time, c.time, std::char_traits<char16_t>::length(c.time) + 1);
        time.milliseconds = c.milliseconds;
        LineFields f;
        f.time = &time;
        f.processId = c.pid;
        f.threadId = c.tid;
        f.tags = c.tags;
        f.functionName = c.function;
        f.message = c.message;
        char16_t stamp[64];
        // The stamp is joined first because the limit of 23 applies to date, time and milliseconds
        // together. An ordinary stamp has 24 characters, so only its trailing space is lost and
        // the outer format puts one back.
        qv::FormatWideBounded(stamp, std::size(stamp), u"%s%s:%04.4d ", time.dateWithYear, time.time, time.milliseconds);
        // A capacity of 40 leaves room for 39 characters. With five-digit identifiers the text
        // before the tags takes 38, so a module line is cut after the first character of its tags.
        for (const std::size_t capacity : {kLineCapacity, std::size_t{40}}) {
            std::vector<char16_t> expected(capacity), module(capacity), qa(capacity);
            const int expectedModule = qv::FormatWideBounded(expected.data(), capacity,
                                                             u"%-23.23s %-5.5d,%-5.5d - %-28.28s %-50.50S: %s\r\n",
                                                             stamp, f.processId, f.threadId, f.tags, f.functionName,
                                                             f.message);
            const int n = FormatModuleLine(f, module.data(), capacity);
            // Both sides are read up to their null, so a cut line must still be terminated.
            EXPECT_EQ(std::u16string(module.data()), std::u16string(expected.data())) << c.what << ", " << capacity;
            // The reference format returns a negative number when the line does not fit, while the
            // builder returns the characters it kept, 39 for a capacity of 40.
            EXPECT_EQ(n, expectedModule < 0 ? static_cast<int>(capacity) - 1 : expectedModule) << c.what;
            const int expectedQa = qv::FormatWideBounded(expected.data(), capacity, u"%-23.23s %-5.5d,%-5.5d - %s\r\n",
                                                         stamp, f.processId, f.threadId, f.message);
            const int m = FormatQaLine(f, qa.data(), capacity);
            EXPECT_EQ(std::u16string(qa.data()), std::u16string(expected.data())) << c.what << ", " << capacity;
            EXPECT_EQ(m, expectedQa < 0 ? static_cast<int>(capacity) - 1 : expectedQa) << c.what;
        }
    }
}

TEST(LogLineFormat, SyslogLine) {
    Fixture f(1234, 567, u"[INFO ]{GENRL}", "CQVTray::Run", u"h\u00e9llo \u20ac");
    char out[kLineCapacity];
    const int n = FormatSyslogLine(f.fields, "myhost", out, sizeof out);
    // The line is 8-bit text without a line end: U+00E9 becomes the single byte E9, and the euro
    // sign, which has no such byte, becomes a question mark.
    EXPECT_EQ(std::string(out, n), "<135> Dec 12 15:53:07 myhost 1234,567 - [INFO ]{GENRL} CQVTray::Run: h\xe9llo ?");
}

}  // namespace
