/*
 * Finds the ParticleSystem beside each renderer, counts the particles it must draw and hands them
 * to RenderParticles, either alone or packed with other renderers into one shared vertex chunk.
 * Render is the single path; RenderBatch splits a run of renderers into groups and DrawGroup
 * submits each. Both finish the particle jobs before counting, because the chunk size and write
 * offsets depend on counts that no longer change. Bounds, counts and rotation axes all go through
 * VisitDrawnSystems, so they cover the same set of systems. For mesh mode, RebuildMeshCache turns
 * the stored mesh references into raw pointers and triangle lists, and OnMeshDeleted drops those
 * pointers again.
 */
#include "Runtime/Particles/ParticleSystemRenderer.h"

#include <algorithm>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/TriangleStrips.h"
#include "Runtime/Particles/ParticleGeometry.h"
#include "Runtime/Particles/ParticleRendererWalk.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"

namespace
{
void OnDidModifyMeshDeleteHandler(Object& receiver, int, MessageData& data)
{
    // The cast to ParticleSystemRenderer relies on InitializeClass registering this handler under
    // this class's own id.
    if (Mesh* mesh = data.GetPointer<Mesh>())
        static_cast<ParticleSystemRenderer&>(receiver).OnMeshDeleted(*mesh);
}

bool IsParticleRendererBatchable(BaseRenderer& renderer)
{
    auto* particles = dynamic_cast<ParticleSystemRenderer*>(&renderer);
    // Mesh mode is refused because DrawGroup's shared chunk holds four-vertex quads. A renderer of
    // another type is not judged here and passes.
    return particles == nullptr || particles->GetRenderMode() != kParticleRenderMesh;
}

void GetTransformPositionAndRotation(Vorna::GameObject* gameObject, Vector3f& outPosition, Quaternionf& outRotation)
{
    // The transform's scale is left out on purpose; a missing game object or transform counts as
    // the origin without rotation.
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    if (transform != nullptr)
    {
        transform->GetPositionAndRotation(outPosition, outRotation);
        return;
    }
    outPosition = Vector3f(0.0f, 0.0f, 0.0f);
    outRotation = Quaternionf::Identity();
}

/// One batched group: items [first, end) holding total particles.
void DrawGroup(const BatchInstance* items, size_t first, size_t end, size_t total, const ChannelBindings& channels)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || total == 0)
        return;
    // Only the first item's property block is applied, and it holds for the whole group, so items
    // with differing blocks must not share one.
    Renderer* lead = items[first].renderer;
    if (const RendererPropertyBlock* block = lead ? lead->GetCustomProperties() : nullptr)
    {
        std::vector<MaterialPropertyRecord> records;
        device->SetMaterialProperties(block->MakeDeviceView(records));
    }
    const Matrix4x4f savedView = device->GetViewMatrix();
    DynamicVBO* vbo = device->GetDynamicVBO();
    uint8_t* chunk = nullptr;
    // Above the limit chunk stays null, and RenderParticles is then called without a destination.
    // RenderBatch passes such a total only for a single oversized renderer.
    if (total <= ParticleSystemRenderer::kMaxParticlesPerChunk)
    {
        void* vertices = nullptr;
        // Four vertices are reserved for each particle and no indices: 100 particles take 400
        // vertices. If the chunk cannot be had, the group is dropped for this draw.
        if (vbo == nullptr ||
            !vbo->GetChunk(kParticleQuadChannelMask, uint32_t(4 * total), 0, kDynamicQuads, &vertices, nullptr) ||
            vertices == nullptr)
            return;
        chunk = static_cast<uint8_t*>(vertices);
    }
    size_t written = 0;
    for (size_t i = first; i < end; ++i)
    {
        auto* renderer = dynamic_cast<ParticleSystemRenderer*>(items[i].renderer);
        Vorna::GameObject* gameObject = renderer ? renderer->GetGameObject() : nullptr;
        ParticleSystem* system = gameObject ? FindParticleSystem(*gameObject) : nullptr;
        // Skipped items are harmless to the layout, since RenderBatch added nothing to total for
        // them.
        if (system == nullptr)
            continue;
        size_t count = 0;
        ParticleSystemRenderer::CountParticles(count, *system, true);
        if (count == 0)
            continue;
        // A group never holds more than it counted: the jobs are done.
        count = chunk ? std::min(count, total - written) : count;
        // Each renderer writes straight after the one before. With items of 100 and 50 particles,
        // the second starts at vertex 400, which is 400 * kParticleQuadVertexBytes bytes into the
        // chunk.
        RenderParticles(*system, *renderer, channels,
                        chunk ? chunk + 4 * written * kParticleQuadVertexBytes : nullptr, count);
        written += count;
    }
    if (chunk == nullptr)
        return;
    vbo->ReleaseChunk(uint32_t(4 * total), 0);
    Matrix4x4f identity;
    identity.SetIdentity();
    // The shared chunk is drawn under an identity view matrix, so its vertices must already have
    // the view transform applied. The saved matrix goes back afterwards for whatever is drawn
    // next.
    device->SetViewMatrix(identity);
    vbo->DrawChunk(channels);
    // A group of one item reports 0 batched items, because nothing was merged. Three items with
    // 100 particles in total report 200, 400 and 3.
    const int batched = int(end - first);
    device->AddBatchingStats(int(total * 2), int(total * 4), batched >= 2 ? batched : 0);
    device->SetViewMatrix(savedView);
}
}  // namespace

ParticleSystem* FindParticleSystem(Vorna::GameObject& gameObject)
{
    return Vorna::QueryComponent<ParticleSystem>(gameObject);
}

ParticleSystemRenderer* FindParticleSystemRenderer(Vorna::GameObject& gameObject)
{
    return Vorna::QueryComponent<ParticleSystemRenderer>(gameObject);
}

// Each slot has a link node of its own, so the renderer can be in four meshes' user lists at once,
// or in one mesh's list several times.
ParticleSystemRenderer::ParticleSystemRenderer(int memoryLabel)
    : Renderer(memoryLabel, kRendererParticleSystem),
      m_MeshLinks{Mesh::ObjectUserNode(this), Mesh::ObjectUserNode(this), Mesh::ObjectUserNode(this),
                  Mesh::ObjectUserNode(this)},
      m_CachedTriangles{dynamic_array<uint16_t>(kMemDynamicArray), dynamic_array<uint16_t>(kMemDynamicArray),
                        dynamic_array<uint16_t>(kMemDynamicArray), dynamic_array<uint16_t>(kMemDynamicArray)}
{
    // Not in the renderer scene until a particle system is found.
    SetSceneAllowed(false);
}

ParticleSystemRenderer::~ParticleSystemRenderer()
{
    // A node left in a mesh's list would point into freed memory once the renderer is gone.
    for (Mesh::ObjectUserNode& link : m_MeshLinks)
        link.RemoveFromList();
}

// --- Object model ---

void ParticleSystemRenderer::Reset()
{
    Renderer::Reset();
    // Only the settings return to their defaults; the mesh references, the cache and the bounds
    // keep their values.
    m_Settings = ParticleRendererSettings();
}

void ParticleSystemRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    // NaN fails both comparisons and takes the lower bound.
    if (!(m_Settings.maxParticleSize > 0.0f))
        m_Settings.maxParticleSize = 0.0f;
    if (!(m_Settings.normalDirection >= 0.0f))
        m_Settings.normalDirection = 0.0f;
    else if (m_Settings.normalDirection > 1.0f)
        m_Settings.normalDirection = 1.0f;
}

void ParticleSystemRenderer::FinishLoad(int mode)
{
    Renderer::FinishLoad(mode);
    // Transfer carries only the mesh references, so the pointers and triangle lists have to be
    // derived from them after loading.
    RebuildMeshCache();
}

template <class TransferFunction>
void ParticleSystemRenderer::Transfer(TransferFunction& transfer)
{
    // Reading, writing, remapping and the type tree all run through this one template, which keeps
    // their field order the same. Moving a line changes the stored layout. The bounds and the mesh
    // cache are not stored.
    Renderer::Transfer(transfer);
    // The sort mode is stored after the floats although it is declared
    // before them.
    transfer.Transfer(m_Settings.renderMode, "m_RenderMode");
    transfer.Transfer(m_Settings.maxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(m_Settings.cameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_Settings.velocityScale, "m_VelocityScale");
    transfer.Transfer(m_Settings.lengthScale, "m_LengthScale");
    transfer.Transfer(m_Settings.sortingFudge, "m_SortingFudge");
    transfer.Transfer(m_Settings.normalDirection, "m_NormalDirection");
    transfer.Transfer(m_Settings.sortMode, "m_SortMode");
    transfer.Transfer(m_Meshes[0], "m_Mesh");
    transfer.Transfer(m_Meshes[1], "m_Mesh1");
    transfer.Transfer(m_Meshes[2], "m_Mesh2");
    transfer.Transfer(m_Meshes[3], "m_Mesh3");
}

void ParticleSystemRenderer::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void ParticleSystemRenderer::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void ParticleSystemRenderer::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void ParticleSystemRenderer::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Renderer ---

void ParticleSystemRenderer::BecameVisible()
{
    Renderer::BecameVisible();
    Vorna::GameObject* gameObject = GetGameObject();
    // A renderer without a particle system is a valid state, and then nobody is told.
    if (ParticleSystem* system = gameObject ? FindParticleSystem(*gameObject) : nullptr)
        system->OnRendererBecameVisible();
}

void ParticleSystemRenderer::BecameInvisible()
{
    Renderer::BecameInvisible();
    Vorna::GameObject* gameObject = GetGameObject();
    if (ParticleSystem* system = gameObject ? FindParticleSystem(*gameObject) : nullptr)
        system->OnRendererBecameInvisible();
}

void ParticleSystemRenderer::UpdateLocalAABB()
{
    // The box is taken as last stored by SetLocalBounds; no particles are visited here.
    m_TransformInfo.localAABB = m_Bounds;
}

void ParticleSystemRenderer::UpdateTransformInfo()
{
    TransformInfo& info = m_TransformInfo;
    Transform* transform = GetRenderTransform();
    if (transform != nullptr)
        info.transformType = transform->CalculateTransformMatrix(info.worldMatrix);
    else
    {
        info.transformType = 0;
        info.worldMatrix.SetIdentity();
    }
    info.invScale = 1.0f;
    UpdateLocalAABB();
    // This box does not come from worldMatrix: under a transform scaled by 2, an unrotated box of
    // extent 1 keeps extent 1. It reads m_Bounds directly, as UpdateLocalAABB does.
    info.worldAABB = GetWorldBounds();
}

void ParticleSystemRenderer::UpdateSceneRegistration()
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr && FindParticleSystem(*gameObject) != nullptr)
    {
        // The constructor closed this gate, so it must be opened before the base class registers
        // the renderer below.
        SetSceneAllowed(true);
        SetBoundsDirty();
    }
    else
    {
        UnlinkPending();
    }
    Renderer::UpdateSceneRegistration();
}

AABB ParticleSystemRenderer::GetWorldBounds()
{
    Vector3f position;
    Quaternionf rotation;
    GetTransformPositionAndRotation(GetGameObject(), position, rotation);
    AABB world;
    TransformAABBByPositionRotation(m_Bounds, position, rotation, world);
    return world;
}

void ParticleSystemRenderer::SetLocalBounds(const AABB& bounds)
{
    // GetWorldBounds sees the new box at once, while the boxes in m_TransformInfo stay as they
    // were until UpdateTransformInfo runs.
    m_Bounds = bounds;
    LinkPending();
}

void ParticleSystemRenderer::CollectBounds(ParticleSystem& system, MinMaxAABB& bounds, bool isRoot)
{
    Vector3f rendererPosition;
    Quaternionf rendererRotation;
    GetTransformPositionAndRotation(GetGameObject(), rendererPosition, rendererRotation);
    // A top system that moves with its transform is already in this renderer's space and is left
    // alone; a box in world space needs only the inverse step. Example without rotation: the
    // renderer is at x = 2 and a local descendant at x = 5 with its box centred on x = 1. The
    // centre goes to 6 in the world, then to 4 in the renderer's space.
    VisitDrawnSystems(system, isRoot, [&](ParticleSystem& drawn, bool top) {
        const MinMaxAABB& particles = drawn.GetState().bounds;
        AABB box(particles);
        // Every box ends in this renderer's local space: a descendant's
        // local box goes through the world first, as its transform places it.
        const bool local = drawn.GetSettings().moveWithTransform;
        if (local && !top)
        {
            Vector3f position;
            Quaternionf rotation;
            GetTransformPositionAndRotation(drawn.GetGameObject(), position, rotation);
            AABB world;
            TransformAABBByPositionRotation(box, position, rotation, world);
            box = world;
        }
        if (!local || !top)
        {
            AABB inRenderer;
            InverseTransformAABB(box, rendererPosition, rendererRotation, inRenderer);
            box = inRenderer;
        }
        const MinMaxAABB corners(box);
        // The top box overwrites bounds, so a caller passing isRoot as true need not initialise
        // it. With false, boxes are only added, and bounds must already hold a valid value.
        if (top)
        {
            bounds = corners;
            return;
        }
        bounds.Encapsulate(corners.m_Min);
        bounds.Encapsulate(corners.m_Max);
    });
}

// --- The walk ---

void ParticleSystemRenderer::CountParticles(size_t& count, ParticleSystem& system, bool isRoot)
{
    // The count is added to and not reset, so callers start it at zero.
    VisitDrawnSystems(system, isRoot, [&count](ParticleSystem& drawn, bool) { count += drawn.GetParticleCount(); });
}

void ParticleSystemRenderer::EnableRotationAxes(ParticleSystem& system, bool isRoot)
{
    VisitDrawnSystems(system, isRoot, [](ParticleSystem& drawn, bool) {
        // The two buffers are tested separately, so one that already has the axis is not enabled a
        // second time.
        if (!drawn.GetParticles().HasRotationAxis())
            drawn.GetParticles().EnableRotationAxis();
        if (!drawn.GetStagingParticles().HasRotationAxis())
            drawn.GetStagingParticles().EnableRotationAxis();
    });
}

// --- Drawing ---

void ParticleSystemRenderer::Render(int, const ChannelBindings& channels)
{
    // The jobs write the particles that are counted and drawn below, so they must end first.
    ParticleSystem::SyncJobs();
    Vorna::GameObject* gameObject = GetGameObject();
    ParticleSystem* system = gameObject ? FindParticleSystem(*gameObject) : nullptr;
    RenderManager* manager = GetRenderManagerPtr();
    if (system == nullptr || manager == nullptr || manager->GetCurrentCamera() == nullptr)
        return;
    size_t count = 0;
    CountParticles(count, *system, true);
    if (count == 0)
        return;
    // With no destination given, RenderParticles has to provide the vertex memory itself, whatever
    // the count.
    RenderParticles(*system, *this, channels, nullptr, count);
}

void ParticleSystemRenderer::RenderBatch(const BatchInstance* items, size_t count, const ChannelBindings& channels)
{
    // DrawGroup counts every item again and relies on getting the same numbers, so no job may
    // still be running.
    ParticleSystem::SyncJobs();
    size_t groupStart = 0;
    size_t total = 0;
    for (size_t i = 0; i < count;)
    {
        auto* renderer = dynamic_cast<ParticleSystemRenderer*>(items[i].renderer);
        Vorna::GameObject* gameObject = renderer ? renderer->GetGameObject() : nullptr;
        ParticleSystem* system = gameObject ? FindParticleSystem(*gameObject) : nullptr;
        if (system == nullptr)
        {
            ++i;
            continue;
        }
        size_t particles = 0;
        CountParticles(particles, *system, true);
        // With counts of 3000, 2000 and 1000, the first two make 5000. The third would make 6000,
        // above 5333, so items 0 and 1 are drawn and the third opens a new group, drawn after the
        // loop.
        if (total + particles <= kMaxParticlesPerChunk)
        {
            total += particles;
            ++i;
            continue;
        }
        if (total > 0)
        {
            // This item starts the next group and is counted again there.
            DrawGroup(items, groupStart, i, total, channels);
            groupStart = i;
            total = 0;
            continue;
        }
        // Nothing is pending here, so this renderer alone exceeds the limit. Items between
        // groupStart and i have no particles or no system, and DrawGroup passes over them.
        DrawGroup(items, groupStart, i + 1, particles, channels);
        groupStart = ++i;
    }
    if (total > 0)
        DrawGroup(items, groupStart, count, total, channels);
}

// --- Mesh cache ---

void ParticleSystemRenderer::RebuildMeshCache()
{
    // Usable meshes are packed to the front: with m_Mesh empty, m_Mesh1 usable, m_Mesh2 of two
    // sub-meshes and m_Mesh3 usable, slots 0 and 1 are filled. As slot never exceeds k, clearing
    // entry k cannot wipe a slot already filled. SetMesh only stores a reference, so a new mesh
    // shows up here after the next rebuild.
    int slot = 0;
    for (int k = 0; k < kMaxMeshes; ++k)
    {
        m_CachedMeshes[k] = nullptr;
        m_MeshLinks[k].RemoveFromList();
        Mesh* mesh = m_Meshes[k].Dereference();
        if (mesh == nullptr)
            continue;
        if (mesh->GetSubMeshCount() != 1)
        {
            m_CachedTriangles[k].ResizeUninitialized(0);
            continue;
        }
        const SubMesh& subMesh = mesh->GetSubMesh(0);
        const uint16_t* indices = mesh->GetSubMeshIndexPointer(0);
        // An index range past the buffer is damaged data: nothing to draw.
        const size_t available =
            indices ? (mesh->GetIndexBuffer().size() - subMesh.firstByte) / sizeof(uint16_t) : 0;
        const size_t n = std::min<size_t>(subMesh.indexCount, available);
        dynamic_array<uint16_t>& triangles = m_CachedTriangles[slot];
        if (indices != nullptr && subMesh.topology == kMeshTriangles)
        {
            triangles.ResizeUninitialized(n);
            std::copy(indices, indices + n, triangles.data());
        }
        else if (indices != nullptr && subMesh.topology == kMeshTriangleStrip)
        {
            // The list is sized before StripToTriangles writes into it, three indices per
            // triangle: a plain strip of 5 indices gives 3 triangles and 9 indices.
            triangles.ResizeUninitialized(3 * CountStripTriangles(indices, n));
            StripToTriangles(indices, n, triangles.data());
        }
        else
        {
            // A mesh of another topology, or without indices, still takes a slot, but with an
            // empty triangle list.
            triangles.ResizeUninitialized(0);
        }
        // This pointer does not keep the mesh alive; OnMeshDeleted must clear it when the mesh
        // goes.
        m_CachedMeshes[slot] = mesh;
        mesh->AddObjectUser(m_MeshLinks[slot]);
        ++slot;
    }
}

void ParticleSystemRenderer::OnMeshDeleted(Mesh& mesh)
{
    // The loop runs on after a match because the same mesh may fill several slots. The triangle
    // lists stay, so a slot counts as empty by its null mesh, not by its list.
    for (int k = 0; k < kMaxMeshes; ++k)
        if (m_CachedMeshes[k] == &mesh)
        {
            m_CachedMeshes[k] = nullptr;
            m_MeshLinks[k].RemoveFromList();
        }
}

void ParticleSystemRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassId, kOnDidModifyMeshDelete, &OnDidModifyMeshDeleteHandler, Mesh::kClassId);
    BatchRendererHooks& hooks = GetBatchRendererHooks();
    // These hooks are shared globals: the batch renderer reaches RenderBatch and the mesh-mode
    // test through them.
    hooks.renderParticleRun = &ParticleSystemRenderer::RenderBatch;
    hooks.isParticleBatchable = &IsParticleRendererBatchable;
}

void ParticleSystemRenderer::CleanupClass()
{
    BatchRendererHooks& hooks = GetBatchRendererHooks();
    // A hook is cleared only while it still points here, so an entry installed by someone else
    // survives.
    if (hooks.renderParticleRun == &ParticleSystemRenderer::RenderBatch)
        hooks.renderParticleRun = nullptr;
    if (hooks.isParticleBatchable == &IsParticleRendererBatchable)
        hooks.isParticleBatchable = nullptr;
}

// Transfer's body is defined in this source file and not in the header, so its instantiations
// belong here.
VORNA_INSTANTIATE_TRANSFER(ParticleSystemRenderer);
