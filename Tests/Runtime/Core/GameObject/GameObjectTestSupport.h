#pragma once
// A fresh object model with message ids, an empty dispatch table and the
// game-object lists, plus recording test components under the ids of listed
// component classes (so that derivation and the awake buckets are the real
// ones).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/GameObjectManager.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

/// What the recording components saw, in order: "<name>:<event>".
inline std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

/// A component that records FinishLoad, Deactivate and WillDestroyComponent
/// under its label, and may run a hook from FinishLoad.
template <int ClassId>
class RecordingComponent : public Vorna::Component
{
public:
    static constexpr int kClassId = ClassId;
    static inline const char* kClassName = nullptr;  // set from the class list
    explicit RecordingComponent(int label) : Component(label) {}
    int GetClassIdVirtual() const override { return ClassId; }

    void FinishLoad(int mode) override
    {
        Component::FinishLoad(mode);
        Journal().push_back(label + ":load" + std::to_string(mode));
        if (onFinishLoad)
            onFinishLoad(*this, mode);
    }
    void Deactivate(int mode) override { Journal().push_back(label + ":deactivate" + std::to_string(mode)); }
    void WillDestroyComponent() override { Journal().push_back(label + ":willDestroy"); }
    uint32_t GetSupportedMessages() override { return supported; }
    void SupportedMessagesDidChange(uint32_t mask) override { seenMasks.push_back(mask); }

    std::string label;
    uint32_t supported = 0;
    std::vector<uint32_t> seenMasks;
    void (*onFinishLoad)(RecordingComponent&, int) = nullptr;
};

using TestRigidbody = RecordingComponent<54>;        // bucket 2
using TestBoxCollider = RecordingComponent<65>;      // Collider → Component, bucket 3
using TestSphereCollider = RecordingComponent<135>;  // Collider → Component
using TestMeshFilter = RecordingComponent<33>;       // Component
using TestAnimator = RecordingComponent<95>;         // Behaviour → Component, bucket 4
using TestScript = RecordingComponent<114>;          // MonoBehaviour, bucket 6

class GameObjectTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        Journal().clear();
    }
    void TearDown() override
    {
        ObjectModelTest::TearDown();
        ReleaseMessageHandler();
        Journal().clear();
    }

    /// A registered game object with a transform, active unless told otherwise.
    static Vorna::GameObject* MakeGameObject(const char* name, bool active = true)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        Transform* transform = NewObject<Transform>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*transform);
        gameObject->AttachComponent(*transform);
        if (active)
            gameObject->Activate();
        return gameObject;
    }

    template <class T>
    static T* AddRecording(Vorna::GameObject& gameObject, const std::string& label)
    {
        T* component = NewObject<T>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*component);
        component->label = label;
        gameObject.AttachComponent(*component);
        return component;
    }

    static void Parent(Vorna::GameObject& child, Vorna::GameObject& father)
    {
        ASSERT_TRUE(child.GetTransform()->SetParent(father.GetTransform()));
    }
};
