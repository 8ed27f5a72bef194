#pragma once
// TerrainData: the terrain asset (class id 156). It owns four parts: the
// splat database (texture blend maps), the tree database (prototypes and
// instances, stored inside the detail database), the detail database (grass
// and small meshes) and the heightmap; and the set of users (objects that
// receive "OnTerrainChanged"). A module class: only the terrain module's
// class list registers it (TerrainModule.h).
//
// After load FinishLoad runs the splat, detail and tree steps through
// TerrainDataSteps, which the terrain manager and the detail code fill;
// until they do, the steps do only what this file itself owns (the tree
// rebuild's notification).
//
// Arrays read from files are checked once after reading; an array that
// fails is emptied with one error, so nothing later indexes past it.
//
// Main thread only, but FinishLoadThreaded, which the loader may run on its
// thread before FinishLoad.
#include <cstdint>
#include <set>
#include <vector>

#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Terrain/Heightmap.h"
#include "Runtime/Terrain/TerrainRecords.h"

struct ClassBinding;

class TerrainData;

class SplatDatabase
{
public:
    explicit SplatDatabase(TerrainData* owner) : m_Owner(owner) {}
    static const char* GetTypeString() { return "SplatDatabase"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    TerrainData* m_Owner;
    std::vector<SplatPrototype> m_Splats;         // "m_Splats"
    std::vector<PPtr<Texture2D>> m_AlphaTextures;  // "m_AlphaTextures"
    int32_t m_AlphamapResolution = 512;           // "m_AlphamapResolution"
    int32_t m_BaseMapResolution = 512;            // "m_BaseMapResolution"
    bool m_BaseMapDirty = true;

    /// Alpha texture k (weights of splats 4k .. 4k + 3); null when it does
    /// not resolve.
    Texture2D* GetAlphaTexture(int k) const;
    /// The pre-blended base map; null before its first computation.
    Texture2D* GetBasemap() const { return m_Basemap.Dereference(); }
    /// The weights of every splat, R x R x n bytes: byte (t * n + s) is
    /// channel s % 4 of alpha texture s / 4 at texel t (row-major).
    /// outResolution starts as the alphamap resolution and takes the first
    /// alpha texture's width when that differs.
    void GetAlphamaps(std::vector<uint8_t>& outBytes, int& outResolution) const;
    /// Recomputes the pre-blended base map (nearest sampling of each splat
    /// at a mip level matching the base map's resolution, weighted by the
    /// alpha maps); clears the dirty flag.
    void RecalculateBasemap(bool upload);
    /// Recomputes the base map when it is marked dirty; whether it ran.
    bool RecalculateBasemapIfDirty();
    /// Wakes the base map, which uploads it.
    void UploadBasemap();
    void DestroyBasemap();
    /// Fills every alpha texture slot of the splats that does not resolve
    /// with a new texture (the first all red, the rest clear); nothing when
    /// bit 2 of mode is set. Marks the base map dirty.
    void CreateMissingAlphaTextures(int mode);

private:
    Texture2D* NewAlphaTexture(const ColorRGBAf& color) const;

    PPtr<Texture2D> m_Basemap;
};

class TreeDatabase
{
public:
    explicit TreeDatabase(TerrainData* owner) : m_Owner(owner) {}

    TerrainData* m_Owner;
    std::vector<TreeInstance> m_Instances;    // "m_TreeInstances"
    std::vector<TreePrototype> m_Prototypes;  // "m_TreePrototypes"
};

class DetailDatabase
{
public:
    DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_Owner(owner), m_TreeDatabase(trees) {}
    static const char* GetTypeString() { return "DetailDatabase"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    TerrainData* m_Owner;
    TreeDatabase* m_TreeDatabase;
    std::vector<DetailPatch> m_Patches;                   // "m_Patches"
    std::vector<DetailPrototype> m_DetailPrototypes;      // "m_DetailPrototypes"
    int32_t m_PatchCount = 0;                             // "m_PatchCount"
    int32_t m_PatchSamples = 8;                           // "m_PatchSamples"
    std::vector<Vector3f> m_RandomRotations;              // "m_RandomRotations"
    ColorRGBAf m_WavingGrassTint{0.7f, 0.6f, 0.5f, 0};    // "WavingGrassTint"
    float m_WavingGrassStrength = 0.5f;                   // "m_WavingGrassStrength"
    float m_WavingGrassAmount = 0.5f;                     // "m_WavingGrassAmount"
    float m_WavingGrassSpeed = 0.5f;                      // "m_WavingGrassSpeed"
    std::vector<PPtr<Texture2D>> m_PreloadTextureAtlasData;  // "m_PreloadTextureAtlasData"
    bool m_PrototypesDirty = true;
};

/// A runtime tree prototype, rebuilt from the tree database (the tree code
/// fills it); never stored.
struct TreeRuntimePrototype
{
    PPtr<Vorna::GameObject> prefab;
};

/// The after-load steps other parts of the module own. Null steps do
/// nothing, but the tree rebuild, whose default notifies the users with 8.
struct TerrainDataSteps
{
    void (*createMissingAlphaTextures)(TerrainData& data) = nullptr;
    void (*refreshDetailPrototypes)(TerrainData& data) = nullptr;
    void (*rebuildTreePrototypes)(TerrainData& data) = nullptr;
    void (*recomputeBaseMap)(TerrainData& data) = nullptr;  // pixels only (any thread)
    void (*uploadBaseMap)(TerrainData& data) = nullptr;
    void (*rebuildDetailAtlas)(TerrainData& data) = nullptr;  // pixels only (any thread)
    void (*destroyDetailAtlas)(TerrainData& data) = nullptr;
    void (*destroyTreePrototypeMaterials)(TerrainData& data) = nullptr;
    void (*destroyBaseMap)(TerrainData& data) = nullptr;
};
TerrainDataSteps& GetTerrainDataSteps();

/// "OnTerrainChanged" flag values this module sends.
enum TerrainChangedFlags : int32_t
{
    kTerrainChangedRebuildAll = 8,
    kTerrainChangedWillBeDestroyed = 256,
};

class TerrainData : public NamedObject
{
    VORNA_OBJECT_CLASS(TerrainData, 156)
public:
    explicit TerrainData(int memoryLabel);
    /// Notifies the users with 256, then tears the parts down in order:
    /// users, heightmap, detail database, runtime tree prototypes, tree
    /// database, splat database.
    ~TerrainData() override;

    void FinishLoadThreaded() override;
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Sends "OnTerrainChanged" (flags) to each user that is alive.
    void NotifyUsers(int32_t flags);
    /// The default tree rebuild: the runtime prototypes follow the database,
    /// then the users are told to rebuild (8).
    void RebuildTreePrototypes();

    std::set<int32_t>& GetUsers() { return m_Users; }
    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    TreeDatabase& GetTreeDatabase() { return m_TreeDatabase; }
    DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
    Heightmap& GetHeightmap() { return m_Heightmap; }
    std::vector<TreeRuntimePrototype>& GetTreeRuntimePrototypes() { return m_TreeRuntimePrototypes; }

    /// The checks every loaded array must pass; see the file's top. Runs
    /// from FinishLoad (and FinishLoadThreaded) once per load.
    void CheckLoadedArrays();

private:
    SplatDatabase m_SplatDatabase;
    TreeDatabase m_TreeDatabase;
    std::vector<TreeRuntimePrototype> m_TreeRuntimePrototypes;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;
    std::set<int32_t> m_Users;  // instance ids, in ascending order
    bool m_ThreadedPreparationRan = false;
    bool m_ArraysChecked = false;
};

ClassBinding GetTerrainDataClassBinding();
