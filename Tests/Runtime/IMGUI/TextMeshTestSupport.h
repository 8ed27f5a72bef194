#pragma once
// The text layout tests' fixture: the object model with fonts and meshes, a
// static font with hand-made glyphs (every printable letter 10 wide with the
// quad (1, 0, 8, -12), the space 5, "f" stored flipped), so that every
// layout number is exact, and a frame counter the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace TextMeshTest
{
inline constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline int32_t s_Frame = 0;
inline int32_t Frame()
{
    return s_Frame;
}

/// The glyph records of the fixture font at one size (0: the font's own).
inline std::vector<CharacterInfo> FixtureGlyphs(int size = 0, float scale = 1.0f)
{
    std::vector<CharacterInfo> glyphs;
    for (int c = 32; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = c;
        info.size = size;
        info.width = c == ' ' ? 5.0f * scale : 10.0f * scale;
        info.vert = c == ' ' ? Rectf() : Rectf(1.0f * scale, 0.0f, 8.0f * scale, -12.0f * scale);
        info.uv = Rectf(float(c) / 128.0f, 0.5f, 1.0f / 128.0f, 0.25f);
        info.flipped = c == 'f';
        glyphs.push_back(info);
    }
    return glyphs;
}

/// One request's settings.
struct TextRequest
{
    std::string text;
    int anchor = kTextAnchorUpperLeft;
    int alignment = kTextAlignmentLeft;
    float wrapWidth = 0.0f;
    float tabSize = 4.0f;
    float lineSpacing = 1.0f;
    bool richText = false;
    bool pixelCorrect = false;
    ColorRGBA32 colour = ColorRGBA32(255, 255, 255, 255);
    int fontSize = 0;
    int fontStyle = 0;
};

/// Fonts (and GUI text), meshes, textures and the time manager.
inline std::span<const ClassBinding> TextMeshClassBindings()
{
    static const std::vector<ClassBinding> more = [] {
        std::vector<ClassBinding> bindings(GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
        bindings.insert(bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
        bindings.push_back(GetTimeManagerClassBinding());
        return bindings;
    }();
    return more;
}

class TextMeshTestBase : public ShaderAssetTest
{
protected:
    std::span<const ClassBinding> MoreClassBindings() const override { return TextMeshClassBindings(); }
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        s_Frame = 0;
        SetTextMeshFrameCounter(&Frame);
    }
    void TearDown() override
    {
        FlushTextMeshGenerators();
        ForgetBuiltinDefaultFont();
        SetTextMeshFrameCounter(nullptr);
        ShaderAssetTest::TearDown();
    }

    /// Font size 16, line spacing 20, ascent 14.
    Font* NewFixtureFont()
    {
        Font* font = New<Font>();
        font->SetFontSize(16);
        font->SetLineSpacingField(20.0f);
        font->SetAscent(14.0f);
        font->SetCharacterInfos(FixtureGlyphs());
        return font;
    }

    /// Liberation Sans as a dynamic font of size 16 named "Arial", with the
    /// built-in font's metrics and a texture of its own.
    Font* NewLiberationFont()
    {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(kLiberationSans, bytes));
        Font* font = static_cast<Font*>(CreateObjectFromCode(Font::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        font->Reset();
        font->SetConvertCase(Font::kConvertCaseDynamic);
        font->SetFontData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        font->SetFontNames({"Arial"});
        font->SetFontSize(16);
        font->SetLineSpacingField(18.3984375f);
        font->SetAscent(14.484375f);
        font->SetTexture(PPtr<Texture>(New<Texture2D>()));
        font->FinishLoad(kFinishLoadLoaded);
        return font;
    }

    using Request = TextRequest;
    TextMeshGenerator& Generate(Font* font, const Request& r)
    {
        const UTF16String text(r.text.c_str());
        return TextMeshGenerator::Get(text, font, r.anchor, r.alignment, r.wrapWidth, r.tabSize, r.lineSpacing,
                                      r.richText, r.pixelCorrect, r.colour, r.fontSize, r.fontStyle);
    }
};

/// A dynamic buffer that keeps what each chunk received.
class ChunkRecorder final : public DynamicVBO
{
public:
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int primitiveType,
                  void** outVertices, void** outIndices) override
    {
        trace.push_back("GetChunk " + std::to_string(channelMask) + " " + std::to_string(maxVertices) + " " +
                        std::to_string(maxIndices) + " " + std::to_string(primitiveType));
        m_Stride = uint32_t(GetVertexStrideForChannels(channelMask));
        vertices.assign(size_t(m_Stride) * maxVertices, 0);
        indices.assign(maxIndices, 0);
        *outVertices = vertices.data();
        *outIndices = indices.data();
        return !refuse;
    }
    void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) override
    {
        trace.push_back("ReleaseChunk " + std::to_string(vertexCount) + " " + std::to_string(indexCount));
    }
    void DrawChunk(const ChannelBindings&) override
    {
        trace.push_back("DrawChunk");
        views.push_back(GetGfxDevice()->GetViewMatrix());
        projections.push_back(GetGfxDevice()->GetProjectionMatrix());
    }

    std::vector<std::string> trace;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    std::vector<Matrix4x4f> views;        // at each draw
    std::vector<Matrix4x4f> projections;  // at each draw
    bool refuse = false;
};

class ChunkDevice final : public GfxDeviceNull
{
public:
    explicit ChunkDevice(const GraphicsCaps& caps) : GfxDeviceNull(caps) {}
    DynamicVBO* GetDynamicVBO() override { return &recorder; }
    ChunkRecorder recorder;
};

/// Vertex k of a generator's mesh: position, colour, uv.
struct TextVertex
{
    float x, y, z;
    ColorRGBA32 colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 24, "the generator's vertex layout");

inline const TextVertex& VertexAt(const TextMeshGenerator& generator, int k)
{
    const Mesh* mesh = generator.GetMesh();
    return reinterpret_cast<const TextVertex*>(mesh->GetVertexData().GetDataPtr())[k];
}
}  // namespace TextMeshTest
