// The writer side of CQVJSONParser: tokens appended under the nesting states.
// Every operation checks all it needs before it appends anything, so a
// refused write leaves the text as it was.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

#include "json_parser.h"

namespace {

constexpr std::u16string_view kSeparator = u"~\"\"";

char16_t* Copy(std::u16string_view text, char16_t* out) {
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    return out + text.size();
}

// The most units a decimal of `Int` takes, sign included.
template <typename Int>
constexpr std::size_t kDecimalUnits = std::numeric_limits<Int>::digits10 + 2;

// "00" to "99": two digits a division.
constexpr std::array<char16_t, 200> MakeDigitPairs() {
    std::array<char16_t, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        // The pair for i starts at 2 * i, tens first: 42 puts '4' at index 84 and '2' at 85.
        pairs[2 * i] = static_cast<char16_t>(u'0' + i / 10);
        pairs[2 * i + 1] = static_cast<char16_t>(u'0' + i % 10);
    }
    return pairs;
}
constexpr std::array<char16_t, 200> kDigitPairs = MakeDigitPairs();

// The number of decimal digits of `magnitude`.
template <typename Unsigned>
int DigitCount(Unsigned magnitude) {
    // Starting from 1 gives zero its single digit. 1234567 is divided once, which leaves 123 and a
    // count of 5; two of the three comparisons then hold and make it 7.
    int count = 1;
    for (; magnitude >= 10000; magnitude /= 10000) count += 4;
    return count + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000);
}

// Written from the last digit back, two digits a division, straight into place.
template <typename Int>
char16_t* Decimal(Int value, char16_t* out) {
    using Unsigned = std::make_unsigned_t<Int>;
    Unsigned magnitude = static_cast<Unsigned>(value);
    if (value < 0) {
        *out++ = u'-';
        // Negated as unsigned because the lowest value has no positive counterpart in Int: INT
        // -2147483648 becomes 2147483648 without overflow.
        magnitude = static_cast<Unsigned>(0u - magnitude);
    }
    // The digit count fixes the end before any digit is stored: 12345 ends five units on and
    // receives 45, then 23, then 1.
    char16_t* const end = out + DigitCount(magnitude);
    char16_t* digit = end;
    while (magnitude >= 100) {
        const auto pair = static_cast<std::size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        *--digit = kDigitPairs[pair + 1];
        *--digit = kDigitPairs[pair];
    }
    // One or two digits are left. A lone digit bypasses the pair table, which would put a zero in
    // front of it; a value of 0 takes the else branch.
    if (magnitude >= 10) {
        *--digit = kDigitPairs[magnitude * 2 + 1];
        *--digit = kDigitPairs[magnitude * 2];
    } else {
        *--digit = static_cast<char16_t>(u'0' + magnitude);
    }
    return end;
}

std::u16string_view BoolText(bool value) {
    return value ? u"true" : u"false";
}

// A string value, quoted and escaped, takes at most this many units.
std::size_t QuotedBound(std::u16string_view text) {
    return 2 * text.size() + 2;
}

// `escape` may write at most two units for each unit of text, or the room counted by QuotedBound
// is overrun: three units of text reserve eight.
char16_t* Quoted(std::u16string_view text, char16_t* out, char16_t* (*escape)(std::u16string_view, char16_t*)) {
    *out++ = u'"';
    out = escape(text, out);
    *out++ = u'"';
    return out;
}

}  // namespace

// At least the room reserved, and then twice as much each time.
void CQVJSONParser::Grow(std::size_t units) {
    // The written text ends at length_, not at size(), which counts room not yet filled. With
    // length 100 and both size and capacity 128, a request for 40 gives 256. A reallocation moves
    // the text, so pointers into it must be taken afterwards.
    text_.resize(std::max({length_ + units, 2 * text_.size(), text_.capacity()}));
}

// Shared path of the writers without a key. `opened` is Start for a plain value, otherwise the
// first state of the level that the emitted bracket begins. `bound` must cover all that `emit`
// writes, and `emit` returns the end of its output.
template <typename Emit>
HRESULT CQVJSONParser::WriteUnnamed(std::size_t bound, WriterState opened, Emit emit) {
    WriterState& state = WriteLevel();
    if (state == WriterState::ObjectEmpty || state == WriterState::ObjectAfterMember) return E_FAIL;
    // A new level would sit at writeDepth_ + 1, which must stay below capacity_; a plain value
    // needs no level and passes even at the deepest one.
    if (opened != WriterState::Start && writeDepth_ + 1 >= capacity_) return E_FAIL;
    char16_t* out = Extend(kSeparator.size() + bound);
    if (state == WriterState::TopAfterValue) {
        out = Copy(kSeparator, out);
    } else if (state == WriterState::ListAfterValue) {
        *out++ = u',';
    }
    Trim(emit(out));
    // The enclosing level counts as holding a value as soon as a bracket opens, because Close only
    // steps back to it. After `[{}` the next element therefore gets its comma.
    state = (state == WriterState::Start || state == WriterState::TopAfterValue) ? WriterState::TopAfterValue
                                                                                : WriterState::ListAfterValue;
    if (opened != WriterState::Start) writeStack_[++writeDepth_] = opened;
    return S_OK;
}

template <typename Emit>
HRESULT CQVJSONParser::WriteMember(std::u16string_view key, std::size_t bound, WriterState opened, Emit emit) {
    WriterState& state = WriteLevel();
    if (state != WriterState::ObjectEmpty && state != WriterState::ObjectAfterMember) return E_FAIL;
    if (opened != WriterState::Start && writeDepth_ + 1 >= capacity_) return E_FAIL;
    // Comma, quoted key, colon and value: the key `id` with an INT asks for 1 + 6 + 1 + 11 = 19
    // units.
    char16_t* out = Extend(1 + QuotedBound(key) + 1 + bound);
    if (state == WriterState::ObjectAfterMember) *out++ = u',';
    out = Quoted(key, out, Escape);
    *out++ = u':';
    Trim(emit(out));
    state = WriterState::ObjectAfterMember;
    if (opened != WriterState::Start) writeStack_[++writeDepth_] = opened;
    return S_OK;
}

HRESULT CQVJSONParser::WriteString(std::u16string_view text) {
    return WriteUnnamed(QuotedBound(text), WriterState::Start,
                        [text](char16_t* out) { return Quoted(text, out, Escape); });
}

HRESULT CQVJSONParser::WriteInt(INT value) {
    return WriteUnnamed(kDecimalUnits<INT>, WriterState::Start, [value](char16_t* out) { return Decimal(value, out); });
}

HRESULT CQVJSONParser::WriteInt64(LONGLONG value) {
    return WriteUnnamed(kDecimalUnits<LONGLONG>, WriterState::Start,
                        [value](char16_t* out) { return Decimal(value, out); });
}

HRESULT CQVJSONParser::WriteBool(bool value) {
    return WriteUnnamed(BoolText(value).size(), WriterState::Start,
                        [value](char16_t* out) { return Copy(BoolText(value), out); });
}

// The comma expression in the lambda stores the bracket and then yields the advanced pointer, the
// end that WriteUnnamed expects.
HRESULT CQVJSONParser::BeginObject() {
    return WriteUnnamed(1, WriterState::ObjectEmpty, [](char16_t* out) { return *out++ = u'{', out; });
}

HRESULT CQVJSONParser::BeginList() {
    return WriteUnnamed(1, WriterState::ListEmpty, [](char16_t* out) { return *out++ = u'[', out; });
}

HRESULT CQVJSONParser::WriteNamedString(std::u16string_view key, std::u16string_view text) {
    return WriteMember(key, QuotedBound(text), WriterState::Start,
                       [text](char16_t* out) { return Quoted(text, out, Escape); });
}

HRESULT CQVJSONParser::WriteNamedInt(std::u16string_view key, INT value) {
    return WriteMember(key, kDecimalUnits<INT>, WriterState::Start,
                       [value](char16_t* out) { return Decimal(value, out); });
}

HRESULT CQVJSONParser::WriteNamedInt64(std::u16string_view key, LONGLONG value) {
    return WriteMember(key, kDecimalUnits<LONGLONG>, WriterState::Start,
                       [value](char16_t* out) { return Decimal(value, out); });
}

HRESULT CQVJSONParser::WriteNamedBool(std::u16string_view key, bool value) {
    return WriteMember(key, BoolText(value).size(), WriterState::Start,
                       [value](char16_t* out) { return Copy(BoolText(value), out); });
}

HRESULT CQVJSONParser::BeginNamedObject(std::u16string_view key) {
    return WriteMember(key, 1, WriterState::ObjectEmpty, [](char16_t* out) { return *out++ = u'{', out; });
}

HRESULT CQVJSONParser::BeginNamedList(std::u16string_view key) {
    return WriteMember(key, 1, WriterState::ListEmpty, [](char16_t* out) { return *out++ = u'[', out; });
}

HRESULT CQVJSONParser::Close(WriterState empty, WriterState afterValue, char16_t bracket) {
    const WriterState state = WriteLevel();
    // Depth 0 is the top level, which has no bracket to close, and a state of the other kind
    // refuses EndObject inside a list. After a refused Begin call the matching End must be left
    // out, as it could close the enclosing level.
    if (writeDepth_ == 0 || (state != empty && state != afterValue)) return E_FAIL;
    char16_t* const out = Extend(1);
    *out = bracket;
    Trim(out + 1);
    --writeDepth_;
    return S_OK;
}

HRESULT CQVJSONParser::EndObject() {
    return Close(WriterState::ObjectEmpty, WriterState::ObjectAfterMember, u'}');
}

HRESULT CQVJSONParser::EndList() {
    return Close(WriterState::ListEmpty, WriterState::ListAfterValue, u']');
}
