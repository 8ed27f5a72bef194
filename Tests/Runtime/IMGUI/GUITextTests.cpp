// GUI text: its stored form and defaults, the default font and its
// failures, and where the text lands: the matrices it draws with, checked by
// mapping layout points, and its screen rect.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/IMGUI/TextMeshTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace TextMeshTest;

// Runs GUI texts against a recording device and a 200 x 100 window, so expected pixel positions
// can be worked out by hand: a position of (0.5, 0.5) is pixel (100, 50), with y counted upwards.
class GUITextTest : public TextMeshTestBase
{
protected:
    std::span<const ClassBinding> MoreClassBindings() const override
    {
        // The list is static because the returned span only points into it; a local vector would
        // be gone by the time the caller read it. It is built once and shared by the tests.
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings(TextMeshClassBindings().begin(), TextMeshClassBindings().end());
            bindings.push_back(GetBehaviourClassBinding());
            bindings.insert(bindings.end(), GetGUILayerClassBindings().begin(), GetGUILayerClassBindings().end());
            return bindings;
        }();
        return more;
    }
    void SetUp() override
    {
        TextMeshTestBase::SetUp();
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        // The raw pointer is taken before ownership moves to SetGfxDevice, since the unique_ptr is
        // empty afterwards. The tests read the recorded matrices and trace through it.
        auto device = std::make_unique<ChunkDevice>(caps);
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        InitializeRenderManager();
        // Pixel-correct placement and screen rects are measured against this window, so changing
        // its size changes most expected numbers below.
        GetRenderManager().SetWindowRect(Rectf(0, 0, 200, 100));
    }
    void TearDown() override
    {
        CleanupRenderManager();
        // The default font is remembered between calls, so it is dropped here, before the table it
        // was loaded from is destroyed. Otherwise a later test would start with this test's font.
        ForgetGUITextDefaultFont();
        // Only tests that installed a built-in font have a table to destroy and a path function to
        // reset.
        if (m_BuiltinTable)
        {
            DestroyBuiltinResourceTable();
            SetBuiltinResourcesPathFunction(nullptr);
        }
        TextMeshTestBase::TearDown();
    }

    // The position is a fraction of the window, not pixels. Components are reset and finished
    // before being attached, and the object is activated last, once the transform, the element and
    // its string are in place.
    GUIText* MakeText(const std::string& text, Vector3f position)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("text");
        auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
        transform->Reset();
        transform->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        auto* element = static_cast<GUIText*>(CreateObjectFromCode(GUIText::kClassId, 0, kMemBaseObject, 0));
        element->Reset();
        element->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*element);
        element->SetText(text);
        gameObject->Activate();
        return element;
    }
    Vorna::Material* NewTextMaterial()
    {
        return Vorna::Material::CreateMaterial(NewShader(ColorShaderText("Text")), 0);
    }
    /// The built-in resource file with font as "Arial.ttf" (and its
    /// material, shader and texture when it has them).
    void InstallBuiltinFont(Font& font)
    {
        // The name is set before writing because the default font is looked up as "Arial.ttf".
        font.SetName("Arial.ttf");
        SerializedFileWriter writer;
        writer.AddObject(font, 10102);
        if (Vorna::Material* material = font.GetMaterial().Dereference())
            writer.AddObject(*material, 10100);
        // The shader is reached through the material, so the material is resolved first; a font
        // without one simply stores no shader.
        if (Shader* shader = font.GetMaterial().Dereference() ? font.GetMaterial()->GetShader() : nullptr)
            writer.AddObject(*shader, 10101);
        if (Texture* texture = font.GetTexture().Dereference())
            writer.AddObject(*texture, 10103);
        // A failed assertion leaves only this helper, not the calling test. The flag is then still
        // false, so TearDown does not touch a table that was never created.
        ASSERT_TRUE(writer.WriteToFile(Folder().Join("builtin"), SerializedFileWriteOptions{}));
        SetBuiltinResourcesPathFunction([] { return std::string("builtin"); });
        CreateBuiltinResourceTable();
        SetupBuiltinResourceTable();
        m_BuiltinTable = true;
    }
    /// Where the last draw put a layout point, in the projection's units.
    Vector3f DrawnAt(Vector2f layoutPoint) const
    {
        // Uses the most recent view matrix, so something must have been drawn before; on an empty
        // list back() is undefined.
        return m_Device->recorder.views.back().MultiplyPoint3(Vector3f(layoutPoint.x, layoutPoint.y, 0));
    }

    // Not owned: the device belongs to whoever took it in SetGfxDevice.
    ChunkDevice* m_Device = nullptr;
    bool m_BuiltinTable = false;
};

const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

TEST_F(GUITextTest, TheStoredFormIsVersionThreeInOrder)
{
    GUIText* text = MakeText("x", Vector3f());
    TypeTree tree;
    GenerateTypeTree(*text, tree, 0);
    EXPECT_EQ(tree.m_Version, 3);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(std::string(child.m_Name.c_str()));
    const std::vector<std::string> expected = {"m_GameObject", "m_Enabled",  "m_Text",       "m_Anchor",
                                               "m_Alignment",  "m_PixelOffset", "m_LineSpacing", "m_TabSize",
                                               "m_Font",       "m_Material", "m_FontSize",   "m_FontStyle",
                                               "m_Color",      "m_PixelCorrect", "m_RichText"};
    // Stops the test on a mismatch, because the checks below pick children by index and rely on
    // this order.
    ASSERT_EQ(names, expected);
    EXPECT_EQ(std::string(At(tree, 3).m_Type.c_str()), "SInt16");
    EXPECT_EQ(std::string(At(tree, 8).m_Type.c_str()), "PPtr<Font>");
    EXPECT_EQ(std::string(At(tree, 12).m_Type.c_str()), "ColorRGBA");
    // Four bytes mean a packed colour with one byte per channel, not four floats.
    EXPECT_EQ(At(tree, 12).m_ByteSize, 4);
    EXPECT_EQ(std::string(At(tree, 13).m_Type.c_str()), "bool");
}

TEST_F(GUITextTest, DefaultsAndReset)
{
    GUIText* text = MakeText("", Vector3f());
    EXPECT_TRUE(text->GetPixelCorrect());
    EXPECT_TRUE(text->GetRichText());
    EXPECT_EQ(text->GetColor(), ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(text->GetTabSize(), 4.0f);
    EXPECT_EQ(text->GetLineSpacing(), 1.0f);
    // Each field is moved off its default first, so the checks after Reset can tell a restored
    // value from one that was never changed.
    text->SetPixelCorrect(false);
    text->SetAnchor(4);
    text->SetAlignment(2);
    text->SetLineSpacing(3);
    text->SetTabSize(9);
    text->SetPixelOffset(Vector2f(1, 2));
    text->SetRichText(false);
    text->SetColor(ColorRGBA32(1, 2, 3, 4));
    text->SetFontSize(20);
    text->SetFontStyle(1);
    text->Reset();
    EXPECT_TRUE(text->GetPixelCorrect());
    EXPECT_EQ(text->GetAnchor(), 0);
    EXPECT_EQ(text->GetAlignment(), 0);
    EXPECT_EQ(text->GetLineSpacing(), 1.0f);
    EXPECT_EQ(text->GetTabSize(), 4.0f);
    EXPECT_EQ(text->GetPixelOffset(), Vector2f(0, 0));
    // Left alone by Reset.
    EXPECT_FALSE(text->GetRichText());
    EXPECT_EQ(text->GetColor(), ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(text->GetFontSize(), 20);
    EXPECT_EQ(text->GetFontStyle(), 1);
}

TEST_F(GUITextTest, WithoutADefaultFontEveryAttemptLogsAndNothingIsDrawn)
{
    GUIText* text = MakeText("HUD", Vector3f(0.5f, 0.5f, 0));
    LogCapture log;
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    EXPECT_EQ(text->GetScreenRect(Rectf(0, 0, 200, 100)), Rectf());
    // One message from the draw and one from the measurement: a failed load is not remembered, so
    // the next call tries again.
    EXPECT_EQ(log.Count("Couldn't load default font!"), 2);
    EXPECT_TRUE(m_Device->recorder.trace.empty());
}

TEST_F(GUITextTest, ADefaultFontWithoutMaterialLogsOnceAndStillMeasures)
{
    // The fixture font has no material, so only the font itself ends up in the built-in file.
    Font* builtin = NewFixtureFont();
    InstallBuiltinFont(*builtin);
    GUIText* text = MakeText("ab", Vector3f(0.5f, 0.5f, 0));
    LogCapture log;
    // The call that loads the font reports the missing material and gives an empty rect, although
    // the font was found. Later calls use the remembered font and do not log again.
    EXPECT_EQ(text->GetScreenRect(Rectf()), Rectf());  // the loading call
    EXPECT_EQ(log.Count("Couldn't load default font material!"), 1);
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    // The anchor is at pixel (100, 50) and "ab" measures 20 x 20. The text hangs below its anchor,
    // so the rect's y is 50 - 20 = 30.
    EXPECT_EQ(text->GetScreenRect(Rectf()), Rectf(100, 30, 20, 20));
    EXPECT_EQ(log.Count("Couldn't load default font material!"), 1);
    // Measuring needs only the font, while drawing also needs a material, so nothing reaches the
    // device.
    EXPECT_TRUE(m_Device->recorder.trace.empty());
}

TEST_F(GUITextTest, MissingFontsAndMaterialsComeFromTheDefaultFont)
{
    Font* builtin = NewFixtureFont();
    builtin->SetMaterial(PPtr<Vorna::Material>(NewTextMaterial()));
    InstallBuiltinFont(*builtin);
    // The expected font is the object loaded from the file, not the one that was written to it, so
    // comparisons go through this lookup.
    Font* resolvedBuiltin = FindBuiltinResource<Font>("Arial.ttf");
    ASSERT_NE(resolvedBuiltin, nullptr);
    Vorna::Material* defaultMaterial = resolvedBuiltin->GetMaterial().Dereference();
    ASSERT_NE(defaultMaterial, nullptr);

    GUIText* text = MakeText("ab", Vector3f(0.5f, 0.5f, 0));
    Font* font = nullptr;
    Vorna::Material* material = nullptr;
    text->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, resolvedBuiltin);
    EXPECT_EQ(material, defaultMaterial);

    // A font of its own without a default material: the default font's.
    Font* own = NewFixtureFont();
    // Font and material fall back separately: the text now uses its own font but still borrows the
    // default font's material.
    text->SetFont(own);
    text->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, own);
    EXPECT_EQ(material, defaultMaterial);
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    EXPECT_FALSE(m_Device->recorder.trace.empty());

    Vorna::Material* mine = NewTextMaterial();
    text->SetMaterial(mine);
    EXPECT_EQ(text->GetMaterial(), mine);
}

TEST_F(GUITextTest, TheMaterialDrawsWithTheFontsTexture)
{
    // The text shader reads the glyphs from "_MainTex": a material stored
    // without the font's texture there would sample white, solid boxes.
    Shader* shader = NewShader(
        "Shader \"Test/Text\" { Properties { _MainTex (\"Font Texture\", 2D) = \"white\" {} }"
        " SubShader { Pass { SetTexture [_MainTex] { combine primary, texture alpha * primary } } } }");
    const FastPropertyName mainTex("_MainTex");
    Font* builtin = NewFixtureFont();
    Texture2D* builtinTexture = New<Texture2D>();
    builtin->SetTexture(PPtr<Texture>(builtinTexture));
    builtin->SetMaterial(PPtr<Vorna::Material>(Vorna::Material::CreateMaterial(shader, 0)));
    InstallBuiltinFont(*builtin);
    Font* resolved = FindBuiltinResource<Font>("Arial.ttf");
    ASSERT_NE(resolved, nullptr);
    Vorna::Material* material = resolved->GetMaterial().Dereference();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetTexture(mainTex), nullptr);  // as stored

    GUIText* text = MakeText("ab", Vector3f(0.5f, 0.5f, 0));
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    Texture* texture = resolved->GetTexture().Dereference();
    ASSERT_NE(texture, nullptr);
    // The draw puts the texture into the material object itself, so the change is still there
    // after the draw.
    EXPECT_EQ(material->GetTexture(mainTex), texture);

    // A font without a material of its own borrows the default font's,
    // which then draws with the borrower's texture.
    Font* own = NewFixtureFont();
    Texture2D* ownTexture = New<Texture2D>();
    own->SetTexture(PPtr<Texture>(ownTexture));
    text->SetFont(own);
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    // The borrowed material is shared, so it now holds the borrower's texture in place of the
    // default font's.
    EXPECT_EQ(material->GetTexture(mainTex), ownTexture);

    // A font without a texture keeps what the material holds.
    Font* bare = NewFixtureFont();
    text->SetFont(bare);
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    // Still the previous font's texture: a font with none neither clears the slot nor puts the
    // default font's texture back.
    EXPECT_EQ(material->GetTexture(mainTex), ownTexture);
}

TEST_F(GUITextTest, ACentredUpperLeftAnchoredTextStartsAtTheAnchor)
{
    Font* font = NewFixtureFont();
    font->SetMaterial(PPtr<Vorna::Material>(NewTextMaterial()));
    GUIText* text = MakeText("ab c", Vector3f(0.25f, 0.5f, 0));
    text->SetFont(font);
    // Centring lays lines out around x = 0, while the upper-left anchor wants the left edge at the
    // position. The matrix has to make up the difference, moving layout x = -17 to pixel 0.25 x
    // 200 = 50.
    text->SetAlignment(kTextAlignmentCenter);
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    ASSERT_FALSE(m_Device->recorder.views.empty());
    // The line starts at -w/2 in layout space (w = 35, snapped to -17).
    const Vector3f start = DrawnAt(Vector2f(-17, 0));
    EXPECT_FLOAT_EQ(start.x, 50);
    EXPECT_FLOAT_EQ(start.y, 50);
    // Layout y grows downwards, the pixels upwards.
    EXPECT_FLOAT_EQ(DrawnAt(Vector2f(-17, 20)).y, 30);
}

TEST_F(GUITextTest, PixelCorrectTextLandsOnWholePixels)
{
    Font* font = NewFixtureFont();
    font->SetMaterial(PPtr<Vorna::Material>(NewTextMaterial()));
    // The expected pixels are the rounded position plus offset, then moved by the anchor for a 20
    // x 20 text. In the third case (100.49, 50.51) becomes (100, 51), and centring moves it 10
    // left and 10 up to (90, 61). In the last, (176.5, 12.5) rounds up to (177, 13) and the
    // lower-right anchor gives (157, 33); the depth of 7 changes neither.
    struct Case
    {
        Vector3f position;
        Vector2f offset;
        int anchor;
        float x, y;  // where the layout origin lands
    } cases[] = {
        {{0.333f, 0.777f, 0}, {0, 0}, kTextAnchorUpperLeft, 67, 78},
        {{0.1f, 0.5f, 0}, {0.3f, -0.6f}, kTextAnchorUpperLeft, 20, 49},
        {{0.5f, 0.5f, 0}, {0.49f, 0.51f}, kTextAnchorMiddleCenter, 90, 61},
        {{0.9f, 0.1f, 7}, {-3.5f, 2.5f}, kTextAnchorLowerRight, 157, 33},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position.x);
        GUIText* text = MakeText("ab", c.position);
        text->SetFont(font);
        text->SetPixelOffset(c.offset);
        text->SetAnchor(c.anchor);
        text->RenderGUIElement(Rectf(0, 0, 200, 100));
        const Vector3f origin = DrawnAt(Vector2f(0, 0));
        EXPECT_FLOAT_EQ(origin.x, c.x);
        EXPECT_FLOAT_EQ(origin.y, c.y);
        // The float comparison above allows a tiny error, so whole pixels are checked exactly
        // here.
        EXPECT_EQ(origin.x, std::floor(origin.x));
        EXPECT_EQ(origin.y, std::floor(origin.y));
    }
}

TEST_F(GUITextTest, TheViewportPathScalesByThePixelScaleAndStaysUpright)
{
    Font* font = NewFixtureFont();
    font->SetMaterial(PPtr<Vorna::Material>(NewTextMaterial()));
    font->SetPixelScale(0.2f);
    GUIText* text = MakeText("ab", Vector3f(0.25f, 0.75f, 0));
    text->SetFont(font);
    // Without pixel correction the text is drawn in viewport units from 0 to 1 and is not snapped
    // to pixels, so the origin lands on (0.25, 0.75) as given.
    text->SetPixelCorrect(false);
    text->RenderGUIElement(Rectf(0, 0, 200, 100));
    ASSERT_FALSE(m_Device->recorder.views.empty());
    // One layout unit is 0.2 x 0.05 = 0.01 of the viewport; y flips.
    const Vector3f origin = DrawnAt(Vector2f(0, 0));
    // One step along both axes at once shows the scale and the flipped y in a single mapped point.
    const Vector3f unit = DrawnAt(Vector2f(1, 1));
    EXPECT_FLOAT_EQ(origin.x, 0.25f);
    EXPECT_FLOAT_EQ(origin.y, 0.75f);
    EXPECT_NEAR(unit.x - origin.x, 0.01f, 1e-6f);
    EXPECT_NEAR(unit.y - origin.y, -0.01f, 1e-6f);
    Matrix4x4f ortho;
    // The projection must span exactly the unit square, or the viewport positions checked above
    // would land elsewhere on screen.
    ortho.SetOrtho(0, 1, 0, 1, -1, 100);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m_Device->recorder.projections.back().m_Data[i], ortho.m_Data[i]) << i;
    // The screen rect in window pixels: 20 x 20 layout units, downwards.
    const Rectf rect = text->GetScreenRect(Rectf());
    EXPECT_NEAR(rect.x, 50, 1e-3f);
    EXPECT_NEAR(rect.y, 55, 1e-3f);
    EXPECT_NEAR(rect.width, 40, 1e-3f);
    EXPECT_NEAR(rect.height, 20, 1e-3f);
}

TEST_F(GUITextTest, TheScreenRectUsesTheWindowNotTheCamera)
{
    Font* font = NewFixtureFont();
    font->SetMaterial(PPtr<Vorna::Material>(NewTextMaterial()));
    GUIText* text = MakeText("ab", Vector3f(0.5f, 0.5f, 0));
    text->SetFont(font);
    // The sum 100 + 0.4 snaps back to 100, while 50 + 3 is already whole.
    text->SetPixelOffset(Vector2f(0.4f, 3));
    const Rectf expected(100, 33, 20, 20);  // x 100, y 53 - 20
    // If the passed rect were used, a 50 x 50 one would put the anchor near x = 25. Both calls
    // must give the same answer, taken from the window.
    EXPECT_EQ(text->GetScreenRect(Rectf(0, 0, 50, 50)), expected);
    EXPECT_EQ(text->GetScreenRect(Rectf(10, 10, 200, 100)), expected);
    text->SetText("");
    // An empty string has no extent, so the result is an empty rect, not a zero-sized one at the
    // anchor.
    EXPECT_EQ(text->GetScreenRect(Rectf(0, 0, 50, 50)), Rectf());
}
}  // namespace
