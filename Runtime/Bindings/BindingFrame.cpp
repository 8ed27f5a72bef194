/*
 * Raises managed exceptions in two ways and makes managed strings. The first two functions throw a
 * C++ record, so handler frames unwind normally, while RaisePendingPlain enters the runtime's own
 * raise and does not return.
 */
#include "Runtime/Bindings/BindingFrame.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "Runtime/Mono/MonoManager.h"

void RaiseNullReferenceExceptionEmpty()
{
    throw ScriptingRaise{"System", "NullReferenceException", std::string()};
}

void RaiseVornaException(std::string message)
{
    throw ScriptingRaise{"VornaEngine", "VornaException", std::move(message)};
}

void RaisePendingPlain(const char* namespaceName, const char* className, const char* message)
{
    MonoImage* image = mono_get_corlib();
    // Names in System are looked up in corlib, others in the first script image; corlib remains
    // the choice when that image is not available.
    if (std::string_view(namespaceName) != "System")
        if (MonoManager* manager = GetMonoManager(); manager && !manager->GetScriptImages().empty() &&
                                                     manager->GetScriptImages()[0])
            image = manager->GetScriptImages()[0];
    MonoException* exception = mono_exception_from_name_msg(image, namespaceName, className, message);
#if defined(__SANITIZE_ADDRESS__)
    // The runtime unwinds these frames without the sanitizer seeing it.
    __asan_handle_no_return();
#endif
    mono_raise_exception(exception);
    __builtin_unreachable();
}

MonoString* CreateScriptingString(const char* text)
{
    MonoString* result = mono_string_new(mono_domain_get(), text ? text : "");
    // Null text and a failed first creation both end in an empty string.
    return result ? result : mono_string_new(mono_domain_get(), "");
}
