// The splat database: alpha map bytes and their messages, missing alpha
// textures, and the base map pixel for pixel against a numpy model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Textures/NewTexture2D.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Tests/Runtime/Terrain/TerrainRenderTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Builds splat data from random textures, runs the database on it and compares the resulting bytes
// with the source textures or with the external model.
class SplatDatabaseTest : public TerrainRenderTest
{
protected:
    /// A w x h texture with mip maps whose every byte is random.
    Texture2D* RandomTexture(int w, int h, TextureFormat format = kTexFormatRGBA32, bool mipMaps = true)
    {
        Texture2D* texture = NewTexture2D(kMemTexture);
        texture->InitTexture(w, h, format, mipMaps ? kTextureCreateMipMaps : 0u, 1);
        uint8_t* image = texture->GetImageDataForWrite();
        // The complete size covers every mip level, so each level holds its own noise instead of a
        // reduced copy of the one above. Sampling the wrong level therefore changes the result.
        for (int i = 0; i < texture->GetCompleteImageSize(); ++i)
            image[i] = uint8_t(m_Random());
        return texture;
    }
    // Returns R, G, B, A bytes whatever the stored format, so ARGB32 alpha maps and RGBA32 splats
    // can be indexed alike.
    std::vector<uint8_t> Pixels(Texture2D& texture, int mip = 0)
    {
        // A side never drops below 1: mip 6 of a 64 x 32 texture is 1 x 1, although 32 >> 6 is 0.
        const int w = std::max(texture.GetDataWidth() >> mip, 1), h = std::max(texture.GetDataHeight() >> mip, 1);
        std::vector<uint8_t> pixels(size_t(w) * h * 4);
        EXPECT_TRUE(texture.ExtractMipLevelRGBA32(mip, pixels.data()));
        return pixels;
    }

    /// The model's base map for the data's splats and alpha textures.
    std::vector<uint8_t> ModelBasemap(TerrainData& data)
    {
        // Writes the inputs as text, runs the Python model on them and reads its bytes back. The
        // order of the values is a contract with the model: sizes and counts, then the alpha maps,
        // then one record per splat.
        SplatDatabase& splats = data.GetSplatDatabase();
        const Heightmap& map = data.GetHeightmap();
        std::ostringstream in;
        // 17 significant digits let a double survive the trip through text unchanged.
        in.precision(17);
        const int R = splats.m_AlphamapResolution;
        in << splats.m_BaseMapResolution << ' ' << R << ' ' << splats.m_Splats.size() << ' '
           << double(map.m_Scale.x) * (map.m_Width - 1) << ' ' << double(map.m_Scale.z) * (map.m_Height - 1) << ' '
           << splats.m_AlphaTextures.size() << '\n';
        // Every alpha texture must exist here, since each is dereferenced without a check.
        for (size_t k = 0; k < splats.m_AlphaTextures.size(); ++k)
        {
            for (uint8_t byte : Pixels(*splats.GetAlphaTexture(int(k))))
                in << int(byte) << ' ';
            in << '\n';
        }
        for (const SplatPrototype& splat : splats.m_Splats)
        {
            Texture2D* texture = splat.texture.Dereference();
            // A null splat is the single value 0, with no sizes or pixels after it; a present one
            // starts with 1.
            if (texture == nullptr)
            {
                in << "0\n";
                continue;
            }
            in << "1 " << splat.tileSize.x << ' ' << splat.tileSize.y << ' ' << splat.tileOffset.x << ' '
               << splat.tileOffset.y << ' ' << texture->GetDataWidth() << ' ' << texture->GetDataHeight() << ' '
               << texture->CountMipmaps() << '\n';
            // The whole mip chain is sent, so the model can sample the same levels as the code
            // under test.
            for (int mip = 0; mip < texture->CountMipmaps(); ++mip)
                for (uint8_t byte : Pixels(*texture, mip))
                    in << int(byte) << ' ';
            in << '\n';
        }
        const std::string input = m_Folder.WriteFile("basemap.in", in.str());
        const std::string output = m_Folder.Path() + "/basemap.out";
        const std::string command =
            std::string(VORNA_TERRAIN_PYTHON) + " " + VORNA_BASEMAP_MODEL + " " + input + " > " + output;
        // A failing model is reported here without stopping; the caller's check of the byte count
        // then catches short output.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream file(output);
        std::vector<uint8_t> bytes;
        // Reading ends at the first thing that is not a number, normally the end of the file.
        for (int value; file >> value;)
            bytes.push_back(uint8_t(value));
        return bytes;
    }

    // The splats get no textures, tile sizes or offsets here; a test that needs them fills them
    // in. The alpha maps are random ARGB32 without mip maps.
    TerrainData* MakeSplatData(int splatCount, int alphaResolution, int basemapResolution)
    {
        TerrainData* data = MakeData();
        SplatDatabase& splats = data->GetSplatDatabase();
        splats.m_AlphamapResolution = alphaResolution;
        splats.m_BaseMapResolution = basemapResolution;
        splats.m_Splats.resize(size_t(splatCount));
        // One texture carries the weights of four splats, rounded up: 0 splats need none, 4 need
        // one and 5 need two.
        for (int k = 0; k < (splatCount + 3) / 4; ++k)
            splats.m_AlphaTextures.push_back(PPtr<Texture2D>(RandomTexture(alphaResolution, alphaResolution,
                                                                           kTexFormatARGB32, false)));
        return data;
    }

    // Seeded anew for each test, as each has its own fixture object, so a failure repeats with the
    // same bytes. Adding a RandomTexture call shifts the bytes of all later ones in that test.
    std::mt19937 m_Random{99};
};

// Six splats use all of the first texture and two channels of the second. Splat s comes from
// texture s / 4, channel s % 4: for texel 3, splat 5, byte 3 * 6 + 5 = 23 must equal byte 3 * 4 +
// 1 = 13 of the second texture.
TEST_F(SplatDatabaseTest, AlphamapBytesInterleaveTheSplatsOfEveryTexture)
{
    TerrainData* data = MakeSplatData(6, 8, 16);
    SplatDatabase& splats = data->GetSplatDatabase();
    std::vector<uint8_t> bytes;
    int resolution = 0;
    splats.GetAlphamaps(bytes, resolution);
    ASSERT_EQ(resolution, 8);
    ASSERT_EQ(bytes.size(), 8u * 8 * 6);
    const std::vector<uint8_t> first = Pixels(*splats.GetAlphaTexture(0));
    const std::vector<uint8_t> second = Pixels(*splats.GetAlphaTexture(1));
    for (size_t t = 0; t < 64; ++t)
        for (size_t s = 0; s < 6; ++s)
            ASSERT_EQ(bytes[t * 6 + s], (s < 4 ? first : second)[t * 4 + s % 4]) << "texel " << t << " splat " << s;
}

// Bad alpha textures must not stop the read: each fault is logged and the channels of an unusable
// texture come back as 0.
TEST_F(SplatDatabaseTest, AlphamapFaultsAreReportedAndReadAsZeros)
{
    struct Case
    {
        const char* name;
        int firstSide, secondSide;
        bool secondMissing;
        // The resolution GetAlphamaps should return, not the setting, which is 8 in every case.
        int resolution;
        std::vector<std::string> messages;
        bool firstZero, secondZero;
    };
    // The first texture decides the resolution, even against the setting: at 16 it is reported but
    // still read. Later textures must match the first, so a 4 beside an 8 is dropped and reads as
    // zeros.
    const Case cases[] = {
        {"a missing texture", 8, 8, true, 8, {"splatdatabase alphamap 1 is null", "splatdatabase alphamap 1 is invalid"},
         false, true},
        {"the first differs from the setting",
         16,
         16,
         false,
         16,
         {"splatdatabase alphamap 0 texture size doesn't match alphamap resolution setting: please resave the terrain "
          "asset."},
         false,
         false},
        {"a later one differs",
         8,
         4,
         false,
         8,
         {"splatdatabase alphamap 1 texture size doesn't match to other alphamap textures.",
          "splatdatabase alphamap 1 is invalid"},
         false,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TerrainData* data = MakeData();
        SplatDatabase& splats = data->GetSplatDatabase();
        splats.m_AlphamapResolution = 8;
        splats.m_Splats.resize(8);
        splats.m_AlphaTextures = {PPtr<Texture2D>(RandomTexture(c.firstSide, c.firstSide, kTexFormatARGB32, false)),
                                  c.secondMissing ? PPtr<Texture2D>()
                                                  : PPtr<Texture2D>(RandomTexture(c.secondSide, c.secondSide,
                                                                                  kTexFormatARGB32, false))};
        // Capture starts after the textures are made, so only what GetAlphamaps logs is counted.
        LogCapture log;
        std::vector<uint8_t> bytes;
        int resolution = 0;
        splats.GetAlphamaps(bytes, resolution);
        EXPECT_EQ(resolution, c.resolution);
        ASSERT_EQ(bytes.size(), size_t(c.resolution) * c.resolution * 8);
        for (const std::string& message : c.messages)
            EXPECT_EQ(log.Count(message), 1) << message;
        // Together with the counts above, this rules out any extra message.
        EXPECT_EQ(log.Entries().size(), c.messages.size());
        const std::vector<uint8_t> first = Pixels(*splats.GetAlphaTexture(0));
        bool firstMatches = true, secondZero = true;
        // With eight splats a texel takes eight bytes, the first four from texture 0 and the last
        // four from texture 1.
        for (size_t t = 0; t < size_t(c.resolution * c.resolution); ++t)
            for (size_t s = 0; s < 4; ++s)
            {
                firstMatches = firstMatches && bytes[t * 8 + s] == first[t * 4 + s];
                secondZero = secondZero && bytes[t * 8 + 4 + s] == 0;
            }
        EXPECT_TRUE(firstMatches);
        // Checked both ways: where the second texture is usable, its random bytes must show up as
        // something other than zeros.
        EXPECT_EQ(secondZero, c.secondZero);
    }
}

TEST_F(SplatDatabaseTest, MissingAlphaTexturesAreMadeAndTheListGrows)
{
    TerrainData* data = MakeData();
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.m_AlphamapResolution = 16;
    // Nine splats need (9 + 3) / 4 = 3 textures.
    splats.m_Splats.resize(9);
    Texture2D* kept = RandomTexture(16, 16, kTexFormatARGB32, false);
    splats.m_AlphaTextures = {PPtr<Texture2D>(), PPtr<Texture2D>(kept)};  // fewer than the three needed
    // Cleared so that the checks below can tell whether the call set it.
    splats.m_BaseMapDirty = false;

    splats.CreateMissingAlphaTextures(4);
    EXPECT_EQ(splats.m_AlphaTextures.size(), 2u) << "bit 2 of the mode skips the step";
    EXPECT_FALSE(splats.m_BaseMapDirty);

    splats.CreateMissingAlphaTextures(0);
    ASSERT_EQ(splats.m_AlphaTextures.size(), 3u);
    // A texture that is already there must keep its place and identity, or painted weights would
    // be lost.
    EXPECT_EQ(splats.GetAlphaTexture(1), kept);
    EXPECT_TRUE(splats.m_BaseMapDirty);
    // Entry 0 was a null inside the list and entry 2 lay past its end; both must be filled alike.
    for (int k : {0, 2})
    {
        SCOPED_TRACE(k);
        Texture2D* texture = splats.GetAlphaTexture(k);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetDataWidth(), 16);
        EXPECT_EQ(texture->GetDataHeight(), 16);
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
        EXPECT_TRUE(texture->HasMipMap());
        EXPECT_EQ(texture->GetWrapMode(), kTexWrapClamp);
        // Named with the entry count when it was made: the list had grown to 3.
        EXPECT_EQ(texture->GetName(), std::string("SplatAlpha 3"));
        // Only the first texture starts with red at 255, which gives splat 0 full weight
        // everywhere; the other splats start at weight 0.
        const uint8_t expected[4] = {uint8_t(k == 0 ? 255 : 0), 0, 0, 0};  // RGBA
        const std::vector<uint8_t> pixels = Pixels(*texture);
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], expected[i % 4]) << "byte " << i;
        // Its stored bytes are a, r, g, b.
        EXPECT_EQ(texture->GetImageData()[1], expected[0]);
        EXPECT_EQ(texture->GetImageData()[0], 0);
    }
}

// The comparison is exact, byte for byte, so a change in rounding or mip choice in the blend shows
// up here and needs the same change in the model.
TEST_F(SplatDatabaseTest, BasemapMatchesTheModel)
{
    struct Case
    {
        const char* name;
        int splatCount, alphaResolution, basemapResolution;
        std::vector<std::array<int, 2>> sizes;  // per splat; {0, 0} leaves it null
        std::vector<std::array<float, 4>> tiles;  // tx, tz, ox, oz
    };
    // The cases cover a single splat, offsets of both signs, a second alpha texture with a null
    // splat among five, and sides that are not powers of two.
    const Case cases[] = {
        {"one splat", 1, 16, 32, {{64, 64}}, {{15, 15, 0, 0}}},
        {"four splats, offsets", 4, 32, 32, {{64, 32}, {16, 16}, {128, 128}, {8, 8}},
         {{10, 20, 3, -4}, {128, 128, 0, 0}, {7, 9, 100, 2}, {40, 30, -13, 55}}},
        {"five splats, one null", 5, 16, 24, {{32, 32}, {0, 0}, {64, 64}, {32, 64}, {16, 16}},
         {{15, 15, 1, 1}, {15, 15, 0, 0}, {5, 5, 0, 0}, {60, 25, 7, 7}, {128, 128, 0, 0}}},
        {"a size that is not a power of two", 2, 16, 32, {{24, 24}, {40, 12}}, {{9, 9, 2, 3}, {20, 11, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TerrainData* data = MakeSplatData(c.splatCount, c.alphaResolution, c.basemapResolution);
        SplatDatabase& splats = data->GetSplatDatabase();
        for (int s = 0; s < c.splatCount; ++s)
        {
            SplatPrototype& splat = splats.m_Splats[size_t(s)];
            const int w = c.sizes[size_t(s)][0], h = c.sizes[size_t(s)][1];
            // Textures of other sizes keep no mip maps on this device.
            const bool powerOfTwo = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
            if (w != 0)
                splat.texture = PPtr<Texture2D>(RandomTexture(w, h, kTexFormatRGBA32, powerOfTwo));
            splat.tileSize = Vector2f(c.tiles[size_t(s)][0], c.tiles[size_t(s)][1]);
            splat.tileOffset = Vector2f(c.tiles[size_t(s)][2], c.tiles[size_t(s)][3]);
        }
        LogCapture log;
        // New data starts dirty, so the first call does the work and clears the flag; the second
        // finds nothing to do and returns false.
        EXPECT_TRUE(splats.RecalculateBasemapIfDirty());
        EXPECT_FALSE(splats.m_BaseMapDirty);
        EXPECT_FALSE(splats.RecalculateBasemapIfDirty());
        // The comparison yields 1 or 0, so a null splat must be logged exactly once and a present
        // one not at all.
        for (int s = 0; s < c.splatCount; ++s)
            EXPECT_EQ(log.Count("Terrain splat " + std::to_string(s) + " is null."), c.sizes[size_t(s)][0] == 0);
        Texture2D* basemap = splats.GetBasemap();
        ASSERT_NE(basemap, nullptr);
        ASSERT_EQ(basemap->GetDataWidth(), c.basemapResolution);
        EXPECT_EQ(basemap->GetTextureFormat(), kTexFormatRGBA32);
        EXPECT_TRUE(basemap->HasMipMap());
        const std::vector<uint8_t> expected = ModelBasemap(*data);
        // The model gives only the full-size level, so just that many bytes are taken from the
        // front of the image. RGBA32 storage already has the model's channel order.
        const std::vector<uint8_t> actual(basemap->GetImageData(),
                                          basemap->GetImageData() + expected.size());
        ASSERT_EQ(expected.size(), size_t(c.basemapResolution) * c.basemapResolution * 4);
        // All mismatches are counted, not just the first, to tell a stray rounding difference from
        // a wholly wrong map. The start value lies one past the end and means none was found.
        size_t mismatches = 0, first = expected.size();
        for (size_t i = 0; i < expected.size(); ++i)
            if (actual[i] != expected[i])
                first = std::min(first, i), ++mismatches;
        EXPECT_EQ(mismatches, 0u) << "first at byte " << first;
        // A blended base map has 0 in its fourth byte, whatever the alpha of the splats.
        for (size_t i = 3; i < actual.size(); i += 4)
            ASSERT_EQ(actual[i], 0) << "byte 3 of pixel " << i / 4;
    }
}

TEST_F(SplatDatabaseTest, BasemapWithoutSplatsIsWhiteAndColourSpaceFollowsAnySplat)
{
    // Zero splats also means zero alpha textures, so there is nothing to blend.
    TerrainData* data = MakeSplatData(0, 16, 16);
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.RecalculateBasemap(false);
    Texture2D* basemap = splats.GetBasemap();
    ASSERT_NE(basemap, nullptr);
    // Here the fourth byte is 255 as well, unlike in a blended map, where it is 0.
    for (int i = 0; i < 16 * 16 * 4; ++i)
        ASSERT_EQ(basemap->GetImageData()[i], 255);

    TerrainData* mixed = MakeSplatData(2, 16, 16);
    SplatDatabase& two = mixed->GetSplatDatabase();
    for (int s = 0; s < 2; ++s)
        two.m_Splats[size_t(s)].texture = PPtr<Texture2D>(RandomTexture(16, 16));
    two.RecalculateBasemap(false);
    EXPECT_EQ(two.GetBasemap()->GetStoredColorSpace(), 0);
    // One splat out of two is enough to switch the base map, and it is the second, so looking only
    // at the first would fail.
    two.m_Splats[1].texture.Dereference()->SetStoredColorSpaceNoApply(1);
    // Called directly, not through the dirty check, because the test does not mark the base map
    // dirty after changing the texture.
    two.RecalculateBasemap(false);
    EXPECT_EQ(two.GetBasemap()->GetStoredColorSpace(), 1);
}

TEST_F(SplatDatabaseTest, BlendedChannelsSaturate)
{
    // Two white splats at full weight each would sum past 255.
    TerrainData* data = MakeSplatData(2, 4, 4);
    // Neither splat is given a texture, so the test relies on null splats blending as white.
    SplatDatabase& splats = data->GetSplatDatabase();
    Texture2D* alpha = splats.GetAlphaTexture(0);
    uint8_t* bytes = alpha->GetImageDataForWrite();
    // Filling every byte gives both splats full weight without regard to the stored channel order.
    for (int i = 0; i < alpha->GetCompleteImageSize(); ++i)
        bytes[i] = 255;
    splats.RecalculateBasemap(false);
    const uint8_t* out = splats.GetBasemap()->GetImageData();
    // Each colour channel sums to 255 + 255 = 510 and must clamp to 255; wrapping in a byte would
    // leave 254. The fourth byte stays 0.
    for (int i = 0; i < 4 * 4 * 4; ++i)
        ASSERT_EQ(out[i], i % 4 == 3 ? 0 : 255) << i;
}
} // namespace
