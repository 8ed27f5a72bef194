/*
 * Copies an object's serialized state through a byte buffer and gathers the ids of what an object
 * strongly refers to. A copy compares the two layouts first, then writes the source, reads the
 * bytes into the destination and finishes its load; one set of options serves all these walks so
 * that they agree on the fields. The collector is a functor called back by the remap walk: a call
 * may queue an object, and the outermost call drains the queue.
 */
#include "Runtime/Serialize/CopyAndBlob/ObjectCopy.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/CopyAndBlob/CopyAndBlobMessages.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"

// --- Copy through memory ---

namespace
{
bool LayoutsMatch(Object& source, Object& destination)
{
    if (source.GetClassIdVirtual() != destination.GetClassIdVirtual())
        return false;
    // A script behaviour's fields depend on its script, so two objects of
    // the same class may still serialize different field sets.
    if (!source.HasInstanceLayout())
        return true;
    TypeTree sourceTree;
    TypeTree destinationTree;
    // Both trees are built with the option the copy itself uses, so the comparison covers the
    // walks that will really run.
    GenerateTypeTree(source, sourceTree, kPerformWholeObjectCopy);
    GenerateTypeTree(destination, destinationTree, kPerformWholeObjectCopy);
    return sourceTree == destinationTree;
}
}  // namespace

void CopySerializedObject(Object& source, Object& destination)
{
    if (!LayoutsMatch(source, destination))
    {
        ReportLogMessage(kCopySourceDestinationMismatch, 0, "", __LINE__, kLogModeError, destination.GetInstanceId());
        return;
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToMemory(source, buffer, kPerformWholeObjectCopy);
    ReadObjectFromMemory(destination, buffer, kPerformWholeObjectCopy);
    destination.FinishLoad(kFinishLoadMadeAtRunTime);
}

bool WriteObjectToMemory(Object& object, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    buffer.Clear();
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(options, BinaryWriteTransfer::kNoBuildTarget);
    CacheBlockWriter& writer = transfer.GetCachedWriter();
    writer.InitWrite(cacher);
    object.TransferWrite(transfer);
    // Taken before the writer completes, then compared with the buffer's size afterwards: if 100
    // bytes were written but the buffer holds 64, some were not kept and the write fails.
    const size_t written = writer.GetPosition();
    const bool completed = writer.CompleteWriting();
    if (!completed || written != buffer.size())
    {
        ReportLogMessage(kCopyErrorWritingSerializedData, 0, "", __LINE__, kLogModeError, object.GetInstanceId());
        return false;
    }
    return true;
}

bool ReadObjectFromMemory(Object& object, const dynamic_array<uint8_t>& buffer, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer transfer(options);
    CacheBlockReader& reader = transfer.GetCachedReader();
    reader.InitRead(cacher, 0, buffer.size());
    object.TransferRead(transfer);
    // A read past the buffer fails the reader (which reports it) and keeps
    // its position at the last byte it could read.
    const size_t end = reader.End();
    if (reader.HasFailed() || end > buffer.size())
    {
        ReportLogMessage(kCopyErrorReadingSerializedData, 0, "", __LINE__, kLogModeError, object.GetInstanceId());
        return false;
    }
    return true;
}

// --- Reference collection ---

IDCollectorFunctor::IDCollectorFunctor(std::set<int32_t>& ids) : m_Ids(ids), m_Pending(kMemTempAlloc) {}

IDCollectorFunctor::~IDCollectorFunctor() = default;

int32_t IDCollectorFunctor::GenerateID(int32_t instanceId, uint32_t metaFlags)
{
    if ((metaFlags & kMetaStrongReference) == 0)
        return instanceId;
    // Resolved before the insertion below, so the id of a destroyed object never enters the set.
    Object* object = ResolveInstanceId(instanceId);
    if (!object)
        return instanceId;
    // The set both gathers the result and stops cycles.
    if (!m_Ids.insert(instanceId).second)
        return instanceId;
    // Reached once per id: with A and B referring to each other, B's reference back to A fails the
    // insertion and queues nothing.
    m_Pending.PushBack(object);
    // Calls made from inside a walk only queue; the outermost call walks
    // the queue until the closure is complete.
    if (!m_Transfer)
        WalkPending();
    return instanceId;
}

void IDCollectorFunctor::WalkPending()
{
    // Without write-back the walk leaves the references it visits as they are.
    PPtrRemapTransfer transfer(kTransferNoOptions, false);
    transfer.SetGenerateIDFunctor(this);
    // A non-null pointer marks a running walk, which keeps nested GenerateID calls from starting
    // another one.
    m_Transfer = &transfer;
    while (!m_Pending.empty())
    {
        Object* object = m_Pending.back();
        // Popped before the walk, which may push new objects onto the same stack.
        m_Pending.PopBack();
        object->TransferRemap(transfer);
    }
    m_Transfer = nullptr;
}

void CollectReferencedInstanceIDs(Object& object, std::set<int32_t>& ids)
{
    IDCollectorFunctor collector(ids);
    // The root is passed as a strong reference so that it is collected too; if its id is already
    // in the set, nothing is walked.
    collector.GenerateID(object.GetInstanceId(), kMetaStrongReference);
}
