// The style operations: choosing a state, drawing a control's background
// and content, text fields' cursor and selection, and measuring.
#include <algorithm>
#include <cmath>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Channel by channel, alpha included, so tints chain: the GUI's colour, a content or background
// colour and a state's text colour all end up in one product.
ColorRGBAf Multiply(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return ColorRGBAf(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

/// A tint as the GUI state gives it: a disabled GUI halves the alpha.
ColorRGBAf Tint(const GUIState& state, const ColorRGBAf& colour)
{
    ColorRGBAf tint = Multiply(state.color, colour);
    if (!state.enabled)
        tint.a *= 0.5f;
    return tint;
}

// Halves go up for negative values too: 2.5 gives 3 and -0.5 gives 0, where std::round would give
// -1. Rounding therefore keeps one direction across the origin.
float Snap(float v)
{
    return std::floor(v + 0.5f);
}

/// The alignment factors of a text anchor; codes outside 0..8 are upper
/// left.
Vector2f AlignmentFactors(int32_t alignment)
{
    if (alignment < 0 || alignment > 8)
        return Vector2f(0.0f, 0.0f);
    // Anchors count along rows of three: the remainder picks left, centre or right, the quotient
    // the row. Anchor 5 gives (1, 0.5), the right edge at middle height. Callers multiply the free
    // space by these factors.
    return Vector2f(float(alignment % 3) * 0.5f, float(alignment / 3) * 0.5f);
}

// Rects that do not overlap give a width or height of 0, never a negative one; LayoutContent reads
// that as nothing to draw.
Rectf Intersect(const Rectf& a, const Rectf& b)
{
    const float x0 = std::max(a.x, b.x);
    const float y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width);
    const float y1 = std::min(a.y + a.height, b.y + b.height);
    return Rectf(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

/// Image sides scaled by s and snapped.
void ScaleImage(float s, float& iw, float& ih)
{
    // The clamp means an image shrinks to fit but is never enlarged. A negative factor, which
    // arises when the text leaves no room, becomes 0, and the image then has no width and is not
    // laid out.
    s = std::clamp(s, 0.0f, 1.0f);
    iw = Snap(iw * s);
    ih = Snap(ih * s);
}

// An image that is absent or does not resolve measures (0, 0). The layout and measuring code takes
// a width above 0 as the sign that there is an image, and divides by the sides only after that
// test.
Vector2f ImageSize(const GUIContent& content)
{
    Texture* image = content.GetImage();
    if (image == nullptr)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));
}

void FillRect(const Rectf& rect, const ColorRGBAf& colour)
{
    // The texture is plain white with no border widths, so the tint alone decides the colour of
    // the fill.
    DrawGUITextureClipped(rect, GetBuiltinWhiteTexture(), 0, 0, 0, 0, colour);
}
}  // namespace

Texture* GUIContent::GetImage() const
{
    // The id is resolved on every call and no pointer is kept in the content, so callers must be
    // ready for null even when an id is set.
    return image != 0 ? ObjectCast<Texture>(ResolveInstanceId(image)) : nullptr;
}

Texture2D* GetStyleStateBackground(const GUIStyleState& state)
{
    return state.background.instanceId != 0
               ? ObjectCast<Texture2D>(ResolveInstanceId(state.background.instanceId))
               : nullptr;
}

// --- State ---

int GUIStyle::GetStyleStateIndex(const GUIState& state, bool hover, bool active, bool on,
                                 bool hasKeyboardFocus) const
{
    // A state takes part only if its background resolves. The index test comes first because the
    // "on" path starts from -1, which must not reach the array.
    auto counts = [this](int index) { return index >= 0 && GetStyleStateBackground(m_States[index]) != nullptr; };
    const int base = on ? kOnNormal : kNormal;
    // An "on" control starts without a candidate, so that the later test can tell that neither
    // hover, focus nor active supplied one and fall back to on-normal.
    int candidate = on ? -1 : kNormal;
    if (hover && counts(base + kHover))
        candidate = base + kHover;
    // Focus is looked at after hover and so wins over it. A focused control without a focused
    // background borrows the hover one, even when the pointer is elsewhere.
    if (hasKeyboardFocus)
    {
        if (counts(base + kFocused))
            candidate = base + kFocused;
        else if (counts(base + kHover))
            candidate = base + kHover;
    }
    // Active outranks focus but needs hover as well: a pressed control loses its pressed look
    // while the pointer is off it.
    if (active && hover && counts(base + kActive))
        candidate = base + kActive;
    // A disabled control drops whatever was chosen above and shows only its normal or on-normal
    // state.
    if (!state.enabled || (on && !counts(candidate)))
        candidate = base;
    // The last resort is plain normal, background or not. For an "on" control with hover set,
    // where only normal and hover have backgrounds, 5 and then 4 fail and the result is 0: the
    // plain hover state is not tried. A state that sets just a text colour is likewise never
    // picked, apart from normal.
    return counts(candidate) ? candidate : kNormal;
}

const GUIStyleState& GUIStyle::GetStyleState(const GUIState& state, bool hover, bool active, bool on,
                                             bool hasKeyboardFocus) const
{
    return m_States[GetStyleStateIndex(state, hover, active, on, hasKeyboardFocus)];
}

// --- Fonts and text ---

Font* GUIStyle::GetCurrentFont() const
{
    // A font id that no longer resolves is treated like no font at all and falls through to the
    // default GUI font.
    if (m_Font.instanceId != 0)
        if (Font* font = ObjectCast<Font>(ResolveInstanceId(m_Font.instanceId)))
            return font;
    if (Font* font = GetDefaultGUIFont())
        return font;
    return LoadBuiltinDefaultFont();
}

float GUIStyle::GetLineHeight() const
{
    const Font* font = GetCurrentFont();
    return font != nullptr ? font->GetLineSpacing(m_FontSize) : 0.0f;
}

// The result is not clamped: a rect 10 wide with padding 6 and 6 gives a width of -2. Code that
// scales into it relies on ScaleImage's clamp.
Rectf GUIStyle::ContentRect(const Rectf& rect) const
{
    const RectOffset& padding = m_Offsets[kPadding];
    return Rectf(rect.x + float(padding.left), rect.y + float(padding.top),
                 rect.width - float(padding.Horizontal()), rect.height - float(padding.Vertical()));
}

namespace
{
// Both drawing and measuring get their mesh here, so the same rect wraps the same way in each. The
// colour is part of what the mesh is built from, which is why measuring has to supply one too.
TextMeshGenerator* Generate(const GUIStyle& style, const Rectf& rect, const GUIContent& content,
                            const ColorRGBAf& colour)
{
    // A wrap width of 0 asks for unwrapped text.
    float wrapWidth = 0.0f;
    if (style.m_WordWrap)
    {
        if (style.m_ImagePosition == GUIStyle::kImageOnly)
            return nullptr;
        const Rectf inner(rect.x + float(style.m_Offsets[GUIStyle::kPadding].left), 0.0f,
                          rect.width - float(style.m_Offsets[GUIStyle::kPadding].Horizontal()),
                          rect.height - float(style.m_Offsets[GUIStyle::kPadding].Vertical()));
        wrapWidth = inner.width;
        const Vector2f image = ImageSize(content);
        // An image on the left takes its width from the text's lines. The text size is not known
        // yet, so the image is fitted to the content rect alone: a 64x64 image in 200x20 without
        // padding scales by 0.3125 to 20x20 and leaves 180 to wrap in.
        if (style.m_ImagePosition == GUIStyle::kImageLeft && image.x > 0.0f)
        {
            float iw = image.x;
            float ih = image.y;
            ScaleImage(std::min(inner.height / ih, inner.width / iw), iw, ih);
            wrapWidth -= iw;
        }
    }
    Font* font = style.GetCurrentFont();
    // Anchors out of range become upper left, the same fallback as in AlignmentFactors, so the
    // mesh and the layout agree.
    const int anchor = style.m_Alignment >= 0 && style.m_Alignment <= 8 ? style.m_Alignment : 0;
    return &TextMeshGenerator::Get(content.text, font, anchor, kTextAlignmentFromAnchor, wrapWidth, 16.0f, 1.0f,
                                   style.m_RichText, true, GUIColorToBytes(colour), style.m_FontSize,
                                   style.m_FontStyle);
}

/// The normal state's text colour as the GUI tints it.
ColorRGBAf NormalTextColor(const GUIStyle& style)
{
    // Measuring can happen without a current GUI state; the style's own colour is then used
    // untinted.
    const GUIState* state = GetGUIStatePtr();
    if (state == nullptr)
        return style.m_States[GUIStyle::kNormal].textColor;
    // This is the same product DrawContent forms for the normal state, so a measured mesh and a
    // drawn one are asked for with the same colour there.
    return Multiply(style.m_States[GUIStyle::kNormal].textColor, Tint(*state, state->contentColor));
}
}  // namespace

TextMeshGenerator* GUIStyle::GetGenerator(const Rectf& rect, const GUIContent& content) const
{
    return Generate(*this, rect, content, NormalTextColor(*this));
}

// --- Layout ---

GUIStyle::ContentLayout GUIStyle::LayoutContent(const Rectf& rect, Vector2f textSize, Vector2f imageSize,
                                                const Rectf& visibleRect) const
{
    ContentLayout layout;
    const Rectf content = ContentRect(rect);
    float iw = imageSize.x;
    float ih = imageSize.y;
    const float tw = textSize.x;
    const float th = textSize.y;
    Vector2f total;
    switch (m_ImagePosition)
    {
    // The image fits the height and whatever width the text leaves. Content 100x20, text 60x16 and
    // image 64x64: the smaller of 20/64 and 40/64 makes it 20x20, and the total is 80x20.
    case kImageLeft:
        if (iw > 0.0f)
            ScaleImage(std::min(content.height / ih, (content.width - tw) / iw), iw, ih);
        total = Vector2f(iw + tw, std::max(th, ih));
        break;
    // The same fit with the axes swapped: the image gets the full width and the height left above
    // the text. Text as tall as the content rect leaves it no room, and it disappears.
    case kImageAbove:
        if (iw > 0.0f)
            ScaleImage(std::min(content.width / iw, (content.height - th) / ih), iw, ih);
        total = Vector2f(std::max(tw, iw), ih + th);
        break;
    case kImageOnly:
        if (iw > 0.0f)
            ScaleImage(std::min(content.height / ih, content.width / iw), iw, ih);
        total = Vector2f(iw, ih);
        break;
    // Text only, and also the path for any image position outside the known values.
    default:
        total = Vector2f(tw, th);
        break;
    }
    const Vector2f f = AlignmentFactors(m_Alignment);
    // The total is placed as one block and snapped to a whole pixel. Going on with the 80x20 total
    // in 100x20 and a centred anchor, x moves in by 10. When the total is larger than the content
    // the free space is negative, so right-aligned content spills out on the left.
    const float x = std::floor(content.x + (content.width - total.x) * f.x + m_ContentOffset.x + 0.5f);
    const float y = std::floor(content.y + (content.height - total.y) * f.y + m_ContentOffset.y + 0.5f);
    switch (m_ImagePosition)
    {
    case kImageLeft:
        layout.imageRect = Rectf(x, y + (total.y - ih) * 0.5f, iw, ih);
        // A one-pixel gap separates image and text. In the example the image starts at 10 and the
        // text at 10 + 20 + 1 = 31, lowered by (20 - 16) / 2 = 2. The gap is not part of the
        // total, so it does not count in the overflow test below.
        layout.textRect = Rectf(iw > 0.0f ? x + iw + 1.0f : x, y + (total.y - th) * 0.5f, tw, th);
        layout.hasImage = iw > 0.0f;
        layout.hasText = tw > 0.0f;
        break;
    case kImageAbove:
        layout.imageRect = Rectf(Snap(x + (total.x - iw) * 0.5f), y, iw, ih);
        layout.textRect = Rectf(Snap(x + (total.x - tw) * 0.5f), y + ih, tw, th);
        layout.hasImage = iw > 0.0f;
        layout.hasText = tw > 0.0f;
        break;
    case kImageOnly:
        layout.imageRect = Rectf(Snap(x + (total.x - iw) * 0.5f), y, iw, ih);
        layout.hasImage = iw > 0.0f;
        break;
    default:
        layout.textRect = Rectf(x, y, tw, th);
        layout.hasText = tw > 0.0f;
        break;
    }
    layout.clipRect = visibleRect;
    // Clipping applies only when the content really overflows; content that fits keeps the visible
    // rect, and DrawContent then has nothing to restore.
    if (m_Clipping != 0 && (total.x > content.width || total.y > content.height))
    {
        // The content offset moves the clip window along with the content, while the clip offset
        // moves the window alone.
        const Rectf moved(content.x + m_ContentOffset.x + m_ClipOffset.x, content.y + m_ContentOffset.y + m_ClipOffset.y,
                          content.width, content.height);
        layout.clipRect = Intersect(moved, visibleRect);
        layout.clipped = true;
        layout.nothingVisible = layout.clipRect.width <= 0.0f || layout.clipRect.height <= 0.0f;
    }
    return layout;
}

// --- Drawing ---

void GUIStyle::DrawContent(GUIState& state, const Rectf& rect, const GUIContent& content,
                           const GUIStyleState& drawState, const ColorRGBAf& contentTint) const
{
    TextMeshGenerator* generator = nullptr;
    Vector2f textSize;
    // Without text, or for image-only styles, no mesh is built and the text size stays zero, which
    // leaves hasText false in the layout.
    if (m_ImagePosition != kImageOnly && content.text.length != 0)
    {
        // The colour of the state being drawn goes into the mesh, so hover or active text can
        // differ from the normal-state mesh that GetGenerator asks for.
        generator = Generate(*this, rect, content, Multiply(drawState.textColor, contentTint));
        if (generator != nullptr)
            textSize = Vector2f(generator->GetRect().width, generator->GetRect().height);
    }
    const Vector2f imageSize = m_ImagePosition != kTextOnly ? ImageSize(content) : Vector2f();
    const Rectf& visible = state.clip.GetVisibleRect();
    const ContentLayout layout = LayoutContent(rect, textSize, imageSize, visible);
    // Leaving before the clip rect is touched keeps the one the caller set.
    if (layout.nothingVisible)
        return;
    SetGUIClipRect(layout.clipRect);
    if (layout.hasText && generator != nullptr)
        DrawGUIText(*this, layout.textRect, *generator);
    if (layout.hasImage)
        DrawGUITextureClipped(layout.imageRect, content.GetImage(), 0, 0, 0, 0, contentTint);
    // The narrowed clip rect must not leak into the next control's drawing, so the visible rect is
    // put back.
    if (layout.clipped)
        SetGUIClipRect(visible);
}

void GUIStyle::Draw(GUIState& state, const Rectf& rect, const GUIContent& content, bool hover, bool active,
                    bool on, bool hasKeyboardFocus) const
{
    const float width = m_FixedWidth != 0.0f ? m_FixedWidth : rect.width;
    const float height = m_FixedHeight != 0.0f ? m_FixedHeight : rect.height;
    // Both edges are snapped, not the width, so that neighbours meet without a gap or overlap.
    // From 0.4 with width 10.3 the right edge is 10.7, snapped to 11, and a control starting at
    // 10.7 snaps to 11 as well.
    const float x0 = Snap(rect.x);
    const float y0 = Snap(rect.y);
    const float x1 = Snap(rect.x + width);
    const float y1 = Snap(rect.y + height);
    const Rectf r(x0, y0, x1 - x0, y1 - y0);
    const Rectf& visible = state.clip.GetVisibleRect();
    // Only rows wholly above or below the visible rect are skipped here; what lies to the side is
    // left to the clip rect.
    if (y1 < visible.y || y0 > visible.y + visible.height)
        return;
    // When the controls do not allow hover, the active look goes too, since the state choice
    // requires hover for it.
    const GUIStyleState& drawState =
        GetStyleState(state, hover && state.controls->hoverAllowed, active, on, hasKeyboardFocus);
    SetGUIClipRect(visible);
    if (Texture2D* background = GetStyleStateBackground(drawState))
    {
        const RectOffset& o = m_Offsets[kOverflow];
        const RectOffset& b = m_Offsets[kBorder];
        // Overflow enlarges the background beyond the control without moving its content: left 2
        // and right 3 turn a width of 100 into 105, starting 2 earlier. Content is still laid out
        // in the unenlarged rect.
        const Rectf grown(r.x - float(o.left), r.y - float(o.top), r.width + float(o.Horizontal()),
                          r.height + float(o.Vertical()));
        DrawGUITextureClipped(grown, background, float(b.left), float(b.right), float(b.top), float(b.bottom),
                              Tint(state, state.backgroundColor));
    }
    DrawContent(state, r, content, drawState, Tint(state, state.contentColor));
}

void GUIStyle::DrawWithControlID(GUIState& state, const Rectf& rect, const GUIContent& content, int32_t id,
                                 bool on) const
{
    const InputEventRecord& event = state.GetCurrentEvent();
    const int32_t hot = state.controls->hotControl;
    const bool inside = rect.Contains(event.mousePosition.x, event.mousePosition.y);
    bool hover = false;
    // The rect test alone is not enough: a control partly scrolled out of its clip area must not
    // react where it is hidden.
    const bool over = inside && state.clip.IsPointerInside();
    if (over)
    {
        // The pointer counts as used even while another control is hot, but hover is shown only if
        // no control or this very one is hot. Dragging from one button across others therefore
        // does not light them up.
        state.mouseUsed = true;
        hover = hot == 0 || hot == id;
    }
    const bool focus = id == state.keyboardControl && state.enabled && state.showKeyboardFocus;
    // A hot control counts as active only while the pointer is inside its rect.
    const bool active = id == hot && inside && state.enabled;
    Draw(state, rect, content, hover, active, on, focus);
    if (content.tooltip.length != 0)
    {
        // The hot control keeps its tooltip when the pointer is dragged off it, and a control
        // under the pointer offers its own even if another is hot.
        if (over || active || id == hot)
            state.SetMouseTooltip(content.tooltip);
        if (focus)
            state.SetKeyboardTooltip(content.tooltip);
    }
}

// --- Text fields ---

Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& rect, const GUIContent& content, int index) const
{
    TextMeshGenerator* generator = GetGenerator(rect, content);
    if (generator == nullptr)
        return Vector2f(0.0f, 0.0f);
    // The mesh works in the padded content rect without the style's offsets, so both offsets are
    // added afterwards. GetCursorStringIndex takes the same two off again; a change to one must be
    // made in the other.
    const Vector2f p = generator->GetCursorPosition(ContentRect(rect), index);
    return Vector2f(p.x + m_ContentOffset.x + m_ClipOffset.x, p.y + m_ContentOffset.y + m_ClipOffset.y);
}

int GUIStyle::GetCursorStringIndex(const Rectf& rect, const GUIContent& content, Vector2f point) const
{
    TextMeshGenerator* generator = GetGenerator(rect, content);
    if (generator == nullptr)
        return 0;
    // The inverse of the shift in GetCursorPixelPosition, bringing the point back into the space
    // the mesh measures in.
    const Vector2f local(point.x - m_ContentOffset.x - m_ClipOffset.x, point.y - m_ContentOffset.y - m_ClipOffset.y);
    return generator->GetCursorIndexAtPosition(ContentRect(rect), local);
}

void GUIStyle::DrawCursor(GUIState& state, const Rectf& rect, const GUIContent& content, int position,
                          const ColorRGBAf& cursorColor) const
{
    if (!state.enabled)
        return;
    const Vector2f p = GetCursorPixelPosition(rect, content, position);
    // The pixel position includes the clip offset, but LayoutContent places text by the content
    // offset alone, so it is taken off again to line the cursor up with the glyphs. The tint
    // leaves out the content colour.
    FillRect(Rectf(p.x - m_ClipOffset.x, p.y - m_ClipOffset.y, 1.0f, GetLineHeight()),
             Multiply(cursorColor, state.color));
}

void GUIStyle::DrawWithTextSelection(GUIState& state, const Rectf& rect, const GUIContent& content, bool hover,
                                     bool active, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                                     int first, int last, const ColorRGBAf& cursorColor,
                                     const ColorRGBAf& selectionColor) const
{
    // Here the size is snapped by itself, unlike in Draw, so a rect at 0.4 with width 10.3 is 10
    // wide here and 11 there. The hover flag is also used as passed, without asking whether hover
    // is allowed.
    const Rectf r(Snap(rect.x), Snap(rect.y), Snap(m_FixedWidth != 0.0f ? m_FixedWidth : rect.width),
                  Snap(m_FixedHeight != 0.0f ? m_FixedHeight : rect.height));
    const GUIStyleState& drawState = GetStyleState(state, hover, active, on, hasKeyboardFocus);
    const Rectf& visible = state.clip.GetVisibleRect();
    SetGUIClipRect(visible);
    if (Texture2D* background = GetStyleStateBackground(drawState))
    {
        const RectOffset& o = m_Offsets[kOverflow];
        const RectOffset& b = m_Offsets[kBorder];
        const Rectf grown(r.x - float(o.left), r.y - float(o.top), r.width + float(o.Horizontal()),
                          r.height + float(o.Vertical()));
        DrawGUITextureClipped(grown, background, float(b.left), float(b.right), float(b.top), float(b.bottom),
                              Tint(state, state.backgroundColor));
    }
    const ColorRGBAf contentTint = Tint(state, state.contentColor);
    // Cursor, selection and underline appear only in a focused, enabled field; otherwise just the
    // background and the content are drawn.
    if (hasKeyboardFocus && state.enabled)
    {
        const float lineHeight = GetLineHeight();
        const Rectf inner = ContentRect(r);
        const float right = inner.x + inner.width;
        if (m_Clipping != 0)
        {
            Rectf clip = Intersect(inner, visible);
            clip.x += m_ContentOffset.x + m_ClipOffset.x;
            clip.y += m_ContentOffset.y + m_ClipOffset.y;
            SetGUIClipRect(clip);
        }
        // Positions for drawing, with the clip offset removed for the same reason as in
        // DrawCursor.
        auto at = [&](int index) {
            const Vector2f p = GetCursorPixelPosition(r, content, index);
            return Vector2f(p.x - m_ClipOffset.x, p.y - m_ClipOffset.y);
        };
        if (drawSelectionAsComposition && first != last)
        {
            const Vector2f p1 = at(std::min(first, last));
            const Vector2f p2 = at(std::max(first, last));
            const ColorRGBAf colour = Multiply(drawState.textColor, contentTint);
            // The underline is 3% of the line height but at least one pixel: 1 for a line of 20,
            // 1.5 for a line of 50.
            const float t = std::max(1.0f, 0.03f * lineHeight);
            float x = p1.x;
            float y = p1.y;
            // Each turn underlines one line to the right edge, and later lines start at the left
            // of the content rect. The small tolerance keeps rounding in the two y values from
            // adding a line.
            while (p2.y - y > 0.01f)
            {
                FillRect(Rectf(x, y + 0.95f * lineHeight - t, right + 1.0f - x, t), colour);
                y += std::ceil(lineHeight);
                x = inner.x;
            }
            FillRect(Rectf(x, y + 0.95f * lineHeight - t, p2.x - x, t), colour);
            // Collapsing the range sends the code below into its cursor branch; otherwise the
            // selection block would be painted over the underlined text.
            last = first;
        }
        if (first == last)
        {
            Vector2f p = at(first);
            // At the end of a text that reaches the right edge, the one-pixel cursor would fall
            // just outside the control, so it moves back by one.
            if (first == content.text.length && p.x >= r.x + r.width)
                p.x -= 1.0f;
            FillRect(Rectf(p.x, p.y, 1.0f, lineHeight), Multiply(cursorColor, state.color));
        }
        else
        {
            // The range may run backwards when the selection was made from right to left, so the
            // ends are put in order first.
            const Vector2f p1 = at(std::min(first, last));
            const Vector2f p2 = at(std::max(first, last));
            const ColorRGBAf colour = Multiply(selectionColor, state.color);
            if (p1.y == p2.y)
                FillRect(Rectf(p1.x, p1.y, p2.x - p1.x, lineHeight), colour);
            else
            {
                // A selection over several lines takes up to three rects: the rest of the first
                // line, a full-width block, and the start of the last line. With lines of 16 and
                // ends at y 0 and 48, the block starts at 16 and is 32 high; for two adjacent
                // lines its height is 0.
                FillRect(Rectf(p1.x, p1.y, right - p1.x, lineHeight), colour);
                FillRect(Rectf(inner.x, p1.y + lineHeight, inner.width, p2.y - p1.y - lineHeight), colour);
                // A selection that ends at the very start of a line has nothing to mark there.
                if (p2.x != inner.x)
                    FillRect(Rectf(inner.x, p2.y, p2.x - inner.x, lineHeight), colour);
            }
        }
        // DrawContent may return without setting a clip rect, so the field's narrower one must be
        // undone first. The content comes last and lies over the selection.
        SetGUIClipRect(visible);
    }
    DrawContent(state, r, content, drawState, contentTint);
}

// --- Sizes ---

namespace
{
/// Content of text (tw, th) and image (iw, ih) combined by image position.
Vector2f Combine(int32_t imagePosition, Vector2f text, Vector2f image)
{
    // Sizes add up along the axis on which image and text are stacked, and the larger one counts
    // on the other. LayoutContent totals them the same way, except that it has shrunk the image
    // first.
    switch (imagePosition)
    {
    case GUIStyle::kImageLeft:
        return Vector2f(text.x + image.x, std::max(text.y, image.y));
    case GUIStyle::kImageAbove:
        return Vector2f(std::max(text.x, image.x), text.y + image.y);
    case GUIStyle::kImageOnly:
        return image;
    default:
        return text;
    }
}
}  // namespace

Vector2f GUIStyle::CalcSize(const GUIContent& content) const
{
    // With both sides fixed, no mesh is needed at all.
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    Vector2f text;
    const bool hasText = m_ImagePosition != kImageOnly && content.text.length != 0;
    if (hasText)
        if (TextMeshGenerator* generator = GetGenerator(Rectf(), content))
            text = Vector2f(generator->GetRect().width, generator->GetRect().height);
    Vector2f image;
    Texture* texture = m_ImagePosition != kTextOnly ? content.GetImage() : nullptr;
    if (texture != nullptr)
        image = ImageSize(content);
    Vector2f size = Combine(m_ImagePosition, text, image);
    // A control with neither text nor image still gets one line of height, so an empty text field
    // does not collapse to its padding.
    if (!hasText && texture == nullptr && m_ImagePosition != kImageOnly)
        size.y = GetLineHeight();
    const RectOffset& padding = m_Offsets[kPadding];
    // A fixed side is the whole outer size and replaces the padding too: a text 50 wide with
    // padding 4 and 4 gives 58, but a fixed width of 80 stays 80.
    return Vector2f(m_FixedWidth != 0.0f ? m_FixedWidth : size.x + float(padding.Horizontal()),
                    m_FixedHeight != 0.0f ? m_FixedHeight : size.y + float(padding.Vertical()));
}

float GUIStyle::CalcHeight(const GUIContent& content, float width) const
{
    if (m_FixedHeight != 0.0f)
        return m_FixedHeight;
    Vector2f text;
    // The height of 1000 matters only to the fit of a left-hand image, where it lets the width
    // decide. For a 64x64 image in a width of 200 without padding the factor is clamped to 1,
    // leaving 136 for the text.
    if (m_ImagePosition != kImageOnly && content.text.length != 0)
        if (TextMeshGenerator* generator = GetGenerator(Rectf(0.0f, 0.0f, width, 1000.0f), content))
            text.y = generator->GetRect().height;
    const Vector2f image = m_ImagePosition != kTextOnly ? ImageSize(content) : Vector2f();
    // Image heights count unscaled here. Unlike CalcSize, empty content adds no line height, only
    // the padding.
    return Combine(m_ImagePosition, text, image).y + float(m_Offsets[kPadding].Vertical());
}

void GUIStyle::CalcMinMaxWidth(const GUIContent& content, float& outMin, float& outMax) const
{
    if (m_FixedWidth != 0.0f)
    {
        outMin = outMax = m_FixedWidth;
        return;
    }
    float maximum = 0.0f;
    if (m_ImagePosition != kImageOnly && content.text.length != 0)
    {
        // Unwrapped, in white; sizes and styles count only with a font of
        // the style's own.
        const bool ownFont = m_Font.instanceId != 0 && ResolveInstanceId(m_Font.instanceId) != nullptr;
        const int anchor = m_Alignment >= 0 && m_Alignment <= 8 ? m_Alignment : 0;
        TextMeshGenerator& generator = TextMeshGenerator::Get(
            content.text, GetCurrentFont(), anchor, kTextAlignmentFromAnchor, 0.0f, 16.0f, 1.0f, m_RichText, true,
            ColorRGBA32(255, 255, 255, 255), ownFont ? m_FontSize : 0, ownFont ? m_FontStyle : 0);
        maximum = generator.GetRect().width;
    }
    // Wrapping text may shrink to 32 but is not widened to it: a width of 120 gives 32 to 120,
    // while 20 gives 20 to 20.
    float minimum = m_WordWrap && maximum >= 32.0f ? 32.0f : maximum;
    const float iw = m_ImagePosition != kTextOnly ? ImageSize(content).x : 0.0f;
    if (iw > 0.0f)
    {
        // The image cannot wrap, so its width goes into both bounds. With the 32 to 120 above, a
        // left-hand image 16 wide gives 48 to 136, and padding of 4 and 4 makes that 56 to 144.
        switch (m_ImagePosition)
        {
        case kImageOnly:
            minimum = maximum = iw;
            break;
        case kImageAbove:
            minimum = std::max(minimum, iw);
            maximum = std::max(maximum, iw);
            break;
        default:
            minimum += iw;
            maximum += iw;
            break;
        }
    }
    const float padding = float(m_Offsets[kPadding].Horizontal());
    outMin = minimum + padding;
    outMax = maximum + padding;
}

// --- Managed content ---

GUIContent& MonoGUIContentToTempNative(MonoObject* managed)
{
    // Every call returns this same object, so a second call overwrites the content an earlier one
    // returned. A caller must finish with one content before converting another.
    static GUIContent s_Temp;
    if (managed == nullptr)
    {
        // The object still holds the previous call's values, so each field has to be cleared, not
        // just left alone.
        s_Temp.text.BorrowScriptingString(nullptr);
        s_Temp.tooltip.BorrowScriptingString(nullptr);
        s_Temp.image = 0;
        LogWarning(kGUIContentIsNull);
        return s_Temp;
    }
    // The three fields' offsets, looked up once per class: every control
    // call comes through here, and a lookup by name, or even a read through
    // the runtime's field accessor, costs more than the rest of it. A
    // reloaded domain brings a new vtable, which looks them up again: the
    // class is told by the object's first word, its vtable (one per class
    // and domain), without the runtime's call for the class. The fields are
    // object references read in place, as the runtime's own accessor reads
    // them; an absent field reads as null.
    static const void* s_VTable = nullptr;
    static int32_t s_Offsets[3] = {};  // m_Text, m_Tooltip, m_Image; 0 for none
    const void* vtable = *reinterpret_cast<const void* const*>(managed);
    if (vtable != s_VTable)
    {
        MonoClass* klass = mono_object_get_class(managed);
        const char* const names[3] = {"m_Text", "m_Tooltip", "m_Image"};
        for (int i = 0; i < 3; ++i)
        {
            MonoClassField* found = mono_class_get_field_from_name(klass, names[i]);
            // Offsets count from the start of the object, whose first word is the vtable. No field
            // can lie at 0, which leaves that value free to mean absent.
            s_Offsets[i] = found != nullptr ? int32_t(mono_field_get_offset(found)) : 0;
        }
        // Remembered only after all three offsets are filled in, so a matching vtable means that
        // the offsets belong to it.
        s_VTable = vtable;
    }
    auto field = [&](int index) -> MonoObject* {
        if (s_Offsets[index] == 0)
            return nullptr;
        return *reinterpret_cast<MonoObject* const*>(reinterpret_cast<const char*>(managed) + s_Offsets[index]);
    };
    s_Temp.text.BorrowScriptingString(reinterpret_cast<MonoString*>(field(0)));
    s_Temp.tooltip.BorrowScriptingString(reinterpret_cast<MonoString*>(field(1)));
    // Only the id is kept; GetImage resolves it to a texture when one is needed.
    s_Temp.image = ScriptingObjectGetInstanceId(field(2));
    return s_Temp;
}
