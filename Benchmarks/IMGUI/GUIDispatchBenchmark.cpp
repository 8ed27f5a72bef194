// GUI.Dispatch64: 64 queued events and one repaint through 10 native
// behaviours that use automatic layout, each asking for 20 control ids per
// pass (every event is a layout pass and the event itself).
//   vorna  GUIManager::ProcessQueuedEvents and Repaint, ids from GUIState;
//   loop   a plain loop calling the behaviours' callbacks in depth order,
//          twice per event, each taking its 20 ids (one call each) from a
//          std::vector of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/Scene/Behaviour.h"

namespace
{
constexpr int kBehaviours = 10;
constexpr int kEvents = 64;
constexpr int kIdsPerPass = 20;

class BenchBehaviour final : public Behaviour
{
public:
    explicit BenchBehaviour(int label) : Behaviour(label) {}
    int32_t depth = 0;
    ObjectGUIState ids;
    BehaviourListNode node{this};

protected:
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

/// The work of one pass: the ids of its controls, summed so none is dropped.
int64_t s_Sink = 0;

class BenchRunner final : public GUIBehaviourRunner
{
public:
    bool UsesGUILayout(Behaviour&) override { return true; }
    bool Run(Behaviour& behaviour, bool) override
    {
        auto& bench = static_cast<BenchBehaviour&>(behaviour);
        GUIState& state = GetGUIState();
        state.BeginBehaviourGUI(bench.ids);
        state.depth = bench.depth;
        for (int i = 0; i < kIdsPerPass; ++i)
            s_Sink += state.GetControlID(i, kGUIFocusKeyboard);
        state.EndBehaviourGUI(false);
        return false;
    }
    ObjectGUIState* GetObjectGUIState(Behaviour& behaviour) override { return &static_cast<BenchBehaviour&>(behaviour).ids; }
};

int32_t DepthOf(int index)
{
    return (index * 7) % kBehaviours - kBehaviours / 2;  // mixed, some below 1
}

InputEventRecord EventNumber(int i)
{
    InputEventRecord event;
    event.type = i % 2 ? kGUIMouseDrag : kGUIKeyUp;
    event.mousePosition = Vector2f(float(i), float(2 * i));
    return event;
}

void BM_Dispatch_vorna(benchmark::State& state)
{
    CreateObjectRegistryTables(64);
    CreateGUIManager();
    BenchRunner runner;
    GUIManager& manager = *GetGUIManager();
    manager.SetBehaviourRunner(&runner);
    manager.SetDialogQuery([]() -> Behaviour* { return nullptr; });
    manager.SetRealtimeSource([] { return 0.0; });
    std::vector<BenchBehaviour*> behaviours;
    for (int i = 0; i < kBehaviours; ++i)
    {
        auto* behaviour = NewObject<BenchBehaviour>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*behaviour);
        behaviour->depth = DepthOf(i);
        manager.AddGUIBehaviour(behaviour->node);
        behaviours.push_back(behaviour);
    }
    std::vector<InputEventRecord> events;
    for (int i = 0; i < kEvents; ++i)
        events.push_back(EventNumber(i));

    for (auto _ : state)
    {
        for (const InputEventRecord& event : events)
            manager.QueueEvent(event);
        manager.ProcessQueuedEvents();
        manager.Repaint();
    }
    benchmark::DoNotOptimize(s_Sink);
    for (BenchBehaviour* behaviour : behaviours)
        DestroySingleObject(behaviour);
    DestroyGUIManager();
    // The registry stays: the binary's other cases keep their objects in it.
}
BENCHMARK(BM_Dispatch_vorna)->Name("GUI.Dispatch64/vorna")->Unit(benchmark::kMicrosecond);

struct LoopBehaviour
{
    int32_t depth = 0;
    std::vector<int32_t> ids;
    size_t cursor = 0;
    void (*onGUI)(LoopBehaviour&) = nullptr;
};

/// The peer's control id: the next one of the behaviour's own list.
[[gnu::noinline]] int32_t LoopNextId(LoopBehaviour& behaviour)
{
    return behaviour.ids[behaviour.cursor++];
}

/// The same work as a bench behaviour's pass.
void LoopOnGUI(LoopBehaviour& behaviour)
{
    for (int i = 0; i < kIdsPerPass; ++i)
        s_Sink += LoopNextId(behaviour);
}

void LoopPass(LoopBehaviour& behaviour)
{
    behaviour.cursor = 0;
    behaviour.onGUI(behaviour);
}

void BM_Dispatch_loop(benchmark::State& state)
{
    std::vector<LoopBehaviour> behaviours(kBehaviours);
    int32_t next = 1;
    for (int i = 0; i < kBehaviours; ++i)
    {
        behaviours[size_t(i)].depth = DepthOf(i);
        behaviours[size_t(i)].onGUI = &LoopOnGUI;
        for (int j = 0; j < kIdsPerPass; ++j)
            behaviours[size_t(i)].ids.push_back(next++);
    }
    std::stable_sort(behaviours.begin(), behaviours.end(),
                     [](const LoopBehaviour& a, const LoopBehaviour& b) { return a.depth < b.depth; });
    for (auto _ : state)
    {
        for (int e = 0; e <= kEvents; ++e)  // the events and the repaint
        {
            for (LoopBehaviour& behaviour : behaviours)  // the layout pass
                LoopPass(behaviour);
            for (LoopBehaviour& behaviour : behaviours)
                LoopPass(behaviour);
        }
    }
    benchmark::DoNotOptimize(s_Sink);
}
BENCHMARK(BM_Dispatch_loop)->Name("GUI.Dispatch64/loop")->Unit(benchmark::kMicrosecond);
}  // namespace
