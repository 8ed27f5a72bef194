#pragma once
// Small stateless helpers shared by the camera, the render loops, shadows,
// blits and the GUI: pixel rectangles, the device's viewport convention,
// orthographic pixel matrices, projecting and unprojecting points, frustum
// planes, and saving the device matrices around temporary drawing.
//
// Pixel rectangles have their origin at the bottom left of the target, y up.
// Main thread only.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Rect.h"

class GfxDevice;

/// A rectangle in whole pixels.
struct PixelRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// Float to int32 toward zero, saturating at the type's ends; NaN gives 0.
int32_t SaturatingTruncate(float value);
/// Float to uint32 toward zero, saturating at 0 and the top; NaN gives 0.
uint32_t SaturatingTruncateUnsigned(float value);

/// Rounds the origin (down for negative values) and the right and top edges,
/// not the size.
PixelRect RoundRectToInt(const Rectf& rect);
/// Converts rect to the device's viewport rows: unchanged on a device whose
/// origin is the bottom left (and whose projection is not inverted) or while
/// a render texture is active; otherwise flipped within screenHeight.
void FlipRectForDevice(const GfxDevice& device, bool renderTextureActive, int screenHeight, PixelRect& inOutRect);
/// FlipRectForDevice with the active render texture and the screen height
/// taken from the installed services.
void FlipRectForDevice(const GfxDevice& device, PixelRect& inOutRect);

/// Rounds the origin as RoundRectToInt but the size itself, converts it and
/// sets it as the device viewport.
void SetViewportFromRect(GfxDevice& device, const Rectf& rect);

/// Orthographic projection over the rect with near -1 and far 100.
Matrix4x4f MakeOrthoMatrixFromRect(const Rectf& rect);
/// Shifts a projection by half a texel on devices that ask for it.
void ApplyHalfTexelOffset(const GfxDevice& device, bool flip, Matrix4x4f& inOutProjection);
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip);
void LoadFullScreenOrthoMatrix(GfxDevice& device, float nearPlane, float farPlane, bool noHalfTexelOffset);

/// Projects a world point into the pixel rect; z is the distance in front of
/// the camera. False, with (0, 0, 0), when the point is in the camera plane.
bool CameraProject(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const PixelRect& viewport, Vector3f& outPoint);
/// Unprojects a screen point (x, y in pixels, z a distance in front of the
/// camera); false, with 0, when the point cannot be placed.
bool CameraUnProject(const Vector3f& screenPoint, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const PixelRect& viewport, Vector3f& outPoint);

/// The six planes (left, right, bottom, top, near, far) of a matrix,
/// normalised, pointing inwards.
void FrustumPlanesFromMatrix(const Matrix4x4f& matrix, Plane outPlanes[6]);
/// Writes the planes of the device's projection x view into the built-in
/// clip-plane vectors.
void UpdateDeviceFrustumPlanes(GfxDevice& device);

/// Saves the device's world, view and projection matrices; puts back view,
/// world and projection (in that order) when it goes, and refreshes the
/// clip planes.
class DeviceMVPMatricesState
{
public:
    explicit DeviceMVPMatricesState(GfxDevice& device);
    ~DeviceMVPMatricesState();
    DeviceMVPMatricesState(const DeviceMVPMatricesState&) = delete;
    DeviceMVPMatricesState& operator=(const DeviceMVPMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

/// The same for view and projection only.
class DeviceViewProjMatricesState
{
public:
    explicit DeviceViewProjMatricesState(GfxDevice& device);
    ~DeviceViewProjMatricesState();
    DeviceViewProjMatricesState(const DeviceViewProjMatricesState&) = delete;
    DeviceViewProjMatricesState& operator=(const DeviceViewProjMatricesState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};
