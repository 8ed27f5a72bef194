/*
 * Finds managed methods by name and parameter count, invokes them and returns the value together
 * with any escaped exception as text. CallEngine and CallFixture differ in where they look up the
 * class and whether they take an instance; both then go through Invoke. Separately, LogModes
 * collects log entries through a rewrite hook that appends to one static list, so only one
 * instance may live at a time.
 */
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

#include <vector>

#include <gtest/gtest.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Log/Log.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

namespace binding_test
{
namespace
{
std::string Describe(MonoObject* exception)
{
    MonoClass* klass = mono_object_get_class(exception);
    // Looked up on the base exception class, so it is found whichever derived type was thrown.
    MonoProperty* message = mono_class_get_property_from_name(mono_get_exception_class(), "Message");
    MonoObject* text = mono_property_get_value(message, exception, nullptr, nullptr);
    return std::string(mono_class_get_name(klass)) + ":" + (text ? ToUTF8(text) : std::string());
}

CallResult Invoke(MonoClass* klass, const char* label, const char* method, MonoObject* self,
                  std::initializer_list<void*> arguments)
{
    CallResult result;
    MonoMethod* found = klass ? mono_class_get_method_from_name(klass, method, int(arguments.size())) : nullptr;
    // A missing class or method fails the test here, yet the caller still gets an empty result
    // with a null value and nothing raised.
    EXPECT_NE(found, nullptr) << label << "::" << method;
    if (!found)
        return result;
    // The elements of an initializer list are const, while the runtime wants a mutable array of
    // pointers.
    std::vector<void*> block(arguments);
    MonoObject* exception = nullptr;
    result.value = mono_runtime_invoke(found, self, block.data(), &exception);
    if (exception)
        result.raised = Describe(exception);
    return result;
}

std::vector<LogModes::Entry>* s_Entries = nullptr;

void Record(std::string& message, std::string&, std::string&, int&, std::string&, int&, int mode, int context)
{
    if (s_Entries)
        s_Entries->push_back({message, mode, context});
}
}  // namespace

CallResult CallEngine(const char* className, const char* method, MonoObject* self,
                      std::initializer_list<void*> arguments)
{
    return Invoke(EngineClass(className), className, method, self, arguments);
}

CallResult CallFixture(const char* className, const char* method, std::initializer_list<void*> arguments)
{
    return Invoke(ScriptClass("GameObjectFixtures", className), className, method, nullptr, arguments);
}

LogModes::LogModes()
{
    s_Entries = new std::vector<Entry>;
    SetLogRewriteHook(&Record);
}

LogModes::~LogModes()
{
    // The hook goes before the list it appends to.
    SetLogRewriteHook(nullptr);
    delete s_Entries;
    s_Entries = nullptr;
}

const std::vector<LogModes::Entry>& LogModes::Entries() const
{
    return *s_Entries;
}
}  // namespace binding_test
