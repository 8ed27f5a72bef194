/*
 * Maps instance ids to objects stored in files and loads those objects, opening a file when it is
 * first needed. A path yields a file index, which selects a stream slot and two tables translating
 * between the file's own reference numbers and global file indices. A load turns the id into file
 * and local id, makes that file the active name space, reads the object, then awakes it;
 * references met on the way resolve in the active name space. Where locks nest, the loading lock
 * comes first, then the integration lock, and the object registry's last.
 */
#include "Runtime/Serialize/Persistence/PersistentManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Serialize/Persistence/PathNamePersistentManager.h"
#include "Runtime/Serialize/Persistence/PersistentManagerMessages.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"

namespace
{
PersistentManager* s_Manager = nullptr;
// Set by CleanupPersistentManager, so that a late use says what went wrong.
bool s_ShutDown = false;

// A list or tree node of the integration structures: links plus a payload
// of at most 24 bytes.
constexpr size_t kIntegrationNodeBytes = 4 * sizeof(void*) + 16;
// With 8-byte pointers a node takes 4 * 8 + 16 = 48 bytes, so a bubble has room for at most 341 of
// them.
constexpr size_t kIntegrationBubbleBytes = 16384;

// The floor to which ReserveFirstInstanceIds raises the remapper's highest id.
constexpr int32_t kReservedFileInstanceIds = 10000;

const char* const kBuiltinResourceNames[] = {
    "library/vorna default resources",
    "library/vorna_web_old",
    "library/vorna editor resources",
};

unsigned char LowerAscii(char c)
{
    // Made unsigned first, so that bytes above 127 compare as positive values and pass through
    // unchanged; only A to Z move, as 65 becomes 97.
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[i]) != LowerAscii(prefix[i]))
            return false;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

/// ASCII case-insensitive ordering of the path remap table.
bool LessNoCase(const std::string& a, std::string_view b)
{
    // The first differing character decides, and a path that is a prefix of the other sorts first:
    // "data" before "Data/a". Lookup and insertion in the remap table must both use this order.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char ca = LowerAscii(a[i]);
        const unsigned char cb = LowerAscii(b[i]);
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

// Sorted (key, value) vectors of the name spaces.
using IdPairs = std::vector<std::pair<int32_t, int32_t>>;

// Needs the pairs sorted by key. On a miss outValue keeps its former value, so callers must look
// at the result first.
bool FindPair(const IdPairs& pairs, int32_t key, int32_t& outValue)
{
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                               [](const std::pair<int32_t, int32_t>& p, int32_t k) { return p.first < k; });
    if (it == pairs.end() || it->first != key)
        return false;
    outValue = it->second;
    return true;
}

// Inserting at the lower bound keeps the keys sorted and unique, as FindPair needs: key 1 goes
// between 0 and 2, while an existing key only gets the new value.
void SetPair(IdPairs& pairs, int32_t key, int32_t value)
{
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                               [](const std::pair<int32_t, int32_t>& p, int32_t k) { return p.first < k; });
    if (it != pairs.end() && it->first == key)
        it->second = value;
    else
        pairs.insert(it, {key, value});
}

/// The object model's loader hook, forwarding to the manager.
class ManagerObjectLoader : public ObjectLoader
{
public:
    explicit ManagerObjectLoader(PersistentManager& manager) : m_Manager(manager) {}

    Object* LoadObject(int32_t instanceId) override { return m_Manager.LoadObject(instanceId); }
    Object* ReadObject(int32_t instanceId) override { return m_Manager.ReadObject(instanceId); }
    bool IsObjectAvailable(int32_t instanceId) override { return m_Manager.IsObjectAvailable(instanceId); }
    void MakeObjectUnpersistent(int32_t instanceId, int mode) override
    {
        m_Manager.MakeObjectUnpersistent(instanceId, mode);
    }
    // References read and written with kReadWriteFromSerializedFile arrive
    // here: (m_FileID, m_PathID) of the active file.
    SerializedIdentifier InstanceIdToSerializedIdentifier(int32_t instanceId) override
    {
        const LocalSerializedObjectIdentifier local = m_Manager.InstanceIDToLocalIdentifier(instanceId);
        return SerializedIdentifier{local.localSerializedFileIndex, local.localIdentifierInFile};
    }
    int32_t SerializedIdentifierToInstanceId(SerializedIdentifier identifier) override
    {
        return m_Manager.LocalIdentifierToInstanceID({identifier.fileIndex, identifier.localId});
    }
    void CollectObjectsOfOpenFile(const char* path, int baseClassId, std::vector<FileObjectEntry>& out) override
    {
        m_Manager.CollectObjectsOfOpenFile(path ? path : "", baseClassId, out);
    }
    void ReserveFirstInstanceIds() override { m_Manager.ReserveFirstInstanceIds(); }

private:
    PersistentManager& m_Manager;
};

/// The references of the manager's own files, straight to the manager
/// rather than through the object model's loader.
class ManagerReferenceConverter : public PersistentReferenceConverter
{
public:
    explicit ManagerReferenceConverter(PersistentManager& manager) : m_Manager(manager) {}

    SerializedReference InstanceIdToSerialized(int32_t instanceId) override
    {
        const LocalSerializedObjectIdentifier local = m_Manager.InstanceIDToLocalIdentifier(instanceId);
        return SerializedReference{local.localSerializedFileIndex, local.localIdentifierInFile};
    }
    int32_t SerializedToInstanceId(SerializedReference reference) override
    {
        return m_Manager.LocalIdentifierToInstanceID({reference.fileId, reference.pathId});
    }

private:
    PersistentManager& m_Manager;
};

// The manager whose loading lock this thread holds while one of its files
// reads an object; its references then skip taking the lock again.
thread_local const PersistentManager* t_ReadingManager = nullptr;
}  // namespace

// Marks this thread as reading for the manager; the caller must already hold the loading lock. The
// former mark is kept so that the end of a nested read restores the outer one instead of clearing
// it.
PersistentManager::ScopedObjectRead::ScopedObjectRead(const PersistentManager& manager)
    : m_Previous(t_ReadingManager)
{
    t_ReadingManager = &manager;
}

PersistentManager::ScopedObjectRead::~ScopedObjectRead()
{
    t_ReadingManager = m_Previous;
}

// The state of one file index. It outlasts the open file: closing empties the pointers but leaves
// the slot, so the index stays valid for a later opening.
struct PersistentManager::StreamNameSpace
{
    std::unique_ptr<SerializedFile> stream;
    std::unique_ptr<ResourceImageGroup> images;  // outlives nothing but the stream
    int32_t highestLocalId = 0;
    // A corrupt scene reports its first bad reference only, one line per
    // load rather than one per reference: the first id of the range whose
    // load has reported (every load gets a fresh range).
    int32_t reportedRangeFirst = 0;
};

// --- Free helpers ---

std::string MakeMemoryFilePath(std::string_view bundleName, std::string_view fileName)
{
    std::string path(kMemoryFilePrefix);
    path += bundleName;
    path += '/';
    path += fileName;
    return path;
}

bool IsMemoryFilePath(std::string_view path)
{
    return StartsWithNoCase(path, kMemoryFilePrefix);
}

// The whole path must match, ignoring ASCII case; a built-in name inside a longer path does not
// count.
bool IsBuiltinResourcesFile(std::string_view path)
{
    for (const char* name : kBuiltinResourceNames)
        if (EqualsNoCase(path, name))
            return true;
    return false;
}

void LoadProgress::Step()
{
    // Clamped, so extra steps can't push the progress past its maximum. With total 4 and
    // maximumFraction 0.9, the second step stores 2 * 0.9 / 4 = 0.45; a total of 0 stores 1.
    done = std::min(done + 1.0f, total);
    // The output is an operation's progress, read by other threads while
    // this one loads.
    if (output)
        std::atomic_ref<float>(*output).store(total == 0.0f ? 1.0f : done * maximumFraction / total,
                                              std::memory_order_relaxed);
}

float PersistentManager::IntegrationBudgetForPriority(int priority)
{
    // Only 0, 2 and 4 have budgets of their own; other priorities, 1 and 3 included, share the
    // default, which lies between those of 0 and 2.
    switch (priority)
    {
        case 0: return 0.002f;
        case 2: return 0.010f;
        case 4: return 0.050f;
        default: return 0.004f;
    }
}

// --- Construction ---

PersistentManager::PersistentManager(int options, int cacheBlockCount)
    : m_Remapper(std::make_unique<Remapper>()),
      m_CacheBlockCount(cacheBlockCount),
      m_Options(options),
      m_IndexPool(false, "RemapperMap pool", kIntegrationNodeBytes, kIntegrationBubbleBytes, kMemSerialization),
      m_LoadedInBatch(IdSet::allocator_type(m_IndexPool)),
      m_Loader(std::make_unique<ManagerObjectLoader>(*this)),
      m_Converter(std::make_unique<ManagerReferenceConverter>(*this))
{
    // The derived class is not built yet at this point, so a virtual call from this body would not
    // reach its path tables. Nothing here may insert or look up a path.
    s_Manager = this;
    SetObjectLoader(m_Loader.get());
    RegisterTypeRenamingTable();
}

PersistentManager::~PersistentManager()
{
    {
        // Files and remapper go under the loading lock, which is released before the integration
        // lock is taken for the queue.
        MutexLock loading(m_LoadingMutex);
        m_Streams.clear();
        m_Remapper.reset();
    }
    {
        // Objects read on a loading thread and never integrated belong to
        // nobody else.
        MutexLock integration(m_IntegrationMutex);
        MutexLock registry(GetObjectRegistryMutex());
        m_ThreadedQueue.ForEach([](ThreadedLoadEntry& entry) {
            if (entry.object)
                DeleteObject(entry.object);
        });
        // Emptied only after the loop has deleted the objects, since the entries hold the last
        // pointers to them.
        ClearQueueLocked();
        m_LoadedInBatch.clear();
    }
    ClearTypeRenamings();
    // Uninstalled only if it is still the current loader, so that one installed later by someone
    // else stays in place.
    if (&GetObjectLoader() == m_Loader.get())
        SetObjectLoader(nullptr);
    if (s_Manager == this)
        s_Manager = nullptr;
}

PersistentManager& CreatePersistentManager()
{
    // A second call returns the manager that already exists.
    if (!s_Manager)
        new PathNamePersistentManager(0, 2);  // publishes itself
    s_ShutDown = false;
    return *s_Manager;
}

PersistentManager& GetPersistentManager()
{
    if (!s_Manager)
    {
        // A manager made here would hold no file the engine opened, install
        // itself as the loader and outlive the shut-down: stop instead. The
        // text goes to stderr as well, since the console may be buffered.
        const char* message = s_ShutDown ? kPersistentManagerUsedAfterShutdown : kPersistentManagerUsedBeforeStartup;
        ReportLogMessage(message, 0, "", __LINE__, kLogModeError | kLogModeFatal);
        std::fprintf(stderr, "%s\n", message);
        std::abort();
    }
    return *s_Manager;
}

PersistentManager* GetPersistentManagerPtr()
{
    return s_Manager;
}

void CleanupPersistentManager()
{
    delete s_Manager;
    s_Manager = nullptr;
    // Set after the deletion, so that a later GetPersistentManager reports use after the shut-down
    // rather than before the start-up.
    s_ShutDown = true;
}

void PersistentManager::Lock()
{
    m_LoadingMutex.Lock();
}

void PersistentManager::Unlock()
{
    m_LoadingMutex.Unlock();
}

void PersistentManager::AddStreamSlot()
{
    // The three arrays grow together so that one file index fits them all. Slots are held by
    // pointer, so a reference to a slot survives growth; a reference to an element of the two
    // tables does not.
    m_Streams.push_back(std::make_unique<StreamNameSpace>());
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
}

SerializedFile* PersistentManager::GetOpenFile(int fileIndex)
{
    // Accepts the -1 of a failed path lookup, which lets callers pass a lookup's result straight
    // in.
    if (fileIndex < 0 || size_t(fileIndex) >= m_Streams.size())
        return nullptr;
    return m_Streams[size_t(fileIndex)]->stream.get();
}

// --- Name spaces ---

int PersistentManager::InsertPathName(std::string_view path, bool create)
{
    MutexLock loading(m_LoadingMutex);
    return InsertPathNameInternal(path, create);
}

int32_t PersistentManager::InstanceIDFromPathAndLocalID(std::string_view path, int32_t localId)
{
    MutexLock loading(m_LoadingMutex);
    // The path is entered even when the local id turns out to be 0, which names no object.
    const int fileIndex = InsertPathNameInternal(path, true);
    if (fileIndex < 0 || localId == 0)
        return 0;
    return m_Remapper->SerializedObjectIdentifierToInstanceID({fileIndex, localId});
}

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int32_t instanceId, SerializedObjectIdentifier& out)
{
    MutexLock loading(m_LoadingMutex);
    return m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceId, out);
}

int32_t PersistentManager::LocalToInstanceIdInNameSpace(int fileIndex, LocalSerializedObjectIdentifier identifier)
{
    if (identifier.localIdentifierInFile == 0 || fileIndex < 0 || size_t(fileIndex) >= m_LocalToGlobal.size())
        return 0;
    // File number 0 means the file itself; other numbers go through its table. If number 1 of file
    // 3 stands for file 7, then {1, 42} read in file 3 means local id 42 of file 7. An unmapped
    // number gives id 0.
    int32_t target = fileIndex;
    if (identifier.localSerializedFileIndex != 0 &&
        !FindPair(m_LocalToGlobal[size_t(fileIndex)], identifier.localSerializedFileIndex, target))
        return 0;
    const int32_t localId = identifier.localIdentifierInFile;
    // Inside a scene load nearly every reference is into the range, whose
    // ids follow from the local id.
    if (target == m_Remapper->GetRangeFileIndex())
        return IsReferenceIntoRange(target, localId) ? m_Remapper->GetRangeFirst() + 2 * localId : 0;
    return m_Remapper->SerializedObjectIdentifierToInstanceID({target, localId});
}

bool PersistentManager::IsReferenceIntoRange(int fileIndex, int32_t localId)
{
    // The range holds ids for the local ids being loaded and nothing else:
    // an id computed for any other local id would overflow, or belong to an
    // object of another file, or to one handed out after the range.
    StreamNameSpace& slot = *m_Streams[size_t(fileIndex)];
    // Both limits count: the id must exist in the file, whose highest local id may be below the
    // end of the range, and must lie inside the range itself.
    if (localId <= slot.highestLocalId && m_Remapper->IsLocalIdInPreallocatedRange(localId))
        return true;
    ReportReferenceOutsideRange(slot, localId);
    return false;
}

void PersistentManager::ReportReferenceOutsideRange(StreamNameSpace& slot, int32_t localId)
{
    if (slot.reportedRangeFirst != m_Remapper->GetRangeFirst())
    {
        // Recorded before logging, so further bad references of this load stay silent, while the
        // next load, having another first id, can report again.
        slot.reportedRangeFirst = m_Remapper->GetRangeFirst();
        // Turns the range's width back into a local id, two instance ids apiece: a range from
        // 20000 to 20200 ends at 100. The message names the smaller of this and the file's highest
        // local id.
        const int32_t rangeEnd = (m_Remapper->GetRangeLast() - m_Remapper->GetRangeFirst()) / 2;
        const SerializedFile* file = slot.stream.get();
        LogError(FormatLogText(kSceneReferenceOutsideRange, file ? file->GetPathName().c_str() : "", localId,
                               std::min(rangeEnd, slot.highestLocalId)));
    }
}

int32_t PersistentManager::LocalIdentifierToInstanceID(LocalSerializedObjectIdentifier identifier)
{
    // A read of one of the manager's files holds the lock already; anyone
    // else takes it, so that a stray caller cannot race a loading thread
    // over the remapper.
    if (t_ReadingManager == this)
        return LocalToInstanceIdInNameSpace(ActiveNameSpace(), identifier);
    MutexLock loading(m_LoadingMutex);
    return LocalToInstanceIdInNameSpace(ActiveNameSpace(), identifier);
}

LocalSerializedObjectIdentifier PersistentManager::InstanceIDToLocalIdentifier(int32_t instanceId)
{
    MutexLock loading(m_LoadingMutex);
    // The result depends on the active file, since the same object has a different file number in
    // each file that refers to it. Without an active name space there is no such number, and the
    // empty identifier is returned.
    const int active = ActiveNameSpace();
    SerializedObjectIdentifier global;
    if (instanceId == 0 || active < 0 || !m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceId, global))
        return {};
    int32_t localFileId = 0;
    // The active file itself is found here too, as number 0, because PostLoad enters it in the
    // table.
    if (FindPair(m_GlobalToLocal[size_t(active)], global.fileIndex, localFileId))
        return {localFileId, global.localId};

    SerializedFile* file = GetOpenFile(active);
    if (!file)
        return {};
    // This is the first reference from the active file to that other file, so the file gains an
    // external entry. Both tables record its number: the next reference then reuses it, and
    // reading it back finds the same file.
    localFileId = int32_t(file->AddExternalRef(PathIDToFileIdentifierInternal(global.fileIndex)));
    SetPair(m_GlobalToLocal[size_t(active)], global.fileIndex, localFileId);
    SetPair(m_LocalToGlobal[size_t(active)], localFileId, global.fileIndex);
    return {localFileId, global.localId};
}

PersistentManager::ScopedActiveNameSpace::ScopedActiveNameSpace(PersistentManager& manager, int fileIndex)
    : m_Manager(manager)
{
    // The stack of active name spaces is guarded by the loading lock, so the lock comes before the
    // push and goes after the pop. It stays held for the whole scope.
    m_Manager.m_LoadingMutex.Lock();
    m_Manager.m_ActiveNameSpace.push_back(fileIndex);
}

PersistentManager::ScopedActiveNameSpace::~ScopedActiveNameSpace()
{
    m_Manager.m_ActiveNameSpace.pop_back();
    m_Manager.m_LoadingMutex.Unlock();
}

// --- Opening files ---

std::string PersistentManager::RemapPath(const std::string& path) const
{
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), path,
                               [](const std::pair<std::string, std::string>& entry, const std::string& key) {
                                   return LessNoCase(entry.first, key);
                               });
    // The lower bound only says that the entry is not less than the path. If the path is not less
    // than the entry either, they are equal apart from case and the remap applies; otherwise the
    // path is made absolute.
    if (it != m_PathRemap.end() && !LessNoCase(path, it->first))
        return it->second;
    return MakeAbsolutePath(path);
}

void PersistentManager::SetPathRemap(std::string_view path, std::string_view target)
{
    MutexLock loading(m_LoadingMutex);
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), path,
                               [](const std::pair<std::string, std::string>& entry, std::string_view key) {
                                   return LessNoCase(entry.first, key);
                               });
    const bool found = it != m_PathRemap.end() && !LessNoCase(std::string(path), it->first);
    // An empty target removes the mapping, and removing one that does not exist does nothing.
    if (target.empty())
    {
        if (found)
            m_PathRemap.erase(it);
        return;
    }
    if (found)
        it->second = std::string(target);
    else
        m_PathRemap.insert(it, {std::string(path), std::string(target)});
}

SerializedFile* PersistentManager::LoadStreamOnDemand(int fileIndex)
{
    if (fileIndex < 0 || size_t(fileIndex) >= m_Streams.size())
        return nullptr;
    StreamNameSpace& slot = *m_Streams[size_t(fileIndex)];
    // An open file is reused; a failed opening is not remembered, so the next call tries again.
    if (slot.stream)
        return slot.stream.get();

    const std::string path = PathIDToPathNameInternal(fileIndex);
    // Memory names are only ever opened by LoadFromMemory: a file on disk
    // must not stand in for a bundle's.
    if (path.empty() || IsMemoryFilePath(path))
        return nullptr;
    const std::string absolutePath = RemapPath(path);
    if (!IsRegularFile(absolutePath))
        return nullptr;
    // Judged by the path as inserted, not by where the remap table sends it.
    const bool builtin = IsBuiltinResourcesFile(path);

    // Loaded before the file is opened, since opening takes pointers to the images.
    auto images = std::make_unique<ResourceImageGroup>();
    LoadResourceImageGroup(absolutePath, *images);
    const ResourceImage* imagePointers[kResourceImageCount];
    images->GetPointers(imagePointers);
    auto file = std::make_unique<SerializedFile>();
    // On failure the slot has not been touched yet, and the local file and images are freed on
    // return.
    if (!file->InitializeRead(absolutePath, imagePointers, kCacheBlockSize, size_t(m_CacheBlockCount),
                              builtin ? uint32_t(kBuiltinResourceFile) : 0u, 0))
        return nullptr;
    // The reference tables must be filled before the file is put into its slot, where others can
    // read objects from it. This may add slots, but the slot held here stays where it is.
    PostLoad(fileIndex, *file);
    file->SetReferenceConverter(m_Converter.get());
    slot.stream = std::move(file);
    slot.images = std::move(images);
    return slot.stream.get();
}

int PersistentManager::ResolveExternalReference(const SerializedFile& from, const FileIdentifier& external)
{
    const std::string& path = external.pathName;
    FileIdentifier record = external;
    if (IsMemoryFilePath(path))
    {
        // Names of the memory name space never open from disk, so they are
        // safe to map even before their bundle arrives.
        if (path.size() > sizeof(kMemoryFilePrefix) - 1 && path.find('\0') == std::string::npos)
            return InsertFileIdentifierInternal(record, true);
    }
    else if (JoinPathInside("", path, record.pathName))
    {
        // Relative and without "..": resolved against the data folder.
        return InsertFileIdentifierInternal(record, true);
    }
    LogError(FormatLogText(kExternalReferenceRejected, from.GetPathName().c_str(), path.c_str()));
    return -1;
}

void PersistentManager::PostLoad(int fileIndex, SerializedFile& file)
{
    StreamNameSpace& slot = *m_Streams[size_t(fileIndex)];
    // Grows only: closing the file leaves the value, and a reopened file can raise it but not
    // lower it.
    slot.highestLocalId = std::max(slot.highestLocalId, file.GetHighestLocalID());
    // Resolving may insert paths, which grows the name-space arrays: index
    // them afresh after each insertion.
    for (size_t k = 0; k < file.GetExternalRefCount(); ++k)
    {
        const int target = ResolveExternalReference(file, file.GetExternalRef(k));
        // A rejected entry keeps its number but gets no mapping. If the second of three is
        // rejected, numbers 1 and 3 still hold, and references through number 2 resolve to id 0.
        if (target < 0)
            continue;
        // Numbers start at k + 1 because 0 is the file itself. If two entries name the same file,
        // both numbers read back to it, while writing uses the later one.
        SetPair(m_GlobalToLocal[size_t(fileIndex)], target, int32_t(k + 1));
        SetPair(m_LocalToGlobal[size_t(fileIndex)], int32_t(k + 1), target);
    }
    // Entered last, so that the file is number 0 to itself even if one of its external entries
    // names it.
    SetPair(m_GlobalToLocal[size_t(fileIndex)], fileIndex, 0);
    SetPair(m_LocalToGlobal[size_t(fileIndex)], 0, fileIndex);
}

void PersistentManager::CloseStream(int fileIndex)
{
    StreamNameSpace& slot = *m_Streams[size_t(fileIndex)];
    // The file goes first because it was opened with pointers to the images. The tables are
    // emptied as well, since PostLoad fills them again from whatever file is opened next under
    // this index.
    slot.stream.reset();
    slot.images.reset();
    m_GlobalToLocal[size_t(fileIndex)].clear();
    m_LocalToGlobal[size_t(fileIndex)].clear();
}

SerializedFile* PersistentManager::GetSerializedFileForPath(std::string_view path)
{
    MutexLock loading(m_LoadingMutex);
    // The path gets an index even when no file can be opened for it.
    return LoadStreamOnDemand(InsertPathNameInternal(path, true));
}

bool PersistentManager::IsStreamLoaded(std::string_view path)
{
    MutexLock loading(m_LoadingMutex);
    // Asking about an unknown path must not enter it, hence the false.
    return GetOpenFile(InsertPathNameInternal(path, false)) != nullptr;
}

bool PersistentManager::LoadFromMemory(const std::string& path, const uint8_t* const* blocks, size_t dataOffset,
                                       size_t totalSize)
{
    MutexLock loading(m_LoadingMutex);
    if (!IsMemoryFilePath(path) || path.size() <= sizeof(kMemoryFilePrefix) - 1)
    {
        LogError(FormatLogText(kMemoryFileNameRejected, path.c_str()));
        return false;
    }
    const int fileIndex = InsertPathNameInternal(path, true);
    if (fileIndex < 0)
        return false;
    // The earlier file under this name is closed before the new bytes are examined, so a failed
    // load leaves no file open there.
    if (GetOpenFile(fileIndex))
        CloseStream(fileIndex);
    // Never the built-in bit: a bundle's file is no built-in resource, and
    // its engine version is checked like any other.
    auto file = std::make_unique<SerializedFile>();
    if (!file->InitializeMemoryBlocks(blocks, totalSize, dataOffset, kSerializedFileData))
        return false;
    // As when opening from disk, the tables come first and the file enters its slot last.
    PostLoad(fileIndex, *file);
    file->SetReferenceConverter(m_Converter.get());
    m_Streams[size_t(fileIndex)]->stream = std::move(file);
    MutexLock paths(m_PathsMutex);
    // The set ignores case and tells whether the path is new, which keeps the ordered list free of
    // duplicates when a bundle's file is loaded again.
    if (m_MemoryLoadedPaths.insert(ToLower(path)).second)
        m_MemoryLoadOrder.push_back(path);
    return true;
}

bool PersistentManager::IsMemoryLoaded(std::string_view path)
{
    MutexLock paths(m_PathsMutex);
    return m_MemoryLoadedPaths.count(ToLower(std::string(path))) != 0;
}

std::vector<std::string> PersistentManager::GetMemoryLoadedPaths()
{
    MutexLock paths(m_PathsMutex);
    // The copy is made under the lock, so the caller can go through it while other threads load.
    return m_MemoryLoadOrder;
}

void PersistentManager::ReserveFirstInstanceIds()
{
    {
        MutexLock loading(m_LoadingMutex);
        // Raised but never lowered: with the highest id at 12000 already, nothing changes.
        if (m_Remapper->GetHighestInstanceID() < kReservedFileInstanceIds)
            m_Remapper->SetHighestInstanceID(kReservedFileInstanceIds);
    }
    // Called after the block above has released the loading lock.
    ReserveLowInstanceIds();
}

void PersistentManager::CollectObjectsOfOpenFile(std::string_view path, int baseClassId,
                                                 std::vector<FileObjectEntry>& out)
{
    MutexLock loading(m_LoadingMutex);
    const int fileIndex = InsertPathNameInternal(path, false);
    SerializedFile* file = GetOpenFile(fileIndex);
    // Only a file already open is listed; one that is known but closed adds nothing to out.
    if (!file)
        return;
    for (const SerializedObjectEntry& entry : file->GetObjectTable())
    {
        if (entry.destroyed || !IsDerivedFrom(entry.classId, baseClassId))
            continue;
        // Gives the id without loading the object.
        const int32_t id = m_Remapper->SerializedObjectIdentifierToInstanceID({fileIndex, entry.localId});
        out.push_back(FileObjectEntry{entry.classId, id});
    }
}

// --- Loading on the main thread ---

Object* PersistentManager::LoadObject(int32_t instanceId)
{
    // An object may already have been read by a loading thread, so the queue is asked first and
    // the file only afterwards. The loading lock is held throughout, the integration lock just for
    // the look into the queue.
    MutexLock loading(m_LoadingMutex);
    {
        m_IntegrationMutex.Lock();
        if (ThreadedLoadEntry* found = FindInQueueLocked(instanceId))
        {
            if (found->completed)
            {
                Object* object = found->object;
                // Taken out while the integration lock is held, so that nobody else can integrate
                // the same object. The lock is released before registering and awaking, which may
                // run much other code.
                TakeFromQueueLocked(*found);
                m_IntegrationMutex.Unlock();
                // A completed entry without an object means that the thread's read produced none;
                // this returns null and does not try the file again.
                if (!object || !RegisterThreadedObject(*object))
                    return nullptr;
                AwakeObject(*object, kFinishLoadIntegrated);
                return object;
            }
            // The entry is still unfinished, so the error is logged and the object is read from
            // its file below.
            LogError(kThreadActivationError);
        }
        m_IntegrationMutex.Unlock();
    }

    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceId, identifier) || identifier.fileIndex == -1)
        return nullptr;
    SerializedFile* file = LoadStreamOnDemand(identifier.fileIndex);
    if (!file)
        return nullptr;
    Object* object = nullptr;
    // References inside the object carry this file's own numbers, so the file has to be the active
    // name space while they are read.
    m_ActiveNameSpace.push_back(identifier.fileIndex);
    {
        // The block ends with the read, so the mark telling references to skip the lock is gone
        // before the object awakes.
        ScopedObjectRead reading(*this);
        file->ReadObject(identifier.localId, instanceId, kCreateObjectDefault, true, nullptr, object);
    }
    // Popped before awaking, so that loads started from there don't find this file still active.
    m_ActiveNameSpace.pop_back();
    if (object)
    {
        ++m_WholeLoads;
        AwakeObject(*object, kFinishLoadLoaded);
    }
    return object;
}

bool PersistentManager::ReloadFromDisk(Object& object)
{
    MutexLock loading(m_LoadingMutex);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(object.GetInstanceId(), identifier))
    {
        LogError(kReloadNotStoredOnDisk);
        return false;
    }
    SerializedFile* file = LoadStreamOnDemand(identifier.fileIndex);
    if (!file)
    {
        LogError(kReloadNotFoundOnDisk);
        return false;
    }
    // Hands the live object to the read, where LoadObject hands over null, so the stored state
    // goes into the existing object under its existing id.
    Object* target = &object;
    m_ActiveNameSpace.push_back(identifier.fileIndex);
    {
        ScopedObjectRead reading(*this);
        file->ReadObject(identifier.localId, object.GetInstanceId(), kCreateObjectDefault, true, nullptr, target);
    }
    m_ActiveNameSpace.pop_back();
    AwakeObject(object, kFinishLoadLoaded);
    return true;
}

bool PersistentManager::IsObjectAvailable(int32_t instanceId)
{
    MutexLock loading(m_LoadingMutex);
    // A queued object, or one loaded in the current batch, counts without a look at its file.
    if (IsQueuedOrLoadedInBatch(instanceId))
        return true;
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceId, identifier))
        return false;
    // The question may open the file, since only its object table can answer it.
    SerializedFile* file = LoadStreamOnDemand(identifier.fileIndex);
    if (!file || !file->IsAvailable(identifier.localId))
        return false;
    // The stored class must also be one that can be created: registered, with a factory and not
    // abstract.
    const ClassInfo* info = ClassIdToRtti(file->GetClassIDOfLocalID(identifier.localId));
    return info && info->factory && !info->isAbstract;
}

// --- Forgetting and unloading ---

void PersistentManager::MakeObjectUnpersistent(int32_t instanceId, int mode)
{
    // Looked up before the loading lock: the registry lock comes last.
    Object* live = FindLoadedObjectLocked(instanceId);
    // An object that is loaded but not persistent has nothing to forget. One that is not loaded
    // goes on, since its mapping may still exist.
    if (live && !live->IsPersistent())
        return;
    MutexLock loading(m_LoadingMutex);
    SerializedObjectIdentifier identifier;
    // Mode 1 also marks the stored entry as destroyed. This has to precede the Remove below, which
    // drops the mapping that leads to the file.
    if (mode == 1 && m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceId, identifier))
        if (SerializedFile* file = LoadStreamOnDemand(identifier.fileIndex))
            file->MarkObjectDestroyed(identifier.localId);
    m_Remapper->Remove(instanceId);
    if (live)
        live->SetPersistentFlag(false);
}

void PersistentManager::UnloadStream(std::string_view path)
{
    MutexLock loading(m_LoadingMutex);
    const int fileIndex = InsertPathNameInternal(path, false);
    // A path that is unknown or not open changes nothing, the lists of memory-loaded paths
    // included.
    if (!GetOpenFile(fileIndex))
        return;
    CloseStream(fileIndex);
    MutexLock paths(m_PathsMutex);
    const std::string lower = ToLower(std::string(path));
    // The list keeps the original spelling, so its entries are lower-cased for the comparison; set
    // and list must lose the path together.
    if (m_MemoryLoadedPaths.erase(lower))
        std::erase_if(m_MemoryLoadOrder, [&](const std::string& loaded) { return ToLower(loaded) == lower; });
}

void PersistentManager::UnloadNonDirtyStreams()
{
    MutexLock loading(m_LoadingMutex);
    int closed = 0;
    int kept = 0;
    for (size_t i = 0; i < m_Streams.size(); ++i)
    {
        SerializedFile* file = m_Streams[i]->stream.get();
        if (!file)
            continue;
        // Files loaded from memory stay open because LoadStreamOnDemand refuses their names and
        // could not bring them back. Files from disk are opened again on the next demand.
        if (file->IsMemoryLoaded())
        {
            ++kept;
            continue;
        }
        CloseStream(int(i));
        ++closed;
    }
    PrintConsole(kUnloadingSerializedFiles, closed, kept, 0);
}
