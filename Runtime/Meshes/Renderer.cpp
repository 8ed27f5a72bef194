#include "Runtime/Meshes/Renderer.h"

#include <algorithm>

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
RendererScene* s_Scene = nullptr;

// The pending list: a sentinel-free doubly linked list, head and tail.
Renderer* s_PendingHead = nullptr;
Renderer* s_PendingTail = nullptr;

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
        if (!std::binary_search(used.begin(), used.end(), entry.name.index))
            continue;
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
    Vector4f instance = values.GetInstanceVectorParam();
    instance.x = fade;
    values.SetInstanceVectorParam(instance);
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
    UnlinkPending();
}

void Renderer::Reset()
{
    Vorna::Component::Reset();
    m_Materials.assign(1, PPtr<Material>());
}

template <class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    // The four one-byte fields fill one word: no alignment between them.
    transfer.Transfer(m_Enabled, "m_Enabled", kMetaHideInEditor);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kMetaLightmapField);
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
    RemoveFromScene();
    UnlinkPending();
}

void Renderer::BecameVisible()
{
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

void Renderer::UpdateTransformInfo()
{
    Transform* transform = GetRenderTransform();
    TransformInfo& info = m_TransformInfo;
    if (m_TransformDirty)
    {
        info.invScale = 1.0f;
        info.transformType = transform ? transform->CalculateTransformMatrix(info.worldMatrix) : 0;
        if (transform == nullptr)
            info.worldMatrix.SetIdentity();
    }
    if (m_BoundsDirty || m_LocalAABBScaled)
        UpdateLocalAABB();
    m_LocalAABBScaled = false;
    TransformAABB(info.localAABB, info.worldMatrix, info.worldAABB);
    if (info.transformType == 0 || transform == nullptr)
        return;
    Matrix4x4f scaleMatrix;
    float uniformScale = 1.0f;
    const int type = transform->CalculateTransformMatrixAndScale(info.worldMatrix, scaleMatrix, uniformScale);
    info.invScale = uniformScale != 0.0f ? 1.0f / uniformScale : 1.0f;
    if ((type & kTransformNonUniformScale) != 0)
    {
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
    SetSceneAllowed(m_SceneAllowed);
}

void Renderer::SetSceneAllowed(bool allowed)
{
    m_SceneAllowed = allowed;
    const bool should = ShouldBeInScene();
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
    if (m_SceneHandle == -1 && s_Scene != nullptr)
        m_SceneHandle = s_Scene->AddRenderer(*this);
    UpdateSceneNode();
}

void Renderer::UpdateSceneNode()
{
    if (m_SceneHandle == -1 || s_Scene == nullptr)
        return;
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
    const bool wasVisible = m_IsVisibleInScene;
    if (s_Scene != nullptr)
        s_Scene->RemoveRenderer(m_SceneHandle);
    m_SceneHandle = -1;
    if (wasVisible)
        BecameInvisible();
}

void Renderer::SetSubsetIndex(int index, uint32_t value)
{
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
    if (index < GetMaterialCount())
        material = m_Materials[size_t(index)];
    Material* instance = Material::GetInstantiatedMaterial(material, *this, quiet);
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
    m_SubsetIndices.clear();
    QueueDataChanged();
    SetBoundsDirty();
}

void Renderer::PrefetchTransformInfoUpdate(int stage) const
{
    if (stage == 0)
    {
        const char* begin = reinterpret_cast<const char*>(this);
        for (size_t offset = 0; offset < sizeof(Renderer); offset += 64)
            __builtin_prefetch(begin + offset, 0, 1);
        __builtin_prefetch(begin + sizeof(Renderer) - 1, 0, 1);
        return;
    }
    if (m_CachedTransform == nullptr)
        return;
    const char* transform = reinterpret_cast<const char*>(m_CachedTransform);
    for (size_t offset = 0; offset < sizeof(Transform); offset += 64)
        __builtin_prefetch(transform + offset, 0, 1);
    __builtin_prefetch(transform + sizeof(Transform) - 1, 0, 1);
    const char* owner = reinterpret_cast<const char*>(m_CachedTransformOwner);
    __builtin_prefetch(owner, 0, 1);
    __builtin_prefetch(owner + 64, 0, 1);
}

void Renderer::SetBoundsDirty()
{
    m_BoundsDirty = true;
    if (m_SceneHandle != -1 && s_Scene != nullptr && !s_Scene->IsNodeDirty(m_SceneHandle))
        s_Scene->MarkNodeDirty(m_SceneHandle);
}

void Renderer::MarkTransformDirty()
{
    m_TransformDirty = true;
    SetBoundsDirty();
}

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
        if (m_CachedTransform != nullptr && owner.IsResolved() && owner.GetSlot() == m_CachedTransformOwner &&
            removals == m_CachedTransformRemovals &&
            reinterpret_cast<Vorna::GameObject*>(owner.GetSlot())->GetComponentListVersion() ==
                m_CachedTransformVersion)
            return m_CachedTransform;
        Vorna::GameObject* gameObject = GetGameObject();
        Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
        m_CachedTransform = transform;
        if (transform != nullptr)
        {
            m_CachedTransformOwner = reinterpret_cast<uintptr_t>(gameObject);
            m_CachedTransformVersion = gameObject->GetComponentListVersion();
            m_CachedTransformRemovals = removals;
        }
        return transform;
    }
    if (Transform* root = m_StaticBatchRoot)
        return root;
    return GetHiddenStaticBatchRoot();
}

RendererPropertyBlock& Renderer::GetOrCreateCustomProperties()
{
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
    Renderer* prev = m_PendingPrev == this ? nullptr : m_PendingPrev;
    Renderer* next = m_PendingNext;
    if (prev != nullptr)
        prev->m_PendingNext = next;
    else
        s_PendingHead = next;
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
    s_HiddenStaticBatchRoot = PPtr<Transform>();
}

VORNA_INSTANTIATE_TRANSFER(Renderer);

// --- Level loading ---

bool GetRendererLightmapIndex(Object& object, int& outIndex)
{
    if (!IsDerivedFrom(object.GetClassIdVirtual(), Renderer::kClassId))
        return false;
    outIndex = static_cast<Renderer&>(object).GetLightmapIndex();
    return true;
}

void SetRendererLightmapIndex(Object& object, int index)
{
    if (IsDerivedFrom(object.GetClassIdVirtual(), Renderer::kClassId))
        static_cast<Renderer&>(object).SetLightmapIndex(index);
}
