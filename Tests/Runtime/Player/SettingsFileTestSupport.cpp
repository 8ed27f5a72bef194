/*
 * Gives settings tests a working object model and persistent manager around a scratch data folder.
 * SetUp collects the class bindings, starts the object model with them, makes the folder current
 * and creates the persistent manager; TearDown takes these down again. In between, a test makes
 * objects, writes them to a file under local ids, and gets them back through an instance id that
 * Load resolves. RunInspectJson stands apart and runs the command-line inspector on a file.
 */
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"

void SettingsFileTest::SetUp()
{
    m_Bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    m_Bindings.insert(m_Bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
    m_Bindings.insert(m_Bindings.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
    for (const ClassBinding& binding : ExtraBindings())
        m_Bindings.push_back(binding);
    StartTestObjectModel(m_Bindings, RegisterMoreClasses());
    // Files are written to m_Data.Join(name) but loaded by bare name, which is looked up from this
    // directory.
    SetCurrentDirectory(m_Data.Path());
    CreatePersistentManager();
    InitializeManagerTableClassIds();
}

void SettingsFileTest::TearDown()
{
    // Emptied first, so no slot still points to an object once the object model stops.
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        SetManagerByIndex(slot, nullptr);
    CleanupPersistentManager();
    StopTestObjectModel();
    ClearCurrentDirectory();
}

Object* SettingsFileTest::NewByClassId(int classId)
{
    Object* object = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
    if (object)
    {
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
    }
    return object;
}

void SettingsFileTest::WriteSettingsFile(const std::string& name, const std::vector<Object*>& objects)
{
    SerializedFileWriter writer;
    int32_t localId = 1;
    for (Object* object : objects)
        writer.AddObject(*object, localId++);
    ASSERT_TRUE(writer.WriteToFile(m_Data.Join(name), SerializedFileWriteOptions{}));
}

int32_t SettingsFileTest::InstanceIdOf(const std::string& name, int32_t localId)
{
    return GetPersistentManager().InstanceIDFromPathAndLocalID(name, localId);
}

Object* SettingsFileTest::Load(const std::string& name, int32_t localId)
{
    return ResolveInstanceId(InstanceIdOf(name, localId));
}

InspectOutput RunInspectJson(const std::string& path, const ScratchFolder& folder)
{
    const std::string errPath = folder.Join("inspect-stderr.txt");
    // The pipe carries standard output alone, so the error text goes to a file. The quotes keep
    // paths with spaces in one piece.
    const std::string command = std::string(VORNA_INSPECT_PATH) + " --json '" + path + "' 2>'" + errPath + "'";
    InspectOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    // Waits for the command to end, so the error file is complete when it is read below.
    const int status = pclose(pipe);
    // An end other than a normal exit gives -1, the same as a pipe that couldn't be opened.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return result;
}
