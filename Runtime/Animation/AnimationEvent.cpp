/*
 * Calls the script function named by an animation event on the script components of one game
 * object. FireAnimationEvent collects the instance ids of those components, then resolves each id
 * again and hands the behaviour to CallOnBehaviour. That finds the method, lets ArgumentFor choose
 * which part of the record fits its signature, and invokes it. Behaviours are tracked by id across
 * calls because a script can destroy them, and a script that receives the record itself gets a
 * wrapper that is cut off when the call is over.
 */
#include "Runtime/Animation/AnimationEvent.h"

#include <mono/metadata/object.h>

#include <memory>
#include <vector>

#include "Runtime/Animation/AnimationMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
/// A managed AnimationEvent that borrows the record for one call.
class BoundManagedEvent
{
public:
    BoundManagedEvent(ScriptingClassPtr klass, AnimationEvent& record)
    {
        // When no object is made, both members stay null, so Get() returns null and the destructor
        // does nothing.
        m_Object = klass ? ScriptingNewObjectOrNull(klass) : nullptr;
        if (!m_Object)
            return;
        m_Pointer = mono_class_get_field_from_name(klass, "m_Ptr");
        MonoClassField* owns = mono_class_get_field_from_name(klass, "m_OwnsNativeData");
        // mono_field_set_value copies from the address it is given, so a pointer field needs the
        // address of a variable holding the pointer.
        void* address = &record;
        int32_t borrowed = 0;
        if (m_Pointer)
            mono_field_set_value(m_Object, m_Pointer, &address);
        if (owns)
            mono_field_set_value(m_Object, owns, &borrowed);
    }
    /// A script may keep the object: it must not reach the record afterwards.
    ~BoundManagedEvent()
    {
        if (m_Object && m_Pointer)
        {
            void* none = nullptr;
            mono_field_set_value(m_Object, m_Pointer, &none);
        }
    }
    BoundManagedEvent(const BoundManagedEvent&) = delete;
    BoundManagedEvent& operator=(const BoundManagedEvent&) = delete;

    MonoObject* Get() const { return m_Object; }

private:
    MonoObject* m_Object = nullptr;
    MonoClassField* m_Pointer = nullptr;
};

// Forbids immediate destruction while a script runs. Restoring the saved value rather than false
// keeps the ban in place when one event's call fires another.
class DestroyImmediateGuard
{
public:
    DestroyImmediateGuard() : m_Previous(IsDestroyImmediateDisallowed()) { SetDestroyImmediateDisallowed(true); }
    ~DestroyImmediateGuard() { SetDestroyImmediateDisallowed(m_Previous); }

private:
    bool m_Previous;
};

enum class Argument
{
    None,
    Float,
    Int,
    String,
    Object,
    Event,
    Refused,
};

// Maps a method's signature to the value passed to it. More than one parameter, or a type matching
// no case, gives Refused, on which CallOnBehaviour logs and does not invoke.
Argument ArgumentFor(const ScriptingMethod& method, ScriptingManager& manager)
{
    const int count = GetScriptingMethodParameterCount(method);
    if (count == 0)
        return Argument::None;
    if (count != 1)
        return Argument::Refused;
    const CommonScriptingClasses& classes = manager.GetCommonClasses();
    ScriptingClassPtr parameter = GetScriptingMethodFirstParameterClass(method, manager.GetClassCache());
    if (!parameter)
        return Argument::Refused;
    if (parameter == classes.floatSingle)
        return Argument::Float;
    if (parameter == classes.int32)
        return Argument::Int;
    if (parameter == classes.string)
        return Argument::String;
    if (classes.animationEvent && parameter == classes.animationEvent)
        return Argument::Event;
    if (classes.engineObject && IsScriptingSubclassOf(parameter, classes.engineObject))
        return Argument::Object;
    // Enum types are classes of their own, so the int32 test above misses them; they share
    // intParameter with plain ints.
    if (IsScriptingEnum(parameter))
        return Argument::Int;
    return Argument::Refused;
}

/// Calls the event's function on one behaviour; nothing when it has none.
void CallOnBehaviour(AnimationEvent& event, AnimationState* state, MonoBehaviour& behaviour, ScriptingManager& manager)
{
    MonoObject* instance = behaviour.GetInstance();
    if (!instance || !behaviour.IsInstanceAlive())
        return;
    ScriptingMethod* method = behaviour.FindMethod(event.functionName.c_str());
    if (!method)
        return;
    const Argument argument = ArgumentFor(*method, manager);
    if (argument == Argument::Refused)
    {
        LogError(FormatLogText(animation_messages::kEventSignatureRefused, event.functionName.c_str(),
                               behaviour.GetScriptClassName().c_str()),
                 behaviour.GetInstanceId());
        return;
    }
    ScriptingInvocation invocation(method);
    invocation.object = instance;
    invocation.contextInstanceID = behaviour.GetInstanceId();
    std::unique_ptr<BoundManagedEvent> managedEvent;
    switch (argument)
    {
    case Argument::Float: invocation.arguments.AddFloat(event.floatParameter); break;
    case Argument::Int: invocation.arguments.AddInt(event.intParameter); break;
    case Argument::String: invocation.arguments.AddString(event.data.c_str()); break;
    case Argument::Object:
        invocation.arguments.AddObject(ObjectToScriptingObject(event.objectReferenceParameter.Dereference()));
        break;
    case Argument::Event:
        managedEvent = std::make_unique<BoundManagedEvent>(manager.GetCommonClasses().animationEvent, event);
        invocation.arguments.AddObject(managedEvent->Get());
        break;
    default: break;
    }
    // Read before the call, because the behaviour reference may dangle after it.
    const int behaviourId = behaviour.GetInstanceId();
    MonoObject* result;
    {
        // The block confines the ban and stateSender to the call itself; both are undone before a
        // coroutine is started.
        DestroyImmediateGuard guard;
        event.stateSender = state;
        result = invocation.Invoke();
        event.stateSender = nullptr;
    }
    managedEvent.reset();
    // The call may have destroyed the behaviour.
    MonoBehaviour* alive = dynamic_cast<MonoBehaviour*>(ResolveInstanceId(behaviourId));
    if (result && alive)
        alive->StartCoroutineIfEnumerator(method, result);
}
}  // namespace

bool FireAnimationEvent(AnimationEvent& event, AnimationState* state, Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    if (!gameObject || !gameObject->IsActive())
        return false;
    // Without a manager nothing is called, yet the result is true: false is kept for an inactive
    // or absent game object.
    ScriptingManager* manager = GetScriptingManager();
    if (!manager)
        return true;
    // Ids first: a called function may add or remove components.
    std::vector<int32_t> behaviours;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        if (gameObject->GetComponentClassIdAt(i) != MonoBehaviour::kClassId)
            continue;
        if (Vorna::Component* each = gameObject->GetComponentAt(i))
            behaviours.push_back(each->GetInstanceId());
    }
    for (int32_t id : behaviours)
    {
        // A behaviour destroyed by an earlier call is passed over here, and components added
        // during the loop are not called for this event.
        if (MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(ResolveInstanceId(id)))
            CallOnBehaviour(event, state, *behaviour, *manager);
    }
    return true;
}
