#pragma once
// Token kinds and lexical states of the shader language. A single character
// that no pattern takes is a token whose kind is the character itself
// (1..255); a NUL byte inside the text gets a kind of its own, which no
// rule of the grammar accepts.
#include <cstdint>

// Keyword tokens without a value. The texture block's ConstantColor and One
// and the stencil block's Pass are tokens of their own.
#define VORNA_SHADER_KEYWORD_TOKENS(X)                                                                         \
    X(Shader) X(SubShader) X(Category) X(Properties) X(Range) X(Fallback) X(Dependency) X(CustomEditor)        \
    X(Tags) X(LOD) X(Name) X(Pass) X(GrabPass) X(UsePass) X(Program) X(SubProgram) X(On) X(Off)                \
    X(BindChannels) X(Bind) X(Cull) X(ZWrite) X(Offset) X(AlphaToMask) X(Lighting) X(SeparateSpecular)        \
    X(Material) X(Ambient) X(Diffuse) X(Specular) X(Emission) X(Shininess) X(Color) X(ZTest) X(AlphaTest)     \
    X(ColorMask) X(ColorMaterial) X(Fog) X(Stencil) X(Blend) X(BlendOp) X(SetTexture) X(Float) X(Vector)      \
    X(Matrix) X(Keywords) X(ConstBuffer) X(BindCB) X(SetBuffer) X(VectorInt) X(ScalarInt) X(VectorBool)       \
    X(ScalarBool) X(TexConstantColor) X(Combine) X(TexOne) X(Lerp) X(Dot3) X(Dot3RGBA) X(Quad) X(Double)      \
    X(LightmapMode) X(TexGen) X(Mode) X(Density) X(Ref) X(ReadMask) X(WriteMask) X(Comp) X(CompFront)          \
    X(CompBack) X(StencilPass) X(Fail) X(ZFail) X(PassFront) X(FailFront) X(ZFailFront) X(PassBack)           \
    X(FailBack) X(ZFailBack)

// Tokens that carry a 32-bit integer value.
#define VORNA_SHADER_VALUE_TOKENS(X)                                                                           \
    X(CullMode) X(BlendFactor) X(BlendOperation) X(CompareFunction) X(StencilOperation) X(FogMode)            \
    X(ColorMaterialMode) X(TexGenMode) X(CombinerSource) X(TextureDimension) X(VertexChannel) X(ColorMaskBits)

enum ShaderToken : int
{
    kTokEnd = 0,
    // 1..255: single characters.
    kTokNul = 256,
#define VORNA_TOKEN_ENUM(name) kTok##name,
    VORNA_SHADER_KEYWORD_TOKENS(VORNA_TOKEN_ENUM) VORNA_SHADER_VALUE_TOKENS(VORNA_TOKEN_ENUM)
#undef VORNA_TOKEN_ENUM
    kTokIdentifier,
    kTokString,
    kTokBracketName,
    kTokNumber,
    kTokCount
};

/// "Cull", "BlendFactor", "'{'", "end" ...: for tests, tools and messages.
const char* ShaderTokenName(int token);

enum class ShaderLexState : uint8_t
{
    Default,
    TextureBlock,
    FogBlock,
    StencilBlock,
    ColorMaterialArg,
    TexGenArg,
    BindArg,
    CompareArg,
    ColorMaskArg,
    Count
};

const char* ShaderLexStateName(ShaderLexState state);

/// A token's value. Text values live in the scan's string allocator and
/// are NUL-terminated; whoever takes the token releases the text.
struct ShaderTokenValue
{
    int32_t integer = 0;
    float number = 0.0f;
    char* text = nullptr;
    uint32_t textLength = 0;
};
