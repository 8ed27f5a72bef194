// The retained GUI on Mesa, into a 128 x 64 framebuffer read back: a
// nine-slice GUI texture's corner colours at its snapped edges, a HUD frame
// with a pixel-correct "HUD 42" in the built-in font against its expected
// image, and the text's ink box against FreeType's metrics for the face.
//
// The expected image is Tests/Fixtures/IMGUI/hud42.ppm; it is written anew
// only when VORNA_REGENERATE_EXPECTED_IMAGES=1 is set for the run.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/IMGUI/GUIControls.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Scene/Behaviour.h"
#include "Tests/Runtime/IMGUI/DynamicFontTestSupport.h"
#include "Tests/Runtime/IMGUI/TextMeshTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The fixture PPM files, the literal header in ExpectImage and the pixel coordinates in the tests
// all assume this 128 x 64 size, so changing it means changing them and writing the expected
// images anew.
constexpr int kWidth = 128;
constexpr int kHeight = 64;
// In 8 bits these channels are exactly 51, 102 and 153 (0.2 x 255 = 51), the values the tests
// compare with. A colour that needed rounding would make those exact comparisons depend on the
// driver.
constexpr ColorRGBAf kBackground(0.2f, 0.4f, 0.6f, 1.0f);

std::string SourcePath(const std::string& relative)
{
    return std::string(VORNA_SOURCE_DIR) + "/" + relative;
}

// A failed read is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value. The caller goes on with whatever text came back.
std::string ReadText(const std::string& path)
{
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path, text)) << path;
    return text;
}

/// RGB rows, bottom row first, as glReadPixels gives them.
std::vector<uint8_t> ReadFrame()
{
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    // RGBA with unsigned bytes is the pair that OpenGL ES 2 accepts for any normalised colour
    // buffer, so alpha is read too and dropped below. A row is 128 x 4 = 512 bytes, a multiple of
    // the default pack alignment of 4, so there is no padding between rows.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// Here y counts from the bottom row, and x and y must lie inside the frame, as nothing checks
// them. Pixel (14, 7) starts at byte (7 x 128 + 14) x 3 = 2730. The channels are returned as int
// so that callers can subtract them without wrapping.
std::array<int, 3> PixelAt(const std::vector<uint8_t>& frame, int x, int y)
{
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return {frame[i], frame[i + 1], frame[i + 2]};
}

// Gives each test its own GL context, offscreen framebuffer, graphics device and object model.
// Much of the state behind these calls is global, so whatever SetUp installs, TearDown must take
// away again for the next test in the process.
class GUIPixelsGl : public testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from no current context and no framebuffer name, whatever an earlier test left
        // behind.
        HostGLContext::ClearCurrent();
        ClearDefaultFramebufferName();
        std::string error;
        m_Context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        ASSERT_TRUE(m_Context->MakeCurrent(&error)) << error;
        glGenFramebuffers(1, &m_Framebuffer);
        glGenRenderbuffers(1, &m_Renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Renderbuffer);
        // Eight bits per channel come from the OES extension format. The colour formats of core
        // OpenGL ES 2 have at most six bits in a channel and could not hold 51, 102, 153 exactly.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kWidth, kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Renderbuffer);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // The name is set before the device is created below, and TearDown clears it only after
        // the device is gone.
        SetDefaultFramebufferName(m_Framebuffer);

        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        SetGfxDevice(std::make_unique<GfxDeviceGLES20>(caps));
        // Built once per process by the lambda called on the spot, and shared by the tests.
        // begin() and end() come from separate calls of the accessors, which therefore have to
        // return the same container each time.
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings(TextMeshTest::TextMeshClassBindings().begin(),
                                               TextMeshTest::TextMeshClassBindings().end());
            bindings.push_back(GetBehaviourClassBinding());
            bindings.insert(bindings.end(), GetGUILayerClassBindings().begin(), GetGUILayerClassBindings().end());
            return bindings;
        }();
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), more);
        // Nothing here creates the "no-fonts" folder, so the text cannot pick up a font installed
        // on the machine. The font map is destroyed afterwards so that one built from earlier
        // folders does not survive.
        SetPlatformFontFolders({m_Folder.Join("no-fonts")});
        DestroyOSFontMap();
        InstallBuiltinResources();
        // An ASSERT that fails further up returns from SetUp, but gtest still runs TearDown. This
        // flag tells TearDown whether there is an object model to take down.
        m_Started = true;
        GetGfxDevice()->SetViewport(0, 0, kWidth, kHeight);
        GetGfxDevice()->Clear(1, kBackground, 1.0f, 0);
    }
    void TearDown() override
    {
        if (m_Started)
        {
            // The GUI and text code lets go of its generators, fonts and material first, while the
            // object model that holds those objects is still running. The built-in resource table
            // goes after the model has stopped.
            FlushTextMeshGenerators();
            ForgetGUIDrawingResources();
            ForgetBuiltinDefaultFont();
            ForgetGUITextDefaultFont();
            ClearGUITextureMaterial();
            StopShaderAssetObjectModel();
            DestroyBuiltinResourceTable();
            SetBuiltinResourcesPathFunction(nullptr);
            DestroyOSFontMap();
            // The font folders are global, so the defaults are put back for tests that run later
            // in this process.
            SetPlatformFontFolders(GetDefaultPlatformFontFolders());
        }
        // The device is destroyed while the context is still current, so that any GL calls it
        // makes on the way out have a context to go to.
        SetGfxDevice(nullptr);
        // The context is null if its creation failed in SetUp. If SetUp stopped before the names
        // were generated they are still 0, which GL ignores on deletion.
        if (m_Context && m_Context->IsCurrent())
        {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &m_Framebuffer);
            glDeleteRenderbuffers(1, &m_Renderbuffer);
        }
        ClearDefaultFramebufferName();
        HostGLContext::ClearCurrent();
    }

    template <class T>
    T* New()
    {
        // The object is created from T's own class id, which is what makes the unchecked cast at
        // the end valid. Reset comes before FinishLoad, so loading finishes on an object that
        // already has its default values.
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }
    Shader* NewShader(const std::string& text, const char* name)
    {
        auto* shader = New<Shader>();
        shader->SetScript(text);
        shader->SetName(name);
        return shader;
    }

    /// The built-in resources as the data builder writes them: the GUI
    /// texture shader, and the font "Arial.ttf" (Liberation Sans, 16) with
    /// its material, shader and texture.
    void InstallBuiltinResources()
    {
        Shader* guiShader =
            NewShader(ReadText(SourcePath("Runtime/Camera/Builtin/Internal-GUITexture.shader")),
                      "Internal-GUITexture.shader");
        Shader* fontShader = NewShader(ReadText(SourcePath("Runtime/IMGUI/Builtin/Font.shader")), "Font.shader");
        Vorna::Material* fontMaterial = Vorna::Material::CreateMaterial(fontShader, 0);
        fontMaterial->SetName("Arial.ttf");
        const std::string bytes = ReadText(DynamicFontTest::kLiberationSansRegular);
        // Made by hand and not with New, so FinishLoad is not called on this font. It is filled in
        // field by field and then written to the resource file below.
        auto* font = static_cast<Font*>(CreateObjectFromCode(Font::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        font->Reset();
        font->SetName("Arial.ttf");
        font->SetConvertCase(Font::kConvertCaseDynamic);
        font->SetFontData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        font->SetFontNames({"Arial"});
        font->SetFontSize(16);
        font->SetLineSpacingField(18.3984375f);
        // Together with the size of 16 this sets the baseline: 14.484375 snaps to the 14 pixels
        // that the ink box test adds to the top of the line.
        font->SetAscent(14.484375f);
        auto* texture = New<Texture2D>();
        texture->SetName("Arial.ttf");
        font->SetTexture(PPtr<Texture>(texture));
        font->SetMaterial(PPtr<Vorna::Material>(fontMaterial));
        // The font refers to its material and texture, and the material to its shader, so all four
        // go into the same file as the GUI shaders. Each object needs an id of its own there.
        SerializedFileWriter writer;
        writer.AddObject(*guiShader, 9002);
        writer.AddObject(*NewShader(ReadText(SourcePath("Runtime/IMGUI/Builtin/Internal-GUITextureClip.shader")),
                                    kGUIClipShaderName),
                         9000);
        writer.AddObject(*NewShader(ReadText(SourcePath("Runtime/IMGUI/Builtin/Internal-GUITextureClipText.shader")),
                                    kGUITextShaderName),
                         9001);
        writer.AddObject(*NewShader(ReadText(SourcePath("Runtime/IMGUI/Builtin/Internal-GUITextureBlit.shader")),
                                    kGUIBlitShaderName),
                         9003);
        writer.AddObject(*fontMaterial, 10100);
        writer.AddObject(*fontShader, 10101);
        writer.AddObject(*font, 10102);
        writer.AddObject(*texture, 10103);
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join("builtin"), SerializedFileWriteOptions{}));
        // The bare name is that of the file just written into m_Folder, the folder SetUp passed to
        // the object model. The function has to be installed before the table is created.
        SetBuiltinResourcesPathFunction([] { return std::string("builtin"); });
        CreateBuiltinResourceTable();
        SetupBuiltinResourceTable();
        // Looks the font up by name through the finished table, so a broken resource file shows up
        // here and not later as missing text.
        ASSERT_NE(FindBuiltinResource<Font>("Arial.ttf"), nullptr);
    }

    // The position is a fraction of the screen with y upwards: (0.5, 0.5) is pixel (64, 32) and
    // (0, 1) is the upper left corner. The object is returned inactive; AddActive activates it.
    Vorna::GameObject* MakeObject(Vector3f position, Vector3f scale)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("gui");
        auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
        transform->Reset();
        transform->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        transform->SetLocalScale(scale);
        return gameObject;
    }
    template <class T>
    T* AddActive(Vorna::GameObject& gameObject)
    {
        auto* component = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        component->Reset();
        component->FinishLoad(kFinishLoadCreatedFromCode);
        // The component is attached before the object is activated, so it is already in place when
        // activation happens.
        gameObject.AttachComponent(*component);
        gameObject.Activate();
        return component;
    }
    /// An 8 x 8 texture: 4 x 4 quadrants, red upper left, green upper
    /// right, blue lower left, white lower right (row 0 is the bottom).
    Texture2D* FourColourTexture()
    {
        auto* texture = New<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(8, 8, kTexFormatRGBA32, 0, 1));
        std::vector<ColorRGBAf> colours;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                // Rows are pushed from the bottom up, so rows 0 to 3 are the lower half and row 4
                // is the first of the upper half.
                const bool upper = y >= 4;
                const bool right = x >= 4;
                colours.push_back(upper ? (right ? ColorRGBAf(0, 1, 0, 1) : ColorRGBAf(1, 0, 0, 1))
                                        : (right ? ColorRGBAf(1, 1, 1, 1) : ColorRGBAf(0, 0, 1, 1)));
            }
        texture->SetPixels(0, 0, 8, 8, int(colours.size()), colours.data(), 0, 0);
        texture->Apply(false, false);
        return texture;
    }
    /// The label, drawn once so that its glyphs are in the font texture
    /// (uploading them binds that texture), then the frame cleared again:
    /// the draw that counts uploads nothing.
    GUIText* WarmHUDText()
    {
        GUIText* text = HUDText();
        text->RenderGUIElement(Rectf(0, 0, kWidth, kHeight));
        // Uses the same colour as SetUp, so InkBox and the image comparison see only what is drawn
        // after this point.
        GetGfxDevice()->Clear(1, kBackground, 1.0f, 0);
        return text;
    }
    /// Leaves an opaque white texture bound to every unit the text could
    /// read, as a draw before it may: text must bind its font's texture
    /// itself, or its glyphs come out as solid boxes.
    void BindWhiteTexture()
    {
        // Created on the first call and reused by later calls in the same test.
        if (m_White == nullptr)
        {
            m_White = New<Texture2D>();
            EXPECT_TRUE(m_White->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
            std::vector<ColorRGBAf> texels(16, ColorRGBAf(1, 1, 1, 1));
            m_White->SetPixels(0, 0, 4, 4, int(texels.size()), texels.data(), 0, 0);
            m_White->Apply(false, false);
        }
        for (int unit = 0; unit < 2; ++unit)
            GetGfxDevice()->SetTexture(kGpuProgramFragment, unit, -1, m_White->GetTextureID(), kTexDim2D, 0.0f);
    }
    GUIText* HUDText()
    {
        Vorna::GameObject* gameObject = MakeObject(Vector3f(0, 1, 0), Vector3f(1, 1, 1));
        GUIText* text = AddActive<GUIText>(*gameObject);
        text->SetText("HUD 42");
        // The object sits at the upper left corner and y points up, so (8, -8) moves the text 8
        // pixels right and 8 down. The ink box test starts its pen and its baseline from the same
        // point.
        text->SetPixelOffset(Vector2f(8, -8));
        return text;
    }

    LogCapture m_Log;  // the device prints its capabilities
    // Destroyed with the fixture, after TearDown has deleted the framebuffer and made the context
    // no longer current.
    std::unique_ptr<HostGLContext> m_Context;
    GLuint m_Framebuffer = 0;
    GLuint m_Renderbuffer = 0;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    bool m_Started = false;
    // A plain pointer that does not own the texture. It is valid for one test, since the object
    // model is stopped in TearDown.
    Texture2D* m_White = nullptr;
};

TEST_F(GUIPixelsGl, ANineSliceGUITextureHasExactCornerColoursAtItsSnappedEdges)
{
    // The scale is 0 in x and y, so the size of the element comes from the pixel inset alone.
    Vorna::GameObject* gameObject = MakeObject(Vector3f(0.5f, 0.5f, 0), Vector3f(0, 0, 1));
    GUITexture* element = AddActive<GUITexture>(*gameObject);
    element->SetTexture(FourColourTexture());
    // Borders of 4 on an 8 x 8 texture make each corner slice exactly one quadrant. The corners
    // are drawn at their own size, so each shows a single pure colour.
    element->SetBorders(4, 4, 4, 4);
    // Left edge 64 - 50.4 = 13.6 snaps to 14, right 114.4 to 114; bottom
    // 32 - 25.4 = 6.6 to 7, top 57.4 to 57.
    element->PixelInset() = Rectf(-50.4f, -25.4f, 100.8f, 50.8f);
    element->RenderGUIElement(Rectf(0, 0, kWidth, kHeight));
    const std::vector<uint8_t> frame = ReadFrame();
    using P = std::array<int, 3>;
    const P background{51, 102, 153};
    // The right and top edges are exclusive: from 14 to 114 the covered columns are 14 to 113, and
    // from 7 to 57 the covered rows are 7 to 56. These four pixels are the outermost covered ones.
    EXPECT_EQ(PixelAt(frame, 14, 7), (P{0, 0, 255}));
    EXPECT_EQ(PixelAt(frame, 113, 7), (P{255, 255, 255}));
    EXPECT_EQ(PixelAt(frame, 14, 56), (P{255, 0, 0}));
    EXPECT_EQ(PixelAt(frame, 113, 56), (P{0, 255, 0}));
    EXPECT_EQ(PixelAt(frame, 17, 10), (P{0, 0, 255}));  // inside the fixed 4 x 4 corner
    // One pixel beyond each edge in turn: left, bottom, right and top. Snapping an edge the wrong
    // way would colour one of them or leave a corner pixel above empty.
    EXPECT_EQ(PixelAt(frame, 13, 7), background);
    EXPECT_EQ(PixelAt(frame, 14, 6), background);
    EXPECT_EQ(PixelAt(frame, 114, 56), background);
    EXPECT_EQ(PixelAt(frame, 113, 57), background);
}

/// The ink (pixels away from the background) of rows bottom-up as a box
/// in top-down rows: left, top, right, bottom, inclusive.
std::array<int, 4> InkBox(const std::vector<uint8_t>& frame)
{
    // The box starts inside out so that the first ink pixel sets all four edges. A frame without
    // ink returns {128, 64, -1, -1}.
    std::array<int, 4> box{kWidth, kHeight, -1, -1};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const auto p = PixelAt(frame, x, y);
            // The three channel differences are added up, and a sum below 24 counts as background.
            // A pixel of (60, 108, 160) gives 9 + 6 + 7 = 22 and is skipped; (61, 110, 161) gives
            // 26 and is ink.
            if (std::abs(p[0] - 51) + std::abs(p[1] - 102) + std::abs(p[2] - 153) < 24)
                continue;
            const int row = kHeight - 1 - y;
            box = {std::min(box[0], x), std::min(box[1], row), std::max(box[2], x), std::max(box[3], row)};
        }
    return box;
}

TEST_F(GUIPixelsGl, TheHUDTextsInkBoxAgreesWithFreeType)
{
    // The order matters: warming up may bind the font texture, so the white texture is bound after
    // it and directly before the draw that is measured.
    GUIText* label = WarmHUDText();
    BindWhiteTexture();
    label->RenderGUIElement(Rectf(0, 0, kWidth, kHeight));
    const std::array<int, 4> ink = InkBox(ReadFrame());

    // FreeType's own layout of the face at 16 pixels: the pen starts at the
    // text's origin (8, 8 from the top), advances are whole pixels, the
    // baseline lies one snapped ascent below the line's top.
    const std::string text = "HUD 42";
    int pen = 8;
    const int baseline = 8 + 14;
    std::array<int, 4> predicted{kWidth, kHeight, -1, -1};
    for (char c : text)
    {
        const DynamicFontTest::OracleGlyph glyph =
            DynamicFontTest::RenderWithFreeType(DynamicFontTest::kLiberationSansRegular, uint32_t(c), 16,
                                                DynamicFontTest::kIdentity, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
        // The space has no bitmap and must not widen the box, but its advance still moves the pen
        // below.
        if (glyph.width > 0)
            predicted = {std::min(predicted[0], pen + glyph.left), std::min(predicted[1], baseline - glyph.top),
                         std::max(predicted[2], pen + glyph.left + glyph.width - 1),
                         std::max(predicted[3], baseline - glyph.top + glyph.rows - 1)};
        // FreeType advances are in 1/64 pixel, and adding 32 rounds to the nearest whole pixel:
        // 740 (11.56 pixels) gives 772 / 64 = 12.
        pen += int((glyph.advance + 32) / 64);
    }
    // One pixel of slack per edge, because InkBox skips very faint edge pixels that still count in
    // the size of FreeType's bitmap.
    for (int edge = 0; edge < 4; ++edge)
        EXPECT_LE(std::abs(ink[edge] - predicted[edge]), 1)
            << "edge " << edge << ": ink " << ink[edge] << ", FreeType " << predicted[edge];
}

/// The frame against the expected image at relative: within 2/255, with at
/// most 0.1 % of the pixels beyond. VORNA_REGENERATE_EXPECTED_IMAGES=1
/// writes the image instead.
void ExpectImage(const std::vector<uint8_t>& image, const char* relative)
{
    const std::string path = SourcePath(relative);
    const char* regenerate = std::getenv("VORNA_REGENERATE_EXPECTED_IMAGES");
    // Only the exact value "1" regenerates; any other value, or none, compares.
    if (regenerate != nullptr && std::string(regenerate) == "1")
    {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        // PPM stores the top row first while the frame has the bottom row first, so the rows are
        // written in reverse.
        for (int row = kHeight - 1; row >= 0; --row)
            out.write(reinterpret_cast<const char*>(&image[size_t(row) * kWidth * 3]), kWidth * 3);
        ASSERT_TRUE(out.good());
        // Marks the test as skipped, so that a run which wrote the image does not count as a
        // comparison that passed. It returns from this function only, which is why the callers
        // make ExpectImage their last step.
        GTEST_SKIP() << "wrote " << path;
    }
    std::string stored;
    ASSERT_TRUE(ReadWholeFile(path, stored)) << path << " (regenerate with VORNA_REGENERATE_EXPECTED_IMAGES=1)";
    // Has to match, byte for byte, the header written above. With it the file is 14 + 128 x 64 x 3
    // = 24590 bytes.
    const std::string header = "P6\n128 64\n255\n";
    // The size is checked before any pixel is read, which keeps the indexing in the loop below
    // within the file.
    ASSERT_EQ(stored.size(), header.size() + image.size());
    ASSERT_EQ(stored.compare(0, header.size(), header), 0);
    int beyond = 0;
    int maxDifference = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x)
        {
            const auto p = PixelAt(image, x, kHeight - 1 - row);
            int difference = 0;
            // The pixel's difference is that of its worst channel. The stored bytes pass through
            // uint8_t because char may be signed, and a value of 200 would otherwise read as -56.
            for (int c = 0; c < 3; ++c)
                difference = std::max(
                    difference, std::abs(p[size_t(c)] - int(uint8_t(stored[header.size() + (size_t(row) * kWidth + x) * 3 + c]))));
            maxDifference = std::max(maxDifference, difference);
            beyond += difference > 2 ? 1 : 0;
        }
    // The integer division allows 8 of the 8192 pixels to differ by more than 2. The largest
    // difference is only reported, not tested.
    EXPECT_LE(beyond, kWidth * kHeight / 1000) << "largest difference " << maxDifference;
}

TEST_F(GUIPixelsGl, AHUDFrameWithItsLabelMatchesTheExpectedImage)
{
    // Warming up ends with a clear, so it has to come before the frame is drawn or it would wipe
    // the frame out.
    GUIText* text = WarmHUDText();
    Vorna::GameObject* frameObject = MakeObject(Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    GUITexture* frame = AddActive<GUITexture>(*frameObject);
    frame->SetTexture(FourColourTexture());
    frame->SetBorders(2, 2, 2, 2);
    // Measured from the upper left corner at (0, 64): x runs from 4 to 76 and y from 36 to 60,
    // which is rows 4 to 27 from the top. The label starts at (8, 8), inside this frame, and is
    // drawn after it so that it lies on top.
    frame->PixelInset() = Rectf(4, -28, 72, 24);
    frame->SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.25f));
    frame->RenderGUIElement(Rectf(0, 0, kWidth, kHeight));
    BindWhiteTexture();
    text->RenderGUIElement(Rectf(0, 0, kWidth, kHeight));
    const std::vector<uint8_t> image = ReadFrame();

    ExpectImage(image, "Tests/Fixtures/IMGUI/hud42.ppm");
}
// Reports the framebuffer's own size as the screen size, so GUI coordinates and frame pixels
// correspond one to one.
class GUIScreen final : public ScreenManager
{
public:
    int GetWidth() const override { return kWidth; }
    int GetHeight() const override { return kHeight; }
};

TEST_F(GUIPixelsGl, AButtonInAGroupIsClippedAtTheGroupsEdge)
{
    // The factory is set before the screen manager is initialised, and the GUI state is created
    // last. The end of the test undoes the three in reverse order.
    SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<GUIScreen>(); });
    InitScreenManager();
    CreateGUIState();
    // The background: a 2-texel white frame around dark grey.
    auto* background = New<Texture2D>();
    ASSERT_TRUE(background->InitTexture(8, 8, kTexFormatRGBA32, 0, 1));
    std::vector<ColorRGBAf> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels.push_back(x < 2 || y < 2 || x > 5 || y > 5 ? ColorRGBAf(1, 1, 1, 1) : ColorRGBAf(0.25f, 0.25f, 0.25f, 1));
    background->SetPixels(0, 0, 8, 8, int(texels.size()), texels.data(), 0, 0);
    background->SetFilterMode(0);  // the stretched fill stays one colour
    background->Apply(false, false);
    GUIStyle style;
    style.m_States[GUIStyle::kNormal].background.instanceId = background->GetInstanceId();
    style.m_States[GUIStyle::kNormal].textColor = ColorRGBAf(1, 0.8f, 0, 1);
    // The same 2 texels as the white frame, so the frame keeps its width when the background is
    // stretched to 80 x 40.
    style.m_Offsets[GUIStyle::kBorder] = RectOffset{2, 2, 2, 2};
    style.m_Alignment = kTextAnchorMiddleCenter;
    GUIContent content;
    content.text = UTF16String("OK");

    GUIState& state = GetGUIState();
    InputEventRecord event;
    event.type = kGUIRepaint;
    // Well outside the button, so that it is drawn in its normal state, the only one this style
    // fills in.
    event.mousePosition = Vector2f(-50, -50);
    state.SetEvent(event);
    ObjectGUIState objectState;
    state.BeginBehaviourGUI(objectState);
    // The group's right edge is at x = 64; the button reaches 104.
    state.clip.Push(state.GetCurrentEvent(), Rectf(0, 0, 64, 64), Vector2f(), Vector2f(), false);
    // The button spans x from 24 to 104, so its centre, and with it the centred label, falls on
    // the group's edge at 64. Both the background and the text therefore have something to clip. A
    // repaint only draws, hence the expected false.
    EXPECT_FALSE(GUIControls::DoButton(state, Rectf(24, 12, 80, 40), content, style));
    state.clip.Pop(state.GetCurrentEvent());
    state.EndBehaviourGUI(false);
    const std::vector<uint8_t> image = ReadFrame();
    DestroyGUIState();
    ReleaseScreenManager();
    SetScreenManagerFactory(nullptr);

    using P = std::array<int, 3>;
    const P backgroundColour{51, 102, 153};
    // Rows bottom-up: GUI row r is frame row 63 - r.
    EXPECT_EQ(PixelAt(image, 24, 63 - 12), (P{255, 255, 255}));  // the frame's corner
    // 0.25 x 255 = 63.75, which is stored as 64.
    EXPECT_EQ(PixelAt(image, 30, 63 - 30), (P{64, 64, 64}));      // the fill
    EXPECT_EQ(PixelAt(image, 63, 63 - 30), (P{64, 64, 64}));      // the last column inside
    // Counts changed pixels over the whole half right of the group, at all heights and without
    // tolerance, so one stray pixel fails the test. A count also says more than a stop at the
    // first mismatch.
    int changed = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 64; x < kWidth; ++x)
            changed += PixelAt(image, x, row) != backgroundColour ? 1 : 0;
    EXPECT_EQ(changed, 0) << "pixels drawn right of the group";
    ExpectImage(image, "Tests/Fixtures/IMGUI/guibutton.ppm");
}
}  // namespace

// A 2 x 1 red and green texture fitted into a 32 x 32 square: the
// rectangle the GUI's scale-to-fit gives, (0, 8, 32, 16), drawn as the
// texture drawing does. Rows 8 to 23 of the square are covered, red on the
// left and green on the right; the rows above and below keep the clear
// colour.
TEST_F(GUIPixelsGl, AFittedTwoToOneTextureFillsTheMiddleRowsOfItsSquare)
{
    auto* texture = New<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(2, 1, kTexFormatRGBA32, 0, 1));
    const ColorRGBAf texels[2] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1)};
    texture->SetPixels(0, 0, 2, 1, 2, texels, 0, 0);
    // Without filtering the two texels meet in a sharp edge at x = 16. Blending would mix red and
    // green around it and break the exact comparison.
    texture->SetFilterMode(0);
    texture->Apply(false, false);
    {
        // The block limits the lifetime of the saved matrices, so the pixel matrix set here
        // applies to this one draw.
        DeviceMVPMatricesState saved(*GetGfxDevice());
        LoadPixelMatrix(Rectf(0.0f, 0.0f, kWidth, kHeight), *GetGfxDevice(), true, false);
        // The fit keeps the full width of 32, halves the height to 16 and centres it: (32 - 16) /
        // 2 = 8. The zero borders make it a plain stretch of the whole texture.
        DrawGUITexture(Rectf(0, 8, 32, 16), texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, ColorRGBA32(255, 255, 255, 255),
                       nullptr);
    }
    const std::vector<uint8_t> frame = ReadFrame();
    using P = std::array<int, 3>;
    const P background{51, 102, 153};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            // The frame is read from the bottom up without a flip, so the square is the lower left
            // corner of the framebuffer and y in the pixel matrix counts upwards.
            const P expected = y < 8 || y >= 24 ? background : x < 16 ? P{255, 0, 0} : P{0, 255, 0};
            // Stops at the first wrong pixel, whose position the trace gives, instead of reporting
            // up to 1024 of them.
            ASSERT_EQ(PixelAt(frame, x, y), expected);
        }
}
