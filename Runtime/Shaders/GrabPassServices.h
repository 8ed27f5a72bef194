#pragma once
// What grab passes need of the render textures and of the render pipeline,
// both of which sit above the shader runtime: the current camera, the
// temporary render-texture pool, the screen copy and the publishing of the
// grabbed texture. The texture code installs the real services; until then
// (and in tests) grab passes see no camera and grab nothing.
#include "Runtime/Math/Matrix4x4.h"

namespace Pennaform
{
class TexEnv;

/// A render texture handed out by the temporary pool.
struct GrabTexture;

class GrabPassServices
{
public:
    virtual ~GrabPassServices() = default;

    /// Render textures are usable at all, and the device can copy the screen
    /// into one.
    virtual bool CanGrab() = 0;
    /// False when the render pipeline has no current camera.
    virtual bool HasCurrentCamera() = 0;
    /// The current camera's pixel rectangle (x, y, width, height).
    virtual void GetCameraPixelRect(float outRect[4]) = 0;
    virtual Matrix4x4f GetCameraProjection() = 0;
    /// The current camera's world-to-camera matrix; false (out untouched)
    /// without a current camera, and by default.
    virtual bool GetCameraWorldToCamera(Matrix4x4f& outMatrix)
    {
        (void)outMatrix;
        return false;
    }
    virtual bool IsCameraHDR() = 0;
    /// Whether the device currently renders with a vertically flipped
    /// projection (into render textures).
    virtual bool IsProjectionInverted() = 0;
    /// The active render texture's size; false when rendering to the screen.
    virtual bool GetActiveRenderTextureSize(int& outWidth, int& outHeight) = 0;

    /// A free temporary render texture of the size (depth format 2, colour
    /// format 7, or 9 for HDR cameras), or a new one.
    virtual GrabTexture* GetTemporaryTexture(int width, int height, int depthFormat, int colorFormat) = 0;
    virtual void ReleaseTemporaryTexture(GrabTexture* texture) = 0;
    /// Copies a screen rectangle, clipped to the texture, into it and
    /// corrects its vertical texel size for a target that is not flipped.
    virtual void GrabPixels(GrabTexture* texture, int x, int y, int width, int height) = 0;
    /// Bilinear filtering, then the texture published in the global sheet
    /// under the name with identity scale and offset; its environment.
    virtual TexEnv* PublishGrabTexture(GrabTexture* texture, int nameID) = 0;
};

/// The installed services; null (the default) means no camera.
GrabPassServices* GetGrabPassServices();
void InstallGrabPassServices(GrabPassServices* services);
}  // namespace Pennaform
