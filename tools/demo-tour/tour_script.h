// A tour is a text file of steps, one a line: a verb and its words. Words are
// separated by blanks; a word in double quotes may hold blanks, a backslash
// before a quote or a backslash keeps it, and "\n" in it is a line break.
// "#" starts a comment line. The verbs are listed in tour_runner.h.
#pragma once

#include <string>
#include <vector>

namespace qv::tour {

struct TourStep {
    int line = 0;
    std::string verb;
    std::vector<std::string> words;  // after the verb, unquoted
    std::string rest;                // the raw text after the verb, trimmed
};

struct ParsedTour {
    std::vector<TourStep> steps;
    std::string error;  // "line N: reason" when the text is not a tour
};

ParsedTour ParseTour(const std::string& text);

}  // namespace qv::tour
