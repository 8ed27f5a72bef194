#pragma once
// A fresh object model for the scene tests: the core classes, creatable test
// components under the ids of listed component classes (so that derivation
// and the rule tables are the real ones), a few classes this build does not
// list yet registered under free ids, test script assets, and a scripting
// bridge double with script classes and their required types.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/GameObjectManager.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourListNode.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

/// What the test components saw, in order: "<game object>.<class>:<event>".
std::vector<std::string>& SceneJournal();

/// A component that records its life: load<mode>, deactivate<mode>,
/// willDestroy and deleted. Hooks let a test act from inside a notice.
class SceneTestComponent : public Vorna::Component
{
public:
    explicit SceneTestComponent(int label) : Component(label) {}
    ~SceneTestComponent() override;

    void FinishLoad(int mode) override;
    void Deactivate(int mode) override;
    void WillDestroyComponent() override;

    std::string Label() const;

    void (*onLoad)(SceneTestComponent&, int mode) = nullptr;
    void (*onDeactivate)(SceneTestComponent&) = nullptr;
    void (*onWillDestroy)(SceneTestComponent&) = nullptr;

private:
    std::string m_Label;  // kept for the destructor, when the game object may be gone
};

template <int ClassId>
class SceneComponent : public SceneTestComponent
{
public:
    static constexpr int kClassId = ClassId;
    explicit SceneComponent(int label) : SceneTestComponent(label) {}
    int GetClassIdVirtual() const override { return ClassId; }
};

/// A script behaviour (class id 114) with its script and being-destroyed flag.
class TestBehaviour : public SceneTestComponent
{
public:
    static constexpr int kClassId = 114;
    explicit TestBehaviour(int label) : SceneTestComponent(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
    void WillDestroyComponent() override
    {
        beingDestroyed = true;
        SceneTestComponent::WillDestroyComponent();
    }

    Object* script = nullptr;
    bool beingDestroyed = false;
    bool hasInstance = true;
};

/// A camera (class id 20): a behaviour that takes part nowhere.
class TestCamera : public Behaviour
{
public:
    static constexpr int kClassId = 20;
    explicit TestCamera(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

protected:
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

/// A behaviour in the update manager (under the id of Animation, 111) that
/// records its updates and may act from one.
class TestUpdater : public Behaviour
{
public:
    static constexpr int kClassId = 111;
    explicit TestUpdater(int label) : Behaviour(label), m_Node(this) {}
    int GetClassIdVirtual() const override { return kClassId; }
    void Update() override;

    std::string name;
    void (*onUpdate)(TestUpdater&) = nullptr;
    int executionOrder = 0;

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    BehaviourListNode m_Node;
};

/// A managed class of the bridge double.
struct ScriptingClass
{
    std::string name;
    std::string nameSpace;
    ScriptingClass* base = nullptr;
    std::vector<ScriptingClass*> required;
};

/// A script asset (class id 115).
class TestScript : public NamedObject
{
public:
    static constexpr int kClassId = 115;
    explicit TestScript(int label) : NamedObject(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

    ScriptingClass* klass = nullptr;
    int status = 0;
    bool editorScript = false;
};

/// Classes that this build's list lacks, registered under free ids by the
/// fixture so that the rules naming them can be shown.
enum ExtraClassId : int
{
    kTextMeshClassId = 160,            // Component
    kAudioLowPassFilterClassId = 161,  // Behaviour
    kConstantForceClassId = 162,       // Component
    kBoxCollider2DClassId = 163,       // Collider2D
    kHingeJointClassId = 164,          // Joint
};

/// The bridge double: script classes, scripts and the engine classes as
/// managed classes of the "VornaEngine" namespace.
class FakeScripting : public ScriptingBridge
{
public:
    /// A managed class; nameSpace "" for the user's scripts.
    ScriptingClass* MakeClass(const std::string& name, ScriptingClass* base = nullptr,
                              const std::string& nameSpace = "");
    /// A registered script asset named after its class.
    TestScript* MakeScript(ScriptingClass* klass, int status = 0);
    /// The managed class of an engine class id (created on first use).
    ScriptingClass* EngineClass(int classId);

    Object* FindRuntimeScriptByClassName(const char* className) override;
    Object* FindScriptForClass(ScriptingClass* klass) override;
    ScriptingClass* GetScriptClass(Object& script) override;
    int GetScriptTypeStatus(Object& script) override;
    bool IsEditorScript(Object& script) override;
    void GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& outTypes) override;
    bool IsSubclassOf(ScriptingClass* klass, ScriptingClass* base) override;
    const char* GetClassName(ScriptingClass* klass) override;
    const char* GetClassNamespace(ScriptingClass* klass) override;
    ScriptingClass* GetEngineClass(int classId) override { return EngineClass(classId); }
    Object* GetBehaviourScript(Vorna::Component& behaviour) override;
    void SetBehaviourScript(Vorna::Component& behaviour, Object* script) override;
    bool IsBehaviourBeingDestroyed(Vorna::Component& behaviour) override;
    ScriptingClass* GetBehaviourInstanceClass(Vorna::Component& behaviour) override;
    std::string GetScriptFullClassName(Vorna::Component& behaviour) override;
    void OnGameObjectDestroyed(Vorna::GameObject& gameObject) override
    {
        if (onGameObjectDestroyed)
            onGameObjectDestroyed(gameObject);
    }

    /// Run by SetBehaviourScript after it stored the script.
    void (*onSetScript)(TestBehaviour&) = nullptr;
    /// Run when a game object of a destroyed hierarchy is announced.
    void (*onGameObjectDestroyed)(Vorna::GameObject&) = nullptr;
    int requiredTypeQueries = 0;

private:
    std::vector<std::unique_ptr<ScriptingClass>> m_Classes;
    std::vector<int32_t> m_Scripts;  // instance ids, in creation order
    std::map<int, ScriptingClass*> m_EngineClasses;
};

/// Records every log entry (text, line, context id) while it lives.
class SceneLogRecorder
{
public:
    struct Entry
    {
        std::string message;
        int line;
        int context;
        bool operator==(const Entry&) const = default;
    };
    SceneLogRecorder()
    {
        s_Entries.clear();
        SetLogRewriteHook(&Record);
    }
    ~SceneLogRecorder() { SetLogRewriteHook(nullptr); }
    SceneLogRecorder(const SceneLogRecorder&) = delete;
    SceneLogRecorder& operator=(const SceneLogRecorder&) = delete;
    const std::vector<Entry>& Entries() const { return s_Entries; }

private:
    static void Record(std::string& message, std::string&, std::string&, int&, std::string&, int& line, int,
                       int context)
    {
        s_Entries.push_back({message, line, context});
    }
    static inline std::vector<Entry> s_Entries;
};

inline void PrintTo(const SceneLogRecorder::Entry& entry, std::ostream* os)
{
    *os << "{\"" << entry.message << "\", line " << entry.line << ", context " << entry.context << "}";
}

class SceneTest : public ObjectModelTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// A registered, active game object with a transform.
    static Vorna::GameObject* MakeGameObject(const char* name, bool active = true);
    /// Attaches a new component of the class (through the factory).
    static Vorna::Component* Attach(Vorna::GameObject& gameObject, int classId);
    static void Parent(Vorna::GameObject& child, Vorna::GameObject& father);
    static bool Alive(int32_t instanceId) { return FindLoadedObject(instanceId) != nullptr; }

    FakeScripting m_Scripting;
};
