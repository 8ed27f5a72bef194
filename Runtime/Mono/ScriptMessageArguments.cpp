/*
 * Turns a native message argument into a managed object: numbers are boxed, text becomes a managed
 * string, and an array becomes an object array whose items go through the same conversion.
 * MessageArgumentToManaged is both the entry and the point of recursion, with its depth kept in
 * one static counter. Null is the answer for an unknown kind, a missing class or too deep a
 * nesting.
 */
#include "Runtime/Mono/ScriptMessageArguments.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Platform/ScriptMessageQueue.h"

namespace
{
constexpr int kMaxArgumentNesting = 10;
// Main thread only, as is every conversion.
int s_Nesting = 0;

const CommonScriptingClasses* Classes()
{
    ScriptingManager* manager = GetScriptingManager();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

MonoObject* Convert(const MessageArgument& argument, const CommonScriptingClasses& classes)
{
    switch (argument.kind)
    {
        case kMessageArgumentInt:
        {
            if (classes.int32 == nullptr)
                return nullptr;
            int32_t value = argument.intValue;
            return mono_value_box(mono_domain_get(), classes.int32, &value);
        }
        case kMessageArgumentFloat:
        {
            if (classes.floatSingle == nullptr)
                return nullptr;
            float value = argument.floatValue;
            return mono_value_box(mono_domain_get(), classes.floatSingle, &value);
        }
        case kMessageArgumentString:
            return reinterpret_cast<MonoObject*>(
                CreateScriptingStringWithLength(argument.text.CStr(), argument.text.Length()));
        case kMessageArgumentArray:
        {
            if (classes.systemObject == nullptr)
                return nullptr;
            MonoArray* array = CreateScriptingArray(classes.systemObject, argument.items.Count());
            if (array == nullptr)
                return nullptr;
            // An item that converts to null keeps its slot, so the other items stay at their own
            // indexes.
            for (int i = 0; i < argument.items.Count(); ++i)
                SetScriptingArrayObjectElement(array, i, MessageArgumentToManaged(argument.items[i]));
            return reinterpret_cast<MonoObject*>(array);
        }
        default:
            return nullptr;
    }
}
}  // namespace

MonoObject* MessageArgumentToManaged(const MessageArgument& argument)
{
    const CommonScriptingClasses* classes = Classes();
    // The outermost argument sees 0 and the tenth level sees 9, so both convert; a value inside
    // ten nested arrays sees 10 and becomes null.
    if (classes == nullptr || s_Nesting >= kMaxArgumentNesting)
        return nullptr;
    // Convert's early returns all come back here, so the count drops again on each of them.
    ++s_Nesting;
    MonoObject* result = Convert(argument, *classes);
    --s_Nesting;
    return result;
}
