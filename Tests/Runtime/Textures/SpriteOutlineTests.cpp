// Outline tracing, triangulation and simplification on small bitmaps, with
// shapely checking areas and coverage of generated shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Textures/SpriteOutline.h"

namespace
{
// Rows of '#' (opaque) and '.' (clear); the first string is row 0.
struct Bitmap
{
    int width = 0;
    int height = 0;
    // RGBA, four bytes a pixel, rows packed from row 0. Only the alpha byte is ever set; the
    // colours stay 0.
    std::vector<uint8_t> pixels;
};

// Needs at least one row, with no row shorter than the first, because the width is taken from
// rows[0] and used for each row. A character other than '#' counts as clear.
Bitmap MakeBitmap(const std::vector<std::string>& rows, uint8_t opaque = 255)
{
    Bitmap bitmap;
    bitmap.height = int(rows.size());
    bitmap.width = int(rows[0].size());
    bitmap.pixels.assign(size_t(bitmap.width * bitmap.height) * 4, 0);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if (rows[size_t(y)][size_t(x)] == '#')
                bitmap.pixels[size_t(y * bitmap.width + x) * 4 + 3] = opaque;
    return bitmap;
}

// A filled square with a clear square inside. The hole must fit, with holeX + holeSide and holeY +
// holeSide at most side, since the loops write without a check. A call with (8, 2, 2, 4) clears
// pixels 2 to 5 on both axes.
Bitmap FilledWithHole(int side, int holeX, int holeY, int holeSide)
{
    std::vector<std::string> rows(size_t(side), std::string(size_t(side), '#'));
    for (int y = holeY; y < holeY + holeSide; ++y)
        for (int x = holeX; x < holeX + holeSide; ++x)
            rows[size_t(y)][size_t(x)] = '.';
    return MakeBitmap(rows);
}

// Runs one generation with no extrude, mode 1 and threshold 0 unless told otherwise. The paths are
// returned by value because the generator ends with the call; tests that need the generator
// afterwards make their own.
std::vector<OutlinePath> Generate(const Bitmap& bitmap, float detail, int holes, int extrude = 0, int mode = 1,
                                  int threshold = 0)
{
    SpriteOutlineGenerator generator;
    generator.Generate(bitmap.pixels.data(), bitmap.width, bitmap.height, detail, threshold, holes, extrude, 1.0f,
                       mode);
    return generator.GetPaths();
}

// Twice the signed area, positive for a counter-clockwise outline with y up. The sum is not
// halved, so it compares directly with OutlinePath::area: a 2 x 2 square gives 8.
float SignedShoelace(const std::vector<OutlinePoint>& points)
{
    float sum = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const OutlinePoint& a = points[i];
        // The modulo joins the last point back to the first, so the outline need not repeat its
        // starting point.
        const OutlinePoint& b = points[(i + 1) % points.size()];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum;
}

OutlinePoint P(float x, float y)
{
    OutlinePoint point;
    point.x = x;
    point.y = y;
    return point;
}

// A path whose refined copy is the given points (no tracing).
OutlinePath PathOf(std::vector<OutlinePoint> points, int sign)
{
    OutlinePath path({}, 100, 100, sign, 0.0f, 0.0f);
    // Both lists get the same points. SimplifyOutlinePath restarts from refinedCopy, so a path
    // with only points filled in would lose them on the first call.
    path.points = points;
    path.refinedCopy = points;
    path.UpdateBounds();
    return path;
}

// Point 0 lies at (centre + radius, centre) and the rest follow at equal angles. The tests use
// counter-clockwise for outer outlines and clockwise for holes, the directions that tracing gives
// them.
std::vector<OutlinePoint> RegularPolygon(int n, float radius, float centre, bool clockwise)
{
    std::vector<OutlinePoint> points;
    for (int i = 0; i < n; ++i)
    {
        // With n = 12 the step is 30 degrees, so point 3 of the counter-clockwise polygon is
        // straight above the centre.
        const float angle = float(i) * 6.2831853f / float(n) * (clockwise ? -1.0f : 1.0f);
        points.push_back(P(centre + radius * std::cos(angle), centre + radius * std::sin(angle)));
    }
    return points;
}
}  // namespace

// --- Tracing ----------------------------------------------------------------------------------

TEST(SpriteOutline, StepCodesFollowTheirTable)
{
    // (a - b) signs -> code, as the neighbour offsets name them.
    const struct
    {
        // Codes 0 to 7 go round the eight neighbours in 45 degree steps, so codes that follow each
        // other are directions side by side. Two equal points have no direction and give -1.
        float dx, dy;
        int code;
    } cases[] = {{-1, 1, 0}, {-1, 0, 1}, {-1, -1, 2}, {0, -1, 3}, {1, -1, 4}, {1, 0, 5}, {1, 1, 6}, {0, 1, 7}, {0, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(GetStepCode(c.dx, c.dy, 0.0f, 0.0f), c.code) << c.dx << "," << c.dy;
}

TEST(SpriteOutline, ASinglePixelEnclosesTooLittleForAPath)
{
    // Its corner square has shoelace sum 2, below the 4 a path needs.
    const Bitmap bitmap = MakeBitmap({"#..", "...", "..."});
    EXPECT_TRUE(Generate(bitmap, 0.0f, 1).empty());
    SpriteOutlineGenerator generator;
    // The same run again on a local generator, because the bounds and the triangulation below need
    // the generator itself and not just its paths.
    generator.Generate(bitmap.pixels.data(), 3, 3, 0.0f, 0, 1, 0, 1.0f, 1);
    Rectf bounds;
    EXPECT_FALSE(GetOutlinesBounds(generator, bounds));
    // One element in each output makes a clear or a write visible.
    std::vector<Vector2f> vertices{Vector2f(7, 7)};
    std::vector<int> indices{9};
    TriangulateOutlines(generator, vertices, indices);
    EXPECT_EQ(vertices.size(), 1u) << "no paths leave the outputs as they were";
    EXPECT_EQ(indices.size(), 1u);
}

TEST(SpriteOutline, ABlockIsOneOuterPathPushedOutAlongDiagonalNormals)
{
    const Bitmap bitmap = MakeBitmap({"##", "##"});
    const std::vector<OutlinePath> paths = Generate(bitmap, 0.0f, 1);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].sign, kOutlineOuter);
    // The area field is the shoelace sum, so a 2 x 2 square has 8 and not 4. The limit of 4 for a
    // path is in the same measure.
    EXPECT_FLOAT_EQ(paths[0].area, 8.0f);
    const std::vector<OutlinePoint>& refined = paths[0].refinedCopy;
    ASSERT_EQ(refined.size(), 4u);
    EXPECT_GT(SignedShoelace(refined), 0.0f);
    for (const OutlinePoint& point : refined)
    {
        // Each corner of the 2 x 2 square moved by its unit diagonal normal.
        const float cornerX = point.x < 1.0f ? 0.0f : 2.0f;
        // The middle of the block, 1, tells the corners apart after the push: a coordinate of
        // -0.707 came from 0 and one of 2.707 came from 2.
        const float cornerY = point.y < 1.0f ? 0.0f : 2.0f;
        EXPECT_NEAR(std::fabs(point.x - cornerX), 0.70710678f, 1e-5f);
        EXPECT_NEAR(std::fabs(point.y - cornerY), 0.70710678f, 1e-5f);
    }
    // Clipped to the region and rounded: the square itself.
    for (const OutlinePoint& point : paths[0].points)
    {
        // The clip brings -0.707 back to 0 and 2.707 back to 2, so the push does not show in the
        // final points of a shape that fills its region.
        EXPECT_TRUE(point.x == 0.0f || point.x == 2.0f);
        EXPECT_TRUE(point.y == 0.0f || point.y == 2.0f);
    }
}

TEST(SpriteOutline, HolesAreKeptOnlyForFlagOneAndRunTheOtherWay)
{
    // An 8 x 8 block with a 4 x 4 hole: the hole's uncovered corners form a
    // 2 x 2 square.
    const Bitmap ring = FilledWithHole(8, 2, 2, 4);
    // Only the exact value 1 keeps holes; another non-zero flag acts like 0.
    for (int flag : {0, 2, -1})
    {
        const std::vector<OutlinePath> paths = Generate(ring, 0.0f, flag);
        ASSERT_EQ(paths.size(), 1u) << flag;
        EXPECT_EQ(paths[0].sign, kOutlineOuter);
    }
    const std::vector<OutlinePath> paths = Generate(ring, 0.0f, 1);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].sign, kOutlineOuter);
    EXPECT_EQ(paths[1].sign, kOutlineHole);
    // The hole's pixels 2 to 5 have corners 2 to 6, but corners 2 and 6 also touch covered pixels.
    // That leaves 3 to 5, a 2 x 2 square with a sum of 8.
    EXPECT_FLOAT_EQ(paths[1].area, 8.0f);
    EXPECT_GT(SignedShoelace(paths[0].refinedCopy), 0.0f);
    EXPECT_LT(SignedShoelace(paths[1].refinedCopy), 0.0f);
    // The hole is traced over its uncovered corners (3..5) and pushed away
    // from the covered pixels, into the hole.
    for (const OutlinePoint& point : paths[1].refinedCopy)
    {
        // The bounds are strict: a point that had not been pushed would sit exactly on 3 or 5 and
        // fail.
        EXPECT_GT(point.x, 3.0f);
        EXPECT_LT(point.x, 5.0f);
    }
}

TEST(SpriteOutline, AutomaticDetailDropsSmallHolesOnly)
{
    // 100 x 100: a hole of shoelace sum below 2,500 and one above it.
    std::vector<std::string> rows(100, std::string(100, '#'));
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            rows[size_t(y)][size_t(x)] = '.';  // corners 11..19: sum 2 x 8 x 8 = 128
    for (int y = 30; y < 90; ++y)
        for (int x = 30; x < 90; ++x)
            rows[size_t(y)][size_t(x)] = '.';  // corners 31..89: sum 2 x 58 x 58 = 6728
    const Bitmap bitmap = MakeBitmap(rows);
    const std::vector<OutlinePath> fixed = Generate(bitmap, 0.0f, 1);
    // The outer outline and both holes: a fixed detail of 0 drops neither of them.
    EXPECT_EQ(fixed.size(), 3u);
    // A detail of -1 selects the automatic setting. The hole with sum 128 is below the limit and
    // goes, the one with 6728 stays.
    const std::vector<OutlinePath> automatic = Generate(bitmap, -1.0f, 1);
    ASSERT_EQ(automatic.size(), 2u);
    EXPECT_EQ(automatic[1].sign, kOutlineHole);
    // The area tells which of the two holes survived.
    EXPECT_FLOAT_EQ(automatic[1].area, 6728.0f);
}

TEST(SpriteOutline, AlphaAtTheThresholdIsTransparent)
{
    const Bitmap half = MakeBitmap({"##", "##"}, 128);
    // A pixel counts as opaque only when its alpha is greater than the threshold: 128 fails
    // against 128 and passes against 127.
    EXPECT_TRUE(Generate(half, 0.0f, 1, 0, 1, 128).empty());
    EXPECT_EQ(Generate(half, 0.0f, 1, 0, 1, 127).size(), 1u);
}

TEST(SpriteOutline, ExtrudeTwoAroundAPixelCoversTheCityBlockDiamond)
{
    OutlineGrid grid;
    grid.Resize(7, 7);
    grid.Set(3, 3);
    const std::vector<uint32_t> distance = ComputeCityBlockDistances(grid);
    int covered = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
        {
            // Steps along the axes to the nearest covered cell. With one covered cell at (3, 3)
            // that is |x - 3| + |y - 3|.
            const uint32_t d = distance[size_t(y * 7 + x)];
            EXPECT_EQ(d, uint32_t(std::abs(x - 3) + std::abs(y - 3)));
            covered += d <= 2;
        }
    // One cell at distance 0, four at distance 1 and eight at distance 2.
    EXPECT_EQ(covered, 13);
    // The corner grid of the dilated pixel: exactly the diamond's corners.
    const Bitmap single = MakeBitmap({".......", ".......", ".......", "...#...", ".......", ".......", "......."});
    OutlineGrid corners;
    // The result is a grid of corners, one larger than the pixels each way: 7 x 7 pixels give 8 x
    // 8 corners.
    BuildCoverageGrid(single.pixels.data(), 7, 7, 0, 2, corners);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Corner (x, y) touches the four pixels from (x - 1, y - 1) to (x, y) and is set when
            // at least one of them is within 2 of the centre. Corner (3, 1) is set through pixel
            // (3, 1); corner (1, 1) is clear, as its nearest pixel is 4 away.
            bool expected = false;
            for (int py = y - 1; py <= y; ++py)
                for (int px = x - 1; px <= x; ++px)
                    expected |= px >= 0 && py >= 0 && px < 7 && py < 7 && std::abs(px - 3) + std::abs(py - 3) <= 2;
            EXPECT_EQ(corners.Get(x, y), expected) << x << "," << y;
        }
    // Outside the grid reads clear and writes do nothing.
    corners.Set(-1, 0);
    // The grid is 8 x 8, so (8, 8) is the first position past its far corner.
    corners.Toggle(8, 8);
    EXPECT_FALSE(corners.Get(-1, 0));
    EXPECT_FALSE(corners.Get(8, 8));
}

TEST(SpriteOutline, TrianglesShareOneVertexPerRoundedPosition)
{
    SpriteOutlineGenerator generator;
    generator.GetPaths().push_back(PathOf({P(0, 0), P(2, 0), P(2, 2), P(0, 2)}, kOutlineOuter));
    // Its left side nearly meets the first square: (2.2, 0.1) rounds to (2, 0) and (1.9, 2.2) to
    // (2, 2), both corners the square already has.
    generator.GetPaths().push_back(PathOf({P(2.2f, 0.1f), P(4, 0), P(4, 2), P(1.9f, 2.2f)}, kOutlineOuter));
    std::vector<Vector2f> vertices;
    std::vector<int> indices;
    TriangulateOutlines(generator, vertices, indices);
    ASSERT_FALSE(indices.empty());
    EXPECT_EQ(indices.size() % 3, 0u);
    std::set<std::pair<float, float>> positions;
    for (const Vector2f& v : vertices)
    {
        EXPECT_EQ(v.x, std::floor(v.x));
        EXPECT_EQ(v.y, std::floor(v.y));
        // Inserting into the set fails for a position seen before, which would mean that two paths
        // did not share their vertex.
        EXPECT_TRUE(positions.insert({v.x, v.y}).second) << "vertex " << v.x << "," << v.y << " repeated";
    }
    // Eight points go in and two pairs fall together, which leaves six positions.
    EXPECT_GE(positions.size(), 6u);
    // The cast turns a negative index into a huge value, so this one comparison checks both ends
    // of the range.
    for (int index : indices)
        ASSERT_LT(size_t(index), vertices.size());
    Rectf bounds;
    ASSERT_TRUE(GetOutlinesBounds(generator, bounds));
    // The bounds come from the points as they are, not from the rounded vertices, so the top is
    // 2.2 and not 2.
    EXPECT_EQ(bounds, Rectf(0, 0, 4, 2.2f));
}

// --- Simplification ---------------------------------------------------------------------------

TEST(SpriteOutlineSimplify, ModeOneRemovesDownToKeepMinusOne)
{
    // A hole's points are notches (side +1): every removal is allowed.
    OutlinePath path = PathOf(RegularPolygon(10, 20.0f, 50.0f, true), kOutlineHole);
    // At detail 0 the count to keep is all 10 points, and removal runs until one fewer is left. At
    // detail 1 the count is half, 5, and the path ends with 4.
    SimplifyOutlinePath(path, 0.0f, 1);
    EXPECT_EQ(path.points.size(), 9u) << "keep 10: exactly one point goes";
    SimplifyOutlinePath(path, 1.0f, 1);
    EXPECT_EQ(path.points.size(), 4u) << "keep 5: the outline ends with 4";
    // Every call restarts from the refined copy.
    SimplifyOutlinePath(path, 0.0f, 1);
    EXPECT_EQ(path.points.size(), 9u);
}

TEST(SpriteOutlineSimplify, AFourPointOuterOutlineIsOnlyClipped)
{
    OutlinePath path = PathOf({P(2, -1), P(5, 2), P(2, 5), P(-1, 2)}, kOutlineOuter);
    // The clip limits are set by hand to the square from 0 to 4, so the diamond, which reaches
    // from -1 to 5, sticks out by 1 on each side.
    path.minX = 0.0f;
    path.maxX = 4.0f;
    path.minY = 0.0f;
    path.maxY = 4.0f;
    // Detail 1 asks for the strongest reduction, but no point is removed from a four-point
    // outline. The clip then turns each tip into two points: the one at (2, -1) becomes (1, 0) and
    // (3, 0).
    SimplifyOutlinePath(path, 1.0f, 1);
    // Each corner of the diamond is cut off by one side: 8 points.
    EXPECT_EQ(path.points.size(), 8u);
    for (const OutlinePoint& point : path.points)
    {
        EXPECT_GE(point.x, 0.0f);
        EXPECT_LE(point.x, 4.0f);
        EXPECT_GE(point.y, 0.0f);
        EXPECT_LE(point.y, 4.0f);
    }
    // A hole is never clipped.
    OutlinePath hole = PathOf({P(2, -1), P(-1, 2), P(2, 5), P(5, 2)}, kOutlineHole);
    hole.minX = hole.minY = 0.0f;
    hole.maxX = hole.maxY = 4.0f;
    SimplifyOutlinePath(hole, 1.0f, 1);
    // The hole keeps its four tips, although they lie outside the same limits.
    EXPECT_EQ(hole.points.size(), 4u);
}

TEST(SpriteOutlineSimplify, ParallelOrPerpendicularNeighbourNormalsGiveNoPush)
{
    const struct
    {
        const char* name;
        // Unit normals for the two neighbours of the tested point. Their dot products are 1, 0 and
        // -0.8: with none of these can the edge between the neighbours be pushed out to pass
        // through the point.
        float ax, ay, bx, by;
    } cases[] = {{"parallel", 1, 0, 1, 0}, {"perpendicular", 1, 0, 0, 1}, {"opposed", 1, 0, -0.8f, 0.6f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OutlinePath path = PathOf(RegularPolygon(6, 10.0f, 50.0f, false), kOutlineOuter);
        // Points 1 and 3 are the neighbours of point 2. Only their normals matter for its push, so
        // the rest of the polygon stays as it was.
        path.points[1].normalX = c.ax;
        path.points[1].normalY = c.ay;
        path.points[3].normalX = c.bx;
        path.points[3].normalY = c.by;
        ComputePushedRemovalCost(path.points, 2);
        // A cost of -1 marks a point that may not be removed; it is not a very low cost.
        EXPECT_EQ(path.points[2].removalCost, -1.0f);
        EXPECT_EQ(path.points[2].pushDistance, 0.0f);
        // With every point unusable nothing is ever removed.
        for (OutlinePoint& point : path.points)
        {
            point.side = -1;
            point.removalCost = -1.0f;
        }
        // With no usable candidate the call returns false and leaves the path alone, which is how
        // a caller learns that it cannot shrink further.
        EXPECT_FALSE(RemoveCheapestVertex(path));
        EXPECT_EQ(path.points.size(), 6u);
    }
    // A convex corner of an outer outline is side -1 and gets a push that
    // keeps the new edge through it.
    OutlinePath hexagon = PathOf(RegularPolygon(12, 10.0f, 50.0f, false), kOutlineOuter);
    // The normals must be set for the whole outline first, because the push for point 2 reads
    // those of points 1 and 3. The outline has twelve points, whatever its variable is called.
    for (int i = 0; i < 12; ++i)
        ComputeOutlineNormal(hexagon.points, i);
    EXPECT_EQ(ComputeSide(hexagon.points, 2), -1);
    ComputePushedRemovalCost(hexagon.points, 2);
    // How far both neighbours move along their normals to make up for the lost corner. With
    // normals pointing straight out from the centre, (10 + E) * cos(30 degrees) = 10, so E is
    // about 1.55.
    const float E = hexagon.points[2].pushDistance;
    ASSERT_GT(E, 0.0f);
    const OutlinePoint& p = hexagon.points[1];
    const OutlinePoint& c = hexagon.points[2];
    const OutlinePoint& q = hexagon.points[3];
    const float px = p.x + E * p.normalX, py = p.y + E * p.normalY;
    const float qx = q.x + E * q.normalX, qy = q.y + E * q.normalY;
    // The cross product is zero when c lies on the line through the two pushed neighbours. It
    // scales with the edge length, about 11.5 here, so the tolerance of 0.01 means roughly 0.001
    // of distance.
    EXPECT_NEAR((qx - px) * (c.y - py) - (qy - py) * (c.x - px), 0.0f, 1e-2f) << "c lies on the pushed edge";
}

TEST(SpriteOutlineSimplify, ACrossingRemovalIsRefusedAndTheNextCheapestTaken)
{
    // Removing point 1 would join (0,0) and (10,0) straight through the two
    // walls at x = 4 and x = 6; removing point 8 crosses nothing.
    const std::vector<OutlinePoint> points = {P(0, 0), P(5, -5), P(10, 0), P(10, 5), P(6, 5),
                                              P(6, -2), P(4, -2), P(4, 5), P(0, 5)};
    OutlinePath path = PathOf(points, kOutlineHole);
    // Each point starts as unusable, so the two costs set below are the only candidates and their
    // order is known.
    for (OutlinePoint& point : path.points)
    {
        point.side = 1;
        point.removalCost = -1.0f;
    }
    path.points[1].removalCost = 1.0f;
    path.points[8].removalCost = 2.0f;
    // Point 1 is cheaper and is tried first, then refused; the same call goes on to point 8 and
    // returns true for that one.
    ASSERT_TRUE(RemoveCheapestVertex(path));
    ASSERT_EQ(path.points.size(), 8u);
    EXPECT_EQ(path.points[1].x, 5.0f);
    EXPECT_EQ(path.points[1].removalCost, -1.0f) << "the refused point is marked unusable";
    EXPECT_EQ(path.points.back().x, 4.0f) << "point 8 went";
    // The removed point's cost of 2 is passed on to both neighbours, so a place that has already
    // lost a point becomes dearer to cut again.
    EXPECT_EQ(path.points[0].accumulatedCost, 2.0f);
    EXPECT_EQ(path.points[7].accumulatedCost, 2.0f);
    // The two neighbours of the removed point, the previous one first. Point 8 was the last, so
    // the next one wraps round to 0.
    EXPECT_EQ(path.workList, (std::vector<int>{7, 0}));

    // Only the crossing one usable: refused, and nothing else to try.
    OutlinePath blocked = PathOf(points, kOutlineHole);
    for (OutlinePoint& point : blocked.points)
    {
        point.side = 1;
        point.removalCost = -1.0f;
    }
    blocked.points[1].removalCost = 1.0f;
    EXPECT_FALSE(RemoveCheapestVertex(blocked));
    // A refused removal must leave all nine points in place, not just report failure.
    EXPECT_EQ(blocked.points.size(), 9u);
}

TEST(SpriteOutlineSimplify, TouchingAnEdgeAtAnEndCrossesUnlessTheEndIsShared)
{
    // Removing a vertex joins two points of the outline itself, so the new edge meets existing
    // edges at both its ends. If a shared end counted as a crossing, no removal could ever pass.
    const std::vector<OutlinePoint> square = {P(0, 0), P(10, 0), P(10, 10), P(0, 10)};
    const struct
    {
        const char* name;
        Vector2f a, b;
        bool crosses;
    } cases[] = {
        {"ends on the top edge", Vector2f(5, 5), Vector2f(5, 10), true},
        {"starts on the bottom edge", Vector2f(5, 0), Vector2f(5, 5), true},
        {"ends at a shared corner", Vector2f(5, 5), Vector2f(10, 10), false},
        {"inside", Vector2f(2, 2), Vector2f(8, 8), false},
        {"through two sides", Vector2f(-5, 5), Vector2f(15, 5), true},
        {"along an edge, parallel", Vector2f(2, 0), Vector2f(8, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentCrossesOutline(square, c.a, c.b), c.crosses) << c.name;
}

TEST(SpriteOutlineSimplify, FarthestPointSelectionKeepsTheTargetCount)
{
    OutlinePath path = PathOf(RegularPolygon(12, 20.0f, 50.0f, false), kOutlineOuter);
    // A bump on one side: the largest span's farthest point.
    path.refinedCopy[3].x += 6.0f;
    // The bump is made in refinedCopy, not in points, because each simplification starts again
    // from that copy. It moves point 3 from (50, 70) to (56, 76).
    path.refinedCopy[3].y += 6.0f;
    SimplifyOutlinePath(path, 0.0f, 0);
    EXPECT_EQ(path.points.size(), 12u) << "detail 0 keeps every distinct point";
    // Half of the twelve points are to stay. Mode 0 reaches exactly that number, without the extra
    // removal of mode 1.
    SimplifyOutlinePath(path, 0.5f, 0);
    ASSERT_EQ(path.points.size(), 6u);
    // The bump survives; points keep their index order.
    bool bump = false;
    // Exact equality works because mode 0 only chooses among the refined points and does not move
    // them.
    for (const OutlinePoint& point : path.points)
        bump |= point.x == path.refinedCopy[3].x && point.y == path.refinedCopy[3].y;
    EXPECT_TRUE(bump);
    // No clipping outside mode 1.
    path.minX = 45.0f;
    // The polygon reaches left to x = 30, so a clip at 45 would leave no point below that limit.
    SimplifyOutlinePath(path, 0.5f, 0);
    bool outside = false;
    for (const OutlinePoint& point : path.points)
        outside |= point.x < 45.0f;
    EXPECT_TRUE(outside);
}

// --- Shapely on generated shapes ----------------------------------------------------------------

namespace
{
// Writes points as a JSON array of [x, y] pairs, and [] for none. std::to_string prints six
// decimals, so the checking script sees coordinates rounded to that.
std::string JsonPoints(const std::vector<OutlinePoint>& points)
{
    std::string text = "[";
    for (size_t i = 0; i < points.size(); ++i)
        text += (i ? "," : "") + ("[" + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + "]");
    return text + "]";
}
}  // namespace

TEST(SpriteOutlineShapes, ShapelyAgreesOnAreasAndCoverage)
{
    // The fixed seed makes the same 24 shapes on each run. The order of the draws matters: an
    // extra call to random changes all the shapes after it.
    std::mt19937 random(90);
    std::string json = "[";
    for (int shape = 0; shape < 24; ++shape)
    {
        const int w = 6 + int(random() % 20), h = 6 + int(random() % 20);
        // Blobs: a few filled discs, some with a clear disc inside.
        std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
        const int discs = 1 + int(random() % 3);
        for (int d = 0; d < discs; ++d)
        {
            const float cx = float(random() % uint32_t(w)), cy = float(random() % uint32_t(h));
            const float r = 2.0f + float(random() % 6);
            // About half of the discs are rings with a clear centre of half their radius.
            const float hole = (random() % 2) ? r * 0.5f : 0.0f;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Measured from the pixel's centre, hence the 0.5. Discs only ever set pixels,
                    // so a later one can fill the clear centre of an earlier one.
                    const float dd = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
                    if (dd <= r && dd >= hole)
                        rows[size_t(y)][size_t(x)] = '#';
                }
        }
        const Bitmap bitmap = MakeBitmap(rows);
        const int holes = int(random() % 2);
        // One of 0, 0.25, 0.5, 0.75 and 1, so the shapes cover the range from no reduction to the
        // strongest.
        const float detail = float(random() % 5) / 4.0f;
        SpriteOutlineGenerator generator;
        generator.Generate(bitmap.pixels.data(), w, h, detail, 0, holes, 0, 1.0f, 1);
        std::vector<Vector2f> vertices;
        std::vector<int> indices;
        TriangulateOutlines(generator, vertices, indices);

        std::string outlines = "[", triangles = "[", pixels = "[";
        for (size_t i = 0; i < generator.GetPaths().size(); ++i)
        {
            const OutlinePath& path = generator.GetPaths()[i];
            outlines += std::string(i ? "," : "") + "{\"sign\":" + std::to_string(path.sign) +
                        ",\"points\":" + JsonPoints(path.points) + "}";
        }
        // Triangles are written as one flat list of corners with the indices resolved; each three
        // in a row form a triangle.
        for (size_t t = 0; t < indices.size(); ++t)
        {
            const Vector2f& v = vertices[size_t(indices[t])];
            triangles += std::string(t ? "," : "") + "[" + std::to_string(v.x) + "," + std::to_string(v.y) + "]";
        }
        // A flag and not the loop index decides on the comma, because clear pixels are skipped and
        // the first opaque one can be anywhere.
        bool first = true;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rows[size_t(y)][size_t(x)] == '#')
                {
                    pixels += std::string(first ? "" : ",") + "[" + std::to_string(x) + "," + std::to_string(y) + "]";
                    first = false;
                }
        // The holes flag goes along with each shape, because the area to expect depends on whether
        // its holes were kept.
        json += std::string(shape ? "," : "") + "{\"holes\":" + std::to_string(holes) + ",\"outlines\":" + outlines +
                "],\"triangles\":" + triangles + "],\"opaque\":" + pixels + "]}";
    }
    json += "]";
    const std::string path = testing::TempDir() + "sprite_outline_shapes.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script opens it.
    std::ofstream(path) << json;
    // Standard error is merged into the output, so a Python traceback also reaches the failure
    // message.
    const std::string command =
        std::string(VORNA_DEBIAN_PYTHON3) + " " + VORNA_SPRITE_OUTLINE_ORACLE + " " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // Reads until the script closes its end, so the whole report is collected before pclose waits
    // for the exit status.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    // The status is 0 only if the script ran and exited with 0, so a script that fails to start
    // also fails the test.
    EXPECT_EQ(status, 0) << output;
    std::remove(path.c_str());
}
