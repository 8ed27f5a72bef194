// Camera.WorldToScreenPoint: 1,000,000 conversions from C# per iteration.
//   Camera.WorldToScreenPoint/vorna    Camera.WorldToScreenPoint, over its
//                                      internal call
//   Camera.WorldToScreenPoint/pinvoke  the same body behind
//                                      DllImport("__Internal"), given the
//                                      native pointer and both Vector3s by
//                                      reference
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ScriptBindings/CameraInternalCalls.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/ComponentRules.h"

namespace
{
constexpr int kConversions = 1000000;

// Made once and shared by both variants. The world has to exist first, since the camera's class is
// registered there; the internal calls are added before a script can use them.
Camera& BenchCamera()
{
    static Camera* camera = [] {
        BindingBenchmarkScripts();
        AddCameraInternalCalls();
        // Keeps a render manager that is already there and creates one only if needed, so that the
        // window size can be set on it next.
        if (GetRenderManagerPtr() == nullptr)
            InitializeRenderManager();
        // A fixed 960 x 640 window, so the conversions do not depend on a real display.
        GetRenderManager().SetWindowRect(Rectf(0.0f, 0.0f, 960.0f, 640.0f));
        // The component names form a variable argument list; the closing nullptr ends it and must
        // stay last.
        Vorna::GameObject* holder = CreateGameObject("bench camera", "Transform", "Camera", nullptr);
        Camera* made = holder ? Vorna::QueryComponent<Camera>(*holder) : nullptr;
        if (!made)
            std::abort();
        return made;
    }();
    return *camera;
}

// Both variants take two parameters, the camera in its own form and the count, hence the fixed 2
// in the lookup.
MonoMethod* BenchMethod(const char* name)
{
    MonoClass* bench = mono_class_from_name(BindingBenchmarkScripts(), "BindingFixtures", "CameraBench");
    MonoMethod* method = bench ? mono_class_get_method_from_name(bench, name, 2) : nullptr;
    if (!method)
        std::abort();
    return method;
}
}  // namespace

// The peer's body: what the handler does once it has the camera.
extern "C" void VornaBenchCameraWorldToScreenPoint(void* camera, const Vector3f* position, Vector3f* result)
{
    *result = static_cast<Camera*>(camera)->WorldToScreenPoint(*position);
}

// Both variants convert through the same camera, so the difference between them is the cost of the
// crossing from C#.
static void CameraWorldToScreenPoint(benchmark::State& state, bool pinvoke)
{
    Camera& camera = BenchCamera();
    MonoMethod* method = BenchMethod(pinvoke ? "WorldToScreenPointThroughPInvoke" : "WorldToScreenPoint");
    void* pointer = &camera;
    int conversions = kConversions;
    // The wrapper is a reference and goes in as it is; the native pointer is a value, so its
    // address is passed, as is the count's.
    void* arguments[] = {pinvoke ? static_cast<void*>(&pointer) : static_cast<void*>(ObjectToScriptingObject(&camera)),
                         &conversions};
    // The managed loop has to return 1,000,000, the number of conversions it was asked for.
    RunManagedLoop(state, method, arguments, kConversions);
    state.SetItemsProcessed(state.iterations() * kConversions);
}
BENCHMARK_CAPTURE(CameraWorldToScreenPoint, vorna, false)
    ->Name("Camera.WorldToScreenPoint/vorna")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CameraWorldToScreenPoint, pinvoke, true)
    ->Name("Camera.WorldToScreenPoint/pinvoke")
    ->Unit(benchmark::kMillisecond);
