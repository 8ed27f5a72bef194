#include "Classes/Vorna/PipelineBlitCopy.h"

#include "Classes/Vorna/BlitToScreen.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Textures/LowerResBlitTexture.h"

namespace
{
class PipelineBlitCopy final : public BlitCopyMaterial
{
public:
    void Blit(const BlitSource& source, int, int) override
    {
        // The copy needs the engine's texture object for the source; without
        // an object registry there is none and the screen stays cleared.
        if (GetInstanceIdMap() == nullptr)
            return;
        LowerResBlitTexture* texture = GetSharedBlitTexture();
        if (texture == nullptr || texture->GetTextureID() != source.textureID)
            return;
        // The framebuffer the shell bound is the device's back buffer.
        BlitCopy(texture, nullptr);
    }
};
PipelineBlitCopy s_PipelineBlitCopy;
bool s_Installed = false;
}  // namespace

void InstallPipelineBlitCopy()
{
    InstallBlitCopyMaterial(&s_PipelineBlitCopy);
    s_Installed = true;
}

void UninstallPipelineBlitCopy()
{
    if (s_Installed)
        InstallBlitCopyMaterial(nullptr);
    s_Installed = false;
}
