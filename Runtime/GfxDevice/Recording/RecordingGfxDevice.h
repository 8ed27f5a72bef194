#pragma once
// RecordingGfxDevice: a device that sits in front of another (the Null
// device, or the GL ES device), forwards every call to it and writes each
// call that asks the device to do something into a log, {operation, its
// arguments as text}, in order. Queries (Get..., Is..., Uses...) are
// forwarded without an entry, so that the log shows what was asked of the
// device rather than what code above it happened to look at.
//
// Besides the log it keeps a snapshot of what was last set: matrices, state
// objects, fog, lights, render targets, textures on units, programs and a
// count of draws. Render tests run on it and assert on the log or the
// snapshot.
//
// Arguments read back as stable text: numbers in %g form, booleans as
// true/false, colours as (r, g, b, a), matrices as the 16 column-major
// values in brackets, and pointers by what they are and the order in which
// the recording device first met them ("blend#0", "surface#2", "null"), so
// two runs of a test give the same log.
//
// It is not a display-list recorder: its four Record... operations answer
// with the base error, as every device that records no command streams does.
// Its renderer kind, and what the inner device reports of itself through the
// common device data, are the inner device's, and so is whether it is
// threadable: in front of a threadable device the shader code hands it its
// programs with their prepared values (SetShadersThreadable), as it would
// the inner device.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxThreadableDevice.h"

/// One logged call.
struct GfxCall
{
    std::string name;
    std::vector<std::string> args;

    /// "Name(arg, arg)".
    std::string ToString() const;
    friend bool operator==(const GfxCall&, const GfxCall&) = default;
};

class RecordingGfxDevice : public GfxThreadableDevice
{
public:
    /// Records in front of inner, which it owns; inner must not be null.
    explicit RecordingGfxDevice(std::unique_ptr<GfxDevice> inner);
    ~RecordingGfxDevice() override;

    GfxDevice& GetInner() { return *m_Inner; }
    const GfxDevice& GetInner() const { return *m_Inner; }

    // --- The log ---
    const std::vector<GfxCall>& GetLog() const { return m_Log; }
    /// Every entry as GfxCall::ToString.
    std::vector<std::string> GetLogTexts() const;
    /// The names of the entries, in order.
    std::vector<std::string> GetLogNames() const;
    /// How many entries have the name.
    int CountCalls(const std::string& name) const;
    void ClearLog() { m_Log.clear(); }
    /// While paused nothing is logged; calls are still forwarded.
    void SetLogging(bool enabled) { m_Logging = enabled; }

    /// What was set last.
    struct Snapshot
    {
        Matrix4x4f world;
        Matrix4x4f view;
        Matrix4x4f projection;
        const DeviceBlendState* blend = nullptr;
        float alphaRef = 0.0f;
        const DeviceDepthState* depth = nullptr;
        const DeviceStencilState* stencil = nullptr;
        int stencilRef = 0;
        const DeviceRasterState* raster = nullptr;
        bool fogEnabled = false;
        GfxFogParams fog;
        std::array<DeviceLight, 4> lights{};
        std::array<bool, 4> lightEnabled{};
        ColorRGBAf ambient;
        int colorTargetCount = 0;
        std::array<RenderSurfaceGLES*, 4> colorTargets{};
        RenderSurfaceGLES* depthTarget = nullptr;
        int targetMipLevel = 0;
        int targetFace = 0;
        std::array<TextureID, 16> unitTextures{};
        GpuProgram* programs[kGpuProgramKindCount] = {};
        const Pennaform::PropertySheet* programProperties = nullptr;
        bool renderStateFlag = false;
        bool invertProjection = false;
        int draws = 0;           // BeforeDrawCall calls
        int immediateDraws = 0;  // ImmediateEnd calls
        int clears = 0;
    };
    const Snapshot& GetSnapshot() const { return m_Set; }

    /// The text an argument of this pointer reads as in the log.
    std::string NameOf(const void* object) const;

    // --- GfxDevice ---
    void InvalidateState() override;
    void SetMaxBufferedFrames(int frameCount) override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, int stencil) override;
    bool NeedsInvertedScreenY() const override { return m_Inner->NeedsInvertedScreenY(); }
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void RecordSetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_Inner->GetSRGBWrite(); }
    void SetUserBackfaceMode(bool enable) override;
    /// Logged, then run as the base runs it, so the log also shows the
    /// SetWorldMatrix and SetNormalizationBackface it makes.
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, int type) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) const override { m_Inner->GetWorldViewMatrix(outMatrix); }
    const Matrix4x4f& GetWorldMatrix() const override { return m_Inner->GetWorldMatrix(); }
    const Matrix4x4f& GetViewMatrix() const override { return m_Inner->GetViewMatrix(); }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Inner->GetProjectionMatrix(); }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_Inner->GetDeviceProjectionMatrix(); }
    void SetInverseScale(float invScale) override;
    void SetNormalizationBackface(int mode, bool oddNegativeScale) override;
    void SetFFLighting(bool on, bool separateSpecular, int colorMaterial) override;
    void RecordSetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                           const ColorRGBAf& emissive, float shininess) override;
    void SetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                     const ColorRGBAf& emissive, float shininess) override;
    void RecordSetColor(const ColorRGBAf& color) override;
    void SetColor(const ColorRGBAf& color) override;
    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int outRect[4]) const override { m_Inner->GetViewport(outRect); }
    void SetScissorRect(int x, int y, int width, int height) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_Inner->IsScissorEnabled(); }
    void GetScissorRect(int outRect[4]) const override { m_Inner->GetScissorRect(outRect); }
    FixedFunctionStagesHandle* CreateFixedFunctionStages(int stageCount, Pennaform::TexEnv* const* stages,
                                                         const Pennaform::PropertySheet* props,
                                                         bool usesLightingOrColor, bool addsSpecular) override;
    void DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle) override;
    void SetFixedFunctionStages(FixedFunctionStagesHandle* handle, const Pennaform::PropertySheet* props) override;
    void SetTexture(int programKind, int unit, int sampler, TextureID texture, int dimension, float mipBias) override;
    void SetTextureParams(TextureID texture, int dimension, int filterMode, int wrapMode, int anisoLevel,
                          bool hasMipMaps) override;
    void SetTextureTransform(int unit, int dimension, int texGenMode, bool identity,
                             const Matrix4x4f& matrix) override;
    void SetMaterialProperties(const MaterialPropertyBlockView& block) override;
    GpuProgram* CreateGpuProgram(const std::string& source, GpuProgramCreateInfo& outInfo) override;
    void SetShadersMainThread(GpuProgram* const programs[kGpuProgramKindCount],
                              const Pennaform::PropertySheet* props) override;
    /// Only reached in front of a threadable device.
    void SetShadersThreadable(GpuProgram* const programs[kGpuProgramKindCount],
                              const GpuProgramParameters* const parameters[kGpuProgramKindCount],
                              const uint8_t* const parameterData[kGpuProgramKindCount]) override;
    bool IsShaderActive() const override { return m_Inner->IsShaderActive(); }
    void DestroySubProgram(Pennaform::SubProgram* subProgram) override;
    void DisableLights(int startLight) override;
    void SetLight(int light, const DeviceLight& data) override;
    void SetAmbient(const ColorRGBAf& ambient) override;
    void RecordEnableFog(const GfxFogParams& fog) override;
    void EnableFog(const GfxFogParams& fog) override;
    void DisableFog() override;
    VBO* CreateVBO() override;
    void DeleteVBO(VBO* vbo) override;
    DynamicVBO* GetDynamicVBO() override { return m_Inner->GetDynamicVBO(); }
    void BeginSkinning(int expectedJobCount) override;
    bool SkinMesh(const SkinMeshInfo& job, GpuSkinningInfo* gpuInfo) override;
    void EndSkinning() override;
    bool BeginDynamicBatching(const ChannelBindings& channels, int primitiveType) override;
    int DynamicBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                         uint32_t indexCount) override;
    void EndDynamicBatching(VBO* vbo, const Matrix4x4f& matrix, int transformType) override;
    bool BeginStaticBatching(const ChannelBindings& channels, uint32_t channelMask, uint32_t vertexCount,
                             uint32_t indexCount, int primitiveType) override;
    int StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                        const void* vertices, uint32_t vertexStride) override;
    int StaticBatchMeshTransformed(const Matrix4x4f& matrix, const VertexBufferData& vertices, uint32_t firstVertex,
                                   uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override;
    void EndStaticBatching(int transformType) override;
    int DynamicBatchSprite(const Matrix4x4f* matrix, const void* vertices, uint32_t vertexCount,
                           const uint16_t* indices, uint32_t indexCount, ColorRGBA32 color) override;
    void AddBatchingStats(int triangles, int vertices, int drawCalls) override;
    GpuSkinningInfo* CreateGpuSkinningInfo() override;
    void DeleteGpuSkinningInfo(GpuSkinningInfo* info) override;
    void UpdateGpuSkinningInfo(GpuSkinningInfo* info, int vertexCount) override;
    void SetGpuSkinningBones(GpuSkinningInfo* info, int boneCount, const Matrix4x4f* bones, bool flag) override;
    void SkinOnGpu(GpuSkinningInfo* info, VBO* source, VBO* destination) override;
    RenderSurfaceGLES* CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int dimension,
                                                int format, uint32_t flags) override;
    RenderSurfaceGLES* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                int depthFormat, uint32_t flags) override;
    void DestroyRenderSurface(RenderSurfaceGLES*& surface) override;
    void SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces, RenderSurfaceGLES* depthSurface,
                          int mipLevel, int face) override;
    /// Logged, then run as the base runs it: the log also shows the
    /// SetRenderTargets with a count of 1 it makes.
    void SetRenderTarget(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int mipLevel,
                         int face) override;
    void ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination) override;
    void DiscardContents(RenderSurfaceGLES*& surface) override;
    RenderSurfaceGLES* GetActiveRenderColorSurface() override { return m_Inner->GetActiveRenderColorSurface(); }
    RenderSurfaceGLES* GetActiveRenderDepthSurface() override { return m_Inner->GetActiveRenderDepthSurface(); }
    RenderSurfaceGLES* GetBackBufferColorSurface() override { return m_Inner->GetBackBufferColorSurface(); }
    RenderSurfaceGLES* GetBackBufferDepthSurface() override { return m_Inner->GetBackBufferDepthSurface(); }
    void SetBackBufferColorSurface(RenderSurfaceGLES* surface) override;
    void SetBackBufferDepthSurface(RenderSurfaceGLES* surface) override;
    bool IsRenderTextureSizeSupported(int width, int height) const override
    {
        return m_Inner->IsRenderTextureSizeSupported(width, height);
    }
    TextureID CreateTextureID() override;
    void FreeTextureID(TextureID id) override;
    uint32_t RegisterNativeTexture(uint32_t nativeName) const override;
    bool IsNativeTexture(uint32_t nativeName) const override { return m_Inner->IsNativeTexture(nativeName); }
    void SetNativeTextureForID(TextureID id, uint32_t nativeName) override;
    void UploadTexture2D(TextureID texture, int dimension, const uint8_t* pixels, size_t dataSize, int width,
                         int height, int format, int mipCount, uint32_t uploadFlags, int skipMipLevels,
                         int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize, int mipLevel, int x, int y,
                                int width, int height, int format, int colorSpace) override;
    void UploadTextureCube(TextureID texture, const uint8_t* pixels, size_t dataSize, int bytesPerFace, int faceSize,
                           int format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* pixels, int width, int height, int depth, int format,
                         int mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(TextureID texture) override;
    bool IsFrameRenderable() override { return m_Inner->IsFrameRenderable(); }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return m_Inner->IsValidState(); }
    bool HandleInvalidState() override;
    void FinishRendering() override;
    void ImmediateShape(float x, float y, float z, float size, int shape) override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(int primitiveType) override;
    void ImmediateEnd() override;
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) override;
    bool ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX, int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int x, int y,
                               int width, int height) override;
    void BeforeDrawCall(bool immediateMode) override;
    bool IsPositionTexGenUnit(int unit) const override { return m_Inner->IsPositionTexGenUnit(unit); }
    bool IsNormalTexGenUnit(int unit) const override { return m_Inner->IsNormalTexGenUnit(unit); }
    bool UsesPositionTexGen() const override { return m_Inner->UsesPositionTexGen(); }
    bool UsesNormalTexGen() const override { return m_Inner->UsesNormalTexGen(); }
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveFrameStats() override;
    void RestoreFrameStats() override;
    void RecreateGpuResources() override;
    RenderTextureFormat GetDefaultRTFormat() const override { return m_Inner->GetDefaultRTFormat(); }
    RenderTextureFormat GetDefaultHDRRTFormat() const override { return m_Inner->GetDefaultHDRRTFormat(); }
    uint32_t GetNativeTexturePointer(TextureID id) const override { return m_Inner->GetNativeTexturePointer(id); }
    uint32_t GetNativeTextureID(TextureID id) const override { return m_Inner->GetNativeTextureID(id); }
    void DisableDepthTest() override;
    bool GetRenderStateFlag() const override { return m_Inner->GetRenderStateFlag(); }
    void SetRenderStateFlag(bool flag) override;
    bool GetInvertProjectionMatrix() const override { return m_Inner->GetInvertProjectionMatrix(); }
    void SetInvertProjectionMatrix(bool invert) override;
    void AddShadowCasterStats(int casterCount) override;
    void AddClearTimeStats(int64_t ticks) override;
    int64_t GetUsedVideoMemoryBytes() const override { return m_Inner->GetUsedVideoMemoryBytes(); }
    /// Finishes the inner device's capabilities and takes them over.
    void FinishCaps() override;
    /// Passed on to the inner device, which may name the record as a target.
    void ReleaseRenderSurface(RenderSurfaceGLES* surface) override;

private:
    template <class... Args>
    void Log(const char* name, const Args&... args);
    /// Gives the pointer its log name ("kind#n") unless it has one.
    void Name(const void* object, const char* kind);
    /// Copies the common device data the inner device keeps into this
    /// device, so the non-virtual accessors read what the inner device holds.
    void SyncFromInner();

    std::unique_ptr<GfxDevice> m_Inner;
    std::vector<GfxCall> m_Log;
    bool m_Logging = true;
    Snapshot m_Set;
    std::map<const void*, std::string> m_Names;
    std::map<std::string, int> m_NameCounts;
};
