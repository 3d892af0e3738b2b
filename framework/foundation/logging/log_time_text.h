// A record's local time as text, in the system default locale: the date as
// "MMM dd yy " and "MMM dd ", the time as "HH:mm:ss". A time that cannot be
// shown (an empty slot) gives empty texts.
#pragma once

#include "logging/log_line_format.h"
#include "win/types.h"

namespace qv::log {

void FormatRecordTime(const SYSTEMTIME& time, RecordTimeText& out);

// The same texts, remembered for the last day and second: records come in
// runs within one second, and the locale's pictures are most of the cost of
// a line. One owner thread (the writer).
class RecordTimeCache {
public:
    const RecordTimeText& Format(const SYSTEMTIME& time);

private:
    bool dateKnown_ = false;
    bool timeKnown_ = false;
    WORD year_ = 0, month_ = 0, day_ = 0;
    WORD hour_ = 0, minute_ = 0, second_ = 0;
    bool validMilliseconds_ = false;  // the time picture refuses 1000 and more
    RecordTimeText text_;
};

}  // namespace qv::log
