// Triangle strips: strips to triangle lists, the radix sorter, face
// adjacency and the strip builder, with meshoptimizer's unstripify as the
// second reader of every built strip.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "Runtime/Meshes/TriangleStrips.h"

namespace
{
using Triangle = std::array<uint32_t, 3>;

/// Rotated so that the smallest index comes first: equal for equal
/// triangles of equal winding, different for a flipped one.
Triangle Canonical(uint32_t a, uint32_t b, uint32_t c)
{
    // Rotates without swapping: (2, 1, 3) becomes (1, 3, 2), while its mirror image (1, 2, 3)
    // stays as it is. The strict comparisons leave a triangle unrotated when its smallest index
    // repeats, so equal triangles are sure to match only if their three corners differ.
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// Sorting removes the order of the triangles but keeps duplicates, so two lists are equal only if
// each triangle occurs equally often in both.
std::vector<Triangle> CanonicalList(const std::vector<uint32_t>& indices)
{
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        triangles.push_back(Canonical(indices[i], indices[i + 1], indices[i + 2]));
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// The counting pass sizes the buffer, and the conversion must then report the same number of
// indices, so the two functions check each other on each strip.
std::vector<uint32_t> OurTriangles(const std::vector<uint32_t>& strip)
{
    std::vector<uint32_t> triangles(3 * CountStripTriangles(strip.data(), strip.size()));
    EXPECT_EQ(StripToTriangles(strip.data(), strip.size(), triangles.data()), triangles.size());
    return triangles;
}

std::vector<uint32_t> MeshoptTriangles(const std::vector<uint32_t>& strip)
{
    if (strip.size() < 3)
        return {};  // meshoptimizer takes no shorter strip
    std::vector<uint32_t> triangles(meshopt_unstripifyBound(strip.size()));
    // The bound is an upper limit; the resize cuts the list to the indices really written. ~0u is
    // passed as the restart index, so a strip must not use that value as a vertex.
    triangles.resize(meshopt_unstripify(triangles.data(), strip.data(), strip.size(), ~0u));
    return triangles;
}

std::vector<uint32_t> Build(const std::vector<uint32_t>& indices, bool expected = true)
{
    dynamic_array<uint32_t> strip;
    EXPECT_EQ(BuildTriangleStrip(indices.data(), indices.size(), strip), expected);
    return std::vector<uint32_t>(strip.begin(), strip.end());
}
}  // namespace

// --- Strips to triangle lists ---

TEST(TriangleStrips, StripsConvertWithAlternatingWindingAndSkipDegenerateWindows)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> strip;
        std::vector<uint32_t> triangles;
    };
    // Window i covers entries i to i + 2, with the first two swapped when i is odd: {0, 1, 2, 3}
    // gives (0, 1, 2) and then (2, 1, 3). Windows with a repeated index give nothing but still
    // count for parity: in {0, 1, 1, 2, 3, 4} windows 0 and 1 vanish, window 2 stays (1, 2, 3) and
    // window 3 becomes (3, 2, 4).
    const Case cases[] = {
        {"two windows", {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {"positions 1 and 2 degenerate", {0, 1, 2, 2, 3}, {0, 1, 2}},
        {"repeated first index", {0, 0, 1}, {}},
        {"fewer than three", {4, 5}, {}},
        {"empty", {}, {}},
        {"parity counts the degenerate windows", {0, 1, 1, 2, 3, 4}, {1, 2, 3, 3, 2, 4}},
        {"five", {0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountStripTriangles(c.strip.data(), c.strip.size()), c.triangles.size() / 3);
        // Compared without Canonical, because the starting corner and the order of the triangles
        // are part of the convention.
        EXPECT_EQ(OurTriangles(c.strip), c.triangles);
        EXPECT_EQ(MeshoptTriangles(c.strip), c.triangles) << "the second reader agrees on the convention";

        // The 16-bit readers and the appending form give the same list.
        const std::vector<uint16_t> strip16(c.strip.begin(), c.strip.end());
        EXPECT_EQ(CountStripTriangles(strip16.data(), strip16.size()), c.triangles.size() / 3);
        std::vector<uint16_t> out16(c.triangles.size() + 1, 0xBEEF);
        EXPECT_EQ(StripToTriangles(strip16.data(), strip16.size(), out16.data()), c.triangles.size());
        EXPECT_EQ(out16.back(), 0xBEEF) << "nothing past the triangles is written";
        out16.pop_back();
        EXPECT_EQ(std::vector<uint32_t>(out16.begin(), out16.end()), c.triangles);
        std::vector<uint32_t> wide(c.triangles.size());
        StripToTriangles(strip16.data(), strip16.size(), wide.data());
        EXPECT_EQ(wide, c.triangles);

        dynamic_array<uint32_t> appended;
        // The value already in the array shows that appending keeps what is there.
        appended.PushBack(77);
        AppendStripTriangles(strip16.data(), strip16.size(), appended);
        AppendStripTriangles(c.strip.data(), c.strip.size(), appended);
        std::vector<uint32_t> expected{77};
        expected.insert(expected.end(), c.triangles.begin(), c.triangles.end());
        expected.insert(expected.end(), c.triangles.begin(), c.triangles.end());
        EXPECT_EQ(std::vector<uint32_t>(appended.begin(), appended.end()), expected);
    }
}

// --- Radix sort ---

TEST(TriangleStrips, SorterRanksKeysAndKeepsRanksOfSortedInput)
{
    RadixRankSorter sorter;
    const uint32_t keys[] = {3, 1, 2};
    // The result lists positions, not keys: its first entry is 1 because the smallest key sits at
    // index 1.
    const uint32_t* ranks = sorter.Sort(keys, 3, false);
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 3), (std::vector<uint32_t>{1, 2, 0}));

    // Keys already in order under the previous ranks: nothing moves.
    const uint32_t inOrder[] = {30, 10, 20};
    ranks = sorter.Sort(inOrder, 3, false);
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 3), (std::vector<uint32_t>{1, 2, 0}));

    RadixRankSorter fresh;
    // The two fives must keep their input order, ranks 1 and 2.
    const uint32_t sorted[] = {1, 5, 5, 9};
    ranks = fresh.Sort(sorted, 4, false);
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 4), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(TriangleStrips, SorterOrdersSignedKeysAndChainsStablePasses)
{
    RadixRankSorter sorter;
    // Read as unsigned, the negative keys would come last, -1 being 0xFFFFFFFF; passing true below
    // makes them sort first.
    const int32_t signedKeys[] = {5, -1, 0, -300000, 70000, -2};
    const uint32_t* ranks = sorter.Sort(reinterpret_cast<const uint32_t*>(signedKeys), 6, true);
    std::vector<int32_t> ordered;
    for (int i = 0; i < 6; ++i)
        ordered.push_back(signedKeys[ranks[i]]);
    EXPECT_EQ(ordered, (std::vector<int32_t>{-300000, -2, -1, 0, 5, 70000}));

    // Three passes, least significant key first, give the lexicographic order.
    std::mt19937 random(7);
    std::vector<std::array<uint32_t, 3>> rows(500);
    // Four possible values over 500 rows force ties in the first column, so an unstable pass would
    // show. The last column can reach 69999 * 97 = 6789903, which needs three bytes.
    for (auto& row : rows)
        row = {random() % 4, random() % 300, random() % 70000u * 97};
    // All three passes share this sorter: a pass starts from the ranks of the one before, which
    // keeps rows with equal keys in the order of the columns already sorted.
    RadixRankSorter chained;
    std::vector<uint32_t> keys(rows.size());
    for (int column = 2; column >= 0; --column)
    {
        for (size_t i = 0; i < rows.size(); ++i)
            keys[i] = rows[i][column];
        ranks = chained.Sort(keys.data(), keys.size(), false);
    }
    std::vector<uint32_t> expected(rows.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = uint32_t(i);
    // Equal rows keep index order here, as they do in a chain of stable passes, so the ranks must
    // match exactly.
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return rows[a] < rows[b]; });
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + rows.size()), expected);

    // A shorter sort after a longer one ranks only its own keys.
    const uint32_t fewer[] = {9, 4};
    // The passes above ranked 500 keys; 498 of those ranks would point past these two.
    ranks = chained.Sort(fewer, 2, false);
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 2), (std::vector<uint32_t>{1, 0}));
}

// --- Adjacency ---

TEST(TriangleStrips, AdjacencyLinksSharedEdgesBothWays)
{
    // Face 0 (0, 1, 2) and face 1 (2, 1, 3) share {1, 2}: edge 2 of face 0
    // ({B, C}) and edge 0 of face 1 ({A, B}).
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    TriangleAdjacency adjacency;
    ASSERT_TRUE(adjacency.Build(indices, 2));
    const AdjacentFace& first = adjacency.GetFace(0);
    const AdjacentFace& second = adjacency.GetFace(1);
    EXPECT_EQ(first.link[0], kNoAdjacentFace);
    EXPECT_EQ(first.link[1], kNoAdjacentFace);
    // A link keeps the neighbour's face number in the low 30 bits and, in the top two, the shared
    // edge as the neighbour numbers it. Edge 0 is {A, B}, edge 1 {A, C} and edge 2 {B, C}.
    EXPECT_EQ(first.link[2], 1u | (0u << 30));
    EXPECT_EQ(second.link[0], 0u | (2u << 30));
    EXPECT_EQ(second.link[1], kNoAdjacentFace);
    EXPECT_EQ(second.link[2], kNoAdjacentFace);

    const uint32_t fan[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    EXPECT_FALSE(adjacency.Build(fan, 3)) << "three faces on the edge {0, 1}";
}

// --- Builder ---

TEST(TriangleStrips, SmallListsBuildTheExpectedStrips)
{
    EXPECT_EQ(Build({0, 1, 2}), (std::vector<uint32_t>{0, 1, 2}));

    const std::vector<uint32_t> pair = {0, 1, 2, 2, 1, 3};
    const std::vector<uint32_t> pairStrip = Build(pair);
    // The faces share {1, 2}, so one more index is enough; window 1 is odd and reads (2, 1, 3).
    EXPECT_EQ(pairStrip, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(CanonicalList(OurTriangles(pairStrip)), CanonicalList(pair));

    const std::vector<uint32_t> apart = {0, 1, 2, 3, 4, 5};
    const std::vector<uint32_t> bridged = Build(apart);
    // The six indices simply placed in a row would also describe (2, 1, 3) and (2, 3, 4), and
    // would flip the second triangle to (4, 3, 5). The joint therefore needs extra, repeated
    // indices.
    EXPECT_GT(bridged.size(), 6u) << "joined by degenerate windows";
    EXPECT_EQ(OurTriangles(bridged).size(), 6u) << "the bridges describe nothing";
    EXPECT_EQ(CanonicalList(OurTriangles(bridged)), CanonicalList(apart));
    EXPECT_EQ(CanonicalList(MeshoptTriangles(bridged)), CanonicalList(apart));

    // 7 indices: the partial last triangle is ignored.
    const std::vector<uint32_t> seven = {0, 1, 2, 2, 1, 3, 3};
    EXPECT_EQ(CanonicalList(OurTriangles(Build(seven))), CanonicalList(pair));
}

TEST(TriangleStrips, BuilderRefusesNonManifoldAndEmptyLists)
{
    dynamic_array<uint32_t> strip;
    // The leftover value shows that a refusal empties the output and doesn't just leave it alone.
    strip.PushBack(99);
    const uint32_t fan[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    // The count here is in indices, 9 for three faces, whereas TriangleAdjacency::Build takes the
    // number of faces.
    EXPECT_FALSE(BuildTriangleStrip(fan, 9, strip));
    EXPECT_TRUE(strip.empty());
    strip.PushBack(99);
    EXPECT_FALSE(BuildTriangleStrip(fan, 0, strip));
    EXPECT_TRUE(strip.empty());
    EXPECT_FALSE(BuildTriangleStrip(fan, 2, strip)) << "no whole triangle";
    EXPECT_TRUE(strip.empty());
}

TEST(TriangleStrips, BuilderSurvivesDegenerateAndRepeatedTriangles)
{
    // Not manifold in the builder's sense but reachable from scripts: the
    // result, when there is one, still describes the proper triangles.
    const std::vector<uint32_t> odd = {0, 0, 1, 1, 2, 3, 3, 2, 4, 5, 5, 5};
    dynamic_array<uint32_t> strip;
    // Either answer is accepted. If a strip comes out, (1, 2, 3) and (3, 2, 4) must be in it; (0,
    // 0, 1) and (5, 5, 5) can't come back, because the conversion skips windows with a repeated
    // index.
    if (BuildTriangleStrip(odd.data(), odd.size(), strip))
    {
        const std::vector<uint32_t> built(strip.begin(), strip.end());
        EXPECT_EQ(CanonicalList(OurTriangles(built)), CanonicalList({1, 2, 3, 3, 2, 4}));
    }
}

namespace
{
/// A grid of columns x rows quads, two triangles each, counter-clockwise.
std::vector<uint32_t> Grid(uint32_t columns, uint32_t rows, bool alternateDiagonals)
{
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x)
        {
            // Vertices are numbered along the rows, columns + 1 to a row: with 3 columns, the quad
            // at x = 2, y = 1 has a = 6, b = 7, c = 10 and d = 11.
            const uint32_t a = y * (columns + 1) + x, b = a + 1, c = a + columns + 1, d = c + 1;
            // Quads with an odd x + y are split along a-d instead of b-c, with the same winding.
            if (alternateDiagonals && (x + y) % 2 == 1)
                indices.insert(indices.end(), {a, b, d, a, d, c});
            else
                indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    return indices;
}

/// A closed sphere: rings of quads and a fan at each pole.
std::vector<uint32_t> Sphere(uint32_t segments, uint32_t rings)
{
    std::vector<uint32_t> indices;
    const uint32_t north = 0, south = 1;
    // Vertices 0 and 1 are the poles, and ring r starts at 2 + r * segments. The modulo closes the
    // ring: with 8 segments, ring(0, 8) is 2 again, the same as ring(0, 0).
    auto ring = [&](uint32_t r, uint32_t s) { return 2 + r * segments + s % segments; };
    for (uint32_t s = 0; s < segments; ++s)
        indices.insert(indices.end(), {north, ring(0, s + 1), ring(0, s)});
    for (uint32_t r = 0; r + 1 < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s)
            indices.insert(indices.end(), {ring(r, s), ring(r, s + 1), ring(r + 1, s), ring(r + 1, s), ring(r, s + 1),
                                           ring(r + 1, s + 1)});
    // Wound the other way round from the north fan, so that the two faces on an edge of the last
    // ring walk it in opposite directions.
    for (uint32_t s = 0; s < segments; ++s)
        indices.insert(indices.end(), {south, ring(rings - 1, s), ring(rings - 1, s + 1)});
    return indices;
}

/// The same triangles in a shuffled order, each started at a random corner.
std::vector<uint32_t> Shuffled(const std::vector<uint32_t>& indices, uint32_t seed)
{
    std::vector<Triangle> triangles;
    // The length has to be a multiple of 3, or the last step would read past the end.
    for (size_t i = 0; i < indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    std::mt19937 random(seed);
    std::shuffle(triangles.begin(), triangles.end(), random);
    std::vector<uint32_t> out;
    for (const Triangle& t : triangles)
    {
        // Starting at another corner leaves the winding alone: r = 1 turns (a, b, c) into (b, c,
        // a).
        const uint32_t r = random() % 3;
        out.insert(out.end(), {t[r], t[(r + 1) % 3], t[(r + 2) % 3]});
    }
    return out;
}
}  // namespace

TEST(TriangleStrips, BuiltStripsOfManifoldMeshesGiveBackEveryTriangleWithItsWinding)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> indices;
    };
    // None of these meshes has an edge with more than two faces, so the builder must accept them
    // all.
    const Case cases[] = {
        {"grid 1 x 1", Grid(1, 1, false)},
        {"grid 3 x 2", Grid(3, 2, false)},
        {"grid 16 x 16", Grid(16, 16, false)},
        {"grid 31 x 7, alternating diagonals", Grid(31, 7, true)},
        {"grid 20 x 20 shuffled", Shuffled(Grid(20, 20, false), 3)},
        {"grid 9 x 13 alternating, shuffled", Shuffled(Grid(9, 13, true), 11)},
        {"sphere 8 x 5", Sphere(8, 5)},
        {"sphere 24 x 12", Sphere(24, 12)},
        {"sphere 17 x 9 shuffled", Shuffled(Sphere(17, 9), 5)},
        {"tetrahedron", {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> strip = Build(c.indices);
        ASSERT_FALSE(strip.empty());
        const std::vector<Triangle> expected = CanonicalList(c.indices);
        EXPECT_EQ(CanonicalList(OurTriangles(strip)), expected);
        EXPECT_EQ(CanonicalList(MeshoptTriangles(strip)), expected);

        // Indices far apart link their faces by sorting the edges instead of
        // by vertex: the same links, so the same strip.
        std::vector<uint32_t> far = c.indices;
        // The mapping keeps the order and doesn't wrap: the largest index, 440 in the 20 x 20
        // grid, becomes 440 * 40503 + 3000000000 = 3017821320, below 2^32. The inverse below is
        // therefore exact, and the strips can be compared index by index.
        for (uint32_t& index : far)
            index = index * 40503u + 3000000000u;
        std::vector<uint32_t> farStrip = Build(far);
        for (uint32_t& index : farStrip)
            index = (index - 3000000000u) / 40503u;
        EXPECT_EQ(farStrip, strip);
    }
}

TEST(TriangleStrips, BothWaysOfLinkingRefuseAThirdFaceOnAnEdge)
{
    for (uint32_t base : {0u, 4000000000u})
    {
        const uint32_t fan[] = {base, base + 1, base + 2, base + 1, base, base + 3, base, base + 1, base + 4};
        TriangleAdjacency adjacency;
        EXPECT_FALSE(adjacency.Build(fan, 3)) << base;
        // The same object is built again right after a refusal, so Build must not carry over
        // anything from the faces it refused.
        const uint32_t pair[] = {base, base + 1, base + 2, base + 2, base + 1, base + 3};
        ASSERT_TRUE(adjacency.Build(pair, 2)) << base;
        EXPECT_EQ(adjacency.GetFace(0).link[2], 1u | (0u << 30));
        EXPECT_EQ(adjacency.GetFace(1).link[0], 0u | (2u << 30));

        // The same around a busy vertex: a fan of twelve faces on base,
        // then two more faces on its edge {base, base + 1}.
        std::vector<uint32_t> busy;
        // Face i - 1 is (base, base + i, base + i + 1), so consecutive faces share a spoke. {base,
        // base + 4} is edge 0 of face 3 and edge 1 of face 2, which gives the link checked below.
        for (uint32_t i = 1; i <= 12; ++i)
            busy.insert(busy.end(), {base, base + i, base + i + 1});
        ASSERT_TRUE(adjacency.Build(busy.data(), 12)) << base;
        EXPECT_EQ(adjacency.GetFace(3).link[0], 2u | (1u << 30)) << "across {base, base + 4}";
        // Until now {base, base + 1} belonged to face 0 alone. This face is the second on it and
        // is accepted; the one added next is the third and is refused.
        busy.insert(busy.end(), {base + 1, base, base + 40});
        ASSERT_TRUE(adjacency.Build(busy.data(), 13)) << base;
        busy.insert(busy.end(), {base, base + 1, base + 41});
        EXPECT_FALSE(adjacency.Build(busy.data(), 14)) << base;
    }
}
