#pragma once
// What the immediate-mode GUI draws with: the clip texture and its matrix,
// the three built-in GUI materials, textured quads and text meshes drawn
// through them, the default GUI font and the built-in skin.
//
// Every GUI quad is clipped by one 16 x 16 alpha texture (a transparent
// one-texel border around an opaque inside) looked up through a matrix that
// maps the current clip rectangle onto the opaque inside. Clipping so costs
// no render-state change and follows the GUI matrix, which scissor
// rectangles could not.
//
// Main thread only.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class Font;
class GUIStyle;
class Object;
class Texture;
class Texture2D;
class TextMeshGenerator;
namespace Vorna
{
class Material;
}

/// The clip texture, made on first need: 16 x 16 alpha, no mip maps, hide
/// flags 13, point filter, clamped.
Texture2D* GetGUIClipTexture();
/// GUI.InitializeGUIClipTexture: makes the clip texture and publishes it.
void InitializeGUIClipTexture();

/// The clip texture matrix of a rect: its left edge at u = 0.0625 (the
/// first opaque texel), its right edge at 0.9375. A rect without width (or
/// height) maps everything onto the transparent border.
Matrix4x4f GUIClipTextureMatrix(const Rectf& rect);
/// Makes rect the current GUI clip rectangle and hands its matrix to the
/// device.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();

/// The materials, each made once from its built-in shader with hide flags
/// 13 (each also makes sure the clip texture exists).
Vorna::Material* GetGUIClipMaterial();
Vorna::Material* GetGUIBlitMaterial();
Vorna::Material* GetGUITextMaterial();

/// A texture into rect (GUI space) through the clip material, with
/// unscaled borders (truncated to whole pixels) and a tint.
void DrawGUITextureClipped(const Rectf& rect, Texture* texture, float leftBorder, float rightBorder,
                           float topBorder, float bottomBorder, const ColorRGBAf& colour);
/// A text mesh placed in rect through the text material.
void DrawGUIText(const GUIStyle& style, const Rectf& rect, TextMeshGenerator& generator);

/// GUIStyle.SetDefaultFont: null selects the built-in "Arial.ttf" (or none
/// when it is missing).
void SetDefaultGUIFont(Font* font);
/// The default GUI font; null when none resolves.
Font* GetDefaultGUIFont();
/// The built-in "Arial.ttf"; null, after a message, when it is missing.
Font* LoadBuiltinDefaultFont();

/// The built-in skin's script object in slot index (0 is the skin from
/// "GameSkin/GameSkin.guiskin"; 1 and 2 stay empty); null for none.
Object* GetBuiltinSkin(int index);
Object* GetDefaultSkin();

/// Forgets the clip texture, materials, default font and skin (for tests
/// that replace the built-in resources); the objects themselves stay.
void ForgetGUIDrawingResources();

/// Sees every clip rectangle, quad and text the GUI draws, besides the
/// device. For tests of the drawing code above the device; null removes it.
class GUIDrawingObserver
{
public:
    virtual ~GUIDrawingObserver() = default;
    virtual void OnClipRect(const Rectf& rect) = 0;
    virtual void OnTexture(const Rectf& rect, Texture* texture, int left, int right, int top, int bottom,
                           ColorRGBA32 colour) = 0;
    virtual void OnText(const Rectf& rect, TextMeshGenerator& generator) = 0;
};
void SetGUIDrawingObserver(GUIDrawingObserver* observer);

/// A colour as bytes: each channel clamped to 0..1, times 255, plus 0.5.
ColorRGBA32 GUIColorToBytes(const ColorRGBAf& colour);

inline constexpr const char* kGUINoDefaultFont = "Couldn't load default font or font material!";
inline constexpr const char* kGUIClipShaderName = "Internal-GUITextureClip.shader";
inline constexpr const char* kGUIBlitShaderName = "Internal-GUITextureBlit.shader";
inline constexpr const char* kGUITextShaderName = "Internal-GUITextureClipText.shader";
inline constexpr const char* kGUIBuiltinSkinName = "GameSkin/GameSkin.guiskin";
