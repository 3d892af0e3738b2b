// CQVJSONParser: the wire dialect's writer and positional reader.
#include "json/json_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win/utf.h"

namespace {

// ---------------------------------------------------------------------------
// Reader cases: one reader called once on a fresh parser over `text`.

enum class Reader {
    // The order is load-bearing: ReaderName uses the enumerator's value as an index, and
    // EveryReaderFailsOnAnEmptyText counts from 0 up to BeginNamedObject. A new reader goes before
    // that last one, or the loop's end must move with it, and it needs a name and a case in Call
    // as well.
    String, Int, Int64, Bool, BeginList, BeginObject, EndList, EndObject,
    NamedString, NamedInt, NamedInt64, NamedBool, BeginNamedList, BeginNamedObject,
};

// Gives the reader's method name for failure traces. The array is static, so the returned pointer
// stays valid after the call.
const char* ReaderName(Reader reader) {
    // Must list the names in the order of the enumerators: Reader::Bool has the value 3 and finds
    // "ReadBool" at index 3. A name left out would shift those after it and make traces point to
    // the wrong reader.
    static const char* const names[] = {
        "ReadString", "ReadInt", "ReadInt64", "ReadBool", "ReadBeginList", "ReadBeginObject", "ReadEndList",
        "ReadEndObject", "ReadNamedString", "ReadNamedInt", "ReadNamedInt64", "ReadNamedBool", "ReadBeginNamedList",
        "ReadBeginNamedObject",
    };
    return names[static_cast<int>(reader)];
}

// What one read gave, reduced to a status and a text, so that readers of different value types can
// be compared with one table column.
struct Outcome {
    HRESULT status = S_OK;
    // A failed read leaves this empty, whatever the reader may have put in its output arguments.
    // The two readers that open a named list or object give the key alone, without an equals sign.
    std::u16string value;  // "key=value" for named readers; empty for Begin/End
};

// Takes the widest integer in use, so INT and LONGLONG results share one text form, down to
// -9223372036854775808.
std::u16string Decimal(long long value) {
    return qv::ToUtf16(std::to_string(value));
}

// Runs one reader on the parser as it stands and turns its output into text. The parser is neither
// reset nor rewound here, so ExpectReads can call this repeatedly and walk through a text.
Outcome Call(CQVJSONParser& parser, Reader reader) {
    Outcome out;
    std::u16string key;
    std::u16string text;
    // The start values matter: in the named cases the number is turned into text before the status
    // is looked at, so a failed read that left its output alone must still find an initialized
    // variable.
    INT i32 = 0;
    LONGLONG i64 = 0;
    bool flag = false;
    // Captures by reference, so it sees the key and status as they are after the reader has run.
    // It has to be called after the status is assigned; for a key k and the number 5 it builds
    // "k=5".
    auto named = [&](const std::u16string& value) {
        if (SUCCEEDED(out.status)) out.value = key + u"=" + value;
    };
    auto boolText = [](bool b) { return std::u16string(b ? u"true" : u"false"); };
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a reader added to the enum but not here.
    switch (reader) {
        case Reader::String:
            out.status = parser.ReadString(text);
            if (SUCCEEDED(out.status)) out.value = text;
            break;
        case Reader::Int:
            out.status = parser.ReadInt(i32);
            if (SUCCEEDED(out.status)) out.value = Decimal(i32);
            break;
        case Reader::Int64:
            out.status = parser.ReadInt64(i64);
            if (SUCCEEDED(out.status)) out.value = Decimal(i64);
            break;
        case Reader::Bool:
            out.status = parser.ReadBool(flag);
            if (SUCCEEDED(out.status)) out.value = boolText(flag);
            break;
        // The unnamed opening and closing readers hand back nothing but a status, so the value
        // stays empty for these four.
        case Reader::BeginList: out.status = parser.ReadBeginList(); break;
        case Reader::BeginObject: out.status = parser.ReadBeginObject(); break;
        case Reader::EndList: out.status = parser.ReadEndList(); break;
        case Reader::EndObject: out.status = parser.ReadEndObject(); break;
        case Reader::NamedString:
            out.status = parser.ReadNamedString(key, text);
            named(text);
            break;
        case Reader::NamedInt:
            out.status = parser.ReadNamedInt(key, i32);
            named(Decimal(i32));
            break;
        case Reader::NamedInt64:
            out.status = parser.ReadNamedInt64(key, i64);
            named(Decimal(i64));
            break;
        case Reader::NamedBool:
            out.status = parser.ReadNamedBool(key, flag);
            named(boolText(flag));
            break;
        case Reader::BeginNamedList:
            out.status = parser.ReadBeginNamedList(key);
            // QV_S_JSON_NULL counts as success here, so a null member still reports its key:
            // "k":null gives the value k together with that status.
            if (SUCCEEDED(out.status)) out.value = key;
            break;
        case Reader::BeginNamedObject:
            out.status = parser.ReadBeginNamedObject(key);
            if (SUCCEEDED(out.status)) out.value = key;
            break;
    }
    return out;
}

// The same read through the readers that pass the key over and give strings
// as views; the value is what Call gives after "key=" (nothing for Begin).
Outcome CallPassingKeys(CQVJSONParser& parser, Reader reader) {
    // Counterpart of Call for the overloads without a key argument. Its results are compared with
    // those of Call after WithoutKey has taken the key off.
    Outcome out;
    // The characters belong to someone else, so they are copied into the outcome before the parser
    // is used again. It starts empty, which makes the copy valid after a failed read too.
    std::u16string_view view;
    INT i32 = 0;
    LONGLONG i64 = 0;
    bool flag = false;
    // The argument is built before the status is checked, but it is stored on success only, the
    // same rule that Call follows for its values.
    auto keep = [&](std::u16string value) {
        if (SUCCEEDED(out.status)) out.value = std::move(value);
    };
    switch (reader) {
        case Reader::String: out.status = parser.ReadString(view); keep(std::u16string(view)); break;
        case Reader::NamedString: out.status = parser.ReadNamedString(view); keep(std::u16string(view)); break;
        case Reader::NamedInt: out.status = parser.ReadNamedInt(i32); keep(Decimal(i32)); break;
        case Reader::NamedInt64: out.status = parser.ReadNamedInt64(i64); keep(Decimal(i64)); break;
        case Reader::NamedBool: out.status = parser.ReadNamedBool(flag); keep(flag ? u"true" : u"false"); break;
        // With the key passed over there is nothing to report but the status, which is why
        // WithoutKey gives an empty text for this reader.
        case Reader::BeginNamedObject: out.status = parser.ReadBeginNamedObject(); break;
        // Readers that land here run the same method on both sides of the comparison.
        // BeginNamedList is one of them, so its value keeps the key.
        default: return Call(parser, reader);  // no such form
    }
    return out;
}

// Turns a value from Call into what CallPassingKeys should give for the same reader: "k=5" becomes
// "5", and "k=" from a null string becomes empty.
std::u16string WithoutKey(Reader reader, const std::u16string& value) {
    switch (reader) {
        case Reader::NamedString: case Reader::NamedInt: case Reader::NamedInt64: case Reader::NamedBool:
            // Cuts at the first equals sign. A value may contain further ones, but a key in the
            // table must not, or part of it would be taken for the value. An empty text comes from
            // a failed read and stays empty.
            return value.empty() ? value : value.substr(value.find(u'=') + 1);
        case Reader::BeginNamedObject: return u"";
        // Unnamed readers have no key to remove, and BeginNamedList went through Call on both
        // sides, so its key has to stay.
        default: return value;
    }
}

// One row of the table: a text, the reader to call on it, and all that can be observed afterwards.
// Both table tests use the same rows, so a new row covers the readers with and without a key.
struct ReaderCase {
    std::u16string_view text;
    Reader reader;
    HRESULT status;
    // Must be empty in a row that expects failure, because Call stores no value then.
    std::u16string_view value;
    // Counted in UTF-16 units from the start of the text. On failure it shows how much was kept: a
    // string read of "k":5 fails at 4, after three units of key and one colon, while a bare 5 read
    // as a string fails at 0.
    std::size_t position;  // committed position afterwards
};

// Written by hand from the dialect's rules.
const ReaderCase kReaderCases[] = {
    // Strings and their escapes.
    {u"\"ab\"", Reader::String, S_OK, u"ab", 4},
    {u"  \t\"ab\"", Reader::String, S_OK, u"ab", 7},
    {u"\"\"", Reader::String, S_OK, u"", 2},
    {u"null", Reader::String, S_OK, u"", 4},
    {u"NULL", Reader::String, S_OK, u"", 4},
    {u"Null", Reader::String, S_OK, u"", 4},
    {u"\"a\\/b\"", Reader::String, S_OK, u"a/b", 6},
    {u"\"\\u0041\"", Reader::String, S_OK, u"A", 8},
    {u"\"\\u00e9x\"", Reader::String, S_OK, u"\u00e9x", 9},
    {u"\"\\u041\"", Reader::String, E_FAIL, u"", 0},        // four characters after the u: too few
    {u"\"\\u0041", Reader::String, E_FAIL, u"", 0},          // no closing quote
    {u"\"\\u41zzB\"", Reader::String, S_OK, u"AB", 9},       // hex stops at z, four consumed anyway
    {u"\"\\n\\b\\f\\\"\\\\\\r\\t\\q\"", Reader::String, S_OK, u"\n\b\f\"\\\r\tq", 18},
    {u"\"ab", Reader::String, E_FAIL, u"", 0},
    {u"5", Reader::String, E_FAIL, u"", 0},
    {u"true", Reader::String, E_FAIL, u"", 0},
    {u"\"\u4e2d\u6587\"", Reader::String, S_OK, u"\u4e2d\u6587", 4},  // non-ASCII as it stands
    // The separator and a comma before an unnamed value.
    {u"~\"\"\"x\"", Reader::String, S_OK, u"x", 6},
    {u"~\"\",\"x\"", Reader::String, S_OK, u"x", 7},
    {u",\"x\"", Reader::String, S_OK, u"x", 4},
    {u"~ab1", Reader::Int, S_OK, u"1", 4},                  // the separator's 2nd and 3rd are not looked at
    {u"~\"\"", Reader::Int, E_FAIL, u"", 0},                // separator at the very end
    {u"~\"\"5:", Reader::Int, E_FAIL, u"", 3},              // separator committed, then the value fails
    // Integers.
    {u"42", Reader::Int, S_OK, u"42", 2},                   // number at the very end
    {u"-7]", Reader::Int, S_OK, u"-7", 2},
    {u"+7,", Reader::Int, S_OK, u"7", 2},
    {u"12 ]", Reader::Int, S_OK, u"12", 3},                 // trailing blanks belong to the token
    {u"12\t}", Reader::Int, S_OK, u"12", 3},
    {u"1.5", Reader::Int, S_OK, u"1", 3},                   // fraction ignored
    {u"2e5", Reader::Int, S_OK, u"2", 3},                   // exponent ignored
    {u"007", Reader::Int, S_OK, u"7", 3},
    {u".5", Reader::Int, E_FAIL, u"", 0},
    {u"5:", Reader::Int, E_FAIL, u"", 0},
    {u"5\"", Reader::Int, E_FAIL, u"", 0},
    {u"5x", Reader::Int, E_FAIL, u"", 0},
    {u"\"5\"", Reader::Int, E_FAIL, u"", 0},
    {u"null", Reader::Int, E_FAIL, u"", 0},
    {u"2147483647", Reader::Int, S_OK, u"2147483647", 10},
    {u"-2147483648", Reader::Int, S_OK, u"-2147483648", 11},
    {u"2147483648", Reader::Int, E_FAIL, u"", 0},           // does not fit: refused, not wrapped
    {u"-2147483649", Reader::Int, E_FAIL, u"", 0},
    {u"9223372036854775807", Reader::Int64, S_OK, u"9223372036854775807", 19},
    {u"-9223372036854775808", Reader::Int64, S_OK, u"-9223372036854775808", 20},
    {u"9223372036854775808", Reader::Int64, E_FAIL, u"", 0},
    {u"99999999999999999999", Reader::Int64, E_FAIL, u"", 0},
    {u"2147483648", Reader::Int64, S_OK, u"2147483648", 10},
    // Booleans: any case, never a number.
    {u"true", Reader::Bool, S_OK, u"true", 4},
    {u"TRUE", Reader::Bool, S_OK, u"true", 4},
    {u"False", Reader::Bool, S_OK, u"false", 5},
    {u"fAlSe", Reader::Bool, S_OK, u"false", 5},
    {u"tru", Reader::Bool, E_FAIL, u"", 0},                 // keyword cut short
    {u"trux", Reader::Bool, E_FAIL, u"", 0},
    {u"0", Reader::Bool, E_FAIL, u"", 0},                   // a null bool goes out as 0 and does not read as one
    {u"1", Reader::Bool, E_FAIL, u"", 0},
    {u"\"true\"", Reader::Bool, E_FAIL, u"", 0},
    // Line breaks and other characters between tokens.
    {u"\n1", Reader::Int, E_FAIL, u"", 0},
    {u"\r\n\"a\"", Reader::String, E_FAIL, u"", 0},
    {u"x", Reader::String, E_FAIL, u"", 0},
    {u"", Reader::String, E_FAIL, u"", 0},
    {u"   ", Reader::String, E_FAIL, u"", 0},
    // Opening and closing.
    {u"[]", Reader::BeginList, S_OK, u"", 1},
    {u"~\"\"[", Reader::BeginList, S_OK, u"", 4},
    {u"null", Reader::BeginList, E_FAIL, u"", 0},
    {u"{", Reader::BeginList, E_FAIL, u"", 0},
    {u"{}", Reader::BeginObject, S_OK, u"", 1},
    {u"[", Reader::BeginObject, S_OK, u"", 1},              // either bracket opens either
    {u"null", Reader::BeginObject, QV_S_JSON_NULL, u"", 0}, // the null stays for the end reader
    {u"nULL", Reader::BeginObject, QV_S_JSON_NULL, u"", 0},
    {u"\"x\"", Reader::BeginObject, E_FAIL, u"", 0},
    {u"]", Reader::EndList, S_OK, u"", 1},
    {u" ]", Reader::EndList, S_OK, u"", 2},
    {u"null", Reader::EndList, S_OK, u"", 4},
    {u"}", Reader::EndList, E_FAIL, u"", 0},
    {u",]", Reader::EndList, E_FAIL, u"", 0},               // no separator is skipped
    {u"}", Reader::EndObject, S_OK, u"", 1},
    {u"NULL", Reader::EndObject, S_OK, u"", 4},
    {u"]", Reader::EndObject, E_FAIL, u"", 0},
    // Named readers.
    {u"\"k\":\"v\"", Reader::NamedString, S_OK, u"k=v", 7},
    {u",\"k\":\"v\"", Reader::NamedString, S_OK, u"k=v", 8},
    {u"\"k\" : null", Reader::NamedString, S_OK, u"k=", 10},
    {u"\"k\":5", Reader::NamedString, E_FAIL, u"", 4},      // key and colon stay committed
    {u"\"k\"\"v\"", Reader::NamedString, E_FAIL, u"", 3},   // no colon
    {u"~\"\"\"k\":\"v\"", Reader::NamedString, E_FAIL, u"", 3},  // the separator is the key, no colon follows
    {u"\"k\":5", Reader::NamedInt, S_OK, u"k=5", 5},
    {u"\"k\":-5}", Reader::NamedInt, S_OK, u"k=-5", 6},
    {u"\"k\":\"5\"", Reader::NamedInt, QV_E_JSON_NOT_A_NUMBER, u"", 4},
    {u"\"k\":true", Reader::NamedInt, QV_E_JSON_NOT_A_NUMBER, u"", 4},
    {u"\"k\":2147483648", Reader::NamedInt, QV_E_JSON_NOT_A_NUMBER, u"", 4},
    {u"\"k\":5:", Reader::NamedInt, E_FAIL, u"", 4},        // a syntax error stays E_FAIL
    {u"true:5", Reader::NamedInt, S_OK, u"true=5", 6},      // a value reader takes any token as key
    // Plain integers and the number tokens around them read the same.
    {u"\"k\":+7,", Reader::NamedInt, S_OK, u"k=7", 6},
    {u"\"k\": 12 ,", Reader::NamedInt, S_OK, u"k=12", 8},  // blanks end the token
    {u"\"k\":3.9}", Reader::NamedInt, S_OK, u"k=3", 7},     // a fraction is passed over
    {u"\"k\":1e5]", Reader::NamedInt, S_OK, u"k=1", 7},
    {u"\"k\":-", Reader::NamedInt, S_OK, u"k=0", 5},       // a sign alone is zero
    {u"\"k\":2147483647]", Reader::NamedInt, S_OK, u"k=2147483647", 14},
    {u"\"k\":-2147483648~\"\"", Reader::NamedInt, S_OK, u"k=-2147483648", 15},
    {u"\"k\":-2147483649,", Reader::NamedInt, QV_E_JSON_NOT_A_NUMBER, u"", 4},
    {u"\"k\":5x", Reader::NamedInt, E_FAIL, u"", 4},
    {u"\"k\":-9223372036854775808", Reader::NamedInt64, S_OK, u"k=-9223372036854775808", 24},
    {u"\"k\":9223372036854775808", Reader::NamedInt64, QV_E_JSON_NOT_A_NUMBER, u"", 4},
    {u"\"k\":TRUE", Reader::NamedBool, S_OK, u"k=true", 8},
    {u"\"k\":0", Reader::NamedBool, E_FAIL, u"", 4},
    {u"\"k\":[", Reader::BeginNamedList, S_OK, u"k", 5},
    {u"\"k\":{", Reader::BeginNamedList, S_OK, u"k", 5},
    {u"\"k\":null", Reader::BeginNamedList, QV_S_JSON_NULL, u"k", 4},
    {u"\"k\":5", Reader::BeginNamedList, E_FAIL, u"", 4},
    {u"true:[", Reader::BeginNamedList, E_FAIL, u"", 0},    // the Begin readers need a string key
    {u"\"k\":{", Reader::BeginNamedObject, S_OK, u"k", 5},
    {u"\"k\":Null", Reader::BeginNamedObject, QV_S_JSON_NULL, u"k", 4},
    {u"[", Reader::BeginNamedObject, E_FAIL, u"", 0},
    // The writer's own shapes, which readers take in one step, beside the
    // nearest shapes that take the general steps: both read the same.
    {u",\"k\":\"v\\\"w\"", Reader::NamedString, S_OK, u"k=v\"w", 11},
    {u"\"k\\\"x\":\"v\"", Reader::NamedString, S_OK, u"k\"x=v", 10},   // an escape in the key
    {u",\"k\":\"v", Reader::NamedString, E_FAIL, u"", 5},                 // unclosed value
    {u",\"k\" :\"v\"", Reader::NamedString, S_OK, u"k=v", 9},
    {u",\"k\"", Reader::NamedString, E_FAIL, u"", 4},                      // no colon at the end
    {u",\"k", Reader::NamedString, E_FAIL, u"", 1},                         // unclosed key
    {u"\"k\":1234567890,", Reader::NamedInt, S_OK, u"k=1234567890", 14},  // past the digits that always fit
    {u"\"k\":-2147483648,", Reader::NamedInt, S_OK, u"k=-2147483648", 15},
    {u"\"k\":9999999999,", Reader::NamedInt, QV_E_JSON_NOT_A_NUMBER, u"", 4},
    {u",\"k\":9223372036854775807,", Reader::NamedInt64, S_OK, u"k=9223372036854775807", 24},
    {u"\"k\":7 ", Reader::NamedInt, S_OK, u"k=7", 6},                     // a blank after the number
    {u",\"k\":{", Reader::BeginNamedObject, S_OK, u"k", 6},
    {u",\"k\":[", Reader::BeginNamedList, S_OK, u"k", 6},
    {u",{", Reader::BeginObject, S_OK, u"", 2},
    {u",[", Reader::BeginObject, S_OK, u"", 2},
    {u",\"a\\\\b\"", Reader::String, S_OK, u"a\\b", 7},
    {u",\"x", Reader::String, E_FAIL, u"", 1},                               // the comma stays committed
};

// A text read where it stands (ResetBorrowed) reads as its copy does.
TEST(JsonParserTest, EachReaderCaseGivesStatusValueAndPosition) {
    for (const ReaderCase& c : kReaderCases) {
        // Both ways of supplying the text must meet the same expectations, so each row runs twice,
        // with a new parser each time.
        for (const bool borrowed : {false, true}) {
            // Rows have no names, so the reader and its text identify the one that failed.
            SCOPED_TRACE(testing::Message() << ReaderName(c.reader) << " on \"" << qv::ToUtf8(c.text) << "\""
                                            << (borrowed ? " borrowed" : ""));
            // Declared before the parser and therefore destroyed after it. A borrowed text has to
            // outlive the reads made from it.
            const std::u16string text(c.text);
            CQVJSONParser parser;
            if (borrowed) {
                parser.ResetBorrowed(text);
            } else {
                parser.Reset(text);
            }
            const Outcome out = Call(parser, c.reader);
            // These are EXPECT checks, so a wrong status does not hide a wrong value or position,
            // and the remaining rows still run.
            EXPECT_EQ(out.status, c.status);
            // Compared as UTF-8 so that a mismatch prints as readable text.
            EXPECT_EQ(qv::ToUtf8(out.value), qv::ToUtf8(c.value));
            EXPECT_EQ(parser.GetReadPosition(), c.position);
        }
    }
}

// Unescaped content is kept in the parser while it is short and moves to a
// larger buffer part way through a long one: strings with escapes on both
// sides of that limit and at every point of a long one, read one after another
// by one parser, each give their own whole content.
TEST(JsonParserTest, EscapedStringsOfEveryLengthReadWhole) {
    std::u16string text;
    std::vector<std::u16string> expected;
    // The lengths step across the limit one by one, then mix short and long. Reading 5 after 300
    // and 2 after 1000 would show content left over from a longer string before it.
    for (const std::size_t length : {1, 126, 127, 128, 129, 130, 300, 5, 1000, 2}) {
        std::u16string literal;
        std::u16string content;
        for (std::size_t i = 0; i < length; ++i) {
            // Escapes fall on index 0, on every seventh after it and on the last one. For length 5
            // that is 0 and 4, so the content is a tab, three letters and a tab. Escaping the last
            // unit makes unescaping continue to the very end.
            const bool escaped = i % 7 == 0 || i + 1 == length;
            // An escape takes two units in the literal, a backslash and a t, but one in the
            // content. The lengths above therefore count unescaped units, not the size of the
            // literal.
            literal += escaped ? u"\\t" : u"a";
            content += escaped ? u'\t' : u'a';
        }
        // The strings form one text separated by commas. The first has none before it, and the
        // reader passes over the comma in front of each later one.
        text += (text.empty() ? u"\"" : u",\"") + literal + u"\"";
        expected.push_back(content);
    }
    CQVJSONParser parser;
    // The text is complete by now. It must not grow after this, since the parser reads it in place
    // and appending could move its characters.
    parser.ResetBorrowed(text);
    for (const std::u16string& content : expected) {
        SCOPED_TRACE(content.size());
        std::u16string_view view;
        // A failed read leaves the position short of the next string, so the later comparisons
        // would mean nothing. That is why this one stops the test.
        ASSERT_EQ(parser.ReadString(view), S_OK);
        // The view is compared before the next read, which may reuse the buffer it points into.
        EXPECT_EQ(view, content);
    }
    // Equal contents alone would not show that the last closing quote was consumed; the end
    // position does.
    EXPECT_EQ(parser.GetReadPosition(), text.size());
}

TEST(JsonParserTest, AWriteEndsReadingABorrowedText) {
    const std::u16string borrowed = u"7";
    CQVJSONParser parser;
    ASSERT_EQ(parser.ResetBorrowed(borrowed), S_OK);
    // GetText shows the parser's own text, which stays empty while a borrowed one is being read.
    EXPECT_EQ(parser.GetText(), u"");
    // The write goes into the parser's own text and makes that the text to read. The next read
    // must give 8; a 7 would mean that the borrowed text was still in use.
    ASSERT_EQ(parser.WriteInt(8), S_OK);
    INT value = 0;
    ASSERT_EQ(parser.ReadInt(value), S_OK);
    EXPECT_EQ(value, 8);
}

// The reference is Call on a second parser and not the table, whose values hold keys. The rows'
// own expectations are checked against Call in the first table test.
TEST(JsonParserTest, ReadersPassingTheKeyOverGiveTheSameStatusValueAndPosition) {
    for (const ReaderCase& c : kReaderCases) {
        SCOPED_TRACE(testing::Message() << ReaderName(c.reader) << " on \"" << qv::ToUtf8(c.text) << "\"");
        CQVJSONParser keyed;
        keyed.Reset(c.text);
        CQVJSONParser passing;
        passing.Reset(c.text);
        const Outcome expected = Call(keyed, c.reader);
        const Outcome out = CallPassingKeys(passing, c.reader);
        EXPECT_EQ(out.status, expected.status);
        EXPECT_EQ(qv::ToUtf8(out.value), qv::ToUtf8(WithoutKey(c.reader, expected.value)));
        // Skipping a key must consume as much as returning it. After "k":5 both parsers stand at
        // 5, and after a value of the wrong kind both stay behind the colon, at 4.
        EXPECT_EQ(passing.GetReadPosition(), keyed.GetReadPosition());
    }
}

TEST(JsonParserTest, EveryReaderFailsOnAnEmptyText) {
    // Walks the enum by number, which works as long as the values have no gaps and
    // BeginNamedObject is the last one.
    for (int r = 0; r <= static_cast<int>(Reader::BeginNamedObject); ++r) {
        const auto reader = static_cast<Reader>(r);
        SCOPED_TRACE(ReaderName(reader));
        CQVJSONParser parser;
        // A null pointer stands for the empty text here. The table tries an empty text with
        // ReadString alone; this loop extends the rule to every reader in the enum.
        parser.Reset(static_cast<LPCWSTR>(nullptr));
        EXPECT_EQ(Call(parser, reader).status, E_FAIL);
    }
}

// ---------------------------------------------------------------------------
// Sequences of reads over one text.

struct Step {
    // A step has no expected position. A wrong position shows up in the step that follows, which
    // then starts in the wrong place.
    Reader reader;
    HRESULT status;
    std::u16string_view value;
};

// Runs all steps on one parser, so each read starts where the one before it stopped, including
// what a failed read left committed. Expected failures can therefore stand in the middle of a
// sequence.
void ExpectReads(std::u16string_view text, const std::vector<Step>& steps) {
    CQVJSONParser parser;
    parser.Reset(text);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The position is taken before the read, so the trace shows where in the text the failing
        // step began.
        SCOPED_TRACE(testing::Message() << "step " << i << " " << ReaderName(steps[i].reader) << " at "
                                        << parser.GetReadPosition());
        const Outcome out = Call(parser, steps[i].reader);
        // After an unexpected status the following steps would start from an unknown place, so the
        // sequence ends here. The assertion returns from this helper and not from the test that
        // called it.
        ASSERT_EQ(out.status, steps[i].status);
        EXPECT_EQ(qv::ToUtf8(out.value), qv::ToUtf8(steps[i].value));
    }
}

TEST(JsonParserTest, ReadsTheRecordExampleBackInOrder) {
    // A list is read until a value read fails. That failure leaves the closing bracket in place,
    // which is why the end reader can take it next. The last number lies behind the three-unit
    // separator, which the integer reader skips by itself.
    ExpectReads(u"{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]}~\"\"17",
                {
                    {Reader::BeginObject, S_OK, u""},
                    {Reader::NamedString, S_OK, u"name=ab"},
                    {Reader::NamedInt, S_OK, u"count=3"},
                    {Reader::BeginNamedList, S_OK, u"items"},
                    {Reader::String, S_OK, u"x"},
                    {Reader::String, S_OK, u"y"},
                    {Reader::String, E_FAIL, u""},  // meets ]
                    {Reader::EndList, S_OK, u""},
                    {Reader::EndObject, S_OK, u""},
                    {Reader::Int, S_OK, u"17"},
                    {Reader::Int, E_FAIL, u""},  // at the end
                });
}

TEST(JsonParserTest, NullListAndObjectAreReadInTwoCalls) {
    // A null is announced by the opening reader and consumed by the matching end reader, so
    // callers can pair the two without a special case. After member b the first end read takes the
    // NULL and the second takes the closing brace.
    ExpectReads(u"{\"a\":null,\"b\":NULL}~\"\"null",
                {
                    {Reader::BeginObject, S_OK, u""},
                    {Reader::BeginNamedList, QV_S_JSON_NULL, u"a"},
                    {Reader::EndList, S_OK, u""},
                    {Reader::BeginNamedObject, QV_S_JSON_NULL, u"b"},
                    {Reader::EndObject, S_OK, u""},
                    {Reader::EndObject, S_OK, u""},
                    {Reader::BeginObject, QV_S_JSON_NULL, u""},
                    {Reader::EndObject, S_OK, u""},
                });
}

TEST(JsonParserTest, ALineBreakBetweenTokensFailsTheRead) {
    // The comma after 1 is passed over, but the line break behind it does not count as a blank, so
    // the 2 is never reached.
    ExpectReads(u"[1,\n2]", {
                                {Reader::BeginList, S_OK, u""},
                                {Reader::Int, S_OK, u"1"},
                                {Reader::Int, E_FAIL, u""},
                            });
}

TEST(JsonParserTest, ANullBoolWrittenAsZeroReadsOnlyAsAnInteger) {
    // The request layer writes a null bool as the integer 0.
    CQVJSONParser writer;
    // The three writes stand outside any list or object, so separators and not commas go between
    // them.
    ASSERT_EQ(writer.WriteString(u"TrayObject_1"), S_OK);
    ASSERT_EQ(writer.WriteInt(0), S_OK);
    ASSERT_EQ(writer.WriteBool(true), S_OK);
    std::u16string text;
    ASSERT_EQ(writer.GetOutput(text), S_OK);
    EXPECT_EQ(text, u"\"TrayObject_1\"~\"\"0~\"\"true");

    // The failed bool read has already passed the separator, so the integer read that follows
    // starts directly at the 0. It succeeds because a separator before an unnamed value is not
    // required.
    ExpectReads(text, {
                          {Reader::String, S_OK, u"TrayObject_1"},
                          {Reader::Bool, E_FAIL, u""},  // leaves the separator committed
                          {Reader::Int, S_OK, u"0"},
                          {Reader::Bool, S_OK, u"true"},
                      });
}

// ---------------------------------------------------------------------------
// Writer cases: a sequence of writes; every step's status and the final text.

using Write = std::function<HRESULT(CQVJSONParser&)>;

// One row of the writer table. The steps are callable objects, so a row can mix any writes with
// requests for the output and say what each of them returns.
struct WriterCase {
    const char* name;
    std::vector<Write> writes;
    // Parallel to the writes: the entry at index i is the status expected from step i.
    std::vector<HRESULT> statuses;
    // The parser's text after the last step, including what was written around any refused steps.
    std::u16string_view text;
};

// This and the helpers below it defer a write: the lambda keeps its arguments and runs when the
// test reaches the step. A text argument is kept as a view, so it must outlive the table. Literals
// do; a temporary string would leave the view dangling.
Write Str(std::u16string_view v) { return [v](CQVJSONParser& p) { return p.WriteString(v); }; }
Write Int(INT v) { return [v](CQVJSONParser& p) { return p.WriteInt(v); }; }
Write Int64(LONGLONG v) { return [v](CQVJSONParser& p) { return p.WriteInt64(v); }; }
Write Bool(bool v) { return [v](CQVJSONParser& p) { return p.WriteBool(v); }; }
Write NamedStr(std::u16string_view k, std::u16string_view v) {
    return [k, v](CQVJSONParser& p) { return p.WriteNamedString(k, v); };
}
Write NamedInt(std::u16string_view k, INT v) { return [k, v](CQVJSONParser& p) { return p.WriteNamedInt(k, v); }; }
Write NamedInt64(std::u16string_view k, LONGLONG v) {
    return [k, v](CQVJSONParser& p) { return p.WriteNamedInt64(k, v); };
}
Write NamedBool(std::u16string_view k, bool v) { return [k, v](CQVJSONParser& p) { return p.WriteNamedBool(k, v); }; }
// Opens a list as a member of an object. It is closed with kEndList, since kEndObject is refused
// while a list is innermost.
Write NamedList(std::u16string_view k) { return [k](CQVJSONParser& p) { return p.BeginNamedList(k); }; }
Write NamedObject(std::u16string_view k) { return [k](CQVJSONParser& p) { return p.BeginNamedObject(k); }; }
// These steps take no arguments, so one object of each serves all rows. They have to be defined
// above kWriterCases: objects in one source file are initialized in order, and the table copies
// them while it is being built.
const Write kList = [](CQVJSONParser& p) { return p.BeginList(); };
const Write kObject = [](CQVJSONParser& p) { return p.BeginObject(); };
const Write kEndList = [](CQVJSONParser& p) { return p.EndList(); };
const Write kEndObject = [](CQVJSONParser& p) { return p.EndObject(); };
// Asking for the output is a step like the others because it affects what follows: it fails while
// a list is open, and the next top-level value gets a separator even if nothing was written
// before. The text itself is dropped, as the row checks the parser's own.
const Write kOutput = [](CQVJSONParser& p) {
    std::u16string text;
    return p.GetOutput(text);
};

const HRESULT OK = S_OK;
const HRESULT FAIL = E_FAIL;

const WriterCase kWriterCases[] = {
    {"record example",
     {kObject, NamedStr(u"name", u"ab"), NamedInt(u"count", 3), NamedList(u"items"), Str(u"x"), Str(u"y"), kEndList,
      kEndObject, Int(17)},
     {OK, OK, OK, OK, OK, OK, OK, OK, OK},
     u"{\"name\":\"ab\",\"count\":3,\"items\":[\"x\",\"y\"]}~\"\"17"},
    {"top-level values", {Str(u"a"), Str(u"b"), Int(-1)}, {OK, OK, OK}, u"\"a\"~\"\"\"b\"~\"\"-1"},
    {"list of values", {kList, Int(1), Bool(false), Int64(-9223372036854775807LL - 1), Str(u""), kEndList},
     {OK, OK, OK, OK, OK, OK}, u"[1,false,-9223372036854775808,\"\"]"},
    {"every member kind",
     {kObject, NamedStr(u"s", u"v"), NamedInt(u"i", -2147483647 - 1), NamedInt64(u"l", 1LL << 40),
      NamedBool(u"b", true), NamedObject(u"o"), kEndObject, NamedList(u"e"), kEndList, kEndObject},
     {OK, OK, OK, OK, OK, OK, OK, OK, OK, OK},
     u"{\"s\":\"v\",\"i\":-2147483648,\"l\":1099511627776,\"b\":true,\"o\":{},\"e\":[]}"},
    {"nested lists", {kList, kList, kEndList, kList, kObject, kEndObject, kEndList, kEndList},
     {OK, OK, OK, OK, OK, OK, OK, OK}, u"[[],[{}]]"},
    {"escapes", {Str(u"a\"b\t")}, {OK}, u"\"a\\\"b\\t\""},
    {"every escape and what is not escaped", {Str(u"\\\"\n\r\t\f\b/\u00e9\x01")}, {OK},
     u"\"\\\\\\\"\\n\\r\\t\\f\b/\u00e9\x01\""},
    {"escaped key", {kObject, NamedInt(u"a\"b", 1), kEndObject}, {OK, OK, OK}, u"{\"a\\\"b\":1}"},
    {"value inside an object", {kObject, Str(u"x"), Int(1), kList, NamedInt(u"k", 1), kEndObject},
     {OK, FAIL, FAIL, FAIL, OK, OK}, u"{\"k\":1}"},
    {"member outside an object", {NamedStr(u"k", u"v"), kList, NamedInt(u"k", 1), kEndList},
     {FAIL, OK, FAIL, OK}, u"[]"},
    {"mismatched closing", {kEndList, kEndObject, kList, kEndObject, kEndList, kObject, kEndList, kEndObject},
     {FAIL, FAIL, OK, FAIL, OK, OK, FAIL, OK}, u"[]~\"\"{}"},
    {"output with an open list", {kList, kOutput, kEndList, kOutput}, {OK, FAIL, OK, OK}, u"[]"},
    {"a value after output is separated", {Int(1), kOutput, Int(2)}, {OK, OK, OK}, u"1~\"\"2"},
    {"output of nothing, then a value", {kOutput, Int(2)}, {OK, OK}, u"~\"\"2"},
};

TEST(JsonParserTest, EachWriterCaseGivesStatusesAndText) {
    for (const WriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.name);
        // Checked before the loop, which indexes the statuses with the position of the write and
        // would run past the end of a shorter vector.
        ASSERT_EQ(c.writes.size(), c.statuses.size());
        CQVJSONParser parser;
        // A refused write does not stop the row, which shows that it leaves no trace. In "value
        // inside an object" three refusals come before the member, and the text is still {"k":1}.
        for (std::size_t i = 0; i < c.writes.size(); ++i) EXPECT_EQ(c.writes[i](parser), c.statuses[i]) << "step " << i;
        // GetText is used because GetOutput would add a status of its own, and it refuses while
        // something is still open.
        EXPECT_EQ(qv::ToUtf8(parser.GetText()), qv::ToUtf8(c.text));
    }
}

TEST(JsonParserTest, WrittenStringsReadBackAsTheyWere) {
    // The last two samples look like syntax: the separator and the null keyword. Inside quotes
    // they must come back as plain text, whereas a bare null reads as an empty string. The emoji
    // takes two UTF-16 units, which must stay together.
    const std::u16string samples[] = {u"", u"plain", u"\\\"\n\r\t\f\b/", u"\u00e9\u4e2d\U0001F600", u"~\"\"", u"null"};
    CQVJSONParser writer;
    // All samples go into one text as top-level values, so the reader also has to find its way
    // across the separators between them.
    for (const auto& s : samples) ASSERT_EQ(writer.WriteString(s), S_OK);
    CQVJSONParser reader;
    reader.Reset(writer.GetText());
    for (const auto& s : samples) {
        std::u16string back;
        // A failed read would leave the reader out of step with the samples, so the test stops
        // there.
        ASSERT_EQ(reader.ReadString(back), S_OK);
        EXPECT_EQ(back, s);
    }
}

TEST(JsonParserTest, NestingStopsAtOneHundredLevelsWithoutWriting) {
    CQVJSONParser parser;
    // Starts at 1, so one opening fewer than kStackLevels succeeds; with N levels, N - 1 lists can
    // be open at once.
    for (DWORD level = 1; level < CQVJSONParser::kStackLevels; ++level) ASSERT_EQ(parser.BeginList(), S_OK) << level;
    // A copy, so the comparison below would notice even a single bracket or comma added by the
    // refused openings.
    const std::u16string before = parser.GetText();
    EXPECT_EQ(parser.BeginList(), E_FAIL);
    // Lists and objects share the same limit, so both are tried at the full depth.
    EXPECT_EQ(parser.BeginObject(), E_FAIL);
    EXPECT_EQ(parser.GetText(), before);
    EXPECT_EQ(parser.WriteInt(0), S_OK);  // the deepest level still takes values
}

TEST(JsonParserTest, ResetRewindsWriterAndReader) {
    CQVJSONParser parser;
    // Leaves a list open on purpose, so that the reset has writer state to discard as well as
    // text.
    ASSERT_EQ(parser.BeginList(), S_OK);
    ASSERT_EQ(parser.Reset(u"7"), S_OK);
    EXPECT_EQ(parser.GetText(), u"7");
    INT value = 0;
    ASSERT_EQ(parser.ReadInt(value), S_OK);
    EXPECT_EQ(value, 7);
    // The read above moved the position to 1, so this second reset has something to rewind.
    ASSERT_EQ(parser.Reset(u"8"), S_OK);
    EXPECT_EQ(parser.GetReadPosition(), 0u);
    std::u16string text;
    // If the list opened at the start were still remembered, this would return E_FAIL, as it does
    // in the writer case with an open list.
    EXPECT_EQ(parser.GetOutput(text), S_OK);  // no list open any more
}

}  // namespace
