/*
 * Gives printable names for token kinds and lexical states by indexing static tables. The token
 * table is built from the same macro lists as the enum, so keyword and value tokens stay in step.
 */
#include "Runtime/Shaders/Parser/ShaderTokens.h"

#include <iterator>

namespace
{
// Index 0 is the kind after kTokNul, 257. The last four names are written by hand and must follow
// the enum's order, because the assertion checks only the count.
const char* const kTokenNames[] = {
#define VORNA_TOKEN_NAME(name) #name,
    VORNA_SHADER_KEYWORD_TOKENS(VORNA_TOKEN_NAME) VORNA_SHADER_VALUE_TOKENS(VORNA_TOKEN_NAME)
#undef VORNA_TOKEN_NAME
        "Identifier",
    "String",
    "BracketName",
    "Number",
};
static_assert(std::size(kTokenNames) == kTokCount - kTokNul - 1, "one name per token");

const char* const kStateNames[] = {"DefaultState",  "TextureBlock", "FogBlock",   "StencilBlock", "ColorMaterialArg",
                                   "TexGenArg",     "BindArg",      "CompareArg", "ColorMaskArg"};
static_assert(std::size(kStateNames) == size_t(ShaderLexState::Count), "one name per state");

// "'x'" for each single character.
struct CharNames
{
    char names[256][4];
    CharNames()
    {
        for (int c = 0; c < 256; ++c)
        {
            names[c][0] = '\'';
            names[c][1] = char(c);
            names[c][2] = '\'';
            names[c][3] = 0;
        }
    }
};
}  // namespace

const char* ShaderTokenName(int token)
{
    // Built once, on the first call, and kept until the program ends, so returned pointers stay
    // valid.
    static const CharNames s_CharNames;
    if (token == kTokEnd)
        return "end";
    if (token == kTokNul)
        return "NUL";
    if (token > 0 && token < 256)
        return s_CharNames.names[token];
    if (token > kTokNul && token < kTokCount)
        return kTokenNames[token - kTokNul - 1];
    return "?";
}

const char* ShaderLexStateName(ShaderLexState state)
{
    return size_t(state) < std::size(kStateNames) ? kStateNames[size_t(state)] : "?";
}
