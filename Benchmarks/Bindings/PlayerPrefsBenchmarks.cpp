// Reading a preference from C#, against the store's own read:
//   PlayerPrefs.GetInt/vorna   100,000 reads of PlayerPrefs.GetInt from C#
//                              with a 16-character key
//   PlayerPrefs.GetInt/native  the same reads of the store's GetInt with the
//                              same UTF-8 key
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Platform/PlayerPrefs.h"

namespace
{
constexpr int kReads = 100000;
// Not zero on purpose: the native loop passes 0 as the default, so a missing key would sum to 0
// and fail the check against 700,000.
constexpr int kValue = 7;
const char* const kKey = "bench.prefs.key1";  // 16 characters
static_assert(std::char_traits<char>::length("bench.prefs.key1") == 16);
}  // namespace

// The key is stored and its managed string made before timing starts, so the loop holds one
// managed call per iteration, which does all 100,000 reads. A missing class or method ends the
// process, since there would be nothing to measure.
static void PlayerPrefsGetIntVorna(benchmark::State& state)
{
    MonoClass* calls = mono_class_from_name(BindingBenchmarkScripts(), "AppFixtures", "AppCalls");
    MonoMethod* method = calls ? mono_class_get_method_from_name(calls, "GetIntMany", 2) : nullptr;
    if (!method)
        std::abort();
    PlayerPrefs::SetInt(kKey, kValue);
    MonoString* key = mono_string_new(mono_domain_get(), kKey);
    int reads = kReads;
    // Mono takes a reference argument as the object pointer itself and a value type as a pointer
    // to its value, hence key against &reads.
    void* arguments[] = {key, &reads};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        // The exception is tested first, as the result may only be unboxed after a call that
        // returned. The sum comes back as a boxed 64-bit integer: 100,000 * 7 = 700,000.
        if (exception || *static_cast<int64_t*>(mono_object_unbox(result)) != int64_t(kReads) * kValue)
            state.SkipWithError("the managed loop failed");
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(PlayerPrefsGetIntVorna)->Name("PlayerPrefs.GetInt/vorna")->Unit(benchmark::kMillisecond);

static void PlayerPrefsGetIntNative(benchmark::State& state)
{
    PlayerPrefs::SetInt(kKey, kValue);
    const std::string key = kKey;
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (int i = 0; i < kReads; ++i)
        {
            // Makes the key's pointer count as used in each pass, which hinders the compiler from
            // folding the reads into one.
            benchmark::DoNotOptimize(key.data());
            sum += PlayerPrefs::GetInt(key, 0);
        }
        if (sum != int64_t(kReads) * kValue)
            state.SkipWithError("the native loop failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(PlayerPrefsGetIntNative)->Name("PlayerPrefs.GetInt/native")->Unit(benchmark::kMillisecond);
