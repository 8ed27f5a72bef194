#include "Tools/Inspect/InspectScripting.h"

#include <filesystem>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Tools/Serialize/LogReportScope.h"

namespace
{
MonoManager* s_Manager = nullptr;

/// The manager's script list is not followed: the inspected file's own
/// scripts are what its behaviours name.
class UnfollowedReferences : public PersistentReferenceConverter
{
public:
    SerializedReference InstanceIdToSerialized(int32_t) override { return {}; }
    int32_t SerializedToInstanceId(SerializedReference) override { return 0; }
};
}  // namespace

bool StartInspectorScripting(const std::string& filePath)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::absolute(fs::path(filePath), error).parent_path();
    if (error)
        return false;
    const fs::path managed = folder / "Managed";
    const fs::path mainData = folder / "mainData";
    if (!fs::is_directory(managed, error) || !fs::is_regular_file(mainData, error))
        return false;
    // The scripting manager is a global manager: printing mainData makes a
    // second one, which would take the hosted one's place.
    if (fs::equivalent(fs::path(filePath), mainData, error))
        return false;

    std::vector<std::string> reports;
    LogReportScope scope(reports);
    SerializedFile file;
    UnfollowedReferences converter;
    file.SetReferenceConverter(&converter);
    const ResourceImage* noImages[kResourceImageCount] = {};
    if (!file.InitializeRead(mainData.string(), noImages, FileCacherRead::kSerializedFileBlockSize, 64, 0))
        return false;
    int32_t managerLocalId = 0;
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
        if (!entry.destroyed && entry.classId == MonoManager::kClassId)
        {
            managerLocalId = entry.localId;
            break;
        }
    if (managerLocalId == 0)
        return false;

    if (!StartManagedRuntime({managed.string()}, managed.string()))
        return false;
    // The manager finds its assemblies below the current directory.
    SetCurrentDirectory(folder.string());
    Object* object = nullptr;
    file.ReadObject(managerLocalId, 0, kCreateObjectDefault, true, nullptr, object);
    s_Manager = dynamic_cast<MonoManager*>(object);
    if (!s_Manager)
    {
        if (object)
            DestroySingleObject(object);
        ShutdownManagedRuntime();
        return false;
    }
    s_Manager->FinishLoad(kFinishLoadLoaded);
    return true;
}

void StopInspectorScripting()
{
    if (s_Manager)
        DestroySingleObject(s_Manager);
    s_Manager = nullptr;
    ShutdownManagedRuntime();
}
