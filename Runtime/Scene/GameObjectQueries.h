#pragma once
// Small queries over game objects for the script bindings and the other
// subsystems: broadcasting to every active game object, finding by tag and
// the main camera, component searches, and the text form of an object.
// Main thread only.
#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scene/ScriptResult.h"

class MessageIdentifier;
class Object;
struct MessageData;

namespace Vorna
{
class Component;
class GameObject;
}  // namespace Vorna

/// The tag of the game objects that hold the main camera.
constexpr uint32_t kMainCameraTag = 5;

/// Sends the message to every game object active in the hierarchy, in
/// ascending instance id. A game object that a receiver destroyed or
/// deactivated is skipped when its turn comes.
void SendMessageToActiveGameObjects(const MessageIdentifier& message, MessageData& argument);

/// The first active game object with the tag, in the order of the active
/// tagged list; null when none.
Vorna::GameObject* FindGameObjectWithTag(uint32_t tag);
/// Appends every active game object with the tag, in the same order.
void FindGameObjectsWithTag(uint32_t tag, dynamic_array<Vorna::GameObject*>& outGameObjects);
/// The first enabled component of exactly class Camera on the game objects
/// tagged "MainCamera"; null when none.
Vorna::Component* FindMainCamera();
/// The tag number of a name. An undefined name fails with -1 and the text of
/// the exception the binding raises ("Tag: <name> is not defined!").
ScriptResult<int> TagNameToIndex(const char* name);

/// The first component deriving from classId; for script behaviours (114)
/// the first whose managed instance's class is the script's class or
/// derives from it. Null when the script is missing or has no class.
Vorna::Component* GetComponentOfClassOrScript(Vorna::GameObject& gameObject, int classId, Object* script);
/// Appends the components deriving from classId of the game object and its
/// descendants (depth first, children in order), skipping game objects not
/// active in the hierarchy unless includeInactive.
void GetComponentsInChildren(Vorna::GameObject& gameObject, bool includeInactive, int classId,
                             dynamic_array<Vorna::Component*>& outComponents);
/// The first component of exactly classId on the game object or one of its
/// fathers' game objects, nearest first.
Vorna::Component* FindAncestorComponentExactType(Vorna::GameObject& gameObject, int classId);

/// "null", or "<name> (<type>)": the script's full class name for a script
/// behaviour, else "VornaEngine." and the class name.
void FormatObjectDescription(std::string& out, Object* object);
