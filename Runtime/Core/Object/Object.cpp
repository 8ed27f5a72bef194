/*
 * Holds the default behaviour of the root object: packed flags, loading hooks, serialization and
 * the link to a managed wrapper. Most hooks do nothing or return a neutral value until a subclass
 * overrides them. The transfer methods look up the walk registered for the object's class and do
 * nothing when there is none. Memory is obtained and released under a label, which the flag word
 * also stores.
 */
#include "Runtime/Core/Object/Object.h"

#include "Runtime/Core/Object/ClassTransfers.h"

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"

Object::Object(int memoryLabel) : m_Flags(uint32_t(memoryLabel) & kLabelMask)
{
    // Hide flags, the persistent bit and the class id start clear; the class
    // id enters when the object is registered.
    BaseAllocator* allocator = GetMemoryManager().GetAllocatorForLabel(memoryLabel);
    if (allocator && allocator->PassPointer(this) != nullptr)
        m_Flags |= kAllocatorBlockBit;
}

Object::~Object()
{
    SetCachedScriptingObject(nullptr);
}

bool Object::ReleaseResources()
{
    return false;
}

void Object::FinishLoad(int) {}

void AwakeObject(Object& object, int mode)
{
    // Modes 1 and 3 are repaired first, so FinishLoad sees consistent data. Modes 0, 4 and 8 go
    // straight to FinishLoad.
    if (mode == kFinishLoadLoaded || mode == kFinishLoadIntegrated)
        object.CheckConsistency();
    object.FinishLoad(mode);
}
void Object::FinishLoadThreaded() {}
void Object::CheckConsistency() {}
void Object::Reset() {}
void Object::ContextualReset() {}

const char* Object::GetName() const
{
    return "";
}

void Object::SetName(const char*) {}

bool Object::IsDependencyLeaf() const
{
    return false;
}

void Object::SetHideFlags(int flags)
{
    // The old four bits are cleared before the new ones go in, and the mask keeps larger values
    // out of the persistent bit. For example, 0x15 is stored as 5.
    m_Flags = (m_Flags & ~(0xfu << kHideFlagsShift)) | ((uint32_t(flags) & 0xfu) << kHideFlagsShift);
}

int Object::GetMemorySize() const
{
    return 0;
}

int Object::GetClassIdVirtual() const
{
    return kClassId;
}

bool Object::HasInstanceLayout() const
{
    return false;
}

// The root serializes no fields of its own. It runs the walk registered for
// the object's class (or nearest base) by the serialization library; a
// subclass that overrides these runs the base version first, then its own.
void Object::TransferWrite(BinaryWriteTransfer& transfer)
{
    // The virtual id is used because the one cached in the flags is 0 until registration.
    if (const ClassTransferFunctions* walks = FindClassTransferFunctions(GetClassIdVirtual()))
        walks->write(*this, transfer);
}

void Object::TransferRead(BinaryReadTransfer& transfer)
{
    if (const ClassTransferFunctions* walks = FindClassTransferFunctions(GetClassIdVirtual()))
        walks->read(*this, transfer);
}

void Object::TransferRemap(PPtrRemapTransfer& transfer)
{
    if (const ClassTransferFunctions* walks = FindClassTransferFunctions(GetClassIdVirtual()))
        walks->remap(*this, transfer);
}

void Object::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    if (const ClassTransferFunctions* walks = FindClassTransferFunctions(GetClassIdVirtual()))
        walks->typeTree(*this, transfer);
}

void Object::SetPersistentFlag(bool persistent)
{
    m_Flags = persistent ? (m_Flags | kPersistentBit) : (m_Flags & ~kPersistentBit);
}

const char* Object::GetClassName() const
{
    return ClassIdToName(GetClassIdVirtual());
}

void Object::SetCachedScriptingObject(ScriptingObject* wrapper)
{
    // Rebinding the same wrapper keeps its handle. This also ends the destructor's call early when
    // nothing is bound.
    if (wrapper == m_ScriptingObject)
        return;
    ScriptingObjectBinding& binding = GetScriptingObjectBinding();
    if (m_ScriptingObject)
    {
        // The wrapper's pointer back to this object is cleared while the handle still pins it;
        // once the handle is freed, the collector may reclaim the wrapper.
        binding.SetCachedPtr(m_ScriptingObject, nullptr);
        binding.FreeHandle(m_GCHandle);
        m_GCHandle = 0;
        m_ScriptingObject = nullptr;
    }
    if (wrapper)
    {
        m_GCHandle = binding.NewPinnedHandle(wrapper);
        m_ScriptingObject = wrapper;
    }
}

bool EditorExtension::IsPrefabObject() const
{
    return false;
}

void* AllocateObjectMemory(size_t size, size_t alignment, int label)
{
    // Alignments below 16 are raised, so 8 becomes 16 while 32 stays 32.
    return GetMemoryManager().AllocateMemory(size, int(alignment < 16 ? 16 : alignment), label, 0, __FILE__,
                                             __LINE__);
}

void FreeObjectMemory(void* memory, int label)
{
    GetMemoryManager().FreeMemory(memory, label);
}
