// PlayerLoop.EmptyFrame: one engine frame over 1,000 behaviours with an empty
// native update in each of the update, fixed-update and late-update
// managers, one fixed step per frame, a Null device and nothing else
// installed (no hooks, no module callbacks, no audio). vorna is PlayerLoop;
// loop is a plain function that calls the same managers' passes, the same
// device operations and the same upkeep in the same order, without the
// loop's guards, step observer and tests for absent systems. The engine
// clock moves by exactly one fixed timestep before each frame in both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Benchmarks/Player/PlayerBenchmarkSupport.h"
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

namespace
{
constexpr int kBehavioursPerManager = 1000;
constexpr uint64_t kFrameNanoseconds = 20'000'000;  // the default fixed timestep

class ManualClock : public Clock
{
public:
    uint64_t NowNanoseconds() override { return m_Now; }
    void Sleep(double) override {}
    void Advance(uint64_t nanoseconds) { m_Now += nanoseconds; }

private:
    uint64_t m_Now = 1'000'000'000;
};

// MonoBehaviour's id: a concrete class below Behaviour.
class EmptyBehaviour : public Behaviour
{
public:
    static constexpr int kClassId = 114;
    explicit EmptyBehaviour(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
    [[gnu::noinline]] void Update() override { benchmark::ClobberMemory(); }
    [[gnu::noinline]] void FixedUpdate() override { benchmark::ClobberMemory(); }
    [[gnu::noinline]] void LateUpdate() override { benchmark::ClobberMemory(); }

    BaseBehaviourManager* (*manager)() = &GetBehaviourManager;

protected:
    void AddToManager() override { manager()->AddBehaviour(m_Node, 0); }
    void RemoveFromManager() override { BaseBehaviourManager::RemoveBehaviour(m_Node); }

private:
    BehaviourListNode m_Node{this};
};

void MakeManager(int slot)
{
    Object* object = CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    SetManagerByIndex(slot, static_cast<GameManager*>(object));
}

ManualClock& Frames()
{
    static ManualClock& clock = []() -> ManualClock& {
        StartPlayerBenchmarkEngine();
        static ManualClock made;
        SetClock(&made);
        ResetSystemInfoCachesForTests();
        GetTimeSinceStartup();  // platform time starts now
        for (int slot : {kTimeManagerSlot, kInputManagerSlot, kBuildSettingsSlot, kDelayedCallManagerSlot})
            MakeManager(slot);
        InitScreenManager();
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        for (BaseBehaviourManager* (*manager)() : {&GetBehaviourManager, &GetFixedBehaviourManager,
                                                   &GetLateBehaviourManager})
        {
            for (int i = 0; i < kBehavioursPerManager; ++i)
            {
                auto* behaviour = NewObject<EmptyBehaviour>(kMemBaseObject);
                AllocateInstanceIdAndInsert(*behaviour);
                behaviour->manager = manager;
                behaviour->UpdateEnabledState(true);
            }
        }
        // The reset's two frames (no advance, then 0.02 s) and one more, so
        // that every measured frame follows the clock with one fixed step.
        for (int frame = 0; frame < 3; ++frame)
        {
            made.Advance(kFrameNanoseconds);
            PlayerLoop();
        }
        return made;
    }();
    return clock;
}

// The frame as straight-line calls.
void PlainFrame()
{
    GraphicsDeviceQueries& device = *GetGraphicsDeviceQueries();
    if (!device.IsValidState())
        return;
    InputManager& input = *GetInputManager();
    ScreenManager& screen = *GetScreenManager();
    TimeManager& time = *GetTimeManager();
    DelayedCallManager& delayed = *GetDelayedCallManager();

    screen.UpdateCursorInWindow(input.GetMousePosition().x, input.GetMousePosition().y);
    time.Update();
    UpdateAllWebStreams();
    GetPreloadManager().UpdatePreloading();
    input.ProcessInput();
    delayed.Update(kRunStartupFrame);
    while (time.StepFixedTime())
    {
        GetFixedBehaviourManager()->Update();
        delayed.Update(kRunFixedFrameRate);
    }
    const bool textField = input.GetTextFieldInput();
    GetBehaviourManager()->Update();
    delayed.Update(kRunDynamicFrameRate);
    GetLateBehaviourManager()->Update();
    delayed.Update(kRunDynamicFrameRate);
    device.IsValidState();
    device.IsValidState();
    GetUpdateManager()->Update();
    device.IsValidState();
    if (!device.IsInsideFrame())
        device.BeginFrame();
    device.IsValidState();
    delayed.Update(kEndOfFrame);
    device.EndFrame();
    device.PresentFrame();
    screen.ApplyRequestedResolution();
    input.InputEndFrame();
    if (!textField && input.GetTextFieldInput())
        input.ResetInputAxes();
    GetMemoryManager().CallAllocatorsHook(0);
    device.ResetFrameStats();
}

void EmptyFrameVorna(benchmark::State& state)
{
    ManualClock& clock = Frames();
    for (auto _ : state)
    {
        clock.Advance(kFrameNanoseconds);
        benchmark::DoNotOptimize(PlayerLoop());
    }
    state.SetItemsProcessed(state.iterations());
}

void EmptyFrameLoop(benchmark::State& state)
{
    ManualClock& clock = Frames();
    for (auto _ : state)
    {
        clock.Advance(kFrameNanoseconds);
        PlainFrame();
    }
    state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK(EmptyFrameVorna)->Name("PlayerLoop.EmptyFrame/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptyFrameLoop)->Name("PlayerLoop.EmptyFrame/loop")->Unit(benchmark::kMicrosecond);
