#pragma once
// The object model with every core class, a tag manager stand-in (the real
// one lives in the serialization library), recording time managers and
// render settings, the manager table's class ids, and a loader that serves
// a settings file from a list of (class id, instance id).
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

/// "<instance id>:<event>" for every Reset, FinishLoad and SetName of the
/// recording managers, in order.
inline std::vector<std::string>& ManagerJournal()
{
    static std::vector<std::string> journal;
    return journal;
}

template <class Base>
class RecordingManager : public Base
{
public:
    explicit RecordingManager(int label) : Base(label) {}
    void Reset() override
    {
        Base::Reset();
        Note("reset");
    }
    void FinishLoad(int mode) override
    {
        Base::FinishLoad(mode);
        Note("load" + std::to_string(mode));
    }
    void SetName(const char* name) override
    {
        Base::SetName(name);
        Note(std::string("name=") + name);
    }

private:
    void Note(const std::string& event) { ManagerJournal().push_back(std::to_string(this->GetInstanceId()) + ":" + event); }
};

class RecordingTimeManager : public RecordingManager<GlobalGameManager>
{
public:
    static constexpr int kClassId = TimeManagerStandIn::kClassId;
    static constexpr const char* kClassName = TimeManagerStandIn::kClassName;
    explicit RecordingTimeManager(int label) : RecordingManager(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

class RecordingRenderSettings : public RecordingManager<LevelGameManager>
{
public:
    static constexpr int kClassId = RenderSettingsStandIn::kClassId;
    static constexpr const char* kClassName = RenderSettingsStandIn::kClassName;
    explicit RecordingRenderSettings(int label) : RecordingManager(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

/// Stands in for the serialization library's tag manager.
class StandInTagManager : public GlobalGameManager
{
public:
    static constexpr int kClassId = 78;
    static constexpr const char* kClassName = "TagManager";
    explicit StandInTagManager(int label) : GlobalGameManager(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

/// Stands in for the scene library's delayed-call manager.
class StandInDelayedCallManager : public GlobalGameManager
{
public:
    static constexpr int kClassId = 98;
    static constexpr const char* kClassName = "DelayedCallManager";
    explicit StandInDelayedCallManager(int label) : GlobalGameManager(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

/// Stands in for the player library's settings and input managers.
template <int ClassId>
class StandInPlayerManager : public GlobalGameManager
{
public:
    static constexpr int kClassId = ClassId;
    static constexpr const char* kClassName = ClassId == 129  ? "PlayerSettings"
                                              : ClassId == 141 ? "BuildSettings"
                                              : ClassId == 13  ? "InputManager"
                                                               : "QualitySettings";
    explicit StandInPlayerManager(int label) : GlobalGameManager(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};
using StandInPlayerSettings = StandInPlayerManager<129>;
using StandInBuildSettings = StandInPlayerManager<141>;
using StandInQualitySettings = StandInPlayerManager<47>;
using StandInInputManager = StandInPlayerManager<13>;

/// One object of a fake settings file.
struct ListedObject
{
    int classId;
    int32_t instanceId;
    int loadsAsClassId = -1;  // the class the load makes; -1: classId
    bool loadFails = false;
};

/// Serves open "files" from lists: collects their objects by base class
/// and loads listed objects on demand under their ids.
class SettingsFileLoader : public ObjectLoader
{
public:
    Object* LoadObject(int32_t id) override
    {
        loads.push_back(id);
        const ListedObject* listed = Find(id);
        if (!listed || listed->loadFails)
            return nullptr;
        const int classId = listed->loadsAsClassId >= 0 ? listed->loadsAsClassId : listed->classId;
        return CreateObjectFromCode(classId, id, kMemBaseObject, kCreateObjectDefault);
    }
    void CollectObjectsOfOpenFile(const char* path, int baseClassId, std::vector<FileObjectEntry>& out) override
    {
        collected.push_back({path, baseClassId});
        auto file = files.find(path);
        if (file == files.end())
            return;
        // Back to front, so the table cannot rely on the file's order.
        for (auto it = file->second.rbegin(); it != file->second.rend(); ++it)
            if (IsDerivedFrom(it->classId, baseClassId))
                out.push_back({it->classId, it->instanceId});
    }
    void ReserveFirstInstanceIds() override
    {
        ++reserveCalls;
        ObjectLoader::ReserveFirstInstanceIds();
    }

    const ListedObject* Find(int32_t id) const
    {
        for (const auto& [path, objects] : files)
            for (const ListedObject& object : objects)
                if (object.instanceId == id)
                    return &object;
        return nullptr;
    }

    std::map<std::string, std::vector<ListedObject>> files;
    std::vector<int32_t> loads;
    std::vector<std::pair<std::string, int>> collected;
    int reserveCalls = 0;
};

/// The global managers of slots 0 to 16 (slot 13 has no class) with the
/// instance ids 2 × (slot + 1), plus two objects that are not managers.
inline std::vector<ListedObject> GlobalSettingsListing()
{
    std::vector<ListedObject> objects;
    for (int slot = 0; slot < kFirstLevelManagerSlot; ++slot)
        if (GetManagerSlotClassId(slot) != -1)
            objects.push_back({GetManagerSlotClassId(slot), 2 * (slot + 1)});
    objects.push_back({1, 100});  // a game object
    objects.push_back({EditorExtension::kClassId, 102});
    return objects;
}

class ManagerTableTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        RegisterClasses(true);
        SetObjectLoader(&m_Loader);
        ManagerJournal().clear();
    }
    void TearDown() override
    {
        ObjectModelTest::TearDown();
        ManagerJournal().clear();
    }

    /// A fresh registry with the core's classes, the recording ones and,
    /// when asked, the tag manager stand-in; then the table's class ids.
    static void RegisterClasses(bool withTagManager)
    {
        static const std::vector<ClassBinding> kWith = Bindings(true);
        static const std::vector<ClassBinding> kWithout = Bindings(false);
        DestroyAllRegisteredObjects();
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables();
        RegisterAllClasses(withTagManager ? kWith : kWithout);
        InitializeAllClasses();
        CallClassInitializers();
        InitializeManagerTableClassIds();
    }

    static std::vector<ClassBinding> Bindings(bool withTagManager)
    {
        // They replace the core's stand-in shells of the same ids.
        std::vector<ClassBinding> all = {BindClass<RecordingTimeManager>(), BindClass<RecordingRenderSettings>(),
                                         BindClass<StandInDelayedCallManager>(), BindClass<StandInPlayerSettings>(),
                                         BindClass<StandInBuildSettings>(), BindClass<StandInQualitySettings>(),
                                         BindClass<StandInInputManager>()};
        if (withTagManager)
            all.push_back(BindClass<StandInTagManager>());
        all.insert(all.end(), GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        return all;
    }

    static GameManager* MakeManager(int classId, int32_t instanceId = 0)
    {
        Object* object = CreateObjectFromCode(classId, instanceId, kMemBaseObject, kCreateObjectDefault);
        return object ? static_cast<GameManager*>(object) : nullptr;
    }

    static int32_t SlotId(int slot)
    {
        GameManager* manager = GetManagerFromTable(slot);
        return manager ? manager->GetInstanceId() : 0;
    }

    SettingsFileLoader m_Loader;
};
