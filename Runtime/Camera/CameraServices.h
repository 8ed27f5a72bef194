#pragma once
// What the cameras reach in systems that are built beside or after them:
// culling, the render loops, flares, image filters, the GUI layer, the
// intermediate renderers, the renderer scene and the particle jobs. Each is
// an installable entry; while one is missing the camera takes the plain
// path: nothing is culled or drawn beyond the clear, and the post-scene steps
// do nothing.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Camera/CullResults.h"

class Camera;
class RenderTexture;
struct RenderSurfaceGLES;

/// The other systems' steps of a camera's frame. A null entry does nothing.
struct CameraPipelineHooks
{
    /// Culls the scene for the camera (sends "OnPreCull" first).
    void (*cull)(Camera& camera, CullResults& results) = nullptr;
    /// The same with a replacement shader and tag, for rendering on request.
    void (*customCull)(Camera& camera, CullResults& results, int32_t replacementShader, const char* tag) = nullptr;
    /// The render loop of the path (0 vertex-lit, 1 forward, 2 light
    /// pre-pass); it clears through Camera::Clear.
    void (*runRenderLoop)(Camera& camera, CullResults& results, int renderingPath) = nullptr;
    /// Lens flares of the camera's flare layer.
    void (*renderFlares)(Camera& camera) = nullptr;
    /// The camera's image filters over its target texture (null: back buffer).
    void (*renderImageFilters)(Camera& camera, RenderTexture* target) = nullptr;
    /// The GUI layer of the camera's game object.
    void (*renderGUILayer)(Camera& camera) = nullptr;
    /// Deletes the camera's intermediate renderers.
    void (*clearIntermediateRenderers)(Camera& camera) = nullptr;
    /// Releases the render loop's temporary render textures.
    void (*cleanupRenderLoop)(Camera& camera) = nullptr;
    /// Whether the render loop's image-filter list is not empty.
    bool (*hasImageFilters)(Camera& camera) = nullptr;
    /// The renderer scene's bracket around each on-screen camera.
    void (*beginCameraRender)() = nullptr;
    void (*endCameraRender)() = nullptr;
    /// Waits for the particle jobs and finishes them.
    void (*syncParticleJobs)() = nullptr;
    /// Updates the renderers queued for an update before rendering.
    void (*updatePendingRenderers)() = nullptr;
};
/// The process's record; tests reset it with `GetCameraPipelineHooks() = {}`.
CameraPipelineHooks& GetCameraPipelineHooks();
