#pragma once
// Object: the root of every engine object (game objects, components, assets,
// managers), and EditorExtension, its one direct descendant.
//
// An object is registered under an even instance id (negative when made at
// run time, positive when it comes from a serialized file) in the object
// registry (ObjectRegistry.h), which owns it from then on. Its flag word:
//   bits 0-12   memory label it was allocated under (and is released under)
//   bit  13     its allocator answered PassPointer for it at construction
//   bit  14     an event send on this object is running (EventList.cpp)
//   bits 15-18  hide flags
//   bit  19     persistent: it belongs to a serialized file
//   bits 20-31  class id, cached when the object is registered
//
// Objects are made with NewObject<T>(label) or CreateObjectFromCode, and end
// through DestroySingleObject; never with plain new and delete.
#include <cstddef>
#include <cstdint>
#include <new>  // placement new for NewObject()

class BinaryWriteTransfer;
class BinaryReadTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;
struct EventListNode;
struct ScriptingObject;

/// The mode argument of Object::FinishLoad.
enum FinishLoadMode : int
{
    kFinishLoadCreatedFromCode = 0,  // created or reset from code
    kFinishLoadLoaded = 1,           // loaded on the main thread
    kFinishLoadIntegrated = 3,       // loaded on the loading thread, integrated
    kFinishLoadMadeAtRunTime = 4,    // added components, in-memory copies
    kFinishLoadActivation = 8,
};

/// Declares a class's id for the class registry: the constants that
/// BindClass<T>() reads and the GetClassIdVirtual override.
#define VORNA_OBJECT_CLASS(ClassName, classId)                                                                    \
public:                                                                                                           \
    static constexpr int kClassId = classId;                                                                      \
    static constexpr const char* kClassName = #ClassName;                                                         \
    int GetClassIdVirtual() const override { return kClassId; }

class Object
{
public:
    static constexpr int kClassId = 0;
    static constexpr const char* kClassName = "Object";

    explicit Object(int memoryLabel);
    /// Unbinds the managed wrapper. Does not touch the registry: callers
    /// unregister first (DestroySingleObject does both).
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    /// Releases what the object holds outside itself (GPU textures, vertex
    /// buffers ...); true when it did.
    virtual bool ReleaseResources();
    /// Main thread, after creation, load or activation; see FinishLoadMode.
    /// Overrides call the base version first.
    virtual void FinishLoad(int mode);
    /// Loading thread, right after the object was read there.
    virtual void FinishLoadThreaded();
    /// Repairs broken links after loading. Overrides call the base first.
    virtual void CheckConsistency();
    /// Restores the default field values.
    virtual void Reset();
    /// Second reset step, run right after Reset when resetting to defaults.
    virtual void ContextualReset();
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    virtual bool IsDependencyLeaf() const;
    /// Keeps the low 4 bits.
    virtual void SetHideFlags(int flags);
    virtual int GetMemorySize() const;
    virtual int GetClassIdVirtual() const;
    /// True when the serialized layout depends on the instance (script
    /// behaviours), so copies compare type trees first.
    virtual bool HasInstanceLayout() const;
    virtual void TransferWrite(BinaryWriteTransfer& transfer);
    virtual void TransferRead(BinaryReadTransfer& transfer);
    virtual void TransferRemap(PPtrRemapTransfer& transfer);
    virtual void TransferTypeTree(TypeTreeBuildTransfer& transfer);

    /// 0 while unregistered.
    int GetInstanceId() const { return m_InstanceId; }
    /// The class id cached at registration (0 before).
    int GetClassId() const { return int(m_Flags >> kClassIdShift); }
    int GetMemoryLabel() const { return int(m_Flags & kLabelMask); }
    int GetHideFlags() const { return int((m_Flags >> kHideFlagsShift) & 0xfu); }
    bool IsPersistent() const { return (m_Flags & kPersistentBit) != 0; }
    void SetPersistentFlag(bool persistent);
    bool IsInAllocatorBlock() const { return (m_Flags & kAllocatorBlockBit) != 0; }
    /// The registered name of the object's class; "" when unregistered.
    const char* GetClassName() const;

    /// Binds a managed wrapper (pinning it with a GC handle) or, with null,
    /// unbinds the current one: the wrapper then sees a destroyed object.
    /// Binding a second wrapper unbinds the first. Main thread only.
    void SetCachedScriptingObject(ScriptingObject* wrapper);
    ScriptingObject* GetCachedScriptingObject() const { return m_ScriptingObject; }
    uint32_t GetScriptingGCHandle() const { return m_GCHandle; }

    static constexpr uint32_t kLabelMask = 0x1fffu;
    static constexpr uint32_t kAllocatorBlockBit = 1u << 13;
    static constexpr uint32_t kEventSendBit = 1u << 14;
    static constexpr int kHideFlagsShift = 15;
    static constexpr uint32_t kPersistentBit = 1u << 19;
    static constexpr int kClassIdShift = 20;
    static constexpr uint32_t kClassIdMask = 0xfffu;

private:
    friend struct ObjectInternals;  // the registry and the event list (ObjectInternal.h)

    int32_t m_InstanceId = 0;
    uint32_t m_Flags;
    EventListNode* m_EventList = nullptr;  // head; null when empty
    uint32_t m_GCHandle = 0;                // 0 when no wrapper is bound
    ScriptingObject* m_ScriptingObject = nullptr;
};

/// The direct descendant of Object that every concrete engine class derives
/// from (class id 18).
class EditorExtension : public Object
{
    VORNA_OBJECT_CLASS(EditorExtension, 18)
public:
    explicit EditorExtension(int memoryLabel) : Object(memoryLabel) {}
    /// A game object that answers true cannot be made active. Every class
    /// keeps this answer.
    virtual bool IsPrefabObject() const;
};

/// Memory for one object under label (alignment at least 16); null when the
/// memory manager has none.
void* AllocateObjectMemory(size_t size, size_t alignment, int label);
void FreeObjectMemory(void* memory, int label);

/// Allocates and constructs an unregistered T under label; null when out of
/// memory. Register it with AllocateInstanceIdAndInsert, then Reset and
/// FinishLoad it.
template <class T>
T* NewObject(int label)
{
    void* memory = AllocateObjectMemory(sizeof(T), alignof(T), label);
    return memory ? new (memory) T(label) : nullptr;
}

/// Wakes an object up with FinishLoad. For the modes of an object just read
/// from a file (loaded, integrated), its CheckConsistency first repairs what
/// the data left broken or out of range.
void AwakeObject(Object& object, int mode);
