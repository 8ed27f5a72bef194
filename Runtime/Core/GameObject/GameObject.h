#pragma once
// GameObject: the node of a scene, a named bag of components (one of them
// always a Transform) with a layer, a tag and an active switch.
//
// Activation: a game object is active in the hierarchy when its own switch
// is on, it is not persistent (not a file's prefab data) and its father's
// game object is active. The answer is cached (255 = not computed); changing
// a switch re-evaluates the subtree, tells the components that went inactive
// one by one (deepest first) and wakes the ones that became active together,
// in awake-queue order, with FinishLoad(kFinishLoadActivation).
//
// Main thread only; nothing here is locked.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/TaggedReference.h"
#include "Runtime/Core/Strings/InternedString.h"

class LoadedObjectAwakeQueue;
class MessageIdentifier;
class Transform;
struct MessageData;

namespace Vorna
{
class GameObject;

/// Membership of a game object in one of the GameObjectManager's lists.
struct GameObjectListNode
{
    GameObjectListNode* previous = nullptr;
    GameObjectListNode* next = nullptr;
    GameObject* owner = nullptr;  // null for a list's head

    bool IsLinked() const { return next != nullptr; }
};

/// One entry of the component list: the class id (as stored; it decides
/// which messages reach the component) and the link.
struct ComponentPair
{
    int32_t classId;
    TaggedReference component;
};

class GameObject : public EditorExtension
{
    VORNA_OBJECT_CLASS(GameObject, 1)
public:
    static constexpr uint8_t kActiveCacheUnknown = 255;

    explicit GameObject(int memoryLabel);
    /// Leaves the manager list and clears the back link of every component
    /// it still lists. Components are separate objects; they are not destroyed.
    ~GameObject() override;

    /// Recomputes the supported messages and relinks into the manager list.
    void FinishLoad(int mode) override;
    /// Repairs the component list after loading (see GameObject.cpp).
    void CheckConsistency() override;
    /// Layer 0 and tag 0; the active switch stays.
    void Reset() override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    /// Also sets the flags of every component.
    void SetHideFlags(int flags) override;

    // --- Component list ---

    /// Appends the component, copies the hide flags, links it here, runs its
    /// FinishLoad (activation when this object is active in the hierarchy,
    /// else 0), sends "OnDidAddComponent" and recomputes the supported messages.
    void AttachComponent(Component& component);
    /// Appends the pair and links the component, nothing else (for hidden
    /// objects that code assembles itself).
    void AppendComponentEntry(Component& component);
    /// Removes the pair (later pairs move down) and clears the component's link.
    void DetachComponentAt(int index);
    /// -1 when the component is not listed.
    int GetComponentIndex(const Component& component) const;

    int GetComponentCount() const { return int(m_Components.size()); }
    int GetComponentClassIdAt(int index) const { return m_Components[size_t(index)].classId; }
    /// Resolves the pair's link; null when the component is gone or not a component.
    Component* GetComponentAt(int index);
    /// The serialized "m_Component" list, for the field walks.
    dynamic_array<ComponentPair>& GetComponentPairs() { return m_Components; }
    /// Changes with every change of the component list (sends in progress
    /// use it to notice removals).
    uint32_t GetComponentListVersion() const { return m_ComponentListVersion; }
    /// For code that fills the list through GetComponentPairs (reads,
    /// copies): what was learnt from the old list no longer holds.
    void NoteComponentListChanged() { BumpComponentListVersion(); }
    /// Moves with every change of any game object's component list: while
    /// it stands, every game object's version stands too.
    static uint64_t GetComponentListChangeCount() { return s_ComponentListChanges.load(std::memory_order_relaxed); }

    /// The transform (first pair of class 4), resolving it.
    Transform* GetTransform();

    // --- Activation ---

    /// activeInHierarchy (cached).
    bool IsActive();
    /// The object's own switch (activeSelf).
    bool IsSelfActive() const { return m_IsActive; }
    /// 1 → Activate, anything else → Deactivate(0).
    void SetActiveState(int value);
    void Activate();
    /// mode is handed to Component::Deactivate.
    void Deactivate(int mode);
    /// Sets the switch on the object and every descendant, then one
    /// activation change. Refused for prefab objects.
    void SetActiveRecursively(bool value);
    /// Re-evaluates when the cached answer is known (the father changed).
    void RefreshActivation();
    /// Re-evaluates the subtree and wakes or deactivates what changed.
    void ApplyActivationChange(int mode);
    bool IsActivating() const { return m_IsActivating; }
    /// For a game object whose hierarchy was destroyed while its own
    /// activation change ran (it cannot go while the change is on the
    /// stack): destroy runs on it as soon as that change returns. The scene
    /// passes its hierarchy tear-down; the core cannot destroy one itself.
    void DestroyWhenActivationReturns(void (*destroy)(GameObject&));
    bool IsWaitingForActivationToDestroy() const { return m_DestroyWhenActivationReturns; }
    uint8_t GetActiveCache() const { return m_ActiveCache; }

    // --- Layer, tag, flags ---

    uint32_t GetLayer() const { return m_Layer; }
    /// 0-31; anything else is refused with a message. Sends "OnLayersChanged".
    void SetLayer(int layer);
    uint16_t GetTag() const { return m_Tag; }
    /// Moves the object to the matching manager list; sends "OnLayersChanged".
    void SetTag(uint16_t tag);
    /// The static flags are not kept: false, and setting does nothing.
    bool IsStatic() const { return false; }
    bool IsStaticBatchable() const { return false; }

    // --- Messages ---

    uint32_t GetSupportedMessages() const { return m_SupportedMessages; }
    void RecomputeSupportedMessages();
    /// Asks the memory system for the component list. Reads only this
    /// object; a sender that is about to reach many game objects calls it
    /// for all of them first, so that their misses overlap.
    void PrefetchComponentList() const;
    /// Asks the memory system for the components whose class receives the
    /// message (reads the list, not the components). The first `capacity`
    /// of them are also stored in `receivers`; answers how many were.
    int PrefetchMessageReceivers(int messageId, const void** receivers = nullptr, int capacity = 0) const;
    /// Where the component list's entries lie, for callers that keep
    /// prefetch hints; never to be read through.
    const void* GetComponentListAddress() const { return m_Components.data(); }
    /// True when some component would act on the message.
    bool WillHandleMessage(const MessageIdentifier& message);

    // --- Life cycle ---

    /// First step of destroying the object: WillDestroyComponent on every component.
    void MarkBeingDestroyed();
    bool IsBeingDestroyed() const { return m_IsDestroying; }

    // --- Manager lists ---

    void RelinkInActiveList();
    void UnlinkFromActiveList();
    GameObjectListNode& GetActiveListNode() { return m_ActiveListNode; }

    // --- Serialized fields, for the field walks ---

    uint32_t& LayerField() { return m_Layer; }
    uint16_t& TagField() { return m_Tag; }
    bool& IsActiveField() { return m_IsActive; }

private:
    void BumpComponentListVersion()
    {
        ++m_ComponentListVersion;
        s_ComponentListChanges.fetch_add(1, std::memory_order_relaxed);
    }
    void PropagateActivation(int mode, LoadedObjectAwakeQueue& queue);
    void ActivationReturned();
    void RemovePairAt(size_t index);
    void RepairComponentLinks();
    void RepairTransforms();

    dynamic_array<ComponentPair> m_Components;  // "m_Component"; first match wins
    uint32_t m_Layer = 0;                       // "m_Layer"
    uint16_t m_Tag = 0;                         // "m_Tag"; 0 untagged
    bool m_IsActive = false;                    // "m_IsActive"
    uint8_t m_ActiveCache = kActiveCacheUnknown;
    bool m_IsDestroying = false;
    bool m_IsActivating = false;
    bool m_DestroyWhenActivationReturns = false;
    uint32_t m_SupportedMessages = 0;
    uint32_t m_ComponentListVersion = 0;
    // Atomic: loading threads read game objects, and a read refills a list.
    static inline std::atomic<uint64_t> s_ComponentListChanges{0};
    InternedString m_Name;  // "m_Name", under the object's label
    GameObjectListNode m_ActiveListNode;
};

/// Makes a registered game object under label: Reset, then FinishLoad(0).
/// It has no transform yet. Null when out of memory.
GameObject* CreateGameObjectFromCode(const char* name, int label = kMemBaseObject);

// --- Queries (every one resolves the link it returns) ---

/// First component whose stored class id equals classId.
Component* QueryComponentExactType(GameObject& gameObject, int classId);
/// First component whose class derives from classId.
Component* QueryComponentImplementation(GameObject& gameObject, int classId);
int CountComponentsImplementing(GameObject& gameObject, int classId);
/// First component (in list order) that derives from any id of the list;
/// the list ends at its first negative id or after count ids.
Component* QueryComponentFromClassList(GameObject& gameObject, const int* classIds, int count);

template <class T>
T* QueryComponent(GameObject& gameObject)
{
    return static_cast<T*>(QueryComponentImplementation(gameObject, T::kClassId));
}

/// activeInHierarchy.
inline bool IsGameObjectActive(GameObject& gameObject)
{
    return gameObject.IsActive();
}
inline void SetGameObjectActiveState(GameObject& gameObject, int value)
{
    gameObject.SetActiveState(value);
}

// --- Messages ---

/// Delivers to every component whose class receives the message, in list
/// order. Changes made by a handler are tolerated: a component removed or
/// destroyed before its turn is not called, no live component is skipped or
/// called twice, and components added during the send receive it too. The
/// send ends when the game object itself is destroyed.
void SendMessageToGameObject(GameObject& gameObject, const MessageIdentifier& message, MessageData& data);
void SendMessageToGameObject(GameObject& gameObject, const MessageIdentifier& message);
/// The same for a caller that reached the game object through a live
/// component of it this very moment: the send starts without looking the
/// game object up, and checks it again only once something was destroyed.
void SendMessageToOwnGameObject(GameObject& gameObject, const MessageIdentifier& message, MessageData& data);
/// The rest of such a send for a caller that knew which component receives
/// the message first (the one at receiverIndex, of instance id receiverId)
/// and called it itself: what the send would still have done after that
/// component, had the game object's list been at version when it began and
/// the registry's removal count at removalsAtStart. The game object is
/// looked up by gameObjectId before it is read.
void ResumeOwnGameObjectMessage(GameObject& gameObject, int32_t gameObjectId, const MessageIdentifier& message,
                                MessageData& data, uint32_t version, uint64_t removalsAtStart, int receiverIndex,
                                int32_t receiverId, const void* receiver);

/// The GameObject class's initialise and clean-up callbacks: the manager
/// lists, and (at clean-up) the message dispatch table.
void InitializeGameObjectClass();
void CleanupGameObjectClass();
}  // namespace Vorna
