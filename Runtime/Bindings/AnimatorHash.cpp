#include "Runtime/Bindings/AnimatorHash.h"

#include <array>
#include <cstring>
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingStrings.h"

namespace
{
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

inline uint32_t Step(uint32_t crc, uint8_t byte)
{
    return kTable[(crc ^ byte) & 0xffu] ^ (crc >> 8);
}
}  // namespace

uint32_t ComputeCRC32(const void* bytes, size_t count, uint32_t crc)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    crc = ~crc;
    for (size_t i = 0; i < count; ++i)
        crc = Step(crc, p[i]);
    return ~crc;
}

int32_t AnimatorStringToHash(MonoString* name)
{
    if (!name)
        return 0;
    const auto* units = reinterpret_cast<const uint16_t*>(mono_string_chars(name));
    const int length = mono_string_length(name);
    if (IsUTF16TextASCII(units, length))
    {
        uint32_t crc = ~0u;
        for (int i = 0; i < length; ++i)
            crc = Step(crc, uint8_t(units[i]));
        return int32_t(~crc);
    }
    const std::string text = ScriptingStringToStdString(name);
    return int32_t(ComputeCRC32(text.data(), std::strlen(text.c_str())));
}
