/*
 * Draws the registered terrains once per camera and publishes the manager that does it.
 * CullAllTerrains is the centre: it filters terrains by layer, drops outdated camera sets, applies
 * pending changes and picks detail levels, then links neighbouring quad trees, evens them out and
 * queues their patches. These are separate loops because each needs the one before it finished for
 * the visible terrains. GetCameraSet finds or builds the quad tree that the loops share. Terrains
 * are held as plain pointers owned elsewhere, so they must be removed before they are destroyed.
 * The base map steps of TerrainData are installed here as well.
 */
#include "Runtime/Terrain/TerrainManager.h"

#include <algorithm>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
constexpr int kDirectionalLight = 1;
// A tree distance at or below this counts as trees switched off.
constexpr float kMinimumDrawDistance = 0.001f;

// Kept apart from the published pointer, so the clean-up can tell whether the published manager is
// the one made here.
TerrainManager* s_Manager = nullptr;

// Without a time manager the frame stays 0, so sets made and tested in that state have age 0 and
// do not expire.
int CurrentFrame()
{
    TimeManager* time = GetTimeManager();
    return time ? time->GetFrameCount() : 0;
}

bool SeesLayer(uint32_t mask, const Vorna::GameObject& object)
{
    const uint32_t layer = object.GetLayer();
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. Layer
    // 3 tests bit value 8.
    return layer < 32 && (mask & (1u << layer)) != 0;
}

Vector3f WorldPosition(Vorna::GameObject& object)
{
    Transform* transform = object.GetTransform();
    return transform ? transform->GetPosition() : Vector3f(0, 0, 0);
}

// A neighbour that is not set and one without a set for this camera both give null, so callers can
// pass the result on without telling them apart.
TerrainQuadTree* QuadTreeFor(TerrainInstance* terrain, const Camera* camera)
{
    if (terrain == nullptr)
        return nullptr;
    TerrainCameraRenderers* set = terrain->FindCameraSet(camera);
    return set ? set->quadTree.get() : nullptr;
}
} // namespace

TerrainCameraRenderers* TerrainInstance::FindCameraSet(const Camera* camera)
{
    // Compares ids without resolving the camera; a null camera looks for id 0. The result points
    // into the vector, so it holds only until the terrain's sets are next added to or erased.
    for (TerrainCameraRenderers& set : cameraSets)
        if (set.camera.GetInstanceId() == (camera ? camera->GetInstanceId() : 0))
            return &set;
    return nullptr;
}

// --- Height slots ---

PhysicsKitHeightField* TerrainManager::GetHeightField(Heightmap& heightmap)
{
    return TerrainManagerGetHeightField(heightmap);
}

int TerrainManager::GetHeightmapMaterialIndex(Heightmap& heightmap)
{
    return TerrainManagerGetHeightmapMaterialIndex(heightmap);
}

Vector3f TerrainManager::GetTerrainSize(Heightmap& heightmap)
{
    return TerrainManagerGetTerrainSize(heightmap);
}

bool TerrainManager::GetInterpolatedHeight(Object* terrainData, const Vector3f& terrainPosition,
                                           const Vector3f& worldPoint, float& outHeight)
{
    return TerrainManagerGetInterpolatedHeight(terrainData, terrainPosition, worldPoint, outHeight);
}

// --- Instances ---

void TerrainManager::AddTerrainInstance(TerrainInstance* terrain)
{
    if (terrain == nullptr)
        return;
    // Registering twice keeps one entry; a second would have the terrain culled and queued twice
    // per pass.
    if (std::find(m_Instances.begin(), m_Instances.end(), terrain) == m_Instances.end())
        m_Instances.push_back(terrain);
    // The latest call wins, even for a terrain that was already listed.
    m_ActiveTerrain = terrain;
}

void TerrainManager::RemoveTerrainInstance(TerrainInstance* terrain)
{
    m_Instances.erase(std::remove(m_Instances.begin(), m_Instances.end(), terrain), m_Instances.end());
    // The visible list keeps its pointers after a pass ends, so the terrain has to leave that list
    // too.
    m_Visible.erase(std::remove(m_Visible.begin(), m_Visible.end(), terrain), m_Visible.end());
    // No successor is chosen: the active terrain stays null until the next AddTerrainInstance,
    // even when others are registered.
    if (m_ActiveTerrain == terrain)
        m_ActiveTerrain = nullptr;
}

void TerrainManager::SetLightmapIndexForAll(int index)
{
    for (TerrainInstance* terrain : m_Instances)
    {
        // Stored on the terrain for quad trees that GetCameraSet builds later; the loop below
        // updates those that already exist.
        terrain->lightmapIndex = index;
        for (TerrainCameraRenderers& set : terrain->cameraSets)
            if (set.quadTree)
                set.quadTree->SetLightmapIndex(index);
    }
}

void TerrainManager::ReleaseAllVertexBuffers()
{
    // The sets and their quad trees stay in place; just their buffers are released.
    for (TerrainInstance* terrain : m_Instances)
        for (TerrainCameraRenderers& set : terrain->cameraSets)
            if (set.quadTree)
                set.quadTree->ReleaseBuffers();
}

void TerrainManager::VisitCameraSets()
{
    for (TerrainInstance* terrain : m_Instances)
        for ([[maybe_unused]] TerrainCameraRenderers& set : terrain->cameraSets)
        {
        }
}

void TerrainManager::CollectTreeRenderers(dynamic_array<SceneNode>&, dynamic_array<AABB>&)
{
    // Trees are not built yet: no set has a tree renderer to collect from.
    for (TerrainInstance* terrain : m_Instances)
        if ((terrain->drawFlags & kTerrainDrawTrees) && terrain->drawTreesAndFoliage &&
            terrain->treeDistance > kMinimumDrawDistance)
        {
            RenderManager* renders = GetRenderManagerPtr();
            // The result is not used. The call matters for its side effect: it makes the current
            // camera's set if needed and marks it as used in this frame.
            GetCameraSet(*terrain, renders ? renders->GetCurrentCamera() : nullptr);
        }
}

// --- The per-camera pass ---

TerrainCameraRenderers* TerrainManager::GetCameraSet(TerrainInstance& terrain, Camera* camera)
{
    // This tests the camera's own mask, while the pass filters with the mask it was given, so a
    // terrain can be on the visible list and still get no set.
    if (camera == nullptr || terrain.gameObject == nullptr || !SeesLayer(camera->GetCullingMask(), *terrain.gameObject))
        return nullptr;
    TerrainData* data = terrain.terrainData.Dereference();
    if (TerrainCameraRenderers* set = terrain.FindCameraSet(camera))
    {
        if (data != nullptr)
        {
            set->lastUsedFrame = CurrentFrame();
            return set;
        }
        // The data no longer resolves, so the sets of the other cameras go as well: their quad
        // trees were built on the same data.
        terrain.cameraSets.clear();
    }
    if (data == nullptr)
        return nullptr;
    const Vector3f position = WorldPosition(*terrain.gameObject);
    TerrainCameraRenderers set;
    set.camera = PPtr<Camera>(camera);
    // The position and lightmap index are handed over once, at construction. That is why a move
    // discards the sets and why SetLightmapIndexForAll updates existing trees itself.
    set.quadTree = std::make_unique<TerrainQuadTree>(data, position, terrain.lightmapIndex);
    set.lastUsedFrame = CurrentFrame();
    // Growing the vector can move its elements, so pointers to this terrain's other sets must not
    // be kept across this call.
    terrain.cameraSets.push_back(std::move(set));
    return &terrain.cameraSets.back();
}

void TerrainManager::CullAllTerrains(uint32_t cullingMask)
{
    RenderManager* renders = GetRenderManagerPtr();
    // Without a render manager the pass runs with a null camera: the visible list is filled, but
    // no set is made and nothing is queued.
    CullAllTerrains(renders ? renders->GetCurrentCamera() : nullptr, cullingMask);
}

void TerrainManager::CullAllTerrains(Camera* camera, uint32_t cullingMask)
{
    // The list describes the latest pass alone, not a union over cameras.
    m_Visible.clear();
    const int frame = CurrentFrame();
    for (TerrainInstance* terrain : m_Instances)
    {
        // A terrain skipped here keeps its change flags for the next pass that sees it.
        if (terrain->gameObject == nullptr || !SeesLayer(cullingMask, *terrain->gameObject))
            continue;
        m_Visible.push_back(terrain);

        const Vector3f position = WorldPosition(*terrain->gameObject);
        const Vector3f& cached = terrain->cachedPosition;
        if (position.x != cached.x || position.y != cached.y || position.z != cached.z)
        {
            terrain->cachedPosition = position;
            // Any difference in position drops the sets of all cameras, since each quad tree was
            // built for the old place. The current camera's set is made again further down.
            terrain->cameraSets.clear();
        }

        std::vector<TerrainCameraRenderers>& sets = terrain->cameraSets;
        // A set last used in frame 100 is kept in frame 200, a difference of exactly 100, and
        // dropped in frame 201. This runs before GetCameraSet renews the frame, so a camera
        // returning after a long pause gets a new set.
        sets.erase(std::remove_if(sets.begin(), sets.end(),
                                  [frame](const TerrainCameraRenderers& set) {
                                      return set.camera.Dereference() == nullptr ||
                                             frame - set.lastUsedFrame > kMaxUnusedFrames;
                                  }),
                   sets.end());

        // Taken and cleared once, then applied to the sets of every camera, because the next
        // camera's pass will find no flags. Flags of 5 (4 + 1) recompute the errors and then
        // reload.
        const int changes = terrain->changeFlags;
        terrain->changeFlags = 0;
        for (TerrainCameraRenderers& set : sets)
        {
            if (!set.quadTree)
                continue;
            if (changes & kTerrainChangeHeights)
                set.quadTree->RecomputeErrors();
            if (changes & kTerrainChangeHeightmapResolution)
                set.quadTree->ReloadAll();
        }

        TerrainCameraRenderers* set = GetCameraSet(*terrain, camera);
        if (set == nullptr)
            continue;
        // Picks up a base map marked dirty since the last pass, including by the loading step,
        // before this terrain's patches are queued.
        if (TerrainData* data = terrain->terrainData.Dereference())
            data->GetSplatDatabase().RecalculateBasemapIfDirty();
        if (terrain->drawFlags & kTerrainDrawHeightmap)
        {
            // With the heightmap as the sole draw flag, the terrain's own distance gives way to
            // the largest float. The default flags, 1 + 2 + 4 = 7, keep the setting.
            const float basemapDistance = terrain->drawFlags == kTerrainDrawHeightmap
                                              ? std::numeric_limits<float>::max()
                                              : terrain->basemapDistance;
            // The camera can be dereferenced here because GetCameraSet returns null for a null
            // camera and the loop has then moved on.
            set->quadTree->CalculateLODs(*camera, terrain->maximumLOD, terrain->pixelError, basemapDistance);
        }
    }

    // Starts after the first loop is done, when the visible terrains have their sets and no more
    // are added or dropped in this pass, so the linked quad trees stay alive through the loops
    // below.
    for (TerrainInstance* terrain : m_Visible)
        if (terrain->drawFlags & kTerrainDrawHeightmap)
            if (TerrainQuadTree* tree = QuadTreeFor(terrain, camera))
                tree->SetNeighbors(QuadTreeFor(terrain->leftNeighbor, camera), QuadTreeFor(terrain->topNeighbor, camera),
                                   QuadTreeFor(terrain->rightNeighbor, camera),
                                   QuadTreeFor(terrain->bottomNeighbor, camera));

    // Needs the detail levels and the links of both sides of a border, so it cannot be merged into
    // the loop above.
    for (TerrainInstance* terrain : m_Visible)
        if (terrain->drawFlags & kTerrainDrawHeightmap)
            if (TerrainQuadTree* tree = QuadTreeFor(terrain, camera))
                tree->EnforceNeighborConstraints();

    LightManager* lights = GetLightManagerPtr();
    for (TerrainInstance* terrain : m_Visible)
    {
        // Looked up again because the first loop may have got no set for a visible terrain.
        TerrainCameraRenderers* set = terrain->FindCameraSet(camera);
        if (set == nullptr || !set->quadTree)
            continue;
        const int layer = int(terrain->gameObject->GetLayer());
        // Replaced on each pass; without a light manager the list becomes empty instead of keeping
        // lights from an earlier pass.
        set->lights = lights ? lights->GetLightsOfType(kDirectionalLight, layer) : std::vector<Light*>();
        if (terrain->drawFlags & kTerrainDrawHeightmap)
            set->quadTree->QueuePatches(camera, layer, terrain->castShadows, terrain->materialTemplate.Dereference());
        // Details and trees draw here once their renderers exist.
    }
}

// --- Publication ---

namespace
{
// The lambdas capture nothing, which lets them convert to the table's plain function pointers.
// They reach the terrain through their argument and do not depend on a manager existing.
void InstallSplatSteps()
{
    TerrainDataSteps& steps = GetTerrainDataSteps();
    steps.createMissingAlphaTextures = [](TerrainData& data) { data.GetSplatDatabase().CreateMissingAlphaTextures(0); };
    // The loading thread only marks the base map: textures are made on the
    // main thread, where the upload step (or the next terrain pass)
    // computes it.
    steps.recomputeBaseMap = [](TerrainData& data) { data.GetSplatDatabase().m_BaseMapDirty = true; };
    steps.uploadBaseMap = [](TerrainData& data) {
        SplatDatabase& splats = data.GetSplatDatabase();
        // A dirty map is recomputed; the separate upload is for a map that did not need that.
        if (!splats.RecalculateBasemapIfDirty())
            splats.UploadBasemap();
    };
    steps.destroyBaseMap = [](TerrainData& data) { data.GetSplatDatabase().DestroyBasemap(); };
}
} // namespace

void CreateTerrainManager()
{
    // Installed before the manager is published, so terrain data loaded from then on finds its
    // base map steps in place. A repeated call installs the same steps and publishes the existing
    // manager again.
    InstallSplatSteps();
    if (s_Manager == nullptr)
        s_Manager = new TerrainManager();
    SetTerrainManager(s_Manager);
}

void DestroyTerrainManager()
{
    // Unpublished before it is deleted, so GetTerrainManager does not hand out a destroyed object.
    // If a different manager has been published, it is left in place.
    if (GetTerrainManager() == s_Manager)
        SetTerrainManager(nullptr);
    delete s_Manager;
    // Lets a later CreateTerrainManager make a new one, and makes a second clean-up delete null,
    // which does nothing.
    s_Manager = nullptr;
}
