#pragma once
// The records behind cloth and cloth-mesh handles. Only the kit's cloth
// sources include this header.
#include <array>
#include <vector>

#include "Kits/Physics/PhysicsCloth.h"
#include "Kits/Physics/PhysicsInternal.h"

struct ClothMeshCore
{
    PhysicsHandle handle;
    std::vector<btVector3> vertices;
    std::vector<uint32_t> triangles; // three per triangle
    uint32_t flags = 0;
    uint32_t references = 0;
};

/// A distance constraint between two particles (an edge, or the two far
/// corners of neighbouring triangles for bending).
struct ClothLink
{
    uint32_t a = 0, b = 0;
    float rest = 0;
};

struct ClothAttachment
{
    PhysicsHandle shape;
    uint32_t particle = 0;
    btVector3 local; // in the shape's frame
    uint32_t flags = 0;
};

struct ClothCore
{
    PhysicsHandle handle;
    SceneCore* scene = nullptr;
    ClothMeshCore* mesh = nullptr;
    void* userData = nullptr;

    // Settings
    uint32_t flags = 0;
    uint16_t group = 0;
    float thickness = 0, selfCollisionThickness = 0, density = 1;
    float bendingStiffness = 1, stretchingStiffness = 1, damping = 0;
    float friction = 0, pressure = 1, tearFactor = 1.5f;
    float collisionResponse = 0, attachmentResponse = 0, attachmentTearFactor = 1.5f;
    float sleepVelocity = 0, wakeCounterReset = 0;
    uint32_t solverIterations = 1;
    btVector3 externalAcceleration{0, 0, 0};
    PhysicsMeshData meshData;

    // Particles
    std::vector<btVector3> positions, predicted, velocities, rest;
    std::vector<float> inverseMass;
    std::vector<uint32_t> parents;
    std::vector<uint8_t> touching; // collided in the last step
    std::vector<uint32_t> triangles;
    std::vector<ClothLink> edges, bends;
    float restVolume = 0;
    float meanEdgeLength = 0;
    uint32_t originalParticles = 0;

    std::vector<ClothAttachment> attachments;
    std::vector<uint8_t> attached; // per particle: held by an attachment

    // Targets (skinned cloth): empty until given
    std::vector<btVector3> constrainPositions, constrainNormals;
    std::vector<std::array<float, 4>> coefficients;

    bool sleeping = false;
    float wakeCounter = 0;
    /// Something changed that the receive buffers must show at the next fetch.
    bool dirty = true;

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
};

struct ClothTables
{
    SlotTable<ClothCore> cloths;
    SlotTable<ClothMeshCore> meshes;
};

ClothCore* ResolveCloth(const PhysicsHandle& handle, const char* function);
ClothMeshCore* ResolveClothMesh(const PhysicsHandle& handle, const char* function);

// --- The solver (PhysicsClothSolver.cpp) ---
/// Edges, bending links, masses, rest volume from the current triangles.
void BuildClothTopology(ClothCore& cloth);
void StepCloth(ClothCore& cloth, float seconds);
void WriteClothBuffers(ClothCore& cloth);
/// The particles inside the shape (within the thickness).
void AttachClothToShape(ClothCore& cloth, ShapeCore& shape, uint32_t flags);
float ClothVolume(const ClothCore& cloth);
