#pragma once
// BaseRenderer: how the renderer scene, culling, the render loops and the
// batch renderer see anything drawable. It caches the world transform and
// bounds, holds the lightmap data, the shadow flags, the visibility flag and
// an optional block of per-renderer shader properties, and declares the few
// operations those callers need. Renderer components carry it as their
// second base; the render pipeline's transient renderers derive from it
// directly.
//
// Main thread only.
#include <atomic>
#include <cstdint>
#include <memory>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class ChannelBindings;
class GfxDevice;
namespace Pennaform
{
class ParsedShader;
}
namespace Vorna
{
class Material;
}
using Vorna::Material;
class RendererPropertyBlock;

/// Renderer type codes; the batch renderer batches by them.
enum RendererType : uint8_t
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererCloth = 3,
    kRendererSprite = 4,
    kRendererTrail = 6,
    kRendererParticleSystem = 8,
    kRendererMeshIntermediate = 9,
};

/// The stored lightmap index of a renderer without a lightmap.
inline constexpr uint8_t kNoLightmapIndex = 255;
/// The first stored index that addresses no lightmap.
inline constexpr uint8_t kFirstNonLightmapIndex = 254;
/// The seed of the per-renderer property hash.
inline constexpr uint32_t kCustomPropertiesHashSeed = 0x9747b28c;

/// Bits of a transform type (the int that goes with every world matrix).
enum TransformTypeBits : int
{
    kTransformUniformScale = 1,
    kTransformNonUniformScale = 2,
    kTransformOddNegativeScale = 4,
};

/// The cached placement of a renderer: culling copies it whole into each
/// visible node, so the render loops never call back into renderers.
struct TransformInfo
{
    Matrix4x4f worldMatrix;
    AABB worldAABB;
    AABB localAABB;
    float invScale = 1.0f;   // 1 for unscaled transforms
    int transformType = 0;   // TransformTypeBits
};

/// The LOD fade that means "not fading": "ENABLE_LOD_FADE" is off exactly
/// at this value.
inline constexpr float kLODFadeOff = 0.999f;

/// Sets the device's inverse scale (which clears its LOD fade values), then
/// its LOD fade; switches the global keyword "ENABLE_LOD_FADE" on unless the
/// fade is exactly kLODFadeOff. The render loops call it per drawn renderer.
void SetLODFadeAndInverseScale(GfxDevice& device, float fade, float inverseScale);

class BaseRenderer
{
public:
    explicit BaseRenderer(RendererType type);
    virtual ~BaseRenderer();
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    /// Draws one sub-set with the active pass; the caller has set the world
    /// matrix.
    virtual void Render(int subsetIndex, const ChannelBindings& channels) = 0;
    /// Refreshes the cached matrix, bounds and scale. The flags stay set:
    /// whoever calls it clears them (GetWorldAABB does).
    virtual void UpdateTransformInfo() = 0;
    virtual void BecameVisible() { m_IsVisibleInScene = true; }
    virtual void BecameInvisible() { m_IsVisibleInScene = false; }
    virtual int GetLayer() const = 0;
    /// Subtracted from the camera distance when the render queue is sorted.
    virtual float GetSortingFudge() const { return 0.0f; }
    virtual int GetMaterialCount() const = 0;
    virtual PPtr<Material> GetMaterial(int index) const = 0;
    /// The sub-mesh drawn with a material slot.
    virtual int GetSubsetIndex(int materialIndex) const { return materialIndex; }
    /// A non-zero key shared by renderers drawn from one static-batch mesh.
    virtual int GetStaticBatchIndex() const { return 0; }
    /// A small id of the drawn mesh (the sort key's upper 16 bits).
    virtual int GetMeshSortID() const { return 0; }

    /// Refreshes first when the transform or the bounds are dirty.
    const AABB& GetWorldAABB();
    void GetWorldAABB(AABB& out) { out = GetWorldAABB(); }

    // --- Lightmaps ---
    /// -1 for "none" (255), else the stored byte.
    int GetLightmapIndexInt() const { return m_LightmapIndex == kNoLightmapIndex ? -1 : m_LightmapIndex; }
    uint8_t GetLightmapIndex() const { return m_LightmapIndex; }
    /// -1 stores 255; 0 to 255 are stored; anything else stores 255 with an
    /// error.
    void SetLightmapIndex(int index);
    bool IsLightmapped() const { return m_LightmapIndex < kFirstNonLightmapIndex; }
    /// Moves whenever some renderer's lightmap index may have changed (a
    /// set, a read, a new renderer): a copy of an index taken while it has
    /// not moved is still the renderer's.
    /// Atomic: a loading thread reads renderers too.
    static uint32_t GetLightmapIndexGeneration() { return s_LightmapIndexGeneration.load(std::memory_order_relaxed); }
    static void NoteLightmapIndexChange() { s_LightmapIndexGeneration.fetch_add(1, std::memory_order_relaxed); }
    bool HasLightmapIndex() const { return m_LightmapIndex != kNoLightmapIndex; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    void SetLightmapTilingOffset(const Vector4f& value) { m_LightmapTilingOffset = value; }

    // --- Shadows and visibility ---
    bool GetCastShadows() const { return m_CastShadows; }
    void SetCastShadows(bool value) { m_CastShadows = value; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    void SetReceiveShadows(bool value) { m_ReceiveShadows = value; }
    bool IsVisibleInScene() const { return m_IsVisibleInScene; }

    // --- Cached transform ---
    RendererType GetRendererType() const { return RendererType(m_RendererType); }
    const Matrix4x4f& GetWorldMatrix() const { return m_TransformInfo.worldMatrix; }
    const AABB& GetCachedWorldAABB() const { return m_TransformInfo.worldAABB; }
    const AABB& GetLocalAABB() const { return m_TransformInfo.localAABB; }
    float GetInverseScale() const { return m_TransformInfo.invScale; }
    int GetTransformType() const { return m_TransformInfo.transformType; }
    const TransformInfo& GetTransformInfo() const { return m_TransformInfo; }
    bool IsTransformDirty() const { return m_TransformDirty; }
    bool IsBoundsDirty() const { return m_BoundsDirty; }
    void ClearDirtyFlags() { m_TransformDirty = m_BoundsDirty = false; }

    // --- Per-renderer properties ---
    /// Null while the renderer has no block of its own.
    RendererPropertyBlock* GetCustomProperties() const { return m_CustomProperties.get(); }
    /// MurmurHash2A (seed 0x9747b28c) of the block's value bytes, 0 without
    /// a block; stored and answered.
    uint32_t UpdateCustomPropertiesHash();
    uint32_t GetCustomPropertiesHash() const { return m_CustomPropertiesHash; }
    /// Copies the block's entries whose names the sub-shader uses into the
    /// material: one float through its float setter, four through its
    /// vector setter, a 4-column matrix through its matrix setter; other
    /// shapes are ignored. Nothing without a block or a used-name list.
    void ApplyCustomProperties(Material& material, const Pennaform::ParsedShader& shader, int subShaderIndex) const;

    /// Low 16 bits the sorting layer, high 16 the sorting order.
    uint32_t GetSortingKey() const { return m_SortingKey; }

protected:
    Vector4f m_LightmapTilingOffset{1.0f, 1.0f, 0.0f, 0.0f};
    uint8_t m_RendererType;
    uint8_t m_LightmapIndex = kNoLightmapIndex;
    bool m_CastShadows = true;
    bool m_ReceiveShadows = true;
    bool m_IsVisibleInScene = false;
    bool m_TransformDirty = true;
    bool m_BoundsDirty = true;
    // The scene node of a Renderer (-1: none). It sits with the dirty flags:
    // a transform notice then reads one line of the renderer past its header.
    int m_SceneHandle = -1;
    TransformInfo m_TransformInfo;
    std::unique_ptr<RendererPropertyBlock> m_CustomProperties;
    uint32_t m_CustomPropertiesHash = 0;
    uint32_t m_SortingKey = 0;

private:
    static inline std::atomic<uint32_t> s_LightmapIndexGeneration{1};
};
