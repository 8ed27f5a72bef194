#pragma once
// The keywords of each lexical state, as data. A state's keywords are the
// rows of the tables it lists, looked up without regard to letter case;
// where two listed tables spell the same word, the earlier table wins.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Runtime/Shaders/Parser/ShaderTokens.h"

struct ShaderKeywordRow
{
    const char* text;     // one readable spelling; matching ignores case
    int16_t token;        // ShaderToken
    int16_t value;        // the value of a value token; 0 otherwise
    int8_t nextState;     // ShaderLexState to enter, or -1 to keep the state
};

/// Names for the tables, so that tests can read them row by row.
enum class ShaderKeywordTable : uint8_t
{
    General,            // DefaultState, TexGenArg, BindArg, CompareArg, ColorMaskArg
    GeneralColor,       // the general Color keyword: not in BindArg, where Color is a channel
    DefaultAndTexture,  // DefaultState and TextureBlock
    Texture,
    TexGenModes,
    Fog,
    Stencil,
    CompareArg,
    BindChannels,
    ColorMaterialModes,
    Count
};

std::span<const ShaderKeywordRow> GetShaderKeywordTable(ShaderKeywordTable table);

/// The tables a state recognises, in lookup order.
std::span<const ShaderKeywordTable> GetShaderStateTables(ShaderLexState state);

/// The state's keyword spelled by the text (any letter case), or null.
const ShaderKeywordRow* FindShaderKeyword(ShaderLexState state, const char* text, size_t length);
