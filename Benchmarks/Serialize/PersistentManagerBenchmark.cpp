// PersistentManager.LoadScene100k: every object of a 100,000-object scene
// file loaded through the persistent manager as a level load does it: opened,
// read into a preallocated id range, registered and woken. The counters split
// one load into open, read, integrate (registration) and awake, in
// milliseconds; per_object is the time of one object.
//
// Peers:
//   construct  the same 100,000 objects made without a file: each allocated
//              through the class factory under the same label, given the same
//              fields from a flat array prepared beforehand, registered under
//              its instance id and woken. That is the work a load cannot
//              avoid; the gap to it is the file, the transfer and the queues.
//   memcpy     a copy of the file's bytes.
//
// Each run sets up its own object model and tears it down again. After the
// first pass both loads are checked against the rows the scene was written
// from, so that a peer that skips work shows up as an error, not a win.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
constexpr int kSceneObjects = 100000;

/// A scene object: a name, a number, and a link to the previous object.
class SceneBenchObject : public NamedObject
{
    VORNA_OBJECT_CLASS(Material, 21)
public:
    explicit SceneBenchObject(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_Previous, "m_Previous");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

    int32_t m_Value = 0;
    float m_Scale = 0;
    PPtr<NamedObject> m_Previous;
};

void StartObjectModel()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(BindClass<SceneBenchObject>());
        return all;
    }();
    SetObjectLoader(nullptr);
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables();
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();
}

void StopObjectModel()
{
    CleanupPersistentManager();
    std::vector<Object*> objects;
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t, Object* object) { objects.push_back(object); });
    for (Object* object : objects)
        DestroySingleObject(object);
    DestroyObjectRegistryTables();
}

/// The fields of scene object i, as written into the file. previous is an
/// index (-1 for none): ids are only known once a load picks its range.
struct SceneRow
{
    char name[8];
    int32_t value;
    float scale;
    int32_t previous;
};

std::vector<SceneRow> MakeSceneRows()
{
    std::vector<SceneRow> rows(kSceneObjects);
    for (int i = 0; i < kSceneObjects; ++i)
    {
        SceneRow& row = rows[size_t(i)];
        std::snprintf(row.name, sizeof(row.name), "%s", i % 2 ? "Crate" : "Barrel");
        row.value = i;
        row.scale = float(i) * 0.25f;
        row.previous = i - 1;
    }
    return rows;
}

/// True when ids[i] names a live, non-persistent SceneBenchObject holding
/// row i's fields, with its link resolved to the id of the row it names.
bool SceneMatchesRows(const std::vector<int32_t>& ids, const std::vector<SceneRow>& rows)
{
    if (ids.size() != rows.size())
        return false;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto* object = dynamic_cast<SceneBenchObject*>(FindLoadedObject(ids[i]));
        const SceneRow& row = rows[i];
        const int32_t previous = row.previous < 0 ? 0 : ids[size_t(row.previous)];
        if (!object || object->IsPersistent() || object->GetClassId() != SceneBenchObject::kClassId ||
            std::strcmp(object->GetName(), row.name) != 0 || object->m_Value != row.value ||
            object->m_Scale != row.scale || object->m_Previous.GetInstanceId() != previous)
            return false;
    }
    return true;
}

void SetPerObjectCounter(benchmark::State& state)
{
    state.counters["per_object"] =
        benchmark::Counter(double(kSceneObjects), benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSceneObjects);
}

/// Writes the scene once per process into the temporary folder.
const std::string& ScenePath(std::vector<uint8_t>& outBytes)
{
    static std::vector<uint8_t> bytes;
    static const std::string path = [] {
        std::vector<Object*> objects;
        SerializedFileWriter writer;
        for (const SceneRow& row : MakeSceneRows())
        {
            auto* object = static_cast<SceneBenchObject*>(
                CreateObjectFromCode(SceneBenchObject::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
            object->SetName(row.name);
            object->m_Value = row.value;
            object->m_Scale = row.scale;
            if (row.previous >= 0)
                object->m_Previous.SetInstanceId(objects[size_t(row.previous)]->GetInstanceId());
            objects.push_back(object);
            writer.AddObject(*object);
        }
        if (!writer.WriteToMemory({}, bytes))
            std::abort();
        for (Object* object : objects)
            DestroySingleObject(object);
        const char* folder = std::getenv("TMPDIR");
        std::string made = std::string(folder && *folder ? folder : "/tmp") + "/vorna-bench-scene-" +
                           std::to_string(getpid()) + ".scene";
        if (!WriteWholeFile(made, bytes.data(), bytes.size()))
            std::abort();
        static std::string removeAtExit = made;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return made;
    }();
    outBytes = bytes;
    return path;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadScene100k_vorna(benchmark::State& state)
{
    StartObjectModel();
    std::vector<uint8_t> bytes;
    const std::string path = ScenePath(bytes);
    const std::vector<SceneRow> rows = MakeSceneRows();
    PersistentManager& manager = CreatePersistentManager();
    double open = 0, read = 0, integrate = 0, awake = 0;
    bool checked = false;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        manager.Lock();
        if (!manager.GetSerializedFileForPath(path))
        {
            manager.Unlock();
            state.SkipWithError("the scene did not open");
            break;
        }
        manager.Unlock();
        open += MillisecondsSince(start);

        start = std::chrono::steady_clock::now();
        manager.LoadFileCompletelyThreaded(path, nullptr, nullptr, -1, true, nullptr);
        read += MillisecondsSince(start);

        start = std::chrono::steady_clock::now();
        LoadedObjectAwakeQueue queue(kMemSerialization);
        manager.MoveQueueToAwakeQueue(queue);
        queue.ForEachQueued();
        integrate += MillisecondsSince(start);

        start = std::chrono::steady_clock::now();
        manager.AwakeLoadedObjects(queue);
        awake += MillisecondsSince(start);

        state.PauseTiming();
        if (!checked)
        {
            // One bucket, woken in rising id order, which is the file's order.
            std::vector<int32_t> ids;
            for (size_t i = 0; i < queue.GetBucketSize(1); ++i)
                ids.push_back(queue.GetItem(1, i).instanceId);
            if (!SceneMatchesRows(ids, rows))
            {
                state.SkipWithError("the loaded scene differs from the rows it was written from");
                break;
            }
            checked = true;
        }
        for (int bucket = 0; bucket < LoadedObjectAwakeQueue::kBucketCount; ++bucket)
            for (size_t i = 0; i < queue.GetBucketSize(bucket); ++i)
                DestroySingleObject(FindLoadedObject(queue.GetItem(bucket, i).instanceId));
        queue.Clear();
        manager.UnloadStream(path);
        state.ResumeTiming();
    }
    const double n = double(state.iterations() ? state.iterations() : 1);
    state.counters["open_ms"] = open / n;
    state.counters["read_ms"] = read / n;
    state.counters["integrate_ms"] = integrate / n;
    state.counters["awake_ms"] = awake / n;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    SetPerObjectCounter(state);
    StopObjectModel();
}

void BM_LoadScene100k_construct(benchmark::State& state)
{
    StartObjectModel();
    const std::vector<SceneRow> rows = MakeSceneRows();
    // Ids as a scene load hands them out: an even range above every id in
    // use, the link of each row resolved to the id of the row it names.
    struct Fields
    {
        char name[8];
        int32_t value;
        float scale;
        int32_t instanceId;
        int32_t previousId;
    };
    std::vector<Fields> flat(rows.size());
    std::vector<int32_t> ids(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        ids[i] = 2 + 2 * int32_t(i + 1);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        Fields& f = flat[i];
        std::memcpy(f.name, rows[i].name, sizeof(f.name));
        f.value = rows[i].value;
        f.scale = rows[i].scale;
        f.instanceId = ids[i];
        f.previousId = rows[i].previous < 0 ? 0 : ids[size_t(rows[i].previous)];
    }
    std::vector<SceneBenchObject*> objects(rows.size());
    bool checked = false;
    double read = 0, integrate = 0, awake = 0;
    for (auto _ : state)
    {
        // Made as the loading thread makes them: not yet registered.
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < flat.size(); ++i)
        {
            const Fields& f = flat[i];
            auto* object = static_cast<SceneBenchObject*>(CreateObjectFromCode(
                SceneBenchObject::kClassId, f.instanceId, kMemBaseObject, kCreateObjectFromLoadingThread));
            if (!object)
                std::abort();
            object->SetPersistentFlag(false);
            object->SetName(f.name);
            object->m_Value = f.value;
            object->m_Scale = f.scale;
            object->m_Previous.SetInstanceId(f.previousId);
            object->FinishLoadThreaded();
            objects[i] = object;
        }
        read += MillisecondsSince(start);

        start = std::chrono::steady_clock::now();
        {
            MutexLock lock(GetObjectRegistryMutex());
            ReserveObjectRegistry(objects.size());
            for (SceneBenchObject* object : objects)
                InsertObjectWithClassId(*object);
        }
        integrate += MillisecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (SceneBenchObject* object : objects)
            object->FinishLoad(kFinishLoadIntegrated);
        benchmark::ClobberMemory();
        awake += MillisecondsSince(start);

        state.PauseTiming();
        if (!checked)
        {
            if (!SceneMatchesRows(ids, rows))
            {
                state.SkipWithError("the constructed scene differs from the rows");
                break;
            }
            checked = true;
        }
        for (SceneBenchObject* object : objects)
            DestroySingleObject(object);
        state.ResumeTiming();
    }
    const double n = double(state.iterations() ? state.iterations() : 1);
    state.counters["read_ms"] = read / n;
    state.counters["integrate_ms"] = integrate / n;
    state.counters["awake_ms"] = awake / n;
    SetPerObjectCounter(state);
    StopObjectModel();
}

void BM_LoadScene100k_memcpy(benchmark::State& state)
{
    StartObjectModel();
    std::vector<uint8_t> bytes;
    ScenePath(bytes);
    StopObjectModel();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace

BENCHMARK(BM_LoadScene100k_vorna)->Name("PersistentManager.LoadScene100k/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScene100k_construct)
    ->Name("PersistentManager.LoadScene100k/construct")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScene100k_memcpy)->Name("PersistentManager.LoadScene100k/memcpy")->Unit(benchmark::kMillisecond);
