#pragma once
// Managed strings and UTF-8 text. Short ASCII strings, the common case of
// names, tags and property names, convert through a buffer on the stack;
// everything else through the runtime's own conversion. Null reads as the
// empty text; no function here returns a null managed string.
//
// Text ends at the first U+0000 unit, whichever way it converts: the
// runtime's conversion hands back a NUL-terminated buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct _MonoString MonoString;

/// UTF-8 text of the string; "" for null.
std::string ScriptingStringToUTF8(MonoString* text);
/// The same conversion, for handlers that receive the string by address.
std::string ScriptingStringToStdString(MonoString* text);
/// A managed string's UTF-8 text for the span of one call, without touching
/// the heap: any text whose UTF-8 form fits the buffer is encoded on the
/// stack; longer text, and text with a lone surrogate (which the runtime
/// refuses, giving ""), takes the runtime's conversion. Null reads as "".
/// The view points into the object, so it neither copies nor moves.
class ScriptingUTF8Text
{
public:
    static constexpr int kBufferBytes = 256;

    explicit ScriptingUTF8Text(MonoString* text);
    ScriptingUTF8Text(const ScriptingUTF8Text&) = delete;
    ScriptingUTF8Text& operator=(const ScriptingUTF8Text&) = delete;

    std::string_view View() const { return m_View; }

private:
    char m_Buffer[kBufferBytes];
    std::optional<std::string> m_Heap;  // the runtime's conversion, when taken
    std::string_view m_View;
};

/// Length in UTF-16 units; the string must not be null.
int ScriptingStringLength(MonoString* text);
/// The shader property id of the name; -1 for null, or while no interner
/// is installed.
int ScriptingStringToPropertyID(MonoString* name);

/// A new string in the current domain. Text the runtime refuses (bytes that
/// are not UTF-8) gives the empty string, never null.
MonoString* CreateScriptingString(const char* text);
MonoString* CreateScriptingString(const std::string& text);
MonoString* CreateScriptingStringWithLength(const char* bytes, int byteCount);
/// From NUL-terminated UTF-16 text; null gives the empty string.
MonoString* CreateScriptingStringFromUTF16(const uint16_t* text);

/// Encodes UTF-16 units as UTF-8 into destination, up to the first U+0000
/// unit or the end; the number of bytes written, or -1 when a lone
/// surrogate or the capacity (in bytes) stops it.
int EncodeUTF16AsUTF8(char* destination, int capacity, const uint16_t* units, int count);

/// True when every unit is below 128.
bool IsUTF16TextASCII(const uint16_t* units, int count);
/// Copies each unit as one byte while it is below 128; false at the first
/// unit of 128 or more (the bytes before it are copied).
bool CopyUTF16ToASCII(char* destination, const uint16_t* units, int count);

/// Interns shader property names; the shaders library installs one.
class IScriptingPropertyNames
{
public:
    virtual ~IScriptingPropertyNames() = default;
    /// The id of the NUL-terminated name, adding it when new.
    virtual int InternPropertyName(const char* name) = 0;
};
/// Not owned; null removes it. At start-up, before scripts run.
void SetScriptingPropertyNames(IScriptingPropertyNames* names);

/// Tests: told which way each conversion of a non-null string went.
enum class ScriptingStringPath
{
    StackBuffer,
    Runtime,
};
using ScriptingStringPathObserver = void (*)(ScriptingStringPath path);
void SetScriptingStringPathObserverForTesting(ScriptingStringPathObserver observer);
