#include "Runtime/Camera/RenderQueueSort.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoopUtils.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Each order is a list of keys; the first key on which two elements differ
// decides. KEY_ASC / KEY_DESC return from the comparison when it does.
#define KEY_ASC(x, y)      \
    do                     \
    {                      \
        const auto kx = x; \
        const auto ky = y; \
        if (kx != ky)      \
            return kx < ky; \
    } while (0)
#define KEY_DESC(x, y)     \
    do                     \
    {                      \
        const auto kx = x; \
        const auto ky = y; \
        if (kx != ky)      \
            return kx > ky; \
    } while (0)

int32_t InstanceId(const Object* object)
{
    return object ? object->GetInstanceId() : 0;
}

/// Shader and material keys compare instance ids, and only when the two
/// pointers differ.
template <class T>
int CompareObjects(const T* a, const T* b)
{
    if (a == b)
        return 0;
    const int32_t ia = InstanceId(a);
    const int32_t ib = InstanceId(b);
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}
#define KEY_OBJECT(x, y)                   \
    do                                     \
    {                                      \
        const int c = CompareObjects(x, y); \
        if (c != 0)                        \
            return c < 0;                  \
    } while (0)

/// The layer, order and queue that start every order.
#define KEY_LAYER_ORDER_QUEUE(ea, eb)               \
    KEY_ASC(ea.sortingLayer, eb.sortingLayer);      \
    KEY_ASC(ea.sortingOrder, eb.sortingOrder);      \
    KEY_ASC(ea.queue, eb.queue)

/// The material index counts only between two entries that are not
/// statically batched.
#define KEY_MATERIAL_INDEX(ea, eb)                               \
    if (ea.staticBatchIndex == 0 && eb.staticBatchIndex == 0)  \
    KEY_ASC(ea.materialIndex, eb.materialIndex)

bool ForwardOpaqueLess(const RenderPassItem& a, const RenderPassItem& b, const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_DESC((a.flags & kForwardFirstPassBit) != 0, (b.flags & kForwardFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_DESC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.shader, eb.shader);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    KEY_DESC(ea.distance, eb.distance);
    return a.objectIndex < b.objectIndex;
}

bool ForwardTransparentLess(const RenderPassItem& a, const RenderPassItem& b, const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_ASC(ea.distance, eb.distance);
    KEY_DESC((a.flags & kForwardFirstPassBit) != 0, (b.flags & kForwardFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_DESC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.shader, eb.shader);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    return a.objectIndex < b.objectIndex;
}

bool VertexLitOpaqueLess(const RenderPassItem& a, const RenderPassItem& b, const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_DESC((a.flags & kVertexLitFirstPassBit) != 0, (b.flags & kVertexLitFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_ASC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    KEY_DESC(ea.distance, eb.distance);
    return a.objectIndex < b.objectIndex;
}

bool VertexLitTransparentLess(const RenderPassItem& a, const RenderPassItem& b,
                              const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_ASC(ea.distance, eb.distance);
    KEY_DESC((a.flags & kVertexLitFirstPassBit) != 0, (b.flags & kVertexLitFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_ASC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    return a.objectIndex < b.objectIndex;
}

bool PrePassLess(const RenderQueueEntry& ea, const RenderQueueEntry& eb)
{
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_DESC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_OBJECT(ea.material, eb.material);
    KEY_DESC(ea.distance, eb.distance);
    return false;
}

/// The camera-space z of a world point under M (negative in front).
float ViewZ(const Matrix4x4f& m, const Vector3f& p)
{
    return m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
}

Matrix4x4f CurrentCameraWorldToCamera()
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    if (const RenderManager* manager = GetRenderManagerPtr())
        if (Camera* camera = manager->GetCurrentCamera())
            matrix = camera->GetWorldToCameraMatrix();
    return matrix;
}
}  // namespace

bool ReplacementItemLess(const ReplacementItem& a, const ReplacementItem& b)
{
    KEY_ASC(a.sortingLayer, b.sortingLayer);
    KEY_ASC(a.sortingOrder, b.sortingOrder);
    KEY_ASC(a.subShaderIndex, b.subShaderIndex);
    KEY_DESC(a.distance, b.distance);
    return false;
}

void SortForwardPassItems(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue, bool opaque)
{
    if (opaque)
        std::sort(items.begin(), items.end(),
                  [&](const RenderPassItem& a, const RenderPassItem& b) { return ForwardOpaqueLess(a, b, queue); });
    else
        std::sort(items.begin(), items.end(), [&](const RenderPassItem& a, const RenderPassItem& b) {
            return ForwardTransparentLess(a, b, queue);
        });
}

void SortVertexLitPassItems(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue,
                            bool opaque)
{
    if (opaque)
        std::sort(items.begin(), items.end(),
                  [&](const RenderPassItem& a, const RenderPassItem& b) { return VertexLitOpaqueLess(a, b, queue); });
    else
        std::sort(items.begin(), items.end(), [&](const RenderPassItem& a, const RenderPassItem& b) {
            return VertexLitTransparentLess(a, b, queue);
        });
}

void SortPrePassEntries(std::vector<RenderQueueEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), PrePassLess);
}

void AddReplacementItem(std::vector<ReplacementItem>& list, Vorna::Material* material, Shader& replacement,
                        bool noTag, int tagID, VisibleNode& node, int materialIndex, uint32_t layeringWord,
                        float distance)
{
    if (material == nullptr)
        material = Vorna::Material::GetDefault();
    if (material == nullptr)
        return;
    int subShader = 0;
    if (!noTag)
    {
        Shader* own = material->GetShader();
        Pennaform::ParsedShader* parsed = own ? own->GetParsedForm() : nullptr;
        const int value = parsed ? parsed->GetTag(tagID, false) : -1;
        if (value < 0)
            return;
        subShader = replacement.GetSubShaderWithTagValue(tagID, value);
        if (subShader < 0)
            return;
    }
    ReplacementItem item;
    item.distance = distance;
    item.subShaderIndex = subShader;
    item.material = material;
    item.node = &node;
    item.shader = &replacement;
    item.materialIndex = materialIndex;
    item.sortingLayer = int16_t(layeringWord & 0xFFFFu);
    item.sortingOrder = int16_t(layeringWord >> 16);
    list.push_back(item);
}

void DrawReplacementItems(const Matrix4x4f& worldToCamera, std::vector<ReplacementItem>& list)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    std::sort(list.begin(), list.end(), ReplacementItemLess);
    device->SetViewMatrix(worldToCamera);
    for (const ReplacementItem& item : list)
    {
        BaseRenderer* renderer = item.node->renderer;
        device->SetInverseScale(1.0f);
        ApplyRendererCustomProperties(*renderer, *item.material, *item.shader, item.subShaderIndex);
        const int passCount = item.shader->GetPassCount(item.subShaderIndex);
        for (int pass = 0; pass < passCount; ++pass)
        {
            const ChannelBindings* channels =
                item.material->SetPassWithShader(item.shader, pass, item.subShaderIndex);
            if (channels == nullptr)
                continue;
            SetWorldMatrixOnDevice(item.node->worldMatrix, item.node->transformType);
            renderer->Render(renderer->GetSubsetIndex(item.materialIndex), *channels);
        }
    }
}

void RenderSceneWithReplacement(VisibleNode* nodes, size_t count, Shader& replacement, const std::string& tag)
{
    const bool noTag = tag.empty();
    const int tagID = noTag ? -1 : GetShaderTagID(tag.c_str());
    const Matrix4x4f worldToCamera = CurrentCameraWorldToCamera();
    std::vector<ReplacementItem> list;
    list.reserve(count / 4);
    for (size_t i = 0; i < count; ++i)
    {
        VisibleNode& node = nodes[i];
        BaseRenderer* renderer = node.renderer;
        if (renderer == nullptr)
            continue;
        const float z = ViewZ(worldToCamera, node.worldAABB.m_Center);
        const int materials = renderer->GetMaterialCount();
        for (int m = 0; m < materials; ++m)
            AddReplacementItem(list, renderer->GetMaterial(m).Dereference(), replacement, noTag, tagID, node, m,
                               renderer->GetSortingKey(), z);
    }
    DrawReplacementItems(worldToCamera, list);
}

void RenderQueueWithReplacement(const std::vector<RenderQueueEntry>& queue, Shader& replacement,
                                const std::string& tag)
{
    const bool noTag = tag.empty();
    const int tagID = noTag ? -1 : GetShaderTagID(tag.c_str());
    const Matrix4x4f worldToCamera = CurrentCameraWorldToCamera();
    std::vector<ReplacementItem> list;
    list.reserve(queue.size() / 4);
    for (const RenderQueueEntry& entry : queue)
    {
        BaseRenderer* renderer = entry.node->renderer;
        AddReplacementItem(list, renderer->GetMaterial(entry.materialIndex).Dereference(), replacement, noTag, tagID,
                           *entry.node, entry.materialIndex, renderer->GetSortingKey(), entry.distance);
    }
    DrawReplacementItems(worldToCamera, list);
}
