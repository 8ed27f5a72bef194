#include "Runtime/Scene/GameObjectQueries.h"

#include <algorithm>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/GameObjectManager.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DestroyMessages.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

using Vorna::Component;
using Vorna::GameObject;
using Vorna::GameObjectManager;

namespace
{
constexpr int kCameraClassId = 20;
constexpr int kMonoBehaviourClassId = 114;
constexpr char kEngineNamePrefix[] = "VornaEngine.";

void CollectComponentsInChildren(GameObject& gameObject, bool includeInactive, int classId,
                                 dynamic_array<Component*>& out)
{
    if (includeInactive || gameObject.IsActive())
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            if (IsDerivedFrom(gameObject.GetComponentClassIdAt(i), classId))
                if (Component* component = gameObject.GetComponentAt(i))
                    out.PushBack(component);
    Transform* transform = gameObject.GetTransform();
    for (int i = 0; transform && i < transform->GetChildCount(); ++i)
        if (Transform* child = transform->GetChild(i))
            if (GameObject* childObject = child->GetGameObject())
                CollectComponentsInChildren(*childObject, includeInactive, classId, out);
}
/// Whether a component of the game object has a class that receives the
/// message: a send to a game object with none calls nobody.
bool HasReceivingComponent(GameObject& gameObject, int messageId)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (ClassReceivesMessage(gameObject.GetComponentClassIdAt(i), messageId))
            return true;
    return false;
}
}  // namespace

void SendMessageToActiveGameObjects(const MessageIdentifier& message, MessageData& argument)
{
    struct Target
    {
        int32_t id;
        GameObject* gameObject;
    };
    const int messageId = message.messageId;
    dynamic_array<Target> targets(kMemTempAlloc);
    bool anyReceiver = false;
    if (GameObjectManager* manager = Vorna::GetGameObjectManager())
    {
        // The manager's two lists hold exactly the active game objects, so
        // walking them visits a level's game objects and nothing else; a
        // search of the registry would read every object of every class.
        const auto collect = [&](GameObject& gameObject) {
            // Id 0: taken out of the registry, on its way out.
            if (gameObject.GetInstanceId() == 0 || !gameObject.IsActive())
                return;
            targets.PushBack(Target{gameObject.GetInstanceId(), &gameObject});
            anyReceiver = anyReceiver || HasReceivingComponent(gameObject, messageId);
        };
        manager->ForEach(GameObjectManager::kTaggedList, collect);
        manager->ForEach(GameObjectManager::kUntaggedList, collect);
    }
    // With no receiver among them nobody is called, and so nobody can give a
    // game object a receiver on the way. Otherwise every active game object
    // stays a target: a receiver may add one to a game object that had none.
    if (!anyReceiver)
        return;
    // Instance ids are unique, so sorting gives the ordered set.
    std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) { return a.id < b.id; });
    // While nothing has left the registry, every collected game object is
    // still the one its id names; after a removal each is looked up again.
    const uint64_t removals = GetObjectRegistryRemovalCount();
    for (const Target& target : targets)
    {
        GameObject* gameObject = GetObjectRegistryRemovalCount() == removals
                                     ? target.gameObject
                                     : ObjectCast<GameObject>(FindLoadedObject(target.id));
        if (gameObject && gameObject->IsActive() && HasReceivingComponent(*gameObject, messageId))
            SendMessageToGameObject(*gameObject, message, argument);
    }
}

GameObject* FindGameObjectWithTag(uint32_t tag)
{
    GameObject* found = nullptr;
    if (GameObjectManager* manager = Vorna::GetGameObjectManager())
        manager->ForEach(GameObjectManager::kTaggedList, [&](GameObject& gameObject) {
            if (!found && gameObject.GetTag() == tag)
                found = &gameObject;
        });
    return found;
}

void FindGameObjectsWithTag(uint32_t tag, dynamic_array<GameObject*>& outGameObjects)
{
    if (GameObjectManager* manager = Vorna::GetGameObjectManager())
        manager->ForEach(GameObjectManager::kTaggedList, [&](GameObject& gameObject) {
            if (gameObject.GetTag() == tag)
                outGameObjects.PushBack(&gameObject);
        });
}

Component* FindMainCamera()
{
    dynamic_array<GameObject*> tagged(kMemTempAlloc);
    FindGameObjectsWithTag(kMainCameraTag, tagged);
    // Each tagged object counts with its first camera only: a disabled one
    // passes the turn to the next object, not to a second camera beside it.
    for (GameObject* gameObject : tagged)
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            if (gameObject->GetComponentClassIdAt(i) == kCameraClassId)
            {
                Behaviour* camera = ObjectCast<Behaviour>(gameObject->GetComponentAt(i));
                if (camera && camera->GetEnabled())
                    return camera;
                break;
            }
    return nullptr;
}

ScriptResult<int> TagNameToIndex(const char* name)
{
    const char* text = name ? name : "";
    const int tag = FindTagByName(text);
    if (tag < 0)
        return ScriptResult<int>::Failure(-1, FormatLogText(kTagNotDefined, text));
    return ScriptResult<int>::Success(tag);
}

Component* GetComponentOfClassOrScript(GameObject& gameObject, int classId, Object* script)
{
    if (classId != kMonoBehaviourClassId)
        return Vorna::QueryComponentImplementation(gameObject, classId);
    ScriptingBridge& bridge = GetScriptingBridge();
    ScriptingClass* scriptClass = script ? bridge.GetScriptClass(*script) : nullptr;
    if (!scriptClass)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (gameObject.GetComponentClassIdAt(i) != kMonoBehaviourClassId)
            continue;
        Component* behaviour = gameObject.GetComponentAt(i);
        ScriptingClass* instanceClass = behaviour ? bridge.GetBehaviourInstanceClass(*behaviour) : nullptr;
        if (instanceClass && bridge.IsSubclassOf(instanceClass, scriptClass))
            return behaviour;
    }
    return nullptr;
}

void GetComponentsInChildren(GameObject& gameObject, bool includeInactive, int classId,
                             dynamic_array<Component*>& outComponents)
{
    CollectComponentsInChildren(gameObject, includeInactive, classId, outComponents);
}

Component* FindAncestorComponentExactType(GameObject& gameObject, int classId)
{
    for (Transform* transform = gameObject.GetTransform(); transform; transform = transform->GetParent())
        if (GameObject* owner = transform->GetGameObject())
            if (Component* component = Vorna::QueryComponentExactType(*owner, classId))
                return component;
    return nullptr;
}

void FormatObjectDescription(std::string& out, Object* object)
{
    if (!object)
    {
        out = "null";
        return;
    }
    std::string type;
    if (object->GetClassIdVirtual() == kMonoBehaviourClassId)
        type = GetScriptingBridge().GetScriptFullClassName(*static_cast<Component*>(object));
    else
        type = std::string(kEngineNamePrefix) + ClassIdToName(object->GetClassIdVirtual());
    out = std::string(object->GetName()) + " (" + type + ")";
}
