#pragma once
// SkinnedMeshRenderer (class id 137): draws a mesh whose vertices follow a
// skeleton, blend shapes or both. Once per frame the skinning pass
// (SkinVisibleRenderers) prepares every visible renderer, one SkinJobRecord
// each, and the device's skinning batch deforms them in parallel into each
// renderer's own vertex buffer; only stream 0 (positions, normals, tangents)
// is rewritten every frame, the other streams when the mesh changes.
//
// Bones are the Transforms of "m_Bones", or, with an empty list, nodes of
// the skeleton of the nearest Animator above the renderer (through the
// animation module). Bounds live in the root bone's space ("m_AABB") so that
// culling needs no skinning; with "m_UpdateWhenOffscreen" they come from the
// bones every frame. A cloth may take the renderer over: it is then skinned
// by the cloth pass into an array of its own, which the cloth reads.
//
// Main thread only; the deformation jobs read the meshes and write only
// their destinations. Files: SkinnedMeshRenderer.cpp (the component),
// SkinnedMeshSkinning.cpp (the pass and the preparation).
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"

class VBO;
struct GpuSkinningInfo;
struct SkinJobRecord;
struct SkinMatrixJobRecord;

/// Options of the skin preparation (bits combined).
enum SkinPrepareOptions : uint32_t
{
    kSkinNoVertexBuffer = 1,     // neither create nor refill the renderer's buffer
    kSkinToOwnArray = 2,         // write into the renderer's own vertex array
    kSkinRootTranslationOnly = 4,  // remove only the root's world position
    kSkinAllowGpu = 8,
};

/// The class id of the Animator component that drives skeletons.
inline constexpr int kAnimatorClassId = 95;

/// The one line of texts of skinned renderers.
inline constexpr const char* kSkinnedMeshNeedsSkinText =
    "SkinnedMeshRenderer requires a mesh with skinning or blendshape information.";
inline constexpr const char* kBlendShapeIndexOutOfBoundsFormat = "Array index (%d) is out of bounds (size=%d)";
inline constexpr const char* kBoneInfluencesMismatchText = "Bone influences do not match bones.";
inline constexpr const char* kBonesBindposeMismatchText = "Bones do not match bindpose.";
inline constexpr const char* kSkinnedStreamLayoutFormat =
    "Skinned mesh stream should contain only positions, normals and tangents. channelMask was %lx";

class SkinnedMeshRenderer : public Renderer
{
    VORNA_OBJECT_CLASS(SkinnedMeshRenderer, 137)
public:
    explicit SkinnedMeshRenderer(int memoryLabel);
    ~SkinnedMeshRenderer() override;

    // --- Object model ---
    void FinishLoad(int mode) override;
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Deactivate(int mode) override;
    void UpdateTransformInfo() override;
    void UpdateSceneRegistration() override;
    void Render(int subsetIndex, const ChannelBindings& channels) override;

    void HandleBecameVisible();
    void HandleBecameInvisible();
    void UpdateVisibleListMembership(bool active);
    bool IsInVisibleList() const { return m_VisibleNode.IsInList(); }

    // --- Mesh ---
    /// Resolves "m_Mesh" (not the cached pointer).
    Mesh* GetMesh() const;
    void SetMesh(Mesh* mesh);
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    void UpdateCachedMesh();
    /// "OnDidModifyMeshDelete" and "OnDidModifyMesh".
    void OnMeshDeleted();
    void OnMeshChanged() { m_MeshChanged = true; }
    int GetBlendShapeCount() const { return m_BlendShapeCount; }
    bool IsMeshChanged() const { return m_MeshChanged; }
    bool NeedsSkinning() const { return m_NeedsSkinning; }

    // --- Bones ---
    const dynamic_array<PPtr<Transform>>& GetBones() const { return m_Bones; }
    /// Replaces the list; a non-empty list drops the Animator binding.
    void SetBones(const dynamic_array<PPtr<Transform>>& bones);
    PPtr<Transform> GetRootBone() const { return m_RootBone; }
    void SetRootBone(PPtr<Transform> bone) { m_RootBone = bone; }
    /// "m_RootBone" when it resolves, else the render transform.
    Transform* GetRootBoneOrSelf();

    // --- Settings ---
    int GetQuality() const { return m_Quality; }
    void SetQuality(int quality) { m_Quality = quality; }
    /// "m_Quality" (1, 2 or 4; any other non-zero value 4), or the current
    /// quality level's "blendWeights" for 0.
    int GetBonesPerVertex() const;
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetUpdateWhenOffscreen(bool value);
    bool IsDirtyAABB() const { return m_DirtyAABB; }
    /// "m_AABB" as stored.
    const AABB& GetStoredAABB() const { return m_AABB; }
    /// The live local bounds with update-when-offscreen, else "m_AABB".
    AABB GetLocalAABB();
    void SetLocalAABB(const AABB& bounds);

    // --- Blend shapes ---
    float GetBlendShapeWeight(int index) const;
    void SetBlendShapeWeight(int index, float value);
    const dynamic_array<float>& GetBlendShapeWeights() const { return m_BlendShapeWeights; }

    /// Writes the skinned mesh, in the renderer's own space without its
    /// scale, into target: no bone weights, this mesh's other channels,
    /// indices and sub-meshes, and the bounds of the baked vertices.
    void BakeMesh(Mesh& target);

    // --- Cloth and GPU skinning ---
    Object* GetCloth() const { return m_Cloth; }
    /// Written by the cloth component that drives the renderer (null clears).
    void SetCloth(Object* cloth) { m_Cloth = cloth; }
    /// The skin output of the cloth pass.
    const dynamic_array<uint8_t>& GetOwnVertexArray() const { return m_OwnVertices; }
    GpuSkinningInfo* GetGpuSkinningInfo() const { return m_GpuSkinningInfo; }
    VBO* GetVertexBuffer() const { return m_VBO; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    Object* GetBoundAnimator() const { return m_BoundAnimator; }
    const dynamic_array<uint16_t>& GetSkeletonIndices() const { return m_SkeletonIndices; }

    // --- The skinning pass and preparation (SkinnedMeshSkinning.cpp) ---
    /// The per-frame pass over the visible list: the main pass takes the
    /// renderers no cloth drives (in play mode), the cloth pass the others,
    /// and hands what it prepared to outPrepared when given.
    static void SkinVisibleRenderers(bool mainPass, dynamic_array<SkinnedMeshRenderer*>* outPrepared);
    /// The cloth results into the renderers' vertex buffers.
    static void CopyClothOutputToBuffers(const dynamic_array<SkinnedMeshRenderer*>& renderers);
    static bool PrepareSkinCommon(SkinnedMeshRenderer& renderer, uint32_t channelMask, uint32_t options,
                                  SkinJobRecord& record, SkinMatrixJobRecord* matrixJob);
    static bool PrepareSkin(SkinnedMeshRenderer& renderer, uint32_t channelMask, uint32_t options,
                            SkinJobRecord& record, SkinMatrixJobRecord* matrixJob);
    /// Hands the record to the device's batch (which owns the record from
    /// then on: the caller keeps it alive until EndSkinning).
    static bool SubmitSkin(SkinnedMeshRenderer& renderer, SkinJobRecord& record, bool lastGpuRecord, uint32_t fence,
                           uint32_t options);
    static bool SkinImmediately(SkinnedMeshRenderer& renderer, uint32_t channelMask);
    static bool PrepareVertexBuffer(SkinnedMeshRenderer& renderer, bool skinned, bool blending, bool gpu,
                                    uint32_t options);
    /// count matrices into out.
    static bool GetBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out, int count);
    static bool GetBoneMatricesRelativeTo(SkinnedMeshRenderer& renderer, const Matrix4x4f& matrix, Matrix4x4f* out,
                                          int count);
    static bool CalculateSkinMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& rootMatrix, Matrix4x4f* out,
                                      int count);
    /// The box of the bone-space boxes under the matrices; false without a
    /// mesh, with an influence at or past count, or too few boxes.
    bool CalculateBoundsFromBoneAABBs(const Matrix4x4f* matrices, int count, MinMaxAABB& out);
    bool CalculateRootLocalBounds(MinMaxAABB& out);
    static bool BindToAnimator(SkinnedMeshRenderer& renderer);
    static void ClearAnimatorBinding(SkinnedMeshRenderer& renderer);
    static void AnimatorEventCallback(void* renderer, Object* animator, int eventCode);
    static bool ShouldSkinOnGpu(const SkinnedMeshRenderer& renderer);
    static void UpdateCloth(SkinnedMeshRenderer& renderer, const SkinJobRecord& record);
    /// The renderers in the visible list, head first.
    static int GetVisibleRendererCount();

    static void InitializeClass();
    static void CleanupClass();

private:

    /// The renderer's transform information with the bounds below.
    void ComputeTransformInfo();

    // --- Serialized ---
    PPtr<Mesh> m_Mesh;
    dynamic_array<PPtr<Transform>> m_Bones;
    PPtr<Transform> m_RootBone;
    dynamic_array<float> m_BlendShapeWeights;
    AABB m_AABB;
    int32_t m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    bool m_DirtyAABB = true;

    // --- Run time ---
    Mesh* m_CachedMesh = nullptr;
    dynamic_array<uint16_t> m_SkeletonIndices;
    Object* m_BoundAnimator = nullptr;
    int m_BlendShapeCount = 0;
    bool m_VisibleForSkinning = false;
    bool m_MeshChanged = false;
    bool m_NeedsSkinning = false;
    bool m_GpuSourceGiven = false;
    VBO* m_VBO = nullptr;
    dynamic_array<uint8_t> m_OwnVertices;
    uint32_t m_ChannelMask = 0;
    Object* m_Cloth = nullptr;
    GpuSkinningInfo* m_GpuSkinningInfo = nullptr;
    bool m_VertexStreamMapped = false;  // stream 0 of m_VBO mapped for this batch
    Mesh::ObjectUserNode m_MeshNode;
    MeshUserListNode<SkinnedMeshRenderer> m_VisibleNode;
};

/// The renderer classes' animation bindings (the blend-shape weights of
/// skinned renderers, the material slots and the material properties of
/// every renderer): the binding types they are registered under.
inline constexpr int kBlendShapeBindingType = 20;
inline constexpr int kRendererMaterialSlotBindingType = 21;
inline constexpr int kRendererMaterialPropertyBindingType = 22;
