#pragma once
// Every use of Box2D in this module goes through this header. The module was
// written against the 2.3 interface; Debian ships 2.4.1, which differs in
// these places we touch:
//   - bodies, fixtures and joints carry a struct of user data holding a
//     uintptr_t instead of a void*;
//   - a body's "active" flag is called "enabled";
//   - chains are one-sided and need ghost vertices: an open chain that
//     collides from both sides is one two-sided b2EdgeShape fixture per
//     segment, in point order;
//   - there is no rope joint: a distance joint with length and maxLength
//     the rope's length, minLength 0 and stiffness 0 holds the same;
//   - distance joints take a stiffness and damping, made from a frequency
//     and damping ratio by b2LinearStiffness (minLength 0, maxLength
//     FLT_MAX); without a frequency minLength = maxLength = length keeps
//     the distance rigid.
// Revolute and prismatic joints are unchanged.
// World settings, the callbacks, Step, the AABB query, ray casts, world
// manifolds and the polygon skin radius are the same in both.
#include <box2d/box2d.h>

#include <cstdint>

static_assert(b2_polygonRadius == 2.0f * b2_linearSlop, "the skin radius is two linear slops");

/// The skin radius of polygon, edge and chain shapes (0.01).
constexpr float kBox2DSkinRadius = b2_polygonRadius;

namespace Box2DBridge
{
inline void SetUserData(b2BodyDef& def, const void* data)
{
    def.userData.pointer = reinterpret_cast<uintptr_t>(data);
}
inline void SetUserData(b2FixtureDef& def, const void* data)
{
    def.userData.pointer = reinterpret_cast<uintptr_t>(data);
}
template <class T>
T* GetUserData(const b2Body* body)
{
    return reinterpret_cast<T*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}
template <class T>
T* GetUserData(const b2Fixture* fixture)
{
    return reinterpret_cast<T*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}
template <class T>
T* GetUserData(const b2Joint* joint)
{
    return reinterpret_cast<T*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}
inline void SetActive(b2BodyDef& def, bool active)
{
    def.enabled = active;
}
inline bool IsActive(const b2Body& body)
{
    return body.IsEnabled();
}
}  // namespace Box2DBridge
