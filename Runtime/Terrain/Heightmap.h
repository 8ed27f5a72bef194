#pragma once
// Heightmap: the height field of a terrain asset. A regular grid of 16-bit
// heights, x-major (sample (x, z) is heights[z + x * height]), with a world
// scale: a sample's world height is its value times scale.y / 32766, so
// 32766 reaches exactly scale.y. Two tables drive the level-of-detail quad
// tree, one entry (error) or pair (minimum, maximum) per node, finest level
// first and each level row by row. On demand it owns the physics module's
// height field over the samples, and it keeps the terrain colliders built on
// that field so a rebuild makes their shapes again.
//
// Every read clamps its coordinates. A heightmap whose arrays failed the
// load check holds nothing and answers 0.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics/PhysicMaterial.h"

class TerrainData;
class TerrainCollider;
class PhysicsKitHeightField;
struct PhysicsHeightFieldDesc;

class Heightmap
{
public:
    static constexpr float kHeightDivisor = 32766.0f;
    /// Nodes of a level cover 16 * 2^level sample steps.
    static constexpr int kPatchSteps = 16;
    /// More levels than a 16-bit grid can use; above it the node count
    /// would not fit the tables' 32-bit sizes.
    static constexpr int kMaxLevels = 12;

    explicit Heightmap(TerrainData* owner) : m_Owner(owner) {}
    /// Release.
    ~Heightmap();
    /// Releases the physics height field through the physics module and
    /// detaches the colliders still listed (they are not destroyed).
    void Release();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    static const char* GetTypeString() { return "Heightmap"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Queries ---
    float GetHeight(int x, int z) const;
    /// u, v in 0..1 across the terrain; each cell is two triangles split
    /// along (ix, iz)-(ix + 1, iz + 1).
    float GetInterpolatedHeight(float u, float v) const;
    /// Sobel over the clamped 3 x 3 neighbourhood, as (-dx, 8, -dz) normalised.
    Vector3f GetNormal(int x, int z) const;
    /// The same, reading samples past an edge from the neighbouring
    /// heightmap on that side when given (left -x, right +x, bottom -z,
    /// top +z); a missing neighbour clamps.
    Vector3f GetNormalAcrossNeighbors(int x, int z, const Heightmap* left, const Heightmap* right,
                                      const Heightmap* bottom, const Heightmap* top) const;
    Vector3f GetInterpolatedNormal(float u, float v) const;
    float GetPrecomputedError(int x, int y, int level) const;
    /// Centre and half size of node (x, y, level).
    AABB GetPatchBounds(int x, int y, int level) const;
    /// (scale.x * (width - 1), scale.y, scale.z * (height - 1)).
    Vector3f GetSize() const;

    /// Index of node (x, y, level) in the tables.
    static int64_t NodeIndex(int x, int y, int level, int levels);
    /// Nodes of all levels: NodeIndex(0, 0, levels) + 1.
    static int64_t NodeCount(int levels);

    // --- Physics ---
    /// The existing height field, else a new one; null without a physics module.
    PhysicsKitHeightField* GetPhysicsHeightField();
    /// The kit index of the default physic material; 0 when it does not resolve.
    int GetDefaultMaterialIndex() const;
    /// Reloads (or creates) the height field, then makes every listed
    /// collider's shapes again. Nothing without a physics module.
    void RefreshPhysics();
    /// The descriptor the height field is made from, over outSamples (four
    /// bytes per sample); false for an empty heightmap.
    bool BuildHeightFieldDesc(PhysicsHeightFieldDesc& outDesc, std::vector<uint8_t>& outSamples) const;

    void AddCollider(TerrainCollider& collider);
    void RemoveCollider(TerrainCollider& collider);
    const std::vector<TerrainCollider*>& GetColliders() const { return m_Colliders; }

    /// The load check: heights must be width * height and the tables the node
    /// count (error) and twice it (min/max); otherwise everything is dropped
    /// (one error naming the data). False when dropped.
    bool CheckAfterLoad(const char* dataName);

    // --- Fields ---
    TerrainData* m_Owner = nullptr;
    std::vector<int16_t> m_Heights;            // "m_Heights"
    std::vector<float> m_PrecomputedError;     // "m_PrecomputedError"
    std::vector<float> m_MinMaxPatchHeights;   // "m_MinMaxPatchHeights"
    PPtr<PhysicMaterial> m_DefaultPhysicMaterial;  // "m_DefaultPhysicMaterial"
    int32_t m_Width = 0;                       // "m_Width": samples along world x
    int32_t m_Height = 0;                      // "m_Height": samples along world z
    int32_t m_Levels = 0;                      // "m_Levels"
    Vector3f m_Scale{1, 1, 1};                 // "m_Scale"

private:
    float RawHeight(int x, int z) const;
    Vector3f SobelNormal(const Heightmap* left, const Heightmap* right, const Heightmap* bottom,
                         const Heightmap* top, int x, int z) const;

    std::vector<TerrainCollider*> m_Colliders;
    PhysicsKitHeightField* m_HeightField = nullptr;
};

class Object;

/// The terrain manager's height operations (its first four module-interface
/// slots), for its implementation and for the collider.
PhysicsKitHeightField* TerrainManagerGetHeightField(Heightmap& heightmap);
int TerrainManagerGetHeightmapMaterialIndex(Heightmap& heightmap);
Vector3f TerrainManagerGetTerrainSize(Heightmap& heightmap);
/// terrainData must be a TerrainData; u, v = (point - position) / size in x
/// and z must be finite and in 0..1, with a size above 0 on both axes.
bool TerrainManagerGetInterpolatedHeight(Object* terrainData, const Vector3f& terrainPosition,
                                         const Vector3f& worldPoint, float& outHeight);
