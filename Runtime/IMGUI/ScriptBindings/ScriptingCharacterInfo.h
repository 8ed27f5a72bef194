#pragma once
// A glyph record as scripts hold it (VornaEngine.CharacterInfo): 52 bytes,
// against the font's own record of 56. The two are copied field by field,
// never as one block.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Rect.h"

struct ScriptingCharacterInfo
{
    int32_t index;  // -1: take the record's position in the list
    Rectf uv;
    Rectf vert;
    float width;
    int32_t size;
    int32_t style;
    uint8_t flipped;  // a managed bool: only bit 0 counts
    uint8_t padding[3];
};
static_assert(sizeof(ScriptingCharacterInfo) == 52, "the managed CharacterInfo's size");
static_assert(offsetof(ScriptingCharacterInfo, uv) == 4 && offsetof(ScriptingCharacterInfo, vert) == 20 &&
                  offsetof(ScriptingCharacterInfo, width) == 36 && offsetof(ScriptingCharacterInfo, size) == 40 &&
                  offsetof(ScriptingCharacterInfo, style) == 44 && offsetof(ScriptingCharacterInfo, flipped) == 48,
              "the managed CharacterInfo's field offsets");
