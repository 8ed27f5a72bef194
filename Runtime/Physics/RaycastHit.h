#pragma once
// The engine's ray hit, in the field order of the managed RaycastHit: the
// bindings fill the managed record from it field by field.
#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider;

struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    uint32_t faceID = 0;  // the hit triangle as the kit reports it; 0 for primitives
    float distance = 0;
    Vector2f uv;          // barycentric coordinates of the hit in that triangle
    Collider* collider = nullptr;
};
