#pragma once
// Descriptors: what the kit builds its objects from, and what it saves them
// back into. isValid() is the kit's validity test; creation refuses a
// descriptor that fails it.
#include <cstdint>
#include <vector>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsMeshes.h"
#include "Kits/Physics/PhysicsTypes.h"
#include "Kits/Physics/PhysicsWheel.h"

struct PhysicsSceneDesc
{
    PhysicsVec3 gravity;
    float maxTimestep = PhysicsKit::kDefaultMaxTimeStep;
    uint32_t maxIterations = PhysicsKit::kDefaultMaxIterations;
    uint32_t timeStepMethod = PhysicsKit::kTimeStepFixed;

    bool isValid() const;
};

struct PhysicsMaterialDesc
{
    float dynamicFriction = 0;
    float staticFriction = 0;
    float restitution = 0;
    /// Friction along the anisotropy direction (with kMaterialAnisotropic).
    float dynamicFrictionV = 0;
    float staticFrictionV = 0;
    /// In the shape's frame.
    PhysicsVec3 dirOfAnisotropy{1, 0, 0};
    uint32_t flags = 0;
    uint32_t frictionCombineMode = PhysicsKit::kCombineAverage;
    uint32_t restitutionCombineMode = PhysicsKit::kCombineAverage;

    /// Frictions finite and not negative, restitution in 0..1, known modes.
    bool isValid() const;
};

/// One shape of an actor. The sizes that matter are those of `type`.
struct PhysicsShapeDesc
{
    uint32_t type = PhysicsKit::kShapeBox;
    PhysicsPose localPose;
    uint32_t shapeFlags = 0;
    /// Collision group, 0 to 31.
    uint32_t group = 0;
    uint32_t materialIndex = PhysicsKit::kDefaultMaterialIndex;
    /// Weight of the shape in updateMassFromShapes().
    float density = 1;
    void* userData = nullptr;

    PhysicsVec3 dimensions{1, 1, 1}; // box: half-sizes
    float radius = 1;                // sphere, capsule
    float height = 1;                // capsule: between the cap centres, along local Y
    PhysicsConvexMesh convexMesh;
    PhysicsTriangleMesh triangleMesh;
    uint32_t meshFlags = 0; // triangle mesh: kMeshSmoothSphereCollisions; capsule: kCapsuleSweptShape
    PhysicsHeightField heightField;
    float heightScale = 1; // height field: metres per sample unit
    float rowScale = 1;    // metres between rows (along X)
    float columnScale = 1; // metres between columns (along Z)
    /// Height field: accepted and kept; Bullet's field has no per-sample
    /// materials or holes.
    uint32_t materialIndexHighBits = 0;
    uint32_t holeMaterial = 0;
    PhysicsWheelDesc wheel; // wheel: radius above, the rest here

    /// Refuses negative or non-finite sizes and poses, a group of 32 or more,
    /// material index 0xFFFF, a missing or released mesh.
    bool isValid() const;
};

struct PhysicsBodyDesc
{
    /// The frame of the centre of mass and principal axes in the actor's frame.
    PhysicsPose massLocalPose;
    /// Principal moments; all zero: computed from the shapes.
    PhysicsVec3 massSpaceInertia;
    /// 0 with the actor's density > 0: computed from the shapes.
    float mass = 0;
    PhysicsVec3 linearVelocity;
    PhysicsVec3 angularVelocity;
    float wakeUpCounter = PhysicsKit::kDefaultWakeCounter;
    float linearDamping = 0;
    float angularDamping = PhysicsKit::kDefaultAngularDamping;
    /// kUseSceneValue: the SDK parameters apply.
    float maxAngularVelocity = PhysicsKit::kUseSceneValue;
    float sleepLinearVelocity = PhysicsKit::kUseSceneValue;
    float sleepAngularVelocity = PhysicsKit::kUseSceneValue;
    uint32_t solverIterationCount = PhysicsKit::kDefaultSolverIterationCount;
    uint32_t flags = 0;

    bool isValid() const;
};

struct PhysicsActorDesc
{
    /// Null: a static actor.
    const PhysicsBodyDesc* body = nullptr;
    PhysicsPose globalPose;
    float density = 0;
    /// Contact-report group (see PhysicsScene::setActorGroupPairFlags).
    uint16_t group = 0;
    void* userData = nullptr;
    std::vector<PhysicsShapeDesc> shapes;

    bool isValid() const;
};
