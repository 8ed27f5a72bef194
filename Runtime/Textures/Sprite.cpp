#include "Runtime/Textures/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Textures/SpriteOutline.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// Generated physics shapes and meshes grow at most this far: the distance
// transform and the region stay bounded whatever the data asks for.
constexpr unsigned kMaxOutlineExtrude = 32;
constexpr float kSpriteBoundsDepth = 0.1f;

// The side the extractor writes a level at: compressed levels are decoded
// at least one decompression block wide.
void ExtractedSize(const Texture2D& texture, int& outWidth, int& outHeight)
{
    outWidth = texture.GetDataWidth();
    outHeight = texture.GetDataHeight();
    const TextureFormat format = texture.GetTextureFormat();
    if (IsCompressedTextureFormat(format))
    {
        const int alignment = GetDecompressionAlignment(format);
        outWidth = std::max(outWidth, alignment);
        outHeight = std::max(outHeight, alignment);
    }
}

// Rows y0 to y1 - 1 and columns x0 to x1 - 1 of level 0 as a w x h RGBA32
// region, row 0 first; false when the pixels cannot be read.
bool ReadSpriteRegion(const Texture2D& texture, int x0, int y0, int x1, int y1, std::vector<uint8_t>& outRegion)
{
    int extractedWidth = 0, extractedHeight = 0;
    ExtractedSize(texture, extractedWidth, extractedHeight);
    // The buffer covers both the device's size of the texture, which the
    // rect was checked against, and what the extractor writes, which is
    // larger for small compressed textures.
    const size_t bufferWidth = size_t(std::max({texture.GetGLWidth(), extractedWidth, 0}));
    const size_t bufferHeight = size_t(std::max({texture.GetGLHeight(), extractedHeight, 0}));
    if (bufferWidth == 0 || bufferHeight == 0)
        return false;
    std::unique_ptr<uint8_t[]> full(new (std::nothrow) uint8_t[bufferWidth * bufferHeight * 4]());
    if (full == nullptr || !texture.ExtractMipLevelRGBA32(0, full.get()))
        return false;
    const int w = x1 - x0;
    const int h = y1 - y0;
    outRegion.assign(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int sx = x0 + x, sy = y0 + y;
            // Past what the extractor wrote (a device size padded above the
            // image) the region stays transparent.
            if (sx >= extractedWidth || sy >= extractedHeight)
                continue;
            std::memcpy(&outRegion[(size_t(y) * size_t(w) + size_t(x)) * 4],
                        &full[(size_t(sy) * size_t(extractedWidth) + size_t(sx)) * 4], 4);
        }
    return true;
}
}  // namespace

Sprite::Sprite(int memoryLabel) : NamedObject(memoryLabel) {}
Sprite::~Sprite() = default;

void CalculateSpriteBounds(AABB& out, const Sprite& sprite, float a, float b)
{
    const float ppu = sprite.GetPixelsToUnits();
    const Rectf& rect = sprite.GetRect();
    const float hw = (rect.width / ppu) * 0.5f;
    const float hh = (rect.height / ppu) * 0.5f;
    const float ox = sprite.GetOffset().x / ppu;
    const float oy = sprite.GetOffset().y / ppu;
    MinMaxAABB box;
    box.Encapsulate(Vector3f(a - hw - ox, b - hh - oy, -kSpriteBoundsDepth));
    box.Encapsulate(Vector3f(a + hw - ox, b + hh - oy, kSpriteBoundsDepth));
    out = AABB(box);
}

bool GetSpritePixelRect(const Texture2D& texture, const Rectf& rect, int& outX0, int& outY0, int& outX1,
                        int& outY1)
{
    // Rects come from data: a value an int cannot hold is outside anyway.
    const double x0 = std::floor(double(rect.x));
    const double y0 = std::floor(double(rect.y));
    const double x1 = std::ceil(double(rect.x) + double(rect.width));
    const double y1 = std::ceil(double(rect.y) + double(rect.height));
    const int glWidth = texture.GetGLWidth();
    const int glHeight = texture.GetGLHeight();
    if (!(x0 >= 0.0) || !(y0 >= 0.0) || !(x1 <= double(glWidth) + 1.0) || !(y1 <= double(glHeight) + 1.0))
        return true;
    outX0 = int(x0);
    outY0 = int(y0);
    outX1 = std::min(int(x1), glWidth);
    outY1 = std::min(int(y1), glHeight);
    return false;
}

void GenerateSpritePhysicsShape(const Sprite& sprite, float detail, int alphaThreshold, int holesFlag,
                                std::vector<SpritePath>& outPaths, int extrude)
{
    if (extrude < 0)
        extrude = sprite.GetExtrude();
    GenerateSpriteGeometry(sprite.GetRenderData().texture, sprite.GetPixelsToUnits(), sprite.GetRect(),
                           sprite.GetOffset(), detail, alphaThreshold, holesFlag, extrude, 1, &outPaths, nullptr,
                           nullptr, nullptr);
}

void GenerateSpriteGeometry(PPtr<Texture2D> textureRef, float pixelsToUnits, const Rectf& rect,
                            const Vector2f& offset, float detail, int alphaThreshold, int holesFlag, int extrude,
                            int mode, std::vector<SpritePath>* outPaths, std::vector<SpriteVertex>* outVertices,
                            std::vector<uint16_t>* outIndices, Rectf* outBounds)
{
    const Texture2D* texture = textureRef;
    if (texture == nullptr)
        return;
    const int W = texture->GetGLWidth();
    const int H = texture->GetGLHeight();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (GetSpritePixelRect(*texture, rect, x0, y0, x1, y1))
        return;
    const int w = x1 - x0;
    const int h = y1 - y0;
    std::vector<uint8_t> region;
    if (w > 0 && h > 0 && !ReadSpriteRegion(*texture, x0, y0, x1, y1, region))
        return;

    const float t = detail < 0.0f ? detail : 1.0f - std::min(detail, 1.0f);
    const int outlineExtrude = extrude == 0 ? 1 : int(std::min(unsigned(extrude), kMaxOutlineExtrude));
    SpriteOutlineGenerator generator;
    if (w > 0 && h > 0)
        generator.Generate(region.data(), w, h, t, alphaThreshold, holesFlag, outlineExtrude, 1.0f, mode);

    const float cx = float(w) / 2.0f + offset.x - (rect.x - float(x0));
    const float cy = float(h) / 2.0f + offset.y - (rect.y - float(y0));
    const float inverseUnits = 1.0f / pixelsToUnits;
    const std::vector<OutlinePath>& outlines = generator.GetPaths();

    if (outPaths != nullptr)
    {
        outPaths->resize(outlines.size());
        for (size_t i = 0; i < outlines.size(); ++i)
        {
            SpritePath path(kMemDynamicArray);
            path.reserve(outlines[i].points.size());
            for (const OutlinePoint& point : outlines[i].points)
                path.push_back(Vector2f((point.x - cx) * inverseUnits, (point.y - cy) * inverseUnits));
            (*outPaths)[i] = path;
        }
    }

    if (outVertices != nullptr && outIndices != nullptr)
    {
        std::vector<Vector2f> vertices;
        std::vector<int> indices;
        TriangulateOutlines(generator, vertices, indices);
        // 16-bit indices address at most 65536 vertices; a region that
        // triangulates to more gives no mesh rather than a wrong one.
        if (!indices.empty() && vertices.size() <= 65536)
        {
            outVertices->clear();
            outIndices->clear();
            outIndices->reserve(indices.size());
            for (auto it = indices.rbegin(); it != indices.rend(); ++it)
                outIndices->push_back(uint16_t(*it));
            const float inverseW = float(1.0 / double(W));
            const float inverseH = float(1.0 / double(H));
            outVertices->reserve(vertices.size());
            for (const Vector2f& v : vertices)
            {
                SpriteVertex vertex;
                vertex.position = Vector3f((v.x - cx) / pixelsToUnits, (v.y - cy) / pixelsToUnits, 0.0f);
                vertex.uv = Vector2f((v.x + rect.x) * inverseW, (v.y + rect.y) * inverseH);
                outVertices->push_back(vertex);
            }
        }
    }

    if (outBounds != nullptr && !GetOutlinesBounds(generator, *outBounds))
        *outBounds = Rectf(0.0f, 0.0f, float(w), float(h));
}
