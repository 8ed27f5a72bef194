/*
 * Draws a text element and computes its screen rectangle. Both paths resolve a font and material,
 * convert the text, fetch a generator for the current settings, take the layout offset from it and
 * place the result by the object's transform. Drawing needs a font and a material, while the
 * rectangle needs just a font. A pixel-correct element has its anchor snapped to whole pixels;
 * otherwise the transform's scale sizes it in viewport units. The default font is remembered in
 * one file-level pointer that the elements share.
 */
#include "Runtime/IMGUI/GUIText.h"

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Textures/Texture.h"

namespace
{
constexpr ClassBinding kGUITextBinding = BindClass<GUIText>();

/// The default font once it was found; looked up again while it is not.
PPtr<Font> s_DefaultFont;

// Rounds halves towards positive infinity: 2.5 gives 3, but -2.5 gives -2. TextOffset relies on
// this asymmetry.
float Snap(float value)
{
    return std::floor(value + 0.5f);
}

void WorldPlacement(GUIText& text, Vector3f& outPosition, Vector3f& outScale)
{
    outPosition = Vector3f(0.0f, 0.0f, 0.0f);
    outScale = Vector3f(1.0f, 1.0f, 1.0f);
    Vorna::GameObject* gameObject = text.GetGameObject();
    if (Transform* transform = gameObject != nullptr ? gameObject->GetTransform() : nullptr)
    {
        outPosition = transform->GetPosition();
        outScale = transform->GetLossyScale();
    }
}
}  // namespace

const ClassBinding& GetGUITextClassBinding()
{
    return kGUITextBinding;
}

void ForgetGUITextDefaultFont()
{
    s_DefaultFont = PPtr<Font>();
}

void GUIText::Reset()
{
    GUIElement::Reset();
    m_PixelCorrect = 1;
    m_Anchor = 0;
    m_Alignment = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
}

// One body serves writing, reading, remapping and type trees. The order of the calls is the stored
// layout, so moving a line changes the data format.
template <class TransferFunction>
void GUIText::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Align();
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_PixelOffset, "m_PixelOffset");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_Color, "m_Color");
    // The flags are bytes in memory but travel as bool, through locals that are copied back when
    // reading.
    bool pixelCorrect = m_PixelCorrect != 0;
    transfer.Transfer(pixelCorrect, "m_PixelCorrect");
    bool richText = m_RichText != 0;
    transfer.Transfer(richText, "m_RichText");
    if constexpr (TransferFunction::kIsReading)
    {
        m_PixelCorrect = pixelCorrect ? 1 : 0;
        m_RichText = richText ? 1 : 0;
    }
    transfer.Align();
}

VORNA_INSTANTIATE_TRANSFER(GUIText);

void GUIText::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void GUIText::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void GUIText::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void GUIText::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void GUIText::SetFont(Font* font)
{
    m_Font = PPtr<Font>(font);
}

// --- Font and material ---

void GUIText::ResolveFontAndMaterial(Font*& outFont, Vorna::Material*& outMaterial)
{
    // The element's own font and material come first, then the font's own material. The default
    // font is consulted when one of the two is still missing.
    Font* font = m_Font.Dereference();
    Vorna::Material* material = m_Material.Dereference();
    if (font != nullptr && material == nullptr)
        material = font->GetMaterial().Dereference();
    outFont = font;
    outMaterial = material;
    if (font != nullptr && material != nullptr)
        return;

    Font* fallback = s_DefaultFont.Dereference();
    // A default font without a material is an error on the call that found the font. Later calls
    // go on and may return a font with a null material, which GetScreenRect accepts and
    // GetFontAndMaterial turns into no font.
    const bool loadedNow = fallback == nullptr;
    if (fallback == nullptr)
    {
        fallback = FindBuiltinResource<Font>("Arial.ttf");
        if (fallback == nullptr)
        {
            // Tried again at the next call.
            LogError(kGUITextNoDefaultFont, GetInstanceId());
            outFont = nullptr;
            outMaterial = nullptr;
            return;
        }
        s_DefaultFont = PPtr<Font>(fallback);
    }
    Vorna::Material* fallbackMaterial = fallback->GetMaterial().Dereference();
    if (fallbackMaterial == nullptr && loadedNow)
    {
        LogError(kGUITextNoDefaultFontMaterial, GetInstanceId());
        outFont = nullptr;
        outMaterial = nullptr;
        return;
    }
    // The two are filled in separately, so an element with a font but no material keeps its font
    // and borrows the default font's material.
    outFont = font != nullptr ? font : fallback;
    outMaterial = material != nullptr ? material : fallbackMaterial;
}

// Callers get both or neither: a font that has no material to draw with is dropped.
void GUIText::GetFontAndMaterial(Font*& outFont, Vorna::Material*& outMaterial)
{
    ResolveFontAndMaterial(outFont, outMaterial);
    if (outMaterial == nullptr)
        outFont = nullptr;
}

Vorna::Material* GUIText::GetMaterial()
{
    Font* font = nullptr;
    Vorna::Material* material = nullptr;
    GetFontAndMaterial(font, material);
    return material;
}

// --- Placement ---

TextMeshGenerator* GUIText::Generator(Font& font)
{
    if (m_Text.empty())
        return nullptr;
    // The UTF-16 form is rebuilt when the text differs from the one last converted. A conversion
    // that gave no units is tried again at the next call.
    if (m_ConvertedText != m_Text || m_Units.length == 0)
    {
        m_Units = UTF16String(m_Text.c_str());
        m_ConvertedText = m_Text;
    }
    return &TextMeshGenerator::Get(m_Units, &font, m_Anchor, m_Alignment, 0.0f, m_TabSize, m_LineSpacing,
                                   m_RichText != 0, m_PixelCorrect != 0, m_Color, m_FontSize, m_FontStyle);
}

Vector2f GUIText::TextOffset(const TextMeshGenerator& generator, bool alignmentCorrection) const
{
    const float w = generator.GetRect().width;
    const float h = generator.GetRect().height;
    Vector2f offset = generator.GetTextOffset(Rectf(0.0f, 0.0f, -w, 2.0f * h));
    // The drawn mesh needs this, while GetScreenRect measures the box and passes false. For a
    // centred, pixel-correct line with w = 5 the move was Snap(-2.5) = -2, so 2 is added back;
    // Snap(2.5) would add 3 and shift the line by a pixel.
    if (alignmentCorrection)
    {
        // The mesh's lines are already aligned around x = 0. A centred line
        // was moved by its snapped half width; undoing exactly that move
        // (rather than adding the half width snapped again, which rounds
        // the other way for odd widths) puts the line's start on the anchor.
        if (generator.GetAlignment() == kTextAlignmentCenter)
            offset.x += m_PixelCorrect ? -Snap(-w * 0.5f) : w * 0.5f;
        else if (generator.GetAlignment() == kTextAlignmentRight)
            offset.x += w;
    }
    return offset;
}

void GUIText::RenderGUIElement(const Rectf& cameraRect)
{
    Font* font = nullptr;
    Vorna::Material* material = nullptr;
    GetFontAndMaterial(font, material);
    GfxDevice* device = GetGfxDevice();
    if (font == nullptr || material == nullptr || device == nullptr)
        return;
    TextMeshGenerator* generator = Generator(*font);
    if (generator == nullptr)
        return;
    const Vector2f offset = TextOffset(*generator, true);

    DeviceMVPMatricesState saved(*device);
    Vector3f position;
    Vector3f scale;
    WorldPlacement(*this, position, scale);
    Matrix4x4f view;
    Matrix4x4f step;
    if (m_PixelCorrect)
    {
        LoadPixelMatrix(Rectf(0.0f, 0.0f, cameraRect.width, cameraRect.height), *device, true, false);
        // The position is in viewport units and the offset in pixels: x = 0.5 on a camera 801
        // pixels wide gives 400.5 without an offset, which snaps to 401.
        const float x = Snap(cameraRect.width * position.x + m_PixelOffset.x);
        const float y = Snap(cameraRect.height * position.y + m_PixelOffset.y);
        view.SetTranslate(Vector3f(x, y, 0.0f));
        // Layout y runs downwards and the pixel matrix upwards, hence the flip. The offset is
        // applied inside the flipped space, so its y is negated to come out upwards again.
        view *= step.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
        view *= step.SetTranslate(Vector3f(offset.x, -offset.y, 0.0f));
    }
    else
    {
        Matrix4x4f projection;
        device->SetProjectionMatrix(projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f));
        const float pixelScale = font->GetPixelScale();
        // sy is negative for a positive scale, which flips the mesh. Subtracting sy * offset.y
        // therefore moves up: sy = -0.05 and offset.y = 10 add 0.5 to the position.
        const float sx = scale.x * pixelScale * 0.05f;
        const float sy = scale.y * pixelScale * -0.05f;
        view.SetTranslate(Vector3f(position.x + sx * offset.x, position.y - sy * offset.y, 0.0f));
        view *= step.SetScale(Vector3f(sx, sy, 1.0f));
    }
    // The view matrix already holds the whole placement, so the world matrix must not add the
    // object's transform again.
    Matrix4x4f identity;
    device->SetWorldMatrix(identity.SetIdentity());
    device->SetViewMatrix(view);
    // The material's shader reads the glyphs' coverage from "_MainTex", and
    // only the font's texture holds them: a material stored without it (the
    // built-in font's, one a level made, or another font's material that
    // this font borrows) would sample its shader's default, white, and
    // draw every glyph as a solid box. A font without a texture of its own
    // keeps what its material holds, as the immediate-mode GUI's text does.
    if (Texture* texture = font->GetTexture().Dereference())
    {
        static const FastPropertyName mainTex("_MainTex");
        // Elements with different fonts may share a material, so the texture is checked at each
        // draw, and before SetPass puts the material to use.
        if (material->GetTexture(mainTex) != texture)
            material->SetTexture(mainTex, texture);
    }
    const int passes = material->GetPassCount();
    // A pass that yields no channels is skipped, and the later ones still run.
    for (int pass = 0; pass < passes; ++pass)
        if (const ChannelBindings* channels = material->SetPass(pass, 0))
            generator->Render(*channels);
}

Rectf GUIText::GetScreenRect(const Rectf&)
{
    Font* font = nullptr;
    Vorna::Material* material = nullptr;
    // Resolved without GetFontAndMaterial, so that a text whose material is missing still has a
    // rectangle.
    ResolveFontAndMaterial(font, material);
    if (font == nullptr)
        return Rectf();
    TextMeshGenerator* generator = Generator(*font);
    if (generator == nullptr)
        return Rectf();
    const RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf();
    const float w = generator->GetRect().width;
    const float h = generator->GetRect().height;
    const Vector2f offset = TextOffset(*generator, false);
    Vector3f position;
    Vector3f scale;
    WorldPlacement(*this, position, scale);
    if (m_PixelCorrect)
    {
        const float x = Snap(position.x * window.width + m_PixelOffset.x);
        const float y = Snap(position.y * window.height + m_PixelOffset.y);
        // With y up, the offset leads to the text's top edge, and subtracting h gives the bottom:
        // a top at 100 with h = 20 covers 80 to 100.
        return Rectf(x + offset.x, y + offset.y - h, w, h);
    }
    const float pixelScale = font->GetPixelScale();
    const float sx = scale.x * pixelScale * 0.05f;
    const float sy = scale.y * pixelScale * -0.05f;
    Rectf rect((position.x + offset.x * sx) * window.width, (position.y - offset.y * sy) * window.height,
               w * sx * window.width, h * sy * window.height);
    // The negative sy makes the height negative for a positive scale, measured down from the top
    // edge. A height of -30 at y = 200 becomes 30 at y = 170.
    if (rect.height < 0.0f)
    {
        rect.height = -rect.height;
        rect.y -= rect.height;
    }
    return rect;
}
