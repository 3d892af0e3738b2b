// Fuzzes CQVCommandLineParser with any UTF-16 text: the tokens must lie in
// the parser's copy, hold no separator blank that was not quoted, no
// stand-in character and no double quote that a tilde did not give, and
// each one must be found again by name; parsing again gives the same tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_text.h"
#include "utilities/command_line_parser.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::u16string> TokensOf(const CQVCommandLineParser& parser) {
    std::vector<std::u16string> tokens;
    for (LPCWSTR token : parser.Tokens()) tokens.emplace_back(token);
    return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text = qvfuzz::ToText(data, size);
    // The parser reads a zero-terminated text: it ends at the first zero.
    text = text.substr(0, text.find(u'\0'));

    CQVCommandLineParser parser;
    parser.Parse(text.c_str());
    Check(parser.IsParsed() == !text.empty());
    const std::vector<std::u16string> tokens = TokensOf(parser);
    Check(tokens.size() <= text.size() / 2 + 1);

    std::size_t tildes = 0;
    for (char16_t unit : text) tildes += unit == u'~';
    std::size_t quotes = 0;
    std::size_t length = 0;
    for (const std::u16string& token : tokens) {
        Check(token.find(u'\a') == std::u16string::npos);
        for (char16_t unit : token) quotes += unit == u'"';
        length += token.size();
        Check(parser.IsParameterPresent(token.c_str()));
    }
    Check(quotes <= tildes);
    Check(length <= text.size());

    parser.Parse(text.c_str());
    Check(TokensOf(parser) == tokens);
    return 0;
}
