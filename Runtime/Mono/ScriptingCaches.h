#pragma once
// The scripting manager's two caches: classes by namespace and name, and
// methods by class and name. Each asks the runtime once per key and keeps
// the answer, a miss included, until the next assembly load invalidates it
// (every runtime class and method handle dies with the old assemblies).
// Main thread only; no locks.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Runtime/Mono/ScriptingTypes.h"

namespace scripting_detail
{
/// Hashes std::string and std::string_view alike, so that a lookup by a
/// C string allocates nothing.
struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
struct TextEqual
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
}  // namespace scripting_detail

class ScriptingClassCache
{
public:
    /// The provider is not owned (the runtime's manager).
    explicit ScriptingClassCache(IScriptingTypeProvider& provider) : m_Provider(&provider) {}

    /// The provider's answer, asked once per (namespace, name); null when
    /// there is no such class.
    ScriptingClassPtr GetClass(const char* namespaceName, const char* className);
    ScriptingClassPtr GetClass(ScriptingClassPtr runtimeClass);
    void Invalidate();
    /// Remembered (namespace, name) answers, misses included.
    size_t GetCachedNameCount() const;

private:
    using ByName = std::unordered_map<std::string, ScriptingClassPtr, scripting_detail::TextHash,
                                      scripting_detail::TextEqual>;
    IScriptingTypeProvider* m_Provider;
    /// Namespace -> name -> class (null for a remembered miss).
    std::unordered_map<std::string, ByName, scripting_detail::TextHash, scripting_detail::TextEqual> m_ByName;
    std::unordered_map<ScriptingClassPtr, ScriptingClassPtr> m_ByRuntimeClass;
};

class ScriptingMethodCache
{
public:
    /// Neither is owned (the scripting manager owns both).
    ScriptingMethodCache(IScriptingMethodFactory& factory, ScriptingClassCache& classes)
        : m_Factory(&factory), m_Classes(&classes)
    {
    }
    ~ScriptingMethodCache() { Invalidate(); }
    ScriptingMethodCache(const ScriptingMethodCache&) = delete;
    ScriptingMethodCache& operator=(const ScriptingMethodCache&) = delete;

    ScriptingMethod* GetMethod(const char* namespaceName, const char* className, const char* methodName,
                               int searchFlags = 0);
    /// The class's own method, else (unless kSearchThisClassOnly) the
    /// nearest base class's; the answer is remembered per (class, name).
    ScriptingMethod* GetMethod(ScriptingClassPtr klass, const char* methodName, int searchFlags = 0);
    /// The one record of a runtime method.
    ScriptingMethod* GetMethod(MonoMethod* method);
    /// Every method of the class that passes the flags, the class's own
    /// first, then (unless kSearchThisClassOnly) each base class's.
    void AllMethodsIn(ScriptingClassPtr klass, std::vector<ScriptingMethod*>& outMethods, int searchFlags = 0);
    /// The record of the method that the object's class runs for record.
    ScriptingMethod* ResolveVirtualMethod(ScriptingObjectPtr object, ScriptingMethod* record);
    /// Releases every record; both maps end empty.
    void Invalidate();
    /// Records held (one per runtime method).
    size_t GetRecordCount() const { return m_ByRuntimeMethod.size(); }

private:
    struct Entry
    {
        ScriptingMethod* method;  // null: a remembered miss
    };
    using ByName =
        std::unordered_map<std::string, Entry, scripting_detail::TextHash, scripting_detail::TextEqual>;

    /// Keeps one record per runtime method: a fresh record of a method that
    /// already has one is released in favour of the kept one.
    ScriptingMethod* Adopt(ScriptingMethod* found);

    IScriptingMethodFactory* m_Factory;
    ScriptingClassCache* m_Classes;
    std::unordered_map<ScriptingClassPtr, ByName> m_ByClass;
    std::unordered_map<MonoMethod*, ScriptingMethod*> m_ByRuntimeMethod;
};

/// The flag test of method lookups (see ScriptingMethodSearchFlags).
bool MethodMatchesSearchFlags(bool hasThis, int parameterCount, int searchFlags);
bool MethodMatchesSearchFlags(const ScriptingMethod& method, int searchFlags);

// --- Queries over the runtime -------------------------------------------------

/// True when klass is base, derives from it, or implements it.
bool IsScriptingSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr base);
const char* GetScriptingClassName(ScriptingClassPtr klass);
const char* GetScriptingClassNamespace(ScriptingClassPtr klass);
/// Null for a root class.
ScriptingClassPtr GetScriptingClassParent(ScriptingClassPtr klass);
bool IsScriptingEnum(ScriptingClassPtr klass);
ScriptingClassPtr GetScriptingObjectClass(ScriptingObjectPtr object);
const char* GetScriptingMethodName(const ScriptingMethod& method);
bool IsScriptingMethodInstance(const ScriptingMethod& method);
int GetScriptingMethodParameterCount(const ScriptingMethod& method);
/// Null when the signature has no return type.
ScriptingClassPtr GetScriptingMethodReturnClass(const ScriptingMethod& method);
/// Through the class cache; null for a method without parameters.
ScriptingClassPtr GetScriptingMethodFirstParameterClass(const ScriptingMethod& method, ScriptingClassCache& classes);
bool ScriptingMethodHasAttribute(const ScriptingMethod& method, ScriptingClassPtr attributeClass);
/// The class that a System.Type object describes; null for null.
ScriptingClassPtr GetScriptingTypeForSystemType(ScriptingObjectPtr systemType, ScriptingClassCache& classes);
