// Blend trees: the four weight algorithms against float64 numpy models
// (ControllerTables.h) and the worked values of the algorithms, the walk,
// the leaf counts, the validator, and creation under a failing allocator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Runtime/AnimationRuntime/BlendTree.h"
#include "Tests/Runtime/AnimationRuntime/ControllerTables.h"
#include "Tests/Runtime/AnimationRuntime/ControllerTestBuilder.h"
#include "Tests/Runtime/AnimationRuntime/CountingAllocator.h"

using namespace record_test;
using namespace kelvora::animation;

namespace
{
// The default for comparisons with the tables; tests with exact hand-worked values pass 1e-6 and
// the two-dimensional tables pass 1e-4.
constexpr float kTolerance = 2e-5f;

void ExpectWeights(const std::vector<float>& actual, const float* expected, size_t count, float tolerance = kTolerance)
{
    // The size is asserted before indexing. A failure leaves only this helper, so the calling test
    // goes on to its next row.
    ASSERT_EQ(actual.size(), count);
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "child " << i;
        sum += actual[i];
    }
    (void)sum;
}

std::vector<float> Weights1D(std::vector<float> thresholds, float x)
{
    // Prefilled with -1, which no expected weight uses, so a child that the routine fails to write
    // shows up as a mismatch.
    std::vector<float> weights(thresholds.size(), -1.0f);
    ComputeBlend1DWeights(thresholds.data(), uint32_t(thresholds.size()), x, weights.data());
    return weights;
}

std::vector<float> WeightsDirectional(const std::vector<Vector2f>& positions, Vector2f v)
{
    // The same -1 fill as for one dimension: an unwritten weight cannot pass for a computed 0.
    std::vector<float> weights(positions.size(), -1.0f);
    ComputeBlend2DSimpleDirectionalWeights(positions.data(), uint32_t(positions.size()), v, weights.data());
    return weights;
}

// Four unit directions, then a child at the origin. The centre is index 4, so the fifth expected
// weight is the one that takes what the directions leave over.
const std::vector<Vector2f> kCross = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0, 0}};
}  // namespace

TEST(BlendTreeWeights, OneDimensionalTable)
{
    struct Case
    {
        const char* what;
        std::vector<float> thresholds;
        float x;
        std::vector<float> expected;
    };
    // Between two thresholds the weight is the share of the span: at x = 1.5 between 1 and 2, the
    // lower child gets (2 - 1.5) / (2 - 1) = 0.5 and the upper one the rest. Outside the range the
    // nearest end child takes the full weight, and a lone child takes it for any x.
    const Case cases[] = {
        {"between the last two", {0, 1, 2}, 1.5f, {0, 0.5f, 0.5f}},
        {"below the first, clamped", {0, 1, 2}, -3.0f, {1, 0, 0}},
        {"above the last, clamped", {0, 1, 2}, 9.0f, {0, 0, 1}},
        {"on a threshold", {0, 1, 2}, 1.0f, {0, 1, 0}},
        // 0 / 0 is 0: the later child of the repeated pair carries the weight.
        {"on a repeated threshold", {0, 1, 1, 2}, 1.0f, {0, 0, 1, 0}},
        {"a repeated first threshold", {1, 1, 2}, 1.0f, {0, 1, 0}},
        {"a repeated last threshold", {0, 2, 2}, 2.0f, {0, 0, 1}},
        {"one child", {0.5f}, -7.0f, {1}},
    };
    for (const Case& c : cases)
    {
        // Names the table row in any failure reported below, including those raised inside
        // ExpectWeights, whose own message gives just the child index.
        SCOPED_TRACE(c.what);
        const std::vector<float> w = Weights1D(c.thresholds, c.x);
        // A repeated threshold makes a span of length 0, so an unguarded division would show here
        // as NaN.
        for (float weight : w)
            EXPECT_FALSE(std::isnan(weight));
        ExpectWeights(w, c.expected.data(), c.expected.size(), 1e-6f);
    }
}

TEST(BlendTreeWeights, OneDimensionalAgainstNumpy)
{
    for (const auto& c : controller_tables::kBlend1D)
    {
        SCOPED_TRACE(testing::Message() << c.count << " children at x " << c.x);
        // Copies the first count thresholds of the row; only that many belong to the case.
        const std::vector<float> w = Weights1D(std::vector<float>(c.thresholds, c.thresholds + c.count), c.x);
        ExpectWeights(w, c.weights, size_t(c.count));
        // Between two distinct thresholds only the neighbours carry weight.
        int carrying = 0;
        float sum = 0.0f;
        for (float weight : w)
        {
            // The comparison adds 1 for a weight above 0 and 0 otherwise.
            carrying += weight > 0.0f;
            sum += weight;
        }
        // One child carries everything when x is clamped or lies on a threshold, and two share it
        // in between, so the bound is at most 2 rather than exactly 2.
        EXPECT_LE(carrying, 2);
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

TEST(BlendTreeWeights, SimpleDirectionalTable)
{
    struct Case
    {
        const char* what;
        std::vector<Vector2f> positions;
        Vector2f input;
        std::vector<float> expected;
    };
    // The same four directions as kCross but without the child at the origin, to show where the
    // remainder goes when there is no centre.
    const std::vector<Vector2f> ring = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // The input is written as a sum of the two neighbouring positions: (0.5, 0.5) is half of (1,
    // 0) plus half of (0, 1). At (0.25, 0) the child at (1, 0) gets 0.25 and 0.75 is left, which
    // goes to the centre if there is one, or else in equal parts of 0.75 / 4 = 0.1875 to every
    // child, the first one included. An input of (2, 0) is past the child, and its weight is
    // brought back to 1. Two children at the origin are the one row whose weights do not sum to 1:
    // all stay 0.
    const Case cases[] = {
        {"between two neighbours", kCross, {0.5f, 0.5f}, {0.5f, 0.5f, 0, 0, 0}},
        {"towards the centre", kCross, {0.25f, 0}, {0.25f, 0, 0, 0, 0.75f}},
        {"beyond a child", kCross, {2, 0}, {1, 0, 0, 0, 0}},
        {"at the origin with a centre", kCross, {0, 0}, {0, 0, 0, 0, 1}},
        {"at the origin without a centre", ring, {0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"two children at the origin", {{1, 0}, {0, 0}, {0, 1}, {0, 0}}, {0.3f, 0.2f}, {0, 0, 0, 0}},
        {"without a centre the rest is spread", ring, {0.25f, 0}, {0.25f + 0.1875f, 0.1875f, 0.1875f, 0.1875f}},
        {"a single child", {{3, 4}}, {-1, 1}, {1}},
        // Opposite neighbours span no area: no pair, the rest spread.
        {"two opposite children", {{1, 0}, {-1, 0}}, {0.5f, 0.5f}, {0.5f, 0.5f}},
        {"opposite neighbours and a centre", {{1, 0}, {-1, 0}, {0, 0}}, {0.5f, 0.5f}, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectWeights(WeightsDirectional(c.positions, c.input), c.expected.data(), c.expected.size(), 1e-6f);
    }
}

TEST(BlendTreeWeights, SimpleDirectionalAgainstNumpySolve)
{
    for (const auto& c : controller_tables::kSimpleDirectional)
    {
        SCOPED_TRACE(testing::Message() << c.count << " children at (" << c.x << ", " << c.y << ")");
        std::vector<Vector2f> positions;
        for (int i = 0; i < c.count; ++i)
            positions.emplace_back(c.positions[i][0], c.positions[i][1]);
        const std::vector<float> w = WeightsDirectional(positions, {c.x, c.y});
        // Looser than the default tolerance, since these weights come out of a solve in single
        // precision and are compared with a float64 model.
        ExpectWeights(w, c.weights, size_t(c.count), 1e-4f);
        float sum = 0.0f;
        for (float weight : w)
            sum += weight;
        // Checked apart from the single weights, because small errors within the tolerance could
        // add up over the children.
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

namespace
{
// The row type is a parameter so that the directional and the cartesian table can both be turned
// into a record. The builder makes the record, and the tests keep it alive for as long as they use
// the result.
template <class Case>
Blend2dDataConstant* BandData(ControllerBuilder& b, const Case& c)
{
    std::vector<Vector2f> positions, pairVectors;
    std::vector<float> magnitudes, pairInverse;
    std::vector<std::vector<uint32_t>> neighbours;
    for (int i = 0; i < c.count; ++i)
    {
        positions.emplace_back(c.positions[i][0], c.positions[i][1]);
        magnitudes.push_back(c.magnitudes[i]);
        // Each child has its own list length: the first neighbourCount[i] indices of its row are
        // taken, and the lists may differ in size.
        neighbours.emplace_back(c.neighbours[i], c.neighbours[i] + c.neighbourCount[i]);
    }
    // The pair arrays hold one entry for every ordered pair of children, a child with itself
    // included: 3 children need 9 entries. The validator refuses any other length.
    for (int k = 0; k < c.count * c.count; ++k)
    {
        pairVectors.emplace_back(c.pairVectors[k][0], c.pairVectors[k][1]);
        pairInverse.push_back(c.pairInverse[k]);
    }
    return b.Blend2D(positions, magnitudes, pairVectors, pairInverse, neighbours);
}
}  // namespace

TEST(BlendTreeWeights, GradientBandsAgainstNumpy)
{
    ControllerBuilder b;
    for (const auto& c : controller_tables::kDirectionalBand)
    {
        SCOPED_TRACE(testing::Message() << "directional, " << c.count << " children at (" << c.x << ", " << c.y << ")");
        std::vector<float> w(size_t(c.count), -1.0f);
        // Scratch space of one vector per child that the caller supplies. The cartesian routine
        // takes no such argument.
        std::vector<Vector2f> terms(size_t(c.count));
        ComputeBlend2DDirectionalBandWeights(*BandData(b, c), uint32_t(c.count), {c.x, c.y}, w.data(), terms.data());
        ExpectWeights(w, c.weights, size_t(c.count), 1e-4f);
        float sum = 0.0f;
        for (float weight : w)
        {
            // Stated on its own because the tolerance of 1e-4 would let a slightly negative weight
            // through where 0 is expected.
            EXPECT_GE(weight, 0.0f);
            sum += weight;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
    for (const auto& c : controller_tables::kCartesianBand)
    {
        SCOPED_TRACE(testing::Message() << "cartesian, " << c.count << " children at (" << c.x << ", " << c.y << ")");
        std::vector<float> w(size_t(c.count), -1.0f);
        ComputeBlend2DCartesianBandWeights(*BandData(b, c), uint32_t(c.count), {c.x, c.y}, w.data());
        ExpectWeights(w, c.weights, size_t(c.count), 1e-4f);
        float sum = 0.0f;
        for (float weight : w)
        {
            EXPECT_GE(weight, 0.0f);
            sum += weight;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

TEST(BlendTreeWeights, CartesianBandWithNoWeightSpreadsEvenly)
{
    // Two children whose pair terms refuse every input: every weight is 0,
    // which would divide by 0.
    ControllerBuilder b;
    // The input lies half way between the children, 0.5 along the pair vector from either side.
    // With the inverse set to 50 that becomes 0.5 * 50 = 25, far past the 1 at which a band ends,
    // so each child is refused by the other.
    Blend2dDataConstant* data = b.Blend2D({{0, 0}, {1, 0}}, {0, 1}, {{0, 0}, {1, 0}, {-1, 0}, {0, 0}}, {0, 50, 50, 0},
                                          {{1}, {0}});
    std::vector<float> w(2, -1.0f);
    ComputeBlend2DCartesianBandWeights(*data, 2, {0.5f, 0}, w.data());
    // Compared exactly: 1 divided by two children is 0.5, which a float holds without rounding.
    EXPECT_EQ(w[0], 0.5f);
    EXPECT_EQ(w[1], 0.5f);
}

// --- The walk ---------------------------------------------------------------------------

namespace
{
/// A tree with its records, the clip durations in leaf order, and a float
/// parameter set before each evaluation.
struct EvaluatedTree
{
    // Takes one duration per leaf, in leaf order; inner nodes have none. A root over two leaves is
    // therefore given two values although the tree has three nodes. The lengths must agree, since
    // the loop below runs over the given list and writes into the record's array.
    EvaluatedTree(const BlendTreeConstant& inTree, std::vector<float> durations, uint32_t capacity = 8)
        : tree(inTree)
    {
        memory = CreateBlendTreeMemory(tree, allocator);
        input = CreateBlendTreeInput(tree, allocator);
        output = CreateBlendTreeOutput(capacity, allocator);
        workspace = CreateBlendTreeWorkspace(tree, allocator);
        EXPECT_EQ(memory->m_NodeCount, durations.size());
        for (size_t i = 0; i < durations.size(); ++i)
            memory->m_NodeDurationArray.Get()[i] = durations[i];
    }
    // The records go back in the reverse order of their creation, to the allocator that made them.
    // After that it must hold no live block, so every test that uses this type also checks for
    // leaks.
    ~EvaluatedTree()
    {
        DestroyBlendTreeWorkspace(workspace, allocator);
        DestroyBlendTreeOutput(output, allocator);
        DestroyBlendTreeInput(input, allocator);
        DestroyBlendTreeMemory(memory, allocator);
        EXPECT_TRUE(allocator.live.empty());
    }
    // Parameter i is written to float slot i, so the values follow the order of the event list
    // given to the tree. The input record is kept between calls: a slot that is not passed again
    // holds its earlier value.
    void Evaluate(std::vector<float> parameters = {})
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            input->m_BlendValues->m_FloatValues.Get()[i] = parameters[i];
        EvaluateBlendTree(tree, *input, *memory, *output, *workspace);
    }
    std::vector<BlendTreeLeafEntry> Entries() const
    {
        std::vector<BlendTreeLeafEntry> out;
        // A clip id of -1 ends the list, but a full output has no room for that mark. The capacity
        // is tested first so that the loop does not read past the last entry.
        for (uint32_t i = 0; i < output->m_Capacity && output->m_Entries[i].m_ClipID != -1; ++i)
            out.push_back(output->m_Entries[i]);
        return out;
    }

    // Held by reference, so the tree and whatever owns it must outlive this object.
    const BlendTreeConstant& tree;
    CountingAllocator allocator;
    BlendTreeMemory* memory;
    BlendTreeInput* input;
    BlendTreeOutput* output;
    BlendTreeWorkspace* workspace;
};

// Ids that nodes use to name their blend parameters. An id has to be in the tree's event list as
// well, or the validator refuses the tree.
constexpr uint32_t kSpeed = 0xABCD0001u;
constexpr uint32_t kDirection = 0xABCD0002u;
}  // namespace

TEST(BlendTreeWalk, OneDimensionalRootOverTwoLeaves)
{
    ControllerBuilder b;
    // Children are named by their index in this node list: the root is node 0, and {1, 2} are the
    // two leaves after it. The second leaf has time scale -2, cycle offset 0.25 and the mirror
    // flag, each of which must arrive in its output entry.
    BlendTreeConstant* tree = b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Leaf(10, 1.0f),
                                      b.Leaf(11, -2.0f, 0.25f, true)},
                                     {kSpeed});
    EvaluatedTree t(*tree, {3.0f, 4.0f});

    t.Evaluate({0.25f});
    auto entries = t.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].m_ClipID, 10);
    EXPECT_FLOAT_EQ(entries[0].m_Weight, 0.75f);
    EXPECT_EQ(entries[0].m_Reverse, 0);
    EXPECT_EQ(entries[0].m_Mirror, 0);
    EXPECT_EQ(entries[1].m_ClipID, 11);
    EXPECT_FLOAT_EQ(entries[1].m_Weight, 0.25f);
    // The sign of the time scale becomes this flag, while its size goes into the duration.
    EXPECT_EQ(entries[1].m_Reverse, 1);
    EXPECT_EQ(entries[1].m_Mirror, 1);
    EXPECT_FLOAT_EQ(entries[1].m_CycleOffset, 0.25f);
    // Each leaf adds weight * clip duration * absolute time scale: the second lasts 4 * 2 = 8, so
    // the sum is 2.25 + 2 = 4.25.
    EXPECT_FLOAT_EQ(t.output->m_Duration, 0.75f * 3.0f + 0.25f * 8.0f);

    // On the first threshold the second leaf has weight 0 and is left out. The same output record
    // is used again, so the entry for clip 11 from the evaluation before must no longer be in the
    // list.
    t.Evaluate({0.0f});
    entries = t.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].m_ClipID, 10);
    EXPECT_FLOAT_EQ(entries[0].m_Weight, 1.0f);
    EXPECT_FLOAT_EQ(t.output->m_Duration, 3.0f);
}

TEST(BlendTreeWalk, NestedNodesMultiplyWeightsAndLeavesKeepTheirOrder)
{
    // A 2D root over a leaf, a 1D node of three leaves and a leaf.
    ControllerBuilder b;
    // The root's children are nodes 1, 2 and 6: clip 20, the 1D node and clip 24. The 1D node's
    // children are nodes 3 to 5, clips 21 to 23, so the order of the leaves in the walk is also
    // their order in the node list.
    BlendTreeConstant* tree =
        b.Tree({b.Node2D(kBlend2DSimpleDirectional, kDirection, kSpeed, {1, 2, 6}, {{1, 0}, {0, 1}, {-1, 0}}),
                b.Leaf(20), b.Node1D(kSpeed, {3, 4, 5}, {0, 1, 2}), b.Leaf(21), b.Leaf(22), b.Leaf(23), b.Leaf(24)},
               {kDirection, kSpeed});
    // At most 1 + 2 + 1 leaves carry weight at once, because a 1D node blends no more than two of
    // its three children. The leaf count below takes in all five.
    EXPECT_EQ(BlendTreeMaxActiveLeaves(*tree), 4u);
    EXPECT_EQ(BlendTreeLeafCount(*tree), 5u);
    // The routine is given no length, so the buffer must already have room for BlendTreeLeafCount
    // ids.
    std::vector<uint32_t> ids(5);
    GetBlendTreeLeafClipIDs(*tree, ids.data());
    EXPECT_EQ(ids, (std::vector<uint32_t>{20, 21, 22, 23, 24}));

    EvaluatedTree t(*tree, {1, 1, 1, 1, 1});
    // x = 0.5, y = 0.5: half to the leaf at (1, 0), half to the 1D node,
    // which (reading y = 0.5 as its own x) splits it between 21 and 22.
    t.Evaluate({0.5f, 0.5f});
    const auto entries = t.Entries();
    // Clips 23 and 24 have weight 0 and get no entry, so the list stays one below the bound of 4.
    // A nested leaf's weight is the product along its path: 0.5 * 0.5 = 0.25 for clip 21.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].m_ClipID, 20);
    EXPECT_FLOAT_EQ(entries[0].m_Weight, 0.5f);
    EXPECT_EQ(entries[1].m_ClipID, 21);
    EXPECT_FLOAT_EQ(entries[1].m_Weight, 0.25f);
    EXPECT_EQ(entries[2].m_ClipID, 22);
    EXPECT_FLOAT_EQ(entries[2].m_Weight, 0.25f);
    EXPECT_FLOAT_EQ(t.output->m_Duration, 1.0f);
}

TEST(BlendTreeWalk, EdgeCases)
{
    ControllerBuilder b;
    {
        SCOPED_TRACE("a tree whose only leaf carries no weight");
        // Two children at the origin leave every weight 0; the second is an
        // empty inner node, so the leaf is the tree's only one.
        BlendTreeNodeConstant* empty = b.New<BlendTreeNodeConstant>();
        BlendTreeConstant* tree =
            b.Tree({b.Node2D(kBlend2DSimpleDirectional, kSpeed, kDirection, {1, 2}, {{0, 0}, {0, 0}}), b.Leaf(5), empty},
                   {kSpeed, kDirection});
        // A single duration is given, so the constructor's check also shows that the empty inner
        // node is not counted as a leaf.
        EvaluatedTree t(*tree, {2});
        t.Evaluate({0.3f, 0.1f});
        EXPECT_TRUE(t.Entries().empty());
        // With no weight to average over, the duration is 1: neither 0 nor the leaf's own 2.
        EXPECT_EQ(t.output->m_Duration, 1.0f);
    }
    {
        SCOPED_TRACE("a tree without nodes");
        BlendTreeConstant* tree = b.Tree({});
        // There is no root to read here, and the creation of all four records has to cope with
        // zero nodes too.
        EvaluatedTree t(*tree, {});
        t.Evaluate();
        EXPECT_TRUE(t.Entries().empty());
        EXPECT_EQ(t.output->m_Duration, 1.0f);
    }
    {
        SCOPED_TRACE("a negative time scale plays backwards");
        // The root is itself a leaf, so it takes the full weight without any blend parameter. Its
        // duration is 4 * 0.5 = 2, positive although it plays backwards.
        BlendTreeConstant* tree = b.Tree({b.Leaf(9, -0.5f)});
        EvaluatedTree t(*tree, {4});
        t.Evaluate();
        ASSERT_EQ(t.Entries().size(), 1u);
        EXPECT_EQ(t.Entries()[0].m_Reverse, 1);
        EXPECT_FLOAT_EQ(t.output->m_Duration, 2.0f);
    }
    {
        SCOPED_TRACE("the output's capacity ends the list");
        BlendTreeConstant* tree = b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)}, {kSpeed});
        // Room for one entry while both leaves weigh 0.5. The first in leaf order is kept and the
        // second dropped, and the full list has no end mark.
        EvaluatedTree t(*tree, {1, 1}, 1);
        t.Evaluate({0.5f});
        ASSERT_EQ(t.Entries().size(), 1u);
        EXPECT_EQ(t.Entries()[0].m_ClipID, 1);
    }
}

TEST(BlendTreeLeaves, MaxActiveLeavesTable)
{
    ControllerBuilder b;
    struct Case
    {
        const char* what;
        BlendTreeConstant* tree;
        uint32_t expected;
    };
    // A 2D node adds up the bounds of all its children, while a 1D node counts two at most. The
    // third row gives 1 + 2 + 1 = 4 although the tree has five leaves, and the fourth gives 2 for
    // the 2D pair plus 1 for the leaf. A tree without nodes gives 0.
    const Case cases[] = {
        {"one leaf", b.Tree({b.Leaf(1)}), 1},
        {"1D over two leaves", b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)}, {kSpeed}), 2},
        {"2D over a leaf, a 1D node of three leaves and a leaf",
         b.Tree({b.Node2D(kBlend2DCartesianBand, kSpeed, kDirection, {1, 2, 6}, {{0, 0}, {1, 0}, {0, 1}}),
                 b.Leaf(1), b.Node1D(kSpeed, {3, 4, 5}, {0, 1, 2}), b.Leaf(2), b.Leaf(3), b.Leaf(4), b.Leaf(5)},
                {kSpeed, kDirection}),
         4},
        {"1D over a 2D pair and a leaf",
         b.Tree({b.Node1D(kSpeed, {1, 4}, {0, 1}),
                 b.Node2D(kBlend2DSimpleDirectional, kSpeed, kDirection, {2, 3}, {{1, 0}, {0, 1}}), b.Leaf(1),
                 b.Leaf(2), b.Leaf(3)},
                {kSpeed, kDirection}),
         3},
        {"no nodes", b.Tree({}), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BlendTreeMaxActiveLeaves(*c.tree), c.expected);
    }
}

TEST(BlendTreeRecords, CreationFailingAtEveryAllocationLeavesNothing)
{
    ControllerBuilder b;
    BlendTreeConstant* tree = b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)}, {kSpeed});
    struct Creation
    {
        const char* what;
        std::function<bool(CountingAllocator&)> run;  // true when made; releases it again
    };
    const Creation creations[] = {
        {"memory",
         [&](CountingAllocator& a) {
             // The result goes to the destroy routine even when creation failed, so that routine
             // has to accept null. The comparison after it reads just the pointer's value, not the
             // released record.
             auto* r = CreateBlendTreeMemory(*tree, a);
             DestroyBlendTreeMemory(r, a);
             return r != nullptr;
         }},
        {"input",
         [&](CountingAllocator& a) {
             auto* r = CreateBlendTreeInput(*tree, a);
             DestroyBlendTreeInput(r, a);
             return r != nullptr;
         }},
        {"output",
         [&](CountingAllocator& a) {
             auto* r = CreateBlendTreeOutput(4, a);
             DestroyBlendTreeOutput(r, a);
             return r != nullptr;
         }},
        {"workspace",
         [&](CountingAllocator& a) {
             auto* r = CreateBlendTreeWorkspace(*tree, a);
             DestroyBlendTreeWorkspace(r, a);
             return r != nullptr;
         }},
        {"single-clip tree",
         [&](CountingAllocator& a) {
             auto* r = CreateSingleClipBlendTree(77, a);
             // Worked out before the record is destroyed, since it reads the node. The test of r
             // comes first and keeps a failed creation from being dereferenced.
             const bool made = r && r->m_NodeCount == 1 && r->Node(0)->m_ClipID == 77 && r->Node(0)->m_Duration == 1.0f &&
                               r->m_BlendEventArrayConstant.IsNull();
             DestroySingleClipBlendTree(r, a);
             return made;
         }},
    };
    for (const Creation& c : creations)
    {
        SCOPED_TRACE(c.what);
        // A first run without failures shows that creation works and counts its allocations, which
        // sets the range of the loop below.
        CountingAllocator whole;
        ASSERT_TRUE(c.run(whole));
        EXPECT_TRUE(whole.live.empty());
        // If a creation makes three allocations, k takes the values 0, 1 and 2, so each of them is
        // the first to fail once. Every round uses a new allocator, whose count starts again at 0.
        for (int k = 0; k < whole.allocations; ++k)
        {
            CountingAllocator failing;
            failing.failFrom = k;
            EXPECT_FALSE(c.run(failing)) << "failing at allocation " << k;
            // Blocks obtained before the failing one must have been given back, although the
            // caller receives only null.
            EXPECT_TRUE(failing.live.empty()) << "failing at allocation " << k;
            EXPECT_EQ(failing.badFrees, 0);
        }
    }
}

TEST(BlendTreeValidation, RefusesTreesThatWouldReadOutsideTheirArrays)
{
    ControllerBuilder b;
    struct Case
    {
        const char* what;
        BlendTreeConstant* tree;
        bool valid;
    };
    // A directional band tree over two leaves in which the array lengths can be chosen. The
    // argument pairs sizes both pair arrays, and two children need 2 * 2 = 4. The pair values
    // themselves are of no interest to these cases, only the lengths and the neighbour indices.
    auto band = [&](std::vector<float> magnitudes, std::vector<std::vector<uint32_t>> neighbours, uint32_t pairs) {
        return b.Tree({b.Node2D(kBlend2DDirectionalBand, kSpeed, kDirection, {1, 2}, {{1, 0}, {0, 1}}, magnitudes,
                                std::vector<Vector2f>(pairs), std::vector<float>(pairs), neighbours),
                       b.Leaf(1), b.Leaf(2)},
                      {kSpeed, kDirection});
    };
    // Two good trees come first, and each later row breaks one rule. A node that names itself as
    // child would keep the walk from ending. A node reached twice, from one parent or from two,
    // would be visited more often than a tree allows. The remaining rows have an index past its
    // array, an event id that the tree does not list, or an array shorter than the child count
    // requires; for neighbours the limit is the number of children, so index 2 is refused when
    // there are two.
    const Case cases[] = {
        {"a good 1D tree", b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)}, {kSpeed}), true},
        {"a good band tree", band({1, 1}, {{1}, {0}}, 4), true},
        {"a child index at its own node", b.Tree({b.Node1D(kSpeed, {0, 1}, {0, 1}), b.Leaf(1)}, {kSpeed}), false},
        {"a child index past the tree", b.Tree({b.Node1D(kSpeed, {1, 5}, {0, 1}), b.Leaf(1)}, {kSpeed}), false},
        {"a child listed twice", b.Tree({b.Node1D(kSpeed, {1, 1}, {0, 1}), b.Leaf(1)}, {kSpeed}), false},
        {"a node with two parents",
         b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Node1D(kSpeed, {3, 4}, {0, 1}), b.Node1D(kSpeed, {3, 4}, {0, 1}),
                 b.Leaf(1), b.Leaf(2)},
                {kSpeed}),
         false},
        {"a missing blend event", b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)}, {kDirection}),
         false},
        {"a missing y event",
         b.Tree({b.Node2D(kBlend2DSimpleDirectional, kSpeed, kDirection, {1, 2}, {{1, 0}, {0, 1}}), b.Leaf(1),
                 b.Leaf(2)},
                {kSpeed}),
         false},
        {"thresholds short of the children", b.Tree({b.Node1D(kSpeed, {1, 2}, {0}), b.Leaf(1), b.Leaf(2)}, {kSpeed}),
         false},
        {"positions short of the children",
         b.Tree({b.Node2D(kBlend2DSimpleDirectional, kSpeed, kDirection, {1, 2}, {{1, 0}}), b.Leaf(1), b.Leaf(2)},
                {kSpeed, kDirection}),
         false},
        {"pair arrays not child count squared", band({1, 1}, {{1}, {0}}, 3), false},
        {"magnitudes short", band({1}, {{1}, {0}}, 4), false},
        {"a neighbour past the children", band({1, 1}, {{2}, {0}}, 4), false},
        {"neighbour lists short", band({1, 1}, {{1}}, 4), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both outcomes are compared, so a validator that refused everything would fail on the two
        // good rows.
        EXPECT_EQ(ValidateBlendTree(*c.tree), c.valid);
    }
}
