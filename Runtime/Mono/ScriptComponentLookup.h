#pragma once
// Components of a game object looked up by managed type or by name, and
// named messages sent to the script behaviours of a game object, of its
// children or of its ancestors. A managed type stands either for an engine
// class (searched by class id over the component list) or for a script
// class (searched over the script behaviours by their script classes).
//
// Main thread only. The message walks call scripts, which may add or remove
// components and children or destroy the game object: every step reads the
// lists afresh and checks that the game object still exists.
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingTypes.h"

namespace Vorna
{
class Component;
class GameObject;
}  // namespace Vorna

/// An engine class id, or, when klass is not one of the engine's own
/// classes, the script class itself (classId -1).
struct ClassIdOrScript
{
    int classId = -1;
    ScriptingClassPtr scriptClass = nullptr;
};
ClassIdOrScript ScriptingClassToClassIdOrScript(ScriptingClassPtr klass);

/// The first component of that class id (or derived from it; the transform,
/// camera and legacy animation ids match only themselves). Unless
/// includeInactive, an inactive game object has none.
bool FindComponentByClassId(Vorna::GameObject& gameObject, bool includeInactive, int classId,
                            Vorna::Component*& outComponent);
/// The first script behaviour whose script class is klass, derives from it
/// or implements it.
bool FindComponentByScriptClass(Vorna::GameObject& gameObject, bool includeInactive, ScriptingClassPtr klass,
                                Vorna::Component*& outComponent);
/// Either search, by what the class stands for; inactive game objects
/// included.
bool FindComponentOfScriptingClass(Vorna::GameObject& gameObject, ScriptingClassPtr klass,
                                   Vorna::Component*& outComponent);

/// Every match, in component order; the recursive forms append the
/// children's matches after the game object's own, depth first.
bool CollectComponentsByClassId(Vorna::GameObject& gameObject, bool includeInactive, int classId,
                                std::vector<Vorna::Component*>& list);
bool CollectComponentsByClassIdRecursive(Vorna::GameObject& gameObject, bool includeInactive, int classId,
                                         std::vector<Vorna::Component*>& list);
bool CollectComponentsByScriptClass(Vorna::GameObject& gameObject, bool includeInactive, ScriptingClassPtr klass,
                                    std::vector<Vorna::Component*>& list);
bool CollectComponentsByScriptClassRecursive(Vorna::GameObject& gameObject, bool includeInactive,
                                             ScriptingClassPtr klass, std::vector<Vorna::Component*>& list);

/// GetComponent by type: the component's managed object (a behaviour's
/// script instance) or null. A null type raises ArgumentException.
MonoObject* GetComponentOfScriptingType(Vorna::GameObject& gameObject, MonoObject* systemType);
/// FindComponentInSubtree by type: depth first, an object before its
/// children, the first component of an object active in the hierarchy. A
/// null type raises ArgumentException when the search reaches such an
/// object.
MonoObject* FindComponentOfScriptingTypeInSubtree(Vorna::GameObject& gameObject, MonoObject* systemType);
/// GetComponents by type: a managed array of the matches, whose element
/// class is the type's when useTypeAsElementType, else Component.
MonoArray* GetComponentsOfScriptingType(Vorna::GameObject& gameObject, MonoObject* systemType,
                                        bool useTypeAsElementType, bool recursive, bool includeInactive);
/// GetComponent by name: an engine component class name, else a script
/// class name.
MonoObject* FindComponentByName(Vorna::GameObject& gameObject, const char* name);

/// Calls the method of that name, with the argument, on every script
/// behaviour of the game object that has it, in component order. False for
/// an inactive game object; true when some behaviour had the method or the
/// game object was destroyed by a call.
bool SendMessageToScripts(Vorna::GameObject& gameObject, const char* methodName, MonoObject* argument);
/// The game object, then each child's subtree in child order.
bool BroadcastMessageToScripts(Vorna::GameObject& gameObject, const char* methodName, MonoObject* argument);
/// The game object, then each ancestor from the parent upwards.
bool SendMessageUpwardsToScripts(Vorna::GameObject& gameObject, const char* methodName, MonoObject* argument);
/// The same with the name as a managed string (the bindings' forms).
bool SendMessageToScripts(Vorna::GameObject& gameObject, MonoString* methodName, MonoObject* argument);
bool BroadcastMessageToScripts(Vorna::GameObject& gameObject, MonoString* methodName, MonoObject* argument);
bool SendMessageUpwardsToScripts(Vorna::GameObject& gameObject, MonoString* methodName, MonoObject* argument);
