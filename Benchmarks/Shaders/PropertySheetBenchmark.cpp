// PropertySheet.GetVectorProp: one million lookups over 64 ids, a third each
// built-in vectors, vectors of the given sheet and vectors of the global
// sheet, in a fixed random order.
//
//   vorna  PropertySheet::GetVectorProp: built-in block, sheet, global sheet;
//   std    the same values in two std::unordered_map, own then global, after
//          the same built-in test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"

using namespace Pennaform;

namespace
{
constexpr int kIds = 64;
constexpr int kLookups = 1000000;

// The same vectors are held twice, in the engine's sheets and in the two maps, keyed by the same
// ids, so both cases look up equal data.
struct Scenario
{
    std::vector<FastPropertyName> ids;      // kIds: built-in, own, global in turn
    std::vector<FastPropertyName> lookups;  // kLookups, drawn from ids
    PropertySheet* sheet = nullptr;
    std::unordered_map<int32_t, Vector4f> own;
    std::unordered_map<int32_t, Vector4f> global;
};

// Built once, on first use, and kept until the process ends. The global vectors go into the
// process-wide sheet, hence names of their own.
Scenario& GetScenario()
{
    static Scenario* s_Scenario = [] {
        PennaformInitialize();
        auto* scenario = new Scenario;
        scenario->sheet = new PropertySheet();
        PropertySheet& global = *GetGlobalPropertySheet();
        for (int i = 0; i < kIds; ++i)
        {
            FastPropertyName id;
            // Each id has a distinct y, the component the loops sum: id 4 gets (4, 4.25, 4.5, 1).
            const Vector4f value{float(i), float(i) + 0.25f, float(i) + 0.5f, 1.0f};
            // Of 64 ids, 22 are built-in (0, 3, up to 63), 21 belong to the sheet and 21 to the
            // global sheet.
            switch (i % 3)
            {
            case 0:
                // A built-in id is its index with a marker bit, so it needs no name and no Init.
                // The remainder keeps the index within the built-in vectors.
                id.index = int32_t(kFastPropertyBuiltinVectorBit | uint32_t(i % kBuiltinVectorCount));
                break;
            case 1:
                id.Init(("_BenchOwn" + std::to_string(i)).c_str());
                scenario->sheet->SetVector(id, value);
                scenario->own[id.index] = value;
                break;
            default:
                id.Init(("_BenchGlobal" + std::to_string(i)).c_str());
                global.SetVector(id, value);
                scenario->global[id.index] = value;
                break;
            }
            scenario->ids.push_back(id);
        }
        // The standard fixes this generator's output for a given seed, so each run sees the same
        // order. As 64 divides 2^32, the remainder favours no id.
        std::mt19937 random(20261217u);
        for (int i = 0; i < kLookups; ++i)
            scenario->lookups.push_back(scenario->ids[random() % kIds]);
        return scenario;
    }();
    return *s_Scenario;
}

// The returned reference points into a map, the built-in block or the static default, so a miss is
// safe to read and gives zeros.
const Vector4f& StdLookup(const Scenario& scenario, FastPropertyName id)
{
    static const Vector4f kDefault(0.0f, 0.0f, 0.0f, 0.0f);
    if (id.IsBuiltin())
    {
        const int index = id.BuiltinIndex();
        return index < kBuiltinVectorCount ? GetShaderBuiltinParamValues().GetVectorParam(index) : kDefault;
    }
    // The sheet's own value is looked for first, so it would hide a global one under the same id.
    // A global id costs two searches.
    const auto own = scenario.own.find(id.index);
    if (own != scenario.own.end())
        return own->second;
    const auto global = scenario.global.find(id.index);
    return global != scenario.global.end() ? global->second : kDefault;
}

void BM_GetVectorPropVorna(benchmark::State& state)
{
    Scenario& scenario = GetScenario();
    for (auto _ : state)
    {
        float sum = 0.0f;
        // GetVectorProp requires this argument; the benchmark does not read it.
        int source = 0;
        for (const FastPropertyName id : scenario.lookups)
            sum += PropertySheet::GetVectorProp(scenario.sheet, id, source).y;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_GetVectorPropStd(benchmark::State& state)
{
    Scenario& scenario = GetScenario();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const FastPropertyName id : scenario.lookups)
            sum += StdLookup(scenario, id).y;
        // Makes the sum count as used, so the compiler cannot drop the lookups.
        benchmark::DoNotOptimize(sum);
    }
}
}  // namespace

BENCHMARK(BM_GetVectorPropVorna)->Name("PropertySheet.GetVectorProp/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetVectorPropStd)->Name("PropertySheet.GetVectorProp/std")->Unit(benchmark::kMillisecond);
