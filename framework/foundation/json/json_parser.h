// CQVJSONParser: the system's JSON codec over one UTF-16 text.
//
// This is the wire dialect spoken with the local service, not RFC 8259:
// - the writer emits no white space and separates top-level values with the
//   three characters ~"" instead of a comma;
// - the reader walks the text with one committed position and hands values
//   out in the order in which they stand; it never looks a member up by name,
//   a member's key is returned to the caller;
// - only 32- and 64-bit integers are carried, keywords are read in any case,
//   and only blanks and tabs may stand between tokens;
// - `null` stands for an absent string, list or object; opening a null list or
//   object returns QV_S_JSON_NULL and leaves the `null` for the end reader.
//
// Every operation returns S_OK or a failure status; nothing throws for bad
// input and nothing logs. A failing writer leaves the text unchanged; a failing
// reader leaves committed whatever it accepted before the failure (for a
// named reader that can be the key and the colon).
//
// One parser serves one conversion on one thread; it is not shared.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "win/qv_status.h"
#include "win/types.h"

class CQVJSONParser {
public:
    // Both nesting stacks hold this many levels, the top level included.
    static constexpr DWORD kStackLevels = 100;

    // Writer state of one nesting level.
    enum class WriterState : BYTE {
        Start,              // top level, nothing written since the last separator
        TopAfterValue,      // top level after a value: the next one needs ~""
        ListEmpty,          // inside a list, no element yet
        ListAfterValue,     // inside a list after an element: the next needs a comma
        ObjectEmpty,        // inside an object, no member yet
        ObjectAfterMember,  // inside an object after a member
    };

    CQVJSONParser();
    virtual ~CQVJSONParser();
    CQVJSONParser(const CQVJSONParser&) = delete;
    CQVJSONParser& operator=(const CQVJSONParser&) = delete;

    // --- Text ---------------------------------------------------------------
    // Replaces the text (null gives an empty text) and rewinds writer and
    // reader to the top level. Returns S_OK.
    HRESULT Reset(LPCWSTR text);
    HRESULT Reset(std::u16string_view text);
    // For a parser that only reads: reads `text` where it stands, without a
    // copy, until the next Reset or write; `text` must outlive those reads.
    // GetText and the writers still work on the parser's own (empty) text.
    HRESULT ResetBorrowed(std::u16string_view text);
    // Gives the text; E_FAIL while a list or object is still open. Afterwards
    // a further top-level value is preceded by ~"".
    HRESULT GetOutput(std::u16string& text);
    // The text as it stands, without any test.
    const std::u16string& GetText() const {
        text_.resize(length_);
        return text_;
    }
    // Gives the text away, without any test, and leaves the text empty.
    std::u16string TakeText() {
        text_.resize(std::exchange(length_, 0));
        input_ = {};
        return std::exchange(text_, std::u16string());
    }
    // Makes room for a text of `units` before writing.
    void ReserveText(std::size_t units) { text_.reserve(units); }

    // The committed read position, a character index into the text.
    std::size_t GetReadPosition() const { return readPosition_; }

    // --- Writers (S_OK or E_FAIL; on E_FAIL nothing is appended) --------------
    HRESULT WriteString(std::u16string_view text);
    HRESULT WriteInt(INT value);
    HRESULT WriteInt64(LONGLONG value);
    HRESULT WriteBool(bool value);
    HRESULT BeginObject();
    HRESULT BeginList();

    HRESULT WriteNamedString(std::u16string_view key, std::u16string_view text);
    HRESULT WriteNamedInt(std::u16string_view key, INT value);
    HRESULT WriteNamedInt64(std::u16string_view key, LONGLONG value);
    HRESULT WriteNamedBool(std::u16string_view key, bool value);
    HRESULT BeginNamedObject(std::u16string_view key);
    HRESULT BeginNamedList(std::u16string_view key);

    HRESULT EndObject();
    HRESULT EndList();

    // --- Readers -------------------------------------------------------------
    // Unnamed readers skip one leading ~"" and then one leading comma.
    HRESULT ReadString(std::u16string& text);
    HRESULT ReadInt(INT& value);
    HRESULT ReadInt64(LONGLONG& value);
    HRESULT ReadBool(bool& value);
    HRESULT ReadBeginObject();  // may return QV_S_JSON_NULL
    HRESULT ReadBeginList();    // refuses `null`

    // Named readers skip one leading comma, then read key, colon and value.
    // A named integer that is not a number gives QV_E_JSON_NOT_A_NUMBER.
    HRESULT ReadNamedString(std::u16string& key, std::u16string& text);
    HRESULT ReadNamedInt(std::u16string& key, INT& value);
    HRESULT ReadNamedInt64(std::u16string& key, LONGLONG& value);
    HRESULT ReadNamedBool(std::u16string& key, bool& value);
    HRESULT ReadBeginNamedObject(std::u16string& key);  // may return QV_S_JSON_NULL
    HRESULT ReadBeginNamedList(std::u16string& key);    // may return QV_S_JSON_NULL

    // The same reads for callers that pass the key over (records read their
    // members by position) and take a string as a view: it points into the
    // text or into the parser and stays valid until the next read.
    HRESULT ReadString(std::u16string_view& text);
    HRESULT ReadNamedString(std::u16string_view& text);
    HRESULT ReadNamedInt(INT& value);
    HRESULT ReadNamedInt64(LONGLONG& value);
    HRESULT ReadNamedBool(bool& value);
    HRESULT ReadBeginNamedObject();  // may return QV_S_JSON_NULL
    HRESULT ReadBeginNamedList();    // may return QV_S_JSON_NULL

    // Accept the closing bracket or the `null` that a Begin reader left.
    HRESULT ReadEndObject();
    HRESULT ReadEndList();
    // Whether the next token is `]`, where every unnamed reader but the end
    // readers fails and commits nothing: a list's elements end there.
    bool AtListEnd() const {
        const std::size_t at = SkipBlanks(readPosition_);
        return at < Input().size() && Input()[at] == u']';
    }

private:
    enum class TokenKind : BYTE { Punctuation, Separator, String, Number, True, False, Null };

    // A token of the text. For a string, `text` is its unescaped content
    // without the quotes, which is what a key or string value is given as; it
    // may point into the parser's scratch buffer and is valid until the next
    // token is read. Any other token is given as it stands in the text.
    struct Token {
        TokenKind kind = TokenKind::Punctuation;
        std::u16string_view text;

        bool Is(char16_t punctuation) const {
            return kind == TokenKind::Punctuation && text.front() == punctuation;
        }
    };

    // --- Writer steps ---
    // Each write checks the state, makes room for the most it can append,
    // appends in place and gives back the room it did not use. `bound` is the
    // most `emit` writes; `opened` is the state of the level a Begin pushes,
    // Start when it pushes none.
    template <typename Emit>
    HRESULT WriteUnnamed(std::size_t bound, WriterState opened, Emit emit);
    template <typename Emit>
    HRESULT WriteMember(std::u16string_view key, std::size_t bound, WriterState opened, Emit emit);
    HRESULT Close(WriterState empty, WriterState afterValue, char16_t bracket);
    // Room for `units` more at the end of the text; Trim ends the text at
    // `end`. The room stays behind the text for the next write, so a write
    // only moves the end.
    char16_t* Extend(std::size_t units) {
        if (text_.size() - length_ < units) Grow(units);
        return text_.data() + length_;
    }
    void Grow(std::size_t units);
    // A write ends reading a borrowed text.
    void Trim(const char16_t* end) {
        length_ = static_cast<std::size_t>(end - text_.data());
        input_ = std::u16string_view(text_.data(), length_);
    }

    // --- Reader steps ---
    HRESULT NextToken(std::size_t from, Token& token, std::size_t& next);
    // The first position at or after `from` that is not a blank or a tab.
    std::size_t SkipBlanks(std::size_t from) const {
        const std::u16string_view text = Input();
        while (from < text.size() && (text[from] == u' ' || text[from] == u'\t')) ++from;
        return from;
    }
    // The text the reader reads: the parser's own or a borrowed one.
    std::u16string_view Input() const { return input_; }
    HRESULT ParseStringLiteral(std::size_t from, std::u16string_view& content, std::size_t& next);
    // The rest of a string literal from its first backslash.
    HRESULT ParseEscapedString(std::size_t from, std::size_t backslash, std::u16string_view& content,
                               std::size_t& next);
    HRESULT ReadUnnamedToken(Token& token, std::size_t& next);
    // The token of a value from `from`, as NextToken gives it.
    HRESULT ValueToken(std::size_t from, Token& token, std::size_t& next);
    // `key` may be null: the key is then passed over. ReadMemberKey commits
    // the key and the colon; ReadMemberToken then gives the value's token.
    HRESULT ReadMemberKey(std::u16string* key, bool keyMustBeString);
    HRESULT ReadMemberToken(std::u16string* key, bool keyMustBeString, Token& token, std::size_t& next);
    HRESULT OpenContainer(const Token& token, std::size_t next);
    HRESULT ReadEnd(char16_t bracket);
    template <auto Convert, typename Value>
    HRESULT ReadUnnamedValue(Value& value);
    template <auto Convert, typename Value>
    HRESULT ReadNamedValue(std::u16string* key, Value& value, HRESULT refused);
    template <typename Int>
    HRESULT ReadNamedInteger(std::u16string* key, Int& value);
    template <typename Int>
    HRESULT ReadNamedIntegerGeneral(std::u16string* key, Int& value);
    template <typename Int>
    static HRESULT IntegerValue(const Token& token, Int& value);

    // Fast paths for the shapes the writer gives members and elements: no
    // blanks, a key without escapes. Each reads only its shape and gives
    // false on any other, having committed nothing; the general steps then
    // read the text from the same position to the same result. Inline (in
    // json_parser_reads.h), so a record's reads keep the position at hand.
    // PassPlainKey moves `at` from an optional comma past `"key":`.
    bool PassPlainKey(std::u16string* key, std::size_t& at);
    // These commit what they read.
    bool ReadPlainString(std::size_t at, std::u16string_view& text);
    bool OpenPlainContainer(std::size_t at);
    bool ReadPlainEnd(char16_t bracket);  // the bracket right at the position
    // An optional sign and decimal digits that fit, then the end of the text
    // or a character that may follow a number.
    template <typename Int>
    bool ReadPlainInteger(std::size_t at, Int& value);
    // The general steps of the readers that have fast paths.
    HRESULT ReadNamedStringGeneral(std::u16string* key, std::u16string_view& text);
    HRESULT ReadUnnamedStringGeneral(std::u16string_view& text);
    HRESULT ReadBeginNamedGeneral(std::u16string* key);
    HRESULT ReadBeginObjectGeneral();
    // A fast path, then the general steps; `key` may be null.
    HRESULT ReadNamedStringView(std::u16string* key, std::u16string_view& text);
    HRESULT ReadUnnamedStringView(std::u16string_view& text);
    HRESULT ReadBeginNamedContainer(std::u16string* key);
    static HRESULT StringView(const Token& token, std::u16string_view& text);
    static HRESULT BoolValue(const Token& token, bool& value);

    // --- Text steps ---
    // Writes `text` at `out` with backslash, quote, line feed, carriage
    // return, tab and form feed escaped; nothing else is escaped and no \u is
    // written. Writes at most twice the length; gives the end.
    static char16_t* Escape(std::u16string_view text, char16_t* out);

    std::size_t& ReadPosition() { return readPosition_; }
    WriterState& WriteLevel() { return writeStack_[writeDepth_]; }

    // The text is the first `length_` units; what follows is room for the
    // next write, cut off whenever the text is handed out.
    mutable std::u16string text_;
    std::size_t length_ = 0;
    DWORD capacity_ = kStackLevels;
    DWORD writeDepth_ = 0;
    std::array<WriterState, kStackLevels> writeStack_{};
    // The reader does not nest: one position serves every level.
    std::size_t readPosition_ = 0;
    // The unescaped content of the last string token with escapes: in the
    // parser itself while it is short, which most are, else in scratch_.
    std::array<char16_t, 128> shortScratch_;
    std::u16string scratch_;
    std::u16string_view input_;  // what Input gives
};

#include "json_parser_reads.h"
