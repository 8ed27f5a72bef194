// An additive level load with the shell's level-loading hooks installed: the
// loaded mesh renderers' lightmap indices move past the current level's
// lightmaps, read from and written to the renderers themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Gathers the bindings of the separate class lists into one vector, core classes first. The
// fixture keeps the result in m_Bindings while the object model runs on it.
std::vector<ClassBinding> Bindings()
{
    std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    for (std::span<const ClassBinding> more :
         {GetSerializeClassBindings(), GetPlayerClassBindings(), GetShaderClassBindings(),
          GetTexturesClassBindings(), GetMeshesClassBindings(), GetRendererClassBindings()})
        all.insert(all.end(), more.begin(), more.end());
    return all;
}

// The entries are default-constructed: the tests depend on how many lightmaps there are, not on
// what they hold.
std::vector<LightmapData> Lightmaps(int count)
{
    return std::vector<LightmapData>(size_t(count));
}

// Starts enough of the engine to write a level file, read it back and load it additively, with a
// LightmapSettings of three lightmaps in the manager table as the current level's. A test calls
// WriteLevel, then ReadAdditiveLevel, then LoadLevelAdditive with the same queue, and looks the
// results up with FindRenderer.
class LevelLightmapShift : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Bindings = Bindings();
        StartTestObjectModel(m_Bindings);
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        // Not every binding has an initialize function, so the pointer is checked. These run
        // before the dispatch table is built, and Renderer::CleanupClass in TearDown is their
        // counterpart.
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        BuildMessageDispatchTable();
        // WriteLevel joins names to this folder, while the tests load by the bare name "additive".
        // Making the folder the current directory lets both mean the same file.
        SetCurrentDirectory(m_Folder.Path());
        CreatePersistentManager();
        InitializeManagerTableClassIds();
        ResetLevelState(-1);
        InstallLightmapSettingsService();
        InstallAppControllerEntryPoints();

        m_Current = static_cast<LightmapSettings*>(
            CreateObjectFromCode(LightmapSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        m_Current->Reset();
        m_Current->SetLightmapsMode(kLightmapsModeSingle);
        // Three is the offset the loaded renderers are expected to move by, so the expected
        // indices in the additive test depend on this number.
        m_Current->SetLightmaps(Lightmaps(3));
        SetManagerByIndex(kLightmapSettingsSlot, m_Current);
    }
    // Takes down the entry points and the lightmap service first, then empties the manager table,
    // and stops the object model after that. This way no slot still points at m_Current when the
    // objects go.
    void TearDown() override
    {
        RemoveAppControllerEntryPoints();
        RemoveLightmapSettingsService();
        ResetLevelState(-1);
        for (int slot = 0; slot < kManagerSlotCount; ++slot)
            SetManagerByIndex(slot, nullptr);
        CleanupPersistentManager();
        Renderer::CleanupClass();
        StopTestObjectModel();
        ReleaseMessageHandler();
        ClearCurrentDirectory();
    }

    // Brings an object made in code to a finished state: create, Reset, then FinishLoad. The cast
    // at the end relies on T::kClassId naming exactly the class T.
    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    /// A level of one mesh renderer per index (game objects "R<index>") and
    /// its own LightmapSettings with loadedLightmaps entries.
    void WriteLevel(const std::string& name, const std::vector<int>& indices, int loadedLightmaps)
    {
        std::vector<Object*> objects;
        std::vector<int32_t> gameObjects;
        for (int index : indices)
        {
            // The name carries the index as written, such as R250. It is how a test finds the
            // renderer again after the load has changed its index.
            Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(("R" + std::to_string(index)).c_str());
            auto* transform = New<Transform>();
            gameObject->AttachComponent(*transform);
            auto* renderer = New<MeshRenderer>();
            renderer->SetLightmapIndex(index);
            gameObject->AttachComponent(*renderer);
            objects.insert(objects.end(), {gameObject, transform, renderer});
            // Ids are kept rather than pointers, so that the clean-up below looks each object up
            // afresh.
            gameObjects.push_back(gameObject->GetInstanceId());
        }
        auto* settings = New<LightmapSettings>();
        settings->SetLightmapsMode(kLightmapsModeSingle);
        settings->SetLightmaps(Lightmaps(loadedLightmaps));
        objects.push_back(settings);
        SerializedFileWriter writer;
        for (Object* object : objects)
            writer.AddObject(*object);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join(name), SerializedFileWriteOptions{}));
        // The originals must go before the level is loaded. Otherwise two objects would share each
        // name, and FindRenderer could return the one that never went through the load.
        for (int32_t id : gameObjects)
            DestroyObjectHighLevel(FindLoadedObject(id));
        // The settings belong to no game object, so they are destroyed on their own.
        DestroySingleObject(settings);
    }

    /// The loading thread's half of an additive load on this thread: every
    /// object but the managers other than LightmapSettings, into the queue.
    static void ReadAdditiveLevel(const std::string& path, LoadedObjectAwakeQueue& queue)
    {
        PersistentManager& manager = GetPersistentManager();
        std::vector<int32_t> localIds;
        // The lock covers finding the file and collecting its ids. It is released before the load
        // call further down.
        manager.Lock();
        if (SerializedFile* file = manager.GetSerializedFileForPath(path))
        {
            dynamic_array<int32_t> all(kMemTempAlloc);
            file->CollectLocalIDs(all);
            for (int32_t localId : all)
            {
                const int classId = file->GetClassIDOfLocalID(localId);
                // LightmapSettings is the one manager let through, because the additive load has
                // to append its lightmaps to the current ones. Any other manager in the file would
                // be skipped.
                if (IsDerivedFrom(classId, GameManager::kClassId) && classId != LightmapSettings::kClassId)
                    continue;
                localIds.push_back(localId);
            }
        }
        manager.Unlock();
        // Catches a file that was not found as well as one with nothing to load; both leave the
        // list empty.
        ASSERT_FALSE(localIds.empty());
        manager.LoadFileCompletelyThreaded(path, localIds.data(), nullptr, int(localIds.size()), true, nullptr);
        // Hands the loaded objects to the caller's queue, which LoadLevelAdditive then takes to
        // finish the load.
        manager.MoveQueueToAwakeQueue(queue);
    }

    // Compares whole names, so R25 would not match R250, and returns the renderer of the first
    // match. Without a match the result is null, which the caller asserts against.
    static MeshRenderer* FindRenderer(const std::string& name)
    {
        dynamic_array<Object*> all(kMemTempAlloc);
        FindObjectsOfType(Vorna::GameObject::kClassId, &all, true);
        for (Object* object : all)
            if (name == object->GetName())
                return QueryComponent<MeshRenderer>(*static_cast<Vorna::GameObject*>(object));
        return nullptr;
    }

    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    LightmapSettings* m_Current = nullptr;
};
}  // namespace

TEST_F(LevelLightmapShift, AnAdditiveLoadMovesTheLoadedRenderersPastTheCurrentLightmaps)
{
    // Three current lightmaps: every index below 254 moves by 3, and one
    // that passes 255 is refused as SetLightmapIndex refuses it.
    WriteLevel("additive", {0, 3, 250, 252, 253, 254, 255}, 2);
    LogCapture log;
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    ReadAdditiveLevel("additive", queue);
    LoadLevelAdditive("additive", queue);

    // The edge lies between 252 and 253. 252 + 3 is 255 and is stored; 253 + 3 is 256, which is
    // reported as too large and leaves 255. 254 and 255 are not moved at all, so they come back as
    // written.
    const std::vector<std::pair<const char*, int>> expected = {
        {"R0", 3}, {"R3", 6}, {"R250", 253}, {"R252", 255}, {"R253", 255}, {"R254", 254}, {"R255", 255}};
    for (const auto& [name, index] : expected)
    {
        SCOPED_TRACE(name);
        MeshRenderer* renderer = FindRenderer(name);
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(int(renderer->GetLightmapIndex()), index);
    }
    // The three current lightmaps plus the two from the file. The loaded ones are added to
    // m_Current itself.
    EXPECT_EQ(m_Current->GetLightmaps().size(), 5u);
    int tooLarge = 0;
    for (const LogCapture::Entry& entry : log.Entries())
        if (entry.message == "Lightmap index must be less than 256")
            ++tooLarge;
    // Exactly one message, from the renderer written with 253. Moving 254 or 255 as well would
    // raise the count.
    EXPECT_EQ(tooLarge, 1) << log.ConsoleText();
}

TEST_F(LevelLightmapShift, OnlyRenderersAnswerForTheirLightmapIndex)
{
    auto* renderer = New<MeshRenderer>();
    renderer->SetLightmapIndex(7);
    auto* mesh = New<Mesh>();
    int index = -1;
    // Called directly, without a level load, to check what the installed functions do with an
    // object of the wrong class.
    LevelLoadingHooks& hooks = GetLevelLoadingHooks();
    ASSERT_TRUE(hooks.GetRendererLightmapIndex(*renderer, index));
    EXPECT_EQ(index, 7);
    hooks.SetRendererLightmapIndex(*renderer, 9);
    EXPECT_EQ(renderer->GetLightmapIndexInt(), 9);
    // Back to a value the getter did not just produce, so the last check can tell an untouched
    // output from a rewritten one. The 7 from above would prove nothing.
    index = -1;
    EXPECT_FALSE(hooks.GetRendererLightmapIndex(*mesh, index));
    EXPECT_EQ(index, -1);
    hooks.SetRendererLightmapIndex(*mesh, 9);  // no renderer: nothing happens
}
