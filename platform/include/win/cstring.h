// CStringW (and CStringA) in the manner of ATL, over std::u16string /
// std::string. Lengths and positions count UTF-16 units (bytes for CStringA).
// Out-of-range positions are clamped as ATL does where it defines a result,
// and made harmless where ATL would throw: GetAt answers 0, SetAt does nothing.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

#include "win/types.h"

namespace qv {

template <typename CharT>
class BasicCString {
public:
    using XCHAR = CharT;
    using YCHAR = std::conditional_t<std::is_same_v<CharT, char16_t>, char, char16_t>;
    using PXSTR = CharT*;
    using PCXSTR = const CharT*;
    using PCYSTR = const YCHAR*;
    using String = std::basic_string<CharT>;
    using View = std::basic_string_view<CharT>;

    BasicCString() = default;
    BasicCString(const BasicCString&) = default;
    BasicCString(BasicCString&&) noexcept = default;
    BasicCString& operator=(const BasicCString&) = default;
    BasicCString& operator=(BasicCString&&) noexcept = default;

    BasicCString(std::nullptr_t) {}
    BasicCString(PCXSTR text) : text_(text ? View(text) : View()) {}
    // The other width converts by the layer's 8-bit rule (win/stringconv.h).
    BasicCString(PCYSTR text);
    BasicCString(PCXSTR text, int length);
    explicit BasicCString(XCHAR unit, int repeat = 1) : text_(repeat > 0 ? repeat : 0, unit) {}
    explicit BasicCString(View text) : text_(text) {}

    BasicCString& operator=(PCXSTR text) { return *this = BasicCString(text); }
    BasicCString& operator=(PCYSTR text) { return *this = BasicCString(text); }
    BasicCString& operator=(XCHAR unit) { return *this = BasicCString(unit); }

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    PCXSTR GetString() const { return text_.c_str(); }
    operator PCXSTR() const { return text_.c_str(); }
    // For code of the layer that works with the standard types.
    const String& Str() const { return text_; }
    View AsView() const { return text_; }

    XCHAR GetAt(int index) const { return InRange(index) ? text_[index] : XCHAR(); }
    void SetAt(int index, XCHAR unit) {
        if (InRange(index)) text_[index] = unit;
    }
    XCHAR operator[](int index) const { return GetAt(index); }

    // A null format gives an empty text.
    void Format(PCXSTR format, ...);
    void FormatV(PCXSTR format, va_list args);
    void AppendFormat(PCXSTR format, ...);
    void AppendFormatV(PCXSTR format, va_list args);

    void Append(PCXSTR text) { text_.append(Safe(text)); }
    void Append(PCXSTR text, int length);
    void Append(const BasicCString& text) { text_.append(text.text_); }
    void AppendChar(XCHAR unit) { text_.push_back(unit); }
    BasicCString& operator+=(const BasicCString& text) { return Append(text), *this; }
    BasicCString& operator+=(PCXSTR text) { return Append(text), *this; }
    BasicCString& operator+=(PCYSTR text) { return Append(BasicCString(text)), *this; }
    BasicCString& operator+=(XCHAR unit) { return AppendChar(unit), *this; }

    // <0, 0, >0; a null text counts as empty.
    int Compare(PCXSTR text) const;
    int CompareNoCase(PCXSTR text) const;

    BasicCString Left(int count) const;
    BasicCString Right(int count) const;
    BasicCString Mid(int first) const;
    BasicCString Mid(int first, int count) const;

    // -1 when not found or when `start` is past the end.
    int Find(XCHAR unit, int start = 0) const;
    int Find(PCXSTR part, int start = 0) const;
    int FindOneOf(PCXSTR units) const;
    int ReverseFind(XCHAR unit) const;

    // The number of replacements or removals.
    int Replace(XCHAR from, XCHAR to);
    int Replace(PCXSTR from, PCXSTR to);
    int Remove(XCHAR unit);
    // The new length.
    int Insert(int index, XCHAR unit);
    int Insert(int index, PCXSTR text);
    int Delete(int index, int count = 1);

    BasicCString& MakeUpper();
    BasicCString& MakeLower();
    BasicCString& MakeReverse();

    BasicCString& Trim() { return TrimRight(), TrimLeft(); }
    BasicCString& Trim(XCHAR unit) { return TrimRight(unit), TrimLeft(unit); }
    BasicCString& Trim(PCXSTR units) { return TrimRight(units), TrimLeft(units); }
    BasicCString& TrimLeft();
    BasicCString& TrimLeft(XCHAR unit);
    BasicCString& TrimLeft(PCXSTR units);
    BasicCString& TrimRight();
    BasicCString& TrimRight(XCHAR unit);
    BasicCString& TrimRight(PCXSTR units);

    // The next token after `start`, skipping leading delimiters; `start` moves
    // past the token's delimiter, or becomes -1 (with an empty result) when
    // nothing is left.
    BasicCString Tokenize(PCXSTR delimiters, int& start) const;

    // A writable buffer of at least `minLength` units plus a terminator; the
    // length is set again by ReleaseBuffer (-1: up to the first zero).
    PXSTR GetBuffer() { return text_.data(); }
    PXSTR GetBuffer(int minLength);
    PXSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength < 0 ? 0 : newLength); }

    friend BasicCString operator+(const BasicCString& a, const BasicCString& b) { return Joined(a.text_, b.text_); }
    friend BasicCString operator+(const BasicCString& a, PCXSTR b) { return Joined(a.text_, Safe(b)); }
    friend BasicCString operator+(PCXSTR a, const BasicCString& b) { return Joined(Safe(a), b.text_); }
    friend BasicCString operator+(const BasicCString& a, XCHAR b) { return Joined(a.text_, View(&b, 1)); }
    friend BasicCString operator+(XCHAR a, const BasicCString& b) { return Joined(View(&a, 1), b.text_); }

    friend bool operator==(const BasicCString& a, const BasicCString& b) { return a.text_ == b.text_; }
    friend bool operator==(const BasicCString& a, PCXSTR b) { return View(a.text_) == Safe(b); }
    friend bool operator<(const BasicCString& a, const BasicCString& b) { return a.text_ < b.text_; }
    friend bool operator<(const BasicCString& a, PCXSTR b) { return View(a.text_) < Safe(b); }
    friend bool operator<(PCXSTR a, const BasicCString& b) { return Safe(a) < View(b.text_); }
    friend bool operator>(const BasicCString& a, const BasicCString& b) { return b < a; }
    friend bool operator>(const BasicCString& a, PCXSTR b) { return b < a; }
    friend bool operator>(PCXSTR a, const BasicCString& b) { return b < a; }
    friend bool operator<=(const BasicCString& a, const BasicCString& b) { return !(b < a); }
    friend bool operator<=(const BasicCString& a, PCXSTR b) { return !(b < a); }
    friend bool operator<=(PCXSTR a, const BasicCString& b) { return !(b < a); }
    friend bool operator>=(const BasicCString& a, const BasicCString& b) { return !(a < b); }
    friend bool operator>=(const BasicCString& a, PCXSTR b) { return !(a < b); }
    friend bool operator>=(PCXSTR a, const BasicCString& b) { return !(a < b); }

private:
    static View Safe(PCXSTR text) { return text ? View(text) : View(); }
    static BasicCString Joined(View a, View b) {
        BasicCString out;
        out.text_.reserve(a.size() + b.size());
        out.text_.append(a).append(b);
        return out;
    }
    bool InRange(int index) const { return index >= 0 && index < GetLength(); }

    String text_;
};

extern template class BasicCString<char16_t>;
extern template class BasicCString<char>;

}  // namespace qv

using CStringW = qv::BasicCString<char16_t>;
using CStringA = qv::BasicCString<char>;
