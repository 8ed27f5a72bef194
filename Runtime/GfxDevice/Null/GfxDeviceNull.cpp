/*
 * Records device calls instead of drawing. Most setters write into one snapshot, m_Set, which the
 * getters and texture-generation queries read back, while matrices and lights also go to the
 * builtin shader parameters. State objects are created once per distinct description and kept in
 * maps owned by the device. GL is reached only when the device was made over a context, and that
 * context is looked up again at each finish or capture. Set the view matrix before the world
 * matrix and the lights, because it resets the first and is used in writing the second.
 */
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <limits>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/Null/NullVBO.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/VertexLightValues.h"

namespace
{
// Asked at each use and not remembered, since the current context belongs to the thread and can
// change between calls.
bool HasCurrentGLContext()
{
    return HostGLCurrentState::Capture().context != nullptr;
}

// Texture-generation modes of SetTextureTransform: 1 sphere map, 2 object
// linear, 3 eye linear, 4 cube reflect, 5 cube normal.
bool IsPositionTexGenMode(int mode)
{
    return mode == 2 || mode == 3;
}

// Shares no mode with IsPositionTexGenMode, and together they cover 1 to 5. Mode 0, the value a
// unit starts with, is in neither group.
bool IsNormalTexGenMode(int mode)
{
    return mode == 1 || mode == 4 || mode == 5;
}

// Equal keys give the same pointer, so callers can compare states by address. The map holds each
// object through a unique_ptr and nothing here erases entries, so a returned pointer stays good
// for the life of the device. The description is stored only on creation; a later hit leaves the
// object untouched.
template <class Description, class Object, class Map, class Key>
const Object* FindOrCreate(Map& map, const Key& key, const Description& description)
{
    auto found = map.find(key);
    if (found == map.end())
    {
        auto object = std::make_unique<Object>();
        object->sourceState = description;
        found = map.emplace(key, std::move(object)).first;
    }
    return found->second.get();
}
}  // namespace

GfxDeviceNull::GfxDeviceNull(const GraphicsCaps& caps) : GfxDeviceNull(caps, false)
{
}

// The matrices start as identity so that GetWorldViewMatrix has a defined answer before any matrix
// is set.
GfxDeviceNull::GfxDeviceNull(const GraphicsCaps& caps, bool usesGL) : GfxDevice(caps), m_UsesGL(usesGL)
{
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
}

GfxDeviceNull::~GfxDeviceNull() = default;

VBO* GfxDeviceNull::CreateVBO()
{
    NullVBO* vbo = new NullVBO();
    // Linking puts the buffer in the device's list; the caller still has to hand it back through
    // DeleteVBO.
    LinkVBO(*vbo);
    return vbo;
}

void GfxDeviceNull::DeleteVBO(VBO* vbo)
{
    delete vbo;  // leaves the list on its way out
}

// Made on first request and owned by the device: each call returns the same object, and callers
// must not delete it.
DynamicVBO* GfxDeviceNull::GetDynamicVBO()
{
    if (m_DynamicVBO == nullptr)
        m_DynamicVBO = std::make_unique<NullDynamicVBO>();
    return m_DynamicVBO.get();
}

std::unique_ptr<GfxDeviceNull> GfxDeviceNull::CreateOverCurrentGLContext()
{
    GraphicsCaps caps;
    if (!ReadGraphicsCapsFromCurrentGLContext(caps))
        return nullptr;
    // The constructor that turns GL on is private, which std::make_unique cannot reach, hence the
    // plain new.
    return std::unique_ptr<GfxDeviceNull>(new GfxDeviceNull(caps, true));
}

void GfxDeviceNull::SetDeviceLost(bool lost, int recoverOnAttempt)
{
    m_Lost = lost;
    m_RecoverOnAttempt = recoverOnAttempt;
    // The count restarts here, so recoverOnAttempt is measured from this call even if the device
    // was already lost.
    m_AttemptsWhileLost = 0;
}

// Returns whether the device is usable after the call. With recoverOnAttempt 3, the first two
// calls return false and the third clears m_Lost, invalidates and returns true. Calls on a device
// that is not lost return true without being counted.
bool GfxDeviceNull::HandleInvalidState()
{
    if (!m_Lost)
        return true;
    ++m_Counts.recoveryAttempts;
    ++m_AttemptsWhileLost;
    if (m_RecoverOnAttempt <= 0 || m_AttemptsWhileLost < m_RecoverOnAttempt)
        return false;
    // A recovered device has lost whatever state it had, like a new context.
    m_Lost = false;
    InvalidateState();
    return true;
}

void GfxDeviceNull::BeginFrame()
{
    ++m_Counts.beginFrames;
    GfxDevice::BeginFrame();
}

void GfxDeviceNull::PresentFrame()
{
    ++m_Counts.presents;
    GfxDevice::PresentFrame();
}

void GfxDeviceNull::FinishRendering()
{
    // Counted even when no GL call follows, so tests without GL can still see that a finish was
    // asked for.
    ++m_Counts.finishes;
    if (m_UsesGL && HasCurrentGLContext())
        glFinish();
}

bool GfxDeviceNull::CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels)
{
    // Sizes must be above zero before the overflow test below, which divides by height.
    if (!m_UsesGL || outPixels == nullptr || width <= 0 || height <= 0)
        return false;
    // The buffer holds width x height x 4 bytes; a rect whose byte count does
    // not fit an int cannot be a framebuffer's.
    if (width > std::numeric_limits<int>::max() / 4 / height)
        return false;
    // The context test comes first because the status query is itself a GL call. Reading from an
    // incomplete framebuffer would only raise a GL error and leave the buffer unfilled.
    if (!HasCurrentGLContext() || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    // Rows of four bytes are always 4-aligned, so the caller's pack alignment
    // can stay as it is.
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, outPixels);
    // Reached only after the read was issued, so refused captures do not count.
    ++m_Counts.captures;
    return true;
}

// --- State ---

void GfxDeviceNull::InvalidateState()
{
    ++m_Counts.invalidations;
    // Only the depth-test override is dropped. The snapshot in m_Set survives, so tests can still
    // read what was set before the invalidation.
    m_DepthTestOff = false;
}

void GfxDeviceNull::Clear(uint32_t, const ColorRGBAf&, float, int)
{
    ++m_Counts.clears;
}

const DeviceBlendState* GfxDeviceNull::CreateBlendState(const GfxBlendState& state)
{
    // The key is built from the same description that is stored, so a lookup can only find an
    // object with identical bytes.
    return FindOrCreate<GfxBlendState, DeviceBlendState>(m_BlendStates, KeyOf(state), state);
}

const DeviceDepthState* GfxDeviceNull::CreateDepthState(const GfxDepthState& state)
{
    return FindOrCreate<GfxDepthState, DeviceDepthState>(m_DepthStates, KeyOf(state), state);
}

const DeviceStencilState* GfxDeviceNull::CreateStencilState(const GfxStencilState& state)
{
    return FindOrCreate<GfxStencilState, DeviceStencilState>(m_StencilStates, KeyOf(state), state);
}

const DeviceRasterState* GfxDeviceNull::CreateRasterState(const GfxRasterState& state)
{
    return FindOrCreate<GfxRasterState, DeviceRasterState>(m_RasterStates, KeyOf(state), state);
}

void GfxDeviceNull::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    m_Set.blend = state;
    m_Set.alphaRef = alphaRef;
}

void GfxDeviceNull::SetDepthState(const DeviceDepthState* state)
{
    m_Set.depth = state;
    // Setting a depth state ends the override made by DisableDepthTest, even when the same state
    // is set again.
    m_DepthTestOff = false;
}

void GfxDeviceNull::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    m_Set.stencil = state;
    m_Set.stencilRef = stencilRef;
}

// --- Transforms ---

void GfxDeviceNull::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    WriteViewMatrices(GetBuiltinParamValues(), matrix);
    // A new view drops the old world matrix, so a caller that needs one must set it after the
    // view. Until then GetWorldViewMatrix returns the view alone.
    m_World.SetIdentity();
}

void GfxDeviceNull::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    GetBuiltinParamValues().SetMatrixParam(kBuiltinMatProjection, matrix);
}

void GfxDeviceNull::GetWorldViewMatrix(Matrix4x4f& outMatrix) const
{
    // Computed on request from the two stored matrices, so there is no cached product to keep in
    // step with the setters.
    MultiplyMatrices4x4(m_View, m_World, outMatrix);
}

void GfxDeviceNull::SetNormalizationBackface(int mode, bool oddNegativeScale)
{
    m_Set.normalization = mode;
    m_Set.oddNegativeScale = oddNegativeScale;
}

// --- Lighting, material, viewport ---

void GfxDeviceNull::SetFFLighting(bool on, bool separateSpecular, int colorMaterial)
{
    m_Set.lighting = on;
    m_Set.separateSpecular = separateSpecular;
    m_Set.colorMaterial = colorMaterial;
}

void GfxDeviceNull::SetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                                const ColorRGBAf& emissive, float shininess)
{
    // Stored as the GL ES device stores them.
    m_Set.materialAmbient = ColorRGBAf(ambient.r, ambient.g, ambient.b, 1.0f);
    // Diffuse is the one colour whose alpha is kept; the other three are stored with alpha 1.
    m_Set.materialDiffuse = diffuse;
    m_Set.materialSpecular = ColorRGBAf(specular.r, specular.g, specular.b, 1.0f);
    m_Set.materialEmissive = ColorRGBAf(emissive.r, emissive.g, emissive.b, 1.0f);
    // The snapshot holds the converted exponent, so a test must not expect the raw shininess
    // argument back.
    m_Set.shininess = ShininessExponent(shininess);
}

void GfxDeviceNull::SetViewport(int x, int y, int width, int height)
{
    const int rect[4] = {x, y, width, height};
    std::copy(rect, rect + 4, m_Set.viewport);
}

void GfxDeviceNull::GetViewport(int outRect[4]) const
{
    std::copy(m_Set.viewport, m_Set.viewport + 4, outRect);
}

void GfxDeviceNull::SetScissorRect(int x, int y, int width, int height)
{
    const int rect[4] = {x, y, width, height};
    std::copy(rect, rect + 4, m_Set.scissor);
    // Setting a rect also turns the scissor on. DisableScissor clears only the flag, so
    // GetScissorRect still returns the last rect.
    m_Set.scissorEnabled = true;
}

void GfxDeviceNull::GetScissorRect(int outRect[4]) const
{
    std::copy(m_Set.scissor, m_Set.scissor + 4, outRect);
}

// --- Fixed-function stages and textures ---

FixedFunctionStagesHandle* GfxDeviceNull::CreateFixedFunctionStages(int stageCount, Pennaform::TexEnv* const* stages,
                                                                    const Pennaform::PropertySheet*, bool, bool)
{
    // The upper bound protects the handle's fixed array from the copy below. Zero stages is
    // accepted and gives an empty handle.
    if (!m_Caps.hasFixedFunction || stageCount < 0 || stageCount > FixedFunctionStagesHandle::kMaxStages)
        return nullptr;
    auto* handle = new FixedFunctionStagesHandle();
    handle->stageCount = stageCount;
    if (stages != nullptr)
        std::copy(stages, stages + stageCount, handle->stages);
    return handle;
}

void GfxDeviceNull::DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle)
{
    // Unset before the delete so that the snapshot never points at a freed handle. The caller's
    // own variable is nulled too, through the reference.
    if (m_Set.fixedFunctionStages == handle)
        m_Set.fixedFunctionStages = nullptr;
    delete handle;
    handle = nullptr;
}

void GfxDeviceNull::SetFixedFunctionStages(FixedFunctionStagesHandle* handle, const Pennaform::PropertySheet*)
{
    m_Set.fixedFunctionStages = handle;
}

void GfxDeviceNull::SetTexture(int, int unit, int, TextureID texture, int, float)
{
    // Units outside the eight recorded ones are ignored without an error.
    if (unit >= 0 && unit < int(m_Set.unitTextures.size()))
        m_Set.unitTextures[size_t(unit)] = texture;
}

void GfxDeviceNull::SetTextureParams(TextureID, int, int, int, int, bool)
{
}

void GfxDeviceNull::SetTextureTransform(int unit, int, int texGenMode, bool, const Matrix4x4f&)
{
    // The mode stays on the unit until another call replaces it; SetTexture does not reset it.
    if (unit >= 0 && unit < int(m_Set.unitTexGen.size()))
        m_Set.unitTexGen[size_t(unit)] = texGenMode;
}

bool GfxDeviceNull::IsPositionTexGenUnit(int unit) const
{
    // The range tests must come before the array access. An active program turns the answer to
    // false whatever mode the unit holds, because these modes apply to fixed-function drawing.
    return unit >= 0 && unit < int(m_Set.unitTexGen.size()) && !IsShaderActive() &&
           IsPositionTexGenMode(m_Set.unitTexGen[size_t(unit)]);
}

bool GfxDeviceNull::IsNormalTexGenUnit(int unit) const
{
    return unit >= 0 && unit < int(m_Set.unitTexGen.size()) && !IsShaderActive() &&
           IsNormalTexGenMode(m_Set.unitTexGen[size_t(unit)]);
}

bool GfxDeviceNull::UsesPositionTexGen() const
{
    return !IsShaderActive() && std::any_of(m_Set.unitTexGen.begin(), m_Set.unitTexGen.end(), IsPositionTexGenMode);
}

bool GfxDeviceNull::UsesNormalTexGen() const
{
    return !IsShaderActive() && std::any_of(m_Set.unitTexGen.begin(), m_Set.unitTexGen.end(), IsNormalTexGenMode);
}

void GfxDeviceNull::UploadTexture2D(TextureID, int, const uint8_t*, size_t, int, int, int, int, uint32_t, int, int)
{
    ++m_Counts.textureUploads;
}

void GfxDeviceNull::UploadTextureSubData2D(TextureID, const uint8_t*, size_t, int, int, int, int, int, int, int)
{
    ++m_Counts.textureUploads;
}

void GfxDeviceNull::UploadTextureCube(TextureID, const uint8_t*, size_t, int, int, int, int, uint32_t, int)
{
    ++m_Counts.textureUploads;
}

void GfxDeviceNull::UploadTexture3D(TextureID, const uint8_t*, int, int, int, int, int, uint32_t)
{
    LogError(kGfx3DTexturesNotSupported);
}

void GfxDeviceNull::DeleteTexture(TextureID texture)
{
    // A texture may be bound to several units, so the loop goes on after a match.
    for (TextureID& bound : m_Set.unitTextures)
        if (bound == texture)
            bound = TextureID();
}

// --- Programs ---

void GfxDeviceNull::SetShadersMainThread(GpuProgram* const programs[kGpuProgramKindCount],
                                         const Pennaform::PropertySheet* props)
{
    // A null array clears all kinds, which is how a caller returns to fixed function. The programs
    // and the property sheet are borrowed, not owned.
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
        m_Set.programs[kind] = programs != nullptr ? programs[kind] : nullptr;
    m_Set.programProperties = props;
}

bool GfxDeviceNull::IsShaderActive() const
{
    // One program of any kind is enough.
    return std::any_of(std::begin(m_Set.programs), std::end(m_Set.programs),
                       [](const GpuProgram* program) { return program != nullptr; });
}

// --- Lights and fog ---

void GfxDeviceNull::DisableLights(int startLight)
{
    // The bound is the smaller of the device's limit and the four recorded slots. With maxLights
    // 8, a startLight of 6 is stored as 4, and -1 as 0.
    m_Set.enabledLights = std::clamp(startLight, 0, std::min(m_Caps.maxLights, int(m_Set.lights.size())));
    WriteDisabledLights(GetBuiltinParamValues(), m_Set.enabledLights);
}

void GfxDeviceNull::SetLight(int light, const DeviceLight& data)
{
    if (light < 0 || light >= int(m_Set.lights.size()))
        return;
    m_Set.lights[size_t(light)] = data;
    // Uses the view matrix in force now; a later SetViewMatrix does not rewrite lights already
    // set.
    WriteVertexLight(GetBuiltinParamValues(), light, data, m_View);
    // Only raises the count: setting light 2 when none is on makes it 3, so lights 0 and 1 count
    // as on too. DisableLights is what lowers it.
    m_Set.enabledLights = std::max(m_Set.enabledLights, light + 1);
}

void GfxDeviceNull::EnableFog(const GfxFogParams& fog)
{
    m_FogParams = fog;
    m_Set.fogEnabled = true;
}

void GfxDeviceNull::DisableFog()
{
    // Only the mode changes; the other fog parameters keep their last values.
    m_FogParams.mode = kFogDisabled;
    m_Set.fogEnabled = false;
}

// --- Render surfaces ---

RenderSurfaceGLES* GfxDeviceNull::CreateRenderColorSurface(TextureID texture, int width, int height, int samples,
                                                           int dimension, int format, uint32_t flags)
{
    // The caller owns the surface and gives it back through DestroyRenderSurface. No GL object is
    // made for it.
    auto* surface = new RenderSurfaceGLES();
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->flags = int32_t(flags);
    surface->colorSurface = 1;
    surface->format = format;
    surface->dimensionOrStencil = dimension;
    return surface;
}

RenderSurfaceGLES* GfxDeviceNull::CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                           int depthFormat, uint32_t flags)
{
    auto* surface = new RenderSurfaceGLES();
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->flags = int32_t(flags);
    // Marks the surface as depth; the colour version sets 1 here.
    surface->colorSurface = 0;
    surface->format = depthFormat;
    return surface;
}

void GfxDeviceNull::DestroyRenderSurface(RenderSurfaceGLES*& surface)
{
    if (surface == nullptr)
        return;
    // A destroyed target must not stay active: the next draws go to the back
    // buffer, as they would after the GL device rebinds.
    if (m_Set.activeColor == surface)
        m_Set.activeColor = GetBackBufferColorSurface();
    if (m_Set.activeDepth == surface)
        m_Set.activeDepth = GetBackBufferDepthSurface();
    delete surface;
    surface = nullptr;
    // Destroying a surface therefore also shows up in the invalidations count, while a null
    // surface returns before this.
    InvalidateState();
}

void GfxDeviceNull::SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces,
                                     RenderSurfaceGLES* depthSurface, int mipLevel, int face)
{
    m_Set.activeColorCount = count;
    // Only the first colour target is recorded, though activeColorCount keeps the full count as
    // passed.
    m_Set.activeColor = count > 0 && colorSurfaces != nullptr ? colorSurfaces[0] : nullptr;
    m_Set.activeDepth = depthSurface;
    m_Set.activeMipLevel = mipLevel;
    m_Set.activeFace = face;
    // Counts calls, not actual changes: setting the same targets twice adds two.
    ++m_Counts.renderTargetChanges;
}

void GfxDeviceNull::DiscardContents(RenderSurfaceGLES*& surface)
{
    if (surface != nullptr)
        surface->discardPending = 1;
}

// --- Immediate mode ---

void GfxDeviceNull::ImmediateVertex(float, float, float)
{
    // Vertices outside an ImmediateBegin and ImmediateEnd pair are not counted.
    if (m_Set.immediatePrimitive >= 0)
        ++m_Counts.immediateVertices;
}

void GfxDeviceNull::ImmediateEnd()
{
    if (m_Set.immediatePrimitive < 0)
        return;
    // A whole begin/end pair counts as one draw call, however many vertices it had, even none. An
    // end without a begin returned above and adds nothing.
    BeforeDrawCall(true);
    m_Set.immediatePrimitive = -1;
}
