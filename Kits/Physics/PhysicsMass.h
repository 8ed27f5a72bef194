#pragma once
// Mass properties of shapes and of their union, in double precision.
#include <vector>

struct ShapeCore;

struct PhysicsMassProperties
{
    double mass = 0;
    double center[3] = {0, 0, 0};
    /// About the centre, in the actor's frame.
    double inertia[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

/// Volume-weighted properties of one solid shape at its own density, in the
/// actor's frame; false for shapes without a volume (meshes, height fields).
bool ComputeShapeMass(const ShapeCore& shape, PhysicsMassProperties& out);
/// The union of several bodies' properties.
PhysicsMassProperties CombineMass(const std::vector<PhysicsMassProperties>& parts);
