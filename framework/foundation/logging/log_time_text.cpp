/*
 * Formats a record's local time with the system locale's date and time functions. FormatRecordTime
 * does the whole work on each call, while RecordTimeCache redoes the date or the time only when
 * its key fields change. Both share the same helpers.
 */
#include "logging/log_time_text.h"

#include "win/locale.h"

namespace qv::log {
namespace {

template <std::size_t N>
void Picture(const SYSTEMTIME& time, const char16_t* picture, bool isDate, char16_t (&out)[N]) {
    const int n = isDate ? GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &time, picture, out, static_cast<int>(N))
                         : GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &time, picture, out, static_cast<int>(N));
    // The Win32 calls return 0 on failure and may leave the buffer unset, so it is made an empty
    // string.
    if (n == 0) out[0] = 0;
}

void FormatDate(const SYSTEMTIME& time, RecordTimeText& out) {
    Picture(time, u"MMM dd yy ", true, out.dateWithYear);
    Picture(time, u"MMM dd ", true, out.date);
}

void FormatTime(const SYSTEMTIME& time, RecordTimeText& out) { Picture(time, u"HH:mm:ss", false, out.time); }

}  // namespace

void FormatRecordTime(const SYSTEMTIME& time, RecordTimeText& out) {
    FormatDate(time, out);
    FormatTime(time, out);
    out.milliseconds = time.wMilliseconds;
}

// The returned reference points into the cache, and the next call overwrites it.
const RecordTimeText& RecordTimeCache::Format(const SYSTEMTIME& time) {
    if (!dateKnown_ || time.wYear != year_ || time.wMonth != month_ || time.wDay != day_) {
        FormatDate(time, text_);
        dateKnown_ = true;
        year_ = time.wYear;
        month_ = time.wMonth;
        day_ = time.wDay;
    }
    // Part of the key, because a refused time leaves an empty text that a valid record in the same
    // second must not reuse.
    const bool validMilliseconds = time.wMilliseconds < 1000;
    if (!timeKnown_ || time.wHour != hour_ || time.wMinute != minute_ || time.wSecond != second_ ||
        validMilliseconds != validMilliseconds_) {
        FormatTime(time, text_);
        timeKnown_ = true;
        hour_ = time.wHour;
        minute_ = time.wMinute;
        second_ = time.wSecond;
        validMilliseconds_ = validMilliseconds;
    }
    // Updated on each call: 10:15:30.200 followed by 10:15:30.900 on the same day changes nothing
    // else.
    text_.milliseconds = time.wMilliseconds;
    return text_;
}

}  // namespace qv::log
