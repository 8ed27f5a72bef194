/*
 * Turns a run of sprite renderers into dynamic batches. DrawSpriteBatches walks the run, sums
 * index and vertex counts, and cuts it where the next sprite would pass the index limit.
 * DrawSpriteGroup then opens one batch with those totals and appends the sprites. Both take their
 * counts from GetSpriteBatchCounts, so the totals announced to the device match what is appended.
 */
#include "Runtime/Meshes/SpriteBatching.h"

#include <vector>

#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Runtime/Textures/Sprite.h"

namespace
{
uint8_t ToByte(float value)
{
    // The negated test also sends NaN to 0. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 =
    // 128.
    const float clamped = !(value > 0.0f) ? 0.0f : value > 1.0f ? 1.0f : value;
    return uint8_t(clamped * 255.0f + 0.5f);
}

const SpriteRendererBase* AsSpriteRenderer(const BatchInstance& item)
{
    // dynamic_cast passes null through, so an item without a renderer and one of another class
    // both give null.
    return dynamic_cast<const SpriteRendererBase*>(item.renderer);
}

Sprite* ResolveSprite(const BatchInstance& item)
{
    const SpriteRendererBase* renderer = AsSpriteRenderer(item);
    return renderer != nullptr ? static_cast<Sprite*>(renderer->GetSprite()) : nullptr;
}
}  // namespace

void GetSpriteBatchCounts(const SpriteRendererBase& renderer, uint32_t& outIndexCount, uint32_t& outVertexCount)
{
    outIndexCount = outVertexCount = 0;
    const Sprite* sprite = renderer.GetSprite();
    if (sprite == nullptr)
        return;
    const SpriteRenderData& data = sprite->GetRenderData();
    // Vertices without indices count as 0 too, so the totals leave out exactly the sprites that
    // DrawSpriteGroup skips.
    if (data.indices.empty())
        return;
    outIndexCount = uint32_t(data.indices.size());
    outVertexCount = uint32_t(data.vertices.size());
}

ColorRGBA32 SpriteColorToDevice(const ColorRGBAf& color)
{
    // Converted as floats, before rounding to bytes, so precision is lost only once.
    const ColorRGBAf device = IsLinearColorSpaceActive() ? SRGBToLinear(color) : color;
    return ColorRGBA32(ToByte(device.r), ToByte(device.g), ToByte(device.b), ToByte(device.a));
}

void DrawSpriteGroup(const BatchInstance* items, size_t count, uint32_t indexTotal, uint32_t vertexTotal,
                     const ChannelBindings& channels)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Only the first item's property block is read, and it applies to the whole group.
    if (count > 0 && items[0].renderer != nullptr)
        if (const RendererPropertyBlock* block = items[0].renderer->GetCustomProperties())
        {
            std::vector<MaterialPropertyRecord> records;
            device->SetMaterialProperties(block->MakeDeviceView(records));
        }
    // These devices finish batched work before returning: the fence is 0.
    const uint32_t fence = 0;
    // The totals must cover everything the loop below appends. If the batch does not open, nothing
    // is appended and EndStaticBatching is not called.
    if (!device->BeginStaticBatching(channels, kSpriteBatchChannelMask, vertexTotal, indexTotal, kPrimitiveTriangles))
        return;
    for (size_t i = 0; i < count; ++i)
    {
        const SpriteRendererBase* renderer = AsSpriteRenderer(items[i]);
        if (renderer == nullptr)
            continue;
        uint32_t indexCount = 0, vertexCount = 0;
        GetSpriteBatchCounts(*renderer, indexCount, vertexCount);
        if (indexCount == 0)
            continue;
        Sprite* sprite = renderer->GetSprite();
        sprite->SetCPUFence(fence);
        const SpriteRenderData& data = sprite->GetRenderData();
        device->DynamicBatchSprite(&items[i].matrix, data.vertices.data(), vertexCount, data.indices.data(),
                                   indexCount, SpriteColorToDevice(renderer->GetColor()));
    }
    device->SetInverseScale(1.0f);
    device->EndStaticBatching(0);
}

void DrawSpriteBatches(const BatchInstance* items, size_t count, const ChannelBindings& channels)
{
    // The open group is items[groupStart, i), and the two totals are the sums over exactly that
    // range.
    size_t groupStart = 0;
    uint32_t indexTotal = 0, vertexTotal = 0;
    size_t i = 0;
    while (i < count)
    {
        // An unresolved sprite stays inside the group's range and draws
        // nothing.
        const SpriteRendererBase* renderer = AsSpriteRenderer(items[i]);
        if (renderer == nullptr || ResolveSprite(items[i]) == nullptr)
        {
            ++i;
            continue;
        }
        uint32_t indexCount = 0, vertexCount = 0;
        GetSpriteBatchCounts(*renderer, indexCount, vertexCount);
        // Exactly 2048 indices still fit. With sprites of 1500, 500 and 100, the first two make
        // 2000; the third would make 2100, so those two are drawn and the third opens the next
        // group.
        if (indexTotal + indexCount <= kSpriteBatchIndexLimit)
        {
            indexTotal += indexCount;
            vertexTotal += vertexCount;
            ++i;
            continue;
        }
        if (indexTotal != 0)
        {
            DrawSpriteGroup(items + groupStart, i - groupStart, indexTotal, vertexTotal, channels);
            groupStart = i;
            indexTotal = vertexTotal = 0;
            continue;  // this item again, in the new group
        }
        // An empty group and a sprite larger than a group: alone.
        DrawSpriteGroup(items + i, 1, indexCount, vertexCount, channels);
        ++i;
        // This also steps over any unresolved or empty items waiting before the large sprite; they
        // had nothing to draw.
        groupStart = i;
    }
    // A remainder of only unresolved or empty sprites has a total of 0 and opens no batch.
    if (groupStart < count && indexTotal != 0)
        DrawSpriteGroup(items + groupStart, count - groupStart, indexTotal, vertexTotal, channels);
}

void InstallSpriteBatching()
{
    GetBatchRendererHooks().renderSpriteRun = &DrawSpriteBatches;
}
