#include <cmath>
#include <climits>

#include "Runtime/Shaders/Parser/ShaderParser.h"

DecodedCombiner DecodeCombinerWord(uint32_t word, bool signedAddSupported)
{
    DecodedCombiner out;
    out.sources[0] = int((word >> 16) & 3);
    out.operands[0] = int((word >> 18) & 0x3F);
    out.sources[1] = int(word & 3);
    out.operands[1] = int((word >> 2) & 0x3F);
    out.scale = int(word >> 24);
    if ((word & 0x8000u) == 0)
    {
        out.operation = int((word >> 8) & 0xFF);
        return out;
    }
    // Lerp and the three-source forms: the third source sits in bits 8-9,
    // its one-minus flag in bits 11-12, and it is always read as alpha.
    out.sources[2] = int((word >> 8) & 3);
    out.operands[2] = int(((word >> 11) & 3) << 1) | 1;
    static constexpr int kOperations[4] = {5, 8, 10, 9};
    out.operation = kOperations[(word >> 13) & 3];
    if (out.operation == 10 && !signedAddSupported)
        out.operation = 5;
    return out;
}

int32_t SaturatingFloatToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
