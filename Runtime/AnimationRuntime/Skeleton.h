#pragma once
// Skeletons and skeleton poses: the read-only description of a transform
// hierarchy (one node per bone, parents before children, node 0 the root)
// and one xform per node, local (relative to the parent) or global
// (relative to the skeleton's root space). Poses convert between the two as
// a whole or along one chain, so that a limb can be refreshed alone.
#include <cstdint>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/AnimationRuntime/Memory/Float4Math.h"
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"

namespace kelvora::skeleton
{
struct Node
{
    int32_t m_ParentId = -1;  // -1 for the root
    int32_t m_AxesId = -1;    // into the skeleton's axes; -1 for none

    static const char* GetTypeString() { return "Node"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ParentId, "m_ParentId");
        transfer.Transfer(m_AxesId, "m_AxesId");
    }
};

/// Per-axis angle limits in radians (x, y, z used).
struct alignas(16) Limit
{
    math::float4 m_Min;
    math::float4 m_Max;

    static const char* GetTypeString() { return "Limit"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Min, "m_Min");
        transfer.Transfer(m_Max, "m_Max");
    }
};

/// The joint description that maps a rotation to muscle values.
struct alignas(16) Axes
{
    math::float4 m_PreQ{0, 0, 0, 1};
    math::float4 m_PostQ{0, 0, 0, 1};
    math::float4 m_Sgn{1, 1, 1, 1};
    Limit m_Limit;
    float m_Length = 1.0f;
    uint32_t m_Type = 0;

    static const char* GetTypeString() { return "Axes"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PreQ, "m_PreQ");
        transfer.Transfer(m_PostQ, "m_PostQ");
        transfer.Transfer(m_Sgn, "m_Sgn");
        transfer.Transfer(m_Limit, "m_Limit");
        transfer.Transfer(m_Length, "m_Length");
        transfer.Transfer(m_Type, "m_Type");
    }
};

struct Skeleton
{
    uint32_t m_Count = 0;  // of nodes, shared by m_Node and m_ID
    OffsetPtr<Node> m_Node;
    OffsetPtr<uint32_t> m_ID;  // the hash of each node's path; the root's is 0
    uint32_t m_AxesCount = 0;
    OffsetPtr<Axes> m_AxesArray;

    static const char* GetTypeString() { return "Skeleton"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (record_detail::kIsBlob<TransferFunction>)
        {
            // In place, one count serves both arrays, as in memory.
            transfer.Transfer(m_Count, "m_Count");
            transfer.TransferOffsetArray(m_Node, m_Count, "m_Node");
            transfer.TransferOffsetArray(m_ID, m_Count, "m_ID");
        }
        else
        {
            // The stored form keeps a count per array. Counts that disagree
            // leave the skeleton empty, which ValidateSkeleton refuses.
            uint32_t idCount = m_Count;
            TransferBlobArray(transfer, m_Count, m_Node, "m_Node");
            TransferBlobArray(transfer, idCount, m_ID, "m_ID");
            if constexpr (TransferFunction::kIsReading)
            {
                if (idCount != m_Count)
                {
                    m_Count = 0;
                    m_Node.Set(nullptr);
                    m_ID.Set(nullptr);
                }
            }
        }
        TransferBlobArray(transfer, m_AxesCount, m_AxesArray, "m_AxesArray");
    }
};

struct SkeletonPose
{
    uint32_t m_Count = 0;
    OffsetPtr<math::xform> m_X;

    static const char* GetTypeString() { return "SkeletonPose"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_Count, m_X, "m_X");
    }
};

/// A pose of the skeleton's node count, every transform the identity; null
/// when the allocator has none.
SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, memory::Allocator& allocator);
void DestroySkeletonPose(SkeletonPose* pose, memory::Allocator& allocator);

/// The first min(counts) transforms, index for index.
void SkeletonPoseCopy(const SkeletonPose& source, SkeletonPose& destination);
/// destination[indices[i]] = source[i] for i < count (indices outside the
/// destination are skipped).
void SkeletonPoseCopyIndexed(const SkeletonPose& source, SkeletonPose& destination, uint32_t count,
                             const int32_t* indices);

/// The first node whose id is id; -1 when none.
int32_t FindSkeletonNodeIndex(const Skeleton& skeleton, uint32_t id);
/// out[i] (one per node of from): the index of from's node i in to, or -1.
void SkeletonBuildIndexArray(int32_t* out, const Skeleton& from, const Skeleton& to);
/// out[k] (one per node of to): -1, then i for every node i of from with
/// indexArray[i] = k (a later i wins).
void SkeletonBuildReverseIndexArray(int32_t* out, const int32_t* indexArray, const Skeleton& from, const Skeleton& to);

/// global[0] = local[0]; global[i] = xformMul(global[parent], local[i]).
void SkeletonPoseComputeGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
/// The global transforms from node stop down to node index; stop's parent's
/// global transform must be current.
void SkeletonPoseComputeGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                    int32_t index, int32_t stop);
/// The same walk for rotations only.
void SkeletonPoseComputeGlobalQChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                     int32_t index, int32_t stop);
/// The local transforms from node index up to node stop, from the globals.
void SkeletonPoseComputeLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                   int32_t index, int32_t stop);
/// The same walk for rotations only.
void SkeletonPoseComputeLocalQChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                    int32_t index, int32_t stop);
/// The whole pose from global to local form.
void SkeletonPoseComputeLocal(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local);

// --- Reading avatar blobs ---

/// The element constructors of the blob readers: an empty pose (count 0,
/// null array), and n nodes cleared to 0 (null for 0 or no memory).
void ConstructEmptySkeletonPose(SkeletonPose& pose);
Node* NewClearedNodeArray(uint32_t count, memory::Allocator& allocator);

/// Whether a skeleton and its poses read from a file are safe to evaluate:
/// node 0 is the root, every other parent lies below its own index, axes ids
/// are -1 or within the axes array, the id count equals the node count, and
/// each pose given (null skips) holds exactly one transform per node.
bool ValidateSkeleton(const Skeleton& skeleton, const SkeletonPose* const* poses, uint32_t poseCount);
}  // namespace kelvora::skeleton
