#include "Runtime/Mono/ManagedHeapLiveness.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>
#include <mono/metadata/profiler.h>
#include <mono/metadata/reflection.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptingBridge.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"

// Exported by the static runtime but not declared in its public headers: a
// vtable's static storage (null when the class has no static fields). It
// reads a pointer and runs nothing, unlike the runtime's static-field reads,
// which may run the type initializer first.
extern "C" void* mono_vtable_get_static_field_data(MonoVTable* vtable);

struct LivenessState
{
    uint32_t walker;  // a GC handle (not pinned) of the managed LivenessWalker
    LivenessCallback callback;
    void* userData;
};

namespace
{
// --- Classes with static storage ---

// The vtable-loaded event arrives on whichever thread made the vtable, under
// the runtime's own locks; it only appends here.
std::mutex s_VTablesMutex;
std::vector<MonoVTable*> s_VTables;
bool s_ListeningForVTables = false;
int s_ProfilerAnchor = 0;  // the profiler's identity; it has no state

void OnVTableLoaded(MonoProfiler*, MonoVTable* vtable)
{
    std::lock_guard<std::mutex> lock(s_VTablesMutex);
    s_VTables.push_back(vtable);
}

std::vector<MonoVTable*> LoadedVTables()
{
    std::lock_guard<std::mutex> lock(s_VTablesMutex);
    return s_VTables;
}

// --- Static fields that can hold references ---

struct StaticSlot
{
    uint32_t offset;        // in the class's static storage
    MonoClass* valueClass;  // a by-value struct, walked as a boxed copy; null for a reference
};

// Field lists per class, main thread only. A class's statics never change
// once it has a vtable.
std::unordered_map<MonoClass*, std::vector<StaticSlot>> s_StaticSlots;
std::unordered_map<MonoClass*, bool> s_StructHoldsReferences;

bool StructCanHoldReferences(MonoClass* klass);

/// A field of this type can hold a reference the walk must follow; for a
/// by-value struct, outValueClass receives its class. Strings hold none.
bool TypeCanHoldReferences(MonoType* type, MonoClass*& outValueClass)
{
    outValueClass = nullptr;
    if (mono_type_is_byref(type))
        return false;
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_CLASS:
    case MONO_TYPE_OBJECT:
    case MONO_TYPE_SZARRAY:
    case MONO_TYPE_ARRAY:
        return true;
    case MONO_TYPE_GENERICINST:
    case MONO_TYPE_VALUETYPE:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (!klass)
            return false;
        if (!mono_class_is_valuetype(klass))
            return true;
        if (mono_class_is_enum(klass) || !StructCanHoldReferences(klass))
            return false;
        outValueClass = klass;
        return true;
    }
    default:
        return false;
    }
}

bool StructCanHoldReferences(MonoClass* klass)
{
    auto found = s_StructHoldsReferences.find(klass);
    if (found != s_StructHoldsReferences.end())
        return found->second;
    // A struct cannot hold itself by value, so this ends with its nesting.
    bool holds = false;
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
    {
        if (mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC)
            continue;
        MonoClass* valueClass;
        if (TypeCanHoldReferences(mono_field_get_type(field), valueClass))
        {
            holds = true;
            break;
        }
    }
    s_StructHoldsReferences[klass] = holds;
    return holds;
}

MonoClass* CorlibAttribute(const char* name)
{
    return mono_class_from_name(mono_get_corlib(), "System", name);
}

/// Thread- and context-static fields live per thread and context, not in
/// the class's static storage.
bool IsSpecialStatic(MonoClass* klass, MonoClassField* field)
{
    static MonoClass* const threadStatic = CorlibAttribute("ThreadStaticAttribute");
    static MonoClass* const contextStatic = CorlibAttribute("ContextStaticAttribute");
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_field(klass, field);
    if (!attributes)
        return false;
    const bool special = (threadStatic && mono_custom_attrs_has_attr(attributes, threadStatic)) ||
                         (contextStatic && mono_custom_attrs_has_attr(attributes, contextStatic));
    mono_custom_attrs_free(attributes);
    return special;
}

const std::vector<StaticSlot>& StaticSlotsOf(MonoClass* klass)
{
    auto found = s_StaticSlots.find(klass);
    if (found != s_StaticSlots.end())
        return found->second;
    std::vector<StaticSlot> slots;
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
    {
        const uint32_t flags = mono_field_get_flags(field);
        if (!(flags & MONO_FIELD_ATTR_STATIC) || (flags & MONO_FIELD_ATTR_LITERAL))
            continue;
        MonoClass* valueClass;
        if (!TypeCanHoldReferences(mono_field_get_type(field), valueClass))
            continue;
        const int offset = mono_field_get_offset(field);
        if (offset < 0 || IsSpecialStatic(klass, field))
            continue;
        slots.push_back(StaticSlot{uint32_t(offset), valueClass});
    }
    return s_StaticSlots.emplace(klass, std::move(slots)).first->second;
}

// --- The managed walker ---

struct Walker
{
    MonoImage* image = nullptr;
    MonoClass* klass = nullptr;
    MonoMethod* create = nullptr;
    MonoMethod* addRoots = nullptr;
    MonoMethod* finishPass = nullptr;
    MonoMethod* fromRoot = nullptr;
};
Walker s_Walker;

/// The walker of the image, looked up once per image; null when it has none.
const Walker* WalkerOfImage(MonoImage* image)
{
    if (!image)
        return nullptr;
    if (image != s_Walker.image)
    {
        Walker walker;
        walker.image = image;
        walker.klass = mono_class_from_name(image, "VornaEngine", "LivenessWalker");
        if (walker.klass)
        {
            walker.create = mono_class_get_method_from_name(walker.klass, "Create", 3);
            walker.addRoots = mono_class_get_method_from_name(walker.klass, "AddRoots", 3);
            walker.finishPass = mono_class_get_method_from_name(walker.klass, "FinishPass", 1);
            walker.fromRoot = mono_class_get_method_from_name(walker.klass, "FromRoot", 2);
        }
        s_Walker = walker;
    }
    if (!s_Walker.create || !s_Walker.addRoots || !s_Walker.finishPass || !s_Walker.fromRoot)
        return nullptr;
    return &s_Walker;
}

/// The walker of the filter's assembly (the engine assembly, whose
/// VornaEngine.Object filters in practice), else that of the scripting
/// manager's engine assembly.
const Walker* FindWalker(MonoClass* filter)
{
    if (const Walker* walker = WalkerOfImage(filter ? mono_class_get_image(filter) : nullptr))
        return walker;
    ScriptingManager* manager = GetScriptingManager();
    MonoClass* engineObject = manager ? manager->GetCommonClasses().engineObject : nullptr;
    return WalkerOfImage(engineObject ? mono_class_get_image(engineObject) : nullptr);
}

MonoObject* WalkerOf(LivenessState* state)
{
    return state ? mono_gchandle_get_target(state->walker) : nullptr;
}

// The walker's report call. The batch is the walker's own array: pinned
// here, so that the callback can read its elements in place.
void ReportLive(void* statePointer, MonoArray* batch, int32_t count)
{
    auto* state = static_cast<LivenessState*>(statePointer);
    if (!state || !batch || count <= 0)
        return;
    count = int32_t(std::min<uintptr_t>(uintptr_t(count), mono_array_length(batch)));
    const uint32_t pin = mono_gchandle_new(reinterpret_cast<MonoObject*>(batch), true);
    state->callback(mono_array_addr(batch, ScriptingObject*, 0), count, state->userData);
    mono_gchandle_free(pin);
}

// Static roots go to the walker this many at a time.
constexpr int kRootChunk = 256;
}  // namespace

void InstallManagedHeapLiveness()
{
    mono_add_internal_call(kLivenessReportInternalCall, reinterpret_cast<const void*>(&ReportLive));
    if (s_ListeningForVTables)
        return;
    s_ListeningForVTables = true;
    MonoProfilerHandle profiler = mono_profiler_create(reinterpret_cast<MonoProfiler*>(&s_ProfilerAnchor));
    mono_profiler_set_vtable_loaded_callback(profiler, &OnVTableLoaded);
}

void ForgetManagedHeapLivenessClasses()
{
    // Swapped with empty ones, so that the memory goes back now: by the time
    // static destructors run, the engine's heap no longer frees anything.
    std::unordered_map<MonoClass*, std::vector<StaticSlot>>().swap(s_StaticSlots);
    std::unordered_map<MonoClass*, bool>().swap(s_StructHoldsReferences);
    {
        std::lock_guard<std::mutex> lock(s_VTablesMutex);
        std::vector<MonoVTable*>().swap(s_VTables);
    }
    s_Walker = Walker();
}

LivenessState* ScriptingLivenessBegin(MonoClass* filter, int expectedCount, LivenessCallback callback,
                                      void* userData)
{
    if (!IsManagedRuntimeRunning() || !callback || !IsThreadAttachedToScriptingRuntime())
        return nullptr;
    const Walker* walker = FindWalker(filter);
    if (!walker)
    {
        LogError(kLivenessWalkerMissing);
        return nullptr;
    }
    auto* state = new LivenessState{0, callback, userData};
    MonoObject* filterType =
        filter ? reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(filter)))
               : nullptr;
    void* statePointer = state;
    int32_t expected = std::max(expectedCount, 1000);
    void* arguments[] = {filterType, &statePointer, &expected};
    MonoObject* exception = nullptr;
    MonoObject* managed = InvokeScriptingMethod(walker->create, arguments, &exception);
    if (!managed)
    {
        delete state;
        return nullptr;
    }
    state->walker = mono_gchandle_new(managed, false);
    return state;
}

void ScriptingLivenessFromStatics(LivenessState* state)
{
    MonoObject* walker = WalkerOf(state);
    if (!walker)
        return;
    MonoDomain* domain = mono_domain_get();
    MonoImage* corlib = mono_get_corlib();
    MonoArray* chunk = mono_array_new(domain, mono_get_object_class(), kRootChunk);
    const uint32_t chunkPin = mono_gchandle_new(reinterpret_cast<MonoObject*>(chunk), true);
    int32_t filled = 0;
    auto flush = [&] {
        if (filled == 0)
            return;
        void* arguments[] = {walker, chunk, &filled};
        MonoObject* exception = nullptr;
        InvokeScriptingMethod(s_Walker.addRoots, arguments, &exception);
        filled = 0;
    };

    for (MonoVTable* vtable : LoadedVTables())
    {
        if (mono_vtable_domain(vtable) != domain)
            continue;
        MonoClass* klass = mono_vtable_class(vtable);
        if (mono_class_get_image(klass) == corlib || klass == s_Walker.klass || mono_class_get_rank(klass) != 0)
            continue;
        const std::vector<StaticSlot>& slots = StaticSlotsOf(klass);
        if (slots.empty())
            continue;
        // Until its initializer ran, a class's storage holds only nulls and
        // zeros: read as it is, it leads nowhere.
        char* storage = static_cast<char*>(mono_vtable_get_static_field_data(vtable));
        if (!storage)
            continue;
        for (const StaticSlot& slot : slots)
        {
            MonoObject* value = slot.valueClass ? mono_value_box(domain, slot.valueClass, storage + slot.offset)
                                                : *reinterpret_cast<MonoObject**>(storage + slot.offset);
            if (!value)
                continue;
            mono_array_setref(chunk, filled, value);
            if (++filled == kRootChunk)
                flush();
        }
    }
    flush();
    void* arguments[] = {walker};
    MonoObject* exception = nullptr;
    InvokeScriptingMethod(s_Walker.finishPass, arguments, &exception);
    mono_gchandle_free(chunkPin);
}

void ScriptingLivenessFromRoot(MonoObject* root, LivenessState* state)
{
    MonoObject* walker = WalkerOf(state);
    if (!walker || !root)
        return;
    void* arguments[] = {walker, root};
    MonoObject* exception = nullptr;
    InvokeScriptingMethod(s_Walker.fromRoot, arguments, &exception);
}

void ScriptingLivenessEnd(LivenessState* state)
{
    if (!state)
        return;
    if (IsManagedRuntimeRunning())
        mono_gchandle_free(state->walker);
    delete state;
}

// --- The bridge's walk operations ---

LivenessState* MonoScriptingBridge::LivenessBegin(ScriptingClass* filter, int expectedCount,
                                                  LivenessCallback callback, void* userData)
{
    return ScriptingLivenessBegin(reinterpret_cast<MonoClass*>(filter), expectedCount, callback, userData);
}

void MonoScriptingBridge::LivenessFromStatics(LivenessState* state)
{
    ScriptingLivenessFromStatics(state);
}

void MonoScriptingBridge::LivenessFromRoot(ScriptingObject* root, LivenessState* state)
{
    ScriptingLivenessFromRoot(reinterpret_cast<MonoObject*>(root), state);
}

void MonoScriptingBridge::LivenessEnd(LivenessState* state)
{
    ScriptingLivenessEnd(state);
}

void MonoScriptingBridge::GetBehaviourHeldObjects(Vorna::Component& component,
                                                  dynamic_array<ScriptingObject*>& outObjects)
{
    // Enumerators are held by pinned handles, so the addresses stay valid
    // while the caller walks from them.
    auto* behaviour = dynamic_cast<MonoBehaviour*>(&component);
    if (!behaviour)
        return;
    for (Coroutine* coroutine = behaviour->GetCoroutines().first; coroutine; coroutine = coroutine->GetNextInList())
        if (MonoObject* enumerator = coroutine->GetEnumerator())
            outObjects.PushBack(reinterpret_cast<ScriptingObject*>(enumerator));
}
