#pragma once
// Pennaform::ShaderState: the render state of one normal pass as the shader
// text gave it (each setting a constant or a material property), with the
// pass's programs. Before a draw the settings are resolved against a
// property sheet into the device's four state objects, kept per property
// hash so that the same values never make them twice, and applied together
// with fog, fixed-function lighting, material, colour and the programs.
//
// Built on the main thread (GL objects are made there); applied on the
// rendering thread, one thread at a time. Program reference counts are
// atomic.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"

class ChannelBindings;
class GfxDevice;
class GfxThreadableDevice;
class GpuProgram;
class GpuProgramParameters;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;
struct DeviceStencilState;

namespace Pennaform
{
class Program;
class PropertySheet;
class SubProgram;
struct ParserStateBlock;
struct ParserValue;
struct ParserVector;

/// A constant, or a material property resolved when the pass is applied.
struct SettingValue
{
    float constant = 0.0f;
    int32_t property = -1;  // -1 = the constant

    /// The constant, or the property through PropertySheet::GetValueProp
    /// (built-in values, the sheet, the global sheet, else 0).
    float Get(const PropertySheet* sheet) const;
    static SettingValue FromParser(const ParserValue& value);
};

/// Four settings, or one whole-vector property.
struct VectorValue
{
    SettingValue components[4];
    int32_t property = -1;  // whole-vector property; -1 = the components
    // Set by FromParser: every component a constant, and their value.
    bool isConstant = true;
    Vector4f constantValue = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);

    Vector4f Get(const PropertySheet* sheet) const;
    static VectorValue FromParser(const ParserVector& vector);
};

/// One stencil face: comparison, then the pass, fail and depth-fail
/// operations.
struct StencilFaceSettings
{
    SettingValue comparison{8.0f};
    SettingValue passOperation;
    SettingValue failOperation;
    SettingValue depthFailOperation;

    /// Comparison the constant 8 (always) and every operation the constant
    /// 0 (keep).
    bool IsDefault() const;
};

/// The properties a pass's programs and states read, with their value sizes
/// in bytes (a float 4, a vector 16, a texture 80, a texture matrix 64).
struct PassPropertyMap
{
    std::map<int32_t, int> sizes;
    int totalBytes = 0;
};

/// Adds id once to the sub-shader's state properties and once to the pass's
/// map with its size; built-in ids (bit 30 or 31) are ignored.
void RegisterStateProperty(int32_t id, int size, std::vector<int32_t>& subShaderStateProperties,
                           PassPropertyMap& passProperties);

/// The integer an enumerated setting takes: NaN is 0, values past the int
/// range saturate, then the value is truncated and clamped to [low, high].
int ClampSetting(float value, int low, int high);
/// Truncated without a range (stencil reference and masks, offset factor),
/// NaN as 0 and saturating.
int TruncateSetting(float value);

/// The fixed-function pass state helpers: each resolves its values against
/// the sheet and hands them to the device.
void SetBlendStateWithProperties(GfxDevice& device, const DeviceBlendState* state,
                                 const SettingValue& alphaReference, const PropertySheet* sheet);
void SetMaterialWithProperties(GfxDevice& device, const VectorValue& ambient, const VectorValue& diffuse,
                               const VectorValue& specular, const VectorValue& emission,
                               const SettingValue& shininess, const PropertySheet* sheet);
void SetColorWithProperties(GfxDevice& device, const VectorValue& color, const PropertySheet* sheet);
void EnableFogWithProperties(GfxDevice& device, int fogMode, const SettingValue& start, const SettingValue& end,
                             const SettingValue& density, const VectorValue& color, const PropertySheet* sheet);

/// Program slots of a pass: 0 is never filled from shader text.
enum ShaderStateProgramSlot
{
    kShaderStateSlotNone = 0,
    kShaderStateSlotVertex = 1,
    kShaderStateSlotFragment = 2,
    kShaderStateSlotGeometry = 3,
    kShaderStateSlotHull = 4,
    kShaderStateSlotDomain = 5,
    kShaderStateSlotCount = 6,
};

class ShaderState
{
public:
    struct StateEntry
    {
        uint32_t hash = 0;
        const DeviceBlendState* blend = nullptr;
        const DeviceDepthState* depth = nullptr;
        const DeviceRasterState* raster = nullptr;
        const DeviceStencilState* stencil = nullptr;
    };

    /// Entries kept besides the first (the one made with the global sheet):
    /// an animated blend property would otherwise add one every frame.
    static constexpr int kMaxCachedHashes = 64;

    ShaderState() = default;
    ShaderState(const ShaderState&) = delete;
    ShaderState& operator=(const ShaderState&) = delete;
    /// Releases the programs; the device owns the state objects.
    ~ShaderState();

    /// Copies the settings from the parsed block, registers the properties
    /// they read, and makes the states for hash 0 with the global sheet.
    void Build(const ParserStateBlock& block, std::vector<int32_t>& subShaderStateProperties,
               PassPropertyMap& passProperties);

    /// Stores the program (null is ignored) and answers its source
    /// channels; an unsupported program marks the block unsupported and
    /// answers 0.
    uint32_t AttachProgram(int slot, Program* program);
    Program* GetProgram(int slot) const { return slot >= 0 && slot < kShaderStateSlotCount ? m_Programs[slot] : nullptr; }
    bool HasUnsupportedProgram() const { return m_UnsupportedProgram; }

    /// The entry for the hash, made on first use.
    const StateEntry& GetStatesForHash(uint32_t hash, const PropertySheet* sheet);
    /// Lists the non-built-in properties that feed the state objects, flags
    /// whether the sheet lacks a float for one of them, and adds them once
    /// to list.
    void CollectStateProperties(const PropertySheet* sheet, std::vector<int32_t>& list);
    /// False with an unsupported program, or when the first entry's blend
    /// needs a capability the device lacks.
    bool IsSupported() const;
    /// Applies fog, programs, lighting, material, colour and the states for
    /// the hash (the first entry when the hash has none); answers the vertex
    /// sub-program's channel bindings, or null without a vertex program.
    const ChannelBindings* Apply(uint32_t hash, const PropertySheet* sheet);
    /// The same on the given device, which must be the published one.
    const ChannelBindings* Apply(GfxDevice& device, uint32_t hash, const PropertySheet* sheet);
    /// What a normal pass applies: Apply, then the pass's fixed-function
    /// stages when the device took no program. Answers the vertex
    /// sub-program's bindings, or fallback without a vertex program.
    const ChannelBindings* ApplyWithStages(GfxDevice& device, uint32_t hash, const PropertySheet* sheet,
                                           FixedFunctionStagesHandle* stages, const ChannelBindings* fallback);
    /// Drops the reference of every program and clears the slots.
    void ReleasePrograms();

    // --- Reading the settings ---
    bool IsLightingOn() const { return m_Lighting; }
    bool HasSeparateSpecular() const { return m_SeparateSpecular; }
    int GetColorMaterialMode() const { return m_ColorMaterial; }
    int GetFogMode() const { return m_FogMode; }
    const std::vector<StateEntry>& GetCachedStates() const { return m_Cache; }
    const std::vector<int32_t>& GetStatePropertyList() const { return m_StateProperties; }
    bool HasMissingStateProperty() const { return m_MissingStateProperty; }

private:
    // Which sheets, in which state, the values of the last apply were read
    // from: the sheet's stamp and the global sheet's (which also moves when
    // an environment outside sheets changes), which together move with every
    // write that can change a value read.
    struct SheetStamps
    {
        const PropertySheet* sheet = nullptr;
        uint64_t sheetStamp = 0;
        uint64_t globalStamp = 0;

        static SheetStamps Of(const PropertySheet* sheet);
        friend bool operator==(const SheetStamps&, const SheetStamps&) = default;
    };
    // The programs' part of the last apply on a threadable device: the
    // sub-programs chosen for the keywords, their tables for the fog mode,
    // and their values prepared from the sheets.
    struct PreparedPrograms
    {
        GfxThreadableDevice* device = nullptr;
        bool selected = false;  // the sub-programs for keywords
        bool fogVariants = false;  // the device's programs have a variant per fog mode
        uint64_t keywords = 0;
        int fogVariant = -1;  // the tables for it; -1 none chosen
        SubProgram* subPrograms[kShaderStateSlotCount] = {};
        GpuProgram* programs[kGpuProgramKindCount] = {};
        GpuProgramParameters* tables[kGpuProgramKindCount] = {};
        const uint8_t* values[kGpuProgramKindCount] = {};
        int valueSizes[kGpuProgramKindCount] = {};  // of the tables when prepared
        // The tables with values and their sizes when prepared, side by side
        // so that the check of an unchanged apply reads them in one go.
        struct FilledTable
        {
            const GpuProgramParameters* table = nullptr;
            int valuesSize = 0;
        };
        FilledTable filled[kGpuProgramKindCount] = {};
        int filledCount = 0;
        bool valuesPrepared = false;  // values hold what m_AppliedStamps saw
        std::unique_ptr<uint8_t[]> storage;
        uint8_t* alignedStorage = nullptr;
        size_t capacity = 0;
    };
    // Material, colour, alpha reference and stencil reference of the last
    // apply, with what they were read from.
    struct ResolvedSettings
    {
        bool valid = false;  // holds what m_AppliedStamps saw
        ColorRGBAf material[4];  // ambient, diffuse, specular, emission
        float shininess = 0.0f;
        ColorRGBAf color;
        float alphaReference = 0.0f;
        int stencilReference = 0;
    };

    StateEntry MakeStates(uint32_t hash, const PropertySheet* sheet) const;
    const ChannelBindings* ApplyStates(GfxDevice& device, uint32_t hash, const PropertySheet* sheet);
    const ChannelBindings* ApplyPrograms(GfxDevice& device, const PropertySheet* sheet);
    void SelectSubPrograms(uint64_t keywords);
    void PrepareProgramValues(const PropertySheet* sheet);
    void ResolveSettings(const PropertySheet* sheet);
    /// Forgets what the last apply chose and read.
    void ForgetApplied();
    const StateEntry* FindStates(uint32_t hash) const;

    // Blend and alpha test.
    SettingValue m_AlphaTestFunction;
    SettingValue m_AlphaTestReference;
    SettingValue m_AlphaToMask;
    SettingValue m_SrcBlend{1.0f};
    SettingValue m_DstBlend;
    SettingValue m_SrcBlendAlpha{1.0f};
    SettingValue m_DstBlendAlpha;
    SettingValue m_BlendOp;
    SettingValue m_BlendOpAlpha;
    SettingValue m_ColorMask{15.0f};
    // Depth and raster.
    SettingValue m_DepthTest{4.0f};
    SettingValue m_DepthWrite{1.0f};
    SettingValue m_Cull{2.0f};
    SettingValue m_OffsetFactor;
    SettingValue m_OffsetUnits;
    // Material and fog.
    SettingValue m_Shininess;
    SettingValue m_FogStart;
    SettingValue m_FogEnd;
    SettingValue m_FogDensity;
    VectorValue m_Color;
    VectorValue m_MaterialDiffuse;
    VectorValue m_MaterialAmbient;
    VectorValue m_MaterialSpecular;
    VectorValue m_MaterialEmission;
    VectorValue m_FogColor;
    // Stencil.
    SettingValue m_StencilReference;
    SettingValue m_StencilReadMask{255.0f};
    SettingValue m_StencilWriteMask{255.0f};
    StencilFaceSettings m_StencilGeneral;
    StencilFaceSettings m_StencilFront;
    StencilFaceSettings m_StencilBack;

    bool m_Lighting = false;
    bool m_SeparateSpecular = false;
    int m_FogMode = -1;  // -1 = the global fog mode
    int m_ColorMaterial = 0;

    Program* m_Programs[kShaderStateSlotCount] = {};
    bool m_UnsupportedProgram = false;

    std::vector<int32_t> m_StateProperties;
    bool m_MissingStateProperty = false;

    // The first entry (hash 0, global sheet) stays; the others are dropped
    // oldest first past kMaxCachedHashes.
    std::vector<StateEntry> m_Cache;
    // Where the last lookup found its hash: a material applies the same
    // hash again and again. Hashes are unique in the list.
    mutable size_t m_LastFoundState = 0;

    // The sheets the last apply read: one comparison per apply says whether
    // both the prepared values and the resolved settings may still stand.
    SheetStamps m_AppliedStamps;
    PreparedPrograms m_Prepared;
    ResolvedSettings m_Resolved;
    // Some setting names one of the device's built-in values, which no
    // stamp follows: the settings are read at every apply.
    bool m_SettingsReadBuiltins = false;
};

/// 0 for an empty list; else MurmurHash2 (seed 0x9747b28c) of one word per
/// id holding the bits of the float the id resolves to.
uint32_t ComputePropertyListHash(const std::vector<int32_t>& ids, const PropertySheet* sheet);
}  // namespace Pennaform
