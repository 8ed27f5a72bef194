// GameObject.CreatePrimitive's cost over plain object creation: 100 cubes
// made by the engine's primitive maker (the built-in mesh looked up and set,
// the box collider reset to it, the default diffuse material in slot 0)
// against 100 game objects with the same mesh filter, box collider and mesh
// renderer and none of that set-up. Both destroy what they made outside the
// timed part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveCreation.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
constexpr int kObjects = 100;

struct Engine
{
    // Turns true only when the built-in cube has been found, so a failed write of the resource
    // file leaves it false.
    bool ready = false;
};

/// The object model with the player's, meshes', renderers', shaders' and
/// physics' classes, the physics manager, and a resource file whose "Cube.fbx"
/// is a unit cube, made once.
Engine& StartEngine()
{
    static Engine engine = [] {
        Engine made;
        // Static, so that the list outlives the initializer.
        static std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            for (std::span<const ClassBinding> more : {GetSerializeClassBindings(), GetPlayerClassBindings(),
                                                       GetMeshesClassBindings(), GetRendererClassBindings(),
                                                       GetShaderClassBindings(), GetPhysicsClassBindings()})
                all.insert(all.end(), more.begin(), more.end());
            return all;
        }();
        // The null device takes the place of a real one, so this benchmark needs no graphics
        // context.
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        // The steps depend on one another: tables, registration and class initialization come
        // before any object is created, and the managers and the cube below are objects.
        CreateObjectRegistryTables(4096);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        InitializeMessageIdentifiers();
        InitializeManagerTableClassIds();
        CallClassInitializers();
        BuildMessageDispatchTable();
        CreateTagsAndLayers();
        InitializeShaderRuntime();
        CreatePersistentManager();
        for (int slot : {kTimeManagerSlot, kPhysicsManagerSlot})
        {
            Object* manager =
                CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
            manager->Reset();
            // The manager enters its slot before its load is finished, so code run by FinishLoad
            // can already find it there.
            SetManagerByIndex(slot, static_cast<GameManager*>(manager));
            manager->FinishLoad(kFinishLoadCreatedFromCode);
        }

        auto* cube = static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        cube->Reset();
        std::vector<Vector3f> corners;
        // The low three bits of i choose the signs of x, y and z: i = 5, binary 101, gives (0.5,
        // -0.5, 0.5). The eight corners span a unit cube about the origin.
        for (int i = 0; i < 8; ++i)
            corners.emplace_back(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
        MeshScripting::SetVertices(*cube, corners.data(), corners.size());
        // Four triangles: the first two lie on the z = -0.5 side, corners 0 to 3, and the last two
        // on the z = 0.5 side, corners 4 to 7.
        const int32_t triangles[] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7};
        MeshScripting::SetIndices(*cube, triangles, std::size(triangles), 0, 0);
        // The process id keeps benchmarks running at the same time from writing to one another's
        // file.
        static const std::string path = "/tmp/vorna-bench-primitives-" + std::to_string(getpid());
        SerializedFileWriter writer;
        // The id 1 has to match the one given to AddEntry below, which ties the name to this
        // object.
        writer.AddObject(*cube, 1);
        if (!writer.WriteToFile(path, SerializedFileWriteOptions{}))
            return made;
        CreateBuiltinResourceTable();
        GetBuiltinResourceTable()->SetResourceFilePath(path);
        GetBuiltinResourceTable()->AddEntry(1, "Cube.fbx", "Mesh");
        // The lookup must come before the file is removed on the next line. It also finds the mesh
        // once outside the timed part.
        made.ready = FindBuiltinResource<Mesh>("Cube.fbx") != nullptr;
        std::remove(path.c_str());
        return made;
    }();
    return engine;
}

void DestroyAll(std::vector<Vorna::GameObject*>& made)
{
    for (Vorna::GameObject* gameObject : made)
        DestroyObjectHighLevel(gameObject, true);
    // Clearing keeps the capacity, so with the reserve in Run the pushes of later iterations do
    // not allocate.
    made.clear();
}

// The loop both cases share. Each passes a lambda without captures, which converts to the plain
// function pointer, so both pay the same call cost for each object.
void Run(benchmark::State& state, Vorna::GameObject* (*make)())
{
    if (!StartEngine().ready)
    {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<Vorna::GameObject*> made;
    made.reserve(kObjects);
    for (auto _ : state)
    {
        for (int i = 0; i < kObjects; ++i)
            made.push_back(make());
        benchmark::DoNotOptimize(made.data());
        // Paused so that destruction is not counted. Destroying in every iteration also keeps the
        // number of live objects from growing with the iteration count.
        state.PauseTiming();
        DestroyAll(made);
        state.ResumeTiming();
    }
    // An item is one created object, 100 for each iteration.
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_PrimitiveCreate100_Vorna(benchmark::State& state)
{
    // Needs the built-in cube that StartEngine puts in the resource table, which is why Run tests
    // ready first.
    Run(state, [] { return CreateEnginePrimitive(kPrimitiveCube); });
}
BENCHMARK(BM_PrimitiveCreate100_Vorna)->Name("Primitive.Create100/vorna");

void BM_PrimitiveCreate100_Objects(benchmark::State& state)
{
    // The component names form a variable argument list, and the nullptr marks its end, so it has
    // to stay last.
    Run(state, [] { return CreateGameObject("Cube", "MeshFilter", "BoxCollider", "MeshRenderer", nullptr); });
}
BENCHMARK(BM_PrimitiveCreate100_Objects)->Name("Primitive.Create100/objects");
}  // namespace
