// The clip texture and its matrix, the built-in GUI materials, text drawing,
// the default font and the built-in skin, on the recording device.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/IMGUI/GUIDrawingTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using guitest::GUIDrawingTest;

/// What the clip shaders compute: u, v of a GUI point.
Vector2f ClipUV(const Matrix4x4f& m, float x, float y)
{
    // Applies the first two matrix rows to the point (x, y, 0, 1), without a divide by w.
    return Vector2f(m.Get(0, 0) * x + m.Get(0, 1) * y + m.Get(0, 3), m.Get(1, 0) * x + m.Get(1, 1) * y + m.Get(1, 3));
}

/// The clip texture's alpha at u, v with point sampling and clamping.
int ClipAlpha(const Texture2D& texture, Vector2f uv)
{
    // Maps a coordinate to one of 16 texels. 0.0625 gives 1, the first opaque texel, and anything
    // below it gives 0; floor comes before the cast so that negative values round down before the
    // clamp.
    auto texel = [](float c) { return std::clamp(int(std::floor(c * 16.0f)), 0, 15); };
    // -1 matches neither 0 nor 255, so a NaN or infinite coordinate fails whichever alpha a test
    // expects. It also keeps such values away from the cast to int, which is undefined for them.
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y))
        return -1;
    // One byte per texel, stored row by row, so v picks the row and u the column.
    return texture.GetImageData()[texel(uv.y) * 16 + texel(uv.x)];
}

TEST_F(GUIDrawingTest, TheClipTextureIsASixteenSquareAlphaWithATransparentBorder)
{
    Texture2D* texture = GetGUIClipTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(GetGUIClipTexture(), texture);  // made once
    EXPECT_EQ(texture->GetDataWidth(), 16);
    EXPECT_EQ(texture->GetDataHeight(), 16);
    EXPECT_EQ(int(texture->GetTextureFormat()), 1);
    EXPECT_EQ(texture->GetHideFlags(), 13);
    EXPECT_EQ(texture->GetFilterMode(), 0);
    EXPECT_EQ(texture->GetWrapMode(), 1);
    const uint8_t* texels = texture->GetImageData();
    // The index is row * 16 + column. Two opposite corners and two edge texels must be 0, while
    // (1, 1) and (14, 14), the extreme corners of the inside, must be 255.
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[15 * 16 + 15], 0);
    EXPECT_EQ(texels[1 * 16 + 1], 255);
    EXPECT_EQ(texels[14 * 16 + 14], 255);
    EXPECT_EQ(texels[7 * 16 + 0], 0);
    EXPECT_EQ(texels[0 * 16 + 7], 0);
    // Published for every draw, with eye-linear coordinates through the
    // clip matrix.
    Pennaform::TexEnv* env = GetGlobalPropertySheet()->GetTexEnv(FastPropertyName("_GUIClipTexture"));
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetTexGen(), 3);
    EXPECT_EQ(env->GetTexture(), static_cast<ShaderTexture*>(texture));
}

TEST_F(GUIDrawingTest, TheClipMatrixMapsTheRectOntoTheOpaqueInside)
{
    SetGUIClipRect(Rectf(10, 20, 100, 50));
    EXPECT_EQ(GetGUIClipRect(), Rectf(10, 20, 100, 50));
    int index = -1;
    ASSERT_TRUE(FindBuiltinMatrix("_GUIClipTextureMatrix", index));
    const Matrix4x4f& m = GetGfxDevice()->GetBuiltinParamValues().GetMatrixParam(index);
    // The rect's near corner lands on 1/16, where the border texel ends, and its far corner on
    // 15/16, where the opposite border begins. For this rect u is therefore 0.00875 * x - 0.025.
    EXPECT_FLOAT_EQ(ClipUV(m, 10, 20).x, 0.0625f);
    EXPECT_FLOAT_EQ(ClipUV(m, 10, 20).y, 0.0625f);
    EXPECT_FLOAT_EQ(ClipUV(m, 110, 70).x, 0.9375f);
    EXPECT_FLOAT_EQ(ClipUV(m, 110, 70).y, 0.9375f);
    // The third row gives a constant 1 whatever the depth of the point.
    EXPECT_EQ(m.Get(2, 2), 0.0f);
    EXPECT_EQ(m.Get(2, 3), 1.0f);
    Texture2D* texture = GetGUIClipTexture();
    // x = 60 gives u = 0.5, texel 8, which is opaque. One unit outside is enough to clip: x = 9
    // gives about 0.054, texel 0, and x = 111 about 0.946, texel 15, both in the border.
    EXPECT_EQ(ClipAlpha(*texture, ClipUV(m, 60, 45)), 255);
    EXPECT_EQ(ClipAlpha(*texture, ClipUV(m, 9, 45)), 0);
    EXPECT_EQ(ClipAlpha(*texture, ClipUV(m, 111, 45)), 0);
}

TEST_F(GUIDrawingTest, AnEmptyClipRectClipsEverything)
{
    // Without width (at x = 0 too) no point may reach an opaque texel: an
    // infinite scale would give NaN there.
    Texture2D* texture = GetGUIClipTexture();
    // No width at the origin, no width away from it, no height, and a negative width, which has to
    // count as empty too.
    const Rectf rects[] = {Rectf(0, 0, 0, 40), Rectf(30, 0, 0, 40), Rectf(0, 0, 40, 0), Rectf(5, 5, -3, 40)};
    for (const Rectf& rect : rects)
    {
        const Matrix4x4f m = GUIClipTextureMatrix(rect);
        // The points include the rects' own edges, 0 and 30, where a degenerate mapping is most
        // likely to hit the inside, and points far to both sides.
        for (float x : {-1000.0f, -1.0f, 0.0f, 0.5f, 5.0f, 30.0f, 1000.0f})
            for (float y : {0.0f, 20.0f})
                EXPECT_EQ(ClipAlpha(*texture, ClipUV(m, x, y)), 0) << rect.x << " " << rect.width << " at " << x;
    }
}

TEST_F(GUIDrawingTest, TheThreeMaterialsAreMadeOnceFromTheirShaders)
{
    Vorna::Material* clip = GetGUIClipMaterial();
    Vorna::Material* blit = GetGUIBlitMaterial();
    Vorna::Material* text = GetGUITextMaterial();
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(blit, nullptr);
    ASSERT_NE(text, nullptr);
    // The same pointers must come back on a second request; a new material for each call would
    // fail here.
    EXPECT_EQ(GetGUIClipMaterial(), clip);
    EXPECT_EQ(GetGUIBlitMaterial(), blit);
    EXPECT_EQ(GetGUITextMaterial(), text);
    EXPECT_EQ(clip->GetShader()->GetShaderName(), "Hidden/Internal-GUITextureClip");
    EXPECT_EQ(blit->GetShader()->GetShaderName(), "Hidden/Internal-GUITextureBlit");
    EXPECT_EQ(text->GetShader()->GetShaderName(), "Hidden/Internal-GUITextureClipText");
    for (Vorna::Material* material : {clip, blit, text})
        EXPECT_EQ(material->GetHideFlags(), 13);
}

TEST_F(GUIDrawingTest, TextDrawsWhiteWithTheFontTextureAtTheTextOffset)
{
    Font* font = GetBuiltinDefaultFont();
    ASSERT_NE(font, nullptr);
    // The generator is given red on purpose. The material's colour must still be white below, so
    // the text colour is not passed through _Color.
    TextMeshGenerator& generator = TextMeshGenerator::Get(UTF16String("Hi"), font, kTextAnchorMiddleCenter,
                                                          kTextAlignmentFromAnchor, 0, 16, 1, false, true,
                                                          ColorRGBA32(255, 0, 0, 255), 0, 0);
    GUIStyle style;
    const Rectf rect(10, 20, 100, 40);
    const Vector2f offset = generator.GetTextOffset(rect);
    Matrix4x4f before;
    // A view that is not the identity, so that a draw which resets the view instead of restoring
    // it is noticed.
    before.SetTranslate(Vector3f(3, 4, 5));
    GetGfxDevice()->SetViewMatrix(before);
    // Fetched before the log is cleared, so that calls from making the material cannot get into
    // the log examined below.
    GetGUITextMaterial();
    m_Device->ClearLog();
    DrawGUIText(style, rect, generator);
    Vorna::Material* material = GetGUITextMaterial();
    const Pennaform::PropertySheet* sheet = material->GetProperties();
    const Vector4f* colour = sheet->FindVector(FastPropertyName("_Color"));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, Vector4f(1, 1, 1, 1));
    EXPECT_EQ(material->GetTexture(FastPropertyName("_MainTex")), font->GetTexture().Dereference());
    // The view moved to the offset for the draw, then back.
    Matrix4x4f textView;
    textView.SetTranslate(Vector3f(offset.x, offset.y, 0));
    // A second recording device receives the two expected calls. Comparing its log with the
    // filtered one checks count, order and matrices without the test having to know how a call is
    // recorded.
    RecordingGfxDevice probe(std::make_unique<GfxDeviceNull>());
    probe.SetViewMatrix(textView);
    probe.SetViewMatrix(before);
    std::vector<GfxCall> views;
    // Other calls of the draw are left out; the test fixes the view changes alone.
    for (const GfxCall& call : m_Device->GetLog())
        if (call.name == "SetViewMatrix")
            views.push_back(call);
    EXPECT_EQ(views, probe.GetLog());
    EXPECT_EQ(m_Device->GetSnapshot().view.GetPosition(), Vector3f(3, 4, 5));
}

TEST_F(GUIDrawingTest, ANullDefaultFontDrawsWithTheBuiltInOne)
{
    Font* own = NewFixtureFont();
    SetDefaultGUIFont(own);
    GUIStyle style;
    // The style names no font of its own, so it follows the default, and does so again after the
    // default changes below.
    EXPECT_EQ(style.GetCurrentFont(), own);
    SetDefaultGUIFont(nullptr);
    EXPECT_EQ(GetDefaultGUIFont(), FindBuiltinResource<Font>("Arial.ttf"));
    EXPECT_EQ(style.GetCurrentFont(), FindBuiltinResource<Font>("Arial.ttf"));
    // A style's own font wins.
    style.m_Font.instanceId = own->GetInstanceId();
    EXPECT_EQ(style.GetCurrentFont(), own);
}

TEST_F(GUIDrawingTest, TheBuiltInSkinSlotsBeyondTheFirstStayEmpty)
{
    EXPECT_EQ(GetBuiltinSkin(1), nullptr);
    EXPECT_EQ(GetBuiltinSkin(2), nullptr);
    EXPECT_EQ(GetBuiltinSkin(3), nullptr);
    EXPECT_EQ(GetDefaultSkin(), nullptr);  // no skin among these resources
}

/// The built-in resource file with an object in the skin's row: a script
/// object, as a skin is, or a texture.
template <int kSkinRowClassId>
class GUIBuiltinSkinTest : public GUIDrawingTest
{
protected:
    // The fixture's SetUp registers these classes before it writes the resource file, so
    // New<MonoBehaviour>() in AddBuiltinResources can already create its object.
    std::span<const ClassBinding> ObjectClassBindings() const override
    {
        // The returned span does not own its elements. The vector is static so that they outlive
        // the call.
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings(TextMeshTest::TextMeshClassBindings().begin(),
                                               TextMeshTest::TextMeshClassBindings().end());
            bindings.push_back(GetBehaviourClassBinding());
            bindings.push_back(GetMonoBehaviourClassBinding());
            return bindings;
        }();
        return more;
    }
    void AddBuiltinResources(SerializedFileWriter& writer) override
    {
        // The class id is a template argument, so each fixture compiles one of the two branches.
        // Both put their object at file id 11000, and only its class decides whether it can serve
        // as the skin.
        if constexpr (kSkinRowClassId == MonoBehaviour::kClassId)
        {
            auto* skin = New<MonoBehaviour>();
            skin->SetName(kGUIBuiltinSkinName);
            writer.AddObject(*skin, 11000);
        }
        else
            writer.AddObject(*NewTexture(), 11000);
    }
    static int32_t SkinRowInstanceId()
    {
        // Reads the id from the resource table without asking for the resource, so a test can
        // check that the object is not loaded yet. The result is 0 when no row has the skin's
        // name.
        for (const BuiltinResourceEntry& entry : GetBuiltinResourceTable()->GetEntries())
            if (std::string_view(entry.name) == kGUIBuiltinSkinName)
                return entry.instanceId;
        return 0;
    }
};
using GUIBuiltinScriptSkinTest = GUIBuiltinSkinTest<MonoBehaviour::kClassId>;
using GUIBuiltinTextureSkinTest = GUIBuiltinSkinTest<Texture2D::kClassId>;

TEST_F(GUIBuiltinScriptSkinTest, TheSkinRowsScriptObjectIsTheDefaultSkinLoadedOnFirstUse)
{
    const int32_t row = SkinRowInstanceId();
    ASSERT_NE(row, 0);
    // The object written by AddBuiltinResources went under an id of its own. The row's id must
    // have no object until GetBuiltinSkin asks for it.
    ASSERT_EQ(FindLoadedObject(row), nullptr) << "loaded on first use only";
    LogCapture log;  // the fixture has no script class behind it
    Object* skin = GetBuiltinSkin(0);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetInstanceId(), row);
    EXPECT_EQ(skin->GetClassId(), MonoBehaviour::kClassId);
    EXPECT_EQ(skin->GetName(), std::string(kGUIBuiltinSkinName));
    EXPECT_EQ(GetDefaultSkin(), skin);
    EXPECT_EQ(GetBuiltinSkin(0), skin);
    // Slots past the first are empty even with a skin present, and a negative index gives null as
    // well.
    for (int index : {1, 2, 3, -1})
        EXPECT_EQ(GetBuiltinSkin(index), nullptr) << index;
    // A destroyed skin leaves its file: the slot answers null, never the
    // object that went.
    DestroySingleObject(skin);
    EXPECT_EQ(GetDefaultSkin(), nullptr);
    // A count of 1 over the whole test also shows that the successful load and the empty slots did
    // not log this message.
    EXPECT_EQ(log.Count(std::string("The resource ") + kGUIBuiltinSkinName +
                        " could not be loaded from the resource file!"),
              1);
}

TEST_F(GUIBuiltinTextureSkinTest, ASkinRowThatHoldsNoScriptObjectGivesNoSkin)
{
    LogCapture log;
    // The row exists and has the right name, but its object is a texture: the result is null with
    // the same message as for a resource that cannot be loaded.
    EXPECT_EQ(GetDefaultSkin(), nullptr);
    EXPECT_EQ(log.Count(std::string("The resource ") + kGUIBuiltinSkinName +
                        " could not be loaded from the resource file!"),
              1);
}

class GUIDrawingWithoutResources : public GUIDrawingTest
{
protected:
    // SetUp then skips InstallBuiltinResources, so there is no resource table to find "Arial.ttf"
    // in.
    bool WithBuiltinResources() const override { return false; }
};

TEST_F(GUIDrawingWithoutResources, WithoutTheBuiltInFontTheMessageIsLogged)
{
    LogCapture log;
    EXPECT_EQ(LoadBuiltinDefaultFont(), nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kGUINoDefaultFont);
    GUIStyle style;
    // Without a font the style still answers, with a line height of 0.
    EXPECT_EQ(style.GetLineHeight(), 0.0f);
}
}  // namespace
