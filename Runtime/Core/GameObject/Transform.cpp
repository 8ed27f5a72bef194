// Transform: life cycle, listeners and change notices. The pose and the
// matrices are in TransformPose.cpp, the hierarchy in TransformHierarchy.cpp.
#include "Runtime/Core/GameObject/Transform.h"

#include <algorithm>
#include <cstdlib>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

// One cache line, aligned: the notice reads it whole. The two counts and the
// game object's id let a notice that nothing changed since stand for the
// game object's version and id without reading the game object.
struct alignas(64) Transform::NoticeReceiver
{
    Vorna::Component* receiver;  // null: none learnt
    MessageHandlerFunction handler;
    uintptr_t owner;
    uint64_t listChanges;  // GameObject::GetComponentListChangeCount() when the version was last seen
    uint64_t removals;     // GetObjectRegistryRemovalCount() when the id was last seen
    uint32_t version;
    uint32_t generation;
    int32_t receiverId;
    int32_t receiverIndex;
    int32_t gameObjectId;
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

// Moves whenever what a look-ahead walk finds can change without a
// component list or the dispatch table changing: a receiver learnt or
// dropped, listeners switched on or off.
uint32_t s_NoticeLearnings = 0;
// The root whose own lines the last walk asked for as the next one's, and
// their epoch: a walk from it need not ask for them again. Only compared.
const Transform* s_PredictedNoticeRoot = nullptr;
uint32_t s_PredictedNoticeEpoch = 0;

void ForgetNoticeRoot(const Transform* transform)
{
    if (s_PredictedNoticeRoot == transform)
        s_PredictedNoticeRoot = nullptr;
}
}  // namespace

Transform::Transform(int memoryLabel) : Component(memoryLabel), m_Children(&m_FirstChildSlot, 1, kMemDynamicArray)
{
    m_Children.ClearKeepingMemory();
}

Transform::~Transform()
{
    if (s_LastNoticeRoot == this)
        s_LastNoticeRoot = nullptr;
    ForgetNoticeRoot(this);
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
    const uint8_t listens = (mask & kSupportsTransformChanged) != 0 ? 1 : 0;
    if (listens != m_HasListeners)
        ++s_NoticeLearnings;
    m_HasListeners = listens;
}

// --- Change notices ---

inline bool Transform::NoticeReceiverCountsStand(const NoticeReceiver& learnt, uint64_t removals)
{
    return learnt.listChanges == Vorna::GameObject::GetComponentListChangeCount() && learnt.removals == removals &&
           learnt.gameObjectId != 0;
}

bool Transform::NotifyGameObject(int bits, uint64_t& removals)
{
    // Nothing removed from the registry while the listeners ran means
    // nothing was destroyed: both still live without a lookup. `removals`
    // is the count as the call starts and, on return, as it ends.
    const uint64_t removalsBefore = removals;
    const int32_t selfId = GetInstanceId();
    Vorna::GameObject* gameObject = nullptr;
    int32_t gameObjectId = 0;
    NoticeReceiver* held = m_HasListeners ? m_NoticeReceiver : nullptr;
    if (held != nullptr &&
        (held->receiver == nullptr || held->owner != GetGameObjectReference().GetSlot() ||
         held->generation != GetMessageDispatchGeneration() ||
         (!NoticeReceiverCountsStand(*held, removalsBefore) && !ConfirmNoticeReceiver(*held, removalsBefore))))
        held = nullptr;
    if (held != nullptr)
    {
        // The walk would find this one receiver and call it; after it, only
        // a changed list or a destruction leaves it anything to do. The
        // handler may destroy this transform: what is needed after it is
        // taken first. While no component list changed anywhere, the game
        // object's version has not moved either, and it need not be read.
        const NoticeReceiver learnt = *held;
        gameObject = reinterpret_cast<Vorna::GameObject*>(learnt.owner);
        gameObjectId = learnt.gameObjectId;
        Vorna::Component& receiver = *learnt.receiver;
        MessageData data = MessageData::Int(bits);
        learnt.handler(receiver, kOnTransformChanged.messageId, data);
        removals = GetObjectRegistryRemovalCount();
        if (removals != removalsBefore ||
            (Vorna::GameObject::GetComponentListChangeCount() != learnt.listChanges &&
             gameObject->GetComponentListVersion() != learnt.version))
        {
            Vorna::ResumeOwnGameObjectMessage(*gameObject, gameObjectId, kOnTransformChanged, data, learnt.version,
                                              removalsBefore, learnt.receiverIndex, learnt.receiverId, &receiver);
            removals = GetObjectRegistryRemovalCount();
        }
        if ((bits & kParentChanged) == 0)
            return removals == removalsBefore || StillAlive(*this, selfId);
    }
    else
    {
        gameObject = GetGameObject();
        if (!gameObject)
            return true;
        gameObjectId = gameObject->GetInstanceId();
        if (m_HasListeners)
        {
            MessageData data = MessageData::Int(bits);
            const uint32_t version = gameObject->GetComponentListVersion();
            SendMessageToOwnGameObject(*gameObject, kOnTransformChanged, data);
            removals = GetObjectRegistryRemovalCount();
            if (removals == removalsBefore && gameObject->GetComponentListVersion() == version)
                LearnNoticeReceiver(*gameObject);
        }
    }
    // A new father may change whether the game object is active; an object
    // whose answer was never asked for has nothing to update.
    if ((bits & kParentChanged) != 0 &&
        (GetObjectRegistryRemovalCount() == removalsBefore || StillAlive(*gameObject, gameObjectId)) &&
        gameObject->GetActiveCache() != Vorna::GameObject::kActiveCacheUnknown)
        gameObject->ApplyActivationChange(0);
    // A listener may have destroyed this transform; its children are then no
    // longer ours to walk.
    removals = GetObjectRegistryRemovalCount();
    return removals == removalsBefore || StillAlive(*this, selfId);
}

bool Transform::ConfirmNoticeReceiver(NoticeReceiver& learnt, uint64_t removals)
{
    // Some list changed, or something left the registry (an id may have
    // gone with it), since the receiver was learnt or last confirmed: the
    // game object itself says whether it still holds. The owner is the game
    // object the link names, resolved and alive.
    const auto& gameObject = *reinterpret_cast<const Vorna::GameObject*>(learnt.owner);
    if (gameObject.GetComponentListVersion() != learnt.version)
        return false;
    learnt.listChanges = Vorna::GameObject::GetComponentListChangeCount();
    learnt.removals = removals;
    learnt.gameObjectId = gameObject.GetInstanceId();
    return true;
}

void Transform::LearnNoticeReceiver(Vorna::GameObject& gameObject)
{
    // The look-ahead walks' hints follow the receivers: whatever is learnt
    // here, what they were found under has gone.
    ++s_NoticeLearnings;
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
        static_assert(sizeof(NoticeReceiver) == 64);
        m_NoticeReceiver = static_cast<NoticeReceiver*>(std::aligned_alloc(64, sizeof(NoticeReceiver)));
        if (m_NoticeReceiver == nullptr)
            return;
    }
    *m_NoticeReceiver = NoticeReceiver{found,
                                       handler,
                                       reinterpret_cast<uintptr_t>(&gameObject),
                                       Vorna::GameObject::GetComponentListChangeCount(),
                                       GetObjectRegistryRemovalCount(),
                                       gameObject.GetComponentListVersion(),
                                       GetMessageDispatchGeneration(),
                                       found->GetInstanceId(),
                                       foundIndex,
                                       gameObject.GetInstanceId()};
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

// Where the look-ahead walks from a root went, as cache lines counted from
// the root's own (32 bits each, so that the block a notice reads whole stays
// a few lines; a line too far away to be counted so is left out): first the
// walk's own lines, then those of where the walk that followed it last time
// started. The addresses are only ever prefetched, never read
// through: one gone stale costs a wasted request and nothing else.
struct Transform::NoticeHints
{
    // What the own lines were found under. While every one of these stands,
    // and the notice walk still meets as many transforms as the look-ahead
    // walk did, a notice asks for the lines again without walking.
    uint64_t listChanges;  // GameObject::GetComponentListChangeCount()
    uint32_t generation;   // GetMessageDispatchGeneration()
    uint32_t learnings;    // receivers learnt or dropped, listeners switched
    // The root whose lines follow the own ones, and its epoch then; only
    // ever compared, never followed.
    const Transform* nextRoot;
    uint32_t nextEpoch;
    uint32_t epoch;  // moves whenever the own lines are written
    uint16_t ownCount;
    uint16_t nextCount;
    uint16_t capacity;  // lines the block has room for
    uint8_t visited;    // transforms the look-ahead walk met
    uint8_t replays;    // notices since the walk, up to kNoticeReplays
    int32_t* Lines() { return reinterpret_cast<int32_t*>(this + 1); }
};

namespace
{
// The look-ahead walk's reach, in transforms.
constexpr int kLookAhead = 32;
// Lines a walk keeps of its own (the rest go unasked), and of the next one's
// start: its transform, receiver record and hints come first.
constexpr int kOwnLineCapacity = 96;
constexpr int kStartLineCapacity = kOwnLineCapacity + 8;
// Notices that ask for the kept lines without walking, before one walks
// again anyway: a subtree whose shape changed without changing its size or
// anything else the hints were found under is seen again after as many.
constexpr uint8_t kNoticeReplays = 63;

// Adds the lines of [address, address + bytes), skipping one equal to the
// last added.
struct LineList
{
    uintptr_t* lines;
    int count;
    int capacity;
    void Add(const void* address, size_t bytes)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(address);
        const uintptr_t last = (at + bytes - 1) & ~uintptr_t(63);
        for (uintptr_t line = at & ~uintptr_t(63); line <= last && count < capacity; line += 64)
            if (count == 0 || lines[count - 1] != line)
                lines[count++] = line;
    }
};

// A line as counted from a base line, and back.
int64_t LineIndex(const void* address)
{
    return int64_t(reinterpret_cast<uintptr_t>(address) >> 6);
}
bool CountLineFrom(int64_t base, uintptr_t line, int32_t& out)
{
    const int64_t offset = int64_t(line >> 6) - base;
    out = int32_t(offset);
    return int64_t(out) == offset;
}
uintptr_t LineCountedFrom(int64_t base, int32_t offset)
{
    return uintptr_t(base + offset) << 6;
}
// Counts lines from base into out (room for count); answers how many fitted.
int CountLinesFrom(int64_t base, const uintptr_t* lines, int count, int32_t* out)
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
        kept += CountLineFrom(base, lines[i], out[kept]) ? 1 : 0;
    return kept;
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
}  // namespace

bool Transform::NoticeHintsStand(const NoticeHints& hints)
{
    return hints.replays < kNoticeReplays && hints.listChanges == Vorna::GameObject::GetComponentListChangeCount() &&
           hints.generation == GetMessageDispatchGeneration() && hints.learnings == s_NoticeLearnings;
}

void Transform::PrefetchNoticeTargets(int bits)
{
    // Where the previous walk went is asked for first: a chain's
    // transforms, their receivers and records are then on their way
    // together. The hints also hold where the walk that followed this one
    // last time started: asked for now, it is on its way while this walk
    // runs. The walk before this one asked for this one's own lines when it
    // foresaw it; they are not asked for twice.
    const bool parentChanged = (bits & kParentChanged) != 0;
    const bool foreseen = s_PredictedNoticeRoot == this;
    const uint32_t foreseenEpoch = s_PredictedNoticeEpoch;
    s_PredictedNoticeRoot = nullptr;
    if (NoticeHints* hints = m_NoticeHints)
    {
        const int32_t* lines = hints->Lines();
        const int64_t base = LineIndex(this);
        const int end = hints->ownCount + hints->nextCount;
        for (int i = foreseen && foreseenEpoch == hints->epoch ? hints->ownCount : 0; i < end; ++i)
            PrefetchLine(LineCountedFrom(base, lines[i]));
        if (hints->nextCount > 0)
        {
            s_PredictedNoticeRoot = hints->nextRoot;
            s_PredictedNoticeEpoch = hints->nextEpoch;
        }
        // Nothing the own lines were found under moved: walking again would
        // find them again. A new father asks the game objects too, which
        // the hints need not hold.
        if (!parentChanged && NoticeHintsStand(*hints))
        {
            if (m_NoticeReceiver != nullptr)
                __builtin_prefetch(m_NoticeReceiver);
            ++hints->replays;
            LinkNoticeWalk();
            return;
        }
    }

    // Before the walk no listener has run, so every transform of the
    // subtree is alive and may be read. Only resolved links are followed
    // (nothing is looked up), and what the listeners will touch is only
    // asked for, stage by stage over the whole set, so that one wait covers
    // every game object of a stage instead of one wait per object.
    Vorna::GameObject* targets[kLookAhead];
    int targetCount = 0;
    Transform* pending[kLookAhead];
    int pendingCount = 0;
    pending[pendingCount++] = this;
    int visited = 0;
    uintptr_t ownLines[kOwnLineCapacity];
    LineList own{ownLines, 0, kOwnLineCapacity};
    const uint64_t removals = GetObjectRegistryRemovalCount();
    auto ask = [](const void* address) { __builtin_prefetch(address); };
    while (pendingCount > 0 && visited < kLookAhead)
    {
        Transform* transform = pending[--pendingCount];
        // What the walk reads of a transform lies in its first 96 bytes and
        // its learnt receiver.
        if (visited > 0)
        {
            own.Add(transform, 96);
            own.Add(&transform->m_NoticeReceiver, sizeof(NoticeReceiver*));
            if (transform->m_NoticeReceiver != nullptr)
                own.Add(transform->m_NoticeReceiver, sizeof(NoticeReceiver));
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
                // A learnt receiver is called without the component list;
                // whether it still holds is the walk's to decide, so a stale
                // one only asks for lines nobody reads. While its counts
                // stand, the game object is not read either (nor is it for
                // the activation, which only a new father asks for).
                const NoticeReceiver* learnt = transform->m_NoticeReceiver;
                const bool learntAsked = transform->m_HasListeners && learnt != nullptr &&
                                         learnt->receiver != nullptr &&
                                         learnt->generation == GetMessageDispatchGeneration();
                if (parentChanged || !learntAsked || learnt->owner != owner.GetSlot() ||
                    !NoticeReceiverCountsStand(*learnt, removals))
                {
                    ask(gameObject);
                    ask(reinterpret_cast<const char*>(gameObject) + 64);
                    own.Add(gameObject, 128);
                }
                if (learntAsked)
                {
                    const char* receiver = reinterpret_cast<const char*>(learnt->receiver);
                    ask(receiver);
                    ask(receiver + 64);
                    own.Add(receiver, 128);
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
        own.Add(targets[i]->GetComponentListAddress(),
                sizeof(Vorna::ComponentPair) * size_t(targets[i]->GetComponentCount()));
    }
    for (int i = 0; i < targetCount; ++i)
    {
        const void* receivers[4];
        const int count = targets[i]->PrefetchMessageReceivers(kOnTransformChanged.messageId, receivers, 4);
        // The receivers' handlers read their first two lines.
        for (int r = 0; r < count; ++r)
            own.Add(receivers[r], 128);
    }
    StoreNoticeHints(ownLines, own.count, visited);
    LinkNoticeWalk();
}

void Transform::LinkNoticeWalk()
{
    // This walk's start goes into the hints of the root walked before it,
    // unless they hold it already.
    Transform* previous = s_LastNoticeRoot;
    s_LastNoticeRoot = this;
    NoticeHints* hints = m_NoticeHints;
    if (previous == nullptr || previous == this || previous->m_NoticeHints == nullptr || hints == nullptr)
        return;
    const NoticeHints& before = *previous->m_NoticeHints;
    if (before.nextRoot == this && before.nextEpoch == hints->epoch && before.nextCount > 0)
        return;
    // The start of this walk: the lines of this transform the notice reads
    // (its first 96 bytes, its receiver record and hints), the record, the
    // hints block (read whole), then the walk's own lines.
    uintptr_t start[kStartLineCapacity];
    LineList lines{start, 0, kStartLineCapacity};
    lines.Add(this, 96);
    lines.Add(&m_NoticeHints, sizeof(NoticeHints*) + sizeof(NoticeReceiver*));
    if (m_NoticeReceiver != nullptr)
        lines.Add(m_NoticeReceiver, sizeof(NoticeReceiver));
    lines.Add(hints, sizeof(NoticeHints) + sizeof(int32_t) * hints->capacity);
    const int32_t* own = hints->Lines();
    const int64_t base = LineIndex(this);
    for (int i = 0; i < hints->ownCount && lines.count < lines.capacity; ++i)
        lines.lines[lines.count++] = LineCountedFrom(base, own[i]);
    previous->StoreNextWalkHints(start, lines.count, *this);
}

void Transform::StoreNoticeHints(const uintptr_t* lines, int count, int visited)
{
    if (m_NoticeWalks < 2)
    {
        ++m_NoticeWalks;
        if (m_NoticeWalks < 2)
            return;
    }
    int32_t counted[kOwnLineCapacity];
    count = CountLinesFrom(LineIndex(this), lines, count, counted);
    // The next walk's lines stay while this walk's own count does.
    NoticeHints* hints = m_NoticeHints;
    if (hints == nullptr || hints->ownCount != count)
    {
        if (!ReserveNoticeHints(size_t(count)))
            return;
        hints = m_NoticeHints;
        hints->nextRoot = nullptr;
        hints->nextCount = 0;
    }
    hints->listChanges = Vorna::GameObject::GetComponentListChangeCount();
    hints->generation = GetMessageDispatchGeneration();
    hints->learnings = s_NoticeLearnings;
    hints->ownCount = uint16_t(count);
    hints->visited = uint8_t(visited);
    hints->replays = 0;
    ++hints->epoch;
    std::copy(counted, counted + count, hints->Lines());
}

void Transform::StoreNextWalkHints(const uintptr_t* lines, int count, const Transform& next)
{
    int32_t counted[kStartLineCapacity];
    count = CountLinesFrom(LineIndex(this), lines, count, counted);
    NoticeHints* hints = m_NoticeHints;
    const size_t own = hints->ownCount;
    if (hints->capacity < own + size_t(count))
    {
        // Grown keeping this walk's own lines and what they were found under.
        int32_t kept[kOwnLineCapacity];
        const NoticeHints header = *hints;
        std::copy(hints->Lines(), hints->Lines() + own, kept);
        if (!ReserveNoticeHints(own + size_t(count)))
            return;
        hints = m_NoticeHints;
        const uint16_t capacity = hints->capacity;
        *hints = header;
        hints->capacity = capacity;
        std::copy(kept, kept + own, hints->Lines());
    }
    hints->nextRoot = &next;
    hints->nextEpoch = next.m_NoticeHints->epoch;
    hints->nextCount = uint16_t(count);
    std::copy(counted, counted + count, hints->Lines() + own);
}

bool Transform::ReserveNoticeHints(size_t lines)
{
    NoticeHints* hints = m_NoticeHints;
    if (hints != nullptr && hints->capacity >= lines)
        return true;
    const uint32_t epoch = hints != nullptr ? hints->epoch : 0;
    std::free(hints);
    hints = static_cast<NoticeHints*>(std::malloc(sizeof(NoticeHints) + sizeof(int32_t) * lines));
    m_NoticeHints = hints;
    if (hints == nullptr)
        return false;
    // Epochs go on from the freed block's, so that a root's record of this
    // one's lines never matches lines written since.
    *hints = NoticeHints{};
    hints->epoch = epoch + 1;
    hints->capacity = uint16_t(lines);
    return true;
}

void Transform::NoteNoticeWalkVisited(int visited)
{
    // The subtree changed size since its lines were found: the next notice
    // walks again.
    if (NoticeHints* hints = m_NoticeHints)
        if (hints->visited != visited)
            hints->replays = kNoticeReplays;
}

void Transform::SendTransformChanged(int bits)
{
    // A subtree whose root nobody listens to is mostly a hierarchy of plain
    // transforms: the walk itself is all there is to do, and the look-ahead
    // would only walk it twice.
    const bool lookedAhead = m_HasListeners || (bits & kParentChanged) != 0;
    if (lookedAhead)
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
    const uint64_t removalsAtStart = removals;
    // Counted as far as the look-ahead reaches, for its hints.
    int visited = 0;
    Transform* current = this;
    int currentBits = bits;
    for (;;)
    {
        visited += visited < kLookAhead ? 1 : 0;
        current->m_CacheValid = 0;
        current->m_HasChanged = 1;
        const int32_t currentId = current->GetInstanceId();
        const bool quiet = !current->m_HasListeners && (currentBits & kParentChanged) == 0;
        const uint64_t removalsBefore = removals;
        bool alive = quiet || current->NotifyGameObject(currentBits, removals);
        // A listener may have destroyed an ancestor on the stack: its list of
        // children is gone, and so is everything the walk still owed below it.
        if (removals != removalsBefore && !DropDestroyedFrames(stack, depth))
            alive = false;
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
            break;
    }
    // Nothing destroyed: this transform is still there to keep the count.
    if (lookedAhead && GetObjectRegistryRemovalCount() == removalsAtStart)
        NoteNoticeWalkVisited(visited);
}

void Transform::MarkChangedRecursive()
{
    // Runs from a loaded transform's wake, before its children's lists are
    // checked: only a child that names this transform as its father is
    // followed, so a stray link back up cannot make the walk endless, and the
    // walk keeps its own stack, so a deep hierarchy cannot exhaust the
    // thread's.
    dynamic_array<Transform*> pending(kMemTempAlloc);
    Transform* current = this;
    for (;;)
    {
        current->m_CacheValid = 0;
        current->m_HasChanged = 1;
        for (size_t i = current->m_Children.size(); i-- > 0;)
            if (Transform* child = ResolveLink(current->m_Children[i]); child && child->GetParent() == current)
                pending.PushBack(child);
        if (pending.empty())
            return;
        current = pending.back();
        pending.PopBack();
    }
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
