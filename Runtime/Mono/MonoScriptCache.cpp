/*
 * Turns one managed class into a verdict on its use and a table of methods the engine can call.
 * Create first sorts out the classes that cannot run, then maps the instance methods by name and
 * fills the table in two passes, the fixed entries first and the built-in messages after them,
 * both drawing on the same map. A method whose signature does not fit is logged against the
 * context object and its entry stays null, while the class itself remains usable. The base classes
 * and expected parameter types come from the scripting manager, so it must exist before a usable
 * cache can be built.
 */
#include "Runtime/Mono/MonoScriptCache.h"

#include <cstdio>
#include <cstring>
#include <set>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
constexpr uint32_t kTypeAttributeAbstract = 0x80;  // interfaces carry it too

// Indexed by ScriptMethodIndex, so the order here must match the enum value for value. "Start"
// stands at 4 and 10 and "Main" at 5 and 11, because each has a plain and a coroutine entry that
// look up the same managed method.
const char* const kFixedMethodNames[kScriptMethodCount] = {
    "Update",         "LateUpdate",  "FixedUpdate",   "Awake",           "Start",
    "Main",           "OnRenderObject", "OnEnable",   "OnDisable",       "OnDisableINTERNAL",
    "Start",          "Main",        "OnRenderImage", "OnDrawGizmos",    "OnGUI",
    "OnValidate",     "OnSerializeNetworkView", "OnNetworkInstantiate", "OnDestroy", "OnAudioFilterRead",
};

// Formats in two passes, one to measure and one to write. The arguments end up in a C variadic
// call, so callers must pass plain values such as int or const char*; a std::string has to go in
// through c_str().
std::string FormatText(const char* format, auto... arguments)
{
    const int size = std::snprintf(nullptr, 0, format, arguments...);
    // A negative size is a formatting error and zero is an empty result; both end as an empty
    // string.
    if (size <= 0)
        return std::string();
    std::string text(size_t(size), '\0');
    // The limit counts the terminating null, which lands on the string's own terminator. For a
    // text of 3 characters the limit is 4; passing 3 would cut off the last character.
    std::snprintf(text.data(), text.size() + 1, format, arguments...);
    return text;
}

int ContextOf(const Object* context)
{
    return context ? context->GetInstanceId() : 0;
}

// Lists the declared parameter classes in order. A signature that Mono cannot supply gives the
// same empty list as a method without parameters, so callers that expect a parameter must handle
// an empty result.
std::vector<ScriptingClassPtr> ParameterClasses(const ScriptingMethod& method)
{
    std::vector<ScriptingClassPtr> classes;
    MonoMethodSignature* signature = mono_method_signature(method.monoMethod);
    if (!signature)
        return classes;
    // Mono keeps its position in this variable; it must start as null to begin at the first
    // parameter, and the call returns null after the last one.
    void* iterator = nullptr;
    while (MonoType* type = mono_signature_get_params(signature, &iterator))
        classes.push_back(mono_class_from_mono_type(type));
    return classes;
}

/// Generic definitions carry their arity after a backquote in their name
/// ("Box`1"); instances of one are generic-instance types.
bool IsGenericClass(ScriptingClassPtr klass)
{
    if (std::strchr(mono_class_get_name(klass), '`'))
        return true;
    MonoType* type = mono_class_get_type(klass);
    return type && mono_type_get_type(type) == MONO_TYPE_GENERICINST;
}

/// The engine class a managed class stands for: its own, or for a script
/// class that of its nearest engine base; -1 for none.
int EngineClassIdOf(ScriptingClassPtr klass)
{
    // Starts at the class itself and climbs until a class has an engine id, so a script class two
    // levels below an engine class still resolves to that engine class.
    for (ScriptingClassPtr current = klass; current; current = GetScriptingClassParent(current))
    {
        const int classId = ScriptingClassToClassID(current);
        if (classId != -1)
            return classId;
    }
    return -1;
}

// The message's parameter type field holds either an engine class id or one of the
// kMessageParameter constants. Positive values below kMessageParameterInt are read as class ids.
bool IsEngineClassIdKind(int parameterType)
{
    return parameterType > 0 && parameterType < kMessageParameterInt;
}

// Decides whether a method with one parameter can receive the message's argument. The tests go
// from the type named by the message, through System.Object, to the special kinds and finally the
// engine class ids; the first that applies settles it.
bool MessageAcceptsParameter(const MessageIdentifier& message, ScriptingClassPtr parameter,
                             const CommonScriptingClasses& common)
{
    if (!parameter)
        return false;
    if (message.scriptParameterTypeName)
    {
        // A name that does not resolve, or a parameter that does not fit it, is no refusal yet:
        // the tests below still get their turn.
        ScriptingClassPtr named = GetEngineClassByName(message.scriptParameterTypeName, true);
        if (named && IsScriptingSubclassOf(parameter, named))
            return true;
    }
    if (parameter == mono_get_object_class())
        return true;
    switch (message.parameterType)
    {
    case kMessageParameterCollision:
        return common.collision && parameter == common.collision;
    case kMessageParameterCollision2D:
        return common.collision2D && parameter == common.collision2D;
    case kMessageParameterControllerHit:
        return true;
    case kMessageParameterBool:
        return parameter == mono_get_boolean_class();
    case kMessageParameterFloat:
        return parameter == mono_get_single_class();
    case kMessageParameterInt:
        return parameter == mono_get_int32_class();
    default:
        break;
    }
    if (IsEngineClassIdKind(message.parameterType))
    {
        // Compares through engine ids, asking whether the class the message sends derives from the
        // class the parameter declares. A parameter with no engine class in its ancestry is
        // refused.
        const int classId = EngineClassIdOf(parameter);
        return classId != -1 && IsDerivedFrom(message.parameterType, classId);
    }
    return false;
}

// Serves the error text alone and plays no part in accepting a parameter. Kinds without a name
// here yield an empty string.
std::string ExpectedParameterTypeName(const MessageIdentifier& message)
{
    if (message.parameterType == kMessageParameterCollision)
        return "Collision";
    if (message.parameterType == kMessageParameterCollision2D)
        return "Collision2D";
    if (IsEngineClassIdKind(message.parameterType))
        return ClassIdToName(message.parameterType);
    return std::string();
}

std::string MessageError(const char* messageName, const char* reason)
{
    return std::string(kScriptMessageErrorPrefix) + messageName + "\n" + reason + kScriptMessageIgnored;
}
}  // namespace

const char* GetScriptMethodName(int index)
{
    // An index outside the table gives an empty string rather than null, so the result can be used
    // as text without a check.
    return index >= 0 && index < kScriptMethodCount ? kFixedMethodNames[index] : "";
}

bool IsValidScriptKind(int kind)
{
    return kind >= 0 && kind <= 2;
}

std::string GetScriptErrorMessage(int kind, const char* scriptName)
{
    // A null pointer must not reach the %s conversion, where it would be undefined behaviour.
    const char* name = scriptName ? scriptName : "";
    switch (kind)
    {
    case kScriptKindNotInitialized:
        return FormatText(kScriptNotInitialized, name);
    case kScriptKindNotDerived:
        return FormatText(kScriptNotDerived, name);
    case kScriptKindClassNotFound:
        return FormatText(kScriptClassNotFound, name);
    case kScriptKindAbstract:
        return FormatText(kScriptAbstract, name);
    case kScriptKindGeneric:
        return FormatText(kScriptGeneric, name);
    // This text takes no name, so it is returned as it stands instead of going through the
    // formatter.
    case kScriptKindMissing:
        return kScriptMissing;
    default:
        return std::string();
    }
}

bool CheckMethodParameters(const ScriptingMethod& method, ScriptingClassPtr klass,
                           const ScriptingClassPtr* expectedTypes, int count, const Object* context)
{
    const char* className = klass ? GetScriptingClassName(klass) : "";
    const char* methodName = GetScriptingMethodName(method);
    const std::vector<ScriptingClassPtr> parameters = ParameterClasses(method);
    // The count is settled first because the loop below indexes parameters by the expected
    // position; with fewer parameters than count it would read past the end.
    if (int(parameters.size()) != count)
    {
        const std::string header = FormatText(kScriptFunctionCountHeader, className, methodName);
        LogError(FormatText(kScriptFunctionCountFormat, header.c_str(), count, kScriptFunctionIgnored),
                 ContextOf(context));
        return false;
    }
    ScriptingClassPtr systemObject = mono_get_object_class();
    for (int i = 0; i < count; ++i)
    {
        ScriptingClassPtr parameter = parameters[size_t(i)];
        // The engine passes an object of the expected type, so the parameter may be that type or
        // one of its bases, but not a more derived class. If the expected class is null, only
        // System.Object passes.
        if (parameter == systemObject ||
            (parameter && expectedTypes[i] && IsScriptingSubclassOf(expectedTypes[i], parameter)))
            continue;
        std::string text = FormatText(kScriptFunctionTypeHeader, className, methodName);
        text += kScriptFunctionParameterTypes;
        // The text lists the whole expected signature, not just the parameter that failed, and the
        // return below stops at the first mismatch, so one call logs at most one error.
        for (int j = 0; j < count; ++j)
        {
            if (j)
                text += kScriptFunctionTypeSeparator;
            text += expectedTypes[j] ? GetScriptingClassName(expectedTypes[j]) : "";
        }
        text += ".\n";
        text += kScriptFunctionIgnored;
        LogError(text, ContextOf(context));
        return false;
    }
    return true;
}

void MonoScriptCache::Release()
{
    // fetch_sub returns the count from before the subtraction, so 1 means this caller held the
    // last reference. Callers must not touch the cache after Release, since it may be gone.
    if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

// The result is never null: an unusable class still yields a cache that carries the reason as its
// kind, with empty method tables. The caller owns the first reference and gives it up through
// Release.
MonoScriptCache* MonoScriptCache::Create(ScriptingClassPtr klass, const Object* context)
{
    MonoScriptCache* cache = new MonoScriptCache();
    cache->m_Class = klass;
    if (!klass)
    {
        cache->m_Kind = kScriptKindClassNotFound;
        return cache;
    }
    // Tested before the generic check, so a class that is both abstract and generic is reported as
    // abstract.
    if (mono_class_get_flags(klass) & kTypeAttributeAbstract)
    {
        cache->m_Kind = kScriptKindAbstract;
        return cache;
    }
    if (IsGenericClass(klass))
    {
        cache->m_Kind = kScriptKindGeneric;
        return cache;
    }
    // Without a manager the engine's base classes are unknown, so no class can be shown to derive
    // from them.
    ScriptingManager* manager = GetScriptingManager();
    if (!manager)
    {
        cache->m_Kind = kScriptKindNotDerived;
        return cache;
    }
    const CommonScriptingClasses& common = manager->GetCommonClasses();
    if (common.monoBehaviour && IsScriptingSubclassOf(klass, common.monoBehaviour))
        cache->m_Kind = kScriptKindBehaviour;
    else if (common.scriptableObject && IsScriptingSubclassOf(klass, common.scriptableObject))
        cache->m_Kind = kScriptKindScriptableObject;
    else
    {
        cache->m_Kind = kScriptKindNotDerived;
        return cache;
    }

    std::vector<ScriptingMethod*> all;
    manager->GetMethodCache().AllMethodsIn(klass, all, kSearchInstanceOnly);
    // emplace ignores a name that is already in the map, so the first method listed wins. The most
    // derived method is kept only as long as AllMethodsIn lists derived classes before their
    // bases, and of several overloads just one survives.
    for (ScriptingMethod* method : all)
        cache->m_MethodsByName.emplace(GetScriptingMethodName(*method), method);
    auto find = [cache](const char* name) -> ScriptingMethod* {
        auto it = cache->m_MethodsByName.find(name);
        return it == cache->m_MethodsByName.end() ? nullptr : it->second;
    };

    const int messageCount = GetMessageCount();
    // One block of fixed entries, then one entry per message id: message 3 lands at 20 + 3 = 23.
    // Entries start as null and are set only after a check succeeds.
    cache->m_Methods.assign(size_t(kScriptMethodCount + messageCount), nullptr);
    const char* className = GetScriptingClassName(klass);
    const int logContext = ContextOf(context);
    // Start and Main fill two entries each; their errors are told once.
    std::set<ScriptingMethod*> reported;
    // Both entries of a pair find the same method pointer, so the set recognises the second
    // attempt. A Start with one parameter is logged at index 4 and passed over silently at index
    // 10.
    auto report = [&](ScriptingMethod* method, const char* ending) {
        if (!reported.insert(method).second)
            return;
        LogError(std::string(kScriptMethodErrorPrefix) + className + kScriptMethodErrorSeparator +
                     GetScriptingMethodName(*method) + ending,
                 logContext);
    };

    for (int index = 0; index < kScriptMethodCount; ++index)
    {
        ScriptingMethod* method = find(kFixedMethodNames[index]);
        if (!method)
            continue;
        bool accepted = false;
        switch (index)
        {
        case kScriptOnRenderImage:
        {
            const ScriptingClassPtr types[2] = {common.renderTexture, common.renderTexture};
            accepted = CheckMethodParameters(*method, klass, types, 2, context);
            break;
        }
        case kScriptOnSerializeNetworkView:
        {
            const ScriptingClassPtr types[2] = {common.bitStream, common.networkMessageInfo};
            // The second parameter is optional. A method with one parameter is checked against the
            // bit stream alone; any other count is checked against both types, so none or three is
            // logged as a count error.
            const int count = GetScriptingMethodParameterCount(*method) == 1 ? 1 : 2;
            accepted = CheckMethodParameters(*method, klass, types, count, context);
            break;
        }
        case kScriptOnNetworkInstantiate:
        {
            const ScriptingClassPtr types[1] = {common.networkMessageInfo};
            accepted = CheckMethodParameters(*method, klass, types, 1, context);
            break;
        }
        case kScriptOnAudioFilterRead:
        {
            const ScriptingClassPtr types[2] = {common.floatArray, mono_get_int32_class()};
            accepted = CheckMethodParameters(*method, klass, types, 2, context);
            break;
        }
        default:
        {
            if (GetScriptingMethodParameterCount(*method) != 0)
            {
                report(method, kScriptMethodTakesNoParameters);
                break;
            }
            // Only a return type of exactly IEnumerator counts as a coroutine; a class
            // implementing it does not.
            const bool coroutine =
                common.iEnumerator && GetScriptingMethodReturnClass(*method) == common.iEnumerator;
            // A plain Start fills entries 4 and 10. A coroutine Start fills 10 alone, and entry 4
            // stays null without an error because the coroutine entry covers it. An Update that
            // returns IEnumerator has no such second entry and is reported.
            if (index == kScriptCoroutineStart || index == kScriptCoroutineMain || !coroutine)
                accepted = true;
            else if (index != kScriptStart && index != kScriptMain)
                report(method, kScriptMethodNoCoroutine);
            break;
        }
        }
        if (accepted)
            cache->m_Methods[size_t(index)] = method;
    }

    for (int messageId = 0; messageId < messageCount; ++messageId)
    {
        const MessageIdentifier message = GetMessageIdentifier(messageId);
        if (!message.IsScriptMessage())
            continue;
        ScriptingMethod* method = find(message.name);
        if (!method)
            continue;
        // A method without parameters skips both checks below and is accepted even when the
        // message carries an argument.
        const int count = GetScriptingMethodParameterCount(*method);
        if (count >= 2)
        {
            LogError(MessageError(message.name, kScriptMessageTooManyParameters), logContext);
            continue;
        }
        if (count == 1)
        {
            if (message.parameterType == kMessageParameterNone)
            {
                LogError(MessageError(message.name, kScriptMessageNoParameters), logContext);
                continue;
            }
            const std::vector<ScriptingClassPtr> parameters = ParameterClasses(*method);
            // An empty list means the signature could not be read although a parameter was
            // counted; the null passed then is refused.
            if (!MessageAcceptsParameter(message, parameters.empty() ? nullptr : parameters.front(), common))
            {
                // MessageError appends its ending directly after the reason, so the line break has
                // to be part of the reason.
                const std::string reason =
                    std::string(kScriptMessageParameterType) + ExpectedParameterTypeName(message) + "\n";
                LogError(MessageError(message.name, reason.c_str()), logContext);
                continue;
            }
        }
        cache->m_Methods[size_t(kScriptMethodCount + messageId)] = method;
    }
    return cache;
}
