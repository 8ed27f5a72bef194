#pragma once
// The engine operations behind the scripts' object creation, destruction
// and search: destroying from scripts (at once or after a delay), finding
// every loaded object of a managed type, the engine class id a managed
// class stands for, the delayed named call behind Invoke, and the engine
// side of a scriptable object that a script made with `new`.
//
// What these need of a script behaviour (class id 114) goes through
// ScriptBehaviourServices: its managed instance, a call by name, whether it
// is a scriptable object, and making one from a script. The script
// behaviour's own library installs its implementation; until then the
// defaults work from the object's bound managed object.
//
// Main thread only, called from binding handlers. The functions that raise
// (InvokeScriptMethodDelayed) may only be called below a handler thunk.
#include <cstddef>
#include <cstdint>

#include <mono/metadata/object-forward.h>

#include "Runtime/Mono/ScriptingTypes.h"

class MonoScript;
class Object;
typedef struct _MonoArray MonoArray;
typedef struct _MonoString MonoString;

namespace Vorna
{
class Component;
class GameObject;
}  // namespace Vorna

class ScriptBehaviourServices
{
public:
    virtual ~ScriptBehaviourServices() = default;
    /// The behaviour's managed instance; null when it has none. Default: the
    /// managed object bound to it.
    virtual MonoObject* GetInstance(Vorna::Component& behaviour);
    /// Calls the instance's method of that name that takes no parameters;
    /// nothing when there is none. Default: through the scripting manager's
    /// method cache, exceptions logged with the behaviour as context.
    virtual void CallMethodByName(Vorna::Component& behaviour, const char* methodName);
    /// True when the behaviour's script is of the scriptable-object kind.
    /// Default: the bridge's script for it is a script asset of kind 1.
    virtual bool IsScriptableObject(Vorna::Component& behaviour);
    /// Makes the engine side of a scriptable object for a managed object
    /// that has none: a new behaviour (class id 114) with a run-time id, the
    /// script set with the managed object as its instance, reset and woken
    /// with mode 4.
    virtual void CreateScriptableObject(MonoScript& script, MonoObject* managed);
};

/// Not owned; null restores the defaults. At start-up.
void InstallScriptBehaviourServices(ScriptBehaviourServices* services);
ScriptBehaviourServices& GetScriptBehaviourServices();

/// The handler of the scriptable object's constructor: nothing when the
/// managed object has an engine object already; otherwise the warning about
/// `new`, then the engine side when its script is found.
void CreateScriptableObjectFromNew(MonoObject* managed);
/// The script asset of a scriptable-object class; logs why there is none
/// and answers null.
MonoScript* FindScriptForScriptableObjectClass(ScriptingClassPtr klass);

/// Outside play mode logs the edit-mode error. Otherwise resolves the id
/// (nothing for 0 or a dead id); with a delay not above 0 disables a
/// behaviour, or the behaviours of a game object and of its direct
/// children's game objects, at once; then destroys it after the delay.
void DestroyObjectFromScripting(int32_t instanceId, float delaySeconds);
/// Destroys the object at once (null does nothing).
void DestroyObjectImmediateFromScripting(Object* object);
/// Disables every component of the game object that derives from Behaviour.
void DisableBehavioursOfGameObject(Vorna::GameObject& gameObject);

/// The modes of FindAllObjectsOfType.
enum FindObjectsMode : int
{
    kFindAnything = 0,
    /// Scene objects of active game objects (the bindings' mode).
    kFindActiveSceneObjects = 1,
    /// Objects that are not saved included.
    kFindIncludingUnsaved = 2,
};
/// The loaded objects of the System.Type's class, as a managed array of
/// that class in ascending instance id; null (with an error logged) for a
/// type that is no engine object type.
MonoArray* FindAllObjectsOfType(MonoObject* systemType, int mode);
/// The engine class id that the managed class is searched and serialized
/// under: the first class of its base chain in the engine's namespace whose
/// name is a registered class ("ScriptableObject" counting as
/// "MonoBehaviour"); -1 when none.
int ScriptingClassToNearestClassID(ScriptingClassPtr klass);

/// The scratch array of FindAllObjectsOfType holds one wrapper pointer per
/// candidate: on the stack while it takes fewer bytes than this (alignment
/// slack included), else on the heap.
inline constexpr size_t kFindObjectsStackBytes = 2000;
inline constexpr size_t kFindObjectsAlignmentSlack = 15;
/// Tests: told where each search's scratch array lived.
using FindObjectsScratchObserver = void (*)(bool onHeap, size_t candidates);
void SetFindObjectsScratchObserverForTesting(FindObjectsScratchObserver observer);

/// The smallest repeat rate Invoke accepts besides 0.
inline constexpr float kMinimumInvokeRepeatRate = 0.00001f;
/// Schedules the behaviour's parameterless method of that name after the
/// delay, once (repeat rate 0) or every repeatRate seconds until the call is
/// removed or the behaviour dies. A repeat rate in (0, 0.00001] or below 0
/// raises the engine's exception and schedules nothing.
void InvokeScriptMethodDelayed(Object* behaviour, MonoString* methodName, float delaySeconds, float repeatRate);
