#pragma once
// ShaderTexture: what texture environments need of a texture object. The
// texture classes (Runtime/Textures) sit above the shader runtime and
// implement it; tests implement it with stand-ins.
//
// A texture keeps the list of environments that bind it, so that a change of
// its values reaches them (NotifyTexEnvUsers) and so that its destruction
// detaches them: an environment never points at a dead texture.
#include <vector>

#include "Runtime/GfxDevice/TextureID.h"

namespace Pennaform
{
class TexEnv;
}

class ShaderTexture
{
public:
    ShaderTexture() = default;
    ShaderTexture(const ShaderTexture&) = delete;
    ShaderTexture& operator=(const ShaderTexture&) = delete;

    virtual TextureID GetTextureID() const = 0;
    /// 1 1D, 2 2D, 3 3D, 4 cube map.
    virtual int GetDimension() const = 0;
    /// 1 / width and 1 / height as drawn.
    virtual float GetTexelSizeX() const = 0;
    virtual float GetTexelSizeY() const = 0;
    /// The size of the texture's data in texels.
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    /// The texture's own texture-coordinate scale; (1, 1) for most textures.
    virtual float GetUVScaleX() const = 0;
    virtual float GetUVScaleY() const = 0;
    /// The mip-map bias of the texture's settings.
    virtual float GetMipBias() const = 0;

    // --- Environments that use the texture (main thread) ---
    /// Adds user and returns its position in the list.
    int AddTexEnvUser(Pennaform::TexEnv* user);
    /// Removes the user at index (its position from AddTexEnvUser, kept up to
    /// date as others leave).
    void RemoveTexEnvUser(Pennaform::TexEnv* user, int index);
    /// Hands the texture's current UV scale and bias to every user.
    void NotifyTexEnvUsers();
    int GetTexEnvUserCount() const { return int(m_TexEnvUsers.size()); }

protected:
    /// Detaches every user: each keeps its ids, loses its object and falls
    /// back to its default texture.
    virtual ~ShaderTexture();
    void DetachTexEnvUsers();

private:
    std::vector<Pennaform::TexEnv*> m_TexEnvUsers;
};
