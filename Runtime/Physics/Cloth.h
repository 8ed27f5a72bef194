#pragma once
// Cloth (class id 183, abstract): the base of the two cloth components. It
// owns one kit cloth built from a mesh, the receive buffers the kit writes
// the simulated vertices, indices and tear data into, the shared settings,
// and the external and random accelerations.
//
// The mesh's equal positions are welded into the simulated vertices; a mesh
// whose duplicated vertices differ in uv, uv1 or colour has seams: it keeps
// a vertex map (source vertex to simulated vertex) and separate render
// buffers, and the renderer draws those. Without seams the renderer draws
// the simulation buffers themselves.
//
// The cloth is paused while its suspend count is non-zero: disabling adds
// one reason, an invisible renderer another.
//
// Main thread only, except a skinned cloth's write-back, which runs inside
// its secondary scene's job.
#include <cstdint>

#include "Kits/Physics/PhysicsCloth.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourListNode.h"

class Mesh;
class MemoryStream;
struct ClassBinding;

/// The generator shared by every cloth: xorshift128, re-seeded at start-up
/// and after each level load.
struct ClothRandom
{
    uint32_t x, y, z, w;
};
/// The seed words (seed 1 expanded by x <- 1812433253 x + 1).
void SeedClothRandom();
/// A number in [0, 1): the low 23 bits of the next word times 2^-23.
float NextClothRandom();
ClothRandom& GetClothRandomState();

class Cloth : public Behaviour
{
    VORNA_OBJECT_CLASS(Cloth, 183)
public:
    explicit Cloth(int memoryLabel);
    /// Releases the kit cloth.
    ~Cloth() override;

    void FinishLoad(int mode) override;
    void Reset() override;
    void Deactivate(int mode) override;
    void FixedUpdate() override;
    void SetEnabled(bool value) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Pausing ---
    /// One more (true) or one fewer (false) reason to pause.
    void SetSuspended(bool suspended);
    int GetSuspendCount() const { return m_SuspendCount; }
    bool IsPaused() const { return m_Paused; }
    virtual void PauseSimulation();
    virtual void ResumeSimulation();

    // --- Kit cloth ---
    virtual void ProcessMeshChanges();
    virtual void Create() = 0;
    virtual void Cleanup();
    PhysicsCloth GetKitCloth() const { return m_KitCloth; }
    bool HasKitCloth() const;
    PhysicsScene GetKitScene() const { return m_KitScene; }
    Mesh* GetMesh() const;
    PPtr<Mesh> GetMeshReference() const { return m_Mesh; }

    // --- Settings (range-corrected, with the messages) ---
    void SetBendingStiffness(float value);
    float GetBendingStiffness() const { return m_BendingStiffness; }
    void SetStretchingStiffness(float value);
    float GetStretchingStiffness() const { return m_StretchingStiffness; }
    void SetDamping(float value);
    float GetDamping() const { return m_Damping; }
    void SetThickness(float value);
    float GetThickness() const { return m_Thickness; }
    void SetUseGravity(bool value);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetSelfCollision(bool value);
    bool GetSelfCollision() const { return m_SelfCollision; }
    void SetExternalAcceleration(const Vector3f& value) { m_ExternalAcceleration = value; }
    const Vector3f& GetExternalAcceleration() const { return m_ExternalAcceleration; }
    void SetRandomAcceleration(const Vector3f& value) { m_RandomAcceleration = value; }
    const Vector3f& GetRandomAcceleration() const { return m_RandomAcceleration; }
    bool IsWakeNeeded() const { return m_WakeNeeded; }

    // --- Buffers (the renderer and the write-back read them) ---
    uint32_t GetSimulatedVertexCount() const { return m_SimulatedVertexCount; }
    uint32_t GetKitVertexCount() const { return m_KitVertexCount; }
    void ClearKitVertexCount() { m_KitVertexCount = 0; }
    uint32_t GetRenderVertexCount() const { return m_RenderVertexCount; }
    uint32_t GetProcessedIndexCount() const { return m_ProcessedIndexCount; }
    uint32_t GetKitIndexCount() const { return m_KitIndexCount; }
    uint32_t GetRenderIndexCount() const { return m_RenderIndexCount; }
    uint32_t GetKitParentCount() const { return m_KitParentCount; }
    const dynamic_array<Vector3f>& GetPositions() const { return m_Positions; }
    const dynamic_array<Vector3f>& GetNormals() const { return m_Normals; }
    const dynamic_array<uint16_t>& GetIndices() const { return m_Indices; }
    const dynamic_array<Vector3f>& GetCurrentPositions() const { return *m_CurrentPositions; }
    const dynamic_array<Vector3f>& GetCurrentNormals() const { return *m_CurrentNormals; }
    const dynamic_array<uint16_t>& GetCurrentIndices() const { return *m_CurrentIndices; }
    bool RendersFromSimulationBuffers() const { return m_CurrentPositions == &m_Positions; }
    const dynamic_array<uint16_t>& GetVertexMap() const { return m_VertexMap; }
    const dynamic_array<uint16_t>& GetParentIndices() const { return m_ParentIndices; }
    const dynamic_array<Vector4f>& GetTangents() const { return m_Tangents; }
    const dynamic_array<Vector2f>& GetUV() const { return m_UV; }
    const dynamic_array<Vector2f>& GetUV1() const { return m_UV1; }
    dynamic_array<ColorRGBA32>& GetColors() { return m_Colors; }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

    /// Welds the mesh into the simulation buffers, finds seams, sizes the
    /// buffers for `multiple` times the vertices (room for tearing) and
    /// fills the render buffers; false when the mesh gives no collision data.
    bool SetupMeshData(bool toWorld, bool skinned, int multiple);
    void SetupMeshBuffers(PhysicsMeshData& outData);
    /// The cooked kit mesh; null (with "Failed cooking cloth") on failure.
    PhysicsClothMesh CookClothMesh(bool tearable);
    /// The shared part of every kit descriptor; false when cooking failed.
    bool SetupClothDesc(PhysicsClothDesc& desc, bool tearable);
    /// The kit flags with `flag` set or cleared.
    void SetKitFlag(uint32_t flag, bool value);

    // Serialized
    PPtr<Mesh> m_Mesh;
    float m_BendingStiffness = 0;        // "m_BendingStiffness", [0, 1]
    float m_StretchingStiffness = 1;     // "m_StretchingStiffness", (0, 1]
    float m_Damping = 0;                 // "m_Damping", [0, 1]
    float m_Thickness = 0.2f;            // "m_Thickness", > 0
    bool m_UseGravity = true;            // "m_UseGravity"
    bool m_SelfCollision = false;        // "m_SelfCollision"
    Vector3f m_ExternalAcceleration = Vector3f(0, 0, 0);  // "m_ExternalAcceleration"
    Vector3f m_RandomAcceleration = Vector3f(0, 0, 0);    // "m_RandomAcceleration", per-axis amplitude

    // Kit
    PhysicsCloth m_KitCloth;
    PhysicsScene m_KitScene;
    int m_SuspendCount = 0;
    bool m_Paused = false;
    bool m_WakeNeeded = false;

    // Counts (the kit's are written by the kit at each step)
    uint32_t m_SimulatedVertexCount = 0;
    uint32_t m_KitVertexCount = 0;
    uint32_t m_RenderVertexCount = 0;
    uint32_t m_ProcessedIndexCount = 0;
    uint32_t m_KitIndexCount = 0;
    uint32_t m_RenderIndexCount = 0;
    uint32_t m_KitParentCount = 0;

    // Buffers
    dynamic_array<Vector3f> m_Positions;
    dynamic_array<Vector3f> m_RenderPositions;
    dynamic_array<Vector3f>* m_CurrentPositions = &m_Positions;
    dynamic_array<Vector3f> m_Normals;
    dynamic_array<Vector3f> m_RenderNormals;
    dynamic_array<Vector3f>* m_CurrentNormals = &m_Normals;
    dynamic_array<uint16_t> m_Indices;
    dynamic_array<uint16_t> m_RenderIndices;
    dynamic_array<uint16_t>* m_CurrentIndices = &m_Indices;
    dynamic_array<Vector4f> m_Tangents;
    dynamic_array<Vector2f> m_UV;
    dynamic_array<Vector2f> m_UV1;
    dynamic_array<ColorRGBA32> m_Colors;
    dynamic_array<uint16_t> m_ParentIndices;
    dynamic_array<uint16_t> m_VertexMap;
    /// The mesh's own triangle count at set-up (render triangle t is
    /// simulated triangle t for t below it).
    uint32_t m_SourceTriangleIndexCount = 0;
    /// For each simulated vertex, a render vertex that follows it.
    dynamic_array<uint16_t> m_RenderVertexOfSimulated;

    BehaviourListNode m_UpdateNode{this};
};

/// Cloth's class binding: abstract, with the class set-up that adds the
/// generator's re-seed to the level-loaded callbacks.
ClassBinding GetClothClassBinding();
