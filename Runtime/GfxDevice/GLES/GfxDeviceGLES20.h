#pragma once
// GfxDeviceGLES20: the OpenGL ES 2.0 device. It draws through the GL call
// table (GLFunctions.h) on whatever context is current, keeps one cached
// state object per distinct description and a shadow copy of the GL state
// (GLESRenderState.h), and leaves the shell to present.
//
// Made by CreateGfxDeviceGLES20 over the current context, which must stay
// current (on the main thread) for the device's life.
#include <memory>

#include "Runtime/GfxDevice/GLES/GLESRenderState.h"
#include "Runtime/GfxDevice/GLES/RenderSurfacesGLES.h"
#include "Runtime/GfxDevice/GfxThreadableDevice.h"

class GlslGpuProgramGLES20;
struct FixedFunctionStageBinding;
struct UniformValueCache;

class DynamicGLES2VBO;
struct GLES2ImmediateModeData;

class GfxDeviceGLES20 : public GfxThreadableDevice
{
public:
    /// caps were read from the current context (InitializeGfxDeviceCaps).
    /// Prints the creation line and starts from unknown GL state.
    explicit GfxDeviceGLES20(const GraphicsCaps& caps);
    ~GfxDeviceGLES20() override;

    /// The post-creation step of the capabilities, on the device's own copy.
    void FinishCaps() override;
    /// The screen's buffers and every texture and buffer storage the GL ES
    /// layer recorded (GLESTextureMemory.h).
    int64_t GetUsedVideoMemoryBytes() const override;
    bool IsNativeTexture(uint32_t nativeName) const override;
    const GLESRenderState& GetRenderState() const { return m_State; }

    // --- GfxDevice: state (Part of the GL state cache) ---
    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, int stencil) override;
    bool NeedsInvertedScreenY() const override { return false; }
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override {}
    bool GetSRGBWrite() override { return false; }
    void SetUserBackfaceMode(bool enable) override;
    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int outRect[4]) const override;
    void SetScissorRect(int x, int y, int width, int height) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override;
    void GetScissorRect(int outRect[4]) const override;
    void DisableDepthTest() override;

    // --- Transforms, lights, material, fog and texture units
    // (GfxDeviceGLES20Transforms.cpp) ---
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Projection; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_Projection; }
    void SetNormalizationBackface(int mode, bool oddNegativeScale) override;
    void SetFFLighting(bool on, bool separateSpecular, int colorMaterial) override;
    void SetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                     const ColorRGBAf& emissive, float shininess) override;
    void SetColor(const ColorRGBAf& color) override;
    void DisableLights(int startLight) override;
    void SetLight(int light, const DeviceLight& data) override;
    void SetAmbient(const ColorRGBAf& ambient) override;
    void EnableFog(const GfxFogParams& fog) override;
    void DisableFog() override;
    void SetTexture(int programKind, int unit, int sampler, TextureID texture, int dimension, float mipBias) override;
    void SetTextureParams(TextureID texture, int dimension, int filterMode, int wrapMode, int anisoLevel,
                          bool hasMipMaps) override;
    void SetTextureTransform(int unit, int dimension, int texGenMode, bool identity,
                             const Matrix4x4f& matrix) override;
    void DeleteTexture(TextureID texture) override;
    /// Binds the texture on unit 0 and leaves unit 0 active, through the unit
    /// records: what operations that address a texture rather than a unit
    /// (parameters, uploads, surface creation, mip regeneration, grabs) bind
    /// it with, so that their GL calls reach this texture and not whatever the
    /// active unit holds.
    void BindTextureForEditing(TextureID texture, int dimension);
    bool IsPositionTexGenUnit(int unit) const override;
    bool IsNormalTexGenUnit(int unit) const override;
    bool UsesPositionTexGen() const override;
    bool UsesNormalTexGen() const override;
    /// Lights 0 to count - 1 are on (DisableLights).
    int GetEnabledLightCount() const { return m_EnabledLightCount; }
    /// Units 0 to count - 1 are in use since the state was last invalidated.
    int GetActiveTextureUnitCount() const { return m_ActiveTextureUnitCount; }

    // --- User GPU programs and draw preparation (GfxDeviceGLES20Programs.cpp) ---
    bool IsShaderActive() const override;
    void DestroySubProgram(Pennaform::SubProgram* subProgram) override;
    void SetShadersThreadable(GpuProgram* const programs[kGpuProgramKindCount],
                              const GpuProgramParameters* const parameters[kGpuProgramKindCount],
                              const uint8_t* const parameterData[kGpuProgramKindCount]) override;
    void BeforeDrawCall(bool immediateMode) override;
    /// glUseProgram only when name is not the program in use; the GLSL
    /// programs and the generated programs share this one record.
    void UseGLProgram(uint32_t name);
    /// What the buffer layer says of the next draw before BeforeDrawCall; only
    /// the fixed-function key reads them.
    void SetDrawPrimitiveType(int primitiveType) { m_DrawPrimitiveType = primitiveType; }
    void SetDrawVertexFlag(bool colorFromVertices) { m_DrawVertexFlag = colorFromVertices; }

    // --- Fixed-function stages and generated programs
    // (GfxDeviceGLES20FixedFunction.cpp) ---
    FixedFunctionStagesHandle* CreateFixedFunctionStages(int stageCount, Pennaform::TexEnv* const* stages,
                                                         const Pennaform::PropertySheet* props,
                                                         bool usesLightingOrColor, bool addsSpecular) override;
    void DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle) override;
    void SetFixedFunctionStages(FixedFunctionStagesHandle* handle, const Pennaform::PropertySheet* props) override;
    /// Binds min(stage count, texture image units) stages: textures, texture
    /// transforms, stage colours (null: none) and combiner words; the units
    /// above go without texgen. No user program stays set.
    void ApplyFixedFunctionStageBindings(FixedFunctionStagesHandle* handle, const FixedFunctionStageBinding* bindings,
                                         const ColorRGBAf* colors);
    /// Deletes every generated shader and program; the next fixed-function
    /// draws make them again.
    void ClearFixedFunctionCaches();
    /// The generated programs and shaders made so far (for tests and stats).
    size_t GetFixedFunctionProgramCount() const;
    size_t GetFixedFunctionShaderCount(bool fragment) const;

    // --- Vertex buffers, the dynamic buffer and immediate mode
    // (GfxDeviceGLES20Buffers.cpp) ---
    VBO* CreateVBO() override;
    void DeleteVBO(VBO* vbo) override;
    DynamicVBO* GetDynamicVBO() override;
    /// The dynamic buffer as the buffer layer knows it (transient buffers).
    DynamicGLES2VBO& GetDynamicGLES2VBO();
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(int primitiveType) override;
    void ImmediateEnd() override;

    // --- GPU skinning: none; skinned meshes skin on the CPU ---
    GpuSkinningInfo* CreateGpuSkinningInfo() override { return nullptr; }
    void DeleteGpuSkinningInfo(GpuSkinningInfo* info) override {}
    void UpdateGpuSkinningInfo(GpuSkinningInfo* info, int vertexCount) override {}
    void SetGpuSkinningBones(GpuSkinningInfo* info, int boneCount, const Matrix4x4f* bones, bool flag) override {}
    void SkinOnGpu(GpuSkinningInfo* info, VBO* source, VBO* destination) override {}

    // --- Render surfaces, framebuffers and read-back
    // (GfxDeviceGLES20Surfaces.cpp) ---
    RenderSurfaceGLES* CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int dimension,
                                                int format, uint32_t flags) override;
    RenderSurfaceGLES* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                int depthFormat, uint32_t flags) override;
    void DestroyRenderSurface(RenderSurfaceGLES*& surface) override;
    void SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces, RenderSurfaceGLES* depthSurface,
                          int mipLevel, int face) override;
    void ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination) override;
    void DiscardContents(RenderSurfaceGLES*& surface) override;
    RenderSurfaceGLES* GetActiveRenderColorSurface() override { return m_Surfaces.GetActiveColorSurface(); }
    RenderSurfaceGLES* GetActiveRenderDepthSurface() override { return m_Surfaces.GetActiveDepthSurface(); }
    /// Stops naming the record as a target or in a cached framebuffer, then
    /// releases it.
    void ReleaseRenderSurface(RenderSurfaceGLES* surface) override;
    /// The render-surface code: active targets, the framebuffer cache.
    RenderSurfacesGLES& GetRenderSurfaces() { return m_Surfaces; }
    const RenderSurfacesGLES& GetRenderSurfaces() const { return m_Surfaces; }
    /// The scratch framebuffers of resolves, grabs and read-backs (made on
    /// first use).
    uint32_t GetAuxFramebuffer(int index);
    /// glReadPixels of the rect, RGBA bytes; false for an empty rect or a
    /// framebuffer that cannot be read.
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) override;
    bool ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX, int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int x, int y,
                               int width, int height) override;
    RenderTextureFormat GetDefaultRTFormat() const override;
    RenderTextureFormat GetDefaultHDRRTFormat() const override;

    // --- Texture upload (GfxDeviceGLES20Textures.cpp) ---
    void UploadTexture2D(TextureID texture, int dimension, const uint8_t* pixels, size_t dataSize, int width,
                         int height, int format, int mipCount, uint32_t uploadFlags, int skipMipLevels,
                         int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize, int mipLevel, int x, int y,
                                int width, int height, int format, int colorSpace) override;
    void UploadTextureCube(TextureID texture, const uint8_t* pixels, size_t dataSize, int bytesPerFace, int faceSize,
                           int format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    /// Logs kGfx3DTexturesNotSupported; no texture is made.
    void UploadTexture3D(TextureID texture, const uint8_t* pixels, int width, int height, int depth, int format,
                         int mipCount, uint32_t uploadFlags) override;

    // --- Frame ---
    bool IsFrameRenderable() override { return true; }
    /// On a tile-based GPU the back buffer is made active and cleared
    /// entirely, so the GPU need not load the last frame's tiles.
    void BeginFrame() override;
    bool IsValidState() override { return true; }
    void FinishRendering() override;

    /// Drops every GL object the device and the engine hold and lets them be
    /// made again on next use (after the context was lost and remade).
    void RecreateGpuResources() override;

private:
    // Each group of operations resets its own GL shadow state when the
    // device's state becomes unknown, and drops its GL objects when they
    // are made again (after a lost context) or the device goes.
    void InvalidateTransformsAndUnits();  // GfxDeviceGLES20Transforms.cpp
    void InvalidateProgramState();        // GfxDeviceGLES20Programs.cpp
    void InvalidateFixedFunctionState();  // GfxDeviceGLES20FixedFunction.cpp
    void InvalidateBufferState();         // GfxDeviceGLES20Buffers.cpp
    void RecreateBufferObjects();         // GfxDeviceGLES20Buffers.cpp
    void DestroyBufferObjects();          // GfxDeviceGLES20Buffers.cpp
    void RecreateFixedFunctionObjects();  // GfxDeviceGLES20FixedFunction.cpp
    void RecreateSurfaceObjects();        // GfxDeviceGLES20Surfaces.cpp
    void DestroySurfaceObjects();         // GfxDeviceGLES20Surfaces.cpp
    void BindBackBuffer();                // GfxDeviceGLES20Surfaces.cpp

    GLESRenderState m_State;

    // Transforms, lights, material, fog and texture units.
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    mutable Matrix4x4f m_WorldView;
    mutable int m_MatrixDirty = 0;  // bit 0 world, bit 1 view, bit 2 projection
    int m_NormalizationMode = -1;
    bool m_FFLighting = false;
    bool m_SeparateSpecular = false;
    int m_ColorMaterial = -1;  // 0 none, 1 emission, 2 ambient and diffuse
    ColorRGBAf m_MaterialAmbient, m_MaterialDiffuse, m_MaterialSpecular, m_MaterialEmissive;
    float m_Shininess = -1.0f;  // 0 to 128
    ColorRGBAf m_AmbientLight;
    ColorRGBAf m_FFColor;
    int m_EnabledLightCount = 0;
    int m_LightTypes[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // 1: directional
    static constexpr int kTextureUnitCount = 8;
    struct TextureUnit
    {
        int glName = -1;    // -1 unknown
        int dimension = 0;  // 0 none, 2 2D, 4 cube
        int colorCombiner = -1;
        int alphaCombiner = -1;
        float stageColor[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        int texGen = -1;  // -1 unknown
        Matrix4x4f matrix;
        bool identity = true;
        bool projected = false;
        bool needsPosition = false;
        bool needsNormal = false;
        float mipBias = 1000000.0f;  // unknown
    };
    TextureUnit m_TextureUnits[kTextureUnitCount];
    int m_ActiveTextureUnitCount = 0;  // units 0 to count - 1 are in use
    int m_ActiveGLTextureUnit = -1;    // -1 unknown
    uint32_t m_PositionTexGenMask = 0;
    uint32_t m_NormalTexGenMask = 0;
    void UpdateTexGenMasks(int unit);
    /// glActiveTexture unless the record says the unit is active already.
    void ActivateTextureUnit(int unit);

    // User GPU programs and draw preparation.
    GlslGpuProgramGLES20* m_UserProgram = nullptr;  // null: the fixed-function path
    const GpuProgramParameters* m_UserProgramParams = nullptr;
    dynamic_array<uint8_t> m_UserProgramData;
    int m_DrawPrimitiveType = 0;
    bool m_DrawVertexFlag = false;
    // cache: the user program's, through which its vectors go; null for a
    // program without one.
    void UploadPerDrawValues(const BuiltinShaderParamIndices& indices, UniformValueCache* cache);
    Matrix4x4f TextureMatrix(int unit) const;
    void UploadMaterialPropertyBlock(UniformValueCache& cache);

    // Fixed-function stages and generated programs.
    /// BeforeDrawCall without a user program: makes the generated program of
    /// the fixed-function state current with its built-in values, and answers
    /// where that program takes the per-draw matrices.
    const BuiltinShaderParamIndices& PrepareFixedFunctionDraw();
    // Made on first use; deleting it deletes the GL objects it holds.
    struct FixedFunctionCaches;
    struct FixedFunctionCachesDeleter
    {
        void operator()(FixedFunctionCaches* caches) const;
    };
    std::unique_ptr<FixedFunctionCaches, FixedFunctionCachesDeleter> m_FixedFunctionCaches;
    FixedFunctionCaches& GetFixedFunctionCaches();

    // Vertex buffers, the dynamic buffer and immediate mode.
    DynamicGLES2VBO* m_DynamicVBO = nullptr;        // made on first request; owned
    GLES2ImmediateModeData* m_Immediate = nullptr;  // made on first use; owned
    GLES2ImmediateModeData& Immediate();
    void DrawImmediateVertices();

    // Render surfaces and framebuffers (after m_State, which it tells
    // about the active target).
    RenderSurfacesGLES m_Surfaces{*this, m_State};
    // The framebuffers of resolves and read-backs, made on first use.
    uint32_t m_AuxFramebuffers[2] = {0, 0};

    // Texture upload.
};

/// Reads the capabilities from the current context and makes the device over
/// it; null when no context is current.
std::unique_ptr<GfxDevice> CreateGfxDeviceGLES20();

// --- Rebuilding the engine's GL objects --------------------------------------
// The texture, render-texture and shader code sit above the device; each
// installs what it must do when every GL object is made again.

/// Reloads one kind of GPU resource (all textures, all shaders ...).
using GpuResourceReloader = void (*)();
/// Adds a reloader (called in installation order); adding it twice is once.
void InstallGpuResourceReloader(GpuResourceReloader reloader);
void RemoveGpuResourceReloader(GpuResourceReloader reloader);

// --- Destroying sub-programs ---------------------------------------------------
// Sub-programs belong to the shader runtime above the device, which installs
// how one is destroyed and released (GfxDevice::DestroySubProgram).

using SubProgramDestroyer = void (*)(Pennaform::SubProgram* subProgram);
/// Null (the default) destroys nothing.
void InstallSubProgramDestroyer(SubProgramDestroyer destroyer);
