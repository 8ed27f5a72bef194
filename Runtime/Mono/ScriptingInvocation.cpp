#include "Runtime/Mono/ScriptingInvocation.h"

#include <cstdlib>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"

namespace
{
constexpr int kThreadNotAttachedMode = 0x40001;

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
    MonoObject* local = nullptr;
    MonoObject** slot = outException ? outException : &local;
    *slot = nullptr;
    if (!method || RefuseUnattachedThread())
        return nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, slot);
    if (*slot)
    {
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
    if (outException)
        *outException = nullptr;
    if (RefuseUnattachedThread())
        return nullptr;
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
        info.message = ScriptingStringToStdString(mono_object_to_string(exception, &inner));
        return info;
    }
    MonoString* message = nullptr;
    MonoString* stackTrace = nullptr;
    void* arguments[] = {exception, &message, &stackTrace};
    MonoObject* thrown = nullptr;
    mono_runtime_invoke(extract->monoMethod, nullptr, arguments, &thrown);
    if (thrown)
    {
        LogError(std::string(kExtractExceptionFailedPrefix) + mono_class_get_name(mono_object_get_class(thrown)) +
                 kExtractExceptionFailedSuffix);
        return info;
    }
    info.message = ScriptingStringToStdString(message);
    info.rawStackTrace = ScriptingStringToStdString(stackTrace);
    if (!info.rawStackTrace.empty())
    {
        info.stackTrace = PostprocessStackTrace(info.rawStackTrace);
        ParseStackTraceFileAndLine(info.stackTrace, info.line, info.file);
    }
    return info;
}

bool ParseStackTraceFileAndLine(const std::string& stackTrace, int& outLine, std::string& outFile)
{
    size_t position = 0;
    std::string file;
    int line = -1;
    if (!NextFrame(stackTrace, position, file, line))
        return false;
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
    WriteLogMessage(info.message.c_str(), info.stackTrace.c_str(), info.rawStackTrace.c_str(), 0,
                    info.file.c_str(), info.line, kLogModeManagedException, contextInstanceId, 0);
}

std::string ScriptingStringToStdString(MonoString* text)
{
    if (!text)
        return std::string();
    char* utf8 = mono_string_to_utf8(text);
    std::string result = utf8 ? utf8 : "";
    mono_free(utf8);
    return result;
}
