#pragma once
// GUIText (class 132): a GUI element that draws one string in screen
// space, placed by its transform in viewport units (0 to 1 across the
// camera), for the scores and labels of a heads-up display. The text is laid
// out by the text mesh generator; the element chooses font and material,
// places the mesh and reports its screen rectangle for hit tests.
//
// Without a font (or a material) it uses the built-in "Arial.ttf" and its
// material. Main thread only.
#include <cstdint>
#include <string>

#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class Font;
class TextMeshGenerator;
namespace Vorna
{
class Material;
}

class GUIText : public GUIElement
{
    VORNA_OBJECT_CLASS(GUIText, 132)
public:
    explicit GUIText(int memoryLabel) : GUIElement(memoryLabel) {}

    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void RenderGUIElement(const Rectf& cameraRect) override;
    /// In pixels of the render manager's window, y up; the camera rect is
    /// not used.
    Rectf GetScreenRect(const Rectf& cameraRect) override;

    /// The font and material to draw with (the default font's where these
    /// are missing); both null when the default font is needed and cannot
    /// be used.
    void GetFontAndMaterial(Font*& outFont, Vorna::Material*& outMaterial);
    Vorna::Material* GetMaterial();
    void SetMaterial(Vorna::Material* material) { m_Material = PPtr<Vorna::Material>(material); }

    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text) { m_Text = text; }
    int GetAnchor() const { return m_Anchor; }
    void SetAnchor(int anchor) { m_Anchor = int16_t(anchor); }
    int GetAlignment() const { return m_Alignment; }
    void SetAlignment(int alignment) { m_Alignment = int16_t(alignment); }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size) { m_TabSize = size; }
    bool GetPixelCorrect() const { return m_PixelCorrect != 0; }
    void SetPixelCorrect(bool on) { m_PixelCorrect = on ? 1 : 0; }
    bool GetRichText() const { return m_RichText != 0; }
    void SetRichText(bool on) { m_RichText = on ? 1 : 0; }
    const Vector2f& GetPixelOffset() const { return m_PixelOffset; }
    void SetPixelOffset(const Vector2f& offset) { m_PixelOffset = offset; }
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size) { m_FontSize = size; }
    int GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int style) { m_FontStyle = style; }
    ColorRGBA32 GetColor() const { return m_Color; }
    void SetColor(ColorRGBA32 colour) { m_Color = colour; }
    PPtr<Font> GetFontReference() const { return m_Font; }
    void SetFont(Font* font);
    PPtr<Vorna::Material> GetMaterialReference() const { return m_Material; }

private:
    /// The font to lay out with (null: nothing) and the material (null when
    /// there is none to draw with).
    void ResolveFontAndMaterial(Font*& outFont, Vorna::Material*& outMaterial);
    /// The generator of the current settings; null for an empty text.
    TextMeshGenerator* Generator(Font& font);
    /// The layout origin's offset from the anchor point (steps 2-3 of the
    /// placement), with or without the alignment correction.
    Vector2f TextOffset(const TextMeshGenerator& generator, bool alignmentCorrection) const;

    std::string m_Text;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    uint8_t m_PixelCorrect = 1;
    uint8_t m_RichText = 1;
    Vector2f m_PixelOffset{0.0f, 0.0f};
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    ColorRGBA32 m_Color = ColorRGBA32(255, 255, 255, 255);
    PPtr<Font> m_Font;
    PPtr<Vorna::Material> m_Material;
    // The text as laid out, converted once per change.
    std::string m_ConvertedText;
    UTF16String m_Units;
};

/// GUIText's class binding.
const ClassBinding& GetGUITextClassBinding();
/// Forgets the default font GUI texts remembered (for tests that replace
/// the built-in resources).
void ForgetGUITextDefaultFont();

/// The messages of GUI texts.
inline constexpr const char* kGUITextNoDefaultFont = "Couldn't load default font!";
inline constexpr const char* kGUITextNoDefaultFontMaterial = "Couldn't load default font material!";
