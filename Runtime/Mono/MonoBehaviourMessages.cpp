// The calling side of script behaviours: the engine's messages reaching
// script methods, methods found and called by name with zero or one
// argument, and the notices a script asks its game object for.
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/ModuleInterfaces.h"

namespace
{
/// Calls with argument pointers the caller prepared itself.
class PreparedInvocation : public ScriptingInvocationNoArgs
{
public:
    using ScriptingInvocationNoArgs::ScriptingInvocationNoArgs;
    // The array and whatever its entries point to must stay valid until the call returns.
    MonoObject* InvokeWith(void** argumentPointers, MonoObject** outException)
    {
        return InvokeWithArguments(argumentPointers, outException);
    }
};

bool IsPrimitive(int type)
{
    return (type >= MONO_TYPE_BOOLEAN && type <= MONO_TYPE_R8) || type == MONO_TYPE_I || type == MONO_TYPE_U;
}

// An enum object reports MONO_TYPE_VALUETYPE here, not the code of its underlying integer, so it
// does not count as primitive.
int TypeCodeOfObject(MonoObject* object)
{
    return mono_type_get_type(mono_class_get_type(mono_object_get_class(object)));
}

/// The three conversions the call rules allow between numbers: into a new
/// boxed value of the parameter's type, or null.
MonoObject* ConvertNumber(MonoObject* argument, int argumentType, int parameterType)
{
    MonoDomain* domain = mono_domain_get();
    // Points into the caller's box. Each case copies the number to a local before boxing, so the
    // original argument is left unchanged.
    const void* value = mono_object_unbox(argument);
    switch (parameterType)
    {
    // Both accepted sources, float and int32, fit a double exactly. Others, such as a 64-bit
    // integer, give null and leave the call to the reflection helper.
    case MONO_TYPE_R8:
    {
        double converted;
        if (argumentType == MONO_TYPE_R4)
            converted = *static_cast<const float*>(value);
        else if (argumentType == MONO_TYPE_I4)
            converted = *static_cast<const int32_t*>(value);
        else
            return nullptr;
        return mono_value_box(domain, mono_get_double_class(), &converted);
    }
    case MONO_TYPE_R4:
    {
        float converted;
        // Narrowing may round: the int 16777217 becomes 16777216 as a float, since a float holds
        // 24 significant bits.
        if (argumentType == MONO_TYPE_R8)
            converted = float(*static_cast<const double*>(value));
        else if (argumentType == MONO_TYPE_I4)
            converted = float(*static_cast<const int32_t*>(value));
        else
            return nullptr;
        return mono_value_box(domain, mono_get_single_class(), &converted);
    }
    case MONO_TYPE_I4:
    {
        int32_t converted;
        // The cast drops the fraction toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
        if (argumentType == MONO_TYPE_R8)
            converted = int32_t(*static_cast<const double*>(value));
        else if (argumentType == MONO_TYPE_R4)
            converted = int32_t(*static_cast<const float*>(value));
        else
            return nullptr;
        return mono_value_box(domain, mono_get_int32_class(), &converted);
    }
    default:
        return nullptr;
    }
}

/// The pointer the runtime's invoke takes for the argument as the
/// parameter, or null when the argument has no direct value for it.
/// keepAlive receives a converted box, which the caller's frame pins.
void* DirectArgument(MonoType* parameter, MonoObject* argument, MonoObject*& keepAlive)
{
    // The runtime's invoke takes a pointer to the raw data for a value type but the object pointer
    // itself for a reference type, which is why some branches unbox and others return the argument
    // as it is.
    const int parameterType = mono_type_get_type(parameter);
    MonoClass* parameterClass = mono_class_from_mono_type(parameter);
    MonoClass* argumentClass = mono_object_get_class(argument);
    if (IsPrimitive(parameterType))
    {
        const int argumentType = TypeCodeOfObject(argument);
        // With equal types the pointer goes straight into the caller's box, without a copy.
        if (argumentType == parameterType)
            return mono_object_unbox(argument);
        if (!IsPrimitive(argumentType))
            return nullptr;
        // For example, a boxed int 3 given to a float parameter becomes a new box holding 3.0, and
        // the returned pointer leads into that box. A bool given to an int parameter has no
        // conversion and yields null.
        keepAlive = ConvertNumber(argument, argumentType, parameterType);
        return keepAlive ? mono_object_unbox(keepAlive) : nullptr;
    }
    switch (parameterType)
    {
    case MONO_TYPE_STRING:
        // String is a sealed class, so comparing the classes for equality is enough.
        return argumentClass == mono_get_string_class() ? argument : nullptr;
    case MONO_TYPE_OBJECT:
        return argument;
    case MONO_TYPE_VALUETYPE:
        // Structs and enums need exactly the parameter's class, because the method reads the raw
        // bytes as that type.
        return argumentClass == parameterClass ? mono_object_unbox(argument) : nullptr;
    default:
        // The last argument leaves interfaces out of the test, so an object passed for an
        // interface parameter yields null here and takes the reflection path in InvokeMethod.
        if (parameterClass && !mono_class_is_valuetype(parameterClass) &&
            mono_class_is_subclass_of(argumentClass, parameterClass, false))
            return argument;
        return nullptr;
    }
}

/// The managed argument of an engine message, by its parameter kind; false
/// when the kind has nothing a script can receive.
bool AddMessageArgument(ScriptingInvocation& invocation, const MessageData& data)
{
    switch (data.parameterType)
    {
    case kMessageParameterNone:
        // Nothing to add, but the call still goes ahead; only false makes DeliverMessage drop the
        // message.
        return true;
    case kMessageParameterInt:
        invocation.arguments.AddInt(data.GetInt());
        return true;
    case kMessageParameterBool:
        invocation.arguments.AddBoolean(data.GetBool());
        return true;
    case kMessageParameterFloat:
        invocation.arguments.AddFloat(data.GetFloat());
        return true;
    case kMessageParameterControllerHit:
        // This message already carries a managed object, so it is passed on without a wrapper.
        // DeliverMessage checks its class against the method's parameter before the call.
        invocation.arguments.AddObject(reinterpret_cast<MonoObject*>(data.scriptingObject));
        return true;
    case kMessageParameterCollision:
    {
        // The physics module makes the managed record from the native one
        // the message carries; without the module the method receives null.
        IPhysics* physics = GetPhysicsModule();
        const auto* record = data.GetPointer<Collision>();
        invocation.arguments.AddObject(physics && record ? physics->CreateManagedCollision(*record) : nullptr);
        return true;
    }
    case kMessageParameterCollision2D:
    {
        // The 2D physics module makes the managed record from the native one
        // the message carries, seen from the receiver its flipped flag
        // names; without the module the method receives null.
        IPhysics2D* physics2D = GetPhysics2DModule();
        const auto* record = data.GetPointer<Collision2D>();
        invocation.arguments.AddObject(physics2D && record ? physics2D->CreateManagedCollision2D(*record) : nullptr);
        return true;
    }
    case kMessageParameterVelocity:
    case kMessageParameterRootMotion:
        return false;
    default:
        // Every kind not listed above is taken to carry an engine Object pointer. A new kind with
        // another payload needs its own case, or its pointer would be misread here.
        invocation.arguments.AddObject(ObjectToScriptingObject(data.GetPointer<Object>()));
        return true;
    }
}

MonoBehaviour* AsBehaviour(Object& object)
{
    // Gives null when the receiver is not a script behaviour; the two handlers below then ignore
    // the message or answer false.
    return dynamic_cast<MonoBehaviour*>(&object);
}

void HandleScriptMessage(Object& receiver, int messageId, MessageData& data)
{
    if (MonoBehaviour* behaviour = AsBehaviour(receiver))
        behaviour->DeliverMessage(messageId, data);
}

bool CanHandleScriptMessage(Object& receiver, int messageId, MessageData&)
{
    MonoBehaviour* behaviour = AsBehaviour(receiver);
    return behaviour && behaviour->WillHandleMessage(messageId);
}
}  // namespace

// Looks in the same name table as StartCoroutine. A missing script cache, instance or name gives
// null, just as an unknown name does, and nothing is logged.
ScriptingMethod* MonoBehaviour::FindMethod(const char* name) const
{
    if (!m_ScriptCache || !GetInstance() || !name)
        return nullptr;
    const MonoScriptCache::MethodsByName& methods = m_ScriptCache->GetMethodsByName();
    auto found = methods.find(name);
    return found != methods.end() ? found->second : nullptr;
}

// Tries the cheapest way first: a direct call without parameters, then a direct call with one
// prepared argument, then the reflection helper. Null may mean that nothing was called or that the
// method returned null.
MonoObject* MonoBehaviour::InvokeMethod(ScriptingMethod* method, MonoObject* argument, MonoObject** outException)
{
    // Cleared before any early return, so the caller never reads an exception left from an earlier
    // call.
    if (outException)
        *outException = nullptr;
    MonoObject* instance = GetInstance();
    if (!method || !method->monoMethod || !instance)
        return nullptr;
    const int parameterCount = GetScriptingMethodParameterCount(*method);
    const char* name = GetScriptingMethodName(*method);
    // An argument given to a method without parameters is dropped silently.
    if (parameterCount == 0)
    {
        ScriptingInvocationNoArgs invocation(method);
        invocation.object = instance;
        invocation.contextInstanceID = GetInstanceId();
        return invocation.Invoke(outException);
    }
    // A null argument counts as no argument, so a method with one parameter cannot be called with
    // null through here. Two parameters and an argument also end here, with the other sentence.
    if (parameterCount != 1 || !argument)
    {
        const std::string sentence = argument ? FormatLogText(kCallingWithOneParameter, name, parameterCount)
                                              : FormatLogText(kCallingWithNoParameters, name, parameterCount);
        LogError(FormatLogText(kFailedToCallFunction, name, GetScriptClassName().c_str()) + sentence,
                 GetInstanceId());
        return nullptr;
    }

    MonoMethodSignature* signature = mono_method_signature(method->monoMethod);
    // A null iterator makes the signature walk begin at the first parameter, the only one needed
    // since the count is 1 by now.
    void* iterator = nullptr;
    MonoType* parameter = signature ? mono_signature_get_params(signature, &iterator) : nullptr;
    // Must stay in this frame until the invocation returns, because value may point inside the
    // converted box.
    MonoObject* converted = nullptr;
    void* value = parameter ? DirectArgument(parameter, argument, converted) : nullptr;
    // A null value means that no direct form was found, not that the argument was null; that case
    // was turned away above.
    if (value)
    {
        PreparedInvocation invocation(method);
        invocation.object = instance;
        invocation.contextInstanceID = GetInstanceId();
        void* arguments[1] = {value};
        return invocation.InvokeWith(arguments, outException);
    }
    // Everything else goes through the managed reflection helper, which
    // knows the runtime's own conversions.
    ScriptingManager* manager = GetScriptingManager();
    // The helper receives the instance, the method's name and the argument, in that order. It gets
    // the name and not the method already found.
    ScriptingInvocation invocation(manager ? manager->GetCommonClasses().invokeMember : nullptr);
    invocation.contextInstanceID = GetInstanceId();
    invocation.arguments.AddObject(instance);
    invocation.arguments.AddObject(reinterpret_cast<MonoObject*>(mono_string_new(mono_domain_get(), name)));
    invocation.arguments.AddObject(argument);
    return invocation.Invoke(outException);
}

bool MonoBehaviour::WillHandleMessage(int messageId) const
{
    // Message methods sit in the cache behind the fixed script methods, so message 0 has slot
    // kScriptMethodCount. A negative id would land among the fixed ones, hence the guard.
    return messageId >= 0 && GetMethod(kScriptMethodCount + messageId) != nullptr;
}

// Gives up silently when the instance or method is missing, the message is barred for disabled
// scripts, or its kind carries nothing for a script. A result that is an enumerator becomes a
// coroutine.
void MonoBehaviour::DeliverMessage(int messageId, MessageData& data)
{
    MonoObject* instance = GetInstance();
    ScriptingMethod* method = messageId >= 0 ? GetMethod(kScriptMethodCount + messageId) : nullptr;
    if (!instance || !method)
        return;
    const MessageIdentifier message = GetMessageIdentifier(messageId);
    // Being disabled blocks only messages that carry this option; the others still reach a
    // disabled script.
    if (!GetEnabled() && (message.options & kMessageOnlyToEnabledScripts) != 0)
        return;

    ScriptingInvocation invocation(method);
    invocation.object = instance;
    invocation.contextInstanceID = GetInstanceId();
    if (!AddMessageArgument(invocation, data))
        return;
    // The object goes to the method as it is, so one of an unrelated class would be read as the
    // wrong type. A null object, or a method whose parameter class is not known, skips the check.
    if (data.parameterType == kMessageParameterControllerHit && data.scriptingObject)
    {
        ScriptingManager* manager = GetScriptingManager();
        MonoObject* argument = reinterpret_cast<MonoObject*>(data.scriptingObject);
        ScriptingClassPtr parameterClass =
            manager ? GetScriptingMethodFirstParameterClass(*method, manager->GetClassCache()) : nullptr;
        ScriptingClassPtr argumentClass = mono_object_get_class(argument);
        if (parameterClass && !mono_class_is_subclass_of(argumentClass, parameterClass, false))
        {
            LogError(FormatLogText(kMessageParameterMismatch, GetScriptingMethodName(*method),
                                   mono_class_get_name(parameterClass), mono_class_get_name(argumentClass)),
                     GetInstanceId());
            return;
        }
    }
    invocation.AdjustArgumentCountToMethod();
    MonoObject* exception = nullptr;
    MonoObject* result = invocation.Invoke(&exception);
    // The method may have destroyed its own behaviour, which makes this object unusable. The test
    // therefore goes through the local instance, whose cached native pointer is then null, before
    // any member is touched.
    if (result && !exception && ScriptingObjectGetCachedPtr(instance) != nullptr)
        StartCoroutineIfEnumerator(method, result);
}

// Condenses the script's methods into flags. A script with OnCollisionExit and OnAnimatorIK, for
// example, yields kSupportsCollisionEnterExit and kSupportsAnimatorIK together. Without an
// instance the mask is 0.
uint32_t MonoBehaviour::GetSupportedMessages()
{
    if (!GetInstance())
        return 0;
    auto has = [this](const MessageIdentifier& message) { return WillHandleMessage(message.messageId); };
    uint32_t mask = 0;
    if (has(kOnCollisionStay))
        mask |= kSupportsCollisionStay;
    // Enter and exit share one flag, while stay has its own above.
    if (has(kOnCollisionEnter) || has(kOnCollisionExit))
        mask |= kSupportsCollisionEnterExit;
    if (has(kOnWillRenderObject))
        mask |= kSupportsWillRenderObject;
    if (has(kOnAnimatorMove))
        mask |= kSupportsAnimatorMove;
    if (has(kOnAnimatorIK))
        mask |= kSupportsAnimatorIK;
    // Unlike the 3D messages, all three 2D ones share a single flag, so a script with only a stay
    // method sets the same bit as one with only enter.
    if (has(kOnCollisionEnter2D) || has(kOnCollisionExit2D) || has(kOnCollisionStay2D))
        mask |= kSupportsCollision2D;
    return mask;
}

void RegisterMonoBehaviourMessageHandlers()
{
    // Registers the delivering function and the asking one together under the behaviour's class
    // id, so both answer from the same method slots.
    RegisterScriptMessageHandler(MonoBehaviour::kClassId, &HandleScriptMessage, &CanHandleScriptMessage);
}
