/*
 * Turns the text of a tour into steps, line by line: each line is trimmed, skipped when blank or a
 * comment, then cut into a verb and the rest, which is also split into words. The first unclosed
 * quote ends the parse with an error and no steps, so a caller gets the whole tour or none of it.
 */
#include "tour_script.h"

#include <sstream>

namespace qv::tour {

namespace {

// Dropping "\r" lets a file with CRLF line ends parse like one without.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits at blanks outside quotes; false on an unclosed quote.
bool SplitWords(const std::string& text, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) break;
        std::string word;
        // A quote opens a quoted word only at the word's start: a"b stays one word, while "a"b
        // gives two, a and b.
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Any other backslash stays as written: "C:\dir" is kept whole, but "C:\new" gets
                // a line break after the colon.
                if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\' || text[i] == 'n')) {
                    word += text[i] == 'n' ? '\n' : text[i];
                    ++i;
                    continue;
                }
                word += c;
            }
            if (!closed) return false;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
        }
        words.push_back(word);
    }
    return true;
}

}  // namespace

ParsedTour ParseTour(const std::string& text) {
    ParsedTour tour;
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        // Counted before the skip below, so blank and comment lines keep the numbers in step with
        // the file.
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        TourStep step;
        step.line = number;
        const auto verbEnd = line.find_first_of(" \t");
        step.verb = line.substr(0, verbEnd);
        step.rest = verbEnd == std::string::npos ? std::string() : Trim(line.substr(verbEnd));
        if (!SplitWords(step.rest, step.words)) {
            tour.error = "line " + std::to_string(number) + ": a quoted word is not closed";
            tour.steps.clear();
            return tour;
        }
        tour.steps.push_back(std::move(step));
    }
    return tour;
}

}  // namespace qv::tour
