// PersistentManager.LoadScene100k: every object of a 100,000-object scene
// file loaded through the persistent manager as a level load does it: opened,
// read into a preallocated id range, registered and woken. Against a memcpy
// of the file's bytes. The counters split one load into open, read,
// integrate (registration) and awake, in milliseconds.
//
// Each run sets up its own object model and tears it down again.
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
    RegisterCoreClassTransfers();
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

/// Writes the scene once per process into the temporary folder.
const std::string& ScenePath(std::vector<uint8_t>& outBytes)
{
    static std::vector<uint8_t> bytes;
    static const std::string path = [] {
        std::vector<Object*> objects;
        SerializedFileWriter writer;
        for (int i = 0; i < kSceneObjects; ++i)
        {
            auto* object = static_cast<SceneBenchObject*>(
                CreateObjectFromCode(SceneBenchObject::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
            object->SetName(i % 2 ? "Crate" : "Barrel");
            object->m_Value = i;
            object->m_Scale = float(i) * 0.25f;
            if (!objects.empty())
                object->m_Previous.SetInstanceId(objects.back()->GetInstanceId());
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
    PersistentManager& manager = GetPersistentManager();
    double open = 0, read = 0, integrate = 0, awake = 0;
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
BENCHMARK(BM_LoadScene100k_memcpy)->Name("PersistentManager.LoadScene100k/memcpy")->Unit(benchmark::kMillisecond);
