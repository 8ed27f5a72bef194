/*
 * Holds the two process-wide pointers through which lights reach the halo and flare managers;
 * installing replaces the pointer without taking ownership, and null uninstalls.
 */
#include "Runtime/Camera/LightHaloFlare.h"

namespace
{
LightHaloService* s_HaloService = nullptr;
LightFlareService* s_FlareService = nullptr;
}  // namespace

LightHaloService* GetLightHaloService()
{
    return s_HaloService;
}
void InstallLightHaloService(LightHaloService* service)
{
    s_HaloService = service;
}
LightFlareService* GetLightFlareService()
{
    return s_FlareService;
}
void InstallLightFlareService(LightFlareService* service)
{
    s_FlareService = service;
}
