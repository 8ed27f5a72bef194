/*
 * Wraps another GfxDevice: a call is written to m_Log as a name with printed arguments, noted in
 * m_Set where that state is tracked, and passed to the inner device, which does the work. Objects
 * appear under names such as vbo#0, given by Name and looked up by NameOf, so the log does not
 * depend on addresses. Calls that can change statistics or frame state end with SyncFromInner,
 * which copies the inner device's values back. The Record methods, SetRenderTarget and
 * SetWorldMatrixAndType run the base-class versions instead of forwarding. Switching m_Logging off
 * stops the log entries only; naming, m_Set and forwarding go on.
 */
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "Runtime/GfxDevice/RenderSurface.h"

namespace
{
// The Arg overloads turn one argument into log text, and Log picks one by static type. Overloads
// for built-in types must stand above Log, because a template finds those only among the
// declarations before it.
std::string Arg(const std::string& text)
{
    return text;
}


// A raw pointer or string literal converts to bool more readily than to std::string, so it would
// land here and print "true". Callers therefore pass NameOf(...) or a std::string, not a pointer.
std::string Arg(bool value)
{
    return value ? "true" : "false";
}

std::string Arg(int value)
{
    return std::to_string(value);
}

std::string Arg(uint32_t value)
{
    return std::to_string(value);
}

std::string Arg(int64_t value)
{
    return std::to_string(value);
}

// %g keeps six significant digits and drops trailing zeros: 0.5 prints as "0.5" and 1234567 as
// "1.23457e+06". Two floats that differ only beyond the sixth digit give the same text. The
// longest result fits easily in 32 characters.
std::string Arg(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

std::string Arg(TextureID id)
{
    return std::to_string(id.m_ID);
}

// Each channel goes through the float overload, so opaque red prints as "(1, 0, 0, 1)".
std::string Arg(const ColorRGBAf& color)
{
    return "(" + Arg(color.r) + ", " + Arg(color.g) + ", " + Arg(color.b) + ", " + Arg(color.a) + ")";
}

// Prints the sixteen elements in storage order, separated by spaces rather than commas, so a
// matrix still reads as one argument. Identity gives "[1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]".
std::string Arg(const Matrix4x4f& matrix)
{
    std::string text = "[";
    for (int i = 0; i < 16; ++i)
    {
        if (i > 0)
            text += ' ';
        text += Arg(matrix.m_Data[i]);
    }
    return text + "]";
}

// The mode is printed as its integer value. The four colour floats are first packed into a
// ColorRGBAf so that fog colours look the same in the log as other colours.
std::string Arg(const GfxFogParams& fog)
{
    return "{mode " + Arg(int(fog.mode)) + ", color " +
           Arg(ColorRGBAf(fog.color[0], fog.color[1], fog.color[2], fog.color[3])) + ", start " + Arg(fog.start) +
           ", end " + Arg(fog.end) + ", density " + Arg(fog.density) + "}";
}

// Prints the type as an integer and the first three elements of the position. Tests or tools that
// compare log texts depend on this exact layout, field labels included.
std::string Arg(const DeviceLight& light)
{
    return "{type " + Arg(int(light.type)) + ", position (" + Arg(light.position[0]) + ", " +
           Arg(light.position[1]) + ", " + Arg(light.position[2]) + "), color " + Arg(light.color) + ", range " +
           Arg(light.range) + ", spot " + Arg(light.spotAngle) + "}";
}
}  // namespace

// Joins the arguments with ", ", for example "SetViewport(0, 0, 640, 480)"; a call without
// arguments gives "EndFrame()". Arguments are not escaped, and a colour or a target list has
// commas of its own, so the text cannot be split back reliably.
std::string GfxCall::ToString() const
{
    std::string text = name + "(";
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (i > 0)
            text += ", ";
        text += args[i];
    }
    return text + ")";
}

// The inner device must not be null, since its caps are read at once. Base classes are initialised
// before members, so inner->GetCaps() runs while the parameter still holds the device, before it
// is moved into m_Inner.
RecordingGfxDevice::RecordingGfxDevice(std::unique_ptr<GfxDevice> inner)
    : GfxThreadableDevice(inner->GetCaps()), m_Inner(std::move(inner))
{
    // Threadable exactly when the inner device is.
    if (m_Inner->GetThreadableDevice() == nullptr)
        m_Threadable = nullptr;
    ShareBuiltinParamValues(m_Inner->GetBuiltinParamValues());
    // Seeds the recorded matrices with what the inner device holds already, so m_Set is meaningful
    // before the first matrix call. SyncFromInner does not cover these three, which is why they
    // are read here.
    m_Set.world = m_Inner->GetWorldMatrix();
    m_Set.view = m_Inner->GetViewMatrix();
    m_Set.projection = m_Inner->GetProjectionMatrix();
    SyncFromInner();
}

RecordingGfxDevice::~RecordingGfxDevice() = default;

// Appends one entry, with the arguments converted from left to right. With logging off it returns
// before any Arg conversion, but the caller has already evaluated its arguments, so NameOf lookups
// still take place.
template <class... Args>
void RecordingGfxDevice::Log(const char* name, const Args&... args)
{
    if (!m_Logging)
        return;
    m_Log.push_back(GfxCall{name, {Arg(args)...}});
}

// Gives an object its name the first time it is seen. Null and already named objects are left
// alone, so the first kind wins and repeated calls are harmless. Numbers count separately for each
// kind and are not handed back: after surface#0 and surface#1, erasing surface#0 makes the next
// new surface surface#2.
void RecordingGfxDevice::Name(const void* object, const char* kind)
{
    if (object == nullptr || m_Names.count(object) != 0)
        return;
    const int number = m_NameCounts[kind]++;
    m_Names[object] = std::string(kind) + "#" + std::to_string(number);
}

// Looks a name up by address without creating one and without touching the object. Null reads
// "null" and an address that was never named, or whose name was erased, reads "unknown"; setters
// that may meet a new object call Name first.
std::string RecordingGfxDevice::NameOf(const void* object) const
{
    if (object == nullptr)
        return "null";
    const auto found = m_Names.find(object);
    return found != m_Names.end() ? found->second : "unknown";
}

// Copies the inner device's values into this object's own fields, so that queries answered from
// those fields agree with the inner device. It must run after the call has been forwarded,
// otherwise it would copy the old values. It leaves m_Set alone, which holds what callers asked
// for.
void RecordingGfxDevice::SyncFromInner()
{
    m_Stats = m_Inner->GetFrameStats();
    m_SavedStats = m_Inner->GetSavedFrameStats();
    m_StatsAccumulatedSeconds = m_Inner->GetFrameStatsSeconds();
    m_InsideFrame = m_Inner->IsInsideFrame();
    m_FogParams = m_Inner->GetFogParams();
    m_RendererKind = m_Inner->GetRendererKind();
    m_NeverFlipsRenderTextures = m_Inner->NeverFlipsRenderTextures();
    m_UsesHalfTexelOffset = m_Inner->UsesHalfTexelOffset();
    m_ViewportOriginBottomLeft = m_Inner->IsViewportOriginBottomLeft();
    m_MaxBufferedFrames = m_Inner->GetMaxBufferedFrames();
    m_BackBufferDepthFormat = m_Inner->GetBackBufferDepthFormat();
    // Passes the address of the inner device's index table for each program kind. Doing this on
    // every sync picks up a table that the inner device has replaced since the last one.
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
        SetBuiltinParamIndices(kind, &m_Inner->GetBuiltinParamIndices(kind));
}

// Builds a fresh list in call order and leaves the log as it is, so it can be asked for
// repeatedly.
std::vector<std::string> RecordingGfxDevice::GetLogTexts() const
{
    std::vector<std::string> texts;
    texts.reserve(m_Log.size());
    for (const GfxCall& call : m_Log)
        texts.push_back(call.ToString());
    return texts;
}

// Gives the call names without arguments, for checking the order of calls when their values do not
// matter.
std::vector<std::string> RecordingGfxDevice::GetLogNames() const
{
    std::vector<std::string> names;
    names.reserve(m_Log.size());
    for (const GfxCall& call : m_Log)
        names.push_back(call.name);
    return names;
}

// Compares whole names, so asking for "SetRenderTarget" does not count "SetRenderTargets" entries.
// Calls made while logging was off are not in the log and so not counted.
int RecordingGfxDevice::CountCalls(const std::string& name) const
{
    int count = 0;
    for (const GfxCall& call : m_Log)
        count += call.name == name ? 1 : 0;
    return count;
}

// --- State ---

void RecordingGfxDevice::InvalidateState()
{
    // Logging comes before forwarding wherever the entry needs nothing from the inner device. The
    // sync comes last, because the inner device may change the mirrored fields while handling the
    // call.
    Log("InvalidateState");
    m_Inner->InvalidateState();
    SyncFromInner();
}

void RecordingGfxDevice::SetMaxBufferedFrames(int frameCount)
{
    Log("SetMaxBufferedFrames", frameCount);
    m_Inner->SetMaxBufferedFrames(frameCount);
    SyncFromInner();
}

void RecordingGfxDevice::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, int stencil)
{
    Log("Clear", clearFlags, color, depth, stencil);
    // Counted outside Log, so the number of clears stays right while logging is off.
    ++m_Set.clears;
    m_Inner->Clear(clearFlags, color, depth, stencil);
    SyncFromInner();
}

// Forwards first, because the entry shows the name of the object that comes back. If the inner
// device returns an object it has handed out before, Name keeps the earlier name, so the log shows
// the sharing. The contents of the state are not logged. The three Create methods that follow work
// alike.
const DeviceBlendState* RecordingGfxDevice::CreateBlendState(const GfxBlendState& state)
{
    const DeviceBlendState* object = m_Inner->CreateBlendState(state);
    Name(object, "blend");
    Log("CreateBlendState", NameOf(object));
    return object;
}

const DeviceDepthState* RecordingGfxDevice::CreateDepthState(const GfxDepthState& state)
{
    const DeviceDepthState* object = m_Inner->CreateDepthState(state);
    Name(object, "depth");
    Log("CreateDepthState", NameOf(object));
    return object;
}

const DeviceStencilState* RecordingGfxDevice::CreateStencilState(const GfxStencilState& state)
{
    const DeviceStencilState* object = m_Inner->CreateStencilState(state);
    Name(object, "stencil");
    Log("CreateStencilState", NameOf(object));
    return object;
}

const DeviceRasterState* RecordingGfxDevice::CreateRasterState(const GfxRasterState& state)
{
    const DeviceRasterState* object = m_Inner->CreateRasterState(state);
    Name(object, "raster");
    Log("CreateRasterState", NameOf(object));
    return object;
}

// Logs the request and then runs the base-class version on this object. The call is not passed to
// the inner device's RecordSetBlendState.
void RecordingGfxDevice::RecordSetBlendState(const DeviceBlendState* state, float alphaRef)
{
    Log("RecordSetBlendState", NameOf(state), alphaRef);
    GfxDevice::RecordSetBlendState(state, alphaRef);
}

// Names the state before logging it, since it may have been created before this wrapper existed
// and would otherwise read "unknown". m_Set keeps the bare pointer together with alphaRef, so a
// reader sees the pair that was set by the same call.
void RecordingGfxDevice::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    Name(state, "blend");
    Log("SetBlendState", NameOf(state), alphaRef);
    m_Set.blend = state;
    m_Set.alphaRef = alphaRef;
    m_Inner->SetBlendState(state, alphaRef);
}

void RecordingGfxDevice::SetRasterState(const DeviceRasterState* state)
{
    Name(state, "raster");
    Log("SetRasterState", NameOf(state));
    m_Set.raster = state;
    m_Inner->SetRasterState(state);
}

void RecordingGfxDevice::SetDepthState(const DeviceDepthState* state)
{
    Name(state, "depth");
    Log("SetDepthState", NameOf(state));
    m_Set.depth = state;
    m_Inner->SetDepthState(state);
}

// The reference value is recorded with the state object because the two arrive together; the same
// object set again with another stencilRef is a different setting.
void RecordingGfxDevice::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    Name(state, "stencil");
    Log("SetStencilState", NameOf(state), stencilRef);
    m_Set.stencil = state;
    m_Set.stencilRef = stencilRef;
    m_Inner->SetStencilState(state, stencilRef);
}

void RecordingGfxDevice::SetSRGBWrite(bool enable)
{
    Log("SetSRGBWrite", enable);
    m_Inner->SetSRGBWrite(enable);
}

void RecordingGfxDevice::SetUserBackfaceMode(bool enable)
{
    Log("SetUserBackfaceMode", enable);
    m_Inner->SetUserBackfaceMode(enable);
}

// --- Transforms ---

void RecordingGfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, int type)
{
    // The qualified call runs the base-class version on this object, and the inner device's method
    // of this name is not called. Nothing is written to m_Set here.
    Log("SetWorldMatrixAndType", matrix, type);
    GfxDevice::SetWorldMatrixAndType(matrix, type);
}

void RecordingGfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    Log("SetWorldMatrix", matrix);
    m_Set.world = matrix;
    m_Inner->SetWorldMatrix(matrix);
}

// Setting the view can change the inner device's world matrix too, so the recorded world is read
// back. That read has to follow the forwarded call, or m_Set.world would keep the value from
// before it.
void RecordingGfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    Log("SetViewMatrix", matrix);
    m_Set.view = matrix;
    m_Inner->SetViewMatrix(matrix);
    m_Set.world = m_Inner->GetWorldMatrix();
}

void RecordingGfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    Log("SetProjectionMatrix", matrix);
    m_Set.projection = matrix;
    m_Inner->SetProjectionMatrix(matrix);
}

// Syncs after forwarding, unlike most of the plain setters around it, so that mirrored fields
// follow what the inner device does with the scale.
void RecordingGfxDevice::SetInverseScale(float invScale)
{
    Log("SetInverseScale", invScale);
    m_Inner->SetInverseScale(invScale);
    SyncFromInner();
}

void RecordingGfxDevice::SetNormalizationBackface(int mode, bool oddNegativeScale)
{
    Log("SetNormalizationBackface", mode, oddNegativeScale);
    m_Inner->SetNormalizationBackface(mode, oddNegativeScale);
}

// --- Lighting, material, colour ---

void RecordingGfxDevice::SetFFLighting(bool on, bool separateSpecular, int colorMaterial)
{
    Log("SetFFLighting", on, separateSpecular, colorMaterial);
    m_Inner->SetFFLighting(on, separateSpecular, colorMaterial);
}

// Takes the same route as RecordSetBlendState: one entry under the Record name, then the
// base-class version, with no direct forwarding.
void RecordingGfxDevice::RecordSetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse,
                                           const ColorRGBAf& specular, const ColorRGBAf& emissive, float shininess)
{
    Log("RecordSetMaterial", ambient, diffuse, specular, emissive, shininess);
    GfxDevice::RecordSetMaterial(ambient, diffuse, specular, emissive, shininess);
}

void RecordingGfxDevice::SetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                                     const ColorRGBAf& emissive, float shininess)
{
    Log("SetMaterial", ambient, diffuse, specular, emissive, shininess);
    m_Inner->SetMaterial(ambient, diffuse, specular, emissive, shininess);
}

void RecordingGfxDevice::RecordSetColor(const ColorRGBAf& color)
{
    Log("RecordSetColor", color);
    GfxDevice::RecordSetColor(color);
}

void RecordingGfxDevice::SetColor(const ColorRGBAf& color)
{
    Log("SetColor", color);
    m_Inner->SetColor(color);
}

// --- Viewport and scissor ---

void RecordingGfxDevice::SetViewport(int x, int y, int width, int height)
{
    Log("SetViewport", x, y, width, height);
    m_Inner->SetViewport(x, y, width, height);
}

void RecordingGfxDevice::SetScissorRect(int x, int y, int width, int height)
{
    Log("SetScissorRect", x, y, width, height);
    m_Inner->SetScissorRect(x, y, width, height);
}

void RecordingGfxDevice::DisableScissor()
{
    Log("DisableScissor");
    m_Inner->DisableScissor();
}

// --- Fixed-function stages and textures ---

FixedFunctionStagesHandle* RecordingGfxDevice::CreateFixedFunctionStages(int stageCount,
                                                                         Pennaform::TexEnv* const* stages,
                                                                         const Pennaform::PropertySheet* props,
                                                                         bool usesLightingOrColor, bool addsSpecular)
{
    // The handle exists only once the inner device has made it, so naming and logging follow. The
    // stages and the property sheet are passed on but not logged; the entry shows the count, the
    // two flags and the new name.
    FixedFunctionStagesHandle* handle =
        m_Inner->CreateFixedFunctionStages(stageCount, stages, props, usesLightingOrColor, addsSpecular);
    Name(handle, "stages");
    Log("CreateFixedFunctionStages", stageCount, usesLightingOrColor, addsSpecular, NameOf(handle));
    return handle;
}

// The handle is a reference to the caller's pointer, which the inner device is able to change. The
// name must therefore be read and erased before forwarding, while the old address is still there
// to look up.
void RecordingGfxDevice::DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle)
{
    Log("DeleteFixedFunctionStages", NameOf(handle));
    m_Names.erase(handle);
    m_Inner->DeleteFixedFunctionStages(handle);
}

void RecordingGfxDevice::SetFixedFunctionStages(FixedFunctionStagesHandle* handle,
                                                const Pennaform::PropertySheet* props)
{
    Name(handle, "stages");
    Log("SetFixedFunctionStages", NameOf(handle));
    m_Inner->SetFixedFunctionStages(handle, props);
}

// Records one texture per unit whatever the program kind, so the latest call for a unit wins. The
// full arguments, kind and sampler included, are in the log.
void RecordingGfxDevice::SetTexture(int programKind, int unit, int sampler, TextureID texture, int dimension,
                                    float mipBias)
{
    Log("SetTexture", programKind, unit, sampler, texture, dimension, mipBias);
    // A unit outside the recorded array is skipped here to stay within bounds; it has still been
    // logged and is still forwarded.
    if (unit >= 0 && unit < int(m_Set.unitTextures.size()))
        m_Set.unitTextures[size_t(unit)] = texture;
    m_Inner->SetTexture(programKind, unit, sampler, texture, dimension, mipBias);
}

void RecordingGfxDevice::SetTextureParams(TextureID texture, int dimension, int filterMode, int wrapMode,
                                          int anisoLevel, bool hasMipMaps)
{
    Log("SetTextureParams", texture, dimension, filterMode, wrapMode, anisoLevel, hasMipMaps);
    m_Inner->SetTextureParams(texture, dimension, filterMode, wrapMode, anisoLevel, hasMipMaps);
}

void RecordingGfxDevice::SetTextureTransform(int unit, int dimension, int texGenMode, bool identity,
                                             const Matrix4x4f& matrix)
{
    Log("SetTextureTransform", unit, dimension, texGenMode, identity, matrix);
    m_Inner->SetTextureTransform(unit, dimension, texGenMode, identity, matrix);
}

// --- Programs ---

void RecordingGfxDevice::SetMaterialProperties(const MaterialPropertyBlockView& block)
{
    // Logs only the sizes of the block, so one with 3 properties and 12 values reads
    // "SetMaterialProperties(3, 12)". Two blocks of equal size but different values look the same
    // in the log.
    Log("SetMaterialProperties", block.propertyCount, block.valueCount);
    m_Inner->SetMaterialProperties(block);
    // The base keeps its own copy; ours mirrors the inner device's.
    GfxDevice::SetMaterialProperties(block);
}

// Logs the length of the source instead of its text, which keeps entries short:
// "CreateGpuProgram(512 bytes, program#0)". If the inner device returns null, the name reads
// "null". The inner device is also the one that receives outInfo.
GpuProgram* RecordingGfxDevice::CreateGpuProgram(const std::string& source, GpuProgramCreateInfo& outInfo)
{
    GpuProgram* program = m_Inner->CreateGpuProgram(source, outInfo);
    Name(program, "program");
    Log("CreateGpuProgram", std::to_string(source.size()) + " bytes", NameOf(program));
    return program;
}

void RecordingGfxDevice::SetShadersMainThread(GpuProgram* const programs[kGpuProgramKindCount],
                                              const Pennaform::PropertySheet* props)
{
    // The entry is built by hand because the number of arguments comes from kGpuProgramKindCount,
    // while Log takes a list fixed at the call. Each kind adds one name, in index order.
    GfxCall call{"SetShadersMainThread", {}};
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
    {
        // A null array is treated as a null program for every kind, so the entry still has one
        // argument per kind and the recorded programs are all cleared.
        GpuProgram* program = programs != nullptr ? programs[kind] : nullptr;
        Name(program, "program");
        call.args.push_back(NameOf(program));
        m_Set.programs[kind] = program;
    }
    m_Set.programProperties = props;
    // This path bypasses Log, so it has to test m_Logging itself. The loop above has already named
    // the programs and updated m_Set, whether or not the entry is kept.
    if (m_Logging)
        m_Log.push_back(std::move(call));
    m_Inner->SetShadersMainThread(programs, props);
}

// Builds its entry as SetShadersMainThread does, but logs just the program names; the parameters
// and their data are passed through unlogged.
void RecordingGfxDevice::SetShadersThreadable(GpuProgram* const programs[kGpuProgramKindCount],
                                              const GpuProgramParameters* const parameters[kGpuProgramKindCount],
                                              const uint8_t* const parameterData[kGpuProgramKindCount])
{
    GfxCall call{"SetShadersThreadable", {}};
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
    {
        GpuProgram* program = programs != nullptr ? programs[kind] : nullptr;
        Name(program, "program");
        call.args.push_back(NameOf(program));
        m_Set.programs[kind] = program;
    }
    // This call brings no property sheet. Clearing the pointer keeps m_Set from pairing the new
    // programs with the sheet of an earlier main-thread call.
    m_Set.programProperties = nullptr;
    if (m_Logging)
        m_Log.push_back(std::move(call));
    // The method belongs to the threadable interface, which the inner device may not have. In that
    // case the call is logged and recorded but goes no further.
    if (GfxThreadableDevice* inner = m_Inner->GetThreadableDevice())
        inner->SetShadersThreadable(programs, parameters, parameterData);
}

void RecordingGfxDevice::DestroySubProgram(Pennaform::SubProgram* subProgram)
{
    Log("DestroySubProgram", NameOf(subProgram));
    m_Inner->DestroySubProgram(subProgram);
}

// --- Lights and fog ---

void RecordingGfxDevice::DisableLights(int startLight)
{
    Log("DisableLights", startLight);
    // A negative start is raised to 0 so the index stays valid. With startLight 2, lights 0 and 1
    // keep their flags and the rest are switched off; a start past the end changes nothing. The
    // stored light data stays, and the inner device gets the original number.
    for (int light = std::max(startLight, 0); light < int(m_Set.lightEnabled.size()); ++light)
        m_Set.lightEnabled[size_t(light)] = false;
    m_Inner->DisableLights(startLight);
}

// Setting a light also marks it enabled, and it stays so until DisableLights reaches its index. An
// index outside the recorded array is logged and forwarded but not stored.
void RecordingGfxDevice::SetLight(int light, const DeviceLight& data)
{
    Log("SetLight", light, data);
    if (light >= 0 && light < int(m_Set.lights.size()))
    {
        m_Set.lights[size_t(light)] = data;
        m_Set.lightEnabled[size_t(light)] = true;
    }
    m_Inner->SetLight(light, data);
}

void RecordingGfxDevice::SetAmbient(const ColorRGBAf& ambient)
{
    Log("SetAmbient", ambient);
    m_Set.ambient = ambient;
    m_Inner->SetAmbient(ambient);
}

void RecordingGfxDevice::RecordEnableFog(const GfxFogParams& fog)
{
    Log("RecordEnableFog", fog);
    GfxDevice::RecordEnableFog(fog);
}

// m_Set.fog holds the parameters as the caller gave them, while the sync fills m_FogParams with
// what the inner device reports afterwards. The two can be compared to see whether the inner
// device adjusted them.
void RecordingGfxDevice::EnableFog(const GfxFogParams& fog)
{
    Log("EnableFog", fog);
    m_Set.fogEnabled = true;
    m_Set.fog = fog;
    m_Inner->EnableFog(fog);
    SyncFromInner();
}

// Clears only the flag in m_Set; the last fog parameters stay there, so check fogEnabled before
// reading them.
void RecordingGfxDevice::DisableFog()
{
    Log("DisableFog");
    m_Set.fogEnabled = false;
    m_Inner->DisableFog();
    SyncFromInner();
}

// --- Vertex buffers, skinning, batching ---

VBO* RecordingGfxDevice::CreateVBO()
{
    VBO* vbo = m_Inner->CreateVBO();
    Name(vbo, "vbo");
    Log("CreateVBO", NameOf(vbo));
    return vbo;
}

// Logs before erasing, since NameOf would answer "unknown" once the name is gone. Erasing a buffer
// that was never named has no effect.
void RecordingGfxDevice::DeleteVBO(VBO* vbo)
{
    Log("DeleteVBO", NameOf(vbo));
    m_Names.erase(vbo);
    m_Inner->DeleteVBO(vbo);
}

void RecordingGfxDevice::BeginSkinning(int expectedJobCount)
{
    Log("BeginSkinning", expectedJobCount);
    m_Inner->BeginSkinning(expectedJobCount);
}

// The job itself is not described in the log, only the GPU skinning object: without one the entry
// reads "SkinMesh(null)". The result is the inner device's own.
bool RecordingGfxDevice::SkinMesh(const SkinMeshInfo& job, GpuSkinningInfo* gpuInfo)
{
    Log("SkinMesh", NameOf(gpuInfo));
    return m_Inner->SkinMesh(job, gpuInfo);
}

void RecordingGfxDevice::EndSkinning()
{
    Log("EndSkinning");
    m_Inner->EndSkinning();
}

// The log holds the primitive type but not the channel bindings. The result is returned unchanged,
// so the caller follows the same path as it would with the inner device alone.
bool RecordingGfxDevice::BeginDynamicBatching(const ChannelBindings& channels, int primitiveType)
{
    Log("BeginDynamicBatching", primitiveType);
    return m_Inner->BeginDynamicBatching(channels, primitiveType);
}

// Logs the ranges but neither the indices nor the value returned. Code that needs the result must
// take it from the call, as it cannot be found in the log later.
int RecordingGfxDevice::DynamicBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                         uint32_t indexCount)
{
    Log("DynamicBatchMesh", firstVertex, vertexCount, indexCount);
    return m_Inner->DynamicBatchMesh(firstVertex, vertexCount, indices, indexCount);
}

void RecordingGfxDevice::EndDynamicBatching(VBO* vbo, const Matrix4x4f& matrix, int transformType)
{
    Log("EndDynamicBatching", NameOf(vbo), matrix, transformType);
    m_Inner->EndDynamicBatching(vbo, matrix, transformType);
    // Ending a batch can leave the inner device with another world matrix, so it is read back
    // here, after the draw; the sync that follows does not include matrices.
    m_Set.world = m_Inner->GetWorldMatrix();
    SyncFromInner();
}

bool RecordingGfxDevice::BeginStaticBatching(const ChannelBindings& channels, uint32_t channelMask,
                                             uint32_t vertexCount, uint32_t indexCount, int primitiveType)
{
    Log("BeginStaticBatching", channelMask, vertexCount, indexCount, primitiveType);
    return m_Inner->BeginStaticBatching(channels, channelMask, vertexCount, indexCount, primitiveType);
}

// The matrix is passed on but not logged, unlike in EndDynamicBatching, so entries for meshes that
// differ only in placement look the same.
int RecordingGfxDevice::StaticBatchMeshTransformed(const Matrix4x4f& matrix, const VertexBufferData& vertices,
                                                   uint32_t firstVertex, uint32_t vertexCount,
                                                   const uint16_t* indices, uint32_t indexCount)
{
    Log("StaticBatchMeshTransformed", firstVertex, vertexCount, indexCount);
    return m_Inner->StaticBatchMeshTransformed(matrix, vertices, firstVertex, vertexCount, indices, indexCount);
}

int RecordingGfxDevice::StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                        uint32_t indexCount, const void* vertices, uint32_t vertexStride)
{
    Log("StaticBatchMesh", firstVertex, vertexCount, indexCount, vertexStride);
    return m_Inner->StaticBatchMesh(firstVertex, vertexCount, indices, indexCount, vertices, vertexStride);
}

void RecordingGfxDevice::EndStaticBatching(int transformType)
{
    Log("EndStaticBatching", transformType);
    m_Inner->EndStaticBatching(transformType);
    // As with dynamic batches, the inner device may have changed its world matrix while finishing
    // the batch, so m_Set.world is refreshed after the call.
    m_Set.world = m_Inner->GetWorldMatrix();
    SyncFromInner();
}

int RecordingGfxDevice::DynamicBatchSprite(const Matrix4x4f* matrix, const void* vertices, uint32_t vertexCount,
                                           const uint16_t* indices, uint32_t indexCount, ColorRGBA32 color)
{
    Log("DynamicBatchSprite", vertexCount, indexCount);
    return m_Inner->DynamicBatchSprite(matrix, vertices, vertexCount, indices, indexCount, color);
}

// The numbers are added by the inner device alone and then copied back. Adding them to this
// object's statistics as well would be pointless, because the sync overwrites those.
void RecordingGfxDevice::AddBatchingStats(int triangles, int vertices, int drawCalls)
{
    Log("AddBatchingStats", triangles, vertices, drawCalls);
    m_Inner->AddBatchingStats(triangles, vertices, drawCalls);
    SyncFromInner();
}

GpuSkinningInfo* RecordingGfxDevice::CreateGpuSkinningInfo()
{
    GpuSkinningInfo* info = m_Inner->CreateGpuSkinningInfo();
    Name(info, "skinning");
    Log("CreateGpuSkinningInfo", NameOf(info));
    return info;
}

// The name is dropped here, so a skinning object created later at the same address gets a new
// number instead of seeming to be this one.
void RecordingGfxDevice::DeleteGpuSkinningInfo(GpuSkinningInfo* info)
{
    Log("DeleteGpuSkinningInfo", NameOf(info));
    m_Names.erase(info);
    m_Inner->DeleteGpuSkinningInfo(info);
}

void RecordingGfxDevice::UpdateGpuSkinningInfo(GpuSkinningInfo* info, int vertexCount)
{
    Log("UpdateGpuSkinningInfo", NameOf(info), vertexCount);
    m_Inner->UpdateGpuSkinningInfo(info, vertexCount);
}

// The bone matrices are left out of the entry, which shows the count:
// "SetGpuSkinningBones(skinning#0, 40, true)".
void RecordingGfxDevice::SetGpuSkinningBones(GpuSkinningInfo* info, int boneCount, const Matrix4x4f* bones, bool flag)
{
    Log("SetGpuSkinningBones", NameOf(info), boneCount, flag);
    m_Inner->SetGpuSkinningBones(info, boneCount, bones, flag);
}

// All three objects are logged by name, source before destination, for example
// "SkinOnGpu(skinning#0, vbo#0, vbo#1)".
void RecordingGfxDevice::SkinOnGpu(GpuSkinningInfo* info, VBO* source, VBO* destination)
{
    Log("SkinOnGpu", NameOf(info), NameOf(source), NameOf(destination));
    m_Inner->SkinOnGpu(info, source, destination);
}

// --- Render surfaces and targets ---

RenderSurfaceGLES* RecordingGfxDevice::CreateRenderColorSurface(TextureID texture, int width, int height,
                                                                int samples, int dimension, int format,
                                                                uint32_t flags)
{
    // The surface is created first so that its name can close the entry, after the inputs. Later
    // entries with the same name can then be traced back to the size and format given here.
    RenderSurfaceGLES* surface =
        m_Inner->CreateRenderColorSurface(texture, width, height, samples, dimension, format, flags);
    Name(surface, "surface");
    Log("CreateRenderColorSurface", texture, width, height, samples, dimension, format, flags, NameOf(surface));
    return surface;
}

RenderSurfaceGLES* RecordingGfxDevice::CreateRenderDepthSurface(TextureID texture, int width, int height,
                                                                int samples, int depthFormat, uint32_t flags)
{
    RenderSurfaceGLES* surface = m_Inner->CreateRenderDepthSurface(texture, width, height, samples, depthFormat, flags);
    Name(surface, "surface");
    Log("CreateRenderDepthSurface", texture, width, height, samples, depthFormat, flags, NameOf(surface));
    return surface;
}

void RecordingGfxDevice::DestroyRenderSurface(RenderSurfaceGLES*& surface)
{
    // The entry must be written while the name still exists and before the inner device, which
    // receives the pointer by reference, can change it.
    Log("DestroyRenderSurface", NameOf(surface));
    // A later surface may reuse the address; it must get a name of its own.
    m_Names.erase(surface);
    // Forgets the surface wherever m_Set lists it as a target, so no pointer to a destroyed
    // surface stays behind. This has to happen before forwarding: if the inner device reset the
    // pointer, the comparison would no longer find it. The recorded target count is left as it
    // was.
    for (RenderSurfaceGLES*& target : m_Set.colorTargets)
        if (target == surface)
            target = nullptr;
    if (m_Set.depthTarget == surface)
        m_Set.depthTarget = nullptr;
    m_Inner->DestroyRenderSurface(surface);
}

// Surfaces are named in order, colours first and then depth. With three new surfaces as the first
// ones seen, two of them colour, the entry reads "SetRenderTargets(2, [surface#0, surface#1],
// surface#2, 0, 0)" for mip level 0 and face 0.
void RecordingGfxDevice::SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces,
                                          RenderSurfaceGLES* depthSurface, int mipLevel, int face)
{
    std::string colors = "[";
    // The number of colour pointers that may be read: a null array or a negative count gives 0 and
    // prints "[]". The log, m_Set and the inner device still receive the original count.
    const int listed = colorSurfaces != nullptr ? std::max(count, 0) : 0;
    for (int i = 0; i < listed; ++i)
    {
        Name(colorSurfaces[i], "surface");
        colors += (i > 0 ? ", " : "") + NameOf(colorSurfaces[i]);
    }
    colors += "]";
    Name(depthSurface, "surface");
    Log("SetRenderTargets", count, colors, NameOf(depthSurface), mipLevel, face);
    m_Set.colorTargetCount = count;
    // Clears every slot first, so going from three targets to one does not leave two old surfaces
    // in the record.
    m_Set.colorTargets.fill(nullptr);
    // Stops at the size of the recorded array as well. Surfaces beyond it appear in the log but
    // not in m_Set, so colorTargetCount can be larger than the number of stored pointers.
    for (int i = 0; i < listed && i < int(m_Set.colorTargets.size()); ++i)
        m_Set.colorTargets[size_t(i)] = colorSurfaces[i];
    m_Set.depthTarget = depthSurface;
    m_Set.targetMipLevel = mipLevel;
    m_Set.targetFace = face;
    m_Inner->SetRenderTargets(count, colorSurfaces, depthSurface, mipLevel, face);
}

// Names and logs both surfaces, then runs the base-class version on this object. It neither writes
// to m_Set nor calls the inner device's SetRenderTarget itself.
void RecordingGfxDevice::SetRenderTarget(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface,
                                         int mipLevel, int face)
{
    Name(colorSurface, "surface");
    Name(depthSurface, "surface");
    Log("SetRenderTarget", NameOf(colorSurface), NameOf(depthSurface), mipLevel, face);
    GfxDevice::SetRenderTarget(colorSurface, depthSurface, mipLevel, face);
}

void RecordingGfxDevice::ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination)
{
    Log("ResolveColorSurface", NameOf(source), NameOf(destination));
    m_Inner->ResolveColorSurface(source, destination);
}

// The surface is logged before the inner device gets the reference. Its name is kept, since
// discarding contents does not end the surface's life as DestroyRenderSurface does.
void RecordingGfxDevice::DiscardContents(RenderSurfaceGLES*& surface)
{
    Log("DiscardContents", NameOf(surface));
    m_Inner->DiscardContents(surface);
}

// Names the surface first because a back buffer surface may come from outside the Create methods
// here. It shares the "surface" numbering with ordinary render surfaces.
void RecordingGfxDevice::SetBackBufferColorSurface(RenderSurfaceGLES* surface)
{
    Name(surface, "surface");
    Log("SetBackBufferColorSurface", NameOf(surface));
    m_Inner->SetBackBufferColorSurface(surface);
}

void RecordingGfxDevice::SetBackBufferDepthSurface(RenderSurfaceGLES* surface)
{
    Name(surface, "surface");
    Log("SetBackBufferDepthSurface", NameOf(surface));
    m_Inner->SetBackBufferDepthSurface(surface);
}

// --- Texture ids and uploads ---

TextureID RecordingGfxDevice::CreateTextureID()
{
    // Forwards first, since the id to log is the result. Texture ids are printed as their own
    // numbers and do not take part in the naming used for pointers.
    const TextureID id = m_Inner->CreateTextureID();
    Log("CreateTextureID", id);
    return id;
}

void RecordingGfxDevice::FreeTextureID(TextureID id)
{
    Log("FreeTextureID", id);
    m_Inner->FreeTextureID(id);
}

uint32_t RecordingGfxDevice::RegisterNativeTexture(uint32_t nativeName) const
{
    // Const in the interface and without effect on any device: no entry.
    return m_Inner->RegisterNativeTexture(nativeName);
}

void RecordingGfxDevice::SetNativeTextureForID(TextureID id, uint32_t nativeName)
{
    Log("SetNativeTextureForID", id, nativeName);
    m_Inner->SetNativeTextureForID(id, nativeName);
}

// Pixels and dataSize are left out of the entry, which describes the shape of the upload: size,
// format, mip count and flags. Uploads that differ only in content give the same text.
void RecordingGfxDevice::UploadTexture2D(TextureID texture, int dimension, const uint8_t* pixels, size_t dataSize,
                                         int width, int height, int format, int mipCount, uint32_t uploadFlags,
                                         int skipMipLevels, int colorSpace)
{
    Log("UploadTexture2D", texture, dimension, width, height, format, mipCount, uploadFlags, skipMipLevels,
        colorSpace);
    m_Inner->UploadTexture2D(texture, dimension, pixels, dataSize, width, height, format, mipCount, uploadFlags,
                             skipMipLevels, colorSpace);
}

// The entry keeps the mip level and the rectangle, so partial updates can be told apart by place,
// though not by content.
void RecordingGfxDevice::UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize,
                                                int mipLevel, int x, int y, int width, int height, int format,
                                                int colorSpace)
{
    Log("UploadTextureSubData2D", texture, mipLevel, x, y, width, height, format, colorSpace);
    m_Inner->UploadTextureSubData2D(texture, pixels, dataSize, mipLevel, x, y, width, height, format, colorSpace);
}

// bytesPerFace is logged while dataSize is not, so the entry tells how large one face is but not
// how much data was passed in total.
void RecordingGfxDevice::UploadTextureCube(TextureID texture, const uint8_t* pixels, size_t dataSize,
                                           int bytesPerFace, int faceSize, int format, int mipCount,
                                           uint32_t uploadFlags, int colorSpace)
{
    Log("UploadTextureCube", texture, bytesPerFace, faceSize, format, mipCount, uploadFlags, colorSpace);
    m_Inner->UploadTextureCube(texture, pixels, dataSize, bytesPerFace, faceSize, format, mipCount, uploadFlags,
                               colorSpace);
}

void RecordingGfxDevice::UploadTexture3D(TextureID texture, const uint8_t* pixels, int width, int height, int depth,
                                         int format, int mipCount, uint32_t uploadFlags)
{
    Log("UploadTexture3D", texture, width, height, depth, format, mipCount, uploadFlags);
    m_Inner->UploadTexture3D(texture, pixels, width, height, depth, format, mipCount, uploadFlags);
}

void RecordingGfxDevice::DeleteTexture(TextureID texture)
{
    Log("DeleteTexture", texture);
    // The same texture may be bound to several units, so every unit is checked and matching ones
    // go back to a default TextureID. Without this, m_Set would go on reporting a deleted texture
    // as bound.
    for (TextureID& bound : m_Set.unitTextures)
        if (bound == texture)
            bound = TextureID();
    m_Inner->DeleteTexture(texture);
}

// --- Frame ---

void RecordingGfxDevice::BeginFrame()
{
    // The sync after the call brings m_InsideFrame up to date, so this object reports the same
    // frame state as the inner device. EndFrame needs it for the same reason.
    Log("BeginFrame");
    m_Inner->BeginFrame();
    SyncFromInner();
}

void RecordingGfxDevice::EndFrame()
{
    Log("EndFrame");
    m_Inner->EndFrame();
    SyncFromInner();
}

void RecordingGfxDevice::PresentFrame()
{
    Log("PresentFrame");
    m_Inner->PresentFrame();
}

bool RecordingGfxDevice::HandleInvalidState()
{
    Log("HandleInvalidState");
    // The result is held in a local so that the sync can run between the inner device's recovery
    // attempt and the return. The sync takes place whether or not recovery succeeded.
    const bool recovered = m_Inner->HandleInvalidState();
    SyncFromInner();
    return recovered;
}

void RecordingGfxDevice::FinishRendering()
{
    Log("FinishRendering");
    m_Inner->FinishRendering();
}

// --- Immediate mode ---

void RecordingGfxDevice::ImmediateShape(float x, float y, float z, float size, int shape)
{
    // Immediate-mode calls are logged one by one, so a shape drawn by hand leaves an entry for
    // each vertex, normal, colour and texture coordinate between ImmediateBegin and ImmediateEnd.
    Log("ImmediateShape", x, y, z, size, shape);
    m_Inner->ImmediateShape(x, y, z, size, shape);
}

void RecordingGfxDevice::ImmediateVertex(float x, float y, float z)
{
    Log("ImmediateVertex", x, y, z);
    m_Inner->ImmediateVertex(x, y, z);
}

void RecordingGfxDevice::ImmediateNormal(float x, float y, float z)
{
    Log("ImmediateNormal", x, y, z);
    m_Inner->ImmediateNormal(x, y, z);
}

void RecordingGfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    Log("ImmediateColor", r, g, b, a);
    m_Inner->ImmediateColor(r, g, b, a);
}

void RecordingGfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    Log("ImmediateTexCoordAll", x, y, z);
    m_Inner->ImmediateTexCoordAll(x, y, z);
}

void RecordingGfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    Log("ImmediateTexCoord", unit, x, y, z);
    m_Inner->ImmediateTexCoord(unit, x, y, z);
}

void RecordingGfxDevice::ImmediateBegin(int primitiveType)
{
    Log("ImmediateBegin", primitiveType);
    m_Inner->ImmediateBegin(primitiveType);
}

void RecordingGfxDevice::ImmediateEnd()
{
    Log("ImmediateEnd");
    // Counts finished Begin/End pairs, including those without vertices. It is separate from
    // m_Set.draws, which BeforeDrawCall raises.
    ++m_Set.immediateDraws;
    m_Inner->ImmediateEnd();
    SyncFromInner();
}

// --- Read-back and draws ---

bool RecordingGfxDevice::CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels)
{
    // Only the rectangle is logged. The pixels go straight from the inner device into the caller's
    // buffer, and the returned flag is the inner device's.
    Log("CaptureScreenshot", x, y, width, height);
    return m_Inner->CaptureScreenshot(x, y, width, height, outPixels);
}

bool RecordingGfxDevice::ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX,
                                       int destY)
{
    Log("ReadbackImage", x, y, width, height, destX, destY);
    return m_Inner->ReadbackImage(image, x, y, width, height, destX, destY);
}

// Uses NameOf without Name, so a surface that no earlier call has named appears as "unknown"
// instead of getting a number here.
void RecordingGfxDevice::GrabIntoRenderTexture(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int x,
                                               int y, int width, int height)
{
    Log("GrabIntoRenderTexture", NameOf(colorSurface), NameOf(depthSurface), x, y, width, height);
    m_Inner->GrabIntoRenderTexture(colorSurface, depthSurface, x, y, width, height);
}

// m_Set.draws counts the announcements made through this method and does not look at
// immediateMode, so both sorts of draw are included.
void RecordingGfxDevice::BeforeDrawCall(bool immediateMode)
{
    Log("BeforeDrawCall", immediateMode);
    ++m_Set.draws;
    m_Inner->BeforeDrawCall(immediateMode);
    SyncFromInner();
}

// --- Frame statistics ---

void RecordingGfxDevice::ResetFrameStats()
{
    // The statistics methods change the inner device's numbers and then copy them back, so the
    // inner device stays the one place where they are kept.
    Log("ResetFrameStats");
    m_Inner->ResetFrameStats();
    SyncFromInner();
}

void RecordingGfxDevice::BeginFrameStats()
{
    Log("BeginFrameStats");
    m_Inner->BeginFrameStats();
    SyncFromInner();
}

// The sync also copies the accumulated seconds, so the time measured by the inner device can be
// read from this object.
void RecordingGfxDevice::EndFrameStats()
{
    Log("EndFrameStats");
    m_Inner->EndFrameStats();
    SyncFromInner();
}

// Saving happens inside the inner device; the sync copies both the current and the saved set, so
// this object never keeps a saved set of its own making. RestoreFrameStats relies on the same
// arrangement.
void RecordingGfxDevice::SaveFrameStats()
{
    Log("SaveFrameStats");
    m_Inner->SaveFrameStats();
    SyncFromInner();
}

void RecordingGfxDevice::RestoreFrameStats()
{
    Log("RestoreFrameStats");
    m_Inner->RestoreFrameStats();
    SyncFromInner();
}

void RecordingGfxDevice::RecreateGpuResources()
{
    Log("RecreateGpuResources");
    m_Inner->RecreateGpuResources();
    SyncFromInner();
}

void RecordingGfxDevice::DisableDepthTest()
{
    Log("DisableDepthTest");
    m_Inner->DisableDepthTest();
}

// --- What the render pipeline asks of the device ---

void RecordingGfxDevice::SetRenderStateFlag(bool flag)
{
    Log("SetRenderStateFlag", flag);
    m_Set.renderStateFlag = flag;
    m_Inner->SetRenderStateFlag(flag);
}

// The flag is recorded beside the projection, not applied to it: m_Set.projection stays the matrix
// passed to SetProjectionMatrix, and a reader has to combine the two.
void RecordingGfxDevice::SetInvertProjectionMatrix(bool invert)
{
    Log("SetInvertProjectionMatrix", invert);
    m_Set.invertProjection = invert;
    m_Inner->SetInvertProjectionMatrix(invert);
}

void RecordingGfxDevice::AddShadowCasterStats(int casterCount)
{
    Log("AddShadowCasterStats", casterCount);
    m_Inner->AddShadowCasterStats(casterCount);
    SyncFromInner();
}

// Ticks stay 64-bit all the way into the log through the int64_t overload, so large values are not
// cut short.
void RecordingGfxDevice::AddClearTimeStats(int64_t ticks)
{
    Log("AddClearTimeStats", ticks);
    m_Inner->AddClearTimeStats(ticks);
    SyncFromInner();
}

// The constructor copied the caps as they were then. The inner device may still change them in
// this call, so they are copied again afterwards; SyncFromInner does not include them.
void RecordingGfxDevice::FinishCaps()
{
    Log("FinishCaps");
    m_Inner->FinishCaps();
    m_Caps = m_Inner->GetCaps();
}

// Takes the pointer by value, so the caller's variable is unchanged, unlike with
// DestroyRenderSurface. The surface's name and any m_Set entry for it are also left as they are.
void RecordingGfxDevice::ReleaseRenderSurface(RenderSurfaceGLES* surface)
{
    Log("ReleaseRenderSurface", NameOf(surface));
    m_Inner->ReleaseRenderSurface(surface);
}
