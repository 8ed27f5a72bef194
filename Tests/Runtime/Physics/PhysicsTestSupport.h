#pragma once
// A small scene builder for the physics tests: a player without its start-up
// (the loop harness) with the physics library's classes and the module's
// own (registered through its initialiser), a recording component standing
// in for script behaviours, the physics manager in its slot, and the
// message tables as start-up builds them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Player/PlayerLoopHarness.h"

/// The tests' boxes are the engine's own.
using TestBoxCollider = BoxCollider;

/// Records the messages a script would get, and answers a chosen
/// supported-messages mask (stands in for a script behaviour).
class MessageRecorder : public Vorna::Component
{
    VORNA_STAND_IN_CLASS(Halo, 122)
public:
    explicit MessageRecorder(int label) : Component(label) {}
    uint32_t GetSupportedMessages() override { return m_Mask; }

    uint32_t m_Mask = 0;
    /// "OnTriggerEnter <other game object>", "OnCollisionEnter <other>",
    /// "OnDidVelocityChange x y z", "OnJointBreak <impulse>".
    std::vector<std::string> received;
    /// Runs after recording a trigger or collision message, with the other
    /// party's collider (a script's handler).
    std::function<void(const std::string& message, Collider* other)> onMessage;
};

/// What a test binary over a later module adds to the world (the terrain
/// tests): its classes, registered after the physics module's, and its
/// message handlers, registered with the physics ones.
struct PhysicsTestExtras
{
    void (*registerClasses)() = nullptr;
    void (*registerHandlers)() = nullptr;
    /// False leaves the module's own classes out, as the player's registry
    /// does (the capsule collider is one).
    bool withModuleClasses = true;
};
PhysicsTestExtras& GetPhysicsTestExtras();

class PhysicsWorldTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// An active (unless told otherwise) game object with a transform at
    /// the local pose, under parent when given.
    Vorna::GameObject* MakeObject(const std::string& name, Vector3f position = Vector3f(0, 0, 0),
                                  Quaternionf rotation = Quaternionf::Identity(), Vorna::GameObject* parent = nullptr,
                                  bool active = true);
    Rigidbody* AddBody(Vorna::GameObject& gameObject, float mass = 1.0f, bool useGravity = true,
                       int interpolate = 0, bool kinematic = false);
    TestBoxCollider* AddBox(Vorna::GameObject& gameObject, Vector3f size = Vector3f(1, 1, 1),
                            Vector3f center = Vector3f(0, 0, 0), bool trigger = false);
    MessageRecorder* AddRecorder(Vorna::GameObject& gameObject, uint32_t mask);

    /// The frame clock to frameTime, then the frame's fixed steps (the first
    /// one after restoring poses) and the interpolation, as the loop runs them.
    int StepTo(double frameTime);
    /// count fixed steps at the fixed timestep, nothing else.
    void FixedSteps(int count);

    TimeManager& Time() { return *m_Harness->Time(); }
    PhysicsManager& Manager() { return *m_Manager; }
    PhysicsScene Main() { return GetMainScene(); }

    /// A registered mesh of the positions and, per sub-mesh, its indices in
    /// that topology (0 triangles, 1 strip).
    Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<std::vector<int32_t>>& subMeshes,
                   int topology = 0);
    /// A mesh collider with that mesh, created the way code adds one.
    MeshCollider* AddMeshCollider(Vorna::GameObject& gameObject, Mesh* mesh, bool convex = false);

    /// Makes a fresh physics manager in slot 9 (destroying the old one).
    void MakeManager();

    std::unique_ptr<PlayerLoopHarness> m_Harness;
    bool m_OwnsDevice = false;
    PhysicsManager* m_Manager = nullptr;
};

std::string Describe(const Vector3f& v);
