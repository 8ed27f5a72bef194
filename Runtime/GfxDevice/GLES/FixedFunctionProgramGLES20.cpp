/*
 * Emulates the fixed-function pipeline on GLES 2 by writing GLSL for it. BuildFixedFunctionKey
 * reduces the render state to a small key, and three orderings decide which keys may share a
 * vertex shader, a fragment shader or a linked program. The two generators turn a key into shader
 * text, and their varyings have to agree name by name. CompileFixedFunctionShader compiles each
 * text, and the program object then links the two shaders, fixes the sampler units and lists the
 * active uniforms. ApplyBuiltinValues uses that list later to upload the engine's built-in vectors
 * and matrices.
 */
#include "Runtime/GfxDevice/GLES/FixedFunctionProgramGLES20.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GlslProgramText.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

namespace
{
// --- Key ---------------------------------------------------------------------------

// Three-way comparison of one field; the orderings chain these.
template <typename T>
int Compare(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Orders the fields that shape the vertex text, apart from the units and drawingPoints, which the
// callers compare. A new field that changes the vertex text must be compared here too. Otherwise
// two states that need different shaders count as equal, and a sorted container hands out one
// shader for both.
int CompareVertexHead(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b)
{
    int c;
    if ((c = Compare(a.lightingEnabled, b.lightingEnabled)) != 0) return c;
    if ((c = Compare(a.separateSpecular, b.separateSpecular)) != 0) return c;
    if ((c = Compare(a.lightCount, b.lightCount)) != 0) return c;
    if ((c = Compare(a.onlyDirectionalLights, b.onlyDirectionalLights)) != 0) return c;
    if ((c = Compare(a.lightTypes, b.lightTypes)) != 0) return c;
    if ((c = Compare(a.texUnitMatrix, b.texUnitMatrix)) != 0) return c;
    if ((c = Compare(a.noVertexColor, b.noVertexColor)) != 0) return c;
    if ((c = Compare(a.colorMaterialAmbientDiffuse, b.colorMaterialAmbientDiffuse)) != 0) return c;
    if ((c = Compare(a.colorMaterialEmission, b.colorMaterialEmission)) != 0) return c;
    return Compare(a.fogMode, b.fogMode);
}

// Unit count, then per unit: cube flag, texgen and (for the stages that
// combine) both combiner words.
int CompareUnits(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b, bool combiners)
{
    int c;
    if ((c = Compare(a.texUnitCount, b.texUnitCount)) != 0) return c;
    // The counts are equal by now, so one bound serves both keys. The cap keeps a hand-made key
    // with too large a count inside the per-unit arrays, and entries past the count are ignored
    // because the texts don't read them either.
    const int count = a.texUnitCount < kFixedFunctionMaxUnits ? a.texUnitCount : kFixedFunctionMaxUnits;
    for (int unit = 0; unit < count; ++unit)
    {
        if ((c = Compare(a.texUnitCube[unit], b.texUnitCube[unit])) != 0) return c;
        if ((c = Compare(a.texUnitTexGen[unit], b.texUnitTexGen[unit])) != 0) return c;
        // The vertex text doesn't read the combiners, so its ordering skips them and states that
        // differ only there can share a vertex shader.
        if (!combiners)
            continue;
        if ((c = Compare(uint32_t(a.texUnitColorCombiner[unit]), uint32_t(b.texUnitColorCombiner[unit]))) != 0)
            return c;
        if ((c = Compare(uint32_t(a.texUnitAlphaCombiner[unit]), uint32_t(b.texUnitAlphaCombiner[unit]))) != 0)
            return c;
    }
    return 0;
}

// --- Texts -----------------------------------------------------------------------------

constexpr const char kMVP[] = "glstate_matrix_mvp";
constexpr const char kMV[] = "glstate_matrix_modelview0";

std::string N(int k)
{
    return std::to_string(k);
}

std::string Tex(int k)
{
    return "glstate_matrix_texture" + N(k);
}

// Both generators loop to this count, so they declare varyings for the same stages even when the
// key holds a negative or too large count.
int StageCount(const FixedFunctionStateGLES& key)
{
    if (key.texUnitCount < 0)
        return 0;
    return key.texUnitCount < kFixedFunctionMaxUnits ? key.texUnitCount : kFixedFunctionMaxUnits;
}

// The vertex text declares light uniforms for kFixedFunctionMaxLights lights. A call emitted for a
// light beyond that would name uniforms that don't exist, and the shader would not compile.
int EmittedLightCount(const FixedFunctionStateGLES& key)
{
    return key.lightCount < kFixedFunctionMaxLights ? key.lightCount : kFixedFunctionMaxLights;
}

/// The fog varyings are declared exactly when the vertex text writes them:
/// for the three modes it has code for. A key made by hand (a test's, a
/// cache's) may hold any byte.
bool ComputesFog(const FixedFunctionStateGLES& key)
{
    return key.fogMode >= 1 && key.fogMode <= 3;
}

// Decides whether the vertex text gets the modelview matrix and the eyePosition local. Point and
// spot light calls and the cube reflection read eyePosition, so a new user of it must be added
// here or its text won't compile. Directional lights alone don't need it, which saves a uniform
// and a matrix product per vertex.
bool NeedsEyePosition(const FixedFunctionStateGLES& key)
{
    if (key.lightingEnabled && key.lightCount > 0 && !key.onlyDirectionalLights)
        return true;
    for (int k = 0; k < StageCount(key); ++k)
        if (key.texUnitTexGen[k] == kFixedFunctionTexGenCubeReflect)
            return true;
    return false;
}

// Writes the GLSL helpers that main() calls once per light. The diffuse argument is a piece of
// GLSL, either a material field or the name vertexColor. GLSL functions can't see the locals of
// main(), so each lighting function takes vertexColor as a parameter, even where the material is
// used instead.
void AppendLightingFunctions(std::string& s, const FixedFunctionStateGLES& key, const char* diffuse)
{
    s += "\nvec3 direction (vec4 from, vec4 to)\n";
    s += "{\n";
    s += "    return (to.xyz * from.w - from.xyz * to.w);\n";
    s += "}\n";

    s += "\nvec3 computeLighting(LightSourceParameters light, vec3 dirToLight, vec3 eyeNormal, vec4 vertexColor)\n";
    s += "{\n";
    s += "    float NdotL = max(dot(eyeNormal, dirToLight), 0.0);\n";
    s += std::string("    vec3 color = NdotL * ") + diffuse + ".rgb * light.diffuse.rgb;\n";
    if (key.separateSpecular)
    {
        // A surface turned away from the light gets no highlight. The half vector uses the fixed
        // direction (0, 0, 1) as the way to the viewer, so the highlight doesn't depend on the
        // vertex position.
        s += "    if (NdotL > 0.0)\n";
        s += "    {\n";
        s += "        vec3 h = normalize(dirToLight + vec3(0.0, 0.0, 1.0));\n";
        s += "\t\tfloat HdotN = max(dot(eyeNormal, h), 0.0);\n";
        s += "        color += pow(HdotN, _glesFrontMaterial.shininess) * _glesFrontMaterial.specular.rgb * "
             "light.diffuse.rgb;\n";
        s += "    }\n";
    }
    s += "    return color;\n";
    s += "}\n";

    s += "\nvec3 computeDirLight(LightSourceParameters light, vec3 eyeNormal, vec4 vertexColor)\n";
    s += "{\n";
    // The position of a directional light is used as the direction to the light and isn't
    // normalized here. It has to arrive with unit length, or the light's brightness scales with
    // it.
    s += "    vec3 dirToLight = light.position.xyz;\n";
    s += "    return clamp(computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n";
    s += "}\n";

    // Shared start of the point and spot functions. Brightness falls with the squared distance:
    // with atten.z = 1 and distSqr = 3, att is 1 / (1 + 3) = 0.25. distSqr must be taken before
    // dirToLight is scaled to unit length, since it feeds both the attenuation and that scaling.
    const char* const pointHead =
        "    vec3 dirToLight = direction(eyePosition, light.position);\n"
        "    float distSqr = dot(dirToLight, dirToLight);\n"
        "    float att = 1.0 / (1.0 + light.atten.z * distSqr);\n"
        "    dirToLight *= inversesqrt(distSqr);\n";
    s += "\nvec3 computePointLight(LightSourceParameters light, vec4 eyePosition, vec3 eyeNormal, vec4 vertexColor)\n";
    s += "{\n";
    s += pointHead;
    s += "    return clamp(att * computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n";
    s += "}\n";

    s += "\nvec3 computeSpotLight(LightSourceParameters light, vec4 eyePosition, vec3 eyeNormal, vec4 vertexColor)\n";
    s += "{\n";
    s += pointHead;
    s += "    float rho = max(dot(dirToLight, light.spotDirection), 0.0);\n";
    // Maps the cosine between the light's axis and the direction to the light onto a 0 to 1 ramp.
    // atten.x is the cosine where the cone ends and atten.y the slope: with x = 0.5, y = 4 and rho
    // = 0.625 the factor is 0.125 * 4 = 0.5, and from rho = 0.75 on it is clamped to 1.
    s += "    float spotAtt = (rho - light.atten.x) * light.atten.y;\n";
    s += "    spotAtt = clamp(spotAtt, 0.0, 1.0);\n";
    s += "    return clamp(att * spotAtt * computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n";
    s += "}\n";
}

// --- Combiners ---

enum CombinerTarget
{
    kTargetColor = 0,  // the whole colour
    kTargetRGB = 1,
    kTargetAlpha = 2,
};

// The GLSL type has to match the swizzle that FixedFunctionSourceTerm appends for the same target,
// because constants of this type are combined with those terms.
const char* TargetType(int target)
{
    return target == kTargetColor ? "vec4" : (target == kTargetRGB ? "vec3" : "float");
}

std::string Term(const FixedFunctionCombiner& combiner, int index, int target, int stage)
{
    return FixedFunctionSourceTerm(combiner.sources[index], combiner.operands[index], target, stage);
}

// Builds the right-hand side for one combiner. Sums and differences carry their own parentheses
// because AppendCombinerStatement may append a scale factor: without them, a + b * float(2.0)
// would double only b.
std::string CombinerExpression(const FixedFunctionCombiner& c, int target, int stage)
{
    const std::string type = TargetType(target);
    switch (c.operation)
    {
        case 0: return Term(c, 0, target, stage);
        case 1: return Term(c, 0, target, stage) + " * " + Term(c, 1, target, stage);
        case 2: return "(" + Term(c, 0, target, stage) + " + " + Term(c, 1, target, stage) + ")";
        case 3:
            return "(" + Term(c, 0, target, stage) + " + " + Term(c, 1, target, stage) + " - " + type + "(0.5)" + ")";
        case 4: return "(" + Term(c, 0, target, stage) + " - " + Term(c, 1, target, stage) + ")";
        case 5:
            // mix(x, y, t) is x * (1 - t) + y * t, so source 0 is passed second to be weighted by
            // source 2. With an alpha of 0.25 in source 2, the result is a quarter of source 0 and
            // three quarters of source 1. The weight is requested as alpha so that it is a single
            // float for every target.
            return "mix(" + Term(c, 1, target, stage) + ", " + Term(c, 0, target, stage) + ", " +
                   Term(c, 2, kTargetAlpha, stage) + ")";
        case 6:
            // Both inputs are moved from 0..1 to a range around zero before the dot product, and
            // the factor 4 restores the scale. Two inputs of (1.0, 0.5, 0.5) give 4 * 0.25 = 1.
            // This form takes its alpha from source 0, while operation 7 spreads the dot product
            // over all four channels.
            return std::string("vec4") + "(vec3(4.0 * dot(" + Term(c, 0, kTargetRGB, stage) + " - vec3(0.5), " +
                   Term(c, 1, kTargetRGB, stage) + " - vec3(0.5))), " + Term(c, 0, kTargetAlpha, stage) + ")";
        case 7:
            return std::string("vec4") + "(4.0 * dot(" + Term(c, 0, kTargetRGB, stage) + " - vec3(0.5), " +
                   Term(c, 1, kTargetRGB, stage) + " - vec3(0.5)))";
        case 8:
            return "(" + Term(c, 0, target, stage) + " * " + Term(c, 2, target, stage) + " + " +
                   Term(c, 1, target, stage) + ")";
        case 9:
            return "(" + Term(c, 0, target, stage) + " * " + Term(c, 2, target, stage) + " - " +
                   Term(c, 1, target, stage) + ")";
        default:
            // An unknown operation is logged and yields plain ones of the target's type, so the
            // shader still compiles and draws.
            LogError(FormatLogText(kGfxUnsupportedCombinerOperationFormat, c.operation));
            return type + "(1.0)";
    }
}

// Writes one assignment to color inside a stage's block. The word is decoded without signed add,
// so operation 10, for which CombinerExpression has no case, arrives as operation 5.
void AppendCombinerStatement(std::string& s, uint32_t word, int target, int stage)
{
    const FixedFunctionCombiner combiner = DecodeFixedFunctionCombiner(word, false);
    if (combiner.operation == 6 || combiner.operation == 7)
    {
        // The dot products write all four channels at once.
        if (target == kTargetAlpha)
            return;
        // The dot product expressions are vec4 values, so an assignment to color.rgb would not
        // compile. When the colour and alpha words differ, the alpha statement comes later and
        // replaces the alpha written here, unless it is a dot product itself.
        target = kTargetColor;
    }
    s += "        color";
    s += target == kTargetColor ? "" : (target == kTargetRGB ? ".rgb" : ".a");
    s += " = ";
    s += CombinerExpression(combiner, target, stage);
    if (combiner.scale != 1)
        s += " * float(" + N(combiner.scale) + ".0)";
    s += ";\n";
}

// --- Program -------------------------------------------------------------------------

struct AttributeName
{
    const char* name;
    int location;
};
// The engine-wide attribute locations; the vertex buffers feed the same slots.
constexpr AttributeName kAttributes[] = {
    {"_glesVertex", 0},         {"_glesColor", 1},          {"_glesNormal", 2},
    {"_glesMultiTexCoord0", 3}, {"_glesMultiTexCoord1", 4}, {"_glesMultiTexCoord2", 5},
    {"_glesMultiTexCoord3", 6}, {"_glesMultiTexCoord4", 7}, {"_glesMultiTexCoord5", 8},
    {"_glesMultiTexCoord6", 9}, {"_glesMultiTexCoord7", 10},
};

// GLSL names the generated texts use for values the engine knows by another
// name.
const char* EngineUniformName(const char* name)
{
    if (std::strcmp(name, "_glesLightModel.ambient") == 0)
        return "glstate_lightmodel_ambient";
    return name;
}

constexpr int kUniformNameBytes = 256;
}  // namespace

// --- Key ---------------------------------------------------------------------------------

FixedFunctionStateGLES::FixedFunctionStateGLES()
{
    // Clears the whole object, padding included, so a field the builder doesn't touch holds zero
    // and equal states give equal keys. The combiner words then start at -1 rather than 0, because
    // 0 is itself a valid word that decodes to operation 0.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (int unit = 0; unit < kFixedFunctionMaxUnits; ++unit)
        texUnitColorCombiner[unit] = texUnitAlphaCombiner[unit] = -1;
}

// Leaves out the combiners and the alpha test, which the vertex text doesn't read, so states that
// differ only there count as equal and can share a vertex shader.
bool FixedFunctionVertexLess::operator()(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b) const
{
    int c;
    if ((c = CompareVertexHead(a, b)) != 0) return c < 0;
    if ((c = Compare(a.drawingPoints, b.drawingPoints)) != 0) return c < 0;
    return CompareUnits(a, b, false) < 0;
}

// Leaves out lighting, texture matrices and point drawing. The fragment text sees their results
// only through varyings, so it is the same for states that differ in nothing else.
bool FixedFunctionFragmentLess::operator()(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b) const
{
    int c;
    if ((c = Compare(a.fogMode, b.fogMode)) != 0) return c < 0;
    if ((c = CompareUnits(a, b, true)) != 0) return c < 0;
    return a.alphaTest < b.alphaTest;
}

// A program joins both shaders, so this compares all that either of the other two orderings
// compares. A field added to one of them belongs here as well.
bool FixedFunctionProgramLess::operator()(const FixedFunctionStateGLES& a, const FixedFunctionStateGLES& b) const
{
    int c;
    if ((c = CompareVertexHead(a, b)) != 0) return c < 0;
    if ((c = CompareUnits(a, b, true)) != 0) return c < 0;
    if ((c = Compare(a.alphaTest, b.alphaTest)) != 0) return c < 0;
    return a.drawingPoints < b.drawingPoints;
}

// Reduces the render state to the fields that change the shader text. Details that don't matter in
// a given state stay zero: with lighting off, for example, the light and colour material fields
// are not filled in, so such states don't multiply the number of shaders.
FixedFunctionStateGLES BuildFixedFunctionKey(const FixedFunctionKeyInputs& in)
{
    FixedFunctionStateGLES key;
    if (in.lighting)
    {
        const int lights = in.lightCount < 0 ? 0 : (in.lightCount > 8 ? 8 : in.lightCount);
        bool allDirectional = true;
        for (int i = 0; i < lights; ++i)
        {
            // Each light takes four bits, so eight lights fill the 32-bit word exactly, which is
            // why the count is capped at 8. Types 1 and 2 for the first two lights give 0x21. The
            // mask keeps an odd value from spilling into the next light's bits.
            key.lightTypes |= (uint32_t(in.lightTypes[i]) & 0xF) << (4 * i);
            allDirectional = allDirectional && in.lightTypes[i] == 1;
        }
        key.lightingEnabled = 1;
        key.onlyDirectionalLights = allDirectional ? 1 : 0;
        key.lightCount = uint8_t(lights);
        key.separateSpecular = in.separateSpecular ? 1 : 0;
        switch (in.colorMaterial)
        {
            case 0: break;
            case 1: key.colorMaterialEmission = 1; break;
            case 2: key.colorMaterialAmbientDiffuse = 1; break;
            default: LogError(kGfxUnsupportedColorMaterial); break;
        }
    }
    key.noVertexColor = in.vertexColor ? 0 : 1;
    key.drawingPoints = in.drawingPoints ? 1 : 0;

    // The clamped count bounds the loop below, which indexes the per-unit arrays of the key and
    // the inputs.
    const int units = in.unitCount < 0 ? 0 : (in.unitCount > kFixedFunctionMaxUnits ? kFixedFunctionMaxUnits
                                                                                     : in.unitCount);
    key.texUnitCount = units;
    for (int unit = 0; unit < units; ++unit)
    {
        const FixedFunctionKeyInputs::Unit& u = in.units[unit];
        key.texUnitCube[unit] = u.dimension == 4 ? 1 : 0;
        key.texUnitColorCombiner[unit] = u.colorCombiner;
        key.texUnitAlphaCombiner[unit] = u.alphaCombiner;
        key.texUnitTexGen[unit] = u.texGen;
        // Each unit has two bits: the lower one asks for the texture matrix, the upper one for the
        // divide by w. Unit 1 with a matrix and projection sets 4 and 8, so 12. Any texgen mode
        // sets the matrix bit even for an identity matrix.
        if (!u.identity || u.texGen > 0)
            key.texUnitMatrix |= 1u << (2 * unit);
        if (u.projected)
            key.texUnitMatrix |= 2u << (2 * unit);
    }
    // Only the three modes have fog code: any other draws without fog rather
    // than reading varyings that nothing writes.
    if (in.fogMode >= 1 && in.fogMode <= 3)
        key.fogMode = uint8_t(in.fogMode);
    const int alpha = in.alphaTestFunction;
    // When the hardware does the alpha test the field stays zero, so states that differ only in
    // their alpha function map to the same key.
    if (!in.hardwareAlphaTest && alpha != -1 && alpha != 0 && alpha != 1 && alpha != 8)
        key.alphaTest = uint8_t(alpha);
    return key;
}

// Unpacks a combiner word: source 0 and its operand in bits 16-23, source 1 and its operand in
// bits 0-7, the scale in the top byte. With bit 15 clear, bits 8-14 hold the operation. 0x01010100
// gives source 0 = 1, source 1 = 0, operation 1 and scale 1, which a whole-colour statement writes
// as (texture).rgba * (prev).rgba.
FixedFunctionCombiner DecodeFixedFunctionCombiner(uint32_t word, bool signedAddSupported)
{
    FixedFunctionCombiner out;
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
    // Lerp and the three-source forms: the third source in bits 8-9, its
    // one-minus flag in bits 11-12; it is always read as alpha.
    static constexpr int kOperations[4] = {5, 8, 10, 9};
    out.sources[2] = int((word >> 8) & 3);
    out.operands[2] = int(((word >> 11) & 3) << 1) | 1;
    // Bits 13-14 pick the operation, so 0x8000 means 5, 0xA000 means 8, 0xC000 means 10 and 0xE000
    // means 9.
    out.operation = kOperations[(word >> 13) & 3];
    if (out.operation == 10 && !signedAddSupported)
        out.operation = 5;
    return out;
}

// --- Texts ---------------------------------------------------------------------------------

std::string FixedFunctionSourceTerm(int source, int operand, int target, int stage)
{
    std::string term = "(";
    if ((operand & 2) != 0)
        term += "vec4(1.0) - ";
    switch (source)
    {
        case 0: term += "prev"; break;
        case 1: term += "texture"; break;
        case 2: term += "_glesTextureEnvColor" + N(stage); break;
        case 3: term += "v_color"; break;
        default:
            // The decoder masks sources to two bits, so its results stay within 0 to 3. Other
            // values can only come from a direct caller and read as one.
            PrintConsole(kGfxUnsupportedCombinerSourceFormat, source);
            term += "vec4(1.0)";
            break;
    }
    term += ")";
    const bool alpha = (operand & 1) != 0;
    if (target == kTargetColor)
        term += alpha ? ".aaaa" : ".rgba";
    else if (target == kTargetRGB)
        term += alpha ? ".aaa" : ".rgb";
    else
        term += ".a";
    return term;
}

// Builds the vertex text in two passes over the key: declarations first, then main(). The
// conditions must stay the same in both passes, since a uniform or varying used in main() but not
// declared above stops the shader from compiling. The varyings must also match those of the
// fragment text.
std::string GenerateFixedFunctionVertexText(const FixedFunctionStateGLES& key)
{
    const bool eye = NeedsEyePosition(key);
    const int stages = StageCount(key);
    const int lights = EmittedLightCount(key);
    std::string s;
    s.reserve(4096);

    s += std::string("uniform highp mat4 ") + kMVP + ";\n";
    if (eye)
        s += std::string("uniform highp mat4 ") + kMV + ";\n";

    s += "attribute highp vec4 _glesVertex;\n";
    s += "attribute mediump vec3 _glesNormal;\n";
    s += key.noVertexColor ? "uniform lowp vec4 _glesFFColor;\n" : "attribute lowp vec4 _glesColor;\n";
    s += "varying lowp vec4 v_color;\n";

    if (ComputesFog(key))
    {
        s += "uniform highp vec4 _glesFogParams;\n";
        s += "uniform lowp  vec4 _glesFogColor;\n";
        s += "varying lowp  vec4 _glesFogColorPreMul;\n";
        s += "varying lowp  vec4 _glesFogVar;\n";
    }

    for (int k = 0; k < stages; ++k)
    {
        const bool matrix = key.UsesTextureMatrix(k);
        const bool cube = key.texUnitCube[k] != 0;
        s += std::string("attribute ") + (matrix ? "highp" : "mediump") + " vec4 _glesMultiTexCoord" + N(k) + ";\n";
        if (cube)
            s += "varying highp vec3 v_texCoord" + N(k) + ";\n";
        else if (key.texUnitTexGen[k] == kFixedFunctionTexGenObject)
            s += "varying highp vec4 v_texGenObjCoord" + N(k) + ";\n";
        else
            s += "varying mediump vec2 v_texCoord" + N(k) + ";\n";
        // The cube branch in main() multiplies by the texture matrix even when the key asks for
        // none, so a cube stage needs the uniform too.
        if (matrix || cube)
            s += "uniform highp mat4 " + Tex(k) + ";\n";
    }

    // These three strings are GLSL expressions. Colour material works by putting the name
    // vertexColor in place of a material field, which needs no branch in the shader.
    const char* emission = key.colorMaterialEmission ? "vertexColor" : "_glesFrontMaterial.emission";
    const char* ambient = key.colorMaterialAmbientDiffuse ? "vertexColor" : "_glesFrontMaterial.ambient";
    const char* diffuse = key.colorMaterialAmbientDiffuse ? "vertexColor" : "_glesFrontMaterial.diffuse";

    if (key.lightingEnabled)
    {
        s += "struct LightModelParameters {\n";
        s += "    vec4 ambient;\n";
        s += "};\n";
        s += "struct MaterialParameters {\n";
        s += "    vec4 emission;\n";
        s += "    vec4 ambient;\n";
        s += "    vec4 diffuse;\n";
        s += "    vec4 specular;\n";
        s += "    float shininess;\n";
        s += "};\n";
        s += "uniform LightModelParameters _glesLightModel;\n";
        s += "uniform MaterialParameters _glesFrontMaterial;\n";
        if (key.lightCount > 0)
        {
            s += "struct LightSourceParameters {\n";
            s += "    vec4 diffuse;\n";
            s += "    vec4 position;\n";
            s += "    vec3 spotDirection;\n";
            s += "    vec4 atten;\n";
            s += "};\n";
            s += "uniform vec4 glstate_lightmodel_ambient;\n";
            for (int k = 0; k < kFixedFunctionMaxLights; ++k)
            {
                s += "uniform vec4 vorna_LightColor" + N(k) + ";\n";
                s += "uniform vec4 vorna_LightPosition" + N(k) + ";\n";
                s += "uniform vec4 vorna_SpotDirection" + N(k) + ";\n";
                s += "uniform vec4 vorna_LightAtten" + N(k) + ";\n";
            }
            s += "uniform mat3 _glesNormalMatrix;\n";
            AppendLightingFunctions(s, key, diffuse);
        }
    }

    s += "\nvoid main()\n";
    s += "{\n";
    s += std::string("    gl_Position = ") + kMVP + " * _glesVertex;\n";
    // GLES leaves the size of a point undefined unless the vertex shader writes it. This is why
    // drawingPoints is part of the key for the vertex shader.
    if (key.drawingPoints)
        s += "    gl_PointSize = 1.0;\n";
    s += key.noVertexColor ? "    vec4 vertexColor = _glesFFColor;\n" : "    vec4 vertexColor = _glesColor;\n";
    if (eye)
        s += std::string("    highp vec4 eyePosition  = ") + kMV + " * _glesVertex;\n";

    for (int k = 0; k < stages; ++k)
    {
        const std::string n = N(k);
        if (key.texUnitCube[k] != 0)
        {
            s += "    v_texCoord" + n + " = " + "vec3(" + Tex(k) + " * _glesMultiTexCoord" + n + ");\n";
            if (key.texUnitTexGen[k] == kFixedFunctionTexGenCubeReflect)
            {
                // The braces give the local n its own scope, so several reflecting stages can each
                // declare one.
                s += "{\n";
                s += "    vec3 n = v_texCoord" + n + ".xyz;\n";
                s += "    v_texCoord" + n + " = reflect(eyePosition.xyz * eyePosition.w, n);\n";
                s += "}\n";
            }
        }
        else if (key.texUnitTexGen[k] == kFixedFunctionTexGenObject)
            s += "    v_texGenObjCoord" + n + " = " + "(" + Tex(k) + " * _glesMultiTexCoord" + n + ").xyzw;\n";
        else if (key.UsesTextureMatrix(k))
        {
            // The projective divide is done per vertex here because the varying has only two
            // components. Object texgen passes all four on instead, and the fragment text divides
            // them per pixel.
            s += "    vec4 tmpTexCoord" + n + " = (" + Tex(k) + " * _glesMultiTexCoord" + n + ").xyzw;\n";
            s += "    v_texCoord" + n + " = tmpTexCoord" + n +
                 (key.IsProjected(k) ? ".xy / tmpTexCoord" + n + ".w;\n" : std::string(".xy;\n"));
        }
        else
            s += "    v_texCoord" + n + " = _glesMultiTexCoord" + n + ".xy;\n";
    }

    // _glesFogVar is the share of the surface colour that remains, and the fog's share is
    // multiplied in here per vertex. At 0.25 the pixel gets a quarter of its own colour and three
    // quarters of the fog colour. The alpha of _glesFogVar is set to 1 before this line, which
    // makes the fog's alpha share 0 and leaves the pixel's alpha as it was.
    const char* const fogPremul = "    _glesFogColorPreMul = _glesFogColor * (vec4(1.0)-_glesFogVar);\n";
    const char* const fogExp =
        "    _patchFog = _patchFog * _patchFog;\n"
        "    _glesFogVar = vec4(clamp (exp2(-_patchFog), 0.0, 1.0)); _glesFogVar.a = 1.0;\n";
    if (key.fogMode == 3)
    {
        s += "    float _patchFog = _glesFogParams.x * gl_Position.z;\n";
        s += fogExp;
        s += fogPremul;
    }
    else if (key.fogMode == 2)
    {
        s += "    float _patchFog = _glesFogParams.y * gl_Position.z;\n";
        s += fogExp;
        s += fogPremul;
    }
    else if (key.fogMode == 1)
    {
        // Linear fog is a scale and an offset on the clip-space depth, clamped to 0..1. Both come
        // precomputed in the z and w components of _glesFogParams.
        s += "    _glesFogVar = vec4(clamp (_glesFogParams.z * gl_Position.z + _glesFogParams.w, 0.0, 1.0)); "
             "_glesFogVar.a = 1.0;\n";
        s += fogPremul;
    }

    if (key.lightingEnabled)
    {
        s += std::string("    vec3 color        = ") + emission + ".rgb + " + ambient +
             ".rgb * _glesLightModel.ambient.rgb;\n";
        if (key.lightCount > 0)
        {
            s += "    vec3 eyeNormal    = normalize(_glesNormalMatrix * _glesNormal);\n";
            for (int k = 0; k < lights; ++k)
            {
                const std::string n = N(k);
                s += "    LightSourceParameters light" + n + ";\n";
                s += "    light" + n + ".diffuse = vorna_LightColor" + n + ";\n";
                s += "    light" + n + ".position = vorna_LightPosition" + n + ";\n";
                s += "    light" + n + ".spotDirection = vorna_SpotDirection" + n + ".xyz;\n";
                s += "    light" + n + ".atten = vorna_LightAtten" + n + ";\n";
                // Type 0 is a spot light, type 1 a directional one, and other values are treated
                // as point lights. BuildFixedFunctionKey uses the same 1 to work out
                // onlyDirectionalLights, which in turn decides whether eyePosition exists for the
                // other two calls.
                switch (key.GetLightType(k))
                {
                    case 0: s += "    color += computeSpotLight(light" + n + ", eyePosition, eyeNormal, vertexColor);\n"; break;
                    case 1: s += "    color += computeDirLight(light" + n + ", eyeNormal, vertexColor);\n"; break;
                    default:
                        s += "    color += computePointLight(light" + n + ", eyePosition, eyeNormal, vertexColor);\n";
                        break;
                }
            }
        }
        // Lights add to the colour only. The alpha comes straight from the diffuse source, so
        // transparency doesn't change with the lighting.
        s += std::string("    float alpha = ") + diffuse + ".a;\n";
        s += "    v_color = vec4(color, alpha);\n";
    }
    else
        s += "    v_color = vertexColor;\n";
    s += "}\n";
    return s;
}

// Starts from the interpolated vertex colour and runs it through one block per texture stage, then
// applies fog and the alpha test. The varyings must be declared under the same conditions and with
// the same types as in the vertex text, or the program won't link.
std::string GenerateFixedFunctionFragmentText(const FixedFunctionStateGLES& key)
{
    const int alphaTest = key.alphaTest;
    const bool testsAlpha = alphaTest != 0 && alphaTest != 8;
    const int stages = StageCount(key);
    std::string s;
    s.reserve(2048);

    s += "varying lowp vec4 v_color;\n";
    if (testsAlpha)
        s += "uniform lowp float _glesAlphaTestReference;\n";
    if (ComputesFog(key))
    {
        s += "varying lowp vec4 _glesFogColorPreMul;\n";
        s += "varying lowp vec4 _glesFogVar;\n";
    }
    for (int k = 0; k < stages; ++k)
    {
        const std::string n = N(k);
        if (key.texUnitCube[k] != 0)
        {
            s += "varying highp vec3 v_texCoord" + n + ";\n";
            s += "uniform samplerCube u_sampler" + n + ";\n";
        }
        else
        {
            if (key.texUnitTexGen[k] == kFixedFunctionTexGenObject)
                s += "varying highp vec4 v_texGenObjCoord" + n + ";\n";
            else
                s += "varying mediump vec2 v_texCoord" + n + ";\n";
            s += "uniform sampler2D u_sampler" + n + ";\n";
        }
        s += "uniform lowp vec4 _glesTextureEnvColor" + n + ";\n";
    }

    s += "\nvoid main()\n";
    s += "{\n";
    s += "    lowp vec4 color = v_color;\n";
    // Object texgen arrives as a four-component varying under another name. Dividing it into a
    // local called v_texCoord lets the sampling line below serve all stages alike, and no varying
    // of that name is declared for such a stage.
    for (int k = 0; k < stages; ++k)
        if (key.texUnitCube[k] == 0 && key.texUnitTexGen[k] == kFixedFunctionTexGenObject)
        {
            const std::string n = N(k);
            s += "\thighp vec2 v_texCoord" + n + " = v_texGenObjCoord" + n + ".xy / v_texGenObjCoord" + n + ".w;\n";
        }

    for (int k = 0; k < stages; ++k)
    {
        const std::string n = N(k);
        s += "    {\n        /* Combiner " + n + " */\n";
        s += std::string("        lowp vec4 texture = ") + (key.texUnitCube[k] != 0 ? "textureCube" : "texture2D") +
             "(u_sampler" + n + ", v_texCoord" + n + ");\n";
        // prev is a copy taken before the stage writes color. Separate colour and alpha statements
        // therefore both read the previous stage's result, and the alpha statement doesn't see the
        // RGB just written.
        s += std::string("        lowp vec4 prev = ") + (k == 0 ? "v_color" : "color") + ";\n";
        const uint32_t colorWord = uint32_t(key.texUnitColorCombiner[k]);
        const uint32_t alphaWord = uint32_t(key.texUnitAlphaCombiner[k]);
        // Equal words need only one statement for all four channels. With different words the
        // colour comes first, because a dot product there writes alpha too and the alpha word must
        // have the last say.
        if (colorWord != alphaWord)
        {
            AppendCombinerStatement(s, colorWord, kTargetRGB, k);
            AppendCombinerStatement(s, alphaWord, kTargetAlpha, k);
        }
        else
            AppendCombinerStatement(s, colorWord, kTargetColor, k);
        s += "    }\n";
    }

    s += ComputesFog(key) ? "    gl_FragColor = color * _glesFogVar + _glesFogColorPreMul;\n"
                         : "    gl_FragColor = color;\n";
    if (testsAlpha)
    {
        // The shader discards what fails the test, so the table holds the opposite of each
        // comparison: function 5 passes greater values and emits color.a <= reference. The check
        // for values below 8 keeps the index inside the eight entries.
        static constexpr const char* kNegated[] = {"", "", ">=", "!=", ">", "<=", "==", "<"};
        if (alphaTest == 1)
            s += "        discard;\n";
        else if (alphaTest < 8)
        {
            s += std::string("    if (color.a ") + kNegated[alphaTest] + "_glesAlphaTestReference)\n";
            s += "        discard;\n";
        }
    }
    s += "}\n";
    return s;
}

// Compiles into a shader object that the caller created and still owns, also on failure. The log
// is given the source exactly as GL received it, with the precision line where one was inserted,
// so that line numbers in the driver's messages match.
bool CompileFixedFunctionShader(uint32_t shader, bool fragment, const std::string& text, const GraphicsCaps& caps)
{
    // GLSL ES has no default float precision in fragment shaders, so the fragment text needs a
    // precision line. Vertex shaders default to highp and go in unchanged.
    const std::string source = fragment ? InsertGlslPrecisionLine(text, caps.isAdrenoGpu) : text;
    const char* pointer = source.c_str();
    GL().glShaderSource(shader, 1, &pointer, nullptr);
    GL().glCompileShader(shader);
    GLint status = GL_FALSE;
    GL().glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_FALSE)
        return true;
    GlslGpuProgramGLES20::PrintLog(shader, fragment ? kGlslLogFragmentShader : kGlslLogVertexShader, pointer);
    return false;
}

// --- Program -------------------------------------------------------------------------------

FixedFunctionProgramGLES20::FixedFunctionProgramGLES20(uint32_t vertexShader, uint32_t fragmentShader,
                                                       const GraphicsCaps& caps)
    : m_VertexShader(vertexShader), m_FragmentShader(fragmentShader)
{
    if (!caps.hasGLSL)
        return;
    const GLuint program = GL().glCreateProgram();
    // Attribute bindings take effect at the next link, so they must come before glLinkProgram.
    // Locations the device doesn't have are skipped because GL rejects them with an error.
    const int maxAttributes = caps.maxVertexAttributes;
    for (const AttributeName& attribute : kAttributes)
        if (attribute.location < maxAttributes)
            GL().glBindAttribLocation(program, GLuint(attribute.location), attribute.name);
    GL().glAttachShader(program, vertexShader);
    GL().glAttachShader(program, fragmentShader);
    GL().glLinkProgram(program);
    GLint linked = GL_FALSE;
    GL().glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // On a failed link m_GLProgram is not set, so the destructor has nothing to delete and
    // ApplyBuiltinValues returns at once.
    if (linked == GL_FALSE)
    {
        GlslGpuProgramGLES20::PrintLog(program, kGlslLogProgram, nullptr);
        GL().glDeleteProgram(program);
        return;
    }
    m_GLProgram = program;

    // glUniform1i writes to the program in use, so this one must be bound first. Sampler units are
    // part of the program's state and stage k always reads unit k, so setting them once after
    // linking is enough.
    UseGlslProgram(program);
    for (int k = 0; k < kFixedFunctionMaxUnits; ++k)
    {
        char name[24];
        std::snprintf(name, sizeof(name), "u_sampler%d", k);
        const GLint location = GL().glGetUniformLocation(program, name);
        if (location != -1)
            GL().glUniform1i(location, k);
    }
    RegisterUniforms();
}

FixedFunctionProgramGLES20::~FixedFunctionProgramGLES20()
{
    if (m_GLProgram != 0)
    {
        // GL hands deleted names out again; the next program must be bound
        // even when it gets this one's name.
        ForgetCurrentGlslProgram();
        GL().glDeleteProgram(m_GLProgram);
    }
}

// Asks GL which uniforms survived linking and sorts them. Each float vector and matrix goes into
// m_Params under its engine name, and those the engine supplies itself also go into
// m_BuiltinUniforms for ApplyBuiltinValues.
void FixedFunctionProgramGLES20::RegisterUniforms()
{
    GLint count = 0;
    GL().glGetProgramiv(m_GLProgram, GL_ACTIVE_UNIFORMS, &count);
    int largestVectorLocation = -1;
    for (GLint i = 0; i < count; ++i)
    {
        char name[kUniformNameBytes] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        GL().glGetActiveUniform(m_GLProgram, GLuint(i), sizeof(name), &length, &size, &type, name);
        // The length GL reports leaves out the terminating zero, so it must be below the buffer
        // size for the write of the terminator below to stay in bounds.
        if (length <= 0 || length >= GLsizei(sizeof(name)))
            continue;
        name[length] = '\0';
        const GLint location = GL().glGetUniformLocation(m_GLProgram, name);
        const char* engineName = EngineUniformName(name);
        int columns = 0;
        switch (type)
        {
            case GL_FLOAT: columns = 1; break;
            case GL_FLOAT_VEC2: columns = 2; break;
            case GL_FLOAT_VEC3: columns = 3; break;
            case GL_FLOAT_VEC4: columns = 4; break;
            // A negative count marks a matrix and is negated again before use. Zero means a type
            // that isn't registered here, such as the samplers, whose units the constructor has
            // already set.
            case GL_FLOAT_MAT3: columns = -3; break;
            case GL_FLOAT_MAT4: columns = -4; break;
            default: break;
        }
        if (columns == 0)
            continue;
        int index = -1;
        if (columns > 0)
        {
            m_Params.AddVectorParam(location, GpuProgramParameters::kValueFloat, columns, engineName, nullptr);
            if (FindBuiltinVector(engineName, index))
            {
                m_BuiltinUniforms.push_back({location, index, 0, int8_t(columns)});
                largestVectorLocation = location > largestVectorLocation ? location : largestVectorLocation;
            }
            continue;
        }
        m_Params.AddMatrixParam(location, engineName, -columns, -columns, nullptr);
        int perDraw = -1;
        // Matrices that change per draw are kept out of the built-in list, so ApplyBuiltinValues
        // doesn't upload them. They are still registered in m_Params above.
        if (!FindPerDrawMatrix(engineName, perDraw) && FindBuiltinMatrix(engineName, index))
            m_BuiltinUniforms.push_back({location, index, 1, int8_t(-columns)});
    }
    // The cache is indexed by location, so it needs one entry more than the largest built-in
    // vector location. With no such vectors this is -1 + 1 = 0 entries. Matrices don't go through
    // the cache and don't count.
    m_UniformCache.Reset(largestVectorLocation + 1);
}

// Uploads the built-in values that this program uses. Vectors go through m_UniformCache, while
// matrices are sent to GL on each call. The program is bound first because glUniform calls act on
// the current one.
void FixedFunctionProgramGLES20::ApplyBuiltinValues(const BuiltinShaderParamValues& values)
{
    if (m_GLProgram == 0)
        return;
    UseGlslProgram(m_GLProgram);
    for (const BuiltinUniform& uniform : m_BuiltinUniforms)
    {
        if (uniform.isMatrix == 0)
        {
            const float* value = &values.GetVectorParam(uniform.builtinIndex).x;
            switch (uniform.columns)
            {
                case 1: UniformValueCache::Set1(m_UniformCache, false, uniform.location, value); break;
                case 2: UniformValueCache::Set2(m_UniformCache, false, uniform.location, value); break;
                case 3: UniformValueCache::Set3(m_UniformCache, false, uniform.location, value); break;
                default: UniformValueCache::Set4(m_UniformCache, false, uniform.location, value); break;
            }
            continue;
        }
        const float* m = values.GetMatrixParam(uniform.builtinIndex).GetPtr();
        if (uniform.columns == 3)
        {
            // The engine matrix holds four floats per column, so the upper 3x3 part skips elements
            // 3 and 7 and stops before the translation column. Both uploads pass GL_FALSE because
            // GLES 2 doesn't accept a transpose.
            const float upperLeft[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
            GL().glUniformMatrix3fv(uniform.location, 1, GL_FALSE, upperLeft);
        }
        else
            GL().glUniformMatrix4fv(uniform.location, 1, GL_FALSE, m);
    }
}
