/*
 * Keeps the device's own copy of fixed-function style state (matrices, lights, material, fog,
 * texture units) and makes the GL calls that bind, set up and delete textures. View, projection
 * and light setters also write into the shared built-in shader values, so a camera is set as
 * projection, then view, then world, with lights after the view. A texture gets its GL name in
 * SetTextureParams, and SetTexture looks that name up in the texture id map. The remembered unit
 * state decides whether a bind can be skipped, so it has to follow what GL really holds.
 */
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "Runtime/GfxDevice/GLES/GLESTextureMemory.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20Internal.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/VertexLightValues.h"

using namespace GLES20Internal;

namespace
{
// Components of -1 lie outside the usual 0 to 1 range, so this marker can't be mistaken for an
// ordinary colour.
const ColorRGBAf kUnknownColor(-1.0f, -1.0f, -1.0f, -1.0f);
// The bias argument that leaves a texture's mip bias as it is.
constexpr float kMipBiasUnchanged = std::numeric_limits<float>::infinity();

// Modes 0 and -1 match neither this test nor IsNormalTexGen, so a unit in those modes asks for no
// generated coordinates.
bool IsPositionTexGen(int mode)
{
    return mode == 2 || mode == 3;  // object linear, eye linear
}

bool IsNormalTexGen(int mode)
{
    return mode == 1 || mode == 4 || mode == 5;  // sphere map, cube reflection, cube normal
}

ColorRGBAf Opaque(const ColorRGBAf& color)
{
    return ColorRGBAf(color.r, color.g, color.b, 1.0f);
}
}  // namespace

void GfxDeviceGLES20::InvalidateTransformsAndUnits()
{
    m_FogParams.mode = kFogUnknown;
    std::fill(std::begin(m_FogParams.color), std::end(m_FogParams.color), -1.0f);
    m_FogParams.start = -1.0f;
    m_FogParams.end = -1.0f;
    m_FogParams.density = -1.0f;

    m_World = IdentityMatrix();
    m_View = IdentityMatrix();
    m_Projection = IdentityMatrix();
    m_WorldView = IdentityMatrix();
    BuiltinShaderParamValues& values = GetBuiltinParamValues();
    values.SetMatrixParam(kBuiltinMatView, IdentityMatrix());
    values.SetMatrixParam(kBuiltinMatProjection, IdentityMatrix());
    values.SetMatrixParam(kBuiltinMatViewProjection, IdentityMatrix());
    // The matrices agree with each other at this point, but the dirty bits still make
    // GetWorldViewMatrix rebuild its product on the next call.
    m_MatrixDirty = kMatrixDirtyWorld | kMatrixDirtyView | kMatrixDirtyProjection;
    m_NormalizationMode = -1;

    m_FFLighting = false;
    m_SeparateSpecular = false;
    m_ColorMaterial = -1;
    m_MaterialAmbient = m_MaterialDiffuse = m_MaterialSpecular = m_MaterialEmissive = kUnknownColor;
    m_Shininess = -1.0f;
    m_AmbientLight = kUnknownColor;
    m_FFColor = kUnknownColor;
    m_EnabledLightCount = 0;
    std::fill(std::begin(m_LightTypes), std::end(m_LightTypes), 1);

    for (TextureUnit& unit : m_TextureUnits)
        unit = TextureUnit();
    // With a count of 0, SetTexture trusts no remembered name and binds again. An active unit of
    // -1 equals no real unit, so the next ActivateTextureUnit is sure to call glActiveTexture.
    m_ActiveTextureUnitCount = 0;
    m_ActiveGLTextureUnit = -1;
    m_PositionTexGenMask = 0;
    m_NormalTexGenMask = 0;
}

// --- Transforms ---

void GfxDeviceGLES20::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_MatrixDirty |= kMatrixDirtyWorld;
}

// Setting the view drops the world matrix back to identity. A world matrix set before this call is
// lost, so callers set it afterwards.
void GfxDeviceGLES20::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    WriteViewMatrices(GetBuiltinParamValues(), matrix);
    m_World = IdentityMatrix();
    m_MatrixDirty |= kMatrixDirtyWorld | kMatrixDirtyView;
}

void GfxDeviceGLES20::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    // The view-projection follows at the next SetViewMatrix: cameras set the
    // projection first.
    m_Projection = matrix;
    GetBuiltinParamValues().SetMatrixParam(kBuiltinMatProjection, matrix);
    m_MatrixDirty |= kMatrixDirtyProjection;
}

// The product is built lazily: any number of world or view changes cost one multiplication at the
// next read. Only the world and view bits are cleared, so a pending projection change stays
// marked.
void GfxDeviceGLES20::GetWorldViewMatrix(Matrix4x4f& outMatrix) const
{
    if ((m_MatrixDirty & (kMatrixDirtyWorld | kMatrixDirtyView)) != 0)
    {
        m_WorldView = m_View * m_World;
        m_MatrixDirty &= ~(kMatrixDirtyWorld | kMatrixDirtyView);
    }
    outMatrix = m_WorldView;
}

void GfxDeviceGLES20::SetNormalizationBackface(int mode, bool oddNegativeScale)
{
    m_NormalizationMode = mode;
    m_State.SetOddNegativeScale(oddNegativeScale);
}

// --- Lighting, material and fog ---

void GfxDeviceGLES20::SetFFLighting(bool on, bool separateSpecular, int colorMaterial)
{
    m_FFLighting = on;
    m_SeparateSpecular = separateSpecular;
    m_ColorMaterial = colorMaterial;
}

void GfxDeviceGLES20::SetMaterial(const ColorRGBAf& ambient, const ColorRGBAf& diffuse, const ColorRGBAf& specular,
                                  const ColorRGBAf& emissive, float shininess)
{
    // Only the diffuse alpha reaches the lit colour.
    m_MaterialAmbient = Opaque(ambient);
    m_MaterialDiffuse = diffuse;
    m_MaterialSpecular = Opaque(specular);
    m_MaterialEmissive = Opaque(emissive);
    m_Shininess = ShininessExponent(shininess);
}

void GfxDeviceGLES20::SetColor(const ColorRGBAf& color)
{
    m_FFColor = color;
    ImmediateColor(color.r, color.g, color.b, color.a);
}

// Lights below startLight stay on, so the argument doubles as the count of enabled lights: 3 keeps
// lights 0 to 2, and -1 is clamped to 0. SetLight doesn't raise this count itself.
void GfxDeviceGLES20::DisableLights(int startLight)
{
    const int count = std::clamp(startLight, 0, m_Caps.maxLights);
    m_EnabledLightCount = count;
    WriteDisabledLights(GetBuiltinParamValues(), count);
}

// The light is written against the view matrix held in the built-in values at this moment, so the
// view has to be set first. An index out of range is ignored.
void GfxDeviceGLES20::SetLight(int light, const DeviceLight& data)
{
    if (light < 0 || light >= kMaxVertexLights)
        return;
    m_LightTypes[light] = data.type;
    WriteVertexLight(GetBuiltinParamValues(), light, data, GetBuiltinParamValues().GetMatrixParam(kBuiltinMatView));
}

void GfxDeviceGLES20::SetAmbient(const ColorRGBAf& ambient)
{
    m_AmbientLight = ambient;
    GetBuiltinParamValues().SetVectorParam(kBuiltinVecLightModelAmbient,
                                           Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));
}

// The parameters are only stored, because ES 2.0 has no fixed-function fog to switch on.
void GfxDeviceGLES20::EnableFog(const GfxFogParams& fog)
{
    m_FogParams = fog;
}

void GfxDeviceGLES20::DisableFog()
{
    // Colour, start and end keep their last values; only the mode and the density are reset.
    if (m_FogParams.mode != kFogDisabled)
    {
        m_FogParams.mode = kFogDisabled;
        m_FogParams.density = 0.0f;
    }
}

// --- Texture units ---

void GfxDeviceGLES20::UpdateTexGenMasks(int unit)
{
    // One bit per unit, so unit 2 owns the value 4. The masks let UsesPositionTexGen and
    // UsesNormalTexGen answer without a loop, and they must be refreshed whenever a unit's flags
    // change. Callers have checked the range of the unit.
    const uint32_t bit = 1u << unit;
    const TextureUnit& state = m_TextureUnits[unit];
    m_PositionTexGenMask = state.needsPosition ? (m_PositionTexGenMask | bit) : (m_PositionTexGenMask & ~bit);
    m_NormalTexGenMask = state.needsNormal ? (m_NormalTexGenMask | bit) : (m_NormalTexGenMask & ~bit);
}

void GfxDeviceGLES20::SetTexture(int, int unit, int, TextureID texture, int dimension, float)
{
    // A texture that was never given parameters or pixels has no GL name yet
    // and leaves the unit as it is.
    const uint32_t name = GetTextureIdMap().Find(texture);
    if (name == 0 || unit < 0 || unit >= kTextureUnitCount)
        return;
    TextureUnit& state = m_TextureUnits[unit];
    // The remembered name counts only for units below the active count. This keeps the skip from
    // firing after InvalidateTransformsAndUnits has set the count to 0.
    if (unit < m_ActiveTextureUnitCount && state.glName == int(name))
        return;
    ActivateTextureUnit(unit);
    // 1D and 3D textures have no GL target on this device.
    if (dimension == 4)
        GL().glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    else if (dimension == 2)
        GL().glBindTexture(GL_TEXTURE_2D, name);

    // The count is the highest unit used plus one, not the number of bound textures: binding unit
    // 3 first makes it 4.
    m_ActiveTextureUnitCount = std::max(m_ActiveTextureUnitCount, unit + 1);
    state.glName = int(name);
    state.dimension = dimension;
    // A mode of -1 means none was chosen yet. A mode already given by SetTextureTransform survives
    // the bind.
    if (state.texGen == -1)
        state.texGen = 0;
    UpdateTexGenMasks(unit);
}

// Mirrors GL's active unit to avoid repeated calls. A direct glActiveTexture elsewhere would leave
// the mirror stale, and later binds would land on the wrong unit.
void GfxDeviceGLES20::ActivateTextureUnit(int unit)
{
    if (unit == m_ActiveGLTextureUnit)
        return;
    GL().glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    m_ActiveGLTextureUnit = unit;
}

// The texture replaces whatever unit 0 held. Since SetTexture records the change, the next draw
// that wants the old texture there binds it again.
void GfxDeviceGLES20::BindTextureForEditing(TextureID texture, int dimension)
{
    // SetTexture does nothing when unit 0 already holds the texture, and
    // leaves whichever unit was active last: the parameter and image calls
    // that follow would then change the texture of that unit.
    SetTexture(kGpuProgramFragment, 0, 0, texture, dimension, kMipBiasUnchanged);
    ActivateTextureUnit(0);
}

// Creates the GL name on first use, then sets the sampling state through unit 0. Anisotropy is
// held between 1 and the device limit: with a limit of 8, level 0 becomes 1 and level 16 becomes
// 8.
void GfxDeviceGLES20::SetTextureParams(TextureID texture, int dimension, int filterMode, int wrapMode, int anisoLevel,
                                       bool hasMipMaps)
{
    if (GetTextureIdMap().Find(texture) == 0)
    {
        GLuint name = 0;
        GL().glGenTextures(1, &name);
        if (name == 0)
            return;
        // The map entry has to exist before the bind below, because SetTexture finds the name
        // there and returns early without one.
        GetTextureIdMap().Update(texture, name);
    }
    BindTextureForEditing(texture, dimension);
    if (dimension != 2 && dimension != 4)
        return;  // nothing is bound to take the parameters
    const GLenum target = dimension == 4 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;

    // GL refuses an anisotropy below 1 (an unset level of 0 would make every
    // call fail with GL_INVALID_VALUE).
    if (m_Caps.hasAnisoFilter)
        GL().glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                             float(std::max(1, std::min(m_Caps.maxAnisotropy, anisoLevel))));
    const GLint wrap = wrapMode == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    GL().glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    GL().glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);

    // Trilinear filtering needs mip maps to blend between.
    if (filterMode == 2 && !hasMipMaps)
        filterMode = 1;
    const GLint magnification = filterMode == 0 ? GL_NEAREST : GL_LINEAR;
    // A minification filter that reads mip maps would make a texture without them incomplete in
    // GL, so the mipmap filters are chosen only when hasMipMaps is set. Mode 2 without mip maps
    // ends up as GL_LINEAR for both filters.
    GLint minification = magnification;
    if (hasMipMaps)
        minification = filterMode == 0   ? GL_NEAREST_MIPMAP_NEAREST
                       : filterMode == 1 ? GL_LINEAR_MIPMAP_NEAREST
                                         : GL_LINEAR_MIPMAP_LINEAR;
    GL().glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magnification);
    GL().glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minification);
}

// Records the unit's coordinate generation and matrix without calling GL. Elements 3, 7, 11 and 15
// are the bottom row in column-major order; a matrix[15] of 2, for example, marks a 2D texture as
// projected. With identity set, the passed matrix is not read.
void GfxDeviceGLES20::SetTextureTransform(int unit, int dimension, int texGenMode, bool identity,
                                          const Matrix4x4f& matrix)
{
    if (unit < 0 || unit >= kTextureUnitCount)
        return;
    TextureUnit& state = m_TextureUnits[unit];
    state.needsPosition = IsPositionTexGen(texGenMode);
    state.needsNormal = IsNormalTexGen(texGenMode);
    state.texGen = texGenMode;
    state.matrix = identity ? IdentityMatrix() : matrix;
    state.identity = identity;
    // A projective row other than (0, 0, 0, 1) makes the coordinates need
    // their divide in the fragment stage.
    state.projected = dimension == 2 && !identity &&
                      (matrix[3] != 0.0f || matrix[7] != 0.0f || matrix[11] != 0.0f || matrix[15] != 1.0f);
    UpdateTexGenMasks(unit);
}

void GfxDeviceGLES20::DeleteTexture(TextureID texture)
{
    const uint32_t name = GetTextureIdMap().Find(texture);
    if (name != 0)
    {
        // The memory record is keyed by the GL name, so it is dropped while that name still
        // belongs to this texture.
        UnregisterGLESTextureMemory(name);
        const GLuint glName = name;
        GL().glDeleteTextures(1, &glName);
        // GL unbinds the name; the units must not think it is still there, or
        // the next texture to get the same name would not be bound.
        const int units = std::min(m_Caps.maxTextureImageUnits, kTextureUnitCount);
        for (int unit = 0; unit < units; ++unit)
            if (m_TextureUnits[unit].glName == int(name))
            {
                // The reset also clears the unit's coordinate generation, so its mask bits have to
                // be recomputed.
                m_TextureUnits[unit] = TextureUnit();
                UpdateTexGenMasks(unit);
            }
    }
    GetTextureIdMap().Remove(texture);
}

// A user program computes its own coordinates, so with one set the answer is false whatever the
// unit's mode is.
bool GfxDeviceGLES20::IsPositionTexGenUnit(int unit) const
{
    return unit >= 0 && unit < m_ActiveTextureUnitCount && m_UserProgram == nullptr &&
           IsPositionTexGen(m_TextureUnits[unit].texGen);
}

bool GfxDeviceGLES20::IsNormalTexGenUnit(int unit) const
{
    return unit >= 0 && unit < m_ActiveTextureUnitCount && m_UserProgram == nullptr &&
           IsNormalTexGen(m_TextureUnits[unit].texGen);
}

// Reads the mask and not the active count, so a unit that was given a transform but no texture is
// included.
bool GfxDeviceGLES20::UsesPositionTexGen() const
{
    return m_PositionTexGenMask != 0 && m_UserProgram == nullptr;
}

bool GfxDeviceGLES20::UsesNormalTexGen() const
{
    return m_NormalTexGenMask != 0 && m_UserProgram == nullptr;
}
