#pragma once
// Calls of managed static methods by name, and the logging of a managed
// exception that a call into managed code brought back. No managed
// exception ever crosses into engine code: each path here stores it, logs
// it and answers null.
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingTypes.h"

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

/// Logs the exception as a script exception naming the context object; a
/// non-empty prefix goes right before the message.
void LogScriptingException(MonoObject* exception, int contextInstanceId, const char* prefix);
ScriptingExceptionInfo ExtractScriptingExceptionInfo(MonoObject* exception);
/// The file and line of the first script frame of a stack trace; false
/// when the first frame stands (or none was found).
/// A managed string as UTF-8; null reads as empty text.
std::string ScriptingStringToStdString(MonoString* text);

bool ParseStackTraceFileAndLine(const std::string& stackTrace, int& outLine, std::string& outFile);
