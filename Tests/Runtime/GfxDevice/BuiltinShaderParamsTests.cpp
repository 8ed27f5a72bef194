/*
 * Compares the engine's built-in shader parameter tables with a second list of names and indices
 * written by hand. Expand and VectorAliases turn short descriptions into expected entries, and
 * ListCases pairs each expected list with the finder, name getter and count it must agree with.
 * Two tests walk those cases, one for content and one for order. The others cover odd lookups, the
 * return of the tables after Destroy, and the default values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"

namespace
{
// One expected name and the index its finder must report. Names and aliases both use it, so an
// index may turn up in several entries.
struct NamedIndex
{
    std::string name;
    int index;
};

/// A run of names in the published list: prefix + 0 .. count-1 at first, or
/// one name when count is 0.
struct Run
{
    const char* prefix;
    int first;
    int count;
};

// Writes one entry per name, in the order of the runs. {"_ShadowOffsets", 42, 4} becomes
// _ShadowOffsets0 at 42 up to _ShadowOffsets3 at 45, while {"_LightShadowData", 46, 0} stays one
// bare name at 46.
std::vector<NamedIndex> Expand(std::initializer_list<Run> runs)
{
    std::vector<NamedIndex> out;
    for (const Run& run : runs)
    {
        // With a count of 0 the loop below makes no pass, so a run yields either the bare name or
        // numbered ones. A count of 1 would still append the digit 0.
        if (run.count == 0)
            out.push_back({run.prefix, run.first});
        for (int i = 0; i < run.count; ++i)
            out.push_back({std::string(run.prefix) + std::to_string(i), run.first + i});
    }
    return out;
}

// The published names, written out independently of the engine's tables.
const std::vector<NamedIndex> kVectors = Expand({
    {"vorna_LightColor", 0, 8}, {"vorna_LightPosition", 8, 8}, {"vorna_SpotDirection", 16, 8},
    {"vorna_LightAtten", 24, 8}, {"glstate_lightmodel_ambient", 32, 0}, {"_WorldSpaceLightPos0", 33, 0},
    {"_LightColor0", 34, 0}, {"_WorldSpaceCameraPos", 35, 0}, {"_ProjectionParams", 36, 0},
    {"_ScreenParams", 37, 0}, {"_ZBufferParams", 38, 0}, {"_LightPositionRange", 39, 0},
    {"vorna_Ambient", 40, 0}, {"vorna_LightmapFade", 41, 0}, {"_ShadowOffsets", 42, 4},
    {"_LightShadowData", 46, 0}, {"vorna_LightShadowBias", 47, 0}, {"_LightSplitsNear", 48, 0},
    {"_LightSplitsFar", 49, 0}, {"vorna_ShadowSplitSpheres", 50, 4}, {"vorna_ShadowSplitSqRadii", 54, 0},
    {"vorna_ShadowFadeCenterAndType", 55, 0}, {"vorna_SHAr", 56, 0}, {"vorna_SHAg", 57, 0},
    {"vorna_SHAb", 58, 0}, {"vorna_SHBr", 59, 0}, {"vorna_SHBg", 60, 0}, {"vorna_SHBb", 61, 0},
    {"vorna_SHC", 62, 0}, {"_Time", 63, 0}, {"_SinTime", 64, 0}, {"_CosTime", 65, 0}, {"_PiTime", 66, 0},
    {"vorna_DeltaTime", 67, 0}, {"vorna_4LightPosX0", 68, 0}, {"vorna_4LightPosY0", 69, 0},
    {"vorna_4LightPosZ0", 70, 0}, {"vorna_4LightAtten0", 71, 0}, {"vorna_LightmapST", 72, 0},
    {"vorna_FogStart", 73, 0}, {"vorna_FogEnd", 74, 0}, {"vorna_FogDensity", 75, 0},
    {"vorna_FogColor", 76, 0}, {"vorna_ColorSpaceGrey", 77, 0}, {"vorna_NPOTScale", 78, 0},
    {"vorna_CameraWorldClipPlanes", 79, 6}, {"white_TexelSize", 85, 0}, {"black_TexelSize", 86, 0},
    {"red_TexelSize", 87, 0}, {"gray_TexelSize", 88, 0}, {"grey_TexelSize", 89, 0},
    {"grayscaleRamp_TexelSize", 90, 0}, {"greyscaleRamp_TexelSize", 91, 0}, {"bump_TexelSize", 92, 0},
    {"lightmap_TexelSize", 93, 0}, {"vorna_Lightmap_TexelSize", 94, 0}, {"vorna_LightmapInd_TexelSize", 95, 0},
    {"vorna_LightmapThird_TexelSize", 96, 0}, {"_LightTextureB0_TexelSize", 97, 0},
    {"_GUIClipTexture_TexelSize", 98, 0}, {"_DitherMaskLOD_TexelSize", 99, 0},
    {"vorna_RandomRotation16_TexelSize", 100, 0}, {"_glesFFColor", 101, 0}, {"_glesTextureEnvColor", 102, 8},
    {"_glesFrontMaterial.emission", 110, 0}, {"_glesFrontMaterial.ambient", 111, 0},
    {"_glesFrontMaterial.diffuse", 112, 0}, {"_glesFrontMaterial.specular", 113, 0},
    {"_glesFrontMaterial.shininess", 114, 0}, {"_glesAlphaTestReference", 115, 0}, {"_glesFogColor", 116, 0},
    {"_glesFogParams", 117, 0},
});

// The aliases cover lights 0 to 3, although the list itself has room for eight. Each base is the
// first index of the run being aliased, so light 2 gives diffuse 2, position 10, attenuation 26
// and spotDirection 18.
std::vector<NamedIndex> VectorAliases()
{
    std::vector<NamedIndex> out;
    for (int light = 0; light < 4; ++light)
    {
        const std::string prefix = "glstate_light" + std::to_string(light) + "_";
        out.push_back({prefix + "diffuse", light});
        out.push_back({prefix + "position", 8 + light});
        out.push_back({prefix + "attenuation", 24 + light});
        out.push_back({prefix + "spotDirection", 16 + light});
    }
    return out;
}

// The shadow matrices are spelled out because a run would number the first one 0, while its
// published name has no digit.
const std::vector<NamedIndex> kMatrices = {
    {"vorna_MatrixV", 0},   {"glstate_matrix_projection", 1}, {"vorna_MatrixVP", 2},        {"_WorldToCamera", 3},
    {"_CameraToWorld", 4},  {"_World2Shadow", 5},              {"_World2Shadow1", 6},        {"_World2Shadow2", 7},
    {"_World2Shadow3", 8},  {"vorna_LightmapMatrix", 9},       {"_Projector", 10},           {"_ProjectorDistance", 11},
    {"_ProjectorClip", 12}, {"_GUIClipTextureMatrix", 13},     {"_LightMatrix0", 14},
};
// Further spellings of shadow matrices 5 to 8. Index 5 has two of them, with and without the digit
// 0.
const std::vector<NamedIndex> kMatrixAliases = {
    {"vorna_World2Shadow", 5}, {"vorna_World2Shadow0", 5}, {"vorna_World2Shadow1", 6},
    {"vorna_World2Shadow2", 7}, {"vorna_World2Shadow3", 8},
};
// The spellings gray and grey are separate entries with their own indices, 3 and 4, and not
// aliases of each other. The same holds for the two ramps.
const std::vector<NamedIndex> kTextures = {
    {"white", 0},          {"black", 1},           {"red", 2},                   {"gray", 3},
    {"grey", 4},           {"grayscaleRamp", 5},   {"greyscaleRamp", 6},         {"bump", 7},
    {"lightmap", 8},       {"vorna_Lightmap", 9},  {"vorna_LightmapInd", 10},    {"vorna_LightmapThird", 11},
    {"_DitherMaskLOD", 12}, {"vorna_RandomRotation16", 13},
};
const std::vector<NamedIndex> kPerDrawMatrices = Expand({
    {"glstate_matrix_mvp", 0, 0}, {"glstate_matrix_modelview0", 1, 0}, {"_Object2World", 2, 0},
    {"_World2Object", 3, 0}, {"glstate_matrix_transpose_modelview0", 4, 0},
    {"glstate_matrix_invtrans_modelview0", 5, 0}, {"glstate_matrix_texture", 6, 8}, {"_glesNormalMatrix", 14, 0},
});

using Finder = bool (*)(const char*, int&);
using Namer = const char* (*)(int);

// One published list together with the functions that serve it. The entries in names must use each
// index from 0 to count - 1 once; aliases may only repeat those indices.
struct ListCase
{
    const char* what;
    BuiltinParamList list;
    Finder find;
    Namer name;  // null for the per-draw vector, which has no name getter
    int count;
    std::vector<NamedIndex> names;
    std::vector<NamedIndex> aliases;
};

// Builds the cases anew on each call. The per-draw lists give their counts as plain numbers, so a
// new per-draw name needs its count raised here as well as its entry above.
std::vector<ListCase> ListCases()
{
    return {
        {"vectors", BuiltinParamList::Vector, FindBuiltinVector, GetBuiltinVectorName, kBuiltinVectorCount, kVectors,
         VectorAliases()},
        {"matrices", BuiltinParamList::Matrix, FindBuiltinMatrix, GetBuiltinMatrixName, kBuiltinMatrixCount, kMatrices,
         kMatrixAliases},
        {"textures", BuiltinParamList::Texture, FindBuiltinTexture, GetBuiltinTextureName, kBuiltinTextureCount,
         kTextures, {}},
        {"per-draw matrices", BuiltinParamList::PerDrawMatrix, FindPerDrawMatrix, GetPerDrawMatrixName,
         15, kPerDrawMatrices, {}},
        {"per-draw vectors", BuiltinParamList::PerDrawVector, FindPerDrawVector, nullptr, 1,
         {{"vorna_Scale", 0}}, {}},
    };
}
}  // namespace

TEST(BuiltinShaderParams, EveryListHoldsThePublishedNamesAndAliases)
{
    for (const ListCase& c : ListCases())
    {
        SCOPED_TRACE(c.what);
        // The checks below use count as the bound of the list, so a size that differs ends the
        // test here.
        ASSERT_EQ(int(c.names.size()), c.count);
        // The published list holds names and aliases together: for the vectors 118 + 16 = 134
        // entries.
        EXPECT_EQ(GetBuiltinParamNameList(c.list).size(), c.names.size() + c.aliases.size());
        std::set<int> indices;
        for (const NamedIndex& n : c.names)
        {
            // No entry has index -1, so a finder that returns true without writing the index is
            // caught by the comparison.
            int index = -1;
            EXPECT_TRUE(c.find(n.name.c_str(), index)) << n.name;
            EXPECT_EQ(index, n.index) << n.name;
            indices.insert(n.index);
            if (c.name != nullptr)
            {
                EXPECT_STREQ(c.name(n.index), n.name.c_str());
            }
        }
        // As many distinct indices as names means that no two names share one. Two names at 41
        // would leave 117 indices for the 118 vectors.
        EXPECT_EQ(int(indices.size()), c.count) << "each index once";
        for (const NamedIndex& a : c.aliases)
        {
            int index = -1;
            EXPECT_TRUE(c.find(a.name.c_str(), index)) << a.name;
            EXPECT_EQ(index, a.index) << a.name;
            if (c.name != nullptr)
            {
                // Lookup runs from many spellings to one index, but the way back must give the
                // main name: 10 reads vorna_LightPosition2, not glstate_light2_position.
                EXPECT_STRNE(c.name(a.index), a.name.c_str()) << "the name getter never answers an alias";
            }
        }
        if (c.name != nullptr)
        {
            // The two indices just outside the range must give null and not a neighbouring entry.
            EXPECT_EQ(c.name(-1), nullptr);
            EXPECT_EQ(c.name(c.count), nullptr);
        }
    }
    EXPECT_EQ(VectorAliases().size(), 16u);
}

TEST(BuiltinShaderParams, EveryListIsSortedByteWiseWithoutDuplicates)
{
    for (const ListCase& c : ListCases())
    {
        SCOPED_TRACE(c.what);
        const auto list = GetBuiltinParamNameList(c.list);
        // Strictly less is asked of each neighbouring pair, so one pass proves both the order and
        // the absence of duplicates: two equal names would compare as 0 and fail.
        for (size_t i = 1; i < list.size(); ++i)
            EXPECT_LT(std::strcmp(list[i - 1].name, list[i].name), 0) << list[i - 1].name << " / " << list[i].name;
    }
    // Byte-wise: '_' (0x5F) sorts after the capitals and before the small letters.
    const auto textures = GetBuiltinParamNameList(BuiltinParamList::Texture);
    // No other texture name starts with an underscore, and the w of white follows the v of the
    // vorna_ names.
    EXPECT_STREQ(textures.front().name, "_DitherMaskLOD");
    EXPECT_STREQ(textures.back().name, "white");
}

// A miss must leave -1 in the index as well as return false. Since the index starts at -1, the
// test accepts a finder that leaves it alone as well as one that writes -1.
TEST(BuiltinShaderParams, LookupEdgeCases)
{
    struct Case
    {
        const char* what;
        Finder find;
        const char* name;
        bool found;
        int index;
    };
    // The row with "_Time_" holds the whole of _Time plus one more character, so it fails a lookup
    // that stops comparing at the end of the table's name.
    const Case cases[] = {
        {"light alias", FindBuiltinVector, "glstate_light2_position", true, 10},
        {"the light it aliases", FindBuiltinVector, "vorna_LightPosition2", true, 10},
        {"shadow alias", FindBuiltinMatrix, "vorna_World2Shadow", true, 5},
        {"shadow name", FindBuiltinMatrix, "_World2Shadow", true, 5},
        {"material texture", FindBuiltinTexture, "_MainTex", false, -1},
        {"letter case counts", FindBuiltinTexture, "White", false, -1},
        {"matrix names are not vectors", FindBuiltinVector, "vorna_MatrixV", false, -1},
        {"per-draw scale is not a vector", FindBuiltinVector, "vorna_Scale", false, -1},
        {"prefix of a name", FindBuiltinVector, "_Time_", false, -1},
        {"empty", FindBuiltinMatrix, "", false, -1},
        {"null", FindBuiltinTexture, nullptr, false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int index = -1;
        EXPECT_EQ(c.find(c.name, index), c.found);
        EXPECT_EQ(index, c.index);
    }
}

// A lookup needs no Create before it: after Destroy the first find builds the tables again, and
// IsCreated turns from false to true with no other call in between. The tables are left in place
// for whatever test runs next.
TEST(BuiltinShaderParams, TablesComeBackAfterDestroy)
{
    BuiltinParamNameTables::Create();
    BuiltinParamNameTables::Destroy();
    EXPECT_FALSE(BuiltinParamNameTables::IsCreated());
    int index = -1;
    EXPECT_TRUE(FindBuiltinTexture("bump", index));
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(BuiltinParamNameTables::IsCreated());
}

TEST(BuiltinShaderParams, DefaultsAreZeroButTheLightPositions)
{
    const BuiltinShaderParamValues values;
    for (int i = 0; i < kBuiltinVectorCount; ++i)
    {
        // Indices 8 to 15 are the eight vorna_LightPosition entries. They start at (1, 0, 0, 0),
        // so a default of all zeros for the whole array would fail here.
        const Vector4f expected = i >= 8 && i <= 15 ? Vector4f(1, 0, 0, 0) : Vector4f(0, 0, 0, 0);
        EXPECT_EQ(values.GetVectorParam(i), expected) << "vector " << i;
    }
    for (int m = 0; m < kBuiltinMatrixCount; ++m)
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(values.GetMatrixParam(m)[e], 0.0f) << "matrix " << m << " element " << e;
    EXPECT_EQ(values.GetInstanceVectorParam(), Vector4f(0, 0, 0, 0));
}
