#pragma once
// The light manager: the list of enabled lights on active game objects, in
// the order they were enabled. Once per camera, light culling turns it into
// the camera's ActiveLights (ActiveLights.h); culling of renderers then asks
// for each visible renderer which of them touch it (CollectObjectLights).
// The forward loop draws pixel lights with a scissor from a light's screen
// rectangle (SetLightScissorRect).
//
// Made by the render settings' class start-up, destroyed by its clean-up.
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/LightList.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

class Light;
class GfxDevice;
struct SceneCullingParameters;
struct ShadowCullData;

class LightManager
{
public:
    LightManager();
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    /// Unlinks the light wherever it is linked, then links it at the tail.
    void AddLight(Light& light);
    void RemoveLight(Light& light);
    /// In list order, the lights of the type whose culling mask has the
    /// layer's bit (layer 0..31).
    std::vector<Light*> GetLightsOfType(int type, int layer) const;

    /// Walks the list in order; fn(Light&).
    template <class Fn>
    void ForEach(Fn&& fn) const
    {
        for (ListElement* node = m_Head.m_Next; node != &m_Head; node = node->m_Next)
            fn(LightFromNode(*node));
    }
    int GetLightCount() const;

private:
    static Light& LightFromNode(ListElement& node);
    mutable ListElement m_Head;
};

/// Null outside the render settings' class life.
LightManager* GetLightManagerPtr();
LightManager& GetLightManager();
void CreateLightManager();
void DestroyLightManager();

/// Fills the camera's active lights from the manager's list (the occlusion
/// step is skipped: there is no occlusion data yet).
void CullLights(const SceneCullingParameters& params, const ShadowCullData& shadowData, ActiveLights& outLights);

/// Appends the indices of the active lights that may light the object.
void CollectObjectLights(const ActiveLights& lights, uint32_t layerMask, bool lightmapped, bool dualLightmaps,
                         const AABB& worldBounds, const AABB& localBounds, const Matrix4x4f& objectToWorld,
                         float inverseScale, dynamic_array<int32_t>& outLights);

/// The screen rectangle (viewport units) of a local light, from the
/// world-to-clip matrix; false when nothing of the light's volume lies in
/// front of the near plane.
bool CalculateLightScreenRect(const Light& light, const Matrix4x4f& worldToClip, float outRect[4]);

/// rect in viewport units onto the pixel viewport (x, y, width, height);
/// the viewport's origin is added unless viewportRelative.
void SetLightScissorRect(const float rect[4], const float viewport[4], bool viewportRelative, GfxDevice& device);
/// The integer rectangle as the scissor when enable is 1, else none.
void SetScissorRectOrDisable(int enable, const int rect[4], GfxDevice& device);
