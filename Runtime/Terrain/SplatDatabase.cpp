// The splat database's alpha maps, missing alpha textures and base map.
//
// The base map is sampled in 16.16 fixed point, nearest texel. Sizes that
// are powers of two wrap by masking; other sizes wrap by the modulo of the
// size, which masking would get wrong.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Textures/NewTexture2D.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
constexpr int kHiddenFlags = 13;
constexpr int kSplatsPerAlphaTexture = 4;
constexpr int kFinishLoadAwake = 0;

int ContextOf(const TerrainData* data)
{
    return data ? data->GetInstanceId() : 0;
}

/// Wraps a 16.16 coordinate into 0 .. (size << 16) - 1.
struct Wrap
{
    int64_t span;
    bool powerOfTwo;
    int64_t operator()(int64_t value) const
    {
        // Masking also brings negative values into range: with size 4 the span is 262144, and
        // -65536 becomes 196608, texel 3.
        if (powerOfTwo)
            return value & (span - 1);
        // The remainder takes the sign of value, so a negative one moves up by one span: with size
        // 3, -65536 becomes 131072, texel 2.
        const int64_t r = value % span;
        return r < 0 ? r + span : r;
    }
};

Wrap MakeWrap(int size)
{
    return {int64_t(size) << 16, size > 0 && (size & (size - 1)) == 0};
}

/// One splat's texels and sampling state for the base map.
struct SplatSampler
{
    std::vector<uint8_t> pixels;  // RGBA
    // The defaults describe a single texel with zero steps, so a sampler that gets just four bytes
    // of pixels reads texel 0 at each base-map pixel.
    int width = 1, height = 1;
    Wrap wrapU{1 << 16, true}, wrapV{1 << 16, true};
    int64_t stepU = 0, stepV = 0, startU = 0, v = 0, u = 0;
};

uint8_t ToByte(float channel)
{
    return uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
}
} // namespace

Texture2D* SplatDatabase::GetAlphaTexture(int k) const
{
    if (k < 0 || size_t(k) >= m_AlphaTextures.size())
        return nullptr;
    return m_AlphaTextures[size_t(k)].Dereference();
}

// Works in two passes: the first settles the resolution, the second unpacks the textures. The
// weight of splat s at texel t ends up at outBytes[t * n + s], with n the splat count, which is
// the layout RecalculateBasemap reads.
void SplatDatabase::GetAlphamaps(std::vector<uint8_t>& outBytes, int& outResolution) const
{
    int resolution = m_AlphamapResolution;
    const int context = ContextOf(m_Owner);
    for (size_t k = 0; k < m_AlphaTextures.size(); ++k)
    {
        Texture2D* texture = m_AlphaTextures[k].Dereference();
        if (texture == nullptr)
        {
            LogError(FormatLogText("splatdatabase alphamap %d is null", int(k)), context);
            continue;
        }
        if (texture->GetDataWidth() != resolution)
        {
            if (k == 0)
            {
                LogWarning(FormatLogText("splatdatabase alphamap %d texture size doesn't match alphamap resolution "
                                         "setting: please resave the terrain asset.",
                                         int(k)),
                           context);
                // The first texture's real width replaces the setting, and later textures are then
                // measured against it.
                resolution = texture->GetDataWidth();
            }
            else
                LogError(FormatLogText("splatdatabase alphamap %d texture size doesn't match to other alphamap "
                                       "textures.",
                                       int(k)),
                         context);
        }
    }
    outResolution = resolution;
    const size_t n = m_Splats.size();
    const size_t texels = size_t(std::max(resolution, 0)) * size_t(std::max(resolution, 0));
    outBytes.assign(texels * n, 0);
    std::vector<uint8_t> pixels;
    for (size_t k = 0; k < m_AlphaTextures.size(); ++k)
    {
        const size_t firstSplat = k * kSplatsPerAlphaTexture;
        // With 5 splats, texture 0 supplies four channels and texture 1 supplies one; texture 2
        // would start at splat 8, so the loop ends.
        if (firstSplat >= n)
            break;
        const size_t channels = std::min<size_t>(kSplatsPerAlphaTexture, n - firstSplat);
        Texture2D* texture = m_AlphaTextures[k].Dereference();
        pixels.assign(texels * 4, 0);
        // pixels has room for exactly resolution x resolution RGBA texels, so both dimensions must
        // match before the extraction may write into it.
        const bool valid = texture != nullptr && texture->GetDataWidth() == resolution &&
                           texture->GetDataHeight() == resolution &&
                           texture->ExtractMipLevelRGBA32(0, pixels.data());
        if (!valid)
        {
            LogError(FormatLogText("splatdatabase alphamap %d is invalid", int(k)), context);
            std::fill(pixels.begin(), pixels.end(), 0);
        }
        for (size_t t = 0; t < texels; ++t)
            for (size_t c = 0; c < channels; ++c)
                outBytes[t * n + firstSplat + c] = pixels[t * 4 + c];
    }
}

Texture2D* SplatDatabase::NewAlphaTexture(const ColorRGBAf& color) const
{
    Texture2D* texture = NewTexture2D(kMemTerrain);
    if (texture == nullptr)
        return nullptr;
    const int side = std::max(m_AlphamapResolution, 1);
    texture->InitTexture(side, side, kTexFormatARGB32, kTextureCreateMipMaps, 1);
    texture->SetWrapMode(kTexWrapClamp);
    const uint8_t argb[4] = {ToByte(color.a), ToByte(color.r), ToByte(color.g), ToByte(color.b)};
    if (uint8_t* image = texture->GetImageDataForWrite())
        for (int i = 0; i + 3 < texture->GetCompleteImageSize(); i += 4)
            std::memcpy(image + i, argb, 4);
    else
        LogError("Unable to retrieve image reference", ContextOf(m_Owner));
    texture->SetName(FormatLogText("SplatAlpha %u", unsigned(m_AlphaTextures.size())).c_str());
    texture->UploadTexture(false);
    return texture;
}

void SplatDatabase::CreateMissingAlphaTextures(int mode)
{
    // A mode with bit 4 set leaves both the list and the dirty flag alone.
    if (mode & 4)
        return;
    // Rounds up: 5 splats need (5 + 3) / 4 = 2 textures, and no splats need none.
    const size_t needed = (m_Splats.size() + kSplatsPerAlphaTexture - 1) / kSplatsPerAlphaTexture;
    // A stored list shorter than the splats need grows; the new slots are
    // filled below like any other that does not resolve.
    if (m_AlphaTextures.size() < needed)
        m_AlphaTextures.resize(needed);
    // A new slot 0 has red at full, which gives splat 0 the whole weight; other new slots add
    // nothing.
    for (size_t k = 0; k < needed; ++k)
        if (m_AlphaTextures[k].Dereference() == nullptr)
            m_AlphaTextures[k] =
                PPtr<Texture2D>(NewAlphaTexture(k == 0 ? ColorRGBAf(1, 0, 0, 0) : ColorRGBAf(0, 0, 0, 0)));
    m_BaseMapDirty = true;
}

// Picks a mip of each splat texture near the base map's texel density, steps through it and sums
// the texels by their alpha weights. An early return, when the texture or its image cannot be had,
// leaves m_BaseMapDirty as it was, so RecalculateBasemapIfDirty can try again.
void SplatDatabase::RecalculateBasemap(bool upload)
{
    const int b = std::max(m_BaseMapResolution, 1);
    Texture2D* basemap = m_Basemap.Dereference();
    if (basemap == nullptr)
    {
        basemap = NewTexture2D(kMemTerrain);
        if (basemap == nullptr)
            return;
        m_Basemap = PPtr<Texture2D>(basemap);
        basemap->SetHideFlags(kHiddenFlags);
        basemap->SetWrapMode(kTexWrapClamp);
        basemap->InitTexture(b, b, kTexFormatRGBA32, kTextureCreateMipMaps, 1);
    }
    else if (basemap->GetDataWidth() != b || basemap->GetDataHeight() != b ||
             basemap->GetTextureFormat() != kTexFormatRGBA32 || !basemap->HasMipMap())
        basemap->Resize(b, b, kTexFormatRGBA32, kTextureCreateMipMaps);

    const int context = ContextOf(m_Owner);
    const Heightmap* map = m_Owner ? &m_Owner->GetHeightmap() : nullptr;
    // The samples enclose one cell fewer than their count: 513 samples at scale 2 span 1024 units.
    const double sx = map ? double(map->m_Scale.x) * (map->m_Width - 1) : 0.0;
    const double sz = map ? double(map->m_Scale.z) * (map->m_Height - 1) : 0.0;

    std::vector<SplatSampler> samplers(m_Splats.size());
    bool gamma = false;
    for (size_t s = 0; s < m_Splats.size(); ++s)
    {
        SplatSampler& sampler = samplers[s];
        Texture2D* texture = m_Splats[s].texture.Dereference();
        if (texture == nullptr)
        {
            LogError(FormatLogText("Terrain splat %d is null.", int(s)), context);
            sampler.pixels.assign(4, 255);
            continue;
        }
        gamma = gamma || texture->GetStoredColorSpace() != 0;
        const double ux = sx / double(m_Splats[s].tileSize.x);
        const double uz = sz / double(m_Splats[s].tileSize.y);
        const int w = texture->GetDataWidth(), h = texture->GetDataHeight();
        // Base-map pixels per tile repeat: 1024 pixels over 100 repeats floor to 10. At least 1,
        // because the product below is a divisor.
        const int64_t across = std::max<int64_t>(1, int64_t(std::floor(double(b) / ux)));
        const int64_t down = std::max<int64_t>(1, int64_t(std::floor(double(b) / uz)));
        // Texels per base-map pixel, by area. Half its log2 is the mip, as each level quarters the
        // area: a 512 x 512 texture over 10 x 10 pixels gives 2621, then about 5.7, so mip 5 with
        // 16 x 16 texels.
        const int64_t q = (int64_t(w) * h) / (across * down);
        int mip = q > 0 ? int(std::trunc(0.5 * std::log2(double(q)))) : 0;
        mip = std::clamp(mip, 0, std::max(texture->CountMipmaps() - 1, 0));
        const TextureFormat format = texture->GetTextureFormat();
        // A compressed mip is handled in whole blocks, so its size is not taken below one block
        // and the buffer is rounded up: 6 texels with blocks of 4 need room for 8.
        const int block = IsCompressedTextureFormat(format) ? GetDecompressionAlignment(format) : 1;
        const int mw = std::max(w >> mip, block), mh = std::max(h >> mip, block);
        sampler.width = mw;
        sampler.height = mh;
        const size_t raisedW = size_t((mw + block - 1) / block * block), raisedH = size_t((mh + block - 1) / block * block);
        sampler.pixels.assign(raisedW * raisedH * 4, 0);
        if (!texture->ExtractMipLevelRGBA32(mip, sampler.pixels.data()))
        {
            LogError("Failed to get pixels of splat texture", context);
            std::fill(sampler.pixels.begin(), sampler.pixels.end(), 0);
        }
        sampler.wrapU = MakeWrap(mw);
        sampler.wrapV = MakeWrap(mh);
        // Texels per base-map pixel in 16.16: 100 repeats of 16 texels over 1024 pixels are 1.5625
        // texels, stored as 102400.
        sampler.stepU = int64_t(std::trunc(ux * mw / b * 65536.0));
        sampler.stepV = int64_t(std::trunc(uz * mh / b * 65536.0));
        // The terrain size cancels out, leaving offset / tile size in texels: an offset of 5 with
        // a tile of 10 and 16 texels starts at texel 8.
        sampler.startU = int64_t(std::trunc(mw * ux * (double(m_Splats[s].tileOffset.x) / sx) * 65536.0));
        // Half a step moves the first sample to the pixel's centre; the wrap brings negative
        // offsets into range before v is used as an index.
        sampler.v = sampler.wrapV(int64_t(std::trunc(mh * uz * (double(m_Splats[s].tileOffset.y) / sz) * 65536.0)) +
                                  sampler.stepV / 2);
    }
    basemap->SetStoredColorSpaceNoApply(gamma ? 1 : 0);

    uint8_t* out = basemap->GetImageDataForWrite();
    if (out == nullptr)
        return;
    const size_t n = m_Splats.size();
    if (n == 0)
        std::memset(out, 255, size_t(b) * b * 4);
    else
    {
        std::vector<uint8_t> alpha;
        int resolution = 0;
        GetAlphamaps(alpha, resolution);
        // Truncation keeps (b - 1) * alphaStep below resolution << 16, so no wrap is needed. With
        // 512 alpha texels over 1024 pixels the step is 32768, and pixel 3 reads texel 1.
        const int64_t alphaStep = (int64_t(resolution) << 16) / b;
        for (int y = 0; y < b; ++y)
        {
            for (SplatSampler& sampler : samplers)
                sampler.u = sampler.wrapU(sampler.startU + sampler.stepU / 2);
            const size_t alphaRow = size_t((y * alphaStep) >> 16);
            uint8_t* pixel = out + size_t(y) * b * 4;
            for (int x = 0; x < b; ++x, pixel += 4)
            {
                const size_t alphaTexel = alphaRow * size_t(resolution) + size_t((x * alphaStep) >> 16);
                int sum[3] = {0, 0, 0};
                for (size_t s = 0; s < n; ++s)
                {
                    SplatSampler& sampler = samplers[s];
                    const size_t texel =
                        (size_t(sampler.v >> 16) * size_t(sampler.width) + size_t(sampler.u >> 16)) * 4;
                    const int weight = alphaTexel * n + s < alpha.size() ? alpha[alphaTexel * n + s] : 0;
                    // The shift divides by 256, so a full weight of 255 on a texel of 255 yields
                    // 254.
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (weight * sampler.pixels[texel + size_t(c)]) >> 8;
                    // Advances even at weight 0; otherwise the splat's texture would fall out of
                    // step with the row.
                    sampler.u = sampler.wrapU(sampler.u + sampler.stepU);
                }
                // Weights that add up past 255 would wrap a byte.
                for (int c = 0; c < 3; ++c)
                    pixel[c] = uint8_t(std::min(sum[c], 255));
                pixel[3] = 0;
            }
            for (SplatSampler& sampler : samplers)
                sampler.v = sampler.wrapV(sampler.v + sampler.stepV);
        }
    }
    basemap->RebuildMipMap();
    if (upload)
        UploadBasemap();
    // Cleared without an upload as well, so a caller that passes false has to call UploadBasemap
    // itself.
    m_BaseMapDirty = false;
}

// The result says that a rebuild was run, not that it succeeded.
bool SplatDatabase::RecalculateBasemapIfDirty()
{
    if (!m_BaseMapDirty)
        return false;
    RecalculateBasemap(true);
    return true;
}

void SplatDatabase::UploadBasemap()
{
    Texture2D* basemap = m_Basemap.Dereference();
    if (basemap == nullptr)
        return;
    basemap->SetHideFlags(kHiddenFlags);
    basemap->SetWrapMode(kTexWrapClamp);
    basemap->FinishLoad(kFinishLoadAwake);
}

void SplatDatabase::DestroyBasemap()
{
    if (Texture2D* basemap = m_Basemap.Dereference())
        DestroySingleObject(basemap);
    // Dropping the reference makes the next RecalculateBasemap create a new texture. The dirty
    // flag is not set here, so RecalculateBasemapIfDirty alone does not bring the map back.
    m_Basemap = PPtr<Texture2D>();
}
