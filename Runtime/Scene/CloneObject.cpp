/*
 * Copies an object, or a whole game object hierarchy, in stages that share a table of source and
 * copy instance ids. InstantiateObject first has empty shells made for what is to be copied; then
 * each source's data are written to memory blocks, read into its shell, and the references in it
 * redirected to the copies. The shells all exist before the first reference is redirected, so
 * references may form circles. The table must be sorted after the last Add and before the first
 * Find. The top copy is then named and placed, and waking the copies comes last.
 */
#include "Runtime/Scene/CloneObject.h"

#include <algorithm>
#include <string>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/BlockMemoryCacheWriter.h"
#include "Runtime/Scene/CloneMessages.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/CopyAndBlob/CopyAndBlobMessages.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
// Must be a power of two: the seen set starts with twice as many slots, 128, and slot numbers are
// cut to range with a mask of size - 1.
constexpr size_t kReservedPairs = 64;
// 256 pointers to 256-byte blocks cover an object of 64 KiB before the pointer list has to grow.
constexpr size_t kReservedWriterBlocks = 256;
constexpr int kMonoBehaviourClassId = 114;
// Shared by the write, the read and the remap, so that data are read back under the options they
// were written with.
constexpr uint32_t kCloneTransferOptions = kPerformWholeObjectCopy;

size_t HashSlot(int32_t id, size_t mask)
{
    // The product wraps at 32 bits, and the shift drops its low 7 bits before masking. With 128
    // slots, id 1 gives 2654435761 >> 7 = 20737779, and & 127 leaves slot 115.
    return (uint32_t(id) * 2654435761u >> 7) & mask;
}
}  // namespace

// --- Remap table ---

TempRemapTable::TempRemapTable() : m_Pairs(kMemTempAlloc), m_Seen(kMemTempAlloc)
{
    m_Pairs.Reserve(kReservedPairs);
    m_Seen.Resize(2 * kReservedPairs);
}

void TempRemapTable::Add(int32_t source, int32_t copy)
{
    // The pair is appended even if source is already known; only the seen set drops repeats. Code
    // that can meet an object twice must ask Contains first.
    m_Pairs.PushBack({source, copy});
    // Keeps the seen set at most half full, so that a probe always reaches a free slot and stops.
    // With 128 slots the 64th id still fits (2 * 64 = 128); the 65th needs 130 and doubles the set
    // to 256 first.
    if (2 * (m_SeenCount + 1) > m_Seen.size())
    {
        dynamic_array<int32_t> old(kMemTempAlloc);
        // The ids are inserted afresh from a copy, because the wider mask changes their slots. A 0
        // marks a free slot, so no source may have id 0.
        old.assign(m_Seen.begin(), m_Seen.end());
        m_Seen.ClearKeepingMemory();
        m_Seen.Resize(old.size() * 2);
        m_SeenCount = 0;
        for (int32_t id : old)
            if (id != 0)
            {
                for (size_t slot = HashSlot(id, m_Seen.size() - 1);; slot = (slot + 1) & (m_Seen.size() - 1))
                    if (m_Seen[slot] == 0)
                    {
                        m_Seen[slot] = id;
                        break;
                    }
                ++m_SeenCount;
            }
    }
    const size_t mask = m_Seen.size() - 1;
    for (size_t slot = HashSlot(source, mask);; slot = (slot + 1) & mask)
    {
        if (m_Seen[slot] == source)
            return;
        if (m_Seen[slot] == 0)
        {
            m_Seen[slot] = source;
            ++m_SeenCount;
            return;
        }
    }
}

bool TempRemapTable::Contains(int32_t source) const
{
    // Needs no sorting, unlike Find, so it can be asked while the hierarchy is still being
    // collected. Reaching a free slot proves absence, since ids are never removed one by one.
    const size_t mask = m_Seen.size() - 1;
    for (size_t slot = HashSlot(source, mask);; slot = (slot + 1) & mask)
    {
        if (m_Seen[slot] == source)
            return true;
        if (m_Seen[slot] == 0)
            return false;
    }
}

void TempRemapTable::Sort()
{
    std::sort(m_Pairs.begin(), m_Pairs.end(), [](const Pair& a, const Pair& b) { return a.source < b.source; });
}

int32_t TempRemapTable::Find(int32_t source) const
{
    // Binary search, valid only after Sort. With sources 10 and 12, looking for 11 stops at 12,
    // which does not match, and gives 0 for "not copied".
    const Pair* found = std::lower_bound(m_Pairs.begin(), m_Pairs.end(), source,
                                         [](const Pair& pair, int32_t id) { return pair.source < id; });
    return found != m_Pairs.end() && found->source == source ? found->copy : 0;
}

// --- Producing the copies ---

namespace
{
/// The reference pass's answer for a clone: the copy of a copied object,
/// anything else unchanged.
class RemapFunctorTempRemapTable : public GenerateIDFunctor
{
public:
    explicit RemapFunctorTempRemapTable(const TempRemapTable& table) : m_Table(table) {}
    int32_t GenerateID(int32_t instanceId, uint32_t) override
    {
        // A null reference stays 0 without a search. An object outside the table keeps its id, so
        // the copy goes on sharing it with the source.
        const int32_t copy = instanceId != 0 ? m_Table.Find(instanceId) : 0;
        return copy != 0 ? copy : instanceId;
    }

private:
    const TempRemapTable& m_Table;
};

Transform* ExactTransformOf(GameObject& gameObject)
{
    return static_cast<Transform*>(Vorna::QueryComponentExactType(gameObject, Transform::kClassId));
}

void CollectAndProduceClones(Object& source, TempRemapTable& table)
{
    // A component is never copied alone while it has a game object: the whole game object is
    // cloned with its children. Other objects get a single shell.
    GameObject* gameObject = ObjectCast<GameObject>(&source);
    if (!gameObject)
        if (Component* component = ObjectCast<Component>(&source))
            gameObject = component->GetGameObject();
    if (gameObject)
        CloneGameObjectHierarchy(*gameObject, ExactTransformOf(*gameObject), table);
    else if (Object* shell = ProduceCloneShell(source))
        table.Add(source.GetInstanceId(), shell->GetInstanceId());
    // The later stages look copies up with Find, which needs this order.
    table.Sort();
}

/// Writes source into the writer from position 0; the byte count, or false
/// (logged) when the bytes could not all be kept.
bool WriteForClone(Object& source, BlockMemoryCacheWriter& writer, size_t& outSize)
{
    BinaryWriteTransfer transfer(kCloneTransferOptions, BinaryWriteTransfer::kNoBuildTarget);
    CacheBlockWriter& cursor = transfer.GetCachedWriter();
    cursor.InitWrite(writer);
    source.TransferWrite(transfer);
    outSize = cursor.GetPosition();
    if (!cursor.CompleteWriting())
    {
        ReportLogMessage(kCopyErrorWritingSerializedData, 0, "", __LINE__, kLogModeError, source.GetInstanceId());
        return false;
    }
    return true;
}

void ReadForClone(Object& copy, const BlockMemoryCacheWriter& writer, size_t size)
{
    // The reader is limited to size because the writer is reused: the rest of the last block may
    // still hold bytes of an earlier object.
    MemoryCacherReadBlocks blocks(writer.GetBlocks(), size, BlockMemoryCacheWriter::kBlockSize);
    BinaryReadTransfer transfer(kCloneTransferOptions);
    CacheBlockReader& cursor = transfer.GetCachedReader();
    cursor.InitRead(blocks, 0, size);
    copy.TransferRead(transfer);
    // Reading beyond size means the copy asked for more than its source wrote. The error is only
    // logged; the copy stays in the table with whatever it has read.
    if (cursor.HasFailed() || cursor.End() > size)
        ReportLogMessage(kCopyErrorReadingSerializedData, 0, "", __LINE__, kLogModeError, copy.GetInstanceId());
}

void CopyClonedData(const TempRemapTable& table)
{
    BlockMemoryCacheWriter writer(kMemTempAlloc);
    writer.ReserveBlocks(kReservedWriterBlocks);
    RemapFunctorTempRemapTable functor(table);
    PPtrRemapTransfer remap(kCloneTransferOptions, true);
    remap.SetGenerateIDFunctor(&functor);
    for (const TempRemapTable::Pair& pair : table)
    {
        // Looked up by id rather than kept as pointers, so a pair with either object gone is
        // skipped.
        Object* source = FindLoadedObject(pair.source);
        Object* copy = FindLoadedObject(pair.copy);
        if (!source || !copy)
            continue;
        size_t size = 0;
        if (WriteForClone(*source, writer, size))
            ReadForClone(*copy, writer, size);
        // The data just read still name the sources. With a pair 10 to -4 in the table, a
        // reference to 10 becomes -4, while one to an uncopied 99 stays 99. This runs even when
        // the write failed.
        copy->TransferRemap(remap);
    }
}

/// The transform that placement moves: a game object's own, a component's
/// game object's.
Transform* PlacedTransformOf(Object& copy)
{
    // For an object that is neither a game object nor a component the result is null, and the
    // requested position and rotation go unused.
    GameObject* gameObject = ObjectCast<GameObject>(&copy);
    if (!gameObject)
        if (Component* component = ObjectCast<Component>(&copy))
            gameObject = component->GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

void AwakeClonedObjects(const TempRemapTable& table)
{
    // The copies are gathered first and woken together. Each has its hide flags cleared
    // beforehand, whatever flags were copied from the source.
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    queue.Reserve(table.size());
    for (const TempRemapTable::Pair& pair : table)
        if (Object* copy = FindLoadedObject(pair.copy))
        {
            copy->SetHideFlags(0);
            queue.Add(*copy);
        }
    queue.AwakeAll(kFinishLoadMadeAtRunTime);
}
}  // namespace

Object* ProduceCloneShell(Object& source)
{
    Object* shell = CreateObjectFromCode(source.GetClassIdVirtual(), 0, kMemBaseObject, kCreateObjectDefault);
    if (!shell || shell->GetClassIdVirtual() != kMonoBehaviourClassId)
        return shell;
    // The script decides the behaviour's fields, so it must be there before
    // the data are read; setting it may destroy the shell.
    ScriptingBridge& bridge = GetScriptingBridge();
    // The id is taken while the shell surely exists; looking it up afterwards avoids returning a
    // dangling pointer.
    const int32_t id = shell->GetInstanceId();
    // The cast holds because the shell was created with the source's own class id, just checked to
    // be that of a behaviour.
    Object* script = bridge.GetBehaviourScript(static_cast<Component&>(source));
    bridge.SetBehaviourScript(static_cast<Component&>(*shell), script);
    return FindLoadedObject(id);
}

Transform* CloneGameObjectHierarchy(GameObject& gameObject, Transform* transform, TempRemapTable& table)
{
    auto* copy = static_cast<GameObject*>(
        CreateObjectFromCode(GameObject::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    if (!copy)
        return nullptr;
    // Entered before the components and children are visited, so a loop leading back to this game
    // object finds it in the table and the recursion ends.
    table.Add(gameObject.GetInstanceId(), copy->GetInstanceId());

    dynamic_array<Vorna::ComponentPair>& pairs = copy->GetComponentPairs();
    pairs.Reserve(size_t(gameObject.GetComponentCount()));
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAt(i);
        if (!component || table.Contains(component->GetInstanceId()))
            continue;
        Object* shell = ProduceCloneShell(*component);
        Component* shellComponent = ObjectCast<Component>(shell);
        if (!shellComponent)
            continue;
        // The pair list is filled directly, so the link back from the component to its game object
        // must be set here as well.
        pairs.PushBack({gameObject.GetComponentClassIdAt(i), TaggedReference(shellComponent)});
        shellComponent->GetGameObjectReference().SetObject(copy);
        table.Add(component->GetInstanceId(), shellComponent->GetInstanceId());
    }
    // Reported once after the loop, since the pairs did not go through the game object's own
    // methods.
    copy->NoteComponentListChanged();

    Transform* copyTransform = ExactTransformOf(*copy);
    // Without a transform on either side there are no children to follow, and the copy is returned
    // as it is.
    if (!transform || !copyTransform)
        return copyTransform;
    dynamic_array<TaggedReference>& children = copyTransform->GetChildrenReferences();
    children.Reserve(size_t(transform->GetChildCount()));
    for (int i = 0; i < transform->GetChildCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        GameObject* childObject = child ? child->GetGameObject() : nullptr;
        // A child met before (listed twice, or a loop of fathers) is not
        // copied again.
        if (!childObject || table.Contains(childObject->GetInstanceId()))
            continue;
        // Goes one call deeper per hierarchy level. A null result leaves the child out of the
        // list, though objects already made for it stay in the table.
        Transform* childCopy = CloneGameObjectHierarchy(*childObject, child, table);
        if (!childCopy)
            continue;
        children.PushBack(TaggedReference(childCopy));
        childCopy->GetFatherReference().SetObject(copyTransform);
    }
    return copyTransform;
}

Object* CloneObjectImpl(Object& source, TempRemapTable& table)
{
    CollectAndProduceClones(source, table);
    CopyClonedData(table);
    // For a component source this is the matching component on the new game object. The copies are
    // not awake yet; that is left to the caller, which holds the table.
    return FindLoadedObject(table.Find(source.GetInstanceId()));
}

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation)
{
    TempRemapTable table;
    Object* copy = CloneObjectImpl(source, table);
    if (copy)
    {
        // Only the top copy is renamed, "Rock" becoming "Rock(Clone)"; children keep their copied
        // names.
        const std::string name = std::string(copy->GetName()) + kCloneNameSuffix;
        copy->SetName(name.c_str());
        if (Transform* transform = PlacedTransformOf(*copy))
        {
            // The copied father link still names the source's father, which
            // does not list the copy: the copy becomes a root instead.
            Object* father = transform->GetFatherReference().Resolve();
            if (father && table.Find(father->GetInstanceId()) == 0)
                transform->GetFatherReference().SetObject(nullptr);
            // Set after the father check, so that a copy made a root is placed as one and not
            // beneath the source's father.
            transform->SetPosition(position);
            transform->SetRotation(rotation);
        }
    }
    // Comes after naming and placing, so the objects wake with their final name and position. It
    // also runs when the top copy is missing, for the other copies that were made.
    AwakeClonedObjects(table);
    return copy;
}
