/*
 * Keeps a skinned renderer's mesh link, visibility, bounds and blend-shape weights current, and
 * draws or bakes the deformed result. Visibility messages put the renderer in or out of one shared
 * list, and set a flag that makes the next draw skin at once if its buffer is out of date. The
 * serialized mesh reference is resolved into a cached pointer, which drawing, bounds and baking
 * then use, so the cache must be refreshed after the reference changes. Bounds come from boxes
 * held per bone, moved by the bone matrices, so no vertex has to be deformed to find them.
 */
#include "Runtime/Meshes/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/RendererAnimationBindings.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinnedMeshScratch.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kMetaNotEditableHere = 0x800;
constexpr float kScaleKindTolerance = 0.00001f;

// The unchecked downcast in these four handlers holds because InitializeClass registers them under
// this class's own id.
void OnBecameVisibleHandler(Object& receiver, int, MessageData&)
{
    static_cast<SkinnedMeshRenderer&>(receiver).HandleBecameVisible();
}
void OnBecameInvisibleHandler(Object& receiver, int, MessageData&)
{
    static_cast<SkinnedMeshRenderer&>(receiver).HandleBecameInvisible();
}
void OnMeshDeleteHandler(Object& receiver, int, MessageData&)
{
    static_cast<SkinnedMeshRenderer&>(receiver).OnMeshDeleted();
}
void OnMeshHandler(Object& receiver, int, MessageData&)
{
    static_cast<SkinnedMeshRenderer&>(receiver).OnMeshChanged();
}

// A renderer without a game object counts as inactive. The const_cast is there to call
// GetGameObject from a const reference; nothing is written here.
bool IsActiveGameObject(const SkinnedMeshRenderer& renderer)
{
    Vorna::GameObject* gameObject = const_cast<SkinnedMeshRenderer&>(renderer).GetGameObject();
    return gameObject != nullptr && gameObject->IsActive();
}

// Separates the two kinds of mesh handled below: with influences the bones place the vertices,
// without them only blend shapes deform it and the transform places it.
bool MeshHasBoneWeights(const Mesh& mesh)
{
    return !mesh.GetSkin().empty();
}
}  // namespace

SkinnedMeshRenderer::SkinnedMeshRenderer(int memoryLabel)
    : Renderer(memoryLabel, kRendererSkinnedMesh),
      m_BlendShapeWeights(memoryLabel),
      m_AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)),
      m_MeshNode(this),
      m_VisibleNode(this)
{
}

// The device may be null here, in which case the device objects are not deleted and the pointers
// are just cleared. Both list nodes must be unlinked, since the mesh's user list and the visible
// list would otherwise lead to a destroyed renderer.
SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    ClearAnimatorBinding(*this);
    GfxDevice* device = GetGfxDevice();
    if (m_GpuSkinningInfo != nullptr && device != nullptr)
        device->DeleteGpuSkinningInfo(m_GpuSkinningInfo);
    m_GpuSkinningInfo = nullptr;
    if (m_VBO != nullptr && device != nullptr)
        device->DeleteVBO(m_VBO);
    m_VBO = nullptr;
    m_VisibleNode.RemoveFromList();
    m_MeshNode.RemoveFromList();
}

void SkinnedMeshRenderer::Reset()
{
    Renderer::Reset();
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

// One body serves writing, reading, remapping and type-tree building, so the four agree on the
// layout. The order of the calls is the order of the stored data: moving, adding or removing a
// line changes the format. Align follows the bool fields and the bone list so that the next field
// starts on a boundary.
template <class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Quality, "m_Quality", kMetaNotEditableHere);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kMetaNotEditableHere);
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones", kMetaHideInEditor);
    transfer.Align();
    transfer.Transfer(m_BlendShapeWeights, "m_BlendShapeWeights");
    transfer.Transfer(m_RootBone, "m_RootBone");
    transfer.Transfer(m_AABB, "m_AABB");
    transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", kMetaHideInEditor);
    transfer.Align();
}

void SkinnedMeshRenderer::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void SkinnedMeshRenderer::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void SkinnedMeshRenderer::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void SkinnedMeshRenderer::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// The mesh must be cached before the last line, because UpdateCachedMesh sets the blend-shape
// count that the weights are resized to. With 5 stored weights and a mesh of 3 channels, the last
// two are dropped. The GPU skinning info is created once and kept on later loads.
void SkinnedMeshRenderer::FinishLoad(int mode)
{
    if (m_GpuSkinningInfo == nullptr)
        if (GfxDevice* device = GetGfxDevice())
            m_GpuSkinningInfo = device->CreateGpuSkinningInfo();
    Renderer::FinishLoad(mode);
    UpdateCachedMesh();
    UpdateVisibleListMembership(IsActiveGameObject(*this));
    MarkTransformDirty();
    m_BlendShapeWeights.resize(size_t(m_BlendShapeCount));
}

// Unlinks the renderer but leaves m_VisibleForSkinning as it was, so a later
// UpdateVisibleListMembership(true) can link it again without a new visibility message.
void SkinnedMeshRenderer::Deactivate(int mode)
{
    Renderer::Deactivate(mode);
    m_VisibleNode.RemoveFromList();
    ClearAnimatorBinding(*this);
}

// --- Mesh binding ---

Mesh* SkinnedMeshRenderer::GetMesh() const
{
    return m_Mesh.Dereference();
}

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    m_Mesh = PPtr<Mesh>(mesh);
    UpdateCachedMesh();
}

// Compares the resolved mesh with the cached one. On a difference it marks the buffer, bounds and
// transform stale and moves m_MeshNode to the new mesh's user list; the node has to leave the old
// list first. The blend-shape count and the Animator binding are refreshed even for the same mesh,
// whose channels or bones may have changed in place.
void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.Dereference();
    if (mesh != m_CachedMesh)
    {
        m_MeshChanged = true;
        m_CachedMesh = mesh;
        SetBoundsDirty();
        MarkTransformDirty();
        m_MeshNode.RemoveFromList();
        if (mesh == nullptr)
            m_BlendShapeCount = 0;
        else
            mesh->AddObjectUser(m_MeshNode);
    }
    m_BlendShapeCount = m_CachedMesh ? int(m_CachedMesh->GetBlendShapeData().channels.size()) : 0;
    ClearAnimatorBinding(*this);
}

// Drops only the raw pointer and the count, so Render returns early and blend-shape reads give 0.
// The m_Mesh reference stays as it is, and the next UpdateCachedMesh resolves it again.
void SkinnedMeshRenderer::OnMeshDeleted()
{
    m_CachedMesh = nullptr;
    m_BlendShapeCount = 0;
}

// --- Visibility and scene registration ---

namespace
{
MeshUserList<SkinnedMeshRenderer>& VisibleList()
{
    // Built before any renderer exists; at exit it unlinks whatever is left.
    static MeshUserList<SkinnedMeshRenderer> list;
    return list;
}
}  // namespace

MeshUserList<SkinnedMeshRenderer>& GetVisibleSkinnedRendererList()
{
    return VisibleList();
}

int SkinnedMeshRenderer::GetVisibleRendererCount()
{
    return int(VisibleList().GetCount());
}

// Setting m_NeedsSkinning keeps Render from drawing vertices left over from before the renderer
// was hidden: it skins on the spot if the frame's pass has not done so. The transform is marked
// dirty when the bounds follow bones, which may have moved meanwhile.
void SkinnedMeshRenderer::HandleBecameVisible()
{
    m_VisibleForSkinning = true;
    if (m_UpdateWhenOffscreen || m_RootBone.GetInstanceId() != 0)
        MarkTransformDirty();
    UpdateVisibleListMembership(IsActiveGameObject(*this));
    m_NeedsSkinning = true;
}

void SkinnedMeshRenderer::HandleBecameInvisible()
{
    m_VisibleForSkinning = false;
    UpdateVisibleListMembership(IsActiveGameObject(*this));
}

// Membership needs all three conditions: seen, enabled and active. Testing IsInList on both
// branches makes repeated calls harmless, as a node already linked keeps its place and is not
// linked twice.
void SkinnedMeshRenderer::UpdateVisibleListMembership(bool active)
{
    const bool belongs = m_VisibleForSkinning && GetEnabled() && active;
    if (belongs && !m_VisibleNode.IsInList())
        VisibleList().PushBack(m_VisibleNode);
    else if (!belongs && m_VisibleNode.IsInList())
        m_VisibleNode.RemoveFromList();
}

void SkinnedMeshRenderer::UpdateSceneRegistration()
{
    const bool active = IsActiveGameObject(*this);
    if (GetEnabled() && active && (m_UpdateWhenOffscreen || m_RootBone.GetInstanceId() != 0))
    {
        // The bones move the bounds even while nobody sees the renderer.
        LinkPending();
        MarkTransformDirty();
    }
    UpdateVisibleListMembership(active);
    Renderer::UpdateSceneRegistration();
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool value)
{
    m_UpdateWhenOffscreen = value;
    if (IsActiveGameObject(*this))
        LinkPending();
    else
        UnlinkPending();
    SetBoundsDirty();
}

void SkinnedMeshRenderer::SetBones(const dynamic_array<PPtr<Transform>>& bones)
{
    m_Bones.assign(bones.begin(), bones.end());
    if (!m_Bones.empty())
        ClearAnimatorBinding(*this);
}

Transform* SkinnedMeshRenderer::GetRootBoneOrSelf()
{
    if (Transform* root = m_RootBone)
        return root;
    return GetRenderTransform();
}

int SkinnedMeshRenderer::GetBonesPerVertex() const
{
    // Scripts store any number; one the skinning kernels have no form for
    // skins with all four influences, which drops none.
    if (m_Quality == 1 || m_Quality == 2 || m_Quality == 4)
        return m_Quality;
    if (m_Quality != 0)
        return 4;
    // A stored quality of 0 defers to the current quality level, read on each call so that a
    // change of level takes effect without touching the renderer. Without settings, the defaults
    // of a fresh QualitySetting apply.
    const QualitySettings* settings = GetQualitySettings();
    return settings ? settings->GetCurrent().blendWeights : QualitySetting().blendWeights;
}

// --- Rendering ---

void SkinnedMeshRenderer::Render(int subsetIndex, const ChannelBindings& channels)
{
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return;
    if (!MeshHasBoneWeights(*mesh) && mesh->GetBlendShapeData().channels.empty())
    {
        LogError(kSkinnedMeshNeedsSkinText, GetInstanceId());
        return;
    }
    // The mask holds the channels the bindings read. A cloth adds normals even when the shader
    // does not ask for them.
    uint32_t mask = channels.GetSourceChannelMask();
    if (m_Cloth != nullptr)
        mask |= 1u << kShaderChannelNormal;
    // The vertices from the last skinning are reused only if nothing has marked them stale and the
    // device still holds the buffer's contents. Otherwise they are skinned here, and a failure
    // draws nothing.
    const bool current = !m_NeedsSkinning && !m_MeshChanged && m_VBO != nullptr && !m_VBO->IsVertexBufferLost();
    if (!current && !SkinImmediately(*this, mask))
        return;
    if (m_VBO == nullptr || m_CachedMesh == nullptr)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && GetCustomProperties() != nullptr)
    {
        std::vector<MaterialPropertyRecord> records;
        device->SetMaterialProperties(GetCustomProperties()->MakeDeviceView(records));
    }
    DrawMeshVBOSubMesh(*m_VBO, *m_CachedMesh, channels, subsetIndex);
}

// --- Transform info and bounds ---

void SkinnedMeshRenderer::UpdateTransformInfo()
{
    ComputeTransformInfo();
}

// Works in two steps: first the world matrix and scale kind, then the bounds from one of three
// sources. These are live bone boxes when updating offscreen, a fresh m_AABB when it is dirty, or
// m_AABB as stored. All are placed by the root bone, or by the render transform when there is
// none.
void SkinnedMeshRenderer::ComputeTransformInfo()
{
    TransformInfo& info = m_TransformInfo;
    Transform* root = GetRootBoneOrSelf();
    Vector3f position(0, 0, 0);
    Quaternionf rotation = Quaternionf::Identity();
    int scaleKind = 0;
    if (root != nullptr)
        scaleKind = root->GetPositionAndRotationWithKind(position, rotation);
    Mesh* mesh = m_CachedMesh;
    // Without a mesh the renderer is treated as skinned, so the matrix below gets no scale. The
    // test for blend shapes only needs a mesh, which is why mesh is used unchecked in that branch
    // further down.
    const bool skinnedSpace = mesh == nullptr || MeshHasBoneWeights(*mesh);
    const bool blendShapeOnly = mesh != nullptr && !MeshHasBoneWeights(*mesh);

    Matrix4x4f fullMatrix;
    fullMatrix.SetIdentity();
    if (root != nullptr)
        fullMatrix = root->GetLocalToWorldMatrix();
    // A mesh with blend shapes only has no bones to carry the scale, so a scaled transform keeps
    // its full matrix. If the uniform scale comes back as 2, invScale is 0.5; a scale of 0 gives 1
    // instead of a division by zero.
    if (blendShapeOnly && scaleKind != 0)
    {
        float uniformScale = 1.0f;
        info.worldMatrix = fullMatrix;
        info.transformType = Matrix4x4f::ComputeScaleKind(fullMatrix, uniformScale, kScaleKindTolerance);
        info.invScale = uniformScale != 0.0f ? 1.0f / uniformScale : 1.0f;
    }
    else
    {
        // Scale is left out of the matrix here. Only the odd-negative bit survives the mask,
        // because mirroring reverses the winding of the triangles even when the matrix does not
        // show it.
        info.worldMatrix.SetTR(position, rotation);
        info.transformType = scaleKind & kTransformOddNegativeScale;
        info.invScale = 1.0f;
    }
    // Blending matrices can distort even when each one is a pure rotation. The even mix of no
    // rotation and 90 degrees about z scales x and y by about 0.707 and leaves z at 1, which is
    // non-uniform. One bone per vertex does no blending, so it adds no flag.
    if (GetBonesPerVertex() != 1)
        info.transformType |= kTransformNonUniformScale;

    // The world box is built first from the bones' world matrices, then taken back into
    // position-and-rotation space for the local one. This path returns without touching m_AABB or
    // its dirty flag. If the scratch memory, the matrices or the boxes fail, the stored bounds
    // below are used instead.
    if (skinnedSpace && m_UpdateWhenOffscreen && mesh != nullptr)
    {
        const int boneCount = int(mesh->GetBindPose().size());
        MatrixScratch bones(boneCount);
        MinMaxAABB box;
        if (bones.Get() != nullptr && GetBoneWorldMatrices(*this, bones.Get(), boneCount) &&
            CalculateBoundsFromBoneAABBs(bones.Get(), boneCount, box))
        {
            info.worldAABB = AABB(box);
            InverseTransformAABB(info.worldAABB, position, rotation, info.localAABB);
            return;
        }
    }

    // Derives m_AABB once, from the mesh's own box or from the bones. On failure the box becomes
    // zero but the flag stays set, so the next update tries again.
    if (m_DirtyAABB)
    {
        if (blendShapeOnly)
        {
            m_AABB = mesh->GetLocalAABB();
            m_DirtyAABB = false;
        }
        else
        {
            MinMaxAABB box;
            if (CalculateRootLocalBounds(box))
            {
                m_AABB = AABB(box);
                m_DirtyAABB = false;
            }
            else
                m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        }
    }

    // m_AABB is in the root's space with its scale, while info.localAABB leaves the scale out.
    // Without scale the two are the same and the box is copied. Otherwise inverse(position,
    // rotation) × full matrix leaves just the scale. For a root at x = 10 with scale 2 and no
    // rotation, a box from x = 0 to 1 becomes 10 to 12 in the world and 0 to 2 locally.
    if (scaleKind == 0)
    {
        info.localAABB = m_AABB;
        TransformAABBByPositionRotation(m_AABB, position, rotation, info.worldAABB);
    }
    else
    {
        TransformAABB(m_AABB, fullMatrix, info.worldAABB);
        Matrix4x4f positionRotation;
        positionRotation.SetTR(position, rotation);
        Matrix4x4f inverse;
        if (!InvertMatrix4x4Affine(positionRotation, inverse))
            inverse.SetIdentity();
        Matrix4x4f toLocal;
        MultiplyMatrices4x4(inverse, fullMatrix, toLocal);
        TransformAABB(m_AABB, toLocal, info.localAABB);
    }
}

bool SkinnedMeshRenderer::CalculateBoundsFromBoneAABBs(const Matrix4x4f* matrices, int count, MinMaxAABB& out)
{
    Mesh* mesh = m_CachedMesh;
    // Influence indices must lie in 0 to count - 1, or a vertex would follow a bone that the union
    // leaves out. With count 3, a highest index of 2 passes and 3 fails. On any failure out is
    // left untouched.
    if (mesh == nullptr || count < 0 || mesh->GetMaxBoneIndex() >= count || mesh->GetMinBoneIndex() < 0)
        return false;
    const dynamic_array<MinMaxAABB>& boxes = mesh->GetCachedBonesBounds();
    if (boxes.size() < size_t(count))
        return false;
    MinMaxAABB result;
    for (int i = 0; i < count; ++i)
    {
        const MinMaxAABB& box = boxes[size_t(i)];
        // An empty box has no extent to transform, and including it would spoil the union.
        if (box.IsEmpty())
            continue;
        AABB moved;
        TransformAABB(AABB(box), matrices[i], moved);
        result.Encapsulate(moved.GetMin());
        result.Encapsulate(moved.GetMax());
    }
    out = result;
    return true;
}

bool SkinnedMeshRenderer::CalculateRootLocalBounds(MinMaxAABB& out)
{
    Mesh* mesh = m_CachedMesh;
    Transform* root = GetRootBoneOrSelf();
    if (mesh == nullptr || root == nullptr)
        return false;
    const int boneCount = int(mesh->GetBindPose().size());
    MatrixScratch bones(boneCount);
    if (bones.Get() == nullptr)
        return false;
    // The root's inverse matrix includes its scale, which puts the box in the space of m_AABB.
    // ComputeTransformInfo later applies the full matrix to it, so the scale is undone here and
    // put back there.
    return GetBoneMatricesRelativeTo(*this, root->GetWorldToLocalMatrix(), bones.Get(), boneCount) &&
           CalculateBoundsFromBoneAABBs(bones.Get(), boneCount, out);
}

// Refreshes the transform info only when something is dirty, then clears the flags itself so that
// the same work is not repeated.
AABB SkinnedMeshRenderer::GetLocalAABB()
{
    if (IsTransformDirty() || IsBoundsDirty())
    {
        UpdateTransformInfo();
        ClearDirtyFlags();
    }
    return m_UpdateWhenOffscreen ? m_TransformInfo.localAABB : m_AABB;
}

// Clearing the dirty flag makes the given box stick: otherwise the next transform update would
// replace it with one derived from the bones or the mesh.
void SkinnedMeshRenderer::SetLocalAABB(const AABB& bounds)
{
    m_AABB = bounds;
    m_DirtyAABB = false;
}

// --- Blend-shape weights ---

float SkinnedMeshRenderer::GetBlendShapeWeight(int index) const
{
    // The count and the array can differ, because a mesh change updates the count but leaves the
    // weights alone. With 5 channels and 3 stored weights, index 4 reads as 0.
    const int limit = std::min(m_BlendShapeCount, int(m_BlendShapeWeights.size()));
    return index >= 0 && index < limit ? m_BlendShapeWeights[size_t(index)] : 0.0f;
}

void SkinnedMeshRenderer::SetBlendShapeWeight(int index, float value)
{
    // A negative index is as far out of bounds as one past the count.
    if (index < 0 || index >= m_BlendShapeCount)
    {
        char text[96];
        std::snprintf(text, sizeof(text), kBlendShapeIndexOutOfBoundsFormat, index, int(m_BlendShapeWeights.size()));
        LogError(text);
        return;
    }
    // The array grows on the first write past its end, straight to the full channel count. Writing
    // index 4 with 3 weights stored and 5 channels gives an array of 5.
    if (m_BlendShapeWeights.size() < size_t(index) + 1)
        m_BlendShapeWeights.resize(size_t(m_BlendShapeCount));
    m_BlendShapeWeights[size_t(index)] = value;
}

// --- Baking ---

void SkinnedMeshRenderer::BakeMesh(Mesh& target)
{
    // Baking runs in a fixed order: deform into scratch memory, find the bounds, copy what is
    // needed from the source, and only then change the target. As target and source may be the
    // same mesh, nothing after ResizeVertices may read the source.
    Mesh* sourcePointer = m_CachedMesh;
    if (sourcePointer == nullptr)
        return;
    Mesh& source = *sourcePointer;
    // The result is in the renderer's own space: the root bone is set aside.
    const PPtr<Transform> savedRoot = m_RootBone;
    m_RootBone = PPtr<Transform>();

    SkinJobRecord record;
    InitSkinJobRecord(record);
    if (!PrepareSkinCommon(*this, source.GetAvailableChannels(), kSkinNoVertexBuffer, record, nullptr))
    {
        // The root bone was cleared on the member itself, so each way out from here on has to put
        // it back.
        m_RootBone = savedRoot;
        return;
    }

    // Deformed into a block of its own first: the target may be the source,
    // whose influences the deformation reads.
    const uint32_t vertexCount = source.GetVertexCount();
    const size_t stride = size_t(std::max(record.sourceStride, 0));
    dynamic_array<uint8_t> skinned(kMemTempAlloc);
    skinned.ResizeUninitialized(stride * vertexCount + 16);
    bool deformed = false;
    // The size test detects a failed allocation. For a stride of 40 and 100 vertices it expects
    // 4016 bytes; with anything else the deformation is skipped and the target stays unchanged.
    if (skinned.size() == stride * vertexCount + 16)
    {
        record.destination = skinned.data();
        record.destinationStride = record.sourceStride;
        DeformSkinnedMesh(record);
        deformed = true;
    }
    ReleaseSkinJobBuffers(record);

    // The bounds of the baked vertices, from the bones, before the target
    // (possibly the source) changes.
    MinMaxAABB box;
    bool haveBox = false;
    if (Transform* self = GetRootBoneOrSelf())
    {
        const int boneCount = int(source.GetBindPose().size());
        MatrixScratch bones(boneCount);
        // The matrix without scale puts the box in the same space as the baked vertices. This has
        // to happen while the source still has its influences, since removing them from a shared
        // target would take away the bone boxes.
        haveBox = bones.Get() != nullptr &&
                  GetBoneMatricesRelativeTo(*this, self->GetWorldToLocalMatrixNoScale(), bones.Get(), boneCount) &&
                  CalculateBoundsFromBoneAABBs(bones.Get(), boneCount, box);
    }
    m_RootBone = savedRoot;
    if (!deformed)
        return;

    const VertexStreamLayout layout = source.GetStreamLayout();
    const VertexChannelFormatList formats = source.GetChannelFormats();
    // Everything of the source that the target takes, copied before the
    // target is reshaped.
    dynamic_array<uint8_t> otherStreams(kMemTempAlloc);
    const VertexData& sourceData = source.GetVertexData();
    otherStreams.assign(sourceData.GetDataPtr(), sourceData.GetDataPtr() + sourceData.GetDataSize());
    // The stream descriptions are copied by value because sourceData refers to the mesh itself,
    // whose offsets can change once the target is resized.
    const StreamInfo sourceStreams[kMaxVertexStreams] = {sourceData.GetStream(0), sourceData.GetStream(1),
                                                         sourceData.GetStream(2), sourceData.GetStream(3)};
    dynamic_array<uint8_t> indices(kMemTempAlloc);
    indices.assign(source.GetIndexBuffer().begin(), source.GetIndexBuffer().end());
    dynamic_array<SubMesh> subMeshes(kMemTempAlloc);
    subMeshes.assign(source.GetSubMeshes().begin(), source.GetSubMeshes().end());

    // Waits for work still using the target before its memory is reshaped. The bone weights then
    // go, as the vertices are already deformed and must not follow bones again.
    target.WaitOnCPUFence();
    target.SetBoneWeights(nullptr, 0);
    target.ResizeVertices(vertexCount, m_ChannelMask, layout, formats);
    VertexData& out = target.GetVertexData();
    if (out.GetVertexCount() == vertexCount)
    {
        for (int s = 0; s < kMaxVertexStreams; ++s)
        {
            const StreamInfo& to = out.GetStream(s);
            const StreamInfo& from = sourceStreams[s];
            // A stream is copied as one block, which is valid only when both sides have the same
            // stride. The range tests here and below keep each copy inside its buffer.
            if (to.channelMask == 0 || to.stride != from.stride)
                continue;
            const size_t bytes = size_t(to.stride) * vertexCount;
            if (size_t(to.offset) + bytes > out.GetDataSize())
                continue;
            // Stream 0 holds the deformed positions, normals and tangents, so it comes from the
            // skinned block. The remaining streams are unaffected by skinning and come from the
            // copy of the source.
            if (s == 0)
            {
                if (to.stride == stride)
                    std::memcpy(out.GetDataPtr() + to.offset, skinned.data(), bytes);
            }
            else if (size_t(from.offset) + bytes <= otherStreams.size())
                std::memcpy(out.GetDataPtr() + to.offset, otherStreams.data() + from.offset, bytes);
        }
    }
    target.GetIndexBuffer().assign(indices.begin(), indices.end());
    target.GetSubMeshes().assign(subMeshes.begin(), subMeshes.end());
    target.SetChannelsDirty(m_ChannelMask, true);
    if (haveBox)
        target.SetLocalAABBRaw(AABB(box));
}

// --- Class set-up ---

void InstallSkinningPass();
void RemoveSkinningPass();

// Connects the class to the messages that drive it: visibility changes feed the visible list, and
// mesh changes or deletion keep the cached pointer and the vertex buffer from going stale. The
// renamings let older data be read under the current field names.
void SkinnedMeshRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassId, kOnBecameVisible, &OnBecameVisibleHandler, 0);
    RegisterMessageHandler(kClassId, kOnBecameInvisible, &OnBecameInvisibleHandler, 0);
    RegisterMessageHandler(kClassId, kOnDidModifyMeshDelete, &OnMeshDeleteHandler, 0);
    RegisterMessageHandler(kClassId, kOnDidModifyMesh, &OnMeshHandler, 0);
    RegisterFieldRenaming(kClassName, "m_LodMesh", "m_Mesh");
    // Older data kept this setting under "m_Animation"; no field of the new
    // name exists here, so such data is dropped on reading.
    RegisterFieldRenaming(kClassName, "m_Animation", "m_DisableAnimationWhenOffscreen");
    RegisterSkinningAnimationBindings();
    InstallSkinningPass();
}

void SkinnedMeshRenderer::CleanupClass()
{
    UnregisterSkinningAnimationBindings();
    RemoveSkinningPass();
}

// The body of Transfer is in this file and not in the header, so its versions for the transfer
// types have to be instantiated here for other files to link against.
VORNA_INSTANTIATE_TRANSFER(SkinnedMeshRenderer);
