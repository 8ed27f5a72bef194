// Glyphs.Rasterise512: 512 distinct glyphs of the built-in font (Liberation
// Sans) at size 24 into an empty 1024 x 1024 alpha texture on llvmpipe.
//   vorna     Font::CacheFontForText: render, pack and upload each glyph
//             through the GL ES device;
//   freetype  FT_Load_Glyph, FT_Render_Glyph and glTexSubImage2D of each
//             bitmap at places worked out beforehand.
// Both end with glFinish, and both start from a cleared texture outside the
// timing.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

#include "Benchmarks/IMGUI/FontBenchmarkSupport.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Draws the same 512 characters into an alpha texture by two routes, the engine's font class and
// bare FreeType and GL calls, and times both. Both take the GL context, the font file's bytes and
// the character list from one shared bench built on first use, and skip with an error if it is
// incomplete. Each route makes its own font and texture before the loop. The clearing between
// iterations runs with the timer paused, so that it does not count.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr int kGlyphCount = 512;
constexpr int kSize = 24;
constexpr int kSide = 1024;

struct GlyphBench
{
    std::unique_ptr<HostGLContext> context;
    std::string error;
    std::vector<uint8_t> fontData;
    std::vector<uint16_t> characters;  // 512 with glyphs in the font
};

// Built once, on the first call, and kept until the process ends. Failures are not thrown: they
// show as a null context or a short character list, which the callers test before they use
// anything.
GlyphBench& Bench()
{
    static GlyphBench* bench = [] {
        auto* made = new GlyphBench;
        made->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &made->error);
        // A context that cannot be made current is dropped, so the callers' single null test
        // covers both kinds of failure.
        if (made->context != nullptr && !made->context->MakeCurrent(&made->error))
            made->context.reset();
        std::string bytes;
        if (!ReadWholeFile(kFontFile, bytes))
            made->error = std::string("cannot read ") + kFontFile;
        made->fontData.assign(bytes.begin(), bytes.end());
        // The first 512 characters from "!" up that the face has.
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        if (FT_Init_FreeType(&library) == 0 &&
            FT_New_Memory_Face(library, made->fontData.data(), FT_Long(made->fontData.size()), 0, &face) == 0)
        {
            // Index 0 is FreeType's answer for a character the face lacks. The bound of 0xFFFF
            // keeps each accepted value within the uint16_t it is stored in.
            for (uint32_t c = 33; c < 0xFFFF && made->characters.size() < kGlyphCount; ++c)
                if (FT_Get_Char_Index(face, c) != 0)
                    made->characters.push_back(uint16_t(c));
            FT_Done_Face(face);
        }
        if (library != nullptr)
            FT_Done_FreeType(library);
        return made;
    }();
    return *bench;
}

void Rasterise_vorna(benchmark::State& state)
{
    GlyphBench& bench = Bench();
    // The count must be exact, since the loop hands over the raw pointer together with
    // kGlyphCount; a shorter list would be read past its end.
    if (bench.context == nullptr || bench.characters.size() != kGlyphCount)
    {
        state.SkipWithError(bench.error.empty() ? "too few glyphs" : bench.error.c_str());
        return;
    }
    // The library may call this function several times while it settles on an iteration count, so
    // the device, texture and font are made here and released at the end of every call.
    SetGfxDevice(CreateGfxDeviceGLES20());
    StartFontBenchmarkClasses();
    SetPlatformFontFolders({});
    auto* texture = static_cast<Texture2D*>(CreateObjectFromCode(Texture2D::kClassId, 0, kMemTexture, kCreateObjectDefault));
    texture->Reset();
    auto* font = static_cast<Font*>(CreateObjectFromCode(Font::kClassId, 0, kMemFont, kCreateObjectDefault));
    font->Reset();
    font->SetConvertCase(Font::kConvertCaseDynamic);
    font->SetFontData(bench.fontData);
    font->SetFontNames({"Arial"});
    font->SetFontSize(16);
    font->SetTexture(PPtr<Texture>(texture));
    font->FinishLoad(kFinishLoadCreatedFromCode);
    // Grown to the full 1024 x 1024 before timing, so that enlarging the texture is not part of
    // the measured work.
    while (font->GetTexWidth() < kSide || font->GetTexHeight() < kSide)
        font->GrowFontTexture(kSize);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Empties the font's texture again; otherwise later iterations would find the glyphs of
        // the first one still cached. The glFinish after it keeps this work out of the timed part.
        font->RebuildFontTexture();
        glFinish();
        state.ResumeTiming();
        if (!font->CacheFontForText(bench.characters.data(), kGlyphCount, kSize, 0, {}))
            state.SkipWithError("the glyphs did not fit");
        glFinish();
    }
    // Confirms that the work was what the name promises: the side is still 1024 and all 512 glyphs
    // have a record.
    if (font->GetTexWidth() != kSide || font->GetCharacterInfos().size() != kGlyphCount)
        state.SkipWithError("the texture grew or glyphs are missing");
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphCount);
    // The font goes first because it still refers to the texture.
    DestroySingleObject(font);
    DestroySingleObject(texture);
    SetGfxDevice(nullptr);
}
BENCHMARK(Rasterise_vorna)->Name("Glyphs.Rasterise512/vorna")->Unit(benchmark::kMillisecond);

void Rasterise_freetype(benchmark::State& state)
{
    GlyphBench& bench = Bench();
    if (bench.context == nullptr || bench.characters.size() != kGlyphCount)
    {
        state.SkipWithError(bench.error.empty() ? "too few glyphs" : bench.error.c_str());
        return;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    // FreeType reads the bytes in place, so they must outlive the face; the shared bench keeps
    // them.
    FT_New_Memory_Face(library, bench.fontData.data(), FT_Long(bench.fontData.size()), 0, &face);
    // The size is in 1/64 points: 24 * 64 = 1536. At 72 dpi a point is a pixel, which gives 24
    // pixels.
    FT_Set_Char_Size(face, 0, kSize * 64, 72, 72);
    std::vector<FT_UInt> indices;
    for (uint16_t c : bench.characters)
        indices.push_back(FT_Get_Char_Index(face, c));
    // The places: shelves left to right, one texel apart.
    struct Place
    {
        int x, y;
    };
    std::vector<Place> places;
    int x = 0, y = 0, shelf = 0;
    for (FT_UInt index : indices)
    {
        // The load flags must match those of the timed loop, or the bitmaps could differ in size
        // from the places reserved here.
        FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        const int w = int(face->glyph->bitmap.width) + 1;
        const int h = int(face->glyph->bitmap.rows) + 1;
        // A glyph that would cross the right edge starts a new shelf below the tallest one so far.
        // With x = 1015 and w = 14 the sum is 1029, so x returns to 0 and y grows by the shelf's
        // height.
        if (x + w > kSide)
        {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        places.push_back({x, y});
        x += w;
        shelf = std::max(shelf, h);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<uint8_t> zeros(size_t(kSide) * kSide, 0);
    // The bitmaps' rows are not padded. With the default alignment of 4, a row of 13 pixels would
    // be read as 16 bytes and the glyph would come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kSide, kSide, 0, GL_ALPHA, GL_UNSIGNED_BYTE, zeros.data());
    for (auto _ : state)
    {
        state.PauseTiming();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_ALPHA, GL_UNSIGNED_BYTE, zeros.data());
        glFinish();
        state.ResumeTiming();
        for (size_t i = 0; i < indices.size(); ++i)
        {
            FT_Load_Glyph(face, indices[i], FT_LOAD_NO_HINTING);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            // The face has a single glyph slot that the next load overwrites, so each bitmap is
            // uploaded before the loop moves on.
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            // Blank glyphs have a place but no pixels, so there is nothing to upload.
            if (bitmap.width * bitmap.rows != 0)
                glTexSubImage2D(GL_TEXTURE_2D, 0, places[i].x, places[i].y, GLsizei(bitmap.width),
                                GLsizei(bitmap.rows), GL_ALPHA, GL_UNSIGNED_BYTE, bitmap.buffer);
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphCount);
    glDeleteTextures(1, &texture);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(Rasterise_freetype)->Name("Glyphs.Rasterise512/freetype")->Unit(benchmark::kMillisecond);
}  // namespace
