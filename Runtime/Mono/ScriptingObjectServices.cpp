/*
 * Connects managed objects with their engine objects when scripts create, destroy, search for or
 * call them. Work on script behaviours goes through the services object behind s_Services, so
 * installing another one changes the search filter, the delayed calls and the making of scriptable
 * objects together. A search maps the managed type to an engine class id, collects candidate ids,
 * filters them and copies the remaining wrappers into a managed array. A delayed call carries its
 * own copy of the method name, which lives until the queue's cleanup callback frees it.
 */
#include "Runtime/Mono/ScriptingObjectServices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/ScriptingBridge.h"

namespace
{
constexpr int kScriptBehaviourClassId = 114;
constexpr int kCubemapClassId = 89;
constexpr int kScriptableObjectScriptKind = 1;

ScriptBehaviourServices s_DefaultServices;
// Never null: it starts at the defaults, and InstallScriptBehaviourServices turns null back into
// them, so the getter can dereference it without a check.
ScriptBehaviourServices* s_Services = &s_DefaultServices;
FindObjectsScratchObserver s_ScratchObserver = nullptr;

bool IsScriptBehaviour(const Object& object)
{
    return IsDerivedFrom(object.GetClassId(), kScriptBehaviourClassId);
}
}  // namespace

// --- Script behaviours ---

MonoObject* ScriptBehaviourServices::GetInstance(Vorna::Component& behaviour)
{
    return reinterpret_cast<MonoObject*>(behaviour.GetCachedScriptingObject());
}

void ScriptBehaviourServices::CallMethodByName(Vorna::Component& behaviour, const char* methodName)
{
    MonoObject* instance = GetInstance(behaviour);
    ScriptingManager* manager = GetScriptingManager();
    if (!instance || !manager)
        return;
    // The lookup uses the class of the managed instance itself. Both flags narrow it to instance
    // methods without parameters, which is the only shape the argument-free invocation below can
    // call.
    ScriptingMethod* method = manager->GetMethodCache().GetMethod(GetScriptingObjectClass(instance), methodName,
                                                                  kSearchNoParameters | kSearchInstanceOnly);
    if (!method)
        return;
    ScriptingInvocationNoArgs invocation(method);
    invocation.object = instance;
    // Ties anything logged during the call to this behaviour.
    invocation.contextInstanceID = behaviour.GetInstanceId();
    invocation.Invoke();
}

bool ScriptBehaviourServices::IsScriptableObject(Vorna::Component& behaviour)
{
    Object* script = GetScriptingBridge().GetBehaviourScript(behaviour);
    // The bridge hands back a plain Object, so the class id is compared before the cast. A missing
    // script, or one of another class, answers false.
    return script && script->GetClassId() == MonoScript::kClassId &&
           static_cast<MonoScript*>(script)->GetScriptKind() == kScriptableObjectScriptKind;
}

void ScriptBehaviourServices::CreateScriptableObject(MonoScript& script, MonoObject* managed)
{
    auto* behaviour = NewObject<MonoBehaviour>(kMemBaseObject);
    if (!behaviour)
        return;
    // The object gets its id first, and FinishLoad comes last, when the id, the script and the
    // managed instance are all in place.
    AllocateInstanceIdAndInsert(*behaviour);
    behaviour->Reset();
    // The managed object the script made becomes the behaviour's instance.
    behaviour->SetScript(PPtr<MonoScript>(&script), managed);
    behaviour->FinishLoad(kFinishLoadMadeAtRunTime);
}

void InstallScriptBehaviourServices(ScriptBehaviourServices* services)
{
    s_Services = services ? services : &s_DefaultServices;
}

ScriptBehaviourServices& GetScriptBehaviourServices()
{
    return *s_Services;
}

// --- Scriptable objects made with new ---

void CreateScriptableObjectFromNew(MonoObject* managed)
{
    // The engine binds a managed instance before its constructor runs: an
    // instance id means the engine side exists already.
    if (!managed || ScriptingObjectGetInstanceId(managed) != 0)
        return;
    ScriptingClassPtr klass = GetScriptingObjectClass(managed);
    const char* space = GetScriptingClassNamespace(klass);
    const char* name = GetScriptingClassName(klass);
    // The dot is passed only when there is a namespace: "Game" and "Item" give the pieces "Game",
    // "." and "Item", while a class without a namespace gives "", "" and "Item". The warning comes
    // before the script lookup, so it appears even when no engine side can be made.
    ReportLogMessage(FormatLogText(kScriptableObjectCreatedWithNew, space, *space ? "." : "", name, name).c_str(), 0,
                     "", __LINE__, kLogModeScriptWarning);
    MonoScript* script = FindScriptForScriptableObjectClass(klass);
    if (!script)
        return;
    GetScriptBehaviourServices().CreateScriptableObject(*script, managed);
}

MonoScript* FindScriptForScriptableObjectClass(ScriptingClassPtr klass)
{
    if (!klass)
    {
        LogError(kInstanceTypeNull);
        return nullptr;
    }
    const char* name = GetScriptingClassName(klass);
    ScriptingManager* manager = GetScriptingManager();
    // Without a manager the script counts as not found and takes the same error as a class that
    // has none.
    MonoScript* script = manager ? manager->FindRuntimeScriptByClass(klass) : nullptr;
    if (!script)
    {
        LogError(FormatLogText(kInstanceNoScript, name));
        return nullptr;
    }
    if (script->GetScriptKind() != kScriptableObjectScriptKind)
    {
        LogError(FormatLogText(kInstanceNotScriptableObject, name));
        return nullptr;
    }
    if (!script->GetClass())
    {
        LogError(FormatLogText(kInstanceNotCompiled, name));
        return nullptr;
    }
    return script;
}

// --- Destruction ---

void DisableBehavioursOfGameObject(Vorna::GameObject& gameObject)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        // The class id is tested by index before the component is fetched. This test is what makes
        // the cast to Behaviour below valid.
        if (!IsDerivedFrom(gameObject.GetComponentClassIdAt(i), Behaviour::kClassId))
            continue;
        if (Vorna::Component* component = gameObject.GetComponentAt(i))
            static_cast<Behaviour*>(component)->SetEnabled(false);
    }
}

void DestroyObjectFromScripting(int32_t instanceId, float delaySeconds)
{
    if (!IsPlayModeActive())
    {
        LogError(kDestroyInEditMode);
        return;
    }
    Object* object = ResolveInstanceId(instanceId);
    if (!object)
        return;
    // The delayed-call queue takes a delay that is not finite as 0; so does
    // the disabling here, or the object would go at the next pass with its
    // behaviours still running until then.
    if (!std::isfinite(delaySeconds))
        delaySeconds = 0.0f;
    // Delays of 0 and -1, and a NaN turned into 0 above, all come here. With a delay of 2.5
    // nothing is disabled now, and the behaviours go on running while the object waits for its
    // destruction.
    if (delaySeconds <= 0.0f)
    {
        // Behaviours stop at once, so that nothing of theirs runs in the
        // rest of the frame before the destruction comes due.
        if (IsDerivedFrom(object->GetClassId(), Behaviour::kClassId))
            static_cast<Behaviour*>(object)->SetEnabled(false);
        else if (object->GetClassId() == Vorna::GameObject::kClassId)
        {
            auto& gameObject = static_cast<Vorna::GameObject&>(*object);
            DisableBehavioursOfGameObject(gameObject);
            if (Transform* transform = gameObject.GetTransform())
            {
                // Goes one level down: the game objects of direct children are covered, deeper
                // descendants are not.
                for (int i = 0; i < transform->GetChildCount(); ++i)
                {
                    Transform* child = transform->GetChild(i);
                    if (Vorna::GameObject* childObject = child ? child->GetGameObject() : nullptr)
                        DisableBehavioursOfGameObject(*childObject);
                }
            }
        }
    }
    DestroyObjectDelayed(object, delaySeconds);
}

void DestroyObjectImmediateFromScripting(Object* object)
{
    DestroyObjectHighLevel(object, false);
}

// --- Search ---

int ScriptingClassToNearestClassID(ScriptingClassPtr klass)
{
    // Climbs from the class towards its bases until one can be resolved. For a script class Enemy
    // that derives from the engine's MonoBehaviour, Enemy itself fails the namespace test and the
    // next step answers with the id of MonoBehaviour. A null class skips the loop and gives -1.
    for (ScriptingClassPtr c = klass; c; c = GetScriptingClassParent(c))
    {
        if (std::string(GetScriptingClassNamespace(c)) != kEngineNamespace)
            continue;
        std::string name = GetScriptingClassName(c);
        // The engine side of a scriptable object is a MonoBehaviour, as CreateScriptableObject
        // shows, so the search has to run under that class.
        if (name == "ScriptableObject")
            name = "MonoBehaviour";
        const int classId = StringToClassId(name.c_str());
        // An engine class whose name is not registered does not end the walk; its base class is
        // tried next.
        if (classId != -1)
            return classId;
    }
    return -1;
}

void SetFindObjectsScratchObserverForTesting(FindObjectsScratchObserver observer)
{
    s_ScratchObserver = observer;
}

namespace
{
/// One wrapper pointer per candidate: on the stack for small searches, on
/// the heap (16-byte aligned) beyond.
class WrapperScratch
{
public:
    explicit WrapperScratch(size_t candidates)
    {
        // With 8-byte pointers, 248 candidates come to 248 * 8 + 15 = 1999 bytes and stay on the
        // stack, where the array of 1985 bytes holds their 1984. One more gives 2007 and goes to
        // the heap. The threshold and the size of m_Stack depend on the same two constants and
        // must change together.
        const size_t bytes = candidates * sizeof(MonoObject*) + kFindObjectsAlignmentSlack;
        m_OnHeap = bytes >= kFindObjectsStackBytes;
        if (m_OnHeap)
            m_Items = static_cast<MonoObject**>(
                ::operator new(candidates * sizeof(MonoObject*), std::align_val_t(16)));
        else
            m_Items = reinterpret_cast<MonoObject**>(m_Stack);
        if (s_ScratchObserver)
            s_ScratchObserver(m_OnHeap, candidates);
    }
    ~WrapperScratch()
    {
        // Storage from the aligned operator new has to go back through the aligned delete, with
        // the same alignment as in the constructor.
        if (m_OnHeap)
            ::operator delete(m_Items, std::align_val_t(16));
    }
    // A copy would free the heap array twice, or keep m_Items pointing into the other object's
    // m_Stack.
    WrapperScratch(const WrapperScratch&) = delete;
    WrapperScratch& operator=(const WrapperScratch&) = delete;

    MonoObject** Items() { return m_Items; }

private:
    // The runtime scans native stacks, so wrappers held here stay put; a
    // wrapper in the heap array is held by its object's pinned handle.
    alignas(16) unsigned char m_Stack[kFindObjectsStackBytes - kFindObjectsAlignmentSlack];
    MonoObject** m_Items;
    bool m_OnHeap;
};

bool PassesFilters(Object& object, int mode)
{
    // Objects with this hide flag are dropped under kFindAnything as well; only
    // kFindIncludingUnsaved keeps them.
    if (mode != kFindIncludingUnsaved && (object.GetHideFlags() & 4) != 0)
        return false;
    if (mode != kFindActiveSceneObjects)
        return true;
    // From here on the mode is kFindActiveSceneObjects, and persistent objects do not count as
    // part of a scene.
    if (object.IsPersistent())
        return false;
    if (object.GetClassId() == Vorna::GameObject::kClassId)
        return IsGameObjectActive(static_cast<Vorna::GameObject&>(object));
    if (IsDerivedFrom(object.GetClassId(), Vorna::Component::kClassId))
    {
        auto& component = static_cast<Vorna::Component&>(object);
        // This has to come before the game object is asked for: CreateScriptableObject gives its
        // behaviour no game object, so the test below would turn it down.
        if (IsScriptBehaviour(object) && GetScriptBehaviourServices().IsScriptableObject(component))
            return true;
        Vorna::GameObject* gameObject = component.GetGameObject();
        return gameObject && IsGameObjectActive(*gameObject);
    }
    // What is neither a game object nor a component has no active state to check, so not being
    // persistent is enough.
    return true;
}
}  // namespace

MonoArray* FindAllObjectsOfType(MonoObject* systemType, int mode)
{
    ScriptingManager* manager = GetScriptingManager();
    // A missing manager and a null type both end as a null class and share one error.
    ScriptingClassPtr klass =
        manager && systemType ? GetScriptingTypeForSystemType(systemType, manager->GetClassCache()) : nullptr;
    if (!klass)
    {
        LogError(kFindObjectsInvalidType);
        return nullptr;
    }
    const int classId = ScriptingClassToNearestClassID(klass);
    if (classId == -1)
    {
        LogError(std::string(kFindObjectsNotEngineTypePrefix) + GetScriptingClassName(klass) +
                 kFindObjectsNotEngineTypeSuffix);
        return nullptr;
    }

    dynamic_array<int32_t> ids;
    FindInstanceIdsOfType(classId, &ids, true);
    // Sized by the number of candidates. Each id adds at most one wrapper, so kept cannot overrun,
    // and the wrappers stay in the order of the ids.
    WrapperScratch scratch(ids.size());
    MonoObject** kept = scratch.Items();
    int count = 0;
    for (int32_t id : ids)
    {
        // An id may no longer lead to an object, in which case it is passed over.
        Object* object = ResolveInstanceId(id);
        if (!object || !PassesFilters(*object, mode))
            continue;
        MonoObject* wrapper = ObjectToScriptingObject(object);
        if (!wrapper)
            continue;
        // A script behaviour's managed class is its script's, and a cube
        // map's managed class does not derive from the 2D texture's, though
        // its engine class does: both are told apart on the managed side.
        const int objectClassId = object->GetClassId();
        // A search for a script class Enemy runs under the class id of MonoBehaviour, so the
        // behaviours of other scripts are candidates too and are dropped here. For other classes
        // the engine class id has already decided.
        if ((IsScriptBehaviour(*object) || IsDerivedFrom(objectClassId, kCubemapClassId)) &&
            !IsScriptingSubclassOf(GetScriptingObjectClass(wrapper), klass))
            continue;
        kept[count++] = wrapper;
    }
    // Made only now that the final count is known, so the array has no unused slots. A search
    // without matches asks for an array of length 0; null is kept for an invalid type.
    MonoArray* result = CreateScriptingArray(klass, count);
    for (int i = 0; i < count; ++i)
        SetScriptingArrayObjectElement(result, i, kept[i]);
    return result;
}

// --- Invoke ---

namespace
{
void CallScriptMethod(Object* object, void* userData)
{
    auto& behaviour = static_cast<Vorna::Component&>(*object);
    ScriptBehaviourServices& services = GetScriptBehaviourServices();
    // Looked up when the call comes due rather than when it was scheduled, so a behaviour without
    // an instance by then is passed over.
    if (!services.GetInstance(behaviour))
        return;
    // The name is not freed here, because a repeating call needs it again the next time.
    services.CallMethodByName(behaviour, static_cast<const char*>(userData));
}

void FreeMethodName(void* userData)
{
    // Pairs with the strdup in InvokeScriptMethodDelayed, so both must change together.
    std::free(userData);
}
}  // namespace

void InvokeScriptMethodDelayed(Object* behaviour, MonoString* methodName, float delaySeconds, float repeatRate)
{
    // Checked before anything is allocated: the raise leaves this frame.
    // Written as "not greater" so that NaN is refused too: it would leave a
    // repeating call with no due time the queue can order.
    if (!(repeatRate > kMinimumInvokeRepeatRate) && repeatRate != 0.0f)
        RaiseVornaException("%s", kInvokeRepeatRateTooSmall);
    // Fetched before the name is copied, so that leaving here has nothing to free.
    DelayedCallManager* calls = GetDelayedCallManager();
    if (!calls)
        return;
    // On the engine's heap rather than the runtime's, so that a copy that is
    // never freed shows as a leak.
    char* name = strdup(ScriptingStringToUTF8(methodName).c_str());
    if (!name)
        return;
    // The name goes along as user data with FreeMethodName as its cleanup, so this function must
    // not free or reuse it afterwards. A repeat rate of 0 makes a single call.
    calls->CallDelayed(&CallScriptMethod, behaviour, delaySeconds, name, repeatRate, &FreeMethodName,
                       kRunFixedFrameRate | kRunDynamicFrameRate);
}
