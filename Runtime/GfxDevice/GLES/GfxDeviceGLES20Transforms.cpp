#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <iterator>

#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20Internal.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

using namespace GLES20Internal;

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
    m_MatrixDirty = kMatrixDirtyWorld | kMatrixDirtyView | kMatrixDirtyProjection;
    m_NormalizationMode = -1;
}

// --- Transforms ---

void GfxDeviceGLES20::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_MatrixDirty |= kMatrixDirtyWorld;
}

void GfxDeviceGLES20::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_World = IdentityMatrix();
    m_MatrixDirty |= kMatrixDirtyWorld | kMatrixDirtyView;
}

void GfxDeviceGLES20::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    m_MatrixDirty |= kMatrixDirtyProjection;
}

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

void GfxDeviceGLES20::SetFFLighting(bool, bool, int) {}

void GfxDeviceGLES20::SetMaterial(const ColorRGBAf&, const ColorRGBAf&, const ColorRGBAf&, const ColorRGBAf&, float) {}

void GfxDeviceGLES20::SetColor(const ColorRGBAf&) {}

void GfxDeviceGLES20::DisableLights(int) {}

void GfxDeviceGLES20::SetLight(int, const GfxVertexLight&) {}

void GfxDeviceGLES20::SetAmbient(const ColorRGBAf&) {}

void GfxDeviceGLES20::EnableFog(const GfxFogParams& fog)
{
    m_FogParams = fog;
}

void GfxDeviceGLES20::DisableFog()
{
    m_FogParams.mode = kFogDisabled;
}

// --- Texture units ---

void GfxDeviceGLES20::SetTexture(int, int, int, TextureID, int, float) {}

void GfxDeviceGLES20::SetTextureParams(TextureID, int, int, int, int, bool) {}

void GfxDeviceGLES20::SetTextureTransform(int, int, int, bool, const Matrix4x4f&) {}

void GfxDeviceGLES20::DeleteTexture(TextureID texture)
{
    const uint32_t name = GetTextureIdMap().Find(texture);
    if (name != 0)
    {
        const GLuint glName = name;
        GL().glDeleteTextures(1, &glName);
    }
    GetTextureIdMap().Remove(texture);
    // Forgetting the texture on each unit comes with the texture units.
}

bool GfxDeviceGLES20::IsPositionTexGenUnit(int) const
{
    return false;
}

bool GfxDeviceGLES20::IsNormalTexGenUnit(int) const
{
    return false;
}

bool GfxDeviceGLES20::UsesPositionTexGen() const
{
    return false;
}

bool GfxDeviceGLES20::UsesNormalTexGen() const
{
    return false;
}
