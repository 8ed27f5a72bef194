#include "Runtime/Serialize/WebStream/Crc32.h"

#include <zlib.h>

uint32_t ComputeCRC32(uint32_t state, const uint8_t* bytes, size_t length)
{
    // zlib complements on entry and on exit; our state is the raw register.
    uLong crc = ~state & 0xFFFFFFFFu;
    while (length > 0)
    {
        const uInt piece = length > 0x40000000u ? 0x40000000u : uInt(length);
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return ~uint32_t(crc);
}
