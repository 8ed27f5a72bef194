#pragma once
// The fixed-function emulation of the GL ES device: a pass without programs
// of its own (lighting, material, colour, texture stages with combiners,
// texgen, fog and alpha test) is drawn with GLSL the device writes from that
// state. The state is condensed into a FixedFunctionStateGLES key; each stage
// text depends only on the key fields that stage reads, so the device caches
// vertex shaders, fragment shaders and linked programs under three different
// orderings of the same key.
//
// Texts are pure functions of the key (no GL), so they can be checked without
// a context. Program objects need the context current on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/FixedFunctionStages.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class BuiltinShaderParamValues;
struct GraphicsCaps;

inline constexpr int kFixedFunctionMaxUnits = 8;
inline constexpr int kFixedFunctionMaxLights = 4;
// The texgen modes the texts treat themselves; the device turns sphere maps,
// eye-linear and cube-normal coordinates into texture matrices.
inline constexpr int kFixedFunctionTexGenObject = 2;
inline constexpr int kFixedFunctionTexGenCubeReflect = 4;

/// The key of the fixed-function caches. Zero-filled before use, so that the
/// padding bytes compare equal when the record is hashed or copied.
struct FixedFunctionStateGLES
{
    int32_t texUnitColorCombiner[kFixedFunctionMaxUnits];  // -1: none
    int32_t texUnitAlphaCombiner[kFixedFunctionMaxUnits];
    uint8_t texUnitCube[kFixedFunctionMaxUnits];
    int32_t texUnitTexGen[kFixedFunctionMaxUnits];
    int32_t texUnitCount;
    uint32_t lightTypes;     // 4 bits per light: 0 spot, 1 directional, else point
    uint32_t texUnitMatrix;  // unit k: bit 2k uses its texture matrix, bit 2k+1 projective
    uint8_t lightCount;      // 0 when lighting is off
    uint8_t fogMode;         // 0 none, 1 linear, 2 exp, 3 exp2
    uint8_t alphaTest;       // CompareFunction; 0: no alpha test in the shader
    uint8_t zero0;
    uint8_t lightingEnabled;
    uint8_t separateSpecular;
    uint8_t onlyDirectionalLights;
    uint8_t drawingPoints;
    uint8_t noVertexColor;
    uint8_t colorMaterialAmbientDiffuse;
    uint8_t colorMaterialEmission;
    uint8_t zero1;

    /// The zero record with every combiner word -1.
    FixedFunctionStateGLES();

    int GetLightType(int light) const { return int((lightTypes >> (4 * light)) & 0xF); }
    bool UsesTextureMatrix(int unit) const { return (texUnitMatrix & (1u << (2 * unit))) != 0; }
    bool IsProjected(int unit) const { return (texUnitMatrix & (2u << (2 * unit))) != 0; }
};

/// The orderings of the three caches: each compares only the fields its
/// stage reads, so keys that differ elsewhere share the stage.
struct FixedFunctionVertexLess
{
    bool operator()(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b) const;
};
struct FixedFunctionFragmentLess
{
    bool operator()(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b) const;
};
struct FixedFunctionProgramLess
{
    bool operator()(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b) const;
};

/// What the key is made from: the device's fixed-function state at a draw.
struct FixedFunctionKeyInputs
{
    struct Unit
    {
        int dimension = 2;  // 4: cube
        int texGen = 0;
        bool identity = true;
        bool projected = false;
        int32_t colorCombiner = -1;
        int32_t alphaCombiner = -1;
    };

    bool lighting = false;
    bool separateSpecular = false;
    int colorMaterial = 0;  // 0 none, 1 emission, 2 ambient and diffuse
    int lightCount = 0;
    int lightTypes[kFixedFunctionMaxUnits] = {};  // of the enabled lights
    bool drawingPoints = false;
    bool vertexColor = true;  // the colour input is fed by the colour channel
    int fogMode = 0;
    int alphaTestFunction = 0;
    bool hardwareAlphaTest = false;  // QCOM: the test is not done in the shader
    int unitCount = 0;
    Unit units[kFixedFunctionMaxUnits];
};

/// The key of the inputs. An unsupported colour-material mode logs
/// kGfxUnsupportedColorMaterial and keys the shader without colour material.
FixedFunctionStateGLES BuildFixedFunctionKey(const FixedFunctionKeyInputs& inputs);



/// One source of a combiner expression for target 0 (rgba), 1 (rgb) or 2
/// (alpha) of stage. A source outside 0 to 3 prints
/// kGfxUnsupportedCombinerSourceFormat and reads as white.
std::string FixedFunctionSourceTerm(int source, int operand, int target, int stage);

std::string GenerateFixedFunctionVertexText(const FixedFunctionStateGLES& key);
std::string GenerateFixedFunctionFragmentText(const FixedFunctionStateGLES& key);

/// Compiles text into shader (a fragment text gets its precision line first,
/// highp for Adreno); a failure prints the text and the GLSL log. False when
/// it failed.
bool CompileFixedFunctionShader(uint32_t shader, bool fragment, const std::string& text, const GraphicsCaps& caps);

/// One linked program per distinct program key. The shaders belong to the
/// device's shader caches and outlive the program.
class FixedFunctionProgramGLES20
{
public:
    /// Links the two shaders with the attributes at their fixed locations
    /// (those below the caps' attribute count); GetGLProgram() is 0 when the
    /// caps have no GLSL or the link failed.
    FixedFunctionProgramGLES20(uint32_t vertexShader, uint32_t fragmentShader, const GraphicsCaps& caps);
    ~FixedFunctionProgramGLES20();
    FixedFunctionProgramGLES20(const FixedFunctionProgramGLES20&) = delete;
    FixedFunctionProgramGLES20& operator=(const FixedFunctionProgramGLES20&) = delete;

    /// Makes the program current and uploads its built-in vectors and
    /// matrices from values; the per-draw matrices are the device's to
    /// upload, through GetParams().GetBuiltinParams().
    void ApplyBuiltinValues(const BuiltinShaderParamValues& values);

    uint32_t GetGLProgram() const { return m_GLProgram; }
    uint32_t GetVertexShader() const { return m_VertexShader; }
    uint32_t GetFragmentShader() const { return m_FragmentShader; }
    GpuProgramParameters& GetParams() { return m_Params; }
    const GpuProgramParameters& GetParams() const { return m_Params; }
    const UniformValueCache& GetUniformCache() const { return m_UniformCache; }

    /// A uniform fed from the built-in values block.
    struct BuiltinUniform
    {
        int32_t location;
        int32_t builtinIndex;
        int8_t isMatrix;
        int8_t columns;  // vectors: 1 to 4; matrices: 3 or 4
    };
    const std::vector<BuiltinUniform>& GetBuiltinUniforms() const { return m_BuiltinUniforms; }

private:
    void RegisterUniforms();

    UniformValueCache m_UniformCache;
    uint32_t m_GLProgram = 0;
    uint32_t m_VertexShader = 0;
    uint32_t m_FragmentShader = 0;
    GpuProgramParameters m_Params;
    std::vector<BuiltinUniform> m_BuiltinUniforms;
};
