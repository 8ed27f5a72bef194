#pragma once
// PhysicsShape: one collision shape of an actor.
#include <cstdint>

#include "Kits/Physics/PhysicsMeshes.h"
#include "Kits/Physics/PhysicsTypes.h"

class PhysicsActor;
class PhysicsShape;

struct PhysicsRaycastHit;

class PhysicsShape : public PhysicsHandle
{
public:
    PhysicsActor getActor() const;
    uint32_t getType() const;
    void* getUserData() const;
    void setUserData(void* userData);

    /// 0 to 31.
    void setGroup(uint32_t group);
    uint32_t getGroup() const;
    void setFlag(uint32_t flag, bool value);
    bool getFlag(uint32_t flag) const;
    uint32_t getFlags() const;

    /// In the actor's frame.
    void setLocalPose(const PhysicsPose& pose);
    PhysicsPose getLocalPose() const;
    /// Moves the shape within its actor so that it lands at this world pose.
    void setGlobalPose(const PhysicsPose& pose);
    PhysicsPose getGlobalPose() const;
    PhysicsBounds getWorldBounds() const;

    void setMaterial(uint16_t materialIndex);
    uint16_t getMaterial() const;

    /// Box half-sizes.
    void setDimensions(const PhysicsVec3& halfSizes);
    PhysicsVec3 getDimensions() const;
    /// Sphere and capsule.
    void setRadius(float radius);
    float getRadius() const;
    /// Capsule: between the two cap centres.
    void setHeight(float height);
    float getHeight() const;
    PhysicsConvexMesh getConvexMesh() const;
    PhysicsTriangleMesh getTriangleMesh() const;
    uint32_t getMeshFlags() const;

    /// This shape alone: the first or the closest hit within maxDist.
    bool raycast(const PhysicsRay& ray, float maxDist, uint32_t hintFlags, PhysicsRaycastHit& outHit,
                 bool firstHit) const;
    /// Exact test of the shape against a world sphere.
    bool checkOverlapSphere(const PhysicsSphere& sphere) const;
};

struct PhysicsRaycastHit
{
    PhysicsShape shape;
    PhysicsVec3 worldImpact;
    PhysicsVec3 worldNormal;
    /// The hit triangle of a mesh or height field; 0 for other shapes.
    uint32_t faceID = 0;
    float distance = 0;
    /// Barycentric coordinates of the impact in the hit triangle:
    /// impact = (1 - u - v) p0 + u p1 + v p2; 0 for other shapes.
    float u = 0, v = 0;
    /// The hint flags that were filled.
    uint32_t flags = 0;
};
