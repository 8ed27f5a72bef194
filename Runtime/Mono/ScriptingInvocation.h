#pragma once
// Calls into managed code: prepared invocations (a method, its target, up
// to ten typed arguments and the exception policy), static calls by name,
// the default-constructor runner, and the logging of a managed exception
// that a call brought back. No managed exception ever crosses into engine
// code: each path here stores it, logs it and answers null or false.
#include <cstdint>
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingTypes.h"

/// The argument block of an invocation: a plain record, cleared as a whole.
/// By-value arguments live in `values` and the runtime receives their
/// addresses; reference arguments are handed over as they are. Adding
/// never allocates on the native heap (AddString makes a managed string).
struct ScriptingArguments
{
    static constexpr int kMaxArguments = 10;
    enum Kind : int32_t
    {
        kBoolean = 0,
        kInt = 1,
        kFloat = 2,
        kString = 3,
        kObject = 4,
        kArray = 6,
    };

    uint32_t values[kMaxArguments];
    void* arguments[kMaxArguments];
    int32_t types[kMaxArguments];
    int32_t count;

    ScriptingArguments() { Clear(); }
    void Clear();

    // An argument beyond the tenth is refused and logged; the block keeps
    // the ten it has.
    void AddBoolean(bool value);
    void AddInt(int32_t value);
    void AddFloat(float value);
    /// Returns the count afterwards.
    int AddString(const char* text);
    void AddObject(MonoObject* object);
    void AddArray(MonoArray* array);

private:
    bool HasRoom();
};

/// A call without arguments. Lives on the caller's stack for one call and
/// owns nothing.
class ScriptingInvocationNoArgs
{
public:
    ScriptingInvocationNoArgs() = default;
    explicit ScriptingInvocationNoArgs(ScriptingMethod* method) : method(method) {}
    virtual ~ScriptingInvocationNoArgs() = default;

    /// Calls the method on `object` (null for a static method). An exception
    /// is stored in `exception` and in *outException, logged unless
    /// logException is false, and the result is then null. A method that
    /// takes parameters receives null pointers for them.
    virtual MonoObject* Invoke(MonoObject** outException);
    MonoObject* Invoke();
    /// The method is there and fits the target; logs why not.
    virtual bool Check();

    ScriptingMethod* method = nullptr;
    MonoObject* object = nullptr;
    /// The engine object that log entries about this call name.
    int contextInstanceID = 0;
    bool logException = true;
    /// The exception of the last Invoke; null otherwise.
    MonoObject* exception = nullptr;

protected:
    MonoObject* InvokeWithArguments(void** argumentPointers, MonoObject** outException);
};

/// A call with the arguments added to its block.
class ScriptingInvocation : public ScriptingInvocationNoArgs
{
public:
    ScriptingInvocation() = default;
    explicit ScriptingInvocation(ScriptingMethod* method) : ScriptingInvocationNoArgs(method) {}
    /// The method from the scripting manager's method cache; null when not
    /// found.
    ScriptingInvocation(const char* namespaceName, const char* className, const char* methodName);
    ScriptingInvocation(ScriptingClassPtr klass, const char* methodName);

    MonoObject* Invoke(MonoObject** outException) override;
    using ScriptingInvocationNoArgs::Invoke;
    /// The base check, then the argument count must equal the method's
    /// parameter count (silently), and each object argument must be null or
    /// of its parameter's class or a class derived from it.
    bool Check() override;
    /// Check, then Invoke; null without a call when the check fails.
    MonoObject* InvokeChecked();
    /// False when the call threw; else whether it returned a boxed true.
    bool InvokeReturningBool(MonoObject** outException);
    bool InvokeReturningBool();
    /// Lowers the argument count to the method's parameter count, so that a
    /// message sent with an argument reaches a method without parameters.
    void AdjustArgumentCountToMethod();

    ScriptingArguments arguments;
};

/// The text form of one managed exception.
struct ScriptingExceptionInfo
{
    std::string message;
    std::string stackTrace;     // post-processed
    std::string rawStackTrace;  // as extracted
    int errorNumber = 0;
    std::string file;
    int line = -1;
};

/// Runs the method statically on the calling thread when it is attached
/// (else logs "Thread is not attached to scripting runtime" and calls
/// nothing). An exception is left in outException and logged; the result is
/// then null.
MonoObject* InvokeScriptingMethod(MonoMethod* method, void** arguments, MonoObject** outException);
MonoObject* InvokeScriptingMethod(MonoMethod* method, void** arguments);

/// The class's first method of that name (any parameter count), called
/// statically; a missing method is logged and nothing is called.
MonoObject* CallStaticMethod(ScriptingClassPtr klass, const char* methodName, void** arguments,
                             MonoObject** outException);
MonoObject* CallStaticMethod(ScriptingClassPtr klass, const char* methodName, void** arguments);
/// The same with the class found by name under "VornaEngine",
/// "VornaEditor", then "VornaEditorInternal".
MonoObject* CallStaticMethodByClassName(const char* className, const char* methodName, void** arguments,
                                        MonoObject** outException);
MonoObject* CallStaticMethodByClassName(const char* className, const char* methodName, void** arguments);

/// Runs the parameterless constructor that the object's own class declares
/// (the engine makes managed objects without running one). Nothing is
/// called when there is none, or on a thread that is not attached (which is
/// logged); an exception is left in *outException.
void RunDefaultConstructor(MonoObject* object, MonoObject** outException);
/// The same, logging an exception; a null object is ignored.
void RunDefaultConstructorLogged(MonoObject* object);

/// Logs the exception as a script exception (mode kLogModeManagedException)
/// naming the context object, with the file and line of the script frame
/// that threw; a non-empty prefix goes right before the message.
void LogScriptingException(MonoObject* exception, int contextInstanceId, const char* prefix);
ScriptingExceptionInfo ExtractScriptingExceptionInfo(MonoObject* exception);
/// The file and line of the first script frame of a stack trace: the first
/// frame, unless it names an absolute path outside the current directory
/// (the engine's own managed code), when the next frame with a relative
/// file replaces it and the answer is true. Without a frame the outputs
/// stay as they are.
bool ParseStackTraceFileAndLine(const std::string& stackTrace, int& outLine, std::string& outFile);

/// Asked by a binding on its caller's behalf: the file and line, from the
/// symbols, of the innermost managed frame outside the assembly of the
/// innermost frame (the binding's own, the engine assembly), so that a log
/// entry a script makes names the script's place. False, with the file
/// empty and the line 0, when that frame has no symbols or there is none.
bool GetCallingScriptSourcePosition(std::string& outFile, int& outLine);
/// Empties the call-site table behind it; the runtime's shut-down runs it.
void ForgetScriptCallSitePositions();

/// Tests: where LogScriptingException writes its entry (WriteLogMessage by
/// default); null restores the default.
using ScriptingExceptionLogWriter = void (*)(const char* message, const char* strippedStackTrace,
                                             const char* stackTrace, int errorNumber, const char* file, int line,
                                             int mode, int context, int identifier);
void SetScriptingExceptionLogWriterForTesting(ScriptingExceptionLogWriter writer);
