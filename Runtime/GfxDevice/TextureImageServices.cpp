/*
 * Holds one unowned pointer, so the installer must keep its object alive meanwhile.
 */
#include "Runtime/GfxDevice/TextureImageServices.h"

namespace
{
TextureImageServices* s_Services = nullptr;
}  // namespace

void InstallTextureImageServices(TextureImageServices* services)
{
    s_Services = services;
}

TextureImageServices* GetTextureImageServices()
{
    return s_Services;
}
