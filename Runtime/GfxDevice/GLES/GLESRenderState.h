#pragma once
// GLESRenderState: the render state of the GL ES device. It keeps the four
// caches of state objects (one object per distinct description, compared
// byte for byte, alive until the device goes) and the GL shadow state, and
// applies state objects, clears, the viewport and the scissor through the GL
// call table, issuing GL only where the shadow copy differs.
//
// What it needs to know of the active render target comes through
// GLESActiveTarget; without one the target is the back buffer.
#include <map>

#include "Runtime/GfxDevice/GLES/GLESStateCache.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GraphicsCaps;

/// The render-surface code's answers about the active colour target.
class GLESActiveTarget
{
public:
    virtual ~GLESActiveTarget() = default;
    /// The active colour surface is not the back buffer and holds no colour
    /// (a depth-only render texture): colour writes and clears are dropped.
    virtual bool ColorTargetTakesNoColor() const = 0;
    virtual bool ColorTargetIsMultisampled() const = 0;
};

class GLESRenderState
{
public:
    /// caps must outlive the object.
    explicit GLESRenderState(const GraphicsCaps& caps);
    GLESRenderState(const GLESRenderState&) = delete;
    GLESRenderState& operator=(const GLESRenderState&) = delete;

    /// Not owned; null means the back buffer.
    void SetActiveTarget(const GLESActiveTarget* target) { m_Target = target; }

    // Equal descriptions (byte for byte) give the same object, for the life
    // of this object.
    const DeviceBlendState* CreateBlendState(const GfxBlendState& state);
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state);
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state);
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state);

    // A null state is recorded as current and changes no GL state.
    void SetBlendState(const DeviceBlendState* state, float alphaReference);
    void SetDepthState(const DeviceDepthState* state);
    void SetStencilState(const DeviceStencilState* state, int stencilReference);
    void SetRasterState(const DeviceRasterState* state);

    /// flags: ClearFlags. The colour mask and depth writes are forced on for
    /// the clear, and the state objects that set them are forgotten, so the
    /// next SetBlendState or SetDepthState puts them back.
    void Clear(int flags, const float color[4], float depth, int stencil);
    void SetViewport(int x, int y, int width, int height);
    void GetViewport(int outRect[4]) const;
    void SetScissorRect(int x, int y, int width, int height);
    void DisableScissor();
    bool IsScissorEnabled() const { return m_Cache.scissor == 1; }
    void GetScissorRect(int outRect[4]) const;
    /// Turns the depth test off outside the engine's passes; the next depth
    /// state turns it back on.
    void DisableDepthTest();
    /// Sets the front face from the two front-face inputs when either changes.
    void SetOddNegativeScale(bool odd);
    void SetUserBackface(bool enable);

    /// The next SetBlendState applies its state whatever was current (the
    /// render target changed, and with it what the colour mask must be).
    void ForgetBlendState() { m_Cache.blendState = nullptr; }

    /// Every cached value unknown and no state object current; re-issues the
    /// front face.
    void Invalidate();

    const GLESStateCache& GetCache() const { return m_Cache; }
    /// The alpha test the shader-side emulation reads: function and reference.
    int GetAlphaTestFunction() const { return m_Cache.alphaFunc; }
    float GetAlphaTestReference() const { return m_Cache.alphaValue; }

    /// Translations of the state enumerations to GL; values outside their
    /// range take the description's default (always, one, add, keep).
    static unsigned ToGLCompare(int function);
    static unsigned ToGLBlendFactor(int factor);
    static unsigned ToGLBlendOp(int op);
    static unsigned ToGLStencilOp(int op);

private:
    template <typename T>
    struct BytewiseLess
    {
        bool operator()(const T& a, const T& b) const { return std::memcmp(&a, &b, sizeof(T)) < 0; }
    };

    bool TargetTakesNoColor() const { return m_Target != nullptr && m_Target->ColorTargetTakesNoColor(); }
    void ApplyFrontFace();

    const GraphicsCaps& m_Caps;
    const GLESActiveTarget* m_Target = nullptr;
    GLESStateCache m_Cache;
    // Map nodes never move, so the objects' addresses stay valid.
    std::map<GfxBlendState, DeviceBlendState, BytewiseLess<GfxBlendState>> m_BlendStates;
    std::map<GfxDepthState, DeviceDepthState, BytewiseLess<GfxDepthState>> m_DepthStates;
    std::map<GfxStencilState, DeviceStencilState, BytewiseLess<GfxStencilState>> m_StencilStates;
    std::map<GfxRasterState, DeviceRasterState, BytewiseLess<GfxRasterState>> m_RasterStates;
};
