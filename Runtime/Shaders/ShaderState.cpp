/*
 * Turns the parsed state of a shader pass into settings that are either constants or property ids,
 * then resolves them against a property sheet and hands the results to the graphics device. Build
 * reads the parsed block and makes a first set of device state objects, AttachProgram adds the
 * programs, and CollectStateProperties names the properties whose values select a cached set.
 * GetStatesForHash must have seen a hash before Apply can find its own entry for it. Apply then
 * sends fog, programs, material, colour and state objects in that order, and reuses what it
 * resolved last time while the sheet stamps, keywords and device stay the same.
 */
#include "Runtime/Shaders/ShaderState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "Runtime/Core/Utilities/Hash.h"
#include "Runtime/GfxDevice/GfxThreadableDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/GpuProgramSheetSource.h"

namespace Pennaform
{
namespace
{
// Cached state entries are found by comparing hashes, so hashes that are to be compared must come
// from this one seed.
constexpr uint32_t kPropertyHashSeed = 0x9747b28cu;
// Hash buffers up to this size stay on the stack.
constexpr size_t kStackHashBytes = 1999;

// Wraps an id that is already interned; no name lookup takes place.
FastPropertyName NameOf(int32_t id)
{
    FastPropertyName name;
    name.index = id;
    return name;
}

// The id -1 means no property, but as an unsigned number it has all its bits set and would pass
// the mask test, so it is ruled out first.
bool IsBuiltinId(int32_t id)
{
    return id != -1 && (uint32_t(id) & kFastPropertyClassMask) != 0;
}

// Keeps the order in which ids were first seen. ComputePropertyListHash hashes values in list
// order, so a reordered list would give other hashes for the same values.
void AddOnce(std::vector<int32_t>& list, int32_t id)
{
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

ColorRGBAf ToColor(const Vector4f& value)
{
    return ColorRGBAf(value.x, value.y, value.z, value.w);
}

// Stands in for passes whose own fog mode is -1; a mode of 0 turns fog off.
int g_GlobalFogMode = 0;
// ApplyStates sets a stencil state only when both this flag and the build feature are true. This
// one starts false, so no stencil state is sent until SetStencilAllowed turns it on.
bool g_StencilAllowed = false;
bool g_StencilBuildFeature = true;
// The global keywords are one object for the process; its address is taken
// once, not asked for at every apply.
const ShaderKeywordSet& s_GlobalKeywords = GlobalShaderKeywords();
}  // namespace

// --- Process-wide render settings ---

int GetGlobalFogMode()
{
    return g_GlobalFogMode;
}
// Needs no invalidation of prepared passes, because ApplyStates reads the mode again at each
// apply.
void SetGlobalFogMode(int mode)
{
    g_GlobalFogMode = mode;
}
bool IsStencilAllowed()
{
    return g_StencilAllowed;
}
void SetStencilAllowed(bool allowed)
{
    g_StencilAllowed = allowed;
}
bool IsStencilBuildFeatureEnabled()
{
    return g_StencilBuildFeature;
}
void SetStencilBuildFeatureEnabled(bool enabled)
{
    g_StencilBuildFeature = enabled;
}

// --- Settings ---

float SettingValue::Get(const PropertySheet* sheet) const
{
    // A property id of -1 marks a plain constant, which needs no sheet at all.
    if (property == -1)
        return constant;
    // The lookup demands an output for where the value was found; it is not used here.
    int source = 0;
    return PropertySheet::GetValueProp(sheet, NameOf(property), source);
}

// A property reference wins over the parsed number. In that case the constant keeps its initial
// value, so code that reads the constant must first check that property is -1.
SettingValue SettingValue::FromParser(const ParserValue& value)
{
    SettingValue setting;
    if (value.prop != -1)
        setting.property = value.prop;
    else
        setting.constant = value.val;
    return setting;
}

// Tries the cheapest form first: a ready constant, then one lookup for a whole-vector property,
// and last a separate lookup for each component that names a property.
Vector4f VectorValue::Get(const PropertySheet* sheet) const
{
    if (isConstant)
        return constantValue;
    if (property != -1)
    {
        int source = 0;
        return PropertySheet::GetVectorProp(sheet, NameOf(property), source);
    }
    return Vector4f(components[0].Get(sheet), components[1].Get(sheet), components[2].Get(sheet),
                    components[3].Get(sheet));
}

VectorValue VectorValue::FromParser(const ParserVector& vector)
{
    VectorValue value;
    if (vector.prop != -1)
    {
        // A whole-vector reference replaces the four components.
        value.property = vector.prop;
        value.isConstant = false;
        return value;
    }
    float constants[4];
    for (int i = 0; i < 4; ++i)
    {
        value.components[i] = SettingValue::FromParser(vector.comps[i]);
        // One component that names a property clears the flag for good. For (1, property, 0, 1) it
        // turns false at the second component, and Get then resolves all four separately.
        value.isConstant = value.isConstant && value.components[i].property == -1;
        constants[i] = value.components[i].constant;
    }
    // Filled even when a component is a property. Get does not read it then, because isConstant is
    // false.
    value.constantValue = Vector4f(constants[0], constants[1], constants[2], constants[3]);
    return value;
}

// A group that names a property is never default, even if the property would resolve to these same
// numbers, since the value is not known until a sheet is given. MakeStates leaves out the groups
// for which this is true.
bool StencilFaceSettings::IsDefault() const
{
    auto isConstant = [](const SettingValue& setting, float value) {
        return setting.property == -1 && setting.constant == value;
    };
    return isConstant(comparison, 8.0f) && isConstant(passOperation, 0.0f) && isConstant(failOperation, 0.0f) &&
           isConstant(depthFailOperation, 0.0f);
}

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN gives 0, as it would fail
// both range tests below and reach a conversion that is undefined.
int TruncateSetting(float value)
{
    if (std::isnan(value))
        return 0;
    // Saturate first: truncating a float past the int range is undefined.
    if (value >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= float(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// Saturating before clamping keeps huge values on the right side of the range: for 0 to 10, 1e20
// becomes the largest int and then 10, while -3 becomes 0.
int ClampSetting(float value, int low, int high)
{
    return std::clamp(TruncateSetting(value), low, high);
}

// Records a material property the pass reads, both in the list that grows across calls and in the
// pass's own size map. Constants and built-in ids are skipped.
void RegisterStateProperty(int32_t id, int size, std::vector<int32_t>& subShaderStateProperties,
                           PassPropertyMap& passProperties)
{
    if (id == -1 || IsBuiltinId(id))
        return;
    AddOnce(subShaderStateProperties, id);
    // The size is added just when the id is new to the pass. An id registered first with 4 bytes
    // and again with 16 stays at 4 and counts once in totalBytes.
    if (passProperties.sizes.emplace(id, size).second)
        passProperties.totalBytes += size;
}

// --- Record-or-apply helpers ---
// No device of this engine records display lists (their Record... calls
// refuse), so each helper resolves its values and applies them.

void SetBlendStateWithProperties(GfxDevice& device, const DeviceBlendState* state, const SettingValue& alphaReference,
                                 const PropertySheet* sheet)
{
    device.SetBlendState(state, alphaReference.Get(sheet));
}

// Resolves and sends the values at once, with the colours in the order ambient, diffuse, specular,
// emission that SetMaterial is given elsewhere too.
void SetMaterialWithProperties(GfxDevice& device, const VectorValue& ambient, const VectorValue& diffuse,
                               const VectorValue& specular, const VectorValue& emission, const SettingValue& shininess,
                               const PropertySheet* sheet)
{
    const ColorRGBAf values[4] = {ToColor(ambient.Get(sheet)), ToColor(diffuse.Get(sheet)),
                                  ToColor(specular.Get(sheet)), ToColor(emission.Get(sheet))};
    device.SetMaterial(values[0], values[1], values[2], values[3], shininess.Get(sheet));
}

void SetColorWithProperties(GfxDevice& device, const VectorValue& color, const PropertySheet* sheet)
{
    device.SetColor(ToColor(color.Get(sheet)));
}

// Expects a mode already chosen by the caller, with the global mode substituted where needed. The
// other fog values are looked up afresh at each call.
void EnableFogWithProperties(GfxDevice& device, int fogMode, const SettingValue& start, const SettingValue& end,
                             const SettingValue& density, const VectorValue& color, const PropertySheet* sheet)
{
    GfxFogParams fog;
    fog.mode = fogMode;
    const Vector4f fogColor = color.Get(sheet);
    fog.color[0] = fogColor.x;
    fog.color[1] = fogColor.y;
    fog.color[2] = fogColor.z;
    fog.color[3] = fogColor.w;
    fog.start = start.Get(sheet);
    fog.end = end.Get(sheet);
    fog.density = density.Get(sheet);
    device.EnableFog(fog);
}

// --- ShaderState ---

ShaderState::~ShaderState()
{
    ReleasePrograms();
}

// Copies the parsed block, registers the properties it reads and makes the first state entry. The
// settings must be filled before MakeStates runs, and a graphics device must exist by then.
// Programs already attached are left in place.
void ShaderState::Build(const ParserStateBlock& block, std::vector<int32_t>& subShaderStateProperties,
                        PassPropertyMap& passProperties)
{
    m_AlphaTestFunction = SettingValue::FromParser(block.alphaTestFunction);
    m_AlphaTestReference = SettingValue::FromParser(block.alphaTestReference);
    m_DepthTest = SettingValue::FromParser(block.zTest);
    m_DepthWrite = SettingValue::FromParser(block.zWrite);
    m_Cull = SettingValue::FromParser(block.cull);
    m_OffsetFactor = SettingValue::FromParser(block.offsetFactor);
    m_OffsetUnits = SettingValue::FromParser(block.offsetUnits);
    m_AlphaToMask = SettingValue::FromParser(block.alphaToMask);
    m_SrcBlend = SettingValue::FromParser(block.srcBlend);
    m_DstBlend = SettingValue::FromParser(block.dstBlend);
    m_SrcBlendAlpha = SettingValue::FromParser(block.srcBlendAlpha);
    m_DstBlendAlpha = SettingValue::FromParser(block.dstBlendAlpha);
    m_BlendOp = SettingValue::FromParser(block.blendOp);
    m_BlendOpAlpha = SettingValue::FromParser(block.blendOpAlpha);
    m_ColorMask = SettingValue::FromParser(block.colorMask);
    m_Shininess = SettingValue::FromParser(block.matShininess);
    m_FogStart = SettingValue::FromParser(block.fogStart);
    m_FogEnd = SettingValue::FromParser(block.fogEnd);
    m_FogDensity = SettingValue::FromParser(block.fogDensity);
    m_StencilReference = SettingValue::FromParser(block.stencilRef);
    m_StencilReadMask = SettingValue::FromParser(block.stencilReadMask);
    m_StencilWriteMask = SettingValue::FromParser(block.stencilWriteMask);

    m_Color = VectorValue::FromParser(block.color);
    m_MaterialDiffuse = VectorValue::FromParser(block.matDiffuse);
    m_MaterialAmbient = VectorValue::FromParser(block.matAmbient);
    m_MaterialSpecular = VectorValue::FromParser(block.matSpecular);
    m_MaterialEmission = VectorValue::FromParser(block.matEmission);
    m_FogColor = VectorValue::FromParser(block.fogColor);

    m_StencilGeneral = {SettingValue::FromParser(block.stencilComp), SettingValue::FromParser(block.stencilPass),
                        SettingValue::FromParser(block.stencilFail), SettingValue::FromParser(block.stencilZFail)};
    m_StencilFront = {SettingValue::FromParser(block.stencilCompFront),
                      SettingValue::FromParser(block.stencilPassFront),
                      SettingValue::FromParser(block.stencilFailFront),
                      SettingValue::FromParser(block.stencilZFailFront)};
    m_StencilBack = {SettingValue::FromParser(block.stencilCompBack), SettingValue::FromParser(block.stencilPassBack),
                     SettingValue::FromParser(block.stencilFailBack),
                     SettingValue::FromParser(block.stencilZFailBack)};

    m_Lighting = block.lighting;
    m_SeparateSpecular = block.separateSpecular;
    m_FogMode = block.fogMode;
    m_ColorMaterial = block.colorMaterial;

    // What the programs and the fixed-function path read of the material.
    for (const SettingValue* setting :
         {&m_Shininess, &m_AlphaTestReference, &m_FogStart, &m_FogEnd, &m_FogDensity, &m_StencilReference})
        RegisterStateProperty(setting->property, 4, subShaderStateProperties, passProperties);
    // A whole-vector reference takes 16 bytes, while separate components take 4 each. A colour
    // with two property components therefore registers 8 bytes, its constant components being
    // dropped as id -1.
    for (const VectorValue* vector :
         {&m_Color, &m_MaterialDiffuse, &m_MaterialAmbient, &m_MaterialSpecular, &m_MaterialEmission, &m_FogColor})
    {
        if (vector->property != -1)
            RegisterStateProperty(vector->property, 16, subShaderStateProperties, passProperties);
        else
            for (const SettingValue& component : vector->components)
                RegisterStateProperty(component.property, 4, subShaderStateProperties, passProperties);
    }

    // Constants count as not built-in, because IsBuiltinId rejects -1.
    const auto readsBuiltin = [](const SettingValue& setting) { return IsBuiltinId(setting.property); };
    const auto vectorReadsBuiltin = [&](const VectorValue& vector) {
        if (vector.isConstant)
            return false;
        if (vector.property != -1)
            return IsBuiltinId(vector.property);
        for (const SettingValue& component : vector.components)
            if (readsBuiltin(component))
                return true;
        return false;
    };
    // Covers the settings that ResolveSettings keeps between applies. Built-in values can change
    // without a sheet stamp changing, so a block that reads one must be resolved at each apply.
    // Fog is left out because it is looked up every time anyway.
    m_SettingsReadBuiltins = readsBuiltin(m_Shininess) || readsBuiltin(m_AlphaTestReference) ||
                             readsBuiltin(m_StencilReference) || vectorReadsBuiltin(m_Color) ||
                             vectorReadsBuiltin(m_MaterialAmbient) || vectorReadsBuiltin(m_MaterialDiffuse) ||
                             vectorReadsBuiltin(m_MaterialSpecular) || vectorReadsBuiltin(m_MaterialEmission);
    ForgetApplied();

    // The first entry: what the support test reads, and the fallback of
    // hashes without an entry.
    m_Cache.clear();
    // Hash 0 is also what ComputePropertyListHash returns for an empty list, so a block without
    // state properties finds this entry directly. FindStates checks its remembered index against
    // size and hash, so clearing the list needs no reset of that index.
    m_Cache.push_back(MakeStates(0, GetGlobalPropertySheet()));
}

// Returns the program's source channels, or 0 when the slot or program is refused. An unsupported
// program is not stored, but it leaves a flag that makes IsSupported answer false for the block.
uint32_t ShaderState::AttachProgram(int slot, Program* program)
{
    if (program == nullptr || slot < 0 || slot >= kShaderStateSlotCount)
        return 0;
    if (!program->IsSupported())
    {
        m_UnsupportedProgram = true;
        return 0;
    }
    // The new reference is taken before the old one is given up, so attaching the program that
    // already sits in the slot cannot drop its last reference in between.
    program->AddRef();
    if (m_Programs[slot] != nullptr)
        m_Programs[slot]->Release();
    m_Programs[slot] = program;
    // The prepared sub-programs were chosen from the earlier program, so the next apply must
    // select again.
    ForgetApplied();
    return program->GetSourceChannels();
}

// Gives back the references AttachProgram took. The prepared selection is dropped first because it
// points into these programs, and the slots are emptied so that a second call does nothing.
void ShaderState::ReleasePrograms()
{
    ForgetApplied();
    for (Program*& program : m_Programs)
    {
        if (program != nullptr)
            program->Release();
        program = nullptr;
    }
}

// Resolves the settings that shape state objects against one sheet and asks the device for the
// objects. Enumerated values are clamped, so a property of 50 for a blend factor becomes 10. The
// hash is just stored as the key; the caller must make sure it matches the sheet's values.
ShaderState::StateEntry ShaderState::MakeStates(uint32_t hash, const PropertySheet* sheet) const
{
    GfxBlendState blend;
    blend.srcBlend = ClampSetting(m_SrcBlend.Get(sheet), 0, 10);
    blend.dstBlend = ClampSetting(m_DstBlend.Get(sheet), 0, 10);
    blend.srcBlendAlpha = ClampSetting(m_SrcBlendAlpha.Get(sheet), 0, 10);
    blend.dstBlendAlpha = ClampSetting(m_DstBlendAlpha.Get(sheet), 0, 10);
    blend.blendOp = ClampSetting(m_BlendOp.Get(sheet), 0, 20);
    blend.blendOpAlpha = ClampSetting(m_BlendOpAlpha.Get(sheet), 0, 20);
    // Four bits, one per colour channel: 15 writes all channels and 0 writes none.
    blend.renderTargetWriteMask = uint32_t(ClampSetting(m_ColorMask.Get(sheet), 0, 15));
    blend.alphaTest = ClampSetting(m_AlphaTestFunction.Get(sheet), 0, 8);
    blend.unusedFlags = m_AlphaToMask.Get(sheet) != 0.0f ? 1u : 0u;

    GfxDepthState depth;
    depth.depthWrite = m_DepthWrite.Get(sheet) != 0.0f ? 1 : 0;
    depth.depthFunc = ClampSetting(m_DepthTest.Get(sheet), 0, 8);

    GfxRasterState raster;
    raster.cullMode = ClampSetting(m_Cull.Get(sheet), 0, 2);
    raster.depthBias = float(TruncateSetting(m_OffsetFactor.Get(sheet)));
    raster.slopeScaledDepthBias = m_OffsetUnits.Get(sheet);

    GfxStencilState stencil;
    // Keeps the low eight bits instead of clamping: 255 stays 255, 256 becomes 0 and -1 becomes
    // 255.
    stencil.readMask = uint8_t(TruncateSetting(m_StencilReadMask.Get(sheet)));
    stencil.writeMask = uint8_t(TruncateSetting(m_StencilWriteMask.Get(sheet)));
    auto setFace = [&](const StencilFaceSettings& face, bool back) {
        const int comparison = ClampSetting(face.comparison.Get(sheet), 0, 8);
        const int pass = ClampSetting(face.passOperation.Get(sheet), 0, 7);
        const int fail = ClampSetting(face.failOperation.Get(sheet), 0, 7);
        const int depthFail = ClampSetting(face.depthFailOperation.Get(sheet), 0, 7);
        if (back)
        {
            stencil.stencilFuncBack = comparison;
            stencil.stencilPassOpBack = pass;
            stencil.stencilFailOpBack = fail;
            stencil.stencilZFailOpBack = depthFail;
        }
        else
        {
            stencil.stencilFuncFront = comparison;
            stencil.stencilPassOpFront = pass;
            stencil.stencilFailOpFront = fail;
            stencil.stencilZFailOpFront = depthFail;
        }
        // Reached only through a group that is not default, so a block with three default groups
        // leaves the description's initial enable value.
        stencil.stencilEnable = 1;
    };
    // The general group stands for the face that is drawn: the back one
    // when front faces are culled.
    if (!m_StencilGeneral.IsDefault())
        setFace(m_StencilGeneral, raster.cullMode == kCullFront);
    // The face groups come after the general one and overwrite all four fields of their face. With
    // front faces culled, the general group fills the back face, and a back group that is not
    // default then replaces it.
    if (!m_StencilFront.IsDefault())
        setFace(m_StencilFront, false);
    if (!m_StencilBack.IsDefault())
        setFace(m_StencilBack, true);

    GfxDevice& device = *GetGfxDevice();
    StateEntry entry;
    entry.hash = hash;
    entry.blend = device.CreateBlendState(blend);
    entry.depth = device.CreateDepthState(depth);
    entry.raster = device.CreateRasterState(raster);
    entry.stencil = device.CreateStencilState(stencil);
    return entry;
}

// Tries the entry found last time before searching the list, as repeated applies tend to ask for
// the same hash. An index is remembered instead of a pointer because the list can move or shrink;
// a stale index fails the size or hash test.
const ShaderState::StateEntry* ShaderState::FindStates(uint32_t hash) const
{
    if (m_LastFoundState < m_Cache.size() && m_Cache[m_LastFoundState].hash == hash)
        return &m_Cache[m_LastFoundState];
    for (size_t i = 0; i < m_Cache.size(); ++i)
        if (m_Cache[i].hash == hash)
        {
            m_LastFoundState = i;
            return &m_Cache[i];
        }
    return nullptr;
}

// Returns the entry for the hash, making it from the sheet on a miss. On a hit the sheet is not
// consulted. The reference holds until the list next changes, since adding an entry can move the
// others.
const ShaderState::StateEntry& ShaderState::GetStatesForHash(uint32_t hash, const PropertySheet* sheet)
{
    if (const StateEntry* entry = FindStates(hash))
        return *entry;
    // The device keeps its objects by description; only this list is
    // bounded, dropping the oldest entry after the first.
    if (m_Cache.size() > size_t(kMaxCachedHashes))
        m_Cache.erase(m_Cache.begin() + 1);
    // The size test runs before this push, so the list settles at kMaxCachedHashes + 1 entries:
    // the first one, which stays as the fallback, and kMaxCachedHashes others.
    m_Cache.push_back(MakeStates(hash, sheet));
    return m_Cache.back();
}

// Finds the properties that decide which state objects a sheet needs, and adds them to the
// caller's list without clearing it. The block keeps its own list for the case where the caller's
// hash cannot be used.
void ShaderState::CollectStateProperties(const PropertySheet* sheet, std::vector<int32_t>& list)
{
    m_StateProperties.clear();
    m_MissingStateProperty = false;
    // Must name each setting that MakeStates reads. One left out would not enter the hash, and
    // sheets that differ in it would share an entry. The alpha and stencil references are absent
    // because they are passed beside the state objects at apply time.
    const SettingValue* settings[] = {
        &m_AlphaTestFunction, &m_SrcBlend, &m_DstBlend, &m_SrcBlendAlpha, &m_DstBlendAlpha, &m_ColorMask,
        &m_AlphaToMask, &m_BlendOp, &m_BlendOpAlpha, &m_DepthWrite, &m_DepthTest, &m_Cull, &m_OffsetUnits,
        &m_OffsetFactor, &m_StencilReadMask, &m_StencilWriteMask,
        &m_StencilGeneral.comparison, &m_StencilGeneral.passOperation, &m_StencilGeneral.failOperation,
        &m_StencilGeneral.depthFailOperation, &m_StencilFront.comparison, &m_StencilFront.passOperation,
        &m_StencilFront.failOperation, &m_StencilFront.depthFailOperation, &m_StencilBack.comparison,
        &m_StencilBack.passOperation, &m_StencilBack.failOperation, &m_StencilBack.depthFailOperation,
    };
    for (const SettingValue* setting : settings)
    {
        const int32_t id = setting->property;
        if (id == -1 || IsBuiltinId(id))
            continue;
        AddOnce(m_StateProperties, id);
        // One property without a float in the sheet is enough to make ApplyStates compute its own
        // hash. A null sheet counts as lacking them all.
        if (sheet == nullptr || sheet->FindFloat(NameOf(id)) == nullptr)
            m_MissingStateProperty = true;
    }
    for (int32_t id : m_StateProperties)
        AddOnce(list, id);
}

// Judges the attached programs first, then the blend description of the first entry. Blend
// settings that name properties are thus judged by the values they had in the global sheet at
// Build. Before Build there is no entry, and the programs alone decide.
bool ShaderState::IsSupported() const
{
    if (m_UnsupportedProgram)
        return false;
    if (m_Cache.empty() || m_Cache.front().blend == nullptr)
        return true;
    const GfxBlendState& blend = m_Cache.front().blend->sourceState;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool srcColor = blend.srcBlend == kBlendSrcColor || blend.srcBlend == kBlendOneMinusSrcColor;
    const bool dstColor = blend.dstBlend == kBlendDstColor || blend.dstBlend == kBlendOneMinusDstColor;
    if ((srcColor || dstColor) && !caps.hasBlendSrcColorFactors)
        return false;
    // Alpha counts as separate only when it differs from colour, so a pass that spells out the
    // same factors and operation twice does not need the capability.
    const bool separateAlpha = blend.srcBlendAlpha != blend.srcBlend || blend.dstBlendAlpha != blend.dstBlend ||
                               blend.blendOpAlpha != blend.blendOp;
    if (separateAlpha && !caps.hasSeparateAlphaBlend)
        return false;
    for (int op : {blend.blendOp, blend.blendOpAlpha})
    {
        if ((op == kBlendOpSub || op == kBlendOpRevSub) && !caps.hasBlendSubtract)
            return false;
        if ((op == kBlendOpMin || op == kBlendOpMax) && !caps.hasBlendMinMax)
            return false;
    }
    if (blend.blendOp >= 5 && blend.blendOp <= 20 && !caps.hasBlendLogicOps)
        return false;
    return true;
}

// Captures what resolved values depend on. The sheet's address is included because two sheets can
// carry equal stamps, and the global stamp because a change there must also discard kept values.
ShaderState::SheetStamps ShaderState::SheetStamps::Of(const PropertySheet* sheet)
{
    const PropertySheet* global = GetGlobalPropertySheet();
    SheetStamps stamps;
    stamps.sheet = sheet;
    stamps.sheetStamp = sheet != nullptr ? sheet->GetStamp() : 0;
    stamps.globalStamp = global != nullptr ? global->GetStamp() : 0;
    return stamps;
}

// Marks the kept results as stale without freeing the value storage, which the next apply can use
// again. The fog variant of -1 matches no real variant, as ApplyPrograms raises negative modes to
// 0.
void ShaderState::ForgetApplied()
{
    m_Prepared.device = nullptr;
    m_Prepared.selected = false;
    m_Prepared.fogVariant = -1;
    m_Prepared.valuesPrepared = false;
    m_Resolved.valid = false;
    m_AppliedStamps = SheetStamps();
}

// Picks the sub-program of each attached program for the current global keywords.
// GetMatchingSubProgram is not given the mask, so the caller must pass the one in force now; it is
// stored as the key for later checks.
void ShaderState::SelectSubPrograms(uint64_t keywords)
{
    PreparedPrograms& prepared = m_Prepared;
    // Slot s holds the program of device kind s - 1; slot 0 is never filled.
    for (int slot = 0; slot < kShaderStateSlotCount; ++slot)
        prepared.subPrograms[slot] = m_Programs[slot] != nullptr ? m_Programs[slot]->GetMatchingSubProgram() : nullptr;
    // Clearing first keeps a kind that no longer has a program from holding the pointer of an
    // earlier selection.
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
        prepared.programs[kind] = nullptr;
    for (int slot = 1; slot < kShaderStateSlotCount; ++slot)
        if (prepared.subPrograms[slot] != nullptr)
            prepared.programs[slot - 1] = prepared.subPrograms[slot]->GetGpuProgram();
    prepared.keywords = keywords;
    prepared.selected = true;
    // The parameter tables belong to the earlier sub-programs, so they must be fetched again
    // before values are prepared.
    prepared.fogVariant = -1;
    prepared.valuesPrepared = false;
}

// Lays the values of the program kinds one after another in a single buffer and fills them from
// the sheet. The tables must already match the selected sub-programs and fog variant.
void ShaderState::PrepareProgramValues(const PropertySheet* sheet)
{
    PreparedPrograms& prepared = m_Prepared;
    // The prepared values are read as vectors and matrices: each table's
    // block starts 16-byte aligned.
    size_t totalBytes = 0;
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
    {
        prepared.valueSizes[kind] = prepared.tables[kind] != nullptr ? prepared.tables[kind]->GetValuesSize() : 0;
        // Rounds up to a multiple of 16: sizes of 20 and 16 take 32 and 16 bytes, 48 in total, and
        // the second block starts at offset 32. The cursor below must advance by the same
        // rounding.
        totalBytes += (size_t(prepared.valueSizes[kind]) + 15) & ~size_t(15);
    }
    if (totalBytes > prepared.capacity)
    {
        // The extra 15 bytes leave room to move the start up to an aligned address and still hold
        // totalBytes. The buffer grows when needed and is otherwise reused.
        prepared.storage.reset(new uint8_t[totalBytes + 15]);
        prepared.alignedStorage = reinterpret_cast<uint8_t*>(
            (reinterpret_cast<uintptr_t>(prepared.storage.get()) + 15) & ~uintptr_t(15));
        prepared.capacity = totalBytes;
    }
    const PropertySheetValueSource source(sheet);
    uint8_t* cursor = prepared.alignedStorage;
    prepared.filledCount = 0;
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
    {
        prepared.values[kind] = nullptr;
        if (prepared.valueSizes[kind] <= 0)
            continue;
        // Remembers the table and the size its block was laid out for, so ApplyPrograms can notice
        // a table that has grown since.
        prepared.filled[prepared.filledCount++] = {prepared.tables[kind], prepared.valueSizes[kind]};
        prepared.tables[kind]->PrepareValues(source, cursor);
        prepared.values[kind] = cursor;
        cursor += (size_t(prepared.valueSizes[kind]) + 15) & ~size_t(15);
    }
    // Values taken from the device's built-ins are only good for this apply.
    prepared.valuesPrepared = !source.ReadBuiltinValues();
}

// Only Apply calls it, once per apply: inlined there, as the call's frame
// costs about as much as the checks of a pass applied again unchanged.
[[gnu::always_inline]] inline const ChannelBindings* ShaderState::ApplyPrograms(GfxDevice& device,
                                                                               const PropertySheet* sheet)
{
    PreparedPrograms& prepared = m_Prepared;
    GfxThreadableDevice* threadable = device.GetThreadableDevice();
    const uint64_t keywords = s_GlobalKeywords.GetMask();
    // The sub-program choice depends on keywords and device, not on the sheet, so a material
    // change alone does not repeat it.
    if (!prepared.selected || prepared.keywords != keywords || prepared.device != threadable)
    {
        SelectSubPrograms(keywords);
        prepared.device = threadable;
        // Programs of the GLSL-style renderers have a variant per fog mode.
        const int renderer = device.GetRendererKind();
        prepared.fogVariants = renderer == 0 || renderer == 8 || renderer == 10 || renderer == 11;
    }

    // Without a threadable device the programs and the sheet go straight to the device, and no
    // value blocks are prepared.
    if (threadable == nullptr)
        device.SetShadersMainThread(prepared.programs, sheet);
    else
    {
        // Reads the mode the device holds now, so ApplyStates must set fog before it comes here.
        // Renderers without fog variants use variant 0 throughout.
        const int fogMode = prepared.fogVariants ? device.GetFogParams().mode : 0;
        const int fogVariant = fogMode < 0 ? 0 : fogMode;
        if (prepared.fogVariant != fogVariant)
        {
            for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
                prepared.tables[kind] = nullptr;
            for (int slot = 1; slot < kShaderStateSlotCount; ++slot)
                if (prepared.subPrograms[slot] != nullptr)
                    prepared.tables[slot - 1] = &prepared.subPrograms[slot]->PrepareFogVariant(fogVariant);
            // New tables can lay out their parameters differently, so values prepared for the
            // previous variant cannot be kept.
            prepared.fogVariant = fogVariant;
            prepared.valuesPrepared = false;
        }
        bool current = prepared.valuesPrepared;
        // A table that gained parameters since needs a larger block.
        for (int i = 0; current && i < prepared.filledCount; ++i)
            current = prepared.filled[i].table->GetValuesSize() == prepared.filled[i].valuesSize;
        if (!current)
            PrepareProgramValues(sheet);
        threadable->SetShadersThreadable(prepared.programs, prepared.tables, prepared.values);
    }
    // The vertex program decides which channels the geometry must supply. Null tells the caller
    // that there is none and that other bindings have to serve.
    SubProgram* vertex = prepared.subPrograms[kShaderStateSlotVertex];
    return vertex != nullptr ? &vertex->GetChannels() : nullptr;
}

// Looks up the values that ApplyStates sends beside the state objects and keeps them for later
// applies. The material array is filled in the order in which SetMaterial takes it.
void ShaderState::ResolveSettings(const PropertySheet* sheet)
{
    ResolvedSettings& resolved = m_Resolved;
    resolved.material[0] = ToColor(m_MaterialAmbient.Get(sheet));
    resolved.material[1] = ToColor(m_MaterialDiffuse.Get(sheet));
    resolved.material[2] = ToColor(m_MaterialSpecular.Get(sheet));
    resolved.material[3] = ToColor(m_MaterialEmission.Get(sheet));
    resolved.shininess = m_Shininess.Get(sheet);
    resolved.color = ToColor(m_Color.Get(sheet));
    resolved.alphaReference = m_AlphaTestReference.Get(sheet);
    resolved.stencilReference = TruncateSetting(m_StencilReference.Get(sheet));
    // A block that reads built-ins stays invalid, which makes the next apply resolve it again.
    resolved.valid = !m_SettingsReadBuiltins;
}

const ChannelBindings* ShaderState::Apply(uint32_t hash, const PropertySheet* sheet)
{
    return Apply(*GetGfxDevice(), hash, sheet);
}

// Both entry points inline it: a pass applied again unchanged is mostly
// checks, and a second call frame costs as much as several of them.
[[gnu::always_inline]] inline const ChannelBindings* ShaderState::ApplyStates(GfxDevice& device, uint32_t hash,
                                                                             const PropertySheet* sheet)
{
    // 1. Fog.
    const int fogMode = m_FogMode == -1 ? GetGlobalFogMode() : m_FogMode;
    // Fog comes first because ApplyPrograms picks the program variant from the fog mode it finds
    // on the device.
    if (fogMode != 0)
        EnableFogWithProperties(device, fogMode, m_FogStart, m_FogEnd, m_FogDensity, m_FogColor, sheet);
    else
        device.DisableFog();

    // What was read of the sheets at the last apply stands until one of
    // them changes.
    const SheetStamps stamps = SheetStamps::Of(sheet);
    // A different sheet, or a changed one, discards the prepared program values and the resolved
    // settings. The selected sub-programs stay, as they do not depend on sheets.
    if (!(m_AppliedStamps == stamps))
    {
        m_AppliedStamps = stamps;
        m_Prepared.valuesPrepared = false;
        m_Resolved.valid = false;
    }

    // 2. Programs.
    const ChannelBindings* vertexBindings = ApplyPrograms(device, sheet);

    // 3. Lighting; 4. material; 5. colour.
    if (!m_Resolved.valid)
        ResolveSettings(sheet);
    const ResolvedSettings& resolved = m_Resolved;
    device.SetFFLighting(m_Lighting, m_SeparateSpecular, m_ColorMaterial);
    // The material is sent when lighting is on or a vertex program is attached; otherwise the
    // device keeps the one it had.
    if (m_Lighting || m_Programs[kShaderStateSlotVertex] != nullptr)
        device.SetMaterial(resolved.material[0], resolved.material[1], resolved.material[2], resolved.material[3],
                           resolved.shininess);
    device.SetColor(resolved.color);

    // 6. A sheet without a float for a state property: the hash the caller
    // made does not cover it, so the block makes its own.
    if (m_MissingStateProperty)
    {
        // Replaces the caller's hash for the steps below. The following call may add an entry, and
        // its result can be ignored because the search further down finds it by the same hash.
        hash = ComputePropertyListHash(m_StateProperties, sheet);
        GetStatesForHash(hash, sheet);
    }

    // 7. The state objects.
    if (m_Cache.empty())
        return vertexBindings;
    // This path does not create entries. A hash that was not passed to GetStatesForHash
    // beforehand, or whose entry was dropped since, is drawn with the first entry's states.
    const StateEntry* entry = FindStates(hash);
    if (entry == nullptr)
        entry = &m_Cache.front();
    device.SetBlendState(entry->blend, resolved.alphaReference);
    device.SetDepthState(entry->depth);
    device.SetRasterState(entry->raster);
    // When either switch is off, the device keeps whatever stencil state it had.
    if (IsStencilAllowed() && IsStencilBuildFeatureEnabled())
        device.SetStencilState(entry->stencil, resolved.stencilReference);
    return vertexBindings;
}

const ChannelBindings* ShaderState::Apply(GfxDevice& device, uint32_t hash, const PropertySheet* sheet)
{
    return ApplyStates(device, hash, sheet);
}

// Applies the block and then fills in for missing programs. The device is asked after the programs
// were set, so the fixed-function stages are used when no shader is active, and the fallback
// bindings when there is no vertex program.
const ChannelBindings* ShaderState::ApplyWithStages(GfxDevice& device, uint32_t hash, const PropertySheet* sheet,
                                                    FixedFunctionStagesHandle* stages,
                                                    const ChannelBindings* fallback)
{
    const ChannelBindings* vertexBindings = ApplyStates(device, hash, sheet);
    if (!device.IsShaderActive())
        device.SetFixedFunctionStages(stages, sheet);
    return vertexBindings != nullptr ? vertexBindings : fallback;
}

// Hashes the resolved values in the order of the ids; the ids themselves are not included. Hashes
// from different lists therefore say nothing about each other. An empty list gives 0, the key of
// the entry that Build makes.
uint32_t ComputePropertyListHash(const std::vector<int32_t>& ids, const PropertySheet* sheet)
{
    if (ids.empty())
        return 0;
    const size_t length = ids.size() * sizeof(uint32_t);
    alignas(16) uint32_t stackWords[kStackHashBytes / sizeof(uint32_t)];
    std::unique_ptr<uint32_t[]> heapWords;
    uint32_t* words = stackWords;
    // 496 ids take 1984 bytes, and with 15 added they just reach 1999 and stay on the stack; 497
    // ids go to the heap.
    if (length + 15 > kStackHashBytes)
    {
        heapWords.reset(new uint32_t[ids.size()]);
        words = heapWords.get();
    }
    for (size_t i = 0; i < ids.size(); ++i)
    {
        int source = 0;
        const float value = PropertySheet::GetValueProp(sheet, NameOf(ids[i]), source);
        // Copies the bits of the float unchanged, so values that differ slightly hash differently,
        // and 0.0 and -0.0 count as two values although they compare equal.
        std::memcpy(&words[i], &value, sizeof(value));
    }
    return MurmurHash2(words, length, kPropertyHashSeed);
}
}  // namespace Pennaform
