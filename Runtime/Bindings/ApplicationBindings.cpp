// The handlers of VornaEngine.Application: quitting, levels, settings,
// folders, versions, screenshots, authorization and the script log callback.
#include "Runtime/Bindings/ApplicationBindings.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/AsyncOperation.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Player/UserAuthorizationManager.h"

namespace
{
constexpr int32_t kPlatformCode = 8;

ScriptURLOpener s_URLOpener = nullptr;

// Set while this thread runs the scripts' callback: what the callback logs
// itself is not handed back to it.
thread_local bool t_InsideScriptLogCallback = false;

/// A new managed AsyncOperation (no constructor runs) that takes over the
/// caller's reference; null, releasing it, when the class is missing.
MonoObject* WrapOperation(AsyncOperation* operation)
{
    // Lets callers pass on the result of a request directly, without a null test of their own.
    if (!operation)
        return nullptr;
    ScriptingManager* manager = GetScriptingManager();
    MonoObject* wrapper =
        manager ? ScriptingNewObjectOrNull(manager->GetCommonClasses().asyncOperation) : nullptr;
    if (!wrapper)
    {
        // The caller has already given its reference away, so nobody else would release it if no
        // wrapper can hold it.
        operation->Release();
        return nullptr;
    }
    *NativeRecordField(wrapper) = operation;
    // The wrapper's native field now owns the reference, which is why this path does not release
    // it.
    return wrapper;
}
}  // namespace

void InstallScriptURLOpener(ScriptURLOpener opener)
{
    // Replaces any earlier opener; passing null makes Application_OpenURL do nothing again.
    s_URLOpener = opener;
}

void ScriptLogCallback(const char* message, const char* stackTrace, LogType type)
{
    ScriptingManager* manager = GetScriptingManager();
    // The flag belongs to one thread, so a message that another thread logs while the callback
    // runs is still delivered.
    if (!manager || t_InsideScriptLogCallback)
        return;
    ScriptingMethod* method = manager->GetCommonClasses().callLogCallback;
    if (!method)
        return;
    // A thread that gets no slot of the attach table must not enter the
    // runtime; its message reaches the console only.
    ScriptingThreadAttachScope attach;
    if (!attach.IsAttached())
        return;
    // Set only after the last early return. A return between here and the reset would leave the
    // flag on and silence the callback on this thread for good.
    t_InsideScriptLogCallback = true;
    ScriptingInvocation invocation(method);
    invocation.arguments.AddString(message ? message : "");
    invocation.arguments.AddString(stackTrace ? stackTrace : "");
    invocation.arguments.AddInt(int32_t(type));
    invocation.Invoke();
    t_InsideScriptLogCallback = false;
}

// --- Quitting ---

void Application_Quit()
{
    // Only records the request and returns, so the calling script goes on running. Without an
    // input manager the call has no effect.
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(true);
}

void Application_CancelQuit()
{
    // Withdraws a request by clearing the same flag that Application_Quit sets.
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(false);
}

// --- Levels ---

int32_t Application_get_loadedLevel()
{
    return GetLoadedLevel();
}

MonoString* Application_get_loadedLevelName()
{
    return CreateScriptingString(GetLoadedLevelName());
}

MonoObject* Application_LoadLevelAsync(MonoString* monoLevelName, int32_t index, ScriptingBool additive,
                                       ScriptingBool mustCompleteNextFrame)
{
    const std::string levelName = ScriptingStringToStdString(monoLevelName);
    LevelPaths paths;
    // A level that cannot be resolved gives the script a null operation, not an exception.
    if (!GetLevelAndAssetPath(levelName, index, paths))
        return nullptr;
    // Takes the index that the lookup stored in paths, not the index argument, so paths and index
    // describe the same level.
    PreloadLevelOperation* operation = CreateLevelLoadOperation(
        paths.levelPath, paths.sharedAssetsPath, paths.levelIndex,
        ScriptingBoolToBool(additive) ? kLoadLevelAdditive : kLoadLevelSingle, ScriptingBoolToBool(mustCompleteNextFrame));
    return WrapOperation(operation);
}

ScriptingBool Application_get_isLoadingLevel()
{
    return BoolToScriptingBool(IsLoadingLevel());
}

int32_t Application_get_levelCount()
{
    return GetLevelCount();
}

float Application_GetStreamProgressForLevelByName(MonoString*)
{
    // Reports complete for any name, even one that belongs to no level; the variant by index does
    // check its argument.
    return 1.0f;
}

float Application_GetStreamProgressForLevel(int32_t levelIndex)
{
    // With three levels, index 2 gives 1.0, while 3 and -1 give 0.0.
    return levelIndex >= 0 && levelIndex < GetLevelCount() ? 1.0f : 0.0f;
}

int32_t Application_get_streamedBytes()
{
    return 0;
}

ScriptingBool Application_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
    const std::string name = ScriptingStringToStdString(levelName);
    const BuildSettings* settings = GetBuildSettings();
    // The build's own levels come first. Asset bundles are asked only when the name is not among
    // them or there are no build settings.
    if (settings && settings->FindLevelIndex(name) != -1)
        return BoolToScriptingBool(true);
    return BoolToScriptingBool(CanLoadLevelFromAssetBundle(name));
}

ScriptingBool Application_CanStreamedLevelBeLoaded(int32_t levelIndex)
{
    // Tests the build's level range alone: with three levels, 0 to 2 pass. Asset bundles are
    // consulted only by the variant that takes a name.
    return BoolToScriptingBool(levelIndex >= 0 && levelIndex < GetLevelCount());
}

// --- Platform facts ---

ScriptingBool Application_get_isPlaying()
{
    return BoolToScriptingBool(IsPlayModeActive());
}

ScriptingBool Application_get_isEditor()
{
    return BoolToScriptingBool(false);
}

ScriptingBool Application_get_isWebPlayer()
{
    return BoolToScriptingBool(false);
}

int32_t Application_get_platform()
{
    return kPlatformCode;
}

void Application_CaptureScreenshot(MonoString* filename, int32_t superSize)
{
    // The queue joins the name below the documents folder (refusing names
    // that would leave it) and clamps the super-size.
    QueueScreenshot(ScriptingStringToStdString(filename), superSize);
}

ScriptingBool Application_get_runInBackground()
{
    return BoolToScriptingBool(GetRunInBackground());
}

void Application_set_runInBackground(ScriptingBool value)
{
    SetRunInBackground(ScriptingBoolToBool(value));
}

void Application_DontDestroyOnLoad(MonoObject* target)
{
    // A null wrapper, or one whose object is gone, is ignored without an exception, because this
    // conversion returns null where ScriptingObjectToReference would raise.
    if (Object* object = ScriptingObjectToObject<Object>(target))
        DontDestroyOnLoad(object);
}

// --- Folders ---

MonoString* Application_get_dataPath()
{
    return CreateScriptingString(GetDataFolder());
}

MonoString* Application_get_streamingAssetsPath()
{
    return CreateScriptingString(GetStreamingAssetsFolder());
}

MonoString* Application_get_persistentDataPath()
{
    return CreateScriptingString(GetPersistentDataFolder());
}

MonoString* Application_get_temporaryCachePath()
{
    return CreateScriptingString(GetTemporaryCacheFolder());
}

MonoString* Application_get_srcValue()
{
    const PlayerSettings* settings = GetPlayerSettings();
    // Without player settings the script receives an empty string rather than null.
    return CreateScriptingString(settings ? settings->srcValue : std::string());
}

MonoString* Application_get_absoluteURL()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return CreateScriptingString(settings ? settings->absoluteURL : std::string());
}

// --- Versions and texts ---

void Application_Internal_ExternalCall(MonoString* script)
{
    // The script's text is an argument of the format, never the format.
    const std::string text = FormatLogText(kExternalCallFormat, ScriptingStringToStdString(script).c_str());
    // The formatted script text is only logged; nothing here runs it.
    ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeLog);
}

MonoString* Application_get_vornaVersion()
{
    return CreateScriptingString(kVornaVersion);
}

int32_t Application_GetBuildVornaVersion()
{
    const BuildSettings* settings = GetBuildSettings();
    // Zero stands for missing build settings.
    return settings ? settings->GetPackedVersion() : 0;
}

int32_t Application_GetNumericVornaVersion(MonoString* version)
{
    return int32_t(ParseVersionNumber(ScriptingStringToStdString(version).c_str()));
}

ScriptingBool Application_get_webSecurityEnabled()
{
    return BoolToScriptingBool(false);
}

MonoString* Application_get_webSecurityHostUrl()
{
    return CreateScriptingString("");
}

void Application_OpenURL(MonoString* url)
{
    // The opener's answer is dropped, so a script cannot tell a refused URL from an opened one.
    if (s_URLOpener)
        s_URLOpener(ScriptingStringToStdString(url));
}

void Application_CommitSuicide(int32_t mode)
{
    // Modes 0 and 2 end the process, mode 1 logs a message, and any other value does nothing.
    switch (mode)
    {
    case 0:
        // Printed before the signal, since no code after it is expected to run.
        PrintConsole("%s", kCommitSuicideNullPointer);
        // A segmentation fault on purpose rather than through a null
        // pointer: the runtime's and the sanitizers' handlers step aside so
        // that the process ends by the signal itself.
        std::signal(SIGSEGV, SIG_DFL);
        // The default action has to be restored first, or an installed handler would receive this
        // signal instead.
        std::raise(SIGSEGV);
        // Reached only if the signal did not end the process, for example because this thread
        // blocks it. 139 is 128 plus 11, the status a shell reports for a death by SIGSEGV; _exit
        // skips exit handlers and static destructors.
        _exit(139);
    case 1:
        ReportLogMessage(kCommitSuicideFatalError, 0, "", __LINE__, kLogModeOutOfMemory);
        break;
    case 2:
        // Raises SIGABRT. Its handlers are not put aside as those of SIGSEGV are above, so an
        // installed one still runs.
        std::abort();
    default:
        break;
    }
}

// --- Frame rate, language, loading and reachability ---

int32_t Application_get_targetFrameRate()
{
    return GetTargetFrameRate();
}

void Application_set_targetFrameRate(int32_t value)
{
    SetTargetFrameRate(value);
}

int32_t Application_get_systemLanguage()
{
    return GetSystemLanguage();
}

void Application_SetLogCallbackDefined(ScriptingBool defined, ScriptingBool threaded)
{
    // When the scripts define no callback, null is installed in place of ScriptLogCallback, so
    // their messages no longer enter the managed runtime.
    SetLogCallback(ScriptingBoolToBool(defined) ? &ScriptLogCallback : nullptr, ScriptingBoolToBool(threaded));
}

int32_t Application_get_backgroundLoadingPriority()
{
    return GetPreloadManager().GetThreadPriority();
}

void Application_set_backgroundLoadingPriority(int32_t value)
{
    GetPreloadManager().SetThreadPriority(value);
}

int32_t Application_get_internetReachability()
{
    return GetInternetReachability();
}

// --- User authorization ---

MonoObject* Application_RequestUserAuthorization(int32_t mode)
{
    // WrapOperation takes over the returned reference, and a null operation reaches the script as
    // null.
    return WrapOperation(GetUserAuthorizationManager().RequestUserAuthorization(mode));
}

ScriptingBool Application_HasUserAuthorization(int32_t mode)
{
    return BoolToScriptingBool(GetUserAuthorizationManager().HasUserAuthorization(mode));
}

void Application_ReplyToUserAuthorizationRequest(ScriptingBool reply, ScriptingBool)
{
    GetUserAuthorizationManager().ReplyToUserAuthorizationRequest(ScriptingBoolToBool(reply));
}

int32_t Application_GetUserAuthorizationRequestMode_Internal()
{
    return GetUserAuthorizationManager().GetAuthorizationRequestMode();
}
