#pragma once
// The parse tree of one shader: its properties, sub-shaders and passes, each
// pass a complete snapshot of the render state the commands above it wrote.
// Property references are FastPropertyName ids; tags are GetShaderTagID ids.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Pennaform
{
/// A constant, or a property reference resolved when the pass is applied.
struct ParserValue
{
    float val = 0.0f;
    int32_t prop = -1;  // FastPropertyName id; -1 = a constant

    ParserValue() = default;
    ParserValue(float value, int32_t property = -1) : val(value), prop(property) {}
};

struct ParserVector
{
    std::string name;  // the bracket text when the whole vector is a reference
    ParserValue comps[4];
    int32_t prop = -1;  // whole-vector property id; -1 = none

    void Set(float x, float y, float z, float w)
    {
        comps[0] = x;
        comps[1] = y;
        comps[2] = z;
        comps[3] = w;
    }
};

/// Source channels: VERTEX 0, NORMAL 1, COLOR 2, TEXCOORD 3, TEXCOORD1 4,
/// TANGENT 5. Targets are vertex-channel values 1 to 28.
struct ParserChannelBindings
{
    static constexpr int kTargetCount = 29;
    int32_t source[kTargetCount];  // per target: the source channel, or -1
    uint32_t boundTargets = 0;     // bit = target
    uint32_t usedSources = 0;      // bit = source

    ParserChannelBindings()
    {
        for (int32_t& s : source)
            s = -1;
    }
    void Bind(int32_t sourceChannel, int target);
};

struct ParserStateBlock
{
    std::string name;  // upper-cased
    ParserValue zTest = 4.0f;
    ParserValue zWrite = 1.0f;
    ParserValue alphaTestFunction = 0.0f;
    ParserValue alphaTestReference = 0.0f;
    ParserValue cull = 2.0f;
    ParserValue offsetFactor = 0.0f;
    ParserValue offsetUnits = 0.0f;
    bool lighting = false;
    ParserValue alphaToMask = 0.0f;
    ParserValue srcBlend = 1.0f;
    ParserValue dstBlend = 0.0f;
    ParserValue srcBlendAlpha = 1.0f;
    ParserValue dstBlendAlpha = 0.0f;
    ParserValue blendOp = 0.0f;
    ParserValue blendOpAlpha = 0.0f;
    ParserValue colorMask = 15.0f;
    ParserVector color;
    ParserVector matDiffuse, matAmbient, matSpecular, matEmission;
    ParserValue matShininess = 0.0f;
    bool separateSpecular = false;
    ParserValue stencilRef = 0.0f;
    ParserValue stencilReadMask = 255.0f;
    ParserValue stencilWriteMask = 255.0f;
    ParserValue stencilComp = 8.0f, stencilCompFront = 8.0f, stencilCompBack = 8.0f;
    ParserValue stencilPass = 0.0f, stencilFail = 0.0f, stencilZFail = 0.0f;
    ParserValue stencilPassFront = 0.0f, stencilFailFront = 0.0f, stencilZFailFront = 0.0f;
    ParserValue stencilPassBack = 0.0f, stencilFailBack = 0.0f, stencilZFailBack = 0.0f;
    ParserVector fogColor;
    ParserValue fogStart, fogEnd;
    ParserValue fogDensity;
    int32_t fogMode = -1;  // FogMode; -1 = the global setting
    int32_t colorMaterial = 0;
    ParserChannelBindings bindings;
    std::map<int, int> tags;  // tag id -> value id
    int32_t lod = 0;

    /// The root defaults: everything above, the fog values referring to the
    /// global fog properties.
    static ParserStateBlock MakeRoot();
};

struct ParserTextureStage
{
    int32_t texture = -1;  // property id
    int32_t matrix = -1;   // property id; -1 = none
    uint32_t colorCombiner = 0x01010000u;  // Texture alone
    uint32_t alphaCombiner = 0x01050004u;  // Texture Alpha alone
    ParserVector constantColor;            // (0, 0, 0, 0) unless given
    bool hasConstantColor = false;
};

struct ParserValueParameter
{
    std::string name;
    int type = 0;  // 0 float, 1 integer, 2 truth value
    int index = 0;
    int count = 1;
};
struct ParserMatrixParameter
{
    std::string name;
    int index = 0;
    int rows = 4;
};
struct ParserTextureParameter
{
    std::string name;
    int index = 0;
    int dimension = 0;  // TextureDimension
    int sampler = 0;
};
struct ParserBufferParameter
{
    int index = 0;
    std::string name;
};
struct ParserConstantBuffer
{
    std::string name;
    int size = 0;
    std::vector<ParserValueParameter> values;
    std::vector<ParserMatrixParameter> matrices;
};
struct ParserConstantBufferBinding
{
    std::string name;
    int index = 0;
};

struct ParserSubProgram
{
    std::string text;
    ParserChannelBindings bindings;
    uint64_t keywords = 0;  // bit k = ShaderKeyword k
    std::vector<ParserValueParameter> values;
    std::vector<ParserMatrixParameter> matrices;
    std::vector<ParserTextureParameter> textures;
    std::vector<ParserBufferParameter> buffers;
    std::vector<ParserConstantBuffer> constantBuffers;
    std::vector<ParserConstantBufferBinding> constantBufferBindings;
};

struct ParserTextureDefault
{
    std::string name;
    int dimension = 5;  // Any
    int texGen = 0;     // none
    std::string matrixName;
};

struct ParserPropertyDef
{
    enum Type
    {
        kColor = 0,
        kVector = 1,
        kFloat = 2,
        kRange = 3,
        kTexture = 4
    };
    enum Flags
    {
        kHideInInspector = 1,
        kPerRendererData = 2
    };
    std::string name;
    std::string description;
    int type = kFloat;
    int flags = 0;
    std::vector<std::string> attributes;
    float defaultValue[4] = {0, 0, 0, 0};  // one component for float; default, min, max for range
    ParserTextureDefault texture;
};

/// The kinds of pass. Only the destructor is virtual.
struct ParserBasePass
{
    enum Kind
    {
        kNormal = 0,
        kUse = 1,
        kGrab = 2
    };
    explicit ParserBasePass(int k) : kind(k) {}
    virtual ~ParserBasePass() = default;
    int kind;
};

enum ProgramSlot
{
    kProgramVertex = 0,
    kProgramFragment,
    kProgramGeometry,
    kProgramHull,
    kProgramDomain,
    kProgramSlotCount
};

using ParserProgram = std::vector<ParserSubProgram>;

struct ParserPass : ParserBasePass
{
    ParserPass() : ParserBasePass(kNormal) {}
    /// Name, render state, tags, bindings and LOD, as written above the pass.
    ParserStateBlock state;
    std::vector<ParserTextureStage> stages;
    std::unique_ptr<ParserProgram> programs[kProgramSlotCount];  // null = none
};

struct ParserUsePass : ParserBasePass
{
    ParserUsePass() : ParserBasePass(kUse) {}
    std::string reference;  // shader name / pass name
};

struct ParserGrabPass : ParserBasePass
{
    ParserGrabPass() : ParserBasePass(kGrab) {}
    std::string name;         // upper-cased
    std::string textureName;  // empty = the default grab texture
    std::map<int, int> tags;
};

struct ParserSubShaderNode
{
    std::vector<std::unique_ptr<ParserBasePass>> passes;
    std::map<int, int> tags;
    int32_t lod = 0;
};

struct ParserShaderNode
{
    std::vector<ParserPropertyDef> properties;
    std::vector<std::unique_ptr<ParserSubShaderNode>> subShaders;
    std::string name;
    std::string customEditor;
    std::string fallback;
    std::vector<std::pair<std::string, std::string>> dependencies;  // dependency name, shader name
    bool fallbackOff = false;
};
}  // namespace Pennaform
