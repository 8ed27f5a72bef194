#pragma once
// Shadows of the light pre-pass's lights. A shadowed light renders its map
// before its lighting passes; spot and point lights' passes sample the map
// itself, a directional light's map is first collected into a screen-space
// texture with "Hidden/Internal-PrePassCollectShadows" (read back through
// the camera's depth) and blurred when its shadows are soft. The lighting
// material gets the result as "_ShadowMapTexture".
//
// Main thread only.
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

struct ActiveLight;
struct ShadowCascadeInfo;
struct ShadowCullData;
class Camera;
class RenderTexture;
namespace Vorna
{
class Material;
}

/// What the lighting stage hands to every light's shadow step.
struct PrePassShadowSetup
{
    Camera* camera = nullptr;
    ShadowCullData* cullData = nullptr;  // the stage's own copy
    ShadowCascadeInfo* cascades = nullptr;
    MinMaxAABB receivers;                // already grown by 0.01
    int qualityShadows = 0;              // the quality level's "shadows"
    Matrix4x4f worldToCamera;
};

/// The shadow type a light is drawn with: quality "shadows" 1 (hard only)
/// turns soft shadows hard.
int PrePassShadowType(int lightShadowType, int qualityShadows);

/// The light's shadow texture for its lighting passes, with the shadow
/// keywords selected and "_ShadowOffsets0" to 3 set from it: the map of a
/// spot or point light, the collected (and maybe blurred) screen texture of
/// a directional light. The caller releases it to the temporary pool. Null,
/// with only "SHADOWS_OFF" on, when the light has no shadows this frame (no
/// shadowed-light entry, empty receivers, quality shadows 0, or no map).
/// The render target and the device matrices are left as the map and the
/// collection set them; the caller restores both.
RenderTexture* RenderPrePassLightShadows(const PrePassShadowSetup& setup, const ActiveLight& active,
                                         Vorna::Material* lighting);

/// "_ShadowMapTexture" texels the last collection drew with, for tests: the
/// material, its pass, the corners' normals (camera-local far-plane rays).
struct PrePassCollectRecord
{
    const Vorna::Material* material = nullptr;
    RenderTexture* shadowMap = nullptr;
    Vector3f rays[4];
    int collections = 0;
};
const PrePassCollectRecord& GetLastPrePassCollect();
