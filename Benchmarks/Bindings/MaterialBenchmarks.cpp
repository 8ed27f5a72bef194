// Material.SetColor: one colour property of one material set 100,000 times
// per iteration.
//   Material.SetColor/vorna   Material.SetColor(int, Color) from C#, over its
//                             internal call
//   Material.SetColor/native  Material::SetColor in a C++ loop
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptBindings/ShadersInternalCalls.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"

namespace
{
constexpr int kCalls = 100000;

// Sets up the shader side once, in order: the world, the internal calls, a graphics device, the
// shader runtime, the default shader. CreateMaterial comes last because it is given that shader.
Vorna::Material& BenchMaterial()
{
    static Vorna::Material* material = [] {
        BindingBenchmarkScripts();
        AddShadersInternalCalls();
        GraphicsCaps caps;
        // Set before the device is made, because the device receives the caps in its constructor.
        caps.hasFixedFunction = true;
        // The null device stands in for a GL context, so neither variant needs one.
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        InitializeShaderRuntime();
        LoadDefaultShaderObject();
        Vorna::Material* made = Vorna::Material::CreateMaterial(Shader::GetDefault(), 0);
        if (!made)
            std::abort();
        return made;
    }();
    return *material;
}
}  // namespace

static void MaterialSetColorVorna(benchmark::State& state)
{
    Vorna::Material& material = BenchMaterial();
    MonoClass* bench = mono_class_from_name(BindingBenchmarkScripts(), "BindingFixtures", "MaterialBench");
    MonoMethod* method = bench ? mono_class_get_method_from_name(bench, "SetColors", 3) : nullptr;
    if (!method)
        std::abort();
    // Resolved once outside the loop, so the lookup of the name is not part of the timing.
    int nameID = PropertyToID("_Tint");
    int count = kCalls;
    // The material's wrapper is passed as a reference, the id and the count by address, in the
    // order of SetColors' three parameters.
    void* arguments[] = {ObjectToScriptingObject(&material), &nameID, &count};
    RunManagedLoop(state, method, arguments, kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(MaterialSetColorVorna)->Name("Material.SetColor/vorna")->Unit(benchmark::kMicrosecond);

// The floor for the C# variant: the same material and property, set without a managed call.
static void MaterialSetColorNative(benchmark::State& state)
{
    Vorna::Material& material = BenchMaterial();
    FastPropertyName name;
    name.index = PropertyToID("_Tint");
    ColorRGBAf color(0.0f, 0.5f, 1.0f, 1.0f);
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            // Red runs from 0 to 99,999, so consecutive calls pass different colours.
            color.r = float(i);
            material.SetColor(name, color);
        }
        // Makes the compiler treat memory as read at this point, so it cannot drop the stores.
        // Once per 100,000 calls keeps it out of the inner loop.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(MaterialSetColorNative)->Name("Material.SetColor/native")->Unit(benchmark::kMicrosecond);
