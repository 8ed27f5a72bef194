// The dynamic font texture: glyphs rendered on demand and packed into the
// font's texture, cell by cell. Inside a cell every glyph goes to the first
// free anchor corner nearest the cell's origin and then slides left and up
// as far as it can. A full texture is rebuilt with the glyphs of the current
// frame, and grows when even that does not fit.
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/FontFaceCache.h"
#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr const char* kFontTextureTooLarge =
    "Failed to generate dynamic font texture, because all the needed characters do not fit onto a single "
    "texture. Try using less text or a smaller font size.";
constexpr int kLargestFontTexture = 4096;
// Zero fills of textures below this many bytes use the stack.
constexpr size_t kStackFillBytes = 2000;

FontTextureRebuildHooks s_RebuildHooks;
// Shared by all fonts: a flush that makes another font rebuild does not
// notify scripts a second time.
int s_RebuildNotificationDepth = 0;

/// The smallest power of two not below n for n >= 1; 0 for 0.
uint32_t NextPowerOfTwo(uint32_t n)
{
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

int CurrentFrame()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameCount() : 0;
}

int FontTextureLimit()
{
    return std::min(GetGraphicsCaps().maxTextureSize, kLargestFontTexture);
}

void NotifyScriptsThroughManagedFont(Font& font)
{
    ScriptingManager* manager = GetScriptingManager();
    if (manager == nullptr)
        return;
    ScriptingMethod* method = manager->GetCommonClasses().fontInvokeFontTextureRebuildCallback;
    MonoObject* wrapper = method != nullptr ? ObjectToScriptingObject(&font) : nullptr;
    if (wrapper == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.object = wrapper;
    invocation.contextInstanceID = font.GetInstanceId();
    invocation.Invoke();
}
}  // namespace

void SetFontTextureRebuildHooks(const FontTextureRebuildHooks& hooks)
{
    s_RebuildHooks = hooks;
}

const FontTextureRebuildHooks& GetFontTextureRebuildHooks()
{
    return s_RebuildHooks;
}

int Font::GetRebuildNotificationDepth()
{
    return s_RebuildNotificationDepth;
}

Texture2D* Font::GetFontTexture() const
{
    return dynamic_cast<Texture2D*>(m_Texture.Dereference());
}

// --- Caching text ---

bool Font::CacheFontForText(const UTF16String& text, int size, uint32_t style,
                            const std::vector<TextFormatChange>& changes)
{
    return CacheFontForText(text.text, text.length, size, style, changes);
}

bool Font::CacheFontForText(const uint16_t* text, int length, int size, uint32_t style,
                            const std::vector<TextFormatChange>& changes)
{
    if (!IsDynamic())
        return true;
    if (GetFontTexture() == nullptr && !RebuildFontTexture())
        return false;

    int largestSize = 0;
    // After the first failure the text is extended by the glyphs of this
    // frame, each with its own size and style (-1: the text's own).
    bool extended = false;
    std::vector<uint16_t> extendedText;
    std::vector<int32_t> sizes;
    std::vector<int32_t> styles;
    const uint16_t* units = text;
    int count = text != nullptr ? length : 0;

    TextFormatStack formats(ColorRGBA32(255, 255, 255, 255), size, style);
    bool restart = true;
    while (restart)
    {
        restart = false;
        formats.Initialize(ColorRGBA32(255, 255, 255, 255), size, style);
        size_t k = 0;
        for (int i = 0; i < count; ++i)
        {
            // A tag's own characters are not rendered.
            while (k < changes.size() && i >= changes[k].start)
            {
                formats.Apply(changes[k]);
                i += std::max(changes[k].length, 0);
                ++k;
            }
            if (i >= count)
                break;
            int glyphSize = formats.Top().size;
            uint32_t glyphStyle = formats.Top().style;
            if (extended && sizes[size_t(i)] != -1)
            {
                glyphSize = sizes[size_t(i)];
                glyphStyle = uint32_t(styles[size_t(i)]);
            }
            if (glyphSize == 0)
                glyphSize = m_FontSize;
            largestSize = std::max(largestSize, glyphSize);

            const uint32_t character = units[i];
            if (!IsRenderableCharacter(character) || HasCharacterInTexture(int(character), glyphSize, glyphStyle))
                continue;
            if (AddCharacterToTexture(character, glyphSize, glyphStyle))
                continue;
            if (extended)
                GrowFontTexture(largestSize);
            else
            {
                extendedText.assign(units, units + count);
                sizes.assign(size_t(count), -1);
                styles.assign(size_t(count), -1);
                AppendUsedCharacters(extendedText, sizes, styles);
                extended = true;
                units = extendedText.data();
                count = int(extendedText.size());
            }
            if (!RebuildFontTexture())
                return false;
            restart = true;
            break;
        }
    }
    if (!extended)
        return true;

    ++s_RebuildNotificationDepth;
    if (s_RebuildHooks.flushTextMeshGenerators != nullptr)
        s_RebuildHooks.flushTextMeshGenerators();
    --s_RebuildNotificationDepth;
    if (s_RebuildNotificationDepth == 0)
    {
        if (s_RebuildHooks.notifyScripts != nullptr)
            s_RebuildHooks.notifyScripts(*this);
        else
            NotifyScriptsThroughManagedFont(*this);
    }
    return true;
}

void Font::AppendUsedCharacters(std::vector<uint16_t>& text, std::vector<int32_t>& sizes,
                                std::vector<int32_t>& styles) const
{
    const int frame = CurrentFrame();
    for (const CharacterInfo& info : m_CharacterRects)
    {
        // The lookup holds its own copy of each record, and that copy is the
        // one a query stamps with the frame.
        const CharacterInfo* stamped = FindCharacterRecord(info.index, info.size, info.style);
        if ((stamped != nullptr ? stamped->lastUsedInFrame : info.lastUsedInFrame) != frame)
            continue;
        // The record holds the glyph index; the text needs the character.
        text.push_back(uint16_t(info.index + m_AsciiStartOffset));
        sizes.push_back(info.size);
        styles.push_back(int32_t(info.style));
    }
}

// --- The texture ---

void Font::ClearFontTexture(Texture2D& texture)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const size_t bytes = size_t(m_TexWidth) * size_t(m_TexHeight);
    uint8_t stackZeros[kStackFillBytes];
    std::vector<uint8_t> heapZeros;
    uint8_t* zeros = stackZeros;
    if (bytes + 15 < kStackFillBytes)
        std::memset(stackZeros, 0, bytes);
    else
    {
        heapZeros.assign(bytes, 0);
        zeros = heapZeros.data();
    }
    device->UploadTextureSubData2D(texture.GetTextureID(), zeros, bytes, 0, 0, 0, m_TexWidth, m_TexHeight,
                                   kTexFormatAlpha8, texture.GetDeviceColorSpace());
}

bool Font::RebuildFontTexture()
{
    if (!IsDynamic())
        return true;
    m_CharacterRects.clear();
    RebuildCharacterLookup();

    const int limit = FontTextureLimit();
    if (m_TexWidth > limit || m_TexHeight > limit)
    {
        LogError(kFontTextureTooLarge);
        m_TexWidth = limit;
        m_TexHeight = limit;
        // The growth that led here may have raised the cell size, so the
        // current cell can lie outside the clamped texture. No glyph is
        // left, so packing starts again in the cleared texture.
        m_CellSize = std::min(m_CellSize, m_TexWidth);
        ResetPacker();
        m_CellIndex = 0;
        Texture2D* texture = GetFontTexture();
        if (texture != nullptr && texture->GetDataWidth() == m_TexWidth && texture->GetDataHeight() == m_TexHeight)
            ClearFontTexture(*texture);
        return false;
    }
    Texture2D* texture = GetFontTexture();
    if (texture == nullptr)
        return false;
    // Its pixels live in the device only; nothing could upload them again.
    texture->SetIsUnreloadable(true);
    if (texture->GetDataWidth() != m_TexWidth || texture->GetDataHeight() != m_TexHeight || !texture->IsUploaded())
    {
        if (!texture->InitTexture(m_TexWidth, m_TexHeight, kTexFormatAlpha8, 0, 1))
            return false;
        texture->UploadTexture(false);
    }

    ClearFontTexture(*texture);
    ResetPacker();
    m_CellIndex = 0;
    const int wanted = int(NextPowerOfTwo(uint32_t(std::max(0, 8 * m_FontSize))));
    m_CellSize = std::min(m_TexWidth, std::max(m_CellSize, wanted));
    return true;
}

void Font::GrowFontTexture(int largestSize)
{
    if (m_TexWidth < m_TexHeight)
        m_TexWidth *= 2;
    else
        m_TexHeight *= 2;
    const int wanted = int(NextPowerOfTwo(uint32_t(std::clamp(largestSize, 0, 1 << 28) * 4)));
    m_CellSize = std::min(m_TexWidth, std::max(m_CellSize, wanted));
}

void Font::ResetPacker()
{
    m_PlacedRects.clear();
    m_Anchors.clear();
    m_Anchors.insert(FontPackAnchor{});
    m_ScanPosition = m_Anchors.begin();
}

bool Font::IsRectAvailable(const FontPackRect& rect) const
{
    if (rect.x < 0 || rect.y < 0)
        return false;
    const uint64_t cell = uint64_t(uint32_t(m_CellSize));
    if (uint64_t(rect.x) + uint64_t(uint32_t(rect.width)) > cell ||
        uint64_t(rect.y) + uint64_t(uint32_t(rect.height)) > cell)
        return false;
    for (const FontPackRect& placed : m_PlacedRects)
        if (rect.x < placed.x + placed.width && rect.y < placed.y + placed.height &&
            placed.x < rect.x + rect.width && placed.y < rect.y + rect.height)
            return false;
    return true;
}

int32_t Font::SlideStop(int32_t along, int32_t across, int32_t length, int32_t breadth, bool vertical) const
{
    if (along <= 1)
        return along;
    int32_t stop = 1;
    for (const FontPackRect& placed : m_PlacedRects)
    {
        const int32_t placedAlong = vertical ? placed.y : placed.x;
        const int32_t placedAcross = vertical ? placed.x : placed.y;
        const int32_t placedLength = vertical ? placed.height : placed.width;
        const int32_t placedBreadth = vertical ? placed.width : placed.height;
        if (!(placedAcross < across + breadth && across < placedAcross + placedBreadth))
            continue;  // not in the way
        if (placedAlong + placedLength > along)
            continue;  // beyond it: never met moving back
        if (placedLength > 0)
            stop = std::max(stop, placedAlong + placedLength);
        else if (length > 1)
            stop = std::max(stop, placedAlong);
    }
    return stop;
}

bool Font::PlaceRect(int32_t width, int32_t height, FontPackRect& outRect)
{
    auto fits = [&](const FontPackAnchor& anchor) {
        return IsRectAvailable(FontPackRect{anchor.x, anchor.y, width, height});
    };
    auto taken = m_Anchors.end();
    for (;;)
    {
        const bool fromFirst = m_ScanPosition == m_Anchors.begin();
        taken = std::find_if(m_ScanPosition, m_Anchors.end(), fits);
        if (taken != m_Anchors.end())
            break;
        if (!fromFirst)
        {
            m_ScanPosition = m_Anchors.begin();
            continue;
        }
        const int64_t cells = int64_t(m_TexHeight / m_CellSize) * int64_t(m_TexWidth / m_CellSize);
        if (int64_t(m_CellIndex) + 1 >= cells)
            return false;
        ++m_CellIndex;
        ResetPacker();
    }

    FontPackRect rect{taken->x, taken->y, width, height};
    // Slide left, then up, one texel at a time while the place is free; the
    // slide never reaches column 0 or row 0 (only an anchor on that edge
    // puts a glyph there).
    if (width == 0 || height == 0)
    {
        while (rect.x - 1 > 0 && IsRectAvailable(FontPackRect{rect.x - 1, rect.y, width, height}))
            --rect.x;
        while (rect.y - 1 > 0 && IsRectAvailable(FontPackRect{rect.x, rect.y - 1, width, height}))
            --rect.y;
    }
    else
    {
        // The same stops found in one pass: moving left, the first placed
        // rectangle met across the rows the glyph spans is one whose right
        // edge is at or left of it (an empty one is met at its x when the
        // glyph is wider than a texel); then the same upward.
        rect.x = SlideStop(rect.x, rect.y, width, height, false);
        rect.y = SlideStop(rect.y, rect.x, height, width, true);
    }
    m_PlacedRects.push_back(rect);
    m_ScanPosition = std::next(taken);
    m_Anchors.erase(taken);
    m_Anchors.insert(FontPackAnchor{rect.x + width, rect.y});
    m_Anchors.insert(FontPackAnchor{rect.x, rect.y + height});
    outRect = rect;
    return true;
}

bool Font::AddCharacterToTexture(uint32_t character, int size, uint32_t style)
{
    RenderedGlyph glyph;
    RenderGlyphBitmap(*this, character, size, style | m_DefaultStyle, glyph);
    if (glyph.pixels == nullptr && glyph.width * glyph.height != 0)
    {
        glyph.width = 0;
        glyph.height = 0;
        glyph.advance = 0.0f;
    }

    // Never wider than tall, rows tightly packed. The renderer bounded the
    // sides by the largest glyph, so the products below fit.
    int width = glyph.width;
    int height = glyph.height;
    const uint8_t* pixels = glyph.pixels;
    std::vector<uint8_t> normalised;
    bool flipped = false;
    if (pixels != nullptr && width > height)
    {
        normalised.resize(size_t(width) * size_t(height));
        const int newWidth = height;
        const int newHeight = width;
        for (int r = 0; r < newHeight; ++r)
            for (int c = 0; c < newWidth; ++c)
                normalised[size_t(r) * size_t(newWidth) + size_t(c)] =
                    pixels[size_t(height - 1 - c) * size_t(glyph.pitch) + size_t(width - 1 - r)];
        width = newWidth;
        height = newHeight;
        pixels = normalised.data();
        flipped = true;
    }
    else if (pixels != nullptr && glyph.pitch > width)
    {
        normalised.resize(size_t(width) * size_t(height));
        for (int r = 0; r < height; ++r)
            std::memcpy(&normalised[size_t(r) * size_t(width)], pixels + size_t(r) * size_t(glyph.pitch),
                        size_t(width));
        pixels = normalised.data();
    }

    const int padding = m_CharacterPadding;
    Rectf vert = glyph.vert;
    vert.x -= float(padding);
    vert.y += float(padding);
    vert.width += float(2 * padding);
    vert.height -= float(2 * padding);

    const int64_t placeWidth = int64_t(width) + m_CharacterSpacing + 2 * int64_t(padding);
    const int64_t placeHeight = int64_t(height) + m_CharacterSpacing + 2 * int64_t(padding);
    if (placeWidth < 0 || placeHeight < 0 || placeWidth > kLargestFontTexture || placeHeight > kLargestFontTexture)
        return false;
    FontPackRect rect;
    if (!PlaceRect(int32_t(placeWidth), int32_t(placeHeight), rect))
        return false;

    const int cellsPerRow = std::max(1, m_TexWidth / m_CellSize);
    const int tx = (m_CellIndex % cellsPerRow) * m_CellSize + rect.x;
    const int ty = (m_CellIndex / cellsPerRow) * m_CellSize + rect.y;
    Texture2D* texture = GetFontTexture();
    if (pixels != nullptr && texture != nullptr)
        if (GfxDevice* device = GetGfxDevice())
            device->UploadTextureSubData2D(texture->GetTextureID(), pixels, size_t(width) * size_t(height), 0,
                                           tx + padding, ty + padding, width, height, kTexFormatAlpha8,
                                           texture->GetDeviceColorSpace());

    const float textureWidth = float(m_TexWidth);
    const float textureHeight = float(m_TexHeight);
    const Rectf uv(float(tx) / textureWidth, float(ty + height + 2 * padding) / textureHeight,
                   float(width + 2 * padding) / textureWidth, -float(height + 2 * padding) / textureHeight);
    AddCharacterInfo(uv, vert, glyph.advance, character, flipped, size, style);
    return true;
}

void Font::AddCharacterInfo(const Rectf& uv, const Rectf& vert, float advance, uint32_t character, bool flipped,
                            int size, uint32_t style)
{
    CharacterInfo info;
    info.index = int32_t(character) - m_AsciiStartOffset;
    info.uv = uv;
    info.vert = vert;
    info.width = advance;
    info.size = size == m_FontSize ? 0 : size;
    info.style = style;
    info.flipped = flipped;
    info.lastUsedInFrame = CurrentFrame();
    m_CharacterRects.push_back(info);
    InsertCharacterLookup(info);
}
