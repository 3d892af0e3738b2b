// The hub's object lists and name sets: hash order, replacement, case rules.
#include <gtest/gtest.h>

#include "remoting/hub/name_set.h"
#include "remoting/hub/object_list.h"

namespace {

// Checks the order, replacement and matching rules of two containers the hub keeps names in. Each
// test builds its own container, fills it through small helpers and compares the names read back
// with a literal list, so the sequence counts as much as the content. Entries are matched by exact
// name. The name set is stricter when adding than when removing, which ignores case.
QVObjectEntry Entry(const char16_t* name) {
    QVObjectEntry entry;
    CopyEntryText(entry.name, name);
    CopyEntryText(entry.category, u"local");
    return entry;
}

std::vector<std::u16string> Names(const std::vector<QVObjectEntry>& entries) {
    std::vector<std::u16string> names;
    for (const auto& entry : entries) names.emplace_back(entry.name);
    return names;
}

TEST(HubObjectListTest, HashIsThirtyThreeTimesPlusUnit) {
    const struct {
        const char16_t* name;
        DWORD hash;
    } cases[] = {{u"", 0}, {u"a", 97}, {u"ab", 97 * 33 + 98}, {u"abc", (97 * 33 + 98) * 33 + 99}};
    // Worked through for "abc": 97, then 97 * 33 + 98 = 3299, then 3299 * 33 + 99 = 108966.
    for (const auto& c : cases) EXPECT_EQ(CQVObjectList::Hash(c.name), c.hash);
}

TEST(HubObjectListTest, IterationWalksBinsUpwardsNewestFirstWithinABin) {
    CQVObjectList list;
    list.Initialize();
    // "b" (98) and "c" (99) in bins 98 and 99; "a" (97) and the unit 97 + 257 share bin 97.
    const char16_t sameBin[] = {static_cast<char16_t>(97 + 257), 0};
    // The names go in out of bin order, so a list that merely kept insertion order, or its
    // reverse, would fail the comparison below.
    for (const char16_t* name : {u"c", u"a", u"b", sameBin}) list.Add(Entry(name));
    EXPECT_EQ(Names(list.Snapshot()), (std::vector<std::u16string>{sameBin, u"a", u"b", u"c"}));
    // Replacing keeps the place and hands back the entry it displaced.
    QVObjectEntry again = Entry(u"a");
    // A marker value that tells the new entry from the old one, whose object is still null.
    again.object = reinterpret_cast<IUnknown*>(0x10);
    const auto displaced = list.Add(again);
    ASSERT_TRUE(displaced.has_value());
    EXPECT_EQ(displaced->object, nullptr);
    EXPECT_EQ(Names(list.Snapshot()), (std::vector<std::u16string>{sameBin, u"a", u"b", u"c"}));
    EXPECT_EQ(list.Count(), 4u);
}

TEST(HubObjectListTest, NamesAreExactAndCutTo49Units) {
    CQVObjectList list;
    list.Initialize();
    const std::u16string longName(60, u'x');
    list.Add(Entry(longName.c_str()));
    QVObjectEntry found;
    EXPECT_EQ(list.Find(std::u16string(49, u'x').c_str(), &found), S_OK);
    // The lookup name is 60 units long and still matches, so the cut to 49 applies to searching as
    // well as storing.
    EXPECT_EQ(list.Find(longName.c_str(), &found), S_OK);
    EXPECT_EQ(list.Find(u"X", &found), QV_E_HUB_NOT_FOUND);
}

TEST(HubObjectListTest, TakeIfMovesMatchesOrReportsNone) {
    CQVObjectList list;
    list.Initialize();
    for (const char16_t* name : {u"a", u"b", u"c"}) list.Add(Entry(name));
    std::vector<QVObjectEntry> taken;
    // The predicate picks "a" and "c", which arrive in bin order, and "b" stays in the list.
    EXPECT_EQ(list.TakeIf([](const QVObjectEntry& e) { return e.name[0] != u'b'; }, &taken), S_OK);
    EXPECT_EQ(Names(taken), (std::vector<std::u16string>{u"a", u"c"}));
    EXPECT_EQ(list.TakeIf([](const QVObjectEntry&) { return false; }, &taken), QV_E_HUB_NOT_FOUND);
    std::atomic<LONG> counter{0};
    // Only "b" is left, since the second TakeIf matched nothing.
    EXPECT_EQ(list.TakeAll(&counter).size(), 1u);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(HubNameSetTest, AddUniqueHonoursCaseRemoveIgnoresItTakeAllIsNewestFirst) {
    CQVNameSet set;
    EXPECT_EQ(set.AddUnique(u"Listener"), S_OK);
    EXPECT_EQ(set.AddUnique(u"Listener"), QV_E_HUB_NAME_PRESENT);
    EXPECT_EQ(set.AddUnique(u"LISTENER"), S_OK);
    set.Append(u"other");
    // One call removes both "Listener" and "LISTENER", which is why the same call finds nothing
    // the second time.
    EXPECT_EQ(set.RemoveIfEqual(u"listener"), S_OK);
    EXPECT_EQ(set.RemoveIfEqual(u"listener"), QV_E_HUB_NOT_FOUND);
    set.Append(u"last");
    EXPECT_EQ(set.TakeAll(), (std::vector<std::u16string>{u"last", u"other"}));
    EXPECT_TRUE(set.CopyAll().empty());
}

}  // namespace
