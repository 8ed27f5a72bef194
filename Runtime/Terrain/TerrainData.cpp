/*
 * Stores, loads, checks and tears down the terrain asset. One Transfer template per part fixes the
 * order and names of the stored fields, and the asset's own Transfer chains them for writing,
 * reading, reference remapping and type tree building. The DecodeImageRecord overloads unpack
 * single records from fixed byte offsets. After a read, FinishLoad, optionally preceded by
 * FinishLoadThreaded, checks the arrays and then runs the after-load steps; two flags, reset by
 * reading, tell it what has already been done. Steps owned elsewhere are reached through a shared
 * table of function pointers, each tested for null before its call.
 */
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainManager.h"

#include <string>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Terrain/TerrainMessages.h"
#include "Runtime/Terrain/TerrainTransfer.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

using terrain_detail::RecordBytes;

// --- Image records: the stored format's 32-bit layouts ---

void DecodeImageRecord(const RecordBytes& in, int16_t& out)
{
    out = in.I16(0);
}
void DecodeImageRecord(const RecordBytes& in, float& out)
{
    out = in.F32(0);
}
void DecodeImageRecord(const RecordBytes& in, Vector3f& out)
{
    out = in.V3(0);
}
void DecodeImageRecord(const RecordBytes& in, PPtr<Texture2D>& out)
{
    out.SetInstanceId(in.I32(0));
}
// Two ids and four floats of four bytes each, so the last field, at offset 20, ends the record's
// used part at byte 24.
void DecodeImageRecord(const RecordBytes& in, SplatPrototype& out)
{
    out.texture.SetInstanceId(in.I32(0));
    out.normalMap.SetInstanceId(in.I32(4));
    out.tileSize = Vector2f(in.F32(8), in.F32(12));
    out.tileOffset = Vector2f(in.F32(16), in.F32(20));
}
void DecodeImageRecord(const RecordBytes& in, DetailPatch& out)
{
    // The two byte arrays of an image record are in-memory array headers of
    // the writer's process: nothing here can be read from them.
    out.bounds = AABB(in.V3(0), in.V3(12));
    // With both arrays empty a decoded patch keeps just its bounds. It still passes the size test
    // in CheckLoadedArrays, since 0 objects equals 0 layers times the samples per layer.
    out.layerIndices.clear();
    out.numberOfObjects.clear();
}
void DecodeImageRecord(const RecordBytes& in, DetailPrototype& out)
{
    out.prototype.SetInstanceId(in.I32(0));
    out.prototypeTexture.SetInstanceId(in.I32(4));
    out.minWidth = in.F32(8);
    out.maxWidth = in.F32(12);
    out.minHeight = in.F32(16);
    out.maxHeight = in.F32(20);
    out.noiseSpread = in.F32(24);
    out.bendFactor = in.F32(28);
    // A colour takes 16 bytes here: 32 + 16 = 48 for the dry colour, and 48 + 16 = 64 for the
    // lightmap factor after it.
    out.healthyColor = in.Color(32);
    out.dryColor = in.Color(48);
    out.lightmapFactor = in.F32(64);
    out.renderMode = in.I32(68);
    out.usePrototypeMesh = in.I32(72);
}
void DecodeImageRecord(const RecordBytes& in, TreeInstance& out)
{
    out.position = in.V3(0);
    out.widthScale = in.F32(12);
    out.heightScale = in.F32(16);
    // Tree colours are packed into 32 bits each, unlike the 16-byte colours of a detail prototype.
    out.color = ColorRGBA32::FromUInt32(in.U32(20));
    out.lightmapColor = ColorRGBA32::FromUInt32(in.U32(24));
    out.index = in.I32(28);
    // The record has no slot for this value, so it is set here and an element that is decoded into
    // again keeps no old distance.
    out.temporaryDistance = 0;
}
void DecodeImageRecord(const RecordBytes& in, TreePrototype& out)
{
    out.prefab.SetInstanceId(in.I32(0));
    out.bendFactor = in.F32(4);
}

// --- Stored forms ---

template <class TransferFunction>
void SplatDatabase::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the stored order, and one template serves both reading and
    // writing, so moving a line changes the format. The base map and its dirty flag are not
    // stored; the map is computed again after a load.
    TransferTerrainArray(transfer, m_Splats, "m_Splats", SplatPrototype::kResourceImageBytes);
    TransferTerrainArray(transfer, m_AlphaTextures, "m_AlphaTextures", kTextureReferenceResourceImageBytes);
    transfer.Transfer(m_AlphamapResolution, "m_AlphamapResolution");
    transfer.Transfer(m_BaseMapResolution, "m_BaseMapResolution");
}

template <class TransferFunction>
void DetailDatabase::Transfer(TransferFunction& transfer)
{
    TransferTerrainArray(transfer, m_Patches, "m_Patches", DetailPatch::kResourceImageBytes);
    TransferTerrainArray(transfer, m_DetailPrototypes, "m_DetailPrototypes", DetailPrototype::kResourceImageBytes);
    transfer.Transfer(m_PatchCount, "m_PatchCount");
    transfer.Transfer(m_PatchSamples, "m_PatchSamples");
    TransferTerrainArray(transfer, m_RandomRotations, "m_RandomRotations", kRandomRotationResourceImageBytes);
    // This stored name has no "m_" prefix, unlike its neighbours. It is part of the stored form,
    // so keep it even if the member is renamed.
    transfer.Transfer(m_WavingGrassTint, "WavingGrassTint");
    transfer.Transfer(m_WavingGrassStrength, "m_WavingGrassStrength");
    transfer.Transfer(m_WavingGrassAmount, "m_WavingGrassAmount");
    transfer.Transfer(m_WavingGrassSpeed, "m_WavingGrassSpeed");
    // The trees live in the tree database but are stored in the middle of this one, reached
    // through the pointer given to the constructor.
    TransferTerrainArray(transfer, m_TreeDatabase->m_Instances, "m_TreeInstances", TreeInstance::kResourceImageBytes);
    TransferTerrainArray(transfer, m_TreeDatabase->m_Prototypes, "m_TreePrototypes",
                         TreePrototype::kResourceImageBytes);
    TransferTerrainArray(transfer, m_PreloadTextureAtlasData, "m_PreloadTextureAtlasData",
                         kTextureReferenceResourceImageBytes);
}

template <class TransferFunction>
void Heightmap::Transfer(TransferFunction& transfer)
{
    TransferTerrainArray(transfer, m_Heights, "m_Heights", kHeightResourceImageBytes);
    // An odd count of 16-bit heights ends off a four-byte boundary: 33 x 33 = 1089 heights take
    // 2178 bytes, two past 2176. The alignment therefore has to stay between the heights and the
    // float arrays.
    transfer.Align();
    TransferTerrainArray(transfer, m_PrecomputedError, "m_PrecomputedError", kFloatResourceImageBytes);
    TransferTerrainArray(transfer, m_MinMaxPatchHeights, "m_MinMaxPatchHeights", kFloatResourceImageBytes);
    transfer.Transfer(m_DefaultPhysicMaterial, "m_DefaultPhysicMaterial");
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Levels, "m_Levels");
    transfer.Transfer(m_Scale, "m_Scale");
}

template <class TransferFunction>
void TerrainData::Transfer(TransferFunction& transfer)
{
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase");
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase");
    transfer.Transfer(m_Heightmap, "m_Heightmap");
    // Writing, remapping and type tree building leave the flags alone, so they do not cause a
    // loaded asset to be checked again.
    if constexpr (TransferFunction::kIsReading)
    {
        // A fresh load: the arrays are checked again before use.
        m_ArraysChecked = false;
        // Without this reset, FinishLoad could take the prepared path on the strength of an
        // earlier load's threaded run.
        m_ThreadedPreparationRan = false;
    }
}

// A template cannot be virtual, so this override and the three below each pass their concrete
// transfer type to the shared Transfer.
void TerrainData::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void TerrainData::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void TerrainData::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void TerrainData::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Life cycle ---

TerrainDataSteps& GetTerrainDataSteps()
{
    // Built on the first call and shared by reference, so a step installed later also applies to
    // terrain data that already exists.
    static TerrainDataSteps steps;
    return steps;
}

// The detail database keeps a pointer to the sibling tree database, through which its Transfer
// reaches the trees. Both are members of the same object, so the pointer lasts as long as its
// holder.
TerrainData::TerrainData(int memoryLabel)
    : NamedObject(memoryLabel),
      m_SplatDatabase(this),
      m_TreeDatabase(this),
      m_DetailDatabase(this, &m_TreeDatabase),
      m_Heightmap(this)
{
}

TerrainData::~TerrainData()
{
    // Sent while the parts are still whole, so a receiver can still read them while it lets go.
    NotifyUsers(kTerrainChangedWillBeDestroyed);
    const TerrainDataSteps& steps = GetTerrainDataSteps();
    // Emptied before the steps below run, so a notification sent during the teardown reaches
    // nobody.
    m_Users.clear();
    m_Heightmap.Release();
    if (steps.destroyDetailAtlas)
        steps.destroyDetailAtlas(*this);
    if (steps.destroyTreePrototypeMaterials)
        steps.destroyTreePrototypeMaterials(*this);
    // Cleared after the material step, which can still walk the runtime prototypes when it is
    // called.
    m_TreeRuntimePrototypes.clear();
    m_TreeDatabase.m_Instances.clear();
    m_TreeDatabase.m_Prototypes.clear();
    if (steps.destroyBaseMap)
        steps.destroyBaseMap(*this);
}

void TerrainData::NotifyUsers(int32_t flags)
{
    // A copy: a receiver may leave the set while it is told.
    const std::set<int32_t> users = m_Users;
    for (int32_t id : users)
    {
        // Users are held by id and looked up when their turn comes, so one destroyed by an earlier
        // receiver is passed over instead of being reached through a stale pointer. Its id stays
        // in the set.
        Object* user = FindLoadedObject(id);
        if (!user)
            continue;
        MessageData data = MessageData::Int(flags);
        SendMessageToObject(*user, kOnTerrainChanged, data);
    }
}

void TerrainData::RebuildTreePrototypes()
{
    if (TerrainDataSteps& steps = GetTerrainDataSteps(); steps.rebuildTreePrototypes)
    {
        // An installed step replaces the whole default, its notification included.
        steps.rebuildTreePrototypes(*this);
        return;
    }
    // Rebuilt in stored order, so runtime prototype i matches stored prototype i, the number a
    // tree instance's index refers to.
    m_TreeRuntimePrototypes.clear();
    for (const TreePrototype& prototype : m_TreeDatabase.m_Prototypes)
        m_TreeRuntimePrototypes.push_back({prototype.prefab});
    NotifyUsers(kTerrainChangedRebuildAll);
}

void TerrainData::FinishLoadThreaded()
{
    // Comes first so that the steps below work on arrays that have already passed or been emptied.
    CheckLoadedArrays();
    const TerrainDataSteps& steps = GetTerrainDataSteps();
    if (steps.recomputeBaseMap)
        steps.recomputeBaseMap(*this);
    m_DetailDatabase.m_PrototypesDirty = true;
    if (!m_DetailDatabase.m_PreloadTextureAtlasData.empty() && steps.rebuildDetailAtlas)
        steps.rebuildDetailAtlas(*this);
    // Set last; FinishLoad reads it to choose between finishing prepared work and doing the work
    // itself.
    m_ThreadedPreparationRan = true;
}

void TerrainData::FinishLoad(int mode)
{
    NamedObject::FinishLoad(mode);
    // Returns at once when the threaded part has already checked this load.
    CheckLoadedArrays();
    const TerrainDataSteps& steps = GetTerrainDataSteps();
    const bool prepared = m_ThreadedPreparationRan;
    // Used up here, so a later FinishLoad without a threaded run before it takes the unprepared
    // path.
    m_ThreadedPreparationRan = false;
    if (!prepared && steps.createMissingAlphaTextures)
        steps.createMissingAlphaTextures(*this);
    m_DetailDatabase.m_PrototypesDirty = true;
    if (prepared && steps.refreshDetailPrototypes)
        steps.refreshDetailPrototypes(*this);
    RebuildTreePrototypes();
    // Sent whichever tree rebuild ran, because an installed step bypasses the notification of the
    // default.
    NotifyUsers(kTerrainChangedRebuildAll);
    m_Heightmap.RefreshPhysics();
    if (prepared)
    {
        if (steps.uploadBaseMap)
            steps.uploadBaseMap(*this);
    }
    else if (m_SplatDatabase.m_BaseMapDirty)
    {
        // The order matters with the steps that TerrainManager.cpp installs: recomputing there
        // just sets the dirty flag, and the upload step does the computing when it finds the flag
        // set.
        if (steps.recomputeBaseMap)
            steps.recomputeBaseMap(*this);
        if (steps.uploadBaseMap)
            steps.uploadBaseMap(*this);
    }
}

// --- Load checks ---

namespace
{
void DropArray(const char* dataName, const char* field)
{
    LogError(FormatLogText(kTerrainArrayDropped, dataName, field));
}
} // namespace

// Works by consistency: sizes must agree with the counts stored beside them, and indices must fall
// inside the arrays they point into. The flag is raised before the tests, so further calls do
// nothing until the next read lowers it.
void TerrainData::CheckLoadedArrays()
{
    if (m_ArraysChecked)
        return;
    m_ArraysChecked = true;
    const char* name = GetName();
    m_Heightmap.CheckAfterLoad(name);

    // Patches: patchCount x patchCount of them (or none), each with one
    // object count per layer and sample, and layers that name prototypes.
    DetailDatabase& details = m_DetailDatabase;
    bool patchesOk = details.m_PatchCount >= 0 && details.m_PatchSamples >= 0 && details.m_PatchSamples <= 4096;
    // Both factors are widened first, since 65536 x 65536 does not fit in 32 bits. A patch count
    // of 4 needs 16 patches; an empty array passes with any count that is not negative.
    if (patchesOk && !details.m_Patches.empty())
        patchesOk = uint64_t(details.m_Patches.size()) == uint64_t(details.m_PatchCount) * uint64_t(details.m_PatchCount);
    // This runs even when the range test above has failed, so negative samples are raised to 0
    // before the unsigned cast would turn them into a huge number.
    const uint64_t samplesPerLayer = uint64_t(std::max(details.m_PatchSamples, 0)) * uint64_t(std::max(details.m_PatchSamples, 0));
    for (size_t i = 0; patchesOk && i < details.m_Patches.size(); ++i)
    {
        const DetailPatch& patch = details.m_Patches[i];
        // With 8 samples a layer has 8 x 8 = 64 counts, so a patch with 3 layers must hold exactly
        // 192.
        if (uint64_t(patch.numberOfObjects.size()) != uint64_t(patch.layerIndices.size()) * samplesPerLayer)
            patchesOk = false;
        for (uint8_t layer : patch.layerIndices)
            if (layer >= details.m_DetailPrototypes.size())
                patchesOk = false;
    }
    if (!patchesOk)
    {
        details.m_Patches.clear();
        // The count is zeroed together with the array to keep the rule that the size is the count
        // squared.
        details.m_PatchCount = 0;
        DropArray(name, "m_Patches");
    }

    // Trees name their prototype by index.
    for (const TreeInstance& tree : m_TreeDatabase.m_Instances)
        if (tree.index < 0 || size_t(tree.index) >= m_TreeDatabase.m_Prototypes.size())
        {
            // One bad index drops the whole list: with 3 prototypes, 0 to 2 are valid and 3 is
            // not. The loop has to end here, because clearing the vector invalidates the iterators
            // it runs on.
            m_TreeDatabase.m_Instances.clear();
            DropArray(name, "m_TreeInstances");
            break;
        }
}

// The Transfer templates are defined in this source file, so other files can link just to the
// instantiations made here. A new part with its own Transfer needs a line too.
VORNA_INSTANTIATE_TRANSFER(SplatDatabase);
VORNA_INSTANTIATE_TRANSFER(DetailDatabase);
VORNA_INSTANTIATE_TRANSFER(Heightmap);
VORNA_INSTANTIATE_TRANSFER(TerrainData);

ClassBinding GetTerrainDataClassBinding()
{
    // The class's set-up makes and publishes the terrain manager; its
    // clean-up unpublishes and destroys it.
    return BindClass<TerrainData>(&CreateTerrainManager, nullptr, &DestroyTerrainManager);
}
