#pragma once
// PersistentManager: the one owner of every open serialized file and of the
// two-way mapping between an object's place on disk (file index, local id)
// and its run-time instance id. Ids are handed out before the objects exist;
// dereferencing one whose object is not alive opens its file and loads it.
//
// Name spaces. Each file reads and writes references as (local file id,
// local id): 0 is the file itself, n >= 1 its n-th external reference. The
// file being read or written is the active name space; the two conversions
// below translate through it.
//
// Files loaded from memory (the serialized files of a downloaded bundle) live
// in their own name space, "archive:/<bundle>/<name>" (MakeMemoryFilePath),
// so that they can neither pose as built-in resources nor shadow a file of
// the data folder. External references read from a file resolve only to
// files inside the data folder (the current directory) or to names of that
// memory name space; anything else is refused with an error.
//
// Threaded loading: a loading thread reads objects into a queue without
// entering them into the object registry; the main thread integrates them
// (registers them and runs FinishLoad) under a time budget while the loading
// thread waits in AllowIntegrationAndWait, or all at once.
//
// Locks, always taken in this order: the loading lock (open files, remapper,
// active name space), the integration lock (the threaded-load queue), the
// object registry's lock. A fourth, the paths lock, guards only the set of
// memory-loaded paths and is taken inside the loading lock or alone. All are
// recursive.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/Persistence/PoolAllocator.h"
#include "Runtime/Serialize/Persistence/Remapper.h"
#include "Runtime/Serialize/Persistence/StableQueue.h"

class LoadedObjectAwakeQueue;
class Object;
class PersistentReferenceConverter;
class SerializedFile;
struct FileIdentifier;
struct ResourceImageGroup;

/// A reference as a file stores it: (m_FileID, m_PathID).
struct LocalSerializedObjectIdentifier
{
    int32_t localSerializedFileIndex = 0;
    int32_t localIdentifierInFile = 0;
    bool operator==(const LocalSerializedObjectIdentifier&) const = default;
};

/// The prefix of the memory name space.
inline constexpr char kMemoryFilePrefix[] = "archive:/";
/// "archive:/<bundle>/<name>": the path under which a bundle's file is
/// loaded with LoadFromMemory and under which other files reference it.
std::string MakeMemoryFilePath(std::string_view bundleName, std::string_view fileName);
/// True for a path of the memory name space (ASCII case-insensitive prefix).
bool IsMemoryFilePath(std::string_view path);
/// True for the names of the built-in resource files, ignoring ASCII case.
bool IsBuiltinResourcesFile(std::string_view path);

/// Progress of one loading call, owned by its caller. One step adds 1 to
/// done (clamped to total) and writes done x maximum / total to the output
/// (1 when total is 0).
struct LoadProgress
{
    float* output = nullptr;
    float maximumFraction = 1.0f;
    float total = 0.0f;
    float done = 0.0f;
    void Step();
};

/// One object read on a loading thread and not yet integrated.
struct ThreadedLoadEntry
{
    int32_t instanceId = 0;
    int32_t classId = 0;       // the object's, read while it is fresh in the cache
    Object* object = nullptr;  // null when the class could not be produced
    uint8_t typeTreeChanged = 0;
    uint8_t completed = 0;     // 1 once the read and FinishLoadThreaded are done
    uint8_t taken = 0;         // 1 once integrated out of the middle of the queue
};

class PersistentManager
{
public:
    /// Cache blocks of 7,168 bytes given to each file reader.
    static constexpr size_t kCacheBlockSize = 7168;
    /// Integration budgets by loading priority (seconds).
    static float IntegrationBudgetForPriority(int priority);

    /// Creates the locks, pools and remapper, publishes itself as the
    /// process's manager and installs itself as the object model's loader.
    PersistentManager(int options, int cacheBlockCount);
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // --- How a subclass identifies files ---

    /// File index of the record's file; -1 when absent and !create.
    virtual int InsertFileIdentifierInternal(const FileIdentifier& record, bool create) = 0;
    virtual int InsertPathNameInternal(std::string_view path, bool create) = 0;
    /// "" for an unknown index.
    virtual std::string PathIDToPathNameInternal(int fileIndex) = 0;
    virtual FileIdentifier PathIDToFileIdentifierInternal(int fileIndex) = 0;

    // --- The loading lock, for callers that chain several operations ---

    void Lock();
    void Unlock();

    // --- Name spaces and identifiers ---

    /// Inserts the path (created when new) and returns the pair's id, made
    /// when new.
    int32_t InstanceIDFromPathAndLocalID(std::string_view path, int32_t localId);
    /// A reference read while a file is active; 0 for a null reference, an
    /// unknown local file id, or when no file is active.
    int32_t LocalIdentifierToInstanceID(LocalSerializedObjectIdentifier identifier);
    /// The reference the active file stores for an id; (0, 0) for id 0, an
    /// id the remapper does not know, or when no file is active. An object of
    /// a file the active one does not reference yet appends an external
    /// reference to it.
    LocalSerializedObjectIdentifier InstanceIDToLocalIdentifier(int32_t instanceId);
    /// The file and local id of an id; false for ids the remapper lacks.
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceId, SerializedObjectIdentifier& out);
    /// The path a file index was first inserted under ("" when unknown).
    std::string GetPathName(int fileIndex) { return PathIDToPathNameInternal(fileIndex); }
    /// The index of a path; -1 when unknown and !create.
    int InsertPathName(std::string_view path, bool create);

    /// Makes fileIndex the active name space for its lifetime (under the
    /// loading lock), for code that reads or writes objects of that file
    /// outside the manager (in-memory copies, writers). The file must be
    /// open for writes that add external references.
    class ScopedActiveNameSpace
    {
    public:
        ScopedActiveNameSpace(PersistentManager& manager, int fileIndex);
        ~ScopedActiveNameSpace();
        ScopedActiveNameSpace(const ScopedActiveNameSpace&) = delete;
        ScopedActiveNameSpace& operator=(const ScopedActiveNameSpace&) = delete;

    private:
        PersistentManager& m_Manager;
    };

    // --- Loading ---

    /// Main thread: loads the object of a positive id on demand.
    Object* LoadObject(int32_t instanceId);
    /// Other threads: reads the object into the threaded-load queue.
    Object* ReadObject(int32_t instanceId);
    /// Reads an existing object again from its file.
    bool ReloadFromDisk(Object& object);
    bool IsObjectAvailable(int32_t instanceId);
    /// Inserts the path and opens its file on demand; the caller holds the
    /// loading lock. Null when the file cannot be opened.
    SerializedFile* GetSerializedFileForPath(std::string_view path);
    bool IsStreamLoaded(std::string_view path);
    /// Opens a serialized file whose bytes lie in 102,400-byte memory blocks
    /// (not owned: they must stay valid until the file is unloaded). path
    /// must be a memory name (MakeMemoryFilePath); other names are refused.
    bool LoadFromMemory(const std::string& path, const uint8_t* const* blocks, size_t dataOffset, size_t totalSize);
    /// Maps a path to another file path; an empty target removes the entry.
    void SetPathRemap(std::string_view path, std::string_view target);
    /// After the global managers are loaded: file ids continue above 10,000
    /// and run-time ids below -10,000.
    void ReserveFirstInstanceIds();
    /// Under the loading lock: each object of the open file at path whose
    /// class derives from baseClassId, with its instance id, in table order.
    void CollectObjectsOfOpenFile(std::string_view path, int baseClassId, std::vector<FileObjectEntry>& out);

    // --- Forgetting and unloading ---

    /// Mode 1 (destroying) also marks the object destroyed in its file;
    /// mode 0 only forgets the mapping.
    void MakeObjectUnpersistent(int32_t instanceId, int mode);
    void UnloadStream(std::string_view path);
    /// Closes every file not loaded from memory and prints how many.
    void UnloadNonDirtyStreams();
    bool IsMemoryLoaded(std::string_view path);
    /// The paths of the files loaded from memory and still open, earliest
    /// loaded first (a file loaded again keeps its place).
    std::vector<std::string> GetMemoryLoadedPaths();

    // --- Threaded loading (loading thread) ---

    /// Reads the given objects into the queue; ids already queued or alive,
    /// and repeats within the list, are not read again.
    void LoadObjectsThreaded(const int32_t* instanceIds, int count, LoadProgress* progress);
    /// Reads count objects of the file at path (count -1: all of them) into
    /// the queue. With the scene flag the objects get ids from a fresh
    /// preallocated range and are not persistent. outIds (count entries, may
    /// be null) receives the ids. True when the file cannot be opened or its
    /// ids do not fit a range (corrupt); false on success.
    bool LoadFileCompletelyThreaded(std::string_view path, const int32_t* localIds, int32_t* outIds, int count,
                                    bool sceneFile, LoadProgress* progress);
    /// Lets the main thread integrate and returns once the queue is empty.
    void AllowIntegrationAndWait();

    // --- Integration (main thread) ---

    /// Integrates queued objects while integration is allowed, for at most
    /// budgetSeconds (at least one entry when the first is complete).
    void IntegrateThreadedObjects(float budgetSeconds);
    /// Integrates everything queued, in awake-queue order.
    void IntegrateAllThreadedObjects();
    /// Moves every queued object into queue without integrating it.
    void MoveQueueToAwakeQueue(LoadedObjectAwakeQueue& queue);
    /// FinishLoad(3) for every item, by bucket, ascending instance id.
    void AwakeLoadedObjects(LoadedObjectAwakeQueue& queue);
    bool HasObjectsToIntegrate();
    /// The queued object of an id, complete or not; null when not queued.
    Object* FindQueuedObject(int32_t instanceId);
    bool IsQueuedOrLoadedInBatch(int32_t instanceId);

    /// The poll interval of AllowIntegrationAndWait (through the clock).
    static constexpr double kIntegrationPollSeconds = 0.1;

    // --- For diagnostics and tests ---

    Remapper& GetRemapper() { return *m_Remapper; }
    /// The open file of an index, or null. Loading lock held by the caller.
    SerializedFile* GetOpenFile(int fileIndex);
    size_t GetFileCount() const { return m_Streams.size(); }

protected:
    /// A subclass's insert path name appends a stream slot for a new index.
    void AddStreamSlot();

private:
    struct StreamNameSpace;
    using IdPairs = std::vector<std::pair<int32_t, int32_t>>;  // sorted by first
    // The queue keeps every entry in place while others are appended or taken
    // from the front, so a read may fill its entry outside the lock. Entries
    // taken from the middle stay behind, marked taken, until they reach an
    // end; neither end ever holds a taken entry, so the queue is empty
    // exactly when nothing waits in it.
    using QueueList = StableQueue<ThreadedLoadEntry>;
    /// The queue's entries by id: sorted by id from m_QueueIndexHead on.
    /// Removed slots keep their place with a null entry until the head
    /// passes them or they are compacted away.
    struct QueueIndexSlot
    {
        int32_t instanceId;
        ThreadedLoadEntry* entry;
    };
    using QueueIndex = std::vector<QueueIndexSlot>;
    using IdSet = std::set<int32_t, std::less<int32_t>, PoolAllocator<int32_t>>;

    /// Marks this thread as reading an object of one of the manager's files
    /// under the loading lock, which the caller holds for the scope.
    class ScopedObjectRead
    {
    public:
        explicit ScopedObjectRead(const PersistentManager& manager);
        ~ScopedObjectRead();
        ScopedObjectRead(const ScopedObjectRead&) = delete;
        ScopedObjectRead& operator=(const ScopedObjectRead&) = delete;

    private:
        const PersistentManager* m_Previous;
    };

    SerializedFile* LoadStreamOnDemand(int fileIndex);
    void PostLoad(int fileIndex, SerializedFile& file);
    /// The file index an external reference of file `from` may resolve to,
    /// or -1 (logged) when it points outside what files may reference.
    int ResolveExternalReference(const SerializedFile& from, const FileIdentifier& external);
    void CloseStream(int fileIndex);
    std::string RemapPath(const std::string& path) const;
    int32_t LocalToInstanceIdInNameSpace(int fileIndex, LocalSerializedObjectIdentifier identifier);
    /// For a reference into the file of the preallocated range: true when
    /// its local id is one being loaded (1 to the file's highest local id,
    /// and inside the range). Otherwise false, and the file logs that it is
    /// corrupt (once per load).
    bool IsReferenceIntoRange(int fileIndex, int32_t localId);
    void ReportReferenceOutsideRange(StreamNameSpace& slot, int32_t localId);
    int ActiveNameSpace() const { return m_ActiveNameSpace.empty() ? -1 : m_ActiveNameSpace.back(); }

    /// Under the loading lock: appends an incomplete entry for the id, reads
    /// the object into it, runs FinishLoadThreaded and completes it. Steps
    /// the progress once.
    void ReadIntoQueue(SerializedFile& file, int32_t localId, int32_t instanceId, bool persistent,
                       LoadProgress* progress);
    bool IsLoadedInBatch(int32_t instanceId);
    void DropLoadedInstanceIDs(int32_t* ids, size_t count);
    void EndBatch();
    /// Entered with the integration lock held and the entry unlinked;
    /// releases the lock before FinishLoad.
    void IntegrateEntry(const ThreadedLoadEntry& entry);
    /// Enters an object read on a loading thread into the registry; one
    /// whose id is taken by now is deleted (false).
    bool RegisterThreadedObject(Object& object);
    void ClearQueueLocked();
    // The queue and its index, under the integration lock.
    ThreadedLoadEntry& AppendToQueueLocked(int32_t instanceId);
    /// The read's result into its entry, under the loading lock.
    static void PublishQueuedObject(ThreadedLoadEntry& entry, Object* object, bool typeTreeChanged);
    ThreadedLoadEntry* FindInQueueLocked(int32_t instanceId);
    /// Removes a complete entry from the queue wherever it lies.
    void TakeFromQueueLocked(ThreadedLoadEntry& entry);
    void EraseFromIndexLocked(const ThreadedLoadEntry& entry);
    void TrimQueueEndsLocked();

    std::vector<std::unique_ptr<StreamNameSpace>> m_Streams;
    std::vector<IdPairs> m_GlobalToLocal;
    std::vector<IdPairs> m_LocalToGlobal;
    std::unique_ptr<Remapper> m_Remapper;
    std::vector<std::pair<std::string, std::string>> m_PathRemap;
    int m_CacheBlockCount;
    std::deque<int32_t> m_ActiveNameSpace;
    int m_Options;
    std::set<std::string> m_MemoryLoadedPaths;  // lower case
    std::vector<std::string> m_MemoryLoadOrder;  // as given, earliest loaded first

    Mutex m_LoadingMutex;
    // Objects read whole by LoadObject, under the loading lock. A read on
    // the loading thread can load one that way (a behaviour resolving its
    // script), registered at once; a file loop that sees the count move
    // skips the objects already alive instead of reading them a second time.
    uint64_t m_WholeLoads = 0;
    Mutex m_IntegrationMutex;
    Mutex m_PathsMutex;

    // Integration state, under the integration lock.
    MemoryPool m_IndexPool;
    QueueList m_ThreadedQueue;
    QueueIndex m_QueueIndex;
    size_t m_QueueIndexHead = 0;
    size_t m_QueueIndexRemoved = 0;  // null slots at or after the head
    IdSet m_LoadedInBatch;
    std::atomic<bool> m_IntegrationAllowed{false};  // also read before the lock is tried

    std::unique_ptr<ObjectLoader> m_Loader;
    std::unique_ptr<PersistentReferenceConverter> m_Converter;  // given to every file opened
};

/// Engine start-up: makes the process's manager, a PathNamePersistentManager
/// (options 0, cache block count 2), unless one exists; returns it.
PersistentManager& CreatePersistentManager();
/// The process's manager. Never makes one: without a manager (before
/// CreatePersistentManager, or after CleanupPersistentManager) it logs a
/// fatal error saying which and aborts.
PersistentManager& GetPersistentManager();
/// Null when none exists.
PersistentManager* GetPersistentManagerPtr();
/// Destroys the manager and clears the global (engine shut-down).
void CleanupPersistentManager();
