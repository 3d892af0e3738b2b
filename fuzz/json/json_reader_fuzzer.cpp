// Fuzzes CQVJSONParser's readers: the first byte says how many of the next
// bytes choose readers, the rest is the text. After every read the committed
// position must stay inside the text and never move back, the status must be
// one the reader may give, and a value read must survive a write and re-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "json/json_parser.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Writes with one parser and reads with another, so no state of the writer can help the reader.
void CheckStringRoundTrip(const std::u16string& value) {
    CQVJSONParser writer;
    Check(writer.WriteString(value) == S_OK);
    CQVJSONParser reader;
    reader.Reset(writer.GetText());
    std::u16string back;
    Check(reader.ReadString(back) == S_OK);
    Check(back == value);
    // The reader must consume the whole written text, closing quote included.
    Check(reader.GetReadPosition() == writer.GetText().size());
}

// Takes the write and read methods as member pointers, so the 32-bit and 64-bit pairs share one
// check; back has the type of the value.
template <typename Int, typename WriteFn, typename ReadFn>
void CheckIntegerRoundTrip(Int value, WriteFn write, ReadFn read) {
    CQVJSONParser writer;
    Check((writer.*write)(value) == S_OK);
    CQVJSONParser reader;
    reader.Reset(writer.GetText());
    Int back = 0;
    Check((reader.*read)(back) == S_OK);
    Check(back == value);
}

void CheckBoolRoundTrip(bool value) {
    CQVJSONParser writer;
    Check(writer.WriteBool(value) == S_OK);
    CQVJSONParser reader;
    reader.Reset(writer.GetText());
    // Starts as the opposite value, so a reader that reports S_OK without storing anything is
    // caught.
    bool back = !value;
    Check(reader.ReadBool(back) == S_OK);
    Check(back == value);
}

// One read chosen by `choice`; gives its status after checking what it read.
HRESULT ReadOne(CQVJSONParser& parser, std::uint8_t choice) {
    std::u16string key;
    std::u16string text;
    INT i32 = 0;
    LONGLONG i64 = 0;
    bool flag = false;
    HRESULT hr = S_OK;
    // Each case opts in to the extra statuses its reader may give; without a flag only S_OK and
    // E_FAIL pass.
    bool mayBeNull = false;
    bool mayBeNotNumber = false;
    // Cases 0 to 12 plus the default make 14 readers: a choice of 27 gives 27 % 14 = 13, the
    // default.
    switch (choice % 14) {
        case 0:
            if ((hr = parser.ReadString(text)) == S_OK) CheckStringRoundTrip(text);
            break;
        case 1:
            if ((hr = parser.ReadInt(i32)) == S_OK)
                CheckIntegerRoundTrip(i32, &CQVJSONParser::WriteInt, &CQVJSONParser::ReadInt);
            break;
        case 2:
            if ((hr = parser.ReadInt64(i64)) == S_OK)
                CheckIntegerRoundTrip(i64, &CQVJSONParser::WriteInt64, &CQVJSONParser::ReadInt64);
            break;
        case 3:
            if ((hr = parser.ReadBool(flag)) == S_OK) CheckBoolRoundTrip(flag);
            break;
        case 4: hr = parser.ReadBeginList(); break;
        case 5: hr = parser.ReadBeginObject(); mayBeNull = true; break;
        case 6: hr = parser.ReadEndList(); break;
        case 7: hr = parser.ReadEndObject(); break;
        case 8:
            // The value is checked by a round trip, the key is not.
            if ((hr = parser.ReadNamedString(key, text)) == S_OK) CheckStringRoundTrip(text);
            break;
        case 9: hr = parser.ReadNamedInt(key, i32); mayBeNotNumber = true; break;
        case 10: hr = parser.ReadNamedInt64(key, i64); mayBeNotNumber = true; break;
        case 11: hr = parser.ReadNamedBool(key, flag); break;
        case 12: hr = parser.ReadBeginNamedList(key); mayBeNull = true; break;
        default: hr = parser.ReadBeginNamedObject(key); mayBeNull = true; break;
    }
    Check(hr == S_OK || hr == E_FAIL || (mayBeNull && hr == QV_S_JSON_NULL) ||
          (mayBeNotNumber && hr == QV_E_JSON_NOT_A_NUMBER));
    return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Capped at the bytes that remain. With size 10, a first byte of 3 gives 3 choices and 6 bytes
    // of text; a first byte of 200 gives 9 choices and an empty text.
    const std::size_t readCount = data[0] < size - 1 ? data[0] : size - 1;
    const std::uint8_t* choices = data + 1;
    const std::u16string text = qvfuzz::ToText(data + 1 + readCount, size - 1 - readCount);

    CQVJSONParser parser;
    parser.Reset(text);
    std::size_t position = 0;
    for (std::size_t i = 0; i < readCount; ++i) {
        // A failed read does not end the loop, so later readers are also tried from wherever a
        // failure left the position.
        const HRESULT hr = ReadOne(parser, choices[i]);
        Check(parser.GetReadPosition() >= position);
        Check(parser.GetReadPosition() <= text.size());
        // A JSON null has its own status, so it is held only to the two checks above.
        if (hr == S_OK) Check(parser.GetReadPosition() > position);  // an accepted value is consumed
        // Updated after every read, so each one is compared with its direct predecessor and not
        // with the start.
        position = parser.GetReadPosition();
    }
    return 0;
}
