/*
 * Cuts a private copy of the command line into tokens in place: characters are overwritten but not
 * moved, so the token pointers stay valid. Parse hides quoted blanks, cuts at the rest, then
 * restores and replaces the special characters, and the order of these passes matters.
 * IsParameterPresent only reads the result.
 */
#include "utilities/command_line_parser.h"

#include <algorithm>

#include "logging/qv_log.h"
#include "win/utf.h"

namespace {

constexpr WCHAR kBlank = u' ';
constexpr WCHAR kQuote = u'"';
constexpr WCHAR kTilde = u'~';
// Stands in for a quoted blank while the tokens are cut, so the cut leaves it alone.
constexpr WCHAR kQuotedBlank = u'\a';

}  // namespace

CQVCommandLineParser::~CQVCommandLineParser() { Clear(); }

void CQVCommandLineParser::Clear() {
    m_tokens.clear();
    m_buffer.reset();
    m_parsed = false;
}

void CQVCommandLineParser::Parse(LPCWSTR commandLine) {
    if (commandLine == nullptr) return;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_GENRL, "CQVCommandLineParser::Parse", u"Parsing CommandLine %s", commandLine);
    // Frees the old buffer before the new text is copied, so the argument must not be one of this
    // parser's own tokens.
    Clear();
    const std::size_t length = qv::WideLength(commandLine);
    if (length == 0) return;

    m_buffer = std::make_unique<WCHAR[]>(length + 1);
    WCHAR* const text = m_buffer.get();
    std::copy(commandLine, commandLine + length, text);
    text[length] = 0;

    bool quoted = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == kQuote) {
            // An unclosed quote holds to the end of the text: "a b c without a closing quote is
            // the single token a b c.
            quoted = !quoted;
        } else if (quoted && text[i] == kBlank) {
            text[i] = kQuotedBlank;
        }
    }

    // Runs of blanks separate tokens and are cut out.
    std::size_t i = 0;
    while (i < length) {
        while (i < length && text[i] == kBlank) text[i++] = 0;
        if (i == length) break;
        const std::size_t start = i;
        while (i < length && text[i] != kBlank) ++i;
        // For "b c" the token starts at b, and the closing quote becomes its terminator further
        // down; an empty pair of quotes gives an empty token.
        m_tokens.push_back(text[start] == kQuote ? text + start + 1 : text + start);
    }

    // A quote left in the buffer ends the token at that point.
    std::replace(text, text + length, kQuotedBlank, kBlank);
    std::replace(text, text + length, kQuote, WCHAR{0});
    // Must follow the cutting of the quotes, or the quotes made here would be cut too: ~d~ becomes
    // "d".
    std::replace(text, text + length, kTilde, kQuote);
    // Also set for a text of blanks alone, which gives no tokens.
    m_parsed = true;
}

bool CQVCommandLineParser::IsParameterPresent(LPCWSTR name) const {
    if (!m_parsed || name == nullptr) return false;
    const std::u16string_view wanted(name);
    for (LPCWSTR token : m_tokens) {
        if (wanted == std::u16string_view(token)) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_GENRL, "CQVCommandLineParser::IsParameterPresent", u"Parameter %s Found!",
                  name);
            return true;
        }
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_GENRL, "CQVCommandLineParser::IsParameterPresent", u"Parameter %s is NOT present",
          name);
    return false;
}
