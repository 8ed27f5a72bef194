#pragma once
// The objects behind the module interface's opaque kit-mesh and height-field
// pointers: one kit handle each, made and released only by the physics
// module.
#include "Kits/Physics/PhysicsMeshes.h"

class PhysicsKitMesh
{
public:
    /// One of the two is set, by the mesh's kind.
    PhysicsConvexMesh convex;
    PhysicsTriangleMesh triangle;
};

class PhysicsKitHeightField
{
public:
    PhysicsHeightField field;
};
