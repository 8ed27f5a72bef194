// The write pass of script behaviours' fields:
//   ScriptFields.Write1k/vorna  the script-field write pass of 1,000
//                               behaviours of the example class (int, bool,
//                               string, Vector3): the generic walk, which asks
//                               the runtime again for each object
//   ScriptFields.Write1k/mono   a hand-written writer over the same four
//                               fields, looked up once, read with
//                               mono_field_get_value into the same block writer
//   ScriptArrays.ReadFloat64k/vorna   the read pass of one float[65536] field
//   ScriptArrays.ReadFloat64k/memcpy  the same 256 KiB copied twice, into a
//                                     vector and into a new managed array
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ManagedFieldTransfer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
constexpr int kBehaviourCount = 1000;

struct FieldScene
{
    std::vector<MonoBehaviour*> behaviours;
    MonoClassField* fields[4] = {};
    bool ready = false;
};

/// The shared scripting world and the script image.
MonoImage* FieldBenchImage()
{
    static MonoImage* const image = [] {
        MonoManager* manager = &BenchmarkScriptingManager();
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        const std::string path = std::string(VORNA_BENCH_DATA_FOLDER) + "/Fields/FieldBench.dll";
        MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), path.c_str());
        MonoImage* loaded = assembly ? mono_assembly_get_image(assembly) : nullptr;
        if (loaded)
            manager->GetCommonClasses().vector3 = mono_class_from_name(loaded, "FieldBench", "Vector3");
        SetConsoleStream(nullptr);
        return loaded;
    }();
    return image;
}

MonoScript* MakeBenchScript(MonoClass* klass)
{
    auto* script = static_cast<MonoScript*>(CreateObjectFromCode(MonoScript::kClassId, 0, kMemBaseObject, 0));
    script->InitFromClass(klass);
    script->SetClass(klass);
    return script;
}

MonoBehaviour* MakeBenchBehaviour(MonoScript* script)
{
    auto* behaviour = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    behaviour->SetScript(PPtr<MonoScript>(script));
    return behaviour;
}

const FieldScene& ScriptFieldScene()
{
    static const FieldScene scene = [] {
        FieldScene made;
        MonoImage* image = FieldBenchImage();
        MonoClass* klass = image ? mono_class_from_name(image, "FieldBench", "Example") : nullptr;
        if (klass)
        {
            MonoScript* script = MakeBenchScript(klass);
            const char* names[4] = {"number", "flag", "text", "position"};
            for (int i = 0; i < 4; ++i)
                made.fields[i] = mono_class_get_field_from_name(klass, names[i]);
            for (int i = 0; i < kBehaviourCount; ++i)
            {
                MonoBehaviour* behaviour = MakeBenchBehaviour(script);
                if (behaviour->GetInstance())
                    made.behaviours.push_back(behaviour);
            }
        }
        made.ready = int(made.behaviours.size()) == kBehaviourCount && made.fields[0] && made.fields[1] &&
                     made.fields[2] && made.fields[3];
        return made;
    }();
    return scene;
}

void Write1kVorna(benchmark::State& state)
{
    BeginBenchmarkCase("ScriptFields", nullptr);
    const FieldScene& scene = ScriptFieldScene();
    if (!scene.ready)
    {
        state.SkipWithError("the script field scene could not be built");
        return;
    }
    dynamic_array<uint8_t> bytes;
    for (auto _ : state)
    {
        bytes.clear();
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(cacher);
        for (MonoBehaviour* behaviour : scene.behaviours)
            TransferScriptInstance(transfer, behaviour->GetInstance(), behaviour->GetScriptingClass());
        transfer.GetCachedWriter().CompleteWriting();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(Write1kVorna)->Name("ScriptFields.Write1k/vorna")->Unit(benchmark::kMicrosecond);

void Write1kMono(benchmark::State& state)
{
    BeginBenchmarkCase("ScriptFields", nullptr);
    const FieldScene& scene = ScriptFieldScene();
    if (!scene.ready)
    {
        state.SkipWithError("the script field scene could not be built");
        return;
    }
    dynamic_array<uint8_t> bytes;
    for (auto _ : state)
    {
        bytes.clear();
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(0);
        CacheBlockWriter& writer = transfer.GetCachedWriter();
        writer.InitWrite(cacher);
        for (MonoBehaviour* behaviour : scene.behaviours)
        {
            MonoObject* instance = behaviour->GetInstance();
            int32_t number = 0;
            uint8_t flag = 0;
            MonoString* text = nullptr;
            float position[3] = {};
            mono_field_get_value(instance, scene.fields[0], &number);
            mono_field_get_value(instance, scene.fields[1], &flag);
            mono_field_get_value(instance, scene.fields[2], &text);
            mono_field_get_value(instance, scene.fields[3], position);
            writer.WriteValue(number);
            writer.Write8(flag);
            writer.Align();
            transfer.TransferString(ScriptingStringToUTF8(text));
            for (float value : position)
                writer.WriteValue(value);
        }
        writer.CompleteWriting();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(Write1kMono)->Name("ScriptFields.Write1k/mono")->Unit(benchmark::kMicrosecond);

// --- Arrays ---

constexpr int kFloatCount = 65536;

struct FloatBlockScene
{
    MonoBehaviour* behaviour = nullptr;
    MonoClass* floatClass = nullptr;
    dynamic_array<uint8_t> bytes;  // the script fields as written
};

const FloatBlockScene* FloatBlock()
{
    static const FloatBlockScene scene = [] {
        FloatBlockScene made;
        MonoImage* image = FieldBenchImage();
        MonoClass* klass = image ? mono_class_from_name(image, "FieldBench", "FloatBlock") : nullptr;
        if (!klass)
            return made;
        made.behaviour = MakeBenchBehaviour(MakeBenchScript(klass));
        made.floatClass = mono_get_single_class();
        MemoryCacheWriter cacher(made.bytes);
        BinaryWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferScriptInstance(transfer, made.behaviour->GetInstance(), made.behaviour->GetScriptingClass());
        transfer.GetCachedWriter().CompleteWriting();
        return made;
    }();
    const bool ready = scene.behaviour && scene.behaviour->GetInstance() &&
                       scene.bytes.size() == 4 + size_t(kFloatCount) * sizeof(float);
    return ready ? &scene : nullptr;
}

void ReadFloat64kVorna(benchmark::State& state)
{
    BeginBenchmarkCase("ScriptFields", nullptr);
    const FloatBlockScene* scene = FloatBlock();
    if (!scene)
    {
        state.SkipWithError("the float array scene could not be built");
        return;
    }
    for (auto _ : state)
    {
        MemoryCacheReader cacher(scene->bytes);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, scene->bytes.size());
        TransferScriptInstance(transfer, scene->behaviour->GetInstance(), scene->behaviour->GetScriptingClass());
        if (transfer.GetCachedReader().End() != scene->bytes.size())
        {
            state.SkipWithError("the read stopped before the end of the field");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFloatCount) * int64_t(sizeof(float)));
}
BENCHMARK(ReadFloat64kVorna)->Name("ScriptArrays.ReadFloat64k/vorna")->Unit(benchmark::kMicrosecond);

void ReadFloat64kMemcpy(benchmark::State& state)
{
    BeginBenchmarkCase("ScriptFields", nullptr);
    const FloatBlockScene* scene = FloatBlock();
    if (!scene)
    {
        state.SkipWithError("the float array scene could not be built");
        return;
    }
    const size_t bytes = size_t(kFloatCount) * sizeof(float);
    for (auto _ : state)
    {
        dynamic_array<uint8_t> staging;
        staging.ResizeUninitialized(bytes);
        std::memcpy(staging.data(), scene->bytes.data() + 4, bytes);
        MonoArray* array = mono_array_new(mono_domain_get(), scene->floatClass, kFloatCount);
        std::memcpy(mono_array_addr_with_size(array, sizeof(float), 0), staging.data(), bytes);
        benchmark::DoNotOptimize(array);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(ReadFloat64kMemcpy)->Name("ScriptArrays.ReadFloat64k/memcpy")->Unit(benchmark::kMicrosecond);
}  // namespace
