#pragma once
// TerrainManager: the terrain module's ITerrainManager. It keeps the active
// terrains of the scene (TerrainInstance records their owners register) and,
// once per camera render, drives each visible terrain's renderers for that
// camera: per terrain and camera a TerrainCameraRenderers set holds the
// height-field quad tree, made on the first pass that sees the terrain
// through the camera and dropped when the terrain moves, when the camera
// has not rendered it for more than 100 frames or when its data goes.
// The tree and detail renderers of a set are not built yet: their slots
// stay empty and the tree collection appends nothing.
//
// Made and published (SetTerrainManager) by TerrainData's class set-up;
// destroyed and unpublished by its clean-up. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Terrain/TerrainQuadTree.h"

class Camera;
class Light;
namespace Vorna
{
class Material;
}
class TerrainData;
namespace Vorna
{
class GameObject;
}

/// One camera's renderers of one terrain.
struct TerrainCameraRenderers
{
    PPtr<Camera> camera;
    std::unique_ptr<TerrainQuadTree> quadTree;
    int lastUsedFrame = 0;
    /// The directional lights of the terrain's layer found at the last pass,
    /// for the tree renderer.
    std::vector<Light*> lights;
};

enum TerrainDrawFlags : int
{
    kTerrainDrawHeightmap = 1,
    kTerrainDrawTrees = 2,
    kTerrainDrawDetails = 4,
};

enum TerrainChangeFlags : int
{
    kTerrainChangeHeightmapResolution = 1,
    kTerrainChangeTreeInstances = 2,
    kTerrainChangeHeights = 4,
};

/// A terrain in the scene; owned by its owner component, which fills the
/// settings and registers it with the manager.
struct TerrainInstance
{
    PPtr<TerrainData> terrainData;
    Vector3f cachedPosition{0, 0, 0};
    Vorna::GameObject* gameObject = nullptr;
    float pixelError = 5;
    int maximumLOD = 0;
    float basemapDistance = 1000;
    int lightmapIndex = -1;
    float treeDistance = 5000;
    float treeBillboardDistance = 50;
    float treeCrossFadeLength = 5;
    int treeMaximumFullLODCount = 50;
    float detailDistance = 80;
    float detailDensity = 1;
    bool castShadows = true;
    bool drawTreesAndFoliage = true;
    PPtr<Vorna::Material> materialTemplate;
    TerrainInstance* leftNeighbor = nullptr;    // -x
    TerrainInstance* rightNeighbor = nullptr;   // +x
    TerrainInstance* bottomNeighbor = nullptr;  // -z
    TerrainInstance* topNeighbor = nullptr;     // +z
    int drawFlags = kTerrainDrawHeightmap | kTerrainDrawTrees | kTerrainDrawDetails;
    int changeFlags = 0;
    std::vector<TerrainCameraRenderers> cameraSets;

    /// The set of that camera, or null.
    TerrainCameraRenderers* FindCameraSet(const Camera* camera);
};

class TerrainManager : public ITerrainManager
{
public:
    /// A camera set unused for more frames than this is dropped.
    static constexpr int kMaxUnusedFrames = 100;

    TerrainManager() = default;
    ~TerrainManager() override = default;

    PhysicsKitHeightField* GetHeightField(Heightmap& heightmap) override;
    int GetHeightmapMaterialIndex(Heightmap& heightmap) override;
    Vector3f GetTerrainSize(Heightmap& heightmap) override;
    bool GetInterpolatedHeight(Object* terrainData, const Vector3f& terrainPosition, const Vector3f& worldPoint,
                               float& outHeight) override;
    void CullAllTerrains(uint32_t cullingMask) override;
    void SetLightmapIndexForAll(int index) override;
    void AddTerrainInstance(TerrainInstance* terrain) override;
    void RemoveTerrainInstance(TerrainInstance* terrain) override;
    TerrainInstance* GetActiveTerrain() override { return m_ActiveTerrain; }
    const std::vector<TerrainInstance*>& GetActiveTerrains() override { return m_Instances; }
    void ReleaseAllVertexBuffers() override;
    void VisitCameraSets() override;
    void CollectTreeRenderers(dynamic_array<SceneNode>& outNodes, dynamic_array<AABB>& outBounds) override;

    /// The pass for an explicit camera (the render manager's current camera
    /// in CullAllTerrains).
    void CullAllTerrains(Camera* camera, uint32_t cullingMask);
    /// The current camera's set of the terrain, made when missing; null
    /// when the camera does not see its layer or its data does not resolve.
    TerrainCameraRenderers* GetCameraSet(TerrainInstance& terrain, Camera* camera);
    const std::vector<TerrainInstance*>& GetVisibleTerrains() const { return m_Visible; }

private:
    std::vector<TerrainInstance*> m_Visible;
    std::vector<TerrainInstance*> m_Instances;
    TerrainInstance* m_ActiveTerrain = nullptr;
};

/// TerrainData's class set-up and clean-up: make and publish the manager,
/// destroy it and publish null.
void CreateTerrainManager();
void DestroyTerrainManager();
