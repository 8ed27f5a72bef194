#pragma once
// ShapeModule: where a new particle starts relative to its emitter and which
// way it first moves: spheres, hemispheres and cones in volume and shell
// forms, a box, or a mesh, whose vertices and triangles the module caches.
// Placement, bounds and the cache's building are the particle modules'.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"
#include "Runtime/Particles/ParticleRandom.h"

struct ParticleSystemSettings;
struct ParticleSystemRuntimeState;
class ParticleBuffer;

class ShapeModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(ShapeModule)
public:
    /// The node "ShapeModule" carries this version.
    static constexpr int kSerializedVersion = 2;
    enum Type : int32_t
    {
        kSphere = 0,
        kSphereShell = 1,
        kHemisphere = 2,
        kHemisphereShell = 3,
        kCone = 4,
        kBox = 5,
        kMesh = 6,
        kConeShell = 7,
        kConeVolume = 8,
        kConeVolumeShell = 9,
    };
    enum PlacementMode : int32_t
    {
        kVertex = 0,
        kEdge = 1,
        kTriangle = 2,
    };

    struct VertexRecord
    {
        Vector3f position;
        Vector3f normal;
        ColorRGBA32 color;
    };
    struct TriangleRecord
    {
        float area = 0.0f;
        uint16_t indices[3] = {0, 0, 0};
    };

    /// owner: the system whose message handlers the mesh reaches (the
    /// mesh's user list holds the system, not the module).
    explicit ShapeModule(Object* owner) : ParticleSystemModule(true), m_MeshUser(owner) {}

    /// "type" into [0, 9], "placementMode" into [0, 2], "angle" into
    /// [0, 90], "radius" at least 0.01, the lengths not negative.
    void CheckConsistency();
    /// Seeds the generator as the initial module does, with a value of its
    /// own from the shared counter when "randomSeed" is 0.
    void ResetSeed(const ParticleSystemSettings& settings);
    /// Places particles first .. count-1, which the initial module put at
    /// the emitter moving along its forward axis: a point and a direction
    /// of the shape, scaled by the emitter's scale and turned by M, keeping
    /// each particle's speed. The mesh type places nothing without a cache.
    void StartParticles(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                        ParticleBuffer& buffer, const Matrix4x4f& emitter, size_t first, float time);
    /// Widens bounds to where particles can get: the shape's box scaled by
    /// the emitter, and its directions times the near and far distances.
    void CalculateBounds(MinMaxAABB& bounds, const Vector3f& emitterScale, float nearDistance,
                         float farDistance) const;
    /// "OnDidModifyMeshDelete": forgets the mesh; the cache stays allocated
    /// but is no longer read.
    void OnMeshDeleted() { m_CachedMesh = nullptr; }
    /// "OnDidModifyMesh": the cache rebuilt from the mesh.
    void OnMeshModified() { BuildMeshCache(); }
    /// Resolves "m_Mesh" and links into its user list (leaving the previous
    /// mesh's), builds the cache and seeds the generator.
    void Awake(const ParticleSystemSettings& settings);
    /// The first sub-mesh's vertices and triangles (a strip as its
    /// triangles), largest area first. Another topology forgets the mesh
    /// until the next awake.
    void BuildMeshCache();
    size_t GetCachedVertexCount() const { return m_Vertices.size(); }
    size_t GetCachedTriangleCount() const { return m_Triangles.size(); }
    const TriangleRecord& GetCachedTriangle(size_t i) const { return m_Triangles[i]; }
    float GetCachedTotalArea() const { return m_TotalArea; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    ParticleRandom& GetRandom() { return m_Random; }

    int32_t m_Type = kCone;            // "type"
    float m_Radius = 1.0f;             // "radius"
    float m_Angle = 25.0f;             // "angle": the cone's half-angle, degrees
    float m_Length = 5.0f;             // "length": cone volumes only
    float m_BoxX = 1.0f;               // "boxX"
    float m_BoxY = 1.0f;               // "boxY"
    float m_BoxZ = 1.0f;               // "boxZ"
    int32_t m_PlacementMode = kVertex; // "placementMode"
    PPtr<Mesh> m_Mesh;                 // "m_Mesh"
    bool m_RandomDirection = false;    // "randomDirection"

private:
    /// A point, normal and colour on the cached mesh; false without a cache.
    bool SampleMesh(Vector3f& outPosition, Vector3f& outNormal, ColorRGBA32& outColor);
    void PlaceParticle(const ParticleSystemRuntimeState& state, ParticleBuffer& buffer, const Matrix4x4f& emitter,
                       size_t i, Vector3f p, Vector3f d, bool randomDirection);

    // The mesh cache; emission reads it, never the mesh.
    Mesh* m_CachedMesh = nullptr;  // the resolved "m_Mesh" while it lives
    dynamic_array<VertexRecord> m_Vertices{kMemDynamicArray};
    dynamic_array<TriangleRecord> m_Triangles{kMemDynamicArray};  // largest area first
    float m_TotalArea = 0.0f;
    Mesh::ObjectUserNode m_MeshUser;
    ParticleRandom m_Random;
};
