#include <cstdlib>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingServices.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingInvocation.h"

namespace
{
[[noreturn]] void AbortProcess()
{
    std::abort();
}
UnhandledExceptionTerminator s_Terminator = &AbortProcess;

void LogEscapedException(MonoObject* arguments)
{
    if (!arguments)
        return;
    MonoClass* klass = mono_object_get_class(arguments);
    MonoProperty* property = mono_class_get_property_from_name(klass, "ExceptionObject");
    MonoMethod* getter = property ? mono_property_get_get_method(property) : nullptr;
    if (!getter)
        return;
    MonoObject* thrown = nullptr;
    MonoObject* exception = mono_runtime_invoke(getter, arguments, nullptr, &thrown);
    if (exception && !thrown)
        LogScriptingException(exception, 0, "");
}
}  // namespace

void SetUnhandledExceptionTerminator(UnhandledExceptionTerminator terminator)
{
    s_Terminator = terminator ? terminator : &AbortProcess;
}

void UnhandledExceptionHandler_HandleUnhandledException(MonoObject*, MonoObject* arguments)
{
    // Reached from the runtime's unhandled-exception event, on the thread
    // that the exception escaped. On a managed thread or the finaliser
    // thread it is reported the way every script exception is and ends only
    // that thread's work. The main thread is the engine's own: past such an
    // exception its state cannot be trusted, so the process ends at once,
    // after the report.
    const bool mainThread = CurrentThreadIsMainThread();
    if (!mainThread)
        SpareProcessFromUnhandledException();
    LogEscapedException(arguments);
    if (mainThread)
    {
        s_Terminator();
        AbortProcess();
    }
}
