#pragma once
// The kit's own records at its boundary: no engine type crosses it.
#include <cstdint>

struct PhysicsVec3
{
    float x = 0, y = 0, z = 0;
};

/// A unit quaternion (x, y, z imaginary, w real).
struct PhysicsQuat
{
    float x = 0, y = 0, z = 0, w = 1;
};

struct PhysicsPose
{
    PhysicsVec3 position;
    PhysicsQuat rotation;
};

struct PhysicsBounds
{
    PhysicsVec3 min, max;
};

/// The direction is expected to be of unit length.
struct PhysicsRay
{
    PhysicsVec3 origin, direction;
};

struct PhysicsSphere
{
    PhysicsVec3 center;
    float radius = 0;
};

/// Row-major 3 x 3 matrix (inertia tensors).
struct PhysicsMat33
{
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

struct PhysicsSDKCore;

/// The common part of every kit handle: the SDK it belongs to, a slot and the
/// slot's generation. A handle of a released object no longer resolves; a
/// call through it logs an error through the SDK's output stream and does
/// nothing. A default handle is null. The SDK must outlive its handles.
struct PhysicsHandle
{
    PhysicsSDKCore* core = nullptr;
    uint32_t slot = 0;
    uint32_t generation = 0;

    bool isNull() const { return core == nullptr; }
    friend bool operator==(const PhysicsHandle& a, const PhysicsHandle& b)
    {
        return a.core == b.core && a.slot == b.slot && a.generation == b.generation;
    }
};
