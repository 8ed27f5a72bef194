#pragma once
// The maker of primitive game objects (sphere, capsule, cylinder, cube,
// plane, quad: types 0 to 5) behind GameObject.CreatePrimitive. Meshes,
// colliders and the default material live above the bindings, so the layer
// that has them installs the factory at start-up; until then, and for every
// other type, no primitive is made.
namespace Vorna
{
class GameObject;
}

enum PrimitiveType : int
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4,
    kPrimitiveQuad = 5,
    kPrimitiveTypeCount = 6,
};

class PrimitiveFactory
{
public:
    virtual ~PrimitiveFactory() = default;
    /// A new game object of the type (one of 0 to 5), or null.
    virtual Vorna::GameObject* CreatePrimitive(PrimitiveType type) = 0;
};

/// Null removes the factory. Main thread, at start-up.
void InstallPrimitiveFactory(PrimitiveFactory* factory);
PrimitiveFactory* GetPrimitiveFactory();
