#include "Runtime/Textures/Texture.h"

#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
// Texture is abstract: it is registered so that type tests and names work,
// and it has no factory.
constexpr ClassBinding kTextureBinding{Texture::kClassId, Texture::kClassName, int(sizeof(Texture)), nullptr,
                                       nullptr, nullptr, nullptr};

float InverseSide(int side)
{
    return side > 0 ? 1.0f / float(side) : 0.0f;
}
}  // namespace

Texture::Texture(int memoryLabel) : NamedObject(memoryLabel)
{
    if (GfxDevice* device = GetGfxDevice())
        m_TextureID = device->CreateTextureID();
}

void Texture::SetUVScale(float x, float y)
{
    if (x == m_UVScaleX && y == m_UVScaleY)
        return;
    m_UVScaleX = x;
    m_UVScaleY = y;
    NotifyTexEnvUsers();
}

void Texture::SetMipBias(float bias)
{
    if (bias == m_MipBias)
        return;
    m_MipBias = bias;
    NotifyTexEnvUsers();
}

void Texture::SetTexelSizeFromSize(int width, int height)
{
    m_TexelSizeX = InverseSide(width);
    m_TexelSizeY = InverseSide(height);
}

std::span<const ClassBinding> GetTexturesClassBindings()
{
    static const ClassBinding bindings[] = {kTextureBinding};
    return bindings;
}
