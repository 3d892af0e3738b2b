// Windows command-line splitting and joining (what a program's startup code
// does to its command line, and the quoting that survives it).
#include <string>
#include <string_view>
#include <vector>

#include "win/process.h"

namespace qv::process {

namespace {

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

}  // namespace

// Takes the program name first, then walks the rest with one index, undoing the quoting. The
// result always has at least one element: an empty line gives a single empty program name.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t at = 0;
    const std::size_t end = line.size();

    // The program name knows no escapes: a path may end in a backslash.
    std::u16string program;
    if (at < end && line[at] == u'"') {
        ++at;
        while (at < end && line[at] != u'"') program += line[at++];
        // Steps over the closing quote if there is one; an unclosed name runs to the end of the
        // line. Text right behind the quote starts the next argument, so "a"b splits into a and b.
        if (at < end) ++at;
    } else {
        while (at < end && !IsBlank(line[at])) program += line[at++];
    }
    arguments.push_back(std::move(program));

    for (;;) {
        while (at < end && IsBlank(line[at])) ++at;
        if (at >= end) break;
        std::u16string argument;
        bool quoted = false;
        // Blanks end an argument only outside quotes. The argument is stored even when nothing was
        // added to it, which is how a bare pair of quotes yields an empty argument.
        while (at < end && (quoted || !IsBlank(line[at]))) {
            if (line[at] == u'\\') {
                std::size_t backslashes = 0;
                while (at < end && line[at] == u'\\') {
                    ++backslashes;
                    ++at;
                }
                // Backslashes are special only in front of a quote, where each pair stands for
                // one. Three backslashes and a quote give one backslash and a literal quote; two
                // and a quote give one backslash and a change of quoting.
                if (at < end && line[at] == u'"') {
                    argument.append(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++at;
                    }
                    // An even run leaves the quote to toggle quoting below.
                } else {
                    argument.append(backslashes, u'\\');
                }
                continue;
            }
            if (line[at] == u'"') {
                // Inside quotes a doubled quote is one literal quote and quoting stays on: "a""b"
                // gives a"b.
                if (quoted && at + 1 < end && line[at + 1] == u'"') {
                    argument += u'"';
                    at += 2;
                    continue;
                }
                quoted = !quoted;
                ++at;
                continue;
            }
            argument += line[at++];
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// For each element after the first, the text written here comes back unchanged from
// SplitCommandLine, so the escaping must stay the mirror image of the parsing there.
std::u16string JoinCommandLine(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::u16string& argument = arguments[index];
        if (index > 0) line += u' ';
        if (index == 0) {
            // The program name is split without escapes: quote it whole.
            const bool needsQuotes = argument.empty() || argument.find_first_of(u" \t") != std::u16string::npos;
            if (needsQuotes) line += u'"';
            line += argument;
            if (needsQuotes) line += u'"';
            continue;
        }
        if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) {
            line += argument;
            continue;
        }
        line += u'"';
        // A run of backslashes is held back until the unit after it is known, since that decides
        // whether the run must be doubled.
        std::size_t backslashes = 0;
        for (char16_t unit : argument) {
            if (unit == u'\\') {
                ++backslashes;
                continue;
            }
            if (unit == u'"') {
                // Doubles the run and adds one backslash for the quote itself: one backslash and a
                // quote become three backslashes and a quote.
                line.append(backslashes * 2 + 1, u'\\');
            } else {
                line.append(backslashes, u'\\');
            }
            backslashes = 0;
            line += unit;
        }
        // The closing quote follows these, so an undoubled run would escape it and the argument
        // would swallow what comes next.
        line.append(backslashes * 2, u'\\');
        line += u'"';
    }
    return line;
}

}  // namespace qv::process
