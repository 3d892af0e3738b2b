#include "logging/log_time_text.h"

#include "win/locale.h"

namespace qv::log {
namespace {

template <std::size_t N>
void Picture(const SYSTEMTIME& time, const char16_t* picture, bool isDate, char16_t (&out)[N]) {
    const int n = isDate ? GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &time, picture, out, static_cast<int>(N))
                         : GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &time, picture, out, static_cast<int>(N));
    if (n == 0) out[0] = 0;
}

}  // namespace

void FormatRecordTime(const SYSTEMTIME& time, RecordTimeText& out) {
    Picture(time, u"MMM dd yy ", true, out.dateWithYear);
    Picture(time, u"MMM dd ", true, out.date);
    Picture(time, u"HH:mm:ss", false, out.time);
    out.milliseconds = time.wMilliseconds;
}

}  // namespace qv::log
