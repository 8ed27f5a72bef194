/*
 * Keeps the drawing objects the GUI shares and draws quads and text meshes with them. The getters
 * fill their slots on first use, and a material getter makes and publishes the clip texture before
 * it creates its material. SetGUIClipRect hands the device the matrix for clip lookups, so it has
 * to come before the draws it should clip. An installed observer is told of each rectangle, quad
 * and text before the device or material is checked, so it hears of them even when nothing can be
 * drawn.
 */
#include "Runtime/IMGUI/GUIDrawing.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/NewTexture2D.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr int kClipTextureSize = 16;
constexpr int kBuiltinHideFlags = 13;
constexpr int kMonoBehaviourClassId = 114;
constexpr int kSkinSlots = 3;

PPtr<Texture2D> s_ClipTexture;
Rectf s_ClipRect(0.0f, 0.0f, 1.0f, 1.0f);
PPtr<Vorna::Material> s_ClipMaterial;
PPtr<Vorna::Material> s_BlitMaterial;
PPtr<Vorna::Material> s_TextMaterial;
// One flag per material (clip, blit, text). It tells a slot that was never filled from one whose
// material has since been destroyed, as both read as null.
bool s_MaterialsMade[3] = {};
PPtr<Font> s_DefaultFont;
PPtr<Object> s_Skins[kSkinSlots];
GUIDrawingObserver* s_Observer = nullptr;

FastPropertyName ClipTextureName()
{
    static const FastPropertyName name("_GUIClipTexture");
    return name;
}

/// The device's built-in matrix the clip shaders read.
int ClipMatrixIndex()
{
    // Looked up once and kept. It stays -1 if the name is not found, and SetGUIClipRect then sends
    // no matrix.
    static const int index = [] {
        int found = -1;
        FindBuiltinMatrix("_GUIClipTextureMatrix", found);
        return found;
    }();
    return index;
}

/// Publishes the clip texture in the global sheet, with its matrix
/// property and eye-linear coordinates for the fixed-function path.
void PublishClipTexture(Texture2D& texture)
{
    Pennaform::PropertySheet* globals = GetGlobalPropertySheet();
    if (globals == nullptr)
        return;
    const FastPropertyName name = ClipTextureName();
    Pennaform::TexEnv* env = globals->GetTexEnv(name);
    // Declares the property only when it is missing or lacks eye-linear coordinates; publishing
    // again then just replaces the texture.
    if (env == nullptr || env->GetTexGen() != kTexGenEyeLinear)
        globals->DeclareTexEnv(name, kTexDim2D, "white", "_GUIClipTextureMatrix", kTexGenEyeLinear);
    globals->SetTexture(name, &texture);
}

Texture2D* MakeClipTexture()
{
    Texture2D* texture = NewTexture2D(kMemTexture);
    if (texture == nullptr || !texture->InitTexture(kClipTextureSize, kClipTextureSize, kTexFormatAlpha8, 0, 1))
        return nullptr;
    texture->SetHideFlags(kBuiltinHideFlags);
    // Point filtering keeps the clip edge hard instead of fading over a texel. Clamping makes
    // coordinates outside 0..1 read the transparent border; with repeating, the opaque inside
    // would show again further out.
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    uint8_t* texels = texture->GetImageDataForWrite();
    for (int y = 0; y < kClipTextureSize; ++y)
        for (int x = 0; x < kClipTextureSize; ++x)
        {
            // The border leaves 14 of 16 texels opaque, from 1/16 = 0.0625 to 15/16 = 0.9375.
            // GUIClipTextureMatrix relies on these numbers, so the two must change together.
            const bool border = x == 0 || y == 0 || x == kClipTextureSize - 1 || y == kClipTextureSize - 1;
            texels[y * kClipTextureSize + x] = border ? 0 : 255;
        }
    texture->UploadTexture(false);
    return texture;
}

Vorna::Material* BuiltinMaterial(PPtr<Vorna::Material>& slot, bool& made, const char* shaderName)
{
    if (Vorna::Material* material = slot)
        return material;
    if (made)
        return nullptr;  // made once; destroyed since by someone else
    // Set before the attempt, so a creation that fails is not tried again until
    // ForgetGUIDrawingResources clears the flag.
    made = true;
    GetGUIClipTexture();
    Shader* shader = FindBuiltinResource<Shader>(shaderName);
    Vorna::Material* material = Vorna::Material::CreateMaterial(shader, kBuiltinHideFlags);
    slot = PPtr<Vorna::Material>(material);
    return material;
}

FastPropertyName MainTexName()
{
    static const FastPropertyName name("_MainTex");
    return name;
}
FastPropertyName ColorName()
{
    static const FastPropertyName name("_Color");
    return name;
}
}  // namespace

// --- Clip texture ---

Texture2D* GetGUIClipTexture()
{
    // Unlike the materials, the texture has no made flag: if it was destroyed or could not be
    // made, the next call tries again.
    if (Texture2D* texture = s_ClipTexture)
        return texture;
    Texture2D* texture = MakeClipTexture();
    s_ClipTexture = PPtr<Texture2D>(texture);
    if (texture != nullptr)
        PublishClipTexture(*texture);
    return texture;
}

void InitializeGUIClipTexture()
{
    GetGUIClipTexture();
}

// Scales the rect's width to 0.875 and shifts its left edge to 0.0625; the height works the same
// way. For x = 100 and width = 200 the scale is 0.004375 and the offset 0.0625 - 0.4375 = -0.375,
// so x = 100 gives 0.0625 and x = 300 gives 0.9375.
Matrix4x4f GUIClipTextureMatrix(const Rectf& rect)
{
    // An empty rect clips everything: no scale, and every point lands on the
    // transparent border at u (or v) = 0. An infinite scale would instead
    // give NaN at a zero origin, which may sample an opaque texel.
    const float sx = rect.width > 0.0f ? 0.875f / rect.width : 0.0f;
    const float sy = rect.height > 0.0f ? 0.875f / rect.height : 0.0f;
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = sx;
    m.Get(1, 1) = sy;
    m.Get(0, 3) = rect.width > 0.0f ? 0.0625f - sx * rect.x : 0.0f;
    m.Get(1, 3) = rect.height > 0.0f ? 0.0625f - sy * rect.y : 0.0f;
    // The third coordinate becomes 1 whatever the point's depth, so depth has no part in the clip
    // lookup.
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    return m;
}

void SetGUIClipRect(const Rectf& rect)
{
    // Remembered even without a device, so GetGUIClipRect answers with the last rectangle set.
    s_ClipRect = rect;
    if (s_Observer)
        s_Observer->OnClipRect(rect);
    GfxDevice* device = GetGfxDevice();
    const int index = ClipMatrixIndex();
    if (device != nullptr && index >= 0)
        device->GetBuiltinParamValues().SetMatrixParam(index, GUIClipTextureMatrix(rect));
}

const Rectf& GetGUIClipRect()
{
    return s_ClipRect;
}

// --- Materials ---

Vorna::Material* GetGUIClipMaterial()
{
    return BuiltinMaterial(s_ClipMaterial, s_MaterialsMade[0], kGUIClipShaderName);
}
Vorna::Material* GetGUIBlitMaterial()
{
    return BuiltinMaterial(s_BlitMaterial, s_MaterialsMade[1], kGUIBlitShaderName);
}
Vorna::Material* GetGUITextMaterial()
{
    return BuiltinMaterial(s_TextMaterial, s_MaterialsMade[2], kGUITextShaderName);
}

// --- Drawing ---

ColorRGBA32 GUIColorToBytes(const ColorRGBAf& c)
{
    // Adding 0.5 before the cut rounds to the nearest byte: 0.5 gives 128, and 1.0 gives 255.5,
    // which is cut to 255. The clamp keeps larger values from wrapping round.
    auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return ColorRGBA32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

void DrawGUITextureClipped(const Rectf& rect, Texture* texture, float leftBorder, float rightBorder,
                           float topBorder, float bottomBorder, const ColorRGBAf& colour)
{
    const ColorRGBA32 bytes = GUIColorToBytes(colour);
    // The cast cuts towards zero, so 3.9 becomes 3. The observer gets the same whole borders as
    // the drawing call.
    const int left = int(leftBorder);
    const int right = int(rightBorder);
    const int top = int(topBorder);
    const int bottom = int(bottomBorder);
    if (s_Observer)
        s_Observer->OnTexture(rect, texture, left, right, top, bottom, bytes);
    Vorna::Material* material = GetGUIClipMaterial();
    if (material == nullptr)
        return;
    DrawGUITexture(rect, texture, left, right, top, bottom, bytes, material);
}

void DrawGUIText(const GUIStyle&, const Rectf& rect, TextMeshGenerator& generator)
{
    if (s_Observer)
        s_Observer->OnText(rect, generator);
    Vorna::Material* material = GetGUITextMaterial();
    GfxDevice* device = GetGfxDevice();
    if (material == nullptr || device == nullptr)
        return;
    // The text colour is in the mesh's vertex colours.
    material->SetColor(ColorName(), ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    ShaderTexture* fontTexture = nullptr;
    // The font's own texture comes first, then the main texture of the font's material.
    if (Font* font = generator.GetFont())
    {
        fontTexture = font->GetTexture().Dereference();
        if (fontTexture == nullptr)
            if (Vorna::Material* fontMaterial = font->GetMaterial())
                fontTexture = fontMaterial->GetTexture(MainTexName());
    }
    // Set even when null, because the material is shared and would otherwise keep the texture of
    // the text drawn before.
    material->SetTexture(MainTexName(), fontTexture);

    // The mesh is moved into place by replacing the view matrix with a plain translation, not by
    // multiplying the two. Both matrices are saved first and put back after the passes, so later
    // draws see the transform they had before.
    const Matrix4x4f world = device->GetWorldMatrix();
    const Matrix4x4f view = device->GetViewMatrix();
    const Vector2f offset = generator.GetTextOffset(rect);
    Matrix4x4f textView;
    textView.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    device->SetViewMatrix(textView);
    const int passes = material->GetPassCount();
    // A pass that yields no channel bindings is skipped and the remaining ones still draw.
    for (int pass = 0; pass < passes; ++pass)
        if (const ChannelBindings* channels = material->SetPass(pass, 0))
            generator.Render(*channels);
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
}

void SetGUIDrawingObserver(GUIDrawingObserver* observer)
{
    s_Observer = observer;
}

// --- Default font ---

void SetDefaultGUIFont(Font* font)
{
    if (font == nullptr)
        font = FindBuiltinResource<Font>("Arial.ttf");
    s_DefaultFont = PPtr<Font>(font);
}

Font* GetDefaultGUIFont()
{
    return s_DefaultFont;
}

Font* LoadBuiltinDefaultFont()
{
    // The text layout's cache of the built-in font is the one cache: it
    // forgets a font that went away and looks again next time.
    Font* font = GetBuiltinDefaultFont();
    if (font == nullptr)
        ReportLogMessage(kGUINoDefaultFont, 0, "", __LINE__, kLogModeLog, 0);
    return font;
}

// --- Skins ---

Object* GetBuiltinSkin(int index)
{
    if (index < 0 || index >= kSkinSlots)
        return nullptr;
    // Slot 0 is looked up whichever valid index was asked for, and again on each call while it
    // does not resolve.
    if (s_Skins[0].Dereference() == nullptr)
        s_Skins[0] = PPtr<Object>(FindBuiltinResource(kMonoBehaviourClassId, kGUIBuiltinSkinName));
    return s_Skins[index].Dereference();
}

Object* GetDefaultSkin()
{
    return GetBuiltinSkin(0);
}

void ForgetGUIDrawingResources()
{
    s_ClipTexture = PPtr<Texture2D>();
    s_ClipMaterial = s_BlitMaterial = s_TextMaterial = PPtr<Vorna::Material>();
    // The flags must be cleared along with the slots; with a flag still set, BuiltinMaterial would
    // return null for the empty slot.
    std::fill(std::begin(s_MaterialsMade), std::end(s_MaterialsMade), false);
    s_DefaultFont = PPtr<Font>();
    for (PPtr<Object>& skin : s_Skins)
        skin = PPtr<Object>();
    // Resets the remembered rectangle only; neither the device's matrix nor the observer is
    // touched.
    s_ClipRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
}
