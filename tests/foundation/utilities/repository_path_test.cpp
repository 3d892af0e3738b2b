/*
 * Checks how repository paths are built from a list of components and split into one again.
 * Building ends each component with a slash, and splitting by slash expects that form, so the two
 * fit together. Splitting by backslash has looser rules, and the tables show where the two differ.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utilities/qv_utilities.h"

namespace {

using Components = std::vector<std::u16string>;

void Fill(CAtlList<CStringW>& list, const Components& components) {
    for (const auto& component : components) list.AddTail(CStringW(component.c_str()));
}

Components Read(const CAtlList<CStringW>& list) {
    Components components;
    // GetNext returns the element at the position and moves the position on; it becomes null after
    // the last element, which ends the loop.
    for (POSITION position = list.GetHeadPosition(); position != nullptr;)
        components.emplace_back(list.GetNext(position).GetString());
    return components;
}

// An empty component still gets its slash, so an empty one followed by x gives /x/.
TEST(RepositoryPath, BuildTakesTheFirstComponentsEachFollowedByASlash) {
    const struct {
        Components components;
        std::size_t count;
        std::u16string expected;
    } cases[] = {
        {{u"Alerts", u"Active"}, 2, u"Alerts/Active/"},
        {{u"Alerts", u"Active"}, 1, u"Alerts/"},
        {{u"Framework", u"Accounts"}, 2, u"Framework/Accounts/"},
        {{u"Alerts", u"Active"}, 0, u""},
        {{}, 0, u""},
        {{}, 3, u""},
        // A count beyond the list takes the whole list.
        {{u"Alerts", u"Active"}, 5, u"Alerts/Active/"},
        {{u"TrayVisible"}, 1, u"TrayVisible/"},
        {{u"", u"x"}, 2, u"/x/"},
    };
    for (const auto& c : cases) {
        CAtlList<CStringW> list;
        Fill(list, c.components);
        EXPECT_EQ(CQVUtilities::BuildRepositoryPath(list, c.count), c.expected) << c.count;
    }
}

// Text after the last slash is dropped: a/b/c gives a and b, and abc gives nothing.
TEST(RepositoryPath, SplitBySlashTakesOnlyTerminatedComponents) {
    const struct {
        std::u16string text;
        Components expected;
    } cases[] = {
        {u"a/b/c", {u"a", u"b"}},
        {u"a/b/c/", {u"a", u"b", u"c"}},
        {u"", {}},
        {u"abc", {}},
        {u"/", {u""}},
        {u"a//b/", {u"a", u"", u"b"}},
        {u"Alerts/Active/", {u"Alerts", u"Active"}},
    };
    for (const auto& c : cases) {
        CAtlList<CStringW> list;
        // The old entries must be gone afterwards, which shows that the split replaces the list's
        // contents.
        Fill(list, {u"left", u"over"});
        EXPECT_EQ(CQVUtilities::SplitBySlash(c.text, list), c.expected.size());
        EXPECT_EQ(Read(list), c.expected);
    }
}

// Unlike the split by slash, this keeps a last component with no separator after it and drops
// empty ones; a slash is an ordinary character here.
TEST(RepositoryPath, SplitByBackslashSkipsEmptyComponents) {
    const struct {
        std::u16string text;
        Components expected;
    } cases[] = {
        {u"a\\b\\c", {u"a", u"b", u"c"}},
        {u"\\a\\\\b\\", {u"a", u"b"}},
        {u"", {}},
        {u"\\\\", {}},
        {u"Settings\\Tray\\Enabled", {u"Settings", u"Tray", u"Enabled"}},
        {u"a/b", {u"a/b"}},
    };
    for (const auto& c : cases) {
        CAtlList<CStringW> list;
        Fill(list, {u"left"});
        CQVUtilities::SplitByBackslash(c.text, list);
        EXPECT_EQ(Read(list), c.expected);
    }
}

}  // namespace
