/*
 * Creates, queues and destroys short-lived renderers whose memory comes from a pool.
 * AddMeshIntermediateRenderer picks the camera's or the scene's list, builds a renderer in a pool
 * block, initialises it and hands it to the list, which owns it from then on. Clearing a list
 * calls Destroy on its renderers, which unlinks them from their mesh and returns their blocks. The
 * pool therefore has to outlive the renderers made from it.
 */
#include "Runtime/Camera/IntermediateRenderer.h"

#include <new>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"

namespace
{
constexpr size_t kPoolBubbleSize = 65536;
/// The sprite variant is not built here; its pool only keeps the pair.
constexpr size_t kSpriteIntermediateRendererSize = sizeof(MeshIntermediateRenderer) + 16;

MemoryPool* s_MeshPool = nullptr;
MemoryPool* s_SpritePool = nullptr;

int s_StartupRegistration =
    RegisterStartupShutdownPair(0, &CreateIntermediateRendererPools, &DestroyIntermediateRendererPools, 0);
}  // namespace

// Each pool is checked by itself, so a second call, or a start-up call after a pool was made on
// first use, keeps the existing one.
void CreateIntermediateRendererPools()
{
    if (s_MeshPool == nullptr)
        s_MeshPool = new MemoryPool(true, "MeshIntermediateRenderer", sizeof(MeshIntermediateRenderer),
                                    kPoolBubbleSize, kMemPoolAlloc);
    if (s_SpritePool == nullptr)
        s_SpritePool = new MemoryPool(true, "SpriteIntermediateRenderer", kSpriteIntermediateRendererSize,
                                      kPoolBubbleSize, kMemPoolAlloc);
}

void DestroyIntermediateRendererPools()
{
    // Renderers still queued go first: their blocks die with the pool.
    ClearSceneIntermediateRenderers();
    delete s_MeshPool;
    s_MeshPool = nullptr;
    delete s_SpritePool;
    s_SpritePool = nullptr;
}

MemoryPool* GetMeshIntermediateRendererPool()
{
    if (s_MeshPool == nullptr)
        CreateIntermediateRendererPools();
    return s_MeshPool;
}

// --- IntermediateRenderer ---

IntermediateRenderer::~IntermediateRenderer()
{
    GetMeshNode().RemoveFromList();
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, const AABB& localAABB, PPtr<Material> material,
                                      int layer, bool castShadows, bool receiveShadows)
{
    m_Material = material;
    // The cast turns a negative layer into a large number, so one comparison catches both ends: 31
    // stays, while 32 and -1 become 0. GetLayerMask relies on this, as it shifts by the layer.
    m_Layer = uint32_t(layer) < 32u ? layer : 0;
    m_CastShadows = castShadows;
    m_ReceiveShadows = receiveShadows;
    m_TransformInfo.worldMatrix = matrix;
    float scale = 1.0f;
    // The scale passed in here is what the next line inverts, so the order matters; a scale of 2
    // gives an invScale of 0.5.
    m_TransformInfo.transformType = Matrix4x4f::ComputeScaleKind(matrix, scale, 0.00001f);
    m_TransformInfo.invScale = 1.0f / scale;
    m_TransformInfo.localAABB = localAABB;
    TransformAABB(localAABB, matrix, m_TransformInfo.worldAABB);
    BecameVisible();
    ClearDirtyFlags();
}

void IntermediateRenderer::SetPropertyBlock(const RendererPropertyBlock& block)
{
    // The renderer keeps its own block: the caller's may change or go away
    // the moment we return. Copying into the existing block reuses its
    // storage, growing it only when the new block is larger.
    if (m_CustomProperties == nullptr)
        m_CustomProperties = std::make_unique<RendererPropertyBlock>(block);
    else if (m_CustomProperties.get() != &block)
        *m_CustomProperties = block;
    // Follows the copy, so that the hash is taken from the new properties.
    UpdateCustomPropertiesHash();
}

// --- MeshIntermediateRenderer ---

void MeshIntermediateRenderer::Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localAABB,
                                          PPtr<Material> material, int layer, bool castShadows, bool receiveShadows,
                                          int subMeshIndex)
{
    m_Mesh = mesh;
    m_SubMeshIndex = subMeshIndex;
    if (mesh != nullptr)
    {
        // Leaves any list joined by an earlier Initialize, so the node is never linked into two
        // meshes at once.
        GetMeshNode().RemoveFromList();
        mesh->AddIntermediateUser(*this);
        if (subMeshIndex < 0 || size_t(subMeshIndex) >= mesh->GetSubMeshCount())
            m_SubMeshIndex = 0;
    }
    IntermediateRenderer::Initialize(matrix, localAABB, material, layer, castShadows, receiveShadows);
}

// The subset index is ignored, because the renderer has one material and its sub-mesh was fixed at
// initialisation. After OnMeshDeleted the mesh is null and nothing is drawn, though the renderer
// stays queued.
void MeshIntermediateRenderer::Render(int, const ChannelBindings& channels)
{
    if (m_Mesh == nullptr)
        return;
    if (m_CustomProperties != nullptr)
        if (GfxDevice* device = GetGfxDevice())
        {
            // Backing storage for the device view, so it has to live until SetMaterialProperties
            // has returned.
            std::vector<MaterialPropertyRecord> records;
            device->SetMaterialProperties(m_CustomProperties->MakeDeviceView(records));
        }
    DrawMeshSubMesh(channels, *m_Mesh, m_SubMeshIndex);
}

void MeshIntermediateRenderer::Destroy()
{
    // The object was built with placement new in a pool block, so the destructor is called by hand
    // and the block is returned separately. Nothing may touch the object after this.
    this->~MeshIntermediateRenderer();
    GetMeshIntermediateRendererPool()->Deallocate(this);
}

// --- Lists ---

void IntermediateRenderers::Add(IntermediateRenderer& renderer, int layer)
{
    SceneNode node;
    node.renderer = &renderer;
    node.layer = layer;
    node.occlusionObjectIndex = -1;
    m_Nodes.PushBack(node);
    // Nodes and bounds are pushed together, so index i means the same renderer in both arrays. The
    // bounds are copied here, so the renderer must be initialised before it is added.
    m_Bounds.PushBack(renderer.GetWorldAABB());
}

void IntermediateRenderers::Clear(size_t start)
{
    // Destroys first and shrinks afterwards, since the pointers are read from the nodes. With five
    // entries and a start of 3, entries 3 and 4 go and 0 to 2 stay; a start at or past the end
    // does nothing.
    for (size_t i = start; i < m_Nodes.size(); ++i)
        if (BaseRenderer* renderer = m_Nodes[i].renderer)
            static_cast<IntermediateRenderer*>(renderer)->Destroy();
    if (start < m_Nodes.size())
    {
        m_Nodes.ResizeUninitialized(start);
        m_Bounds.ResizeUninitialized(start);
    }
}

MeshIntermediateRenderer* AddMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material,
                                                      int layer, bool castShadows, bool receiveShadows,
                                                      int subMeshIndex, Camera* camera)
{
    IntermediateRenderers* list = camera ? &camera->GetIntermediateRenderers() : GetSceneIntermediateRenderers();
    if (list == nullptr)
        return nullptr;
    // Without a mesh the renderer is still queued, with a zero-size box in local space, and its
    // Render draws nothing.
    AABB bounds(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    if (mesh != nullptr)
        bounds = mesh->GetLocalAABB();
    // Allocated only once a list is known, so the early return above has no block to give back.
    void* block = GetMeshIntermediateRendererPool()->Allocate();
    if (block == nullptr)
        return nullptr;
    auto* renderer = new (block) MeshIntermediateRenderer();
    renderer->Initialize(matrix, mesh, bounds, material, layer, castShadows, receiveShadows, subMeshIndex);
    list->Add(*renderer, layer);
    return renderer;
}

IntermediateRenderers* GetSceneIntermediateRenderers()
{
    CullingScene* scene = GetCullingScene();
    return scene ? &scene->GetIntermediateRenderers() : nullptr;
}

void ClearSceneIntermediateRenderers()
{
    // Without a culling scene there is no list, and the call does nothing.
    if (IntermediateRenderers* list = GetSceneIntermediateRenderers())
        list->Clear(0);
}

void ClearCameraIntermediateRenderers(Camera& camera)
{
    camera.GetIntermediateRenderers().Clear(0);
}
