// The local boundary against the L room's walls worked out from its
// rectangles, and the proximity grid against a brute-force cell scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>

#include "Runtime/Navigation/Core/LocalBoundary.h"
#include "Runtime/Navigation/Core/ProximityGrid.h"
#include "Tests/Runtime/Navigation/NavTestSupport.h"

namespace
{
// Squared xz distance from point p to the segment from a to b: p is projected onto the line and t
// clamped to the ends. For p = (3, 1) and the segment (0, 0) to (1, 0), t = 3 clamps to 1 and the
// result is 4 + 1 = 5. The two ends must differ, because the division is by the squared length.
float SegDistSqr(float px, float pz, float ax, float az, float bx, float bz)
{
    const double dx = bx - ax, dz = bz - az;
    double t = ((px - ax) * dx + (pz - az) * dz) / (dx * dx + dz * dz);
    t = std::clamp(t, 0.0, 1.0);
    const double x = ax + t * dx - px, z = az + t * dz - pz;
    return float(x * x + z * z);
}
}  // namespace

TEST(LocalBoundary, NearestEightWallsWithinRange)
{
    Fixture room = Open("lroom");
    const NavMeshQueryFilter filter;
    const float pos[3] = {3, 0, 1};
    const NavMeshPolyRef ref = Nearest(*room.query, pos);
    // Both ranges end with eight walls, for different reasons. From (3, 1) the pieces lie at
    // squared distances 1, 2 and 5, four of each, and the end piece at 9. Range 1.5 keeps those up
    // to 2.25, exactly eight; range 2.5 keeps twelve, which the limit of eight cuts back.
    for (const float range : {1.5f, 2.5f})
    {
        // The walls of the first leg: unit pieces along z = 0 and z = 2 from
        // x = 0 to 6, then the leg's end piece x = 0.
        std::vector<float> expected;
        for (int i = 0; i < 6; ++i)
            for (const float z : {0.0f, 2.0f})
                expected.push_back(SegDistSqr(3, 1, float(i), z, float(i + 1), z));
        expected.push_back(SegDistSqr(3, 1, 0, 0, 0, 2));
        expected.erase(std::remove_if(expected.begin(), expected.end(), [&](float d) { return d > range * range; }),
                       expected.end());
        // Only distances are compared, so the order of equally distant pieces does not matter.
        std::sort(expected.begin(), expected.end());
        if (expected.size() > 8)
            expected.resize(8);

        LocalBoundary b;
        b.Update(ref, pos, range, *room.query, filter);
        ASSERT_EQ(b.GetSegmentCount(), int(expected.size())) << range;
        for (int i = 0; i < b.GetSegmentCount(); ++i)
        {
            // GetSegmentDistance is a squared distance, and the segments must come nearest first
            // to match the sorted list.
            EXPECT_NEAR(b.GetSegmentDistance(i), expected[size_t(i)], 1e-4f) << range << " " << i;
            const float* s = b.GetSegment(i);
            // A segment is six floats, two xyz ends, so 0 and 2 are the first end's x and z, and 3
            // and 5 the second's.
            EXPECT_NEAR(SegDistSqr(3, 1, s[0], s[2], s[3], s[5]), b.GetSegmentDistance(i), 1e-4f);
            // Every kept piece lies on one of the room's wall lines.
            EXPECT_TRUE((s[2] == s[5] && (s[2] == 0 || s[2] == 2)) || (s[0] == s[3] && s[0] == 0)) << i;
        }
        EXPECT_EQ(b.GetCenter()[0], 3.0f);
    }
    LocalBoundary b;
    // Filled first, so that the update with reference 0 has old segments and an old centre to
    // drop.
    b.Update(ref, pos, 2.5f, *room.query, filter);
    b.Update(0, pos, 2.5f, *room.query, filter);
    EXPECT_EQ(b.GetSegmentCount(), 0);
    EXPECT_EQ(b.GetCenter()[0], FLT_MAX);
}

TEST(LocalBoundary, PortalsTheFilterRejectsAreWalls)
{
    Fixture grid = Open("grid");
    const float pos[3] = {4.5f, 0, 4.5f};
    const NavMeshPolyRef ref = Nearest(*grid.query, pos);
    const auto hasLineX5 = [](const LocalBoundary& b) {
        for (int i = 0; i < b.GetSegmentCount(); ++i)
            if (b.GetSegment(i)[0] == 5.0f && b.GetSegment(i)[3] == 5.0f)
                return true;
        return false;
    };
    LocalBoundary open, closed;
    // The default filter passes the four neighbours, so no portal around the cell counts as a
    // wall.
    open.Update(ref, pos, 0.75f, *grid.query, NavMeshQueryFilter());
    EXPECT_EQ(open.GetSegmentCount(), 0);  // the grid's border is 4.5 away
    NavMeshQueryFilter noArea3;
    noArea3.SetIncludeFlags(1);  // column 5 carries flag 8
    closed.Update(ref, pos, 0.75f, *grid.query, noArea3);
    // At least one, not exactly one: the pieces of x = 5 beside the cells above and below are
    // about 0.707 away, also within 0.75.
    ASSERT_GE(closed.GetSegmentCount(), 1);
    EXPECT_TRUE(hasLineX5(closed));
    // Squared again: the wall is 0.5 from the centre of the cell.
    EXPECT_NEAR(closed.GetSegmentDistance(0), 0.25f, 1e-5f);
}

TEST(ProximityGrid, HashBoundsAndCapacity)
{
    EXPECT_EQ(ProximityGrid::HashCell(1, 0, 64), 73856093u % 64);
    EXPECT_EQ(ProximityGrid::HashCell(0, 1, 64), 19349663u % 64);
    // Negative cells wrap as unsigned numbers. Modulo 64 the two factors leave 29 and 31, so cell
    // (-1, 2) gives 35 and 62, and 35 xor 62 is 29.
    EXPECT_EQ(ProximityGrid::HashCell(-1, 2, 64), 29u);
    EXPECT_EQ(ProximityGrid::HashCell(7, -3, 1024), 168u);

    ProximityGrid grid;
    ASSERT_TRUE(grid.Init(100, 1.0f, 1.0f));
    // The bucket count is a power of two that holds the requested 100 items.
    EXPECT_EQ(grid.GetBucketCount(), 128u);
    grid.AddItem(3, -1.5f, 0.2f, 0.5f, 2.7f);  // cells x -2..0, z 0..2
    // Items are counted per covered cell, not per id: three columns by three rows make nine.
    EXPECT_EQ(grid.GetItemCount(), 9);
    EXPECT_EQ(grid.GetBounds()[0], -2);
    EXPECT_EQ(grid.GetBounds()[3], 2);
    uint16_t ids[8];
    // Outside the occupied bounds: nothing, and no walk over empty cells.
    EXPECT_EQ(grid.QueryItems(50, 50, 60, 60, ids, 8), 0);
    EXPECT_EQ(grid.QueryItems(-10, -10, 10, 10, ids, 8), 1);  // listed once

    ProximityGrid big;
    // The request is cut to 65535 entries, the largest 16-bit number.
    ASSERT_TRUE(big.Init(70000, 1.0f, 1.0f));
    EXPECT_EQ(big.GetCapacity(), 65535);
    // Each box is a single point and takes one entry, so the last 4465 of the 70000 find the grid
    // full and are dropped without harm to the count.
    for (int i = 0; i < 70000; ++i)
        big.AddItem(uint16_t(i % 7), float(i % 300), float(i / 300), float(i % 300), float(i / 300));
    EXPECT_EQ(big.GetItemCount(), 65535);
}

TEST(ProximityGrid, NeighbourSetsEqualABruteForceScan)
{
    std::mt19937 rng(179);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f), size(0.0f, 3.0f);
    for (const float cell : {0.6f, 1.0f, 2.5f})
    {
        ProximityGrid grid;
        // Different cell sizes for x and z show up any mix of the two axes. At the smallest cell a
        // box covers about 3.5 by 4.3 cells on average, so 200 boxes need some 3000 of the 4000
        // entries; a dropped entry would make the scan disagree.
        ASSERT_TRUE(grid.Init(4000, cell, cell * 0.75f));
        struct Box
        {
            float x0, z0, x1, z1;
        };
        std::vector<Box> boxes;
        // The second round reuses the grid after Clear, so an id left over from the first would
        // appear as an unexpected neighbour.
        for (int round = 0; round < 2; ++round)
        {
            grid.Clear(cell, cell * 0.75f);
            boxes.clear();
            for (int i = 0; i < 200; ++i)
            {
                const float x = pos(rng), z = pos(rng);
                boxes.push_back({x, z, x + size(rng), z + size(rng)});
                grid.AddItem(uint16_t(i), boxes.back().x0, boxes.back().z0, boxes.back().x1, boxes.back().z1);
            }
            const double ix = 1.0 / double(cell), iz = 1.0 / double(cell * 0.75f);
            // Floor, not truncation: -0.5 belongs to cell -1, not to cell 0.
            const auto cellOf = [](float v, double inv) { return int(std::floor(double(v) * inv)); };
            for (int q = 0; q < 100; ++q)
            {
                const float x = pos(rng), z = pos(rng);
                const Box query{x, z, x + size(rng) * 2, z + size(rng) * 2};
                std::set<uint16_t> expected;
                for (size_t i = 0; i < boxes.size(); ++i)
                {
                    const Box& b = boxes[i];
                    // Cell ranges are compared, not the boxes themselves. With cells of 1, a box
                    // over 0.1..0.2 and a query over 0.8..0.9 share cell 0 and count as neighbours
                    // although they do not touch.
                    if (cellOf(b.x0, ix) <= cellOf(query.x1, ix) && cellOf(b.x1, ix) >= cellOf(query.x0, ix) &&
                        cellOf(b.z0, iz) <= cellOf(query.z1, iz) && cellOf(b.z1, iz) >= cellOf(query.z0, iz))
                        expected.insert(uint16_t(i));
                }
                std::vector<uint16_t> ids(256);
                // The buffer exceeds the 200 ids, so it cannot cut the result. q & 3 runs through
                // all four walk directions, which may change the order but not the set.
                const int n = grid.QueryItems(query.x0, query.z0, query.x1, query.z1, ids.data(), 256, q & 3);
                ids.resize(size_t(n));
                const std::set<uint16_t> got(ids.begin(), ids.end());
                EXPECT_EQ(got.size(), ids.size()) << "an id twice";
                EXPECT_EQ(got, expected) << cell << " " << q;
            }
        }
    }
}

TEST(ProximityGrid, RowsRunByTheDirectionFlags)
{
    ProximityGrid grid;
    ASSERT_TRUE(grid.Init(64, 1.0f, 1.0f));
    // One item per cell of a 3 x 2 block: id = 10 z + x.
    for (int z = 0; z < 2; ++z)
        for (int x = 0; x < 3; ++x)
            grid.AddItem(uint16_t(10 * z + x), x + 0.5f, z + 0.5f, x + 0.5f, z + 0.5f);
    // Bit 1 reverses x within a row and bit 2 reverses the order of the rows; the two combine, so
    // 3 starts at the far corner with id 12.
    const std::vector<std::pair<uint32_t, std::vector<uint16_t>>> cases = {
        {0, {0, 1, 2, 10, 11, 12}},
        {1, {2, 1, 0, 12, 11, 10}},
        {2, {10, 11, 12, 0, 1, 2}},
        {3, {12, 11, 10, 2, 1, 0}},
    };
    for (const auto& [flags, order] : cases)
    {
        uint16_t ids[8];
        const int n = grid.QueryItems(0.1f, 0.1f, 2.9f, 1.9f, ids, 8, flags);
        EXPECT_EQ(std::vector<uint16_t>(ids, ids + n), order) << flags;
        // A full buffer stops the walk where it is.
        EXPECT_EQ(grid.QueryItems(0.1f, 0.1f, 2.9f, 1.9f, ids, 4, flags), 4);
        EXPECT_EQ(std::vector<uint16_t>(ids, ids + 4), std::vector<uint16_t>(order.begin(), order.begin() + 4));
    }
}
