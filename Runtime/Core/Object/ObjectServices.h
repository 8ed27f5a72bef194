#pragma once
// What the object model asks of the layers built above it: the persistent
// manager (loading objects by id, file/path identifiers) and the scripting
// bridge (the managed wrapper of an object and its GC handle).
//
// Each is an interface whose base methods do nothing, installed once at
// start-up (main thread, before other engine threads run). Until a layer
// installs its own, the defaults answer "nothing loaded, no wrapper". The
// binding is one part of the scripting bridge, installed with the rest of it
// by InstallScriptingBridge (Runtime/Scene/ScriptingBridge.h).
#include <cstdint>
#include <vector>

class Object;
/// The managed runtime's object (a MonoObject for the scripting bridge).
struct ScriptingObject;

/// A reference as a serialized file stores it: the file part (0 for the file
/// itself, n for its n-th external reference) and the object's local id in
/// that file.
struct SerializedIdentifier
{
    int32_t fileIndex = 0;
    int32_t localId = 0;
};

/// One object listed in a serialized file's object table.
struct FileObjectEntry
{
    int32_t classId = 0;
    int32_t instanceId = 0;
};

/// The persistent manager's side of instance-id resolution.
class ObjectLoader
{
public:
    virtual ~ObjectLoader() = default;
    /// Loads the object with a positive id on the main thread; null when it
    /// does not exist.
    virtual Object* LoadObject(int32_t instanceId);
    /// Reads the object on the calling (non-main) thread and queues it for
    /// integration; null when it does not exist.
    virtual Object* ReadObject(int32_t instanceId);
    /// True when the id names an object that could be loaded.
    virtual bool IsObjectAvailable(int32_t instanceId);
    /// Detaches a persistent object from its file before it is destroyed.
    virtual void MakeObjectUnpersistent(int32_t instanceId, int mode);
    /// The reference to write for an id, relative to the file whose
    /// references are being written (the active name space); (0, 0) for an
    /// id the manager does not hold or when no file is active.
    virtual SerializedIdentifier InstanceIdToSerializedIdentifier(int32_t instanceId);
    /// The id of a reference read from the active file; 0 for one the
    /// manager does not know or when no file is active.
    virtual int32_t SerializedIdentifierToInstanceId(SerializedIdentifier identifier);
    /// Under the loading lock: every object of the already open file at path
    /// whose class derives from baseClassId, with the instance id handed out
    /// for it. Appends nothing when the file is not open.
    virtual void CollectObjectsOfOpenFile(const char* path, int baseClassId, std::vector<FileObjectEntry>& out);
    /// Once the global managers are loaded: run-time ids continue below
    /// -10000 and file ids above 10000.
    virtual void ReserveFirstInstanceIds();
};

/// The scripting bridge's side of binding an object to its managed wrapper.
/// Called when an object gains or loses its wrapper, the last time from its
/// destructor. Only script code makes wrappers, so the calls come from the
/// main thread; an object without a wrapper never calls.
class ScriptingObjectBinding
{
public:
    virtual ~ScriptingObjectBinding() = default;
    /// A pinned GC handle for the wrapper; 0 when none could be made.
    virtual uint32_t NewPinnedHandle(ScriptingObject* wrapper);
    virtual void FreeHandle(uint32_t handle);
    /// Stores the native object in the wrapper (null marks it destroyed).
    virtual void SetCachedPtr(ScriptingObject* wrapper, Object* object);
};

/// Installs a loader; null restores the do-nothing default.
void SetObjectLoader(ObjectLoader* loader);
ObjectLoader& GetObjectLoader();

/// The installed binding, or the do-nothing default (ScriptingSlots.h).
ScriptingObjectBinding& GetScriptingObjectBinding();
