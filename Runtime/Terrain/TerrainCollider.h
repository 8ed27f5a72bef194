#pragma once
// TerrainCollider: the collider of a terrain (class id 154), a height-field
// shape over its terrain data's heightmap. The shape sits at the game
// object's world position with no rotation: a terrain neither turns nor
// scales. Its surface material reaches the kit through the height-field
// samples, so it stores no physic material of its own. While it has a shape
// it is listed by the heightmap, whose rebuilds make the shape again; the
// data's destruction notice ("OnTerrainChanged" 256) releases it.
//
// Main thread only.
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Terrain/TerrainData.h"

class TerrainCollider : public Collider
{
    VORNA_OBJECT_CLASS(TerrainCollider, 154)
public:
    explicit TerrainCollider(int memoryLabel);
    ~TerrainCollider() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool SupportsMaterial() const override { return false; }
    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override {}
    void Cleanup() override;
    void TransformChanged(int changeFlags) override;
    /// Rotation identity, translation the game object's world position.
    void SetShapeWorldPose() override;

    /// The height-field shape descriptor over heightmap's kit field (before
    /// the collider base adds trigger flags, material and layer).
    static PhysicsShapeDesc BuildShapeDesc(Heightmap& heightmap, PhysicsHeightField field);

    /// The heightmap is going away: forget it without touching it.
    void DetachFromHeightmap() { m_ListedIn = nullptr; }
    /// One static capsule actor per tree whose prototype's prefab carries a
    /// capsule collider (play mode only); see Create.
    void CreateTreeColliders(TerrainData& data);
    const std::vector<PhysicsShape>& GetTreeShapes() const { return m_TreeShapes; }

    PPtr<TerrainData> m_TerrainData;   // "m_TerrainData"
    bool m_CreateTreeColliders = true;  // "m_CreateTreeColliders"

private:
    void ReleaseTreeColliders();

    Heightmap* m_ListedIn = nullptr;
    std::vector<PhysicsShape> m_TreeShapes;
    Vector3f m_InvSize{1, 1, 1};
};

/// Registers the "OnTerrainChanged" handler (the class's set-up).
void RegisterTerrainColliderMessageHandlers();
ClassBinding GetTerrainColliderClassBinding();
