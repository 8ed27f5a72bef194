/*
 * Calls managed methods from native code and turns the exceptions they throw into log entries.
 * Each route first refuses threads not attached to the runtime, then clears the exception slot,
 * invokes, and answers null if something was thrown. ScriptingArguments collects up to ten
 * arguments as the pointers the runtime expects, and the invocation classes pair such a block with
 * a method, an object and a logging choice. Exception logging extracts message and stack trace
 * through a managed helper, then parses the trace for a file and line. A separate stack walk,
 * backed by a locked table, finds the script position that called into the engine.
 */
#include "Runtime/Mono/ScriptingInvocation.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
constexpr int kThreadNotAttachedMode = 0x40001;

ScriptingExceptionLogWriter s_ExceptionLogWriter = nullptr;

/// What a call without arguments hands the runtime: a method that takes
/// parameters receives null pointers. Never written.
void* s_NoArguments[ScriptingArguments::kMaxArguments] = {};

// -1 tells a missing signature apart from a method without parameters.
int SignatureParameterCount(MonoMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    return signature ? int(mono_signature_get_param_count(signature)) : -1;
}

int ParameterCountOf(const ScriptingMethod& method)
{
    // A negative stored count means it is not known yet, so the runtime is asked; the answer is
    // not written back to the record.
    return method.parameterCount >= 0 ? method.parameterCount : SignatureParameterCount(method.monoMethod);
}

void ToForwardSlashes(std::string& path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

/// The frame's file and line after position; false when none follows.
bool NextFrame(const std::string& text, size_t& position, std::string& outFile, int& outLine)
{
    const size_t at = text.find("(at ", position);
    if (at == std::string::npos)
        return false;
    const size_t colon = text.find(':', at + 4);
    if (colon == std::string::npos)
        return false;
    outFile = text.substr(at + 4, colon - (at + 4));
    ToForwardSlashes(outFile);
    // atoi stops at the closing bracket and gives 0 when no digits follow the colon.
    outLine = std::atoi(text.c_str() + colon + 1);
    position = colon + 1;
    return true;
}

/// Mono 6.8 aborts the process when a thread that is not attached makes
/// any runtime call, a lookup included: every entry here checks first.
bool RefuseUnattachedThread()
{
    if (IsThreadAttachedToScriptingRuntime())
        return false;
    ReportLogMessage(kThreadNotAttached, 0, "", __LINE__, kThreadNotAttachedMode);
    return true;
}
}  // namespace

MonoObject* InvokeScriptingMethod(MonoMethod* method, void** arguments, MonoObject** outException)
{
    // The local slot gives the runtime a place for the exception even when the caller passes none.
    // The slot is cleared before the early return, so a refused call does not leave an old
    // exception for the caller to read.
    MonoObject* local = nullptr;
    MonoObject** slot = outException ? outException : &local;
    *slot = nullptr;
    if (!method || RefuseUnattachedThread())
        return nullptr;
    // The null object limits this path to static methods.
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, slot);
    if (*slot)
    {
        // The exception is logged and also stays in the caller's slot. A null result can equally
        // come from a void method, so callers that must know the difference need outException.
        LogScriptingException(*slot, 0, "");
        return nullptr;
    }
    return result;
}

MonoObject* InvokeScriptingMethod(MonoMethod* method, void** arguments)
{
    return InvokeScriptingMethod(method, arguments, nullptr);
}

MonoObject* CallStaticMethod(ScriptingClassPtr klass, const char* methodName, void** arguments,
                             MonoObject** outException)
{
    // Cleared here as well, because the early returns below do not reach InvokeScriptingMethod.
    if (outException)
        *outException = nullptr;
    if (RefuseUnattachedThread())
        return nullptr;
    // -1 accepts any number of parameters, so the name alone selects the method. The argument
    // array must fit whatever is found, since nothing compares them.
    MonoMethod* method = klass && methodName ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
    if (!method)
    {
        LogError(FormatLogText(kStaticMethodNotFound, methodName ? methodName : "",
                               klass ? mono_class_get_name(klass) : ""));
        return nullptr;
    }
    return InvokeScriptingMethod(method, arguments, outException);
}

MonoObject* CallStaticMethod(ScriptingClassPtr klass, const char* methodName, void** arguments)
{
    return CallStaticMethod(klass, methodName, arguments, nullptr);
}

MonoObject* CallStaticMethodByClassName(const char* className, const char* methodName, void** arguments,
                                        MonoObject** outException)
{
    if (outException)
        *outException = nullptr;
    if (RefuseUnattachedThread())
        return nullptr;
    // The class and the method are looked up separately so that each failure gets its own log
    // text.
    ScriptingClassPtr klass = FindStaticClassByName(className);
    if (!klass)
    {
        LogError(FormatLogText(kStaticMethodClassNotFound, methodName ? methodName : "", className ? className : ""));
        return nullptr;
    }
    MonoMethod* method = methodName ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
    if (!method)
    {
        LogError(FormatLogText(kStaticMethodNotFound, methodName ? methodName : "", className));
        return nullptr;
    }
    return InvokeScriptingMethod(method, arguments, outException);
}

MonoObject* CallStaticMethodByClassName(const char* className, const char* methodName, void** arguments)
{
    return CallStaticMethodByClassName(className, methodName, arguments, nullptr);
}

ScriptingExceptionInfo ExtractScriptingExceptionInfo(MonoObject* exception)
{
    ScriptingExceptionInfo info;
    ScriptingManager* manager = GetScriptingManager();
    ScriptingMethod* extract = manager ? manager->GetCommonClasses().extractStringFromExceptionInternal : nullptr;
    if (!exception)
        return info;
    if (!extract)
    {
        // Before the engine assembly is there, the runtime's own text of the
        // exception stands in for the managed formatting.
        MonoObject* inner = nullptr;
        // inner catches an exception thrown by the object's own ToString, which would otherwise
        // escape while another exception is being reported.
        info.message = ScriptingStringToStdString(mono_object_to_string(exception, &inner));
        return info;
    }
    MonoString* message = nullptr;
    MonoString* stackTrace = nullptr;
    // The exception is passed as the object itself, while the two strings are passed by the
    // address of a local, into which the managed method writes its results.
    void* arguments[] = {exception, &message, &stackTrace};
    MonoObject* thrown = nullptr;
    mono_runtime_invoke(extract->monoMethod, nullptr, arguments, &thrown);
    if (thrown)
    {
        // Logged by class name as a plain error. LogScriptingException would come back to this
        // function, and a helper that throws each time would make that endless.
        LogError(std::string(kExtractExceptionFailedPrefix) + mono_class_get_name(mono_object_get_class(thrown)) +
                 kExtractExceptionFailedSuffix);
        return info;
    }
    info.message = ScriptingStringToStdString(message);
    info.rawStackTrace = ScriptingStringToStdString(stackTrace);
    if (!info.rawStackTrace.empty())
    {
        // File and line are parsed from the processed trace, not the raw one. An empty trace
        // leaves them at their defaults.
        info.stackTrace = PostprocessStackTrace(info.rawStackTrace);
        ParseStackTraceFileAndLine(info.stackTrace, info.line, info.file);
    }
    return info;
}

namespace
{
struct CallerSearch
{
    MonoImage* engine = nullptr;  // the innermost frame's assembly
    MonoMethod* method = nullptr;  // the caller's frame
    int32_t nativeOffset = 0;
};

mono_bool VisitCallerFrame(MonoMethod* method, int32_t nativeOffset, int32_t, mono_bool managed, void* data)
{
    auto& search = *static_cast<CallerSearch*>(data);
    // Returning false continues the walk and true ends it. Native frames are skipped.
    if (!managed || method == nullptr)
        return false;
    MonoImage* image = mono_class_get_image(mono_method_get_class(method));
    // The first managed frame sets the assembly to skip, and so skips itself in the next test.
    // With two engine frames above a script's Update, the walk stops at Update.
    if (search.engine == nullptr)
        search.engine = image;
    if (image == search.engine)
        return false;
    // The caller's own frame answers, with its symbols or without: a frame
    // further out did not make the call.
    search.method = method;
    search.nativeOffset = nativeOffset;
    return true;
}

// Symbol look-ups by call site: a script that logs in a loop asks for the
// same place every time, and reading the symbol tables costs more than the
// entry itself. Methods live as long as the runtime (the player never
// unloads a domain); the table is emptied when it grows large and at
// shut-down.
struct CallSiteKey
{
    // The offset is part of the key because one method can hold several call sites on different
    // lines.
    MonoMethod* method;
    int32_t nativeOffset;
    bool operator==(const CallSiteKey& other) const
    {
        return method == other.method && nativeOffset == other.nativeOffset;
    }
};
struct CallSiteHash
{
    size_t operator()(const CallSiteKey& key) const
    {
        // The cast to uint32_t keeps a negative offset from being sign-extended, and the
        // multiplication spreads small offsets over the high bits before they are mixed with the
        // pointer's hash.
        return std::hash<const void*>()(key.method) ^ (size_t(uint32_t(key.nativeOffset)) * 0x9E3779B97F4A7C15ull);
    }
};
// An empty file records that the call site has no symbols.
struct CallSitePosition
{
    std::string file;
    int line = 0;
};
// Guards s_CallSites; each access below takes it.
std::mutex s_CallSitesMutex;
std::unordered_map<CallSiteKey, CallSitePosition, CallSiteHash> s_CallSites;
constexpr size_t kMaxCallSites = 4096;
}  // namespace

void ForgetScriptCallSitePositions()
{
    std::lock_guard<std::mutex> lock(s_CallSitesMutex);
    s_CallSites.clear();
}

bool GetCallingScriptSourcePosition(std::string& outFile, int& outLine)
{
    outFile.clear();
    outLine = 0;
    CallerSearch search;
    // This form of the walk reports native offsets without working out IL offsets, and the native
    // offset is what the symbol look-up below takes.
    mono_stack_walk_no_il(&VisitCallerFrame, &search);
    if (search.method == nullptr)
        return false;
    const CallSiteKey key{search.method, search.nativeOffset};
    {
        // The lock is held for the table alone and not during the symbol look-up. Two threads may
        // therefore resolve the same site at once; the second emplace then changes nothing.
        std::lock_guard<std::mutex> lock(s_CallSitesMutex);
        if (const auto found = s_CallSites.find(key); found != s_CallSites.end())
        {
            outFile = found->second.file;
            outLine = found->second.line;
            // A remembered place without symbols answers false here without reading the symbol
            // tables again.
            return !outFile.empty();
        }
    }
    CallSitePosition position;
    if (MonoDebugSourceLocation* location =
            mono_debug_lookup_source_location(search.method, uint32_t(search.nativeOffset), mono_domain_get()))
    {
        if (location->source_file != nullptr)
        {
            // Copied into a std::string because the location is freed just below.
            position.file = location->source_file;
            position.line = int(location->row);
        }
        mono_debug_free_source_location(location);
    }
    // The outputs are filled before position is moved into the table.
    outFile = position.file;
    outLine = position.line;
    std::lock_guard<std::mutex> lock(s_CallSitesMutex);
    // Emptied before the insertion, so the table does not exceed 4,096 entries. Lost entries are
    // simply looked up again.
    if (s_CallSites.size() >= kMaxCallSites)
        s_CallSites.clear();
    s_CallSites.emplace(key, std::move(position));
    return !outFile.empty();
}

bool ParseStackTraceFileAndLine(const std::string& stackTrace, int& outLine, std::string& outFile)
{
    size_t position = 0;
    std::string file;
    int line = -1;
    // Without any frame the outputs keep what the caller put there.
    if (!NextFrame(stackTrace, position, file, line))
        return false;
    // The first frame is stored at once and remains the answer if no better one follows. With the
    // current directory /game, a trace of /build/Debug.cs:5 and then Assets/A.cs:12 ends with
    // Assets/A.cs and 12.
    outFile = file;
    outLine = line;
    const std::string current = GetCurrentDirectory();
    if (StartsWith(file, current) || !StartsWith(file, "/"))
        return false;
    // An absolute path outside the data folder is the engine's own managed
    // code: the first frame below it that names a relative file is the
    // script's.
    while (NextFrame(stackTrace, position, file, line))
    {
        // file and line are overwritten by each frame, so the outputs change only for a frame that
        // qualifies.
        if (!file.empty() && !StartsWith(file, "/"))
        {
            outFile = file;
            outLine = line;
            return true;
        }
    }
    return true;
}

void LogScriptingException(MonoObject* exception, int contextInstanceId, const char* prefix)
{
    ScriptingExceptionInfo info = ExtractScriptingExceptionInfo(exception);
    if (prefix && *prefix)
        info.message = std::string(prefix) + info.message;
    ScriptingExceptionLogWriter writer = s_ExceptionLogWriter ? s_ExceptionLogWriter : &WriteLogMessage;
    // The texts belong to the local info, so a writer that keeps them beyond the call must copy
    // them.
    writer(info.message.c_str(), info.stackTrace.c_str(), info.rawStackTrace.c_str(), 0, info.file.c_str(),
           info.line, kLogModeManagedException, contextInstanceId, 0);
}

void SetScriptingExceptionLogWriterForTesting(ScriptingExceptionLogWriter writer)
{
    s_ExceptionLogWriter = writer;
}

// --- The argument block ---

void ScriptingArguments::Clear()
{
    // Zeroing the raw bytes requires the block to stay a plain struct: a virtual function or a
    // member that owns memory would be destroyed by it.
    std::memset(this, 0, sizeof(*this));
}

bool ScriptingArguments::HasRoom()
{
    if (count < kMaxArguments)
        return true;
    // A surplus argument is logged and dropped with count unchanged, so the call can still go
    // ahead with the first ten.
    LogError(FormatLogText(kTooManyArguments, kMaxArguments));
    return false;
}

void ScriptingArguments::AddBoolean(bool value)
{
    if (!HasRoom())
        return;
    values[count] = value ? 1u : 0u;
    // The runtime takes a value type by address, so the pointer leads into this block's own
    // values. A byte-wise copy of the block would still point into the first one.
    arguments[count] = &values[count];
    types[count++] = kBoolean;
}

void ScriptingArguments::AddInt(int32_t value)
{
    if (!HasRoom())
        return;
    std::memcpy(&values[count], &value, sizeof(value));
    arguments[count] = &values[count];
    types[count++] = kInt;
}

void ScriptingArguments::AddFloat(float value)
{
    if (!HasRoom())
        return;
    // Copying bytes keeps the float's bit pattern, which is what the runtime reads back through
    // the pointer.
    std::memcpy(&values[count], &value, sizeof(value));
    arguments[count] = &values[count];
    types[count++] = kFloat;
}

int ScriptingArguments::AddString(const char* text)
{
    if (!HasRoom())
        return count;
    // A reference is passed as the object pointer itself, without a value slot. Nothing here
    // registers it with the collector, so keeping it alive depends on where the block is stored.
    arguments[count] = CreateScriptingString(text);
    types[count++] = kString;
    // Answers the count after the addition, or the unchanged count when the block is full.
    return count;
}

void ScriptingArguments::AddObject(MonoObject* value)
{
    if (!HasRoom())
        return;
    arguments[count] = value;
    types[count++] = kObject;
}

void ScriptingArguments::AddArray(MonoArray* array)
{
    if (!HasRoom())
        return;
    arguments[count] = array;
    types[count++] = kArray;
}

// --- Invocations ---

MonoObject* ScriptingInvocationNoArgs::InvokeWithArguments(void** argumentPointers, MonoObject** outException)
{
    MonoObject* local = nullptr;
    MonoObject** slot = outException ? outException : &local;
    *slot = nullptr;
    // Reset on each call, so that a reused invocation does not report the previous call's
    // exception.
    exception = nullptr;
    if (!method || !method->monoMethod || RefuseUnattachedThread())
        return nullptr;
    // The runtime reads one argument pointer per parameter: a block of ten
    // cannot serve more.
    const int parameterCount = ParameterCountOf(*method);
    // An unknown count of -1 passes this test and the call goes ahead; 11 parameters are refused.
    if (parameterCount > ScriptingArguments::kMaxArguments)
    {
        LogError(FormatLogText(kTooManyParameters, mono_method_get_name(method->monoMethod), parameterCount,
                               ScriptingArguments::kMaxArguments),
                 contextInstanceID);
        return nullptr;
    }
    MonoObject* result = mono_runtime_invoke(method->monoMethod, object, argumentPointers, slot);
    if (!*slot)
        return result;
    // The exception is kept in the member and in the slot whether or not it is logged.
    exception = *slot;
    if (logException)
        LogScriptingException(exception, contextInstanceID, "");
    return nullptr;
}

MonoObject* ScriptingInvocationNoArgs::Invoke(MonoObject** outException)
{
    return InvokeWithArguments(s_NoArguments, outException);
}

MonoObject* ScriptingInvocationNoArgs::Invoke()
{
    MonoObject* local = nullptr;
    return Invoke(&local);
}

bool ScriptingInvocationNoArgs::Check()
{
    // Both pointers are tested before the messages below ask the runtime for the method's name.
    // The remaining tests require hasThis and object to agree: both set or both empty.
    if (!method || !method->monoMethod)
    {
        LogError(kCallNullFunction);
        return false;
    }
    if (method->hasThis && !object)
    {
        LogError(FormatLogText(kCallInstanceWithoutObject, mono_method_get_name(method->monoMethod)),
                 contextInstanceID);
        return false;
    }
    if (!method->hasThis && object)
    {
        LogError(FormatLogText(kCallStaticWithObject, mono_method_get_name(method->monoMethod)), contextInstanceID);
        return false;
    }
    return true;
}

ScriptingInvocation::ScriptingInvocation(const char* namespaceName, const char* className, const char* methodName)
{
    // Flags 0 accept static and instance methods and include base classes. Without a manager,
    // method keeps its initial value.
    if (ScriptingManager* manager = GetScriptingManager())
        method = manager->GetMethodCache().GetMethod(namespaceName, className, methodName, 0);
}

ScriptingInvocation::ScriptingInvocation(ScriptingClassPtr klass, const char* methodName)
{
    if (ScriptingManager* manager = GetScriptingManager())
        method = manager->GetMethodCache().GetMethod(klass, methodName, 0);
}

MonoObject* ScriptingInvocation::Invoke(MonoObject** outException)
{
    return InvokeWithArguments(arguments.arguments, outException);
}

bool ScriptingInvocation::Check()
{
    if (!ScriptingInvocationNoArgs::Check())
        return false;
    MonoMethodSignature* signature = mono_method_signature(method->monoMethod);
    // The counts must be equal, which also keeps the index i in the loop below within the
    // arguments that were added. Unlike the base check, these failures log nothing.
    if (!signature || int(mono_signature_get_param_count(signature)) != arguments.count)
        return false;
    void* iterator = nullptr;
    for (int i = 0; MonoType* type = mono_signature_get_params(signature, &iterator); ++i)
    {
        // Only non-null arguments added as objects are compared with their parameter's class;
        // numbers, strings, arrays and nulls are passed over.
        if (arguments.types[i] != ScriptingArguments::kObject || !arguments.arguments[i])
            continue;
        MonoClass* parameterClass = mono_class_from_mono_type(type);
        MonoClass* argumentClass = mono_object_get_class(static_cast<MonoObject*>(arguments.arguments[i]));
        // The argument's class must be the parameter's class or derive from it; the false leaves
        // interfaces out of the comparison.
        if (!parameterClass || !mono_class_is_subclass_of(argumentClass, parameterClass, false))
            return false;
    }
    return true;
}

MonoObject* ScriptingInvocation::InvokeChecked()
{
    if (!Check())
        return nullptr;
    return Invoke();
}

bool ScriptingInvocation::InvokeReturningBool(MonoObject** outException)
{
    MonoObject* result = Invoke(outException);
    // The member is tested rather than outException, which may be null.
    if (exception)
        return false;
    return ScriptingObjectIsBoxedTrue(result);
}

bool ScriptingInvocation::InvokeReturningBool()
{
    MonoObject* local = nullptr;
    return InvokeReturningBool(&local);
}

void ScriptingInvocation::AdjustArgumentCountToMethod()
{
    if (!method || !method->monoMethod)
        return;
    const int parameterCount = ParameterCountOf(*method);
    // Only lowers the count: three arguments for a one-parameter method become one, while one
    // argument for three parameters stays one. An unknown count of -1 changes nothing.
    if (parameterCount >= 0 && parameterCount < arguments.count)
        arguments.count = parameterCount;
}

// --- Constructors ---

void RunDefaultConstructor(MonoObject* object, MonoObject** outException)
{
    MonoObject* local = nullptr;
    MonoObject** slot = outException ? outException : &local;
    *slot = nullptr;
    // The walk itself is a runtime call, which an unattached thread must not
    // make, so the thread is checked first.
    if (!object || RefuseUnattachedThread())
        return;
    // The walk covers the methods this class declares itself. If it declares no parameterless
    // constructor, nothing runs and the slot stays null.
    MonoClass* klass = mono_object_get_class(object);
    void* iterator = nullptr;
    while (MonoMethod* candidate = mono_class_get_methods(klass, &iterator))
    {
        MonoMethodSignature* signature = mono_method_signature(candidate);
        if (!signature)
        {
            LogError(FormatLogText(kErrorLookingUpSignature, mono_class_get_name(klass),
                                   mono_method_get_name(candidate)));
            continue;
        }
        // An exact comparison, so the static constructor, named ".cctor", is not taken for an
        // instance one.
        if (std::strcmp(mono_method_get_name(candidate), ".ctor") != 0 ||
            mono_signature_get_param_count(signature) != 0)
            continue;
        // The argument array may be null because the constructor takes no parameters. An exception
        // is left in the slot unlogged, for the caller to handle.
        mono_runtime_invoke(candidate, object, nullptr, slot);
        return;
    }
}

void RunDefaultConstructorLogged(MonoObject* object)
{
    if (!object)
        return;
    MonoObject* exception = nullptr;
    RunDefaultConstructor(object, &exception);
    if (exception)
        LogScriptingException(exception, 0, "");
}
