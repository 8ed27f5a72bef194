/*
 * Starts a managed runtime over the data folder around an inspected file, loads the scripting
 * manager and the scripts out of that folder's mainData, and takes it all down again. The start
 * checks the disk and mainData's object table first, then brings the runtime up, and reads objects
 * only after that; when it gives up, no runtime is left running. The live objects sit in
 * file-level state, which the stop function empties.
 */
#include "Tools/Inspect/InspectScripting.h"

#include <filesystem>
#include <vector>

#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/Camera/ScriptBindings/CameraInternalCalls.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Tools/Serialize/LogReportScope.h"

namespace
{
MonoManager* s_Manager = nullptr;
std::vector<Object*> s_Scripts;
std::vector<InspectOptions::LiveForeignObject> s_ScriptIds;

/// The manager's script list is not followed: mainData's scripts are read
/// one by one, and the inspected file's own ones by the inspector.
class UnfollowedReferences : public PersistentReferenceConverter
{
public:
    SerializedReference InstanceIdToSerialized(int32_t) override { return {}; }
    // Every reference inside mainData becomes instance id 0, so reading an object from it gives
    // out no ids for its neighbours.
    int32_t SerializedToInstanceId(SerializedReference) override { return 0; }
};
}  // namespace

InspectorScripting StartInspectorScripting(const std::string& filePath)
{
    constexpr InspectorScripting kNone = InspectorScripting::None;
    namespace fs = std::filesystem;
    std::error_code error;
    // Made absolute because a bare name such as "level0" has an empty parent path. It also keeps
    // the paths built from it valid once the current directory changes below.
    const fs::path folder = fs::absolute(fs::path(filePath), error).parent_path();
    if (error)
        return kNone;
    const fs::path managed = folder / "Managed";
    const fs::path mainData = folder / "mainData";
    if (!fs::is_directory(managed, error) || !fs::is_regular_file(mainData, error))
        return kNone;
    // The scripting manager is a global manager: printing mainData reads
    // the file's own one, which then loads the assemblies itself.
    const bool ownManager = fs::equivalent(fs::path(filePath), mainData, error);

    std::vector<std::string> reports;
    LogReportScope scope(reports);
    SerializedFile file;
    UnfollowedReferences converter;
    file.SetReferenceConverter(&converter);
    const ResourceImage* noImages[kResourceImageCount] = {};
    if (!file.InitializeRead(mainData.string(), noImages, FileCacherRead::kSerializedFileBlockSize, 64, 0))
        return kNone;
    // 0 means that no manager was found; the first live entry of the class wins.
    int32_t managerLocalId = 0;
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
        if (!entry.destroyed && entry.classId == MonoManager::kClassId)
        {
            managerLocalId = entry.localId;
            break;
        }
    if (managerLocalId == 0)
        return kNone;

    // A script's GUI style field is a native record the style's internal
    // calls make.
    AddCameraInternalCalls();
    AddIMGUIInternalCalls();
    InstallEngineInternalCalls();
    InstallGUIStyleScripting();
    if (!StartManagedRuntime({managed.string()}, managed.string()))
        return kNone;
    // The manager finds its assemblies below the current directory.
    SetCurrentDirectory(folder.string());
    // Nothing has been read into the file-level state yet, so a later stop only ends the runtime.
    if (ownManager)
        return InspectorScripting::FileOwnsManager;
    Object* object = nullptr;
    file.ReadObject(managerLocalId, 0, kCreateObjectDefault, true, nullptr, object);
    // The cast gives null both when the read made no object and when it made one of another type;
    // only the second leaves something to destroy.
    s_Manager = dynamic_cast<MonoManager*>(object);
    if (!s_Manager)
    {
        if (object)
            DestroySingleObject(object);
        ShutdownManagedRuntime();
        return kNone;
    }
    // This has to come before the script loop: it loads the assemblies, and the scripts finish
    // loading against them.
    s_Manager->FinishLoad(kFinishLoadLoaded);
    // The folder's scripts live in mainData; behaviours elsewhere name them.
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
    {
        if (entry.destroyed || entry.classId != MonoScript::kClassId)
            continue;
        Object* script = nullptr;
        file.ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, script);
        if (!script)
            continue;
        script->FinishLoad(kFinishLoadLoaded);
        s_Scripts.push_back(script);
        // The name is compared whole with an external's path name. If a level's external 1 is
        // "mainData" and this script has local id 7, the level's reference (1, 7) resolves to this
        // instance.
        s_ScriptIds.push_back({"mainData", entry.localId, script->GetInstanceId()});
    }
    return InspectorScripting::Hosted;
}

const std::vector<InspectOptions::LiveForeignObject>& GetInspectorMainDataScripts()
{
    return s_ScriptIds;
}

void StopInspectorScripting()
{
    // Objects go in the reverse order of their making, scripts before the manager, and the runtime
    // ends last.
    for (Object* script : s_Scripts)
        DestroySingleObject(script);
    s_Scripts.clear();
    s_ScriptIds.clear();
    if (s_Manager)
        DestroySingleObject(s_Manager);
    s_Manager = nullptr;
    ShutdownManagedRuntime();
}
