// The VornaTests.Host internal calls: frames, the clock, the captured log
// and the objects the managed tests need made or looked at from the
// engine's side.
#include "Tests/Managed/Host/ManagedTestHost.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Bindings/AssetBundleRequestRecord.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/IMGUI/ScriptBindings/GUIStyleRecords.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Bindings/ScriptRandom.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Player/AsyncOperation.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"

namespace managed_tests
{
namespace
{
// Borrowed from whoever calls SetHostClock. While it is null, no frames run and refreshes are not
// advanced.
HostVirtualClock* s_Clock = nullptr;

// Holds copies of the strings, so an entry stays readable after the logger's own buffers are gone.
struct LogEntry
{
    std::string text;
    int mode = 0;
    int context = 0;
    std::string file;  // the source position the entry names
    int line = 0;
};
std::vector<LogEntry> s_Log;
// Render threads add script exceptions while the main thread logs.
std::mutex s_ExceptionLogMutex;
// Kept apart from s_Log because BeginTest and EndTest clear that one.
std::vector<LogEntry> s_StartupLog;
// Sorted by LiveIds, and it must stay so: EndTest looks ids up in it by binary search.
std::vector<int32_t> s_IdsBeforeTest;

// The records of the bundle requests the tests made; they live as long as
// the process, so a handle never outlives its record.
std::deque<AssetBundleCreateRequestRecord> s_BundleRequests;

// Atomic because the last reference to an operation can be dropped on any thread, which is just
// what the second counter measures.
std::atomic<int32_t> s_OperationsDestroyed{0};
std::atomic<int32_t> s_OperationsDestroyedOffMainThread{0};

/// An operation a test finishes by hand; it counts its destructions.
class HostOperation : public AsyncOperation
{
public:
    bool IsDone() override { return done.load(); }
    float GetProgress() override { return done.load() ? 1.0f : 0.0f; }
    std::atomic<bool> done{false};

protected:
    // Being protected, it cannot be reached by a plain delete from outside the class; an operation
    // goes when its references are released. The thread checked is the one that runs this
    // destructor.
    ~HostOperation() override
    {
        ++s_OperationsDestroyed;
        if (!CurrentThreadIsMainThread())
            ++s_OperationsDestroyedOffMainThread;
    }
};

// The message and the other reference parameters could be changed here, but the hook only copies
// them, so the log goes on unaltered.
void RecordLogEntry(std::string& message, std::string&, std::string&, int&, std::string& file, int& line, int mode,
                    int context)
{
    std::lock_guard<std::mutex> lock(s_ExceptionLogMutex);
    s_Log.push_back({message, mode, context, file, line});
}

// Script exceptions the engine logs (a throwing audio reader ...) reach the
// log without the rewrite hook: they are recorded here, then written as ever.
void RecordScriptingException(const char* message, const char* strippedStackTrace, const char* stackTrace,
                              int errorNumber, const char* file, int line, int mode, int context, int identifier)
{
    {
        // The inner scope gives up the mutex before the message is written on. The mutex is not
        // recursive, so holding it across that call would deadlock if the write came back to a
        // recorder on this thread.
        std::lock_guard<std::mutex> lock(s_ExceptionLogMutex);
        // Building a std::string from a null pointer is undefined, so absent text and file become
        // empty strings.
        s_Log.push_back({message ? message : "", mode, context, file ? file : "", line});
    }
    WriteLogMessage(message, strippedStackTrace, stackTrace, errorNumber, file, line, mode, context, identifier);
}

MonoClass* ClassOfType(MonoObject* type)
{
    if (!type)
        return nullptr;
    // Goes from the managed Type object to its runtime type and then to the class. The cast is
    // unchecked, so callers must pass a System.Type.
    return mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type)));
}

template <class T>
T* Resolve(MonoObject* wrapper)
{
    // Resolves to the base class first and then checks the real type, so a wrapper around some
    // other kind of object gives null rather than a wrong pointer.
    return dynamic_cast<T*>(ScriptingObjectToObject<Object>(wrapper));
}

std::vector<int32_t> LiveIds()
{
    std::vector<int32_t> ids;
    if (const InstanceIdMap* map = GetInstanceIdMap())
        map->ForEach([&](int32_t id, Object*) { ids.push_back(id); });
    // The map promises no order here, and the binary search in EndTest needs one.
    std::sort(ids.begin(), ids.end());
    return ids;
}

const LogEntry* LogAt(int32_t index)
{
    // The pointer leads into the vector, so it holds only until the next entry is added or the log
    // is cleared; the callers read it at once.
    return index >= 0 && size_t(index) < s_Log.size() ? &s_Log[size_t(index)] : nullptr;
}

// --- The calls ---

MonoObject* NewOperation(uint8_t done)
{
    // The managed handle takes over the creator's reference.
    auto* operation = new HostOperation;
    operation->done = done != 0;
    MonoClass* klass = mono_class_from_name(GetMonoManager()->GetScriptImages()[0], "VornaEngine", "AsyncOperation");
    // This allocates the managed object without running its constructor, so the record field is
    // filled in by hand.
    MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
    *NativeRecordField(wrapper) = operation;
    return wrapper;
}

void FinishOperation(MonoObject* wrapper)
{
    // The cast is unchecked: only wrappers made by NewOperation may come here, since other
    // operations have no such flag.
    auto* operation = static_cast<HostOperation*>(*NativeRecordField(wrapper));
    // Set before the coroutine is invoked, so that whatever resumes already finds the operation
    // done.
    operation->done = true;
    operation->InvokeCoroutine();
}

int32_t OperationRetainCount(MonoObject* wrapper)
{
    auto* operation = static_cast<AsyncOperation*>(*NativeRecordField(wrapper));
    return operation ? operation->GetRetainCount() : 0;
}

void StorePreference(MonoString* key, MonoString* text, double real, uint8_t asText)
{
    char* keyText = mono_string_to_utf8(key);
    char* valueText = text ? mono_string_to_utf8(text) : nullptr;
    // The flag picks the kind that is stored. A null text is stored as an empty string, and the
    // number is ignored when text is asked for.
    HostUserDefaults::Standard().Set(keyText, asText ? HostValue::String(valueText ? valueText : "")
                                                     : HostValue::Real(real, 'f'));
    // mono_string_to_utf8 hands its buffer to the caller, so both are freed here; mono_free
    // accepts the null left by an absent text.
    mono_free(valueText);
    mono_free(keyText);
}

MonoObject* NewBundleRequest()
{
    MonoClass* klass =
        mono_class_from_name(GetMonoManager()->GetScriptImages()[0], "VornaEngine", "AssetBundleCreateRequest");
    // The wrapper will hold a raw pointer into s_BundleRequests. Adding at the end of a deque
    // leaves existing elements where they are, whereas a vector could move them and leave older
    // wrappers dangling.
    MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
    *NativeRecordField(wrapper) = &s_BundleRequests.emplace_back();
    return wrapper;
}

uint8_t BundleRequestChecksCompatibility(MonoObject* wrapper)
{
    return static_cast<AssetBundleCreateRequestRecord*>(*NativeRecordField(wrapper))->checkCompatibility;
}

void ScreenManagerSize(int32_t* width, int32_t* height)
{
    // Without a screen manager both sizes are -1, which cannot be mistaken for a real size.
    const ScreenManager* screen = GetScreenManager();
    *width = screen ? screen->GetWidth() : -1;
    *height = screen ? screen->GetHeight() : -1;
}

int32_t RectOffsetRecordsAlive()
{
    return GetOwnedScriptRectOffsetCount();
}

int32_t OperationsDestroyed()
{
    return s_OperationsDestroyed.load();
}

int32_t OperationsDestroyedOffMainThread()
{
    return s_OperationsDestroyedOffMainThread.load();
}


void RunFrames(int32_t count)
{
    // The clock is part of the loop condition, so without one the call returns at once. A count of
    // zero or less runs nothing.
    for (int32_t i = 0; i < count && s_Clock; ++i)
        RunFrame();
}

void AdvanceRefreshes(int32_t refreshes)
{
    // Moves time on without running a frame, so the next frame sees a longer step. The check also
    // keeps a negative count from wrapping to a huge unsigned one.
    if (s_Clock && refreshes > 0)
        s_Clock->AdvanceRefreshes(uint64_t(refreshes));
}

void SeedRandom(int32_t seed)
{
    // Negative seeds wrap to unsigned: -1 becomes 4294967295.
    GetScriptRandomState() = MakeScriptRandomState(uint32_t(seed));
}

void FinishLevelLoads()
{
    // The loading thread works in real time while frames go by the virtual
    // clock, so a test that counted frames would race it.
    GetPreloadManager().WaitForAllOperations();
}

int32_t LogCount()
{
    return int32_t(s_Log.size());
}

MonoString* LogText(int32_t index)
{
    const LogEntry* entry = LogAt(index);
    // An index outside the log gives null, which a test can tell from an entry with empty text.
    return entry ? mono_string_new(mono_domain_get(), entry->text.c_str()) : nullptr;
}

int32_t LogMode(int32_t index)
{
    const LogEntry* entry = LogAt(index);
    // A missing entry gives 0, the same as an entry whose mode is 0, so check the index against
    // LogCount first.
    return entry ? entry->mode : 0;
}

MonoString* LogFile(int32_t index)
{
    const LogEntry* entry = LogAt(index);
    return entry ? mono_string_new(mono_domain_get(), entry->file.c_str()) : nullptr;
}

int32_t LogLine(int32_t index)
{
    const LogEntry* entry = LogAt(index);
    return entry ? entry->line : 0;
}

int32_t LogContext(int32_t index)
{
    const LogEntry* entry = LogAt(index);
    return entry ? entry->context : 0;
}

void ClearLog()
{
    s_Log.clear();
}

int32_t StartupLogCount()
{
    return int32_t(s_StartupLog.size());
}

MonoString* StartupLogText(int32_t index)
{
    return index >= 0 && size_t(index) < s_StartupLog.size()
               ? mono_string_new(mono_domain_get(), s_StartupLog[size_t(index)].text.c_str())
               : nullptr;
}

MonoObject* MakeWrapper(MonoObject* type, int32_t instanceId)
{
    MonoClass* klass = ClassOfType(type);
    if (!klass)
        return nullptr;
    MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
    // Only the id is stored. Nothing checks that an object with that id exists, so a test can also
    // make a wrapper for an object that is gone.
    ScriptingObjectSetInstanceId(wrapper, instanceId);
    return wrapper;
}

uint8_t IsAlive(int32_t instanceId)
{
    return FindLoadedObject(instanceId) != nullptr;
}

MonoObject* NewGameObject(MonoString* name)
{
    char* text = name ? mono_string_to_utf8(name) : nullptr;
    Vorna::GameObject* gameObject = CreateGameObject(text ? text : "", "Transform", nullptr);
    mono_free(text);
    return ObjectToScriptingObject(gameObject);
}

MonoScript* ScriptOfClass(MonoClass* klass)
{
    MonoManager* manager = GetMonoManager();
    if (!klass || !manager)
        return nullptr;
    // An existing script for the class is reused, so adding or registering the same type again
    // does not create a second one.
    if (MonoScript* script = manager->FindRuntimeScriptByClass(klass))
        return script;
    return CreateRuntimeScript(klass);
}

MonoObject* AddScript(MonoObject* gameObjectWrapper, MonoObject* type)
{
    auto* gameObject = Resolve<Vorna::GameObject>(gameObjectWrapper);
    MonoScript* script = ScriptOfClass(ClassOfType(type));
    if (!gameObject || !script)
        return nullptr;
    std::string error;
    auto* behaviour =
        dynamic_cast<MonoBehaviour*>(AddComponentToGameObject(*gameObject, MonoBehaviour::kClassId, script, &error));
    // The reason is printed because the managed caller sees only a null result.
    if (!error.empty())
        std::printf("AddScript: %s\n", error.c_str());
    return behaviour ? behaviour->GetInstance() : nullptr;
}

void RegisterScript(MonoObject* type)
{
    // The returned script is dropped; the call is made so that one exists for the class.
    ScriptOfClass(ClassOfType(type));
}

MonoObject* NewAsset(MonoString* name)
{
    auto* asset = static_cast<TextAsset*>(CreateObjectFromCode(TextAsset::kClassId, 0, kMemBaseObject, 0));
    if (!asset)
        return nullptr;
    char* text = name ? mono_string_to_utf8(name) : nullptr;
    asset->SetName(text ? text : "");
    mono_free(text);
    // Makes the object count as an asset rather than something made in the scene. EndTest clears
    // the flag again before it destroys the object.
    asset->SetPersistentFlag(true);
    return ObjectToScriptingObject(asset);
}

void SetParent(MonoObject* child, MonoObject* parent)
{
    auto* childObject = Resolve<Vorna::GameObject>(child);
    auto* parentObject = Resolve<Vorna::GameObject>(parent);
    // A null parent, or one that does not resolve, moves the child to the root.
    if (childObject && childObject->GetTransform())
        childObject->GetTransform()->SetParent(parentObject ? parentObject->GetTransform() : nullptr);
}

void SetWorldPose(MonoObject* target, Vector3f* position, Quaternionf* rotation)
{
    auto* gameObject = Resolve<Vorna::GameObject>(target);
    if (gameObject && gameObject->GetTransform())
        gameObject->GetTransform()->SetPositionAndRotation(*position, *rotation);
}

void GetWorldPose(MonoObject* target, Vector3f* position, Quaternionf* rotation)
{
    *position = Vector3f(0.0f, 0.0f, 0.0f);
    *rotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    // The zero position and identity rotation written above remain the answer when the target does
    // not resolve or has no transform.
    auto* gameObject = Resolve<Vorna::GameObject>(target);
    if (gameObject && gameObject->GetTransform())
        gameObject->GetTransform()->GetPositionAndRotation(*position, *rotation);
}

void SetTrigger(MonoObject* target, uint8_t trigger)
{
    // Expects the collider's own wrapper; a game object's wrapper fails the cast and nothing
    // happens.
    if (auto* collider = Resolve<Collider>(target))
        collider->SetIsTrigger(trigger != 0);
}

void SetTagNumber(MonoObject* target, int32_t tag)
{
    // Only the low 16 bits are kept, so 65537 sets tag 1.
    if (auto* gameObject = Resolve<Vorna::GameObject>(target))
        gameObject->SetTag(uint16_t(tag));
}

int32_t GetHideFlags(MonoObject* target)
{
    Object* object = ScriptingObjectToObject<Object>(target);
    return object ? object->GetHideFlags() : -1;
}

void Print(MonoString* line)
{
    char* text = line ? mono_string_to_utf8(line) : nullptr;
    std::printf("%s\n", text ? text : "");
    // Flushed line by line so that the output is already out if the process dies later in the
    // test.
    std::fflush(stdout);
    mono_free(text);
}

void BeginTest()
{
    // Whatever is alive now is taken to belong to the host. EndTest destroys only objects whose
    // ids are not in this list, so the two calls must come in pairs.
    s_IdsBeforeTest = LiveIds();
    s_Log.clear();
}

void EndTest()
{
    // Game objects first, through the engine's own destruction, so that
    // their behaviours get their last calls; then whatever else is left.
    auto isNew = [](int32_t id) { return !std::binary_search(s_IdsBeforeTest.begin(), s_IdsBeforeTest.end(), id); };
    // LiveIds returns a copy, so destroying objects does not disturb the loop. Each id is looked
    // up again because an earlier step may have removed its object. Game objects with a parent are
    // passed over, leaving them to go with their root.
    for (int32_t id : LiveIds())
        if (isNew(id))
            if (auto* gameObject = dynamic_cast<Vorna::GameObject*>(FindLoadedObject(id)))
                if (!gameObject->GetTransform() || !gameObject->GetTransform()->GetParent())
                    DestroyObjectHighLevel(gameObject);
    // The list is taken afresh, since the first pass removed objects and their last calls may have
    // made new ones.
    for (int32_t id : LiveIds())
        if (isNew(id))
            if (Object* object = FindLoadedObject(id))
            {
                // Undoes the mark set by NewAsset, so that assets made by the test are destroyed
                // like the rest.
                object->SetPersistentFlag(false);
                DestroySingleObject(object);
            }
    ResetTestInput();
    s_Log.clear();
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.Host::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void SetHostClock(HostVirtualClock* clock)
{
    // The pointer is not owned: the clock must outlive its use here, or be replaced by null first.
    s_Clock = clock;
}

void RunFrame()
{
    if (!s_Clock)
        return;
    // As the frame driver does: the tick's input, its processing, then the
    // frame.
    s_Clock->AdvanceRefreshes(1);
    // Read after the advance, so input is played at the new frame's time. Nanoseconds become
    // seconds: 500000000 gives 0.5.
    PlayScriptedInputFrame(double(s_Clock->NowNanoseconds()) * 1e-9);
    VornaInputProcess();
    VornaPlayerLoop();
}

void StartLogCapture()
{
    // Ordinary messages and script exceptions take separate ways to the log, so each needs its own
    // recorder; both append to s_Log.
    SetLogRewriteHook(&RecordLogEntry);
    SetScriptingExceptionLogWriterForTesting(&RecordScriptingException);
}

void KeepStartupLog()
{
    // Moving avoids copying the entries, but leaves s_Log in an unspecified state, hence the
    // explicit clear after it.
    s_StartupLog = std::move(s_Log);
    s_Log.clear();
}

void RegisterHostCalls()
{
    // Each name is joined to the VornaTests.Host class, so a managed method there must have the
    // same name and a matching signature.
    Add("RunFrames", &RunFrames);
    Add("AdvanceRefreshes", &AdvanceRefreshes);
    Add("SeedRandom", &SeedRandom);
    Add("FinishLevelLoads", &FinishLevelLoads);
    Add("LogCount", &LogCount);
    Add("LogText", &LogText);
    Add("LogMode", &LogMode);
    Add("LogContext", &LogContext);
    Add("LogFile", &LogFile);
    Add("LogLine", &LogLine);
    Add("ClearLog", &ClearLog);
    Add("StartupLogCount", &StartupLogCount);
    Add("StartupLogText", &StartupLogText);
    Add("MakeWrapper", &MakeWrapper);
    Add("IsAlive", &IsAlive);
    Add("NewGameObject", &NewGameObject);
    Add("AddScript", &AddScript);
    Add("RegisterScript", &RegisterScript);
    Add("NewAsset", &NewAsset);
    Add("SetParent", &SetParent);
    Add("SetWorldPose", &SetWorldPose);
    Add("SetTrigger", &SetTrigger);
    Add("GetWorldPose", &GetWorldPose);
    Add("SetTagNumber", &SetTagNumber);
    Add("GetHideFlags", &GetHideFlags);
    Add("Print", &Print);
    Add("StorePreference", &StorePreference);
    Add("ScreenManagerSize", &ScreenManagerSize);
    Add("NewBundleRequest", &NewBundleRequest);
    Add("BundleRequestChecksCompatibility", &BundleRequestChecksCompatibility);
    Add("NewOperation", &NewOperation);
    Add("FinishOperation", &FinishOperation);
    Add("OperationRetainCount", &OperationRetainCount);
    Add("OperationsDestroyed", &OperationsDestroyed);
    Add("OperationsDestroyedOffMainThread", &OperationsDestroyedOffMainThread);
    Add("RectOffsetRecordsAlive", &RectOffsetRecordsAlive);
    Add("BeginTest", &BeginTest);
    Add("EndTest", &EndTest);
    // The other groups of host calls are registered from here too, so a program needs only this
    // one call for them.
    RegisterInputHostCalls();
    RegisterRunHostCalls();
    RegisterFontHostCalls();
    RegisterTextureHostCalls();
    RegisterWaterHostCalls();
    RegisterGUIHostCalls();
    RegisterPixelHostCalls();
    RegisterRenderHostCalls();
    InstallTestInput();
    // The runtime's start may have replaced the hook.
    StartLogCapture();
}
}  // namespace managed_tests
