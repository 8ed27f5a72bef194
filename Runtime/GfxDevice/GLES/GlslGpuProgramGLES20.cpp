/*
 * Turns GLSL text into linked GL programs, one plain variant plus one per fog mode built on
 * demand, and uploads their uniform values. The constructor splits the text, binds attributes,
 * compiles or loads a cached binary, then lists the active uniforms in a parameter table.
 * ApplyValues later walks that table alongside a packed byte buffer, so both must have the same
 * order. Each variant has its own value cache, because GL stores uniform values per program. The
 * current program is remembered for the whole file, so UseGlslProgram is the way to switch it.
 */
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/Core/Graphics/GlslFogPatch.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GlslProgramBinaryCache.h"
#include "Runtime/GfxDevice/GLES/GlslProgramText.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Ties an attribute name in the shader text to its fixed GL location, to the mesh channel that
// feeds it and to its slot in the channel bindings.
struct AttributeRow
{
    const char* name;
    int location;  // -1: the placeholder row, which never binds
    const char* channelName;
    int slot;
};

// Fixed for the whole engine: the fixed-function programs and the vertex
// buffers use the same locations.
constexpr AttributeRow kAttributeTable[] = {
    {"_glesVertex", 0, "Vertex", 1},
    {"_glesColor", 1, "Color", 2},
    {"_glesNormal", 2, "Normal", 3},
    {"_gles_unused__", -1, "", 4},
    {"_glesMultiTexCoord0", 3, "TexCoord", 5},
    {"_glesMultiTexCoord1", 4, "TexCoord1", 6},
    {"_glesMultiTexCoord2", 5, "TexCoord2", 7},
    {"_glesMultiTexCoord3", 6, "TexCoord3", 8},
    {"_glesMultiTexCoord4", 7, "TexCoord4", 9},
    {"_glesMultiTexCoord5", 8, "TexCoord5", 10},
    {"_glesMultiTexCoord6", 9, "TexCoord6", 11},
    {"_glesMultiTexCoord7", 10, "TexCoord7", 12},
};
// Slots 7 to 11 are those of _glesMultiTexCoord2 to _glesMultiTexCoord6 in the table above. A
// tangent borrows the first of them that has no source.
constexpr int kTangentFirstSlot = 7;
constexpr int kTangentLastSlot = 11;
constexpr char kTangentAttribute[] = "_glesTANGENT";

struct MappedName
{
    const char* glslName;
    const char* propertyName;
};

// The left name is what GL reports for the uniform, the right one is the name it is registered
// under. Rows are matched on the whole string, so their order doesn't matter.
constexpr MappedName kBuiltinUniformNames[] = {
    {"gl_ProjectionMatrix", "glstate_matrix_projection"},
    {"gl_NormalMatrix", "_glesNormalMatrix"},
    {"gl_ModelViewProjectionMatrix", "glstate_matrix_mvp"},
    {"gl_ModelViewMatrixTranspose", "glstate_matrix_transpose_modelview0"},
    {"gl_ModelViewMatrixInverseTranspose", "glstate_matrix_invtrans_modelview0"},
    {"gl_ModelViewMatrix", "glstate_matrix_modelview0"},
    {"gl_TextureMatrix0", "glstate_matrix_texture0"},
    {"gl_TextureMatrix1", "glstate_matrix_texture1"},
    {"gl_TextureMatrix2", "glstate_matrix_texture2"},
    {"gl_TextureMatrix3", "glstate_matrix_texture3"},
    {"gl_TextureMatrix4", "glstate_matrix_texture4"},
    {"gl_TextureMatrix5", "glstate_matrix_texture5"},
    {"gl_TextureMatrix6", "glstate_matrix_texture6"},
    {"gl_TextureMatrix7", "glstate_matrix_texture7"},
    {"_glesLightSource[0].diffuse", "vorna_LightColor0"},
    {"_glesLightSource[1].diffuse", "vorna_LightColor1"},
    {"_glesLightSource[2].diffuse", "vorna_LightColor2"},
    {"_glesLightSource[3].diffuse", "vorna_LightColor3"},
    {"_glesLightSource[0].position", "vorna_LightPosition0"},
    {"_glesLightSource[1].position", "vorna_LightPosition1"},
    {"_glesLightSource[2].position", "vorna_LightPosition2"},
    {"_glesLightSource[3].position", "vorna_LightPosition3"},
    {"_glesLightSource[0].spotDirection", "vorna_SpotDirection0"},
    {"_glesLightSource[1].spotDirection", "vorna_SpotDirection1"},
    {"_glesLightSource[2].spotDirection", "vorna_SpotDirection2"},
    {"_glesLightSource[3].spotDirection", "vorna_SpotDirection3"},
    {"_glesLightSource[0].atten", "vorna_LightAtten0"},
    {"_glesLightSource[1].atten", "vorna_LightAtten1"},
    {"_glesLightSource[2].atten", "vorna_LightAtten2"},
    {"_glesLightSource[3].atten", "vorna_LightAtten3"},
    {"_glesLightModel.ambient", "glstate_lightmodel_ambient"},
};

constexpr char kFogParamsUniform[] = "_vorna_FogParams";
constexpr char kFogColorUniform[] = "_vorna_FogColor";
constexpr int kMaxArraySize = 99;
constexpr int kInfoLogBytes = 4096;
constexpr int kUniformNameBytes = 1024;
constexpr int kAttributeNameBytes = 256;
constexpr GLenum kSampler2DShadow = 0x8B62;
// Four 32-bit words (16 bytes) followed by a 4x4 float matrix (64 bytes).
constexpr int kTextureRecordBytes = 80;
constexpr int kTransformedUnits = 8;

// Shared by all programs. The separate flag is needed because 0 is itself a valid argument to
// glUseProgram and can't stand for "unknown".
uint32_t s_CurrentProgram = 0;
bool s_CurrentProgramKnown = false;

// Counts plain text matches, so a hit inside a comment or a longer identifier counts too.
int CountOccurrences(const std::string& text, const char* what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Without a match the caller's own pointer comes back, so the result lives no longer than the name
// passed in.
const char* MappedUniformName(const char* name)
{
    for (const MappedName& row : kBuiltinUniformNames)
        if (std::strcmp(row.glslName, name) == 0)
            return row.propertyName;
    return name;
}

// The second argument of AddVectorParam is the value type: 0 for float, 1 for int, 2 for bool.
// Types without a case, such as GL_FLOAT_MAT2, are left out of the table and so get no value from
// ApplyValues.
void RegisterUniform(GpuProgramParameters& table, GLenum type, int location, const char* name,
                     GpuProgramPropertyList* list)
{
    switch (type)
    {
        case GL_FLOAT: table.AddVectorParam(location, 0, 1, name, list); break;
        case GL_FLOAT_VEC2: table.AddVectorParam(location, 0, 2, name, list); break;
        case GL_FLOAT_VEC3: table.AddVectorParam(location, 0, 3, name, list); break;
        case GL_FLOAT_VEC4: table.AddVectorParam(location, 0, 4, name, list); break;
        case GL_INT: table.AddVectorParam(location, 1, 1, name, list); break;
        case GL_INT_VEC2: table.AddVectorParam(location, 1, 2, name, list); break;
        case GL_INT_VEC3: table.AddVectorParam(location, 1, 3, name, list); break;
        case GL_INT_VEC4: table.AddVectorParam(location, 1, 4, name, list); break;
        case GL_BOOL: table.AddVectorParam(location, 2, 1, name, list); break;
        case GL_BOOL_VEC2: table.AddVectorParam(location, 2, 2, name, list); break;
        case GL_BOOL_VEC3: table.AddVectorParam(location, 2, 3, name, list); break;
        case GL_BOOL_VEC4: table.AddVectorParam(location, 2, 4, name, list); break;
        case GL_FLOAT_MAT3: table.AddMatrixParam(location, name, 3, 3, list); break;
        case GL_FLOAT_MAT4: table.AddMatrixParam(location, name, 4, 4, list); break;
        default: break;
    }
}

bool IsSampler(GLenum type)
{
    return type == GL_SAMPLER_2D || type == kSampler2DShadow || type == GL_SAMPLER_CUBE;
}

// On failure the shader object is kept, since its info log is read from it; DeleteVariant frees it
// later.
bool CompileShader(GLuint shader, int kind, const std::string& text)
{
    const char* source = text.c_str();
    GL().glShaderSource(shader, 1, &source, nullptr);
    GL().glCompileShader(shader);
    GLint status = GL_FALSE;
    GL().glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE)
    {
        GlslGpuProgramGLES20::PrintLog(shader, kind, source);
        return false;
    }
    return true;
}

// Uploads N components to the current program unless the cache shows the same bits there already.
// The caller must have made current the program this cache belongs to, or the value goes to
// another program while the cache records it here.
template <int N>
void SetCached(UniformValueCache& cache, bool integer, int location, const float* value)
{
    // Locations beyond the cache are dropped without an upload. BuildUniformCache therefore has to
    // size it for the largest location that is set this way.
    if (location < 0 || location >= cache.count)
        return;
    UniformValueCache::Entry& entry = cache.entries[location];
    // The comparison is on bits, before any conversion. For an integer uniform, 2.1 followed by
    // 2.7 counts as a change and uploads 2 twice, which costs a call but changes nothing.
    if (std::memcmp(entry.bits, value, sizeof(float) * N) == 0)
        return;
    std::memcpy(entry.bits, value, sizeof(float) * N);
    if (!integer)
    {
        if constexpr (N == 1)
            GL().glUniform1fv(location, 1, value);
        else if constexpr (N == 2)
            GL().glUniform2fv(location, 1, value);
        else if constexpr (N == 3)
            GL().glUniform3fv(location, 1, value);
        else
            GL().glUniform4fv(location, 1, value);
        return;
    }
    // All four floats are converted whatever N is, so value must point at four readable floats for
    // integer uniforms.
    GLint integers[4];
    for (int i = 0; i < 4; ++i)
        integers[i] = GLint(std::trunc(value[i]));  // toward zero: -2.7 uploads -2
    if constexpr (N == 1)
        GL().glUniform1iv(location, 1, integers);
    else if constexpr (N == 2)
        GL().glUniform2iv(location, 1, integers);
    else if constexpr (N == 3)
        GL().glUniform3iv(location, 1, integers);
    else
        GL().glUniform4iv(location, 1, integers);
}
}  // namespace

// --- Uniform cache -----------------------------------------------------------------

void UniformValueCache::Reset(int32_t entryCount)
{
    count = entryCount > 0 ? entryCount : 0;
    entries.reset(count > 0 ? new Entry[size_t(count)] : nullptr);
    // Bytes of 0xFF form a NaN pattern that ordinary values don't have, so the first set of each
    // entry reaches GL. Filling with zeros would wrongly skip a first upload of 0.
    if (count > 0)
        std::memset(entries.get(), 0xFF, sizeof(Entry) * size_t(count));
}

void UniformValueCache::Set1(UniformValueCache& cache, bool integer, int location, const float* value)
{
    SetCached<1>(cache, integer, location, value);
}
void UniformValueCache::Set2(UniformValueCache& cache, bool integer, int location, const float* value)
{
    SetCached<2>(cache, integer, location, value);
}
void UniformValueCache::Set3(UniformValueCache& cache, bool integer, int location, const float* value)
{
    SetCached<3>(cache, integer, location, value);
}
void UniformValueCache::Set4(UniformValueCache& cache, bool integer, int location, const float* value)
{
    SetCached<4>(cache, integer, location, value);
}

// --- Current program -----------------------------------------------------------------

void UseGlslProgram(uint32_t program)
{
    // The skip is right only while every program change passes through here. Code that calls
    // glUseProgram itself has to call ForgetCurrentGlslProgram afterwards.
    if (s_CurrentProgramKnown && s_CurrentProgram == program)
        return;
    GL().glUseProgram(program);
    s_CurrentProgram = program;
    s_CurrentProgramKnown = true;
}

void ForgetCurrentGlslProgram()
{
    s_CurrentProgramKnown = false;
}

// --- Construction -------------------------------------------------------------------

GlslGpuProgramGLES20::GlslGpuProgramGLES20(const std::string& text, GpuProgramCreateInfo& info)
{
    m_ImplementationKind = kImplementationGlslES;
    info.perFogModeParameters = true;
    // Empty text leaves every program name unset, and ApplyValues then returns at once.
    if (text.empty())
        return;
    // Objects missing from info are created here and stay in info; this class's destructor doesn't
    // delete them.
    if (info.channelBindings == nullptr)
        info.channelBindings = new ChannelBindings();
    if (!BuildVariantZero(text, *info.channelBindings))
    {
        m_NotSupported = true;
        return;
    }
    if (info.parameters == nullptr)
        info.parameters = new GpuProgramParameters();
    BindUniforms(m_GLPrograms[0], *info.parameters, info.propertyList);
    // Each sampler takes a unit of its own, so the number of texture parameters is the number of
    // units the program needs. One sampler more than the device has marks the program as not
    // supported.
    if (int(info.parameters->GetTextureParams().size()) > GetGraphicsCaps().maxTextureUnits)
        m_NotSupported = true;
    // Has to follow BindUniforms, because the size comes from the locations registered there.
    BuildUniformCache(0, *info.parameters);
}

GlslGpuProgramGLES20::~GlslGpuProgramGLES20()
{
    for (int variant = 0; variant < kFogVariantCount; ++variant)
        DeleteVariant(variant);
}

// Frees whatever a variant got as far as creating, so it also cleans up after a failed compile or
// link. Everything is set to 0 afterwards, which makes a second call harmless.
void GlslGpuProgramGLES20::DeleteVariant(int variant)
{
    if (m_VertexShaders[variant] != 0)
        GL().glDeleteShader(m_VertexShaders[variant]);
    if (m_FragmentShaders[variant] != 0)
        GL().glDeleteShader(m_FragmentShaders[variant]);
    if (m_GLPrograms[variant] != 0)
    {
        // GL may hand the same name to a later program. Were this one still remembered as current,
        // UseGlslProgram would skip the switch to the new one.
        if (s_CurrentProgramKnown && s_CurrentProgram == m_GLPrograms[variant])
            s_CurrentProgramKnown = false;
        GL().glDeleteProgram(m_GLPrograms[variant]);
    }
    m_VertexShaders[variant] = m_FragmentShaders[variant] = m_GLPrograms[variant] = 0;
    m_UniformCaches[variant].Reset(0);
}

bool GlslGpuProgramGLES20::BuildVariantZero(const std::string& text, ChannelBindings& bindings)
{
    if (!GetGraphicsCaps().hasGLSL)
        return false;
    m_GLPrograms[0] = GL().glCreateProgram();
    const GlslStageTexts stages = SplitGlslProgramText(text);
    if (!CompileAndLink(0, stages.vertex, stages.fragment, bindings))
    {
        PrintLog(m_GLPrograms[0], kGlslLogProgram, nullptr);
        return false;
    }
    // The texts are kept as they were split, without the precision line, since fog variants are
    // patched from them later. They are stored only after a successful link, so a failed program
    // leaves m_Text empty and CreateFogVariant refuses it.
    m_VertexText = stages.vertex;
    m_Text = stages.fragment;
    return true;
}

// Expects m_GLPrograms[variant] to exist already. On failure it returns at once and leaves any
// shader objects in the members, where DeleteVariant finds them.
bool GlslGpuProgramGLES20::CompileAndLink(int variant, const std::string& vertexText,
                                          const std::string& fragmentText, ChannelBindings& bindings)
{
    const GLuint program = m_GLPrograms[variant];
    const std::string fragment = InsertGlslPrecisionLine(fragmentText, GetGraphicsCaps().isAdrenoGpu);

    // The attribute locations are bound before the binary is loaded: variant
    // 0 fills the channel bindings here, and a binary keeps the locations it
    // was linked with only where they agree.
    if (variant == 0)
        BindAttributes(vertexText, bindings, program);
    else
        CopyAttributeLocations(m_GLPrograms[0], program);

    std::string cachePath;
    // The path is derived from the texts that would be compiled, including the precision line, so
    // a change in either text can lead to a different file. If loading fails, the normal compile
    // below takes over.
    if (IsGlslProgramBinaryCacheEnabled())
    {
        cachePath = GlslProgramBinaryPath(vertexText, fragment);
        if (LoadGlslProgramBinary(program, cachePath))
            return true;  // linked from the file: no shader objects
    }

    m_VertexShaders[variant] = GL().glCreateShader(GL_VERTEX_SHADER);
    if (!CompileShader(m_VertexShaders[variant], kGlslLogVertexShader, vertexText))
        return false;
    m_FragmentShaders[variant] = GL().glCreateShader(GL_FRAGMENT_SHADER);
    if (!CompileShader(m_FragmentShaders[variant], kGlslLogFragmentShader, fragment))
        return false;

    GL().glAttachShader(program, m_VertexShaders[variant]);
    GL().glAttachShader(program, m_FragmentShaders[variant]);
    GL().glLinkProgram(program);
    GLint linked = GL_FALSE;
    GL().glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE)
        return false;
    // cachePath is empty when the cache is off, so nothing is written then.
    if (!cachePath.empty())
        StoreGlslProgramBinary(program, cachePath);
    return true;
}

// Reads the locations back from a linked program and requests them for one not linked yet.
// Bindings take effect at the next link, so this must run before glLinkProgram.
void GlslGpuProgramGLES20::CopyAttributeLocations(uint32_t from, uint32_t to)
{
    // A fog variant reads the same vertex buffers: same locations.
    GLint count = 0;
    GL().glGetProgramiv(from, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; ++i)
    {
        char name[kAttributeNameBytes] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        GL().glGetActiveAttrib(from, GLuint(i), sizeof(name), &length, &size, &type, name);
        // Built-in attributes report -1 and can't be bound, so they are passed over.
        const GLint location = GL().glGetAttribLocation(from, name);
        if (location != -1)
            GL().glBindAttribLocation(to, GLuint(location), name);
    }
}

// Gives each attribute found in the vertex text its fixed location and records which mesh channel
// feeds its slot. The search is on plain text, before compiling, so an attribute that is named but
// unused is bound as well.
void GlslGpuProgramGLES20::BindAttributes(const std::string& vertexText, ChannelBindings& bindings, uint32_t program)
{
    const int maxAttributes = GetGraphicsCaps().maxVertexAttributes;
    for (const AttributeRow& row : kAttributeTable)
    {
        if (vertexText.find(row.name) == std::string::npos)
            continue;
        // Valid locations run from 0 to maxAttributes - 1: with a limit of 8, _glesMultiTexCoord5
        // at location 8 logs the error and ends the loop. Attributes bound before that keep their
        // locations.
        if (row.location < 0 || row.location >= maxAttributes)
        {
            LogError(kGlslTooManyAttributes);
            break;
        }
        GL().glBindAttribLocation(program, GLuint(row.location), row.name);
        const int channel = GetShaderChannelFromName(row.channelName);
        if (channel >= 0)
            bindings.Bind(channel, row.slot);
    }

    // A single mention, such as a declaration that is never used, doesn't claim a slot.
    if (CountOccurrences(vertexText, "TANGENT") < 2)
        return;
    // This has to come after the table loop, which fills the slots of the texture coordinates in
    // use. If slot 7 is free, the tangent goes to location 5; if all five slots are taken, it
    // stays unbound.
    for (int slot = kTangentFirstSlot; slot <= kTangentLastSlot; ++slot)
        if (bindings.GetSource(slot) == ChannelBindings::kNoSource)
        {
            bindings.Bind(kShaderChannelTangent, slot);
            // The tangent takes the place of the texture-coordinate set of that slot.
            GL().glBindAttribLocation(program, GLuint(slot - 2), kTangentAttribute);
            return;
        }
}

// Lists the active uniforms and registers each under its mapped name. Samplers become texture
// parameters, arrays become one parameter per element, and the rest become vector or matrix
// parameters.
void GlslGpuProgramGLES20::BindUniforms(uint32_t program, GpuProgramParameters& table, GpuProgramPropertyList* list)
{
    if (program == 0)
        return;
    // glUniform1i below writes to the current program, so this one has to be current before any
    // sampler gets its unit.
    UseGlslProgram(program);
    GLint count = 0;
    GL().glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        char name[kUniformNameBytes] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        GL().glGetActiveUniform(program, GLuint(i), sizeof(name), &length, &size, &type, name);
        if (length < 0 || length >= GLsizei(sizeof(name)))
            continue;
        name[length] = '\0';
        // The fog uniforms are kept out of the table because ApplyValues fills them from the fog
        // parameters. Names starting with gl_ are built-ins that have no location to set.
        if (std::strcmp(name, kFogParamsUniform) == 0 || std::strcmp(name, kFogColorUniform) == 0 ||
            std::strncmp(name, "gl_", 3) == 0)
            continue;
        const GLint location = GL().glGetUniformLocation(program, name);

        // GL reports an array by its first element, so even an array of size 1 shows up as
        // "name[0]". The length test makes sure something is left once the suffix is cut.
        const bool endsWithElementZero = length >= 4 && std::strcmp(name + length - 3, "[0]") == 0;
        const bool isArray = size > 1 || endsWithElementZero;
        if (IsSampler(type))
        {
            // Units are handed out in the order the samplers are listed: the first gets 0, the
            // next 1. The same number goes into the sampler uniform and the table, so ApplyValues
            // binds the texture where the shader reads it.
            const int unit = int(table.GetTextureParams().size());
            GL().glUniform1i(location, unit);
            table.AddTextureParam(unit, -1, MappedUniformName(name), type == GL_SAMPLER_CUBE ? 4 : 2, list);
            continue;
        }
        if (!isArray)
        {
            RegisterUniform(table, type, location, MappedUniformName(name), list);
            continue;
        }

        // Larger arrays are cut, not refused: elements 0 to 98 are registered and the rest get no
        // value.
        if (size > kMaxArraySize)
        {
            LogError(kGlslArrayTooLarge);
            size = kMaxArraySize;
        }
        std::string baseName(name, size_t(length));
        if (endsWithElementZero)
            baseName.resize(baseName.size() - 3);
        // A one-element array "_Tint[0]" is registered as "_Tint0", the same form as the elements
        // of longer arrays.
        if (size <= 1)
        {
            RegisterUniform(table, type, location, (baseName + "0").c_str(), list);
            continue;
        }
        for (int element = 0; element < size; ++element)
        {
            // Each element's location is asked for by name, since GL ES 2.0 doesn't promise
            // consecutive locations. For "_Tint[0]" with size 3 this gives "_Tint0", "_Tint1" and
            // "_Tint2".
            const std::string elementName = baseName + "[" + std::to_string(element) + "]";
            const GLint elementLocation = GL().glGetUniformLocation(program, elementName.c_str());
            RegisterUniform(table, type, elementLocation, (baseName + std::to_string(element)).c_str(), list);
        }
    }
}

// The kind decides which GL log is read, because shader and program objects have separate log
// calls. The text is the shader source to print along with the log, or null for a program.
void GlslGpuProgramGLES20::PrintLog(uint32_t object, int kind, const char* text)
{
    std::vector<char> log(kInfoLogBytes, '\0');
    GLsizei length = 0;
    if (kind == kGlslLogVertexShader || kind == kGlslLogFragmentShader)
        GL().glGetShaderInfoLog(object, kInfoLogBytes, &length, log.data());
    else if (kind == kGlslLogProgram)
        GL().glGetProgramInfoLog(object, kInfoLogBytes, &length, log.data());
    else
    {
        LogError(kGlslUnknownErrorType);
        return;
    }
    log[size_t(std::clamp<GLsizei>(length, 0, kInfoLogBytes - 1))] = '\0';
    // With an empty log nothing at all is reported, not even the source text.
    if (log[0] == '\0')
        return;

    // The extra 64 bytes leave room for the words around the log; snprintf cuts anything longer.
    char line[kInfoLogBytes + 64];
    if (text != nullptr)
    {
        std::snprintf(line, sizeof(line), kGlslFailedCompilingFormat,
                      kind == kGlslLogVertexShader ? kGlslVertexProgram : kGlslFragmentShader);
        LogError(line);
        PrintLongText(text);
    }
    std::snprintf(line, sizeof(line), kGlslErrorFormat, log.data());
    LogError(line);
}

// Sizes the cache to the largest location plus one, as entries are indexed by location directly:
// locations 0, 3 and 7 need 8 entries. Matrices are uploaded without the cache and don't count. If
// no location is found, the -1 start gives a size of 0.
void GlslGpuProgramGLES20::BuildUniformCache(int variant, const GpuProgramParameters& table)
{
    int largest = -1;
    for (const GpuProgramParameters::ValueParameter& param : const_cast<GpuProgramParameters&>(table).GetValueParams())
        if (param.rows == 1 && param.arraySize == 1)
            largest = std::max(largest, param.location);
    largest = std::max(largest, table.GetBuiltinParams().vectors[0].location);
    largest = std::max({largest, m_FogParamLocations[variant], m_FogColorLocations[variant]});
    m_UniformCaches[variant].Reset(largest + 1);
}

// --- Fog variants ----------------------------------------------------------------------

int GlslGpuProgramGLES20::CreateFogVariant(int fogMode, GpuProgramParameters& table, ChannelBindings& bindings)
{
    // Returns the variant to draw with, where 0 means the plain program. Callers can ask on each
    // draw: a finished variant is returned at once, and a failed one isn't tried again.
    if (fogMode < 1 || fogMode >= kFogVariantCount)
        return 0;
    if (m_VariantFailed[fogMode] || m_Text.empty())
        return 0;
    if (m_GLPrograms[fogMode] != 0)
        return fogMode;

    std::string vertex = m_VertexText;
    std::string fragment = m_Text;
    // Two more varying vectors carry the premultiplied colour form.
    const bool twoVaryings = GetGraphicsCaps().maxVaryings >= CountOccurrences(vertex, "varying ") + 2;
    if (!PatchGlslShaderForFog(vertex, fragment, fogMode, twoVaryings))
    {
        m_VariantFailed[fogMode] = true;
        return 0;
    }
    // The program object must exist before CompileAndLink, which binds attribute locations on it.
    m_GLPrograms[fogMode] = GL().glCreateProgram();
    if (!CompileAndLink(fogMode, vertex, fragment, bindings))
    {
        DeleteVariant(fogMode);
        m_VariantFailed[fogMode] = true;
        return 0;
    }
    // The table belongs to this variant, since its uniform locations can differ from those of
    // variant 0. No property list is passed here.
    BindUniforms(m_GLPrograms[fogMode], table, nullptr);
    // The fog locations are fetched before the cache is built, because BuildUniformCache includes
    // them in its size. Later, SetCached would drop fog values that lie outside it.
    m_FogParamLocations[fogMode] = GL().glGetUniformLocation(m_GLPrograms[fogMode], kFogParamsUniform);
    m_FogColorLocations[fogMode] = GL().glGetUniformLocation(m_GLPrograms[fogMode], kFogColorUniform);
    BuildUniformCache(fogMode, table);
    return fogMode;
}

// --- Uploads ----------------------------------------------------------------------------

int GlslGpuProgramGLES20::ApplyValues(const GpuProgramParameters& constTable, const uint8_t* preparedValues,
                                      const GfxFogParams* fog)
{
    if (m_GLPrograms[0] == 0)
        return 0;
    // No fog, a mode out of range or a variant that hasn't been built all fall back to the plain
    // program. A variant above 0 therefore implies that fog is not null.
    int variant = fog != nullptr ? fog->mode : 0;
    if (variant < 0 || variant >= kFogVariantCount || m_GLPrograms[variant] == 0)
        variant = 0;
    UseGlslProgram(m_GLPrograms[variant]);
    UniformValueCache& cache = m_UniformCaches[variant];

    auto& table = const_cast<GpuProgramParameters&>(constTable);  // GetValueParams sorts a modified table
    // The read position moves through the buffer in step with the table: first the value
    // parameters, then the textures. A wrong step size for one record would shift everything after
    // it.
    const uint8_t* in = preparedValues;
    for (const GpuProgramParameters::ValueParameter& param : table.GetValueParams())
    {
        if (param.rows == 1 && param.arraySize == 1)
        {
            float value[4];
            std::memcpy(value, in, sizeof(value));
            // Values are stored as floats whatever their type; int and bool uniforms are converted
            // in SetCached. Each vector takes 16 bytes even when it has fewer columns.
            const bool integer = param.valueType != GpuProgramParameters::kValueFloat;
            switch (param.columns)
            {
                case 1: UniformValueCache::Set1(cache, integer, param.location, value); break;
                case 2: UniformValueCache::Set2(cache, integer, param.location, value); break;
                case 3: UniformValueCache::Set3(cache, integer, param.location, value); break;
                default: UniformValueCache::Set4(cache, integer, param.location, value); break;
            }
            in += 16;
            continue;
        }
        // A matrix record is a count followed by that many floats, so a full 4x4 takes 68 bytes.
        // At most 16 floats are copied, while the read position moves on by the stored count; a
        // negative count adds nothing.
        int32_t count = 0;
        std::memcpy(&count, in, 4);
        float matrix[16] = {};
        std::memcpy(matrix, in + 4, sizeof(float) * size_t(std::clamp(count, 0, 16)));
        if (param.rows == 3 && param.columns == 3)
        {
            // A 3x3 matrix arrives in 4x4 layout, so the fourth float of each column is left out
            // to get the tight form glUniformMatrix3fv reads.
            const float upperLeft[9] = {matrix[0], matrix[1], matrix[2],  matrix[4], matrix[5],
                                        matrix[6], matrix[8], matrix[9], matrix[10]};
            GL().glUniformMatrix3fv(param.location, 1, GL_FALSE, upperLeft);
        }
        else
            GL().glUniformMatrix4fv(param.location, 1, GL_FALSE, matrix);
        in += 4 + 4 * size_t(std::max(count, 0));
    }

    GfxDevice* device = GetGfxDevice();
    for (const GpuProgramParameters::TextureParameter& texture : table.GetTextureParams())
    {
        // Word 0 is the texture id, word 2 the bias, and word 3 packs three fields: the low four
        // bits are the dimension, the next four the generation mode, and bit 8 the identity flag.
        // For example, 0x112 means dimension 2, mode 1, identity.
        uint32_t words[4];
        std::memcpy(words, in, sizeof(words));
        float bias;
        std::memcpy(&bias, &words[2], 4);
        const int dimension = int(words[3] & 0xF);
        if (device != nullptr)
        {
            device->SetTexture(kGpuProgramFragment, texture.textureUnit, -1, TextureID(int32_t(words[0])), dimension,
                               bias);
            if (texture.textureUnit < kTransformedUnits)
            {
                Matrix4x4f transform;
                std::memcpy(transform.GetPtr(), in + 16, sizeof(float) * 16);
                device->SetTextureTransform(texture.textureUnit, dimension, int((words[3] >> 4) & 0xF),
                                            (words[3] & 0x100) != 0, transform);
            }
        }
        in += kTextureRecordBytes;
    }

    if (variant > 0)
    {
        if (m_FogColorLocations[variant] != -1)
            UniformValueCache::Set4(cache, false, m_FogColorLocations[variant], fog->color);
        // The first two values scale with density, whatever the mode is. The last two stay 0
        // unless the fog is linear.
        float params[4] = {fog->density * 1.2011224f, fog->density * 1.442695f, 0.0f, 0.0f};
        const float range = fog->end - fog->start;
        // The last two values describe a line that is 1 at the start distance and 0 at the end.
        // Start 10 and end 50 give -0.025 and 1.25, so distance 30 yields 0.5. A range close to
        // zero is skipped to avoid the division.
        if (variant == 1 && std::fabs(range) > 0.0001f)
        {
            params[2] = -1.0f / range;
            params[3] = fog->end / range;
        }
        if (m_FogParamLocations[variant] != -1)
            UniformValueCache::Set4(cache, false, m_FogParamLocations[variant], params);
    }
    return variant;
}

// The caller owns the returned object. It comes back even when building failed, with
// m_NotSupported set.
GpuProgram* BuildGlslGpuProgramGLES20(const std::string& textAfterPrefix, GpuProgramCreateInfo& info)
{
    return new GlslGpuProgramGLES20(textAfterPrefix, info);
}
