#pragma once
// Sprite: a rectangle of a 2D texture drawn as a flat mesh in sprite units
// (pixels over the pixels-to-units ratio). This holds the sprite's geometry
// services: the render data sprite batches draw, the local bounds, and the
// outlines traced from the sprite's pixels, which become 2D physics paths
// and, on request, the sprite's render mesh.
//
// No sprite class is registered and no serialized form exists: sprites are
// made in code and reached through the references sprite renderers and 2D
// polygon colliders hold. Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Texture2D;
struct AABB;

/// Five floats: position, then texture coordinate.
struct SpriteVertex
{
    Vector3f position;
    Vector2f uv;
};
static_assert(sizeof(SpriteVertex) == 20, "sprite batches read 20-byte sprite vertices");

struct SpriteRenderData
{
    PPtr<Texture2D> texture;
    std::vector<SpriteVertex> vertices;
    std::vector<uint16_t> indices;  // three per triangle
};

class Sprite : public NamedObject
{
    VORNA_OBJECT_CLASS(Sprite, 213)
public:
    explicit Sprite(int memoryLabel);
    ~Sprite() override;

    SpriteRenderData& GetRenderData() { return m_RenderData; }
    const SpriteRenderData& GetRenderData() const { return m_RenderData; }

    const Rectf& GetRect() const { return m_Rect; }
    void SetRect(const Rectf& rect) { m_Rect = rect; }
    /// Pixels: where the origin lies relative to the centre of the rect.
    const Vector2f& GetOffset() const { return m_Offset; }
    void SetOffset(const Vector2f& offset) { m_Offset = offset; }
    float GetPixelsToUnits() const { return m_PixelsToUnits; }
    void SetPixelsToUnits(float value) { m_PixelsToUnits = value; }
    /// Default outward growth in pixels for generated physics shapes.
    int GetExtrude() const { return m_Extrude; }
    void SetExtrude(int extrude) { m_Extrude = extrude; }

    /// The device fence of the last batch that read the render data, and
    /// whether one may still be reading it.
    void SetCPUFence(uint32_t fence)
    {
        m_CurrentCPUFence = fence;
        m_WaitOnCPUFence = true;
    }
    uint32_t GetCPUFence() const { return m_CurrentCPUFence; }
    bool IsInUseByBatch() const { return m_WaitOnCPUFence; }
    /// The devices finish their CPU work before returning, so this only
    /// clears the flag.
    void WaitOnCPUFence() { m_WaitOnCPUFence = false; }

private:
    Rectf m_Rect;
    Vector2f m_Offset;
    SpriteRenderData m_RenderData;
    float m_PixelsToUnits = 100.0f;
    int m_Extrude = 0;
    uint32_t m_CurrentCPUFence = 0;
    bool m_WaitOnCPUFence = false;
};

/// The smallest box holding the sprite's quad around centre (a, b), 0.1
/// deep on either side.
void CalculateSpriteBounds(AABB& out, const Sprite& sprite, float a, float b);

/// The rect in whole pixels: true when it lies outside the texture (a
/// negative corner, or more than one pixel past the right or top edge);
/// otherwise x1 and y1 are clamped to the texture.
bool GetSpritePixelRect(const Texture2D& texture, const Rectf& rect, int& outX0, int& outY0, int& outX1,
                        int& outY1);

using SpritePath = dynamic_array<Vector2f>;

/// Outlines of the sprite's opaque pixels as paths in sprite units (mode
/// 1). A negative extrude takes the sprite's own.
void GenerateSpritePhysicsShape(const Sprite& sprite, float detail, int alphaThreshold, int holesFlag,
                                std::vector<SpritePath>& outPaths, int extrude);

/// Outlines of the texture region's opaque pixels: paths in sprite units,
/// the triangulated mesh (reversed winding, texture coordinates over the
/// whole texture) and the outline bounds in region pixels. Absent outputs
/// are null; on any failure (no texture, rect outside it, unreadable
/// pixels) every output is left as it was. The mesh outputs go together.
void GenerateSpriteGeometry(PPtr<Texture2D> texture, float pixelsToUnits, const Rectf& rect, const Vector2f& offset,
                            float detail, int alphaThreshold, int holesFlag, int extrude, int mode,
                            std::vector<SpritePath>* outPaths, std::vector<SpriteVertex>* outVertices,
                            std::vector<uint16_t>* outIndices, Rectf* outBounds);
