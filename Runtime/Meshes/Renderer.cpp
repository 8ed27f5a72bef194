/*
 * Keeps each renderer's entry in the scene in step with its game object, transform, materials and
 * lightmap data. Switching a renderer on only puts it on a static pending list;
 * UpdatePendingSceneRegistrations later empties that list, adds the renderer to the scene and
 * fills its node, while switching it off removes the node at once. Changes of pose or shape set
 * dirty flags and mark the node, and the world box is recomputed when it is next asked for. The
 * scene pointer and the list are plain globals without a lock, and m_SceneHandle is -1 while there
 * is no node. The scene has to be set before the pending list is worked through, since a renderer
 * taken off it without a scene gets no node.
 */
#include "Runtime/Meshes/Renderer.h"

#include <algorithm>
#include <cstddef>
#include <emmintrin.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Utilities/Hash.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/RendererMessages.h"
#include "Runtime/Meshes/RendererScene.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

// The order x, y, z, w is the stored layout, and 16 is its size in bytes, four floats of 4 each.
// Both have to change together.
template <>
struct SerializeTraits<Vector4f> : SerializeValueStructTraitsBase<Vector4f, 16>
{
    static const char* TypeName() { return "Vector4f"; }
    template <class TransferFunction>
    static void Transfer(Vector4f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
        transfer.Transfer(v.w, "w");
    }
};

namespace
{
// Held without ownership and null until SetRendererScene is called, so each use below tests it
// first.
RendererScene* s_Scene = nullptr;

// The pending list: a sentinel-free doubly linked list, head and tail.
Renderer* s_PendingHead = nullptr;
Renderer* s_PendingTail = nullptr;

// Shared by the renderers that have subset indices but no batch root of their own; filled on the
// first request by GetHiddenStaticBatchRoot.
PPtr<Transform> s_HiddenStaticBatchRoot;

constexpr int kHiddenObjectFlags = 13;
constexpr uint32_t kMetaLightmapField = 0x800001;
}  // namespace

void SetRendererScene(RendererScene* scene)
{
    s_Scene = scene;
}

RendererScene* GetRendererScene()
{
    return s_Scene;
}

// --- BaseRenderer ---

BaseRenderer::BaseRenderer(RendererType type) : m_RendererType(uint8_t(type))
{
    m_TransformInfo.worldMatrix.SetIdentity();
    NoteLightmapIndexChange();  // it may take the place of one that is gone
}

BaseRenderer::~BaseRenderer() = default;

// Recomputes the box only when a flag is set. The flags are cleared after UpdateTransformInfo
// because it reads them to decide what to rebuild.
const AABB& BaseRenderer::GetWorldAABB()
{
    if (m_TransformDirty || m_BoundsDirty)
    {
        UpdateTransformInfo();
        ClearDirtyFlags();
    }
    return m_TransformInfo.worldAABB;
}

void BaseRenderer::SetLightmapIndex(int index)
{
    NoteLightmapIndexChange();
    // The index is kept in one byte: 0 to 255 are stored as they are and -1 becomes
    // kNoLightmapIndex. A value such as 256 would wrap to 0 in the cast, so it is stored as no
    // lightmap and logged instead.
    if (index == -1)
        m_LightmapIndex = kNoLightmapIndex;
    else if (index >= 0 && index <= 255)
        m_LightmapIndex = uint8_t(index);
    else
    {
        m_LightmapIndex = kNoLightmapIndex;
        LogError(kRendererLightmapIndexTooLarge);
    }
    if (m_SceneHandle != -1 && s_Scene != nullptr)
        s_Scene->RefreshNodeQueueData(m_SceneHandle);
}

// Hashes the raw bytes of the float pool and stores the result, with 0 standing for no block.
// Nothing here calls it when the block changes, so it has to be called again after the values are
// edited.
uint32_t BaseRenderer::UpdateCustomPropertiesHash()
{
    if (m_CustomProperties == nullptr)
        m_CustomPropertiesHash = 0;
    else
    {
        const std::vector<float>& values = m_CustomProperties->GetFloatPool();
        m_CustomPropertiesHash = MurmurHash2(values.data(), values.size() * sizeof(float), kCustomPropertiesHashSeed);
    }
    return m_CustomPropertiesHash;
}

void BaseRenderer::ApplyCustomProperties(Material& material, const Pennaform::ParsedShader& shader,
                                         int subShaderIndex) const
{
    if (m_CustomProperties == nullptr || m_CustomProperties->IsEmpty())
        return;
    if (subShaderIndex < 0 || subShaderIndex >= shader.GetSubShaderCount())
        return;
    const std::vector<int32_t>& used = shader.GetSubShader(subShaderIndex).GetUsedPropertyList();
    if (used.empty())
        return;
    const std::vector<float>& pool = m_CustomProperties->GetFloatPool();
    for (const RendererPropertyBlock::Entry& entry : m_CustomProperties->GetEntries())
    {
        // The binary search needs the shader's list in ascending order. A property the subshader
        // does not use is skipped and leaves the material as it was.
        if (!std::binary_search(used.begin(), used.end(), entry.name.index))
            continue;
        // The offset counts floats in the shared pool, not bytes. Only 1x1, 1x4 and 4x4 entries
        // are applied; another shape falls through all three tests without effect.
        const float* values = pool.data() + entry.offset;
        if (entry.rows == 1 && entry.columns == 1)
            material.SetFloat(entry.name, values[0]);
        else if (entry.rows == 1 && entry.columns == 4)
            material.SetVector(entry.name, Vector4f(values[0], values[1], values[2], values[3]));
        else if (entry.rows == 4 && entry.columns == 4)
            material.SetMatrix(entry.name, values);
    }
}

void SetLODFadeAndInverseScale(GfxDevice& device, float fade, float inverseScale)
{
    device.SetInverseScale(inverseScale);
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    // The vector is read, changed and written back so that y, z and w keep what others put there.
    Vector4f instance = values.GetInstanceVectorParam();
    instance.x = fade;
    values.SetInstanceVectorParam(instance);
    // The comparison is exact, so a caller turns fading off by passing kLODFadeOff itself. The
    // keyword is global and holds for later draws until the next call.
    if (fade == kLODFadeOff)
        DisableGlobalShaderKeyword("ENABLE_LOD_FADE");
    else
        EnableGlobalShaderKeyword("ENABLE_LOD_FADE");
}

// --- Renderer ---

Renderer::Renderer(int memoryLabel, RendererType type) : Vorna::Component(memoryLabel), BaseRenderer(type) {}

Renderer::~Renderer()
{
    // Deactivate removed it from the scene; a renderer destroyed without
    // that leaves no node pointing at freed memory (and says nothing).
    if (m_SceneHandle != -1 && s_Scene != nullptr)
        s_Scene->RemoveRenderer(m_SceneHandle);
    m_SceneHandle = -1;
    m_CustomProperties.reset();
    if (m_LODGroup != nullptr && s_Scene != nullptr)
        s_Scene->RemoveFromLODGroup(*m_LODGroup, *this);
    // The list holds raw pointers. A renderer left on it after destruction would be followed by
    // the next UpdatePendingSceneRegistrations.
    UnlinkPending();
}

void Renderer::Reset()
{
    Vorna::Component::Reset();
    // A fresh renderer has one empty material slot, not an empty list.
    m_Materials.assign(1, PPtr<Material>());
}

// Reading, writing, remapping and the type tree all run through this one function, so the order of
// the calls and the alignments are the stored format. Moving a line changes how existing data are
// read.
template <class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    // The four one-byte fields fill one word: no alignment between them.
    transfer.Transfer(m_Enabled, "m_Enabled", kMetaHideInEditor);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kMetaLightmapField);
    // The transfer fills the field directly and goes round SetLightmapIndex, so the change is
    // noted here.
    NoteLightmapIndexChange();
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", kMetaLightmapField | kMetaVectorOnOneLine);
    transfer.Transfer(m_Materials, "m_Materials");
    transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", kMetaHideInEditor);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kMetaHideInEditor);
    transfer.Transfer(m_UseLightProbes, "m_UseLightProbes");
    transfer.Align();
    transfer.Transfer(m_LightProbeAnchor, "m_LightProbeAnchor");
    transfer.Align();
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", kMetaHideInEditor);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", kMetaHideInEditor);
}

void Renderer::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Renderer::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Renderer::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Renderer::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// Loading writes the fields without their setters, and this brings the derived state up to date.
// An active object's renderer is linked even when it is disabled or already in the scene:
// UpdateSceneRegistration decides whether it belongs there and refreshes or removes its node.
void Renderer::FinishLoad(int mode)
{
    Vorna::Component::FinishLoad(mode);
    if ((mode & 1) == 0)
        SetSceneAllowed(m_SceneAllowed);
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr && gameObject->IsActive())
        LinkPending();
    else
        UnlinkPending();
    // Layer in the low 16 bits, order in the high 16. The casts to uint16_t stop a negative layer
    // from spreading its sign over the order: layer -1 with order 2 gives 0x0002FFFF.
    m_SortingKey = uint32_t(uint16_t(m_SortingLayer)) | (uint32_t(uint16_t(m_SortingOrder)) << 16);
    QueueDataChanged();
}

void Renderer::QueueDataChanged()
{
    if (m_SceneHandle != -1 && s_Scene != nullptr)
        s_Scene->RefreshNodeQueueData(m_SceneHandle);
}

void Renderer::CheckConsistency()
{
    Vorna::Component::CheckConsistency();
    SyncSubsetIndices();
}

void Renderer::SupportedMessagesDidChange(uint32_t mask)
{
    if (m_SceneHandle != -1 && s_Scene != nullptr)
        s_Scene->SetNodeNeedsWillRenderObject(m_SceneHandle, uint8_t(mask & kSupportsWillRenderObject));
}

void Renderer::Deactivate(int mode)
{
    Vorna::Component::Deactivate(mode);
    // Leaving the scene may call BecameInvisible, whose listeners can run code that links the
    // renderer again. Unlinking afterwards undoes that too.
    RemoveFromScene();
    UnlinkPending();
}

void Renderer::BecameVisible()
{
    // Set before the event and the message, so that a listener asking for the flag gets the new
    // state. BecameInvisible keeps to the same rule.
    m_IsVisibleInScene = true;
    InvokeEvent(*this, kRendererEventBecameVisible);
    MessageData data;
    SendMessageToComponentGameObject(*this, kOnBecameVisible, data);
}

void Renderer::BecameInvisible()
{
    m_IsVisibleInScene = false;
    MessageData data;
    SendMessageToComponentGameObject(*this, kOnBecameInvisible, data);
    InvokeEvent(*this, kRendererEventBecameInvisible);
}

int Renderer::GetLayer() const
{
    const Vorna::GameObject* gameObject = GetGameObject();
    return gameObject ? int(gameObject->GetLayer()) : 0;
}

namespace
{
/// TransformAABB of the local box under the world matrix (the same products
/// and sums, lane by lane), stored with the scale and type after it as whole
/// 16-byte blocks: the scene copies the information block by block right
/// after, and a block read over several smaller stores still on their way
/// waits for them to drain.
void WriteWorldBoxAndScale(TransformInfo& info, float invScale, int transformType)
{
    // The writes below use fixed float positions counted from worldAABB. A moved or added field
    // has to stop the build here, or they would overwrite its neighbours.
    static_assert(offsetof(TransformInfo, worldAABB) == 64 && offsetof(TransformInfo, localAABB) == 88 &&
                  offsetof(TransformInfo, invScale) == 112 && offsetof(TransformInfo, transformType) == 116 &&
                  sizeof(TransformInfo) == 128);
    const float* m = info.worldMatrix.m_Data;
    // These are aligned loads: the matrix has to start on a 16-byte boundary. Each register holds
    // one column, c3 being the translation.
    const __m128 c0 = _mm_load_ps(m + 0);
    const __m128 c1 = _mm_load_ps(m + 4);
    const __m128 c2 = _mm_load_ps(m + 8);
    const __m128 c3 = _mm_load_ps(m + 12);
    const Vector3f center = info.localAABB.m_Center;
    const Vector3f extent = info.localAABB.m_Extent;
    const __m128 worldCenter =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(center.x)), _mm_mul_ps(c1, _mm_set1_ps(center.y))),
                              _mm_mul_ps(c2, _mm_set1_ps(center.z))),
                   c3);
    // Clears the sign bit of each lane, which gives the absolute value. Under a quarter turn about
    // z the columns are (0, 1, 0) and (-1, 0, 0), and an extent of (2, 1, 0) becomes (1, 2, 0);
    // with the signs kept, x would come out as -1.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 worldExtent =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(c0, magnitude), _mm_set1_ps(extent.x)),
                              _mm_mul_ps(_mm_and_ps(c1, magnitude), _mm_set1_ps(extent.y))),
                   _mm_mul_ps(_mm_and_ps(c2, magnitude), _mm_set1_ps(extent.z)));
    float* tail = reinterpret_cast<float*>(reinterpret_cast<char*>(&info) + offsetof(TransformInfo, worldAABB));
    // center x y z, extent x | extent y z, local center x y | (local box, as
    // it is) | scale, type, padding as it is.
    const __m128 centerZExtentX = _mm_shuffle_ps(worldCenter, worldExtent, _MM_SHUFFLE(0, 0, 2, 2));
    _mm_storeu_ps(tail + 0, _mm_shuffle_ps(worldCenter, centerZExtentX, _MM_SHUFFLE(2, 0, 1, 0)));
    // The second block covers the last two floats of the world extent and the first two of the
    // local box. Those two are read first and written back unchanged.
    const __m128 localCenterXY = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(tail + 6)));
    _mm_storeu_ps(tail + 4, _mm_shuffle_ps(worldExtent, localCenterXY, _MM_SHUFFLE(1, 0, 2, 1)));
    const __m128 padding = _mm_loadu_ps(tail + 12);
    // The type is moved as integer bits, not converted to a float, because the field is read back
    // as an int.
    const __m128 scaleAndType = _mm_unpacklo_ps(_mm_set_ss(invScale), _mm_castsi128_ps(_mm_cvtsi32_si128(transformType)));
    _mm_storeu_ps(tail + 12, _mm_shuffle_ps(scaleAndType, padding, _MM_SHUFFLE(3, 2, 1, 0)));
}
}  // namespace

// Rebuilds the matrix, the boxes and the scale according to the dirty flags, which it leaves set:
// the caller clears them. The world box is written before the matrix is split into matrix and
// scale, and the local box takes up a non-uniform scale only after that.
void Renderer::UpdateTransformInfo()
{
    Transform* transform = GetRenderTransform();
    TransformInfo& info = m_TransformInfo;
    float invScale = info.invScale;
    int transformType = info.transformType;
    if (m_TransformDirty)
    {
        invScale = 1.0f;
        transformType = transform ? transform->CalculateTransformMatrix(info.worldMatrix) : 0;
        if (transform == nullptr)
            info.worldMatrix.SetIdentity();
    }
    // A local box scaled by an earlier update has to be made again even if only the transform
    // changed. With a scale of 2, a half-width of 1 was left as 2, and the full matrix would then
    // turn it into 4 in the world box.
    if (m_BoundsDirty || m_LocalAABBScaled)
    {
        // The local box is made with the information as it stands.
        info.invScale = invScale;
        info.transformType = transformType;
        UpdateLocalAABB();
        // UpdateLocalAABB is free to change both values in the information, so they are read back
        // before being written with the world box.
        invScale = info.invScale;
        transformType = info.transformType;
    }
    m_LocalAABBScaled = false;
    WriteWorldBoxAndScale(info, invScale, transformType);
    // A type of 0 has no scale to take out, and without a transform the matrix is as set above, so
    // the work ends here.
    if (transformType == 0 || transform == nullptr)
        return;
    Matrix4x4f scaleMatrix;
    float uniformScale = 1.0f;
    const int type = transform->CalculateTransformMatrixAndScale(info.worldMatrix, scaleMatrix, uniformScale);
    // A uniform scale of 4 gives 0.25; a scale of 0 gives 1 in place of a division by zero.
    info.invScale = uniformScale != 0.0f ? 1.0f / uniformScale : 1.0f;
    if ((type & kTransformNonUniformScale) != 0)
    {
        // The local box is made anew here, now that the matrix and inverse scale have changed, and
        // then takes the scale itself. The flag tells the next update that this box is no longer
        // the plain one.
        UpdateLocalAABB();
        AABB scaled;
        TransformAABB(info.localAABB, scaleMatrix, scaled);
        info.localAABB = scaled;
        m_LocalAABBScaled = true;
    }
}

bool Renderer::ShouldBeInScene()
{
    if (!m_Enabled || !m_SceneAllowed)
        return false;
    Vorna::GameObject* gameObject = GetGameObject();
    return gameObject != nullptr && IsGameObjectActive(*gameObject);
}

void Renderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    // Passing the value it already has makes SetSceneAllowed compare the new enabled state with
    // the scene.
    SetSceneAllowed(m_SceneAllowed);
}

void Renderer::SetSceneAllowed(bool allowed)
{
    m_SceneAllowed = allowed;
    const bool should = ShouldBeInScene();
    // A pending renderer still has the handle -1, so switching it off before the update returns
    // here and leaves it on the list. That does no harm to the result, because
    // UpdateSceneRegistration asks ShouldBeInScene again.
    if (should == (m_SceneHandle != -1))
        return;
    if (should)
        LinkPending();
    else
    {
        RemoveFromScene();
        UnlinkPending();
        InvokeEvent(*this, kRendererEventBecameInvisible);
    }
}

void Renderer::UpdateSceneRegistration()
{
    if (!ShouldBeInScene())
    {
        RemoveFromScene();
        return;
    }
    // An existing handle is kept, so a renderer that was linked again while in the scene gets its
    // node refreshed and not a second one.
    if (m_SceneHandle == -1 && s_Scene != nullptr)
        m_SceneHandle = s_Scene->AddRenderer(*this);
    UpdateSceneNode();
}

void Renderer::UpdateSceneNode()
{
    if (m_SceneHandle == -1 || s_Scene == nullptr)
        return;
    // GetWorldAABB may recompute the box and clear the renderer's own flags. The node's flag is
    // cleared next, so that a later change can mark it again.
    s_Scene->SetNodeBounds(m_SceneHandle, GetWorldAABB());
    s_Scene->ClearNodeDirty(m_SceneHandle);
    Vorna::GameObject* gameObject = GetGameObject();
    const uint32_t messages = gameObject ? gameObject->GetSupportedMessages() : 0;
    s_Scene->SetNodeNeedsWillRenderObject(m_SceneHandle, uint8_t(messages & kSupportsWillRenderObject));
    s_Scene->SetNodeLayer(m_SceneHandle, GetLayer());
    UpdateSceneNodeLOD();
}

void Renderer::UpdateSceneNodeLOD()
{
    if (m_SceneHandle == -1 || s_Scene == nullptr)
        return;
    // Index 0 and mask 0 are what the node gets when the renderer is in no LOD group.
    int index = 0;
    uint32_t mask = 0;
    if (m_LODGroup != nullptr)
        s_Scene->GetLODGroupIndexAndMask(*m_LODGroup, *this, index, mask);
    s_Scene->SetNodeLOD(m_SceneHandle, index, mask);
}

void Renderer::UpdateLayerInScene()
{
    if (m_SceneHandle != -1 && s_Scene != nullptr)
        s_Scene->SetNodeLayer(m_SceneHandle, GetLayer());
}

void Renderer::RemoveFromScene()
{
    if (m_SceneHandle == -1)
        return;
    // The visible flag is read before the scene drops the node, and the handle is reset before
    // BecameInvisible. A listener that calls back into this renderer then finds it out of the
    // scene, and a nested removal returns at once.
    const bool wasVisible = m_IsVisibleInScene;
    if (s_Scene != nullptr)
        s_Scene->RemoveRenderer(m_SceneHandle);
    m_SceneHandle = -1;
    if (wasVisible)
        BecameInvisible();
}

void Renderer::SetSubsetIndex(int index, uint32_t value)
{
    // The first call makes a list in which each material draws the subset of its own number: with
    // three materials, setting index 1 to 5 gives 0, 5, 2. A list that is not empty also makes
    // GetRenderTransform use the static batch root.
    if (m_SubsetIndices.empty())
    {
        m_SubsetIndices.resize(m_Materials.size());
        for (size_t i = 0; i < m_SubsetIndices.size(); ++i)
            m_SubsetIndices[i] = uint32_t(i);
    }
    if (index >= 0 && size_t(index) < m_SubsetIndices.size())
        m_SubsetIndices[size_t(index)] = value;
    QueueDataChanged();
    SetBoundsDirty();
}

void Renderer::SetMaterialCount(int count)
{
    count = std::max(count, 0);
    if (size_t(count) == m_Materials.size())
        return;
    // Added slots are empty references. The subset list follows in the next call, so that both
    // lists keep the same length when there is one.
    m_Materials.resize(size_t(count));
    SyncSubsetIndices();
    QueueDataChanged();
    SetBoundsDirty();
}

void Renderer::SetMaterialPPtr(int index, PPtr<Material> material)
{
    if (index >= 0 && size_t(index) < m_Materials.size())
    {
        m_Materials[size_t(index)] = material;
        QueueDataChanged();
    }
}

Material* Renderer::GetMaterialInstance(int index, bool quiet)
{
    if (index < 0)
        return nullptr;
    Material* material = nullptr;
    // An index past the end is allowed and asks for an instance of no material. With one material
    // and index 3, a returned instance grows the list to four slots.
    if (index < GetMaterialCount())
        material = m_Materials[size_t(index)];
    Material* instance = Material::GetInstantiatedMaterial(material, *this, quiet);
    // The list is written only when a different material came back, so a material that is already
    // this renderer's instance costs no queue refresh.
    if (instance != material)
    {
        SetMaterialCount(std::max(GetMaterialCount(), index + 1));
        m_Materials[size_t(index)] = PPtr<Material>(instance);
        QueueDataChanged();
    }
    return instance;
}

void Renderer::SyncSubsetIndices()
{
    // An empty list means no subsets were chosen and has to stay empty. Otherwise added entries
    // get their own position: 4, 7 grown to four materials becomes 4, 7, 2, 3.
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
        return;
    const size_t oldSize = m_SubsetIndices.size();
    m_SubsetIndices.resize(m_Materials.size());
    for (size_t i = oldSize; i < m_SubsetIndices.size(); ++i)
        m_SubsetIndices[i] = uint32_t(i);
    QueueDataChanged();
    SetBoundsDirty();
}

void Renderer::ClearSubsetIndices()
{
    // With the list empty, GetRenderTransform goes back to the game object's own transform.
    m_SubsetIndices.clear();
    QueueDataChanged();
    SetBoundsDirty();
}

namespace
{
/// Every line of [begin, end), for reading, to the outer cache levels.
void PrefetchSpan(const void* begin, const void* end)
{
    // The last byte inside the span decides where to stop, so a span ending on a line boundary
    // does not fetch the line after it. Bytes 70 to 199 give the lines at 64, 128 and 192.
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) - 1;
    for (uintptr_t line = reinterpret_cast<uintptr_t>(begin) & ~uintptr_t(63); line <= last; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 1);
}
}  // namespace

void Renderer::PrefetchTransformInfoUpdate(int stage) const
{
    // Stage 0 has to come some time before the other stage, which reads m_CachedTransform itself
    // and would otherwise wait for the memory that stage 0 fetches.
    if (stage == 0)
    {
        // The game object link, the dirty flags and the transform
        // information; then the subset list and the cached transform. The
        // pending links, the materials and the subclass's fields wait for a
        // change of the bounds.
        PrefetchSpan(&const_cast<Renderer*>(this)->GetGameObjectReference(), &m_TransformInfo + 1);
        PrefetchSpan(&m_SubsetIndices, this + 1);
        return;
    }
    if (m_CachedTransform == nullptr)
        return;
    // Up to the scale, which ends the pose; the notice links and receiver
    // after it are not read. The header is: a child's matrix checks the
    // class of its father.
    PrefetchSpan(m_CachedTransform, &m_CachedTransform->GetLocalScale() + 1);
}

void Renderer::SetBoundsDirty()
{
    // Set even outside the scene, where GetWorldAABB is what acts on it. A node that is already
    // dirty is not marked twice.
    m_BoundsDirty = true;
    if (m_SceneHandle != -1 && s_Scene != nullptr && !s_Scene->IsNodeDirty(m_SceneHandle))
        s_Scene->MarkNodeDirty(m_SceneHandle);
}

void Renderer::MarkTransformDirty()
{
    m_TransformDirty = true;
    SetBoundsDirty();
}

// Unlike MarkTransformDirty this leaves m_BoundsDirty alone, so the local box is kept unless a
// scale was worked into it. It suits a move that does not alter the local shape.
void Renderer::MarkTransformMoved()
{
    m_TransformDirty = true;
    if (m_SceneHandle != -1 && s_Scene != nullptr && !s_Scene->IsNodeDirty(m_SceneHandle))
        s_Scene->MarkNodeDirty(m_SceneHandle);
}

Transform* Renderer::GetRenderTransform()
{
    if (m_SubsetIndices.empty())
    {
        // Refreshing the renderers of a frame looks the transform up once
        // per renderer; the component list is not read again while the
        // answer holds.
        TaggedReference& owner = GetGameObjectReference();
        const uint64_t removals = GetObjectRegistryRemovalCount();
        const uint64_t listChanges = Vorna::GameObject::GetComponentListChangeCount();
        // The removal count has to match before either cached pointer is followed: after a
        // removal, the game object or transform may be gone and its address reused.
        if (m_CachedTransform != nullptr && owner.IsResolved() && owner.GetSlot() == m_CachedTransformOwner &&
            removals == m_CachedTransformRemovals)
        {
            if (listChanges == m_CachedTransformListChanges)
                return m_CachedTransform;
            // Some component list has changed since the last look, perhaps another object's. If
            // this object's own version is the same, the answer still holds, and storing the new
            // count lets the next call leave at the first test.
            if (reinterpret_cast<Vorna::GameObject*>(owner.GetSlot())->GetComponentListVersion() ==
                m_CachedTransformVersion)
            {
                m_CachedTransformListChanges = listChanges;
                return m_CachedTransform;
            }
        }
        Vorna::GameObject* gameObject = GetGameObject();
        Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
        // A missing transform is stored as null, which fails the test above, so the look-up is
        // repeated until there is one.
        m_CachedTransform = transform;
        if (transform != nullptr)
        {
            m_CachedTransformOwner = reinterpret_cast<uintptr_t>(gameObject);
            m_CachedTransformVersion = gameObject->GetComponentListVersion();
            m_CachedTransformRemovals = removals;
            // Read before the look-up: a list it changes moves the count
            // past this, and the version decides again.
            m_CachedTransformListChanges = listChanges;
        }
        return transform;
    }
    // Batched geometry follows the batch root and not the renderer's own object; the shared hidden
    // root stands in when none is set.
    if (Transform* root = m_StaticBatchRoot)
        return root;
    return GetHiddenStaticBatchRoot();
}

RendererPropertyBlock& Renderer::GetOrCreateCustomProperties()
{
    // Making the block does not touch m_CustomPropertiesHash. After filling it,
    // UpdateCustomPropertiesHash has to be called.
    if (m_CustomProperties == nullptr)
        m_CustomProperties = std::make_unique<RendererPropertyBlock>();
    return *m_CustomProperties;
}

void Renderer::GetLightProbePosition(Vector3f& out, const Vector3f& point)
{
    if (Transform* anchor = m_LightProbeAnchor)
        out = anchor->GetPosition();
    else
        out = point;
}

// --- The pending list ---

void Renderer::LinkPending()
{
    // Linking twice would cut the list at this renderer, so a second call does nothing and the
    // renderer keeps its place.
    if (IsInPendingList() || s_PendingHead == this)
        return;
    m_PendingPrev = s_PendingTail;
    m_PendingNext = nullptr;
    if (s_PendingTail != nullptr)
        s_PendingTail->m_PendingNext = this;
    else
        s_PendingHead = this;
    s_PendingTail = this;
    // The head has no predecessor; mark it linked with itself.
    if (m_PendingPrev == nullptr)
        m_PendingPrev = this;
}

void Renderer::UnlinkPending()
{
    if (!IsInPendingList())
        return;
    // A head points to itself, which is turned back into "no predecessor" before the links are
    // joined.
    Renderer* prev = m_PendingPrev == this ? nullptr : m_PendingPrev;
    Renderer* next = m_PendingNext;
    if (prev != nullptr)
        prev->m_PendingNext = next;
    else
        s_PendingHead = next;
    // When the head leaves, its successor becomes the head and has to point to itself, or it would
    // count as unlinked: taking A from A, B leaves B with itself as predecessor.
    if (next != nullptr)
        next->m_PendingPrev = prev != nullptr ? prev : next;
    else
        s_PendingTail = prev;
    m_PendingPrev = m_PendingNext = nullptr;
}

void Renderer::UpdatePendingSceneRegistrations()
{
    // Only those pending when the call began: a renderer that links itself
    // again from its update (a skinned renderer whose bones move its
    // bounds) waits for the next call.
    for (int left = GetPendingCount(); left > 0 && s_PendingHead != nullptr; --left)
    {
        Renderer* renderer = s_PendingHead;
        // Unlinked before the update, so that linking again appends it at the tail. With A, B
        // pending and A linking again, the loop handles A and B and leaves A for the next call.
        renderer->UnlinkPending();
        renderer->UpdateSceneRegistration();
    }
}

int Renderer::GetPendingCount()
{
    int count = 0;
    for (Renderer* r = s_PendingHead; r != nullptr; r = r->m_PendingNext)
        ++count;
    return count;
}

// --- Class set-up ---

Transform* Renderer::GetHiddenStaticBatchRoot()
{
    if (Transform* root = s_HiddenStaticBatchRoot)
        return root;
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("");
    auto* transform = static_cast<Transform*>(
        CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    // Null reaches GetRenderTransform's caller, and UpdateTransformInfo then works with an
    // identity matrix.
    if (gameObject == nullptr || transform == nullptr)
        return nullptr;
    transform->Reset();
    transform->FinishLoad(kFinishLoadMadeAtRunTime);
    gameObject->AttachComponent(*transform);
    gameObject->SetHideFlags(kHiddenObjectFlags);
    s_HiddenStaticBatchRoot = PPtr<Transform>(transform);
    return transform;
}

namespace
{
void OnTransformChangedHandler(Object& receiver, int, MessageData&)
{
    // The handlers are registered under the Renderer class id, which is what makes this cast
    // valid.
    static_cast<Renderer&>(receiver).MarkTransformDirty();
}

void OnLayersChangedHandler(Object& receiver, int, MessageData&)
{
    static_cast<Renderer&>(receiver).UpdateLayerInScene();
}
}  // namespace

void Renderer::InitializeClass()
{
    RegisterMessageHandler(kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
    RegisterMessageHandler(kClassId, kOnLayersChanged, &OnLayersChangedHandler, 0);
    // The hidden static-batch root is made by the first renderer that asks
    // for it: class initialisation may run before objects can be made.
}

void Renderer::CleanupClass()
{
    // Drops the reference only; the game object and transform are not destroyed here.
    s_HiddenStaticBatchRoot = PPtr<Transform>();
}

VORNA_INSTANTIATE_TRANSFER(Renderer);

// --- Level loading ---

bool GetRendererLightmapIndex(Object& object, int& outIndex)
{
    // The class test comes before the cast because the object may be of another class. In that
    // case outIndex is left as it was.
    if (!IsDerivedFrom(object.GetClassIdVirtual(), Renderer::kClassId))
        return false;
    outIndex = static_cast<Renderer&>(object).GetLightmapIndex();
    return true;
}

void SetRendererLightmapIndex(Object& object, int index)
{
    // Other objects are passed over without a message. Going through SetLightmapIndex applies the
    // range check and refreshes the scene node.
    if (IsDerivedFrom(object.GetClassIdVirtual(), Renderer::kClassId))
        static_cast<Renderer&>(object).SetLightmapIndex(index);
}
