// Reading a game object from a file in a program that never enters the
// class walks by hand: linking the serialization library must be enough.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/ObjectServices.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
/// Little-endian field bytes, written by hand as the format lays them out.
struct Bytes
{
    // The bytes pile up here in write order. Each helper returns the same object, so one chained
    // expression spells out a whole record.
    std::vector<uint8_t> v;
    Bytes& I32(int32_t value)
    {
        // Shifting the unsigned value puts out the low byte first whatever the host's byte order:
        // 5 becomes 05 00 00 00.
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(uint32_t(value) >> (8 * i)));
        return *this;
    }
    Bytes& F32(float value)
    {
        int32_t bits;
        // Copying the bits keeps the float's own pattern, so 1.0f goes out as 00 00 80 3F; a cast
        // would write the integer 1.
        std::memcpy(&bits, &value, 4);
        return I32(bits);
    }
    Bytes& Ref(int32_t localId) { return I32(0).I32(localId); }
};

TEST(ClassTransfersLink, AGameObjectWithItsComponentsReadsFromAFile)
{
    ScratchFolder data;
    SetCurrentDirectory(data.Path());
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables();
    RegisterAllClasses(GetCoreClassBindings());
    InitializeAllClasses();
    CallClassInitializers();
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    BuildMessageDispatchTable();

    // "Ship" (layer 5, active) with its transform at (1, 2, 3).
    Bytes ship;
    // One component entry (count, class id, reference to object 2), then layer 5 and the name's
    // length, 4.
    ship.I32(1).I32(Transform::kClassId).Ref(2).I32(5).I32(4);
    for (char c : {'S', 'h', 'i', 'p'})
        ship.v.push_back(uint8_t(c));
    // Four name characters end on a four-byte boundary, so nothing pads them. The two tag bytes,
    // the active byte and one filler byte bring the record to 32 bytes.
    ship.v.insert(ship.v.end(), {0, 0, 1, 0});  // tag 0, active, padding
    Bytes transform;
    // In order: the owner (object 1), rotation (0, 0, 0, 1), position (1, 2, 3), scale (1, 1, 1),
    // no children and no parent.
    transform.Ref(1).F32(0).F32(0).F32(0).F32(1).F32(1).F32(2).F32(3).F32(1).F32(1).F32(1).I32(0).Ref(0);
    SerializedFileWriter writer;
    // The last argument is the object's local id. It must agree with the references above: the
    // ship names 2, the transform names 1.
    writer.AddRawObject(Vorna::GameObject::kClassId, ship.v, 1);
    writer.AddRawObject(Transform::kClassId, transform.v, 2);
    ASSERT_TRUE(writer.WriteToFile(data.Join("ship.assets"), {}));

    PersistentManager& manager = CreatePersistentManager();
    // The cast gives null both when nothing was loaded and when the object has another type, so
    // the assertion below covers both.
    auto* gameObject = dynamic_cast<Vorna::GameObject*>(
        ResolveInstanceId(manager.InstanceIDFromPathAndLocalID("ship.assets", 1)));
    ASSERT_NE(gameObject, nullptr);
    EXPECT_STREQ(gameObject->GetName(), "Ship") << "read as 0 bytes: no walk for GameObject";
    EXPECT_EQ(gameObject->GetLayer(), 5u);
    ASSERT_EQ(gameObject->GetComponentCount(), 1);
    Transform* shipTransform = gameObject->GetTransform();
    ASSERT_NE(shipTransform, nullptr);
    EXPECT_EQ(shipTransform->GetGameObject(), gameObject);
    EXPECT_EQ(shipTransform->GetLocalPosition().y, 2.0f);
    EXPECT_EQ(shipTransform->GetLocalPosition().z, 3.0f);

    CleanupPersistentManager();
    std::vector<Object*> objects;
    // The pointers are gathered first so that no object is destroyed while the map is being
    // walked.
    GetInstanceIdMap()->ForEach([&](int32_t, Object* object) { objects.push_back(object); });
    for (Object* object : objects)
        DestroySingleObject(object);
    SetObjectLoader(nullptr);
    DestroyObjectRegistryTables();
    ReleaseMessageHandler();
    ClearCurrentDirectory();
}
}  // namespace
