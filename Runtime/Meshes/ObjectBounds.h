#pragma once
// The bounds of a game object's visible geometry, whichever renderer, mesh
// filter or sprite renderer gives it: in world space for the renderer's
// script bounds, in local space for colliders and navigation obstacles that
// size themselves from the object when they are made.
#include "Runtime/Math/AABB.h"

namespace Vorna
{
class GameObject;
}

/// The usable renderer's world box, else the mesh filter's mesh or the
/// sprite renderer's sprite bounds moved to world space; false with a zero
/// box when there is none.
bool CalculateGameObjectWorldBounds(Vorna::GameObject& gameObject, AABB& out);
/// CalculateGameObjectWorldBounds with the answer dropped.
AABB GetGameObjectWorldBounds(Vorna::GameObject& gameObject);
/// The usable renderer's box in the object's local space, else the mesh
/// filter's mesh box; false with a zero box when there is none.
bool GetGameObjectLocalBounds(Vorna::GameObject& gameObject, AABB& out);
