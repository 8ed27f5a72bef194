#pragma once
// The animator's name hash: CRC-32 as zlib and PNG compute it (polynomial
// 0x04C11DB7, bit-reflected, initial value and final complement all ones).
#include <cstddef>
#include <cstdint>

typedef struct _MonoString MonoString;

/// 0 for null. Text whose every unit is below 128 hashes the low byte of
/// each unit, a U+0000 included; other text hashes its UTF-8 bytes up to
/// the first NUL.
int32_t AnimatorStringToHash(MonoString* name);
