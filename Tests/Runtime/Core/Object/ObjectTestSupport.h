#pragma once
// A fresh object model per test: new registry tables (id counter at -10),
// the core classes registered and initialised, default service hooks.
// TearDown destroys whatever a test left registered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Core/Object/ScriptingSlots.h"

inline void ResetObjectModel(size_t bucketHint = kInstanceIdMapInitialBuckets)
{
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables(bucketHint);
    RegisterAllClasses(GetCoreClassBindings());
    InitializeAllClasses();
    CallClassInitializers();
}

inline void DestroyAllRegisteredObjects()
{
    std::vector<Object*> objects;
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t, Object* object) { objects.push_back(object); });
    for (Object* object : objects)
        DestroySingleObject(object);
}

class ObjectModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetObjectLoader(nullptr);
        FillCoreScriptingSlots(nullptr, nullptr);
        ResetObjectModel();
    }
    void TearDown() override
    {
        DestroyAllRegisteredObjects();
        SetObjectLoader(nullptr);
        FillCoreScriptingSlots(nullptr, nullptr);
        DestroyObjectRegistryTables();
        DestroyEventManager();
    }

    static EditorExtension* NewRegistered()
    {
        EditorExtension* object = NewObject<EditorExtension>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*object);
        return object;
    }
};

/// Records (message, context id) of every log entry while it lives, through
/// the log's rewrite hook.
class LogContextRecorder
{
public:
    struct Entry
    {
        std::string message;
        int mode;
        int context;
    };
    LogContextRecorder()
    {
        s_Entries.clear();
        SetLogRewriteHook(&Record);
    }
    ~LogContextRecorder() { SetLogRewriteHook(nullptr); }
    const std::vector<Entry>& Entries() const { return s_Entries; }

private:
    static void Record(std::string& message, std::string&, std::string&, int&, std::string&, int&, int mode,
                       int context)
    {
        s_Entries.push_back({message, mode, context});
    }
    static inline std::vector<Entry> s_Entries;
};

/// A loader that serves a few objects by positive id and counts its calls.
class FakeLoader : public ObjectLoader
{
public:
    Object* LoadObject(int32_t id) override
    {
        loads.push_back(id);
        return Serve(id);
    }
    Object* ReadObject(int32_t id) override
    {
        reads.push_back(id);
        return Serve(id);
    }
    bool IsObjectAvailable(int32_t id) override { return id == availableId; }
    void MakeObjectUnpersistent(int32_t id, int mode) override { unpersisted.push_back({id, mode}); }

    // Makes and registers the object the first time it is asked for.
    Object* Serve(int32_t id)
    {
        if (id != availableId)
            return nullptr;
        return CreateObjectFromCode(EditorExtension::kClassId, id, kMemBaseObject, kCreateObjectDefault);
    }

    int32_t availableId = 0;
    std::vector<int32_t> loads;
    std::vector<int32_t> reads;
    std::vector<std::pair<int32_t, int>> unpersisted;
};
