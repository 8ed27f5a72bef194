/*
 * Translates between the names of built-in shader values and the indices the device knows them by.
 * The name arrays are the source: a name's position is its index, and alias tables give some
 * indices further names. On first use the arrays are turned into one sorted list per kind, held in
 * a single heap object, and the Find functions search those lists by name. Going from index to
 * name reads the arrays directly and needs no lists. Destroy frees the lists, and a later lookup
 * builds them again.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace
{
// --- The names, by index ------------------------------------------------------------

constexpr const char* kVectorNames[] = {
    "vorna_LightColor0", "vorna_LightColor1", "vorna_LightColor2", "vorna_LightColor3",
    "vorna_LightColor4", "vorna_LightColor5", "vorna_LightColor6", "vorna_LightColor7",
    "vorna_LightPosition0", "vorna_LightPosition1", "vorna_LightPosition2", "vorna_LightPosition3",
    "vorna_LightPosition4", "vorna_LightPosition5", "vorna_LightPosition6", "vorna_LightPosition7",
    "vorna_SpotDirection0", "vorna_SpotDirection1", "vorna_SpotDirection2", "vorna_SpotDirection3",
    "vorna_SpotDirection4", "vorna_SpotDirection5", "vorna_SpotDirection6", "vorna_SpotDirection7",
    "vorna_LightAtten0", "vorna_LightAtten1", "vorna_LightAtten2", "vorna_LightAtten3",
    "vorna_LightAtten4", "vorna_LightAtten5", "vorna_LightAtten6", "vorna_LightAtten7",
    "glstate_lightmodel_ambient",   // 32
    "_WorldSpaceLightPos0",
    "_LightColor0",
    "_WorldSpaceCameraPos",
    "_ProjectionParams",
    "_ScreenParams",
    "_ZBufferParams",
    "_LightPositionRange",
    "vorna_Ambient",                // 40
    "vorna_LightmapFade",
    "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3",
    "_LightShadowData",             // 46
    "vorna_LightShadowBias",
    "_LightSplitsNear",
    "_LightSplitsFar",
    "vorna_ShadowSplitSpheres0", "vorna_ShadowSplitSpheres1", "vorna_ShadowSplitSpheres2",
    "vorna_ShadowSplitSpheres3",
    "vorna_ShadowSplitSqRadii",     // 54
    "vorna_ShadowFadeCenterAndType",
    "vorna_SHAr", "vorna_SHAg", "vorna_SHAb", "vorna_SHBr", "vorna_SHBg", "vorna_SHBb", "vorna_SHC",
    "_Time",                        // 63
    "_SinTime",
    "_CosTime",
    "_PiTime",
    "vorna_DeltaTime",
    "vorna_4LightPosX0", "vorna_4LightPosY0", "vorna_4LightPosZ0", "vorna_4LightAtten0",
    "vorna_LightmapST",             // 72
    "vorna_FogStart",
    "vorna_FogEnd",
    "vorna_FogDensity",
    "vorna_FogColor",
    "vorna_ColorSpaceGrey",
    "vorna_NPOTScale",
    "vorna_CameraWorldClipPlanes0", "vorna_CameraWorldClipPlanes1", "vorna_CameraWorldClipPlanes2",
    "vorna_CameraWorldClipPlanes3", "vorna_CameraWorldClipPlanes4", "vorna_CameraWorldClipPlanes5",
    "white_TexelSize",              // 85
    "black_TexelSize",
    "red_TexelSize",
    "gray_TexelSize",
    "grey_TexelSize",
    "grayscaleRamp_TexelSize",
    "greyscaleRamp_TexelSize",
    "bump_TexelSize",
    "lightmap_TexelSize",
    "vorna_Lightmap_TexelSize",
    "vorna_LightmapInd_TexelSize",
    "vorna_LightmapThird_TexelSize",
    "_LightTextureB0_TexelSize",    // 97
    "_GUIClipTexture_TexelSize",
    "_DitherMaskLOD_TexelSize",
    "vorna_RandomRotation16_TexelSize",
    "_glesFFColor",                 // 101
    "_glesTextureEnvColor0", "_glesTextureEnvColor1", "_glesTextureEnvColor2", "_glesTextureEnvColor3",
    "_glesTextureEnvColor4", "_glesTextureEnvColor5", "_glesTextureEnvColor6", "_glesTextureEnvColor7",
    "_glesFrontMaterial.emission",  // 110
    "_glesFrontMaterial.ambient",
    "_glesFrontMaterial.diffuse",
    "_glesFrontMaterial.specular",
    "_glesFrontMaterial.shininess",
    "_glesAlphaTestReference",
    "_glesFogColor",
    "_glesFogParams",               // 117
};
// Checks the count only. A name inserted or moved within the array shifts the indices after it
// without failing here, and the numbers in the alias table below would then point at the wrong
// entries.
static_assert(std::size(kVectorNames) == kBuiltinVectorCount, "one name per built-in vector");

// Further names for entries of kVectorNames, written as bare positions in that array:
// glstate_light0_position shares index 8 with vorna_LightPosition0. Only the first four lights
// have such names.
constexpr BuiltinParamNamePair kVectorAliases[] = {
    {"glstate_light0_diffuse", 0},        {"glstate_light1_diffuse", 1},
    {"glstate_light2_diffuse", 2},        {"glstate_light3_diffuse", 3},
    {"glstate_light0_position", 8},       {"glstate_light1_position", 9},
    {"glstate_light2_position", 10},      {"glstate_light3_position", 11},
    {"glstate_light0_attenuation", 24},   {"glstate_light1_attenuation", 25},
    {"glstate_light2_attenuation", 26},   {"glstate_light3_attenuation", 27},
    {"glstate_light0_spotDirection", 16}, {"glstate_light1_spotDirection", 17},
    {"glstate_light2_spotDirection", 18}, {"glstate_light3_spotDirection", 19},
};

constexpr const char* kMatrixNames[] = {
    "vorna_MatrixV",  "glstate_matrix_projection", "vorna_MatrixVP",       "_WorldToCamera",
    "_CameraToWorld", "_World2Shadow",             "_World2Shadow1",       "_World2Shadow2",
    "_World2Shadow3", "vorna_LightmapMatrix",      "_Projector",           "_ProjectorDistance",
    "_ProjectorClip", "_GUIClipTextureMatrix",     "_LightMatrix0",
};
static_assert(std::size(kMatrixNames) == kBuiltinMatrixCount, "one name per built-in matrix");

// Positions in kMatrixNames. Both vorna_World2Shadow and vorna_World2Shadow0 mean index 5, the
// entry named _World2Shadow, and the numbered ones continue up to 8.
constexpr BuiltinParamNamePair kMatrixAliases[] = {
    {"vorna_World2Shadow", 5},  {"vorna_World2Shadow0", 5}, {"vorna_World2Shadow1", 6},
    {"vorna_World2Shadow2", 7}, {"vorna_World2Shadow3", 8},
};

constexpr const char* kTextureNames[] = {
    "white",          "black",          "red",          "gray",
    "grey",           "grayscaleRamp",  "greyscaleRamp", "bump",
    "lightmap",       "vorna_Lightmap", "vorna_LightmapInd", "vorna_LightmapThird",
    "_DitherMaskLOD", "vorna_RandomRotation16",
};
static_assert(std::size(kTextureNames) == kBuiltinTextureCount, "one name per built-in texture");

// The order is the index here too, so _glesNormalMatrix is per-draw matrix 14.
constexpr const char* kPerDrawMatrixNames[] = {
    "glstate_matrix_mvp",
    "glstate_matrix_modelview0",
    "_Object2World",
    "_World2Object",
    "glstate_matrix_transpose_modelview0",
    "glstate_matrix_invtrans_modelview0",
    "glstate_matrix_texture0", "glstate_matrix_texture1", "glstate_matrix_texture2", "glstate_matrix_texture3",
    "glstate_matrix_texture4", "glstate_matrix_texture5", "glstate_matrix_texture6", "glstate_matrix_texture7",
    "_glesNormalMatrix",
};
static_assert(std::size(kPerDrawMatrixNames) == 15, "one name per per-draw matrix");

constexpr const char* kPerDrawVectorNames[] = {"vorna_Scale"};
static_assert(std::size(kPerDrawVectorNames) == 1, "one name per per-draw vector");

// --- The sorted lists ------------------------------------------------------------------

constexpr int kListCount = 5;

struct NameTables
{
    // Indexed by the value of BuiltinParamList. The pairs hold pointers to string literals, so the
    // names themselves outlive this object.
    std::vector<BuiltinParamNamePair> lists[kListCount];
};

// Orders by name alone and ignores the index. Sorting and searching must share this function,
// since a binary search works only on a list sorted by the same rule.
bool NameLess(const BuiltinParamNamePair& a, const BuiltinParamNamePair& b)
{
    return std::strcmp(a.name, b.name) < 0;
}

void Fill(std::vector<BuiltinParamNamePair>& list, std::span<const char* const> names,
          std::span<const BuiltinParamNamePair> aliases)
{
    // One allocation covers both sources: the vector list takes 118 names and 16 aliases, 134
    // entries.
    list.reserve(names.size() + aliases.size());
    // The index is stored beside the name before sorting, because sorting loses the position:
    // "white" is texture 0 but ends up last of the 14 sorted texture names.
    for (size_t i = 0; i < names.size(); ++i)
        list.push_back({names[i], int(i)});
    list.insert(list.end(), aliases.begin(), aliases.end());
    // std::sort keeps no order among equal names, so a name given twice with different indices
    // would resolve to either of them. A new alias must therefore not repeat a name already in its
    // list.
    std::sort(list.begin(), list.end(), NameLess);
}

// Interning may run on the loading thread while the main thread looks names
// up, so the holder is published atomically and built under a lock.
std::atomic<NameTables*> s_Tables{nullptr};
// Serialises Create and Destroy; lookups that find the holder already published do not take it.
std::mutex s_TablesMutex;

// Returns the holder, building it if there is none. The usual path is one atomic load. When
// several threads arrive here at once, they all call Create, which lets the first build and the
// others return, and each then loads the published pointer again.
const NameTables& Tables()
{
    NameTables* tables = s_Tables.load(std::memory_order_acquire);
    if (tables == nullptr)
    {
        BuiltinParamNameTables::Create();
        tables = s_Tables.load(std::memory_order_acquire);
    }
    return *tables;
}

bool Find(BuiltinParamList which, const char* name, int& outIndex)
{
    if (name == nullptr)
        return false;
    // Sorted byte-wise and free of duplicates, so the first equal name is
    // the one a binary search lands on.
    const std::vector<BuiltinParamNamePair>& list = Tables().lists[int(which)];
    // The 0 is a filler, as NameLess never looks at the index.
    const BuiltinParamNamePair key{name, 0};
    auto it = std::lower_bound(list.begin(), list.end(), key, NameLess);
    // lower_bound gives the first entry not less than the key, which need not be equal to it.
    // Searching the vectors for "_LightColor" lands on "_LightColor0", and the comparison turns
    // that into a miss. A key greater than every entry gives end(), which must be tested before it
    // is dereferenced.
    if (it == list.end() || std::strcmp(it->name, name) != 0)
        return false;
    // Written only on a hit; after a miss the caller's variable keeps its old value.
    outIndex = it->index;
    return true;
}

// Yields the name from the main array, never an alias: glstate_light0_position is found as 8, and
// 8 leads back to vorna_LightPosition0. An index outside the array gives null.
const char* NameAt(std::span<const char* const> names, int index)
{
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : nullptr;
}
}  // namespace

void BuiltinParamNameTables::Create()
{
    std::lock_guard<std::mutex> lock(s_TablesMutex);
    // Repeated under the lock, since another thread may have built the lists while this one
    // waited. Relaxed is enough because every write to the pointer happens under the same mutex.
    if (s_Tables.load(std::memory_order_relaxed) != nullptr)
        return;
    auto* tables = new NameTables;
    Fill(tables->lists[int(BuiltinParamList::PerDrawMatrix)], kPerDrawMatrixNames, {});
    Fill(tables->lists[int(BuiltinParamList::PerDrawVector)], kPerDrawVectorNames, {});
    Fill(tables->lists[int(BuiltinParamList::Vector)], kVectorNames, kVectorAliases);
    Fill(tables->lists[int(BuiltinParamList::Matrix)], kMatrixNames, kMatrixAliases);
    Fill(tables->lists[int(BuiltinParamList::Texture)], kTextureNames, {});
    // Published only after all five lists are filled and sorted, so a reader that takes no lock
    // sees either null or the finished lists.
    s_Tables.store(tables, std::memory_order_release);
}

// Lookups hold no lock while they read the lists, so this may run only when no lookup is in
// progress and no span from GetBuiltinParamNameList is still in use.
void BuiltinParamNameTables::Destroy()
{
    std::lock_guard<std::mutex> lock(s_TablesMutex);
    // The exchange leaves null behind, so a second call deletes null, which does nothing.
    delete s_Tables.exchange(nullptr, std::memory_order_acq_rel);
}

bool BuiltinParamNameTables::IsCreated()
{
    return s_Tables.load(std::memory_order_acquire) != nullptr;
}

// The span views the holder's own vector, in name order and with aliases included, so a position
// in it is not the built-in index; read that from the pair.
std::span<const BuiltinParamNamePair> GetBuiltinParamNameList(BuiltinParamList list)
{
    return Tables().lists[int(list)];
}

// Each kind has its own index space, so a result means something only together with the function
// that gave it: 5 is vorna_LightColor5 as a vector but _World2Shadow as a matrix.
bool FindBuiltinVector(const char* name, int& outIndex)
{
    return Find(BuiltinParamList::Vector, name, outIndex);
}
bool FindBuiltinMatrix(const char* name, int& outIndex)
{
    return Find(BuiltinParamList::Matrix, name, outIndex);
}
bool FindBuiltinTexture(const char* name, int& outIndex)
{
    return Find(BuiltinParamList::Texture, name, outIndex);
}
bool FindPerDrawMatrix(const char* name, int& outIndex)
{
    return Find(BuiltinParamList::PerDrawMatrix, name, outIndex);
}
bool FindPerDrawVector(const char* name, int& outIndex)
{
    return Find(BuiltinParamList::PerDrawVector, name, outIndex);
}

// Reads the constant array, so it works whether or not the sorted lists exist.
const char* GetBuiltinVectorName(int index)
{
    return NameAt(kVectorNames, index);
}
const char* GetBuiltinMatrixName(int index)
{
    return NameAt(kMatrixNames, index);
}
const char* GetBuiltinTextureName(int index)
{
    return NameAt(kTextureNames, index);
}
const char* GetPerDrawMatrixName(int index)
{
    return NameAt(kPerDrawMatrixNames, index);
}

// --- Values ----------------------------------------------------------------------------

BuiltinShaderParamValues::BuiltinShaderParamValues()
{
    // A light that is not set points down the x axis, the w of 0 marking it
    // directional, so unlit shaders read a harmless light.
    for (int i = kBuiltinVecLightPosition0; i <= kBuiltinVecLightPosition7; ++i)
        m_Vectors[i] = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
}
