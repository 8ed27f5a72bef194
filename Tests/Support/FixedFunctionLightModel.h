#pragma once
// A CPU model of the fixed-function vertex light, the oracle of the tests
// that read back lit pixels: emission, ambient times the scene ambient, and
// each light's clamped diffuse and separate specular.
#include <algorithm>
#include <cmath>
#include <vector>

namespace FixedFunctionLightModel
{
struct Color4
{
    float r, g, b, a;
};

inline float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

struct V3
{
    float x, y, z;
};
inline V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Normalize(V3 a)
{
    const float length = std::sqrt(Dot(a, a));
    return {a.x / length, a.y / length, a.z / length};
}

/// The classic vertex light: emission + ambient x scene ambient + each
/// light's clamped diffuse and (separate) specular, with the Blinn half vector
/// of a viewer at infinity, 1 / (1 + q d^2) attenuation and the spot cone
/// between the half and the quarter angle.
struct LightModel
{
    Color4 emission{0, 0, 0, 1}, ambient{0, 0, 0, 1}, diffuse{1, 1, 1, 1}, specular{0, 0, 0, 1};
    float exponent = 0.0f;  // 0 to 128
    Color4 sceneAmbient{0, 0, 0, 0};
    struct Light
    {
        int type;  // 0 spot, 1 directional, 2 point
        V3 position;  // directional: the direction the light shines in
        V3 spotDirection;
        Color4 color;
        float quadAtten;
        float spotAngle;
    };
    std::vector<Light> lights;
    bool separateSpecular = true;

    Color4 At(V3 p, V3 n) const
    {
        float rgb[3] = {emission.r + ambient.r * sceneAmbient.r, emission.g + ambient.g * sceneAmbient.g,
                        emission.b + ambient.b * sceneAmbient.b};
        for (const Light& light : lights)
        {
            V3 toLight;
            float att = 1.0f;
            if (light.type == 1)
                toLight = Normalize({-light.position.x, -light.position.y, -light.position.z});
            else
            {
                const V3 d = Sub(light.position, p);
                att = 1.0f / (1.0f + light.quadAtten * Dot(d, d));
                toLight = Normalize(d);
                if (light.type == 0)
                {
                    const float a = light.spotAngle / 360.0f * 2.0f * 3.1415927f;
                    const V3 axis = Normalize({-light.spotDirection.x, -light.spotDirection.y, -light.spotDirection.z});
                    const float rho = std::max(Dot(toLight, axis), 0.0f);
                    att *= Clamp01((rho - std::cos(a / 2)) / (std::cos(a / 4) - std::cos(a / 2)));
                }
            }
            const float nDotL = std::max(Dot(n, toLight), 0.0f);
            const float lightColor[3] = {light.color.r, light.color.g, light.color.b};
            const float diffuseColor[3] = {diffuse.r, diffuse.g, diffuse.b};
            const float specularColor[3] = {specular.r, specular.g, specular.b};
            float spec = 0.0f;
            if (separateSpecular && nDotL > 0.0f)
            {
                const V3 h = Normalize({toLight.x, toLight.y, toLight.z + 1.0f});
                spec = std::pow(std::max(Dot(n, h), 0.0f), exponent);
            }
            for (int c = 0; c < 3; ++c)
                rgb[c] += Clamp01(att * (nDotL * diffuseColor[c] * lightColor[c] +
                                         spec * specularColor[c] * lightColor[c]));
        }
        return {Clamp01(rgb[0]), Clamp01(rgb[1]), Clamp01(rgb[2]), diffuse.a};
    }
};
}  // namespace FixedFunctionLightModel
