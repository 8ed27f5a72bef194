// The class and method caches against the runtime's own lookups they stand
// in front of: ClassCache.GetClass/vorna against mono_class_from_name, and
// MethodCache.GetMethod/vorna against mono_class_get_method_from_name, over
// classes and methods of the core library.
#include <benchmark/benchmark.h>

#include <mono/jit/jit.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingMethodFactory_Mono.h"

namespace
{
// A namespace and class name as mono_class_from_name takes them, so a generic type carries its
// arity after a backtick: List`1 has one type parameter.
struct Name
{
    const char* space;
    const char* name;
};
// clang-format off
constexpr Name kClasses[] = {
    {"System", "String"}, {"System", "Int32"}, {"System", "Single"}, {"System", "Object"},
    {"System.Collections", "IEnumerator"}, {"System", "IDisposable"}, {"System", "MulticastDelegate"},
    {"System.Collections.Generic", "List`1"}, {"System", "Exception"}, {"System", "NotThere"},
};
// The last name matches no String method, so one look-up in ten measures a miss; several of the
// others have more than one overload.
constexpr const char* kMethods[] = {"ToString", "Concat", "Format", "IndexOf", "Substring", "Trim", "Split",
                                    "Replace", "StartsWith", "NotThere"};
// clang-format on

class CorlibProvider : public IScriptingTypeProvider
{
public:
    // Null for a name the core library lacks, as the last entry of kClasses is.
    ScriptingClassPtr GetClass(const char* space, const char* name) override
    {
        return mono_class_from_name(mono_get_corlib(), space, name);
    }
};

// The cache is made anew on each call of this function, so nothing carries over from an earlier
// run, and the first look-up of each name falls inside the timed loop.
void ClassCacheGetClassVorna(benchmark::State& state)
{
    BeginBenchmarkCase("Cache", nullptr);
    StartBenchmarkRuntimeOnce();
    // Declared before the cache that is built on it, so that it is destroyed after it.
    CorlibProvider provider;
    ScriptingClassCache cache(provider);
    size_t i = 0;
    for (auto _ : state)
    {
        // The index wraps over the ten entries: i = 9 takes the last one, i = 10 the first again.
        const Name& name = kClasses[i++ % std::size(kClasses)];
        benchmark::DoNotOptimize(cache.GetClass(name.space, name.name));
    }
}
BENCHMARK(ClassCacheGetClassVorna)->Name("ClassCache.GetClass/vorna");

void ClassCacheGetClassMono(benchmark::State& state)
{
    BeginBenchmarkCase("Cache", nullptr);
    StartBenchmarkRuntimeOnce();
    // Fetched once outside the loop, whereas CorlibProvider fetches it again on each GetClass.
    MonoImage* corlib = mono_get_corlib();
    size_t i = 0;
    for (auto _ : state)
    {
        const Name& name = kClasses[i++ % std::size(kClasses)];
        benchmark::DoNotOptimize(mono_class_from_name(corlib, name.space, name.name));
    }
}
BENCHMARK(ClassCacheGetClassMono)->Name("ClassCache.GetClass/mono");

void MethodCacheGetMethodVorna(benchmark::State& state)
{
    BeginBenchmarkCase("Cache", nullptr);
    StartBenchmarkRuntimeOnce();
    CorlibProvider provider;
    ScriptingMethodFactory_Mono factory;
    // The method cache is built on this class cache, so the declaration order matters here too.
    ScriptingClassCache classes(provider);
    ScriptingMethodCache cache(factory, classes);
    MonoClass* string = mono_get_string_class();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.GetMethod(string, kMethods[i++ % std::size(kMethods)]));
}
BENCHMARK(MethodCacheGetMethodVorna)->Name("MethodCache.GetMethod/vorna");

void MethodCacheGetMethodMono(benchmark::State& state)
{
    BeginBenchmarkCase("Cache", nullptr);
    StartBenchmarkRuntimeOnce();
    MonoClass* string = mono_get_string_class();
    size_t i = 0;
    // A parameter count of -1 accepts any signature, which makes this a look-up by name alone, as
    // the cache's is.
    for (auto _ : state)
        benchmark::DoNotOptimize(mono_class_get_method_from_name(string, kMethods[i++ % std::size(kMethods)], -1));
}
BENCHMARK(MethodCacheGetMethodMono)->Name("MethodCache.GetMethod/mono");
}  // namespace
