/*
 * Turns text into meshes of one quad per character and keeps them in a cache keyed by text, font
 * and layout settings. Get finds or creates a generator; Generate walks the characters once
 * through Layout, which writes vertices in place and shifts lines as they end, then builds the
 * sub-meshes. The cursor queries search the positions recorded in that walk, and Render copies the
 * mesh into the device's dynamic buffer. Cache and scratch lists are shared without a lock, so
 * everything must run on one thread. Collection and flush delete generators, so a reference from
 * Get must not be held across them.
 */
#include "Runtime/IMGUI/TextMeshGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/RichText.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopHooks.h"

namespace
{
constexpr int kHiddenObjectFlags = 13;
// Generate sizes the mesh's vertices with this mask and Render requests its chunk with it. The two
// must agree, because Render copies the vertices as one block.
constexpr uint32_t kTextChannels =
    (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);

// Owns its generators; they are deleted by the collection and the flush.
std::vector<TextMeshGenerator*> s_Generators;
int32_t (*s_FrameCounter)() = nullptr;
// Held as a reference that can be checked, not as a raw pointer, so a font destroyed meanwhile is
// noticed and looked up again.
PPtr<Font> s_DefaultFont;

int32_t CurrentFrame()
{
    return s_FrameCounter != nullptr ? s_FrameCounter() : GetPlayerFrameCounter();
}

// Rounds to the nearest whole number with halves going up: 2.5 gives 3 and -2.5 gives -2.
// std::round would give -3 for the latter, so halves would go different ways on either side of
// zero.
float Snap(float value)
{
    return std::floor(value + 0.5f);
}

bool SameText(const UTF16String& a, const UTF16String& b)
{
    if (a.length != b.length)
        return false;
    // Empty texts are equal without a look at their pointers, which need not be valid for memcmp.
    return a.length == 0 || std::memcmp(a.text, b.text, size_t(a.length) * sizeof(uint16_t)) == 0;
}

/// Kerning amount of the pair, comparing both 16-bit characters over pairs
/// ordered by (first, second); false when the pair is not in the table.
bool FindKerning(const Font::KerningValues& sorted, uint16_t first, uint16_t second, float& outAmount)
{
    const std::pair<uint16_t, uint16_t> key(first, second);
    // Finds the first pair not smaller than the key, so the table must be in ascending order. When
    // the key is absent this lands on a larger pair or the end, hence the test that follows.
    auto at = std::lower_bound(sorted.begin(), sorted.end(), key,
                               [](const auto& entry, const auto& wanted) { return entry.first < wanted; });
    if (at == sorted.end() || at->first != key)
        return false;
    outAmount = at->second;
    return true;
}

/// Index lists of one generation, one per material; kept between
/// generations so that a steady frame allocates nothing.
std::vector<uint16_t> s_IndexLists[TextMeshGenerator::kMaxMaterials];
// Filled by Generate and read by Layout as it walks. Being shared, these lists allow only one
// generation at a time.
std::vector<TextFormatChange> s_Changes;
// A sorted copy of the font's pairs, filled only when the font's own table is out of order.
Font::KerningValues s_SortedKerning;
}  // namespace

void SetTextMeshFrameCounter(int32_t (*counter)())
{
    s_FrameCounter = counter;
}

Font* GetBuiltinDefaultFont()
{
    // The lookup by name runs only the first time or after the font has gone. The result can be
    // null, and callers test for it.
    if (Font* font = s_DefaultFont.Dereference())
        return font;
    Font* font = FindBuiltinResource<Font>("Arial.ttf");
    s_DefaultFont = PPtr<Font>(font);
    return font;
}

void ForgetBuiltinDefaultFont()
{
    s_DefaultFont = PPtr<Font>();
}

const std::vector<TextMeshGenerator*>& GetTextMeshGenerators()
{
    return s_Generators;
}

void InstallTextMeshServices()
{
    GetPlayerLoopHooks().collectTextMeshGenerators = &GarbageCollectTextMeshGenerators;
    SetTextMeshFlush(&FlushTextMeshGenerators);
    // The hooks are read, changed in one field and written back, so that other fields set
    // elsewhere survive.
    FontTextureRebuildHooks hooks = GetFontTextureRebuildHooks();
    hooks.flushTextMeshGenerators = &FlushTextMeshGenerators;
    SetFontTextureRebuildHooks(hooks);
}

void UninstallTextMeshServices()
{
    // Each hook is cleared only while it still points to our function, so a replacement installed
    // later by someone else is left alone.
    if (GetPlayerLoopHooks().collectTextMeshGenerators == &GarbageCollectTextMeshGenerators)
        GetPlayerLoopHooks().collectTextMeshGenerators = nullptr;
    if (GetTextMeshFlush() == &FlushTextMeshGenerators)
        SetTextMeshFlush(nullptr);
    FontTextureRebuildHooks hooks = GetFontTextureRebuildHooks();
    if (hooks.flushTextMeshGenerators == &FlushTextMeshGenerators)
    {
        hooks.flushTextMeshGenerators = nullptr;
        SetFontTextureRebuildHooks(hooks);
    }
}

// --- The cache ---

TextMeshGenerator& TextMeshGenerator::Get(const UTF16String& text, Font* font, int anchor, int alignment,
                                          float wrapWidth, float tabSize, float lineSpacing, bool richText,
                                          bool pixelCorrect, ColorRGBA32 colour, int fontSize, int fontStyle)
{
    // The arguments are brought to one form before the search, so that different ways of asking
    // for the same text find the same generator. A null font and the default font passed
    // explicitly share an entry.
    if (font == nullptr)
        font = GetBuiltinDefaultFont();
    const int32_t fontId = font != nullptr ? font->GetInstanceId() : 0;
    // Remembered before the values are zeroed, because the warning further down must know that
    // something was asked for.
    const bool overridden = fontSize != 0 || fontStyle != 0;
    if (font == nullptr || !font->IsDynamic())
    {
        // Only dynamic fonts can take another size or style. Zeroing both lets a request for size
        // 20 and one for size 0 on a static font share one mesh.
        fontSize = 0;
        fontStyle = 0;
    }
    // The anchor's column becomes the alignment: anchor 5 gives 2, the column that GetTextOffset
    // places at the right edge.
    if (alignment == kTextAlignmentFromAnchor)
        alignment = anchor % 3;

    for (TextMeshGenerator* cached : s_Generators)
    {
        if (cached->m_Font != fontId)
            continue;
        // A caller that accepts any anchor takes the first match whatever its anchor and
        // alignment, and so must not rely on either.
        if (anchor != kTextAnchorAny && (cached->m_Anchor != anchor || cached->m_Alignment != alignment))
            continue;
        // Compared exactly: a wrap width that changes by a fraction each frame makes a new
        // generator each frame.
        if (cached->m_WrapWidth != wrapWidth || cached->m_TabSize != tabSize || cached->m_LineSpacing != lineSpacing)
            continue;
        if (cached->m_FontSize != fontSize || cached->m_FontStyle != fontStyle)
            continue;
        if (cached->m_RichText != richText || cached->m_PixelCorrect != pixelCorrect)
            continue;
        // The text comes last because it is the costliest comparison, and most entries have been
        // ruled out by then.
        if (cached->m_Colour != colour || !SameText(cached->m_Text, text))
            continue;
        // A hit renews the entry's life, which the collection measures from this frame.
        cached->m_LastUsedFrame = CurrentFrame();
        return *cached;
    }

    // Placed after the search so that a text served from the cache does not repeat the warning on
    // every call.
    if (overridden && fontSize == 0 && fontStyle == 0)
        LogWarning(kFontOverridesOnlyForDynamic, fontId);
    auto* generator = new TextMeshGenerator();
    generator->m_Font = fontId;
    // The any-anchor value is a wish, not a place, so a new generator gets a real anchor for
    // GetTextOffset to work with.
    generator->m_Anchor = anchor == kTextAnchorAny ? kTextAnchorUpperLeft : anchor;
    generator->m_Alignment = alignment;
    generator->m_WrapWidth = wrapWidth;
    generator->m_TabSize = tabSize;
    generator->m_LineSpacing = lineSpacing;
    generator->m_RichText = richText;
    generator->m_PixelCorrect = pixelCorrect;
    generator->m_Colour = colour;
    generator->m_FontSize = fontSize;
    generator->m_FontStyle = fontStyle;
    generator->m_Text = text;
    // Runs before the generator joins the list. The font may rebuild its texture during generation
    // and flush the cache, and a generator already listed would then be deleted in the middle of
    // its own work.
    generator->Generate();
    s_Generators.push_back(generator);
    return *generator;
}

void GarbageCollectTextMeshGenerators()
{
    const int32_t frame = CurrentFrame();
    // Goes from the back, so an erase moves only entries that have already been looked at.
    for (size_t i = s_Generators.size(); i-- > 0;)
    {
        // An entry exactly kFramesKept frames old is still kept; it goes one frame later.
        if (frame - s_Generators[i]->GetLastUsedFrame() <= TextMeshGenerator::kFramesKept)
            continue;
        delete s_Generators[i];
        s_Generators.erase(s_Generators.begin() + std::ptrdiff_t(i));
    }
}

void FlushTextMeshGenerators()
{
    // Take the list first: destroying a mesh may reach code that asks the
    // cache again.
    std::vector<TextMeshGenerator*> doomed;
    doomed.swap(s_Generators);
    for (TextMeshGenerator* generator : doomed)
        delete generator;
}

TextMeshGenerator::~TextMeshGenerator()
{
    // The mesh is missing when its creation failed in Generate.
    if (m_Mesh != nullptr)
        DestroySingleObject(m_Mesh);
}

Font* TextMeshGenerator::GetFont() const
{
    // The font is stored by id and resolved on each call, so a destroyed font leads to the default
    // one instead of a dangling pointer. Null remains possible when there is no default font
    // either.
    if (Font* font = PPtr<Font>::FromInstanceId(m_Font).Dereference())
        return font;
    return GetBuiltinDefaultFont();
}

// --- Generation ---

/// The working state of one generation.
struct TextMeshGenerator::Layout
{
    TextMeshGenerator& generator;
    Font& font;
    // Starts with the generator's colour, size and style; rich text tags change it during the
    // walk.
    TextFormatStack formats;
    const uint16_t* text = nullptr;
    int count = 0;  // characters laid out
    uint8_t* vertices = nullptr;
    uint32_t stride = 0;
    uint32_t positionOffset = 0;
    uint32_t colourOffset = 0;
    uint32_t uvOffset = 0;
    // Position in s_Changes of the first tag not yet applied. It only moves forward, so the
    // changes must be ordered by start.
    size_t nextChange = 0;
    // The last glyph's character, for kerning; -1 until there has been one.
    int previous = -1;
    // First characters of the current line and word. They are equal while the line has no break
    // point yet, which is how Glyph recognises a line made of a single word.
    int lineStart = 0;
    int wordStart = 0;
    // Width up to the last visible glyph. Spaces wait in pendingSpace and are added only when
    // another glyph follows, so trailing spaces do not widen a line.
    float lineWidth = 0.0f;
    float wordWidth = 0.0f;
    // Where the spaces before the current word begin, which is the line's width if it is broken
    // there. wordStartX is where the word itself begins, and so how far it moves left when it
    // wraps.
    float spaceStartX = 0.0f;
    float wordStartX = 0.0f;
    float pendingSpace = 0.0f;
    float maxWidth = 0.0f;
    float lineHeight = 0.0f;
    float baseline = 0.0f;
    bool wrap = false;
    int materialCount = 1;
    // True when the font's own kerning table can be searched as it is.
    bool sortedKerning = false;
    Vector2f caret;

    Layout(TextMeshGenerator& owner, Font& usedFont)
        : generator(owner), font(usedFont), formats(owner.m_Colour, owner.m_FontSize, uint32_t(owner.m_FontStyle))
    {
    }

    float SnapIf(float value) const { return generator.m_PixelCorrect ? Snap(value) : value; }

    // Each character owns four consecutive vertices, drawn or not, so its index alone finds them:
    // corner 2 of character 3 is vertex 14.
    float* Position(int character, int corner) const
    {
        return reinterpret_cast<float*>(vertices + size_t(4 * character + corner) * stride + positionOffset);
    }
    void SetVertex(int character, int corner, float x, float y, float u, float v, ColorRGBA32 colour) const
    {
        float* position = Position(character, corner);
        position[0] = x;
        position[1] = y;
        position[2] = 0.0f;
        uint8_t* vertex = vertices + size_t(4 * character + corner) * stride;
        std::memcpy(vertex + colourOffset, &colour, 4);
        float* uv = reinterpret_cast<float*>(vertex + uvOffset);
        uv[0] = u;
        uv[1] = v;
    }
    /// Four vertices at the caret that no triangle uses; positions only.
    void EmptyQuad(int character) const
    {
        // Colour and texture coordinates stay at the zeros that Generate wrote beforehand. Keeping
        // a quad for unseen characters preserves the rule of four vertices each.
        for (int corner = 0; corner < 4; ++corner)
        {
            float* position = Position(character, corner);
            position[0] = caret.x;
            position[1] = caret.y;
            position[2] = 0.0f;
        }
    }
    void AddQuadIndices(int character, int material) const
    {
        // Fits 16 bits because Generate limits the number of characters first.
        const uint16_t base = uint16_t(4 * character);
        std::vector<uint16_t>& list = s_IndexLists[material];
        // Two triangles that share the diagonal from corner 0 to corner 2. Character 2 yields 9,
        // 10, 8 and 10, 11, 8.
        const uint16_t triangles[6] = {uint16_t(base + 1), uint16_t(base + 2), base,
                                       uint16_t(base + 2), uint16_t(base + 3), base};
        list.insert(list.end(), triangles, triangles + 6);
    }
    /// Moves the characters [first, last] with their cursor positions.
    void Move(int first, int last, float dx, float dy) const
    {
        // An empty range, with last below first, moves nothing; lines without characters rely on
        // that.
        for (int character = first; character <= last; ++character)
        {
            for (int corner = 0; corner < 4; ++corner)
            {
                float* position = Position(character, corner);
                position[0] += dx;
                position[1] += dy;
            }
            // The cursor positions move with the quads, or the queries would point at where the
            // text stood before wrapping and alignment.
            generator.m_CursorPositions[size_t(character)].x += dx;
            generator.m_CursorPositions[size_t(character)].y += dy;
        }
    }
    void AlignLine(float width, int first, int last) const
    {
        if (generator.m_Alignment == kTextAlignmentCenter)
            Move(first, last, SnapIf(-width * 0.5f), 0.0f);
        else if (generator.m_Alignment == kTextAlignmentRight)
            Move(first, last, -width, 0.0f);
    }

    int ApplyFormatChanges(int i);
    void Glyph(int i, int character);
    void Space(int i);
    void Tab(int i);
    void LineBreak(int i);
};

// Consumes the tags that begin at character i and returns the first character after them, which
// may be the end of the text. An opening image tag also draws its picture here.
int TextMeshGenerator::Layout::ApplyFormatChanges(int i)
{
    // A loop, because tags can follow each other directly: in <b><i>x both are passed in one call,
    // and index 0 becomes 6.
    while (nextChange < s_Changes.size() && s_Changes[nextChange].start <= i)
    {
        const TextFormatChange& change = s_Changes[nextChange++];
        const int first = i;
        i += change.length;
        bool clamped = false;
        // The text may have been cut at the character limit inside a tag. The skip then stops at
        // the limit, and the tag is not applied.
        if (i > count)
        {
            i = count;
            clamped = true;
        }
        for (int skipped = first; skipped < i; ++skipped)
            EmptyQuad(skipped);
        if (clamped)
            break;
        formats.Apply(change);
        // Only an opening image tag goes on from here. The mask gives the image flag alone just
        // when closing is not set, and i must have advanced so that there is a character to carry
        // the quad.
        if ((change.flags & (kTextFormatImage | kTextFormatClosing)) != kTextFormatImage || i <= first)
            continue;

        // The tag's last character shows the image.
        const TextFormat& top = formats.Top();
        const float ascent = font.GetAscent();
        const int fontSize = font.GetFontSize();
        // A size of 0 means the font's own. The picture is as tall as the ascent at the current
        // size: ascent 12, font size 16 and text size 32 give 24.
        const int size = top.size != 0 ? top.size : fontSize;
        float h = ascent;
        if (fontSize != 0)
            h = ascent * (float(size) / float(fontSize));
        const Rectf& image = change.imageRect;
        // The width keeps the proportions of the image rect: at height 24, a rect twice as wide as
        // high gives 48. A rect without height gives width 0 and avoids a division by zero.
        float w = image.height != 0.0f ? h * (image.width / image.height) : 0.0f;
        w = SnapIf(w);
        const int quad = i - 1;
        const float x = caret.x;
        const float y = caret.y;
        // y runs down the page, so the upper corners sit at y + ascent - h. Texture coordinates
        // run up, hence image.y + image.height at the top.
        SetVertex(quad, 0, x, y + ascent - h, image.x, image.y + image.height, top.colour);
        SetVertex(quad, 1, x + w, y + ascent - h, image.x + image.width, image.y + image.height, top.colour);
        SetVertex(quad, 2, x + w, y + ascent, image.x + image.width, image.y, top.colour);
        SetVertex(quad, 3, x, y + ascent, image.x, image.y, top.colour);
        caret.x += w;
        // Set from the caret, not added to, so spaces before the picture count in the width.
        lineWidth = caret.x;
        // Clamped because the value indexes the fixed array of index lists.
        AddQuadIndices(quad, std::clamp(top.material, 0, kMaxMaterials - 1));
    }
    return i;
}

// Writes the glyph's quad at the caret, then checks whether it overran the wrap width. If so, the
// current word moves down with this glyph included, which is why the quad is written first.
void TextMeshGenerator::Layout::Glyph(int i, int character)
{
    const TextFormat& top = formats.Top();
    Rectf vert;
    Rectf uv;
    bool flipped = false;
    font.GetCharacterInfo(character, top.size, top.style, vert, uv, flipped);
    float advance = font.GetCharacterWidth(character, top.size, top.style);
    // Rounding the advance as well as the rect keeps each following caret on a whole pixel.
    if (generator.m_PixelCorrect)
    {
        advance = Snap(advance);
        vert = Rectf(Snap(vert.x), Snap(vert.y), Snap(vert.width), Snap(vert.height));
    }

    const Font::KerningValues& pairs = font.GetKerningValues();
    if (!pairs.empty() && previous >= 0)
    {
        float amount = 0.0f;
        // Both characters are cut to 16 bits because the table is keyed that way. Generate has
        // decided which of the two tables is in order.
        if (FindKerning(sortedKerning ? pairs : s_SortedKerning, uint16_t(previous), uint16_t(character), amount))
        {
            // Kerning is stored for the font's own size and scaled to the generator's: size 32
            // with a font of size 16 doubles it.
            if (generator.m_FontSize != 0 && font.GetFontSize() != 0)
                amount *= float(generator.m_FontSize) / float(font.GetFontSize());
            caret.x += SnapIf(amount);
        }
    }

    const float x = caret.x;
    const float y = caret.y;
    const ColorRGBA32 colour = top.colour;
    const float u0 = uv.x;
    const float u1 = uv.x + uv.width;
    const float v0 = uv.y;
    const float v1 = uv.y + uv.height;
    // vert.y counts upward from the baseline and y downward, hence the subtraction. A flipped
    // glyph exchanges the texture coordinates of corners 0 and 2 while 1 and 3 keep theirs, which
    // swaps the two axes of the picture.
    SetVertex(i, 0, x + vert.x, y - vert.y, flipped ? u1 : u0, flipped ? v0 : v1, colour);
    SetVertex(i, 1, x + vert.x + vert.width, y - vert.y, u1, v1, colour);
    SetVertex(i, 2, x + vert.x + vert.width, y - (vert.y + vert.height), flipped ? u0 : u1, flipped ? v1 : v0,
              colour);
    SetVertex(i, 3, x + vert.x, y - (vert.y + vert.height), u0, v0, colour);
    AddQuadIndices(i, std::clamp(top.material, 0, kMaxMaterials - 1));

    // Example: wrap width 100, glyphs 20 wide, a space of 10, text "aaa bbb". The word bbb starts
    // at 70, and its second letter would end at 110. The line is aligned with width 60, the word
    // moves left by 70, and the caret goes from 90 to 20 on the next line.
    if (wrap && caret.x + advance > generator.m_WrapWidth)
    {
        if (wordStart == lineStart)
        {
            // The line is one word so far: it breaks before this character.
            wordStart = i;
            wordWidth = 0.0f;
            // With no space to break at, the line's width and the new word's start are both the
            // caret. With a wrap width of 50 and glyphs 20 wide, the third glyph moves from 40 to
            // 0 on the next line.
            spaceStartX = wordStartX = caret.x;
        }
        AlignLine(spaceStartX, lineStart, wordStart - 1);
        // Includes character i, whose quad and cursor position were already set for the old line.
        Move(wordStart, i, -wordStartX, lineHeight);
        maxWidth = std::max(maxWidth, lineWidth);
        caret.x -= wordStartX;
        // The new line begins with the part of the word that came before this glyph; the glyph's
        // own advance is added below for both cases.
        lineWidth = wordWidth;
        caret.y += lineHeight;
        lineStart = wordStart;
        wordStartX = 0.0f;
        // The spaces before the wrapped word stay behind on the old line and must not be counted
        // on the new one.
        pendingSpace = 0.0f;
    }
    wordWidth += advance;
    caret.x += advance;
    lineWidth += pendingSpace + advance;
    pendingSpace = 0.0f;
    previous = character;
}

void TextMeshGenerator::Layout::Space(int i)
{
    EmptyQuad(i);
    const TextFormat& top = formats.Top();
    const float width = font.GetCharacterWidth(' ', top.size, top.style);
    // Only the first of several spaces marks where the run begins; a pending width of zero means
    // that no run is open.
    if (pendingSpace == 0.0f)
        spaceStartX = caret.x;
    pendingSpace += width;
    // A break is possible after each space, so the next character may start a new word.
    wordStart = i + 1;
    wordWidth = 0.0f;
    wordStartX = caret.x + width;
    caret.x += width;
}

void TextMeshGenerator::Layout::Tab(int i)
{
    if (pendingSpace == 0.0f)
        spaceStartX = caret.x;
    pendingSpace = 0.0f;
    // The next stop lies strictly beyond the caret: with a tab size of 20, a caret at 35 goes to
    // 40, and a caret already at 40 goes to 60.
    const float tabSize = generator.m_TabSize;
    // A tab size of 0 or less has no stops: the tab advances nothing.
    const float stop = tabSize > 0.0f ? (std::floor(caret.x / tabSize) + 1.0f) * tabSize : caret.x;
    // A stop beyond the wrap width ends the line here, and the new line starts at its first stop,
    // as though the tab had been typed there.
    if (wrap && stop > generator.m_WrapWidth)
    {
        AlignLine(lineWidth, lineStart, i - 1);
        // The finished line counts in the bounds as any other line does.
        maxWidth = std::max(maxWidth, lineWidth);
        caret.y += lineHeight;
        const float firstStop = std::max(tabSize, 0.0f);
        // lineWidth follows the caret, so a tab's gap counts in the width at once, unlike spaces.
        caret.x = lineWidth = firstStop;
        wordStart = lineStart = i + 1;
        maxWidth = std::max(maxWidth, firstStop);
    }
    else
    {
        caret.x = lineWidth = stop;
    }
    // Placed after the caret has moved, so the unseen quad lies at the stop and not before the
    // gap.
    EmptyQuad(i);
    wordStart = i + 1;
    wordWidth = 0.0f;
    wordStartX = caret.x;
}

void TextMeshGenerator::Layout::LineBreak(int i)
{
    EmptyQuad(i);
    // Includes the line end itself, so that its cursor position is shifted along with the line it
    // closes.
    AlignLine(lineWidth, lineStart, i);
    caret.x = 0.0f;
    caret.y += lineHeight;
    maxWidth = std::max(maxWidth, lineWidth);
    lineWidth = 0.0f;
    pendingSpace = 0.0f;
    wordStart = lineStart = i + 1;
}

void TextMeshGenerator::Generate()
{
    Font* font = GetFont();
    // One cursor position exists from the start, so the queries have an entry to read even if the
    // mesh cannot be created and this returns early.
    m_CursorPositions.assign(1, Vector2f(0.0f, 0.0f));
    m_Mesh = static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    if (m_Mesh == nullptr)
        return;
    m_Mesh->Reset();
    m_Mesh->FinishLoad(kFinishLoadMadeAtRunTime);
    m_Mesh->SetHideFlags(kHiddenObjectFlags);
    m_Mesh->MarkDynamic();
    if (font == nullptr)
    {
        // Nothing to lay out with: the line end alone, at the origin.
        m_Mesh->ResizeVertices(4, kTextChannels, m_Mesh->GetStreamLayout(), m_Mesh->GetChannelFormats());
        std::memset(m_Mesh->GetVertexData().GetDataPtr(), 0, m_Mesh->GetVertexData().GetDataSize());
        m_Rect = Rectf();
        m_Mesh->SetChannelsDirty(kTextChannels, true);
        return;
    }

    Layout layout(*this, *font);
    // A wrap width of exactly 0 means that lines are not wrapped.
    layout.wrap = m_WrapWidth != 0.0f;
    s_Changes.clear();
    if (m_RichText && m_Text.length > 0)
        ParseRichText(m_Text, s_Changes);

    // Metrics.
    const int fontSize = font->GetFontSize();
    // The largest size anywhere in the text sets the line height and first baseline for all lines,
    // so it must be known before the walk begins.
    int largest = m_FontSize != 0 ? m_FontSize : fontSize;
    for (TextFormatChange& change : s_Changes)
    {
        if ((change.flags & kTextFormatClosing) != 0)
            continue;
        if ((change.flags & kTextFormatSize) != 0)
            largest = std::max(largest, change.size != 0 ? change.size : fontSize);
        if ((change.flags & (kTextFormatMaterial | kTextFormatImage)) != 0)
        {
            // The change is corrected in place through the reference, so the walk and the font
            // later read material 0 from the same list.
            if (change.material >= kMaxMaterials || change.material < 0)
            {
                char message[96];
                std::snprintf(message, sizeof(message), kTextMeshTooManyMaterials, kMaxMaterials);
                LogWarning(message, font->GetInstanceId());
                change.material = 0;
            }
            // Counts up to the highest index, not the number of different ones: using only
            // material 2 gives three sub-meshes, of which unused ones stay empty.
            layout.materialCount = std::max(layout.materialCount, change.material + 1);
        }
    }
    // The font sees the whole text before the walk reads any glyph rectangle. A texture rebuild
    // midway would leave the coordinates already written pointing at the old arrangement.
    font->CacheFontForText(m_Text, m_FontSize, uint32_t(m_FontStyle), s_Changes);
    if (fontSize != 0 || font->IsDynamic())
    {
        // Larger text needs more room above its first line. With font size 16, ascent 12 and
        // largest size 32, the baseline moves down by 12; at the font's own size it moves by 0.
        const float ratio = fontSize != 0 ? float(largest) / float(fontSize) : 1.0f;
        layout.baseline = layout.SnapIf((ratio - 1.0f) * font->GetAscent());
    }
    layout.lineHeight = layout.SnapIf(font->GetLineSpacing(largest) * m_LineSpacing);
    layout.caret = Vector2f(0.0f, layout.baseline);
    if (font->GetKerningValues().size() > 1)
    {
        const Font::KerningValues& pairs = font->GetKerningValues();
        auto byPair = [](const auto& a, const auto& b) { return a.first < b.first; };
        layout.sortedKerning = std::is_sorted(pairs.begin(), pairs.end(), byPair);
        if (!layout.sortedKerning)
        {
            s_SortedKerning.assign(pairs.begin(), pairs.end());
            // Stable, so among duplicates of a pair the font's first entry stays in front, and
            // that is the one FindKerning returns.
            std::stable_sort(s_SortedKerning.begin(), s_SortedKerning.end(), byPair);
        }
    }
    else
    {
        layout.sortedKerning = true;
    }

    // The mesh.
    int count = m_Text.length;
    // Indices are 16-bit and the line end needs a quad too: 16382 characters take 65532 vertices
    // and pass, while 16383 would take 65536 and be cut to kMaxCharacters.
    if (4 * count + 4 >= 65536)
        count = kMaxCharacters;
    layout.count = count;
    layout.text = m_Text.text;
    m_Mesh->ResizeVertices(uint32_t(4 * count + 4), kTextChannels, m_Mesh->GetStreamLayout(),
                           m_Mesh->GetChannelFormats());
    VertexData& data = m_Mesh->GetVertexData();
    layout.vertices = data.GetDataPtr();
    const ChannelInfo& position = data.GetChannel(kShaderChannelVertex);
    const ChannelInfo& colour = data.GetChannel(kShaderChannelColor);
    const ChannelInfo& uv = data.GetChannel(kShaderChannelTexCoord0);
    // One stride serves position, colour and texture coordinates, so the three channels must be
    // interleaved in streams of the same stride.
    layout.stride = data.GetStream(position.stream).stride;
    layout.positionOffset = data.GetStream(position.stream).offset + position.offset;
    layout.colourOffset = data.GetStream(colour.stream).offset + colour.offset;
    layout.uvOffset = data.GetStream(uv.stream).offset + uv.offset;
    // EmptyQuad writes positions only and counts on these zeros for the rest.
    std::memset(layout.vertices, 0, data.GetDataSize());
    // One more than the characters, for the cursor behind the last one.
    m_CursorPositions.assign(size_t(count) + 1, Vector2f(0.0f, 0.0f));
    for (std::vector<uint16_t>& list : s_IndexLists)
        list.clear();
    s_IndexLists[0].reserve(size_t(6) * size_t(count));

    // The characters, and the line end that closes the text.
    for (int i = 0; i <= count; ++i)
    {
        // The index can jump ahead over tags, up to count itself; the round then handles the
        // closing line end and the loop finishes.
        i = layout.ApplyFormatChanges(i);
        // Stored before the character is laid out, so it marks the left side of it. Taking off the
        // baseline makes y the line's offset from the top of the text.
        m_CursorPositions[size_t(i)] = Vector2f(layout.caret.x, layout.caret.y - layout.baseline);
        // The added line end aligns the last line and counts its height, so even an empty text is
        // one line high.
        const int character = i < count ? layout.text[i] : '\n';
        switch (character)
        {
            case '\t': layout.Tab(i); break;
            case ' ': layout.Space(i); break;
            case '\n': layout.LineBreak(i); break;
            default: layout.Glyph(i, character); break;
        }
    }

    // Bounds.
    const float height = layout.caret.y - layout.baseline;
    // The rect follows the shifts of AlignLine: a text 100 wide spans -50 to 50 when centred, -100
    // to 0 when right-aligned and 0 to 100 otherwise.
    switch (m_Alignment)
    {
        case kTextAlignmentCenter:
            m_Rect = Rectf(layout.SnapIf(-layout.maxWidth * 0.5f), 0.0f, layout.SnapIf(layout.maxWidth), height);
            break;
        case kTextAlignmentRight:
        {
            const float x = layout.SnapIf(-layout.maxWidth);
            // The width is taken from the rounded x, so the right edge stays exactly at 0.
            m_Rect = Rectf(x, 0.0f, std::fabs(x), height);
            break;
        }
        default: m_Rect = Rectf(0.0f, 0.0f, layout.maxWidth, height); break;
    }

    // Sub-meshes, one per material index used, written straight into the
    // mesh: the layout knows every index fits, and the text's bounds are
    // the rect, so nothing needs checking or measuring again.
    const Vector3f low(m_Rect.x, m_Rect.y, 0.0f);
    const Vector3f high(m_Rect.x + m_Rect.width, m_Rect.y + m_Rect.height, 0.0f);
    // The box is given as centre and half size, hence both halvings.
    const AABB bounds((low + high) * 0.5f, (high - low) * 0.5f);
    size_t totalIndices = 0;
    // Summed first so that the index buffer is sized once and does not move while it is filled.
    for (int material = 0; material < layout.materialCount; ++material)
        totalIndices += s_IndexLists[material].size();
    dynamic_array<uint8_t>& indexBuffer = m_Mesh->GetIndexBuffer();
    indexBuffer.ResizeUninitialized(totalIndices * sizeof(uint16_t));
    dynamic_array<SubMesh>& subMeshes = m_Mesh->GetSubMeshes();
    subMeshes.ResizeUninitialized(size_t(layout.materialCount));
    size_t firstByte = 0;
    for (int material = 0; material < layout.materialCount; ++material)
    {
        const std::vector<uint16_t>& list = s_IndexLists[material];
        SubMesh& subMesh = subMeshes[size_t(material)];
        // The resize leaves the memory uninitialised, so each entry is reset before its fields are
        // set; an empty sub-mesh keeps these defaults.
        subMesh = SubMesh();
        // Counted in bytes: 12 indices of material 0 make material 1 start at byte 24.
        subMesh.firstByte = uint32_t(firstByte);
        subMesh.indexCount = uint32_t(list.size());
        subMesh.topology = kMeshTriangles;
        // For an empty list minmax_element returns the end, which must not be dereferenced.
        if (!list.empty())
        {
            std::memcpy(indexBuffer.data() + firstByte, list.data(), list.size() * sizeof(uint16_t));
            const auto [lowest, highest] = std::minmax_element(list.begin(), list.end());
            subMesh.firstVertex = *lowest;
            // Both ends of the range are used, hence the added one: a single quad with vertices 4
            // to 7 gives 4.
            subMesh.vertexCount = uint32_t(*highest - *lowest + 1);
            subMesh.localAABB = bounds;
        }
        firstByte += list.size() * sizeof(uint16_t);
    }
    m_Mesh->SetBounds(bounds);
    m_Mesh->SetChannelsDirty(kTextChannels, true);
    s_Changes.clear();
}

// --- Queries ---

Vector2f TextMeshGenerator::GetTextOffset(const Rectf& rect) const
{
    // Anchors outside the grid of three by three give no offset at all, not even the rect's own
    // position.
    if (m_Anchor < 0 || m_Anchor > 8)
        return Vector2f(0.0f, 0.0f);
    // The nine anchors run row by row: anchor 5 is row 1, column 2, the middle of the right edge.
    const int column = m_Anchor % 3;
    const int row = m_Anchor / 3;
    float x = rect.x;
    // The text's width plays no part, because the lines were already shifted around x 0 during
    // generation. Only the point they are aligned to is chosen here.
    if (column == 1)
        x = rect.x + rect.width * 0.5f;
    else if (column == 2)
        x = rect.x + rect.width;
    float y = rect.y;
    // Centres the text's height: a rect at y 10 and 100 high, with text 20 high, gives 50.
    if (row == 1)
        y = (2.0f * rect.y + rect.height - m_Rect.height) * 0.5f;
    else if (row == 2)
        y = rect.y + rect.height - m_Rect.height;
    if (m_PixelCorrect)
        return Vector2f(Snap(x), Snap(y));
    return Vector2f(x, y);
}

Vector2f TextMeshGenerator::GetCursorPosition(const Rectf& rect, int index) const
{
    // An index outside the text is moved to the nearest end; the length itself is valid and means
    // the place after the last character.
    int clamped = index < 0 ? 0 : std::min(index, m_Text.length);
    if (4 * int64_t(clamped) + 4 >= 65536)
        clamped = kMaxCharacters;
    // Guards the case where generation stopped early and left a single position, however long the
    // text is.
    clamped = std::min(clamped, int(m_CursorPositions.size()) - 1);
    const Vector2f offset = GetTextOffset(rect);
    const Vector2f& position = m_CursorPositions[size_t(std::max(clamped, 0))];
    return Vector2f(offset.x + position.x, offset.y + position.y);
}

// A binary search over the cursor positions, which must be ordered by line and by x within a line.
// A point between two positions goes to the nearer one.
int TextMeshGenerator::GetCursorIndexAtPosition(const Rectf& rect, const Vector2f& point) const
{
    const Vector2f offset = GetTextOffset(rect);
    const Vector2f local(point.x - offset.x, point.y - offset.y);
    const Font* font = GetFont();
    float line = font != nullptr ? font->GetLineSpacing(m_FontSize) : 0.0f;
    if (m_PixelCorrect)
        line = Snap(line);
    const int count = int(m_CursorPositions.size());
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi)
    {
        const int m = (lo + hi) / 2;
        const Vector2f& at = m_CursorPositions[size_t(m)];
        if (at.y <= local.y - line)
        {
            lo = m + 1;
            continue;
        }
        if (at.y > local.y)
        {
            hi = m - 1;
            continue;
        }
        const Vector2f& next = m_CursorPositions[size_t(std::min(m + 1, count - 1))];
        // The border to the next position lies halfway: between 30 and 40 it is 35. At the end of
        // a line the far value moves the border out of reach, so a point beyond the line picks its
        // last position and not the next line.
        const float nextX = next.y == at.y ? next.x : 10000.0f;
        if ((at.x + nextX) * 0.5f < local.x)
        {
            lo = m + 1;
            continue;
        }
        const Vector2f& before = m_CursorPositions[size_t(std::max(m - 1, 0))];
        // The same on the left: a point before the start of a line stays with that line.
        const float previousX = before.y == at.y ? before.x : -10000.0f;
        if ((at.x + previousX) * 0.5f > local.x)
        {
            hi = m - 1;
            continue;
        }
        return m;
    }
    // When no position covers the point, hi is the last one before it. A point above the first
    // line leaves -1, which becomes 0; one below the last line gives the end of the text.
    return std::max(hi, 0);
}

// --- Drawing ---

void TextMeshGenerator::Render(const ChannelBindings& channels)
{
    // Counts as a use even if nothing can be drawn below, so a generator that its holder renders
    // regularly is not collected.
    m_LastUsedFrame = CurrentFrame();
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_Mesh == nullptr)
        return;
    DynamicVBO* buffer = device->GetDynamicVBO();
    if (buffer == nullptr)
        return;
    const VertexData& data = m_Mesh->GetVertexData();
    const uint32_t vertexCount = data.GetVertexCount();
    // Covers all sub-meshes together: they go out in a single draw with the channels given by the
    // caller.
    const uint32_t indexCount = m_Mesh->GetTotalIndexCount();
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!buffer->GetChunk(kTextChannels, vertexCount, indexCount, kDynamicTriangles, &vertices, &indices))
        return;
    // Copying everything as one block is only right when the mesh and the chunk both use
    // kVertexStride bytes for a vertex.
    if (buffer->GetChunkStride() == uint32_t(kVertexStride) &&
        data.GetStream(0).stride == uint32_t(kVertexStride))
        std::memcpy(vertices, data.GetDataPtr(), size_t(vertexCount) * size_t(kVertexStride));
    // A text of spaces has vertices but no indices, so there is nothing to copy then.
    if (indexCount != 0 && indices != nullptr)
        std::memcpy(indices, m_Mesh->GetIndexBuffer().data(), size_t(indexCount) * sizeof(uint16_t));
    // The chunk is handed back with the counts written before it is drawn; its pointers must not
    // be used after this.
    buffer->ReleaseChunk(vertexCount, indexCount);
    buffer->DrawChunk(channels);
}
