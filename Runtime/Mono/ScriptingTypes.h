#pragma once
// The scripting bridge's handles over the embedded Mono runtime, and the two
// interfaces through which the caches reach it: the type provider answers
// class lookups, the method factory finds methods and makes their records.
#include <cstdint>

#include <mono/metadata/object-forward.h>

using ScriptingClassPtr = MonoClass*;
using ScriptingMethodPtr = MonoMethod*;
using ScriptingObjectPtr = MonoObject*;

/// One managed method as the engine keeps it. Made and released by the
/// method factory; the method cache hands out one record per runtime method.
struct ScriptingMethod
{
    MonoMethod* monoMethod = nullptr;
    /// Always null: every call goes through the runtime's invoke.
    void* directEntry = nullptr;
    bool hasThis = false;
    /// The signature's parameter count; -1 when not known (a record made
    /// by hand), so the invocation reads the signature itself.
    int parameterCount = -1;
};

/// Bits of a method lookup; 0 accepts every method.
enum ScriptingMethodSearchFlags : int
{
    kSearchInstanceOnly = 1,
    kSearchStaticOnly = 2,
    kSearchNoParameters = 4,
    /// Do not climb to the base classes.
    kSearchThisClassOnly = 8,
};

/// Answers class lookups by namespace and name.
class IScriptingTypeProvider
{
public:
    virtual ~IScriptingTypeProvider() = default;
    virtual ScriptingClassPtr GetClass(const char* namespaceName, const char* className) = 0;
    virtual ScriptingClassPtr ResolveClass(ScriptingClassPtr klass) { return klass; }
    virtual void ReleaseClass(ScriptingClassPtr) {}
};

/// Finds, makes and releases method records.
class IScriptingMethodFactory
{
public:
    virtual ~IScriptingMethodFactory() = default;
    /// The first method the class itself declares (not its bases) of that
    /// name whose kind and parameter count fit the flags; null when none.
    virtual ScriptingMethod* FindMethod(ScriptingClassPtr klass, const char* name, int searchFlags) = 0;
    virtual ScriptingMethod* CreateMethod(MonoMethod* method) = 0;
    virtual void ReleaseMethod(ScriptingMethod* method) = 0;
};
