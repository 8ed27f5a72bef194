/*
 * Redirects a texture object's id to a GL texture owned elsewhere, and creates such objects at run
 * time, including one shared instance that is looked up by id at each request.
 */
#include "Runtime/Textures/LowerResBlitTexture.h"

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
// Kept by instance id, so that a texture destroyed by clean-up is never
// reached through a dangling pointer.
int32_t s_SharedBlitTextureId = 0;
}  // namespace

void LowerResBlitTexture::SetNativeTexture(uint32_t nativeTexture, int width, int height)
{
    // Without a valid id there is no map entry to redirect, yet the size below is still recorded.
    if (GetTextureID().IsValid())
    {
        // With no device running, the id map is updated directly.
        if (GfxDevice* device = GetGfxDevice())
            device->SetNativeTextureForID(GetTextureID(), nativeTexture);
        else
            GetTextureIdMap().Update(GetTextureID(), nativeTexture);
    }
    m_Width = width;
    m_Height = height;
    SetTexelSizeFromSize(width, height);
}

LowerResBlitTexture* CreateLowerResBlitTexture(int finishLoadMode, int memoryLabel)
{
    LowerResBlitTexture* texture = NewObject<LowerResBlitTexture>(memoryLabel);
    if (texture == nullptr)
        return nullptr;
    // Registration comes first, so the object already has its instance id when Reset and
    // FinishLoad run.
    AllocateInstanceIdAndInsert(*texture);
    texture->Reset();
    texture->FinishLoad(finishLoadMode);
    return texture;
}

LowerResBlitTexture* GetSharedBlitTexture()
{
    if (s_SharedBlitTextureId != 0)
    {
        // An id whose object is gone, or now names another class, falls through to making a new
        // texture.
        if (auto* existing = dynamic_cast<LowerResBlitTexture*>(FindLoadedObject(s_SharedBlitTextureId)))
            return existing;
    }
    LowerResBlitTexture* texture = CreateLowerResBlitTexture(kFinishLoadMadeAtRunTime, kMemTexture);
    if (texture == nullptr)
        return nullptr;
    texture->SetHideFlags(kBlitTextureHideFlags);
    s_SharedBlitTextureId = texture->GetInstanceId();
    return texture;
}
