#pragma once
// MonoBehaviour (class id 114): the component that runs a script on a game
// object, and the carrier of script objects that live without one (scripts
// of the ScriptableObject kind). It refers to a script asset, owns one
// managed instance of the script's class (its managed wrapper: the instance
// stores the behaviour's id and address) and turns the engine's life cycle
// into calls of the script's methods:
//   Awake      once, at the first registration or load awake
//   OnEnable   each time it becomes enabled on an active game object
//   Start      once, at the next delayed-call pass after it was enabled, or
//              right before its first Update, FixedUpdate or LateUpdate
//   Update, FixedUpdate, LateUpdate   from the behaviour managers, keyed by
//              the script's execution order
//   OnDisable  each time it leaves the frame
//   OnDestroy  when it is destroyed
// A behaviour without a usable script does nothing at all.
//
// A script method may destroy its own behaviour. The behaviour's memory is
// gone then, so every call sequence here keeps the managed instance on its
// stack (the collector pins what a native frame holds) and goes on only
// while the instance still refers to the engine object.
//
// Main thread only; destruction takes the object-registry lock while it
// detaches the managed instance.
#include <string>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ScriptingTypes.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourListNode.h"

class AudioCustomFilter;
class MonoScript;
class MonoScriptCache;
namespace AudioKit
{
class DSP;
}
class MonoBehaviour;
class ObjectGUIState;
class ScriptGUIHost;

/// Where script behaviours hand their coroutines. The default runs them on
/// the behaviour (CreateCoroutine, StopAllCoroutines); tests install
/// stand-ins that only watch.
class ScriptCoroutineRunner
{
public:
    virtual ~ScriptCoroutineRunner() = default;
    /// The method (Start or Main) returned an enumerator: run it as a
    /// coroutine of the behaviour.
    virtual void StartCoroutineFromEnumerator(MonoBehaviour& behaviour, ScriptingMethod& method,
                                              MonoObject* enumerator);
    /// Stops every coroutine of the behaviour.
    virtual void StopAllCoroutines(MonoBehaviour& behaviour);
};

/// Installs the runner (not owned); null restores the do-nothing default.
void SetScriptCoroutineRunner(ScriptCoroutineRunner* runner);
ScriptCoroutineRunner& GetScriptCoroutineRunner();

class MonoBehaviour : public Behaviour
{
    VORNA_OBJECT_CLASS(MonoBehaviour, 114)
public:
    explicit MonoBehaviour(int memoryLabel);
    /// Under the object-registry lock: releases the managed instance and
    /// stops the coroutines.
    ~MonoBehaviour() override;

    /// Wakes the behaviour: a behaviour whose script was read from a file
    /// gets its instance first; a disabled (or inactive) one gets Awake only,
    /// a ScriptableObject-kind one Awake and OnEnable; an enabled one on an
    /// active game object is registered (AddToManager).
    void FinishLoad(int mode) override;
    /// The game object's name; without one, the behaviour's own "m_Name".
    const char* GetName() const override;
    void SetName(const char* name) override;
    /// The serialized layout is the script class's.
    bool HasInstanceLayout() const override { return true; }

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// OnDisable (ScriptableObject kind) and OnDestroy; a second call logs
    /// an error and does nothing.
    void WillDestroyComponent() override;
    /// Stops the coroutines unless mode is 1, then unregisters.
    void Deactivate(int mode) override;

    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;

    // --- The script and its instance ---

    /// Stores the reference and rebuilds the instance when it changed (with
    /// the given instance, else a new one). An unchanged null script while
    /// playing logs the missing-script warning.
    void SetScript(PPtr<MonoScript> script, MonoObject* instance = nullptr);
    PPtr<MonoScript> GetScriptReference() const { return m_Script; }
    /// Resolved; null when missing or not a script asset.
    MonoScript* GetScript() const;
    /// Leaves the managers while registered, makes the instance again, and
    /// enters them again.
    void RebuildManagedInstance(MonoObject* instance = nullptr);
    /// Binds the given instance, or a new object of the script class whose
    /// constructor then runs. A missing or broken script leaves none (with
    /// its warning while playing).
    void CreateManagedInstance(MonoObject* instance = nullptr);
    /// Unbinds the instance, clears the method table, drops the cache.
    void ReleaseManagedInstance();

    /// The managed instance; null when there is none.
    MonoObject* GetInstance() const { return reinterpret_cast<MonoObject*>(GetCachedScriptingObject()); }
    /// The instance exists and still refers to this behaviour.
    bool IsInstanceAlive() const;
    /// 0 behaviour, 1 scriptable object, or a negative kind (-7: no script).
    int GetScriptKind() const;
    /// The cache's class; null without one.
    ScriptingClassPtr GetScriptingClass() const;
    /// The script's "m_ClassName", and the same qualified by its namespace;
    /// empty without a script.
    std::string GetScriptClassName() const;
    std::string GetScriptFullClassName() const;
    /// A method-table entry (ScriptMethodIndex, or a message's); null
    /// without an instance or where the script has no usable method.
    ScriptingMethod* GetMethod(int index) const;
    /// The instance method of exactly that name on the script class or its
    /// bases (the most derived wins); null without an instance.
    /// (MonoBehaviourMessages.cpp)
    ScriptingMethod* FindMethod(const char* name) const;
    /// Calls the method with no or one argument, converting the argument
    /// to the parameter's type where the call rules allow, else through the
    /// engine assembly's reflection helper. A parameter count the call
    /// cannot serve is logged and nothing is called. The result, or null.
    MonoObject* InvokeMethod(ScriptingMethod* method, MonoObject* argument, MonoObject** outException);

    // --- Engine messages (MonoBehaviourMessages.cpp) ---

    /// The script has a method for the message (by message id).
    bool WillHandleMessage(int messageId) const;
    /// Calls the script's method for the message with its argument.
    void DeliverMessage(int messageId, MessageData& data);
    /// The notices the script's methods ask for (SupportedMessageBits).
    uint32_t GetSupportedMessages() override;

    // --- Calls ---

    /// Calls the parameterless method on the instance; false when it threw
    /// (the exception is logged with the behaviour as context).
    bool CallMethod(ScriptingMethod* method);
    /// False when the script class and its bases have no parameterless
    /// method of that name; otherwise CallMethod and true.
    bool CallMethodByName(const char* name);
    /// "Reset", except while playing or without an instance.
    void CallReset();
    /// Calls the method; an enumerator it returns runs as a coroutine. False
    /// when it threw.
    bool InvokeMethodOrCoroutineChecked(ScriptingMethod* method, MonoObject* argument);
    /// Main, then Start, once; nothing without an instance or after the
    /// first time.
    void CallStartIfDue();
    /// The delayed call that runs Start (scheduled for mask 7).
    static void DelayedStartCall(Object* object, void* userData);

    // --- Coroutines (MonoBehaviourCoroutines.cpp) ---

    /// Starts the script method of that name (with an optional argument) as
    /// a coroutine; null when it could not start or finished in its first
    /// step.
    Coroutine* StartCoroutine(const char* methodName, MonoObject* argument = nullptr);
    /// StartCoroutine, and the managed object for the result.
    MonoObject* StartCoroutineManaged(const char* methodName, MonoObject* argument);
    /// Runs an enumerator the script made itself; the managed object or null.
    MonoObject* StartCoroutineFromEnumerator(MonoObject* enumerator);
    /// A coroutine for the method's result when the method is declared to
    /// return an enumerator; null otherwise.
    Coroutine* StartCoroutineIfEnumerator(ScriptingMethod* method, MonoObject* result);
    /// Makes the record and runs its first step at once; null when the
    /// enumerator cannot be stepped or the coroutine already finished.
    Coroutine* CreateCoroutine(MonoObject* enumerator, ScriptingMethod* method);
    /// Cancels the pending steps of every coroutine started from a method
    /// of that name, and stops the first such coroutine still running.
    void StopCoroutine(const char* methodName);
    void StopAllCoroutines();
    CoroutineList& GetCoroutines() { return m_Coroutines; }

    /// The types the script class declares as required components.
    void GetRequiredComponents(std::vector<ScriptingClassPtr>& outTypes) const;
    /// Before asset unloading destroys the behaviour: OnDisable for a
    /// ScriptableObject-kind script. True while the instance is alive (and
    /// without script or instance).
    bool WillUnloadScriptableObject();

    bool DidAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }
    bool IsDestroying() const { return m_IsDestroying; }
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }

    /// The list nodes, for tests and the managers.
    const BehaviourListNode& GetUpdateNode() const { return m_UpdateNode; }
    const BehaviourListNode& GetFixedUpdateNode() const { return m_FixedUpdateNode; }
    const BehaviourListNode& GetLateUpdateNode() const { return m_LateUpdateNode; }
    const BehaviourListNode& GetRenderObjectNode() const { return m_RenderObjectNode; }

    /// OnRenderObject, after a camera drew its scene: when there is an
    /// instance (whose pending start-up calls run once first), the script
    /// has the method and the game object is active.
    void InvokeOnRenderObject();

    // --- Immediate-mode GUI ---

    /// One GUI pass of the script for the GUI state's current event:
    /// layoutType 1 for a behaviour that uses automatic layout, 0 for the
    /// others; skinMode is handed to the managed GUI. False without an
    /// instance or an OnGUI method, and after an exception the managed GUI
    /// did not handle; otherwise whether the event ended as used.
    bool DoGUI(int layoutType, int skinMode);
    /// The behaviour's control-id list, made on first use; null while no
    /// GUI is installed.
    ObjectGUIState* GetObjectGUIState();
    const BehaviourListNode& GetGUINode() const { return m_GUINode; }

    // --- Image filter ---

    /// What a camera's image-filter callback runs: with a managed instance,
    /// Start when due, then the script's OnRenderImage(source, destination)
    /// (two render textures, either null).
    static void RenderImageFilter(Vorna::Component* behaviour, Object* source, Object* destination);

    // --- Audio filter (MonoBehaviourAudioFilter.cpp) ---

    /// The unit of the behaviour's script filter, made (through the audio
    /// module) the first time it is asked for while the script has
    /// OnAudioFilterRead and the game object is active; null otherwise or
    /// without an audio module.
    AudioKit::DSP* GetOrCreateAudioCustomFilter();
    /// The unit only when the filter exists already.
    AudioKit::DSP* PeekAudioCustomFilterDSP() const;
    /// Bypasses the unit (or no longer) when there is one.
    void SetAudioFilterBypass(bool bypass);

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void AddToManagerLists();
    /// Sets did-awake and calls Awake; an exception disables the behaviour.
    void CallAwake();
    void CallUpdateMethod(int index);
    int GetExecutionOrder() const;

    PPtr<MonoScript> m_Script;  // "m_Script"
    std::string m_Name;         // "m_Name"
    MonoScriptCache* m_ScriptCache = nullptr;                    // one reference held
    const std::vector<ScriptingMethod*>* m_Methods = nullptr;  // the cache's, while an instance exists
    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedUpdateNode{this};
    BehaviourListNode m_LateUpdateNode{this};
    BehaviourListNode m_RenderObjectNode{this};  // in the render pipeline's OnRenderObject list
    BehaviourListNode m_GUINode{this};           // in the GUI manager's ring
    AudioCustomFilter* m_AudioCustomFilter = nullptr;  // owned; made on first need
    ObjectGUIState* m_ObjectGUIState = nullptr;  // owned through m_ObjectGUIStateHost
    ScriptGUIHost* m_ObjectGUIStateHost = nullptr;
    bool m_DidAwake = false;
    bool m_DidStart = false;
    bool m_UseGUILayout = true;
    bool m_IsDestroying = false;
    /// The script reference came from a file: the instance is made when the
    /// behaviour is woken.
    bool m_InstanceDue = false;
    CoroutineList m_Coroutines;
};

/// The types the class declares as required components, from the engine
/// assembly's AttributeHelperEngine.GetRequiredComponents, in its order.
void GetRequiredComponentsOfClass(ScriptingClassPtr klass, std::vector<ScriptingClassPtr>& outTypes);

/// The two resets, then a run-time awake (for behaviours created by scripts).
void AwakeNewBehaviour(Object& object);

/// The head of the render pipeline's OnRenderObject list, which a behaviour
/// whose script has the method joins while it is registered; null while
/// there is no render pipeline.
using RenderObjectListProvider = BehaviourListNode* (*)();
/// Installs the provider (null removes it). The render pipeline installs
/// one at start-up.
void InstallOnRenderObjectList(RenderObjectListProvider provider);

/// Where a behaviour whose script has OnRenderImage joins the image filters
/// of a camera on its game object: the render pipeline installs it at
/// start-up. The filter's callback is MonoBehaviour::RenderImageFilter.
class ScriptImageFilterHost
{
public:
    virtual ~ScriptImageFilterHost() = default;
    /// Flags from the method's attributes: "ImageEffectTransformsToLDR" and
    /// "ImageEffectOpaque". Nothing happens without a camera.
    virtual void AddImageFilter(MonoBehaviour& behaviour, bool transformsToLDR, bool afterOpaque) = 0;
    virtual void RemoveImageFilter(MonoBehaviour& behaviour) = 0;
};
/// Installs the host (not owned); null removes it.
void InstallScriptImageFilterHost(ScriptImageFilterHost* host);
ScriptImageFilterHost* GetScriptImageFilterHost();

/// Registers DeliverMessage and WillHandleMessage as the generic message
/// handler of class 114.
void RegisterMonoBehaviourMessageHandlers();

/// The class binding of MonoBehaviour, with the post-initialisation that
/// registers its field renaming and its "m_Enabled" animation binding, and
/// the clean-up that unregisters the binding.
const ClassBinding& GetMonoBehaviourClassBinding();
