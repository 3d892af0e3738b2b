#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utilities/command_line_parser.h"
#include "win/utf.h"

namespace {

std::vector<std::u16string> TokensOf(const CQVCommandLineParser& parser) {
    std::vector<std::u16string> tokens;
    for (LPCWSTR token : parser.Tokens()) tokens.emplace_back(token);
    return tokens;
}

TEST(CommandLineParser, SplitsAsTheQuotingRulesSay) {
    static const struct {
        const char16_t* line;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"QVSvcAssist.exe /update", {u"QVSvcAssist.exe", u"/update"}},
        {u"\"C:\\Program Files\\Q\\QVSvcAssist.exe\" /update", {u"C:\\Program Files\\Q\\QVSvcAssist.exe", u"/update"}},
        {u"  a   b  ", {u"a", u"b"}},                            // runs of blanks separate and are cut out
        {u"a\tb c", {u"a\tb", u"c"}},                             // a tab is no separator
        {u"p ~x~", {u"p", u"\"x\""}},                             // a tilde stands for a literal quote
        {u"p ab\"cd ef\"", {u"p", u"ab"}},                        // a quote inside a token cuts it there
        {u"p \"a b\"c", {u"p", u"a b"}},                          // the closing quote ends the token
        {u"p \"unclosed tail", {u"p", u"unclosed tail"}},
        {u"p \"\"", {u"p", u""}},
        {u"\"", {u""}},
        {u"p \"a  b\" /full", {u"p", u"a  b", u"/full"}},
        {u"p a\u0007b", {u"p", u"a b"}},                           // a BEL of the input comes back as a blank
        {u"   ", {}},
    };
    for (const auto& c : cases) {
        CQVCommandLineParser parser;
        parser.Parse(c.line);
        EXPECT_EQ(TokensOf(parser), c.tokens) << qv::ToUtf8(c.line);
        EXPECT_TRUE(parser.IsParsed()) << qv::ToUtf8(c.line);
    }
}

TEST(CommandLineParser, FindsWholeTokensExactly) {
    static const struct {
        const char16_t* line;
        const char16_t* name;
        bool present;
    } cases[] = {
        {u"svc /update", u"/update", true},
        {u"svc /Update", u"/update", false},  // another letter case is not recognised
        {u"svc Help", u"help", false},
        {u"svc help", u"help", true},
        {u"svc /updates", u"/update", false},
        {u"svc /update", u"/upd", false},
        {u"\"svc\" \"/full\"", u"/full", true},
        {u"svc /full", nullptr, false},
        {u"svc /full", u"", false},
        {u"svc \"\"", u"", true},
        {u"svc", u"svc", true},
    };
    for (const auto& c : cases) {
        CQVCommandLineParser parser;
        parser.Parse(c.line);
        EXPECT_EQ(parser.IsParameterPresent(c.name), c.present)
            << qv::ToUtf8(c.line) << " / " << (c.name ? qv::ToUtf8(c.name) : "(null)");
    }
}

TEST(CommandLineParser, NullEmptyAndReparse) {
    CQVCommandLineParser parser;
    EXPECT_FALSE(parser.IsParameterPresent(u"/full"));
    parser.Parse(nullptr);
    EXPECT_FALSE(parser.IsParsed());

    parser.Parse(u"svc /full");
    parser.Parse(nullptr);  // changes nothing
    EXPECT_TRUE(parser.IsParameterPresent(u"/full"));

    parser.Parse(u"svc /quick");  // replaces the previous result
    EXPECT_FALSE(parser.IsParameterPresent(u"/full"));
    EXPECT_TRUE(parser.IsParameterPresent(u"/quick"));

    parser.Parse(u"");  // leaves the parser empty
    EXPECT_FALSE(parser.IsParsed());
    EXPECT_TRUE(parser.Tokens().empty());
    EXPECT_FALSE(parser.IsParameterPresent(u""));
}

}  // namespace
