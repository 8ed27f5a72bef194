/*
 * Converts a float to a 32-bit integer, clamping out-of-range values and turning NaN into 0.
 */
#include <cmath>
#include <climits>

#include "Runtime/Shaders/Parser/ShaderParser.h"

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
