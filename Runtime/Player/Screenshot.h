#pragma once
// Screenshots. A script names a file and a super-size factor; the request
// waits until the shell presents the main display, which calls
// CaptureScreenshotIfRequested with the frame's final colour buffer bound.
// The frame is read back at once (or, with a factor n of 2 or more, the
// scene is rendered again as n x n sub-pixel-shifted tiles of one larger
// image), and the writer thread stores it as a PNG file in the documents
// folder, so that only the read-back costs the frame.
//
// The image library and the render pipeline sit above the player; they
// reach it through the installable pieces below. Everything here runs on the
// main thread except the writer's job.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Math/Rect.h"

struct Matrix4x4f;

/// Remembers a request for the next presentation, replacing one not yet
/// taken. The path is the documents folder joined with fileName; one leading
/// "/" is dropped rather than taken as the root. A name that would leave the
/// documents folder (a ".." component, a NUL byte, nothing left of it) is
/// refused with one error and no request is made. superSize is clamped to
/// 0..16; 0 and 1 both capture the frame as it is.
void QueueScreenshot(std::string_view fileName, int superSize);
/// True while a request waits for a presentation.
bool IsScreenshotRequested();
/// Takes the pending request, if any: reads the bound framebuffer (or renders
/// the tiles), then hands the image to the writer thread, first waiting for
/// the writer's previous job.
void CaptureScreenshotIfRequested();
/// Waits until the writer thread has finished its job. Shutdown calls it.
void WaitForScreenshotWriter();
/// How many captures the writer has stored since the process started; a
/// request that was refused, never taken, not captured or not written adds
/// nothing. Any thread.
uint64_t GetStoredScreenshotCount();

// --- What the layers above provide ---

/// Stores an RGBA32 image (width x height x 4 bytes, rows from the bottom of
/// the picture up) at path as an 8-bit RGB PNG without alpha, top row first,
/// replacing a file that is there. Runs on the writer thread. False when the
/// encoding or the file fails.
using ScreenshotImageWriter = bool (*)(const uint8_t* rgba32Pixels, int width, int height, const std::string& path);
/// Installs the writer (null removes it; without one every job fails to be
/// stored). The image library installs its PNG writer at start-up.
void SetScreenshotImageWriter(ScreenshotImageWriter writer);

/// The render manager's part of a capture: its window rect and its cameras,
/// which a super-sized capture renders once per tile. Cameras are named by
/// instance id, so one destroyed in the middle is recognised and skipped.
class ScreenshotRenderer
{
public:
    virtual ~ScreenshotRenderer() = default;
    /// The part of the screen the cameras draw into, in pixels.
    virtual Rectf GetWindowRect() = 0;
    /// The render manager's cameras, in list order.
    virtual void GetCameras(std::vector<int>& outCameras) = 0;
    virtual bool IsCameraAlive(int camera) = 0;
    virtual Rectf GetNormalizedViewportRect(int camera) = 0;
    /// Also recomputes an implicit aspect.
    virtual void SetNormalizedViewportRect(int camera, const Rectf& rect) = 0;
    /// Back to the projection derived from the camera's parameters.
    virtual void ResetProjectionMatrix(int camera) = 0;
    virtual Rectf GetPixelViewportRect(int camera) = 0;
    virtual bool IsOrthographic(int camera) = 0;
    virtual void GetProjectionMatrix(int camera, Matrix4x4f& outMatrix) = 0;
    /// A custom projection, kept until ResetProjectionMatrix.
    virtual void SetProjectionMatrix(int camera, const Matrix4x4f& matrix) = 0;
    /// Renders every enabled camera without a target texture.
    virtual void RenderCameras() = 0;
    /// The immediate-mode GUI's repaint pass over the rendered cameras.
    virtual void RepaintGUI() = 0;
};
/// Installs the renderer (not owned; null removes it). Without one the
/// window rect is the screen manager's size and nothing can be rendered
/// again, so every capture reads the frame as it is.
void InstallScreenshotRenderer(ScreenshotRenderer* renderer);

/// The textures' part of a super-sized capture: sharper mip levels and the
/// highest anisotropy while the tiles render. Textures are named by
/// instance id.
class ScreenshotTextureSettings
{
public:
    virtual ~ScreenshotTextureSettings() = default;
    /// Every loaded texture.
    virtual void GetTextures(std::vector<int>& outTextures) = 0;
    /// The texture's mip bias and whether it has mip maps; false when it no
    /// longer exists.
    virtual bool GetMipBias(int texture, float& outBias, bool& outHasMipMap) = 0;
    /// Stores the bias and hands the texture's settings to the device again.
    virtual void SetMipBiasAndApply(int texture, float bias) = 0;
    virtual void GetAnisoLimits(int& outMinimum, int& outMaximum) = 0;
    virtual void SetAnisoLimits(int minimum, int maximum) = 0;
};
/// Installs the texture settings (not owned; null removes them). Without
/// them a super-sized capture leaves texture sampling as it is.
void InstallScreenshotTextureSettings(ScreenshotTextureSettings* settings);

// --- For tests ---

/// Called on the main thread right before it waits for a writer that is
/// still running. A test whose image writer holds its job releases it here,
/// so that a wait is observed without any clock. Null removes it.
using ScreenshotWriterWaitHook = void (*)();
void SetScreenshotWriterWaitHook(ScreenshotWriterWaitHook hook);
/// Waits for the writer and forgets any pending request.
void ResetScreenshotsForTests();
