#pragma once
// What a light needs of the halo and flare managers: a handle per halo or
// flare, updated while the light shows one and removed when it stops. The
// managers install themselves; with none installed a light shows neither.
// Main thread.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Object;

class LightHaloService
{
public:
    virtual ~LightHaloService() = default;
    /// A new halo's handle, or 0 when none can be had.
    virtual int32_t AddHalo() = 0;
    virtual void UpdateHalo(int32_t handle, const Vector3f& position, const ColorRGBA32& color, float size,
                            uint32_t layerMask) = 0;
    virtual void DeleteHalo(int32_t handle) = 0;
};

class LightFlareService
{
public:
    virtual ~LightFlareService() = default;
    /// A new flare's handle, or -1 when none can be had.
    virtual int32_t AddFlare() = 0;
    /// position is a world direction when infinite.
    virtual void UpdateFlare(int32_t handle, Object* flare, const Vector3f& position, bool infinite, float brightness,
                             const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask,
                             uint32_t ignoredLayers) = 0;
    virtual void DeleteFlare(int32_t handle) = 0;
};

/// Null until a manager installs itself.
LightHaloService* GetLightHaloService();
void InstallLightHaloService(LightHaloService* service);
LightFlareService* GetLightFlareService();
void InstallLightFlareService(LightFlareService* service);
