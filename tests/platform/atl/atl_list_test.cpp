// CAtlList: positions, both ends, removal, and node blocks given back.
#include "win/atl_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// GetNext hands back the element at p and moves p on to the node after it, so the loop has no step
// of its own. Past the tail p is null, and an empty list gives an empty vector.
template <typename E>
std::vector<E> Forward(const CAtlList<E>& list) {
    std::vector<E> out;
    for (POSITION p = list.GetHeadPosition(); p != nullptr;) out.push_back(list.GetNext(p));
    return out;
}

// Follows the links the other way. A removal that mended only the forward links would pass Forward
// and fail here.
template <typename E>
std::vector<E> Backward(const CAtlList<E>& list) {
    std::vector<E> out;
    for (POSITION p = list.GetTailPosition(); p != nullptr;) out.push_back(list.GetPrev(p));
    return out;
}

TEST(AtlListTest, AddsAtBothEndsAndWalksBothWays) {
    CAtlList<int> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    list.AddTail(2);
    list.AddTail(3);
    list.AddHead(1);
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list.GetHead(), 1);
    EXPECT_EQ(list.GetTail(), 3);
}

TEST(AtlListTest, RemovesAtEndsAndPositions) {
    CAtlList<std::string> list(3);
    for (const char* s : {"a", "b", "c", "d", "e"}) list.AddTail(s);  // two blocks of three
    EXPECT_EQ(list.RemoveHead(), "a");
    EXPECT_EQ(list.RemoveTail(), "e");
    // With both ends gone the list is b, c, d. FindIndex counts from zero at the head, so index 1
    // is c.
    POSITION middle = list.FindIndex(1);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(list.GetAt(middle), "c");
    list.SetAt(middle, "C");
    EXPECT_EQ(Forward(list), (std::vector<std::string>{"b", "C", "d"}));
    list.RemoveAt(middle);
    EXPECT_EQ(Forward(list), (std::vector<std::string>{"b", "d"}));
    // Two elements are left, at indexes 0 and 1, so 2 is one past the end and gives null instead
    // of a position.
    EXPECT_EQ(list.FindIndex(2), nullptr);
    list.AddTail("f");  // reuses the freed node
    EXPECT_EQ(Backward(list), (std::vector<std::string>{"f", "d", "b"}));
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    list.AddHead("g");
    EXPECT_EQ(Forward(list), (std::vector<std::string>{"g"}));
    // A default element made at the tail, filled there, and taken off again.
    list.GetAt(list.AddTail()) = "h";
    EXPECT_EQ(Forward(list), (std::vector<std::string>{"g", "h"}));
    list.RemoveTailNoReturn();
    list.RemoveTailNoReturn();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetAt(list.AddTail()), "");
}

TEST(AtlListTest, DestroysEveryElement) {
    auto tracker = std::make_shared<int>(0);
    {
        CAtlList<std::shared_ptr<int>> list;
        for (int i = 0; i < 25; ++i) list.AddTail(tracker);
        // Twenty-five copies in the list and the tracker itself make 26.
        EXPECT_EQ(tracker.use_count(), 26);
        list.RemoveHead();
        list.RemoveTail();
        // Two removals drop two references at once, 26 - 2 = 24, so an element is destroyed when
        // it is removed and not when its block is freed.
        EXPECT_EQ(tracker.use_count(), 24);
    }
    // The list's destructor must destroy the 23 elements still inside, which leaves the tracker as
    // sole owner.
    EXPECT_EQ(tracker.use_count(), 1);
}

TEST(AtlListTest, AMoveTakesTheNodesAndLeavesAnEmptyListThatStillWorks) {
    CAtlList<std::string> source(2);
    for (const char* s : {"a", "b", "c"}) source.AddTail(std::string(s));  // two blocks
    CAtlList<std::string> moved(std::move(source));
    EXPECT_EQ(Forward(moved), (std::vector<std::string>{"a", "b", "c"}));
    // Reading the source after the move is part of the test: it must be empty and ready for new
    // elements.
    EXPECT_TRUE(source.IsEmpty());
    source.AddTail("d");
    EXPECT_EQ(Forward(source), (std::vector<std::string>{"d"}));
    moved = std::move(source);  // the three nodes go, the one comes
    EXPECT_EQ(Backward(moved), (std::vector<std::string>{"d"}));
    EXPECT_EQ(source.GetHeadPosition(), nullptr);
    std::string kept = "e";
    moved.AddTail(std::move(kept));
    EXPECT_EQ(Forward(moved), (std::vector<std::string>{"d", "e"}));
}

}  // namespace
