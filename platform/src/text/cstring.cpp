/*
 * Implements a string class over std::basic_string, with int lengths and positions and -1 for "not
 * found", for both 16-bit and 8-bit units. The template bodies are shared; where the two widths
 * differ, they call small overloads for formatting, conversion, case and blanks, and overload
 * resolution picks the right one. Out-of-range positions are clamped or answered with -1 before
 * they reach the standard library, which would throw on them. Callers may also write straight into
 * the characters: GetBuffer or GetBufferSetLength opens the storage, and ReleaseBuffer then sets
 * the real length.
 */
#include "win/cstring.h"

#include <algorithm>

#include "ansi_rule.h"
#include "win/casefold.h"
#include "win/format.h"

namespace qv {
namespace {

// What differs between the wide and the narrow string.
int AppendFormatted(std::u16string& out, const char16_t* format, va_list args) {
    return AppendFormatWideV(out, format, args);
}
int AppendFormatted(std::string& out, const char* format, va_list args) {
    return AppendFormatNarrowV(out, format, args);
}

// Converts one unit at a time, so the result has as many units as the source up to its terminator.
// The pointer must not be null; the constructor checks that first.
std::u16string Converted(const char* text) {
    std::u16string out;
    for (; *text; ++text) out.push_back(detail::WidenAnsi(*text));
    return out;
}
std::string Converted(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(detail::NarrowAnsi(*text));
    return out;
}

// A narrow byte changes case only where the result is still a byte.
char16_t Upper(char16_t unit) { return FoldCase(unit); }
char16_t Lower(char16_t unit) { return LowerCase(unit); }
char Upper(char byte) {
    const char16_t u = FoldCase(detail::WidenAnsi(byte));
    return detail::HasAnsiForm(u) ? static_cast<char>(u) : byte;
}
char Lower(char byte) {
    const char16_t u = LowerCase(detail::WidenAnsi(byte));
    return detail::HasAnsiForm(u) ? static_cast<char>(u) : byte;
}

// Serves the narrow string. The plain function below is an exact match for 16-bit views, so it
// wins over this template there. Units are compared as unsigned, otherwise bytes from 0x80 up
// would sort before ASCII where char is signed.
template <typename CharT>
int CompareFolded(std::basic_string_view<CharT> a, std::basic_string_view<CharT> b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::make_unsigned_t<CharT>>(Upper(a[i]));
        const auto y = static_cast<std::make_unsigned_t<CharT>>(Upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // The common part is equal, so the shorter text sorts first: "ab" against "abc" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
int CompareFolded(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b); }

// Blanks as the C runtime's isspace/iswspace see them.
bool IsBlank(char16_t u) {
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}
// Bytes from 0x80 up fail both tests whether char is signed or not, so a narrow 0xA0 is no blank
// although the wide U+00A0 is one.
bool IsBlank(char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Reduces a comparison result of any size to -1, 0 or 1.
int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// Builds from text of the other width. A null pointer leaves the string empty.
template <typename CharT>
BasicCString<CharT>::BasicCString(PCYSTR text) {
    if (text) text_ = Converted(text);
}

// Takes exactly length units, including any terminators among them, unlike Append, which stops at
// the first one. Null text or a length of zero or less gives an empty string.
template <typename CharT>
BasicCString<CharT>::BasicCString(PCXSTR text, int length) {
    if (text && length > 0) text_.assign(text, static_cast<std::size_t>(length));
}

template <typename CharT>
void BasicCString<CharT>::Format(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Replaces the content. The text is cleared before the format is looked at, so a null format
// leaves an empty string.
template <typename CharT>
void BasicCString<CharT>::FormatV(PCXSTR format, va_list args) {
    text_.clear();
    AppendFormatted(text_, format, args);
}

// Adds behind the present text; a null format changes nothing. It formats straight into text_
// because going through FormatV would clear it.
template <typename CharT>
void BasicCString<CharT>::AppendFormat(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatted(text_, format, args);
    va_end(args);
}

// The engine reads from its own copy of args, so the caller's list is not advanced and the caller
// still has to end it.
template <typename CharT>
void BasicCString<CharT>::AppendFormatV(PCXSTR format, va_list args) {
    AppendFormatted(text_, format, args);
}

template <typename CharT>
void BasicCString<CharT>::Append(PCXSTR text, int length) {
    if (!text || length <= 0) return;
    std::size_t n = 0;  // ATL stops at a terminator inside the count
    while (n < static_cast<std::size_t>(length) && text[n]) ++n;
    text_.append(text, n);
}

// Orders by the value of the units, with no regard to case or language.
template <typename CharT>
int BasicCString<CharT>::Compare(PCXSTR text) const {
    return Sign(View(text_).compare(Safe(text)));
}

template <typename CharT>
int BasicCString<CharT>::CompareNoCase(PCXSTR text) const {
    return Sign(CompareFolded(View(text_), Safe(text)));
}

template <typename CharT>
BasicCString<CharT> BasicCString<CharT>::Left(int count) const {
    return Mid(0, count);
}

// Turns the count into a start for Mid: Right(2) of "abcd" becomes Mid(2, 2), which is "cd". A
// negative count gives an empty string, one that is too large the whole text.
template <typename CharT>
BasicCString<CharT> BasicCString<CharT>::Right(int count) const {
    const int n = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - n, n);
}

template <typename CharT>
BasicCString<CharT> BasicCString<CharT>::Mid(int first) const {
    return Mid(first, GetLength());
}

// Clamps the start first, so that the room left behind it is never negative and is a valid upper
// bound for the count. Mid(3, 10) of "hello" starts at 3, has 2 units left and returns "lo".
template <typename CharT>
BasicCString<CharT> BasicCString<CharT>::Mid(int first, int count) const {
    const int start = std::clamp(first, 0, GetLength());
    const int n = std::clamp(count, 0, GetLength() - start);
    return BasicCString(View(text_).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
}

template <typename CharT>
int BasicCString<CharT>::Find(XCHAR unit, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    const auto at = text_.find(unit, static_cast<std::size_t>(start));
    return at == String::npos ? -1 : static_cast<int>(at);
}

// Unlike the search for a single unit, this accepts a start equal to the length, where an empty
// part still matches: an empty part sought from 3 in "abc" is found at 3.
template <typename CharT>
int BasicCString<CharT>::Find(PCXSTR part, int start) const {
    if (!part || start < 0 || start > GetLength()) return -1;
    const auto at = text_.find(part, static_cast<std::size_t>(start));
    return at == String::npos ? -1 : static_cast<int>(at);
}

template <typename CharT>
int BasicCString<CharT>::FindOneOf(PCXSTR units) const {
    if (!units) return -1;
    const auto at = text_.find_first_of(units);
    return at == String::npos ? -1 : static_cast<int>(at);
}

template <typename CharT>
int BasicCString<CharT>::ReverseFind(XCHAR unit) const {
    const auto at = text_.rfind(unit);
    return at == String::npos ? -1 : static_cast<int>(at);
}

// Works in place and keeps the length. The result counts the matching units, even when from and to
// are the same.
template <typename CharT>
int BasicCString<CharT>::Replace(XCHAR from, XCHAR to) {
    int count = 0;
    for (auto& u : text_) {
        if (u == from) {
            u = to;
            ++count;
        }
    }
    return count;
}

// Builds the result in a second string and swaps it in at the end, so from and to may point into
// this string while the search runs. Inserted text is not searched again, and matches do not
// overlap: replacing "aa" by "b" in "aaa" gives "ba" and a count of 1.
template <typename CharT>
int BasicCString<CharT>::Replace(PCXSTR from, PCXSTR to) {
    const View what = Safe(from);
    // An empty pattern would match at pos again and again without moving on, and the loop would
    // not end.
    if (what.empty()) return 0;
    const View with = Safe(to);
    String out;
    int count = 0;
    std::size_t pos = 0;
    for (std::size_t at; (at = text_.find(what, pos)) != String::npos; pos = at + what.size()) {
        out.append(text_, pos, at - pos).append(with);
        ++count;
    }
    if (count > 0) {
        out.append(text_, pos);
        text_.swap(out);
    }
    return count;
}

template <typename CharT>
int BasicCString<CharT>::Remove(XCHAR unit) {
    const auto before = text_.size();
    text_.erase(std::remove(text_.begin(), text_.end(), unit), text_.end());
    return static_cast<int>(before - text_.size());
}

// A negative index inserts at the front, one past the end appends. Returns the new length.
template <typename CharT>
int BasicCString<CharT>::Insert(int index, XCHAR unit) {
    text_.insert(static_cast<std::size_t>(std::clamp(index, 0, GetLength())), 1, unit);
    return GetLength();
}

template <typename CharT>
int BasicCString<CharT>::Insert(int index, PCXSTR text) {
    const int at = std::clamp(index, 0, GetLength());
    text_.insert(static_cast<std::size_t>(at), Safe(text));
    return GetLength();
}

// A negative index moves to 0 without shortening the count: Delete(-2, 3) on "hello" removes
// "hel". The result is the remaining length, not the number removed.
template <typename CharT>
int BasicCString<CharT>::Delete(int index, int count) {
    const int at = std::max(index, 0);
    if (count > 0 && at < GetLength())
        text_.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(std::min(count, GetLength() - at)));
    return GetLength();
}

// Maps unit for unit, so the length stays the same.
template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::MakeUpper() {
    for (auto& u : text_) u = Upper(u);
    return *this;
}

template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::MakeLower() {
    for (auto& u : text_) u = Lower(u);
    return *this;
}

template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::MakeReverse() {
    std::reverse(text_.begin(), text_.end());
    return *this;
}

template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::TrimLeft() {
    const auto it = std::find_if(text_.begin(), text_.end(), [](CharT u) { return !IsBlank(u); });
    text_.erase(text_.begin(), it);
    return *this;
}

// If the whole text consists of unit, the search yields npos, and erasing npos units from 0
// empties the string.
template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::TrimLeft(XCHAR unit) {
    text_.erase(0, text_.find_first_not_of(unit));
    return *this;
}

template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::TrimLeft(PCXSTR units) {
    if (units && *units) text_.erase(0, text_.find_first_not_of(units));
    return *this;
}

template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::TrimRight() {
    while (!text_.empty() && IsBlank(text_.back())) text_.pop_back();
    return *this;
}

// Finds the last unit to keep: for "abxx" and 'x' that is index 1, so everything from 2 on goes.
// Without such a unit the whole string is erased.
template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::TrimRight(XCHAR unit) {
    const auto last = text_.find_last_not_of(unit);
    text_.erase(last == String::npos ? 0 : last + 1);
    return *this;
}

template <typename CharT>
BasicCString<CharT>& BasicCString<CharT>::TrimRight(PCXSTR units) {
    if (!units || !*units) return *this;
    const auto last = text_.find_last_not_of(units);
    text_.erase(last == String::npos ? 0 : last + 1);
    return *this;
}

// Returns the next token and moves start behind the delimiter that ended it; start becomes -1 when
// no token is left. With "a,b" and "," the calls give "a" (start 2), "b" (start 4), then an empty
// string and -1. Runs of delimiters are skipped, so "a,,b" has no empty token in the middle.
template <typename CharT>
BasicCString<CharT> BasicCString<CharT>::Tokenize(PCXSTR delimiters, int& start) const {
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return {};
    }
    if (!delimiters || !*delimiters) {
        // ATL hands back the rest without moving on, which never ends a
        // tokenizing loop; move to the end so the next call finishes.
        BasicCString rest = Mid(start);
        start = GetLength();
        return rest;
    }
    const auto first = text_.find_first_not_of(delimiters, static_cast<std::size_t>(start));
    if (first == String::npos) {
        start = -1;
        return {};
    }
    auto end = text_.find_first_of(delimiters, first);
    if (end == String::npos) end = text_.size();
    // After the last token this is one past the length, which the range check at the top of the
    // next call turns into -1.
    start = static_cast<int>(end) + 1;
    return Mid(static_cast<int>(first), static_cast<int>(end - first));
}

// The string can grow here but does not shrink, and until ReleaseBuffer its size includes the
// spare units. GetBuffer(10) on "abc" makes it 11 units; after writing "hello" and a terminator,
// ReleaseBuffer(-1) brings it to 5. The pointer is good until the string next reallocates.
template <typename CharT>
typename BasicCString<CharT>::PXSTR BasicCString<CharT>::GetBuffer(int minLength) {
    // One unit more than asked, so a caller writing minLength units and a
    // terminator stays inside the string's own characters.
    if (minLength >= 0 && static_cast<std::size_t>(minLength) + 1 > text_.size())
        text_.resize(static_cast<std::size_t>(minLength) + 1);
    return text_.data();
}

// Sets the length at once, to zero for a negative value. Units gained are zero until the caller
// fills them.
template <typename CharT>
typename BasicCString<CharT>::PXSTR BasicCString<CharT>::GetBufferSetLength(int length) {
    text_.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text_.data();
}

// A negative length means "up to the first terminator", or the whole storage if there is none. A
// given length can cut the string but not extend it.
template <typename CharT>
void BasicCString<CharT>::ReleaseBuffer(int newLength) {
    std::size_t n = 0;
    if (newLength < 0) {
        while (n < text_.size() && text_[n]) ++n;
    } else {
        n = std::min(static_cast<std::size_t>(newLength), text_.size());
    }
    text_.resize(n);
}

// The member bodies are visible in this source alone, so both instances are generated here for
// other sources to link against.
template class BasicCString<char16_t>;
template class BasicCString<char>;

}  // namespace qv
