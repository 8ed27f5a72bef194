/*
 * Hashes a managed string by one of two routes: pure ASCII text is narrowed unit by unit, and
 * other text goes through the UTF-8 conversion.
 */
#include "Runtime/Bindings/AnimatorHash.h"

#include <cstring>
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Serialize/WebStream/Crc32.h"

int32_t AnimatorStringToHash(MonoString* name)
{
    if (!name)
        return 0;
    const auto* units = reinterpret_cast<const uint16_t*>(mono_string_chars(name));
    const int length = mono_string_length(name);
    if (IsUTF16TextASCII(units, length))
    {
        // Every unit, an embedded U+0000 included.
        std::string bytes(size_t(length), '\0');
        for (int i = 0; i < length; ++i)
            bytes[size_t(i)] = char(units[i]);
        return int32_t(~ComputeCRC32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    const std::string text = ScriptingStringToStdString(name);
    // The length stops at a NUL, unlike on the ASCII route: "a", U+0000, "b" hashes three bytes
    // there, while "é", U+0000, "b" hashes only the two bytes of "é" here.
    return int32_t(
        ~ComputeCRC32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text.c_str()), std::strlen(text.c_str())));
}
