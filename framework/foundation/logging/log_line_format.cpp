#include "logging/log_line_format.h"

#include <cstdint>
#include <string>

#include "win/format.h"

namespace qv::log {
namespace {

int Written(int n, std::size_t capacity) {
    return n >= 0 ? n : static_cast<int>(capacity == 0 ? 0 : capacity - 1);
}

// The module and QA lines are made on the writer thread for every record, so
// they are put together directly rather than through the wide printf; the
// result is exactly that of their formats (the tests hold the two side by
// side). Needs room for the whole line; the caller checks.
class LineComposer {
public:
    explicit LineComposer(char16_t* out) : out_(out) {}

    // "%-W.Ps" of a wide or an 8-bit text (a byte widens to the unit of its value).
    template <class Char>
    void Text(const Char* text, std::size_t precision, std::size_t width) {
        std::size_t n = 0;
        for (; n < precision && text[n]; ++n) out_[at_ + n] = Unit(text[n]);
        at_ += n;
        for (; n < width; ++n) out_[at_++] = u' ';
    }
    // "%-P.Pd" (the precision is also the width, so there is never padding).
    void Number(int value, int precision) {
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        char16_t digits[10];
        int count = 0;
        for (; magnitude != 0; magnitude /= 10) digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        if (value < 0) out_[at_++] = u'-';
        for (int i = count; i < precision; ++i) out_[at_++] = u'0';
        while (count > 0) out_[at_++] = digits[--count];
    }
    void Put(char16_t unit) { out_[at_++] = unit; }
    int End() {
        out_[at_] = 0;
        return static_cast<int>(at_);
    }

private:
    static char16_t Unit(char16_t unit) { return unit; }
    static char16_t Unit(char byte) { return static_cast<unsigned char>(byte); }

    char16_t* out_;
    std::size_t at_ = 0;
};

std::size_t Length(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// The lines' formats, used as they are when the caller's buffer may be too small.
void FormatStamp(const RecordTimeText& t, char16_t (&stamp)[64]) {
    qv::FormatWideBounded(stamp, std::size(stamp), u"%s%s:%04.4d ", t.dateWithYear, t.time, t.milliseconds);
}

// "%-23.23s" of the stamp "%s%s:%04.4d " (date with year, time, milliseconds).
void PutStamp(LineComposer& line, const RecordTimeText& t) {
    char16_t stamp[sizeof t.dateWithYear / sizeof(char16_t) + sizeof t.time / sizeof(char16_t) + 8];
    LineComposer composer(stamp);
    composer.Text(t.dateWithYear, SIZE_MAX, 0);
    composer.Text(t.time, SIZE_MAX, 0);
    composer.Put(u':');
    composer.Number(t.milliseconds, 4);
    composer.Put(u' ');
    composer.End();
    line.Text(stamp, 23, 23);
}

// The opening both lines share, "%-23.23s %-5.5d,%-5.5d - " (the identifiers
// read as signed, as the format reads them).
void PutStampAndIdentifiers(LineComposer& line, const LineFields& f) {
    PutStamp(line, *f.time);
    line.Put(u' ');
    line.Number(static_cast<int>(f.processId), 5);
    line.Put(u',');
    line.Number(static_cast<int>(f.threadId), 5);
    line.Text(u" - ", SIZE_MAX, 0);
}

void PutLineEnd(LineComposer& line, const char16_t* message) {
    line.Text(message, SIZE_MAX, 0);
    line.Put(u'\r');
    line.Put(u'\n');
}

// Longest stamp and identifiers part of a module or QA line, without message.
constexpr std::size_t kLineFrame = 23 + 1 + 11 + 1 + 11 + 3 + 28 + 1 + 50 + 2 + 2 + 1;

}  // namespace

int FormatModuleLine(const LineFields& f, char16_t* out, std::size_t capacity) {
    if (capacity < kLineFrame + Length(f.message)) {
        char16_t stamp[64];
        FormatStamp(*f.time, stamp);
        return Written(qv::FormatWideBounded(out, capacity, u"%-23.23s %-5.5d,%-5.5d - %-28.28s %-50.50S: %s\r\n",
                                             stamp, f.processId, f.threadId, f.tags, f.functionName, f.message),
                       capacity);
    }
    LineComposer line(out);
    PutStampAndIdentifiers(line, f);
    line.Text(f.tags, 28, 28);
    line.Put(u' ');
    line.Text(f.functionName, 50, 50);
    line.Text(u": ", SIZE_MAX, 0);
    PutLineEnd(line, f.message);
    return line.End();
}

int FormatQaLine(const LineFields& f, char16_t* out, std::size_t capacity) {
    if (capacity < kLineFrame + Length(f.message)) {
        char16_t stamp[64];
        FormatStamp(*f.time, stamp);
        return Written(qv::FormatWideBounded(out, capacity, u"%-23.23s %-5.5d,%-5.5d - %s\r\n", stamp, f.processId,
                                             f.threadId, f.message),
                       capacity);
    }
    LineComposer line(out);
    PutStampAndIdentifiers(line, f);
    PutLineEnd(line, f.message);
    return line.End();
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
