#pragma once
// Level loading over a small data folder made by the writer library at test
// time: "mainData" (the build settings and the scene "Menu"), "level0"
// ("Harbor", index 1) and "level1" ("Arena", index 2). The fixture keeps a
// shared trace that the stand-in components, managers, hooks and callbacks
// write into, so that tests can check the order of a level switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/ScratchFolder.h"

class LoadedObjectAwakeQueue;
class Transform;

/// Everything the stand-ins saw since the last ClearLevelTrace, in order.
std::vector<std::string>& LevelTrace();
void ClearLevelTrace();

/// A native component (under MeshFilter's id) that records its wake-up from
/// a load ("awake <game object>"), its destruction ("destroyed <game
/// object>") and the level message ("OnLevelWasLoaded <game object> <index>").
class LevelRecorder : public Vorna::Component
{
    VORNA_OBJECT_CLASS(MeshFilter, 33)
public:
    explicit LevelRecorder(int label) : Vorna::Component(label) {}
    ~LevelRecorder() override;
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const std::string& Label();
    /// Run by the destructor (a test's way to spend time inside the unload).
    static inline void (*onDestroyed)() = nullptr;

private:
    std::string m_Label;  // the game object's name, kept for the destructor
};

/// A renderer (MeshRenderer) with the one field the lightmap merge moves.
class StandInRenderer : public Vorna::Component
{
    VORNA_OBJECT_CLASS(MeshRenderer, 23)
public:
    explicit StandInRenderer(int label) : Vorna::Component(label) {}
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t m_LightmapIndex = 255;
};

/// LightmapSettings with its mode and its lightmaps (texture ids stand in
/// for the textures).
class StandInLightmapSettings : public LevelGameManager
{
    VORNA_OBJECT_CLASS(LightmapSettings, 157)
public:
    explicit StandInLightmapSettings(int label) : LevelGameManager(label) {}
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t m_LightmapsMode = 0;
    std::vector<int32_t> m_Lightmaps;
};

/// A script asset (MonoScript) with its name.
class StandInScript : public NamedObject
{
    VORNA_OBJECT_CLASS(MonoScript, 115)
public:
    explicit StandInScript(int label) : NamedObject(label) {}
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// A script behaviour (MonoBehaviour) with its script; it records the
/// lightmap shift it is sent ("ShiftLightmapIndex <game object> <n>").
class StandInScriptBehaviour : public Vorna::Component
{
    VORNA_OBJECT_CLASS(MonoBehaviour, 114)
public:
    explicit StandInScriptBehaviour(int label) : Vorna::Component(label) {}
    void TransferWrite(BinaryWriteTransfer& t) override;
    void TransferRead(BinaryReadTransfer& t) override;
    void TransferRemap(PPtrRemapTransfer& t) override;
    void TransferTypeTree(TypeTreeBuildTransfer& t) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PPtr<Object> m_Script;
};

/// The physics manager, recording "PhysicsManager.FinishLoad <mode>".
class RecordingPhysicsManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(PhysicsManager, 55)
public:
    explicit RecordingPhysicsManager(int label) : GlobalGameManager(label) {}
    void FinishLoad(int mode) override;
};

/// A level manager recording "destroyed RenderSettings".
class RecordingRenderSettings : public LevelGameManager
{
    VORNA_OBJECT_CLASS(RenderSettings, 104)
public:
    explicit RecordingRenderSettings(int label) : LevelGameManager(label) {}
    ~RecordingRenderSettings() override;
};

/// One game object of a scene to write: a transform always, a recorder and
/// a renderer on request, and its father by index into the same list.
struct SceneObjectSpec
{
    std::string name;
    int father = -1;
    bool recorder = true;
    int lightmapIndex = -1;  // -1: no renderer
};

class LevelLoadingTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes a scene file into the data folder: the game objects (and,
    /// with lightmaps, a LightmapSettings) after the extra objects, which
    /// take the first local ids.
    void WriteScene(const std::string& name, const std::vector<SceneObjectSpec>& gameObjects,
                    const std::vector<Object*>& leading = {}, const StandInLightmapSettings* lightmaps = nullptr);
    /// WriteScene without extras, with the transforms' links changed by
    /// tamper (one transform per game object described, in order) just before the write, so
    /// that a file can hold a hierarchy SetParent would never make.
    void WriteTamperedScene(const std::string& name, const std::vector<SceneObjectSpec>& gameObjects,
                            const std::function<void(const std::vector<Transform*>&)>& tamper);
    /// A scene file's bytes, for a bundle loaded from memory.
    std::vector<uint8_t> SceneBytes(const std::vector<SceneObjectSpec>& gameObjects);
    /// Loads a file from memory under "archive:/<bundle>/<name>"; the bytes
    /// live as long as the fixture.
    void LoadBundleFile(const std::string& bundle, const std::string& name, std::vector<uint8_t> bytes);

    /// The loading thread's half of a level load, done here on the calling
    /// thread: every object of the file but the global managers (and, for an
    /// additive load, the level managers other than LightmapSettings) read
    /// into the threaded queue and handed to the awake queue.
    static void ReadLevel(const std::string& path, LoadedObjectAwakeQueue& queue, bool additive = false);
    /// The first level (mainData), loaded as start-up does.
    void LoadFirstLevel();
    /// ReadLevel, then LoadLevel.
    void LoadLevelByIndex(int index);

    /// The live game object of that name (any, when several), or null.
    static Vorna::GameObject* FindGameObject(const std::string& name);
    /// The names of the live game objects, sorted.
    static std::vector<std::string> LiveGameObjectNames();

    ScratchFolder m_Data;
    FakeClock m_Clock;

private:
    std::vector<std::vector<uint8_t>> m_BundleBytes;
    std::vector<std::vector<const uint8_t*>> m_BundleBlocks;
};
