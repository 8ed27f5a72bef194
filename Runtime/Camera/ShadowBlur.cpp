/*
 * Blurs a screen-space shadow map by drawing it through an eight-tap material into a temporary
 * render texture. Each call picks one of two cached materials, scales the tap offsets by softness,
 * texel size and window size, and draws one full-target quad. On success the input goes back to
 * the pool and the output is returned; every early exit returns the input unreleased, so the
 * caller ends up with one texture to use either way. The cached material ids and last offsets are
 * shared static state, and the device state changed for the draw is put back afterwards.
 */
#include "Runtime/Camera/ShadowBlur.h"

#include <algorithm>
#include <string>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/Texture.h"

using Vorna::Material;

namespace
{
constexpr int kHideAndDontSave = 13;
// Tap directions with both components within -1..1; the blur multiplies them by its x and y radius
// to get texture offsets.
constexpr float kDiscTaps[8][2] = {
    {-0.957152f, -0.387798f}, {-0.799006f, 0.953368f},  {0.940856f, 0.726248f},  {0.59923f, -0.8810998f},
    {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f}, {0.9541f, -0.130284f},   {-0.455428f, 0.317178f},
};
// Held by instance id: a material destroyed with its object model (a
// level's end in tests) is made again rather than used after it is gone.
int32_t s_PlainMaterial = 0;
int32_t s_RotatedMaterial = 0;
float s_LastOffsets[8][2] = {};

// A missing shader leaves its material null and is looked for again on the
// next call.
Material* MakeMaterial(int32_t& instanceId, const char* shaderName)
{
    // An id of 0 or of a destroyed material gives null here and falls through to making a new one.
    if (Material* material = PPtr<Material>::FromInstanceId(instanceId).Dereference())
        return material;
    instanceId = 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper ? mapper->FindShader(shaderName) : nullptr;
    Material* material = shader ? Material::CreateMaterial(shader, kHideAndDontSave) : nullptr;
    if (material != nullptr)
        instanceId = material->GetInstanceId();
    return material;
}
}  // namespace

// Window area relative to 640x480, held to 1..2 so the blur neither shrinks on small windows nor
// grows without limit. 800x600 gives 1.25 * 1.25 = 1.5625; 1280x720 gives 2 * 1.5 = 3, clamped to
// 2.
float GetShadowBlurScreenFactor(float width, float height)
{
    return std::clamp(width * (1.0f / 640.0f) * height * (1.0f / 480.0f), 1.0f, 2.0f);
}

// Copies the eight pairs as 16 consecutive floats. They are zero until a blur has got as far as
// computing offsets, and a call that returns early leaves the previous ones in place.
void GetLastShadowBlurOffsets(float outOffsets[8][2])
{
    std::copy(&s_LastOffsets[0][0], &s_LastOffsets[0][0] + 16, &outOffsets[0][0]);
}

RenderTexture* BlurScreenShadowMap(RenderTexture* input, int, float farPlane, float softness, float softnessFade)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || input == nullptr)
        return input;
    // Both values are divided by the far plane, which must not be zero. A far plane of 100 with a
    // fade of 1 gives 0.002 and 0.04.
    if (Pennaform::PropertySheet* sheet = GetGlobalPropertySheet())
        sheet->SetVector(FastPropertyName("vorna_ShadowBlurParams"),
                         Vector4f(0.2f / farPlane, 4.0f * softnessFade / farPlane, 0.0f, 0.0f));
    input->SetFilterMode(kTexFilterPoint);

    Material* plain = MakeMaterial(s_PlainMaterial, "Hidden/Shadow-ScreenBlur");
    Material* rotated = MakeMaterial(s_RotatedMaterial, "Hidden/Shadow-ScreenBlurRotated");
    Material* material = plain;
    float scale = softness;
    // The rotated shader is preferred when the hardware supports it, with a radius 0.8 times as
    // large; otherwise the plain material keeps the full softness.
    if (rotated != nullptr && rotated->GetShader() != nullptr && rotated->GetShader()->IsSupported())
    {
        material = rotated;
        scale = softness * 0.8f;
    }
    if (material == nullptr)
        return input;

    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    // The current camera's pixel size; the pool's own lookup (sizes of -1)
    // when the render manager has no camera.
    int width = -1;
    int height = -1;
    if (Camera* camera = GetRenderManager().GetCurrentCamera())
    {
        const Rectf rect = camera->GetPixelViewportRect();
        width = int(rect.width);
        height = int(rect.height);
    }
    RenderTexture* output = pool.GetTempBuffer(width, height, 0, kRTFormatARGB32, 0u, kTempBufferLinear, 1);
    if (output == nullptr)
        return input;
    // Must come before the clear and the quad, which would otherwise land in whatever target was
    // active.
    RenderTexture::SetActive(output, 0, -1);
    const bool savedFlag = device->GetRenderStateFlag();
    device->SetRenderStateFlag(false);

    // The factor follows the whole window, not the camera's rectangle, so a small viewport gets
    // the same radius as a full one.
    const Rectf& window = GetRenderManager().GetWindowRect();
    const float m = GetShadowBlurScreenFactor(float(int(window.width)), float(int(window.height)));
    // The radius in texture coordinates. A scale of 0.8 and a factor of 1.5625 make 1.25 texels,
    // which puts tap 0 at about -1.2 texels in x.
    const float ox = input->GetTexelSizeX() * scale * m;
    const float oy = input->GetTexelSizeY() * scale * m;
    for (int k = 0; k < 8; ++k)
    {
        s_LastOffsets[k][0] = kDiscTaps[k][0] * ox;
        s_LastOffsets[k][1] = kDiscTaps[k][1] * oy;
        const std::string name = "_BlurOffsets" + std::to_string(k);
        // Sets _BlurOffsets0 to _BlurOffsets7, which has to happen before SetPass applies the
        // material.
        material->SetVector(FastPropertyName(name.c_str()), Vector4f(s_LastOffsets[k][0], s_LastOffsets[k][1], 0, 0));
    }
    material->SetTexture(FastPropertyName("_MainTex"), input);

    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedProjection = device->GetProjectionMatrix();
    device->Clear(kClearColor, ColorRGBAf(1, 0, 1, 0), 1.0f, 0);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    // With identity world and view, this projection maps 0..1 onto the whole target, so each
    // corner below serves as both position and texture coordinate.
    device->SetProjectionMatrix(MakeOrthoMatrixFromRect(Rectf(0, 0, 1, 1)));
    material->SetPass(0, material->GetShader()->GetActiveSubShaderIndex());
    device->ImmediateBegin(kPrimitiveQuads);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
    {
        device->ImmediateTexCoordAll(c[0], c[1], 0.0f);
        device->ImmediateVertex(c[0], c[1], 0.0f);
    }
    device->ImmediateEnd();

    // Only after the draw that samples it: once released, the pool may hand the input to another
    // user.
    pool.ReleaseTempBuffer(input);
    device->SetWorldMatrix(savedWorld);
    device->SetViewMatrix(savedView);
    device->SetProjectionMatrix(savedProjection);
    device->SetRenderStateFlag(savedFlag);
    return output;
}
