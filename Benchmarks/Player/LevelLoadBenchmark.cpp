// LevelLoad.Scene10k: one single load of a level file of 10,000 objects
// (5,000 game objects under 100 roots, each with its transform). vorna goes
// through a level operation of the preload manager: the file read on its
// thread, the level switch on the main thread (unload, awake, the clean-up
// after the switch, the level message) until the operation is done.
// persistent is the same file read by the persistent manager on a thread of
// its own and integrated directly, woken in awake-queue order.
//
// Both start from an empty scene: the previous iteration's level is
// unloaded outside the timing. The loading thread polls an empty queue
// every 0.1 s; its sleeps are cut to 50 microseconds here, so that the case
// measures the load and not where in its poll the thread happened to be.
// The main thread's frames are back to back, each yielding the processor
// once, as a frame that renders would leave the loading thread its time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/Player/PlayerBenchmarkSupport.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
constexpr int kRootCount = 100;
constexpr int kChildrenPerRoot = 49;  // 5,000 game objects, 10,000 objects
constexpr char kLevelFile[] = "level0";
constexpr int kLevelIndex = 1;

/// The system clock with every sleep cut to at most 50 microseconds.
class ShortSleepClock : public Clock
{
public:
    explicit ShortSleepClock(Clock& system) : m_System(system) {}
    uint64_t NowNanoseconds() override { return m_System.NowNanoseconds(); }
    void Sleep(double seconds) override { m_System.Sleep(std::min(seconds, 50e-6)); }

private:
    Clock& m_System;
};

/// The switch prints its timings on the console; the JSON output must stay clean.
int DropConsoleLine(int, const char*, va_list)
{
    return 0;
}

/// A scratch data folder holding the level, a persistent manager over it
/// and the managers a level switch finds in the table. Made once.
void PrepareLevelFolder()
{
    [[maybe_unused]] static const bool prepared = [] {
        StartPlayerBenchmarkEngine();
        CreateTagsAndLayers();
        if (!IsMessageDispatchTableBuilt())
        {
            InitializeMessageIdentifiers();
            BuildMessageDispatchTable();
        }
        char folderTemplate[] = "/tmp/vorna-level-bench-XXXXXX";
        const char* folder = mkdtemp(folderTemplate);
        if (!folder)
            std::abort();
        SetCurrentDirectory(folder);
        CreatePersistentManager();

        std::vector<Object*> objects;
        std::vector<int32_t> roots;
        for (int r = 0; r < kRootCount; ++r)
        {
            Transform* root = nullptr;
            for (int c = 0; c <= kChildrenPerRoot; ++c)
            {
                const std::string name = "Object " + std::to_string(r) + "." + std::to_string(c);
                Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
                auto* transform = NewObject<Transform>(kMemBaseObject);
                AllocateInstanceIdAndInsert(*transform);
                gameObject->AttachComponent(*transform);
                if (root)
                    transform->SetParent(root);
                else
                {
                    root = transform;
                    roots.push_back(gameObject->GetInstanceId());
                }
                gameObject->Activate();
                objects.push_back(gameObject);
                objects.push_back(transform);
            }
        }
        SerializedFileWriter writer;
        for (Object* object : objects)
            writer.AddObject(*object);
        if (!writer.WriteToFile(std::string(folder) + "/" + kLevelFile, SerializedFileWriteOptions{}))
            std::abort();
        DestroyObjectsByInstanceId(roots.data(), int(roots.size()));

        LoadedObjectAwakeQueue none(kMemTempAlloc);
        LoadOrCreateManagers(none);
        return true;
    }();
}

/// Sets the clock and the console up for the case and puts them back.
class CaseScope
{
public:
    CaseScope() : m_Clock(GetClock())
    {
        PrepareLevelFolder();
        m_Previous = SetClock(&m_Clock);
        SetConsolePrintHook(DropConsoleLine);
    }
    ~CaseScope()
    {
        UnloadScene();
        DestroyPreloadManager();
        SetConsolePrintHook(nullptr);
        SetClock(m_Previous);
    }

private:
    ShortSleepClock m_Clock;
    Clock* m_Previous = nullptr;
};

void LevelLoadScene10kVorna(benchmark::State& state)
{
    CaseScope scope;
    for (auto _ : state)
    {
        state.PauseTiming();
        UnloadScene();
        state.ResumeTiming();
        PreloadLevelOperation* operation =
            CreateLevelLoadOperation(kLevelFile, "", kLevelIndex, kLoadLevelSingle, false);
        while (!operation->IsDone())
        {
            GetPreloadManager().UpdatePreloading();
            std::this_thread::yield();
        }
        operation->Release();
    }
    state.counters["objects"] = double(FindObjectsOfType(Object::kClassId, nullptr, false));
}

void LevelLoadScene10kPersistent(benchmark::State& state)
{
    CaseScope scope;
    PersistentManager& manager = GetPersistentManager();
    for (auto _ : state)
    {
        state.PauseTiming();
        UnloadScene();
        state.ResumeTiming();
        std::thread loader([&manager] {
            manager.LoadFileCompletelyThreaded(kLevelFile, nullptr, nullptr, -1, true, nullptr);
        });
        loader.join();
        manager.IntegrateAllThreadedObjects();
        manager.UnloadStream(kLevelFile);
    }
    state.counters["objects"] = double(FindObjectsOfType(Object::kClassId, nullptr, false));
}
}  // namespace

BENCHMARK(LevelLoadScene10kVorna)->Name("LevelLoad.Scene10k/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(LevelLoadScene10kPersistent)->Name("LevelLoad.Scene10k/persistent")->Unit(benchmark::kMillisecond);
