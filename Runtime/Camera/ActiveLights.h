#pragma once
// The lights that survive a camera's light culling, kept in the camera's
// CullResults. Light culling fills them; until it runs they stay empty.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"

class Light;

struct ActiveLight
{
    Light* light = nullptr;
    /// The light's volume starts within the shadow range and passes the
    /// shadow culling tests; always set for directional lights.
    uint8_t insideShadowRange = 0;
    /// The light covers a part of the screen.
    uint8_t visibleOnScreen = 0;
    int32_t lightmapMode = 0;
    uint32_t cullingMask = 0;
    uint8_t intersectsNear = 0;
    uint8_t intersectsFar = 0;
    AABB bounds;
    /// x, y, width, height in viewport units 0..1.
    float screenRect[4] = {};
    uint8_t hasCookie = 0;
    int32_t renderMode = 0;
    int32_t lightType = 0;
    /// The entry comes from the lights near the frustum, not in it.
    uint8_t offScreen = 0;
    float fade = 1.0f;
    /// The light's entry in CullResults::shadowedLights, or null.
    int32_t* shadowedEntry = nullptr;

    /// What a light's importance to an object needs, copied once per frame
    /// so light selection does a few flops per object and light instead of
    /// reading the Light. Light culling fills it (UpdateSelectionInputs);
    /// while `ready` is 0 (an entry built by hand) selection reads the Light.
    struct SelectionInputs
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;  // the light's position
        float squaredRange = 1.0f;
        /// Gamma-space luminance times intensity, x16 for a shadowed
        /// directional light.
        float base = 0.0f;
        /// +1000 important, -1000 not important, else 0.
        float bias = 0.0f;
        /// All bits set for spot and point lights: they fade with distance.
        uint32_t attenuates = 0;
        uint32_t ready = 0;
    } selection;

    /// Refills `selection` from the light, lightType and renderMode.
    void UpdateSelectionInputs();
};

struct ActiveLights
{
    /// The main directional light (when there is one), the other
    /// directional lights, visible spot, visible point, off-screen spot and
    /// off-screen point lights, in that order.
    dynamic_array<ActiveLight> lights{kMemTempAlloc};
    uint8_t hasMainLight = 0;
    int32_t directionalCount = 0;
    int32_t visibleSpotCount = 0;
    int32_t visiblePointCount = 0;
    int32_t offscreenSpotCount = 0;
    int32_t offscreenPointCount = 0;
};
