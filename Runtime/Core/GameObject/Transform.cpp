// Transform: life cycle, listeners and change notices. The pose and the
// matrices are in TransformPose.cpp, the hierarchy in TransformHierarchy.cpp.
#include "Runtime/Core/GameObject/Transform.h"

#include <algorithm>
#include <cstdlib>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

struct Transform::NoticeReceiver
{
    Vorna::Component* receiver;  // null: none learnt
    MessageHandlerFunction handler;
    uintptr_t owner;
    uint32_t version;
    uint32_t generation;
    int32_t receiverId;
    int32_t receiverIndex;
};

namespace
{
// The transform a link names, if it is alive now; nothing is loaded.
Transform* AliveTransform(TaggedReference& reference)
{
    Object* object = reference.IsResolved() ? reference.Resolve() : FindLoadedObject(reference.GetInstanceId());
    return ObjectCast<Transform>(object);
}

// A registered object is alive while the registry still maps its id to it;
// an unregistered one (hidden objects assembled by code) cannot be checked.
bool StillAlive(const Object& object, int32_t id)
{
    return id == 0 || FindLoadedObject(id) == &object;
}

// The root of the last look-ahead walk. The walk after it leaves where it
// starts in that root's hints, so that the next time the two follow each
// other the second one's lines are asked for while the first one walks.
// Cleared by the transform's destructor; main thread only.
Transform* s_LastNoticeRoot = nullptr;
}  // namespace

Transform::Transform(int memoryLabel) : Component(memoryLabel), m_Children(&m_FirstChildSlot, 1, kMemDynamicArray)
{
    m_Children.ClearKeepingMemory();
}

Transform::~Transform()
{
    if (s_LastNoticeRoot == this)
        s_LastNoticeRoot = nullptr;
    std::free(m_NoticeHints);
    std::free(m_NoticeReceiver);
    // Neither the father nor the children may keep a link to freed memory.
    if (AliveTransform(m_Father))
        RemoveFromParent();
    for (TaggedReference& reference : m_Children)
        if (Transform* child = AliveTransform(reference))
            if (child->m_Father.GetSlot() == reinterpret_cast<uintptr_t>(this))
                child->m_Father = TaggedReference();
}

// --- Object and Component ---

void Transform::FinishLoad(int mode)
{
    Component::FinishLoad(mode);
    MarkChangedRecursive();
    // A loaded transform's scale kind was recomputed by the read, and its
    // listeners are not awake yet.
    if ((mode & kFinishLoadLoaded) == 0)
    {
        UpdateScaleKind();
        SendTransformChanged(kPoseChanged);
    }
}

void Transform::Reset()
{
    Component::Reset();
    m_LocalRotation = Quaternionf::Identity();
    m_LocalPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_LocalScale = Vector3f(1.0f, 1.0f, 1.0f);
    UpdateScaleKind();
    m_CacheValid = 0;
    m_HasChanged = 1;
    if (GetGameObject())
        SendTransformChanged(kEverythingChanged);
}

uint32_t Transform::GetSupportedMessages()
{
    Vorna::GameObject* gameObject = GetGameObject();
    return gameObject && gameObject->WillHandleMessage(kOnTransformChanged) ? uint32_t(kSupportsTransformChanged) : 0u;
}

void Transform::SupportedMessagesDidChange(uint32_t mask)
{
    m_HasListeners = (mask & kSupportsTransformChanged) != 0 ? 1 : 0;
}

// --- Change notices ---

bool Transform::NotifyGameObject(int bits)
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return true;
    const int32_t selfId = GetInstanceId();
    const int32_t gameObjectId = gameObject->GetInstanceId();
    // Nothing removed from the registry while the listeners ran means
    // nothing was destroyed: both still live without a lookup.
    const uint64_t removals = GetObjectRegistryRemovalCount();
    if (m_HasListeners)
    {
        MessageData data = MessageData::Int(bits);
        if (NoticeReceiverHolds(*gameObject))
        {
            // The walk would find this one receiver and call it; after it,
            // only a changed list or a destruction leaves it anything to do.
            // The handler may destroy this transform: what is needed after
            // it is taken first.
            const NoticeReceiver learnt = *m_NoticeReceiver;
            Vorna::Component& receiver = *learnt.receiver;
            const uint32_t version = learnt.version;
            const int index = learnt.receiverIndex;
            const int32_t receiverId = learnt.receiverId;
            learnt.handler(receiver, kOnTransformChanged.messageId, data);
            if (GetObjectRegistryRemovalCount() != removals || gameObject->GetComponentListVersion() != version)
                Vorna::ResumeOwnGameObjectMessage(*gameObject, gameObjectId, kOnTransformChanged, data, version,
                                                  removals, index, receiverId, &receiver);
        }
        else
        {
            const uint32_t version = gameObject->GetComponentListVersion();
            SendMessageToOwnGameObject(*gameObject, kOnTransformChanged, data);
            if (GetObjectRegistryRemovalCount() == removals && gameObject->GetComponentListVersion() == version)
                LearnNoticeReceiver(*gameObject);
        }
    }
    // A new father may change whether the game object is active; an object
    // whose answer was never asked for has nothing to update.
    if ((bits & kParentChanged) != 0 &&
        (GetObjectRegistryRemovalCount() == removals || StillAlive(*gameObject, gameObjectId)) &&
        gameObject->GetActiveCache() != Vorna::GameObject::kActiveCacheUnknown)
        gameObject->ApplyActivationChange(0);
    // A listener may have destroyed this transform; its children are then no
    // longer ours to walk.
    return GetObjectRegistryRemovalCount() == removals || StillAlive(*this, selfId);
}

bool Transform::NoticeReceiverHolds(const Vorna::GameObject& gameObject) const
{
    const NoticeReceiver* learnt = m_NoticeReceiver;
    return learnt != nullptr && learnt->receiver != nullptr &&
           learnt->owner == reinterpret_cast<uintptr_t>(&gameObject) &&
           learnt->generation == GetMessageDispatchGeneration() &&
           learnt->version == gameObject.GetComponentListVersion();
}

void Transform::LearnNoticeReceiver(Vorna::GameObject& gameObject)
{
    if (m_NoticeReceiver != nullptr)
        m_NoticeReceiver->receiver = nullptr;
    const int id = kOnTransformChanged.messageId;
    if (id < 0 || !IsMessageDispatchTableBuilt())
        return;
    Vorna::Component* found = nullptr;
    MessageHandlerFunction handler = nullptr;
    int foundIndex = -1;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        const int classId = gameObject.GetComponentClassIdAt(i);
        if (!ClassReceivesMessage(classId, id))
            continue;
        // A second receiver, a script's generic handler, or a link the walk
        // could not follow now but might later: the walk decides each time.
        Vorna::Component* component = gameObject.GetComponentAt(i);
        MessageHandlerFunction own = GetClassMessageHandler(classId, id);
        if (found != nullptr || component == nullptr || own == nullptr)
            return;
        found = component;
        handler = own;
        foundIndex = i;
    }
    if (found == nullptr)
        return;
    if (m_NoticeReceiver == nullptr)
    {
        m_NoticeReceiver = static_cast<NoticeReceiver*>(std::malloc(sizeof(NoticeReceiver)));
        if (m_NoticeReceiver == nullptr)
            return;
    }
    *m_NoticeReceiver = NoticeReceiver{found,
                                       handler,
                                       reinterpret_cast<uintptr_t>(&gameObject),
                                       gameObject.GetComponentListVersion(),
                                       GetMessageDispatchGeneration(),
                                       found->GetInstanceId(),
                                       foundIndex};
}

namespace
{
struct NoticeFrame
{
    Transform* transform;
    size_t next;    // the next child to visit
    int32_t id;     // tells whether a listener destroyed the transform
};

// Cuts the stack below the first frame whose transform no longer lives;
// false when it cut anything.
bool DropDestroyedFrames(NoticeFrame* stack, int& depth)
{
    for (int i = 0; i < depth; ++i)
        if (!StillAlive(*stack[i].transform, stack[i].id))
        {
            depth = i;
            return false;
        }
    return true;
}
}  // namespace

namespace
{
// A span of the notice hints: an address, with its size in 16-byte units
// less one (1 to 256 bytes) in the low four bits.
constexpr int kHintSpanCapacity = 31;
constexpr uintptr_t kHintSizeMask = 15;
// The hints' first word: the count of the walk's own spans, the count of
// the spans of where the walk after it started, and the words the array
// has room for after the first.
constexpr uintptr_t kHintCountMask = 0xFF;
constexpr int kHintNextShift = 8;
constexpr int kHintCapacityShift = 16;
// The start of the next walk: its transform, its learnt receiver, its
// hints, then its own spans.
constexpr int kNextSpanCapacity = kHintSpanCapacity + 3;

size_t OwnHintCount(const uintptr_t* hints)
{
    return size_t(hints[0] & kHintCountMask);
}
size_t NextHintCount(const uintptr_t* hints)
{
    return size_t((hints[0] >> kHintNextShift) & kHintCountMask);
}
size_t HintCapacity(const uintptr_t* hints)
{
    return size_t(hints[0] >> kHintCapacityShift);
}

uintptr_t HintSpan(const void* address, size_t bytes)
{
    // Rounded down to 16 bytes; the size takes the remainder.
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const size_t units = std::clamp<size_t>((bytes + (at & kHintSizeMask) + 15) / 16, 1, 16);
    return (at & ~kHintSizeMask) | uintptr_t(units - 1);
}

// GCC drops a loop that does nothing but __builtin_prefetch, as it has
// no effect the language can see; the instruction itself stays. The lines
// go to the outer cache levels only: a walk asks for some seventy of them
// (its own and the next walk's), and requests into the first level would
// queue behind its few outstanding misses.
inline void PrefetchLine(uintptr_t address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht2 (%0)" : : "r"(address));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(address), 0, 1);
#endif
}

// Each line of the span once.
void PrefetchHintSpan(uintptr_t span)
{
    const uintptr_t address = span & ~kHintSizeMask;
    const uintptr_t last = address + 16 * ((span & kHintSizeMask) + 1) - 1;
    for (uintptr_t line = address & ~uintptr_t(63); line <= last; line += 64)
        PrefetchLine(line);
}
}  // namespace

void Transform::PrefetchNoticeTargets(int bits)
{
    // Before the walk no listener has run, so every transform of the
    // subtree is alive and may be read. Only resolved links are followed
    // (nothing is looked up), and what the listeners will touch is only
    // asked for, stage by stage over the whole set, so that one wait covers
    // every game object of a stage instead of one wait per object. Where
    // the previous walk went is asked for first: a chain's transforms,
    // their game objects and receivers are then on their way together.
    // The hints also hold where the walk that followed this one last time
    // started: asked for now, it is on its way while this walk runs.
    if (const uintptr_t* hints = m_NoticeHints)
    {
        const size_t count = OwnHintCount(hints) + NextHintCount(hints);
        for (size_t i = 1; i <= count; ++i)
            PrefetchHintSpan(hints[i]);
    }
    constexpr int kLookAhead = 32;
    Vorna::GameObject* targets[kLookAhead];
    int targetCount = 0;
    Transform* pending[kLookAhead];
    int pendingCount = 0;
    pending[pendingCount++] = this;
    int visited = 0;
    uintptr_t spans[kHintSpanCapacity];
    int spanCount = 0;
    auto hint = [&](const void* address, size_t bytes) {
        if (spanCount < kHintSpanCapacity)
            spans[spanCount++] = HintSpan(address, bytes);
    };
    const bool parentChanged = (bits & kParentChanged) != 0;
    auto ask = [](const void* address) { __builtin_prefetch(address); };
    while (pendingCount > 0 && visited < kLookAhead)
    {
        Transform* transform = pending[--pendingCount];
        // What the walk reads of a transform lies in its first 96 bytes and
        // its learnt receiver.
        if (visited > 0)
        {
            hint(transform, 96);
            hint(&transform->m_NoticeReceiver, sizeof(NoticeReceiver*));
            if (transform->m_NoticeReceiver != nullptr)
                hint(transform->m_NoticeReceiver, sizeof(NoticeReceiver));
        }
        else if (transform->m_NoticeReceiver != nullptr)
            ask(transform->m_NoticeReceiver);
        ++visited;
        if (transform->m_HasListeners || parentChanged)
        {
            const TaggedReference& owner = transform->GetGameObjectReference();
            if (owner.IsResolved() && owner.GetSlot() != 0)
            {
                auto* gameObject = reinterpret_cast<Vorna::GameObject*>(owner.GetSlot());
                ask(gameObject);
                ask(reinterpret_cast<const char*>(gameObject) + 64);
                hint(gameObject, 128);
                // A learnt receiver is called without the component list;
                // whether it still holds is the walk's to decide, so a stale
                // one only asks for lines nobody reads.
                const NoticeReceiver* learnt = transform->m_NoticeReceiver;
                if (transform->m_HasListeners && learnt != nullptr && learnt->receiver != nullptr &&
                    learnt->generation == GetMessageDispatchGeneration())
                {
                    const char* receiver = reinterpret_cast<const char*>(learnt->receiver);
                    ask(receiver);
                    ask(receiver + 64);
                    hint(receiver, 128);
                }
                else if (transform->m_HasListeners)
                    targets[targetCount++] = gameObject;
            }
        }
        // Children in reverse, so that the first child is taken next.
        for (size_t i = transform->m_Children.size(); i-- > 0 && pendingCount < kLookAhead;)
        {
            const TaggedReference& link = transform->m_Children[i];
            if (!link.IsResolved() || link.GetSlot() == 0)
                continue;
            auto* child = reinterpret_cast<Transform*>(link.GetSlot());
            ask(child);
            ask(&child->m_Children);
            if (reinterpret_cast<Object*>(child)->GetClassId() == kClassId)
                pending[pendingCount++] = child;
        }
    }
    for (int i = 0; i < targetCount; ++i)
    {
        targets[i]->PrefetchComponentList();
        hint(targets[i]->GetComponentListAddress(),
             sizeof(Vorna::ComponentPair) * size_t(targets[i]->GetComponentCount()));
    }
    for (int i = 0; i < targetCount; ++i)
    {
        const void* receivers[4];
        const int count = targets[i]->PrefetchMessageReceivers(kOnTransformChanged.messageId, receivers, 4);
        // The receivers' handlers read their first two lines.
        for (int r = 0; r < count; ++r)
            hint(receivers[r], 128);
    }
    StoreNoticeHints(spans, spanCount);

    // This walk's start goes into the hints of the root walked before it.
    Transform* previous = s_LastNoticeRoot;
    s_LastNoticeRoot = this;
    if (previous == nullptr || previous == this || previous->m_NoticeHints == nullptr)
        return;
    uintptr_t start[kNextSpanCapacity];
    int startCount = 0;
    start[startCount++] = HintSpan(this, sizeof(Transform));
    if (m_NoticeReceiver != nullptr)
        start[startCount++] = HintSpan(m_NoticeReceiver, sizeof(NoticeReceiver));
    if (m_NoticeHints != nullptr)
    {
        const size_t own = OwnHintCount(m_NoticeHints);
        start[startCount++] = HintSpan(m_NoticeHints, sizeof(uintptr_t) * (own + 1));
    }
    for (int i = 0; i < spanCount; ++i)
        start[startCount++] = spans[i];
    previous->StoreNextWalkHints(start, startCount);
}

void Transform::StoreNoticeHints(const uintptr_t* spans, int count)
{
    if (m_NoticeWalks < 2)
    {
        ++m_NoticeWalks;
        if (m_NoticeWalks < 2)
            return;
    }
    // The next walk's spans stay while this walk's own count does.
    size_t next = 0;
    if (m_NoticeHints != nullptr && OwnHintCount(m_NoticeHints) == size_t(count))
        next = NextHintCount(m_NoticeHints);
    else if (!ReserveNoticeHints(size_t(count)))
        return;
    m_NoticeHints[0] = uintptr_t(count) | (uintptr_t(next) << kHintNextShift) |
                       (uintptr_t(HintCapacity(m_NoticeHints)) << kHintCapacityShift);
    for (int i = 0; i < count; ++i)
        m_NoticeHints[i + 1] = spans[i];
}

void Transform::StoreNextWalkHints(const uintptr_t* spans, int count)
{
    const size_t own = OwnHintCount(m_NoticeHints);
    if (HintCapacity(m_NoticeHints) < own + size_t(count))
    {
        // Grown keeping this walk's own spans.
        uintptr_t kept[kHintSpanCapacity];
        std::copy(m_NoticeHints + 1, m_NoticeHints + 1 + own, kept);
        if (!ReserveNoticeHints(own + size_t(count)))
            return;
        std::copy(kept, kept + own, m_NoticeHints + 1);
    }
    m_NoticeHints[0] = uintptr_t(own) | (uintptr_t(count) << kHintNextShift) |
                       (uintptr_t(HintCapacity(m_NoticeHints)) << kHintCapacityShift);
    std::copy(spans, spans + count, m_NoticeHints + 1 + own);
}

bool Transform::ReserveNoticeHints(size_t words)
{
    if (m_NoticeHints != nullptr && HintCapacity(m_NoticeHints) >= words)
        return true;
    std::free(m_NoticeHints);
    m_NoticeHints = static_cast<uintptr_t*>(std::malloc(sizeof(uintptr_t) * (words + 1)));
    if (m_NoticeHints == nullptr)
        return false;
    m_NoticeHints[0] = uintptr_t(words) << kHintCapacityShift;
    return true;
}

void Transform::SendTransformChanged(int bits)
{
    // A subtree whose root nobody listens to is mostly a hierarchy of plain
    // transforms: the walk itself is all there is to do, and the look-ahead
    // would only walk it twice.
    if (m_HasListeners || (bits & kParentChanged) != 0)
        PrefetchNoticeTargets(bits);

    // Depth first, each transform before its children and the children in
    // order, without a call per level: a chain is one dependent load after
    // another, and a tight loop lets the processor run ahead. Each frame
    // re-reads its children's count after every child, as a listener may
    // change the list while the walk is below it.
    constexpr int kStackSize = 64;
    using Frame = NoticeFrame;
    Frame stack[kStackSize];
    int depth = 0;
    const int childBits = bits | kPositionChanged;
    // Every transform on the stack was alive when the count last read this;
    // while it stays, no listener destroyed anything and no lookup is due.
    uint64_t removals = GetObjectRegistryRemovalCount();
    Transform* current = this;
    int currentBits = bits;
    for (;;)
    {
        current->m_CacheValid = 0;
        current->m_HasChanged = 1;
        const int32_t currentId = current->GetInstanceId();
        const bool quiet = !current->m_HasListeners && (currentBits & kParentChanged) == 0;
        bool alive = quiet || current->NotifyGameObject(currentBits);
        // A listener may have destroyed an ancestor on the stack: its list of
        // children is gone, and so is everything the walk still owed below it.
        if (!quiet)
        {
            const uint64_t now = GetObjectRegistryRemovalCount();
            if (now != removals)
            {
                if (!DropDestroyedFrames(stack, depth))
                    alive = false;
                removals = now;
            }
        }
        if (alive)
        {
            if (depth < kStackSize)
            {
                stack[depth++] = Frame{current, 0, currentId};
            }
            else
            {
                for (size_t i = 0; i < current->m_Children.size(); ++i)
                {
                    Transform* child = ResolveLink(current->m_Children[i]);
                    if (child == nullptr)
                        continue;
                    child->SendTransformChanged(childBits);
                    if (!StillAlive(*current, currentId))
                        break;
                }
                removals = GetObjectRegistryRemovalCount();
                DropDestroyedFrames(stack, depth);
            }
        }
        currentBits = childBits;
        current = nullptr;
        while (depth > 0 && !current)
        {
            Frame& frame = stack[depth - 1];
            dynamic_array<TaggedReference>& children = frame.transform->m_Children;
            if (frame.next >= children.size())
            {
                --depth;
                continue;
            }
            current = ResolveLink(children[frame.next++]);
            // Ask for the child's children line while its header is still on
            // the way, so that a level costs one miss instead of two.
            if (current)
                __builtin_prefetch(&current->m_Children);
        }
        if (!current)
            return;
    }
}

void Transform::MarkChangedRecursive()
{
    m_CacheValid = 0;
    m_HasChanged = 1;
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (Transform* child = ResolveLink(m_Children[i]))
            child->MarkChangedRecursive();
}

// --- Pointer-only paths ---

bool Transform::HasResolvedFathers() const
{
    const Transform* transform = this;
    for (;;)
    {
        bool usable = false;
        const Transform* father = PlainTransformLink(transform->m_Father, usable);
        if (!usable)
            return false;
        if (!father)
            return true;
        transform = father;
    }
}

bool Transform::MarkChangedIfQuiet()
{
    // SendTransformChanged's order and marks, for a subtree where it would
    // send nothing; anything it would have to send or resolve stops the walk.
    constexpr int kStackSize = 64;
    struct Frame
    {
        Transform* transform;
        size_t next;
    };
    Frame stack[kStackSize];
    int depth = 0;
    Transform* current = this;
    for (;;)
    {
        if (current->m_HasListeners)
            return false;
        current->m_CacheValid = 0;
        current->m_HasChanged = 1;
        if (!current->m_Children.empty())
        {
            if (depth == kStackSize)
                return false;
            stack[depth++] = Frame{current, 0};
        }
        current = nullptr;
        while (depth > 0 && !current)
        {
            Frame& frame = stack[depth - 1];
            if (frame.next >= frame.transform->m_Children.size())
            {
                --depth;
                continue;
            }
            bool usable = false;
            current = PlainTransformLink(frame.transform->m_Children[frame.next++], usable);
            if (!usable)
                return false;
            if (current)
                __builtin_prefetch(&current->m_Children);
        }
        if (!current)
            return true;
    }
}

// --- Hierarchy reads ---

Transform& Transform::GetRoot()
{
    Transform* root = this;
    while (Transform* father = root->GetParent())
        root = father;
    return *root;
}

int Transform::GetDepth()
{
    int depth = 0;
    for (Transform* father = GetParent(); father; father = father->GetParent())
        ++depth;
    return depth;
}

bool Transform::IsChildOf(Transform& other)
{
    for (Transform* t = this; t; t = t->GetParent())
        if (t == &other)
            return true;
    return false;
}
