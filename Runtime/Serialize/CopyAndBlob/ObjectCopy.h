#pragma once
// Serialized state through memory: an object written into a byte buffer and
// read back into another object of its class (duplicating assets), and the
// closure of an object's strong references (meta flag kMetaStrongReference:
// a game object's components, a component's game object, a transform's
// children). Main thread only.
#include <cstdint>
#include <set>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"

class Object;

/// Copies source's serialized state into destination with option
/// kPerformWholeObjectCopy, then FinishLoad(kFinishLoadMadeAtRunTime) on
/// destination. Objects of different classes, or script behaviours whose
/// layouts differ, log "Source and Destination Types do not match" and leave
/// destination untouched.
void CopySerializedObject(Object& source, Object& destination);

/// Empties buffer (its storage is released unless borrowed) and writes the
/// object into it for the running device. False, with the error logged, when
/// the bytes could not all be kept; the buffer then holds what was written.
bool WriteObjectToMemory(Object& object, dynamic_array<uint8_t>& buffer, uint32_t options);
/// Reads the object from buffer. False, with the error logged, when the walk
/// wanted more bytes than the buffer holds; the object keeps what was read.
bool ReadObjectFromMemory(Object& object, const dynamic_array<uint8_t>& buffer, uint32_t options);

/// The reference pass's functor that gathers an object's closure: every
/// live object reached through references carrying kMetaStrongReference.
/// Objects met during a walk wait on an explicit stack instead of being
/// walked from inside the walk, so a long chain of references costs heap,
/// not call stack.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    /// ids: owned by the caller; receives the collected ids, and ids already
    /// in it are not followed again.
    explicit IDCollectorFunctor(std::set<int32_t>& ids);
    ~IDCollectorFunctor() override;

    /// Returns instanceId unchanged. A strong reference to a live object not
    /// yet collected enters the set and has its own references followed
    /// before the outermost call returns.
    int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) override;

private:
    void WalkPending();

    std::set<int32_t>& m_Ids;
    dynamic_array<Object*> m_Pending;  // collected, references not walked yet
    PPtrRemapTransfer* m_Transfer = nullptr;  // while walking; reused for every object
};

/// Adds object and every object of its closure to ids. A reference to a
/// destroyed object is neither followed nor collected.
void CollectReferencedInstanceIDs(Object& object, std::set<int32_t>& ids);
