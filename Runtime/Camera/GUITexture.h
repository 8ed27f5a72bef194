#pragma once
// GUITexture (class 131): a GUI element that draws a texture in screen
// space. Its transform gives the centre (position) and size (scale) in
// viewport units, the pixel inset moves the near edges and widens the far
// ones, the colour tints it, and non-zero borders make it a nine-slice: the
// border cells keep their pixel size while the centre stretches.
//
// DrawGUITexture is the immediate form behind Graphics.DrawTexture and the
// GUI's textured boxes: a texture into a screen rectangle in GUI space
// (y down), with a source rectangle, borders, colour and material.
//
// Both draw through the device's dynamic vertex buffer with the built-in
// shader "Internal-GUITexture.shader". Main thread only.
#include <cstdint>

#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

class Texture;
class Shader;
namespace Pennaform
{
class PropertySheet;
}
namespace Vorna
{
class Material;
}

class GUITexture : public GUIElement
{
    VORNA_OBJECT_CLASS(GUITexture, 131)
public:
    explicit GUITexture(int memoryLabel);
    ~GUITexture() override;

    void Reset() override;
    /// The behaviour's load step, then the property sheet.
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void RenderGUIElement(const Rectf& cameraRect) override;
    Rectf GetScreenRect(const Rectf& cameraRect) override;

    void SetTexture(Texture* texture);
    Texture* GetTexture() const;
    void SetColor(const ColorRGBAf& colour);
    const ColorRGBAf& GetColor() const { return m_Color; }
    Rectf& PixelInset() { return m_PixelInset; }
    void SetBorders(int left, int right, int top, int bottom);
    int GetLeftBorder() const { return m_LeftBorder; }
    int GetRightBorder() const { return m_RightBorder; }
    int GetTopBorder() const { return m_TopBorder; }
    int GetBottomBorder() const { return m_BottomBorder; }

    /// Rebuilds the property sheet from the shader's defaults with the
    /// texture as "_MainTex" (nothing, and no sheet, without a texture).
    void SetupMaterial();
    /// The element's own sheet; null before a texture was set up.
    Pennaform::PropertySheet* GetPropertySheet() const { return m_Sheet; }

private:
    void CacheTextureSize(Texture& texture);
    /// The nine-slice grid over the pixel rect (y up).
    void DrawGrid(const Rectf& rect, Texture& texture);

    int32_t m_LeftBorder = 0;
    int32_t m_RightBorder = 0;
    int32_t m_TopBorder = 0;
    int32_t m_BottomBorder = 0;
    PPtr<Texture> m_Texture;
    ColorRGBAf m_Color{0.5f, 0.5f, 0.5f, 0.5f};
    Rectf m_PixelInset;
    Pennaform::PropertySheet* m_Sheet = nullptr;  // owned reference
    int32_t m_CachedWidth = 0;
    int32_t m_CachedHeight = 0;
    int32_t m_CachedMipLimit = 0;
};

/// The GUI texture material (hidden, made on first use from the built-in
/// shader); null when the shader cannot be found.
Vorna::Material* GetGUITextureMaterial();
/// Forgets the material and shader (the class start-up does so).
void ClearGUITextureMaterial();

/// Draws texture into screenRect (GUI space: y down) showing sourceRect of
/// it (texture coordinates), with fixed-size borders when any is non-zero.
/// A null material is the GUI texture material.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, ColorRGBA32 colour, Vorna::Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 colour, Vorna::Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                    int bottomBorder, ColorRGBA32 colour, Vorna::Material* material);

/// The nine-slice index order: the 16 vertices of a 4 x 4 grid (k = 4 x row
/// + column), each of the 9 cells as (i, i + 4, i + 1), (i + 1, i + 4, i + 5).
extern const uint16_t kNineSliceIndices[54];

/// GUITexture's class binding (its start-up interns "_MainTex" and forgets
/// the material).
const ClassBinding& GetGUITextureClassBinding();

inline constexpr const char* kDrawGUITextureNull = "DrawGUITexture: texture is null";
