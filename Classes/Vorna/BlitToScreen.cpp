#include "Classes/Vorna/BlitToScreen.h"

#include <GLES2/gl2.h>

#include "Classes/Vorna/GlesHelper.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/LowerResBlitTexture.h"

namespace
{
BlitCopyMaterial* s_BlitCopy = nullptr;
TextureID s_BlitTextureID;

// The blit goes through the engine's one LowerResBlitTexture, made on first
// use and kept for the process, so its materials see the same texture frame
// after frame. Without an object registry (the shell's GL code run on its
// own) there is no engine object to make: a bare texture id, also kept,
// stands in for it.
TextureID PointBlitTextureAt(uint32_t nativeTexture, int width, int height)
{
    if (GetInstanceIdMap() != nullptr)
    {
        if (LowerResBlitTexture* texture = GetSharedBlitTexture())
        {
            texture->SetNativeTexture(nativeTexture, width, height);
            s_BlitTextureID = texture->GetTextureID();
            return s_BlitTextureID;
        }
    }
    if (!s_BlitTextureID.IsValid())
    {
        if (GfxDevice* device = GetGfxDevice())
            s_BlitTextureID = device->CreateTextureID();
    }
    if (s_BlitTextureID.IsValid())
        GetTextureIdMap().Update(s_BlitTextureID, nativeTexture);
    return s_BlitTextureID;
}
}  // namespace

void InstallBlitCopyMaterial(BlitCopyMaterial* material)
{
    s_BlitCopy = material;
}

TextureID GetBlitTextureID()
{
    return s_BlitTextureID;
}

void VornaBlitTextureToScreen(uint32_t texture, int width, int height, int targetWidth, int targetHeight)
{
    // The engine's window rect is what its cameras draw into; the GL viewport
    // is what the copy covers. Both are the caller's again afterwards.
    const Rectf savedWindowRect = GetRenderWindowRect();
    SetRenderWindowRect(Rectf(0.0f, 0.0f, float(targetWidth), float(targetHeight)));
    GLint savedViewport[4] = {0, 0, 0, 0};
    GLES_CHK(glGetIntegerv(GL_VIEWPORT, savedViewport));
    GLES_CHK(glViewport(0, 0, targetWidth, targetHeight));

    BlitSource source;
    source.textureID = PointBlitTextureAt(texture, width, height);
    source.nativeTexture = texture;
    source.width = width;
    source.height = height;
    source.texelWidth = width > 0 ? 1.0f / float(width) : 0.0f;
    source.texelHeight = height > 0 ? 1.0f / float(height) : 0.0f;

    GLES_CHK(glClearColor(0.0f, 0.0f, 0.0f, 0.0f));
    GLES_CHK(glClear(GL_COLOR_BUFFER_BIT));
    if (GfxDevice* device = GetGfxDevice())
        device->DisableDepthTest();
    else
        GLES_CHK(glDisable(GL_DEPTH_TEST));

    if (s_BlitCopy != nullptr)
        s_BlitCopy->Blit(source, targetWidth, targetHeight);

    GLES_CHK(glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]));
    SetRenderWindowRect(savedWindowRect);
}
