#include "Runtime/Camera/RenderLoop.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/Camera/RenderLoopUtils.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"

namespace
{
/// A scale of zero leaves an inverse scale whose exponent bits are all ones.
bool IsFiniteBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

float ViewZ(const Matrix4x4f& m, const Vector3f& p)
{
    return m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
}

float SquaredDistance(const Vector3f& a, const Vector3f& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}
}  // namespace

int16_t SaturateQueue(int queue)
{
    if (queue > std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    if (queue < std::numeric_limits<int16_t>::min())
        return std::numeric_limits<int16_t>::min();
    return int16_t(queue);
}

RenderLoop::RenderLoop(Camera& camera) : m_Camera(camera), m_Preparation(std::make_unique<ForwardPreparation>())
{
    m_WorldToCamera.SetIdentity();
}

RenderLoop::~RenderLoop()
{
    m_ImageFilters.ReleaseTextures();
}

RenderLoop* CreateRenderLoop(Camera& camera)
{
    return new RenderLoop(camera);
}

void DeleteRenderLoop(RenderLoop* loop)
{
    delete loop;
}

void RenderLoop::SetQueueRange(int first, int end)
{
    m_QueueFirst = first;
    m_QueueEnd = end;
}

void RenderLoop::PrepareFrame(CullResults& results)
{
    m_CullResults = &results;
    m_WorldToCamera = m_Camera.GetWorldToCameraMatrix();
    m_CameraPosition = m_Camera.GetPosition();
    // Drawing into the camera's own target uses its pixel rect; drawing
    // into an intermediate texture covers that texture.
    RenderTexture* current = m_Camera.GetCurrentTargetTexture();
    if (current != nullptr && current != m_Camera.GetTargetTexture())
        m_RenderRect = Rectf(0.0f, 0.0f, float(current->GetWidth()), float(current->GetHeight()));
    else
        m_RenderRect = m_Camera.GetPixelViewportRect();
    const int sortMode = m_Camera.GetTransparencySortMode();
    m_SortByViewDepth = sortMode == 2 || (sortMode != 1 && m_Camera.GetOrthographic());
    m_Opaque.clear();
    m_Transparent.clear();
    m_TemporaryCount = 0;
}

namespace
{
/// The materials and shaders a queue build has looked up, by the
/// material's instance id: a world has few materials and many renderers.
/// It lives for one build, during which nothing is destroyed; a material
/// or shader that had to be loaded is not kept, and a load forgets what was
/// kept (loading runs other code).
class MaterialLookups
{
public:
    struct Found
    {
        Vorna::Material* material;  // the default material for a null or missing one
        Shader* shader;
        int shaderQueue;  // the shader's queue, 2000 without a shader
        /// The entry's queue when the material is drawn with its own shader.
        int16_t ownQueue;
    };

    /// What was kept for the id; null when it has to be looked up.
    const Found* Kept(int32_t id) const
    {
        const Slot& slot = m_Slots[SlotOf(id)];
        return slot.used && slot.id == id ? &slot.found : nullptr;
    }

    Found Find(int32_t id)
    {
        const Slot& slot = m_Slots[SlotOf(id)];
        if (slot.used && slot.id == id)
            return slot.found;
        return Look(id);
    }

private:
    static constexpr int kSlotBits = 4;
    struct Slot
    {
        int32_t id = 0;
        bool used = false;
        Found found{nullptr, nullptr, 0, 0};
    };

    static uint32_t SlotOf(int32_t id) { return (uint32_t(id) * 0x9E3779B1u) >> (32 - kSlotBits); }

    /// Out of line: the queue build's loop keeps its values in registers.
    __attribute__((noinline)) Found Look(int32_t id)
    {
        Slot& slot = m_Slots[SlotOf(id)];
        bool keep = true;
        Vorna::Material* material = nullptr;
        if (id != 0)
        {
            if (Object* loaded = FindLoadedObject(id))
                material = ObjectCast<Vorna::Material>(loaded);
            else
            {
                material = PPtr<Vorna::Material>::FromInstanceId(id).Dereference();
                keep = false;
            }
        }
        if (material == nullptr)
            material = Vorna::Material::GetDefault();
        if (material != nullptr)
        {
            const int32_t shaderId = material->GetShaderReference().GetInstanceId();
            if (shaderId != 0 && FindLoadedObject(shaderId) == nullptr)
                keep = false;  // the shader is loaded (or looked for) now
        }
        Shader* shader = material != nullptr ? material->GetShader() : nullptr;
        const int shaderQueue = shader != nullptr ? shader->GetQueue() : 2000;
        const int customQueue = material != nullptr ? material->GetCustomRenderQueue() : -1;
        const Found found{material, shader, shaderQueue, SaturateQueue(customQueue < 0 ? shaderQueue : customQueue)};
        if (!keep)
        {
            // What was kept may have gone with the load's side effects.
            for (Slot& other : m_Slots)
                other.used = false;
            return found;
        }
        slot = Slot{id, true, found};
        return found;
    }

    Slot m_Slots[1 << kSlotBits];
};

/// What one queue build reads besides the node: the cull results' shader
/// replacement, the camera's values, and the queues it fills.
struct QueueBuild
{
    Shader* replacement;
    bool hasTag;
    int tagID;
    uint32_t lightmapGeneration;
    Matrix4x4f worldToCamera;
    Vector3f cameraPosition;
    bool sortByViewDepth;
    MaterialLookups& lookups;
    std::vector<RenderQueueEntry>& opaque;
    std::vector<RenderQueueEntry>& transparent;
};

/// The entries of one visible node, one per material, in every case;
/// record is its scene record (current) or null.
__attribute__((noinline)) void AppendNodeEntries(QueueBuild& build, VisibleNode& node, const SceneQueueData* record)
{
    BaseRenderer* renderer = node.renderer;
    Shader* replacement = build.replacement;
    const uint32_t lightmapGeneration = build.lightmapGeneration;
    const Vector3f& center = node.worldAABB.m_Center;
    const float depth = ViewZ(build.worldToCamera, center);
    const float distance = build.sortByViewDepth ? depth : -SquaredDistance(build.cameraPosition, center);
    const float distanceKey = distance - (record ? record->sortingFudge : renderer->GetSortingFudge());
    const uint32_t layering = record ? record->sortingKey : renderer->GetSortingKey();
    const uint8_t lightmapIndex = record ? record->lightmapIndex : renderer->GetLightmapIndex();
    const uint32_t lightmapStamp = LightmapStamp(renderer, lightmapGeneration, lightmapIndex);
    const int32_t staticBatchIndex = record ? record->staticBatchIndex : renderer->GetStaticBatchIndex();
    // One material (the common case) is in the record; more are read
    // off the renderer.
    const bool recordMaterials = record != nullptr && record->materialCount != kSceneQueueManyMaterials;
    const int materialCount = recordMaterials ? record->materialCount : renderer->GetMaterialCount();
    for (int i = 0; i < materialCount; ++i)
    {
        const int32_t materialId = recordMaterials ? record->materialId : renderer->GetMaterial(i).GetInstanceId();
        const MaterialLookups::Found found = build.lookups.Find(materialId);
        Vorna::Material* material = found.material;
        if (material == nullptr)
            continue;
        Shader* shader = found.shader;
        int subShader = -1;
        if (replacement != nullptr)
        {
            subShader = 0;
            if (build.hasTag)
            {
                Pennaform::ParsedShader* parsed = shader ? shader->GetParsedForm() : nullptr;
                const int value = parsed ? parsed->GetTag(build.tagID, false) : -1;
                if (value < 0)
                    continue;
                subShader = replacement->GetSubShaderWithTagValue(build.tagID, value);
                if (subShader < 0)
                    continue;
            }
        }
        // Queue numbers come from files and scripts: clamped into the
        // entry's 16 bits before the split.
        int queue = material->GetCustomRenderQueue();
        if (queue < 0)
        {
            if (replacement != nullptr)
            {
                Pennaform::ParsedShader* parsed = replacement->GetParsedForm();
                queue = parsed ? parsed->GetQueueForSubShader(subShader) : 2000;
            }
            else
                queue = found.shaderQueue;
        }
        const int16_t saturated = SaturateQueue(queue);
        // Written where it goes, field by field: an entry made aside
        // and copied in is read back wider than it was written.
        std::vector<RenderQueueEntry>& target = saturated > kQueueOpaqueLast ? build.transparent : build.opaque;
        RenderQueueEntry& entry = target.emplace_back();
        entry.material = material;
        entry.queue = saturated;
        entry.subsetIndex = recordMaterials ? record->subsetIndex : uint16_t(renderer->GetSubsetIndex(i));
        entry.subShaderIndex = int16_t(subShader);
        entry.materialIndex = uint16_t(i);
        entry.lightmapIndex = lightmapIndex;
        entry.lightmapStamp = lightmapStamp;
        entry.staticBatchIndex = staticBatchIndex;
        entry.distance = distanceKey;
        entry.viewDepth = -depth;
        entry.node = &node;
        entry.shader = replacement != nullptr ? replacement : shader;
        entry.sortingLayer = int16_t(layering & 0xFFFFu);
        entry.sortingOrder = int16_t(layering >> 16);
    }
}
}  // namespace

static_assert(offsetof(RenderQueueEntry, material) == 0 && offsetof(RenderQueueEntry, queue) == 8 &&
                  offsetof(RenderQueueEntry, subsetIndex) == 10 && offsetof(RenderQueueEntry, subShaderIndex) == 12 &&
                  offsetof(RenderQueueEntry, materialIndex) == 14 && offsetof(RenderQueueEntry, lightmapIndex) == 16 &&
                  offsetof(RenderQueueEntry, staticBatchIndex) == 20 && offsetof(RenderQueueEntry, distance) == 24 &&
                  offsetof(RenderQueueEntry, viewDepth) == 28 && offsetof(RenderQueueEntry, node) == 32 &&
                  offsetof(RenderQueueEntry, shader) == 40 && offsetof(RenderQueueEntry, sortingLayer) == 48 &&
                  offsetof(RenderQueueEntry, sortingOrder) == 50 && offsetof(RenderQueueEntry, lightmapStamp) == 52 &&
                  sizeof(RenderQueueEntry) == 56,
              "the short road writes the entry as seven words");
static_assert(std::endian::native == std::endian::little, "the short road packs its words low field first");

namespace
{
template <typename T>
uint64_t WordOf(T value)
{
    static_assert(sizeof(T) == sizeof(uint64_t));
    uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

uint64_t WordOf(float low, float high)
{
    uint32_t a, b;
    std::memcpy(&a, &low, sizeof a);
    std::memcpy(&b, &high, sizeof b);
    return uint64_t(a) | uint64_t(b) << 32;
}

/// The short road's entry (no sub-shader asked for, material 0, the record's
/// values) in seven whole words: fewer writes than its fourteen fields, and
/// the two bytes after the lightmap index stay zero as a made entry's are.
/// The record's sorting key is the sorting layer in its low half and the
/// order in its high half, as the entry keeps them.
void WriteShortRoadEntry(RenderQueueEntry& entry, const MaterialLookups::Found& found, const SceneQueueData& record,
                         VisibleNode* node, float distance, float viewDepth, uint32_t lightmapStamp)
{
    // One by one: words gathered in an array are copied in wider pieces
    // than they were written.
    char* const bytes = reinterpret_cast<char*>(&entry);
    auto put = [bytes](size_t place, uint64_t word) { std::memcpy(bytes + place * sizeof word, &word, sizeof word); };
    put(0, WordOf(found.material));
    put(1, uint64_t(uint16_t(found.ownQueue)) | uint64_t(record.subsetIndex) << 16 | uint64_t(0xFFFFu) << 32);
    put(2, uint64_t(record.lightmapIndex) | uint64_t(uint32_t(record.staticBatchIndex)) << 32);
    put(3, WordOf(distance, viewDepth));
    put(4, WordOf(node));
    put(5, WordOf(found.shader));
    put(6, uint64_t(record.sortingKey) | uint64_t(lightmapStamp) << 32);
}

/// What the short road reads besides the node, its record and the lookups.
struct ShortRoad
{
    const SceneQueueData* records;
    uint32_t recordCount;
    uint32_t lightmapGeneration;
    float viewRow[4];  // the world-to-camera matrix's third row
    Vector3f cameraPosition;
    bool sortByViewDepth;
};

/// The entries of the nodes from first on while each is a scene renderer of
/// one material drawn with its own shader whose record is current and whose
/// material was looked up already (and of the nodes that make none), in a
/// loop that calls nothing but the queues' growth; returns the first node
/// that takes the long road. Out of line, so that the road's values stay
/// in registers; one loop for each distance.
template <bool kSortByViewDepth>
__attribute__((noinline)) size_t AppendShortRoadRun(VisibleNode* nodes, size_t first, size_t count,
                                                    const ShortRoad& road, const MaterialLookups& lookups,
                                                    std::vector<RenderQueueEntry>& opaque,
                                                    std::vector<RenderQueueEntry>& transparent)
{
    const SceneQueueData* const records = road.records;
    const uint32_t recordCount = road.recordCount;
    const uint32_t lightmapGeneration = road.lightmapGeneration;
    const float m20 = road.viewRow[0], m21 = road.viewRow[1], m22 = road.viewRow[2], m23 = road.viewRow[3];
    const Vector3f cameraPosition = road.cameraPosition;
    size_t n = first;
    for (; n < count; ++n)
    {
        VisibleNode& node = nodes[n];
        const BaseRenderer* renderer = node.renderer;
        if (renderer == nullptr || !IsFiniteBits(node.invScale))
            continue;
        const uint32_t handle = uint32_t(node.sceneHandle);  // -1 is out of range too
        if (handle >= recordCount)
            break;
        const SceneQueueData& record = records[handle];
        if (record.renderer != renderer || record.lightmapGeneration != lightmapGeneration ||
            record.materialCount != 1)
            break;
        const MaterialLookups::Found* found = lookups.Kept(record.materialId);
        if (found == nullptr)
            break;
        if (found->material == nullptr)
            continue;
        const Vector3f center = node.worldAABB.m_Center;
        const float depth = m20 * center.x + m21 * center.y + m22 * center.z + m23;
        const float distance = kSortByViewDepth ? depth : -SquaredDistance(cameraPosition, center);
        std::vector<RenderQueueEntry>& target = found->ownQueue > kQueueOpaqueLast ? transparent : opaque;
        WriteShortRoadEntry(target.emplace_back(), *found, record, &node, distance - record.sortingFudge, -depth,
                            LightmapStamp(renderer, lightmapGeneration, record.lightmapIndex));
    }
    return n;
}
}  // namespace

void RenderLoop::BuildQueues(CullResults& results)
{
    const size_t count = results.visibleNodes.size();
    MaterialLookups lookups;
    // The camera's values are held aside: the entries written cannot
    // change them.
    QueueBuild build{results.replacementShader,
                     results.hasReplacementTag != 0,
                     results.replacementTag,
                     BaseRenderer::GetLightmapIndexGeneration(),
                     m_WorldToCamera,
                     m_CameraPosition,
                     m_SortByViewDepth,
                     lookups,
                     m_Opaque,
                     m_Transparent};
    const uint32_t lightmapGeneration = build.lightmapGeneration;
    const bool ownShaders = build.replacement == nullptr;
    // A scene renderer's queue data is read from the scene's record of it,
    // not from the renderer, which culling read long enough ago to be out of
    // the near caches. A record of another renderer (a node that is not the
    // scene's) is not used; one older than a read of a renderer is taken
    // again first.
    CullingScene* scene = GetCullingScene();
    const SceneQueueData* records = scene != nullptr ? scene->GetQueueData() : nullptr;
    const int recordCount = scene != nullptr ? scene->GetNodeCount() : 0;
    auto recordOf = [&](const VisibleNode& node) -> const SceneQueueData* {
        const int handle = node.sceneHandle;
        if (handle < 0 || handle >= recordCount || records[handle].renderer != node.renderer)
            return nullptr;
        return &records[handle];
    };
    VisibleNode* nodes = results.visibleNodes.data();
    const ShortRoad road{records,
                         uint32_t(std::max(recordCount, 0)),
                         lightmapGeneration,
                         {m_WorldToCamera.Get(2, 0), m_WorldToCamera.Get(2, 1), m_WorldToCamera.Get(2, 2),
                          m_WorldToCamera.Get(2, 3)},
                         m_CameraPosition,
                         m_SortByViewDepth};
    for (size_t n = 0; n < count; ++n)
    {
        if (ownShaders)
        {
            n = road.sortByViewDepth ? AppendShortRoadRun<true>(nodes, n, count, road, lookups, m_Opaque, m_Transparent)
                                     : AppendShortRoadRun<false>(nodes, n, count, road, lookups, m_Opaque, m_Transparent);
            if (n == count)
                break;
        }
        constexpr size_t kAhead = 8;
        if (n + kAhead < count)
        {
            // Asked for by its place alone: checking whose record it is
            // would wait for the line it asks for.
            const VisibleNode& ahead = nodes[n + kAhead];
            if (ahead.sceneHandle >= 0 && ahead.sceneHandle < recordCount)
                __builtin_prefetch(&records[ahead.sceneHandle]);
            else if (const char* renderer = reinterpret_cast<const char*>(ahead.renderer))
            {
                // Only the lines read here: the table pointer and lightmap
                // index open a renderer, its sorting word closes the base
                // part, and a component renderer's material and sub-mesh
                // lists follow that.
                __builtin_prefetch(renderer);
                __builtin_prefetch(renderer + sizeof(BaseRenderer) - sizeof(uint32_t));
                __builtin_prefetch(renderer + sizeof(BaseRenderer) + 63);
            }
        }
        VisibleNode& node = nodes[n];
        BaseRenderer* renderer = node.renderer;
        if (renderer == nullptr || !IsFiniteBits(node.invScale))
            continue;
        const SceneQueueData* record = recordOf(node);
        if (record != nullptr && record->lightmapGeneration != lightmapGeneration)
            scene->RefreshQueueData(node.sceneHandle, lightmapGeneration);
        if (record == nullptr || record->materialCount != 1 || !ownShaders)
        {
            AppendNodeEntries(build, node, record);
            continue;
        }
        // The common case, a scene renderer of one material drawn with its
        // own shader: AppendNodeEntries' values, all from the record and the
        // material's lookup.
        const Vector3f center = node.worldAABB.m_Center;
        const float depth = ViewZ(build.worldToCamera, center);
        const float distance = build.sortByViewDepth ? depth : -SquaredDistance(build.cameraPosition, center);
        const MaterialLookups::Found found = lookups.Find(record->materialId);
        if (found.material == nullptr)
            continue;
        std::vector<RenderQueueEntry>& target = found.ownQueue > kQueueOpaqueLast ? m_Transparent : m_Opaque;
        WriteShortRoadEntry(target.emplace_back(), found, *record, &node, distance - record->sortingFudge, -depth,
                            LightmapStamp(renderer, lightmapGeneration, record->lightmapIndex));
    }
}

void RenderLoop::Run(int renderPath, CullResults& results)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const bool savedFlag = device->GetRenderStateFlag();
    PrepareFrame(results);
    BuildQueues(results);
    const bool linear = IsLinearColorSpaceActive();
    ResetRenderables();

    SetQueueRange(0, kQueueOpaqueLast + 1);
    if (renderPath == 2)
    {
        // What the pre-pass cannot draw (no pre-pass sub-shader) the forward
        // code draws after it, over the pre-pass image.
        PrePassOutputs prePass;
        RenderLightPrePass(*this, m_Opaque, prePass, results.activeLights, linear);
        if (!prePass.leftovers.empty())
            RenderForward(*this, prePass.leftovers, true, true, linear, false, prePass.mainShadow);
    }
    else if (renderPath == 1)
        RenderForward(*this, m_Opaque, true, false, linear, true);
    else
        RenderVertexLit(*this, m_Opaque, true, linear, true);

    device->SetSRGBWrite(linear);
    m_Camera.RenderSkybox();
    device->SetSRGBWrite(false);
    RunImageFilters(m_Camera.GetTargetTexture(), true);

    SetQueueRange(kQueueOpaqueLast + 1, kQueueRangeEnd);
    if (renderPath == 0)
        RenderVertexLit(*this, m_Transparent, false, linear, false);
    else
        RenderForward(*this, m_Transparent, false, false, linear, false);

    m_CullResults = nullptr;
    device->SetRenderStateFlag(savedFlag);
}

void RenderLoop::AddTemporaryTexture(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    if (m_TemporaryCount >= kMaxTemporaryTextures)
    {
        LogError(kRenderLoopTooManyTemporaryTextures, m_Camera.GetInstanceId());
        GetTempRenderTexturePool().ReleaseTempBuffer(texture);
        return;
    }
    m_TemporaryTextures[m_TemporaryCount++] = texture;
}

void RenderLoop::RunImageFilters(RenderTexture* target, bool afterOpaque)
{
    const bool needs = m_Camera.NeedsImageEffectTexture();
    const bool direct = m_ImageFilters.HasFilters() && m_Camera.RendersToBackBufferDirectly(needs);
    if (direct)
    {
        // The camera drew straight into its target: the stage's source gets
        // a copy of what it drew.
        RenderTexture* source =
            afterOpaque ? m_ImageFilters.GetFirstTexture() : m_ImageFilters.GetEndOfFrameSource(needs, true);
        if (source != nullptr)
        {
            const PixelRect rect = RoundRectToInt(m_Camera.GetPixelViewportRect());
            source->GrabPixels(rect.x, rect.y, rect.width, rect.height);
            source->CorrectVerticalTexelSize(false);
        }
    }
    m_ImageFilters.DoRender(target, needs, afterOpaque, direct, m_Camera.IsUsingHDR());
    if (afterOpaque && !direct)
    {
        // The transparent queue draws into what the end-of-frame stage reads.
        if (RenderTexture* next = m_ImageFilters.GetEndOfFrameSource(needs, false))
            m_Camera.SetCurrentTargetTexture(next);
    }
}

void RenderLoop::ReleaseTemporaryTextures()
{
    for (int i = 0; i < m_TemporaryCount; ++i)
        GetTempRenderTexturePool().ReleaseTempBuffer(m_TemporaryTextures[i]);
    m_TemporaryCount = 0;
    Pennaform::ReleaseGrabTextures();
}

void RenderLoop::ResetRenderables()
{
    m_NextRenderableKey = INT64_MIN;
}

void RenderLoop::CallRenderablesUpTo(int queue)
{
    RenderManager* manager = GetRenderManagerPtr();
    if (manager == nullptr || int64_t(queue) < m_NextRenderableKey)
        return;
    // Gathered first: a renderable may change the registry while it draws.
    std::vector<Renderable*> due;
    const auto& renderables = manager->GetRenderables();
    const int64_t from = std::max<int64_t>(m_NextRenderableKey, std::numeric_limits<int32_t>::min());
    for (auto it = renderables.lower_bound(int32_t(from)); it != renderables.end() && it->first <= queue; ++it)
        due.push_back(it->second);
    m_NextRenderableKey = int64_t(queue) + 1;
    for (Renderable* renderable : due)
        if (m_CullResults != nullptr)
            renderable->RenderRenderableCulled(m_Camera, *m_CullResults);
        else
            renderable->RenderRenderable(m_Camera);
}

void RenderLoop::CallRemainingRenderables()
{
    if (m_NextRenderableKey < m_QueueFirst)
        m_NextRenderableKey = m_QueueFirst;
    CallRenderablesUpTo(m_QueueEnd - 1);
}
