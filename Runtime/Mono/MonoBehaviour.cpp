/*
 * Ties a script's managed instance to its engine behaviour and drives the script's methods from
 * engine events. Transfer or SetScript stores the script reference, CreateManagedInstance binds an
 * instance and borrows the method table of the script cache, and from then on a null entry in that
 * table means the script has no such method. FinishLoad leads to AddToManager, which queues Start,
 * joins the per-frame lists and calls Awake and OnEnable; the lists call back through
 * CallUpdateMethod until RemoveFromManager undoes the registration. Script code can destroy the
 * behaviour during a call, so multi-step sequences fetch the instance first and test StillBound
 * before touching members again. The coroutine runner, image-filter host and render-object
 * provider are process-wide pointers that other modules install.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Mono/ManagedFieldTransfer.h"
#include "Runtime/Mono/MonoBehaviourPropertyBinding.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptGUIHost.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/AudioCustomFilter.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// Declared before the pointer below, which takes its address. That pointer never becomes null,
// because the setter swaps null for this default, so callers use the runner unchecked.
ScriptCoroutineRunner s_DefaultCoroutineRunner;
ScriptCoroutineRunner* s_CoroutineRunner = &s_DefaultCoroutineRunner;
ScriptImageFilterHost* s_ImageFilterHost = nullptr;

/// Start runs at the next delayed-call pass of the fixed steps, the update
/// phases or the start of the frame, whichever comes first.
constexpr int kDelayedStartMode = kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame;
/// Long past, so the call is due at the first pass.
constexpr float kDelayedStartDelay = -10.0f;
/// The deactivation that keeps the behaviour's coroutines running.
constexpr int kDeactivateKeepCoroutines = 1;

/// The instance still refers to its engine object: the behaviour exists.
/// Read from the instance, never from the behaviour, whose memory may be
/// gone.
bool StillBound(MonoObject* instance)
{
    // ReleaseManagedInstance clears this pointer while the runtime runs, and the destructor goes
    // through it, so a destroyed behaviour reads as null here. Callers must pass a non-null
    // instance that they fetched before the script call.
    return ScriptingObjectGetCachedPtr(instance) != nullptr;
}

// Tests the run-time type of the result, not the declared return type of the method. A method that
// returns void gives a null result and so counts as no enumerator.
bool ReturnsEnumerator(MonoObject* result)
{
    if (!result)
        return false;
    ScriptingManager* manager = GetScriptingManager();
    ScriptingClassPtr enumerator = manager ? manager->GetCommonClasses().iEnumerator : nullptr;
    // Without a scripting manager, or before its common classes are filled, the interface is
    // looked up directly in the core library.
    if (!enumerator)
        enumerator = mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator");
    return enumerator && mono_object_isinst(result, enumerator) != nullptr;
}

void RegisterMonoBehaviourClass()
{
    RegisterFieldRenaming("GUISkin", "customStyles", "m_CustomStyles");
    RegisterMonoBehaviourPropertyBinding();
    RegisterMonoBehaviourMessageHandlers();
}

constexpr ClassBinding kMonoBehaviourBinding =
    BindClass<MonoBehaviour>(nullptr, &RegisterMonoBehaviourClass, &UnregisterMonoBehaviourPropertyBinding);
}  // namespace

// --- Coroutine runner ---

void ScriptCoroutineRunner::StartCoroutineFromEnumerator(MonoBehaviour& behaviour, ScriptingMethod& method,
                                                         MonoObject* enumerator)
{
    // The default runner also goes by the declared return type: a Start declared to return a plain
    // object passes ReturnsEnumerator when it hands back an enumerator, yet gets no coroutine
    // here.
    behaviour.StartCoroutineIfEnumerator(&method, enumerator);
}

void ScriptCoroutineRunner::StopAllCoroutines(MonoBehaviour& behaviour)
{
    behaviour.StopAllCoroutines();
}

void SetScriptCoroutineRunner(ScriptCoroutineRunner* runner)
{
    s_CoroutineRunner = runner ? runner : &s_DefaultCoroutineRunner;
}

ScriptCoroutineRunner& GetScriptCoroutineRunner()
{
    return *s_CoroutineRunner;
}

// --- Construction and destruction ---

MonoBehaviour::MonoBehaviour(int memoryLabel) : Behaviour(memoryLabel) {}

MonoBehaviour::~MonoBehaviour()
{
    {
        // A loading thread binding wrappers must never see the instance half
        // detached.
        MutexLock lock(GetObjectRegistryMutex());
        // The instance is unbound before the coroutines stop, so anything that looks at it from
        // here on already finds it without an engine object.
        ReleaseManagedInstance();
        GetScriptCoroutineRunner().StopAllCoroutines(*this);
    }
    // The nodes are members, so a list that still linked one would point into freed memory once
    // the destructor ends.
    m_UpdateNode.Unlink();
    m_FixedUpdateNode.Unlink();
    m_LateUpdateNode.Unlink();
    m_RenderObjectNode.Unlink();
    m_GUINode.Unlink();
    // The state goes back to the host that made it, which is why the host is remembered beside it.
    if (m_ObjectGUIState)
        m_ObjectGUIStateHost->DeleteObjectGUIState(m_ObjectGUIState);
    // Forgotten before it goes: a source it heads stops first and asks the
    // game object's behaviours for their units again.
    AudioCustomFilterHandle* filter = m_AudioCustomFilter;
    m_AudioCustomFilter = nullptr;
    delete filter;
}

// --- Transfer ---

template <class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    // The order of the fields is the serialized layout: the base's data, then m_Script, m_Name and
    // last the fields of the script class. Every branch has to keep it, or stored data is read at
    // the wrong place.
    TransferBehaviour(*this, transfer);
    if constexpr (TransferFunction::kIsReading || TransferFunction::kIsRemapping)
    {
        // The fields that follow belong to the class the stored script
        // names: a changed script gets its fresh instance first.
        PPtr<MonoScript> script = m_Script;
        transfer.Transfer(script, "m_Script");
        if constexpr (TransferFunction::kIsReading)
        {
            // The string's own padding is the align after the name.
            transfer.Transfer(m_Name, "m_Name", kMetaHideInEditor);
            if (!IsThreadAttachedToScriptingRuntime())
            {
                // The runtime would end the process: the instance is made
                // when the behaviour wakes, and the fields stay unread.
                m_Script = script;
                m_InstanceDue = true;
                return;
            }
            // An unchanged script keeps its instance, so reading again overwrites the fields of
            // the existing object. If no instance came of it although a script is named, for
            // example because the script asset cannot be resolved yet, FinishLoad tries once more.
            SetScript(script);
            m_InstanceDue = !GetInstance() && script.GetInstanceId() != 0;
        }
        else if (script != m_Script)
            SetScript(script);
    }
    else
    {
        transfer.Transfer(m_Script, "m_Script");
        transfer.Transfer(m_Name, "m_Name", kMetaHideInEditor);
    }
    // Without an instance there is no class to describe the fields, so the transfer ends after the
    // name.
    if (MonoObject* instance = GetInstance())
        TransferScriptInstance(transfer, instance, GetScriptingClass());
}

VORNA_INSTANTIATE_TRANSFER(MonoBehaviour);

void MonoBehaviour::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void MonoBehaviour::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void MonoBehaviour::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void MonoBehaviour::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Names ---

const char* MonoBehaviour::GetName() const
{
    const Vorna::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->GetName() : m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
    // With a game object the name belongs to that object, and m_Name stays as it was. Without one,
    // null is stored as an empty string.
    if (Vorna::GameObject* gameObject = GetGameObject())
        gameObject->SetName(name);
    else
        m_Name = name ? name : "";
}

// --- The script and its instance ---

MonoScript* MonoBehaviour::GetScript() const
{
    return m_Script.Dereference();
}

void MonoBehaviour::SetScript(PPtr<MonoScript> script, MonoObject* instance)
{
    // Comparing references, not resolved assets, makes setting the same script again free: the
    // instance and its field values survive, and a passed instance is ignored.
    if (script == m_Script)
    {
        if (IsPlayModeActive() && script.GetInstanceId() == 0)
            LogWarning(kScriptMissing, GetInstanceId());
        return;
    }
    m_Script = script;
    m_InstanceDue = false;
    RebuildManagedInstance(instance);
}

// Leaving the managers first lets OnDisable run on the old instance and takes the old method set
// out of the lists. The registration is asked for again afterwards, because OnDisable and the new
// constructor are script code that may have changed it.
void MonoBehaviour::RebuildManagedInstance(MonoObject* instance)
{
    if (IsRegistered())
        RemoveFromManager();
    CreateManagedInstance(instance);
    if (IsRegistered())
        AddToManager();
}

// Starts from a clean slate, takes a reference on the script cache, checks the script kind, binds
// an instance and only then publishes the method table. Each early return leaves m_Methods null,
// so GetMethod answers null and the behaviour stays inert.
void MonoBehaviour::CreateManagedInstance(MonoObject* instance)
{
    ReleaseManagedInstance();
    m_InstanceDue = false;

    MonoScript* script = GetScript();
    int kind = kScriptKindMissing;
    if (script)
    {
        // The cache is kept even when its kind turns out to be unusable, so GetScriptKind can
        // still report the real reason. ReleaseManagedInstance gives the reference back.
        m_ScriptCache = script->GetScriptCache();
        if (m_ScriptCache)
            m_ScriptCache->Retain();
        kind = m_ScriptCache ? m_ScriptCache->GetKind() : kScriptKindNotInitialized;
    }

    const bool playing = IsPlayModeActive();
    if (!IsValidScriptKind(kind))
    {
        if (playing)
        {
            std::string name;
            // The warning names the asset, or the script class when the asset's name is empty.
            if (script)
                name = *script->GetName() ? script->GetName() : script->GetScriptClassName();
            LogWarning(GetScriptErrorMessage(kind, name.c_str()), GetInstanceId());
        }
        return;
    }

    if (instance)
    {
        // The binding returns the object that is bound in the end. If that is not the one passed
        // in, this instance is not the behaviour's, and no methods are published for it.
        if (BindScriptingObjectLocked(instance, this) != instance)
            return;
    }
    else
    {
        MonoObject* fresh = ScriptingNewObjectOrNull(m_ScriptCache->GetClass());
        if (!fresh)
        {
            if (playing)
                LogWarning(FormatLogText(kScriptBehaviourNotInstantiated, script->GetScriptClassName().c_str()),
                           GetInstanceId());
            return;
        }
        if (BindScriptingObjectLocked(fresh, this) != fresh)
            return;
        // The constructor sees the bound instance: it may already reach the
        // engine object.
        MonoObject* exception = nullptr;
        // A constructor that throws does not cost the behaviour its instance: the exception is
        // logged and the method table is still set below.
        RunDefaultConstructor(fresh, &exception);
        if (exception)
            LogScriptingException(exception, GetInstanceId(), "");
    }
    m_Methods = &m_ScriptCache->GetMethods();
}

void MonoBehaviour::ReleaseManagedInstance()
{
    if (MonoObject* instance = GetInstance())
    {
        // After the runtime ended, its memory is gone: only the engine side
        // lets go then.
        if (IsManagedRuntimeRunning())
        {
            // Both links from the managed side are cut, so a script that still holds the object,
            // and every StillBound test up the stack, sees that the engine object is gone.
            ScriptingObjectSetInstanceId(instance, 0);
            ScriptingObjectSetCachedPtr(instance, nullptr);
        }
        SetCachedScriptingObject(nullptr);
    }
    // The table is owned by the cache, so the pointer must go before the reference that keeps it
    // valid.
    m_Methods = nullptr;
    if (m_ScriptCache)
    {
        m_ScriptCache->Release();
        m_ScriptCache = nullptr;
    }
}

bool MonoBehaviour::IsInstanceAlive() const
{
    MonoObject* instance = GetInstance();
    return instance && StillBound(instance);
}

int MonoBehaviour::GetScriptKind() const
{
    // The cache knows the exact kind. Without a cache, a script that resolves counts as not
    // initialized, while a null or unresolvable reference counts as missing.
    if (m_ScriptCache)
        return m_ScriptCache->GetKind();
    return m_Script.GetInstanceId() != 0 && GetScript() ? int(kScriptKindNotInitialized) : int(kScriptKindMissing);
}

ScriptingClassPtr MonoBehaviour::GetScriptingClass() const
{
    return m_ScriptCache ? m_ScriptCache->GetClass() : nullptr;
}

std::string MonoBehaviour::GetScriptClassName() const
{
    MonoScript* script = GetScript();
    return script ? script->GetScriptClassName() : std::string();
}

std::string MonoBehaviour::GetScriptFullClassName() const
{
    MonoScript* script = GetScript();
    return script ? script->GetScriptFullClassName() : std::string();
}

ScriptingMethod* MonoBehaviour::GetMethod(int index) const
{
    // The cast folds the lower bound into the upper one: index -1 becomes the largest size_t,
    // fails the comparison and gives null.
    return m_Methods && size_t(index) < m_Methods->size() ? (*m_Methods)[size_t(index)] : nullptr;
}

int MonoBehaviour::GetExecutionOrder() const
{
    MonoScript* script = GetScript();
    return script ? script->GetExecutionOrder() : 0;
}

// --- Calls ---

bool MonoBehaviour::CallMethod(ScriptingMethod* method)
{
    // No member is read after the invoke, so the method may destroy this behaviour. Callers that
    // go on afterwards must test StillBound themselves.
    ScriptingInvocationNoArgs invocation(method);
    invocation.object = GetInstance();
    invocation.contextInstanceID = GetInstanceId();
    MonoObject* exception = nullptr;
    invocation.Invoke(&exception);
    return exception == nullptr;
}

bool MonoBehaviour::CallMethodByName(const char* name)
{
    ScriptingManager* manager = GetScriptingManager();
    ScriptingClassPtr klass = GetScriptingClass();
    if (!manager || !klass || !GetInstance())
        return false;
    ScriptingMethod* method = manager->GetMethodCache().GetMethod(klass, name, kSearchNoParameters);
    if (!method)
        return false;
    // The outcome is dropped on purpose of the return value: true says that the method was found
    // and called, even if it threw.
    CallMethod(method);
    return true;
}

void MonoBehaviour::CallReset()
{
    // Outside play mode only, since Reset restores a script's defaults while editing.
    if (!GetInstance() || IsPlayModeActive())
        return;
    CallMethodByName("Reset");
}

bool MonoBehaviour::InvokeMethodOrCoroutineChecked(ScriptingMethod* method, MonoObject* argument)
{
    MonoObject* instance = GetInstance();
    if (!method || !instance)
        return false;
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeMethod(method, argument, &exception);
    if (exception)
        return false;
    // The result is examined first, which needs no member. The behaviour itself is handed to the
    // runner only if the call did not destroy it.
    if (ReturnsEnumerator(result) && StillBound(instance))
        GetScriptCoroutineRunner().StartCoroutineFromEnumerator(*this, *method, result);
    return true;
}

void MonoBehaviour::CallStartIfDue()
{
    MonoObject* instance = GetInstance();
    if (!instance || m_DidStart)
        return;
    // Set before the calls, so a Start that throws, or one that leads back here by way of a nested
    // update, does not run twice. An exception in Main does not keep Start from running either.
    m_DidStart = true;
    if (ScriptingMethod* main = GetMethod(kScriptCoroutineMain))
    {
        InvokeMethodOrCoroutineChecked(main, nullptr);
        if (!StillBound(instance))
            return;
    }
    if (ScriptingMethod* start = GetMethod(kScriptCoroutineStart))
        InvokeMethodOrCoroutineChecked(start, nullptr);
}

void MonoBehaviour::DelayedStartCall(Object* object, void*)
{
    // The cast rejects null and objects of other classes. A behaviour already started by its first
    // update is filtered out by m_DidStart.
    if (auto* behaviour = dynamic_cast<MonoBehaviour*>(object))
        behaviour->CallStartIfDue();
}

void MonoBehaviour::CallAwake()
{
    // Set before the call: an Awake that throws is never repeated, and one that re-enters
    // registration does not call itself again.
    m_DidAwake = true;
    ScriptingMethod* awake = GetMethod(kScriptAwake);
    if (!awake)
        return;
    MonoObject* instance = GetInstance();
    const bool ok = CallMethod(awake);
    // The instance was taken before the call, so this test is valid even when Awake destroyed the
    // behaviour. Only a surviving one is disabled.
    if (!ok && StillBound(instance))
        SetEnabled(false);
}

void MonoBehaviour::CallUpdateMethod(int index)
{
    MonoObject* instance = GetInstance();
    if (!instance)
        return;
    // Whichever update comes first triggers Start. If a fixed step precedes the first Update,
    // Start runs ahead of that FixedUpdate, and the later calls skip this block.
    if (!m_DidStart)
    {
        CallStartIfDue();
        if (!StillBound(instance))
            return;
    }
    // Looked up and checked after Start, which may have deactivated the game object or replaced
    // the script's instance.
    ScriptingMethod* method = GetMethod(index);
    if (!method || !IsActive())
        return;
    // The frame's hottest call: the managers run on the main thread, which
    // the runtime's start attached, and the cache admitted only methods
    // without parameters, so the runtime is called directly.
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method->monoMethod, instance, nullptr, &exception);
    if (exception)
        LogScriptingException(exception, GetInstanceId(), "");
}

void MonoBehaviour::Update()
{
    CallUpdateMethod(kScriptUpdate);
}

void MonoBehaviour::FixedUpdate()
{
    CallUpdateMethod(kScriptFixedUpdate);
}

void MonoBehaviour::LateUpdate()
{
    CallUpdateMethod(kScriptLateUpdate);
}

// --- Registration ---

namespace
{
RenderObjectListProvider s_RenderObjectList = nullptr;
}

void InstallOnRenderObjectList(RenderObjectListProvider provider)
{
    s_RenderObjectList = provider;
}

void MonoBehaviour::InvokeOnRenderObject()
{
    MonoObject* instance = GetInstance();
    if (!instance)
        return;
    CallStartIfDue();
    if (!StillBound(instance))
        return;
    if (ScriptingMethod* method = GetMethod(kScriptOnRenderObject); method && IsActive())
        CallMethod(method);
}

// Joins only the lists whose method the script has, so a script without Update costs the frame
// nothing. The execution order is read here, once per registration.
void MonoBehaviour::AddToManagerLists()
{
    const int order = GetExecutionOrder();
    if (GetMethod(kScriptUpdate))
        if (BaseBehaviourManager* manager = GetBehaviourManager())
            manager->AddBehaviour(m_UpdateNode, order);
    if (GetMethod(kScriptFixedUpdate))
        if (BaseBehaviourManager* manager = GetFixedBehaviourManager())
            manager->AddBehaviour(m_FixedUpdateNode, order);
    if (GetMethod(kScriptLateUpdate))
        if (BaseBehaviourManager* manager = GetLateBehaviourManager())
            manager->AddBehaviour(m_LateUpdateNode, order);
    // This list and the GUI list take the node directly, so a node that is already linked is left
    // in place.
    if (GetMethod(kScriptOnRenderObject) && !m_RenderObjectNode.IsLinked())
        if (BehaviourListNode* head = s_RenderObjectList ? s_RenderObjectList() : nullptr)
            m_RenderObjectNode.AppendTo(*head);
    if (GetMethod(kScriptOnGUI) && !m_GUINode.IsLinked())
        if (ScriptGUIHost* gui = GetScriptGUIHost())
            gui->AddGUIBehaviour(m_GUINode);
}

void MonoBehaviour::AddToManager()
{
    MonoObject* instance = GetInstance();
    if (!instance)
        return;
    // Queued on every registration, even after Start has run; CallStartIfDue then does nothing. It
    // comes before Awake, so that RemoveFromManager can cancel it if Awake leads to deactivation.
    if (GetMethod(kScriptCoroutineStart) || GetMethod(kScriptCoroutineMain))
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->CallDelayed(&DelayedStartCall, this, kDelayedStartDelay, nullptr, 0.0f, nullptr, kDelayedStartMode);
    AddToManagerLists();

    if (!m_DidAwake)
    {
        CallAwake();
        // Awake may destroy or disable the behaviour, and CallAwake disables it after an
        // exception. In each case OnEnable must not follow.
        if (!StillBound(instance) || !GetEnabled())
            return;
    }
    if (ScriptingMethod* onEnable = GetMethod(kScriptOnEnable); onEnable && IsActive())
    {
        CallMethod(onEnable);
        if (!StillBound(instance) || !GetEnabled())
            return;
    }
    // Joined only after OnEnable returned with the behaviour still enabled. The attributes on the
    // method decide the flags; an attribute class that is not known counts as absent.
    if (ScriptingMethod* onRenderImage = GetMethod(kScriptOnRenderImage))
        if (ScriptImageFilterHost* host = s_ImageFilterHost)
        {
            ScriptingManager* manager = GetScriptingManager();
            const CommonScriptingClasses* common = manager ? &manager->GetCommonClasses() : nullptr;
            const auto has = [&](ScriptingClassPtr attribute) {
                return attribute != nullptr && ScriptingMethodHasAttribute(*onRenderImage, attribute);
            };
            host->AddImageFilter(*this, common && has(common->imageEffectTransformsToLDR),
                                 common && has(common->imageEffectOpaque));
        }
    // Reached only by a behaviour that stayed enabled; the counterpart is the bypass at the end of
    // RemoveFromManager.
    SetAudioFilterBypass(false);
}

void InstallScriptImageFilterHost(ScriptImageFilterHost* host)
{
    s_ImageFilterHost = host;
}

ScriptImageFilterHost* GetScriptImageFilterHost()
{
    return s_ImageFilterHost;
}

void MonoBehaviour::RenderImageFilter(Vorna::Component* component, Object* source, Object* destination)
{
    // The cast is unchecked: the callback must be registered for MonoBehaviour components only.
    auto* behaviour = static_cast<MonoBehaviour*>(component);
    MonoObject* instance = behaviour ? behaviour->GetInstance() : nullptr;
    if (!instance)
        return;
    behaviour->CallStartIfDue();
    if (!StillBound(instance))
        return;
    ScriptingMethod* method = behaviour->GetMethod(kScriptOnRenderImage);
    if (!method)
        return;
    ScriptingInvocation invocation(method);
    invocation.object = instance;
    invocation.contextInstanceID = behaviour->GetInstanceId();
    // The order of the two arguments is the parameter order of OnRenderImage: source, then
    // destination.
    invocation.arguments.AddObject(ObjectToScriptingObject(source));
    invocation.arguments.AddObject(ObjectToScriptingObject(destination));
    invocation.Invoke();
}

void MonoBehaviour::RemoveFromManager()
{
    // Leaving the lists comes before any script call, so OnDisable already runs outside the
    // frame's lists, whatever it does to the behaviour.
    m_UpdateNode.Unlink();
    m_FixedUpdateNode.Unlink();
    m_LateUpdateNode.Unlink();
    m_RenderObjectNode.Unlink();
    m_GUINode.Unlink();
    // Before OnDisable: a behaviour that destroys itself there must not stay
    // in a camera's list.
    if (GetMethod(kScriptOnRenderImage))
        if (ScriptImageFilterHost* host = s_ImageFilterHost)
            host->RemoveImageFilter(*this);
    MonoObject* instance = GetInstance();
    if (!instance)
        return;
    // OnDisable is the counterpart of an Awake that took place; a behaviour that never woke hears
    // nothing.
    if (m_DidAwake && StillBound(instance))
    {
        if (ScriptingMethod* onDisable = GetMethod(kScriptOnDisable))
        {
            CallMethod(onDisable);
            if (!StillBound(instance))
                return;
        }
        if (ScriptingMethod* onDisableInternal = GetMethod(kScriptOnDisableInternal))
        {
            CallMethod(onDisableInternal);
            if (!StillBound(instance))
                return;
        }
    }
    // Without this, a behaviour disabled before the next delayed-call pass would still get its
    // Start. AddToManager queues a new call when it is enabled again.
    if (StillBound(instance) && (GetMethod(kScriptCoroutineStart) || GetMethod(kScriptCoroutineMain)))
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->CancelCallDelayed(GetInstanceId(), &DelayedStartCall);
    if (StillBound(instance))
        SetAudioFilterBypass(true);
}

// --- Waking, deactivation, destruction ---

void MonoBehaviour::FinishLoad(int mode)
{
    // Makes the instance that a read off the scripting threads, or with an unresolved script, had
    // to leave out.
    if (m_InstanceDue && !GetInstance())
        CreateManagedInstance();
    Vorna::GameObject* gameObject = GetGameObject();
    // Comes after the instance is made, because the supported messages depend on the methods the
    // script has.
    if (gameObject)
        gameObject->RecomputeSupportedMessages();

    if (MonoObject* instance = GetInstance())
    {
        const bool active = gameObject && gameObject->IsActive();
        // The base class registers the behaviour, and AddToManager then calls Awake and OnEnable.
        // Calling them here as well would run OnEnable twice.
        if (GetEnabled() && active)
        {
            Behaviour::FinishLoad(mode);
            return;
        }
        if (!m_DidAwake)
        {
            const bool scriptableObject = GetScriptKind() == kScriptKindScriptableObject;
            // A disabled behaviour on an active game object wakes now, one on an inactive object
            // waits for a later call, and a scriptable object wakes regardless, as it may have no
            // game object at all.
            if (active || scriptableObject)
            {
                CallAwake();
                if (!StillBound(instance))
                    return;
            }
            // Inside the did-awake test, so a scriptable object gets this OnEnable once, together
            // with its Awake.
            if (scriptableObject)
                if (ScriptingMethod* onEnable = GetMethod(kScriptOnEnable))
                {
                    CallMethod(onEnable);
                    if (!StillBound(instance))
                        return;
                }
        }
    }
    Behaviour::FinishLoad(mode);
}

void MonoBehaviour::Deactivate(int mode)
{
    // Stopped before the base class deactivates, so no coroutine is left running when OnDisable is
    // called.
    if (mode != kDeactivateKeepCoroutines)
        GetScriptCoroutineRunner().StopAllCoroutines(*this);
    Behaviour::Deactivate(mode);
}

void MonoBehaviour::WillDestroyComponent()
{
    if (m_IsDestroying)
    {
        LogError(kDestroyImmediateOnMonoBehaviour, GetInstanceId());
        return;
    }
    // Set before OnDisable and OnDestroy, so a script that destroys its own behaviour from within
    // them ends in the error above instead of recursing.
    m_IsDestroying = true;
    MonoObject* instance = GetInstance();
    if (!instance || !m_DidAwake)
        return;
    // A scriptable object is in no manager, so its OnDisable has to come from here. Other
    // behaviours get theirs from RemoveFromManager.
    if (GetScriptKind() == kScriptKindScriptableObject)
    {
        if (ScriptingMethod* onDisable = GetMethod(kScriptOnDisable))
            CallMethod(onDisable);
        if (StillBound(instance))
            if (ScriptingMethod* onDisableInternal = GetMethod(kScriptOnDisableInternal))
                CallMethod(onDisableInternal);
    }
    if (StillBound(instance))
        if (ScriptingMethod* onDestroy = GetMethod(kScriptOnDestroy))
            CallMethod(onDestroy);
}

bool MonoBehaviour::WillUnloadScriptableObject()
{
    MonoObject* instance = GetInstance();
    if (!GetScript() || !instance)
        return true;
    if (GetScriptKind() == kScriptKindScriptableObject)
    {
        if (ScriptingMethod* onDisable = GetMethod(kScriptOnDisable))
            CallMethod(onDisable);
        if (StillBound(instance))
            if (ScriptingMethod* onDisableInternal = GetMethod(kScriptOnDisableInternal))
                CallMethod(onDisableInternal);
    }
    // False means that OnDisable itself destroyed the object, and the caller must not touch it any
    // more.
    return StillBound(instance);
}

// --- Required components ---

void MonoBehaviour::GetRequiredComponents(std::vector<ScriptingClassPtr>& outTypes) const
{
    GetRequiredComponentsOfClass(GetScriptingClass(), outTypes);
}

// Asks the managed helper and appends its answer to outTypes without clearing it. A missing
// helper, a missing type or a null result appends nothing, so callers cannot tell failure from a
// class without requirements.
void GetRequiredComponentsOfClass(ScriptingClassPtr klass, std::vector<ScriptingClassPtr>& outTypes)
{
    ScriptingManager* manager = GetScriptingManager();
    ScriptingMethod* helper = manager ? manager->GetCommonClasses().getRequiredComponents : nullptr;
    MonoObject* type = ScriptingClassToSystemType(klass);
    if (!helper || !helper->monoMethod || !type)
        return;
    void* arguments[1] = {type};
    MonoArray* types = reinterpret_cast<MonoArray*>(InvokeScriptingMethod(helper->monoMethod, arguments));
    if (!types)
        return;
    const uintptr_t count = mono_array_length(types);
    for (uintptr_t i = 0; i < count; ++i)
    {
        MonoReflectionType* element = mono_array_get(types, MonoReflectionType*, i);
        // Entries can be null, for example where an attribute leaves some of its types unset; they
        // are skipped.
        if (element)
            outTypes.push_back(mono_class_from_mono_type(mono_reflection_type_get_type(element)));
    }
}

// The resets give the fields their defaults and must come before FinishLoad, which may already run
// Awake and OnEnable on them.
void AwakeNewBehaviour(Object& object)
{
    object.Reset();
    object.ContextualReset();
    object.FinishLoad(kFinishLoadMadeAtRunTime);
}

const ClassBinding& GetMonoBehaviourClassBinding()
{
    return kMonoBehaviourBinding;
}
