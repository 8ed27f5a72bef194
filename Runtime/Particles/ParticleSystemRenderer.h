#pragma once
// ParticleSystemRenderer (class 199): the renderer that draws the particles
// of the ParticleSystem on its game object, together with those of every
// descendant system that has no renderer of its own (typically its
// sub-emitters), in one draw. It holds the render settings, keeps the
// triangle lists of up to four meshes ready for mesh mode, and keeps the
// local-space bounds the particle update computes for it. The geometry is
// built by RenderParticles (ParticleGeometry.h).
//
// It is drawn directly through Render, or in groups through the batch
// renderer (RenderBatch, installed as the batch renderer's particle run).
// Main thread only; both draw entries wait for the particle jobs first.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"

class ParticleSystem;
struct BatchInstance;
struct MinMaxAABB;

/// Render modes ("m_RenderMode").
enum ParticleRenderMode : int32_t
{
    kParticleRenderBillboard = 0,
    kParticleRenderStretched = 1,
    kParticleRenderHorizontal = 2,
    kParticleRenderVertical = 3,
    kParticleRenderMesh = 4,
};

/// Sort modes ("m_SortMode"): the order of particles inside one draw.
enum ParticleSortMode : int32_t
{
    kParticleSortNone = 0,
    kParticleSortByDepth = 1,      // farthest first
    kParticleSortYoungestFirst = 2,
    kParticleSortOldestFirst = 3,
};

/// The stored settings the geometry reads.
struct ParticleRendererSettings
{
    int32_t renderMode = kParticleRenderBillboard;  // "m_RenderMode"; above 4 draws nothing
    int32_t sortMode = kParticleSortNone;           // "m_SortMode"; outside 1..3 sorts nothing
    float maxParticleSize = 0.5f;      // "m_MaxParticleSize": largest quad as a fraction of the view's width, >= 0
    float cameraVelocityScale = 0.0f;  // "m_CameraVelocityScale": stretched mode
    float velocityScale = 0.0f;        // "m_VelocityScale": stretch length per unit of speed
    float lengthScale = 2.0f;          // "m_LengthScale": stretch length per unit of size
    float sortingFudge = 0.0f;         // "m_SortingFudge": subtracted from the queue's sort distance
    float normalDirection = 1.0f;      // "m_NormalDirection": 0 corner directions .. 1 facing direction
};

class ParticleSystemRenderer : public Renderer
{
    VORNA_OBJECT_CLASS(ParticleSystemRenderer, 199)
public:
    static constexpr int kMaxMeshes = 4;
    /// Particles of one quad chunk (21332 vertices), also the batched
    /// group's limit.
    static constexpr size_t kMaxParticlesPerChunk = 5333;

    explicit ParticleSystemRenderer(int memoryLabel);
    /// Unlinks the mesh links from the meshes' user lists.
    ~ParticleSystemRenderer() override;

    // --- Object model ---
    void Reset() override;
    /// "m_MaxParticleSize" to 0 unless above 0; "m_NormalDirection" into 0..1.
    void CheckConsistency() override;
    /// Renderer's, then the mesh cache is rebuilt.
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Renderer ---
    /// Renderer's, then the particle system is told (it may cull itself).
    void BecameVisible() override;
    void BecameInvisible() override;
    void UpdateLocalAABB() override;
    /// The world box is the stored box moved by the transform's position and
    /// rotation: particles are simulated without the transform's scale.
    void UpdateTransformInfo() override;
    /// Opens the rendering gate while the game object has a ParticleSystem,
    /// else only leaves the pending list; then Renderer's registration.
    void UpdateSceneRegistration() override;
    /// The direct draw; the sub-set index is not used.
    void Render(int subsetIndex, const ChannelBindings& channels) override;
    float GetSortingFudge() const override { return m_Settings.sortingFudge; }

    // --- Bounds ---
    const AABB& GetLocalBounds() const { return m_Bounds; }
    /// The stored box moved by the transform's world position and rotation.
    AABB GetWorldBounds();
    /// Stores the box (local space) and queues a scene update.
    void SetLocalBounds(const AABB& bounds);
    /// The union of the particle bounds of system and its renderer-less
    /// descendants, each brought into this renderer's local space; isRoot
    /// replaces the box with the top system's box first.
    void CollectBounds(ParticleSystem& system, MinMaxAABB& bounds, bool isRoot);

    // --- The descendant walk ---
    /// Adds the particle counts of system and its renderer-less descendants.
    static void CountParticles(size_t& count, ParticleSystem& system, bool isRoot);
    /// The rotation axis on in both buffers of system and its descendants.
    static void EnableRotationAxes(ParticleSystem& system, bool isRoot);

    /// The batch renderer's run of two or more particle renderers: groups of
    /// at most kMaxParticlesPerChunk particles, each one chunk and one draw;
    /// a renderer with more is drawn alone in chunks of its own.
    static void RenderBatch(const BatchInstance* items, size_t count, const ChannelBindings& channels);

    // --- Settings ---
    ParticleRendererSettings& GetSettings() { return m_Settings; }
    const ParticleRendererSettings& GetSettings() const { return m_Settings; }
    int GetRenderMode() const { return m_Settings.renderMode; }
    void SetRenderMode(int mode) { m_Settings.renderMode = mode; }
    PPtr<Mesh> GetMesh(int index) const { return m_Meshes[index]; }
    void SetMesh(int index, PPtr<Mesh> mesh) { m_Meshes[index] = mesh; }

    // --- Mesh cache ---
    /// Resolves the four references into packed slots of usable meshes.
    void RebuildMeshCache();
    /// Clears every slot holding mesh; the others keep their places.
    void OnMeshDeleted(Mesh& mesh);
    /// Null for an empty slot.
    Mesh* GetCachedMesh(int slot) const { return m_CachedMeshes[slot]; }
    std::span<const uint16_t> GetCachedTriangles(int slot) const
    {
        return {m_CachedTriangles[slot].data(), m_CachedTriangles[slot].size()};
    }

    /// The message handler and the batch renderer's two particle entries.
    static void InitializeClass();
    static void CleanupClass();

private:
    ParticleRendererSettings m_Settings;
    Mesh* m_CachedMeshes[kMaxMeshes] = {};
    Mesh::ObjectUserNode m_MeshLinks[kMaxMeshes];
    dynamic_array<uint16_t> m_CachedTriangles[kMaxMeshes];
    PPtr<Mesh> m_Meshes[kMaxMeshes];  // "m_Mesh", "m_Mesh1", "m_Mesh2", "m_Mesh3"
    AABB m_Bounds{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};  // local space
};

/// The ParticleSystem on the game object (class 198 or derived), or null.
ParticleSystem* FindParticleSystem(Vorna::GameObject& gameObject);
/// The ParticleSystemRenderer on the game object (or derived), or null.
ParticleSystemRenderer* FindParticleSystemRenderer(Vorna::GameObject& gameObject);
