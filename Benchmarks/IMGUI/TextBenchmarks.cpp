// Font.CharacterInfo1M: one million glyph queries over 512 glyphs of mixed
// sizes and styles (a third of them in the direct table).
//   vorna  Font::GetCharacterInfo on a dynamic font's lookup;
//   std    an unordered_map of the same records keyed by (index, size, style).
// RichText.Parse64k: a 64 KiB text with a tag every 16 characters.
//   vorna  ParseRichText;
//   scan   a loop that only finds each "<" and its ">".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/RichText.h"
#include "Benchmarks/IMGUI/FontBenchmarkSupport.h"

namespace
{
constexpr int kGlyphs = 512;
constexpr int kQueries = 1000000;

struct GlyphKey
{
    int index;
    int size;
    uint32_t style;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash
{
    size_t operator()(const GlyphKey& k) const
    {
        // Shifts bind tighter than ^, so the index fills the upper half, the size starts at bit 8
        // and the style lies below it: size 14 with style 2 gives 14 * 256 + 2 = 3586 in the lower
        // half. Going through uint32_t first stops a negative value from spreading its sign over
        // the upper bits.
        return std::hash<uint64_t>()(uint64_t(uint32_t(k.index)) << 32 ^ uint64_t(uint32_t(k.size)) << 8 ^ k.style);
    }
};

std::vector<CharacterInfo> MakeGlyphs()
{
    std::vector<CharacterInfo> glyphs;
    for (int i = 0; i < kGlyphs; ++i)
    {
        CharacterInfo info;
        info.index = 32 + i % 200;
        // Every third record has size 0, and with it style 0. The others cycle through sizes 10 to
        // 26: i = 4 gives 10 + 4 * 4 = 26.
        info.size = (i % 3 == 0) ? 0 : 10 + (i % 5) * 4;
        info.style = info.size == 0 ? 0 : uint32_t(i % 4);
        info.width = float(i);
        // The x of uv differs for every record, so the sums in the loops depend on which record
        // was found.
        info.uv = Rectf(float(i) / 512.0f, 0.0f, 0.01f, 0.02f);
        info.vert = Rectf(0.0f, 0.0f, 8.0f, -10.0f);
        glyphs.push_back(info);
    }
    return glyphs;
}

std::vector<GlyphKey> MakeQueries(const std::vector<CharacterInfo>& glyphs)
{
    std::mt19937 random(7);
    std::vector<GlyphKey> queries;
    // The number of queries is a power of two, which lets the loops wrap with "& 4095" instead of
    // a division. All keys come from existing records, so no lookup misses.
    for (int i = 0; i < 4096; ++i)
    {
        const CharacterInfo& g = glyphs[random() % glyphs.size()];
        queries.push_back({g.index, g.size, g.style});
    }
    return queries;
}

Font* MakeFont()
{
    // One font serves every call and is never destroyed. It gets its records directly and no font
    // data, and the classes must be started before the object can be created.
    static Font* font = [] {
        StartFontBenchmarkClasses();
        auto* made = static_cast<Font*>(CreateObjectFromCode(Font::kClassId, 0, kMemFont, kCreateObjectDefault));
        made->Reset();
        made->SetConvertCase(Font::kConvertCaseDynamic);
        made->SetFontNames({"Arial"});
        made->SetCharacterInfos(MakeGlyphs());
        return made;
    }();
    return font;
}

void BM_FontCharacterInfo_vorna(benchmark::State& state)
{
    Font* font = MakeFont();
    const std::vector<GlyphKey> queries = MakeQueries(MakeGlyphs());
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kQueries; ++i)
        {
            // The million lookups go through the 4096 keys 244 times, plus 576 more.
            const GlyphKey& q = queries[size_t(i) & 4095];
            Rectf vert, uv;
            bool flipped;
            font->GetCharacterInfo(q.index, q.size, q.style, vert, uv, flipped);
            sum += uv.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FontCharacterInfo_vorna)->Name("Font.CharacterInfo1M/vorna")->Unit(benchmark::kMillisecond);

void BM_FontCharacterInfo_std(benchmark::State& state)
{
    const std::vector<CharacterInfo> glyphs = MakeGlyphs();
    std::unordered_map<GlyphKey, CharacterInfo, GlyphKeyHash> map;
    // emplace keeps the first record of a repeated key: i = 2 and i = 202 both give index 34, size
    // 18, style 2, and the later one is ignored.
    for (const CharacterInfo& g : glyphs)
        map.emplace(GlyphKey{g.index, g.size, g.style}, g);
    const std::vector<GlyphKey> queries = MakeQueries(glyphs);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kQueries; ++i)
        {
            const auto it = map.find(queries[size_t(i) & 4095]);
            Rectf vert, uv;
            if (it != map.end())
            {
                vert = it->second.vert;
                uv = it->second.uv;
            }
            sum += uv.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FontCharacterInfo_std)->Name("Font.CharacterInfo1M/std")->Unit(benchmark::kMillisecond);

std::u16string MakeMarkup()
{
    // Every 16 characters: an opening or closing tag among plain text.
    const char* tags[] = {"<b>", "</b>", "<color=#ff0000>", "</color>", "<i>", "</i>", "<size=20>", "</size>"};
    std::string text;
    int t = 0;
    while (text.size() < 64 * 1024)
    {
        const std::string tag = tags[t++ % 8];
        text += tag;
        // Fills each step up to 16 characters: "<b>" gets 13 fillers, the 15 characters of the
        // colour tag get one. 4096 steps thus make exactly 64 KiB, with every opening tag closed.
        text.append(16 - tag.size() % 16, 'x');
    }
    text.resize(64 * 1024);
    // Widening each char is enough because the text is plain ASCII.
    return std::u16string(text.begin(), text.end());
}

void BM_RichTextParse_vorna(benchmark::State& state)
{
    const std::u16string text = MakeMarkup();
    std::vector<TextFormatChange> records;
    for (auto _ : state)
    {
        records.clear();
        ParseRichText(reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), records);
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["records"] = double(records.size());
}
BENCHMARK(BM_RichTextParse_vorna)->Name("RichText.Parse64k/vorna")->Unit(benchmark::kMicrosecond);

void BM_RichTextParse_scan(benchmark::State& state)
{
    const std::u16string text = MakeMarkup();
    std::vector<std::pair<int, int>> tags;
    for (auto _ : state)
    {
        // Clearing keeps the capacity, so after the first iteration the vector no longer
        // allocates.
        tags.clear();
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == u'<')
            {
                // Records the positions of both brackets, (0, 2) for "<b>" at the start, and
                // resumes after the closing one. Without a closing bracket, end reaches the text's
                // size and the outer loop stops.
                size_t end = i + 1;
                while (end < text.size() && text[end] != u'>')
                    ++end;
                tags.emplace_back(int(i), int(end));
                i = end;
            }
        benchmark::DoNotOptimize(tags.data());
    }
}
BENCHMARK(BM_RichTextParse_scan)->Name("RichText.Parse64k/scan")->Unit(benchmark::kMicrosecond);
}  // namespace

