// Input.GetAxis: one script frame's worth of axis reads, the names of the 15
// default axes queried in their order (so the shared names are asked
// twice). vorna is the input manager's query; map keeps a copy of the same
// axes in a std::unordered_map from name to the axes of that name and
// answers with the same rule (largest magnitude, the first wins ties).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "Benchmarks/Player/PlayerBenchmarkSupport.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Player/InputManager.h"

namespace
{
class FrameTime : public InputTimeSource
{
public:
    float GetDeltaTime() override { return 1.0f / 60.0f; }
};

// The default axes after a few frames of input, so values are not all 0.
InputManager& Manager()
{
    static InputManager& manager = []() -> InputManager& {
        StartPlayerBenchmarkEngine();
        auto* made = static_cast<InputManager*>(
            CreateObjectFromCode(InputManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        made->Reset();
        static FrameTime time;
        SetInputTimeSource(&time);
        made->SetKeyState(StringToKeyCode("right"), true);
        made->SetKeyState(StringToKeyCode("joystick button 0"), true);
        made->SetJoystickPosition(1, 1, -0.6f);
        for (int frame = 0; frame < 5; ++frame)
        {
            made->SetMouseDelta(Vector3f(3.0f, -1.0f, 0.5f));
            made->ProcessInput();
        }
        return *made;
    }();
    return manager;
}

const std::vector<std::string>& QueriedNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const InputAxis& axis : Manager().GetAxes())
            out.push_back(axis.GetName());
        return out;
    }();
    return names;
}

void GetAxisVorna(benchmark::State& state)
{
    const InputManager& manager = Manager();
    const std::vector<std::string>& names = QueriedNames();
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(manager.GetAxis(name));
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void GetAxisMap(benchmark::State& state)
{
    std::unordered_map<std::string, std::vector<InputAxis>> byName;
    for (const InputAxis& axis : Manager().GetAxes())
        byName[axis.GetName()].push_back(axis);
    const std::vector<std::string>& names = QueriedNames();
    for (auto _ : state)
        for (const std::string& name : names)
        {
            float result = 0.0f;
            auto found = byName.find(name);
            if (found != byName.end())
                for (const InputAxis& axis : found->second)
                    if (std::fabs(axis.GetValue()) > std::fabs(result))
                        result = axis.GetValue();
            benchmark::DoNotOptimize(result);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
}  // namespace

BENCHMARK(GetAxisVorna)->Name("Input.GetAxis/vorna");
BENCHMARK(GetAxisMap)->Name("Input.GetAxis/map");
