#pragma once
// Character controllers: capsules that move by a displacement rather than by
// forces. A move runs three sweeps through the scene (up by the requested
// rise plus the step offset, sideways with sliding, then down), reports each
// shape it touches to the controller's hit report and answers which sides
// collided. Each controller keeps a kinematic actor with one capsule shape in
// its scene, so that bodies collide with it and triggers see it.
//
// Positions are the capsule's centre, in double precision. The capsule is
// upright along Y; "height" is the cylinder between the two cap centres.
//
// Main thread only: a move calls its hit report while it runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Kits/Physics/PhysicsTypes.h"

namespace PhysicsKit
{
/// Collision flags of a move.
constexpr uint32_t kControllerCollisionSides = 1;
constexpr uint32_t kControllerCollisionUp = 2;
constexpr uint32_t kControllerCollisionDown = 4;
/// Up axes; the kit's controllers stand along Y only.
constexpr uint32_t kControllerUpX = 0;
constexpr uint32_t kControllerUpY = 1;
constexpr uint32_t kControllerUpZ = 2;
/// How a controller meets other controllers (kept).
constexpr uint32_t kInteractionInclude = 0;
constexpr uint32_t kInteractionExclude = 1;
constexpr uint32_t kInteractionUseFilter = 2;
/// kClimbingConstrained: a touch higher than the step offset above the foot
/// is a wall whatever its slope. kClimbingEasy: the slope alone decides.
constexpr uint32_t kClimbingEasy = 0;
constexpr uint32_t kClimbingConstrained = 1;
/// What a hit report answers.
constexpr uint32_t kControllerActionNone = 0;
/// Gap kept between the skin and what the capsule touches after a sweep.
constexpr float kControllerContactGap = 0.001f;
/// Sideways sweeps of one move, at most.
constexpr uint32_t kControllerSlideIterations = 8;
} // namespace PhysicsKit

class PhysicsController;

struct PhysicsExtendedVec3
{
    double x = 0, y = 0, z = 0;
};

/// A shape touched during a move.
struct PhysicsControllerShapeHit
{
    PhysicsController* controller = nullptr;
    PhysicsShape shape;
    PhysicsExtendedVec3 worldPos;
    PhysicsVec3 worldNormal;
    /// The move's unit direction and length.
    PhysicsVec3 dir;
    float length = 0;
};

/// Another controller touched during a move.
struct PhysicsControllersHit
{
    PhysicsController* controller = nullptr;
    PhysicsController* other = nullptr;
};

/// Told of what a move touches, once per shape and move; answers one of
/// kControllerAction*.
class PhysicsControllerHitReport
{
public:
    virtual ~PhysicsControllerHitReport() = default;
    virtual uint32_t onShapeHit(const PhysicsControllerShapeHit& hit) = 0;
    virtual uint32_t onControllerHit(const PhysicsControllersHit& hit) = 0;
};

/// Memory for the controller manager and its controllers.
class PhysicsControllerAllocator
{
public:
    virtual ~PhysicsControllerAllocator() = default;
    virtual void* allocate(size_t size, const char* file, int line) = 0;
    virtual void* allocateDebug(size_t size, const char* file, int line, const char* className, uint32_t type) = 0;
    virtual void* allocate(size_t size) = 0;
    virtual void* allocate(size_t size, uint32_t type) = 0;
    virtual void* reallocate(void* block, size_t size) = 0;
    virtual void release(void* block) = 0;
    virtual void check(void* block) = 0;
};

struct PhysicsCapsuleControllerDesc
{
    PhysicsExtendedVec3 position;
    uint32_t upDirection = PhysicsKit::kControllerUpY;
    /// Cosine of the steepest walkable slope; 0: every slope is walkable.
    float slopeLimit = 0.707f;
    float skinWidth = 0.1f;
    float stepOffset = 0.5f;
    PhysicsControllerHitReport* callback = nullptr;
    uint32_t interactionFlag = PhysicsKit::kInteractionInclude;
    void* userData = nullptr;
    float radius = 0;
    float height = 0;
    uint32_t climbingMode = PhysicsKit::kClimbingEasy;

    /// Positive finite radius and height, a finite position, slope limit in
    /// 0..1, finite non-negative skin and step offset, up Y, known flags.
    bool isValid() const;
};

class PhysicsController
{
public:
    /// Moves by the displacement against the solid shapes whose group bit is
    /// in activeGroups. A displacement shorter than minDist does nothing and
    /// reports 0. sharpness in (0, 1] is accepted; the kit does not smooth.
    void move(const PhysicsVec3& displacement, uint32_t activeGroups, float minDist, uint32_t& outCollisionFlags,
              float sharpness = 1.0f);
    /// Teleports; false for a non-finite position.
    bool setPosition(const PhysicsExtendedVec3& position);
    const PhysicsExtendedVec3& getPosition() const { return m_Position; }
    PhysicsActor getActor() const { return m_Actor; }
    /// False (and no change) for a size that is not positive and finite.
    bool setRadius(float radius);
    bool setHeight(float height);
    float getRadius() const { return m_Radius; }
    float getHeight() const { return m_Height; }
    void setStepOffset(float offset);
    float getStepOffset() const { return m_StepOffset; }
    float getSlopeLimit() const { return m_SlopeLimit; }
    float getSkinWidth() const { return m_SkinWidth; }
    uint32_t getInteraction() const { return m_Interaction; }
    uint32_t getClimbingMode() const { return m_ClimbingMode; }
    /// Off: moves pass through everything (the actor still collides).
    void setCollision(bool enabled);
    bool getCollision() const { return m_Collision; }
    /// The scene's bounds are brought up to date before the next move.
    void reportSceneChanged();
    void* getUserData() const { return m_UserData; }
    void setUserData(void* userData) { m_UserData = userData; }

private:
    friend class PhysicsControllerManager;
    friend struct ControllerMove;
    PhysicsController() = default;
    ~PhysicsController() = default;

    class PhysicsControllerManager* m_Manager = nullptr;
    PhysicsScene m_Scene;
    PhysicsActor m_Actor;
    PhysicsShape m_Shape;
    PhysicsExtendedVec3 m_Position;
    PhysicsControllerHitReport* m_Callback = nullptr;
    void* m_UserData = nullptr;
    float m_Radius = 0, m_Height = 0;
    float m_SlopeLimit = 0, m_SkinWidth = 0, m_StepOffset = 0;
    uint32_t m_Interaction = 0, m_ClimbingMode = 0;
    bool m_Collision = true;
    bool m_SceneChanged = true;
};

class PhysicsControllerManager
{
public:
    /// Null for a null allocator.
    static PhysicsControllerManager* create(PhysicsControllerAllocator* allocator);
    /// Releases every controller, then the manager, through its allocator.
    static void release(PhysicsControllerManager* manager);

    /// Null (with the scene's error) for an invalid descriptor or a scene
    /// that is gone.
    PhysicsController* createController(PhysicsScene scene, const PhysicsCapsuleControllerDesc& desc);
    /// Releases the controller and its actor; a controller of another
    /// manager is left alone.
    void releaseController(PhysicsController& controller);
    void purgeControllers();
    uint32_t getNbControllers() const { return uint32_t(m_Controllers.size()); }
    PhysicsController* getController(uint32_t index) const
    {
        return index < m_Controllers.size() ? m_Controllers[index] : nullptr;
    }
    /// The controller whose actor this is; null for none.
    PhysicsController* findControllerOfActor(const PhysicsActor& actor) const;

private:
    explicit PhysicsControllerManager(PhysicsControllerAllocator* allocator) : m_Allocator(allocator) {}
    ~PhysicsControllerManager();
    PhysicsControllerAllocator* m_Allocator;
    std::vector<PhysicsController*> m_Controllers;
};
