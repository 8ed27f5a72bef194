// Mesh.SetVertices1k: 1,000 assignments of a 1,024-element vertices array
// from C# per iteration.
//   Mesh.SetVertices1k/vorna    Mesh.vertices = array, over its internal call
//   Mesh.SetVertices1k/pinvoke  the same body behind DllImport("__Internal"),
//                               given the native pointer and the array, which
//                               the marshaller pins
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/ScriptBindings/MeshesInternalCalls.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
constexpr int kAssignments = 1000;

Mesh& BenchMesh()
{
    static Mesh* mesh = [] {
        BindingBenchmarkScripts();
        AddMeshesInternalCalls();
        Mesh* made = NewObject<Mesh>(kMemBaseObject);
        if (!made)
            std::abort();
        AllocateInstanceIdAndInsert(*made);
        made->Reset();
        made->FinishLoad(kFinishLoadMadeAtRunTime);
        return made;
    }();
    return *mesh;
}

MonoMethod* BenchMethod(const char* name)
{
    MonoClass* bench = mono_class_from_name(BindingBenchmarkScripts(), "BindingFixtures", "MeshBench");
    MonoMethod* method = bench ? mono_class_get_method_from_name(bench, name, 2) : nullptr;
    if (!method)
        std::abort();
    return method;
}
}  // namespace

// The peer's body: what the handler does once it has the mesh and the
// array's elements.
extern "C" void VornaBenchMeshSetVertices(void* mesh, const Vector3f* vertices, int count)
{
    MeshScripting::SetVertices(*static_cast<Mesh*>(mesh), vertices, size_t(count > 0 ? count : 0));
}

static void MeshSetVertices1k(benchmark::State& state, bool pinvoke)
{
    Mesh& mesh = BenchMesh();
    MonoMethod* method = BenchMethod(pinvoke ? "SetVerticesThroughPInvoke" : "SetVertices");
    void* pointer = &mesh;
    int assignments = kAssignments;
    void* arguments[] = {pinvoke ? static_cast<void*>(&pointer) : static_cast<void*>(ObjectToScriptingObject(&mesh)),
                         &assignments};
    RunManagedLoop(state, method, arguments, kAssignments);
    state.SetItemsProcessed(state.iterations() * kAssignments);
}
BENCHMARK_CAPTURE(MeshSetVertices1k, vorna, false)->Name("Mesh.SetVertices1k/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeshSetVertices1k, pinvoke, true)->Name("Mesh.SetVertices1k/pinvoke")->Unit(benchmark::kMillisecond);
