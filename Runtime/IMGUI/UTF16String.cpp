/*
 * Holds UTF-16 text as a pointer and a length without a terminator, either in its own block or
 * borrowed from a managed string. The owns flag tells the two apart, and Release frees only an
 * owned block. Copying non-empty text allocates even when the source is borrowed, so the copy owns
 * its units.
 */
#include "Runtime/IMGUI/UTF16String.h"

#include <cstring>

#include <mono/metadata/object.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Player/UTF8ToUTF16.h"

namespace
{
constexpr int kUTF16Alignment = 16;

uint16_t* AllocateUnits(size_t count)
{
    return static_cast<uint16_t*>(GetMemoryManager().AllocateMemory(count * sizeof(uint16_t), kUTF16Alignment,
                                                                   kMemUTF16String, 0, __FILE__, __LINE__));
}
}  // namespace

UTF16String::UTF16String(const char* utf8)
{
    const size_t bytes = utf8 != nullptr ? std::strlen(utf8) : 0;
    if (bytes == 0)
        return;
    // One unit per byte is always enough.
    text = AllocateUnits(bytes);
    owns = true;
    size_t converted = 0;
    ConvertUTF8ToUTF16Buffer(utf8, bytes, text, converted);
    // Can be less than the units allocated: a three-byte character becomes one unit, a four-byte
    // one a surrogate pair.
    length = int(converted);
}

UTF16String::UTF16String(const UTF16String& other)
{
    CopyFrom(other);
}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
    // Without this check Release would free the units CopyFrom is about to read.
    if (this == &other)
        return *this;
    Release();
    CopyFrom(other);
    return *this;
}

UTF16String::~UTF16String()
{
    Release();
}

void UTF16String::BorrowScriptingString(MonoString* managed)
{
    Release();
    if (managed == nullptr || mono_string_length(managed) == 0)
        return;
    // Points into the managed string, which must outlive this use; owns stays false after Release.
    text = reinterpret_cast<uint16_t*>(mono_string_chars(managed));
    length = ScriptingStringLength(managed);
}

MonoString* UTF16String::GetScriptingString() const
{
    if (text == nullptr || length == 0)
        return nullptr;
    // The creating call gets no length, so the copy has one extra unit for the closing zero.
    uint16_t* terminated = AllocateUnits(size_t(length) + 1);
    std::memcpy(terminated, text, size_t(length) * sizeof(uint16_t));
    terminated[length] = 0;
    MonoString* managed = CreateScriptingStringFromUTF16(terminated);
    GetMemoryManager().FreeMemory(terminated, kMemUTF16String);
    return managed != nullptr ? managed : CreateScriptingString("");
}

void UTF16String::Release()
{
    if (owns && text != nullptr)
        GetMemoryManager().FreeMemory(text, kMemUTF16String);
    text = nullptr;
    length = 0;
    owns = false;
}

// Overwrites text without freeing it, so callers must start empty or call Release first.
void UTF16String::CopyFrom(const UTF16String& other)
{
    if (other.text == nullptr || other.length == 0)
        return;
    text = AllocateUnits(size_t(other.length));
    std::memcpy(text, other.text, size_t(other.length) * sizeof(uint16_t));
    length = other.length;
    owns = true;
}
