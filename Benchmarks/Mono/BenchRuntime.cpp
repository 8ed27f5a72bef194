/*
 * Brings up the managed runtime and the engine's object model for the benchmarks, and runs managed
 * methods under the timer. The runtime, the scripting manager and the default font are each made
 * once per process on first use, the later ones starting the earlier ones they need. Cases share
 * one process, so they announce their family, and a change of family releases what the previous
 * one left behind. Managed loops live in an app domain of their own, which is entered to prepare
 * them and to run them and is left again afterwards.
 */
#include "Benchmarks/Mono/BenchRuntime.h"

#include <cstdio>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

// The static's initialiser does the work, so later calls return at once. Its value is not passed
// on, and a failed start is not repeated.
void StartBenchmarkRuntimeOnce()
{
    static const bool started = [] {
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        const bool ok = StartManagedRuntime({}, "");
        SetConsoleStream(nullptr);
        return ok;
    }();
    (void)started;
}

MonoManager& BenchmarkScriptingManager()
{
    static MonoManager* const manager = [] {
        // The runtime has to be up before the scripting manager is created and loads its assembly.
        StartBenchmarkRuntimeOnce();
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            all.push_back(GetBehaviourClassBinding());
            all.push_back(GetDelayedCallManagerClassBinding());
            all.insert(all.end(), GetMonoClassBindings().begin(), GetMonoClassBindings().end());
            // Fonts for the GUI benchmarks' text, with their textures and materials.
            all.insert(all.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
            all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            all.insert(all.end(), GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
            return all;
        }();
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        CreateTagsAndLayers();
        // Moves the working directory of the whole process, and it stays there: relative paths
        // used later resolve from the data folder.
        SetCurrentDirectory(VORNA_BENCH_DATA_FOLDER);
        auto* made = static_cast<MonoManager*>(CreateObjectFromCode(MonoManager::kClassId, 0, kMemBaseObject, 0));
        // The names go in before FinishLoad, which closes the set-up of the manager.
        made->GetAssemblyNames() = {"VornaEngine.dll"};
        made->FinishLoad(0);
        SetConsoleStream(nullptr);
        return made;
    }();
    return *manager;
}

// Called at the start of a case with the name of its family. Successive cases of one family keep
// their shared objects; the first case of another family runs the stored release. Two cases of
// Behaviours in a row share a scene, for example, and a managed loop after them frees it.
void BeginBenchmarkCase(const char* family, void (*release)())
{
    static std::string owner;
    static void (*ownerRelease)() = nullptr;
    // Compares the text and not the pointer, and keeps a copy, so the caller's string need not
    // outlive the call.
    if (owner != family)
    {
        if (ownerRelease)
            ownerRelease();
        owner = family;
    }
    // Stored on every call, even within a family, so the latest case decides; null means there is
    // nothing to release.
    ownerRelease = release;
    StartBenchmarkRuntimeOnce();
    // A full collection after the release, so that garbage from earlier cases is not collected on
    // this one's time.
    mono_gc_collect(mono_gc_max_generation());
}

// Loads the engine assembly and the benchmark's own into a new app domain. The assembly name
// serves as file name and namespace alike: for "X" it opens X.dll and looks up X.Loops. On failure
// loops is not set, which RunManagedLoop reports as an error.
ManagedLoops LoadManagedLoops(const char* folder, const char* assembly,
                              const std::function<bool(MonoClass*)>& prepare)
{
    ManagedLoops made;
    StartBenchmarkRuntimeOnce();
    MonoDomain* root = mono_get_root_domain();
    made.domain = mono_domain_create_appdomain(const_cast<char*>(folder), nullptr);
    if (!made.domain || !mono_domain_set(made.domain, false))
        return made;
    const std::string path = std::string(VORNA_BENCH_DATA_FOLDER) + "/" + folder + "/";
    MonoAssembly* engine = mono_domain_assembly_open(made.domain, (path + "VornaEngine.dll").c_str());
    MonoAssembly* bench =
        engine ? mono_domain_assembly_open(made.domain, (path + assembly + ".dll").c_str()) : nullptr;
    MonoClass* loops = bench ? mono_class_from_name(mono_assembly_get_image(bench), assembly, "Loops") : nullptr;
    // prepare is called while the new domain is still current, so whatever it invokes runs there.
    // If it answers false, the class is not handed out.
    if (loops && prepare(loops))
        made.loops = loops;
    mono_domain_set(root, false);
    return made;
}

// Can serve as the prepare argument of LoadManagedLoops. It is true only if a Prepare method
// without parameters exists, raises nothing and returns true. Prepare must be static and return a
// bool, since it is invoked without an instance and its boxed result is read as one.
bool PreparedWhenTrue(MonoClass* loops)
{
    MonoMethod* prepare = mono_class_get_method_from_name(loops, "Prepare", 0);
    MonoObject* exception = nullptr;
    MonoObject* answer = prepare ? mono_runtime_invoke(prepare, nullptr, nullptr, &exception) : nullptr;
    return !exception && answer && *static_cast<MonoBoolean*>(mono_object_unbox(answer));
}

void RunManagedLoop(benchmark::State& state, const ManagedLoops& loops, const char* methodName, int64_t itemsPerRun)
{
    if (!loops.loops)
    {
        state.SkipWithError("the benchmark's assemblies did not load");
        return;
    }
    // The loops' family is their assembly's namespace; its domain stays.
    BeginBenchmarkCase(mono_class_get_namespace(loops.loops), nullptr);
    // The caller's domain is remembered and restored after the loop, so later cases do not run in
    // this one.
    MonoDomain* previous = mono_domain_get();
    mono_domain_set(loops.domain, false);
    MonoMethod* method = mono_class_get_method_from_name(loops.loops, methodName, 0);
    MonoObject* exception = nullptr;
    // The first call makes the runtime compile the method, which would otherwise count towards the
    // first timed iteration.
    mono_runtime_invoke(method, nullptr, nullptr, &exception);  // compiled before the timing
    for (auto _ : state)
    {
        MonoObject* result = mono_runtime_invoke(method, nullptr, nullptr, &exception);
        benchmark::DoNotOptimize(result);
    }
    mono_domain_set(previous, false);
    if (exception)
        state.SkipWithError("the loop raised");
    // One invocation counts as itemsPerRun items, so the caller must pass the number of steps the
    // managed loop really makes.
    state.SetItemsProcessed(int64_t(state.iterations()) * itemsPerRun);
}

// Builds a font from fixed metrics, without a font file, and installs it once as the GUI's
// default.
void UseStaticDefaultFont()
{
    static const bool made = [] {
        BenchmarkScriptingManager();  // the class registry
        auto* font =
            static_cast<Font*>(CreateObjectFromCode(Font::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        if (!font)
            return false;
        font->Reset();
        font->SetFontSize(16);
        font->SetLineSpacingField(20.0f);
        font->SetAscent(14.0f);
        std::vector<CharacterInfo> glyphs;
        // The 95 printable ASCII characters, from the space at 32 to the tilde at 126; other
        // characters get no glyph.
        for (int c = 32; c < 127; ++c)
        {
            CharacterInfo info;
            info.index = c;
            info.width = c == ' ' ? 5.0f : 10.0f;
            // The space is 5 wide and has an empty quad, so it moves the text on without anything
            // to draw.
            info.vert = c == ' ' ? Rectf() : Rectf(1.0f, 0.0f, 8.0f, -12.0f);
            // Each character has its own column, 1/128 of the texture wide: 'A', code 65, starts
            // at 65/128, about 0.508.
            info.uv = Rectf(float(c) / 128.0f, 0.5f, 1.0f / 128.0f, 0.25f);
            glyphs.push_back(info);
        }
        font->SetCharacterInfos(glyphs);
        Object* texture = CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        texture->Reset();
        texture->FinishLoad(kFinishLoadCreatedFromCode);
        font->SetTexture(PPtr<Texture>(static_cast<Texture*>(texture)));
        // Installed last, when its metrics, glyphs and texture are all in place.
        SetDefaultGUIFont(font);
        return true;
    }();
    (void)made;
}
