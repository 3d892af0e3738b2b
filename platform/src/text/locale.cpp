/*
 * Formats a date or a time as text from a picture string, in the manner of the Windows calls. Both
 * public functions take the same path: check arguments and flags, fetch the given time or the
 * current one, check its fields, choose a picture, expand it into a string and copy that to the
 * caller's buffer. The fields must be checked before the expansion, which indexes the name tables
 * with them directly. A failure returns 0 with the last error set.
 */
#include "win/locale.h"

#include <string>

#include "win/utf.h"

// The clock lives with the kernel objects; bound weakly so that the text
// area links on its own.
// FIXME: make this an ordinary call through win/kernel.h once the clock has
// landed (a weak reference does not pull the clock out of the archive).
void GetLocalTime(SYSTEMTIME* time) __attribute__((weak));

namespace {

constexpr const char16_t* kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr const char16_t* kMonthsShort[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                            u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr const char16_t* kDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                     u"Thursday", u"Friday", u"Saturday"};
constexpr const char16_t* kDaysShort[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};

// The id is not looked at again after this check, so each accepted locale gets the same English
// names and pictures.
bool KnownLocale(LCID locale) {
    return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_INVARIANT ||
           locale == LOCALE_EN_US || locale == 0;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDaysIn[month - 1];
}

// 0 = Sunday; the caller's wDayOfWeek is not trusted, as on Windows.
int DayOfWeek(int year, int month, int day) {
    static constexpr int kOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as the end of the year before, which puts a leap day last in the
    // counted year. For 1 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 =
    // 5, a Friday.
    if (month < 3) --year;
    return (year + year / 4 - year / 100 + year / 400 + kOffset[month - 1] + day) % 7;
}

// The month is tested ahead of DaysInMonth, and && stops at the first failure; a month of 0 or 13
// would read outside its table.
bool ValidDate(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth);
}

bool ValidTime(const SYSTEMTIME& t) {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// The value must not be negative. Digits are collected lowest first and written in reverse after
// any padding: 7 with minDigits 2 gives 07, and 2024 with 1 keeps its four digits.
void AppendNumber(std::u16string& out, int value, int minDigits) {
    char16_t digits[12];
    int n = 0;
    // The body runs at least once, so that 0 still gives a digit.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < minDigits; ++i) out.push_back(u'0');
    while (n > 0) out.push_back(digits[--n]);
}

enum class Kind { Date, Time };

// Expands one run of a picture letter; false when the letter is not a
// picture of this kind (it is then copied).
bool Expand(Kind kind, char16_t letter, int count, const SYSTEMTIME& t, std::u16string& out) {
    if (kind == Kind::Date) {
        switch (letter) {
            case u'd':
                // One or two letters give the number, three the short name, four or more the full
                // name.
                if (count <= 2) AppendNumber(out, t.wDay, count);
                else out += (count == 3 ? kDaysShort : kDays)[DayOfWeek(t.wYear, t.wMonth, t.wDay)];
                return true;
            case u'M':
                if (count <= 2) AppendNumber(out, t.wMonth, count);
                else out += (count == 3 ? kMonthsShort : kMonths)[t.wMonth - 1];
                return true;
            case u'y':
                // Three or more letters give the whole year; one or two give the year within its
                // century, so 2005 is 5 for y and 05 for yy.
                if (count >= 3) AppendNumber(out, t.wYear, 1);
                else AppendNumber(out, t.wYear % 100, count);
                return true;
            default:
                return false;
        }
    }
    const int digits = count >= 2 ? 2 : 1;
    switch (letter) {
        case u'h':
            // On the twelve-hour clock both 0 and 12 show as 12, and 13 shows as 1.
            AppendNumber(out, t.wHour % 12 == 0 ? 12 : t.wHour % 12, digits);
            return true;
        case u'H':
            AppendNumber(out, t.wHour, digits);
            return true;
        case u'm':
            AppendNumber(out, t.wMinute, digits);
            return true;
        case u's':
            AppendNumber(out, t.wSecond, digits);
            return true;
        case u't':
            out += t.wHour < 12 ? (count >= 2 ? u"AM" : u"A") : (count >= 2 ? u"PM" : u"P");
            return true;
        default:
            return false;
    }
}

std::u16string Render(Kind kind, std::u16string_view picture, const SYSTEMTIME& t) {
    std::u16string out;
    for (std::size_t i = 0; i < picture.size();) {
        const char16_t u = picture[i];
        // This test must precede the quoted-text branch, which would take the two quotes as an
        // empty quotation and write nothing.
        if (u == u'\'' && i + 1 < picture.size() && picture[i + 1] == u'\'') {
            out.push_back(u'\'');  // '' stands for a quote, inside quoted text too
            i += 2;
            continue;
        }
        if (u == u'\'') {
            // quoted text runs to the next lone quote
            ++i;
            // A picture that ends inside quotes is accepted, and its remainder is copied as text.
            while (i < picture.size()) {
                if (picture[i] == u'\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                        out.push_back(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out.push_back(picture[i++]);
            }
            continue;
        }
        // Expand gets the whole run at once because its length chooses the form. At 9:05, hh:mm
        // splits into hh, a colon and mm and gives 09:05, the colon being copied since it is no
        // picture.
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == u) ++run;
        if (!Expand(kind, u, static_cast<int>(run), t, out)) out.append(picture.substr(i, run));
        i += run;
    }
    return out;
}

// Copies the result as the Windows calls do, setting the last error on failure.
int Deliver(const std::u16string& result, LPWSTR text, int cchText) {
    const int needed = static_cast<int>(result.size()) + 1;
    // A size of 0 asks for the length, terminator included; the buffer is not touched and may be
    // null.
    if (cchText == 0) return needed;
    // A buffer that is too short is left as it was, not filled in part.
    if (cchText < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    result.copy(text, result.size());
    text[result.size()] = 0;
    return needed;
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// The time to format: the caller's, or now.
bool Resolve(const SYSTEMTIME* given, SYSTEMTIME& t) {
    if (given) {
        t = *given;
        return true;
    }
    // The weak reference is null when no clock is linked in, so it has to be tested before the
    // call.
    if (!GetLocalTime) return false;
    GetLocalTime(&t);
    return true;
}

// These flags are accepted without effect: both calls mask them off before checking the rest.
constexpr DWORD kLocaleFlags = LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;

}  // namespace

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR text, int cchText) {
    if (cchText < 0 || (cchText > 0 && !text) || !KnownLocale(locale)) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD formFlags = flags & ~kLocaleFlags;
    // Form flags go only with the locale's own picture, and one at a time: two of them give a bit
    // count of 2 and fail.
    if (picture ? formFlags != 0
                : (formFlags & ~(DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH)) != 0 ||
                      __builtin_popcount(formFlags) > 1)
        return Fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME t;
    if (!Resolve(date, t) || !ValidDate(t)) return Fail(ERROR_INVALID_PARAMETER);
    // The short date is what remains when no other form is asked for, so a flags value of 0 and
    // DATE_SHORTDATE give the same result.
    const char16_t* form = picture                        ? picture
                           : formFlags == DATE_LONGDATE   ? u"dddd, MMMM d, yyyy"
                           : formFlags == DATE_YEARMONTH ? u"MMMM yyyy"
                                                          : u"M/d/yyyy";
    return Deliver(Render(Kind::Date, qv::WideView(form), t), text, cchText);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR text, int cchText) {
    if (cchText < 0 || (cchText > 0 && !text) || !KnownLocale(locale)) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD formFlags = flags & ~kLocaleFlags;
    constexpr DWORD kTimeFlags = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT;
    // FIXME: the TIME_ flags shape only the locale's own picture; nothing
    // passes them with a picture of its own yet.
    if (formFlags & ~kTimeFlags || (picture && formFlags != 0)) return Fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME t;
    if (!Resolve(time, t) || !ValidTime(t)) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string form;
    if (picture) {
        form = picture;
    } else {
        // No flags give h:mm:ss tt and TIME_NOSECONDS gives h:mm tt. TIME_FORCE24HOURFORMAT gives
        // H:mm:ss, as the marker is dropped with it.
        form = formFlags & TIME_FORCE24HOURFORMAT ? u"H" : u"h";
        if (!(formFlags & TIME_NOMINUTESORSECONDS)) {
            form += u":mm";
            if (!(formFlags & TIME_NOSECONDS)) form += u":ss";
        }
        if (!(formFlags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT))) form += u" tt";
    }
    return Deliver(Render(Kind::Time, form, t), text, cchText);
}
