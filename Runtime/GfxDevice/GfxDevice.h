#pragma once
// GfxDevice: the one graphics device through which every rendering subsystem
// reaches the GPU. It is abstract and speaks engine types only; the GL ES
// device implements it over OpenGL ES 2.0, the Null device
// (Null/GfxDeviceNull.h) draws nothing, for headless runs and tests, and the
// recording device (Recording/RecordingGfxDevice.h) logs every call on its
// way to another device.
//
// The virtual operations are declared in the order of their slots; an
// operation with a body here is the behaviour every device shares unless it
// overrides it.
//
// One device exists at a time. Whoever creates it publishes it with
// SetGfxDevice, which also answers the core's graphics queries
// (Runtime/Core/Graphics/GraphicsDeviceQueries.h) from its capabilities, and
// ends it with DestroyGfxDevice. Main thread only, except CreateTextureID.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <deque>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/BuiltinShaderParamIndices.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureID.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

struct RenderSurfaceGLES;

/// Ids start after this value: the first id handed out is 11.
inline constexpr int32_t kTextureIDCounterStart = 10;

/// Renderer kinds that render loops compare against.
enum GfxRendererKind
{
    kGfxRendererNull = 4,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES3x = 11,
};

class GfxThreadableDevice;

class GfxDevice
{
public:
    explicit GfxDevice(const GraphicsCaps& caps);
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    /// Filled before the device was made; never changes afterwards.
    const GraphicsCaps& GetCaps() const { return m_Caps; }

    // === The virtual table ==================================================

    virtual ~GfxDevice();

    /// Every cached device state becomes unknown, so the next setter issues
    /// its call again (after an overlay or a foreign renderer touched the
    /// context). The GL ES device also returns its matrices to identity;
    /// callers that must keep them use InvalidateStateKeepingMatrices.
    virtual void InvalidateState() = 0;
    /// Base: stores the value (GetMaxBufferedFrames).
    virtual void SetMaxBufferedFrames(int frameCount);
    /// Clears the active target; clearFlags are ClearFlags bits.
    virtual void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, int stencil) = 0;
    /// Whether screen-to-texture mappings flip Y (camera, grab pass).
    virtual bool NeedsInvertedScreenY() const = 0;

    // --- State objects: owned by the device, one per distinct description ---
    virtual const DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual const DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual const DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual const DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
    /// Base: logs kGfxRecordingNotSupported and changes nothing.
    virtual void RecordSetBlendState(const DeviceBlendState* state, float alphaRef);
    virtual void SetBlendState(const DeviceBlendState* state, float alphaRef) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;
    /// Callers pass true when the colour space is linear and the target is an
    /// sRGB render texture.
    virtual void SetSRGBWrite(bool enable) = 0;
    virtual bool GetSRGBWrite() = 0;
    /// When set, the front face of every triangle is flipped.
    virtual void SetUserBackfaceMode(bool enable) = 0;

    // --- Transforms (column-major 4x4) ---
    /// Base: SetWorldMatrix, then SetNormalizationBackface with the type's
    /// low two bits as the mode and bit 2 as odd negative scale.
    virtual void SetWorldMatrixAndType(const Matrix4x4f& matrix, int type);
    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    /// Also resets the world matrix to identity.
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;
    virtual void GetWorldViewMatrix(Matrix4x4f& outMatrix) const = 0;
    virtual const Matrix4x4f& GetWorldMatrix() const = 0;
    virtual const Matrix4x4f& GetViewMatrix() const = 0;
    virtual const Matrix4x4f& GetProjectionMatrix() const = 0;
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const = 0;
    /// Base: the per-object vector becomes (0, 0, 0, invScale).
    virtual void SetInverseScale(float invScale);
    /// mode: TransformType's normalization values (0 none, 1 rescale, 2 normalize).
    virtual void SetNormalizationBackface(int mode, bool oddNegativeScale) = 0;

    // --- Fixed-function lighting, material and colour ---
    virtual void SetFFLighting(bool on, bool separateSpecular, int colorMaterial) = 0;
    /// Base: logs kGfxRecordingNotSupported and changes nothing.
    virtual void RecordSetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                                   const ColorRGBAf& emissive, float shininess);
    virtual void SetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                             const ColorRGBAf& emissive, float shininess) = 0;
    /// Base: logs kGfxRecordingNotSupported and changes nothing.
    virtual void RecordSetColor(const ColorRGBAf& color);
    virtual void SetColor(const ColorRGBAf& color) = 0;

    // --- Viewport and scissor (rects are x, y, width, height) ---
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual void GetViewport(int outRect[4]) const = 0;
    virtual void SetScissorRect(int x, int y, int width, int height) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual void GetScissorRect(int outRect[4]) const = 0;

    // --- Fixed-function texture stages ---
    /// Null when the pass needs more texture-coordinate attributes than the
    /// device has; the pass is then unsupported.
    virtual FixedFunctionStagesHandle* CreateFixedFunctionStages(int stageCount, Pennaform::TexEnv* const* stages,
                                                                 const Pennaform::PropertySheet* props,
                                                                 bool usesLightingOrColor, bool addsSpecular) = 0;
    /// Releases the handle and clears the reference.
    virtual void DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle) = 0;
    virtual void SetFixedFunctionStages(FixedFunctionStagesHandle* handle, const Pennaform::PropertySheet* props) = 0;

    // --- Texture units ---
    virtual void SetTexture(int programKind, int unit, int sampler, TextureID texture, int dimension,
                            float mipBias) = 0;
    virtual void SetTextureParams(TextureID texture, int dimension, int filterMode, int wrapMode, int anisoLevel,
                                  bool hasMipMaps) = 0;
    virtual void SetTextureTransform(int unit, int dimension, int texGenMode, bool identity,
                                     const Matrix4x4f& matrix) = 0;

    // --- Programs ---
    /// Base: copies the block's property records and values into the device
    /// (GetMaterialPropertyRecords, GetMaterialPropertyValues).
    virtual void SetMaterialProperties(const MaterialPropertyBlockView& block);
    /// Base: the program factory (CreateGpuProgramFromSource) for this
    /// device's renderer kind; fills outInfo. Main thread only.
    virtual GpuProgram* CreateGpuProgram(const std::string& source, GpuProgramCreateInfo& outInfo);
    /// Sets one program per kind (null: none) with the property sheet their
    /// parameters come from. Threadable devices refuse it (SetShadersThreadable).
    virtual void SetShadersMainThread(GpuProgram* const programs[kGpuProgramKindCount],
                                      const Pennaform::PropertySheet* props) = 0;
    /// True while a user GPU program (not the fixed-function path) is set.
    virtual bool IsShaderActive() const = 0;
    /// Destroys and releases the sub-program; null is ignored.
    virtual void DestroySubProgram(Pennaform::SubProgram* subProgram) = 0;

    // --- Lights and fog ---
    virtual void DisableLights(int startLight) = 0;
    /// Indices 0 to 3 only; others are ignored.
    virtual void SetLight(int light, const DeviceLight& data) = 0;
    virtual void SetAmbient(const ColorRGBAf& ambient) = 0;
    /// Base: logs kGfxRecordingNotSupported and changes nothing.
    virtual void RecordEnableFog(const GfxFogParams& fog);
    virtual void EnableFog(const GfxFogParams& fog) = 0;
    virtual void DisableFog() = 0;

    // --- Vertex buffers ---
    /// A new buffer in the device's list of live buffers; null on a device
    /// without a buffer layer.
    virtual VBO* CreateVBO() = 0;
    virtual void DeleteVBO(VBO* vbo) = 0;
    /// The device's one dynamic buffer, made on first request; null on a
    /// device without a buffer layer.
    virtual DynamicVBO* GetDynamicVBO() = 0;

    // --- Skinning and batching (shared by every device) ---
    // The mesh code's routines do the work (BatchingRoutines.h).
    /// Base: opens a job group of expectedJobCount jobs on the job scheduler;
    /// without a free group (or a scheduler) the jobs run at submission.
    virtual void BeginSkinning(int expectedJobCount);
    /// Base: false, with the job cleaned up at once and nothing submitted,
    /// when gpuInfo (may be null) cannot provide its destination; otherwise
    /// the job is submitted, writing to that destination, and true.
    virtual bool SkinMesh(const SkinMeshInfo& job, GpuSkinningInfo* gpuInfo);
    /// Base: waits for the group, then releases each job's destination and
    /// cleans the job up.
    virtual void EndSkinning();
    /// Base: opens a batch into the device's index buffer; true.
    virtual bool BeginDynamicBatching(const ChannelBindings& channels, int primitiveType);
    /// Base: appends the mesh's indices (strips as triangle lists) and answers
    /// the mesh count so far. A mesh whose indices would pass
    /// kDynamicBatchMaxIndices is logged and left out.
    virtual int DynamicBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                 uint32_t indexCount);
    /// Base: sets the matrix and type, draws the collected indices over the
    /// batch's vertex range through vbo (null draws nothing), adds the batch
    /// to the statistics and closes it.
    virtual void EndDynamicBatching(VBO* vbo, const Matrix4x4f& matrix, int transformType);
    /// Base: borrows a chunk of the dynamic buffer for vertexCount vertices of
    /// the channels in channelMask and indexCount indices (quads as two
    /// triangles each); false when the device lends none.
    virtual bool BeginStaticBatching(const ChannelBindings& channels, uint32_t channelMask, uint32_t vertexCount,
                                     uint32_t indexCount, int primitiveType);
    /// Base: copies the mesh's vertices firstVertex to firstVertex +
    /// vertexCount - 1 (vertices points at vertex 0, vertexStride bytes
    /// apart; null copies none) and its indices, rebased onto the chunk, into
    /// the chunk; the mesh count so far. A mesh that does not fit in what
    /// Begin asked for is logged and left out.
    virtual int StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount, const void* vertices, uint32_t vertexStride);
    /// Base: the same for a mesh whose vertices enter the chunk transformed
    /// by matrix (the routines' transformVertices), read from vertices.
    virtual int StaticBatchMeshTransformed(const Matrix4x4f& matrix, const VertexBufferData& vertices,
                                           uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                           uint32_t indexCount);
    /// Base: gives the chunk back, draws it under the identity world matrix
    /// with the type, adds the batch to the statistics and closes it.
    virtual void EndStaticBatching(int transformType);
    /// Base: writes one sprite (vertexCount vertices of
    /// kSpriteSourceVertexBytes, transformed by matrix, null for none, and
    /// given color; its indices rebased) into the chunk that
    /// BeginStaticBatching lent for kSpriteBatchChannelMask, through the
    /// routines' transformSprite, and counts it like a mesh; the mesh count
    /// so far. Without a chunk of that layout nothing is written; a sprite
    /// that does not fit is logged and left out.
    virtual int DynamicBatchSprite(const Matrix4x4f* matrix, const void* vertices, uint32_t vertexCount,
                                   const uint16_t* indices, uint32_t indexCount, ColorRGBA32 color);
    /// Base: batches + 1, batched draw calls, triangles and vertices added.
    virtual void AddBatchingStats(int triangles, int vertices, int drawCalls);

    // --- GPU skinning (not available on these devices) ---
    virtual GpuSkinningInfo* CreateGpuSkinningInfo() = 0;
    virtual void DeleteGpuSkinningInfo(GpuSkinningInfo* info) = 0;
    virtual void UpdateGpuSkinningInfo(GpuSkinningInfo* info, int vertexCount) = 0;
    virtual void SetGpuSkinningBones(GpuSkinningInfo* info, int boneCount, const Matrix4x4f* bones, bool flag) = 0;
    virtual void SkinOnGpu(GpuSkinningInfo* info, VBO* source, VBO* destination) = 0;

    // --- Render surfaces and targets ---
    /// flags: RenderSurfaceFlags bits.
    virtual RenderSurfaceGLES* CreateRenderColorSurface(TextureID texture, int width, int height, int samples,
                                                        int dimension, int format, uint32_t flags) = 0;
    virtual RenderSurfaceGLES* CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                        int depthFormat, uint32_t flags) = 0;
    /// Destroys the surface (null ignored) and clears the reference.
    virtual void DestroyRenderSurface(RenderSurfaceGLES*& surface) = 0;
    virtual void SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces, RenderSurfaceGLES* depthSurface,
                                  int mipLevel, int face) = 0;
    /// Base: SetRenderTargets with a count of 1.
    virtual void SetRenderTarget(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int mipLevel,
                                 int face);
    virtual void ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination) = 0;
    virtual void DiscardContents(RenderSurfaceGLES*& surface) = 0;
    virtual RenderSurfaceGLES* GetActiveRenderColorSurface() = 0;
    virtual RenderSurfaceGLES* GetActiveRenderDepthSurface() = 0;
    virtual RenderSurfaceGLES* GetBackBufferColorSurface() { return m_BackBufferColorSurface; }
    virtual RenderSurfaceGLES* GetBackBufferDepthSurface() { return m_BackBufferDepthSurface; }
    virtual void SetBackBufferColorSurface(RenderSurfaceGLES* surface) { m_BackBufferColorSurface = surface; }
    virtual void SetBackBufferDepthSurface(RenderSurfaceGLES* surface) { m_BackBufferDepthSurface = surface; }
    /// Base: neither side above the capabilities' render-buffer size limit.
    virtual bool IsRenderTextureSizeSupported(int width, int height) const;

    // --- Texture ids and uploads ---
    /// A new id from the process-wide counter (atomic; any thread). Ids are
    /// never handed out twice.
    virtual TextureID CreateTextureID();
    /// Base: nothing, ids are never reused.
    virtual void FreeTextureID(TextureID id) {}
    /// Base: returns its argument.
    virtual uint32_t RegisterNativeTexture(uint32_t nativeName) const { return nativeName; }
    /// Whether nativeName names a texture of the device's context; a name
    /// from a script is adopted only then. Base: none is.
    virtual bool IsNativeTexture(uint32_t nativeName) const { return false; }
    /// Base: inserts or replaces the id's entry in the texture-id map.
    virtual void SetNativeTextureForID(TextureID id, uint32_t nativeName);
    /// dataSize: the bytes readable at pixels. Texture data comes from files,
    /// so an upload whose levels need more than that uploads nothing.
    virtual void UploadTexture2D(TextureID texture, int dimension, const uint8_t* pixels, size_t dataSize, int width,
                                 int height, int format, int mipCount, uint32_t uploadFlags, int skipMipLevels,
                                 int colorSpace) = 0;
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize, int mipLevel,
                                        int x, int y, int width, int height, int format, int colorSpace) = 0;
    /// dataSize: the bytes readable at pixels, all six faces.
    virtual void UploadTextureCube(TextureID texture, const uint8_t* pixels, size_t dataSize, int bytesPerFace,
                                   int faceSize, int format, int mipCount, uint32_t uploadFlags, int colorSpace) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* pixels, int width, int height, int depth,
                                 int format, int mipCount, uint32_t uploadFlags) = 0;
    /// Deletes the native texture and forgets it on every unit.
    virtual void DeleteTexture(TextureID texture) = 0;

    // --- Frame ---
    /// The player loop runs its rendering steps only while this is true.
    virtual bool IsFrameRenderable() = 0;
    /// Opens a frame. Base: sets the in-frame flag.
    virtual void BeginFrame() { m_InsideFrame = true; }
    /// Closes the frame. Base: clears the in-frame flag.
    virtual void EndFrame() { m_InsideFrame = false; }
    /// Shows the rendered frame. Base: asks the shell to present the main
    /// surface (the hook installed with InstallPresentMainSurface).
    virtual void PresentFrame();
    /// False while the device cannot render (a lost device).
    virtual bool IsValidState() = 0;
    /// Tries to recover a lost device; true when rendering may be tried again.
    /// Base: true.
    virtual bool HandleInvalidState() { return true; }
    /// Returns once the GPU has finished all submitted work.
    virtual void FinishRendering() = 0;

    // --- Immediate mode ---
    /// Base: nothing until immediate shapes are built; it will draw a cube
    /// (kImmediateShapeCube) or an icosahedron through immediate mode.
    virtual void ImmediateShape(float x, float y, float z, float size, int shape);
    virtual void ImmediateVertex(float x, float y, float z) = 0;
    virtual void ImmediateNormal(float x, float y, float z) = 0;
    virtual void ImmediateColor(float r, float g, float b, float a) = 0;
    virtual void ImmediateTexCoordAll(float x, float y, float z) = 0;
    virtual void ImmediateTexCoord(int unit, float x, float y, float z) = 0;
    virtual void ImmediateBegin(int primitiveType) = 0;
    /// Draws the vertices collected since ImmediateBegin.
    virtual void ImmediateEnd() = 0;

    // --- Read-back and copies ---
    /// Reads the rect of the bound framebuffer into outPixels (width x height
    /// x 4 bytes, RGBA, rows from the bottom of the rect upward). False, with
    /// the buffer untouched, when there is nothing to read or the rect is
    /// empty or negative.
    virtual bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) = 0;
    /// Reads the rect of the active target into image at (destX, destY).
    virtual bool ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX,
                               int destY) = 0;
    /// Copies the rect of the active target into the colour surface.
    virtual void GrabIntoRenderTexture(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int x,
                                       int y, int width, int height) = 0;

    // --- Draws ---
    /// Prepares and uploads everything the next draw needs.
    virtual void BeforeDrawCall(bool immediateMode) = 0;
    virtual bool IsPositionTexGenUnit(int unit) const = 0;
    virtual bool IsNormalTexGenUnit(int unit) const = 0;
    virtual bool UsesPositionTexGen() const = 0;
    virtual bool UsesNormalTexGen() const = 0;

    // --- Frame statistics ---
    /// Base: zeroes the counters of the current record.
    virtual void ResetFrameStats();
    /// Base: starts timing the frame (the process clock).
    virtual void BeginFrameStats();
    /// Base: stops timing and adds the time since BeginFrameStats.
    virtual void EndFrameStats();
    /// Base: copies the current counters and accumulated time aside.
    virtual void SaveFrameStats();
    /// Base: copies the saved counters and accumulated time back.
    virtual void RestoreFrameStats();

    /// Drops and rebuilds every native object (after a lost context).
    virtual void RecreateGpuResources() = 0;
    /// Base: ARGB32.
    virtual RenderTextureFormat GetDefaultRTFormat() const { return kRTFormatARGB32; }
    /// Base: ARGBHalf (format 2).
    virtual RenderTextureFormat GetDefaultHDRRTFormat() const { return RenderTextureFormat(2); }
    /// Base: the texture-id map's entry; 0 when the id has none.
    virtual uint32_t GetNativeTexturePointer(TextureID id) const;
    /// Base: the texture-id map's entry; 0 when the id has none.
    virtual uint32_t GetNativeTextureID(TextureID id) const;

    /// Turns depth testing off (the shell's blits draw outside the engine's
    /// passes); the cached depth state is marked so that the next depth state
    /// is applied again.
    virtual void DisableDepthTest() = 0;

    // --- What the render pipeline asks of the device ---
    /// A render-state flag that the render loops save and restore around a
    /// camera and set around shadow casters. Base (the GL ES device, the Null
    /// device): always false.
    virtual bool GetRenderStateFlag() const { return false; }
    /// Base: does nothing.
    virtual void SetRenderStateFlag(bool flag) {}
    /// Whether the device flips projections (cameras then negate
    /// "_ProjectionParams".x). Base: never.
    virtual bool GetInvertProjectionMatrix() const { return false; }
    /// Base: does nothing.
    virtual void SetInvertProjectionMatrix(bool invert) {}
    /// Base: adds the caster draw items of one cascade or face to the current
    /// statistics.
    virtual void AddShadowCasterStats(int casterCount);
    /// Base: adds the time one clear took (time-base ticks) to the current
    /// statistics.
    virtual void AddClearTimeStats(int64_t ticks);
    /// Bytes of video memory in use: the screen's buffers (the statistics'
    /// screen memory) and the storage of the textures and buffers the device
    /// made. Base: the screen's buffers alone.
    virtual int64_t GetUsedVideoMemoryBytes() const { return m_Stats.screenBytes; }
    /// The capabilities' last step, once the device is published (the GL ES
    /// device decides its depth-based techniques here). Base: nothing.
    virtual void FinishCaps() {}

    // === Non-virtual helpers ================================================

    /// InvalidateState with the world, view and projection matrices put back
    /// afterwards (view first, since setting it resets the world matrix).
    void InvalidateStateKeepingMatrices();

    bool IsInsideFrame() const { return m_InsideFrame; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetSavedFrameStats() const { return m_SavedStats; }
    /// Seconds timed between BeginFrameStats and EndFrameStats so far.
    double GetFrameStatsSeconds() const { return m_StatsAccumulatedSeconds; }

    int GetRendererKind() const { return m_RendererKind; }
    /// Whether state calls are recorded into a command stream instead of
    /// executed (the Record... forms then apply). No device of this build
    /// records; a test device may say it does.
    bool IsRecordingCommands() const { return m_RecordingCommands; }
    void SetRecordingCommands(bool recording) { m_RecordingCommands = recording; }
    /// Bytes the render textures with surfaces account for (their estimate).
    int64_t GetRenderTextureBytes() const { return m_RenderTextureBytes; }
    void AddRenderTextureBytes(int64_t bytes) { m_RenderTextureBytes += bytes; }
    /// Screen copies into render textures since the device was made.
    int GetRenderTextureGrabCount() const { return m_RenderTextureGrabs; }
    void CountRenderTextureGrab() { ++m_RenderTextureGrabs; }
    /// This device as a threadable one (GfxThreadableDevice.h), or null: what
    /// callers choose the program path by, without a cast per draw.
    GfxThreadableDevice* GetThreadableDevice() const { return m_Threadable; }
    bool NeverFlipsRenderTextures() const { return m_NeverFlipsRenderTextures; }
    bool UsesHalfTexelOffset() const { return m_UsesHalfTexelOffset; }
    /// Whether viewport and scissor rects count rows from the bottom of the
    /// target (true on GL ES; rects need no flipping then).
    bool IsViewportOriginBottomLeft() const { return m_ViewportOriginBottomLeft; }
    int GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    /// DepthBufferFormat of the default framebuffer (0 until it is known).
    int GetBackBufferDepthFormat() const { return m_BackBufferDepthFormat; }
    void SetBackBufferDepthFormat(int format) { m_BackBufferDepthFormat = format; }

    const GfxFogParams& GetFogParams() const { return m_FogParams; }
    /// The per-object vector of the built-in values (SetInverseScale).
    const Vector4f& GetInverseScaleVector() const { return GetBuiltinParamValues().GetInstanceVectorParam(); }
    /// The built-in shader values every program may read (lights, camera,
    /// fog, shadows, time, the fixed-function state), Null and GL ES alike.
    BuiltinShaderParamValues& GetBuiltinParamValues() { return *m_BuiltinParams; }
    const BuiltinShaderParamValues& GetBuiltinParamValues() const { return *m_BuiltinParams; }

protected:
    /// A device that stands in front of another (the recording device) uses
    /// the inner device's values, so that what is written reaches the device
    /// that draws.
    void ShareBuiltinParamValues(BuiltinShaderParamValues& values) { m_BuiltinParams = &values; }

private:
    BuiltinShaderParamValues m_BuiltinParamValues;
    BuiltinShaderParamValues* m_BuiltinParams = &m_BuiltinParamValues;

public:

    /// The built-in index table of the program bound for kind; the device's
    /// empty table when none is.
    const BuiltinShaderParamIndices& GetBuiltinParamIndices(int kind) const;
    const BuiltinShaderParamIndices& GetEmptyBuiltinParamIndices() const { return m_EmptyParamIndices; }

    const dynamic_array<MaterialPropertyRecord>& GetMaterialPropertyRecords() const { return m_MaterialProperties; }
    const dynamic_array<uint32_t>& GetMaterialPropertyValues() const { return m_MaterialPropertyValues; }

    /// Live vertex buffers (head of a circular list; empty when head.next is
    /// the head).
    const VBOListNode& GetVBOList() const { return m_VBOList; }

    // --- Render surfaces over the display's native buffers -----------------
    // The shell wraps the GL names it owns; no GL storage is made here, and
    // releasing a record deletes no GL object.

    /// A colour surface over a native texture (0 for none) or renderbuffer.
    /// existing (or null) is refreshed in place, keeping its texture id; a
    /// new record takes a new id. The id is mapped to nativeTexture. Format
    /// ARGB32 when fullColor, else RGB565.
    RenderSurfaceGLES* CreateRenderSurfaceForNativeColor(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                         uint32_t nativeRenderBuffer, int width, int height,
                                                         bool fullColor);
    /// The depth counterpart: depth format 24 when deepDepth, else 16.
    RenderSurfaceGLES* CreateRenderSurfaceForNativeDepth(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                         uint32_t nativeRenderBuffer, int width, int height,
                                                         bool deepDepth);
    /// Releases a record made by the two calls above and forgets its texture
    /// id's map entry; null is ignored. A device that may still name the
    /// record as a target (the GL ES device) forgets it first; a device in
    /// front of another passes the call on.
    virtual void ReleaseRenderSurface(RenderSurfaceGLES* surface);

protected:
    /// Appends a buffer to the live list; it must not be linked already.
    void LinkVBO(VBOListNode& node);
    /// Removes a buffer from the live list; an unlinked node is left alone.
    static void UnlinkVBO(VBOListNode& node);
    /// Points kind's index table at indices; null restores the empty table.
    void SetBuiltinParamIndices(int kind, const BuiltinShaderParamIndices* indices);
    /// Statistics zeroed, out of frame, every program kind on the empty
    /// index table: the state of a fresh device.
    void ResetCommonState();

    GraphicsCaps m_Caps;
    GfxThreadableDevice* m_Threadable = nullptr;  // set by GfxThreadableDevice
    GfxFogParams m_FogParams;
    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    double m_StatsStartSeconds = 0.0;
    double m_StatsAccumulatedSeconds = 0.0;
    double m_SavedStatsAccumulatedSeconds = 0.0;
    bool m_StatsTimingActive = false;
    bool m_InsideFrame = false;
    const BuiltinShaderParamIndices* m_BuiltinParamIndices[kGpuProgramKindCount] = {};
    BuiltinShaderParamIndices m_EmptyParamIndices;
    dynamic_array<MaterialPropertyRecord> m_MaterialProperties;
    dynamic_array<uint32_t> m_MaterialPropertyValues;
    int m_RendererKind = kGfxRendererNull;
    bool m_RecordingCommands = false;
    int64_t m_RenderTextureBytes = 0;
    int m_RenderTextureGrabs = 0;
    bool m_NeverFlipsRenderTextures = true;
    bool m_UsesHalfTexelOffset = false;
    bool m_ViewportOriginBottomLeft = true;
    int m_MaxBufferedFrames = 1;
    RenderSurfaceGLES* m_BackBufferColorSurface = nullptr;
    RenderSurfaceGLES* m_BackBufferDepthSurface = nullptr;
    int m_BackBufferDepthFormat = 0;
    VBOListNode m_VBOList;
    /// Device-owned map; created empty, destroyed with the device.
    std::map<int32_t, uint32_t> m_DeviceMap;

    /// Batching in progress (one batch at a time).
    struct BatchState
    {
        bool active = false;
        int primitiveType = 0;
        uint32_t indexCount = 0;
        uint32_t vertexCount = 0;
        int meshCount = 0;
        uint32_t lowestVertex = 0;
        uint32_t highestVertex = 0;
        uint64_t startNanoseconds = 0;
        const ChannelBindings* channels = nullptr;
        /// kDynamicBatchMaxIndices indices, made by the first dynamic batch.
        std::unique_ptr<uint16_t[]> indices;
        // A static batch's chunk of the dynamic buffer, while it is lent.
        bool chunkLent = false;
        uint32_t channelMask = 0;
        uint32_t chunkStride = 0;
        uint32_t chunkVertexRoom = 0;
        uint32_t chunkIndexRoom = 0;
        uint8_t* chunkVertices = nullptr;
        uint16_t* chunkIndices = nullptr;
    };
    BatchState m_Batch;

    /// A submitted skinning job: the caller's record, copied, and its GPU
    /// info. A worker reads its record while later ones are added, so they
    /// live in a deque, which never moves them.
    struct SkinningRecord
    {
        SkinMeshInfo job;
        GpuSkinningInfo* gpuInfo = nullptr;
    };
    std::deque<SkinningRecord> m_SkinningRecords;
    int m_SkinningGroup = -1;  // -1: jobs run at submission

private:
    RenderSurfaceGLES* FillNativeSurface(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                         uint32_t nativeRenderBuffer, int width, int height);
    void CloseBatch();
};

/// Primitives drawn by count indices (or vertices) of the GfxPrimitiveType;
/// 0 for an unknown type.
uint32_t GetPrimitiveCount(uint32_t count, int primitiveType);

// --- The published device ----------------------------------------------------

/// The device; null before one is published.
GfxDevice* GetGfxDevice();
/// The same device; texture and render-texture creation use this name.
GfxDevice* GetUnderlyingGfxDevice();
/// True while a device is published.
bool IsGfxDevicePresent();
/// The same as IsGfxDevicePresent.
bool IsGfxDeviceValid();
/// Publishes device (owned from now on), replacing and destroying any earlier
/// one, and installs the core's graphics queries. Null is DestroyGfxDevice.
void SetGfxDevice(std::unique_ptr<GfxDevice> device);
/// Removes the core's graphics queries, then destroys the device.
void DestroyGfxDevice();

/// The published device's capabilities; the defaults without a device.
const GraphicsCaps& GetGraphicsCaps();
/// Whether the GL extension string names the extension as a whole word: the
/// published device's list, else that of the calling thread's current GL
/// context (the shell asks before the device exists); false with neither.
bool QueryGLExtension(const char* name);

// --- Hooks the shell installs --------------------------------------------------

/// Presents the main display surface. Null (the default) presents nothing.
using PresentMainSurfaceFunction = void (*)();
void InstallPresentMainSurface(PresentMainSurfaceFunction present);

// --- The default framebuffer -----------------------------------------------------
// The GL framebuffer a device binds whenever it renders to the back buffer.
// The shell sets it each time it binds the main surface's rendering
// framebuffer, possibly before any device exists; a device that finds it
// unset records the framebuffer bound when it first sets up its render
// targets. The next back-buffer binding uses the latest value.

uint32_t GetDefaultFramebufferName();
void SetDefaultFramebufferName(uint32_t name);
/// Whether a name was set since start-up (or since the last clear).
bool IsDefaultFramebufferNameSet();
void ClearDefaultFramebufferName();
