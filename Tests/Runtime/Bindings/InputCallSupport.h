#pragma once
// The input and event binding tests' way into their fixture class,
// BindingFixtures.InputCalls.
#include <initializer_list>
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/InputEventRecord.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

namespace binding_test
{
inline MonoObject* InputCall(const char* method, std::initializer_list<void*> arguments = {})
{
    return CallStatic("BindingFixtures", "InputCalls", method, arguments);
}

inline std::string InputAnswer(const char* method, std::initializer_list<void*> arguments = {})
{
    return ToUTF8(InputCall(method, arguments));
}

/// The native event a managed event holds.
inline InputEventRecord* NativeEventOf(MonoObject* event)
{
    MonoObject* boxed = InputCall("NativeOf", {event});
    return boxed ? *static_cast<InputEventRecord**>(mono_object_unbox(boxed)) : nullptr;
}
}  // namespace binding_test
