/*
 * Checks how tour text becomes steps: one line gives one step with a verb, its decoded words, the
 * rest of the line as written, and its line number. Comments and blank lines give no step, and a
 * syntax error gives a message in place of steps.
 */
#include "tour_script.h"

#include <gtest/gtest.h>

namespace {

using qv::tour::ParseTour;

// words has quotes and escapes resolved while rest keeps them. A quote inside a word opens
// nothing, so {"value":40} stays whole, and "" counts as one empty word.
TEST(TourScript, SplitsStepsIntoVerbAndWords) {
    struct Case {
        const char* text;
        std::string verb;
        std::vector<std::string> words;
        std::string rest;
    } cases[] = {
        {"start-tray", "start-tray", {}, ""},
        {"  click Installer Finish  ", "click", {"Installer", "Finish"}, "Installer Finish"},
        {"type \"Sign In\" 1019 alice", "type", {"Sign In", "1019", "alice"}, "\"Sign In\" 1019 alice"},
        {"say A \"quoted\\\" word\"", "say", {"A", "quoted\" word"}, "A \"quoted\\\" word\""},
        {"tip \"\"", "tip", {""}, "\"\""},
        {"tip \"Quorvel Security\\nScanning\"", "tip", {"Quorvel Security\nScanning"},
         "\"Quorvel Security\\nScanning\""},
        {"service install-progress {\"value\":40}", "service", {"install-progress", "{\"value\":40}"},
         "install-progress {\"value\":40}"},
    };
    for (const auto& c : cases) {
        const auto tour = ParseTour(c.text);
        ASSERT_TRUE(tour.error.empty()) << c.text;
        ASSERT_EQ(tour.steps.size(), 1u) << c.text;
        EXPECT_EQ(tour.steps[0].verb, c.verb) << c.text;
        EXPECT_EQ(tour.steps[0].words, c.words) << c.text;
        EXPECT_EQ(tour.steps[0].rest, c.rest) << c.text;
    }
}

TEST(TourScript, SkipsCommentsAndBlankLinesAndKeepsLineNumbers) {
    const auto tour = ParseTour("# a tour\n\nstart-service\n   # indented comment\nstart-tray\n");
    ASSERT_EQ(tour.steps.size(), 2u);
    EXPECT_EQ(tour.steps[0].line, 3);
    EXPECT_EQ(tour.steps[1].line, 5);
}

// The valid first line is dropped too: no part of a broken tour can be played.
TEST(TourScript, AnUnclosedQuoteIsNoTour) {
    const auto tour = ParseTour("start-tray\nclick \"Sign In Finish\n");
    EXPECT_EQ(tour.error, "line 2: a quoted word is not closed");
    EXPECT_TRUE(tour.steps.empty());
}

}  // namespace
