#pragma once
// The main display's view and its drawable layer.
//
// EAGLLayer stands in for the layer a GL view draws through. Its storage is a
// colour renderbuffer of the view's pixel size, made in the surface's context
// and starting opaque black. Presenting it headless keeps the pixels where
// ReadPixels finds them; with a host window attached it copies them into the
// window and swaps.
//
// VornaView is the engine's view: it notices size changes in layout, and
// rebuilds the main surface (through the VornaViewHost it was given) when the
// engine's rendering size, formats or anti-aliasing no longer match it.
// Main thread only.
#include <cstdint>
#include <vector>

#include "Classes/Vorna/RenderingSurface.h"
#include "Kits/Host/HostGLContext.h"

class HostWindow;
struct VornaRenderingSurface;

class EAGLLayer
{
public:
    EAGLLayer() = default;
    ~EAGLLayer();
    EAGLLayer(const EAGLLayer&) = delete;
    EAGLLayer& operator=(const EAGLLayer&) = delete;

    /// The layer's size in pixels (the view's bounds times its scale).
    void SetPixelSize(uint32_t width, uint32_t height);
    uint32_t GetPixelWidth() const { return m_Width; }
    uint32_t GetPixelHeight() const { return m_Height; }

    bool opaque = false;
    /// Drawable properties: whether the contents survive a presentation, and
    /// the storage's colour depth (RGBA8 when set, else RGB565).
    bool retainedBacking = false;
    bool colorFormatRGBA8 = true;

    /// Presentation goes into this window when set (not owned), else it is
    /// kept for read-back.
    void SetWindow(HostWindow* window) { m_Window = window; }

    /// Gives the renderbuffer bound in context storage of the layer's size,
    /// cleared to opaque black. False (and nothing attached) when GL refuses.
    bool AttachStorage(HostGLContext& context);
    /// Frees the storage of the renderbuffer it was given; nothing when none is.
    void DetachStorage(HostGLContext& context);
    bool HasStorage() const { return m_Renderbuffer != 0; }
    uint32_t GetStorageRenderbuffer() const { return m_Renderbuffer; }

    /// Shows the storage: into the window when one is attached (the caller's
    /// current context is the same afterwards), else it stays as it is.
    /// False without storage.
    bool Present(HostGLContext& context);
    /// How many presentations there were.
    int GetPresentCount() const { return m_PresentCount; }

    /// The storage's pixels, RGBA, rows from the bottom up; false without storage.
    bool ReadPixels(std::vector<uint8_t>& outPixels);

private:
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    HostWindow* m_Window = nullptr;
    HostGLContext* m_Context = nullptr;  // where the storage lives
    uint32_t m_Renderbuffer = 0;         // not owned: the surface's colour renderbuffer
    uint32_t m_ReadFramebuffer = 0;      // owned, for clearing, reading and window copies
    int m_PresentCount = 0;
};

/// A view whose layer is an EAGLLayer. Sizes of the bounds in points.
class GLView
{
public:
    GLView(float widthPoints, float heightPoints, float contentScale = 1.0f);
    virtual ~GLView() = default;

    EAGLLayer& GetLayer() { return m_Layer; }
    float GetWidthPoints() const { return m_Width; }
    float GetHeightPoints() const { return m_Height; }
    float GetContentScale() const { return m_Scale; }
    /// Changes the bounds, then lays the view out.
    void SetBounds(float widthPoints, float heightPoints);
    virtual void LayoutSubviews() {}

protected:
    EAGLLayer m_Layer;
    float m_Width;
    float m_Height;
    float m_Scale;
};

/// The engine's settings a main surface is built from.
struct MainSurfaceSettings
{
    int width = 0;
    int height = 0;
    bool use32bitColor = true;
    bool use24bitDepth = false;
    int antiAliasing = 0;
};

/// What VornaView needs of the engine, the display connection and the render
/// delegate. The defaults answer as before start-up: no screen manager, the
/// main display not ready.
class VornaViewHost
{
public:
    virtual ~VornaViewHost() = default;
    /// The engine's rendering size; 0 by 0 before the screen manager exists.
    virtual void GetRenderingSize(int& outWidth, int& outHeight) { outWidth = outHeight = 0; }
    /// The quality level's anti-aliasing, 0 to 4.
    virtual int GetAntiAliasing() { return 0; }
    virtual bool Use32BitDisplayBuffer() { return true; }
    virtual bool Use24BitDepthBuffer() { return false; }
    /// The four answers above in one query; the anti-aliasing is asked only
    /// withAntiAliasing (0 otherwise). The surface check runs every tick, so
    /// a host that can answer all of them from one look at its managers
    /// overrides this; the default asks each of the four.
    virtual MainSurfaceSettings GetMainSurfaceSettings(bool withAntiAliasing);
    virtual bool IsMainDisplayReady() { return false; }
    virtual bool HasEngineStarted() { return false; }
    /// The main display connection's surface; null before it exists.
    virtual VornaRenderingSurface* GetMainSurface() { return nullptr; }
    /// The main display connection rebuilds its surface.
    virtual void RecreateMainSurface(const RenderingSurfaceParams& params) {}
    /// The render delegate's surface and orientation events; by default
    /// through the shell's render-delegate entry points.
    virtual void SendBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams& params);
    virtual void SendAfterMainDisplaySurfaceRecreate();
    virtual void SendOrientationChange(int orientation);
    /// The engine's screen orientation.
    virtual void SetScreenOrientation(int orientation) {}
    virtual void SetPresentationSuppressed(bool suppressed) {}
    /// The main surface's after-present step.
    virtual void AfterPresentMainSurface() {}
    /// One engine frame.
    virtual void PlayerLoop() {}
    /// Waits for the GPU.
    virtual void FinishRendering() {}
    /// The four touch events, with the changed touches and the event (opaque).
    virtual void TouchesBegan(const void* touches, const void* event) {}
    virtual void TouchesMoved(const void* touches, const void* event) {}
    virtual void TouchesEnded(const void* touches, const void* event) {}
    virtual void TouchesCancelled(const void* touches, const void* event) {}
};

class VornaView : public GLView
{
public:
    /// host must outlive the view.
    VornaView(VornaViewHost& host, float widthPoints, float heightPoints, float contentScale = 1.0f);

    /// Notes a change of size; the rebuild waits for DidRotate or
    /// RecreateGLESSurfaceIfNeeded.
    void LayoutSubviews() override;
    void WillRotateTo(int orientation);
    /// Rebuilds the surface and renders one frame when a layout changed the size.
    void DidRotate();
    int ContentOrientation() const { return m_CurOrientation; }
    bool NeedsRecreate() const { return m_RecreateView; }

    /// Rebuilds unless the main surface already matches the engine's
    /// settings and no layout change is waiting.
    void RecreateGLESSurfaceIfNeeded();
    void RecreateGLESSurface();

    void TouchesBegan(const void* touches, const void* event) { m_Host.TouchesBegan(touches, event); }
    void TouchesMoved(const void* touches, const void* event) { m_Host.TouchesMoved(touches, event); }
    void TouchesEnded(const void* touches, const void* event) { m_Host.TouchesEnded(touches, event); }
    void TouchesCancelled(const void* touches, const void* event) { m_Host.TouchesCancelled(touches, event); }

private:
    VornaViewHost& m_Host;
    float m_SurfaceWidth;   // points, as of the last layout
    float m_SurfaceHeight;
    int m_CurOrientation = 0;
    bool m_RecreateView = false;
};
