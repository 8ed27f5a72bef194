/*
 * Turns lights, shininess and the view matrix into built-in shader values. WriteVertexLight fills
 * one light's slot in four vector blocks, while WriteDisabledLights resets only colour and
 * position in the slots left over. Lights are stored in view space, so a changed view means
 * writing them again.
 */
#include "Runtime/GfxDevice/VertexLightValues.h"

#include <algorithm>
#include <cmath>

float ShininessExponent(float shininess)
{
    if (shininess < 0.0f)
        return 0.0f;
    // 0.5 gives 64; anything above 1 stops at 128.
    return std::min(shininess, 1.0f) * 128.0f;
}

void WriteViewMatrices(BuiltinShaderParamValues& values, const Matrix4x4f& view)
{
    values.SetMatrixParam(kBuiltinMatView, view);
    Matrix4x4f viewProjection;
    // A projection stored later leaves this product stale until the view is written again.
    MultiplyMatrices4x4(values.GetMatrixParam(kBuiltinMatProjection), view, viewProjection);
    values.SetMatrixParam(kBuiltinMatViewProjection, viewProjection);
}

void WriteDisabledLights(BuiltinShaderParamValues& values, int count)
{
    // A count of 2 darkens slots 2 and 3; a negative count darkens all four.
    for (int i = std::max(count, 0); i < kMaxVertexLights; ++i)
    {
        values.SetVectorParam(kBuiltinVecLightColor0 + i, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
        values.SetVectorParam(kBuiltinVecLightPosition0 + i, Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
    }
}

void WriteVertexLight(BuiltinShaderParamValues& values, int i, const DeviceLight& light, const Matrix4x4f& view)
{
    // The index is added to block bases, so 16 would turn a colour write into the first spot
    // direction.
    if (i < 0 || i >= kMaxVertexLights)
        return;
    const ColorRGBAf& color = light.color;
    values.SetVectorParam(kBuiltinVecLightColor0 + i, Vector4f(color.r, color.g, color.b, color.a));

    const Vector3f position(light.position[0], light.position[1], light.position[2]);
    if (light.type == 1)
    {
        // A directional light shines along its direction: the programs want
        // the direction towards the light.
        const Vector3f toLight = view.MultiplyVector3(position);
        values.SetVectorParam(kBuiltinVecLightPosition0 + i, Vector4f(-toLight.x, -toLight.y, -toLight.z, 0.0f));
    }
    else
    {
        const Vector3f at = view.MultiplyPoint3(position);
        values.SetVectorParam(kBuiltinVecLightPosition0 + i, Vector4f(at.x, at.y, at.z, 1.0f));
    }

    const float rangeSquared = light.range * light.range;
    if (light.spotAngle > 0.0f)
    {
        const Vector3f spot = view.MultiplyVector3(
            Vector3f(light.spotDirection[0], light.spotDirection[1], light.spotDirection[2]));
        values.SetVectorParam(kBuiltinVecSpotDirection0 + i, Vector4f(-spot.x, -spot.y, -spot.z, 0.0f));
        // For 60 degrees, cosHalf is cos 30 = 0.866 and cosQuarter is cos 15 = 0.966, so the scale
        // is about 10: (cosine - x) * y runs from 0 at the cone's edge to 1 halfway in. Tiny
        // angles can round both cosines to 1, hence the zero test.
        const float angle = light.spotAngle / 360.0f * 2.0f * 3.1415927f;
        const float cosHalf = std::cos(angle / 2.0f);
        const float cosQuarter = std::cos(angle / 4.0f);
        const float falloff = cosQuarter - cosHalf;
        values.SetVectorParam(kBuiltinVecLightAtten0 + i,
                              Vector4f(cosHalf, falloff != 0.0f ? 1.0f / falloff : 1.0f, light.quadAtten, rangeSquared));
    }
    else
    {
        values.SetVectorParam(kBuiltinVecSpotDirection0 + i, Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
        // No cosine is below -1, so the same formula never goes negative.
        values.SetVectorParam(kBuiltinVecLightAtten0 + i, Vector4f(-1.0f, 1.0f, light.quadAtten, rangeSquared));
    }
}
