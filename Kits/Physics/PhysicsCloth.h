#pragma once
// Cloth: a sheet of particles simulated by position-based dynamics inside a
// scene. Its edges resist stretching, the opposite corners of neighbouring
// triangles resist bending, a closed cloth may hold a pressure, and it
// collides with the scene's shapes through Bullet queries. A cloth can be
// attached to shapes, torn along over-stretched edges (a torn vertex is
// split in two, its copy names it as parent, and the triangles that move to
// the copy are appended), held within a distance of animated targets, and
// falls asleep when it comes to rest.
//
// After each fetch the cloth writes its particles, normals, triangles and
// parent indices into the caller's receive buffers (PhysicsMeshData), with
// the counts it wrote. Its own data is its own: the caller's buffers are only
// written, never read back.
//
// Bullet's soft bodies are not used: they neither split vertices with parent
// indices nor write into caller buffers.
#include <cstdint>

#include "Kits/Physics/PhysicsClothConstants.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Kits/Physics/PhysicsTypes.h"

class PhysicsScene;

struct PhysicsClothMeshDesc
{
    uint32_t numVertices = 0;
    uint32_t numTriangles = 0;
    uint32_t pointStrideBytes = 12;
    uint32_t triangleStrideBytes = 12;
    const void* points = nullptr;
    /// Three indices per triangle: 16-bit with kClothMesh16BitIndices.
    const void* triangles = nullptr;
    /// kClothMesh16BitIndices, kClothMeshTearable.
    uint32_t flags = 0;
};

/// Where a cloth writes its results. Each buffer may be null; a count
/// pointer receives how many entries were written.
struct PhysicsMeshData
{
    void* verticesPosBegin = nullptr;
    void* verticesNormalBegin = nullptr;
    uint32_t verticesPosByteStride = 12;
    uint32_t verticesNormalByteStride = 12;
    /// Room in the vertex buffers: tearing never makes more vertices.
    uint32_t maxVertices = 0;
    uint32_t* numVerticesPtr = nullptr;

    void* indicesBegin = nullptr;
    uint32_t indicesByteStride = 4;
    /// Room in the index buffer: tearing never appends past it.
    uint32_t maxIndices = 0;
    uint32_t* numIndicesPtr = nullptr;

    /// For each vertex made by tearing, the vertex it was split from.
    void* parentIndicesBegin = nullptr;
    uint32_t parentIndicesByteStride = 4;
    uint32_t maxParentIndices = 0;
    uint32_t* numParentIndicesPtr = nullptr;

    /// kMeshData16BitIndices: indices and parent indices are 16-bit.
    uint32_t flags = 0;
};

class PhysicsClothMesh : public PhysicsHandle
{
public:
    uint32_t getNbVertices() const;
    uint32_t getNbTriangles() const;
    /// The cooking flags it was made with.
    uint32_t getFlags() const;
    /// Cloths that use the mesh.
    uint32_t getReferenceCount() const;
};

struct PhysicsClothDesc
{
    PhysicsClothMesh clothMesh;
    /// Where the mesh's vertices are placed.
    PhysicsPose globalPose;
    float thickness = PhysicsKit::kDefaultClothThickness;
    float selfCollisionThickness = PhysicsKit::kDefaultClothThickness;
    /// Mass per unit of area.
    float density = 1;
    float bendingStiffness = 1;
    float stretchingStiffness = 1;
    float dampingCoefficient = 0.5f;
    float friction = 0.5f;
    /// Pressure times the rest volume is the volume a pressurised cloth keeps.
    float pressure = 1;
    /// An edge longer than its rest length times this tears (tearable cloth).
    float tearFactor = PhysicsKit::kDefaultClothTearFactor;
    float collisionResponseCoefficient = 0.2f;
    float attachmentResponseCoefficient = 0.2f;
    float attachmentTearFactor = PhysicsKit::kDefaultClothTearFactor;
    float wakeUpCounter = PhysicsKit::kDefaultClothWakeCounter;
    /// Speed below which the cloth counts as resting.
    float sleepLinearVelocity = PhysicsKit::kDefaultClothSleepVelocity;
    PhysicsVec3 externalAcceleration;
    uint32_t solverIterations = PhysicsKit::kDefaultClothSolverIterations;
    /// PhysicsKit::kCloth* flags.
    uint32_t flags = PhysicsKit::kClothGravity;
    /// Collision group of the particles, 0 to 31.
    uint16_t collisionGroup = 0;
    PhysicsMeshData meshData;
    void* userData = nullptr;

    /// The setters take 0 for the stretching stiffness and the thickness
    /// (the engine's corrected values); a descriptor does not.
    /// A live cloth mesh, finite values, stiffnesses in (0, 1] (bending and
    /// damping in [0, 1]), positive thickness and density, tear factors above
    /// 1, at least one solver iteration and a group below 32.
    bool isValid() const;
};

class PhysicsCloth : public PhysicsHandle
{
public:
    PhysicsScene getScene() const;
    PhysicsClothMesh getClothMesh() const;
    void* getUserData() const;
    void setUserData(void* userData);

    void setFlags(uint32_t flags);
    uint32_t getFlags() const;
    void setBendingStiffness(float value);
    float getBendingStiffness() const;
    void setStretchingStiffness(float value);
    float getStretchingStiffness() const;
    void setDampingCoefficient(float value);
    float getDampingCoefficient() const;
    void setThickness(float value);
    float getThickness() const;
    void setSelfCollisionThickness(float value);
    float getSelfCollisionThickness() const;
    void setFriction(float value);
    float getFriction() const;
    float getDensity() const;
    void setPressure(float value);
    float getPressure() const;
    void setTearFactor(float value);
    float getTearFactor() const;
    void setCollisionResponseCoefficient(float value);
    float getCollisionResponseCoefficient() const;
    void setAttachmentResponseCoefficient(float value);
    float getAttachmentResponseCoefficient() const;
    void setAttachmentTearFactor(float value);
    float getAttachmentTearFactor() const;
    void setExternalAcceleration(const PhysicsVec3& acceleration);
    PhysicsVec3 getExternalAcceleration() const;
    void setGroup(uint16_t group);
    uint16_t getGroup() const;

    bool isSleeping() const;
    void putToSleep();
    void wakeUp(float wakeCounterValue = PhysicsKit::kDefaultClothWakeCounter);
    float getSleepLinearVelocity() const;

    /// Pins every particle inside the shape (within the thickness) to it.
    /// kClothAttachmentTwoway: the shape's body feels the cloth;
    /// kClothAttachmentTearable: an attachment pulled too far lets go.
    void attachToShape(const PhysicsShape& shape, uint32_t attachmentFlags);
    void detachFromShape(const PhysicsShape& shape);
    /// Particles held by attachments.
    uint32_t getNbAttachedParticles() const;

    /// The particles' positions (and, with a zero stride, nothing), one per
    /// particle; moving them clears their velocities.
    void setPositions(const void* buffer, uint32_t byteStride);
    void getPositions(void* buffer, uint32_t byteStride) const;
    /// The targets of the distance constraints, one per particle.
    void setConstrainPositions(const void* buffer, uint32_t byteStride);
    void setConstrainNormals(const void* buffer, uint32_t byteStride);
    /// One record per particle: float maxDistance, maxDistanceBias,
    /// collisionSphereRadius, collisionSphereDistance. A particle whose
    /// record has a negative maxDistance is left free.
    void setConstrainCoefficients(const void* buffer, uint32_t byteStride);

    uint32_t getNumberOfParticles() const;
    uint32_t getNumberOfTriangles() const;
    /// The current triangle list (after tearing), three indices each.
    void getTriangle(uint32_t index, uint32_t outIndices[3]) const;
    /// The vertex a torn particle was split from (itself for original ones).
    uint32_t getParentIndex(uint32_t particle) const;
    /// The cloth's enclosed volume (meaningful for a closed cloth).
    float getVolume() const;
};
