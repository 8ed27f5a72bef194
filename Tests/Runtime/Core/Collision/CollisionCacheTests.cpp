/*
 * Exercises a hash map that keeps one plane and two ints per query, where the query is reduced to
 * a 64-bit key made from a grid cell and one of six axis directions. Store and Find both take
 * position, direction and cell size, so a record is found again only when these lead to the same
 * key. Two key values are reserved as empty and deleted markers, and ComputeKey has to avoid them.
 * No cache is shared between tests.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "Runtime/Core/Collision/CollisionCache.h"

namespace
{
// Both points use one size, so the keys can differ only through the cell or the direction.
bool SameKey(const CollisionCache& cache, Vector3f a, Vector3f da, Vector3f b, Vector3f db, float size = 1.0f)
{
    return cache.ComputeKey(a, da, size) == cache.ComputeKey(b, db, size);
}
const Vector3f kUp(0, 1, 0);
}  // namespace

TEST(CollisionCache, KeysFollowCellsAndDirections)
{
    CollisionCache cache;
    // Cells are four times taller than wide.
    EXPECT_TRUE(SameKey(cache, {0.5f, 3.9f, 0.5f}, kUp, {0.5f, 0.1f, 0.5f}, kUp));
    EXPECT_FALSE(SameKey(cache, {0.5f, 4.1f, 0.5f}, kUp, {0.5f, 0.1f, 0.5f}, kUp));
    EXPECT_FALSE(SameKey(cache, {1.5f, 0.1f, 0.5f}, kUp, {0.5f, 0.1f, 0.5f}, kUp));
    EXPECT_FALSE(SameKey(cache, {-0.5f, 0.1f, 0.5f}, kUp, {0.5f, 0.1f, 0.5f}, kUp)) << "floor, not truncation";
    // Directions count only by their largest component.
    EXPECT_TRUE(SameKey(cache, {0.2f, 0.2f, 0.2f}, {0.1f, 2.0f, -0.5f}, {0.7f, 1.0f, 0.9f}, kUp));
    EXPECT_FALSE(SameKey(cache, {0.2f, 0.2f, 0.2f}, {0, -1, 0}, {0.2f, 0.2f, 0.2f}, kUp));
    // Cell size scales the cells.
    EXPECT_TRUE(SameKey(cache, {3.0f, 0, 0}, kUp, {0.1f, 0, 0}, kUp, 4.0f));
}

TEST(CollisionCache, DirectionCodeTable)
{
    struct Case
    {
        Vector3f d;
        int code;
    };
    // Ties go to the earlier axis, so (1, 1, 1) gives 0 and (0, 2, 2) gives 2. A component counts
    // as positive only above zero, which is why the zero vector lands on x and yields 1, not 0.
    const Case cases[] = {
        {{1, 0, 0}, 0},  {{-1, 0, 0}, 1}, {{0, 1, 0}, 2},   {{0, -1, 0}, 3},  {{0, 0, 1}, 4},
        {{0, 0, -1}, 5}, {{1, 1, 1}, 0},  {{0, 2, 2}, 2},   {{0, 0, 0}, 1},   {{-1, 1, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollisionCache::DirectionCode(c.d), c.code) << c.d.x << "," << c.d.y << "," << c.d.z;
}

TEST(CollisionCache, NoKeyEqualsAMarker)
{
    CollisionCache cache;
    EXPECT_NE(cache.GetEmptyKey(), cache.GetDeletedKey());
    // The origin cell along +x would hash to the deleted marker, and the far
    // saturated cell along +x to the empty marker.
    EXPECT_EQ(CollisionCache::HashCell(0, 0, 0), cache.GetDeletedKey());
    const Vector3f plusX(1, 0, 0);
    const Vector3f far(FLT_MAX, FLT_MAX, FLT_MAX);
    for (const Vector3f& p : {Vector3f(0.5f, 0.5f, 0.5f), far})
    {
        const uint64_t key = cache.ComputeKey(p, plusX, 1.0f);
        EXPECT_NE(key, cache.GetEmptyKey());
        EXPECT_NE(key, cache.GetDeletedKey());
        // Code 0 is plusX itself, so the loop starts at 1. A remapped key must not land on the key
        // of another direction in the same cell either.
        for (int code = 1; code < 6; ++code)
        {
            const Vector3f directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            EXPECT_NE(key, cache.ComputeKey(p, directions[code], 1.0f));
        }
    }
    // Both remapped cells round-trip through the map.
    cache.Store({0.5f, 0.5f, 0.5f}, plusX, Plane(1, 0, 0, -2), 7, 8, 1.0f);
    cache.Store(far, plusX, Plane(0, 1, 0, 3), 9, 10, 1.0f);
    Plane plane;
    int first = 0, second = 0;
    ASSERT_TRUE(cache.Find({0.1f, 0.1f, 0.1f}, plusX, plane, first, second, 1.0f));
    EXPECT_EQ(first, 7);
    ASSERT_TRUE(cache.Find(far, plusX, plane, first, second, 1.0f));
    EXPECT_EQ(second, 10);
    EXPECT_FALSE(cache.Find({0.1f, 0.1f, 0.1f}, Vector3f(-1, 0, 0), plane, first, second, 1.0f));
}

TEST(CollisionCache, StoringTwiceKeepsTheSecondRecord)
{
    CollisionCache cache;
    cache.Store({0.5f, 0.5f, 0.5f}, kUp, Plane(0, 1, 0, 1), 1, 2, 1.0f);
    // Both points floor to cell (0, 0, 0) at size 1, so this replaces the record instead of adding
    // one.
    cache.Store({0.6f, 0.4f, 0.6f}, kUp, Plane(0, 1, 0, 5), 3, 4, 1.0f);
    EXPECT_EQ(cache.Size(), 1u);
    Plane plane;
    int first = 0, second = 0;
    ASSERT_TRUE(cache.Find({0.5f, 0.5f, 0.5f}, kUp, plane, first, second, 1.0f));
    EXPECT_EQ(plane.m_Distance, 5.0f);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 4);
}

TEST(CollisionCache, GrowsAndKeepsEveryEntryFindable)
{
    CollisionCache cache;
    EXPECT_EQ(cache.BucketCount(), 32u);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    std::vector<Vector3f> points;
    for (int i = 0; i < 2000; ++i)
    {
        const Vector3f p(coordinate(random), coordinate(random), coordinate(random));
        points.push_back(p);
        cache.Store(p, kUp, Plane(0, 1, 0, float(i)), i, -i, 1.0f);
        // At most half the buckets may be filled: with the initial 32, a 17th entry would give 34
        // > 32 and forces growth.
        ASSERT_LE(cache.Size() * 2, cache.BucketCount());
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
        Plane plane;
        int first = 0, second = 0;
        // Two points may fall in one cell, where the later record wins, so only the hit is
        // asserted and not the stored values.
        ASSERT_TRUE(cache.Find(points[i], kUp, plane, first, second, 1.0f));
    }
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    Plane plane;
    int first = 0, second = 0;
    EXPECT_FALSE(cache.Find(points[0], kUp, plane, first, second, 1.0f));
}
