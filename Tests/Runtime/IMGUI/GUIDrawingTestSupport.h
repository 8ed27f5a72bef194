#pragma once
// The style, window and control tests' fixture: the text layout's object
// model on a recording device in front of the Null device, the built-in
// resources a player has (the three GUI clip shaders read from the source
// tree, and "Arial.ttf" as the layout tests' fixture font with exact
// metrics), a GUI state with a screen clip, and an observer that keeps
// every clip rect, quad and text the GUI draws.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Tests/Runtime/IMGUI/TextMeshTestSupport.h"

namespace guitest
{
struct DrawnTexture
{
    Rectf rect;
    Texture* texture;
    int left, right, top, bottom;
    ColorRGBA32 colour;
};
struct DrawnText
{
    Rectf rect;
    TextMeshGenerator* generator;
};

class DrawingRecorder final : public GUIDrawingObserver
{
public:
    void OnClipRect(const Rectf& rect) override { clipRects.push_back(rect); }
    void OnTexture(const Rectf& rect, Texture* texture, int left, int right, int top, int bottom,
                   ColorRGBA32 colour) override
    {
        textures.push_back({rect, texture, left, right, top, bottom, colour});
    }
    void OnText(const Rectf& rect, TextMeshGenerator& generator) override { texts.push_back({rect, &generator}); }
    void Clear()
    {
        clipRects.clear();
        textures.clear();
        texts.clear();
    }
    std::vector<Rectf> clipRects;
    std::vector<DrawnTexture> textures;
    std::vector<DrawnText> texts;
};

inline std::string SourceText(const std::string& relative)
{
    std::string text;
    EXPECT_TRUE(ReadWholeFile(std::string(VORNA_SOURCE_DIR) + "/" + relative, text)) << relative;
    return text;
}

class GUIDrawingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), ObjectClassBindings());
        TextMeshTest::s_Frame = 0;
        SetTextMeshFrameCounter(&TextMeshTest::Frame);
        if (WithBuiltinResources())
            InstallBuiltinResources();
        CreateGUIState();
        SetGUIDrawingObserver(&drawn);
        BeginClip(kGUIMouseMove);
    }
    void TearDown() override
    {
        SetGUIDrawingObserver(nullptr);
        DestroyGUIState();
        ForgetGUIDrawingResources();
        FlushTextMeshGenerators();
        ForgetBuiltinDefaultFont();
        SetTextMeshFrameCounter(nullptr);
        StopShaderAssetObjectModel();
        DestroyBuiltinResourceTable();
        SetBuiltinResourcesPathFunction(nullptr);
        SetGfxDevice(nullptr);
    }
    virtual bool WithBuiltinResources() const { return true; }
    /// The classes of the object model beyond the shaders'.
    virtual std::span<const ClassBinding> ObjectClassBindings() const { return TextMeshTest::TextMeshClassBindings(); }
    /// More objects for the built-in resource file, by file id.
    virtual void AddBuiltinResources(SerializedFileWriter&) {}

    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }
    Shader* NewShader(const std::string& path, const char* name)
    {
        auto* shader = New<Shader>();
        shader->SetScript(SourceText(path));
        shader->SetName(name);
        return shader;
    }
    /// Font size 16, line spacing 20, ascent 14; letters 10 wide.
    Font* NewFixtureFont()
    {
        Font* font = New<Font>();
        font->SetFontSize(16);
        font->SetLineSpacingField(20.0f);
        font->SetAscent(14.0f);
        font->SetCharacterInfos(TextMeshTest::FixtureGlyphs());
        font->SetTexture(PPtr<Texture>(New<Texture2D>()));
        return font;
    }
    /// The built-in resource file: the GUI shaders and "Arial.ttf".
    void InstallBuiltinResources()
    {
        SerializedFileWriter writer;
        writer.AddObject(*NewShader("Runtime/IMGUI/Builtin/Internal-GUITextureClip.shader", kGUIClipShaderName), 9000);
        writer.AddObject(*NewShader("Runtime/IMGUI/Builtin/Internal-GUITextureClipText.shader", kGUITextShaderName),
                         9001);
        writer.AddObject(*NewShader("Runtime/Camera/Builtin/Internal-GUITexture.shader", "Internal-GUITexture.shader"),
                         9002);
        writer.AddObject(*NewShader("Runtime/IMGUI/Builtin/Internal-GUITextureBlit.shader", kGUIBlitShaderName), 9003);
        Font* font = NewFixtureFont();
        font->SetName("Arial.ttf");
        writer.AddObject(*font, 10102);
        AddBuiltinResources(writer);
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join("builtin"), SerializedFileWriteOptions{}));
        SetBuiltinResourcesPathFunction([] { return std::string("builtin"); });
        CreateBuiltinResourceTable();
        SetupBuiltinResourceTable();
        ASSERT_NE(FindBuiltinResource<Font>("Arial.ttf"), nullptr);
    }

    GUIState& State() { return GetGUIState(); }
    InputEventRecord& Event() { return GetGUIState().GetCurrentEvent(); }
    /// A fresh event of the type at the pointer, with the screen clip.
    void BeginClip(int type, Vector2f mouse = Vector2f(-100, -100))
    {
        InputEventRecord event;
        event.type = type;
        event.mousePosition = mouse;
        State().SetEvent(event);
        State().clip.BeginOnGUI(Event());
    }
    /// A 16 x 16 texture of the given size for backgrounds and images.
    Texture2D* NewTexture(int width = 16, int height = 16)
    {
        auto* texture = New<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
        return texture;
    }
    static GUIContent Content(const char* text, const char* tooltip = "", int32_t image = 0)
    {
        GUIContent content;
        content.text = UTF16String(text);
        content.tooltip = UTF16String(tooltip);
        content.image = image;
        return content;
    }

    RecordingGfxDevice* m_Device = nullptr;
    DrawingRecorder drawn;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
};
}  // namespace guitest
