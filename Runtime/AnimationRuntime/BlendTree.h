#pragma once
// Blend trees: what one state plays in one motion set. Node 0 is the root;
// every child index is greater than its parent's, so one pass over the nodes
// in array order hands each node its weight before its children need it.
// Inner nodes blend their children by one or two float parameters (1D
// thresholds, or 2D positions with three algorithms); leaves name clips.
// Evaluating a tree lists the weighted leaves and the tree's duration (the
// weighted sum of the leaves' clip durations).
//
// The constants are read from controller blobs; the memory, input, output
// and workspace are made per animator from the caller's allocator and never
// allocate while evaluating.
#include <cstdint>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"
#include "Runtime/AnimationRuntime/ValueArray.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"

namespace kelvora::animation
{
enum BlendTreeNodeType : uint32_t
{
    kBlend1D = 0,
    kBlend2DSimpleDirectional = 1,
    kBlend2DDirectionalBand = 2,
    kBlend2DCartesianBand = 3,
};

inline constexpr uint32_t kNoClip = 0xFFFFFFFFu;   // m_ClipID of an inner node
inline constexpr uint32_t kNoEvent = 0xFFFFFFFFu;  // m_BlendEventID of a node that reads none

struct Blend1dDataConstant
{
    uint32_t m_ChildCount = 0;
    OffsetPtr<float> m_ChildThresholdArray;  // one per child, ascending

    // The stored form has always named this record after its 2D sibling.
    static const char* GetTypeString() { return "Blend2dDataConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_ChildCount, m_ChildThresholdArray, "m_ChildThresholdArray");
    }
};

struct MotionNeighborList
{
    uint32_t m_NeighborCount = 0;
    OffsetPtr<uint32_t> m_NeighborArray;  // child indices

    static const char* GetTypeString() { return "MotionNeighborList"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_NeighborCount, m_NeighborArray, "m_NeighborArray");
    }
};

/// Per child a position and its magnitude; per pair (i, j), at i + j x
/// count, the pair's vector and the reciprocal of its mean magnitude; per
/// child the neighbours that limit it in the gradient-band algorithms.
struct Blend2dDataConstant
{
    uint32_t m_ChildPositionCount = 0;
    OffsetPtr<Vector2f> m_ChildPositionArray;
    uint32_t m_ChildMagnitudeCount = 0;
    OffsetPtr<float> m_ChildMagnitudeArray;
    uint32_t m_ChildPairVectorCount = 0;
    OffsetPtr<Vector2f> m_ChildPairVectorArray;
    uint32_t m_ChildPairAvgMagInvCount = 0;
    OffsetPtr<float> m_ChildPairAvgMagInvArray;
    uint32_t m_ChildNeighborListCount = 0;
    OffsetPtr<MotionNeighborList> m_ChildNeighborListArray;

    static const char* GetTypeString() { return "Blend2dDataConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_ChildPositionCount, m_ChildPositionArray, "m_ChildPositionArray");
        TransferBlobArray(transfer, m_ChildMagnitudeCount, m_ChildMagnitudeArray, "m_ChildMagnitudeArray");
        TransferBlobArray(transfer, m_ChildPairVectorCount, m_ChildPairVectorArray, "m_ChildPairVectorArray");
        TransferBlobArray(transfer, m_ChildPairAvgMagInvCount, m_ChildPairAvgMagInvArray,
                          "m_ChildPairAvgMagInvArray");
        TransferBlobArray(transfer, m_ChildNeighborListCount, m_ChildNeighborListArray, "m_ChildNeighborListArray");
    }
};

struct BlendTreeNodeConstant
{
    uint32_t m_BlendType = kBlend1D;
    uint32_t m_BlendEventID = kNoEvent;   // the x parameter
    uint32_t m_BlendEventYID = kNoEvent;  // the y parameter of the 2D types
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildIndices;  // empty for a leaf
    OffsetPtr<Blend1dDataConstant> m_Blend1dData;
    OffsetPtr<Blend2dDataConstant> m_Blend2dData;
    uint32_t m_ClipID = kNoClip;  // a leaf's clip; kNoClip for an inner node
    float m_Duration = 0.0f;      // a leaf's signed time scale: negative plays backwards
    float m_CycleOffset = 0.0f;
    bool m_Mirror = false;

    bool IsLeaf() const { return m_ClipID != kNoClip; }

    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_BlendType, "m_BlendType");
        transfer.Transfer(m_BlendEventID, "m_BlendEventID");
        transfer.Transfer(m_BlendEventYID, "m_BlendEventYID");
        TransferBlobArray(transfer, m_ChildCount, m_ChildIndices, "m_ChildIndices");
        transfer.Transfer(m_Blend1dData, "m_Blend1dData");
        transfer.Transfer(m_Blend2dData, "m_Blend2dData");
        transfer.Transfer(m_ClipID, "m_ClipID");
        transfer.Transfer(m_Duration, "m_Duration");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_Mirror, "m_Mirror");
        transfer.Align();
    }
};

struct BlendTreeConstant
{
    uint32_t m_NodeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeNodeConstant>> m_NodeArray;
    /// The float parameters the inner nodes read; null for a tree of leaves.
    OffsetPtr<ValueArrayConstant> m_BlendEventArrayConstant;

    const BlendTreeNodeConstant* Node(uint32_t i) const { return m_NodeArray.Get()[i].Get(); }

    static const char* GetTypeString() { return "BlendTreeConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_NodeCount, m_NodeArray, "m_NodeArray");
        transfer.Transfer(m_BlendEventArrayConstant, "m_BlendEventArrayConstant");
    }
};

// --- Runtime records ------------------------------------------------------------

/// The clip durations of the leaves, in leaf order (SetLeafClipDurations).
struct BlendTreeMemory
{
    uint32_t m_NodeCount = 0;  // of leaves
    OffsetPtr<float> m_NodeDurationArray;
};

/// The tree's own copy of the parameters it reads; m_BlendValues is null for
/// a tree without blend events.
struct BlendTreeInput
{
    ValueArray* m_BlendValues = nullptr;
};

struct BlendTreeLeafEntry
{
    float m_Weight = 0.0f;
    int32_t m_ClipID = -1;  // -1 ends the list
    uint8_t m_Reverse = 0;
    uint8_t m_Mirror = 0;
    float m_CycleOffset = 0.0f;
};

struct BlendTreeOutput
{
    BlendTreeLeafEntry* m_Entries = nullptr;
    uint32_t m_Capacity = 0;
    float m_Duration = 0.0f;  // seconds
};

/// Scratch of one evaluation, one entry per node in each buffer.
struct BlendTreeWorkspace
{
    uint32_t m_NodeCount = 0;
    float* m_NodeWeights = nullptr;
    float* m_ChildWeights = nullptr;
    int32_t* m_Indices = nullptr;
    Vector2f* m_Pairs = nullptr;  // the gradient-band algorithms' (angle, magnitude) terms
};

// --- Interfaces -----------------------------------------------------------------

/// One leaf playing clipID at time scale 1, no blend events.
BlendTreeConstant* CreateSingleClipBlendTree(uint32_t clipID, memory::Allocator& allocator);
void DestroySingleClipBlendTree(BlendTreeConstant* tree, memory::Allocator& allocator);

/// Nodes whose m_ClipID is not kNoClip.
uint32_t BlendTreeLeafCount(const BlendTreeConstant& tree);
/// The m_ClipID of every leaf in node order; destination holds BlendTreeLeafCount.
void GetBlendTreeLeafClipIDs(const BlendTreeConstant& tree, uint32_t* destination);
/// The largest number of leaves that can carry weight at once: a leaf 1, a
/// 2D node the sum of its children, a 1D node the largest sum of two
/// neighbouring children.
uint32_t BlendTreeMaxActiveLeaves(const BlendTreeConstant& tree);

BlendTreeMemory* CreateBlendTreeMemory(const BlendTreeConstant& tree, memory::Allocator& allocator);
void DestroyBlendTreeMemory(BlendTreeMemory* memory, memory::Allocator& allocator);
BlendTreeInput* CreateBlendTreeInput(const BlendTreeConstant& tree, memory::Allocator& allocator);
void DestroyBlendTreeInput(BlendTreeInput* input, memory::Allocator& allocator);
/// Room for maxLeaves entries, all cleared; a capacity of 0 has no entries.
BlendTreeOutput* CreateBlendTreeOutput(uint32_t maxLeaves, memory::Allocator& allocator);
void DestroyBlendTreeOutput(BlendTreeOutput* output, memory::Allocator& allocator);
BlendTreeWorkspace* CreateBlendTreeWorkspace(const BlendTreeConstant& tree, memory::Allocator& allocator);
void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, memory::Allocator& allocator);

/// Lists the weighted leaves (ended by clip id -1 or the capacity) and the
/// duration: the sum of |time scale x clip duration| x weight, 1 when no leaf
/// has weight.
void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, const BlendTreeMemory& memory,
                       BlendTreeOutput& output, BlendTreeWorkspace& workspace);

// The child weights of one node, weights[0..count-1].
void ComputeBlend1DWeights(const float* thresholds, uint32_t count, float x, float* weights);
void ComputeBlend2DSimpleDirectionalWeights(const Vector2f* positions, uint32_t count, Vector2f input,
                                            float* weights);
/// terms: count pairs of scratch.
void ComputeBlend2DDirectionalBandWeights(const Blend2dDataConstant& data, uint32_t count, Vector2f input,
                                          float* weights, Vector2f* terms);
void ComputeBlend2DCartesianBandWeights(const Blend2dDataConstant& data, uint32_t count, Vector2f input,
                                        float* weights);
/// Dispatches on m_BlendType; y is ignored by 1D nodes.
void ComputeBlendNodeWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* weights,
                             float x, float y);

/// Whether a tree read from a file is safe to evaluate: nodes present, every
/// child index above its node and within the tree, no node with two parents
/// (or listed twice by one), blend events present for
/// every inner node, thresholds and positions one per child, pair arrays
/// child count squared, neighbour lists one per child with indices below the
/// child count.
bool ValidateBlendTree(const BlendTreeConstant& tree);
}  // namespace kelvora::animation
