/*
 * Gives tests an object model that starts empty and ends empty, and moves single objects between
 * memory and bytes. Starting builds the registry in a fixed order, and stopping destroys the
 * objects that are left before the tables they are registered in. Writing and reading run the
 * object's own transfer over memory cachers, so bytes from WriteObject can be handed to ReadObject
 * with the same options. Log capture goes through one hook and one list shared by the whole
 * program, so only one capture can be in use at a time.
 */
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
std::span<const ClassBinding> AllBindings()
{
    // Built once and kept for the life of the program, because the span returned to callers only
    // points into this vector.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        return all;
    }();
    return bindings;
}

std::vector<LogContextCapture::Entry> s_Entries;

void RecordEntry(std::string& message, std::string&, std::string&, int&, std::string&, int&, int, int context)
{
    s_Entries.push_back({message, context});
}
}  // namespace

void StartTestObjectModel(std::span<const ClassBinding> bindings, void (*registerMoreClasses)())
{
    // Classes are registered between creating the tables and initialising them, and the optional
    // callback runs in that same gap so that its classes are initialised with the rest.
    SetObjectLoader(nullptr);
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    if (registerMoreClasses)
        registerMoreClasses();
    InitializeAllClasses();
    CallClassInitializers();
    CreateTagsAndLayers();
}

void StopTestObjectModel()
{
    // The pointers are gathered first and the objects destroyed afterwards, so no object is
    // destroyed while ForEach is still walking the map.
    std::vector<Object*> objects;
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t, Object* object) { objects.push_back(object); });
    for (Object* object : objects)
        DestroySingleObject(object);
    DestroyTagsAndLayers();
    SetObjectLoader(nullptr);
    DestroyObjectRegistryTables();
    DestroyEventManager();
}

void SerializeObjectTest::SetUp()
{
    StartTestObjectModel(AllBindings());
}

void SerializeObjectTest::TearDown()
{
    StopTestObjectModel();
}

std::vector<uint8_t> WriteObject(Object& object, uint32_t options)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(options);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    // Writing must be completed before the bytes are copied out of the array behind the cacher.
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

size_t ReadObject(Object& object, const std::vector<uint8_t>& data, uint32_t options)
{
    dynamic_array<uint8_t> bytes;
    bytes.Reserve(data.size());
    for (uint8_t b : data)
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    return transfer.GetCachedReader().End();
}

LogContextCapture::LogContextCapture()
{
    // Entries of an earlier capture are dropped here, not in the destructor.
    s_Entries.clear();
    SetLogRewriteHook(&RecordEntry);
}

LogContextCapture::~LogContextCapture()
{
    SetLogRewriteHook(nullptr);
}

std::vector<LogContextCapture::Entry> LogContextCapture::Entries() const
{
    return s_Entries;
}
