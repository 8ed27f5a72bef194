// The terrain asset: its stored form, resource-image arrays, the remap
// order, the load checks and the users' notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Terrain/TerrainMessages.h"
#include "Runtime/Terrain/TerrainModule.h"
#include "Runtime/Terrain/TerrainTransfer.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Checks a terrain asset from both ends: the type tree and bytes it is written as, and the object
// that comes back from them. Expected layouts are spelled out by hand and raw images are put
// together value by value, so that a change in field order, padding or record size shows. Later
// tests run data through FinishLoad, which drops parts that do not fit and notifies the users, and
// at the end through a real file and the persistent manager. The data comes from MakeData and is
// then altered through its splat, detail, tree and heightmap parts.
class TerrainDataTest : public TerrainWorldTest
{
};

/// "name:type" of node's children, and of theirs below, depth-first, with
/// the depth as leading dots.
void Flatten(const TypeTree& node, int depth, std::vector<std::string>& out)
{
    for (const TypeTree& child : node.m_Children)
    {
        out.push_back(std::string(size_t(depth), '.') + child.m_Name.c_str() + ":" + child.m_Type.c_str() +
                      (child.m_Version != 1 ? " v" + std::to_string(child.m_Version) : "") +
                      ((child.m_MetaFlag & kMetaAlignBytes) ? " align" : ""));
        Flatten(child, depth + 1, out);
    }
}

// Looks at direct children only and returns the first match, or null. The pointer leads into the
// tree, so it lasts no longer than the tree does.
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (std::strcmp(child.m_Name.c_str(), name) == 0)
            return &child;
    return nullptr;
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 0x04030201 becomes 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutF(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    // Copies the bit pattern; a cast would convert the value, turning 0.25 into 0.
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
}

/// Records the references a remap pass visits, in order.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    // Hands the id back unchanged, so the pass leaves the references as they were and can be
    // watched without side effects on the data.
    int32_t GenerateID(int32_t instanceId, uint32_t) override
    {
        visited.push_back(instanceId);
        return instanceId;
    }
    std::vector<int32_t> visited;
};
} // namespace

TEST_F(TerrainDataTest, TheModuleListAndItsRegistration)
{
    const std::span<const int> ids = GetTerrainModuleClassIds();
    // Copied into a vector because std::span has no operator==. The comparison also fixes the
    // order, which is not ascending.
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{156, 193, 154}));
    EXPECT_STREQ(ClassIdToName(TerrainData::kClassId), "TerrainData");
    EXPECT_STREQ(ClassIdToName(TerrainCollider::kClassId), "TerrainCollider");
    EXPECT_TRUE(IsDerivedFrom(TerrainCollider::kClassId, Collider::kClassId));
    EXPECT_TRUE(IsDerivedFrom(TerrainData::kClassId, NamedObject::kClassId));
}

TEST_F(TerrainDataTest, TheStoredFormsFieldsAndTypes)
{
    TerrainData* data = MakeData(2, 2, {1, 2, 3, 4});
    data->GetDetailDatabase().m_DetailPrototypes.resize(1);
    data->GetDetailDatabase().m_Patches.resize(1);
    data->GetSplatDatabase().m_Splats.resize(1);
    data->GetTreeDatabase().m_Instances.resize(1);
    data->GetTreeDatabase().m_Prototypes.resize(1);
    TypeTree tree;
    GenerateTypeTree(*data, tree, 0);
    std::vector<std::string> top;
    for (const TypeTree& child : tree.m_Children)
        top.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str());
    // The order is part of the check, since fields are stored one after another. There is no entry
    // for the tree database: its arrays are stored inside m_DetailDatabase.
    EXPECT_EQ(top, (std::vector<std::string>{"m_Name:string", "m_SplatDatabase:SplatDatabase",
                                             "m_DetailDatabase:DetailDatabase", "m_Heightmap:Heightmap"}));

    // Goes one level down only, so a vector shows up as "vector" and its element type has to be
    // checked separately.
    auto fields = [](const TypeTree* node) {
        std::vector<std::string> names;
        for (const TypeTree& child : node->m_Children)
            names.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str());
        return names;
    };
    EXPECT_EQ(fields(Child(tree, "m_SplatDatabase")),
              (std::vector<std::string>{"m_Splats:vector", "m_AlphaTextures:vector", "m_AlphamapResolution:int",
                                        "m_BaseMapResolution:int"}));
    // Holds the tree instances and prototypes too, though in memory they belong to the
    // TreeDatabase. The tint is stored as WavingGrassTint, without the m_ that the member carries.
    EXPECT_EQ(fields(Child(tree, "m_DetailDatabase")),
              (std::vector<std::string>{"m_Patches:vector", "m_DetailPrototypes:vector", "m_PatchCount:int",
                                        "m_PatchSamples:int", "m_RandomRotations:vector",
                                        "WavingGrassTint:ColorRGBA", "m_WavingGrassStrength:float",
                                        "m_WavingGrassAmount:float", "m_WavingGrassSpeed:float",
                                        "m_TreeInstances:vector", "m_TreePrototypes:vector",
                                        "m_PreloadTextureAtlasData:vector"}));
    EXPECT_EQ(fields(Child(tree, "m_Heightmap")),
              (std::vector<std::string>{"m_Heights:vector", "m_PrecomputedError:vector",
                                        "m_MinMaxPatchHeights:vector", "m_DefaultPhysicMaterial:PPtr<PhysicMaterial>",
                                        "m_Width:int", "m_Height:int", "m_Levels:int", "m_Scale:Vector3f"}));

    // The element records, under each vector's Array.
    auto element = [&](const char* database, const char* vector) {
        // A vector node has one child, the Array, whose own children are the element count and
        // then the element. The result points into tree and stays good while tree is unchanged.
        const TypeTree* array = &Child(*Child(tree, database), vector)->m_Children.front();
        return &*std::next(array->m_Children.begin());  // "size", then "data"
    };
    const TypeTree* splat = element("m_SplatDatabase", "m_Splats");
    EXPECT_STREQ(splat->m_Type.c_str(), "SplatPrototype");
    EXPECT_EQ(fields(splat), (std::vector<std::string>{"texture:PPtr<Texture2D>", "normalMap:PPtr<Texture2D>",
                                                       "tileSize:Vector2f", "tileOffset:Vector2f"}));
    const TypeTree* patch = element("m_DetailDatabase", "m_Patches");
    EXPECT_STREQ(patch->m_Type.c_str(), "DetailPatch");
    EXPECT_EQ(fields(patch),
              (std::vector<std::string>{"bounds:AABB", "layerIndices:vector", "numberOfObjects:vector"}));
    // The flag makes the next field start on a 4-byte boundary whatever the length of the array.
    // Without it a reader would take the following count from the wrong place.
    EXPECT_NE(Child(*patch, "layerIndices")->m_MetaFlag & kMetaAlignBytes, 0u);
    EXPECT_NE(Child(*patch, "numberOfObjects")->m_MetaFlag & kMetaAlignBytes, 0u);
    const TypeTree* detail = element("m_DetailDatabase", "m_DetailPrototypes");
    EXPECT_STREQ(detail->m_Type.c_str(), "DetailPrototype");
    EXPECT_EQ(detail->m_Version, 2);
    EXPECT_EQ(fields(detail),
              (std::vector<std::string>{"prototype:PPtr<GameObject>", "prototypeTexture:PPtr<Texture2D>",
                                        "minWidth:float", "maxWidth:float", "minHeight:float", "maxHeight:float",
                                        "noiseSpread:float", "bendFactor:float", "healthyColor:ColorRGBA",
                                        "dryColor:ColorRGBA", "lightmapFactor:float", "renderMode:int",
                                        "usePrototypeMesh:int"}));
    const TypeTree* instance = element("m_DetailDatabase", "m_TreeInstances");
    // The in-memory temporaryDistance is not stored. The colours here are 4 bytes each, while
    // those of the detail prototypes are four floats, yet both carry the type name ColorRGBA.
    EXPECT_EQ(fields(instance),
              (std::vector<std::string>{"position:Vector3f", "widthScale:float", "heightScale:float",
                                        "color:ColorRGBA", "lightmapColor:ColorRGBA", "index:int"}));
    EXPECT_EQ(fields(element("m_DetailDatabase", "m_TreePrototypes")),
              (std::vector<std::string>{"prefab:PPtr<GameObject>", "bendFactor:float"}));
    EXPECT_NE(Child(*Child(tree, "m_Heightmap"), "m_Heights")->m_MetaFlag & kMetaAlignBytes, 0u);
}

TEST_F(TerrainDataTest, DefaultsReadBackAndBytesAlignAfterSmallArrays)
{
    // An odd number of 2-byte samples, so that the heights end off a 4-byte boundary and need
    // padding.
    TerrainData* data = MakeData(1, 3, {7, -8, 9});
    DetailDatabase& details = data->GetDetailDatabase();
    details.m_DetailPrototypes.resize(1);
    DetailPatch patch;
    patch.layerIndices = {0};
    // One layer of 8 x 8 samples makes 64 counts, matching the m_PatchSamples of 8 checked below.
    patch.numberOfObjects.assign(64, 3);
    details.m_Patches = {patch};
    details.m_PatchCount = 1;
    const std::vector<uint8_t> bytes = WriteObject(*data);

    auto* copy = static_cast<TerrainData*>(CreateObjectFromCode(TerrainData::kClassId, 0, kMemTerrain, 0));
    // Reading must use up exactly what was written; a field that one side handles and the other
    // does not would show here first.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    // The prototype was added by resize and not touched, so these are the constructor's defaults
    // after a trip through the stored bytes.
    const DetailPrototype& p = copy->GetDetailDatabase().m_DetailPrototypes.at(0);
    EXPECT_EQ(p.minWidth, 1);
    EXPECT_EQ(p.maxWidth, 2);
    EXPECT_EQ(p.minHeight, 1);
    EXPECT_EQ(p.maxHeight, 2);
    EXPECT_EQ(p.noiseSpread, 10);
    EXPECT_EQ(p.bendFactor, 1);
    EXPECT_EQ(p.healthyColor, ColorRGBAf(67 / 255.0f, 249 / 255.0f, 42 / 255.0f, 1));
    EXPECT_EQ(p.dryColor, ColorRGBAf(205 / 255.0f, 188 / 255.0f, 26 / 255.0f, 1));
    EXPECT_EQ(p.lightmapFactor, 1);
    EXPECT_EQ(p.renderMode, 2);
    EXPECT_EQ(p.usePrototypeMesh, 0);
    EXPECT_EQ(copy->GetDetailDatabase().m_WavingGrassTint, ColorRGBAf(0.7f, 0.6f, 0.5f, 0));
    EXPECT_EQ(copy->GetDetailDatabase().m_Patches.at(0).numberOfObjects.size(), 64u);
    EXPECT_EQ(copy->GetSplatDatabase().m_AlphamapResolution, 512);
    EXPECT_EQ(copy->GetDetailDatabase().m_PatchSamples, 8);
    EXPECT_EQ(copy->GetHeightmap().m_Heights, (std::vector<int16_t>{7, -8, 9}));
    EXPECT_EQ(copy->GetHeightmap().m_Scale.x, 1);

    // The heights (3 x 2 bytes after the 4-byte count) end on a 4-byte
    // boundary: 2 bytes of padding, then the error table's count (1 node).
    const std::vector<uint8_t> tail(bytes.end() - (8 + 4 + 4 + 4 + 4 + 4 + 4 + 8 + 4 + 4 + 4 + 12), bytes.end());
    // Count 3, then 7, -8 (0xFFF8, low byte first) and 9, two bytes of padding, and count 1 of the
    // error table.
    const uint8_t heights[] = {3, 0, 0, 0, 7, 0, 0xF8, 0xFF, 9, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 16), std::vector<uint8_t>(heights, heights + 16));
}

TEST_F(TerrainDataTest, ArraysReadFromAResourceImageInTheStoredSizes)
{
    // Each kind: two records at offset 8 of an image, fields at the stored
    // format's positions.
    std::vector<uint8_t> image(8, 0xEE);
    // Runs body on a transfer that has objectBytes as its stream and image as its resource. The
    // image is captured by reference and its pointer and size are taken on each call, so it may be
    // resized between calls but not inside body.
    auto reader = [&](const std::vector<uint8_t>& objectBytes, auto&& body) {
        dynamic_array<uint8_t> bytes;
        for (uint8_t b : objectBytes)
            bytes.PushBack(b);
        MemoryCacheReader cacher(bytes);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        ResourceImage resource;
        resource.data = image.data();
        resource.size = image.size();
        resource.path = "terrain.res";
        // With an image active, the array's place in the stream holds a count and an offset into
        // the image instead of the elements.
        transfer.GetCachedReader().SetActiveResourceImage(&resource);
        body(transfer);
        // The array transfer has to switch the mode off itself, or the next array in the stream
        // would also be looked up in the image.
        EXPECT_EQ(transfer.GetCachedReader().GetActiveResourceImage(), nullptr) << "the mode is cleared";
        transfer.GetCachedReader().End();
    };
    std::vector<uint8_t> header;
    // Two records, starting at byte 8 of the image.
    Put32(header, 2);
    Put32(header, 8);

    // Tree instances: 36 bytes each.
    image.resize(8);
    for (int i = 0; i < 2; ++i)
    {
        // Five floats, two 4-byte colours, the index and the distance: 20 + 8 + 4 + 4 = 36 bytes.
        // The stored form without the distance would be 32, so the stride cannot be taken from the
        // stored fields.
        PutF(image, 0.25f * i);
        PutF(image, 0.5f);
        PutF(image, 0.75f);
        PutF(image, 1.5f);
        PutF(image, 2.5f);
        // Low byte first, this gives r = 1, g = 2, b = 3, a = 4; the next one ends in a = 8.
        Put32(image, 0x04030201);
        Put32(image, 0x08070605);
        Put32(image, uint32_t(i));
        Put32(image, 0xDEADBEEF);  // the in-memory distance, ignored
    }
    std::vector<TreeInstance> trees;
    reader(header, [&](BinaryReadTransfer& t) { TransferTerrainArray(t, trees, "m_TreeInstances", 36); });
    ASSERT_EQ(trees.size(), 2u);
    // The second record is the one to look at, since a wrong stride would still read the first
    // correctly.
    EXPECT_EQ(trees[1].position.x, 0.25f);
    EXPECT_EQ(trees[1].heightScale, 2.5f);
    EXPECT_EQ(trees[1].color.r, 1);
    EXPECT_EQ(trees[1].lightmapColor.a, 8);
    EXPECT_EQ(trees[1].index, 1);
    // Stays at its default even though the image holds 0xDEADBEEF in that place.
    EXPECT_EQ(trees[1].temporaryDistance, 0);

    // Detail prototypes: 136 bytes each, the stored fields first.
    image.resize(8);
    for (int i = 0; i < 2; ++i)
    {
        // The two references take 4 bytes each here, as plain ids, against 8 bytes in the stored
        // object form.
        Put32(image, 0);
        Put32(image, 0);
        for (float f : {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 9.5f})
            PutF(image, f);
        Put32(image, 1);
        Put32(image, 1);
        // The fields fill 8 + 60 + 8 = 76 bytes; the other 60 of the 136 are filler that must not
        // reach the prototype. The image grows to 144 and then 280 bytes.
        image.resize(8 + size_t(i + 1) * 136, 0xCD);
    }
    std::vector<DetailPrototype> prototypes;
    reader(header, [&](BinaryReadTransfer& t) { TransferTerrainArray(t, prototypes, "m_DetailPrototypes", 136); });
    ASSERT_EQ(prototypes.size(), 2u);
    EXPECT_EQ(prototypes[1].noiseSpread, 5.5f);
    EXPECT_EQ(prototypes[1].dryColor, ColorRGBAf(0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_EQ(prototypes[1].lightmapFactor, 9.5f);
    EXPECT_EQ(prototypes[1].renderMode, 1);

    // Every kind's element size: a range one byte past the image reads nothing.
    const struct
    {
        const char* name;
        size_t size;
    } sizes[] = {{"heights", 2}, {"floats", 4}, {"rotations", 12}, {"patches", 52}, {"prototypes", 136},
                 {"trees", 36},  {"tree prototypes", 8}, {"splats", 24}, {"textures", 4}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(s.name);
        // Exactly the 8 leading bytes and two records. For trees that is 80 bytes: offset 8 ends
        // at 8 + 72 = 80 and fits, offset 9 ends at 81 and does not.
        image.assign(8 + 2 * s.size, 0);
        std::vector<uint8_t> exact;
        Put32(exact, 2);
        Put32(exact, 8);
        std::vector<uint8_t> past;
        Put32(past, 2);
        Put32(past, 9);
        // The argument's value is not used; it only tells the lambda which element type to read.
        auto check = [&](auto sample) {
            using T = decltype(sample);
            std::vector<T> out;
            reader(exact, [&](BinaryReadTransfer& t) { TransferTerrainArray(t, out, "a", s.size); });
            EXPECT_EQ(out.size(), 2u);
            LogCapture log;
            reader(past, [&](BinaryReadTransfer& t) { TransferTerrainArray(t, out, "a", s.size); });
            // out still held the two elements of the read before, so this also shows that a
            // refused range clears the vector.
            EXPECT_TRUE(out.empty());
        };
        // The size picks the element type. Size 4 stands for two kinds, so the rows "floats" and
        // "textures" both run both checks.
        switch (s.size)
        {
        case 2: check(int16_t()); break;
        case 4: check(float()); check(PPtr<Texture2D>()); break;
        case 12: check(Vector3f()); break;
        case 52: check(DetailPatch()); break;
        case 136: check(DetailPrototype()); break;
        case 36: check(TreeInstance()); break;
        case 8: check(TreePrototype()); break;
        case 24: check(SplatPrototype()); break;
        }
    }
    // A count whose byte size passes 32 bits is refused, not wrapped.
    image.assign(64, 0);
    std::vector<uint8_t> huge;
    // 0x80000000 * 136 is 68 * 2^32, which in 32 bits wraps to 0. A range of 0 bytes would pass
    // the bounds check and leave a count of two billion elements to read.
    Put32(huge, 0x80000000u);
    Put32(huge, 0);
    std::vector<DetailPrototype> out;
    LogCapture log;
    reader(huge, [&](BinaryReadTransfer& t) { TransferTerrainArray(t, out, "a", 136); });
    EXPECT_TRUE(out.empty());
}

TEST_F(TerrainDataTest, TheRemapPassVisitsReferencesInOrder)
{
    TerrainData* data = MakeData(1, 1, {0});
    SplatPrototype splat;
    // Ids are grouped by part so that a wrong order can be read off the failure: 11 to 13 splats,
    // 21 and 22 details, 31 trees, 41 the preload list, 51 the heightmap.
    splat.texture.SetInstanceId(11);
    splat.normalMap.SetInstanceId(12);
    data->GetSplatDatabase().m_Splats = {splat};
    data->GetSplatDatabase().m_AlphaTextures.resize(1);
    data->GetSplatDatabase().m_AlphaTextures[0].SetInstanceId(13);
    DetailPrototype detail;
    detail.prototype.SetInstanceId(21);
    detail.prototypeTexture.SetInstanceId(22);
    data->GetDetailDatabase().m_DetailPrototypes = {detail};
    TreePrototype tree;
    tree.prefab.SetInstanceId(31);
    data->GetTreeDatabase().m_Prototypes = {tree};
    data->GetDetailDatabase().m_PreloadTextureAtlasData.resize(1);
    data->GetDetailDatabase().m_PreloadTextureAtlasData[0].SetInstanceId(41);
    data->GetHeightmap().m_DefaultPhysicMaterial.SetInstanceId(51);
    RecordingFunctor functor;
    PPtrRemapTransfer remap(0, false);
    remap.SetGenerateIDFunctor(&functor);
    data->TransferRemap(remap);
    // The same order as the stored fields: splats before alpha textures, detail prototypes before
    // tree prototypes, the heightmap's material last. Tree instances add nothing, as they refer to
    // prototypes by index.
    EXPECT_EQ(functor.visited, (std::vector<int32_t>{11, 12, 13, 21, 22, 31, 41, 51}));
    data->GetSplatDatabase().m_Splats.clear();  // the ids above name nothing
    data->GetSplatDatabase().m_AlphaTextures.clear();
    data->GetDetailDatabase().m_DetailPrototypes.clear();
    data->GetTreeDatabase().m_Prototypes.clear();
    data->GetDetailDatabase().m_PreloadTextureAtlasData.clear();
    data->GetHeightmap().m_DefaultPhysicMaterial.SetInstanceId(0);
}

TEST_F(TerrainDataTest, UsersHearEightTwiceAfterLoadAndTwoFiftySixFirstOnDestruction)
{
    TerrainData* data = MakeData(2, 2, {0, 0, 0, 0});
    MessageRecorder* a = MakeUser(*data, "a");
    MessageRecorder* b = MakeUser(*data, "b");
    data->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(a->received, (std::vector<std::string>{"OnTerrainChanged 8", "OnTerrainChanged 8"}));
    EXPECT_EQ(b->received, a->received);

    // A destroyed user is skipped; the others hear 256 before anything is
    // torn down.
    const int32_t gone = b->GetInstanceId();
    DestroyObjectHighLevel(b->GetGameObject());
    // The set keeps the id of a destroyed user. It holds ids and not pointers, so a stale entry
    // can be found missing and skipped when the data notifies.
    EXPECT_EQ(data->GetUsers().count(gone), 1u);
    // Drops the two load messages, so that the list below holds what the destruction sends and
    // nothing else.
    a->received.clear();
    DestroySingleObject(data);
    EXPECT_EQ(a->received, (std::vector<std::string>{"OnTerrainChanged 256"}));
}

TEST_F(TerrainDataTest, LoadChecksDropWhatDoesNotFit)
{
    // Each case breaks one thing in data that is otherwise consistent, so the message can be tied
    // to that one change.
    const struct
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*spoil)(TerrainData&);
        const char* field;  // null: the heightmap
    } cases[] = {
        {"too few heights", [](TerrainData& d) { d.GetHeightmap().m_Heights.pop_back(); }, nullptr},
        {"error table short", [](TerrainData& d) { d.GetHeightmap().m_PrecomputedError.clear(); }, nullptr},
        {"min/max not twice the nodes", [](TerrainData& d) { d.GetHeightmap().m_MinMaxPatchHeights.pop_back(); },
         nullptr},
        {"negative width", [](TerrainData& d) { d.GetHeightmap().m_Width = -4; }, nullptr},
        {"levels past the limit", [](TerrainData& d) { d.GetHeightmap().m_Levels = 40; }, nullptr},
        {"tree prototype index", [](TerrainData& d) { d.GetTreeDatabase().m_Instances[0].index = 1; },
         "m_TreeInstances"},
        {"negative tree index", [](TerrainData& d) { d.GetTreeDatabase().m_Instances[0].index = -1; },
         "m_TreeInstances"},
        {"detail layer index", [](TerrainData& d) { d.GetDetailDatabase().m_Patches[0].layerIndices[0] = 1; },
         "m_Patches"},
        {"object counts short", [](TerrainData& d) { d.GetDetailDatabase().m_Patches[0].numberOfObjects.pop_back(); },
         "m_Patches"},
        {"patch count", [](TerrainData& d) { d.GetDetailDatabase().m_PatchCount = 2; }, "m_Patches"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With a full height of 32766 one step is one unit, so a sample of 500 reads back as a
        // height of 500.
        TerrainData* data = MakeData(3, 3, std::vector<int16_t>(9, 500), Vector3f(1, 32766, 1));
        data->SetName("hills");
        data->GetTreeDatabase().m_Prototypes.resize(1);
        data->GetTreeDatabase().m_Instances.resize(2);
        data->GetDetailDatabase().m_DetailPrototypes.resize(1);
        DetailPatch patch;
        // A patch that passes the checks before spoiling: its layer index 0 names the one
        // prototype, 64 counts cover one layer, and one patch goes with a patch count of 1.
        patch.layerIndices = {0};
        patch.numberOfObjects.assign(64, 1);
        data->GetDetailDatabase().m_Patches = {patch};
        data->GetDetailDatabase().m_PatchCount = 1;
        // Has to happen before FinishLoad, which is where the checks run.
        c.spoil(*data);
        LogCapture log;
        data->FinishLoad(kFinishLoadLoaded);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        // One fault gives one message, with no follow-up complaints about the parts that are left.
        // Stopping here also keeps entries[0] below within range.
        ASSERT_EQ(entries.size(), 1u);
        if (c.field)
        {
            EXPECT_EQ(entries[0].message, FormatLogText(kTerrainArrayDropped, "hills", c.field));
            EXPECT_FLOAT_EQ(data->GetHeightmap().GetHeight(1, 1), 500) << "the heightmap stays";
        }
        else
        {
            EXPECT_EQ(entries[0].message, FormatLogText(kTerrainHeightmapDropped, "hills"));
            // A dropped heightmap answers with height 0 and has no kit field, instead of reading
            // past its arrays.
            EXPECT_EQ(data->GetHeightmap().GetHeight(1, 1), 0);
            EXPECT_EQ(data->GetHeightmap().GetInterpolatedHeight(0.5f, 0.5f), 0);
            EXPECT_EQ(data->GetHeightmap().GetPhysicsHeightField(), nullptr);
        }
        DestroySingleObject(data);
    }
}

TEST_F(TerrainDataTest, AFileFromTheWriterLoadsThroughThePersistentManager)
{
    ScratchFolder folder;
    // The last sample is 32766, so the corner at (2, 1) comes out as the full 300 units.
    TerrainData* data = MakeData(3, 2, {10, 20, 30, 40, 50, 32766}, Vector3f(2, 300, 4));
    data->SetName("island");
    data->GetDetailDatabase().m_DetailPrototypes.resize(1);
    data->GetDetailDatabase().m_RandomRotations = {Vector3f(1, 2, 3)};
    TreeInstance tree;
    tree.position = Vector3f(0.5f, 0, 0.25f);
    tree.color = ColorRGBA32(1, 2, 3, 4);
    data->GetTreeDatabase().m_Instances = {tree};
    // The loaded instance refers to prototype 0, so one has to exist or the load check would drop
    // the tree instances.
    data->GetTreeDatabase().m_Prototypes.resize(1);
    SerializedFileWriter writer;
    // The 1 is the object's local id in the file; the lookup below asks for the same number.
    writer.AddObject(*data, 1);
    const std::string path = folder.Join("terrain.assets");
    ASSERT_TRUE(writer.WriteToFile(path, SerializedFileWriteOptions{}));

    CreatePersistentManager();
    // The destructor also runs when an ASSERT returns early. It is declared after folder, so the
    // manager is gone before the folder object is destroyed.
    struct Cleanup
    {
        ~Cleanup() { CleanupPersistentManager(); }
    } cleanup;
    LogCapture log;
    // The path and local id are turned into an instance id first; resolving that id is what loads
    // the object. The cast gives null for an object of another type.
    auto* loaded = dynamic_cast<TerrainData*>(
        ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID(path, 1)));
    ASSERT_NE(loaded, nullptr);
    // Makes sure the object came from the file, as the original is still alive and would pass the
    // checks below.
    ASSERT_NE(loaded, data);
    EXPECT_STREQ(loaded->GetName(), "island");
    const Heightmap& map = loaded->GetHeightmap();
    EXPECT_EQ(map.m_Heights, data->GetHeightmap().m_Heights);
    EXPECT_EQ(map.m_Width, 3);
    EXPECT_FLOAT_EQ(map.GetHeight(2, 1), 300);
    EXPECT_EQ(map.m_Scale.z, 4);
    const DetailPrototype& p = loaded->GetDetailDatabase().m_DetailPrototypes.at(0);
    EXPECT_EQ(p.noiseSpread, 10);
    EXPECT_EQ(p.healthyColor, ColorRGBAf(67 / 255.0f, 249 / 255.0f, 42 / 255.0f, 1));
    EXPECT_EQ(p.renderMode, 2);
    EXPECT_EQ(loaded->GetDetailDatabase().m_RandomRotations.at(0).z, 3);
    ASSERT_EQ(loaded->GetTreeDatabase().m_Instances.size(), 1u);
    EXPECT_EQ(loaded->GetTreeDatabase().m_Instances[0].position.z, 0.25f);
    EXPECT_EQ(loaded->GetTreeDatabase().m_Instances[0].color.a, 4);
    // An empty log means that the load checks dropped nothing. The streamed text is evaluated only
    // on failure, so Entries()[0] is not touched when the list is empty.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
    DestroySingleObject(loaded);
}
