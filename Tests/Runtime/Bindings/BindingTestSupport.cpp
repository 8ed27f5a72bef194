/*
 * Runs the managed runtime that the binding tests share and gives each test an object world it can
 * dirty. A global environment copies the fixture assemblies to a scratch folder, starts the object
 * model, hands over the binding tables and loads the scripts through a MonoManager; the result is
 * kept in one static world that the free helpers read. They therefore work only between the
 * environment's set-up and tear-down. The BindingTest fixture builds on this: it notes the live
 * ids before a test and destroys whatever is new afterwards.
 */
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Audio/ScriptBindings/AudioInternalCalls.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/ScriptBindings/GfxDeviceInternalCalls.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/Camera/ScriptBindings/CameraInternalCalls.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptingBridge.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Meshes/ScriptBindings/MeshesInternalCalls.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/ScriptBindings/PhysicsInternalCalls.h"
#include "Runtime/Particles/ScriptBindings/ParticlesInternalCalls.h"
#include "Runtime/Physics2D/ScriptBindings/Physics2DInternalCalls.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Shaders/ScriptBindings/ShadersInternalCalls.h"
#include "Runtime/Textures/ScriptBindings/TexturesInternalCalls.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace binding_test
{
void CreationProbe::Reset()
{
    EditorExtension::Reset();
    // Recorded after the base class has run, as in FinishLoad, so a step in the list means that
    // its work is done.
    steps.push_back("Reset");
}

void CreationProbe::FinishLoad(int mode)
{
    EditorExtension::FinishLoad(mode);
    // Whether a wrapper is bound is read at this moment, which lets a test prove that the binding
    // came before FinishLoad. Mode 4 with a wrapper gives "FinishLoad 4 bound".
    steps.push_back("FinishLoad " + std::to_string(mode) + (GetCachedScriptingObject() ? " bound" : " unbound"));
}

namespace
{
class ManualClock : public DelayedCallTimeSource
{
public:
    // Time stands still until a test moves it, so a delayed call falls due only when the test says
    // so.
    double GetCurrentTime() override { return now; }
    int GetFrameCount() override { return frame; }
    double now = 0.0;
    int frame = 0;
};

/// The script behaviour's part of the bridge, answered from the stand-in;
/// everything else is the runtime's bridge.
class StandInBridge : public MonoScriptingBridge
{
public:
    ScriptingObject* GetBehaviourInstance(Vorna::Component& behaviour) override
    {
        // The instance is whatever a test bound with BindScriptInstance, and null before that.
        return behaviour.GetCachedScriptingObject();
    }
    ScriptingClass* GetBehaviourInstanceClass(Vorna::Component& behaviour) override
    {
        ScriptingObject* instance = behaviour.GetCachedScriptingObject();
        // The class comes from the managed object itself, so an unbound behaviour has none and
        // gives null.
        return instance ? reinterpret_cast<ScriptingClass*>(mono_object_get_class(reinterpret_cast<MonoObject*>(instance)))
                        : nullptr;
    }
    std::string GetScriptFullClassName(Vorna::Component& behaviour) override
    {
        auto* standIn = dynamic_cast<ScriptBehaviourStandIn*>(&behaviour);
        return standIn ? standIn->scriptClassName : std::string();
    }
    Object* GetBehaviourScript(Vorna::Component&) override { return nullptr; }
    int32_t GetBehaviourScriptInstanceId(Vorna::Component&) override { return 0; }
    void SetBehaviourScript(Vorna::Component&, Object*) override {}
    bool IsBehaviourBeingDestroyed(Vorna::Component&) override { return false; }
    void GetBehaviourHeldObjects(Vorna::Component&, dynamic_array<ScriptingObject*>&) override {}
};

class StandInServices : public ScriptBehaviourServices
{
public:
    bool IsScriptableObject(Vorna::Component& behaviour) override
    {
        auto* standIn = dynamic_cast<ScriptBehaviourStandIn*>(&behaviour);
        return standIn && standIn->scriptableObject;
    }
};

struct World
{
    // The clock, bridge and services are members because the engine is given their addresses; they
    // have to stay in place until TearDown has uninstalled them. The manager is a plain pointer
    // that this struct does not delete.
    std::unique_ptr<ScratchFolder> data;
    MonoManager* manager = nullptr;
    ManualClock clock;
    StandInBridge bridge;
    StandInServices services;
};
World* s_World = nullptr;

template <class T>
ClassBinding Bind(const char* name)
{
    return ClassBinding{T::kClassId, name, int(sizeof(T)), &ProduceObject<T>, nullptr, nullptr, nullptr};
}

std::span<const ClassBinding> Bindings()
{
    // Built on the first call and kept for the whole process, because the returned span points
    // into this vector.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        // The script behaviour is the stand-in's.
        for (const ClassBinding& binding : GetMonoClassBindings())
            if (binding.classId != ScriptBehaviourStandIn::kClassId)
                all.push_back(binding);
        all.push_back(GetBehaviourClassBinding());
        all.push_back(GetDelayedCallManagerClassBinding());
        all.insert(all.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
        all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
        all.insert(all.end(), GetPhysicsClassBindings().begin(), GetPhysicsClassBindings().end());
        all.insert(all.end(), GetPhysics2DClassBindings().begin(), GetPhysics2DClassBindings().end());
        all.push_back(BindClass<ScriptBehaviourStandIn>());
        all.push_back(Bind<CameraStandIn>("Camera"));
        all.push_back(Bind<LightStandIn>("Light"));
        all.push_back(BindClass<RendererStandIn>());
        all.push_back(BindClass<MeshRendererStandIn>());
        all.push_back(BindClass<ClipStandIn>());
        all.push_back(BindClass<CreationProbe>());
        return all;
    }();
    return bindings;
}

void Copy(const char* fixture, const std::string& target)
{
    // Overwriting is allowed, so a copy left at the target does not make the set-up fail.
    std::filesystem::copy_file(std::string(VORNA_BINDING_FIXTURES) + "/" + fixture, target,
                               std::filesystem::copy_options::overwrite_existing);
}

class BindingEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // The order matters: the files must be in place before the runtime starts, the object
        // model must know MonoManager before one is created, and the manager must have loaded its
        // assemblies before a test looks up a class.
        s_World = new World;
        s_World->data = std::make_unique<ScratchFolder>();
        const std::string managed = s_World->data->Join("Managed");
        std::filesystem::create_directories(managed);
        Copy("VornaEngine.dll", managed + "/VornaEngine.dll");
        Copy("BindingScripts.dll", managed + "/BindingScripts.dll");
        // The scratch folder becomes the current directory, so relative paths lead into it and not
        // into the folder the tests were started from.
        SetCurrentDirectory(s_World->data->Path());

        StartTestObjectModel(Bindings(), &RegisterPhysics2DModuleClasses);
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        AddGfxDeviceInternalCalls();
        AddShadersInternalCalls();
        AddTexturesInternalCalls();
        AddMeshesInternalCalls();
        AddCameraInternalCalls();
        AddIMGUIInternalCalls();
        AddPhysicsInternalCalls();
        AddParticlesInternalCalls();
        AddPhysics2DInternalCalls();
        AddAudioInternalCalls();
        // Comes after all the Add calls, since they supply the tables that are to be installed.
        InstallEngineInternalCalls();
        InstallGUIStyleScripting();
        {
            // The capture lives only to the end of this block, so later log output is not
            // affected.
            LogCapture quiet;
            ASSERT_TRUE(StartManagedRuntime({managed}, managed));
        }
        MonoManager* manager =
            static_cast<MonoManager*>(CreateObjectFromCode(MonoManager::kClassId, 0, kMemBaseObject, 0));
        ASSERT_NE(manager, nullptr);
        // Index 1 is never loaded by the player; the scripts come after it.
        manager->GetAssemblyNames() = {"VornaEngine.dll", "Unused.dll", "BindingScripts.dll"};
        s_World->manager = manager;
        {
            LogCapture quiet;
            manager->FinishLoad(0);
        }
        ASSERT_GE(manager->GetScriptImages().size(), 3u);
        // Index 2 is checked because ScriptClass reads it without a test of its own; index 1 may
        // well be empty.
        ASSERT_NE(manager->GetScriptImages()[2], nullptr);
        // From here on the engine holds pointers into the world, which TearDown takes back before
        // it deletes the world.
        InstallScriptingBridge(&s_World->bridge);
        InstallScriptBehaviourServices(&s_World->services);
        SetDelayedCallTimeSource(&s_World->clock);
    }

    void TearDown() override
    {
        SetDelayedCallTimeSource(nullptr);
        InstallScriptBehaviourServices(nullptr);
        InstallMonoScriptingBridge();
        StopTestObjectModel();
        ShutdownManagedRuntime();
        ClearCurrentDirectory();
        delete s_World;
        s_World = nullptr;
    }
};

// Registered during static initialisation, before the tests run. The test framework takes
// ownership of the environment and deletes it, so nothing here does.
[[maybe_unused]] testing::Environment* const s_Environment =
    testing::AddGlobalTestEnvironment(new BindingEnvironment);

std::vector<int32_t> LiveIds()
{
    std::vector<int32_t> ids;
    // Without an id map the list is empty.
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t id, Object*) { ids.push_back(id); });
    // Sorted because TearDown looks ids up in the saved list with a binary search.
    std::sort(ids.begin(), ids.end());
    return ids;
}
}  // namespace

MonoManager& Manager()
{
    return *s_World->manager;
}

const std::string& DataFolder()
{
    return s_World->data->Path();
}

MonoClass* EngineClass(const char* name)
{
    return mono_class_from_name(Manager().GetScriptImages()[0], "VornaEngine", name);
}

MonoClass* ScriptClass(const char* namespaceName, const char* name)
{
    return mono_class_from_name(Manager().GetScriptImages()[2], namespaceName, name);
}

MonoObject* CallStatic(const char* namespaceName, const char* className, const char* method,
                       std::initializer_list<void*> arguments)
{
    MonoClass* calls = ScriptClass(namespaceName, className);
    // The method is found by name and number of arguments, not by their types, so fixture
    // overloads with the same count could not be told apart.
    MonoMethod* found = calls ? mono_class_get_method_from_name(calls, method, int(arguments.size())) : nullptr;
    EXPECT_NE(found, nullptr) << className << "." << method;
    // The expectation above records the failure but does not stop the test, so the call is skipped
    // and the caller gets null.
    if (!found)
        return nullptr;
    // The elements of an initializer list are const, while the invoke wants a writable array of
    // pointers, hence the copy.
    std::vector<void*> block(arguments);
    MonoObject* exception = nullptr;
    // With an exception slot given, a managed exception is stored there instead of being left
    // pending, and the check below turns it into a test failure.
    MonoObject* result = mono_runtime_invoke(found, nullptr, block.data(), &exception);
    EXPECT_EQ(exception, nullptr) << className << "." << method << " threw";
    return result;
}

MonoObject* Call(const char* method, std::initializer_list<void*> arguments)
{
    return CallStatic("BindingFixtures", "Calls", method, arguments);
}

std::string ToUTF8(MonoObject* text)
{
    // A marker distinct from empty text, so that a comparison shows whether the script returned
    // null or "".
    if (!text)
        return "<null>";
    char* utf8 = mono_string_to_utf8(reinterpret_cast<MonoString*>(text));
    std::string result = utf8;
    // The UTF-8 copy belongs to the caller and has to be released with the runtime's own free.
    mono_free(utf8);
    return result;
}

MonoString* NewString(const char* text)
{
    return mono_string_new(mono_domain_get(), text);
}

MonoString* NewStringFromUnits(const std::u16string& units)
{
    return mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(units.data()),
                                 int32_t(units.size()));
}

MonoObject* SystemType(const char* scriptTypeName)
{
    // The lookup happens in managed code, because the result has to be a System.Type object as a
    // script would pass it.
    return Call("TypeOf", {NewString(scriptTypeName)});
}

bool AsBool(MonoObject* boxed)
{
    // Unboxing gives the address of the value, which is one byte for a managed bool. A null result
    // reads as false, so expecting false does not prove that a value came back.
    return boxed && *static_cast<uint8_t*>(mono_object_unbox(boxed)) != 0;
}

int AsInt(MonoObject* boxed)
{
    // The odd number makes a null result stand out from the values tests expect, such as 0 and -1.
    return boxed ? *static_cast<int32_t*>(mono_object_unbox(boxed)) : -12345;
}

void SetClock(double seconds)
{
    s_World->clock.now = seconds;
}

double Clock()
{
    return s_World->clock.now;
}

// --- BindingTest ---

void BindingTest::SetUp()
{
    SetClock(0.0);
    SetPlayModeActive(true);
    // Taken before the delayed-call manager is made, so that object counts as new to this test and
    // not as part of the shared world.
    m_Before = LiveIds();
    auto* calls = NewObject<DelayedCallManager>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*calls);
    SetManagerByIndex(kDelayedCallManagerSlot, calls);
}

void BindingTest::TearDown()
{
    // A test may have left play mode off; it is switched on again before anything is destroyed.
    SetPlayModeActive(true);
    // The delayed calls go first: their clean-ups free what they hold.
    DestroySingleObject(&Calls());
    // The slot would otherwise keep a pointer to the destroyed manager until the next SetUp fills
    // it.
    SetManagerByIndex(kDelayedCallManagerSlot, nullptr);
    // New objects are the live ids that are missing from the sorted list saved in SetUp. The
    // partition below then turns, for example, game object, transform, light into transform,
    // light, game object, keeping the order within each group.
    std::vector<Object*> made;
    for (int32_t id : LiveIds())
        if (!std::binary_search(m_Before.begin(), m_Before.end(), id))
            if (Object* object = FindLoadedObject(id))
                made.push_back(object);
    // Components before their game objects, so that no game object takes
    // a component with it that is still on the list.
    std::stable_partition(made.begin(), made.end(),
                          [](Object* o) { return o->GetClassId() != Vorna::GameObject::kClassId; });
    for (Object* object : made)
        if (FindLoadedObject(object->GetInstanceId()) == object)
            DestroySingleObject(object);
    SetClock(0.0);
}

Vorna::GameObject& BindingTest::MakeGameObject(const char* name, bool active)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    // The transform gets its id and is attached before activation, so the game object already has
    // it when it becomes active.
    auto* transform = NewObject<Transform>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*transform);
    gameObject->AttachComponent(*transform);
    if (active)
        gameObject->Activate();
    return *gameObject;
}

void BindingTest::Parent(Vorna::GameObject& child, Vorna::GameObject& father)
{
    // Parenting is done between the transforms; a refusal ends this helper and fails the test.
    ASSERT_TRUE(child.GetTransform()->SetParent(father.GetTransform()));
}

MonoObject* BindingTest::BindScriptInstance(Object& behaviour, const char* className)
{
    MonoClass* klass = ScriptClass("", className);
    EXPECT_NE(klass, nullptr) << className;
    // Allocates the object without running its constructor, so the script's fields hold zeros
    // until a test sets them.
    MonoObject* instance = mono_object_new(mono_domain_get(), klass);
    return BindScriptingObjectLocked(instance, &behaviour);
}

MonoObject* BindingTest::UnboundWrapper(const char* className, int32_t instanceId)
{
    MonoObject* wrapper = mono_object_new(mono_domain_get(), EngineClass(className));
    // Only the id is written. The cached pointer keeps the zero of a new object, so a conversion
    // has to look the id up, which is how tests reach that path.
    ScriptingObjectSetInstanceId(wrapper, instanceId);
    return wrapper;
}

MonoObject* BindingTest::Wrap(Object& object)
{
    // For a script behaviour this gives the bound instance, or null if there is none, and not a
    // generic wrapper.
    return ObjectToScriptingObject(&object);
}

bool BindingTest::IsAlive(int32_t instanceId)
{
    return FindLoadedObject(instanceId) != nullptr;
}

DelayedCallManager& BindingTest::Calls()
{
    // Valid only between the fixture's SetUp and the first step of its TearDown, while the slot
    // holds a manager.
    return *GetDelayedCallManager();
}

void BindingTest::RunDelayedCalls(double atSeconds)
{
    SetClock(atSeconds);
    // Each pass counts as a new frame. Unlike the time, the frame number is not set back between
    // tests, so tests should not rely on its absolute value.
    ++s_World->clock.frame;
    Calls().Update(kRunDynamicFrameRate);
}
}  // namespace binding_test
