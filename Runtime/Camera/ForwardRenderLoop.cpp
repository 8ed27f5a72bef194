/*
 * Draws one queue of a camera's visible renderers, by the forward or the vertex-lit path. Each
 * path first prepares the whole queue: every entry that can be drawn gets a sub-shader, a light
 * block in a byte buffer and one packed item per usable pass. The items are then sorted and drawn
 * in turn; neighbours of equal state are gathered in a BatchRenderer, while additive passes are
 * drawn at once. The forward path makes or takes over its shadow maps between the two stages.
 * Items name entries by index and blocks by offset, so the queue must not change and the buffer
 * must not grow while drawing.
 */
#include "Runtime/Camera/ForwardRenderLoop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSetup.h"
#include "Runtime/Camera/RenderLoopUtils.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderQueueSort.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"

using Pennaform::kLightModeAlways;
using Pennaform::kLightModeForwardAdd;
using Pennaform::kLightModeForwardBase;
using Pennaform::kLightModeVertex;
using Pennaform::kLightModeVertexLM;
using Pennaform::kLightModeVertexLMRGBM;

namespace
{
/// Sub-shader categories of a parsed shader, by rendering path.
enum PathSubShader
{
    // These values are what GetPathSubShader is asked with; an answer of -1 is handled as the
    // shader having no sub-shader for that path.
    kPathVertex = 0,
    kPathVertexLightmapped = 1,
    kPathForward = 2,
};

struct PassInfo
{
    int lightMode = 0;
    uint32_t options = 0;
};

// Splits the requirement word: the upper 16 bits are the light mode, the lower 16 the option bits.
// 0x00050001 gives light mode 5 and options 1.
PassInfo GetPassInfo(const Pennaform::Pass& pass)
{
    const uint32_t requirements = pass.GetRequirements();
    return PassInfo{int(requirements >> 16), requirements & 0xFFFFu};
}

// The tolerance is inclusive and absolute. A NaN on either side compares false, so it splits a
// batch instead of joining one.
bool Near(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// Compares blocks by content, because objects lit alike usually have blocks at different offsets.
// A null on either side is a mismatch, even null against null, so a state without a block equals
// nothing.
bool SameLightBlocks(const ForwardLightsBlock* a, const ForwardLightsBlock* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    // Objects that share one block from PrepareForwardQueue end here, without the comparisons
    // below.
    if (a == b)
        return true;
    if (a->mainLight != b->mainLight || a->pixelLightCount != b->pixelLightCount ||
        a->vertexLightCount != b->vertexLightCount)
        return false;
    // Both counts are known to be equal by now, so this length is valid for both pointer arrays.
    // The order of the pointers matters: the same lights in another order are a mismatch.
    const int lightCount = a->pixelLightCount + a->vertexLightCount;
    if (std::memcmp(a->GetLights(), b->GetLights(), sizeof(const ActiveLight*) * size_t(lightCount)) != 0)
        return false;
    // The coefficients are compared bit for bit, so 0.0 and -0.0 differ. Such a mismatch costs one
    // more batch but cannot light an object with another's coefficients.
    for (int i = 0; i < 27; ++i)
        if (std::memcmp(&a->sh[i], &b->sh[i], sizeof(float)) != 0)
            return false;
    return Near(a->pixelFade, b->pixelFade, 1e-6f) && Near(a->vertexFade, b->vertexFade, 1e-6f);
}

/// The lights of an "Always" pass: nothing on the device, SH zero.
void SetupUnlitBaseLights(GfxDevice& device)
{
    static const float kNoSH[27] = {};
    device.DisableLights(0);
    SetSHShaderParams(kNoSH, device);
}

/// The node's slice of the cull results' per-object light lists.
struct NodeLights
{
    // Points into the cull results' index array and is valid as long as that is; null with a count
    // of 0 for a node without a list.
    const int32_t* indices = nullptr;
    int count = 0;
};

/// The cull results' per-object light lists, read once for a whole queue.
class NodeLightLists
{
public:
    // Missing results, offsets or nodes leave m_First null, which Of and NoneOf test first and
    // answer with an empty list.
    explicit NodeLightLists(const CullResults* results)
    {
        if (results == nullptr || results->lightIndexOffsets.empty() || results->visibleNodes.empty())
            return;
        m_First = results->visibleNodes.data();
        m_NodeCount = results->visibleNodes.size();
        m_Offsets = results->lightIndexOffsets.data();
        m_OffsetCount = results->lightIndexOffsets.size();
        m_Indices = results->lightIndices.data();
        // A list needs two offsets, its begin and its end, so n offsets describe n - 1 lists. With
        // 10 nodes and 8 offsets the first 7 nodes have lists, and the limit is 7 *
        // sizeof(VisibleNode) bytes.
        m_ListedBytes = std::min(m_NodeCount, m_OffsetCount - 1) * sizeof(VisibleNode);
    }
    /// Whether there are lists at all: without them every list is empty.
    bool Any() const { return m_First != nullptr; }
    NodeLights Of(const VisibleNode& node) const
    {
        if (m_First == nullptr)
            return {};
        // A node's place in the visible node array is its list number. One from elsewhere falls
        // outside the range and gets an empty list, as does one past the last pair of offsets.
        const ptrdiff_t index = &node - m_First;
        if (index < 0 || size_t(index) >= m_NodeCount || size_t(index) + 1 >= m_OffsetCount)
            return {};
        // Neighbouring offsets bound a list. Offsets 0, 3, 3, 5 give node 0 the indices 0 to 2,
        // node 1 none, and node 2 the indices 3 and 4.
        const int32_t begin = m_Offsets[size_t(index)];
        const int32_t end = m_Offsets[size_t(index) + 1];
        return NodeLights{m_Indices + begin, end - begin};
    }
    /// Of(node).count == 0, with one range test for nodes of no list.
    bool NoneOf(const VisibleNode& node) const
    {
        if (m_First == nullptr)
            return true;
        // The distance is unsigned, so a node that lies before the array wraps round to a huge
        // value and the single comparison below rejects both sides.
        const uintptr_t offset = reinterpret_cast<uintptr_t>(&node) - reinterpret_cast<uintptr_t>(m_First);
        if (offset >= m_ListedBytes)
            return true;
        // Dividing waits until the range test has passed; m_ListedBytes guarantees that index + 1
        // is still a valid offset.
        const size_t index = offset / sizeof(VisibleNode);
        return m_Offsets[index] == m_Offsets[index + 1];
    }

private:
    const VisibleNode* m_First = nullptr;
    size_t m_NodeCount = 0;
    const int32_t* m_Offsets = nullptr;
    size_t m_OffsetCount = 0;
    const int32_t* m_Indices = nullptr;
    size_t m_ListedBytes = 0;  // the nodes that have a list of their own
};

// Builds the list view anew for a single node, as the vertex-lit preparation needs it; the forward
// one keeps a NodeLightLists for its whole queue.
NodeLights LightsOfNode(const CullResults* results, const VisibleNode& node)
{
    return NodeLightLists(results).Of(node);
}

/// Whether the entry's renderer is lightmapped. The renderers are out of the
/// near caches by now: one is read only when the entry's copy of its
/// lightmap index may be out of date.
bool IsEntryLightmapped(const RenderQueueEntry& entry, uint32_t lightmapGeneration)
{
    // Only the pointer is taken here; the renderer itself is read in the fallback of the return
    // below.
    const BaseRenderer* renderer = entry.node->renderer;
    const bool copyIsCurrent =
        entry.lightmapIndex <= 0xFFu &&
        entry.lightmapStamp == LightmapStamp(renderer, lightmapGeneration, uint8_t(entry.lightmapIndex));
    // A current copy answers by its value alone: indices from kFirstNonLightmapIndex on mean no
    // lightmap. An index above 0xFF or a stamp of another generation sends the question to the
    // renderer.
    return copyIsCurrent ? entry.lightmapIndex < kFirstNonLightmapIndex : renderer->IsLightmapped();
}

/// What the entries following one whose passes were listed at once share
/// with it when they choose the same sub-shader and have no lights of their
/// own: its light block (of a kind that depends on nothing of the node) and
/// its kept pass flags.
struct EntryRun
{
    const Shader* shader;
    int requestedSubShader;
    bool lightmapped;
    int32_t lightBlock;
    int32_t subShaderIndex;
    uint32_t lightmapGeneration;
    // Points at the caller's kept flags, which the next full pass listing overwrites. The caller
    // therefore builds a new EntryRun each time it enters the run loop.
    const uint32_t* passFlags;
    int passCount;
};

/// The object data and passes of the entries from first on while they are
/// like the run's, in one tight loop; returns the first entry that is not.
/// Out of line, so that the run's values stay in registers.
__attribute__((noinline)) size_t ListEntriesOfRun(const RenderQueueEntry* entries, size_t first, size_t end,
                                                  const EntryRun& run, const NodeLightLists& lightLists,
                                                  ForwardObjectData* objects, std::vector<RenderPassItem>& items)
{
    const Shader* const shader = run.shader;
    const int requestedSubShader = run.requestedSubShader;
    const bool lightmapped = run.lightmapped;
    const uint32_t lightmapGeneration = run.lightmapGeneration;
    const int32_t lightBlock = run.lightBlock;
    const int32_t subShaderIndex = run.subShaderIndex;
    const NodeLightLists lists = lightLists;
    const bool onePass = run.passCount == 1;
    const uint32_t onlyPass = onePass ? run.passFlags[0] : 0u;
    size_t k = first;
    for (; k < end; ++k)
    {
        const RenderQueueEntry& entry = entries[k];
        // The first unlike entry ends the loop instead of being skipped, so the items stay in
        // queue order. The caller handles that entry itself and may then come back with the same
        // run.
        if (entry.shader != shader || entry.subShaderIndex != requestedSubShader)
            break;
        const VisibleNode& node = *entry.node;
        // An entry with lights of its own needs a selected block, and one that differs in being
        // lightmapped may need another sub-shader or other passes; neither may take the run's.
        if (IsEntryLightmapped(entry, lightmapGeneration) != lightmapped || !lists.NoneOf(node))
            break;
        ForwardObjectData& object = objects[k];
        object.invScale = node.invScale;
        object.lodFade = node.lodFade;
        object.lightBlock = lightBlock;
        object.subShaderIndex = subShaderIndex;
        if (onePass)
            items.push_back(RenderPassItem{int32_t(k), onlyPass});
        else
            for (int p = 0; p < run.passCount; ++p)
                items.push_back(RenderPassItem{int32_t(k), run.passFlags[p]});
    }
    // Equal to end when the run took everything that was left, and to first when not even the
    // first entry fitted.
    return k;
}

// Without quality settings the per-pixel light budget is 0.
int QualityPixelLightCount()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().pixelLightCount : 0;
}

// Without render settings the ambient colour is zero in all four channels, so it adds nothing to
// an object's light.
ColorRGBAf AmbientInActiveSpace()
{
    const RenderSettings* settings = GetRenderSettings();
    return settings ? settings->GetAmbientInActiveSpace() : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
}

void SetAmbientOnDevice()
{
    if (const RenderSettings* settings = GetRenderSettings())
        settings->SetAmbientOnDevice();
}

/// The light lists' storage is the cull results'; an empty stand-in for
/// queues drawn without them.
const ActiveLights& ActiveLightsOf(const CullResults* results)
{
    // Made on the first call and not freed, so the returned reference stays valid for as long as
    // the program runs.
    static const ActiveLights* const s_None = new ActiveLights();
    return results ? results->activeLights : *s_None;
}

// Renderers in a static batch get scale 1 and offset 0 in place of their own tiling. Their draw
// states then agree in this field, so it does not split them into separate batches.
Vector4f LightmapScaleOffset(const BaseRenderer& renderer)
{
    return renderer.GetStaticBatchIndex() != 0 ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer.GetLightmapTilingOffset();
}

// Drawing without a target texture counts as drawing to an sRGB target.
bool TargetIsSRGB(Camera& camera)
{
    RenderTexture* target = camera.GetCurrentTargetTexture();
    return target == nullptr || target->GetSRGBReadWrite();
}

// Bit 0 stands for soft vegetation and is the only option ever supported; a pass that requires
// another bit is dropped by IsForwardPassUsable.
uint32_t SupportedOptions()
{
    return IsSoftVegetationEnabled() ? 1u : 0u;
}
}  // namespace

// Decides whether an item may join the open batch. The cheap fields come first, so most mismatches
// end before the light blocks are compared. The fade tolerance is 1/16: fades of 0.50 and 0.55 can
// share a batch, 0.50 and 0.60 cannot. The render loop replaces its reference state only on a
// mismatch, so small differences do not add up along a long batch.
bool operator==(const ForwardDrawState& a, const ForwardDrawState& b)
{
    return a.rendererType == b.rendererType && a.transformType == b.transformType && a.material == b.material &&
           a.shader == b.shader && SameLightBlocks(a.lightBlock, b.lightBlock) &&
           a.subShaderIndex == b.subShaderIndex && a.lightMode == b.lightMode && a.passIndex == b.passIndex &&
           Near(a.invScale, b.invScale, 1e-6f) && Near(a.lodFade, b.lodFade, 0.0625f) &&
           a.inShadowRange == b.inShadowRange && a.lightmapIndex == b.lightmapIndex &&
           a.lightmapScaleOffset == b.lightmapScaleOffset && a.customPropertiesHash == b.customPropertiesHash;
}

namespace
{
bool s_ForwardQueueRunsEnabled = true;
}

// Switched off, PrepareForwardQueue keeps runBlock at -1 and takes every entry through its general
// path. The value is read once per call, so a change takes effect with the next queue.
void SetForwardQueueRunsEnabled(bool enabled)
{
    s_ForwardQueueRunsEnabled = enabled;
}

// Both conditions must hold: the capability alone does not count on a device with two texture
// units or fewer.
bool UsesRGBMLightmaps()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return caps.maxTextureUnits > 2 && caps.usesRGBMLightmaps;
}

// One filter for both kinds of sub-shader. A forward one offers its Always and ForwardBase passes,
// and ForwardAdd when the object has per-pixel lights. A vertex fallback offers Always and the
// single vertex mode that matches the object's lightmapping; hasAdditiveLights plays no part
// there.
bool IsForwardPassUsable(uint32_t supportedOptions, uint32_t passOptions, int lightMode, bool lightmapped,
                         bool rgbmLightmaps, bool vertexFallback, bool hasAdditiveLights)
{
    // Every required option must be supported. Required 1 with supported 0 leaves bit 0 set and
    // rejects the pass; required 0 always gets through.
    if ((passOptions & ~supportedOptions) != 0)
        return false;
    if (vertexFallback)
    {
        // The three vertex modes exclude each other: for one object, lightmapped and rgbmLightmaps
        // let exactly one of them through, so the object is not drawn once per encoding.
        switch (lightMode)
        {
        case kLightModeAlways: return true;
        case kLightModeVertex: return !lightmapped;
        case kLightModeVertexLM: return lightmapped && !rgbmLightmaps;
        case kLightModeVertexLMRGBM: return lightmapped && rgbmLightmaps;
        default: return false;
        }
    }
    switch (lightMode)
    {
    case kLightModeAlways:
    case kLightModeForwardBase: return true;
    case kLightModeForwardAdd: return hasAdditiveLights;
    default: return false;
    }
}

bool IsVertexPassUsable(uint32_t supportedOptions, uint32_t passOptions, int lightMode, bool lightmapped,
                        bool rgbmLightmaps)
{
    return IsForwardPassUsable(supportedOptions, passOptions, lightMode, lightmapped, rgbmLightmaps, true, false);
}

// Fills objects, which runs parallel to the queue, then the light blocks and the pass items. An
// entry without a shader or a valid sub-shader gets default object data and no item, so drawing
// never looks at it. Blocks are recorded as offsets because the buffer may move while it grows.
// Items come out in queue order, whether listed at once or after the batched selection.
void PrepareForwardQueue(const std::vector<RenderQueueEntry>& queue, ForwardPreparation& out,
                         const CullResults* results)
{
    std::vector<ForwardObjectData>& objects = out.objects;
    LightsBlockBuffer& blocks = out.blocks;
    std::vector<RenderPassItem>& items = out.items;
    // Each entry's object data is written whole below, a skipped one's too.
    objects.resize(queue.size());  // keeps the storage
    blocks.clear();
    // One block with three light pointers per object: rarely grown.
    blocks.reserve(queue.size() * (sizeof(ForwardLightsBlock) + 3 * sizeof(const ActiveLight*)));
    items.clear();
    items.reserve(queue.size());
    const uint32_t supported = SupportedOptions();
    const bool rgbm = UsesRGBMLightmaps();
    const ActiveLights& activeLights = ActiveLightsOf(results);
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const bool dualLightmaps = lightmaps != nullptr && lightmaps->GetLightmapsMode() == kLightmapsModeDual;
    const int pixelLightCount = QualityPixelLightCount();
    const ColorRGBAf ambient = AmbientInActiveSpace();
    // An object with an empty light list that no probe can light gets a
    // block that depends only on whether it is drawn vertex-lit and on its
    // main light: such objects share the first one of each kind, made by
    // the one-object selection. Kinds: forward without a main light,
    // forward with the frame's first light as main, vertex-lit.
    const bool probesInUse = LightProbesInUse();
    const uint32_t lightmapGeneration = BaseRenderer::GetLightmapIndexGeneration();
    const NodeLightLists lightLists(results);
    int32_t unlistedBlocks[3] = {-1, -1, -1};
    // The sub-shader of every entry first, then the lights of all those that
    // need a selection of their own in one call, then their passes. Until
    // the first such entry every entry's block is known at once, so its
    // passes are listed there and then, while its data is at hand; from it
    // on the entries wait for the selection, in their order.
    std::vector<ForwardLightsRequest>& requests = out.requests;
    std::vector<int32_t>& selected = out.selected;  // the entries that wait
    std::vector<int32_t>& offsets = out.offsets;    // per waiting entry, its block
    std::vector<uint8_t>& modes = out.selectedModes;
    // For each request, its position among the waiting entries. Entries that wait but already have
    // a shared block make no request, so the two numberings drift apart.
    std::vector<int32_t>& requested = out.requested;
    requests.clear();
    selected.clear();
    offsets.clear();
    modes.clear();
    requested.clear();

    // The pass list of consecutive objects with the same sub-shader, modes
    // and additive lights is the same: it is worked out once for them.
    const Pennaform::SubShader* lastSub = nullptr;
    int lastMode = -1;
    constexpr int kMaxKeptPasses = 16;
    uint32_t keptFlags[kMaxKeptPasses];
    int keptCount = 0;
    // Lists the passes of entry k and keeps their flags for the entries after it. The mode's bits
    // are 1 for lightmapped, 2 for vertex fallback and 4 for additive lights; together with the
    // sub-shader they are all that varies in the test within one queue.
    auto workOutPasses = [&](size_t k, const Pennaform::SubShader& sub, int mode) {
        const bool lightmapped = (mode & 1) != 0;
        const bool vertexFallback = (mode & 2) != 0;
        const bool hasAdditiveLights = (mode & 4) != 0;
        // Forgets the kept list before overwriting it. It becomes valid again at the end, and only
        // if it is complete.
        lastSub = nullptr;
        int usable = 0;
        // Counting stops at 2, since all that matters is whether there is more than one usable
        // pass. It has to precede the listing because the first item already carries that bit.
        for (int j = 0; j < sub.GetPassCount() && usable < 2; ++j)
        {
            const PassInfo info = GetPassInfo(*sub.GetPass(j));
            if (IsForwardPassUsable(supported, info.options, info.lightMode, lightmapped, rgbm, vertexFallback,
                                    hasAdditiveLights))
                ++usable;
        }
        bool first = true;
        keptCount = 0;
        bool keepable = true;
        for (int j = 0; j < sub.GetPassCount(); ++j)
        {
            const PassInfo info = GetPassInfo(*sub.GetPass(j));
            if (!IsForwardPassUsable(supported, info.options, info.lightMode, lightmapped, rgbm, vertexFallback,
                                     hasAdditiveLights))
                continue;
            // The pass index takes bits 0 to 7 and the light mode bits 8 to 15, where
            // RenderForward reads them: pass 3 in light mode 5 becomes 0x503. The first-pass bit
            // goes to the first usable pass, which need not be pass 0.
            uint32_t flags = uint32_t(j) | (uint32_t(info.lightMode) << 8);
            if (first)
                flags |= kForwardFirstPassBit;
            if (usable > 1)
                flags |= kForwardMultiPassBit;
            first = false;
            items.push_back(RenderPassItem{int32_t(k), flags});
            // From the seventeenth usable pass on the items are still listed, but the kept copy
            // would be cut short, so it is not offered for reuse.
            if (keptCount < kMaxKeptPasses)
                keptFlags[keptCount++] = flags;
            else
                keepable = false;
        }
        if (keepable)
        {
            lastSub = &sub;
            lastMode = mode;
        }
    };
    // Needs a finished block at lightBlock, because its pixel light count decides whether the
    // additive passes are listed.
    auto listPasses = [&](size_t k, const Pennaform::SubShader& sub, uint8_t selectedMode, int32_t lightBlock) {
        const bool hasAdditiveLights = ForwardLightsBlockAt(blocks, size_t(lightBlock)).pixelLightCount > 0;
        const int mode = selectedMode | (hasAdditiveLights ? 4 : 0);
        if (&sub != lastSub || mode != lastMode)
        {
            workOutPasses(k, sub, mode);
            return;
        }
        for (int p = 0; p < keptCount; ++p)
            items.push_back(RenderPassItem{int32_t(k), keptFlags[p]});
    };

    // The sub-shader choice of the last entry: entries of one shader mostly
    // follow each other.
    const Shader* lastShader = nullptr;
    int lastRequestedSubShader = 0;
    bool lastLightmapped = false;
    const Pennaform::SubShader* chosenSub = nullptr;  // null: the entry is skipped
    int chosenSubShader = -1;
    bool chosenVertexFallback = false;
    // While the last entry's passes were listed at once from a shared block
    // whose kind depends on nothing of the node: that block. An entry like
    // it (the same sub-shader choice, no lights of its own) takes the same
    // block and the same kept passes.
    int32_t runBlock = -1;
    const bool runsEnabled = s_ForwardQueueRunsEnabled;
    const size_t queueSize = queue.size();
    for (size_t k = 0; k < queueSize; ++k)
    {
        // Lets the tight loop take as many entries as it can. On return, k is an entry that needs
        // the general path below, unless the queue is used up.
        if (runBlock >= 0)
        {
            const EntryRun run{lastShader,      lastRequestedSubShader, lastLightmapped, runBlock,
                               chosenSubShader, lightmapGeneration,     keptFlags,       keptCount};
            k = ListEntriesOfRun(queue.data(), k, queueSize, run, lightLists, objects.data(), items);
            if (k == queueSize)
                break;
        }
        const RenderQueueEntry& entry = queue[k];
        const VisibleNode& node = *entry.node;
        ForwardObjectData& object = objects[k];
        const bool lightmapped = IsEntryLightmapped(entry, lightmapGeneration);
        // The remembered choice and the run are left as they are, so a run can go on after an
        // entry without a shader.
        if (entry.shader == nullptr)
        {
            object = ForwardObjectData();
            continue;
        }
        // The sub-shader depends on these three values alone, so it is looked up only when one
        // changes. lastShader starts as null and null shaders have been passed over, so the first
        // entry that gets here always looks it up.
        if (entry.shader != lastShader || entry.subShaderIndex != lastRequestedSubShader ||
            lightmapped != lastLightmapped)
        {
            lastShader = entry.shader;
            lastRequestedSubShader = entry.subShaderIndex;
            lastLightmapped = lightmapped;
            runBlock = -1;
            chosenSub = nullptr;
            chosenVertexFallback = false;
            if (const Pennaform::ParsedShader* parsed = entry.shader->GetParsedForm())
            {
                // -1 asks for a choice: the forward sub-shader if there is one, else the vertex
                // one that suits the object's lightmapping, marked as fallback. An explicit index
                // is taken as it is and filtered by the forward rules.
                int subShader = entry.subShaderIndex;
                if (subShader == -1)
                {
                    subShader = parsed->GetPathSubShader(kPathForward);
                    if (subShader == -1)
                    {
                        subShader = parsed->GetPathSubShader(lightmapped ? kPathVertexLightmapped : kPathVertex);
                        chosenVertexFallback = true;
                    }
                }
                // A lookup that found nothing is still -1 here. It leaves chosenSub null, and
                // following entries with the same three values are skipped without another lookup.
                if (subShader >= 0 && subShader < parsed->GetSubShaderCount())
                {
                    chosenSub = &parsed->GetSubShader(subShader);
                    chosenSubShader = subShader;
                }
            }
        }
        if (chosenSub == nullptr)
        {
            object = ForwardObjectData();
            continue;
        }
        const Pennaform::SubShader& sub = *chosenSub;
        const bool vertexFallback = chosenVertexFallback;
        const NodeLights nodeLights = lightLists.Of(node);
        const bool noAddPass = !vertexFallback && !sub.HasForwardAddPass();
        object.invScale = node.invScale;
        object.lodFade = node.lodFade;
        // Stays -1 until the entry's block is known, which for a waiting entry is in the last
        // loop.
        object.lightBlock = -1;
        object.subShaderIndex = chosenSubShader;
        // Bit 4 is still missing: it depends on the light block, so listPasses adds it.
        const uint8_t mode = uint8_t((lightmapped ? 1u : 0u) | (vertexFallback ? 2u : 0u));
        // With probes in use even an object without listed lights goes to the selection, since its
        // block may then depend on where it stands.
        if (nodeLights.count == 0 && !probesInUse)
        {
            const int kind = vertexFallback                                                          ? 2
                             : activeLights.hasMainLight && MainLightOfUnlistedObject(activeLights, node) ? 1
                                                                                                          : 0;
            if (unlistedBlocks[kind] < 0)
            {
                // The block is appended at the buffer's present end, so its offset has to be taken
                // before the call.
                unlistedBlocks[kind] = int32_t(blocks.size());
                SelectForwardLights(blocks, nodeLights.indices, 0, activeLights, node, lightmapped, dualLightmaps,
                                    vertexFallback, pixelLightCount, noAddPass, ambient);
            }
            // No request so far means that every earlier item is already listed, so this entry's
            // can follow directly. After the first request its passes must wait, or they would
            // come before those of earlier entries.
            if (requests.empty())
            {
                object.lightBlock = unlistedBlocks[kind];
                listPasses(k, sub, mode, unlistedBlocks[kind]);
                // Kept passes of this sub-shader are the next such entry's.
                const bool kindOfAnyNode = vertexFallback || !activeLights.hasMainLight;
                // A run needs a block that suits any node. With a main light the kind also depends
                // on the node, so it has to be settled per entry. It also needs a complete list of
                // kept flags: after more than 16 passes lastSub is null and no run starts.
                runBlock = runsEnabled && kindOfAnyNode && lastSub == &sub ? unlistedBlocks[kind] : -1;
                continue;
            }
            modes.push_back(mode);
            offsets.push_back(unlistedBlocks[kind]);
            selected.push_back(int32_t(k));
            continue;
        }
        runBlock = -1;  // from here on every entry waits for the selection
        ForwardLightsRequest request;
        request.lightIndices = nodeLights.indices;
        request.count = nodeLights.count;
        request.node = &node;
        request.lightmapped = lightmapped;
        request.vertexLitOnly = vertexFallback;
        request.noAddPass = noAddPass;
        requests.push_back(request);
        requested.push_back(int32_t(selected.size()));
        modes.push_back(mode);
        // A placeholder that keeps offsets parallel to selected and modes; the batched selection's
        // result replaces it.
        offsets.push_back(-1);
        selected.push_back(int32_t(k));
    }
    // Entries start to wait only after a first request, so without one everything has been listed
    // already.
    if (requests.empty())
        return;
    // The requests' offsets land in their scratch first, then at their
    // entries' places.
    const size_t base = offsets.size();
    // The extra space at the end is made before the call, because the selection writes through a
    // pointer into this vector.
    offsets.resize(base + requests.size());
    SelectForwardLights(blocks, offsets.data() + base, requests.data(), requests.size(), activeLights, dualLightmaps,
                        pixelLightCount, ambient);
    // Moves each result to its entry. If entries 7, 8 and 9 wait and only 8 has a shared block,
    // requested is {0, 2}: result 0 goes to place 0 for entry 7, result 1 to place 2 for entry 9,
    // and place 1 keeps the shared offset.
    for (size_t r = 0; r < requests.size(); ++r)
        offsets[size_t(requested[r])] = offsets[base + r];
    offsets.resize(base);
    // The parsed form and the sub-shader index are known to be valid, as a waiting entry has
    // passed the checks of the first loop.
    for (size_t s = 0; s < selected.size(); ++s)
    {
        const size_t k = size_t(selected[s]);
        const RenderQueueEntry& entry = queue[k];
        ForwardObjectData& object = objects[k];
        object.lightBlock = offsets[s];
        listPasses(k, entry.shader->GetParsedForm()->GetSubShader(object.subShaderIndex), modes[s], offsets[s]);
    }
}

namespace
{
/// One additive pass per per-pixel light, drawn at once and never batched;
/// a local light's pass is scissored to the light's screen rect.
void DrawAdditivePasses(GfxDevice& device, RenderLoop& loop, const RenderQueueEntry& entry,
                        const ForwardObjectData& object, const ForwardLightsBlock& block, int pass,
                        const int savedScissor[4], bool scissorWasOn, bool inShadowRange, ForwardShadows& shadows,
                        bool softShadows)
{
    const VisibleNode& node = *entry.node;
    const Rectf& rect = loop.GetRenderRect();
    const float viewport[4] = {rect.x, rect.y, rect.width, rect.height};
    // Only the first pixelLightCount pointers are used here; the vertex lights behind them belong
    // to the base pass.
    const ActiveLight* const* lights = block.GetLights();
    for (int i = 0; i < block.pixelLightCount; ++i)
    {
        const ActiveLight& active = *lights[i];
        const bool local = active.lightType != kLightDirectional;
        // The fade applies to the last pixel light alone: three lights with a pixelFade of 0.25
        // are drawn at 1, 1 and 0.25.
        SetupForwardAddLight(*active.light, i == block.pixelLightCount - 1 ? block.pixelFade : 1.0f, device);
        if (local)
            SetLightScissorRect(active.screenRect, viewport, false, device);
        // A light that casts shadows may still have no entry or no map; it is then drawn without
        // shadows.
        const ForwardShadowedLight* shadowed =
            inShadowRange && active.light->GetShadowType() != 0 ? shadows.FindLocal(&active) : nullptr;
        const bool shadowsSet = shadowed != nullptr && shadowed->shadowMap != nullptr;
        if (shadowsSet)
        {
            SetupShadowReceiving(loop.GetCamera(), *active.light, shadowed->shadowMap, shadowed->worldToShadow);
            // Receivers sample the map itself: nothing is collected to the
            // screen in this loop.
            SetShadowKeywords(active.lightType, active.light->GetShadowType(), false, softShadows);
        }
        // The pass is set after the light and the shadow keywords, since it takes its variant from
        // the keywords in force. Without channels nothing is drawn, but the keywords and the
        // scissor below are still put back.
        if (const ChannelBindings* channels =
                entry.material->SetPassWithShader(entry.shader, pass, object.subShaderIndex))
        {
            // The renderer is drawn directly here, not through the batch, so the device needs the
            // node's own matrix.
            SetWorldMatrixOnDevice(node.worldMatrix, node.transformType);
            node.renderer->Render(entry.subsetIndex, *channels);
        }
        if (shadowsSet)
            SetNoShadowsKeywords();
        // Put back after each local light, so that a following directional light is not cut to
        // this one's rectangle.
        if (local)
            SetScissorRectOrDisable(scissorWasOn ? 1 : 0, savedScissor, device);
    }
}
}  // namespace

// Prepares and sorts the queue, makes the shadow maps, then draws. The order matters: receivers
// are collected from the prepared blocks, and rendering the maps takes over the target and
// matrices, which have to be restored before the clear and the first draw. Without a device it
// returns before doing any of this. givenMainShadow, if not null, stands in for the main light's
// map and stays the caller's.
void RenderForward(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, bool opaque, bool prepassRemainder,
                   bool linear, bool clearTarget, RenderTexture* givenMainShadow)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    Camera& camera = loop.GetCamera();
    ForwardPreparation& prepared = loop.GetPreparation();
    PrepareForwardQueue(queue, prepared, loop.GetCullResults());
    std::vector<ForwardObjectData>& objects = prepared.objects;
    const LightsBlockBuffer& blocks = prepared.blocks;
    std::vector<RenderPassItem>& items = prepared.items;
    SortForwardPassItems(items, queue, opaque || prepassRemainder);

    // Shadows: only the opaque queue renders shadow maps.
    CullResults* results = loop.GetCullResults();
    ShadowCullData* cullData = results ? results->shadowCullData : nullptr;
    const QualitySettings* qualitySettings = GetQualitySettings();
    const QualitySetting quality = qualitySettings ? qualitySettings->GetCurrent() : QualitySetting();
    const bool shadowsOn = opaque && cullData != nullptr && ShadowMapsSupported() && quality.shadows != 0 &&
                           quality.shadowDistance > 0.0f;
    ForwardShadows shadows;
    // Fills in which lights need a map and the bounds of what receives their shadows. If it is not
    // called, shadows keeps its initial state and the map rendering below is skipped.
    if (shadowsOn)
        CollectForwardShadowReceivers(queue, prepared, *cullData, loop.GetWorldToCamera(), true, shadows);

    // Drawing.
    SetNoShadowsKeywords();
    int savedScissor[4] = {};
    device->GetScissorRect(savedScissor);
    const bool scissorWasOn = device->IsScissorEnabled();
    const bool softShadows = SoftShadowsAllowed();
    bool anyShadowed = false;
    if (shadowsOn && (shadows.main.light != nullptr || !shadows.locals.empty()))
    {
        // The map rendering works on a copy, while the collecting step and the per-object range
        // test read the original.
        ShadowCullData cullCopy = *cullData;
        ShadowCascadeInfo cascades;
        if (shadows.main.light != nullptr && givenMainShadow != nullptr)
        {
            // Already collected to the screen: nothing to render.
            shadows.main.shadowMap = givenMainShadow;
            shadows.main.worldToShadow.SetIdentity();
            shadows.main.screenSpace = true;
        }
        else if (shadows.main.light != nullptr)
        {
            PadShadowReceiverBounds(shadows.main.receiverBounds);
            RenderForwardShadowMap(shadows.main, cullCopy, cascades, softShadows, loop.GetWorldToCamera());
            // Clearing the light makes the later comparison with a block's main light fail, so a
            // main light without a map is drawn unshadowed.
            if (shadows.main.shadowMap == nullptr)
                shadows.main.light = nullptr;
            else
                CollectForwardShadowsToScreen(camera, queue, prepared, *cullData, cascades, shadows.main, softShadows,
                                              loop.GetWorldToCamera());
        }
        for (ForwardShadowedLight& local : shadows.locals)
        {
            PadShadowReceiverBounds(local.receiverBounds);
            RenderForwardShadowMap(local, cullCopy, cascades, softShadows, loop.GetWorldToCamera());
        }
        // A local light counts even if its map could not be made, since the attempt may already
        // have changed the device's target; DrawAdditivePasses checks each map itself.
        anyShadowed = shadows.main.light != nullptr || !shadows.locals.empty();
        if (anyShadowed)
        {
            // The maps took the target and the matrices: the camera's back.
            camera.SetupRender(kRenderFlagSetRenderTarget);
            SetNoShadowsKeywords();
        }
    }
    device->SetViewMatrix(loop.GetWorldToCamera());
    ForwardDrawState previous;
    device->SetSRGBWrite(linear && TargetIsSRGB(camera));
    if (clearTarget)
        camera.Clear(false);

    BatchRenderer batch;
    const ChannelBindings* channels = nullptr;
    // Lower than ordinary queue numbers, so the first item already triggers the callbacks due
    // before it.
    int currentQueue = INT32_MIN;
    Matrix4x4f identity;
    identity.SetIdentity();
    // Passes may use the stencil buffer while the scene's passes are drawn.
    Pennaform::SetStencilAllowed(true);
    // For each item: run the callbacks that are due, compare its state with the batch's, set the
    // per-object values, then either draw the additive passes at once or add the object to the
    // batch.
    for (const RenderPassItem& item : items)
    {
        const RenderQueueEntry& entry = queue[size_t(item.objectIndex)];
        const ForwardObjectData& object = objects[size_t(item.objectIndex)];
        const VisibleNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        const ForwardLightsBlock& block = ForwardLightsBlockAt(blocks, size_t(object.lightBlock));
        // The open batch is drawn first, so that callbacks come after the objects sorted before
        // them. For queues 1000, 2000, 2000 the callbacks are run at the first two items and not
        // at the third.
        if (entry.queue > currentQueue)
        {
            batch.Flush();
            loop.CallRenderablesUpTo(entry.queue);
            currentQueue = entry.queue;
        }
        const int pass = int(item.flags & 0xFFu);
        const int lightMode = int((item.flags >> 8) & 0xFFu);

        ForwardDrawState state;
        state.rendererType = renderer.GetRendererType();
        state.transformType = node.transformType;
        state.invScale = object.invScale;
        state.lodFade = object.lodFade;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShaderIndex = object.subShaderIndex;
        state.lightMode = lightMode;
        state.passIndex = pass;
        state.lightBlock = &block;
        // anyShadowed is true only if cullData was not null, so the tests must stay in this order
        // for the dereference.
        const bool inShadowRange = anyShadowed && renderer.GetReceiveShadows() &&
                                   IsObjectWithinShadowRange(*cullData, node.worldAABB);
        state.inShadowRange = inShadowRange ? 1 : 0;
        state.lightmapIndex = entry.lightmapIndex;
        state.lightmapScaleOffset = LightmapScaleOffset(renderer);
        state.customPropertiesHash = renderer.GetCustomPropertiesHash();

        // For entries outside static batches, a multi-pass object, or any object drawn as the
        // remainder of a prepass, starts a new batch even when its state equals the last one.
        const bool forceFlush = entry.staticBatchIndex == 0 && ((item.flags & kForwardMultiPassBit) || prepassRemainder);
        const bool castFlush =
            entry.staticBatchIndex == 0 && shadows.main.light != nullptr && renderer.GetCastShadows();
        bool newState;
        // An additive item always takes the other branch, because it is drawn at once and the
        // batch before it has to be out first. It also becomes the previous state, so the next
        // base pass differs in light mode and sets up its lights again.
        if (lightMode != kLightModeForwardAdd && state == previous)
        {
            // Ends the batch but keeps the device's setup: the state is unchanged, so the pass and
            // its channels remain in use for the next batch.
            if (forceFlush || castFlush)
                batch.Flush();
            newState = false;
        }
        else
        {
            batch.Flush();
            previous = state;
            newState = true;
        }
        // These change from object to object and are set after any flush above, so a batch that
        // has just ended was drawn before they changed.
        SetAmbientOnDevice();
        SetNodeLODFadeAndInverseScale(*device, object.lodFade, object.invScale);
        ApplyRendererCustomProperties(renderer, *entry.material, *entry.shader, object.subShaderIndex);

        if (lightMode == kLightModeForwardAdd)
        {
            DrawAdditivePasses(*device, loop, entry, object, block, pass, savedScissor, scissorWasOn, inShadowRange,
                               shadows, softShadows);
            continue;
        }
        if (newState)
        {
            switch (lightMode)
            {
            case kLightModeForwardBase:
                // Each node's own matrix is handed to the batch with the object, so the device's
                // world matrix is the identity while the state is set up.
                device->SetWorldMatrix(identity);
                SetupForwardBaseLights(block, *device);
                SetupLightmaps(entry.lightmapIndex, state.lightmapScaleOffset, false);
                // The map belongs to one light. An object whose main light is another, or which is
                // out of range, keeps the keywords for no shadows.
                if (inShadowRange && block.mainLight != nullptr && block.mainLight == shadows.main.light)
                {
                    const Light& light = *block.mainLight->light;
                    SetupShadowReceiving(camera, light, shadows.main.shadowMap, shadows.main.worldToShadow);
                    // A light-space map is sampled directly; a screen-space
                    // texture at the pixel's own place.
                    SetShadowKeywords(light.GetType(), light.GetShadowType(), shadows.main.screenSpace, softShadows);
                }
                break;
            case kLightModeVertex:
            case kLightModeVertexLM:
            case kLightModeVertexLMRGBM:
                device->SetWorldMatrix(identity);
                SetupLightmaps(entry.lightmapIndex, state.lightmapScaleOffset, true);
                // Vertex lights follow the pixel lights in the block, so their array starts
                // pixelLightCount pointers in.
                SetupVertexLights(block.vertexLightCount, block.GetLights() + block.pixelLightCount, *device);
                break;
            default:
                SetupUnlitBaseLights(*device);
                SetupLightmaps(entry.lightmapIndex, state.lightmapScaleOffset, false);
                break;
            }
            // This comes last because the pass takes its shader variant from the keywords set
            // above. Later items of equal state reuse the channels; null means that none of them
            // is added to the batch.
            channels = entry.material->SetPassWithShader(entry.shader, pass, object.subShaderIndex);
        }
        if (channels != nullptr)
            batch.Add(renderer, entry.subsetIndex, channels, node.worldMatrix, node.transformType);
        // The pass took its variant when it was set; the next object's
        // starts without shadows.
        if (lightMode == kLightModeForwardBase)
            SetNoShadowsKeywords();
    }
    // The last batch is still open. It has to be drawn before the keywords, the stencil setting
    // and the scissor are put back and before the shadow maps it may sample are released.
    batch.Flush();
    SetNoShadowsKeywords();
    Pennaform::SetStencilAllowed(false);
    if (scissorWasOn)
        device->SetScissorRect(savedScissor[0], savedScissor[1], savedScissor[2], savedScissor[3]);
    else
        device->DisableScissor();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    // A map passed in by the caller is not released here; the ones rendered above go back to the
    // pool.
    if (shadows.main.shadowMap != nullptr && shadows.main.shadowMap != givenMainShadow)
        pool.ReleaseTempBuffer(shadows.main.shadowMap);
    for (ForwardShadowedLight& local : shadows.locals)
        if (local.shadowMap != nullptr)
            pool.ReleaseTempBuffer(local.shadowMap);
    // Runs the callbacks beyond the last item's queue, or all of them if the queue gave no items.
    loop.CallRemainingRenderables();
    device->SetSRGBWrite(false);
    device->SetViewMatrix(loop.GetWorldToCamera());
}

namespace
{
/// The batching key of the vertex-lit loop.
struct VertexLitDrawState
{
    int32_t rendererType = -1;
    int32_t transformType = -1;
    float invScale = 0.0f;
    float lodFade = 0.0f;
    const Vorna::Material* material = nullptr;
    const Shader* shader = nullptr;
    int32_t subShaderIndex = -1;
    int32_t passIndex = -1;
    // Null at first, and SameVertexLitBlocks rejects null, so the first item always sets up its
    // state.
    const VertexLitLightsBlock* lightBlock = nullptr;
    int32_t lightmapIndex = -1;
    Vector4f lightmapScaleOffset{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t customPropertiesHash = 0;
};

// Equal counts are checked before the pointers, which keeps the comparison within both blocks. As
// with forward blocks, the order of the lights matters.
bool SameVertexLitBlocks(const VertexLitLightsBlock* a, const VertexLitLightsBlock* b)
{
    return a != nullptr && b != nullptr && a->lightCount == b->lightCount &&
           std::memcmp(a->GetLights(), b->GetLights(), sizeof(const ActiveLight*) * size_t(a->lightCount)) == 0;
}

// The same tolerances as for forward states, without light mode and shadow range: the vertex-lit
// loop sets up each pass alike and draws no shadows.
bool SameVertexLitState(const VertexLitDrawState& a, const VertexLitDrawState& b)
{
    return a.rendererType == b.rendererType && a.transformType == b.transformType && a.material == b.material &&
           a.shader == b.shader && SameVertexLitBlocks(a.lightBlock, b.lightBlock) &&
           a.subShaderIndex == b.subShaderIndex && a.passIndex == b.passIndex &&
           Near(a.invScale, b.invScale, 1e-6f) && Near(a.lodFade, b.lodFade, 0.0625f) &&
           a.lightmapIndex == b.lightmapIndex && a.lightmapScaleOffset == b.lightmapScaleOffset &&
           a.customPropertiesHash == b.customPropertiesHash;
}

/// The vertex-lit loop's own test: an index into the lightmap list whose
/// lightmap is set.
bool IsLightmappedForVertexLit(const BaseRenderer& renderer)
{
    // Without lightmap settings nothing counts as lightmapped. An index within the list is not
    // enough either: the entry's texture has to be set, or the object is drawn with the vertex
    // sub-shader for unlit maps.
    const LightmapSettings* settings = GetLightmapSettings();
    const int index = renderer.GetLightmapIndex();
    return settings != nullptr && index < settings->GetLightmapTextureIDCount() &&
           settings->GetLightmapTextureIDs(index).lightmap.IsValid();
}
}  // namespace

// The vertex-lit counterpart of PrepareForwardQueue, in a single loop: each drawable entry gets a
// block of its own, with no sharing and no waiting, so its passes can be listed straight away.
void PrepareVertexLitQueue(const std::vector<RenderQueueEntry>& queue, ForwardPreparation& out,
                           const CullResults* results)
{
    std::vector<ForwardObjectData>& objects = out.objects;
    LightsBlockBuffer& blocks = out.blocks;
    std::vector<RenderPassItem>& items = out.items;
    // Every element is reset, so an entry skipped below keeps default data and, having no item, is
    // not drawn.
    objects.assign(queue.size(), ForwardObjectData());  // keeps the storage
    blocks.clear();
    blocks.reserve(queue.size() * (sizeof(VertexLitLightsBlock) + 3 * sizeof(const ActiveLight*)));
    const ActiveLights& activeLights = ActiveLightsOf(results);
    items.clear();
    items.reserve(queue.size());
    const uint32_t supported = SupportedOptions();
    const bool rgbm = UsesRGBMLightmaps();
    for (size_t k = 0; k < queue.size(); ++k)
    {
        const RenderQueueEntry& entry = queue[k];
        const VisibleNode& node = *entry.node;
        ForwardObjectData& object = objects[k];
        const bool lightmapped = IsLightmappedForVertexLit(*node.renderer);
        Pennaform::ParsedShader* parsed = entry.shader ? entry.shader->GetParsedForm() : nullptr;
        if (parsed == nullptr)
            continue;
        int subShader = entry.subShaderIndex;
        // There is no forward attempt here: -1 leads straight to one of the two vertex categories,
        // and if that is missing too the entry is skipped.
        if (subShader == -1)
            subShader = parsed->GetPathSubShader(lightmapped ? kPathVertexLightmapped : kPathVertex);
        if (subShader < 0 || subShader >= parsed->GetSubShaderCount())
            continue;
        object.subShaderIndex = subShader;
        // Taken before the selection appends the block, when the buffer's end is still the block's
        // start.
        object.lightBlock = int32_t(blocks.size());
        const NodeLights nodeLights = LightsOfNode(results, node);
        SelectVertexLights(blocks, nodeLights.indices, nodeLights.count, activeLights, node);
        object.invScale = node.invScale;
        object.lodFade = node.lodFade;

        const Pennaform::SubShader& sub = parsed->GetSubShader(subShader);
        // Counted ahead of the listing, and only up to 2, because the first item must already know
        // whether others follow.
        int usable = 0;
        for (int j = 0; j < sub.GetPassCount() && usable < 2; ++j)
        {
            const PassInfo info = GetPassInfo(*sub.GetPass(j));
            if (IsVertexPassUsable(supported, info.options, info.lightMode, lightmapped, rgbm))
                ++usable;
        }
        bool first = true;
        for (int j = 0; j < sub.GetPassCount(); ++j)
        {
            const PassInfo info = GetPassInfo(*sub.GetPass(j));
            if (!IsVertexPassUsable(supported, info.options, info.lightMode, lightmapped, rgbm))
                continue;
            // Unlike the forward flags these carry no light mode, since RenderVertexLit treats its
            // passes alike; the pass index is read back from the low 8 bits.
            uint32_t flags = uint32_t(j);
            if (first)
                flags |= kVertexLitFirstPassBit;
            if (usable > 1)
                flags |= kVertexLitMultiPassBit;
            first = false;
            items.push_back(RenderPassItem{int32_t(k), flags});
        }
    }
}

// Prepares, sorts and draws like RenderForward, but without shadows, additive passes or
// scissoring. Without a device it returns at once and runs no callbacks.
void RenderVertexLit(RenderLoop& loop, std::vector<RenderQueueEntry>& queue, bool opaque, bool linear,
                     bool clearTarget)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    Camera& camera = loop.GetCamera();
    ForwardPreparation& prepared = loop.GetPreparation();
    PrepareVertexLitQueue(queue, prepared, loop.GetCullResults());
    std::vector<ForwardObjectData>& objects = prepared.objects;
    const LightsBlockBuffer& blocks = prepared.blocks;
    std::vector<RenderPassItem>& items = prepared.items;
    SortVertexLitPassItems(items, queue, opaque);

    device->SetViewMatrix(loop.GetWorldToCamera());
    VertexLitDrawState previous;
    device->SetSRGBWrite(linear && TargetIsSRGB(camera));
    if (clearTarget)
        camera.Clear(false);

    BatchRenderer batch;
    const ChannelBindings* channels = nullptr;
    int currentQueue = INT32_MIN;
    Matrix4x4f identity;
    identity.SetIdentity();
    for (const RenderPassItem& item : items)
    {
        const RenderQueueEntry& entry = queue[size_t(item.objectIndex)];
        const ForwardObjectData& object = objects[size_t(item.objectIndex)];
        const VisibleNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        if (entry.queue > currentQueue)
        {
            batch.Flush();
            loop.CallRenderablesUpTo(entry.queue);
            currentQueue = entry.queue;
        }
        const int pass = int(item.flags & 0xFFu);
        VertexLitDrawState state;
        state.rendererType = renderer.GetRendererType();
        state.transformType = node.transformType;
        state.invScale = object.invScale;
        state.lodFade = object.lodFade;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShaderIndex = object.subShaderIndex;
        state.passIndex = pass;
        // The state holds a pointer into the block buffer, also across items through previous, so
        // nothing may be appended while this loop runs.
        state.lightBlock = &VertexLitLightsBlockAt(blocks, size_t(object.lightBlock));
        state.lightmapIndex = entry.lightmapIndex;
        state.lightmapScaleOffset = LightmapScaleOffset(renderer);
        state.customPropertiesHash = renderer.GetCustomPropertiesHash();

        // A multi-pass object outside a static batch always counts as a new state. It therefore
        // starts a new batch and also has its lightmaps, lights and pass set again, even if
        // nothing differs from the item before.
        const bool newState = (entry.staticBatchIndex == 0 && (item.flags & kVertexLitMultiPassBit)) ||
                              !SameVertexLitState(state, previous);
        if (newState)
        {
            // Objects gathered so far belong to the old state, so they are drawn before anything
            // on the device changes.
            batch.Flush();
            previous = state;
        }
        device->SetWorldMatrix(identity);
        SetAmbientOnDevice();
        SetNodeLODFadeAndInverseScale(*device, object.lodFade, object.invScale);
        ApplyRendererCustomProperties(renderer, *entry.material, *entry.shader, object.subShaderIndex);
        if (newState)
        {
            SetupLightmaps(entry.lightmapIndex, state.lightmapScaleOffset, true);
            SetupVertexLights(state.lightBlock->lightCount, state.lightBlock->GetLights(), *device);
            // Kept for following items of equal state; if it is null, they are left out of the
            // batch as well.
            channels = entry.material->SetPassWithShader(entry.shader, pass, object.subShaderIndex);
        }
        if (channels != nullptr)
            batch.Add(renderer, entry.subsetIndex, channels, node.worldMatrix, node.transformType);
    }
    // Draws the last open batch while sRGB writing is still as the scene needs it; the remaining
    // callbacks run after it has been switched off.
    batch.Flush();
    device->SetSRGBWrite(false);
    device->SetViewMatrix(loop.GetWorldToCamera());
    loop.CallRemainingRenderables();
}
