// A prepared call without arguments and the short-string conversion, each
// against the runtime call it wraps:
//   Invoke.NoArgs/vorna        ScriptingInvocationNoArgs::Invoke with a cached method
//   Invoke.NoArgs/mono         mono_runtime_invoke of the same method on the same object
//   String.ToUTF8Short/vorna   ScriptingStringToUTF8 of 32-character ASCII names
//   String.ToUTF8Short/mono    mono_string_to_utf8 and mono_free of the same strings
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingMethodFactory_Mono.h"
#include "Runtime/Mono/ScriptingStrings.h"

namespace
{
/// A cheap instance method without parameters, and an object to call it on
/// (pinned, so that the pointer stays valid).
struct CallTarget
{
    MonoMethod* method;
    MonoObject* object;
};

const CallTarget& Target()
{
    static const CallTarget target = [] {
        StartBenchmarkRuntimeOnce();
        MonoClass* objectClass = mono_get_object_class();
        MonoObject* object = mono_object_new(mono_domain_get(), objectClass);
        mono_gchandle_new(object, true);
        return CallTarget{mono_class_get_method_from_name(objectClass, "GetHashCode", 0), object};
    }();
    return target;
}

/// Names as the engine meets them: 32 ASCII characters.
const std::vector<MonoString*>& ShortNames()
{
    static const std::vector<MonoString*> names = [] {
        StartBenchmarkRuntimeOnce();
        std::vector<MonoString*> made;
        for (int i = 0; i < 16; ++i)
        {
            std::string name = "Vehicle/Wheel_FrontLeft/Mesh_";
            name += char('A' + i);
            name.resize(32, '0' + char(i % 10));
            MonoString* text = mono_string_new(mono_domain_get(), name.c_str());
            mono_gchandle_new(reinterpret_cast<MonoObject*>(text), true);
            made.push_back(text);
        }
        return made;
    }();
    return names;
}

void InvokeNoArgsVorna(benchmark::State& state)
{
    const CallTarget& target = Target();
    ScriptingMethodFactory_Mono factory;
    ScriptingMethod* method = factory.CreateMethod(target.method);
    ScriptingInvocationNoArgs invocation(method);
    invocation.object = target.object;
    for (auto _ : state)
        benchmark::DoNotOptimize(invocation.Invoke());
    factory.ReleaseMethod(method);
}
BENCHMARK(InvokeNoArgsVorna)->Name("Invoke.NoArgs/vorna");

void InvokeNoArgsMono(benchmark::State& state)
{
    const CallTarget& target = Target();
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(target.method, target.object, nullptr, &exception));
        benchmark::DoNotOptimize(exception);
    }
}
BENCHMARK(InvokeNoArgsMono)->Name("Invoke.NoArgs/mono");

void StringToUTF8ShortVorna(benchmark::State& state)
{
    const std::vector<MonoString*>& names = ShortNames();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptingStringToUTF8(names[i++ % names.size()]));
}
BENCHMARK(StringToUTF8ShortVorna)->Name("String.ToUTF8Short/vorna");

void StringToUTF8ShortMono(benchmark::State& state)
{
    const std::vector<MonoString*>& names = ShortNames();
    size_t i = 0;
    for (auto _ : state)
    {
        char* text = mono_string_to_utf8(names[i++ % names.size()]);
        benchmark::DoNotOptimize(text);
        mono_free(text);
    }
}
BENCHMARK(StringToUTF8ShortMono)->Name("String.ToUTF8Short/mono");
}  // namespace
