/*
 * Builds the world the scene tests run in and the doubles they steer it with. SetUp rebuilds the
 * object registry and the class table and installs m_Scripting as the bridge, so script questions
 * are answered from the classes and scripts a test made. Test components and updaters append what
 * happens to them to one shared journal, which is cleared before and after each test. Objects can
 * be made only after the classes are registered, since Attach creates them by class id through the
 * factory.
 */
#include "Tests/Runtime/Scene/SceneTestSupport.h"

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/ComponentRequirements.h"

using Vorna::Component;
using Vorna::GameObject;

std::vector<std::string>& SceneJournal()
{
    // Lives until the process ends and is returned by reference, so entries outlast the components
    // that wrote them and a clear is seen by every caller.
    static std::vector<std::string> journal;
    return journal;
}

// --- SceneTestComponent ---

SceneTestComponent::~SceneTestComponent()
{
    // A component that was never loaded still has an empty label and logs plain ":deleted".
    SceneJournal().push_back(m_Label + ":deleted");
}

std::string SceneTestComponent::Label() const
{
    return m_Label;
}

void SceneTestComponent::FinishLoad(int mode)
{
    Component::FinishLoad(mode);
    // The label is refreshed at each load; without a game object the previous one stays. For a
    // game object "Car" and the class name "Light", mode 2 logs "Car.Light:load2".
    if (const GameObject* gameObject = GetGameObject())
        m_Label = std::string(gameObject->GetName()) + "." + GetClassName();
    SceneJournal().push_back(m_Label + ":load" + std::to_string(mode));
    // The hook is emptied before it is called, so it runs once per assignment and a load it
    // triggers itself does not enter it again. It may set onLoad anew for the next load.
    if (auto hook = std::exchange(onLoad, nullptr))
        hook(*this, mode);
}

void SceneTestComponent::Deactivate(int mode)
{
    SceneJournal().push_back(m_Label + ":deactivate" + std::to_string(mode));
    if (auto hook = std::exchange(onDeactivate, nullptr))
        hook(*this);
}

void SceneTestComponent::WillDestroyComponent()
{
    SceneJournal().push_back(m_Label + ":willDestroy");
    // TestBehaviour sets beingDestroyed before it calls this method, so a hook on one already sees
    // the bridge report it as being destroyed.
    if (auto hook = std::exchange(onWillDestroy, nullptr))
        hook(*this);
}

// --- TestUpdater ---

void TestUpdater::Update()
{
    SceneJournal().push_back(name + ":update");
    // Unlike the component hooks, this one stays set and runs at each update until the test clears
    // it.
    if (onUpdate)
        onUpdate(*this);
}

void TestUpdater::AddToManager()
{
    // The order is read at this moment, so a test has to set executionOrder before the updater
    // enters the manager.
    GetBehaviourManager()->AddBehaviour(m_Node, executionOrder);
}

void TestUpdater::RemoveFromManager()
{
    BaseBehaviourManager::RemoveBehaviour(m_Node);
}

// --- FakeScripting ---

ScriptingClass* FakeScripting::MakeClass(const std::string& name, ScriptingClass* base, const std::string& nameSpace)
{
    // Each class has its own allocation, so the returned pointer stays valid while the vector
    // grows, until this double is destroyed. Base links, required lists and scripts hold such
    // plain pointers.
    m_Classes.push_back(std::make_unique<ScriptingClass>());
    ScriptingClass* klass = m_Classes.back().get();
    klass->name = name;
    klass->nameSpace = nameSpace;
    klass->base = base;
    return klass;
}

TestScript* FakeScripting::MakeScript(ScriptingClass* klass, int status)
{
    TestScript* script = NewObject<TestScript>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*script);
    script->SetName(klass->name.c_str());
    script->klass = klass;
    script->status = status;
    // Keeps the id, not the pointer: a script destroyed later is then just not found by the
    // lookups, instead of leaving a dangling pointer.
    m_Scripts.push_back(script->GetInstanceId());
    return script;
}

ScriptingClass* FakeScripting::EngineClass(int classId)
{
    if (!IsClassRegistered(classId))
        return nullptr;
    // The reference survives the recursive call below, because inserting into a std::map does not
    // move its existing elements.
    ScriptingClass*& slot = m_EngineClasses[classId];
    if (!slot)
    {
        // Base classes are made first, up to Component, which has no base. Id 161 is registered
        // under 8, so its class links to the class of 8 and IsSubclassOf can walk the chain.
        ScriptingClass* base = classId == Component::kClassId ? nullptr : EngineClass(GetBaseClassId(classId));
        slot = MakeClass(ClassIdToName(classId), base, "VornaEngine");
    }
    return slot;
}

Object* FakeScripting::FindRuntimeScriptByClassName(const char* className)
{
    // Goes in creation order, so the oldest script wins when class names repeat. The namespace is
    // not compared, and ids of destroyed scripts are passed over.
    for (int32_t id : m_Scripts)
        if (auto* script = dynamic_cast<TestScript*>(FindLoadedObject(id)))
            if (script->klass && script->klass->name == className)
                return script;
    return nullptr;
}

Object* FakeScripting::FindScriptForClass(ScriptingClass* klass)
{
    // Compares the class pointer, so classes of the same name in different namespaces stay apart.
    for (int32_t id : m_Scripts)
        if (auto* script = dynamic_cast<TestScript*>(FindLoadedObject(id)))
            if (script->klass == klass)
                return script;
    return nullptr;
}

ScriptingClass* FakeScripting::GetScriptClass(Object& script)
{
    auto* test = dynamic_cast<TestScript*>(&script);
    return test ? test->klass : nullptr;
}

int FakeScripting::GetScriptTypeStatus(Object& script)
{
    auto* test = dynamic_cast<TestScript*>(&script);
    // The default bridge gives the same -1 for an object that is no script.
    return test ? test->status : -1;
}

bool FakeScripting::IsEditorScript(Object& script)
{
    auto* test = dynamic_cast<TestScript*>(&script);
    return test && test->editorScript;
}

void FakeScripting::GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& outTypes)
{
    ++requiredTypeQueries;
    // Appends without clearing outTypes, and reports just what klass itself lists; requirements of
    // its base classes are not followed. klass must not be null.
    for (ScriptingClass* type : klass->required)
        outTypes.PushBack(type);
}

bool FakeScripting::IsSubclassOf(ScriptingClass* klass, ScriptingClass* base)
{
    // A class counts as its own subclass. A null klass gives false even against a null base,
    // because the loop body never runs.
    for (ScriptingClass* c = klass; c; c = c->base)
        if (c == base)
            return true;
    return false;
}

const char* FakeScripting::GetClassName(ScriptingClass* klass)
{
    return klass ? klass->name.c_str() : "";
}

const char* FakeScripting::GetClassNamespace(ScriptingClass* klass)
{
    return klass ? klass->nameSpace.c_str() : "";
}

Object* FakeScripting::GetBehaviourScript(Component& behaviour)
{
    auto* test = dynamic_cast<TestBehaviour*>(&behaviour);
    return test ? test->script : nullptr;
}

void FakeScripting::SetBehaviourScript(Component& behaviour, Object* script)
{
    auto* test = dynamic_cast<TestBehaviour*>(&behaviour);
    if (!test)
        return;
    test->script = script;
    if (onSetScript)
        onSetScript(*test);
}

bool FakeScripting::IsBehaviourBeingDestroyed(Component& behaviour)
{
    auto* test = dynamic_cast<TestBehaviour*>(&behaviour);
    return test && test->beingDestroyed;
}

ScriptingClass* FakeScripting::GetBehaviourInstanceClass(Component& behaviour)
{
    auto* test = dynamic_cast<TestBehaviour*>(&behaviour);
    // Clearing hasInstance gives a behaviour whose script is known but which has no instance
    // class.
    return test && test->hasInstance && test->script ? GetScriptClass(*test->script) : nullptr;
}

std::string FakeScripting::GetScriptFullClassName(Component& behaviour)
{
    Object* script = GetBehaviourScript(behaviour);
    ScriptingClass* klass = script ? GetScriptClass(*script) : nullptr;
    if (!klass)
        return std::string();
    // "Mover" in the namespace "Game" gives "Game.Mover"; without a namespace it is "Mover", with
    // no leading dot.
    return klass->nameSpace.empty() ? klass->name : klass->nameSpace + "." + klass->name;
}

// --- SceneTest ---

namespace
{
template <class T>
ClassBinding Bind(const char* name)
{
    return ClassBinding{T::kClassId, name, int(sizeof(T)), &ProduceObject<T>, nullptr, nullptr, nullptr};
}

std::span<const ClassBinding> SceneBindings()
{
    // Static because the returned span points into this vector.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        const ClassBinding tests[] = {
            GetBehaviourClassBinding(),
            Bind<TestCamera>("Camera"),
            Bind<SceneComponent<23>>("MeshRenderer"),
            Bind<SceneComponent<33>>("MeshFilter"),
            Bind<SceneComponent<50>>("Rigidbody2D"),
            Bind<SceneComponent<54>>("Rigidbody"),
            Bind<SceneComponent<65>>("BoxCollider"),
            Bind<SceneComponent<81>>("AudioListener"),
            Bind<SceneComponent<82>>("AudioSource"),
            Bind<SceneComponent<92>>("GUILayer"),
            Bind<SceneComponent<108>>("Light"),
            Bind<TestUpdater>("Animation"),
            Bind<TestBehaviour>("MonoBehaviour"),
            Bind<TestScript>("MonoScript"),
            Bind<SceneComponent<124>>("FlareLayer"),
            Bind<SceneComponent<135>>("SphereCollider"),
            Bind<SceneComponent<145>>("SpringJoint"),
        };
        all.insert(all.end(), std::begin(tests), std::end(tests));
        return all;
    }();
    return bindings;
}

template <int ClassId>
void RegisterExtra(int baseClassId, const char* name)
{
    RegisterClass(ClassId, baseClassId, name, int(sizeof(SceneComponent<ClassId>)),
                  &ProduceObject<SceneComponent<ClassId>>, false);
}
}  // namespace

void SceneTest::SetUp()
{
    SetObjectLoader(nullptr);
    InstallScriptingBridge(&m_Scripting);
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables(64);
    RegisterAllClasses(SceneBindings());
    InitializeAllClasses();
    RegisterExtra<kTextMeshClassId>(2, "TextMesh");
    RegisterExtra<kAudioLowPassFilterClassId>(8, "AudioLowPassFilter");
    RegisterExtra<kConstantForceClassId>(2, "ConstantForce");
    RegisterExtra<kBoxCollider2DClassId>(53, "BoxCollider2D");
    RegisterExtra<kHingeJointClassId>(57, "HingeJoint");
    InitializeAllClasses();  // rebuilds the derivation matrix with the extras
    CallClassInitializers();

    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    BuildMessageDispatchTable();
    // Each test has its own FakeScripting, so tables built from an earlier test's script classes
    // must not carry over.
    DestroyComponentRequirementTables();
    SceneJournal().clear();
}

void SceneTest::TearDown()
{
    // Runs while the bridge is still installed, so whatever it destroys can still call the bridge
    // and write to the journal.
    ObjectModelTest::TearDown();
    CleanupBehaviourManagers();
    // m_Scripting dies with the fixture; left installed, the bridge would be a dangling pointer.
    InstallScriptingBridge(nullptr);
    DestroyComponentRequirementTables();
    ReleaseMessageHandler();
    SceneJournal().clear();
}

GameObject* SceneTest::MakeGameObject(const char* name, bool active)
{
    GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    Transform* transform = NewObject<Transform>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*transform);
    // The transform is the first component, so what Attach adds starts at index 1.
    gameObject->AttachComponent(*transform);
    if (active)
        gameObject->Activate();
    return gameObject;
}

Component* SceneTest::Attach(GameObject& gameObject, int classId)
{
    auto* component = ObjectCast<Component>(CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault));
    // Null, with nothing attached, when the factory or the cast yields no component.
    if (component)
        gameObject.AttachComponent(*component);
    return component;
}

void SceneTest::Parent(GameObject& child, GameObject& father)
{
    // A failed ASSERT leaves just this function: the test is marked as failed, but the caller runs
    // on.
    ASSERT_TRUE(child.GetTransform()->SetParent(father.GetTransform()));
}
