#pragma once
// Sprite renderers (renderer type 4) draw a sprite's triangulated mesh in
// one colour. When the batch renderer flushes a run of them drawn with one
// pass, DrawSpriteBatches splits the run into groups of at most
// kSpriteBatchIndexLimit indices and draws each group as one dynamic batch:
// every sprite's vertices enter one device chunk in world space with the
// renderer's colour.
//
// No sprite renderer class is registered here; a sprite renderer derives
// from SpriteRendererBase. Main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Renderer.h"

class Sprite;
struct BatchInstance;

inline constexpr uint32_t kSpriteBatchIndexLimit = 2048;
/// The class id of the sprite renderer, which the object bounds helper asks
/// for by exact type.
inline constexpr int kSpriteRendererClassId = 212;

/// What sprite batches read of a sprite renderer: its sprite and colour.
class SpriteRendererBase : public Renderer
{
public:
    explicit SpriteRendererBase(int memoryLabel) : Renderer(memoryLabel, kRendererSprite) {}

    PPtr<Sprite> GetSprite() const { return m_Sprite; }
    void SetSprite(PPtr<Sprite> sprite)
    {
        m_Sprite = sprite;
        SetBoundsDirty();
    }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }

private:
    PPtr<Sprite> m_Sprite;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 1.0f};
};

/// Index and vertex counts of the renderer's sprite; both 0 when the sprite
/// does not resolve or has no index.
void GetSpriteBatchCounts(const SpriteRendererBase& renderer, uint32_t& outIndexCount, uint32_t& outVertexCount);
/// A run of sprite renderers (n >= 2) drawn with one pass.
void DrawSpriteBatches(const BatchInstance* items, size_t count, const ChannelBindings& channels);
/// One group as one dynamic batch.
void DrawSpriteGroup(const BatchInstance* items, size_t count, uint32_t indexTotal, uint32_t vertexTotal,
                     const ChannelBindings& channels);
/// The colour written into the batched vertices: linear when the active
/// colour space is, then clamped to bytes.
ColorRGBA32 SpriteColorToDevice(const ColorRGBAf& color);

/// Hands DrawSpriteBatches to the batch renderer's sprite runs.
void InstallSpriteBatching();
