/*
 * Implements the component list of a game object and the traffic that runs over it: attaching and
 * detaching, queries by stored class id, the supported-message mask, message sends, and membership
 * in the manager's lists. Changes to the list go through AppendComponentEntry and RemovePairAt,
 * which raise the list version; ComponentWalk compares that version to notice a change while a
 * component is being called. Sends and the destruction notice use such a walk, whereas queries and
 * mask updates use plain index loops. Code that calls into components must expect this object to
 * be gone afterwards, so it looks the instance id up again before touching a member.
 */
#include "Runtime/Core/GameObject/GameObject.h"

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/ComponentWalk.h"
#include "Runtime/Core/GameObject/GameObjectManager.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"

namespace Vorna
{
GameObject::GameObject(int memoryLabel) : EditorExtension(memoryLabel), m_Components(kMemBaseObject)
{
    m_ActiveListNode.owner = this;
}

GameObject::~GameObject()
{
    // The list node is embedded in this object, so it has to leave the manager's list before the
    // memory goes.
    UnlinkFromActiveList();
    // A component that outlives its game object must not follow a link to
    // freed memory. Only components alive now are looked at.
    for (ComponentPair& pair : m_Components)
    {
        Object* object = pair.component.IsResolved() ? pair.component.Resolve()
                                                     : FindLoadedObject(pair.component.GetInstanceId());
        Component* component = ObjectCast<Component>(object);
        // A link still held as an id resolves to nothing once this object is gone.
        if (component && component->m_GameObject.GetSlot() == reinterpret_cast<uintptr_t>(this))
            component->m_GameObject = TaggedReference();
    }
}

void GameObject::FinishLoad(int mode)
{
    EditorExtension::FinishLoad(mode);
    RecomputeSupportedMessages();
    RelinkInActiveList();
}

void GameObject::Reset()
{
    EditorExtension::Reset();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::SetName(const char* name)
{
    m_Name.SetText(name ? name : "", GetMemoryLabel());
}

void GameObject::SetHideFlags(int flags)
{
    EditorExtension::SetHideFlags(flags);
    for (int i = 0; i < GetComponentCount(); ++i)
        if (Component* component = GetComponentAt(i))
            component->SetHideFlags(flags);
}

// --- Component list ---

void GameObject::AttachComponent(Component& component)
{
    // The entry and back link come first, so that the component's FinishLoad already finds its
    // game object and is itself found in the list.
    AppendComponentEntry(component);
    component.SetHideFlags(GetHideFlags());
    // The component's wake-up and the add notice may destroy this game object.
    const int32_t id = GetInstanceId();
    component.FinishLoad(IsActive() ? kFinishLoadActivation : kFinishLoadCreatedFromCode);
    // After this check fails no member may be touched. An unregistered object (id 0) cannot be
    // looked up, so for it the check is skipped.
    if (id != 0 && FindLoadedObject(id) != this)
        return;
    MessageData data = MessageData::ObjectOf(&component, Component::kClassId);
    SendMessageToGameObject(*this, kOnDidAddComponent, data);
    if (id != 0 && FindLoadedObject(id) != this)
        return;
    RecomputeSupportedMessages();
}

void GameObject::AppendComponentEntry(Component& component)
{
    m_Components.PushBack(ComponentPair{component.GetClassIdVirtual(), TaggedReference(&component)});
    BumpComponentListVersion();
    component.m_GameObject.SetObject(this);
}

void GameObject::DetachComponentAt(int index)
{
    if (index < 0 || index >= GetComponentCount())
        return;
    // Fetched before the removal, because afterwards the same index names the next component or
    // lies past the end.
    Component* component = GetComponentAt(index);
    RemovePairAt(size_t(index));
    if (component)
        component->m_GameObject = TaggedReference();
    RecomputeSupportedMessages();
}

// Shifts instead of swapping in the last pair, because queries return the first match and sends
// follow list order: removing index 1 from A, B, C leaves A, C. The index must be in range;
// DetachComponentAt checks it beforehand.
void GameObject::RemovePairAt(size_t index)
{
    for (size_t i = index + 1; i < m_Components.size(); ++i)
        m_Components[i - 1] = m_Components[i];
    m_Components.PopBack();
    BumpComponentListVersion();
}

// Compares without resolving any link: by address when the link is resolved, otherwise by instance
// id. Id 0 is excluded, or an unregistered component would match an entry whose link holds no id.
int GameObject::GetComponentIndex(const Component& component) const
{
    for (size_t i = 0; i < m_Components.size(); ++i)
    {
        const TaggedReference& reference = m_Components[i].component;
        const bool same = reference.IsResolved()
                              ? reference.GetSlot() == reinterpret_cast<uintptr_t>(&component)
                              : component.GetInstanceId() != 0 && reference.GetInstanceId() == component.GetInstanceId();
        if (same)
            return int(i);
    }
    return -1;
}

Component* GameObject::GetComponentAt(int index)
{
    return m_Components[size_t(index)].component.ResolveAs<Component>();
}

Transform* GameObject::GetTransform()
{
    // The cast relies on the exact class id match; the result is null when no such component is
    // listed.
    return static_cast<Transform*>(QueryComponentExactType(*this, Transform::kClassId));
}

// --- Layer and tag ---

void GameObject::SetLayer(int layer)
{
    // The unsigned cast turns a negative layer into a huge value, so one comparison refuses both
    // -1 and 32.
    if (uint32_t(layer) >= 32)
    {
        LogError(kLayerOutOfRange, GetInstanceId());
        return;
    }
    m_Layer = uint32_t(layer);
    SendMessageToGameObject(*this, kOnLayersChanged);
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    // Which list the object belongs in depends on whether the tag is zero, so it moves before the
    // notice goes out and handlers find it in the matching list.
    RelinkInActiveList();
    SendMessageToGameObject(*this, kOnLayersChanged);
}

// --- Messages ---

void GameObject::RecomputeSupportedMessages()
{
    const uint32_t old = m_SupportedMessages;
    m_SupportedMessages = 0;
    // During destruction the mask stays 0 and no component is told about the change.
    if (m_IsDestroying)
        return;
    // Two components wanting 0x8 and 0x10 give 0x18. The mask is stored before the notices, so a
    // component that reads it back sees the new value, and an unchanged mask sends none.
    uint32_t mask = 0;
    for (int i = 0; i < GetComponentCount(); ++i)
        if (Component* component = GetComponentAt(i))
            mask |= component->GetSupportedMessages();
    m_SupportedMessages = mask;
    if (mask == old)
        return;
    for (int i = 0; i < GetComponentCount(); ++i)
        if (Component* component = GetComponentAt(i))
            component->SupportedMessagesDidChange(mask);
}

// A class-wide handler settles the answer without resolving the component. Otherwise only a script
// message can succeed, and the component itself is asked through its class's can-handle function.
// Nothing is delivered.
bool GameObject::WillHandleMessage(const MessageIdentifier& message)
{
    const int id = message.messageId;
    for (int i = 0; i < GetComponentCount(); ++i)
    {
        const int classId = GetComponentClassIdAt(i);
        if (!ClassReceivesMessage(classId, id))
            continue;
        if (GetClassMessageHandler(classId, id))
            return true;
        MessageCanHandleFunction canHandle = GetClassScriptCanHandleMessage(classId);
        Component* component = GetComponentAt(i);
        MessageData none;
        if (message.IsScriptMessage() && canHandle && component && canHandle(*component, id, none))
            return true;
    }
    return false;
}

// --- Life cycle ---

void GameObject::MarkBeingDestroyed()
{
    // Set before the walk, so that a recompute triggered by a component leaving the list during it
    // yields an empty mask.
    m_IsDestroying = true;
    ComponentWalk walk(*this);
    while (Component* component = walk.Next())
        component->WillDestroyComponent();
}

namespace
{
// One function shared by all game objects, while the waiting flag is kept per object: each call to
// DestroyWhenActivationReturns replaces it for every object still waiting.
void (*s_DestroyAfterActivation)(GameObject&) = nullptr;
}  // namespace

void GameObject::DestroyWhenActivationReturns(void (*destroy)(GameObject&))
{
    s_DestroyAfterActivation = destroy;
    m_DestroyWhenActivationReturns = destroy != nullptr;
}

void GameObject::ActivationReturned()
{
    if (!m_DestroyWhenActivationReturns)
        return;
    // Cleared before the call, since the function may destroy this object and no member can be
    // written after it.
    m_DestroyWhenActivationReturns = false;
    if (s_DestroyAfterActivation)
        s_DestroyAfterActivation(*this);
}

// --- Manager lists ---

void GameObject::RelinkInActiveList()
{
    // Unlinking comes first and unconditionally, so an object that is no longer active ends up in
    // no list.
    UnlinkFromActiveList();
    GameObjectManager* manager = GetGameObjectManager();
    if (manager && IsActive())
        manager->Append(m_ActiveListNode,
                        m_Tag != 0 ? GameObjectManager::kTaggedList : GameObjectManager::kUntaggedList);
}

void GameObject::UnlinkFromActiveList()
{
    GameObjectManager::Unlink(m_ActiveListNode);
}

// --- Free functions ---

GameObject* CreateGameObjectFromCode(const char* name, int label)
{
    GameObject* gameObject = NewObject<GameObject>(label);
    if (!gameObject)
        return nullptr;
    // The id is assigned before FinishLoad, so the object can already be found by lookup when its
    // loading steps run.
    AllocateInstanceIdAndInsert(*gameObject);
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->FinishLoad(kFinishLoadCreatedFromCode);
    return gameObject;
}

namespace
{
// Tests the stored class id first, so only links of matching entries are resolved. A match whose
// component is gone is passed over and the search goes on to the next one.
template <class Match>
Component* FirstComponent(GameObject& gameObject, Match match)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (match(gameObject.GetComponentClassIdAt(i)))
            if (Component* component = gameObject.GetComponentAt(i))
                return component;
    return nullptr;
}
}  // namespace

Component* QueryComponentExactType(GameObject& gameObject, int classId)
{
    return FirstComponent(gameObject, [&](int id) { return id == classId; });
}

Component* QueryComponentImplementation(GameObject& gameObject, int classId)
{
    return FirstComponent(gameObject, [&](int id) { return IsDerivedFrom(id, classId); });
}

// Counts entries by stored class id without resolving them, so an entry whose component no longer
// exists is counted too.
int CountComponentsImplementing(GameObject& gameObject, int classId)
{
    int count = 0;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (IsDerivedFrom(gameObject.GetComponentClassIdAt(i), classId))
            ++count;
    return count;
}

// The order of the components decides, not the order of the ids: with ids 20, 4 and components of
// class 4 then 20, the class 4 component is returned.
Component* QueryComponentFromClassList(GameObject& gameObject, const int* classIds, int count)
{
    return FirstComponent(gameObject, [&](int id) {
        for (int k = 0; k < count && classIds[k] >= 0; ++k)
            if (IsDerivedFrom(id, classIds[k]))
                return true;
        return false;
    });
}

namespace
{
// The class-wide handler takes precedence over the generic script handler, and a component gets at
// most one of them. All receivers share the same data, so what one handler writes the next one
// sees. The component is not touched after its handler returns, as it may have destroyed itself.
void SendMessageAlongWalk(ComponentWalk& walk, int id, MessageData& data)
{
    while (Component* component = walk.Next([id](int classId) { return ClassReceivesMessage(classId, id); }))
    {
        const int classId = walk.GetClassId();
        if (MessageHandlerFunction handler = GetClassMessageHandler(classId, id))
            handler(*component, id, data);
        else if (MessageHandlerFunction generic = GetClassScriptMessageHandler(classId))
            generic(*component, id, data);
    }
}
}  // namespace

void GameObject::PrefetchComponentList() const
{
    __builtin_prefetch(m_Components.data());
}

int GameObject::PrefetchMessageReceivers(int messageId, const void** receivers, int capacity) const
{
    int stored = 0;
    if (messageId < 0 || !IsMessageDispatchTableBuilt())
        return stored;
    for (const ComponentPair& pair : m_Components)
    {
        const TaggedReference& link = pair.component;
        if (!link.IsResolved() || link.GetSlot() == 0 || !ClassReceivesMessage(pair.classId, messageId))
            continue;
        // A handler reads the component's header and the fields just past
        // it (a renderer's dirty flags and scene handle are in its second
        // line); one that reads further waits for the rest itself.
        const char* component = reinterpret_cast<const char*>(link.GetSlot());
        for (int line = 0; line < 2; ++line)
            __builtin_prefetch(component + 64 * line);
        // The capacity limits only what is stored, not what is prefetched: with three receivers
        // and room for two, all three are prefetched and the answer is 2.
        if (stored < capacity)
            receivers[stored++] = component;
    }
    return stored;
}

void SendMessageToGameObject(GameObject& gameObject, const MessageIdentifier& message, MessageData& data)
{
    const int id = message.messageId;
    if (id < 0 || !IsMessageDispatchTableBuilt())
        return;
    ComponentWalk walk(gameObject);
    SendMessageAlongWalk(walk, id, data);
}

void SendMessageToOwnGameObject(GameObject& gameObject, const MessageIdentifier& message, MessageData& data)
{
    const int id = message.messageId;
    if (id < 0 || !IsMessageDispatchTableBuilt())
        return;
    // AliveNow records the current removal count, so the walk skips the registry lookup until some
    // object has been removed.
    ComponentWalk walk(gameObject, ComponentWalk::AliveNow());
    SendMessageAlongWalk(walk, id, data);
}

void ResumeOwnGameObjectMessage(GameObject& gameObject, int32_t gameObjectId, const MessageIdentifier& message,
                                MessageData& data, uint32_t version, uint64_t removalsAtStart, int receiverIndex,
                                int32_t receiverId, const void* receiver)
{
    const int id = message.messageId;
    if (id < 0 || !IsMessageDispatchTableBuilt())
        return;
    // With receiverIndex 2 and an unchanged list the walk continues at entry 3. If the version
    // differs it restarts at 0 and skips only the receiver's key, so entries before receiverIndex
    // must not be receivers of this message that were already called.
    ComponentWalk walk(gameObject, ComponentWalk::Resume{gameObjectId, version, removalsAtStart, receiverIndex,
                                                         ComponentWalk::VisitKey(receiverId, receiver)});
    SendMessageAlongWalk(walk, id, data);
}

void SendMessageToGameObject(GameObject& gameObject, const MessageIdentifier& message)
{
    MessageData none;
    SendMessageToGameObject(gameObject, message, none);
}
}  // namespace Vorna
