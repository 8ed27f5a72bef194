/*
 * Each test gets a fresh object model, persistent manager and manager table over a data folder,
 * with global player state reset both before and after. WriteDataFile turns live objects into a
 * file and returns the writer's object offsets, PatchDataFile overwrites four bytes in place, and
 * LoadFromFile brings an object back. ExpectedBytes builds, by chained calls, a byte sequence to
 * compare with.
 */
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"

#include <cstring>
#include <fstream>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
std::span<const ClassBinding> PlayerBindings()
{
    // The list is static because the returned span only points into it; it is built on the first
    // call and reused afterwards.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        return all;
    }();
    return bindings;
}

void ResetPlayerState()
{
    HostUserDefaults::Standard().Reset();
    SetPlayModeActive(true);
    SetTextureQualityTarget(nullptr);
    SetLODQualityTarget(nullptr);
    ReleaseScreenManager();
    SetScreenManagerFactory(nullptr);
}
}  // namespace

// --- ExpectedBytes ---

ExpectedBytes& ExpectedBytes::UInt32(uint32_t value)
{
    // Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03
    // 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        m_Bytes.push_back(uint8_t(value >> shift));
    return *this;
}

ExpectedBytes& ExpectedBytes::Int32(int32_t value)
{
    return UInt32(uint32_t(value));
}

ExpectedBytes& ExpectedBytes::Float(float value)
{
    // Copying the bits avoids a numeric conversion: 1.0f is 0x3F800000 and so gives 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return UInt32(bits);
}

ExpectedBytes& ExpectedBytes::Bool(bool value)
{
    // A bool takes one byte with no padding; call Align when the next value has to start on a
    // four-byte boundary.
    m_Bytes.push_back(value ? 1 : 0);
    return *this;
}

ExpectedBytes& ExpectedBytes::String(const std::string& text)
{
    // The stored length leaves out the padding. From an aligned start, "abcde" takes 4 + 5 + 3 =
    // 12 bytes.
    UInt32(uint32_t(text.size()));
    m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
    return Align();
}

ExpectedBytes& ExpectedBytes::Align()
{
    // Alignment counts from the start of the buffer, and an already aligned size gains nothing.
    while (m_Bytes.size() % 4 != 0)
        m_Bytes.push_back(0);
    return *this;
}

// --- PlayerSettingsFileTest ---

void PlayerSettingsFileTest::SetUp()
{
    ResetPlayerState();
    StartTestObjectModel(PlayerBindings());
    SetCurrentDirectory(m_Data.Path());
    CreatePersistentManager();
    InitializeManagerTableClassIds();
}

void PlayerSettingsFileTest::TearDown()
{
    // Slots are emptied while the object model still exists, so the table keeps no pointers to
    // objects that are gone.
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        SetManagerByIndex(slot, nullptr);
    CleanupPersistentManager();
    StopTestObjectModel();
    ClearCurrentDirectory();
    ResetPlayerState();
}

std::vector<size_t> PlayerSettingsFileTest::WriteDataFile(const std::string& name, const std::vector<Object*>& objects)
{
    SerializedFileWriter writer;
    for (Object* object : objects)
        writer.AddObject(*object);
    // A fatal assertion cannot be used in a function that returns a value, so a failed write is
    // reported and the offsets are still returned.
    EXPECT_TRUE(writer.WriteToFile(m_Data.Join(name), SerializedFileWriteOptions{}));
    return writer.GetObjectOffsets();
}

void PlayerSettingsFileTest::PatchDataFile(const std::string& name, size_t offset, uint32_t value)
{
    // Opening for both reading and writing keeps the existing content and fails if the file is
    // missing; output mode alone would truncate it.
    std::fstream file(m_Data.Join(name), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file.seekp(std::streamoff(offset));
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    file.write(bytes, 4);
    ASSERT_TRUE(file.good());
}

Object* PlayerSettingsFileTest::LoadFromFile(const std::string& name, int32_t localId)
{
    // The path and local id are first mapped to an instance id, which is then resolved to the
    // object.
    return ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID(name, localId));
}

Object* PlayerSettingsFileTest::NewObject(int classId)
{
    return CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
}
