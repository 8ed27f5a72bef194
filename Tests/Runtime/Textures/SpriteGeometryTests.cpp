// Sprite bounds, pixel rects, generated outlines and meshes, the matrix
// stacks and polygon paths, over textures made in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/ImageReadback.h"
#include "Runtime/GfxDevice/TextureImageServices.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Runtime/Textures/MatrixStack.h"
#include "Runtime/Textures/PolygonPaths.h"
#include "Runtime/Textures/Sprite.h"
#include "Runtime/Textures/SpriteOutline.h"
#include "Runtime/Textures/TextureDecompression.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class SpriteGeometryTest : public TextureTest
{
protected:
    void SetUp() override { Start(); }
    void TearDown() override
    {
        // Sprites refer to their textures, so they are destroyed first, before the base class
        // takes down its own state.
        for (Sprite* sprite : m_Sprites)
            DestroySingleObject(sprite);
        TextureTest::TearDown();
    }

    // An RGBA32 texture whose pixel (x, y) is opaque where opaque says.
    template <class Opaque>
    Texture2D* NewAlphaTexture(int width, int height, Opaque opaque)
    {
        Texture2D* texture = NewTexture();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
        // The write pointer is fetched only after InitTexture, because the pixel buffer gets its
        // size there.
        uint8_t* data = texture->GetImageDataForWrite();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Rows are packed without padding, four bytes a pixel: in a texture 8 wide, pixel
                // (1, 2) starts at byte (2 * 8 + 1) * 4 = 68.
                uint8_t* p = data + size_t(y * width + x) * 4;
                p[0] = p[1] = p[2] = 200;
                // Alpha is only ever 0 or 255, so the thresholds 0 and 100 used in these tests
                // split the pixels the same way.
                p[3] = opaque(x, y) ? 255 : 0;
            }
        return texture;
    }

    // The fixture owns the result: TearDown destroys each sprite listed in m_Sprites, so a test
    // must not destroy one itself.
    Sprite* NewSprite(Texture2D* texture, Rectf rect, float pixelsToUnits = 100.0f, Vector2f offset = Vector2f())
    {
        Sprite* sprite = NewObject<Sprite>(kMemSprites);
        AllocateInstanceIdAndInsert(*sprite);
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
        sprite->SetRect(rect);
        sprite->SetPixelsToUnits(pixelsToUnits);
        sprite->SetOffset(offset);
        m_Sprites.push_back(sprite);
        return sprite;
    }

    std::vector<Sprite*> m_Sprites;
};

// Copies paths into nested vectors of float pairs, whose == compares each coordinate exactly and
// which gtest can print on a mismatch. Path boundaries and point order are kept, so equal results
// mean the same paths in the same order, starting at the same points.
std::vector<std::vector<std::pair<float, float>>> Flatten(const std::vector<SpritePath>& paths)
{
    std::vector<std::vector<std::pair<float, float>>> flat;
    for (const SpritePath& path : paths)
    {
        flat.emplace_back();
        for (const Vector2f& p : path)
            flat.back().emplace_back(p.x, p.y);
    }
    return flat;
}

// A diamond-ish blob: outlines that grow visibly with the extrude.
bool Blob(int x, int y)
{
    // City-block distance of at most 6 from (40, 40), so the blob spans pixels 34 to 46 on both
    // axes. In an 80 x 80 texture that leaves room to grow by 32 pixels on each side, to 2 and 78,
    // before the region's edge gets in the way.
    return std::abs(x - 40) + std::abs(y - 40) <= 6;
}
}  // namespace

TEST_F(SpriteGeometryTest, BoundsAreTheQuadInUnitsAroundTheOffsetOrigin)
{
    Texture2D* texture = NewAlphaTexture(64, 32, [](int, int) { return true; });
    Sprite* sprite = NewSprite(texture, Rectf(0, 0, 64, 32));
    AABB box;
    // At 100 pixels per unit the 64 x 32 rect is 0.64 x 0.32 units, and the extents are half of
    // that. The z extent of 0.1 expected below does not depend on the rect.
    CalculateSpriteBounds(box, *sprite, 0.0f, 0.0f);
    EXPECT_NEAR(box.m_Center.x, 0.0f, 1e-6f);
    EXPECT_NEAR(box.m_Center.y, 0.0f, 1e-6f);
    EXPECT_NEAR(box.m_Center.z, 0.0f, 1e-6f);
    EXPECT_NEAR(box.m_Extent.x, 0.32f, 1e-6f);
    EXPECT_NEAR(box.m_Extent.y, 0.16f, 1e-6f);
    EXPECT_NEAR(box.m_Extent.z, 0.1f, 1e-6f);
    // The offset is in pixels and moves the origin, so the box goes the other way: -16 / 100 =
    // -0.16. Its size must not change.
    sprite->SetOffset(Vector2f(16, 0));
    CalculateSpriteBounds(box, *sprite, 0.0f, 0.0f);
    EXPECT_NEAR(box.m_Center.x, -0.16f, 1e-6f);
    EXPECT_NEAR(box.m_Center.y, 0.0f, 1e-6f);
    EXPECT_NEAR(box.m_Extent.x, 0.32f, 1e-6f);
}

TEST_F(SpriteGeometryTest, PixelRectsMayReachOnePixelPastTheTexture)
{
    Texture2D* texture = NewAlphaTexture(8, 8, [](int, int) { return true; });
    const struct
    {
        // The two sides follow different rules: a width of 9 on an 8 pixel texture is clamped to
        // 8, while a start of -0.5 is already refused. A NaN or huge width must be refused before
        // it becomes an integer.
        Rectf rect;
        bool outside;
        // x1 and y1 are exclusive. Starts round down and ends round up, so a fractional rect
        // covers each pixel it touches: x from 0.5 to 3.5 gives 0 to 4, and y from 1.2 to 3.7
        // gives 1 to 4.
        int x0, y0, x1, y1;
    } cases[] = {
        {Rectf(0, 0, 8, 8), false, 0, 0, 8, 8},
        {Rectf(0.5f, 1.2f, 3.0f, 2.5f), false, 0, 1, 4, 4},
        {Rectf(0, 0, 9, 8), false, 0, 0, 8, 8},  // one past the right edge: clamped
        {Rectf(0, 0, 8, 9), false, 0, 0, 8, 8},
        {Rectf(0, 0, 10, 8), true, 0, 0, 0, 0},  // two past: refused
        {Rectf(-0.5f, 0, 4, 4), true, 0, 0, 0, 0},
        {Rectf(0, -1, 4, 4), true, 0, 0, 0, 0},
        {Rectf(0, 0, 1e30f, 4), true, 0, 0, 0, 0},
        {Rectf(0, 0, std::nanf(""), 4), true, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // True means the rect was refused. The corners are compared only for accepted rects, since
        // a refusal promises nothing about them here.
        const bool outside = GetSpritePixelRect(*texture, c.rect, x0, y0, x1, y1);
        EXPECT_EQ(outside, c.outside) << c.rect.x << " " << c.rect.width;
        if (!outside)
            EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{c.x0, c.y0, c.x1, c.y1}));
    }
    // A refused rect generates nothing and leaves every output as it was.
    std::vector<SpritePath> paths(3);
    // The outputs start with different non-zero sizes, so a call that clears or resizes one of
    // them shows up below.
    std::vector<SpriteVertex> vertices(2);
    std::vector<uint16_t> indices(5);
    Rectf bounds(1, 2, 3, 4);
    GenerateSpriteGeometry(PPtr<Texture2D>(texture), 100.0f, Rectf(0, 0, 10, 8), Vector2f(), 0.5f, 0, 0, 0, 1, &paths,
                           &vertices, &indices, &bounds);
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(vertices.size(), 2u);
    EXPECT_EQ(indices.size(), 5u);
    EXPECT_EQ(bounds, Rectf(1, 2, 3, 4));
    // So does a missing texture.
    GenerateSpriteGeometry(PPtr<Texture2D>(), 100.0f, Rectf(0, 0, 4, 4), Vector2f(), 0.5f, 0, 0, 0, 1, &paths,
                           &vertices, &indices, &bounds);
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(bounds, Rectf(1, 2, 3, 4));
}

TEST_F(SpriteGeometryTest, ExtrudeZeroIsOneFortyIsThirtyTwoAndNegativeTakesTheSprites)
{
    Texture2D* texture = NewAlphaTexture(80, 80, Blob);
    Sprite* sprite = NewSprite(texture, Rectf(0, 0, 80, 80), 10.0f);
    // Asks for the paths alone; a null pointer skips the mesh and bounds outputs. The paths come
    // back flattened so that whole outlines compare with one ==.
    auto outlines = [&](int extrude) {
        std::vector<SpritePath> paths;
        GenerateSpriteGeometry(PPtr<Texture2D>(texture), 10.0f, sprite->GetRect(), Vector2f(), 1.0f, 0, 0, extrude, 1,
                               &paths, nullptr, nullptr, nullptr);
        return Flatten(paths);
    };
    // Guards the comparisons below: two empty lists would also be equal.
    EXPECT_FALSE(outlines(0).empty());
    EXPECT_EQ(outlines(0), outlines(1));
    EXPECT_NE(outlines(1), outlines(2));
    // The extrude is capped at 32. A value of -5 read as 32-bit unsigned is 4294967291, which the
    // same cap brings down to 32.
    EXPECT_EQ(outlines(40), outlines(32));
    // Shows that the outline still grows at the last step, so the equality above comes from the
    // cap and not from the blob reaching the region's edge.
    EXPECT_NE(outlines(31), outlines(32));
    EXPECT_EQ(outlines(-5), outlines(32)) << "a negative extrude compares as a large unsigned value";

    sprite->SetExtrude(3);
    std::vector<SpritePath> own, three;
    // Here -1 means the extrude stored in the sprite, 3, unlike in GenerateSpriteGeometry, where a
    // negative value ends up as 32.
    GenerateSpritePhysicsShape(*sprite, 1.0f, 0, 0, own, -1);
    GenerateSpritePhysicsShape(*sprite, 1.0f, 0, 0, three, 3);
    EXPECT_EQ(Flatten(own), Flatten(three));
    EXPECT_EQ(Flatten(own), outlines(3));
    // The paths must carry the dynamic array memory label rather than one belonging to the sprite
    // or the generator.
    for (const SpritePath& path : own)
        EXPECT_EQ(path.label(), kMemDynamicArray);
}

TEST_F(SpriteGeometryTest, AnOpaqueRegionMapsAroundItsCentre)
{
    Texture2D* texture = NewAlphaTexture(4, 4, [](int, int) { return true; });
    Sprite* sprite = NewSprite(texture, Rectf(0, 0, 4, 4), 2.0f);
    std::vector<SpritePath> paths;
    // The extrude of 0 acts as 1, but the opaque area already fills the region and the outline is
    // clipped to it, so the corners stay on the region's edges.
    GenerateSpritePhysicsShape(*sprite, 0.5f, 0, 0, paths, 0);
    ASSERT_EQ(paths.size(), 1u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Vector2f& p : paths[0])
    {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Region x 0 and 4 around the origin (2, 2), over 2 pixels per unit.
    EXPECT_EQ(minX, -1.0f);
    // (4 - 2) / 2 is exact in float, so no tolerance is needed.
    EXPECT_EQ(maxX, 1.0f);
    EXPECT_EQ(minY, -1.0f);
    EXPECT_EQ(maxY, 1.0f);
}

TEST_F(SpriteGeometryTest, TheMeshRunsBackwardsWithTextureWideCoordinates)
{
    // The right half of an 8 x 4 texture is opaque; the sprite is that half.
    Texture2D* texture = NewAlphaTexture(8, 4, [](int x, int) { return x >= 4; });
    std::vector<SpriteVertex> vertices;
    std::vector<uint16_t> indices;
    Rectf bounds;
    // The null first output skips the paths and asks for the mesh and bounds only.
    GenerateSpriteGeometry(PPtr<Texture2D>(texture), 4.0f, Rectf(4, 0, 4, 4), Vector2f(), 0.5f, 0, 0, 0, 1, nullptr,
                           &vertices, &indices, &bounds);
    ASSERT_FALSE(indices.empty());
    ASSERT_EQ(indices.size() % 3, 0u);
    // Bounds are in pixels relative to the sprite's rect, so they start at 0 although the rect
    // starts at x = 4 in the texture.
    EXPECT_EQ(bounds, Rectf(0, 0, 4, 4));
    float area = 0.0f;
    for (size_t t = 0; t < indices.size(); t += 3)
    {
        const Vector3f& a = vertices.at(indices[t]).position;
        const Vector3f& b = vertices.at(indices[t + 1]).position;
        const Vector3f& c = vertices.at(indices[t + 2]).position;
        // Half the cross product of two edges, negative for a clockwise triangle with y up: (0,0),
        // (0,1), (1,0) gives (0 * 0 - 1 * 1) * 0.5 = -0.5.
        const float signedArea = ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
        EXPECT_LT(signedArea, 0.0f) << "every triangle runs clockwise";
        // Summing the areas checks coverage as well as winding: a missing or doubled triangle
        // would move the total away from 1.
        area += -signedArea;
    }
    EXPECT_NEAR(area, 1.0f, 1e-5f) << "4 x 4 pixels at 4 pixels per unit";
    for (const SpriteVertex& v : vertices)
    {
        // Region x in [0, 4] maps to (x + 4) / 8; position (x - 2) / 4.
        const float regionX = v.position.x * 4.0f + 2.0f;
        const float regionY = v.position.y * 4.0f + 2.0f;
        // The u coordinate is relative to the whole texture, not to the sprite. The left edge at
        // position -0.5 is region x 0 and gives u = 4 / 8 = 0.5; the right edge at 0.5 gives u =
        // 1.
        EXPECT_FLOAT_EQ(v.uv.x, (regionX + 4.0f) / 8.0f);
        EXPECT_FLOAT_EQ(v.uv.y, regionY / 4.0f);
        EXPECT_EQ(v.position.z, 0.0f);
    }
    // Nothing opaque: no mesh, and the bounds are the region.
    Texture2D* clear = NewAlphaTexture(8, 4, [](int, int) { return false; });
    std::vector<SpriteVertex> untouched(1);
    std::vector<uint16_t> untouchedIndices(1);
    // The rect starts at (1, 1), yet the bounds expected below start at (0, 0), again relative to
    // the rect. The vectors keep their one element because an empty outline writes no mesh.
    GenerateSpriteGeometry(PPtr<Texture2D>(clear), 4.0f, Rectf(1, 1, 3, 2), Vector2f(), 0.5f, 0, 0, 0, 1, nullptr,
                           &untouched, &untouchedIndices, &bounds);
    EXPECT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouchedIndices.size(), 1u);
    EXPECT_EQ(bounds, Rectf(0, 0, 3, 2));
}

TEST_F(SpriteGeometryTest, ASmallCompressedTextureIsReadAtTheWidthItWasDecodedAt)
{
    // A 4 x 4 PVRTC4 texture decodes at 8 x 8: the sprite reads the region
    // out of that, rows 8 pixels apart (and writes nothing past its buffer).
    InstallImageDeviceServices();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatPVRTC_RGBA4, 0, 1));
    // A fixed seed gives the same blocks on each run, so a failure can be repeated.
    std::mt19937 random(7);
    uint8_t* blocks = texture->GetImageDataForWrite();
    for (int i = 0; i < texture->GetCompleteImageSize(); ++i)
        blocks[i] = uint8_t(random());
    std::vector<uint8_t> decoded(8 * 8 * 4);
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatPVRTC_RGBA4, 4, 4, blocks,
                                              size_t(texture->GetCompleteImageSize()), 8, 8, decoded.data()));
    std::vector<uint8_t> region(4 * 4 * 4);
    // A decoded row takes 8 * 4 = 32 bytes and a region row 4 * 4 = 16. Stepping the source by 16
    // would take the right half of decoded row 0 as row 1.
    for (int y = 0; y < 4; ++y)
        std::memcpy(&region[size_t(y) * 16], &decoded[size_t(y) * 32], 16);
    SpriteOutlineGenerator expected;
    // The generator gets detail 0 and extrude 1, while the sprite call below gets 1 and 0. The two
    // must agree: the sprite's detail of 1 stands for full detail, and its extrude of 0 acts as 1.
    expected.Generate(region.data(), 4, 4, 0.0f, 100, 0, 1, 1.0f, 1);
    // Seeded with the whole region, which is also what the sprite reports when there is no
    // outline.
    Rectf expectedBounds(0, 0, 4, 4);
    GetOutlinesBounds(expected, expectedBounds);

    Rectf bounds;
    std::vector<SpritePath> paths;
    GenerateSpriteGeometry(PPtr<Texture2D>(texture), 1.0f, Rectf(0, 0, 4, 4), Vector2f(), 1.0f, 100, 0, 0, 1, &paths,
                           nullptr, nullptr, &bounds);
    EXPECT_EQ(bounds, expectedBounds);
    ASSERT_EQ(paths.size(), expected.GetPaths().size());
    for (size_t i = 0; i < paths.size(); ++i)
    {
        ASSERT_EQ(paths[i].size(), expected.GetPaths()[i].points.size());
        // The generator works in region pixels from 0 to 4. The sprite subtracts the region's
        // centre, 2, and divides by 1 pixel per unit.
        for (size_t k = 0; k < paths[i].size(); ++k)
            EXPECT_EQ(paths[i][k].x, expected.GetPaths()[i].points[k].x - 2.0f);
    }
    // The services installed at the start of the test are set back to null, so that later tests do
    // not run with them.
    InstallImageReadbackAccess(nullptr);
    InstallTextureImageServices(nullptr);
}

// --- Matrix stacks and polygon paths -----------------------------------------------------------

TEST(MatrixStack, PushSavesBelowTheTopAndTheEndsLog)
{
    MatrixStack stack;
    EXPECT_EQ(stack.GetDepth(), 1);
    Matrix4x4f identity;
    identity.SetIdentity();
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(1, 2, 3));
    {
        // The capture has a block of its own, so its single entry cannot mix with the one from the
        // full stack further down.
        LogCapture log;
        stack.Pop();
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, kMatrixStackEmpty);
        EXPECT_EQ(std::string(kMatrixStackEmpty), "Matrix stack empty");
    }
    EXPECT_EQ(stack.GetDepth(), 1);
    stack.Push(moved);
    EXPECT_EQ(stack.GetDepth(), 2);
    // Push leaves its matrix at the level below the new top. Overwriting the top must not reach
    // that copy, so after Pop the top is moved and not identity.
    stack.GetTop() = identity;
    stack.Pop();
    EXPECT_EQ(stack.GetDepth(), 1);
    EXPECT_EQ(std::memcmp(&stack.GetTop(), &moved, sizeof moved), 0) << "the pushed matrix is the top again";

    stack.Reset();
    // The stack starts at depth 1, so 15 pushes fill its 16 levels. One more push must log and
    // leave the depth alone.
    for (int i = 0; i < 15; ++i)
        stack.Push(moved);
    EXPECT_EQ(stack.GetDepth(), 16);
    LogCapture log;
    stack.Push(identity);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Matrix stack full depth reached");
    EXPECT_EQ(stack.GetDepth(), 16);
}

TEST(PolygonPaths, StartsAsTheSquareAndReplacesPathsWithinBounds)
{
    PolygonPaths paths;
    ASSERT_EQ(paths.GetPathCount(), 1);
    // A square two units wide, clockwise with y up. The comparison also fixes the starting corner
    // and the direction.
    const std::vector<std::pair<float, float>> square = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    EXPECT_EQ(Flatten(paths.GetPaths())[0], square);
    EXPECT_EQ(paths.GetPath(0).label(), kMemDynamicArray);

    const Vector2f triangle[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    paths.SetPathCount(0);
    // With an empty list, index 0 equals the path count and is still accepted: the call makes the
    // first path. With two paths, index 2 also equals the count but is refused below.
    paths.SetPath(0, triangle, 3);
    ASSERT_EQ(paths.GetPathCount(), 1);
    EXPECT_EQ(paths.GetPath(0).size(), 3u);

    paths.SetPathCount(2);
    EXPECT_EQ(paths.GetPath(1).size(), 0u);
    for (int index : {2, -1})
    {
        LogCapture log;
        paths.SetPath(index, triangle, 3);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, "Failed setting path. Index is out of bounds.");
    }
    EXPECT_EQ(paths.GetPathCount(), 2);
    // Two points are enough for SetPath; it does not ask for a polygon with an area.
    paths.SetPath(1, triangle, 2);
    EXPECT_EQ(paths.GetPath(1).size(), 2u);
    paths.SetDefault();
    EXPECT_EQ(paths.GetPathCount(), 1);
    EXPECT_EQ(Flatten(paths.GetPaths())[0], square);
}

TEST_F(SpriteGeometryTest, PolygonPathsFromASpriteMoveByTheOffset)
{
    Texture2D* texture = NewAlphaTexture(80, 80, Blob);
    Sprite* sprite = NewSprite(texture, Rectf(0, 0, 80, 80), 10.0f);
    PolygonPaths plain;
    plain.GenerateFromSprite(*sprite, Vector2f(), 0.5f, 0, 0);
    ASSERT_EQ(plain.GetPathCount(), 1);
    std::vector<SpritePath> direct;
    GenerateSpritePhysicsShape(*sprite, 0.5f, 0, 0, direct, 1);
    EXPECT_EQ(Flatten(plain.GetPaths()), Flatten(direct)) << "extrude 0 acts as 1";

    PolygonPaths moved;
    moved.GenerateFromSprite(*sprite, Vector2f(0.5f, -2.0f), 0.5f, 0, 0);
    ASSERT_EQ(moved.GetPathCount(), 1);
    ASSERT_EQ(moved.GetPath(0).size(), plain.GetPath(0).size());
    for (size_t i = 0; i < plain.GetPath(0).size(); ++i)
    {
        // The offset is added in units, after the scaling: 0.5 moves the points by 0.5, not by 0.5
        // / 10.
        EXPECT_FLOAT_EQ(moved.GetPath(0)[i].x, plain.GetPath(0)[i].x + 0.5f);
        EXPECT_FLOAT_EQ(moved.GetPath(0)[i].y, plain.GetPath(0)[i].y - 2.0f);
    }

    // The list holds a path from the call above, so this shows that a missing texture empties it.
    // GenerateSpriteGeometry alone would leave its outputs untouched.
    sprite->GetRenderData().texture = PPtr<Texture2D>();
    moved.GenerateFromSprite(*sprite, Vector2f(), 0.5f, 0, 0);
    EXPECT_EQ(moved.GetPathCount(), 0) << "no texture: an empty list";
}
