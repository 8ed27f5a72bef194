/*
 * Supplies a concrete device whose overrides are empty or answer with fixed values, so a test can
 * drive the base class without a graphics API. SetShadersThreadable is the recording override: it
 * raises a public counter that the test reads after exercising the base. Create functions return
 * null, the matrix getters share one identity member filled by the constructor, and the viewport
 * and scissor queries write zeros. No argument of a setter is kept, so a getter never reflects an
 * earlier set call.
 */
#pragma once
// A threadable device that does nothing but remember its SetShadersThreadable
// calls: enough to test what GfxThreadableDevice itself decides.
#include "Runtime/GfxDevice/GfxThreadableDevice.h"

// The override keyword on each function turns a changed base signature into a compile error here,
// instead of a stub that silently stops being called.
class StubThreadableDevice final : public GfxThreadableDevice
{
public:
    // The base gets default-constructed caps. The identity is filled in the body, after the base
    // constructor has run, and must be in place before a matrix getter is used.
    StubThreadableDevice() : GfxThreadableDevice(GraphicsCaps()) { m_Identity.SetIdentity(); }

    // Starts at zero for each instance and is never reset here, so a test that makes several calls
    // has to compare against the value it read before.
    int threadableCalls = 0;

    // Only the fact of a call is recorded: which programs or parameters arrived is lost. The array
    // bounds document one entry per program kind, but C++ passes these as plain pointers and does
    // not check the length.
    void SetShadersThreadable(GpuProgram* const[kGpuProgramKindCount], const GpuProgramParameters* const[kGpuProgramKindCount],
                              const uint8_t* const[kGpuProgramKindCount]) override
    {
        ++threadableCalls;
    }

    void InvalidateState() override {}
    void Clear(uint32_t, const ColorRGBAf&, float, int) override {}
    bool NeedsInvertedScreenY() const override { return false; }
    // The four state creators return null and the matching setters ignore their pointer, so a null
    // state can make the round trip from create to set without being dereferenced here.
    const DeviceBlendState* CreateBlendState(const GfxBlendState&) override { return nullptr; }
    const DeviceDepthState* CreateDepthState(const GfxDepthState&) override { return nullptr; }
    const DeviceStencilState* CreateStencilState(const GfxStencilState&) override { return nullptr; }
    const DeviceRasterState* CreateRasterState(const GfxRasterState&) override { return nullptr; }
    void SetBlendState(const DeviceBlendState*, float) override {}
    void SetRasterState(const DeviceRasterState*) override {}
    void SetDepthState(const DeviceDepthState*) override {}
    void SetStencilState(const DeviceStencilState*, int) override {}
    void SetSRGBWrite(bool) override {}
    // Stays false even right after SetSRGBWrite(true), because that setter drops its argument.
    bool GetSRGBWrite() override { return false; }
    void SetUserBackfaceMode(bool) override {}
    void SetWorldMatrix(const Matrix4x4f&) override {}
    void SetViewMatrix(const Matrix4x4f&) override {}
    void SetProjectionMatrix(const Matrix4x4f&) override {}
    // Copies the identity out, which agrees with the getters below: identity world times identity
    // view is again the identity.
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) const override { outMatrix = m_Identity; }
    // This getter and the three below return a reference to the same member, so the result is
    // valid only as long as the device lives.
    const Matrix4x4f& GetWorldMatrix() const override { return m_Identity; }
    const Matrix4x4f& GetViewMatrix() const override { return m_Identity; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_Identity; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_Identity; }
    void SetNormalizationBackface(int, bool) override {}
    void SetFFLighting(bool, bool, int) override {}
    void SetMaterial(const ColorRGBAf&, const ColorRGBAf&, const ColorRGBAf&, const ColorRGBAf&, float) override {}
    void SetColor(const ColorRGBAf&) override {}
    void SetViewport(int, int, int, int) override {}
    // Fills all four entries, so a caller's uninitialized array never leaks into a result. After
    // SetViewport(0, 0, 640, 480) the answer is still four zeros.
    void GetViewport(int outRect[4]) const override { outRect[0] = outRect[1] = outRect[2] = outRect[3] = 0; }
    void SetScissorRect(int, int, int, int) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() const override { return false; }
    void GetScissorRect(int outRect[4]) const override { outRect[0] = outRect[1] = outRect[2] = outRect[3] = 0; }
    FixedFunctionStagesHandle* CreateFixedFunctionStages(int, Pennaform::TexEnv* const*, const Pennaform::PropertySheet*,
                                                         bool, bool) override
    {
        return nullptr;
    }
    // Clears the caller's handle through the reference. There is nothing to free, since
    // CreateFixedFunctionStages hands out null.
    void DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle) override { handle = nullptr; }
    void SetFixedFunctionStages(FixedFunctionStagesHandle*, const Pennaform::PropertySheet*) override {}
    void SetTexture(int, int, int, TextureID, int, float) override {}
    void SetTextureParams(TextureID, int, int, int, int, bool) override {}
    void SetTextureTransform(int, int, int, bool, const Matrix4x4f&) override {}
    bool IsShaderActive() const override { return false; }
    void DestroySubProgram(Pennaform::SubProgram*) override {}
    void DisableLights(int) override {}
    void SetLight(int, const DeviceLight&) override {}
    void SetAmbient(const ColorRGBAf&) override {}
    void EnableFog(const GfxFogParams&) override {}
    void DisableFog() override {}
    // Buffer creation, the dynamic buffer and the skinning info all come back null, so code under
    // test must not dereference them when it runs over this device.
    VBO* CreateVBO() override { return nullptr; }
    void DeleteVBO(VBO*) override {}
    DynamicVBO* GetDynamicVBO() override { return nullptr; }
    GpuSkinningInfo* CreateGpuSkinningInfo() override { return nullptr; }
    void DeleteGpuSkinningInfo(GpuSkinningInfo*) override {}
    void UpdateGpuSkinningInfo(GpuSkinningInfo*, int) override {}
    void SetGpuSkinningBones(GpuSkinningInfo*, int, const Matrix4x4f*, bool) override {}
    void SkinOnGpu(GpuSkinningInfo*, VBO*, VBO*) override {}
    RenderSurfaceGLES* CreateRenderColorSurface(TextureID, int, int, int, int, int, uint32_t) override { return nullptr; }
    RenderSurfaceGLES* CreateRenderDepthSurface(TextureID, int, int, int, int, uint32_t) override { return nullptr; }
    // Nulls the caller's pointer, unlike DiscardContents below, which also takes a reference but
    // leaves the pointer as it was.
    void DestroyRenderSurface(RenderSurfaceGLES*& surface) override { surface = nullptr; }
    void SetRenderTargets(int, RenderSurfaceGLES* const*, RenderSurfaceGLES*, int, int) override {}
    void ResolveColorSurface(RenderSurfaceGLES*, RenderSurfaceGLES*) override {}
    void DiscardContents(RenderSurfaceGLES*&) override {}
    RenderSurfaceGLES* GetActiveRenderColorSurface() override { return nullptr; }
    RenderSurfaceGLES* GetActiveRenderDepthSurface() override { return nullptr; }
    void UploadTexture2D(TextureID, int, const uint8_t*, size_t, int, int, int, int, uint32_t, int, int) override {}
    void UploadTextureSubData2D(TextureID, const uint8_t*, size_t, int, int, int, int, int, int, int) override {}
    void UploadTextureCube(TextureID, const uint8_t*, size_t, int, int, int, int, uint32_t, int) override {}
    void UploadTexture3D(TextureID, const uint8_t*, int, int, int, int, int, uint32_t) override {}
    void DeleteTexture(TextureID) override {}
    // This and IsValidState are the two queries that answer true; every other bool query here
    // answers false.
    bool IsFrameRenderable() override { return true; }
    bool IsValidState() override { return true; }
    void FinishRendering() override {}
    void ImmediateVertex(float, float, float) override {}
    void ImmediateNormal(float, float, float) override {}
    void ImmediateColor(float, float, float, float) override {}
    void ImmediateTexCoordAll(float, float, float) override {}
    void ImmediateTexCoord(int, float, float, float) override {}
    void ImmediateBegin(int) override {}
    void ImmediateEnd() override {}
    // Reports failure and leaves the pixel buffer untouched, so its contents must not be read as a
    // picture. ReadbackImage does the same with its image.
    bool CaptureScreenshot(int, int, int, int, uint8_t*) override { return false; }
    bool ReadbackImage(ImageDescriptor&, int, int, int, int, int, int) override { return false; }
    void GrabIntoRenderTexture(RenderSurfaceGLES*, RenderSurfaceGLES*, int, int, int, int) override {}
    void BeforeDrawCall(bool) override {}
    // The four texgen queries agree with each other: no unit generates coordinates, so neither
    // overall query reports any use.
    bool IsPositionTexGenUnit(int) const override { return false; }
    bool IsNormalTexGenUnit(int) const override { return false; }
    bool UsesPositionTexGen() const override { return false; }
    bool UsesNormalTexGen() const override { return false; }
    void RecreateGpuResources() override {}
    void DisableDepthTest() override {}

private:
    // Shared by all matrix getters and never changed after construction.
    Matrix4x4f m_Identity;
};
