// Splits a program's command line into blank-separated tokens and answers
// whether a switch is among them.
//
// Quoting: a double quote toggles quoting, blanks inside quotes stay in the
// token and the quotes themselves are cut out; a "~" stands for a literal
// double quote inside a token. Tabs are not separators. Switch names compare
// exactly (case-sensitive, whole token).
//
// Not thread-safe: one thread parses and asks.
#pragma once

#include <memory>
#include <vector>

#include "win/types.h"

class CQVCommandLineParser {
public:
    CQVCommandLineParser() = default;
    virtual ~CQVCommandLineParser();
    CQVCommandLineParser(const CQVCommandLineParser&) = delete;
    CQVCommandLineParser& operator=(const CQVCommandLineParser&) = delete;

    // A null text changes nothing; any other text replaces the previous
    // result, and an empty one leaves the parser empty (nothing parsed).
    void Parse(LPCWSTR commandLine);

    // False when nothing was parsed or `name` is null.
    bool IsParameterPresent(LPCWSTR name) const;

    // The tokens in order of appearance; each points into the parser's own
    // copy and lives until the next Parse or the parser's end.
    const std::vector<LPCWSTR>& Tokens() const { return m_tokens; }
    bool IsParsed() const { return m_parsed; }

private:
    void Clear();

    std::vector<LPCWSTR> m_tokens;
    std::unique_ptr<WCHAR[]> m_buffer;
    bool m_parsed = false;
};
