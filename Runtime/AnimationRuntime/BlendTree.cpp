/*
 * Turns a blend tree into a list of weighted leaf clips and one blended duration.
 * EvaluateBlendTree walks the nodes once in index order: each inner node reads its input values,
 * splits its own weight among its children with one of the weight functions, and each leaf that
 * ends up with weight becomes an output entry. ValidateBlendTree checks the layout this walk
 * relies on, above all that children lie after their parent, and belongs before the walk. The
 * create functions size the memory, input, output and scratch records for a tree; each needs its
 * matching destroy function and the same allocator.
 */
#include "Runtime/AnimationRuntime/BlendTree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "Runtime/AnimationRuntime/RecordAllocation.h"

namespace kelvora::animation
{
using record_allocation::NewArray;
using record_allocation::NewRecord;

namespace
{
// The comparison is exact, with no tolerance: a tiny but non-zero vector still has a direction.
// Callers use the test to avoid dividing by a zero length.
bool IsOrigin(const Vector2f& v) { return v.x == 0.0f && v.y == 0.0f; }

/// The float the tree's input holds for parameter id; 0 when the tree does
/// not read it.
float BlendEventValue(const BlendTreeConstant& tree, const BlendTreeInput& input, uint32_t id)
{
    const ValueArrayConstant* events = tree.m_BlendEventArrayConstant.Get();
    const ValueArray* values = input.m_BlendValues;
    const int32_t index = FindValueIndex(events, id);
    if (index < 0 || !values)
        return 0.0f;
    // The index is the position in the tree's list of values; the entry there names the slot in
    // the float array, and the two need not be equal.
    const uint32_t slot = events->m_ValueArray.Get()[index].m_Index;
    return slot < values->m_FloatCount ? values->m_FloatValues.Get()[slot] : 0.0f;
}
}  // namespace

// --- Building ---------------------------------------------------------------------

BlendTreeConstant* CreateSingleClipBlendTree(uint32_t clipID, memory::Allocator& allocator)
{
    // Each allocation is tried only if the one before it succeeded, so a null leaf stands for a
    // failure at any of the three steps.
    BlendTreeConstant* tree = NewRecord<BlendTreeConstant>(allocator);
    OffsetPtr<BlendTreeNodeConstant>* nodes = tree ? NewArray<OffsetPtr<BlendTreeNodeConstant>>(allocator, 1) : nullptr;
    BlendTreeNodeConstant* leaf = nodes ? NewRecord<BlendTreeNodeConstant>(allocator) : nullptr;
    if (!leaf)
    {
        allocator.Deallocate(nodes);
        allocator.Deallocate(tree);
        return nullptr;
    }
    leaf->m_ClipID = clipID;
    // EvaluateBlendTree multiplies this by the clip's own duration, so 1 keeps the clip's length
    // and plays it forward.
    leaf->m_Duration = 1.0f;
    nodes[0].Set(leaf);
    tree->m_NodeCount = 1;
    tree->m_NodeArray.Set(nodes);
    return tree;
}

// Frees only the node records, the node array and the tree. Child index or blend data arrays are
// not followed, so it suits trees made by CreateSingleClipBlendTree. The order matters: the node
// pointers are read out of the array, and the array pointer out of the tree, so each holder goes
// after what it leads to.
void DestroySingleClipBlendTree(BlendTreeConstant* tree, memory::Allocator& allocator)
{
    if (!tree)
        return;
    if (OffsetPtr<BlendTreeNodeConstant>* nodes = tree->m_NodeArray.Get())
    {
        for (uint32_t i = 0; i < tree->m_NodeCount; ++i)
            allocator.Deallocate(nodes[i].Get());
        allocator.Deallocate(nodes);
    }
    allocator.Deallocate(tree);
}

// --- Leaves -----------------------------------------------------------------------

uint32_t BlendTreeLeafCount(const BlendTreeConstant& tree)
{
    // Counts leaves in node order. GetBlendTreeLeafClipIDs and the leaf counter in
    // EvaluateBlendTree follow the same order, so leaf number k means the same leaf in the clip ID
    // list and in the duration array.
    uint32_t leaves = 0;
    for (uint32_t i = 0; i < tree.m_NodeCount; ++i)
        if (const BlendTreeNodeConstant* node = tree.Node(i); node && node->IsLeaf())
            ++leaves;
    return leaves;
}

// The destination must have room for BlendTreeLeafCount(tree) IDs. A clip used by two leaves is
// written twice, which keeps the positions in step with the durations.
void GetBlendTreeLeafClipIDs(const BlendTreeConstant& tree, uint32_t* destination)
{
    for (uint32_t i = 0; i < tree.m_NodeCount; ++i)
        if (const BlendTreeNodeConstant* node = tree.Node(i); node && node->IsLeaf())
            *destination++ = node->m_ClipID;
}

// Gives an upper bound on how many leaves can carry weight at once. A leaf counts 1, a 1D node
// takes its best pair of neighbouring children, and other blend types take the sum of all
// children. With child counts 1, 3 and 2, a 1D node gives max(1 + 3, 3 + 2) = 5, a 2D node 6.
uint32_t BlendTreeMaxActiveLeaves(const BlendTreeConstant& tree)
{
    if (tree.m_NodeCount == 0)
        return 0;
    // Children lie above their parents, so a walk from the last node up has
    // every child's count ready; a shared child is counted once per parent,
    // never re-walked. Set-up code: the scratch may come from the heap.
    std::vector<uint32_t> active(tree.m_NodeCount, 0);
    for (uint32_t i = tree.m_NodeCount; i-- > 0;)
    {
        const BlendTreeNodeConstant* node = tree.Node(i);
        if (!node)
            continue;
        if (node->IsLeaf() || node->m_ChildCount == 0)
        {
            active[i] = node->IsLeaf() ? 1 : 0;
            continue;
        }
        const uint32_t* children = node->m_ChildIndices.Get();
        auto childActive = [&](uint32_t k) {
            const uint32_t child = children[k];
            // A child index that is out of range or not above its parent counts as 0, since its
            // own count would not be ready yet.
            return child > i && child < tree.m_NodeCount ? active[child] : 0u;
        };
        uint32_t count = 0;
        if (node->m_BlendType == kBlend1D)
        {
            // Only neighbouring thresholds blend in 1D.
            count = childActive(0);
            // Starting from the first child alone covers a node with a single child, for which
            // this loop does not run.
            for (uint32_t k = 1; k < node->m_ChildCount; ++k)
                count = std::max(count, childActive(k - 1) + childActive(k));
        }
        else
        {
            for (uint32_t k = 0; k < node->m_ChildCount; ++k)
                count += childActive(k);
        }
        active[i] = count;
    }
    // Node 0 is the root, so its count covers the whole tree.
    return active[0];
}

// --- Records ----------------------------------------------------------------------

BlendTreeMemory* CreateBlendTreeMemory(const BlendTreeConstant& tree, memory::Allocator& allocator)
{
    // The record holds one duration per leaf, not per node, although its count field is named for
    // nodes. EvaluateBlendTree reads the durations by leaf number.
    BlendTreeMemory* memory = NewRecord<BlendTreeMemory>(allocator);
    if (!memory)
        return nullptr;
    const uint32_t leaves = BlendTreeLeafCount(tree);
    float* durations = NewArray<float>(allocator, leaves);
    // A null array is a failure only if there was something to allocate; a tree without leaves
    // gets a valid record with count 0.
    if (leaves != 0 && !durations)
    {
        allocator.Deallocate(memory);
        return nullptr;
    }
    memory->m_NodeCount = leaves;
    memory->m_NodeDurationArray.Set(durations);
    return memory;
}

void DestroyBlendTreeMemory(BlendTreeMemory* memory, memory::Allocator& allocator)
{
    if (!memory)
        return;
    allocator.Deallocate(memory->m_NodeDurationArray.Get());
    allocator.Deallocate(memory);
}

BlendTreeInput* CreateBlendTreeInput(const BlendTreeConstant& tree, memory::Allocator& allocator)
{
    BlendTreeInput* input = NewRecord<BlendTreeInput>(allocator);
    if (!input)
        return nullptr;
    // A tree without an event list gets no value array. BlendEventValue then answers 0 for every
    // parameter.
    if (const ValueArrayConstant* events = tree.m_BlendEventArrayConstant.Get())
    {
        input->m_BlendValues = CreateValueArray(*events, allocator);
        if (!input->m_BlendValues)
        {
            allocator.Deallocate(input);
            return nullptr;
        }
    }
    return input;
}

void DestroyBlendTreeInput(BlendTreeInput* input, memory::Allocator& allocator)
{
    if (!input)
        return;
    DestroyValueArray(input->m_BlendValues, allocator);
    allocator.Deallocate(input);
}

BlendTreeOutput* CreateBlendTreeOutput(uint32_t maxLeaves, memory::Allocator& allocator)
{
    BlendTreeOutput* output = NewRecord<BlendTreeOutput>(allocator);
    if (!output)
        return nullptr;
    // The capacity is a hard limit: EvaluateBlendTree drops weighted leaves that no longer fit,
    // and their share of the duration with them. BlendTreeMaxActiveLeaves gives a size that avoids
    // this.
    output->m_Entries = NewArray<BlendTreeLeafEntry>(allocator, maxLeaves);
    if (maxLeaves != 0 && !output->m_Entries)
    {
        allocator.Deallocate(output);
        return nullptr;
    }
    output->m_Capacity = maxLeaves;
    return output;
}

void DestroyBlendTreeOutput(BlendTreeOutput* output, memory::Allocator& allocator)
{
    if (!output)
        return;
    allocator.Deallocate(output->m_Entries);
    allocator.Deallocate(output);
}

BlendTreeWorkspace* CreateBlendTreeWorkspace(const BlendTreeConstant& tree, memory::Allocator& allocator)
{
    BlendTreeWorkspace* workspace = NewRecord<BlendTreeWorkspace>(allocator);
    if (!workspace)
        return nullptr;
    // All four arrays have one element per node. That is also enough for the per-child scratch,
    // because ValidateBlendTree refuses a node with more children than the tree has nodes.
    const uint32_t n = tree.m_NodeCount;
    workspace->m_NodeCount = n;
    workspace->m_NodeWeights = NewArray<float>(allocator, n);
    workspace->m_ChildWeights = NewArray<float>(allocator, n);
    workspace->m_Indices = NewArray<int32_t>(allocator, n);
    workspace->m_Pairs = NewArray<Vector2f>(allocator, n);
    if (n != 0 && !(workspace->m_NodeWeights && workspace->m_ChildWeights && workspace->m_Indices &&
                    workspace->m_Pairs))
    {
        DestroyBlendTreeWorkspace(workspace, allocator);
        return nullptr;
    }
    return workspace;
}

void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, memory::Allocator& allocator)
{
    if (!workspace)
        return;
    allocator.Deallocate(workspace->m_Pairs);
    allocator.Deallocate(workspace->m_Indices);
    allocator.Deallocate(workspace->m_ChildWeights);
    allocator.Deallocate(workspace->m_NodeWeights);
    allocator.Deallocate(workspace);
}

// --- Weights ----------------------------------------------------------------------

void ComputeBlend1DWeights(const float* t, uint32_t count, float x, float* weights)
{
    // Must come before the clamp, which reads the first and the last threshold.
    if (count == 0)
        return;
    // The thresholds must ascend. Clamping gives the end child full weight when x lies outside
    // them. With thresholds 0, 2, 6 and x = 3, the first child gets 0 because 2 is already below
    // x, the second (3 - 6) / (2 - 6) = 0.75 and the third (3 - 2) / (6 - 2) = 0.25.
    x = std::clamp(x, t[0], t[count - 1]);
    // Where two neighbouring thresholds are equal and x sits on them, the
    // formula is 0 / 0: that weight is 0, and the later child of the pair,
    // whose other neighbour lies beyond x, carries the weight.
    auto ratio = [](float numerator, float denominator) {
        return denominator == 0.0f ? 0.0f : numerator / denominator;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        if (x >= t[i])
        {
            if (i + 1 == count)
                weights[i] = 1.0f;
            else if (t[i + 1] < x)
                weights[i] = 0.0f;
            else
                weights[i] = ratio(x - t[i + 1], t[i] - t[i + 1]);
        }
        else
        {
            if (i == 0)
                weights[i] = 1.0f;
            else if (t[i - 1] > x)
                weights[i] = 0.0f;
            else
                weights[i] = ratio(x - t[i - 1], t[i] - t[i - 1]);
        }
    }
}

// Picks the child closest in direction on each side of v, writes v as a weighted sum of those two
// positions, and gives the remaining weight to the child at the origin, or to all children equally
// if there is none.
void ComputeBlend2DSimpleDirectionalWeights(const Vector2f* p, uint32_t count, Vector2f v, float* weights)
{
    for (uint32_t i = 0; i < count; ++i)
        weights[i] = 0.0f;
    if (count == 0)
        return;
    if (count < 2)
    {
        weights[0] = 1.0f;
        return;
    }
    // An input at the origin has no direction to compare. A child at the origin takes everything;
    // without one all children share equally.
    if (IsOrigin(v))
    {
        for (uint32_t i = 0; i < count; ++i)
            if (IsOrigin(p[i]))
            {
                weights[i] = 1.0f;
                return;
            }
        for (uint32_t i = 0; i < count; ++i)
            weights[i] = 1.0f / float(count);
        return;
    }

    int32_t centre = -1, first = -1, second = -1;
    // A projection on a unit vector is never below minus the length of v, so for inputs shorter
    // than 100000 even a child pointing the opposite way beats this start value.
    float firstProjection = -100000.0f, secondProjection = -100000.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (IsOrigin(p[i]))
        {
            if (centre >= 0)
                return;  // two children at the origin: all weights 0
            centre = int32_t(i);
            continue;
        }
        // The length cannot be 0 here, as children at the origin were handled above.
        const float length = Magnitude(p[i]);
        const Vector2f d(p[i].x / length, p[i].y / length);
        const float projection = Dot(v, d);
        // The sign tells on which side of v the child lies: positive when v is counter-clockwise
        // from it. A child exactly in line with v gives 0 and competes for the second place. On
        // equal projections the earlier child stays.
        const float side = v.y * d.x - v.x * d.y;
        if (side > 0.0f)
        {
            if (projection > firstProjection)
            {
                firstProjection = projection;
                first = int32_t(i);
            }
        }
        else if (projection > secondProjection)
        {
            secondProjection = projection;
            second = int32_t(i);
        }
    }

    float centreWeight = 1.0f;
    // Two neighbours on one line through the origin span no area: the pair
    // cannot be solved for, and counts as missing.
    const float determinant =
        first >= 0 && second >= 0 ? p[first].x * p[second].y - p[second].x * p[first].y : 0.0f;
    // Solves v = wF * f + wE * e by Cramer's rule. With f = (1, 0), e = (0, 1) and v = (0.25, 0.5)
    // the determinant is 1, so wF = 0.25, wE = 0.5 and the centre keeps 0.25.
    if (determinant != 0.0f)
    {
        const Vector2f f = p[first], e = p[second];
        float wF = (v.x * e.y - e.x * v.y) / determinant;
        float wE = (f.x * v.y - v.x * f.y) / determinant;
        centreWeight = 1.0f - wF - wE;
        // A negative rest means v lies beyond the line through both neighbours. They are scaled to
        // sum to 1 and the centre gets nothing: for the same f and e, v = (1, 3) gives 1 and 3,
        // hence 0.25 and 0.75.
        if (centreWeight < 0.0f)
        {
            centreWeight = 0.0f;
            const float sum = wF + wE;
            wF /= sum;
            wE /= sum;
        }
        else if (centreWeight > 1.0f)
        {
            centreWeight = 1.0f;
            wF = wE = 0.0f;
        }
        weights[first] = wF;
        weights[second] = wE;
    }
    // The rest is 1 when no usable pair was found, so the weights still sum to 1. Without a centre
    // child it is added on top of the pair's weights: a rest of 0.3 among three children adds 0.1
    // to each.
    if (centre >= 0)
        weights[centre] = centreWeight;
    else
        for (uint32_t i = 0; i < count; ++i)
            weights[i] += centreWeight / float(count);
}

namespace
{
/// Divides by the sum; every child 1/c when nothing carries weight.
void NormaliseWeights(float* weights, uint32_t count)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += weights[i];
    // A sum that is not a number also fails this test and ends in the equal split.
    if (sum > 0.0f)
    {
        const float inverse = 1.0f / sum;
        for (uint32_t i = 0; i < count; ++i)
            weights[i] *= inverse;
    }
    else
        for (uint32_t i = 0; i < count; ++i)
            weights[i] = 1.0f / float(count);
}

constexpr float kPi = 3.14159265358979323846f;
}  // namespace

// Each child's weight is the smallest of its limits against its listed neighbours, measured in
// angle and magnitude, and the weights are then scaled to sum to 1. The terms array is scratch for
// count elements; all of it must be filled before the second loop, which also reads the
// neighbours' terms.
void ComputeBlend2DDirectionalBandWeights(const Blend2dDataConstant& data, uint32_t count, Vector2f v,
                                          float* weights, Vector2f* terms)
{
    if (count == 0)
        return;
    const Vector2f* p = data.m_ChildPositionArray.Get();
    const float* magnitudes = data.m_ChildMagnitudeArray.Get();
    const Vector2f* pairs = data.m_ChildPairVectorArray.Get();
    const float* pairInverse = data.m_ChildPairAvgMagInvArray.Get();
    const MotionNeighborList* neighbours = data.m_ChildNeighborListArray.Get();
    const float m = Magnitude(v);
    const bool inputAtOrigin = IsOrigin(v);

    // Each child's (angle, magnitude difference) from the input, in polar space.
    for (uint32_t i = 0; i < count; ++i)
    {
        // With either vector at the origin there is no angle, so only the magnitude difference
        // counts.
        if (inputAtOrigin || IsOrigin(p[i]))
        {
            terms[i] = Vector2f(0.0f, m - magnitudes[i]);
            continue;
        }
        // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
        const float cosine = std::clamp(Dot(v, p[i]) / (m * Magnitude(p[i])), -1.0f, 1.0f);
        float angle = std::acos(cosine);
        // acos gives only the size of the angle; the cross product adds the sign, negative when
        // the input is clockwise from the child.
        if (v.y * p[i].x - v.x * p[i].y < 0.0f)
            angle = -angle;
        terms[i] = Vector2f(angle, m - magnitudes[i]);
    }

    for (uint32_t i = 0; i < count; ++i)
    {
        // The limit from direction alone falls from 1 for a child in line with the input to 0 for
        // one pointing the opposite way, even if the child has no neighbours.
        float weight = 1.0f - std::fabs(terms[i].x) / kPi;
        const MotionNeighborList& list = neighbours[i];
        const uint32_t* ids = list.m_NeighborArray.Get();
        for (uint32_t n = 0; n < list.m_NeighborCount; ++n)
        {
            const uint32_t j = ids[n];
            // The pair tables are count by count, with child i running fastest and one block per
            // neighbour j.
            const size_t pair = size_t(i) + size_t(j) * count;
            float u = pairs[pair].x;
            const float w = pairs[pair].y;
            const float k = pairInverse[pair];
            float a = terms[i].x;
            // Pairs without a usable angle get a substitute. A child at the origin uses the
            // neighbour's angle to the input; a neighbour at the origin uses the child's own. Two
            // children in the same direction compete by magnitude only, and an input at the origin
            // counts as lying at the neighbour's angle.
            if (IsOrigin(p[i]))
                u = terms[j].x;
            else if (IsOrigin(p[j]))
                u = a;
            else if (u == 0.0f)
                a = 0.0f;
            else if (inputAtOrigin)
                a = u;
            // Projects the input's offset from the child onto the pair vector: 1 at the child,
            // falling to 0 at the neighbour. With w = 0, u = 0.5 and a = 0.25 the result is 1 -
            // 0.125 / 0.25 = 0.5.
            const float pairWeight = 1.0f - (w * (terms[i].y * k) + a * u) / (w * w + u * u);
            // The input is level with the neighbour or past it. Further neighbours could only
            // lower the weight, so the search ends at 0.
            if (pairWeight <= 0.0f)
            {
                weight = 0.0f;
                break;
            }
            weight = std::min(weight, pairWeight);
        }
        weights[i] = weight;
    }
    NormaliseWeights(weights, count);
}

// The same smallest-limit scheme as the directional band, but on plain positions, so it needs
// neither angles nor scratch.
void ComputeBlend2DCartesianBandWeights(const Blend2dDataConstant& data, uint32_t count, Vector2f v, float* weights)
{
    if (count == 0)
        return;
    const Vector2f* p = data.m_ChildPositionArray.Get();
    const Vector2f* pairs = data.m_ChildPairVectorArray.Get();
    const float* pairInverse = data.m_ChildPairAvgMagInvArray.Get();
    const MotionNeighborList* neighbours = data.m_ChildNeighborListArray.Get();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector2f e = v - p[i];
        float weight = 1.0f;
        const MotionNeighborList& list = neighbours[i];
        const uint32_t* ids = list.m_NeighborArray.Get();
        for (uint32_t n = 0; n < list.m_NeighborCount; ++n)
        {
            const uint32_t j = ids[n];
            // A neighbour list may name the child itself; such an entry sets no limit.
            if (j == i)
                continue;
            const size_t pair = size_t(i) + size_t(j) * count;
            // At the child's own position the offset is zero and the result 1; it falls as the
            // input moves along the pair vector. With pair vector (2, 0), factor 0.25 and offset
            // (1, 0) it is 1 - 0.25 * 2 = 0.5.
            const float pairWeight = 1.0f - pairInverse[pair] * Dot(e, pairs[pair]);
            if (pairWeight < 0.0f)
            {
                weight = 0.0f;
                break;
            }
            weight = std::min(weight, pairWeight);
        }
        weights[i] = weight;
    }
    // All weights 0 would divide by 0: every child gets 1/c, as in the
    // directional band.
    NormaliseWeights(weights, count);
}

// The weights array must hold one element per child. A node without its blend data leaves the
// array as it was; ValidateBlendTree refuses such nodes. In 1D, y is not used.
void ComputeBlendNodeWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* weights,
                             float x, float y)
{
    const uint32_t count = node.m_ChildCount;
    if (node.m_BlendType == kBlend1D)
    {
        if (const Blend1dDataConstant* data = node.m_Blend1dData.Get())
            ComputeBlend1DWeights(data->m_ChildThresholdArray.Get(), count, x, weights);
        return;
    }
    const Blend2dDataConstant* data = node.m_Blend2dData.Get();
    if (!data)
        return;
    const Vector2f input(x, y);
    switch (node.m_BlendType)
    {
    case kBlend2DSimpleDirectional:
        ComputeBlend2DSimpleDirectionalWeights(data->m_ChildPositionArray.Get(), count, input, weights);
        break;
    case kBlend2DDirectionalBand:
        ComputeBlend2DDirectionalBandWeights(*data, count, input, weights, workspace.m_Pairs);
        break;
    case kBlend2DCartesianBand:
        ComputeBlend2DCartesianBandWeights(*data, count, input, weights);
        break;
    // An unknown blend type gives every child 0, so nothing below this node plays.
    default:
        for (uint32_t i = 0; i < count; ++i)
            weights[i] = 0.0f;
        break;
    }
}

// --- The walk ---------------------------------------------------------------------

void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, const BlendTreeMemory& memory,
                       BlendTreeOutput& output, BlendTreeWorkspace& workspace)
{
    // Only the clip ID is reset; the other fields keep values from the previous evaluation.
    // Entries are filled from the front, so the first ID of -1 ends the list.
    for (uint32_t i = 0; i < output.m_Capacity; ++i)
        output.m_Entries[i].m_ClipID = -1;
    output.m_Duration = 0.0f;

    // A workspace made for a smaller tree limits the walk instead of being overrun.
    const uint32_t nodeCount = std::min(tree.m_NodeCount, workspace.m_NodeCount);
    float* nodeWeights = workspace.m_NodeWeights;
    for (uint32_t i = 0; i < nodeCount; ++i)
        nodeWeights[i] = 0.0f;
    if (nodeCount != 0)
        nodeWeights[0] = 1.0f;

    const float* durations = memory.m_NodeDurationArray.Get();
    uint32_t leaf = 0, listed = 0;
    bool anyWeight = false;
    // Parents come before their children, so a node's weight is final when the loop reaches it and
    // one pass without recursion is enough.
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        const BlendTreeNodeConstant& node = *tree.Node(i);
        const float weight = nodeWeights[i];
        if (node.IsLeaf())
        {
            const float clipDuration = leaf < memory.m_NodeCount ? durations[leaf] : 0.0f;
            // Counts every leaf, also those without weight; otherwise later leaves would read
            // another leaf's duration.
            ++leaf;
            if (weight > 0.0f && listed < output.m_Capacity)
            {
                // A negative product means the clip plays in reverse, while its length still
                // counts as positive. Weights 0.75 and 0.25 with scaled durations 1 and -2 give
                // 0.75 + 0.5 = 1.25.
                const float scaled = node.m_Duration * clipDuration;
                BlendTreeLeafEntry& entry = output.m_Entries[listed++];
                entry.m_Weight = weight;
                entry.m_ClipID = int32_t(node.m_ClipID);
                entry.m_Reverse = scaled < 0.0f ? 1 : 0;
                entry.m_Mirror = node.m_Mirror ? 1 : 0;
                entry.m_CycleOffset = node.m_CycleOffset;
                output.m_Duration += std::fabs(scaled) * weight;
                anyWeight = true;
            }
            continue;
        }
        if (node.m_ChildCount == 0)
            continue;
        const float x = BlendEventValue(tree, input, node.m_BlendEventID);
        const float y = node.m_BlendType == kBlend1D ? 0.0f : BlendEventValue(tree, input, node.m_BlendEventYID);
        // One scratch array serves every node in turn, so the weights must be passed on to the
        // children before the next node is computed.
        float* childWeights = workspace.m_ChildWeights;
        ComputeBlendNodeWeights(node, workspace, childWeights, x, y);
        const uint32_t* children = node.m_ChildIndices.Get();
        // A child's weight is its share times the parent's: 0.5 of a node that itself has 0.5
        // gives 0.25. The value is assigned, not added, which is right only while each child has a
        // single parent.
        for (uint32_t k = 0; k < node.m_ChildCount; ++k)
            if (children[k] < nodeCount)
                nodeWeights[children[k]] = weight * childWeights[k];
    }
    // With no weighted leaf the duration is 1 rather than 0. Listed leaves whose clips have no
    // length can still give 0.
    if (!anyWeight)
        output.m_Duration = 1.0f;
}

// --- Validation -------------------------------------------------------------------

bool ValidateBlendTree(const BlendTreeConstant& tree)
{
    // A tree with no nodes is valid; evaluating it lists nothing and gives a duration of 1.
    const uint32_t n = tree.m_NodeCount;
    if (n != 0 && tree.m_NodeArray.IsNull())
        return false;
    const ValueArrayConstant* events = tree.m_BlendEventArrayConstant.Get();
    auto eventPresent = [&](uint32_t id) {
        return FindValueIndex(events, id) >= 0;
    };
    // Every node but the root has at most one parent: a node listed twice
    // would be weighed twice, and counted twice by BlendTreeMaxActiveLeaves,
    // which sizes the animator's buffers (a chain of doubled children would
    // ask for 2^depth). Validation is set-up work, so the marks may come
    // from the heap.
    std::vector<uint8_t> hasParent(n, 0);
    for (uint32_t i = 0; i < n; ++i)
    {
        const BlendTreeNodeConstant* node = tree.Node(i);
        if (!node)
            return false;
        const uint32_t c = node->m_ChildCount;
        // Leaves and childless nodes are not split by the walk, so their blend data and parameters
        // are not checked.
        if (node->IsLeaf() || c == 0)
            continue;
        const uint32_t* children = node->m_ChildIndices.Get();
        // The per-child scratch in the workspace has one element per node, so more children than
        // nodes would overrun it.
        if (!children || c > n)
            return false;
        for (uint32_t k = 0; k < c; ++k)
        {
            // A child index must be greater than its parent's. This rules out cycles, keeps the
            // root from being a child, and lets both the forward walk and the backward count work
            // in one pass.
            if (children[k] <= i || children[k] >= n || hasParent[children[k]])
                return false;
            hasParent[children[k]] = 1;
        }
        if (!eventPresent(node->m_BlendEventID))
            return false;
        if (node->m_BlendType == kBlend1D)
        {
            const Blend1dDataConstant* data = node->m_Blend1dData.Get();
            // The count must match exactly, because the weight functions are given the node's
            // child count and index the data arrays with it.
            if (!data || data->m_ChildCount != c || data->m_ChildThresholdArray.IsNull())
                return false;
            continue;
        }
        if (node->m_BlendType > kBlend2DCartesianBand || !eventPresent(node->m_BlendEventYID))
            return false;
        const Blend2dDataConstant* data = node->m_Blend2dData.Get();
        if (!data || data->m_ChildPositionCount != c || data->m_ChildPositionArray.IsNull())
            return false;
        // Simple directional blending reads only the positions; the tables checked below belong to
        // the two band types.
        if (node->m_BlendType == kBlend2DSimpleDirectional)
            continue;
        // Computed in 64 bits: 65536 children squared would wrap to 0 in 32 bits and match an
        // empty table.
        const uint64_t pairs = uint64_t(c) * c;
        if (data->m_ChildMagnitudeCount != c || data->m_ChildPairVectorCount != pairs ||
            data->m_ChildPairAvgMagInvCount != pairs || data->m_ChildNeighborListCount != c ||
            data->m_ChildMagnitudeArray.IsNull() || data->m_ChildPairVectorArray.IsNull() ||
            data->m_ChildPairAvgMagInvArray.IsNull() || data->m_ChildNeighborListArray.IsNull())
            return false;
        const MotionNeighborList* lists = data->m_ChildNeighborListArray.Get();
        for (uint32_t k = 0; k < c; ++k)
        {
            const uint32_t* ids = lists[k].m_NeighborArray.Get();
            // A child without neighbours may have a null list, since the loops over it do not run.
            if (lists[k].m_NeighborCount != 0 && !ids)
                return false;
            for (uint32_t j = 0; j < lists[k].m_NeighborCount; ++j)
                if (ids[j] >= c)
                    return false;
        }
    }
    return true;
}
}  // namespace kelvora::animation
