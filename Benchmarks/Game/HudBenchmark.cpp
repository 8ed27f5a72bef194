// HUD.Frame: one repaint of the flight HUD's GUI by the GUI manager, with 50
// enemies ahead of the plane and 50 friendlies on its radar. vorna is the
// game's three HUD scripts on one plane: the level page (page 0, with a
// score keeper and health for its labels and bars), the crosshair with the
// enemies' markers, and the radar with the friendlies' blips. direct is one
// script of the benchmark's own assembly issuing the same draws and labels
// over the objects it holds, without the scripts' lookups of tagged
// objects, of their peers and of their saved GUI state. The scripts are set
// up by HudBenchScene in that assembly; the repaint alone is timed, with a
// camera current so that the markers are placed. Both sides draw the same
// textures (107 a frame, counted through the texture-draw hook); direct
// fails if it draws another number than vorna did.
#include <benchmark/benchmark.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <initializer_list>

#include "Benchmarks/Game/GameBenchmarkHost.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/ScriptBindings/GUIRecords.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"

namespace
{
MonoImage* BenchImage()
{
    static MonoImage* image = [] {
        MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), VORNA_BENCH_GAME_HUD_ASSEMBLY);
        if (assembly == nullptr)
            GameBenchmarkFail("the HUD benchmark's assembly does not load");
        return mono_assembly_get_image(assembly);
    }();
    return image;
}

MonoClass* GameClass(const char* name)
{
    for (MonoImage* image : GetMonoManager()->GetScriptImages())
        if (image && std::strcmp(mono_image_get_name(image), "Assembly-Game") == 0)
            if (MonoClass* klass = mono_class_from_name(image, "", name))
                return klass;
    GameBenchmarkFail(name);
    return nullptr;
}

MonoClass* BenchClass(const char* name)
{
    MonoClass* klass = mono_class_from_name(BenchImage(), "", name);
    if (klass == nullptr)
        GameBenchmarkFail(name);
    return klass;
}

MonoBehaviour* AddScript(Vorna::GameObject& object, MonoClass* klass)
{
    MonoScript* script = CreateRuntimeScript(klass);
    // A class outside the game's assemblies is not found again by name.
    if (script != nullptr && script->GetClass() == nullptr)
        script->SetClass(klass);
    auto* behaviour =
        static_cast<MonoBehaviour*>(AddComponentToGameObject(object, MonoBehaviour::kClassId, script, nullptr));
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
        GameBenchmarkFail(mono_class_get_name(klass));
    return behaviour;
}

/// Calls HudBenchScene.<method>(planeName); its boolean result, if any.
bool CallScene(const char* method, const char* planeName)
{
    MonoClass* scene = BenchClass("HudBenchScene");
    MonoMethod* call = mono_class_get_method_from_name(scene, method, 1);
    if (call == nullptr)
        GameBenchmarkFail(method);
    void* arguments[] = {mono_string_new(mono_domain_get(), planeName)};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(call, nullptr, arguments, &exception);
    if (exception != nullptr)
        GameBenchmarkFail(method);
    return result != nullptr && mono_object_get_class(result) == mono_get_boolean_class() &&
           *static_cast<uint8_t*>(mono_object_unbox(result)) != 0;
}

/// The viewer the markers are placed by: at the origin, looking along +z
/// at the enemies, made current as while the frame's cameras render.
Vorna::GameObject* MakeViewer()
{
    return CreateGameObject("HUD viewer", "Transform", "Camera", nullptr);
}

void MakeViewerCurrent(Vorna::GameObject& viewer)
{
    GetRenderManager().SetCurrentCamera(Vorna::QueryComponent<Camera>(viewer));
}

int s_TextureDraws = 0;

/// The textures one repaint draws: both sides must draw the same.
int DrawsOfOneRepaint(GUIManager& manager)
{
    s_TextureDraws = 0;
    SetGraphicsDrawTextureHookForTests([](const ScriptingDrawTextureArguments&) { ++s_TextureDraws; });
    manager.Repaint();
    SetGraphicsDrawTextureHookForTests(nullptr);
    return s_TextureDraws;
}

int s_VornaDraws = -1;

GUIManager& Manager()
{
    GUIManager* manager = GetGUIManager();
    if (manager == nullptr)
        GameBenchmarkFail("the engine has no GUI manager");
    return *manager;
}

void BM_HUD_Frame_vorna(benchmark::State& state)
{
    StartGameBenchmarkHost();
    const char* name = "HUD vorna plane";
    Vorna::GameObject* plane = CreateGameObject(name, "Transform", nullptr);
    for (const char* script : {"ScoreKeeper", "HealthPoints", "FlightInputController", "ScaledMenuGUI", "ScreenMarkerGUI",
                               "RadarGUI"})
        AddScript(*plane, GameClass(script));
    CallScene("ConfigureVorna", name);
    Vorna::GameObject* viewer = MakeViewer();
    RunGameBenchmarkFrames(2);  // the scripts' start, then a frame
    MakeViewerCurrent(*viewer);
    s_VornaDraws = DrawsOfOneRepaint(Manager());
    if (!CallScene("PageDrawn", name))
        GameBenchmarkFail("the HUD's page was not drawn");
    for (auto _ : state)
        Manager().Repaint();
    state.counters["draws"] = double(s_VornaDraws);
    DestroyObjectHighLevel(plane);
    DestroyObjectHighLevel(viewer);
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_HUD_Frame_vorna)->Name("HUD.Frame/vorna")->Unit(benchmark::kMicrosecond);

void BM_HUD_Frame_direct(benchmark::State& state)
{
    StartGameBenchmarkHost();
    const char* name = "HUD direct plane";
    Vorna::GameObject* plane = CreateGameObject(name, "Transform", nullptr);
    MonoClass* klass = BenchClass("DirectHudFrame");
    MonoBehaviour* hud = AddScript(*plane, klass);
    CallScene("ConfigureDirect", name);
    Vorna::GameObject* viewer = MakeViewer();
    RunGameBenchmarkFrames(2);
    MakeViewerCurrent(*viewer);
    MonoClassField* passes = mono_class_get_field_from_name(klass, "passes");
    int32_t before = 0, after = 0;
    mono_field_get_value(hud->GetInstance(), passes, &before);
    const int draws = DrawsOfOneRepaint(Manager());
    mono_field_get_value(hud->GetInstance(), passes, &after);
    if (after <= before)
        GameBenchmarkFail("the direct HUD was not drawn");
    // Run after vorna, the peer must have drawn what the HUD drew.
    if (s_VornaDraws >= 0 && draws != s_VornaDraws)
        GameBenchmarkFail("the direct HUD issues other draws than the game's HUD");
    for (auto _ : state)
        Manager().Repaint();
    state.counters["draws"] = double(draws);
    DestroyObjectHighLevel(plane);
    DestroyObjectHighLevel(viewer);
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_HUD_Frame_direct)->Name("HUD.Frame/direct")->Unit(benchmark::kMicrosecond);
}  // namespace
