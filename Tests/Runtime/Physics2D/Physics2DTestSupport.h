#pragma once
// A small 2D scene builder: a player without its start-up (the loop
// harness) with the 2D library's classes and the module's own (the circle
// and box colliders, registered through the module's list), the settings in
// slot 16, the message tables as start-up builds them, and a recording
// component standing in for script behaviours.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Player/PlayerLoopHarness.h"

/// Records the 2D messages a script would get (stands in for a script
/// behaviour): "<message> <other game object>", and for collisions the
/// record as the receiver would see it.
class Recorder2D : public Vorna::Component
{
    VORNA_STAND_IN_CLASS(Halo, 122)
public:
    struct SeenCollision
    {
        std::string message;
        Collider2D* collider = nullptr;       // the other party
        Collider2D* ownCollider = nullptr;    // each contact's otherCollider
        Vector2f normal;                      // towards the receiver
        Vector2f relativeVelocity;            // the receiver's minus the other's
        int contactCount = 0;
    };

    explicit Recorder2D(int label) : Component(label) {}
    std::vector<std::string> received;
    std::vector<SeenCollision> collisions;
    /// Runs after recording, with the message name.
    std::function<void(const std::string&)> onMessage;
};

class Physics2DWorldTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Vorna::GameObject* MakeObject(const std::string& name, Vector3f position = Vector3f(0, 0, 0),
                                  Quaternionf rotation = Quaternionf::Identity(), Vorna::GameObject* parent = nullptr,
                                  bool active = true);
    Rigidbody2D* AddBody(Vorna::GameObject& gameObject, const std::function<void(Rigidbody2D&)>& setUp = {});
    BoxCollider2D* AddBox(Vorna::GameObject& gameObject, Vector2f size = Vector2f(1, 1),
                          Vector2f center = Vector2f(0, 0), bool trigger = false);
    CircleCollider2D* AddCircle(Vorna::GameObject& gameObject, float radius = 0.5f,
                                Vector2f center = Vector2f(0, 0));
    Recorder2D* AddRecorder(Vorna::GameObject& gameObject);
    PhysicsMaterial2D* MakeMaterial(float friction, float bounciness);

    /// count world steps through the module interface.
    void Steps(int count);

    TimeManager& Time() { return *m_Harness->Time(); }
    Physics2DSettings& Settings() { return *m_Settings; }
    Physics2DManager& Manager() { return *GetPhysics2DManager(); }
    b2World& World() { return *GetPhysics2DWorld(); }

    std::unique_ptr<PlayerLoopHarness> m_Harness;
    bool m_OwnsDevice = false;
    Physics2DSettings* m_Settings = nullptr;
};

/// The name of a component's game object ("?" without one).
std::string NameOf(Object* object);
