#pragma once
// The render loop of one camera: turns the cull results into render-queue
// entries (one per material of each visible renderer), splits them at queue
// 2500 into an opaque and a transparent queue, and draws both with the
// drawing code of the camera's rendering path around the skybox and the
// after-opaque image filters. The sort orders and replacement drawing are in
// RenderQueueSort.h, the forward and vertex-lit drawing in ForwardRenderLoop.h.
//
// Main thread only.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class RenderTexture;
class Shader;
struct CullResults;
struct ForwardPreparation;
struct VisibleNode;
namespace Vorna
{
class Material;
}

/// Queue numbers up to this one are opaque.
inline constexpr int kQueueOpaqueLast = 2500;
/// The end of the transparent queue range.
inline constexpr int kQueueRangeEnd = 5000;

/// One material of one visible renderer.
struct RenderQueueEntry
{
    Vorna::Material* material = nullptr;
    int16_t queue = 0;
    uint16_t subsetIndex = 0;
    int16_t subShaderIndex = -1;  // -1: the drawing code picks; else the replacement's
    uint16_t materialIndex = 0;
    uint16_t lightmapIndex = 255;
    int32_t staticBatchIndex = 0;
    float distance = 0.0f;   // larger is nearer
    float viewDepth = 0.0f;  // in front of the camera along its view direction
    VisibleNode* node = nullptr;
    Shader* shader = nullptr;
    int16_t sortingLayer = 0;
    int16_t sortingOrder = 0;
    /// LightmapStamp of the node's renderer and lightmapIndex when the queue
    /// build copied the index; 0 for an entry made otherwise.
    uint32_t lightmapStamp = 0;
};

/// Ties a copy of a renderer's lightmap index to the renderer and to the
/// moment it was taken (BaseRenderer's lightmap index generation): an entry
/// whose stamp still matches holds the renderer's current index, so the
/// drawing code need not read the renderer for it. Never 0; the index's
/// bits are kept whole, so an entry whose index was changed never matches.
inline uint32_t LightmapStamp(const void* renderer, uint32_t generation, uint8_t lightmapIndex)
{
    uint64_t mix = uint64_t(reinterpret_cast<uintptr_t>(renderer)) ^ (uint64_t(generation) << 32);
    mix *= 0x9E3779B97F4A7C15ull;
    return (uint32_t(mix >> 32) & ~0x1FFu) | uint32_t(lightmapIndex) << 1 | 1u;
}

/// A queue number from a file or script clamped into the entry's 16 bits.
int16_t SaturateQueue(int queue);

class RenderLoop
{
public:
    explicit RenderLoop(Camera& camera);
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    /// The whole drawing of the camera for one rendering path.
    void Run(int renderPath, CullResults& results);
    /// The queues of the cull results as Run builds them (frame data taken
    /// from the camera first).
    void PrepareFrame(CullResults& results);
    void BuildQueues(CullResults& results);

    /// Runs the image filters of one stage (after opaque geometry, or at the
    /// end of the camera) over target (null: the back buffer).
    void RunImageFilters(RenderTexture* target, bool afterOpaque);
    ImageFilters& GetImageFilters() { return m_ImageFilters; }

    /// Up to kMaxTemporaryTextures temporary render textures given back when
    /// the camera is done; one more is refused with an error and goes back
    /// to the pool at once.
    void AddTemporaryTexture(RenderTexture* texture);
    void ReleaseTemporaryTextures();

    // --- Renderables at their queue positions ---
    /// Restarts the cursor into the render manager's registry.
    void ResetRenderables();
    /// Calls every renderable not yet called whose key is at most queue.
    void CallRenderablesUpTo(int queue);
    /// Calls the ones left whose keys lie in the current queue range.
    void CallRemainingRenderables();

    Camera& GetCamera() const { return m_Camera; }
    CullResults* GetCullResults() const { return m_CullResults; }
    const Matrix4x4f& GetWorldToCamera() const { return m_WorldToCamera; }
    const Rectf& GetRenderRect() const { return m_RenderRect; }
    const Vector3f& GetCameraPosition() const { return m_CameraPosition; }
    bool SortsByViewDepth() const { return m_SortByViewDepth; }
    int GetQueueFirst() const { return m_QueueFirst; }
    int GetQueueEnd() const { return m_QueueEnd; }
    void SetQueueRange(int first, int end);
    std::vector<RenderQueueEntry>& GetOpaqueQueue() { return m_Opaque; }
    std::vector<RenderQueueEntry>& GetTransparentQueue() { return m_Transparent; }
    int GetTemporaryTextureCount() const { return m_TemporaryCount; }
    /// The drawing code's per-queue arrays, emptied and refilled by each
    /// queue so that their storage lasts from frame to frame.
    ForwardPreparation& GetPreparation() { return *m_Preparation; }

private:
    Camera& m_Camera;
    CullResults* m_CullResults = nullptr;
    Matrix4x4f m_WorldToCamera;
    Rectf m_RenderRect;
    Vector3f m_CameraPosition;
    bool m_SortByViewDepth = false;
    int m_QueueFirst = 0;
    int m_QueueEnd = kQueueOpaqueLast + 1;
    std::vector<RenderQueueEntry> m_Opaque;
    std::vector<RenderQueueEntry> m_Transparent;
    ImageFilters m_ImageFilters;
    static constexpr int kMaxTemporaryTextures = 8;
    RenderTexture* m_TemporaryTextures[kMaxTemporaryTextures] = {};
    int m_TemporaryCount = 0;
    // The cursor into the registry: every renderable with a smaller key was
    // called in this run.
    int64_t m_NextRenderableKey = INT64_MIN;
    std::unique_ptr<ForwardPreparation> m_Preparation;
};

RenderLoop* CreateRenderLoop(Camera& camera);
/// A null loop is ignored.
void DeleteRenderLoop(RenderLoop* loop);
