/*
 * Creates, copies and checks skeleton poses, maps nodes between skeletons by id, and converts
 * poses between local (relative to the parent) and global transforms. The conversions come as
 * whole-pose passes and as chain versions that touch only the nodes from one index up to a stop
 * node. They rely on each parent being stored before its children with the root at index 0, which
 * ValidateSkeleton checks; they do not check it themselves.
 */
#include "Runtime/AnimationRuntime/Skeleton.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvora::skeleton
{
using math::lanes;
using math::xform;

// Uses two allocations, the record and its transforms, and returns either a complete pose or null.
// A skeleton without nodes gets a record with no transform array.
SkeletonPose* CreateSkeletonPose(const Skeleton& skeleton, memory::Allocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(SkeletonPose), alignof(SkeletonPose));
    if (!memory)
        return nullptr;
    SkeletonPose* pose = new (memory) SkeletonPose();
    if (skeleton.m_Count == 0)
        return pose;
    size_t bytes = 0;
    // A byte count that overflows is handled like a failed allocation, so a short array is never
    // used.
    void* transforms = __builtin_mul_overflow(size_t(skeleton.m_Count), sizeof(xform), &bytes)
                           ? nullptr
                           : allocator.Allocate(bytes, alignof(xform));
    if (!transforms)
    {
        // The record is already allocated here and would be lost to the caller if only null were
        // returned.
        allocator.Deallocate(pose);
        return nullptr;
    }
    xform* x = static_cast<xform*>(transforms);
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        new (x + i) xform();
    pose->m_Count = skeleton.m_Count;
    pose->m_X.Set(x);
    return pose;
}

void DestroySkeletonPose(SkeletonPose* pose, memory::Allocator& allocator)
{
    if (!pose)
        return;
    // The transforms go first because the pointer to them is stored inside the record.
    if (!pose->m_X.IsNull())
        allocator.Deallocate(pose->m_X.Get());
    allocator.Deallocate(pose);
}

void SkeletonPoseCopy(const SkeletonPose& source, SkeletonPose& destination)
{
    // With unequal counts only the common leading nodes are copied; the destination's remaining
    // nodes keep their values.
    const uint32_t n = std::min(source.m_Count, destination.m_Count);
    if (n)
        std::memcpy(static_cast<void*>(destination.m_X.Get()), source.m_X.Get(), n * sizeof(xform));
}

// Scatters: source node i lands in destination node indices[i]. With indices {2, -1, 0}, node 0
// goes to 2, node 1 is skipped and node 2 goes to 0. If two entries name the same target, the
// later one wins.
void SkeletonPoseCopyIndexed(const SkeletonPose& source, SkeletonPose& destination, uint32_t count,
                             const int32_t* indices)
{
    const uint32_t n = std::min(count, source.m_Count);
    const xform* from = source.m_X.Get();
    xform* to = destination.m_X.Get();
    for (uint32_t i = 0; i < n; ++i)
        if (indices[i] >= 0 && uint32_t(indices[i]) < destination.m_Count)
            to[indices[i]] = from[i];
}

// Linear search that returns the first match, or -1 if the id is absent or there is no id array.
int32_t FindSkeletonNodeIndex(const Skeleton& skeleton, uint32_t id)
{
    const uint32_t* ids = skeleton.m_ID.Get();
    for (uint32_t i = 0; ids && i < skeleton.m_Count; ++i)
        if (ids[i] == id)
            return int32_t(i);
    return -1;
}

// Needs room for from.m_Count entries in out. The result has the form SkeletonPoseCopyIndexed
// takes to carry a pose of from over to to, with -1 for nodes that have no counterpart.
void SkeletonBuildIndexArray(int32_t* out, const Skeleton& from, const Skeleton& to)
{
    const uint32_t* ids = from.m_ID.Get();
    for (uint32_t i = 0; i < from.m_Count; ++i)
        out[i] = FindSkeletonNodeIndex(to, ids[i]);
}

void SkeletonBuildReverseIndexArray(int32_t* out, const int32_t* indexArray, const Skeleton& from, const Skeleton& to)
{
    // Nodes of to that nothing maps onto must read -1, so all are preset. For indexArray {1, -1,
    // 0} and three nodes in to, out becomes {2, 0, -1}.
    for (uint32_t k = 0; k < to.m_Count; ++k)
        out[k] = -1;
    for (uint32_t i = 0; i < from.m_Count; ++i)
        if (indexArray[i] >= 0 && uint32_t(indexArray[i]) < to.m_Count)
            out[indexArray[i]] = int32_t(i);
}

void SkeletonPoseComputeGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global)
{
    const uint32_t n = std::min({skeleton.m_Count, local.m_Count, global.m_Count});
    if (n == 0)
        return;
    const Node* nodes = skeleton.m_Node.Get();
    const xform* l = local.m_X.Get();
    xform* g = global.m_X.Get();
    g[0] = l[0];
    // Ascending order makes each parent's global transform final before a child multiplies by it.
    for (uint32_t i = 1; i < n; ++i)
        g[i] = math::xformMul(g[nodes[i].m_ParentId], l[i]);
}

void SkeletonPoseComputeLocal(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local)
{
    const uint32_t n = std::min({skeleton.m_Count, local.m_Count, global.m_Count});
    if (n == 0)
        return;
    const Node* nodes = skeleton.m_Node.Get();
    const xform* g = global.m_X.Get();
    xform* l = local.m_X.Get();
    // Child first, so a pose may be converted in place.
    for (uint32_t i = n - 1; i > 0; --i)
        l[i] = math::xformInvMul(g[nodes[i].m_ParentId], g[i]);
    l[0] = g[0];
}

// Recurses up to stop, or to the root if stop is not met, then multiplies on the way back down so
// that parents are done first. The stop node is itself recomputed from its parent's global
// transform, which must already be current.
void SkeletonPoseComputeGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                    int32_t index, int32_t stop)
{
    const Node* nodes = skeleton.m_Node.Get();
    const int32_t parent = nodes[index].m_ParentId;
    if (parent < 0)
    {
        global.m_X.Get()[index] = local.m_X.Get()[index];
        return;
    }
    if (index != stop)
        SkeletonPoseComputeGlobalChain(skeleton, local, global, parent, stop);
    global.m_X.Get()[index] = math::xformMul(global.m_X.Get()[parent], local.m_X.Get()[index]);
}

// Same walk as SkeletonPoseComputeGlobalChain, but only rotations are written; global translations
// and scales keep their old values.
void SkeletonPoseComputeGlobalQChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global,
                                     int32_t index, int32_t stop)
{
    const Node* nodes = skeleton.m_Node.Get();
    const int32_t parent = nodes[index].m_ParentId;
    math::float4& q = global.m_X.Get()[index].q;
    if (parent < 0)
    {
        q = local.m_X.Get()[index].q;
        return;
    }
    if (index != stop)
        SkeletonPoseComputeGlobalQChain(skeleton, local, global, parent, stop);
    q = math::store(math::normalize4(math::quatMul(math::load(global.m_X.Get()[parent].q),
                                                   math::load(local.m_X.Get()[index].q))));
}

// Walks upwards without recursion, since each local transform needs only the node's own global and
// its parent's. The stop node is converted too, so its parent's global must be valid.
void SkeletonPoseComputeLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                   int32_t index, int32_t stop)
{
    const Node* nodes = skeleton.m_Node.Get();
    const xform* g = global.m_X.Get();
    xform* l = local.m_X.Get();
    for (;;)
    {
        const int32_t parent = nodes[index].m_ParentId;
        if (parent < 0)
        {
            l[index] = g[index];
            return;
        }
        l[index] = math::xformInvMul(g[parent], g[index]);
        if (index == stop)
            return;
        index = parent;
    }
}

void SkeletonPoseComputeLocalQChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local,
                                    int32_t index, int32_t stop)
{
    const Node* nodes = skeleton.m_Node.Get();
    const xform* g = global.m_X.Get();
    xform* l = local.m_X.Get();
    for (;;)
    {
        const int32_t parent = nodes[index].m_ParentId;
        if (parent < 0)
        {
            l[index].q = g[index].q;
            return;
        }
        // The conjugate equals the inverse only up to a length factor, which the normalization
        // removes.
        l[index].q = math::store(
            math::normalize4(math::quatMul(math::quatConj(math::load(g[parent].q)), math::load(g[index].q))));
        if (index == stop)
            return;
        index = parent;
    }
}

// Frees nothing, so transforms the pose still owns must be released beforehand.
void ConstructEmptySkeletonPose(SkeletonPose& pose)
{
    pose.m_Count = 0;
    pose.m_X.Set(nullptr);
}

// All bytes are zero, so parent and axes ids read 0 rather than -1; the caller must fill them in,
// with -1 as node 0's parent, before ValidateSkeleton can accept the skeleton.
Node* NewClearedNodeArray(uint32_t count, memory::Allocator& allocator)
{
    size_t bytes = 0;
    if (count == 0 || __builtin_mul_overflow(size_t(count), sizeof(Node), &bytes))
        return nullptr;
    void* memory = allocator.Allocate(bytes, alignof(Node));
    if (memory)
        std::memset(memory, 0, bytes);
    return static_cast<Node*>(memory);
}

bool ValidateSkeleton(const Skeleton& skeleton, const SkeletonPose* const* poses, uint32_t poseCount)
{
    const Node* nodes = skeleton.m_Node.Get();
    if (skeleton.m_Count == 0 || !nodes || skeleton.m_ID.IsNull())
        return false;
    // Count and array must agree: either both are empty or both are present.
    if ((skeleton.m_AxesCount == 0) != skeleton.m_AxesArray.IsNull())
        return false;
    if (nodes[0].m_ParentId != -1)
        return false;
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
    {
        // A parent index below the node's own rules out cycles, so the chain walks end at the
        // root, and it makes the single ascending pass of SkeletonPoseComputeGlobal sufficient.
        if (i > 0 && (nodes[i].m_ParentId < 0 || uint32_t(nodes[i].m_ParentId) >= i))
            return false;
        if (nodes[i].m_AxesId != -1 &&
            (nodes[i].m_AxesId < 0 || uint32_t(nodes[i].m_AxesId) >= skeleton.m_AxesCount))
            return false;
    }
    // Null poses are allowed and skipped; the others must match the node count exactly.
    for (uint32_t p = 0; p < poseCount; ++p)
        if (poses[p] && (poses[p]->m_Count != skeleton.m_Count || poses[p]->m_X.IsNull()))
            return false;
    return true;
}
}  // namespace kelvora::skeleton
