/*
 * Maps a spelled word to a token, a value and the lexical state to enter next. The rows sit in
 * constant tables, and a second set of tables lists which of them a state recognises, in order. On
 * the first lookup the listed rows are put into one hash table for each state, earlier tables
 * first, and lookups from then on only read it. The returned rows point into the constant tables,
 * so the caller has nothing to free.
 */
#include "Runtime/Shaders/Parser/ShaderKeywordTables.h"

#include <array>
#include <cstring>

namespace
{
// Rows with this value leave the scanner in its state, so a word inside a block does not end that
// block's keyword set.
constexpr int8_t kKeep = -1;
constexpr int8_t S(ShaderLexState state)
{
    return int8_t(state);
}
// In a general row this brings the scanner back from an argument state; in the default state it
// changes nothing.
constexpr int8_t kToDefault = S(ShaderLexState::Default);
constexpr int8_t kToTexture = S(ShaderLexState::TextureBlock);

// --- The tables -----------------------------------------------------------------

constexpr ShaderKeywordRow kGeneral[] = {
    {"Shader", kTokShader, 0, kKeep},
    {"SubShader", kTokSubShader, 0, kKeep},
    {"Category", kTokCategory, 0, kKeep},
    {"Properties", kTokProperties, 0, kKeep},
    {"Range", kTokRange, 0, kKeep},
    {"Fallback", kTokFallback, 0, kKeep},
    {"Dependency", kTokDependency, 0, kKeep},
    {"CustomEditor", kTokCustomEditor, 0, kKeep},
    {"Tags", kTokTags, 0, kKeep},
    {"LOD", kTokLOD, 0, kKeep},
    {"Name", kTokName, 0, kKeep},
    {"Pass", kTokPass, 0, kToDefault},
    {"GrabPass", kTokGrabPass, 0, kToDefault},
    {"UsePass", kTokUsePass, 0, kToDefault},
    {"Program", kTokProgram, 0, kToDefault},
    {"SubProgram", kTokSubProgram, 0, kToDefault},
    {"On", kTokOn, 0, kKeep},
    {"True", kTokOn, 0, kKeep},
    {"Off", kTokOff, 0, kKeep},
    {"False", kTokOff, 0, kKeep},
    {"BindChannels", kTokBindChannels, 0, kKeep},
    {"Bind", kTokBind, 0, S(ShaderLexState::BindArg)},
    {"Cull", kTokCull, 0, kKeep},
    {"Front", kTokCullMode, 1, kKeep},
    {"Back", kTokCullMode, 2, kKeep},
    {"ZWrite", kTokZWrite, 0, kKeep},
    {"Offset", kTokOffset, 0, kKeep},
    {"AlphaToMask", kTokAlphaToMask, 0, kKeep},
    {"Lighting", kTokLighting, 0, kKeep},
    {"SeparateSpecular", kTokSeparateSpecular, 0, kKeep},
    {"Material", kTokMaterial, 0, kKeep},
    {"Ambient", kTokAmbient, 0, kKeep},
    {"Diffuse", kTokDiffuse, 0, kKeep},
    {"Specular", kTokSpecular, 0, kKeep},
    {"Emission", kTokEmission, 0, kKeep},
    {"Shininess", kTokShininess, 0, kKeep},
    {"ZTest", kTokZTest, 0, S(ShaderLexState::CompareArg)},
    {"AlphaTest", kTokAlphaTest, 0, S(ShaderLexState::CompareArg)},
    {"ColorMask", kTokColorMask, 0, S(ShaderLexState::ColorMaskArg)},
    {"ColorMaterial", kTokColorMaterial, 0, S(ShaderLexState::ColorMaterialArg)},
    {"Fog", kTokFog, 0, S(ShaderLexState::FogBlock)},
    {"Stencil", kTokStencil, 0, S(ShaderLexState::StencilBlock)},
    {"Blend", kTokBlend, 0, kToDefault},
    {"BlendOp", kTokBlendOp, 0, kToDefault},
    // Blend factors.
    {"Zero", kTokBlendFactor, 0, kKeep},
    {"One", kTokBlendFactor, 1, kKeep},
    {"DstColor", kTokBlendFactor, 2, kKeep},
    {"SrcColor", kTokBlendFactor, 3, kKeep},
    {"OneMinusDstColor", kTokBlendFactor, 4, kKeep},
    {"SrcAlpha", kTokBlendFactor, 5, kKeep},
    {"OneMinusSrcColor", kTokBlendFactor, 6, kKeep},
    {"DstAlpha", kTokBlendFactor, 7, kKeep},
    {"OneMinusDstAlpha", kTokBlendFactor, 8, kKeep},
    {"SrcAlphaSaturate", kTokBlendFactor, 9, kKeep},
    {"OneMinusSrcAlpha", kTokBlendFactor, 10, kKeep},
    {"ConstantColor", kTokBlendFactor, 1, kKeep},
    {"ConstantAlpha", kTokBlendFactor, 1, kKeep},
    {"OneMinusConstantColor", kTokBlendFactor, 0, kKeep},
    {"OneMinusConstantAlpha", kTokBlendFactor, 0, kKeep},
    // Blend operations.
    {"Add", kTokBlendOperation, 0, kKeep},
    {"Sub", kTokBlendOperation, 1, kKeep},
    {"RevSub", kTokBlendOperation, 2, kKeep},
    {"Min", kTokBlendOperation, 3, kKeep},
    {"Max", kTokBlendOperation, 4, kKeep},
    {"LogicalClear", kTokBlendOperation, 5, kKeep},
    {"LogicalSet", kTokBlendOperation, 6, kKeep},
    {"LogicalCopy", kTokBlendOperation, 7, kKeep},
    {"LogicalCopyInverted", kTokBlendOperation, 8, kKeep},
    {"LogicalNoop", kTokBlendOperation, 9, kKeep},
    {"LogicalInvert", kTokBlendOperation, 10, kKeep},
    {"LogicalAnd", kTokBlendOperation, 11, kKeep},
    {"LogicalNand", kTokBlendOperation, 12, kKeep},
    {"LogicalOr", kTokBlendOperation, 13, kKeep},
    {"LogicalNor", kTokBlendOperation, 14, kKeep},
    {"LogicalXor", kTokBlendOperation, 15, kKeep},
    {"LogicalEquiv", kTokBlendOperation, 16, kKeep},
    {"LogicalAndReverse", kTokBlendOperation, 17, kKeep},
    {"LogicalAndInverted", kTokBlendOperation, 18, kKeep},
    {"LogicalOrReverse", kTokBlendOperation, 19, kKeep},
    {"LogicalOrInverted", kTokBlendOperation, 20, kKeep},
};

// A table of its own, so that a state can list the general keywords without this one.
constexpr ShaderKeywordRow kGeneralColor[] = {
    {"Color", kTokColor, 0, kKeep},
};

// Dimension words and SetTexture enter the texture state because the block that may follow them
// uses words such as TexGen and Combine, which only that state lists. Several spellings share a
// result: 2D and Rect both give 2, and Int gives the same token as Float, so the parser cannot
// tell those apart.
constexpr ShaderKeywordRow kDefaultAndTexture[] = {
    {"SetTexture", kTokSetTexture, 0, kToTexture},
    {"2D", kTokTextureDimension, 2, kToTexture},
    {"Rect", kTokTextureDimension, 2, kToTexture},
    {"3D", kTokTextureDimension, 3, kToTexture},
    {"Cube", kTokTextureDimension, 4, kToTexture},
    {"Any", kTokTextureDimension, 5, kToTexture},
    {"Float", kTokFloat, 0, kKeep},
    {"Int", kTokFloat, 0, kKeep},
    {"Vector", kTokVector, 0, kKeep},
    {"Matrix", kTokMatrix, 0, kKeep},
    {"Keywords", kTokKeywords, 0, kKeep},
    {"ConstBuffer", kTokConstBuffer, 0, kKeep},
    {"BindCB", kTokBindCB, 0, kKeep},
    {"SetBuffer", kTokSetBuffer, 0, kKeep},
    {"VectorInt", kTokVectorInt, 0, kKeep},
    {"ScalarInt", kTokScalarInt, 0, kKeep},
    {"VectorBool", kTokVectorBool, 0, kKeep},
    {"ScalarBool", kTokScalarBool, 0, kKeep},
};

// The two-word sources ("Previous Alpha", one space) are matched by the
// scanner itself; their rows are here for the values.
constexpr ShaderKeywordRow kTexture[] = {
    {"ConstantColor", kTokTexConstantColor, 0, kKeep},
    {"Combine", kTokCombine, 0, kKeep},
    {"One", kTokTexOne, 0, kKeep},
    {"Lerp", kTokLerp, 0, kKeep},
    {"Dot3", kTokDot3, 0, kKeep},
    {"Dot3RGBA", kTokDot3RGBA, 0, kKeep},
    {"Quad", kTokQuad, 0, kKeep},
    {"Double", kTokDouble, 0, kKeep},
    {"LightmapMode", kTokLightmapMode, 0, kKeep},
    {"TexGen", kTokTexGen, 0, S(ShaderLexState::TexGenArg)},
    {"Bind", kTokBind, 0, kKeep},
    {"Previous", kTokCombinerSource, 0, kKeep},
    {"Texture", kTokCombinerSource, 1, kKeep},
    {"Constant", kTokCombinerSource, 2, kKeep},
    {"Primary", kTokCombinerSource, 3, kKeep},
    {"Previous Alpha", kTokCombinerSource, 4, kKeep},
    {"Texture Alpha", kTokCombinerSource, 5, kKeep},
    {"Constant Alpha", kTokCombinerSource, 6, kKeep},
    {"Primary Alpha", kTokCombinerSource, 7, kKeep},
};

// A mode ends the argument of TexGen and returns to the texture state. In "TexGen CubeReflect
// Matrix", TexGen enters the argument state, CubeReflect gives 4 and goes back, and Matrix is then
// found through the texture state's tables.
constexpr ShaderKeywordRow kTexGenModes[] = {
    {"SphereMap", kTokTexGenMode, 1, kToTexture},
    {"ObjectLinear", kTokTexGenMode, 2, kToTexture},
    {"EyeLinear", kTokTexGenMode, 3, kToTexture},
    {"CubeReflect", kTokTexGenMode, 4, kToTexture},
    {"CubeNormal", kTokTexGenMode, 5, kToTexture},
};

// The fog state lists this table alone, so Off is fog mode 0 here and not the general Off token.
// Global gives -1, the same value ParserStateBlock::fogMode starts with.
constexpr ShaderKeywordRow kFog[] = {
    {"Color", kTokColor, 0, kKeep},
    {"Mode", kTokMode, 0, kKeep},
    {"Density", kTokDensity, 0, kKeep},
    {"Range", kTokRange, 0, kKeep},
    {"Off", kTokFogMode, 0, kKeep},
    {"Linear", kTokFogMode, 1, kKeep},
    {"Exp", kTokFogMode, 2, kKeep},
    {"Exp2", kTokFogMode, 3, kKeep},
    {"Global", kTokFogMode, -1, kKeep},
};

// This table alone serves the stencil state, which gives shared words another meaning: Pass is the
// stencil action and not a render pass, and Zero is stencil operation 1 and not blend factor 0. No
// row changes the state, since many items follow one another in the block.
constexpr ShaderKeywordRow kStencil[] = {
    {"Ref", kTokRef, 0, kKeep},
    {"ReadMask", kTokReadMask, 0, kKeep},
    {"WriteMask", kTokWriteMask, 0, kKeep},
    {"Comp", kTokComp, 0, kKeep},
    {"CompFront", kTokCompFront, 0, kKeep},
    {"CompBack", kTokCompBack, 0, kKeep},
    {"Pass", kTokStencilPass, 0, kKeep},
    {"Fail", kTokFail, 0, kKeep},
    {"ZFail", kTokZFail, 0, kKeep},
    {"PassFront", kTokPassFront, 0, kKeep},
    {"FailFront", kTokFailFront, 0, kKeep},
    {"ZFailFront", kTokZFailFront, 0, kKeep},
    {"PassBack", kTokPassBack, 0, kKeep},
    {"FailBack", kTokFailBack, 0, kKeep},
    {"ZFailBack", kTokZFailBack, 0, kKeep},
    // Comparisons keep the stencil block's state.
    {"Never", kTokCompareFunction, 1, kKeep},
    {"Less", kTokCompareFunction, 2, kKeep},
    {"Equal", kTokCompareFunction, 3, kKeep},
    {"LEqual", kTokCompareFunction, 4, kKeep},
    {"Greater", kTokCompareFunction, 5, kKeep},
    {"NotEqual", kTokCompareFunction, 6, kKeep},
    {"GEqual", kTokCompareFunction, 7, kKeep},
    {"Always", kTokCompareFunction, 8, kKeep},
    {"Keep", kTokStencilOperation, 0, kKeep},
    {"Zero", kTokStencilOperation, 1, kKeep},
    {"Replace", kTokStencilOperation, 2, kKeep},
    {"IncrSat", kTokStencilOperation, 3, kKeep},
    {"DecrSat", kTokStencilOperation, 4, kKeep},
    {"Invert", kTokStencilOperation, 5, kKeep},
    {"IncrWrap", kTokStencilOperation, 6, kKeep},
    {"DecrWrap", kTokStencilOperation, 7, kKeep},
};

// The values match the comparisons in the stencil table and must stay in step with them, as the
// parser stores both as plain numbers. The rows differ in the next state: a depth or alpha test
// takes one comparison, so "ZTest LEqual" gives 4 and is back in the default state.
constexpr ShaderKeywordRow kCompareArg[] = {
    {"Never", kTokCompareFunction, 1, kToDefault},
    {"Less", kTokCompareFunction, 2, kToDefault},
    {"Equal", kTokCompareFunction, 3, kToDefault},
    {"LEqual", kTokCompareFunction, 4, kToDefault},
    {"Greater", kTokCompareFunction, 5, kToDefault},
    {"NotEqual", kTokCompareFunction, 6, kToDefault},
    {"GEqual", kTokCompareFunction, 7, kToDefault},
    {"Always", kTokCompareFunction, 8, kToDefault},
};

// The values are the targets of ParserChannelBindings and must stay below its kTargetCount of 29.
// TexCoord and TexCoord0 are different targets, 4 and 5, while Color and Color0 are the same one.
// Numbered names follow a fixed step: TexCoordN is 5 + N and AttrN is 13 + N, so Attr15 is 28.
constexpr ShaderKeywordRow kBindChannels[] = {
    {"Vertex", kTokVertexChannel, 1, kToDefault},
    {"Color", kTokVertexChannel, 2, kToDefault},
    {"Color0", kTokVertexChannel, 2, kToDefault},
    {"Normal", kTokVertexChannel, 3, kToDefault},
    {"TexCoord", kTokVertexChannel, 4, kToDefault},
    {"TexCoord0", kTokVertexChannel, 5, kToDefault},
    {"TexCoord1", kTokVertexChannel, 6, kToDefault},
    {"TexCoord2", kTokVertexChannel, 7, kToDefault},
    {"TexCoord3", kTokVertexChannel, 8, kToDefault},
    {"TexCoord4", kTokVertexChannel, 9, kToDefault},
    {"TexCoord5", kTokVertexChannel, 10, kToDefault},
    {"TexCoord6", kTokVertexChannel, 11, kToDefault},
    {"TexCoord7", kTokVertexChannel, 12, kToDefault},
    {"Attr0", kTokVertexChannel, 13, kToDefault},
    {"Attr1", kTokVertexChannel, 14, kToDefault},
    {"Attr2", kTokVertexChannel, 15, kToDefault},
    {"Attr3", kTokVertexChannel, 16, kToDefault},
    {"Attr4", kTokVertexChannel, 17, kToDefault},
    {"Attr5", kTokVertexChannel, 18, kToDefault},
    {"Attr6", kTokVertexChannel, 19, kToDefault},
    {"Attr7", kTokVertexChannel, 20, kToDefault},
    {"Attr8", kTokVertexChannel, 21, kToDefault},
    {"Attr9", kTokVertexChannel, 22, kToDefault},
    {"Attr10", kTokVertexChannel, 23, kToDefault},
    {"Attr11", kTokVertexChannel, 24, kToDefault},
    {"Attr12", kTokVertexChannel, 25, kToDefault},
    {"Attr13", kTokVertexChannel, 26, kToDefault},
    {"Attr14", kTokVertexChannel, 27, kToDefault},
    {"Attr15", kTokVertexChannel, 28, kToDefault},
};

// Emission is a mode here, not the material colour of the general table; the state lists no other
// table, so the two cannot clash.
constexpr ShaderKeywordRow kColorMaterialModes[] = {
    {"Emission", kTokColorMaterialMode, 1, kToDefault},
    {"AmbientAndDiffuse", kTokColorMaterialMode, 2, kToDefault},
};

// Indexed by ShaderKeywordTable, so the entries must stand in the order of that enum.
constexpr std::span<const ShaderKeywordRow> kTables[] = {
    kGeneral, kGeneralColor, kDefaultAndTexture, kTexture, kTexGenModes,
    kFog,     kStencil,      kCompareArg,        kBindChannels, kColorMaterialModes,
};
// This checks the count alone; two swapped entries would still compile and give states the wrong
// words.
static_assert(std::size(kTables) == size_t(ShaderKeywordTable::Count), "one entry per table");

using T = ShaderKeywordTable;
constexpr T kDefaultTables[] = {T::General, T::GeneralColor, T::DefaultAndTexture};
// The general table is left out on purpose of meaning: One and ConstantColor must come out as
// texture stage tokens here, not as blend factors.
constexpr T kTextureTables[] = {T::Texture, T::DefaultAndTexture};
constexpr T kFogTables[] = {T::Fog};
constexpr T kStencilTables[] = {T::Stencil};
constexpr T kColorMaterialTables[] = {T::ColorMaterialModes};
constexpr T kTexGenTables[] = {T::TexGenModes, T::General, T::GeneralColor};
constexpr T kBindTables[] = {T::BindChannels, T::General};
// The general words are needed as well, because On and Off keep the state: after "ZTest Off" the
// next command word may still be looked up here.
constexpr T kCompareTables[] = {T::CompareArg, T::General, T::GeneralColor};
// The mask words are matched by the scanner (any run of R, G, B, A and 0).
constexpr T kColorMaskTables[] = {T::General, T::GeneralColor};

// Indexed by ShaderLexState in the enum's order. Within a list the order decides which table wins
// a shared spelling.
constexpr std::span<const T> kStateTables[] = {
    kDefaultTables, kTextureTables, kFogTables,  kStencilTables,   kColorMaterialTables,
    kTexGenTables,  kBindTables,    kCompareTables, kColorMaskTables,
};
static_assert(std::size(kStateTables) == size_t(ShaderLexState::Count), "one entry per state");

// --- Lookup -----------------------------------------------------------------------
// One open-addressed table per state, keyed by the lower-cased spelling.

constexpr size_t kMaxKeywordLength = 24;
// Must stay larger than the number of rows in a state, since both probe loops stop only at a free
// slot or a match. The fullest state, for bind arguments, holds 109 rows: 29 channels and 80
// general words.
constexpr size_t kSlots = 512;

// Folds only the ASCII letters A to Z, so the match does not depend on a locale and other bytes
// must be equal exactly.
inline unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Hashes the folded bytes, so "ZWrite" and "zwrite" start probing at the same slot. Unsigned
// overflow simply wraps.
uint32_t HashLower(const char* text, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ Lower(static_cast<unsigned char>(text[i]))) * 16777619u;
    return hash;
}

// Linear probing without removal, so a chain of used slots is never broken by a gap. Slots point
// at rows in the constant tables and copy no text.
struct StateLookup
{
    struct Slot
    {
        // Null marks a free slot, which ends a probe.
        const ShaderKeywordRow* row = nullptr;
        uint8_t length = 0;
    };
    std::array<Slot, kSlots> slots{};

    void Insert(const ShaderKeywordRow& row)
    {
        const size_t length = std::strlen(row.text);
        // Starts at the hash and steps to the next slot on a collision, wrapping from 511 to 0.
        for (size_t i = HashLower(row.text, length) % kSlots;; i = (i + 1) % kSlots)
        {
            if (!slots[i].row)
            {
                slots[i] = {&row, uint8_t(length)};
                return;
            }
            if (slots[i].length == length && Equal(slots[i].row->text, row.text, length))
                return;  // an earlier table spelled it first
        }
    }
    // Both texts must hold at least length characters; callers compare the stored length first.
    static bool Equal(const char* keyword, const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            if (Lower(static_cast<unsigned char>(keyword[i])) != Lower(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    }
    const ShaderKeywordRow* Find(const char* text, size_t length) const
    {
        // The longest spelling in the tables has 21 letters, so the limit of 24 loses none and
        // spares hashing long identifiers. A longer keyword would need a higher limit.
        if (length == 0 || length > kMaxKeywordLength)
            return nullptr;
        for (size_t i = HashLower(text, length) % kSlots; slots[i].row; i = (i + 1) % kSlots)
            if (slots[i].length == length && Equal(slots[i].row->text, text, length))
                return slots[i].row;
        return nullptr;
    }
};

struct AllLookups
{
    StateLookup states[size_t(ShaderLexState::Count)];
    AllLookups()
    {
        // Inserting in listing order is what makes the earlier table win, because Insert drops a
        // spelling that is already present.
        for (size_t s = 0; s < size_t(ShaderLexState::Count); ++s)
            for (T table : kStateTables[s])
                for (const ShaderKeywordRow& row : kTables[size_t(table)])
                    states[s].Insert(row);
    }
};

const AllLookups& Lookups()
{
    // Built on first use; C++ makes this initialisation safe when several threads arrive together,
    // and the tables are constant afterwards.
    static const AllLookups lookups;
    return lookups;
}
}  // namespace

std::span<const ShaderKeywordRow> GetShaderKeywordTable(ShaderKeywordTable table)
{
    return kTables[size_t(table)];
}

std::span<const ShaderKeywordTable> GetShaderStateTables(ShaderLexState state)
{
    return kStateTables[size_t(state)];
}

const ShaderKeywordRow* FindShaderKeyword(ShaderLexState state, const char* text, size_t length)
{
    return Lookups().states[size_t(state)].Find(text, length);
}
