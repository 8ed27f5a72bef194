#pragma once
// Pennaform::Pass: one pass of a sub-shader at run time. A normal pass is a
// render-state block with its programs, the vertex channels it needs, its
// tags and, without programs, its fixed-function texture stages; applying it
// sets all device state for the draws that follow and answers which vertex
// channels to feed. A grab pass instead copies the screen area under the
// current camera into a render texture and publishes it as a texture
// property. Main thread only; the reference count is a plain integer.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderState.h"

struct FixedFunctionStagesHandle;
class ShaderKeywordSet;

namespace Pennaform
{
class PropertySheet;
class TexEnv;

enum LightMode
{
    kLightModeAlways = 0,
    kLightModeVertex = 1,
    kLightModeVertexLM = 2,
    kLightModeVertexLMRGBM = 3,
    kLightModeForwardBase = 4,
    kLightModeForwardAdd = 5,
    kLightModePrepassBase = 6,
    kLightModePrepassFinal = 7,
    kLightModeShadowCaster = 8,
    kLightModeShadowCollector = 9,
    kLightModeCount = 10,
};
/// "ALWAYS" ... "SHADOWCOLLECTOR", by LightMode.
const char* GetLightModeName(int mode);

/// One fixed-function texture stage: the texture property, its matrix
/// property, the two combiner words and the constant colour.
struct ShaderTextureStage
{
    int32_t textureProperty = -1;
    int32_t matrixProperty = -1;
    uint32_t colorCombiner = 0x01010000u;  // Texture alone
    uint32_t alphaCombiner = 0x01050004u;  // Texture Alpha alone
    VectorValue constantColor;
};

class Pass
{
public:
    enum Kind
    {
        kNormal = 0,
        kUse = 1,  // a reference to another shader's pass, replaced while building
        kGrab = 2,
    };

    explicit Pass(int kind);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void Retain() { ++m_RefCount; }
    /// Deletes the pass with its last reference.
    void Release();
    int GetRefCount() const { return m_RefCount; }

    /// Drops the programs' references and hands the fixed-function handle
    /// back to the device.
    void ReleaseDeviceData();

    /// From the "LIGHTMODE" tag (ALWAYS, or VERTEX with lighting on, when
    /// there is none); also stores the requirements word.
    LightMode ResolveLightMode();
    bool IsSupported(const PropertySheet* sheet);
    /// Binds the channels a pass without explicit bindings needs.
    void ComputeDefaultChannels(const PropertySheet* sheet);
    /// The source channels the pass reads.
    uint32_t ResolveChannels(const PropertySheet* sheet);
    /// Sets everything for the next draws; the channel bindings to draw
    /// with, or null after a grab pass.
    const ChannelBindings* ApplyPass(uint32_t propertyHash, const PropertySheet* sheet);
    /// MurmurHash2 over the pass's identity, the keywords and its programs'
    /// prepared values.
    uint32_t ComputeParameterHash(const ShaderKeywordSet& keywords, const PropertySheet* sheet);

    int GetKind() const { return m_Kind; }
    ShaderState& GetState() { return m_State; }
    const ShaderState& GetState() const { return m_State; }
    ChannelBindings& GetChannels() { return m_Channels; }
    void SetExtraChannels(uint32_t mask) { m_ExtraChannels = mask; }
    void AddSourceChannels(uint32_t mask) { m_SourceChannels |= mask; }
    uint32_t GetSourceChannels() const { return m_SourceChannels; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& upperCasedName) { m_Name = upperCasedName; }
    std::map<int, int>& GetTags() { return m_Tags; }
    const std::map<int, int>& GetTags() const { return m_Tags; }
    /// The tag's value id, or -1.
    int GetTag(int tagID) const;
    uint32_t GetRequirements() const { return m_Requirements; }
    std::vector<ShaderTextureStage>& GetTextureStages() { return m_Stages; }
    FixedFunctionStagesHandle* GetFixedFunctionHandle() const { return m_FixedFunction; }
    /// The texture property of a named grab pass; -1 for an unnamed one.
    void SetGrabName(int32_t nameID) { m_GrabName = nameID; }
    int32_t GetGrabName() const { return m_GrabName; }
    /// The properties the pass's programs read, filled by the build.
    GpuProgramPropertyList& GetPropertyList() { return m_PropertyList; }

private:
    ~Pass();  // through Release
    const ChannelBindings* ApplyGrab();

    ShaderState m_State;
    ChannelBindings m_Channels;
    uint32_t m_ExtraChannels = 0;
    uint32_t m_SourceChannels = 0;
    std::string m_Name;
    int m_Kind;
    std::vector<ShaderTextureStage> m_Stages;
    // The stages as the device's handle keeps them: it hands them back to
    // the shader runtime's stage reader (InstallShaderStageReader).
    std::vector<TexEnv*> m_StageHandles;
    FixedFunctionStagesHandle* m_FixedFunction = nullptr;
    int m_RefCount = 1;
    uint32_t m_Requirements = 0;
    std::map<int, int> m_Tags;
    int32_t m_GrabName = -1;
    GpuProgramPropertyList m_PropertyList;
};

/// The environment of a texture property in any dimension
/// (PropertySheet::GetTexEnvProp with dimension 5).
TexEnv* ResolveTexEnvAnyDimension(int32_t id, const PropertySheet* sheet);

/// Installs (or, with false, removes) the reader through which the device
/// binds the fixed-function stages of passes: it turns the stage records
/// back into bindings and colours. Part of the shader runtime's start-up.
void InstallShaderStageReader(bool install);

/// Returns every grab texture to the temporary pool and forgets them; the
/// render pipeline calls it when a camera has finished.
void ReleaseGrabTextures();
/// Forgets the grab textures without returning them (after a graphics
/// reset, when they are gone).
void ResetGrabTextures();
/// The texture matrix of a grab: B x projection, B mapping clip space to
/// texture space with the device's vertical direction.
Matrix4x4f ComputeGrabTextureMatrix(const Matrix4x4f& projection, bool invertedScreenY, bool invertedProjection);
}  // namespace Pennaform
