#pragma once
// MonoScriptCache: what the engine knows of one script class, built once
// when its script asset is awakened. The kind says whether behaviours can
// use the class; the method table holds the methods the engine calls, each
// checked once against the signature the engine calls it with, so that the
// per-frame calls need no lookups. Shared by the script asset and every
// behaviour that runs the script; the last Release deletes it.
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Mono/ScriptingTypes.h"

class Object;

/// 0 and 1 are usable classes; the negative kinds say why a class is not.
enum ScriptKind : int
{
    kScriptKindBehaviour = 0,
    kScriptKindScriptableObject = 1,
    kScriptKindNotInitialized = -1,
    kScriptKindNotDerived = -2,
    kScriptKindClassNotFound = -3,
    kScriptKindAbstract = -4,
    kScriptKindGeneric = -6,
    kScriptKindMissing = -7,
};

/// The fixed entries of the method table; the built-in messages follow from
/// kScriptMethodCount on, by message id.
enum ScriptMethodIndex : int
{
    kScriptUpdate = 0,
    kScriptLateUpdate = 1,
    kScriptFixedUpdate = 2,
    kScriptAwake = 3,
    kScriptStart = 4,  // a Start that is no coroutine
    kScriptMain = 5,   // a Main that is no coroutine
    kScriptOnRenderObject = 6,
    kScriptOnEnable = 7,
    kScriptOnDisable = 8,
    kScriptOnDisableInternal = 9,
    kScriptCoroutineStart = 10,  // Start, coroutine or not
    kScriptCoroutineMain = 11,   // Main, coroutine or not
    kScriptOnRenderImage = 12,
    kScriptOnDrawGizmos = 13,
    kScriptOnGUI = 14,
    kScriptOnValidate = 15,
    kScriptOnSerializeNetworkView = 16,
    kScriptOnNetworkInstantiate = 17,
    kScriptOnDestroy = 18,
    kScriptOnAudioFilterRead = 19,
    kScriptMethodCount = 20,
};

/// The managed name of a fixed entry.
const char* GetScriptMethodName(int index);
/// True for 0, 1 and 2.
bool IsValidScriptKind(int kind);
/// The kind's text with the script's name; empty for a usable kind.
std::string GetScriptErrorMessage(int kind, const char* scriptName);

class MonoScriptCache
{
public:
    using MethodsByName = std::map<std::string, ScriptingMethod*>;  // byte-wise order

    /// A new cache with count 1 for the class (null: kind -3). Signature
    /// errors are logged with context (the script asset) as their object.
    static MonoScriptCache* Create(ScriptingClassPtr klass, const Object* context);

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    /// Deletes the cache when the count reaches zero.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_seq_cst); }

    ScriptingClassPtr GetClass() const { return m_Class; }
    int GetKind() const { return m_Kind; }
    /// kScriptMethodCount fixed entries, then one per message id; null where
    /// the script has no usable method. Empty for an unusable class.
    const std::vector<ScriptingMethod*>& GetMethods() const { return m_Methods; }
    ScriptingMethod* GetMethod(int index) const
    {
        return size_t(index) < m_Methods.size() ? m_Methods[size_t(index)] : nullptr;
    }
    /// Every instance method of the class and its bases, the most derived per
    /// name.
    const MethodsByName& GetMethodsByName() const { return m_MethodsByName; }

private:
    MonoScriptCache() = default;
    ~MonoScriptCache() = default;

    std::atomic<int> m_RefCount{1};
    ScriptingClassPtr m_Class = nullptr;
    std::vector<ScriptingMethod*> m_Methods;
    MethodsByName m_MethodsByName;
    int m_Kind = kScriptKindNotInitialized;
};

/// True when the method takes exactly count parameters, each declared as
/// System.Object or as a class the expected type derives from. Otherwise
/// logs why, naming klass and the method, with context, and answers false.
bool CheckMethodParameters(const ScriptingMethod& method, ScriptingClassPtr klass,
                           const ScriptingClassPtr* expectedTypes, int count, const Object* context);
