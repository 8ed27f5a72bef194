/*
 * Stores the registered renderers as nodes in parallel arrays, where a handle is an index, so each
 * insertion, move and removal has to touch all of the arrays alike. Moved renderers go on a dirty
 * list whose refresh is put off until ProcessDirtyNodes. With occlusion data the first nodes are
 * its objects in object order, and their slots are emptied rather than filled by other nodes. Per
 * frame, NotifyInvisible ages the visibility bytes first, then each camera's results are marked by
 * NotifyVisible. Removals asked for under the lock are queued and replayed by EndCameraRender.
 */
#include "Runtime/Camera/CullingScene.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/SceneSettings.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/Renderer.h"

namespace
{
std::unique_ptr<CullingScene> s_Scene;

// The notices compare the whole byte, not single bits. Exactly 1 is newly seen and not yet told, 5
// is told already this frame, 3 was also seen in the frame before, and exactly 2 was seen then but
// not since.
enum VisibilityBits : uint8_t
{
    kVisibleThisFrame = 1,
    kVisibleLastFrame = 2,
    kBecameVisibleSent = 4,
};

// Multiplying by a byte value repeats it in all eight bytes; shifted left by 7 it is the top bit
// of each byte.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

/// Whether one of the eight bytes at bytes equals value.
bool AnyByteIs(const uint8_t* bytes, uint8_t value)
{
    // The copy allows any address, and NotifyInvisible does pass positions that are not multiples
    // of eight.
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    // Looking for 2, a byte of 2 becomes 0, and subtracting 1 borrows into its top bit; a byte of
    // 3 becomes 1 and leaves that bit clear. A borrow can flag a higher byte wrongly, but only
    // above a true match, so the yes or no stays exact.
    const uint64_t matches = word ^ (kEveryByte * value);
    // A zero byte of matches is a byte equal to value.
    return ((matches - kEveryByte) & ~matches & (kEveryByte << 7)) != 0;
}

/// Every scene node's renderer is a Renderer component: only they register.
void TellHandle(BaseRenderer* renderer, SceneHandle handle)
{
    if (renderer)
        static_cast<Renderer*>(renderer)->SetSceneHandle(handle);
}
}  // namespace

int CullingScene::AddRenderer(Renderer& renderer)
{
    // Growing the arrays could move them while a locked pass is still reading them.
    if (m_Lock > 0)
        return kInvalidSceneHandle;
    const AABB bounds = renderer.GetWorldAABB();
    SceneNode node;
    node.renderer = &renderer;
    node.layer = renderer.GetLayer();
    m_Nodes.push_back(node);
    m_Bounds.push_back(bounds);
    m_TransformInfos.push_back(renderer.GetTransformInfo());
    m_QueueData.emplace_back();
    m_Visibility.push_back(0);
    m_Dirty.push_back(0);
    const SceneHandle handle = SceneHandle(m_Nodes.size()) - 1;
    // Comes after the pushes, since it checks the handle against the node count and reads the
    // renderer from the node.
    RefreshQueueData(handle, BaseRenderer::GetLightmapIndexGeneration());
    return handle;
}

void CullingScene::RefreshQueueData(SceneHandle handle, uint32_t lightmapGeneration)
{
    if (!IsValid(handle))
        return;
    SceneQueueData& record = m_QueueData[size_t(handle)];
    const BaseRenderer* renderer = m_Nodes[size_t(handle)].renderer;
    // Resetting first means that an empty slot, or a renderer without materials, keeps nothing of
    // the earlier record.
    record = SceneQueueData();
    if (renderer == nullptr)
        return;
    record.renderer = renderer;
    record.lightmapGeneration = lightmapGeneration;
    record.lightmapIndex = renderer->GetLightmapIndex();
    record.sortingKey = renderer->GetSortingKey();
    record.sortingFudge = renderer->GetSortingFudge();
    record.staticBatchIndex = renderer->GetStaticBatchIndex();
    const int materialCount = renderer->GetMaterialCount();
    // With several materials only the marker is stored, so materialId and subsetIndex hold real
    // values for exactly one material.
    if (materialCount > 1)
        record.materialCount = kSceneQueueManyMaterials;
    else if (materialCount == 1)
    {
        record.materialCount = 1;
        record.materialId = renderer->GetMaterial(0).GetInstanceId();
        record.subsetIndex = uint16_t(renderer->GetSubsetIndex(0));
    }
}

void CullingScene::RefreshNodeQueueData(int handle)
{
    RefreshQueueData(handle, BaseRenderer::GetLightmapIndexGeneration());
}

BaseRenderer* CullingScene::Remove(SceneHandle handle)
{
    if (!IsValid(handle))
    {
        LogError(kSceneHandleInvalidMessage);
        return nullptr;
    }
    SceneNode& node = m_Nodes[size_t(handle)];
    BaseRenderer* removed = node.renderer;
    // Nothing moves under the lock: the node keeps its renderer and its index, and only the flag
    // tells culling to pass over it.
    if (m_Lock > 0)
    {
        m_PendingRemovals.push_back(handle);
        node.pendingRemoval = 1;
        return removed;
    }
    // Node i has to stay object i, so moving the last node in here would break the static list's
    // numbering.
    if (handle < m_OcclusionObjectCount)
    {
        // Occlusion-data slots keep their place; the slot goes empty.
        m_Visibility[size_t(handle)] = 0;
        node.renderer = nullptr;
        node.dirty = 0;
        m_QueueData[size_t(handle)] = SceneQueueData();
        m_Dirty[size_t(handle)] = 0;
        return removed;
    }
    const size_t last = m_Nodes.size() - 1;
    if (size_t(handle) != last && m_Nodes[last].renderer != nullptr)
    {
        // node is a reference to the freed slot, so from here on it reads as the node that moved
        // in.
        node = m_Nodes[last];
        m_Bounds[size_t(handle)] = m_Bounds[last];
        m_TransformInfos[size_t(handle)] = m_TransformInfos[last];
        m_QueueData[size_t(handle)] = m_QueueData[last];
        // The whole byte moves: its history decides the notices still due.
        m_Visibility[size_t(handle)] = m_Visibility[last];
        m_Dirty[size_t(handle)] = m_Dirty[last];
        // The dirty list still names the old index. With 10 nodes and handle 3 removed, a dirty
        // node 9 is now node 3; entry 9 fails the range check or finds a clear flag, so 3 has to
        // be listed.
        if (node.dirty)
            m_DirtyList.push_back(handle);
        TellHandle(node.renderer, handle);
    }
    m_Nodes.pop_back();
    m_Bounds.pop_back();
    m_TransformInfos.pop_back();
    m_QueueData.pop_back();
    m_Visibility.pop_back();
    m_Dirty.pop_back();
    return removed;
}

bool CullingScene::IsNodeDirty(int handle)
{
    return IsValid(handle) && m_Dirty[size_t(handle)] != 0;
}

void CullingScene::MarkNodeDirty(int handle)
{
    // The flag keeps a node that moves many times before the next refresh from being listed each
    // time.
    if (!IsValid(handle) || m_Dirty[size_t(handle)])
        return;
    // Two copies of the flag exist, one in the node and one packed, and they are changed together.
    m_Dirty[size_t(handle)] = 1;
    m_Nodes[size_t(handle)].dirty = 1;
    m_DirtyList.push_back(handle);
}

void CullingScene::SetNodeBounds(int handle, const AABB& worldBounds)
{
    if (!IsValid(handle))
        return;
    m_Bounds[size_t(handle)] = worldBounds;
    // The renderer sets its bounds right after refreshing them.
    if (const BaseRenderer* renderer = m_Nodes[size_t(handle)].renderer)
        m_TransformInfos[size_t(handle)] = renderer->GetTransformInfo();
}

void CullingScene::ClearNodeDirty(int handle)
{
    if (IsValid(handle))
    {
        // The dirty list keeps its entry; ProcessDirtyNodes skips it because the packed flag is
        // clear.
        m_Nodes[size_t(handle)].dirty = 0;
        m_Dirty[size_t(handle)] = 0;
    }
}

void CullingScene::SetNodeNeedsWillRenderObject(int handle, uint8_t value)
{
    if (IsValid(handle))
        m_Nodes[size_t(handle)].needsWillRender = value ? 1 : 0;
}

void CullingScene::SetNodeLayer(int handle, int layer)
{
    if (IsValid(handle))
        m_Nodes[size_t(handle)].layer = layer;
}

void CullingScene::SetNodeLOD(int handle, int lodGroupIndex, uint32_t lodMask)
{
    if (!IsValid(handle))
        return;
    m_Nodes[size_t(handle)].lodGroupIndex = lodGroupIndex;
    m_Nodes[size_t(handle)].lodLevelBits = lodMask;
}

void CullingScene::GetLODGroupIndexAndMask(LODGroup& group, Renderer& renderer, int& outIndex, uint32_t& outMask)
{
    group.GetLODGroupIndexAndMask(renderer, outIndex, outMask);
}

void CullingScene::RemoveFromLODGroup(LODGroup& group, Renderer& renderer)
{
    // The node's own group index and level bits are left alone here; SetNodeLOD is what changes
    // them.
    group.RemoveRenderer(renderer);
}

void CullingScene::ProcessDirtyNodes()
{
    // The renderers lie apart in memory. A renderer eight entries ahead is
    // asked for; four ahead, with its fields at hand, its transform is:
    // each wait then covers several renderers.
    constexpr size_t kFieldsAhead = 8;
    constexpr size_t kLinksAhead = 4;
    const size_t count = m_DirtyList.size();
    auto prefetch = [&](size_t at, int stage) {
        if (at >= count)
            return;
        const SceneHandle ahead = m_DirtyList[at];
        // The same tests as in the main loop, so entries it will skip cost no prefetch.
        if (IsValid(ahead) && m_Dirty[size_t(ahead)])
            if (const BaseRenderer* renderer = m_Nodes[size_t(ahead)].renderer)
            {
                static_cast<const Renderer*>(renderer)->PrefetchTransformInfoUpdate(stage);
                // The node's copies are written once the renderer is done.
                if (stage == 0)
                {
                    // The start, the byte 64 further on and the last byte together reach each
                    // cache line of a record that spans up to three; the argument 1 asks for the
                    // lines for writing.
                    const char* info = reinterpret_cast<const char*>(&m_TransformInfos[size_t(ahead)]);
                    __builtin_prefetch(info, 1);
                    __builtin_prefetch(info + 64, 1);
                    __builtin_prefetch(info + sizeof(TransformInfo) - 1, 1);
                    __builtin_prefetch(&m_Bounds[size_t(ahead)], 1);
                }
            }
    };
    for (size_t i = 0; i < count; ++i)
    {
        prefetch(i + kFieldsAhead, 0);
        prefetch(i + kLinksAhead, 1);
        const SceneHandle handle = m_DirtyList[i];
        if (!IsValid(handle))
            continue;
        SceneNode& node = m_Nodes[size_t(handle)];
        // Entries outlive their reason: the flag may have been cleared by ClearNodeDirty, or by an
        // earlier entry for the same node.
        if (!m_Dirty[size_t(handle)])
            continue;
        if (node.renderer)
        {
            m_Bounds[size_t(handle)] = node.renderer->GetWorldAABB();
            m_TransformInfos[size_t(handle)] = node.renderer->GetTransformInfo();
        }
        node.dirty = 0;
        m_Dirty[size_t(handle)] = 0;
    }
    m_DirtyList.clear();
}

void CullingScene::BeginCameraRender()
{
    if (!m_NeedsRebuild)
        return;
    // The rebuild itself uses ClearOcclusionData, which does not raise this flag, so one
    // invalidation leads to one rebuild.
    m_NeedsRebuild = 0;
    RebuildWithOcclusionData();
}

void CullingScene::AppendEmptyNode()
{
    // Without a renderer the node is only a placeholder that keeps the numbering of the occlusion
    // objects; the caller gives it its object index.
    m_Nodes.push_back(SceneNode());
    m_Bounds.push_back(AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)));
    m_TransformInfos.push_back(TransformInfo());
    m_QueueData.emplace_back();
    m_Visibility.push_back(0);
    m_Dirty.push_back(0);
}

void CullingScene::SwapNodes(size_t a, size_t b)
{
    std::swap(m_Nodes[a], m_Nodes[b]);
    std::swap(m_Bounds[a], m_Bounds[b]);
    std::swap(m_TransformInfos[a], m_TransformInfos[b]);
    std::swap(m_QueueData[a], m_QueueData[b]);
    std::swap(m_Visibility[a], m_Visibility[b]);
    std::swap(m_Dirty[a], m_Dirty[b]);
    // Told after the swap, so each renderer learns the slot it now occupies; an empty node has
    // nobody to tell.
    TellHandle(m_Nodes[a].renderer, SceneHandle(a));
    TellHandle(m_Nodes[b].renderer, SceneHandle(b));
}

void CullingScene::ClearOcclusionData()
{
    m_OcclusionTome = nullptr;
    m_OcclusionAux = 0;
    m_OcclusionQuery.reset();
    m_GateStates.clear();
    m_GatePortals.clear();
    m_OcclusionObjectCount = 0;
    for (SceneNode& node : m_Nodes)
        node.occlusionObjectIndex = -1;
    for (size_t i = 0; i < m_Nodes.size();)
    {
        // The index advances only past a filled node, because the node swapped in may be empty
        // too. From A, empty, B, empty: slot 1 first receives the other empty node, then B, and A,
        // B remain.
        if (m_Nodes[i].renderer != nullptr)
        {
            ++i;
            continue;
        }
        // The last node fills the hole (or goes when it is the hole).
        const size_t last = m_Nodes.size() - 1;
        if (i != last)
            SwapNodes(i, last);
        m_Nodes.pop_back();
        m_Bounds.pop_back();
        m_TransformInfos.pop_back();
        m_QueueData.pop_back();
        m_Visibility.pop_back();
        m_Dirty.pop_back();
    }
}

void CullingScene::InvalidateOcclusionData()
{
    // The nodes are compacted at once, while the new order waits for BeginCameraRender.
    ClearOcclusionData();
    m_NeedsRebuild = 1;
}

void CullingScene::RebuildWithOcclusionData()
{
    // The dirty list holds indices, so it is worked off before the nodes below change places.
    ProcessDirtyNodes();
    ClearOcclusionData();
    const SceneSettings* settings = GetSceneSettings();
    if (settings == nullptr || (settings->GetOcclusionTome() == nullptr && settings->GetOcclusionAux() == 0))
        return;
    const Occlusion::Tome& tome = *settings->GetOcclusionTome();
    const auto& objects = settings->GetPVSObjects();
    const int objectCount = Occlusion::GetObjectCount(tome);
    for (int i = 0; i < objectCount; ++i)
    {
        const int32_t user = Occlusion::GetObjectUserIndex(tome, i);
        // A slot equal to the node count means that no node was found yet; it is also the index
        // the appended empty node will get.
        size_t slot = m_Nodes.size();
        if (user >= 0 && size_t(user) < objects.size())
            if (Renderer* renderer = objects[size_t(user)].Dereference())
            {
                const SceneHandle handle = renderer->GetSceneHandle();
                // The node must really hold this renderer and not be claimed yet. When two objects
                // name the same renderer, the first takes its node and the second gets an empty
                // one.
                if (IsValid(handle) && m_Nodes[size_t(handle)].renderer == renderer &&
                    m_Nodes[size_t(handle)].occlusionObjectIndex == -1)
                    slot = size_t(handle);
            }
        if (slot == m_Nodes.size())
            AppendEmptyNode();
        m_Nodes[slot].occlusionObjectIndex = i;
    }
    // Each swap brings one node to its final slot, and the object indices are distinct, so the
    // inner loop ends. With object indices -1, 0, 1 the pass swaps slots 1 and 0, then 2 and 1,
    // giving 0, 1, -1. Nodes that are no objects end up behind.
    for (size_t i = 0; i < m_Nodes.size(); ++i)
        for (int32_t p = m_Nodes[i].occlusionObjectIndex; p != -1 && size_t(p) != i;
             p = m_Nodes[i].occlusionObjectIndex)
            SwapNodes(i, size_t(p));
    // From here on Remove empties these slots in place, and dynamic indices count from this node.
    m_OcclusionObjectCount = objectCount;
    m_OcclusionTome = &tome;
    m_OcclusionAux = settings->GetOcclusionAux();
    m_OcclusionQuery = std::make_unique<Occlusion::Query>(tome);
    const auto& portals = settings->GetPVSPortals();
    const int gateCount = Occlusion::GetGateCount(tome);
    if (gateCount == 0 || portals.empty())
        return;
    m_GateStates.assign(Occlusion::GetGateStateSize(tome), 0);
    m_GatePortals.assign(size_t(gateCount), 0);
    for (int g = 0; g < gateCount; ++g)
    {
        // Gate user indices continue after the renderers: with 100 objects, index 103 is portal 3.
        // The signed 64-bit difference turns an index below 100 negative, so that gate is skipped.
        const int64_t u = int64_t(Occlusion::GetGateUserIndex(tome, g)) - int64_t(objects.size());
        if (u < 0 || u >= int64_t(portals.size()))
            continue;
        if (OcclusionPortal* portal = FindOcclusionPortal(portals[size_t(u)].GetInstanceId()))
        {
            portal->SetGateIndex(g);
            m_GatePortals[size_t(g)] = portal->GetInstanceId();
        }
    }
    // The bits are filled from the portals before the query is given them; until then each gate
    // reads as closed.
    UpdateGateStates();
    m_OcclusionQuery->SetGateStates(m_GateStates.data());
}

void CullingScene::UpdateGateStates()
{
    for (size_t g = 0; g < m_GatePortals.size(); ++g)
    {
        // Portals are looked up by id on every update, so one that no longer exists counts as
        // closed instead of leaving a stale pointer.
        OcclusionPortal* portal = FindOcclusionPortal(m_GatePortals[g]);
        const bool open = portal != nullptr && portal->IsOpen();
        // One bit per gate, lowest bit first: gate 10 is bit 2 of byte 1. The bits change in
        // place, so the array does not move.
        if (open)
            m_GateStates[g >> 3] |= uint8_t(1u << (g & 7));
        else
            m_GateStates[g >> 3] &= uint8_t(~(1u << (g & 7)));
    }
}

void CullingScene::EndCameraRender()
{
    if (m_PendingRemovals.empty())
        return;
    std::vector<SceneHandle> pending;
    // Remove appends to the member list if the scene is still locked, so the loop walks its own
    // copy and such handles simply wait again.
    pending.swap(m_PendingRemovals);
    std::sort(pending.begin(), pending.end());
    // A removal moves the last node down, which would spoil higher handles still waiting. With 10
    // nodes and handles 2 and 9, removing 9 first leaves 2 valid; the other way round node 9 would
    // already sit in slot 2.
    for (size_t i = pending.size(); i-- > 0;)
        Remove(pending[i]);
}

void CullingScene::NotifyVisible(const CullResults& results)
{
    // The byte stores could alias the lists' fields and the scene's own:
    // those are read once, before them.
    uint8_t* visibility = m_Visibility.data();
    const IndexList& statics = results.visibleIndices[kStaticRenderers];
    const int32_t* staticIndices = statics.indices;
    for (int i = 0, count = statics.size; i < count; ++i)
        visibility[size_t(staticIndices[i])] |= kVisibleThisFrame;
    const IndexList& dynamics = results.visibleIndices[kDynamicRenderers];
    // Dynamic indices count from the first node behind the occlusion objects: with 100 of those,
    // index 5 is node 105.
    uint8_t* dynamicVisibility = visibility + m_OcclusionObjectCount;
    const int32_t* dynamicIndices = dynamics.indices;
    for (int i = 0, count = dynamics.size; i < count; ++i)
        dynamicVisibility[size_t(dynamicIndices[i])] |= kVisibleThisFrame;

    // Under the lock a Remove made by a handler is only queued and AddRenderer is refused, so
    // indices hold for the whole pass. The lock is a counter and may already be held by the
    // caller.
    Lock(true);
    // Indexed: a became-visible handler may only defer removals, but the
    // arrays are re-read every step all the same. Eight bytes none of which
    // is due a notice are passed over at once, a run of them in one go (no
    // handler runs meanwhile).
    for (size_t i = 0; i < m_Visibility.size(); ++i)
    {
        // Tested only at multiples of eight, and skipping keeps to them; a tail shorter than eight
        // is checked byte by byte.
        if ((i & 7) == 0)
        {
            const uint8_t* bytes = m_Visibility.data();
            const size_t size = m_Visibility.size();
            while (i + 8 <= size && !AnyByteIs(bytes + i, kVisibleThisFrame))
                i += 8;
            if (i >= size)
                break;
        }
        if (m_Visibility[i] != kVisibleThisFrame)
            continue;
        if (BaseRenderer* renderer = m_Nodes[i].renderer)
            renderer->BecameVisible();
        // Turns 1 into 5, so a second camera seeing the node in the same frame does not send the
        // notice again.
        m_Visibility[i] |= kBecameVisibleSent;
    }
    Lock(false);
}

void CullingScene::NotifyInvisible()
{
    // Removals deferred by a camera outside the on-screen bracket (an
    // off-screen camera) are carried out here, before their renderers can
    // be gone.
    if (m_Lock == 0)
        EndCameraRender();
    // Eight bytes at a time where none of them is due a became-invisible:
    // each byte keeps only its this-frame bit, moved into the last-frame
    // bit. A handler may remove nodes: the size is read again every step.
    for (size_t i = 0; i < m_Visibility.size();)
    {
        if (i + 8 <= m_Visibility.size() && !AnyByteIs(&m_Visibility[i], kVisibleLastFrame))
        {
            uint64_t word;
            std::memcpy(&word, &m_Visibility[i], sizeof word);
            // Masking before the shift keeps bits from crossing into the neighbouring byte. Bytes
            // 5 and 3 both become 2, and 0 stays 0.
            word = (word & kEveryByte * kVisibleThisFrame) << 1;
            std::memcpy(&m_Visibility[i], &word, sizeof word);
            i += 8;
            continue;
        }
        // Ageing below turns this 2 into 0, so the notice goes out once and not again in the next
        // frame.
        if (m_Visibility[i] == kVisibleLastFrame)
            if (BaseRenderer* renderer = m_Nodes[i].renderer)
                renderer->BecameInvisible();
        if (i < m_Visibility.size())
            m_Visibility[i] = uint8_t((m_Visibility[i] & kVisibleThisFrame) << 1);
        ++i;
    }
}

CullingScene* GetCullingScene()
{
    return s_Scene.get();
}

void InitializeCullingScene()
{
    // A repeated call keeps the existing scene with its nodes and only installs it again.
    if (!s_Scene)
        s_Scene = std::make_unique<CullingScene>();
    SetRendererScene(s_Scene.get());
}

void CleanupCullingScene()
{
    // Uninstalled before it is destroyed, so the renderers are not left with a dangling scene; a
    // different installed scene is not touched.
    if (GetRendererScene() == s_Scene.get())
        SetRendererScene(nullptr);
    s_Scene.reset();
}
