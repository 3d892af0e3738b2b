// A record's local time as text, in the system default locale: the date as
// "MMM dd yy " and "MMM dd ", the time as "HH:mm:ss". A time that cannot be
// shown (an empty slot) gives empty texts.
#pragma once

#include "logging/log_line_format.h"
#include "win/types.h"

namespace qv::log {

void FormatRecordTime(const SYSTEMTIME& time, RecordTimeText& out);

}  // namespace qv::log
