// SortedVectorSet<int>::Insert: the position after the insertion and
// whether it inserted, against std::set over many insertions.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Runtime/Core/Containers/SortedVectorSet.h"

namespace
{
std::vector<int> Values(const SortedVectorSet<int>& set) { return std::vector<int>(set.begin(), set.end()); }
}  // namespace

TEST(SortedVectorSetTest, InsertAnswersThePositionAndWhetherItInserted)
{
    SortedVectorSet<int> set;
    EXPECT_EQ(set.Insert(5), std::make_pair(size_t(0), true));  // into an empty set
    set.Insert(1);
    set.Insert(9);
    EXPECT_EQ(Values(set), (std::vector<int>{1, 5, 9}));
    // A duplicate answers with the index of the element already there and leaves the set
    // unchanged.
    EXPECT_EQ(set.Insert(5), std::make_pair(size_t(1), false));
    EXPECT_EQ(Values(set), (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(set.Insert(6), std::make_pair(size_t(2), true));
    EXPECT_EQ(Values(set), (std::vector<int>{1, 5, 6, 9}));
    EXPECT_EQ(set.Insert(-3), std::make_pair(size_t(0), true));
    // The set is now -3, 1, 5, 6, 9, so 10 goes to the end at index 5; repeating it gives the same
    // index with false.
    EXPECT_EQ(set.Insert(10), std::make_pair(size_t(5), true));
    EXPECT_EQ(set.Insert(10), std::make_pair(size_t(5), false));
}

TEST(SortedVectorSetTest, GrowthKeepsTheOrderOfStdSet)
{
    SortedVectorSet<int> set;
    std::set<int> oracle;
    unsigned state = 142;
    for (int i = 0; i < 2000; ++i)
    {
        state = state * 1103515245u + 12345u;
        // The shifted state lies in 0 to 65535, so the remainder is never negative and values run
        // from -350 to 349. With 700 possible values, at least 1300 of the 2000 insertions are
        // duplicates.
        const int value = int(state >> 16) % 700 - 350;
        const auto [position, inserted] = set.Insert(value);
        const bool expected = oracle.insert(value).second;
        ASSERT_EQ(inserted, expected) << value;
        // std::set has no index, so the expected position is counted by walking from begin.
        ASSERT_EQ(position, size_t(std::distance(oracle.begin(), oracle.find(value)))) << value;
        ASSERT_EQ(set[position], value);
    }
    EXPECT_EQ(Values(set), std::vector<int>(oracle.begin(), oracle.end()));
}
