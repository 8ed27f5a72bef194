#pragma once
// The engine's maker of primitive game objects behind
// GameObject.CreatePrimitive: a game object named after the shape with a
// MeshFilter holding the built-in mesh, the collider that suits the shape and
// a MeshRenderer drawing with the default diffuse material. It lives here,
// above meshes, shaders and colliders; the bindings only know its interface.
#include "Runtime/Bindings/PrimitiveFactory.h"

/// The primitive of the type (0 to 5), or null for any other type.
Vorna::GameObject* CreateEnginePrimitive(PrimitiveType type);

/// Installs the engine's maker as the bindings' primitive factory (player
/// start-up); null from GetPrimitiveFactory until then.
void InstallEnginePrimitiveFactory();
