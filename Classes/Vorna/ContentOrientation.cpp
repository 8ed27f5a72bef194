/*
 * Keeps one process-wide orientation code and turns vectors, attitudes and headings by a code
 * passed in. The turns never read the stored code, so one fetched value can serve several
 * readings.
 */
#include "Classes/Vorna/ContentOrientation.h"

#include <atomic>
#include <cmath>

namespace
{
std::atomic<int> s_ContentOrientation{1};

// Indexed by orientation code; slot 0 stands for every code without a turn.
constexpr float kHalfSqrt2 = 0.70710677f;
// Row 3 equals (0, 0, -0.707, 0.707), a turn of -90 degrees about z, and row 4 is +90, since
// negating all four parts leaves a rotation unchanged.
constexpr OrientedQuaternion kRotations[] = {
    {0.0f, 0.0f, 0.0f, 1.0f},  // portrait and unknown codes
    {0.0f, 0.0f, 0.0f, 1.0f},  // 1 portrait
    {0.0f, 0.0f, 1.0f, 0.0f},  // 2 portrait upside down
    {0.0f, 0.0f, kHalfSqrt2, -kHalfSqrt2},  // 3 landscape left
    {0.0f, 0.0f, -kHalfSqrt2, -kHalfSqrt2},  // 4 landscape right
};
}  // namespace

int VornaGetContentOrientation()
{
    return s_ContentOrientation.load(std::memory_order_relaxed);
}

void VornaSetContentOrientation(int orientation)
{
    s_ContentOrientation.store(orientation, std::memory_order_relaxed);
}

OrientedVector OrientVector(float x, float y, float z, int orientation)
{
    switch (orientation)
    {
        case 2: return {-x, -y, z};
        case 3: return {-y, x, z};
        case 4: return {y, -x, z};
        default: return {x, y, z};
    }
}

OrientedQuaternion ContentRotation(int orientation)
{
    // Codes outside 1 to 4 would index past the table, so 7 or -1 takes slot 0.
    return kRotations[orientation >= 1 && orientation <= 4 ? orientation : 0];
}

OrientedQuaternion OrientAttitude(const OrientedQuaternion& q, int orientation)
{
    const OrientedQuaternion r = ContentRotation(orientation);
    return {
        q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y,
        q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
        q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w,
        q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z,
    };
}

float OrientHeading(float headingDegrees, int orientation)
{
    float offset = 0.0f;
    switch (orientation)
    {
        case 2: offset = -180.0f; break;
        case 3: offset = -270.0f; break;
        case 4: offset = -90.0f; break;
        default: break;
    }
    // fmod keeps the sign of its first operand, so 360 goes in first: heading 30 with code 4 gives
    // 300, not -60.
    return std::fmod(headingDegrees + 360.0f + offset, 360.0f);
}
