#pragma once
// GfxDeviceNull: a device that draws nothing. It keeps what callers set
// (matrices, state objects, fog, lights, textures on units, programs,
// targets) and counts the calls a frame makes, so that code above the device
// can be tested without a GPU, and a player can run headless. It answers as
// the GL ES device does where that device has a fixed answer (no GPU
// skinning, no 3D textures, always valid unless told it is lost).
//
// Made over the GL context current on the calling thread
// (CreateOverCurrentGLContext), it takes its capabilities from that context,
// captures screenshots with glReadPixels and finishes with glFinish, on
// whatever context is current when it is asked. Made from a capabilities
// record, it touches no GL at all; tests use that form, and SetDeviceLost, to
// walk the lost-device paths. Whether fixed-function passes can be drawn is
// the record's hasFixedFunction.
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "Runtime/GfxDevice/GfxDevice.h"

class GfxDeviceNull : public GfxDevice
{
public:
    /// A device without GL whose capabilities are caps.
    explicit GfxDeviceNull(const GraphicsCaps& caps = GraphicsCaps());
    ~GfxDeviceNull() override;
    /// A device over the current GL context; null when none is current.
    static std::unique_ptr<GfxDeviceNull> CreateOverCurrentGLContext();

    bool UsesGL() const { return m_UsesGL; }

    /// What callers asked of the device, for tests of the code above it.
    struct CallCounts
    {
        int beginFrames = 0;
        int presents = 0;
        int finishes = 0;
        int invalidations = 0;
        int recoveryAttempts = 0;  // HandleInvalidState calls while lost
        int captures = 0;          // CaptureScreenshot calls that read pixels
        int clears = 0;
        int drawCalls = 0;         // BeforeDrawCall calls
        int immediateVertices = 0;
        int textureUploads = 0;    // 2D, sub-rect and cube uploads
        int renderTargetChanges = 0;
    };
    const CallCounts& GetCallCounts() const { return m_Counts; }

    /// Loses the device: IsValidState answers false until it recovers. It
    /// recovers on the recoverOnAttempt-th HandleInvalidState call from now
    /// (1: the first); 0 or less never recovers. Not lost: recovered at once.
    void SetDeviceLost(bool lost, int recoverOnAttempt = 1);
    bool IsDepthTestOffForBlit() const { return m_DepthTestOff; }
    bool GetUserBackfaceMode() const { return m_UserBackface; }
    /// The renderer kind to report (render loops branch on it).
    void SetRendererKind(int kind) { m_RendererKind = kind; }

    /// What was set last, for tests of the code above the device.
    struct Snapshot
    {
        const DeviceBlendState* blend = nullptr;
        float alphaRef = 0.0f;
        const DeviceDepthState* depth = nullptr;
        const DeviceStencilState* stencil = nullptr;
        int stencilRef = 0;
        const DeviceRasterState* raster = nullptr;
        bool sRGBWrite = false;
        int normalization = 0;
        bool oddNegativeScale = false;
        bool lighting = false;
        bool separateSpecular = false;
        int colorMaterial = 0;
        ColorRGBAf materialAmbient, materialDiffuse, materialSpecular, materialEmissive;
        float shininess = 0.0f;
        ColorRGBAf color;
        ColorRGBAf ambient;
        int viewport[4] = {0, 0, 0, 0};
        int scissor[4] = {0, 0, 0, 0};
        bool scissorEnabled = false;
        bool fogEnabled = false;
        std::array<DeviceLight, 4> lights{};
        int enabledLights = 0;  // lights 0 to enabledLights - 1 are on
        std::array<TextureID, 8> unitTextures{};
        std::array<int, 8> unitTexGen{};
        GpuProgram* programs[kGpuProgramKindCount] = {};
        const Pennaform::PropertySheet* programProperties = nullptr;
        FixedFunctionStagesHandle* fixedFunctionStages = nullptr;
        RenderSurfaceGLES* activeColor = nullptr;
        RenderSurfaceGLES* activeDepth = nullptr;
        int activeColorCount = 0;
        int activeMipLevel = 0;
        int activeFace = 0;
        int immediatePrimitive = -1;  // -1: outside ImmediateBegin/End
    };
    const Snapshot& GetSnapshot() const { return m_Set; }

    // --- GfxDevice ---
    /// Forgets the cached depth state. Matrices stay: the Null device keeps
    /// them as set values, not as GL state to restore.
    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, int stencil) override;
    bool NeedsInvertedScreenY() const override { return false; }
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetRasterState(const DeviceRasterState* state) override { m_Set.raster = state; }
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override { m_Set.sRGBWrite = enable; }
    bool GetSRGBWrite() override { return m_Set.sRGBWrite; }
    void SetUserBackfaceMode(bool enable) override { m_UserBackface = enable; }

    void SetWorldMatrix(const Matrix4x4f& matrix) override { m_World = matrix; }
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
    void SetColor(const ColorRGBAf& color) override { m_Set.color = color; }

    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int outRect[4]) const override;
    void SetScissorRect(int x, int y, int width, int height) override;
    void DisableScissor() override { m_Set.scissorEnabled = false; }
    bool IsScissorEnabled() const override { return m_Set.scissorEnabled; }
    void GetScissorRect(int outRect[4]) const override;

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

    void SetShadersMainThread(GpuProgram* const programs[kGpuProgramKindCount],
                              const Pennaform::PropertySheet* props) override;
    bool IsShaderActive() const override;
    void DestroySubProgram(Pennaform::SubProgram* subProgram) override {}

    void DisableLights(int startLight) override;
    void SetLight(int light, const DeviceLight& data) override;
    void SetAmbient(const ColorRGBAf& ambient) override { m_Set.ambient = ambient; }
    void EnableFog(const GfxFogParams& fog) override;
    void DisableFog() override;

    /// Buffers that keep their data and draw nothing (NullVBO.h).
    VBO* CreateVBO() override;
    void DeleteVBO(VBO* vbo) override;
    DynamicVBO* GetDynamicVBO() override;

    GpuSkinningInfo* CreateGpuSkinningInfo() override { return nullptr; }
    void DeleteGpuSkinningInfo(GpuSkinningInfo* info) override {}
    void UpdateGpuSkinningInfo(GpuSkinningInfo* info, int vertexCount) override {}
    void SetGpuSkinningBones(GpuSkinningInfo* info, int boneCount, const Matrix4x4f* bones, bool flag) override {}
    void SkinOnGpu(GpuSkinningInfo* info, VBO* source, VBO* destination) override {}

    RenderSurfaceGLES* CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int dimension,
                                                int format, uint32_t flags) override;
    RenderSurfaceGLES* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                int depthFormat, uint32_t flags) override;
    void DestroyRenderSurface(RenderSurfaceGLES*& surface) override;
    void SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces, RenderSurfaceGLES* depthSurface,
                          int mipLevel, int face) override;
    void ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination) override {}
    void DiscardContents(RenderSurfaceGLES*& surface) override;
    RenderSurfaceGLES* GetActiveRenderColorSurface() override { return m_Set.activeColor; }
    RenderSurfaceGLES* GetActiveRenderDepthSurface() override { return m_Set.activeDepth; }

    void UploadTexture2D(TextureID texture, int dimension, const uint8_t* pixels, size_t dataSize, int width,
                         int height, int format, int mipCount, uint32_t uploadFlags, int skipMipLevels,
                         int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize, int mipLevel, int x, int y,
                                int width, int height, int format, int colorSpace) override;
    void UploadTextureCube(TextureID texture, const uint8_t* pixels, size_t dataSize, int bytesPerFace, int faceSize,
                           int format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    /// Logs kGfx3DTexturesNotSupported, as the GL ES device does.
    void UploadTexture3D(TextureID texture, const uint8_t* pixels, int width, int height, int depth, int format,
                         int mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(TextureID texture) override;

    bool IsFrameRenderable() override { return true; }
    void BeginFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return !m_Lost; }
    bool HandleInvalidState() override;
    void FinishRendering() override;

    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override {}
    void ImmediateColor(float r, float g, float b, float a) override {}
    void ImmediateTexCoordAll(float x, float y, float z) override {}
    void ImmediateTexCoord(int unit, float x, float y, float z) override {}
    void ImmediateBegin(int primitiveType) override { m_Set.immediatePrimitive = primitiveType; }
    void ImmediateEnd() override;

    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) override;
    bool ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX, int destY) override
    {
        return false;
    }
    void GrabIntoRenderTexture(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int x, int y,
                               int width, int height) override
    {
    }

    void BeforeDrawCall(bool immediateMode) override { ++m_Counts.drawCalls; }
    bool IsPositionTexGenUnit(int unit) const override;
    bool IsNormalTexGenUnit(int unit) const override;
    bool UsesPositionTexGen() const override;
    bool UsesNormalTexGen() const override;

    void RecreateGpuResources() override { InvalidateState(); }
    void DisableDepthTest() override { m_DepthTestOff = true; }

private:
    GfxDeviceNull(const GraphicsCaps& caps, bool usesGL);

    // State objects keyed by the description's raw bytes, as the GL ES
    // device keys them: descriptions that differ in any byte, even an unused
    // one, give two objects.
    template <class Description>
    using StateKey = std::array<uint8_t, sizeof(Description)>;
    template <class Description>
    static StateKey<Description> KeyOf(const Description& description)
    {
        StateKey<Description> key;
        std::memcpy(key.data(), &description, sizeof(description));
        return key;
    }

    bool m_UsesGL = false;
    bool m_Lost = false;
    int m_RecoverOnAttempt = 1;
    int m_AttemptsWhileLost = 0;
    bool m_DepthTestOff = false;
    bool m_UserBackface = false;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    CallCounts m_Counts;
    Snapshot m_Set;
    std::unique_ptr<DynamicVBO> m_DynamicVBO;
    std::map<StateKey<GfxBlendState>, std::unique_ptr<DeviceBlendState>> m_BlendStates;
    std::map<StateKey<GfxDepthState>, std::unique_ptr<DeviceDepthState>> m_DepthStates;
    std::map<StateKey<GfxStencilState>, std::unique_ptr<DeviceStencilState>> m_StencilStates;
    std::map<StateKey<GfxRasterState>, std::unique_ptr<DeviceRasterState>> m_RasterStates;
};
