/*
 * Holds shader state back until a draw and then sends it together. SetShadersThreadable only
 * stages a program, its parameter table and a copy of its values. BeforeDrawCall brings the
 * model-view product up to date, fills the shared built-in values, lets the program apply its
 * block and then uploads the per-draw matrices, the inverse scale and the material property block.
 * With no program staged, the same per-draw upload runs on the indices from
 * PrepareFixedFunctionDraw. The property block lasts for one draw, so it has to be filled again
 * before each draw that needs it.
 */
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20Internal.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexLightValues.h"

using namespace GLES20Internal;

namespace
{
// Entries of the per-draw index table.
enum PerDrawMatrix
{
    kPerDrawMVP = 0,
    kPerDrawModelView = 1,
    kPerDrawObjectToWorld = 2,
    kPerDrawWorldToObject = 3,
    kPerDrawTransposeModelView = 4,
    kPerDrawInvTransModelView = 5,
    // One entry per texture unit starts here. With the normal matrix at 14 there is room for eight
    // units, entries 6 to 13; a ninth would land on the normal matrix.
    kPerDrawTexture0 = 6,
    kPerDrawNormalMatrix = 14,
};
// Indexes the vectors of the index table, not its matrices, so it does not clash with kPerDrawMVP.
constexpr int kPerDrawScale = 0;
// Compared with a property record's valueKind. A matrix takes 16 words of the block; a value of
// another kind is measured as 4.
constexpr int kPropertyKindVector = 1;
constexpr int kPropertyKindMatrix = 4;
constexpr float kMipBiasUnchanged = std::numeric_limits<float>::infinity();

// One pointer for the whole process. While it is null, DestroySubProgram drops the device's own
// references and destroys nothing.
SubProgramDestroyer s_SubProgramDestroyer = nullptr;

void UploadMatrix(int location, const Matrix4x4f& matrix)
{
    // ES 2.0 accepts only GL_FALSE for the transpose flag, so the matrix must already lie in
    // column order.
    GL().glUniformMatrix4fv(location, 1, GL_FALSE, matrix.GetPtr());
}

Vector4f Splat(float value)
{
    return Vector4f(value, value, value, value);
}

Vector4f ToVector(const ColorRGBAf& color)
{
    return Vector4f(color.r, color.g, color.b, color.a);
}

/// The upper 3 x 3 multiplied by scale; the rest as it was.
Matrix4x4f ScaleUpper3x3(Matrix4x4f matrix, float scale)
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            matrix.Get(row, column) *= scale;
    return matrix;
}

/// The matrix without its translation, as a pure linear map.
Matrix4x4f WithoutTranslation(Matrix4x4f matrix)
{
    // In column order 12 to 14 are the translation and 3, 7 and 11 the bottom row.
    matrix[12] = matrix[13] = matrix[14] = 0.0f;
    matrix[3] = matrix[7] = matrix[11] = 0.0f;
    matrix[15] = 1.0f;
    return matrix;
}

Matrix4x4f Transposed(Matrix4x4f matrix)
{
    matrix.Transpose();
    return matrix;
}

Matrix4x4f AffineInverse(const Matrix4x4f& matrix)
{
    Matrix4x4f inverse;
    InvertMatrix4x4Affine(matrix, inverse);
    return inverse;
}

// Sends a single uniform, so value must hold as many floats as components says; a count outside 1
// to 3 is sent as four.
void UploadVector(int location, int components, const float* value)
{
    switch (components)
    {
        case 1: GL().glUniform1fv(location, 1, value); break;
        case 2: GL().glUniform2fv(location, 1, value); break;
        case 3: GL().glUniform3fv(location, 1, value); break;
        default: GL().glUniform4fv(location, 1, value); break;
    }
}

// A null cache sends the vector straight to GL, which is how the fixed-function path calls it. The
// false passed below is the integer flag.
void UploadCachedVector(UniformValueCache* cache, int location, int components, const float* value)
{
    if (cache == nullptr)
    {
        UploadVector(location, components, value);
        return;
    }
    switch (components)
    {
        case 1: UniformValueCache::Set1(*cache, false, location, value); break;
        case 2: UniformValueCache::Set2(*cache, false, location, value); break;
        case 3: UniformValueCache::Set3(*cache, false, location, value); break;
        default: UniformValueCache::Set4(*cache, false, location, value); break;
    }
}
}  // namespace

// Material values and the colour start at one; the alpha reference, fog and stage colours start at
// zero. BeforeDrawCall overwrites the material entries only with lighting on and the fog entries
// only with fog on, so otherwise these defaults last.
void GfxDeviceGLES20::InvalidateProgramState()
{
    m_UserProgram = nullptr;
    m_UserProgramParams = nullptr;
    m_UserProgramData.ClearKeepingMemory();
    ForgetCurrentGlslProgram();

    BuiltinShaderParamValues& values = GetBuiltinParamValues();
    // Both loops run over index ranges, so an entry added between the two ends of a range gets
    // that range's default too.
    for (int index = kBuiltinVecMaterialEmission; index <= kBuiltinVecMaterialShininess; ++index)
        values.SetVectorParam(index, Splat(1.0f));
    for (int index = kBuiltinVecAlphaTestReference; index <= kBuiltinVecFogParams; ++index)
        values.SetVectorParam(index, Splat(0.0f));
    values.SetVectorParam(kBuiltinVecFFColor, Splat(1.0f));
    for (int unit = 0; unit < kTextureUnitCount; ++unit)
        values.SetVectorParam(kBuiltinVecStageColor0 + unit, Splat(0.0f));
}

void GfxDeviceGLES20::UseGLProgram(uint32_t name)
{
    UseGlslProgram(name);
}

bool GfxDeviceGLES20::IsShaderActive() const
{
    return m_UserProgram != nullptr;
}

void GfxDeviceGLES20::DestroySubProgram(Pennaform::SubProgram* subProgram)
{
    if (subProgram == nullptr)
        return;
    // The program set for the next draw may be the one going away; the next
    // SetShadersThreadable sets it again if it stays.
    m_UserProgram = nullptr;
    // The table goes with the program: BeforeDrawCall tests only m_UserProgram and then
    // dereferences the table.
    m_UserProgramParams = nullptr;
    m_UserProgramData.ClearKeepingMemory();
    if (s_SubProgramDestroyer != nullptr)
        s_SubProgramDestroyer(subProgram);
}

void InstallSubProgramDestroyer(SubProgramDestroyer destroyer)
{
    s_SubProgramDestroyer = destroyer;
}

// Applies nothing by itself; the staged program takes effect in BeforeDrawCall.
void GfxDeviceGLES20::SetShadersThreadable(GpuProgram* const programs[kGpuProgramKindCount],
                                           const GpuProgramParameters* const parameters[kGpuProgramKindCount],
                                           const uint8_t* const parameterData[kGpuProgramKindCount])
{
    // A GLSL ES program carries both stages; it sits in the vertex slot.
    GpuProgram* program = programs != nullptr ? programs[kGpuProgramVertex] : nullptr;
    auto* glsl = dynamic_cast<GlslGpuProgramGLES20*>(program);
    const GpuProgramParameters* table = parameters != nullptr ? parameters[kGpuProgramVertex] : nullptr;
    // A null program also gives a null cast result, so a missing program, one of another kind and
    // a missing table all end here, and the next draw takes the fixed-function path.
    if (glsl == nullptr || glsl->GetImplementationKind() != GpuProgramGL::kImplementationGlslES || table == nullptr)
    {
        m_UserProgram = nullptr;
        m_UserProgramParams = nullptr;
        m_UserProgramData.ClearKeepingMemory();
        return;
    }
    m_UserProgram = glsl;
    // Unlike the values, the table is kept by pointer, so it must outlive the draws made with it.
    m_UserProgramParams = table;
    // The caller's buffer is gone after this call; the draw uploads a copy.
    const uint8_t* data = parameterData != nullptr ? parameterData[kGpuProgramVertex] : nullptr;
    const int size = table->GetValuesSize();
    if (data != nullptr && size > 0)
    {
        // One copy of the block: every pass apply comes through here, and an
        // element-wise append costs a size check per byte.
        m_UserProgramData.ResizeUninitialized(size_t(size));
        if (m_UserProgramData.size() == size_t(size))
            std::memcpy(m_UserProgramData.data(), data, size_t(size));
        else
            m_UserProgramData.ClearKeepingMemory();  // out of memory: no values rather than a part
    }
    else
        m_UserProgramData.ClearKeepingMemory();
}

void GfxDeviceGLES20::BeforeDrawCall(bool)
{
    // m_WorldView is recomputed only after a world or view change. UploadPerDrawValues and
    // TextureMatrix both read it, so this has to come first.
    if ((m_MatrixDirty & (kMatrixDirtyWorld | kMatrixDirtyView)) != 0)
    {
        MultiplyMatrices4x4(m_View, m_World, m_WorldView);
        // The projection bit is left as it is; the product built here does not contain the
        // projection.
        m_MatrixDirty &= ~(kMatrixDirtyWorld | kMatrixDirtyView);
    }

    BuiltinShaderParamValues& values = GetBuiltinParamValues();
    if (m_FFLighting)
    {
        values.SetVectorParam(kBuiltinVecMaterialEmission, ToVector(m_MaterialEmissive));
        values.SetVectorParam(kBuiltinVecMaterialAmbient, ToVector(m_MaterialAmbient));
        values.SetVectorParam(kBuiltinVecMaterialDiffuse, ToVector(m_MaterialDiffuse));
        values.SetVectorParam(kBuiltinVecMaterialSpecular, ToVector(m_MaterialSpecular));
        values.SetVectorParam(kBuiltinVecMaterialShininess, Splat(m_Shininess));
    }
    if (m_FogParams.mode >= kFogLinear)
    {
        const GfxFogParams& fog = m_FogParams;
        values.SetVectorParam(kBuiltinVecFogColor, Vector4f(fog.color[0], fog.color[1], fog.color[2], fog.color[3]));
        // x and y scale the depth for exp2: sqrt(1 / ln 2) and 1 / ln 2. z
        // and w make the linear factor (end - depth) / (end - start).
        Vector4f params(fog.density * 1.2011224f, fog.density * 1.442695f, 0.0f, 0.0f);
        if (fog.mode == kFogLinear)
        {
            const float range = fog.end - fog.start;
            // With start 10 and end 50, k is 0.025, z is -0.025 and w is 1.25, so depth 30 gives
            // 1.25 - 0.75 = 0.5. A range of almost zero gives k = 0 instead of a division by zero.
            const float k = std::fabs(range) > 0.0001f ? 1.0f / range : 0.0f;
            params.z = -k;
            params.w = fog.end * k;
        }
        values.SetVectorParam(kBuiltinVecFogParams, params);
    }
    values.SetVectorParam(kBuiltinVecAlphaTestReference, Splat(m_State.GetAlphaTestReference()));

    if (m_UserProgram != nullptr)
    {
        // glUniform calls reach the program in use, so the program is applied before the uploads
        // below. The returned variant selects the cache that belongs to it.
        const int variant = m_UserProgram->ApplyValues(*m_UserProgramParams, m_UserProgramData.data(), &m_FogParams);
        // The per-draw scale goes through the program's cache like its own
        // vectors, so the cache never holds a stale value.
        auto& cache = const_cast<UniformValueCache&>(m_UserProgram->GetUniformCache(variant));
        UploadPerDrawValues(m_UserProgramParams->GetBuiltinParams(), &cache);
        // Comes after ApplyValues so that the block's values replace those of the material for
        // this draw.
        UploadMaterialPropertyBlock(cache);
    }
    else
        UploadPerDrawValues(PrepareFixedFunctionDraw(), nullptr);

    // A renderer's block is for its own draw only.
    m_MaterialProperties.ClearKeepingMemory();
    m_MaterialPropertyValues.ClearKeepingMemory();
}

// A location of -1 marks a value the shader does not use, and its matrix work is skipped. Matrices
// go straight to GL; only the scale vector passes through the cache, if there is one.
void GfxDeviceGLES20::UploadPerDrawValues(const BuiltinShaderParamIndices& indices, UniformValueCache* cache)
{
    const auto location = [&](int entry) { return indices.matrices[entry].location; };
    const BuiltinShaderParamValues& values = GetBuiltinParamValues();
    const Matrix4x4f& worldView = m_WorldView;
    const float inverseScale = GetInverseScaleVector().w;
    const bool rescale = m_NormalizationMode == kRescaleNormals;

    if (location(kPerDrawMVP) != -1)
        UploadMatrix(location(kPerDrawMVP), values.GetMatrixParam(kBuiltinMatProjection) * worldView);
    if (location(kPerDrawModelView) != -1)
        UploadMatrix(location(kPerDrawModelView), worldView);
    if (location(kPerDrawTransposeModelView) != -1)
        UploadMatrix(location(kPerDrawTransposeModelView), Transposed(worldView));
    if (location(kPerDrawInvTransModelView) != -1)
    {
        // The scale is taken out before inverting. If the object is scaled by 2 and w is 0.5, the
        // 3 x 3 part becomes a pure rotation, whose inverse transpose is itself, so normals keep
        // their length.
        const Matrix4x4f scaled = rescale ? ScaleUpper3x3(worldView, inverseScale) : worldView;
        UploadMatrix(location(kPerDrawInvTransModelView), Transposed(AffineInverse(scaled)));
    }
    if (location(kPerDrawObjectToWorld) != -1)
        UploadMatrix(location(kPerDrawObjectToWorld), m_World);
    if (location(kPerDrawWorldToObject) != -1)
    {
        const Matrix4x4f scaled = rescale ? ScaleUpper3x3(m_World, inverseScale) : m_World;
        UploadMatrix(location(kPerDrawWorldToObject), AffineInverse(scaled));
    }
    if (location(kPerDrawNormalMatrix) != -1)
    {
        // Uses the model-view's own 3 x 3 part, without an inverse transpose. Elements 3, 7 and 11
        // are left out because glUniformMatrix3fv reads nine tightly packed floats in column
        // order.
        const Matrix4x4f m = rescale ? ScaleUpper3x3(worldView, inverseScale) : worldView;
        const float normal[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
        GL().glUniformMatrix3fv(location(kPerDrawNormalMatrix), 1, GL_FALSE, normal);
    }
    const BuiltinShaderParamIndices::Entry& scale = indices.vectors[kPerDrawScale];
    if (scale.location != -1)
    {
        const Vector4f& vector = GetInverseScaleVector();
        const float components[4] = {vector.x, vector.y, vector.z, vector.w};
        // The clamp keeps the component count within the four floats above, whatever the table
        // says.
        UploadCachedVector(cache, scale.location, std::clamp<int>(scale.columns, 1, 4), components);
    }

    for (int unit = 0; unit < kTextureUnitCount; ++unit)
    {
        const int at = location(kPerDrawTexture0 + unit);
        if (at != -1)
            UploadMatrix(at, TextureMatrix(unit));
    }
}

// Builds the matrix that turns a unit's texgen input into its texture coordinate. It reads
// m_WorldView, so BeforeDrawCall must have refreshed that first.
Matrix4x4f GfxDeviceGLES20::TextureMatrix(int unitIndex) const
{
    // Units past the active count still get a matrix, so a shader that declares one never keeps an
    // old value.
    if (unitIndex >= m_ActiveTextureUnitCount)
        return IdentityMatrix();
    const TextureUnit& unit = m_TextureUnits[unitIndex];
    const Matrix4x4f& worldView = m_WorldView;
    // The texgen modes that work from normals undo the model-view's scale.
    const float length = Magnitude(worldView.GetAxisX());
    switch (unit.texGen)
    {
        case -1:  // a unit below the count that nothing was bound to
        case 0:
        case 2: return unit.identity ? IdentityMatrix() : unit.matrix;
        case 1:
        {
            // Sphere map: view-space normals from [-1, 1] to [0, 1].
            Matrix4x4f bias;
            bias.SetIdentity();
            // Dividing by length cancels the model-view's scale. With scale 2 the factor is 0.25:
            // a normal component of 1 arrives as 2 and becomes 1, and -1 becomes 0. The product
            // below applies the model-view first, then this bias, then the unit's own matrix.
            bias[0] = bias[5] = 0.5f / length;
            bias[10] = 0.0f;
            bias[12] = bias[13] = 0.5f;
            return unit.matrix * bias * WithoutTranslation(worldView);
        }
        // Keeps translation and scale, since this mode starts from view-space positions.
        case 3: return unit.matrix * worldView;
        case 4:
        // Only the direction counts here: translation and scale are removed, and the unit's own
        // matrix takes no part.
        case 5: return ScaleUpper3x3(WithoutTranslation(worldView), 1.0f / length);
        default:
        {
            char message[64];
            std::snprintf(message, sizeof(message), kGfxUnknownTexGenModeFormat, unit.texGen);
            LogError(message);
            return IdentityMatrix();
        }
    }
}

// Overrides uniforms and textures of the staged program by name. It dereferences
// m_UserProgramParams, so it may run only with a program staged.
void GfxDeviceGLES20::UploadMaterialPropertyBlock(UniformValueCache& cache)
{
    const dynamic_array<MaterialPropertyRecord>& records = m_MaterialProperties;
    const dynamic_array<uint32_t>& words = m_MaterialPropertyValues;
    if (records.empty())
        return;
    const GpuProgramParameters& table = *m_UserProgramParams;
    for (const MaterialPropertyRecord& record : records)
    {
        // A record whose value would lie past the block is dropped whole.
        const size_t offset = size_t(std::max(record.valueOffset, 0));
        // A vector takes four words even for a single float. In a block of 20 words a vector at
        // offset 16 just fits, while a matrix there would need 32.
        const size_t wordsNeeded = record.isTexture != 0 ? 1 : record.valueKind == kPropertyKindMatrix ? 16 : 4;
        if (record.valueOffset < 0 || offset + wordsNeeded > words.size())
            continue;
        const uint32_t* value = words.data() + offset;
        if (record.isTexture != 0)
        {
            for (const GpuProgramParameters::TextureParameter& texture : table.GetTextureParams())
                if (texture.nameID == record.nameID)
                {
                    // The record's single word is the texture's id. Unit, sampler and dimension
                    // come from the program's table, and the first parameter with the name wins.
                    SetTexture(kGpuProgramFragment, texture.textureUnit, texture.samplerIndex,
                               TextureID(int32_t(value[0])), texture.dimension, kMipBiasUnchanged);
                    break;
                }
            continue;
        }
        const GpuProgramParameters::ValueParameter* param = table.FindParam(record.nameID);
        if (param == nullptr)
            continue;
        float floats[16];
        // The block stores raw 32-bit words; copying the bytes reads them as floats without
        // breaking aliasing rules.
        std::memcpy(floats, value, sizeof(float) * wordsNeeded);
        // The record's kind must match the parameter's shape. A vector record for a matrix
        // parameter, or the reverse, sends nothing.
        const bool isMatrix = param->rows > 1;
        if (record.valueKind == kPropertyKindMatrix && isMatrix)
            GL().glUniformMatrix4fv(param->location, 1, GL_FALSE, floats);
        else if (record.valueKind == kPropertyKindVector && !isMatrix)
        {
            // Through the cache: the material's own value must go up again at
            // the next draw without the block.
            const bool integer = param->valueType != GpuProgramParameters::kValueFloat;
            // The parameter's width decides how many of the four floats are sent: a single-column
            // uniform gets only the first.
            switch (std::clamp<int>(param->columns, 1, 4))
            {
                case 1: UniformValueCache::Set1(cache, integer, param->location, floats); break;
                case 2: UniformValueCache::Set2(cache, integer, param->location, floats); break;
                case 3: UniformValueCache::Set3(cache, integer, param->location, floats); break;
                default: UniformValueCache::Set4(cache, integer, param->location, floats); break;
            }
        }
    }
}
