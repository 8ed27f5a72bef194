// Vertex welding, with meshoptimizer's vertex remap as the oracle of which
// positions are one vertex.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Runtime/Meshes/VertexWelding.h"

namespace
{
// Copies element by element into the engine's container. Calls that pass a braced list must name
// the type, as in Array<uint16_t>({0, 1}), because T cannot be deduced from braces; a std::vector
// argument needs no such help.
template <class T>
dynamic_array<T> Array(const std::vector<T>& values)
{
    dynamic_array<T> out;
    for (const T& v : values)
        out.PushBack(v);
    return out;
}

template <class T>
std::vector<T> Vector(const dynamic_array<T>& values)
{
    return std::vector<T>(values.begin(), values.end());
}

// Compares bytes, not floats, so a NaN matches an identical NaN and -0 does not match 0. A float
// comparison would fail on the untouched NaN positions and would miss a changed sign.
bool SameBits(const std::vector<Vector3f>& a, const std::vector<Vector3f>& b)
{
    // An empty vector may hand out a null data pointer, which memcmp must not receive even for
    // zero bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3f)) == 0);
}
}  // namespace

TEST(VertexWelding, DuplicatesMergeAndIndicesFollow)
{
    const Vector3f a(1, 2, 3), b(4, 5, 6), c(-1, 0.5f, 9);
    // Position 2 repeats position 0, so c moves down from slot 3 to slot 2 once the repeat is
    // gone.
    dynamic_array<Vector3f> positions = Array<Vector3f>({a, b, a, c});
    dynamic_array<uint16_t> indices = Array<uint16_t>({0, 1, 2, 2, 1, 3});
    dynamic_array<uint16_t> remap;
    EXPECT_TRUE(WeldVertices(positions, indices, remap));
    EXPECT_TRUE(SameBits(Vector(positions), {a, b, c}));
    EXPECT_EQ(Vector(remap), (std::vector<uint16_t>{0, 1, 0, 2}));
    // Each old index i becomes remap[i]: both 2s turn into 0 and the 3 turns into 2, while the
    // triangle order stays.
    EXPECT_EQ(Vector(indices), (std::vector<uint16_t>{0, 1, 0, 0, 1, 2}));
}

TEST(VertexWelding, NothingToMergeLeavesEverything)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<Vector3f> positions;
    };
    const Case cases[] = {
        {"distinct", {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}},
        {"empty", {}},
        {"one", {Vector3f(3, 3, 3)}},
        {"NaN never equals itself", {Vector3f(nan, 0, 0), Vector3f(nan, 0, 0), Vector3f(1, nan, 2), Vector3f(1, nan, 2)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<Vector3f> positions = Array(c.positions);
        std::vector<uint16_t> original;
        // The indices count down, three positions giving 2, 1, 0, so a list overwritten with the
        // identity would be noticed.
        for (size_t i = 0; i < c.positions.size(); ++i)
            original.push_back(uint16_t(c.positions.size() - 1 - i));
        dynamic_array<uint16_t> indices = Array(original);
        dynamic_array<uint16_t> remap;
        EXPECT_FALSE(WeldVertices(positions, indices, remap));
        EXPECT_TRUE(SameBits(Vector(positions), c.positions));
        EXPECT_EQ(Vector(indices), original);
        // The remap is filled even when nothing merges, with one entry per vertex, each naming
        // itself.
        ASSERT_EQ(remap.size(), c.positions.size());
        for (size_t i = 0; i < remap.size(); ++i)
            EXPECT_EQ(remap[i], i);
    }
}

TEST(VertexWelding, SignedZerosHashAlikeAndMerge)
{
    // -0 differs from 0 only in bit 31, which the hash clears whatever the
    // coordinate's factor, so the two always meet in one bucket.
    const Vector3f cases[][2] = {
        {Vector3f(0, 0, 0), Vector3f(-0.0f, 0, 0)},
        {Vector3f(1, 0, 2), Vector3f(1, -0.0f, 2)},
        {Vector3f(5, 6, 0), Vector3f(5, 6, -0.0f)},
        {Vector3f(0, 0, 0), Vector3f(-0.0f, -0.0f, -0.0f)},
    };
    for (const auto& pair : cases)
    {
        dynamic_array<Vector3f> positions = Array<Vector3f>({pair[0], pair[1]});
        // Starting from 1, 0 makes the index of the second vertex change to 0 when it merges into
        // the first.
        dynamic_array<uint16_t> indices = Array<uint16_t>({1, 0});
        dynamic_array<uint16_t> remap;
        EXPECT_TRUE(WeldVertices(positions, indices, remap));
        EXPECT_EQ(positions.size(), 1u);
        EXPECT_EQ(Vector(indices), (std::vector<uint16_t>{0, 0}));
    }
}

TEST(VertexWelding, BucketCountIsTheNextPowerOfTwo)
{
    // A count that already is a power of two is kept, so 1024 gives 1024 and 1025 gives 2048. No
    // vertices still give one bucket.
    const std::pair<size_t, size_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}, {1025, 2048},
                                               {65535, 65536}};
    for (const auto& [vertices, buckets] : cases)
        EXPECT_EQ(GetWeldBucketCount(vertices), buckets) << vertices << " vertices";
}

TEST(VertexWelding, MoreVerticesThanSixteenBitsAddressAreLeftAlone)
{
    dynamic_array<Vector3f> positions;
    // Sixteen bits address vertices 0 to 65535, so 65537 is the first count refused, one above the
    // 65536 welded in the next test. Equal positions would collapse if the count were accepted.
    positions.Resize(65537);  // all equal
    dynamic_array<uint16_t> indices = Array<uint16_t>({0, 1, 2});
    dynamic_array<uint16_t> remap;
    EXPECT_FALSE(WeldVertices(positions, indices, remap));
    EXPECT_EQ(positions.size(), 65537u);
    EXPECT_EQ(Vector(indices), (std::vector<uint16_t>{0, 1, 2}));
}

TEST(VertexWelding, ClassesMatchMeshoptimizersRemap)
{
    struct Case
    {
        size_t count;
        int lattice;  // coordinates drawn from this many values: fewer, more duplicates
        uint32_t seed;
    };
    // One value per coordinate makes both vertices of the first case equal. Three values allow 27
    // positions for 100 vertices, so duplicates are certain; 40 values allow 64000 for 1025, so
    // few merge.
    const Case cases[] = {{2, 1, 1}, {100, 3, 2}, {1000, 6, 3}, {1025, 40, 4}, {5000, 12, 5}, {65536, 30, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " vertices over " << c.lattice << " values");
        std::mt19937 random(c.seed);
        std::vector<Vector3f> input(c.count);
        for (Vector3f& p : input)
        {
            // The cast to int comes before the subtraction so that the result can go negative.
            // With a lattice of 3 the values are about 0.13, 0.5 and 0.87. No coordinate is ever
            // zero or NaN, the inputs where meshoptimizer's byte comparison and float equality
            // would disagree.
            auto coordinate = [&] { return float(int(random() % c.lattice) - c.lattice / 2) * 0.37f + 0.5f; };
            p = Vector3f(coordinate(), coordinate(), coordinate());
        }
        std::vector<uint16_t> triangleList(3 * c.count);
        for (uint16_t& i : triangleList)
            i = uint16_t(random() % c.count);

        std::vector<unsigned int> expectedRemap(c.count);
        // Null indices make meshoptimizer treat the vertices as an unindexed stream, numbering the
        // unique ones in order of first appearance.
        const size_t unique =
            meshopt_generateVertexRemap(expectedRemap.data(), nullptr, c.count, input.data(), c.count, sizeof(Vector3f));
        std::vector<uint16_t> expectedIndices(triangleList.size());
        for (size_t i = 0; i < triangleList.size(); ++i)
            expectedIndices[i] = uint16_t(expectedRemap[triangleList[i]]);
        std::vector<Vector3f> expectedPositions(unique);
        meshopt_remapVertexBuffer(expectedPositions.data(), input.data(), c.count, sizeof(Vector3f),
                                  expectedRemap.data());

        dynamic_array<Vector3f> positions = Array(input);
        dynamic_array<uint16_t> indices = Array(triangleList);
        dynamic_array<uint16_t> remap;
        EXPECT_EQ(WeldVertices(positions, indices, remap), unique < c.count);
        ASSERT_EQ(remap.size(), c.count);
        // The exact numbers are compared, not just the grouping, so the welder must also number
        // survivors by first appearance. The entries are widened to unsigned int for the
        // comparison.
        EXPECT_EQ(std::vector<unsigned int>(remap.begin(), remap.end()), expectedRemap);
        EXPECT_EQ(Vector(indices), unique < c.count ? expectedIndices : triangleList);
        EXPECT_TRUE(SameBits(Vector(positions), unique < c.count ? expectedPositions : input));
    }
}
