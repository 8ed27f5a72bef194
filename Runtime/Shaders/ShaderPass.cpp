/*
 * Prepares and applies one pass of a shader: it settles the light mode from the tags, checks
 * whether the device can run the pass, works out which vertex channels it reads and sets its state
 * for drawing. IsSupported also builds the fixed-function stages that ApplyPass later hands to the
 * device, so it has to come first, as does ResolveChannels for the bindings. Grab passes take
 * another path: they copy the screen into a temporary texture through the installed services and
 * publish it under a name. The grab textures are shared by all passes until they are released or
 * reset.
 */
#include "Runtime/Shaders/ShaderPass.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Utilities/Hash.h"
#include "Runtime/GfxDevice/FixedFunctionStages.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/GpuProgramSheetSource.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShadersMessages.h"
#include "Runtime/Shaders/TexEnv.h"

namespace Pennaform
{
namespace
{
constexpr uint32_t kHashSeed = 0x9747b28cu;
constexpr size_t kStackHashBytes = 1999;
// Explicit bindings use this input for "every texture unit".
constexpr int kAllTexCoordsInput = 4;

// ResolveLightMode casts the position found here to LightMode, so the order must match that
// enumeration.
const char* const kLightModeNames[kLightModeCount] = {
    "ALWAYS",     "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

// Not owned: nothing here deletes it. While it is null, grab passes count as unsupported.
GrabPassServices* s_GrabServices = nullptr;

// The grab textures of the current camera.
struct GrabTextures
{
    // Replaced by each unnamed grab, so every such pass captures the screen afresh.
    GrabTexture* unnamed = nullptr;
    // Name ID and texture. A name is captured once and then reused until the list is cleared;
    // entries can be null when no texture could be had.
    std::vector<std::pair<int32_t, GrabTexture*>> named;
};
GrabTextures& Grabs()
{
    static GrabTextures s_Grabs;
    return s_Grabs;
}

int LightModeTagID()
{
    static const int s_ID = GetShaderTagID("LIGHTMODE");
    return s_ID;
}
int RequireOptionsTagID()
{
    static const int s_ID = GetShaderTagID("REQUIREOPTIONS");
    return s_ID;
}
int32_t GrabTextureNameID()
{
    static const int32_t s_ID = FastPropertyName("_GrabTexture").index;
    return s_ID;
}

std::string UpperCasedASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

FastPropertyName NameOf(int32_t id)
{
    FastPropertyName name;
    name.index = id;
    return name;
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int RoundToInt(float value)
{
    return int(std::floor(value + 0.5f));
}
}  // namespace

const char* GetLightModeName(int mode)
{
    return mode >= 0 && mode < kLightModeCount ? kLightModeNames[mode] : "";
}

GrabPassServices* GetGrabPassServices()
{
    return s_GrabServices;
}

void InstallGrabPassServices(GrabPassServices* services)
{
    s_GrabServices = services;
}

Pass::Pass(int kind) : m_Kind(kind) {}

Pass::~Pass()
{
    ReleaseDeviceData();
}

// Drops one reference. The last one deletes the pass, so the caller must not touch it afterwards.
void Pass::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

// Drops what the pass holds on the device but keeps its description. The stage pointer is cleared
// even when no device is left, so a second call finds nothing to delete and the next IsSupported
// builds the stages again.
void Pass::ReleaseDeviceData()
{
    m_State.ReleasePrograms();
    if (m_FixedFunction != nullptr)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteFixedFunctionStages(m_FixedFunction);
        m_FixedFunction = nullptr;
    }
}

// Gives the value's ID, to be turned into text by GetShaderTagName, or -1 when the pass lacks the
// tag.
int Pass::GetTag(int tagID) const
{
    const auto found = m_Tags.find(tagID);
    return found != m_Tags.end() ? found->second : -1;
}

LightMode Pass::ResolveLightMode()
{
    // This default holds only without a "LIGHTMODE" tag. A tag that is present overrides it, and
    // one with an unknown value is logged and ends as ALWAYS, even if lighting is on.
    LightMode mode = m_State.IsLightingOn() ? kLightModeVertex : kLightModeAlways;
    const int lightModeValue = GetTag(LightModeTagID());
    if (lightModeValue != -1)
    {
        mode = kLightModeAlways;
        const char* value = GetShaderTagName(lightModeValue);
        bool matched = false;
        for (int i = 0; i < kLightModeCount && !matched; ++i)
            if (StrICmp(value, kLightModeNames[i]) == 0)
            {
                mode = LightMode(i);
                matched = true;
            }
        if (!matched)
            LogError(std::string(kInvalidLightMode) + value);
    }
    // The mode goes in the upper 16 bits and the option flag in bit 0. A SHADOWCASTER pass, index
    // 8, gets 0x80000, or 0x80001 if its options contain SOFTVEGETATION. The plain assignment
    // clears the result of an earlier call.
    m_Requirements = uint32_t(mode) << 16;
    const int options = GetTag(RequireOptionsTagID());
    if (options != -1 && UpperCasedASCII(GetShaderTagName(options)).find("SOFTVEGETATION") != std::string::npos)
        m_Requirements |= 1u;
    return mode;
}

// More than a query: for an ordinary pass the first successful call creates the fixed-function
// stages and keeps them in m_FixedFunction. Later calls still repeat the device and program
// checks, but they reuse those stages, whatever sheet is passed.
bool Pass::IsSupported(const PropertySheet* sheet)
{
    if (m_Kind == kUse)
        return false;
    if (m_Kind == kGrab)
        return s_GrabServices != nullptr && s_GrabServices->CanGrab();

    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    const bool hasVertex = m_State.GetProgram(kShaderStateSlotVertex) != nullptr;
    const bool hasFragment = m_State.GetProgram(kShaderStateSlotFragment) != nullptr;
    // Without fixed function nothing can stand in for a missing program, so both the vertex and
    // the fragment program are required.
    if (!device->GetCaps().hasFixedFunction && !(hasVertex && hasFragment))
        return false;
    if (!m_State.IsSupported())
        return false;
    if (m_FixedFunction != nullptr)
        return true;

    // A vertex program counts as using colour, as does an explicit colour binding. ResolveChannels
    // can add a colour binding too, so the answer may depend on whether it ran before.
    const bool usesLightingOrColor = m_State.IsLightingOn() || hasVertex ||
                                     m_Channels.GetSource(kVertexCompColor) != ChannelBindings::kNoSource ||
                                     m_State.GetColorMaterialMode() != 0;
    // The device keeps the stage pointers as they are and hands them to the
    // stage reader below, which alone knows they are stage records.
    m_StageHandles.assign(m_Stages.size(), nullptr);
    for (size_t i = 0; i < m_Stages.size(); ++i)
        m_StageHandles[i] = reinterpret_cast<TexEnv*>(&m_Stages[i]);
    m_FixedFunction = device->CreateFixedFunctionStages(int(m_Stages.size()), m_StageHandles.data(), sheet,
                                                        usesLightingOrColor, m_State.HasSeparateSpecular());
    return m_FixedFunction != nullptr;
}

// Used when the shader text binds no channels. Position is always read; normals and colours are
// added only when lighting, colour material or a texture's coordinate generation needs them.
void Pass::ComputeDefaultChannels(const PropertySheet* sheet)
{
    m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    if (m_State.IsLightingOn())
        m_Channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    if (m_State.GetColorMaterialMode() != 0)
        m_Channels.Bind(kShaderChannelColor, kVertexCompColor);
    for (size_t i = 0; i < m_Stages.size(); ++i)
    {
        int dimension = -1;
        int texGen = -1;
        PropertySheet::GetTexEnvInfo(sheet, NameOf(m_Stages[i].textureProperty), dimension, texGen);
        switch (texGen)
        {
            case 1:
            case 4:
            case 5:
                // Sphere, cube reflection and cube normal maps read the normal.
                m_Channels.Bind(kShaderChannelNormal, kVertexCompNormal);
                break;
            case 2:
                // Object-space coordinates come from the position.
                break;
            default:
                // Each stage reads the first texture coordinate set but feeds its own unit: stage
                // 2 binds TexCoord0 to kVertexCompTexCoord0 + 2.
                m_Channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0 + int(i));
                break;
        }
    }
    Program* vertex = m_State.GetProgram(kShaderStateSlotVertex);
    Program* fragment = m_State.GetProgram(kShaderStateSlotFragment);
    // With a fragment program alone, the fixed vertex stage must supply the coordinates that
    // program samples with, so the program adds its own bindings.
    if (fragment != nullptr && vertex == nullptr)
        fragment->BindTextureChannels(m_Channels, sheet);
}

// Completes the bindings and returns the mask of vertex channels a mesh has to provide, including
// the extra ones the pass asks for. Bindings already present are taken as explicit and extended;
// otherwise the defaults are computed.
uint32_t Pass::ResolveChannels(const PropertySheet* sheet)
{
    if (m_Channels.GetInputSlotMask() != 0)
    {
        // The shared texture input means something only to fixed-function units, so it is dropped
        // when a vertex program reads the channels itself.
        if (m_State.GetProgram(kShaderStateSlotVertex) != nullptr)
            m_Channels.Unbind(kAllTexCoordsInput);
        else
        {
            const uint8_t source = m_Channels.GetSource(kAllTexCoordsInput);
            if (source != ChannelBindings::kNoSource)
                for (size_t i = 0; i < m_Stages.size(); ++i)
                {
                    int dimension = -1;
                    int texGen = -1;
                    PropertySheet::GetTexEnvInfo(sheet, NameOf(m_Stages[i].textureProperty), dimension, texGen);
                    // Only stages without generated coordinates take the shared source. With two
                    // such stages, units 0 and 1 both read it. The source was fetched before the
                    // Unbind below, which would otherwise lose it.
                    if (texGen == 0)
                        m_Channels.Bind(source, kVertexCompTexCoord0 + int(i));
                }
            m_Channels.Unbind(kAllTexCoordsInput);
            m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
        }
    }
    else
        ComputeDefaultChannels(sheet);
    return m_Channels.GetSourceChannelMask() | m_ExtraChannels;
}

// An ordinary pass needs a device, since the pointer is used unchecked. A grab pass gives null
// whether or not it worked, so null does not signal failure there.
const ChannelBindings* Pass::ApplyPass(uint32_t propertyHash, const PropertySheet* sheet)
{
    if (m_Kind == kNormal)
    {
        return m_State.ApplyWithStages(*GetGfxDevice(), propertyHash, sheet, m_FixedFunction, &m_Channels);
    }
    if (m_Kind == kGrab)
        return ApplyGrab();
    return nullptr;
}

const ChannelBindings* Pass::ApplyGrab()
{
    GrabPassServices* services = s_GrabServices;
    if (services == nullptr || !services->HasCurrentCamera())
        return nullptr;
    float rect[4] = {};
    services->GetCameraPixelRect(rect);
    int width = 0;
    int height = 0;
    // With no active render texture the grab takes the size of the camera's rectangle, where
    // elements 2 and 3 are width and height.
    if (!services->GetActiveRenderTextureSize(width, height))
    {
        width = RoundToInt(rect[2]);
        height = RoundToInt(rect[3]);
    }
    const int colorFormat = services->IsCameraHDR() ? 9 : 7;
    GrabTextures& grabs = Grabs();
    GrabTexture* texture = nullptr;
    bool reused = false;
    if (m_GrabName != -1)
    {
        // Null entries are passed over, so a name whose texture could not be had earlier is tried
        // again.
        for (const auto& [name, grabbed] : grabs.named)
            if (name == m_GrabName && grabbed != nullptr)
            {
                texture = grabbed;
                reused = true;
                break;
            }
        if (!reused)
        {
            texture = services->GetTemporaryTexture(width, height, 2, colorFormat);
            grabs.named.emplace_back(m_GrabName, texture);
        }
    }
    else
    {
        // The old texture goes back first, which lets the services hand the same one out again.
        if (grabs.unnamed != nullptr)
            services->ReleaseTemporaryTexture(grabs.unnamed);
        texture = services->GetTemporaryTexture(width, height, 2, colorFormat);
        grabs.unnamed = texture;
    }
    if (texture == nullptr)
        return nullptr;
    // A reused named texture keeps the pixels of its first grab, so later passes with that name
    // skip the copy.
    if (!reused)
        services->GrabPixels(texture, RoundToInt(rect[0]), RoundToInt(rect[1]), RoundToInt(rect[2]),
                             RoundToInt(rect[3]));

    const int32_t nameID = m_GrabName != -1 ? m_GrabName : GrabTextureNameID();
    // Done for reused textures as well, because the matrix follows the camera's present projection
    // and not the one at the time of the copy.
    if (TexEnv* environment = services->PublishGrabTexture(texture, nameID))
    {
        GfxDevice* device = GetGfxDevice();
        const bool invertedY = device != nullptr && device->NeedsInvertedScreenY();
        environment->SetMatrix(
            ComputeGrabTextureMatrix(services->GetCameraProjection(), invertedY, services->IsProjectionInverted()));
        environment->SetTexGen(kTexGenEyeLinear);
    }
    return nullptr;
}

// Hashes everything that decides the programs' parameter values: this pass, the keywords and the
// values drawn from the sheet. The first loop picks the matching sub-programs and adds up their
// sizes; the buffer is then chosen, filled in slot order and hashed. Since the pass's address is
// included, the result means nothing outside this process.
uint32_t Pass::ComputeParameterHash(const ShaderKeywordSet& keywords, const PropertySheet* sheet)
{
    struct Prepared
    {
        GpuProgramParameters* table;
        size_t size;
    };
    Prepared prepared[kShaderStateSlotCount] = {};
    // The pass's address is pointer-wide, then the two keyword words.
    constexpr size_t kHeaderBytes = sizeof(uintptr_t) + 8;
    size_t length = kHeaderBytes;
    for (int slot = 0; slot < kShaderStateSlotCount; ++slot)
    {
        Program* program = m_State.GetProgram(slot);
        SubProgram* sub = program != nullptr ? program->GetMatchingSubProgram(keywords) : nullptr;
        if (sub == nullptr)
            continue;
        // A reference, because the table's address is kept until the second loop fills in the
        // values.
        GpuProgramParameters& table = sub->GetParameters(0);
        prepared[slot] = {&table, size_t(table.GetValuesSize())};
        length += prepared[slot].size;
    }
    alignas(16) uint8_t stackBytes[kStackHashBytes];
    std::unique_ptr<uint8_t[]> heapBytes;
    uint8_t* buffer = stackBytes;
    // The 15 spare bytes let the heap pointer be rounded up to a multiple of 16, matching the
    // stack buffer's alignment. A length of 1984 still fits on the stack (1984 + 15 = 1999); 1985
    // goes to the heap.
    if (length + 15 > kStackHashBytes)
    {
        heapBytes.reset(new uint8_t[length + 15]);
        buffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(heapBytes.get()) + 15) & ~uintptr_t(15));
    }
    const uintptr_t identity = reinterpret_cast<uintptr_t>(this);
    const uint32_t words[2] = {keywords.GetWord(0), keywords.GetWord(1)};
    std::memcpy(buffer, &identity, sizeof(identity));
    std::memcpy(buffer + sizeof(identity), words, 8);
    uint8_t* cursor = buffer + kHeaderBytes;
    const PropertySheetValueSource source(sheet);
    for (const Prepared& entry : prepared)
    {
        if (entry.table == nullptr)
            continue;
        entry.table->PrepareValues(source, cursor);
        // Advances by the size measured in the first loop, so each table must write within the
        // size it reported, or it would run into the next one's values.
        cursor += entry.size;
    }
    return MurmurHash2(buffer, length, kHashSeed);
}

namespace
{
// Turns the handles made in Pass::IsSupported back into ShaderTextureStage records when the device
// asks for a stage's texture, colour or combiners. The records live in the pass's m_Stages, so
// that vector must not reallocate while the device holds handles to it.
class ShaderStageReader final : public FixedFunctionStageReader
{
public:
    void PrepareStage(const TexEnv* handle, int unit, const PropertySheet* props, FixedFunctionStageBinding& outBinding,
                      ColorRGBAf& outColor) const override
    {
        const ShaderTextureStage& stage = *reinterpret_cast<const ShaderTextureStage*>(handle);
        TexEnvData data{};
        // The texture is looked up at the time of the call, so a changed sheet takes effect
        // without rebuilding the stages.
        if (TexEnv* environment = ResolveTexEnvAnyDimension(stage.textureProperty, props))
            environment->PrepareData(unit, NameOf(stage.matrixProperty), props, data);
        else
            data.flags = 0x100;
        outBinding.textureID = data.textureID;
        outBinding.unused = data.unit;
        outBinding.bias = data.bias;
        outBinding.flags = data.flags;
        std::memcpy(outBinding.matrix, data.matrix, sizeof(outBinding.matrix));
        const Vector4f color = stage.constantColor.Get(props);
        outColor = ColorRGBAf(color.x, color.y, color.z, color.w);
    }
    void GetCombiners(const TexEnv* handle, int32_t& outColorWord, int32_t& outAlphaWord) const override
    {
        const ShaderTextureStage& stage = *reinterpret_cast<const ShaderTextureStage*>(handle);
        outColorWord = int32_t(stage.colorCombiner);
        outAlphaWord = int32_t(stage.alphaCombiner);
    }
};
}  // namespace

void InstallShaderStageReader(bool install)
{
    // Static, so the pointer given to the device code stays valid after this function returns. The
    // reader has to be installed whenever stages made by a pass are read.
    static const ShaderStageReader s_Reader;
    InstallFixedFunctionStageReader(install ? &s_Reader : nullptr);
}

TexEnv* ResolveTexEnvAnyDimension(int32_t id, const PropertySheet* sheet)
{
    int source = 0;
    return PropertySheet::GetTexEnvProp(sheet, NameOf(id), kTexEnvDimAny, source);
}

// Hands the textures back to the services and then forgets them, so the next grab of any name
// copies the screen again. Without services the pointers are merely dropped.
void ReleaseGrabTextures()
{
    GrabTextures& grabs = Grabs();
    if (s_GrabServices != nullptr)
    {
        if (grabs.unnamed != nullptr)
            s_GrabServices->ReleaseTemporaryTexture(grabs.unnamed);
        for (const auto& [name, texture] : grabs.named)
            if (texture != nullptr)
                s_GrabServices->ReleaseTemporaryTexture(texture);
    }
    ResetGrabTextures();
}

// Only forgets the textures and returns none of them; ReleaseGrabTextures calls it once they have
// been handed back.
void ResetGrabTextures()
{
    GrabTextures& grabs = Grabs();
    grabs.unnamed = nullptr;
    grabs.named.clear();
}

// Maps clip space, -1 to 1, to texture space, 0 to 1: x = -1 gives 0.5 * -1 + 0.5 = 0 and x = 1
// gives 1. With y = -0.5 the image is flipped, so clip y = 1 lands at 0; either flag being set
// keeps it upright.
Matrix4x4f ComputeGrabTextureMatrix(const Matrix4x4f& projection, bool invertedScreenY, bool invertedProjection)
{
    const float y = invertedScreenY ? 0.5f : (invertedProjection ? 0.5f : -0.5f);
    Matrix4x4f bias;
    bias.SetIdentity();
    // Column-major: columns (0.5, 0, 0, 0), (0, y, 0, 0), (0, 0, 0.5, 0),
    // (0.5, 0.5, 0.5, 1).
    bias.Get(0, 0) = 0.5f;
    bias.Get(1, 1) = y;
    bias.Get(2, 2) = 0.5f;
    bias.Get(0, 3) = 0.5f;
    bias.Get(1, 3) = 0.5f;
    bias.Get(2, 3) = 0.5f;
    // The projection is applied first and the bias second; swapping the factors would scale
    // view-space positions instead of clip-space ones.
    return bias * projection;
}
}  // namespace Pennaform
