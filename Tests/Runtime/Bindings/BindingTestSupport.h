#pragma once
// One Mono runtime for the whole program (the runtime starts once per
// process): a global environment starts it over a scratch data folder whose
// "Managed" holds the engine fixture assembly (with the generated internal
// calls) and the binding tests' scripts, loaded through a MonoManager as the
// global settings would. The engine side has the core's classes, behaviours,
// the delayed-call manager and the stand-ins below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/object-forward.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Scene/Behaviour.h"
#include "Tests/Support/LogCapture.h"

class MonoManager;
class DelayedCallManager;
typedef struct _MonoString MonoString;

namespace binding_test
{
/// A script behaviour's engine side (class id 114) until the behaviour
/// class exists: its managed instance is whatever a test binds to it.
class ScriptBehaviourStandIn : public Behaviour
{
    VORNA_OBJECT_CLASS(MonoBehaviour, 114)
public:
    explicit ScriptBehaviourStandIn(int label) : Behaviour(label) {}
    /// What the scriptable-object test asks.
    bool scriptableObject = false;
    /// The full class name a test gives its script.
    std::string scriptClassName;

protected:
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

/// Behaviours of the classes the shortcuts and the destruction tests use.
template <int ClassId>
class BehaviourStandIn : public Behaviour
{
public:
    static constexpr int kClassId = ClassId;
    explicit BehaviourStandIn(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

protected:
    void AddToManager() override {}
    void RemoveFromManager() override {}
};
using CameraStandIn = BehaviourStandIn<20>;
using LightStandIn = BehaviourStandIn<108>;

class RendererStandIn : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Renderer, 25)
public:
    explicit RendererStandIn(int label) : Vorna::Component(label) {}
};
class MeshRendererStandIn : public RendererStandIn
{
    VORNA_OBJECT_CLASS(MeshRenderer, 23)
public:
    explicit MeshRendererStandIn(int label) : RendererStandIn(label) {}
};

/// An animation clip for the clip lookup (class id 74).
class ClipStandIn : public EditorExtension
{
    VORNA_OBJECT_CLASS(AnimationClip, 74)
public:
    explicit ClipStandIn(int label) : EditorExtension(label) {}
};

/// The engine class behind BindingFixtures.Probe's constructor (under the
/// id of Mesh, 43): it records the order of its set-up steps.
class CreationProbe : public EditorExtension
{
    VORNA_OBJECT_CLASS(Mesh, 43)
public:
    explicit CreationProbe(int label) : EditorExtension(label) {}
    void Reset() override;
    void FinishLoad(int mode) override;
    std::vector<std::string> steps;
};

MonoManager& Manager();
const std::string& DataFolder();

MonoClass* EngineClass(const char* name);
/// A class of the binding scripts' assembly.
MonoClass* ScriptClass(const char* namespaceName, const char* name);
/// A static method of BindingFixtures.Calls, run on this thread; a managed
/// exception fails the test.
/// Runs the static method of that name and argument count of a fixture class
/// of the binding scripts; a missing method or a raised exception fails the test.
MonoObject* CallStatic(const char* namespaceName, const char* className, const char* method,
                       std::initializer_list<void*> arguments = {});
MonoObject* Call(const char* method, std::initializer_list<void*> arguments = {});
std::string ToUTF8(MonoObject* text);
MonoString* NewString(const char* text);
/// A managed string from UTF-16 units (embedded NULs kept).
MonoString* NewStringFromUnits(const std::u16string& units);
MonoObject* SystemType(const char* scriptTypeName);

/// Managed bool arguments, by address.
inline uint8_t g_ManagedFalse = 0;
inline uint8_t g_ManagedTrue = 1;

/// Unboxes a managed bool or int result.
bool AsBool(MonoObject* boxed);
int AsInt(MonoObject* boxed);

/// The clock of the delayed-call manager; tests move it by hand.
void SetClock(double seconds);
double Clock();

/// A fresh object world per test: every object a test made is destroyed at
/// its end, the clock is back at 0, and the delayed-call manager is new.
class BindingTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// An active game object with a transform.
    static Vorna::GameObject& MakeGameObject(const char* name, bool active = true);
    template <class T>
    static T& Attach(Vorna::GameObject& gameObject)
    {
        T* component = NewObject<T>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*component);
        component->Reset();
        gameObject.AttachComponent(*component);
        component->FinishLoad(kFinishLoadMadeAtRunTime);
        return *component;
    }
    template <class T>
    static T& MakeObject()
    {
        T* object = NewObject<T>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*object);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return *object;
    }
    static void Parent(Vorna::GameObject& child, Vorna::GameObject& father);
    /// Binds a new managed object of the script class as the behaviour's
    /// instance; returns it.
    static MonoObject* BindScriptInstance(Object& behaviour, const char* className);
    /// A wrapper of the engine class that no object is bound to, naming the id.
    static MonoObject* UnboundWrapper(const char* className, int32_t instanceId);
    /// The object's wrapper (made on first use).
    static MonoObject* Wrap(Object& object);
    static bool IsAlive(int32_t instanceId);
    static DelayedCallManager& Calls();
    /// One delayed-call pass of the update phase at the clock's time.
    static void RunDelayedCalls(double atSeconds);

private:
    std::vector<int32_t> m_Before;
};
}  // namespace binding_test
