#pragma once
// The test-only sprite renderer (class 212, renderer type 4) and sprites
// made in code. Drawn alone it writes its sprite into its own chunk under
// its world matrix, the way a batch of one would.
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/SpriteBatching.h"
#include "Runtime/Textures/Sprite.h"

class TestSpriteRenderer final : public SpriteRendererBase
{
    VORNA_OBJECT_CLASS(TestSpriteRenderer, 212)
public:
    explicit TestSpriteRenderer(int memoryLabel) : SpriteRendererBase(memoryLabel) {}

    void UpdateLocalAABB() override
    {
        if (const Sprite* sprite = GetSprite())
            CalculateSpriteBounds(m_TransformInfo.localAABB, *sprite, 0.0f, 0.0f);
        else
            m_TransformInfo.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    }

    void Render(int, const ChannelBindings& channels) override
    {
        ++renderCount;
        Sprite* sprite = GetSprite();
        GfxDevice* device = GetGfxDevice();
        if (sprite == nullptr || device == nullptr || sprite->GetRenderData().indices.empty())
            return;
        const SpriteRenderData& data = sprite->GetRenderData();
        if (!device->BeginStaticBatching(channels, kSpriteBatchChannelMask, uint32_t(data.vertices.size()),
                                         uint32_t(data.indices.size()), 0))
            return;
        device->DynamicBatchSprite(&GetWorldMatrix(), data.vertices.data(), uint32_t(data.vertices.size()),
                                   data.indices.data(), uint32_t(data.indices.size()),
                                   SpriteColorToDevice(GetColor()));
        device->EndStaticBatching(0);
    }

    int renderCount = 0;
};

/// A sprite of a quad of side size at (x, y), indexCount indices cycling
/// over its two triangles; registered, destroyed by the caller.
inline Sprite* NewQuadSprite(uint32_t indexCount = 6, float size = 1.0f, float x = 0.0f, float y = 0.0f)
{
    Sprite* sprite = NewObject<Sprite>(kMemSprites);
    AllocateInstanceIdAndInsert(*sprite);
    SpriteRenderData& data = sprite->GetRenderData();
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
        data.vertices.push_back(SpriteVertex{Vector3f(x + c[0] * size, y + c[1] * size, 0.0f), Vector2f(c[0], c[1])});
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < indexCount; ++i)
        data.indices.push_back(quad[i % 6]);
    sprite->SetRect(Rectf(0, 0, size * 100.0f, size * 100.0f));
    return sprite;
}
