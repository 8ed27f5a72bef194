/*
 * Turns float rectangles into device viewports, builds pixel and full-screen projections, maps
 * points between world and screen, and keeps the clip-plane shader vectors in step with the device
 * matrices. Rectangles are rounded first, then flipped to the device's row order, then set. The
 * two state classes save matrices on construction and, on destruction, restore them and recompute
 * the planes. The cached clip-plane indices are the only state kept between calls.
 */
#include "Runtime/Camera/CameraUtils.h"

#include <cmath>
#include <limits>

#include "Runtime/Camera/CameraServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
int s_ClipPlaneIndices[6] = {-1, -1, -1, -1, -1, -1};

/// The built-in vectors of the six clip planes, looked up once.
const int* ClipPlaneIndices()
{
    // Only the first index is tested: once it is non-negative, all six count as looked up.
    if (s_ClipPlaneIndices[0] < 0)
    {
        const char* names[6] = {"vorna_CameraWorldClipPlanes0", "vorna_CameraWorldClipPlanes1",
                                "vorna_CameraWorldClipPlanes2", "vorna_CameraWorldClipPlanes3",
                                "vorna_CameraWorldClipPlanes4", "vorna_CameraWorldClipPlanes5"};
        for (int i = 0; i < 6; ++i)
            FindBuiltinVector(names[i], s_ClipPlaneIndices[i]);
    }
    return s_ClipPlaneIndices;
}

Vector4f Row(const Matrix4x4f& m, int row)
{
    return Vector4f(m.Get(row, 0), m.Get(row, 1), m.Get(row, 2), m.Get(row, 3));
}

// Builds a + sign * b and divides normal and distance by the same length, so the plane yields true
// distances. For a = (0, 0, 0, 1), b = (0.5, 0, 0, 0) and sign 1, the raw normal 0.5 and distance
// 1 become 1 and 2, that is x >= -2. A zero normal is returned undivided.
Plane NormalizedPlane(const Vector4f& a, const Vector4f& b, float sign)
{
    const Vector3f normal(a.x + sign * b.x, a.y + sign * b.y, a.z + sign * b.z);
    const float distance = a.w + sign * b.w;
    const float length = Magnitude(normal);
    if (length <= 0.0f)
        return Plane(normal, distance);
    return Plane(normal / length, distance / length);
}
}  // namespace

// Converting a float outside the target's range is undefined in C++, so NaN and both ends are
// handled before the cast.
int32_t SaturatingTruncate(float value)
{
    if (std::isnan(value))
        return 0;
    // The limit is 2^31 because a float cannot hold 2147483647 exactly; >= keeps 2^31 itself out
    // of the cast.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

uint32_t SaturatingTruncateUnsigned(float value)
{
    if (std::isnan(value) || value <= 0.0f)
        return 0;
    if (value >= 4294967296.0f)
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

namespace
{
/// Rounds an origin: +0.5, and negative values are moved down so that
/// truncation toward zero rounds them down.
int32_t RoundOrigin(float value)
{
    // For example 2.5 becomes 3.0 and gives 3, while -1.7 becomes -1.2, then about -2.2, and gives
    // -2.
    float shifted = value + 0.5f;
    if (shifted < 0.0f)
        shifted += -0.99999994f;
    return SaturatingTruncate(shifted);
}

/// An unsigned edge minus an origin, kept in the signed range.
int32_t EdgeMinusOrigin(uint32_t edge, int32_t origin)
{
    // Subtracts in 64 bits, since an edge near 2^32 or a negative origin could overflow 32.
    const int64_t size = int64_t(edge) - int64_t(origin);
    if (size > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (size < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(size);
}
}  // namespace

PixelRect RoundRectToInt(const Rectf& rect)
{
    PixelRect out;
    out.x = RoundOrigin(rect.x);
    out.y = RoundOrigin(rect.y);
    // Rounding the edge lets neighbours meet: x 0.6 with width 10.6 gives origin 1, edge 11 and
    // width 10, and a rectangle starting at 11.2 also begins at 11.
    out.width = EdgeMinusOrigin(SaturatingTruncateUnsigned(rect.x + rect.width + 0.5f), out.x);
    out.height = EdgeMinusOrigin(SaturatingTruncateUnsigned(rect.y + rect.height + 0.5f), out.y);
    return out;
}

void FlipRectForDevice(const GfxDevice& device, bool renderTextureActive, int screenHeight, PixelRect& inOutRect)
{
    if (device.IsViewportOriginBottomLeft() && !device.GetInvertProjectionMatrix())
        return;
    if (renderTextureActive)
        return;
    // With height 600, y 50 and height 100 give top 550 and bottom 450, so y becomes 450. At y 550
    // the bottom would be -50; it is clamped to 0 and the height shrinks to 50. Taking min and max
    // also turns a negative height into a positive one.
    const int32_t top = screenHeight - inOutRect.y;
    const int32_t bottom = top - inOutRect.height;
    inOutRect.y = std::max(0, std::min(bottom, top));
    inOutRect.height = std::max(bottom, top) - inOutRect.y;
}

void FlipRectForDevice(const GfxDevice& device, PixelRect& inOutRect)
{
    const bool textureActive = RenderTexture::GetActive() != nullptr;
    const ScreenManager* screen = GetScreenManager();
    FlipRectForDevice(device, textureActive, screen ? screen->GetHeight() : 0, inOutRect);
}

void SetViewportFromRect(GfxDevice& device, const Rectf& rect)
{
    PixelRect viewport;
    viewport.x = RoundOrigin(rect.x);
    viewport.y = RoundOrigin(rect.y);
    // The size is rounded by itself, so it does not depend on the position: width 10.6 gives 11
    // wherever x lies. The cap keeps the conversion to signed in range.
    viewport.width = int32_t(std::min<uint32_t>(SaturatingTruncateUnsigned(rect.width + 0.5f), INT32_MAX));
    viewport.height = int32_t(std::min<uint32_t>(SaturatingTruncateUnsigned(rect.height + 0.5f), INT32_MAX));
    FlipRectForDevice(device, viewport);
    device.SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

// Width and height must not be zero, as both are divisors. For x 100 and width 200, the scale is
// 0.01 and the offset -2, so 100 maps to -1 and 300 to 1. View z 1 maps to -1 and -100 to 1.
Matrix4x4f MakeOrthoMatrixFromRect(const Rectf& rect)
{
    Matrix4x4f m;
    m[0] = 2.0f / rect.width;
    m[5] = 2.0f / rect.height;
    m[10] = -2.0f / 101.0f;
    m[12] = -(2.0f * rect.x + rect.width) / rect.width;
    m[13] = -(2.0f * rect.y + rect.height) / rect.height;
    m[14] = -99.0f / 101.0f;
    m[15] = 1.0f;
    return m;
}

void ApplyHalfTexelOffset(const GfxDevice& device, bool flip, Matrix4x4f& inOutProjection)
{
    if (!device.UsesHalfTexelOffset())
        return;
    // Scaling by the projection's own x and y factors makes the shift half a unit of its input
    // space, which is half a pixel for a pixel matrix. The y direction reverses between render
    // texture and back buffer, and again with flip.
    const float b = RenderTexture::GetActive() ? 0.5f : -0.5f;
    inOutProjection[12] -= 0.5f * inOutProjection[0];
    inOutProjection[13] -= (flip ? -b : b) * inOutProjection[5];
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip)
{
    Matrix4x4f projection = MakeOrthoMatrixFromRect(rect);
    ApplyHalfTexelOffset(device, flip, projection);
    device.SetProjectionMatrix(projection);
    if (setIdentityView)
    {
        Matrix4x4f identity;
        device.SetViewMatrix(identity.SetIdentity());
    }
}

void LoadFullScreenOrthoMatrix(GfxDevice& device, float nearPlane, float farPlane, bool noHalfTexelOffset)
{
    float dx = 0.0f;
    float dy = 0.0f;
    if (device.UsesHalfTexelOffset() && !noHalfTexelOffset)
    {
        int viewport[4];
        device.GetViewport(viewport);
        const bool textureActive = RenderTexture::GetActive() != nullptr;
        // The projection spans 0 to 1 over the viewport, so half a texel is 0.5 / 800 = 0.000625
        // at width 800. An empty viewport gets no shift instead of a division by zero.
        dx = viewport[2] != 0 ? 0.5f / float(viewport[2]) : 0.0f;
        dy = viewport[3] != 0 ? (textureActive ? 0.5f : -0.5f) / float(viewport[3]) : 0.0f;
    }
    Matrix4x4f projection;
    projection.SetOrtho(dx, dx + 1.0f, dy, dy + 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(projection);
    Matrix4x4f identity;
    device.SetViewMatrix(identity.SetIdentity());
}

bool CameraProject(const Vector3f& point, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const PixelRect& viewport, Vector3f& outPoint)
{
    const float cx = worldToClip[0] * point.x + worldToClip[4] * point.y + worldToClip[8] * point.z + worldToClip[12];
    const float cy = worldToClip[1] * point.x + worldToClip[5] * point.y + worldToClip[9] * point.z + worldToClip[13];
    const float cw = worldToClip[3] * point.x + worldToClip[7] * point.y + worldToClip[11] * point.z + worldToClip[15];
    if (std::fabs(cw) <= 1.0e-7f)
    {
        outPoint = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    // Maps -1..1 onto the viewport: x 100, width 200 and a ratio of 0.5 give 250. A point behind
    // the camera also succeeds, with a negative z, because the camera looks down its negative z
    // axis.
    outPoint.x = float(viewport.x) + (cx / cw + 1.0f) * float(viewport.width) * 0.5f;
    outPoint.y = float(viewport.y) + (cy / cw + 1.0f) * float(viewport.height) * 0.5f;
    const Vector3f forward = cameraToWorld.GetAxisZ();
    outPoint.z = -Dot(forward, point - cameraToWorld.GetPosition());
    return true;
}

bool CameraUnProject(const Vector3f& screenPoint, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const PixelRect& viewport, Vector3f& outPoint)
{
    const float nx = (screenPoint.x - float(viewport.x)) * 2.0f / float(viewport.width) - 1.0f;
    const float ny = (screenPoint.y - float(viewport.y)) * 2.0f / float(viewport.height) - 1.0f;
    // This depth only picks some point on the pixel's line; the last step moves it to the
    // requested distance.
    const float nz = 0.95f;
    const Matrix4x4f& m = clipToWorld;
    const float qx = m[0] * nx + m[4] * ny + m[8] * nz + m[12];
    const float qy = m[1] * nx + m[5] * ny + m[9] * nz + m[13];
    const float qz = m[2] * nx + m[6] * ny + m[10] * nz + m[14];
    const float qw = m[3] * nx + m[7] * ny + m[11] * nz + m[15];
    if (std::fabs(qw) <= 1.0e-7f)
    {
        outPoint = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    const Vector3f q(qx / qw, qy / qw, qz / qw);
    const Vector3f position = cameraToWorld.GetPosition();
    const Vector3f forward = cameraToWorld.GetAxisZ();
    const float g = -Dot(forward, q - position);
    if (std::fabs(g) < 1.0e-6f)
    {
        outPoint = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    // A last row of 0, 0, 0, 1 means no perspective divide. With g 50 and a requested z of 10,
    // perspective scales the offset from the camera by 0.2, while orthographic moves q 40 units
    // back along the axis, keeping its sideways position.
    const bool perspective = m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f;
    if (perspective)
        outPoint = position + (q - position) * (screenPoint.z / g);
    else
        outPoint = q + forward * (g - screenPoint.z);
    return true;
}

// A point is inside when -w <= x, y, z <= w, so each plane is the w row plus or minus one other
// row. Given projection times view, the planes are in world space.
void FrustumPlanesFromMatrix(const Matrix4x4f& matrix, Plane outPlanes[6])
{
    const Vector4f r0 = Row(matrix, 0);
    const Vector4f r1 = Row(matrix, 1);
    const Vector4f r2 = Row(matrix, 2);
    const Vector4f r3 = Row(matrix, 3);
    outPlanes[0] = NormalizedPlane(r3, r0, 1.0f);
    outPlanes[1] = NormalizedPlane(r3, r0, -1.0f);
    outPlanes[2] = NormalizedPlane(r3, r1, 1.0f);
    outPlanes[3] = NormalizedPlane(r3, r1, -1.0f);
    outPlanes[4] = NormalizedPlane(r3, r2, 1.0f);
    outPlanes[5] = NormalizedPlane(r3, r2, -1.0f);
}

void UpdateDeviceFrustumPlanes(GfxDevice& device)
{
    const Matrix4x4f viewProjection = device.GetProjectionMatrix() * device.GetViewMatrix();
    Plane planes[6];
    FrustumPlanesFromMatrix(viewProjection, planes);
    const int* indices = ClipPlaneIndices();
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    for (int i = 0; i < 6; ++i)
        if (indices[i] >= 0)
            values.SetVectorParam(indices[i], Vector4f(planes[i].m_Normal.x, planes[i].m_Normal.y,
                                                       planes[i].m_Normal.z, planes[i].m_Distance));
}

DeviceMVPMatricesState::DeviceMVPMatricesState(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

DeviceMVPMatricesState::~DeviceMVPMatricesState()
{
    // The view first: setting it resets the world matrix.
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    m_Device.SetProjectionMatrix(m_Projection);
    // Has to come last, because it reads the view and projection back from the device.
    UpdateDeviceFrustumPlanes(m_Device);
}

DeviceViewProjMatricesState::DeviceViewProjMatricesState(GfxDevice& device)
    : m_Device(device), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

// The world matrix is not saved, and setting the view resets it, so a caller that needs one must
// set it again afterwards.
DeviceViewProjMatricesState::~DeviceViewProjMatricesState()
{
    m_Device.SetViewMatrix(m_View);
    m_Device.SetProjectionMatrix(m_Projection);
    UpdateDeviceFrustumPlanes(m_Device);
}
