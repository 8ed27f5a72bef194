#include "Runtime/Mono/ScriptingStrings.h"

#include <cstring>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

namespace
{
/// ScriptingStringToUTF8 keeps strings up to this many units on the stack;
/// property names one unit fewer, for their terminator.
constexpr int kStackStringUnits = 256;

IScriptingPropertyNames* s_PropertyNames = nullptr;
ScriptingStringPathObserver s_PathObserver = nullptr;

void Observe(ScriptingStringPath path)
{
    if (s_PathObserver)
        s_PathObserver(path);
}

/// The runtime's conversion, which allocates; null for units it cannot
/// convert (a lone surrogate).
std::string RuntimeUTF8(MonoString* text)
{
    Observe(ScriptingStringPath::Runtime);
    char* utf8 = mono_string_to_utf8(text);
    std::string result = utf8 ? utf8 : "";
    mono_free(utf8);
    return result;
}
}  // namespace

std::string ScriptingStringToUTF8(MonoString* text)
{
    if (!text)
        return std::string();
    const int length = mono_string_length(text);
    if (length <= kStackStringUnits)
    {
        char buffer[kStackStringUnits];
        if (CopyUTF16ToASCII(buffer, mono_string_chars(text), length))
        {
            Observe(ScriptingStringPath::StackBuffer);
            return std::string(buffer, strnlen(buffer, size_t(length)));
        }
    }
    return RuntimeUTF8(text);
}

std::string ScriptingStringToStdString(MonoString* text)
{
    return ScriptingStringToUTF8(text);
}

int ScriptingStringLength(MonoString* text)
{
    return mono_string_length(text);
}

int ScriptingStringToPropertyID(MonoString* name)
{
    if (!name || !s_PropertyNames)
        return -1;
    const int length = mono_string_length(name);
    if (length < kStackStringUnits)
    {
        char buffer[kStackStringUnits];
        if (CopyUTF16ToASCII(buffer, mono_string_chars(name), length))
        {
            Observe(ScriptingStringPath::StackBuffer);
            buffer[length] = '\0';
            return s_PropertyNames->InternPropertyName(buffer);
        }
    }
    return s_PropertyNames->InternPropertyName(RuntimeUTF8(name).c_str());
}

MonoString* CreateScriptingString(const char* text)
{
    MonoDomain* domain = mono_domain_get();
    // mono_string_new answers null for text that is not UTF-8 (the wrapper
    // form would abort instead).
    MonoString* result = text ? mono_string_new(domain, text) : nullptr;
    return result ? result : mono_string_empty(domain);
}

MonoString* CreateScriptingString(const std::string& text)
{
    return CreateScriptingString(text.c_str());
}

MonoString* CreateScriptingStringWithLength(const char* bytes, int byteCount)
{
    MonoDomain* domain = mono_domain_get();
    MonoString* result = bytes && byteCount > 0 ? mono_string_new_len(domain, bytes, unsigned(byteCount)) : nullptr;
    return result ? result : mono_string_empty(domain);
}

MonoString* CreateScriptingStringFromUTF16(const uint16_t* text)
{
    MonoDomain* domain = mono_domain_get();
    if (!text)
        return mono_string_empty(domain);
    int32_t length = 0;
    while (text[length])
        ++length;
    MonoString* result = mono_string_new_utf16(domain, text, length);
    return result ? result : mono_string_empty(domain);
}

bool IsUTF16TextASCII(const uint16_t* units, int count)
{
    for (int i = 0; i < count; ++i)
        if (units[i] >= 128)
            return false;
    return true;
}

bool CopyUTF16ToASCII(char* destination, const uint16_t* units, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (units[i] >= 128)
            return false;
        destination[i] = char(units[i]);
    }
    return true;
}

void SetScriptingPropertyNames(IScriptingPropertyNames* names)
{
    s_PropertyNames = names;
}

void SetScriptingStringPathObserverForTesting(ScriptingStringPathObserver observer)
{
    s_PathObserver = observer;
}
