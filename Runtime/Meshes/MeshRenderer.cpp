/*
 * Keeps a renderer tied to its mesh and joins lists of such renderers into batches where their
 * state allows. Change notices from the mesh and the transform only set flags, drop the pointer or
 * mark data as changed; the scaled copy is rebuilt later in GetMeshForRendering, which both Render
 * and RenderMultiple go through. RenderMultiple splits its items into runs: items with a static
 * batch index are gathered from one shared buffer, small meshes are transformed into a common
 * batch, and the rest are drawn singly. The free functions at the end draw sub-meshes for other
 * callers too.
 */
#include "Runtime/Meshes/MeshRenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"

namespace
{
constexpr int kHiddenObjectFlags = 13;
constexpr int kTransformScaleChanged = 8;
constexpr float kScaledMeshEpsilon = 1e-5f;

void OnTransformChangedHandler(Object& receiver, int, MessageData& data)
{
    static_cast<MeshRenderer&>(receiver).OnTransformChanged(data.GetInt());
}
void OnMeshBoundsHandler(Object& receiver, int, MessageData&)
{
    static_cast<MeshRenderer&>(receiver).OnMeshBoundsChanged();
}
void OnMeshDeleteHandler(Object& receiver, int, MessageData&)
{
    static_cast<MeshRenderer&>(receiver).OnMeshDeleted();
}
void OnMeshHandler(Object& receiver, int, MessageData&)
{
    static_cast<MeshRenderer&>(receiver).OnMeshChanged();
}

// The negated comparison makes a NaN element count as different, so such a matrix never matches
// and the copy is rebuilt. 1 and 1.000001 match; 1 and 1.001 do not.
bool MatricesClose(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) < kScaledMeshEpsilon))
            return false;
    return true;
}

void ApplyPropertyBlock(GfxDevice& device, const RendererPropertyBlock& block)
{
    std::vector<MaterialPropertyRecord> records;
    device.SetMaterialProperties(block.MakeDeviceView(records));
}

// Extra indices reserved for joining triangle strips; other topologies need none. The first strip
// of a run adds 1 and each later one 3, so strips of 10 and 7 indices count as 11 + 10 = 21.
uint32_t StripExtra(int topology, uint32_t base)
{
    return topology == kMeshTriangleStrip ? base : 0;
}
}  // namespace

void SetWorldMatrixOnDevice(const Matrix4x4f& matrix, int transformType)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetWorldMatrixAndType(matrix, transformType);
}

MeshRenderer::MeshRenderer(int memoryLabel) : Renderer(memoryLabel, kRendererMesh), m_MeshNode(this) {}

// The node is tied to this renderer, so it has to leave the mesh's user list before the object is
// gone.
MeshRenderer::~MeshRenderer()
{
    DeleteScaledMesh();
    m_MeshNode.RemoveFromList();
}

void MeshRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
    RegisterMessageHandler(kClassId, kOnDidModifyMeshBounds, &OnMeshBoundsHandler, 0);
    RegisterMessageHandler(kClassId, kOnDidModifyMeshDelete, &OnMeshDeleteHandler, 0);
    RegisterMessageHandler(kClassId, kOnDidModifyMesh, &OnMeshHandler, 0);
}

void MeshRenderer::FinishLoad(int mode)
{
    Renderer::FinishLoad(mode);
    UpdateCachedMesh();
}

void MeshRenderer::Deactivate(int mode)
{
    Renderer::Deactivate(mode);
    DeleteScaledMesh();
}

// A copy that already exists would still be returned by GetMeshForRendering once there are subset
// indices, so it is deleted whenever an index is set.
void MeshRenderer::SetSubsetIndex(int index, uint32_t value)
{
    Renderer::SetSubsetIndex(index, value);
    DeleteScaledMesh();
}

// Moves and rotations leave the copy alone, as it only has the scale baked in.
void MeshRenderer::OnTransformChanged(int changeMask)
{
    if ((changeMask & kTransformScaleChanged) != 0)
        m_ScaledMeshDirty = true;
    MarkTransformMoved();
}

void MeshRenderer::OnMeshBoundsChanged()
{
    MarkTransformDirty();
}

void MeshRenderer::OnMeshDeleted()
{
    m_CachedMesh = nullptr;
    QueueDataChanged();  // the static batch index follows the mesh
}

// Both flags are needed: m_ScaledMeshDirty gets past the early return in GetMeshForRendering, and
// m_MeshChanged forces a rebuild even when the scale matrix is the same as before.
void MeshRenderer::OnMeshChanged()
{
    m_MeshChanged = true;
    m_ScaledMeshDirty = true;
    MarkTransformDirty();
}

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.Dereference();
    if (mesh == m_CachedMesh)
        return;
    // Subset indices belong to the mesh being replaced. On the first resolve after loading nothing
    // is cached yet, so the loaded indices survive.
    if (m_CachedMesh != nullptr)
        ClearSubsetIndices();
    m_ScaledMeshDirty = true;
    m_MeshChanged = true;
    m_CachedMesh = mesh;
    QueueDataChanged();
    MarkTransformDirty();
    // The node leaves the old mesh's list before it joins the new one; without a new mesh it stays
    // unlinked.
    m_MeshNode.RemoveFromList();
    if (mesh != nullptr)
        mesh->AddObjectUser(m_MeshNode);
}

// Works in the mesh's own unscaled space, from the cached mesh and never the scaled copy. No
// subset indices means the whole mesh's box, one slot its sub-mesh's box, several slots the union
// over their sub-meshes.
void MeshRenderer::UpdateLocalAABB()
{
    AABB& local = m_TransformInfo.localAABB;
    if (m_CachedMesh == nullptr)
    {
        local = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    const std::vector<uint32_t>& subsets = GetSubsetIndices();
    if (subsets.empty())
    {
        local = m_CachedMesh->GetLocalAABB();
        return;
    }
    const int slots = GetMaterialCount();
    if (slots == 1)
    {
        const SubMesh* subMesh = GetClampedSubMesh(*m_CachedMesh, GetSubsetIndex(0));
        local = subMesh ? subMesh->localAABB : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f low(inf, inf, inf);
    Vector3f high(-inf, -inf, -inf);
    bool any = false;
    for (int i = 0; i < slots; ++i)
    {
        const SubMesh* subMesh = GetClampedSubMesh(*m_CachedMesh, GetSubsetIndex(i));
        if (subMesh == nullptr)
            continue;
        const AABB& box = subMesh->localAABB;
        low =
            Vector3f(std::min(low.x, box.m_Center.x - box.m_Extent.x), std::min(low.y, box.m_Center.y - box.m_Extent.y),
                     std::min(low.z, box.m_Center.z - box.m_Extent.z));
        high = Vector3f(std::max(high.x, box.m_Center.x + box.m_Extent.x),
                        std::max(high.y, box.m_Center.y + box.m_Extent.y),
                        std::max(high.z, box.m_Center.z + box.m_Extent.z));
        any = true;
    }
    // Without a slot (or a sub-mesh) the box is empty rather than infinite.
    if (!any)
    {
        local = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    // Back from corners to centre and half size: boxes spanning -1 to 1 and 3 to 5 on x give low
    // -1 and high 5, so centre 2 and extent 3.
    local = AABB(Vector3f((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f),
                 Vector3f((high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f, (high.z - low.z) * 0.5f));
}

// Checks the scale only when a flag asks for it and no subset indices are set. The result may be
// the hidden copy, so a caller must not keep it past a DeleteScaledMesh.
Mesh* MeshRenderer::GetMeshForRendering()
{
    if (m_CachedMesh == nullptr)
        return nullptr;
    if (!m_ScaledMeshDirty || !GetSubsetIndices().empty())
        return m_ScaledMesh ? m_ScaledMesh->mesh : m_CachedMesh;
    m_ScaledMeshDirty = false;
    Transform* transform = GetRenderTransform();
    Matrix4x4f world;
    Matrix4x4f scale;
    float uniformScale = 1.0f;
    const int type = transform ? transform->CalculateTransformMatrixAndScale(world, scale, uniformScale) : 0;
    // A missing transform gives type 0 and also lands here. A mesh without vertices has nothing to
    // bake a scale into.
    if ((type & kTransformNonUniformScale) == 0 || m_CachedMesh->GetVertexCount() == 0)
    {
        DeleteScaledMesh();
        m_MeshChanged = false;
        return m_CachedMesh;
    }
    // The dirty flag can rise although the scale ended up about the same; the existing copy then
    // still fits.
    if (m_ScaledMesh && MatricesClose(m_ScaledMesh->scaleMatrix, scale) && !m_MeshChanged)
        return m_ScaledMesh->mesh;
    if (!m_ScaledMesh)
    {
        auto record = std::make_unique<ScaledMesh>();
        record->mesh =
            static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        if (record->mesh == nullptr)
            return m_CachedMesh;
        record->mesh->Reset();
        record->mesh->FinishLoad(kFinishLoadMadeAtRunTime);
        record->mesh->SetHideFlags(kHiddenObjectFlags);
        m_ScaledMesh = std::move(record);
    }
    m_MeshChanged = false;
    m_ScaledMesh->scaleMatrix = scale;
    m_ScaledMesh->mesh->CopyTransformed(*m_CachedMesh, scale);
    return m_ScaledMesh->mesh;
}

// ScaledMesh holds a plain pointer, so the mesh object has to be destroyed explicitly before the
// record goes. With no copy the dirty flag is left as it was, so a pending check is not lost.
void MeshRenderer::DeleteScaledMesh()
{
    if (!m_ScaledMesh)
        return;
    DestroySingleObject(m_ScaledMesh->mesh);
    m_ScaledMesh.reset();
    m_ScaledMeshDirty = false;
}

void MeshRenderer::Render(int subsetIndex, const ChannelBindings& channels)
{
    Mesh* mesh = GetMeshForRendering();
    if (mesh == nullptr)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && GetCustomProperties() != nullptr)
        ApplyPropertyBlock(*device, *GetCustomProperties());
    DrawMeshSubMesh(channels, *mesh, subsetIndex);
}

// 0 means not statically batched. Otherwise the mesh's instance id is the key, so only renderers
// of the same mesh share one.
int MeshRenderer::GetStaticBatchIndex() const
{
    if (GetSubsetIndices().empty() || m_CachedMesh == nullptr)
        return 0;
    return m_CachedMesh->GetInstanceId();
}

int MeshRenderer::GetMeshSortID() const
{
    return m_CachedMesh ? int(m_CachedMesh->GetInternalMeshID()) : 0;
}

// --- Batches ---

bool CanDynamicBatchMesh(const Mesh& mesh, uint32_t channelMask, uint32_t vertexCount)
{
    // The product is the tighter limit from four channels up: 3 channels allow 300 vertices (900
    // pairs), 4 allow 225, 5 allow 180.
    return mesh.GetStreamCompression() == 0 && mesh.GetIndexBuffer().size() != 0 &&
           vertexCount <= kDynamicBatchMaxMeshVertices &&
           vertexCount * uint32_t(std::popcount(channelMask)) <= kDynamicBatchMaxMeshChannelVertices;
}

const SubMesh* GetClampedSubMesh(const Mesh& mesh, int index)
{
    const size_t count = mesh.GetSubMeshCount();
    if (count == 0)
        return nullptr;
    // Negative indices become 0 before the cast, which would otherwise turn -1 into a huge value:
    // of 3 sub-meshes, -1 gives the first and 7 the last.
    const size_t clamped = std::min(size_t(std::max(index, 0)), count - 1);
    return &mesh.GetSubMesh(clamped);
}

namespace
{
struct RunItem
{
    MeshRenderer* renderer = nullptr;
    Mesh* mesh = nullptr;
    VBO* vbo = nullptr;
};

RunItem Resolve(const BatchInstance& item, uint32_t needed)
{
    RunItem out;
    out.renderer = static_cast<MeshRenderer*>(item.renderer);
    if (out.renderer == nullptr)
        return out;
    out.mesh = out.renderer->GetMeshForRendering();
    if (out.mesh != nullptr)
        out.vbo = out.mesh->GetSharedVBO(needed);
    return out;
}

void DrawOneByOne(const BatchInstance* items, size_t begin, size_t end, const ChannelBindings& channels,
                  uint32_t needed, float inverseScale, const RendererPropertyBlock* block)
{
    GfxDevice& device = *GetGfxDevice();
    for (size_t i = begin; i < end; ++i)
    {
        RunItem run = Resolve(items[i], needed);
        if (run.mesh == nullptr || run.vbo == nullptr)
            continue;
        if (block != nullptr)
            ApplyPropertyBlock(device, *block);
        // Set per item, because an earlier run in the same call may have left the device's inverse
        // scale at 1.
        device.SetInverseScale(inverseScale);
        SetWorldMatrixOnDevice(items[i].matrix, items[i].transformType);
        DrawMeshVBOSubMesh(*run.vbo, *run.mesh, channels, items[i].subsetIndex);
    }
}
}  // namespace

// Items are taken in order and a run grows only over neighbours, so A, A, B, A with an unlike B
// gives three runs. The property block is read from the first item alone, so the caller has to
// pass items that share it.
void MeshRenderer::RenderMultiple(const BatchInstance* items, size_t count, const ChannelBindings& channels)
{
    GfxDevice* devicePointer = GetGfxDevice();
    if (devicePointer == nullptr || count == 0)
        return;
    GfxDevice& device = *devicePointer;
    const uint32_t needed = channels.GetSourceChannelMask();
    const float inverseScale = device.GetInverseScaleVector().w;
    const MeshRenderer* first = static_cast<const MeshRenderer*>(items[0].renderer);
    const RendererPropertyBlock* block = first ? first->GetCustomProperties() : nullptr;
    if (block != nullptr)
        ApplyPropertyBlock(device, *block);
    const BuildSettings* settings = GetBuildSettings();
    const bool dynamic = settings == nullptr || settings->IsDynamicBatchingEnabled();

    size_t i = 0;
    while (i < count)
    {
        RunItem head = Resolve(items[i], needed);
        if (head.mesh == nullptr || head.vbo == nullptr)
        {
            ++i;
            continue;
        }
        const SubMesh* subMesh = GetClampedSubMesh(*head.mesh, items[i].subsetIndex);
        if (subMesh == nullptr)
        {
            ++i;
            continue;
        }
        const uint32_t avail = head.mesh->GetUploadedChannels() & needed;
        const int key = head.renderer->GetStaticBatchIndex();
        const int topology = subMesh->topology;
        uint32_t indices = subMesh->indexCount + StripExtra(topology, 1);
        size_t end = i + 1;

        // Static run: items share the key, transform type, topology, buffer and uploaded channels,
        // so only index ranges need gathering and the vertices stay untouched. The dynamic
        // batching setting has no say here.
        if (key != 0)
        {
            for (; end < count; ++end)
            {
                const BatchInstance& next = items[end];
                if (next.transformType != items[i].transformType || next.renderer == nullptr)
                    break;
                RunItem run = Resolve(next, needed);
                if (run.renderer->GetStaticBatchIndex() != key || run.mesh == nullptr)
                    break;
                const SubMesh* other = GetClampedSubMesh(*run.mesh, next.subsetIndex);
                if (other == nullptr || other->topology != topology || run.vbo != head.vbo ||
                    (run.mesh->GetUploadedChannels() & needed) != avail)
                    break;
                const uint32_t more = other->indexCount + StripExtra(topology, 3);
                if (indices + more > kStaticBatchIndexLimit)
                    break;
                indices += more;
            }
            const IndexBufferData indexData = head.mesh->GetIndexBufferData();
            if (end - i >= 2 && indexData.indices != nullptr)
            {
                device.BeginDynamicBatching(channels, topology);
                for (size_t k = i; k < end; ++k)
                {
                    Mesh* mesh = static_cast<MeshRenderer*>(items[k].renderer)->GetMeshForRendering();
                    const SubMesh* sm = GetClampedSubMesh(*mesh, items[k].subsetIndex);
                    // firstByte is a byte offset into 16-bit indices, so 600 means index 300. The
                    // head's index data serves the whole run, because equal keys mean the same
                    // mesh.
                    device.DynamicBatchMesh(sm->firstVertex, sm->vertexCount,
                                            indexData.indices + sm->firstByte / sizeof(uint16_t), sm->indexCount);
                }
                device.EndDynamicBatching(head.vbo, items[i].matrix, items[i].transformType);
            }
            else
                DrawOneByOne(items, i, end, channels, needed, inverseScale, block);
            i = end;
            continue;
        }

        // The head must fit the limits by itself before a run is tried. Line strips are left out,
        // since joining two would draw a segment between them.
        if (!dynamic || !CanDynamicBatchMesh(*head.mesh, needed, subMesh->vertexCount) ||
            indices >= kDynamicBatchIndexLimit || topology == kMeshLineStrip)
        {
            DrawOneByOne(items, i, i + 1, channels, needed, inverseScale, block);
            ++i;
            continue;
        }
        uint32_t vertices = subMesh->vertexCount;
        for (; end < count; ++end)
        {
            const BatchInstance& next = items[end];
            if (next.transformType != items[i].transformType || next.renderer == nullptr)
                break;
            RunItem run = Resolve(next, needed);
            // An item with subset indices belongs to the static path, so it ends this run and
            // heads the next.
            if (!run.renderer->GetSubsetIndices().empty() || run.mesh == nullptr)
                break;
            const SubMesh* other = GetClampedSubMesh(*run.mesh, next.subsetIndex);
            if (other == nullptr || other->topology != topology ||
                !CanDynamicBatchMesh(*run.mesh, needed, other->vertexCount))
                break;
            const uint32_t more = other->indexCount + StripExtra(topology, 3);
            // The vertex total stays below 65536, within reach of 16-bit indices: 65300 + 236 ends
            // the run, 65300 + 235 does not. The index total may reach 32000 exactly.
            if (vertices + other->vertexCount >= kDynamicBatchVertexLimit || indices + more > kDynamicBatchIndexLimit)
                break;
            if (run.vbo == nullptr || (run.mesh->GetUploadedChannels() & needed) != avail)
                break;
            vertices += other->vertexCount;
            indices += more;
        }
        if (vertices == 0 || indices == 0)
        {
            i = end;
            continue;
        }
        // The device is asked only for runs of two or more; if it declines, the run is drawn item
        // by item.
        if (end - i == 1 || !device.BeginStaticBatching(channels, avail, vertices, indices, topology))
        {
            DrawOneByOne(items, i, end, channels, needed, inverseScale, block);
            i = end;
            continue;
        }
        for (size_t k = i; k < end; ++k)
        {
            // Resolve already brought the scaled copies up to date while the run was measured, so
            // the totals reserved above still hold.
            Mesh* mesh = static_cast<MeshRenderer*>(items[k].renderer)->GetMeshForRendering();
            const SubMesh* sm = GetClampedSubMesh(*mesh, items[k].subsetIndex);
            const VertexBufferData vertexData = mesh->GetVertexBufferData(avail);
            const IndexBufferData indexData = mesh->GetIndexBufferData();
            device.StaticBatchMeshTransformed(items[k].matrix, vertexData, sm->firstVertex, sm->vertexCount,
                                              indexData.indices + sm->firstByte / sizeof(uint16_t), sm->indexCount);
        }
        // The run shares one transform type, so the last item's stands for all. Each item's own
        // matrix went in with its vertices, so one inverse scale cannot serve them: it becomes 1,
        // and a uniform-scale type is replaced by the non-uniform one.
        int type = items[end - 1].transformType;
        if ((type & kTransformUniformScale) != 0)
            type = (type & ~(kTransformUniformScale | kTransformNonUniformScale)) | kTransformNonUniformScale;
        device.SetInverseScale(1.0f);
        device.EndStaticBatching(type);
        i = end;
    }
}

// --- Drawing helpers ---

void DrawMeshVBOSubMesh(VBO& vbo, const Mesh& mesh, const ChannelBindings& channels, int subMeshIndex)
{
    const SubMesh* subMesh = GetClampedSubMesh(mesh, subMeshIndex);
    if (subMesh == nullptr)
        return;
    vbo.DrawVBO(channels, subMesh->firstByte, subMesh->indexCount, subMesh->topology, subMesh->firstVertex,
                subMesh->vertexCount);
}

void DrawMeshSubMesh(const ChannelBindings& channels, Mesh& mesh, int subMeshIndex)
{
    if (VBO* vbo = mesh.GetSharedVBO(channels.GetSourceChannelMask()))
        DrawMeshVBOSubMesh(*vbo, mesh, channels, subMeshIndex);
}

// Both matrices are saved by value before anything changes. The view is replaced only when a
// current camera supplies one; otherwise the device's present view is used.
void DrawMeshWithMatrix(const ChannelBindings& channels, Mesh& mesh, const Matrix4x4f& matrix, int subMeshIndex,
                        int transformType)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    const Matrix4x4f savedView = device->GetViewMatrix();
    Matrix4x4f view;
    Pennaform::GrabPassServices* camera = Pennaform::GetGrabPassServices();
    if (camera != nullptr && camera->HasCurrentCamera() && camera->GetCameraWorldToCamera(view))
        device->SetViewMatrix(view);
    SetWorldMatrixOnDevice(matrix, transformType);
    // Only -1 means every sub-mesh; -2 is clamped to sub-mesh 0.
    if (subMeshIndex == -1)
    {
        for (size_t s = 0; s < mesh.GetSubMeshCount(); ++s)
            DrawMeshSubMesh(channels, mesh, int(s));
    }
    else
        DrawMeshSubMesh(channels, mesh, subMeshIndex);
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

void DrawMeshWithMatrixUniformScale(const ChannelBindings& channels, Mesh& mesh, const Matrix4x4f& matrix,
                                    int subMeshIndex)
{
    DrawMeshWithMatrix(channels, mesh, matrix, subMeshIndex, kTransformUniformScale);
}

void DrawMeshAt(const ChannelBindings& channels, Mesh& mesh, const Vector3f& position, const Quaternionf& rotation,
                int subMeshIndex)
{
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    // Position and rotation carry no scale, hence type 0.
    DrawMeshWithMatrix(channels, mesh, matrix, subMeshIndex, 0);
}
