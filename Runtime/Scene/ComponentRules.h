#pragma once
// Adding components under the component rules (ComponentRequirements.h),
// checking whether one may be removed, and creating game objects with a list
// of components.
//
// Every refusal is a sentence for the user. Operations that take an error
// string store it there (and return null or false); with no error string they
// refuse silently. The operations that take lists of names log instead.
//
// Main thread only.
#include <cstdarg>  // va_list for AddComponentsByNameV()
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

class Object;
struct ScriptingClass;

namespace Vorna
{
class Component;
class GameObject;
}  // namespace Vorna

/// The script classes a top-level add request has entered, shared by the
/// recursive adds of that request, so a script's requirements cannot add
/// the same script class again.
using ScriptVisitedSet = dynamic_array<ScriptingClass*>;

/// Adds a component of classId (with script for a script behaviour) after
/// the components it requires; null when refused.
Vorna::Component* AddComponentToGameObject(Vorna::GameObject& gameObject, int classId, Object* script,
                                           std::string* error);
/// One step of an add request; see ComponentRules.cpp.
Vorna::Component* AddComponentInternal(Vorna::GameObject& gameObject, int classId, Object* script,
                                       ScriptVisitedSet& visited, std::string* error);
/// By engine class name (an optional "VornaEngine." prefix is dropped) or,
/// failing that, by the class name of a loaded script.
Vorna::Component* AddComponentByName(Vorna::GameObject& gameObject, const char* name, std::string* error);
/// Adds each name in order, up to the terminating null; a failure is logged
/// and the next name still added. Nothing when firstName is null.
void AddComponentsByName(Vorna::GameObject& gameObject, const char* firstName, ...) __attribute__((sentinel));
void AddComponentsByNameV(Vorna::GameObject& gameObject, const char* firstName, va_list furtherNames);

/// True when requiredClassId is concrete; otherwise error lists its concrete
/// subclasses as the classes to add first.
bool CheckRequiredComponentIsConcrete(Vorna::GameObject& gameObject, int requiredClassId, std::string* error);
/// True when the component's scripting class (its script's class for a
/// script behaviour, else the engine class of its class id) is klass or
/// derives from it.
bool IsComponentOfScriptingClass(Vorna::Component& component, ScriptingClass* klass);

/// True when no other component requires the component (or a second one of
/// its kind is present). A transform is never removable.
bool CanRemoveComponent(Vorna::Component& component, std::string* error);

/// A registered, activated game object with the listed components (names
/// up to the terminating null). Null when out of memory, or when a
/// component's wake-up destroyed the new game object.
Vorna::GameObject* CreateGameObject(const char* name, const char* firstComponent, ...) __attribute__((sentinel));
/// As CreateGameObject with the hide flags set first; activated only when
/// active is 1.
Vorna::GameObject* CreateGameObjectWithHideFlags(const char* name, int active, int hideFlags,
                                                 const char* firstComponent, ...) __attribute__((sentinel));

/// Reset, ContextualReset and FinishLoad(0).
void ResetObjectToDefaults(Object& object);
