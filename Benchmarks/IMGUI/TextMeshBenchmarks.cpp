// Text layout and GUI text drawing.
//
// TextMesh.Generate2k: a new generator for a 2,000-character paragraph
// wrapped at 400 pixels, the built-in font (Liberation Sans) at size 16.
//   vorna     TextMeshGenerator::Get on an empty cache (the flush is not
//             timed): layout, kerning, wrap and the mesh;
//   harfbuzz  hb_shape of the same text and face, the advances summed and
//             lines broken at spaces at the same width.
//
// GUIText.Draw200: 200 GUI texts of 20 characters, their layouts cached,
// drawn into a 256 x 256 target on llvmpipe, ending with glFinish.
//   vorna     GUIText::RenderGUIElement of each (generator lookup, matrices,
//             the material's pass, the dynamic buffer);
//   gl        the same vertices and indices through glBufferSubData and
//             glDrawElements with the same program state set once.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <hb.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Benchmarks/IMGUI/FontBenchmarkSupport.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Times paragraph layout against HarfBuzz and the drawing of many short texts against direct GL
// calls. Bench() builds the shared state once: a GL context with an offscreen target, the engine's
// device and shader runtime, the font with its material, the paragraph and 200 positioned text
// objects. Every benchmark passes through Ready() first, which skips it if that setup failed and
// makes the context current. The direct GL benchmark takes its vertices from the engine's own
// generators, and afterwards tells the device that the GL state has changed.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr int kTarget = 256;
constexpr int kParagraph = 2000;
constexpr float kWrapWidth = 400.0f;
constexpr int kTexts = 200;

// The font and the texts are raw pointers that are not released here; they stay for the life of
// the process. A null font marks a setup that stopped early.
struct TextBench
{
    std::unique_ptr<HostGLContext> context;
    std::string error;
    std::vector<uint8_t> fontData;
    Font* font = nullptr;
    UTF16String paragraph;
    std::vector<GUIText*> texts;
};

std::string Paragraph()
{
    static const char* const kWords[] = {"the",  "carrier", "turns", "into", "wind",   "while", "four",
                                         "jets", "circle",  "low",   "over", "harbour", "at",   "dawn"};
    std::mt19937 random(11);
    std::string text;
    while (text.size() < kParagraph)
    {
        text += kWords[random() % std::size(kWords)];
        text += ' ';
    }
    // Cuts the last word so that the length is exactly 2000. As the text is ASCII, it has the same
    // length in UTF-16, which is the figure reported as items processed.
    text.resize(kParagraph);
    return text;
}

// The order matters: GL calls need the current context, and the engine objects need the device and
// the classes started before them. On failure it returns the half-built bench with a message, and
// Ready() turns that into a skipped benchmark.
TextBench& Bench()
{
    static TextBench* bench = [] {
        auto* made = new TextBench;
        made->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &made->error);
        if (made->context == nullptr || !made->context->MakeCurrent(&made->error))
        {
            made->context.reset();
            return made;
        }
        // The texts are drawn into a renderbuffer of 256 x 256 pixels instead of a window. Its
        // framebuffer is named as the default one before the device is created.
        GLuint framebuffer = 0;
        GLuint renderbuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kTarget, kTarget);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        SetDefaultFramebufferName(framebuffer);
        SetGfxDevice(CreateGfxDeviceGLES20());
        GetGfxDevice()->SetViewport(0, 0, kTarget, kTarget);
        StartFontBenchmarkClasses();
        InitializeShaderRuntime();
        LoadDefaultShaderObject();
        SetPlatformFontFolders({});

        std::string bytes;
        if (!ReadWholeFile(kFontFile, bytes))
        {
            made->error = std::string("cannot read ") + kFontFile;
            return made;
        }
        made->fontData.assign(bytes.begin(), bytes.end());
        auto* texture =
            static_cast<Texture2D*>(CreateObjectFromCode(Texture2D::kClassId, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        Font* font = static_cast<Font*>(CreateObjectFromCode(Font::kClassId, 0, kMemFont, kCreateObjectDefault));
        font->Reset();
        font->SetConvertCase(Font::kConvertCaseDynamic);
        font->SetFontData(made->fontData);
        font->SetFontNames({"Arial"});
        font->SetFontSize(16);
        font->SetLineSpacingField(18.3984375f);
        font->SetAscent(14.484375f);
        font->SetTexture(PPtr<Texture>(texture));
        font->FinishLoad(kFinishLoadCreatedFromCode);
        std::string shaderText;
        if (!ReadWholeFile(std::string(VORNA_SOURCE_DIR) + "/Runtime/IMGUI/Builtin/Font.shader", shaderText))
        {
            made->error = "cannot read Font.shader";
            return made;
        }
        auto* shader = static_cast<Shader*>(CreateObjectFromCode(Shader::kClassId, 0, kMemShader, kCreateObjectDefault));
        shader->Reset();
        shader->SetScript(shaderText);
        font->SetMaterial(PPtr<Vorna::Material>(Vorna::Material::CreateMaterial(shader, 0)));
        // Set only once the data, texture and material are in place, so a font that is not null
        // means that no step which can fail was left undone.
        made->font = font;
        made->paragraph = UTF16String(Paragraph().c_str());

        for (int i = 0; i < kTexts; ++i)
        {
            Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("text");
            auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
            transform->Reset();
            transform->FinishLoad(kFinishLoadCreatedFromCode);
            gameObject->AttachComponent(*transform);
            // Places the texts in 4 columns and 50 rows, as fractions of the target with y
            // pointing up. i / 4 is an integer division: i = 7 gives column 3 and row 1, so x =
            // 0.75 and y = 1 - 1 / 50 = 0.98.
            transform->SetLocalPosition(Vector3f(float(i % 4) * 0.25f, 1.0f - float(i / 4) / 50.0f, 0));
            auto* text = static_cast<GUIText*>(CreateObjectFromCode(GUIText::kClassId, 0, kMemBaseObject, 0));
            text->Reset();
            text->FinishLoad(kFinishLoadCreatedFromCode);
            gameObject->AttachComponent(*text);
            char line[32];
            // Every line has the same length but different digits, so no two texts can share a
            // layout. i = 7 gives "Score 000259 Wave 007", 21 characters, which fits the buffer
            // with its terminator.
            std::snprintf(line, sizeof(line), "Score %06d Wave %03d", i * 37, i);
            text->SetText(line);
            text->SetFont(font);
            made->texts.push_back(text);
        }
        return made;
    }();
    return *bench;
}

// Returns false after marking the benchmark as skipped, and the caller must then return at once.
// Otherwise it makes the context current again, in case another one was made current since the
// bench was built.
bool Ready(benchmark::State& state, TextBench& bench)
{
    if (bench.context == nullptr || bench.font == nullptr)
    {
        state.SkipWithError(bench.error.empty() ? "no GL context" : bench.error.c_str());
        return false;
    }
    std::string error;
    bench.context->MakeCurrent(&error);
    return true;
}

// --- TextMesh.Generate2k ---

void Generate2k_vorna(benchmark::State& state)
{
    TextBench& bench = Bench();
    if (!Ready(state, bench))
        return;
    const ColorRGBA32 white(255, 255, 255, 255);
    // Starts from an empty cache, so that the call below really lays the text out.
    FlushTextMeshGenerators();
    // Glyphs are rendered into the font texture by the first layout.
    TextMeshGenerator::Get(bench.paragraph, bench.font, 0, 0, kWrapWidth, 4, 1, false, true, white, 0, 0);
    // Holds the height of the laid out rectangle, not a count of lines, and is reported as such.
    float lines = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Without the flush, Get would hand back the generator of the previous iteration and the
        // loop would time a cache lookup.
        FlushTextMeshGenerators();
        state.ResumeTiming();
        TextMeshGenerator& generator =
            TextMeshGenerator::Get(bench.paragraph, bench.font, 0, 0, kWrapWidth, 4, 1, false, true, white, 0, 0);
        lines = generator.GetRect().height;
        benchmark::DoNotOptimize(generator.GetMesh());
    }
    FlushTextMeshGenerators();
    state.counters["height"] = lines;
    state.SetItemsProcessed(int64_t(state.iterations()) * kParagraph);
}
BENCHMARK(Generate2k_vorna)->Name("TextMesh.Generate2k/vorna")->Unit(benchmark::kMicrosecond);

void Generate2k_harfbuzz(benchmark::State& state)
{
    TextBench& bench = Bench();
    if (!Ready(state, bench))
        return;
    // The read-only mode without a destroy callback makes HarfBuzz use the bytes where they are,
    // so the bench's vector has to outlive the blob.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bench.fontData.data()),
                                     unsigned(bench.fontData.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_font_set_scale(font, 16 * 64, 16 * 64);  // 26.6 pixels at size 16
    hb_buffer_t* buffer = hb_buffer_create();
    // 400 * 64 = 25600, in the same units as the advances, so the two can be compared directly.
    const hb_position_t wrap = hb_position_t(kWrapWidth * 64);
    float height = 0;
    for (auto _ : state)
    {
        // Clearing also drops the script, language and direction, so these are guessed anew each
        // time, and only after the text is in the buffer, since the guess looks at it.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, bench.paragraph.text, bench.paragraph.length, 0, bench.paragraph.length);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        hb_position_t x = 0;
        hb_position_t wordStartX = 0;
        int lineCount = 1;
        for (unsigned i = 0; i < count; ++i)
        {
            // The text was added from offset 0, so a glyph's cluster is the index of its UTF-16
            // unit. Glyph positions could not be used for this if shaping merged or split
            // characters.
            const bool space = bench.paragraph.text[infos[i].cluster] == ' ';
            // Moves the current word to a new line when it would pass the limit. With a word
            // starting at 25000, x = 25500 and an advance of 200, 25700 exceeds 25600: x becomes
            // 500, the part of the word already placed, and then 700. Spaces never break a line
            // and may hang over its end.
            if (!space && x + positions[i].x_advance > wrap)
            {
                x -= wordStartX;
                wordStartX = 0;
                ++lineCount;
            }
            x += positions[i].x_advance;
            if (space)
                wordStartX = x;
        }
        // The name aside, this is the number of lines, and the counter is labelled so.
        height = float(lineCount);
        benchmark::DoNotOptimize(x);
    }
    state.counters["lines"] = height;
    state.SetItemsProcessed(int64_t(state.iterations()) * kParagraph);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}
BENCHMARK(Generate2k_harfbuzz)->Name("TextMesh.Generate2k/harfbuzz")->Unit(benchmark::kMicrosecond);

// --- GUIText.Draw200 ---

void Draw200_vorna(benchmark::State& state)
{
    TextBench& bench = Bench();
    if (!Ready(state, bench))
        return;
    const Rectf camera(0, 0, kTarget, kTarget);
    for (GUIText* text : bench.texts)  // lays every text out once
        text->RenderGUIElement(camera);
    // Finishes the drawing of the warm-up round so that none of it falls into the first timed
    // iteration.
    glFinish();
    for (auto _ : state)
    {
        // The target is not cleared between iterations, here or in the GL version; each round
        // blends over the one before.
        for (GUIText* text : bench.texts)
            text->RenderGUIElement(camera);
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}
BENCHMARK(Draw200_vorna)->Name("GUIText.Draw200/vorna")->Unit(benchmark::kMicrosecond);

GLuint Compile(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

void Draw200_gl(benchmark::State& state)
{
    TextBench& bench = Bench();
    if (!Ready(state, bench))
        return;
    // The vertices and indices of the same texts, as the generators made
    // them, and where each is placed.
    struct Text
    {
        // Copies of the generator's data, so the timed loop does not depend on the meshes staying
        // in the generator cache.
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        float x, y;
    };
    std::vector<Text> texts;
    const ColorRGBA32 white(255, 255, 255, 255);
    for (GUIText* element : bench.texts)
    {
        const UTF16String units(element->GetText().c_str());
        TextMeshGenerator& generator =
            TextMeshGenerator::Get(units, bench.font, 0, 0, 0, 4, 1, true, true, white, 0, 0);
        const Mesh& mesh = *generator.GetMesh();
        const uint8_t* data = mesh.GetVertexData().GetDataPtr();
        const uint16_t* indices = mesh.GetSubMeshIndexPointer(0);
        const Vector3f p = element->GetGameObject()->GetTransform()->GetPosition();
        // A vertex takes 24 bytes: three floats of position, four bytes of colour and two floats
        // of uv, 12 + 4 + 8. The attribute pointers below rely on the same layout. The position is
        // rounded to whole pixels: y = 0.98 gives 250.88, and floor(251.38) = 251.
        texts.push_back({std::vector<uint8_t>(data, data + mesh.GetVertexCount() * 24),
                         std::vector<uint16_t>(indices, indices + mesh.GetTotalIndexCount()),
                         std::floor(p.x * kTarget + 0.5f), std::floor(p.y * kTarget + 0.5f)});
    }
    const GLuint program = glCreateProgram();
    const GLuint vertex = Compile(GL_VERTEX_SHADER,
                                  "attribute vec4 position; attribute vec4 colour; attribute vec2 uv;\n"
                                  "uniform mat4 mvp; varying lowp vec4 c; varying mediump vec2 t;\n"
                                  "void main() { gl_Position = mvp * position; c = colour; t = uv; }\n");
    // The glyph texture supplies only coverage through its alpha; the colour comes from the
    // vertices.
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER,
                                    "uniform sampler2D font; varying lowp vec4 c; varying mediump vec2 t;\n"
                                    "void main() { gl_FragColor = vec4(c.rgb, c.a * texture2D(font, t).a); }\n");
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Locations must be bound before the link to take effect; the attribute pointers below use
    // these numbers.
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "colour");
    glBindAttribLocation(program, 2, "uv");
    glLinkProgram(program);
    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Room for 2730 vertices, and below it for 8192 indices. A text that needs more would make
    // glBufferSubData fail, as it cannot enlarge a buffer.
    glBufferData(GL_ARRAY_BUFFER, 64 * 1024, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 16 * 1024, nullptr, GL_DYNAMIC_DRAW);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    // The font's texture carries an engine id, which the map turns into the GL name.
    glBindTexture(GL_TEXTURE_2D, GLuint(GetTextureIdMap().Find(bench.font->GetTexture()->GetTextureID())));
    glUniform1i(glGetUniformLocation(program, "font"), 0);
    const GLint mvp = glGetUniformLocation(program, "mvp");
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // Each pointer remembers the array buffer bound at this moment, so the vertex buffer must
    // still be bound here. The colour bytes are normalised, which turns 255 into 1.0.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<const void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    for (auto _ : state)
    {
        for (const Text& text : texts)
        {
            // Pixel projection, y flipped, translated to the text.
            const float sx = 2.0f / kTarget;
            // Stored by columns, so the translation is in elements 12 and 13. The scale is 2 / 256
            // = 1 / 128: a text at x = 192 starts at 192 / 128 - 1 = 0.5. The negative y scale
            // makes the mesh's downward y match GL's upward one.
            const float matrix[16] = {sx, 0, 0, 0, 0, -sx, 0, 0, 0, 0, 1, 0, text.x * sx - 1, text.y * sx - 1, 0, 1};
            glUniformMatrix4fv(mvp, 1, GL_FALSE, matrix);
            // Every text overwrites the start of the same two buffers. GL keeps the order of
            // commands, so an earlier draw still sees its own data.
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(text.vertices.size()), text.vertices.data());
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(text.indices.size() * 2), text.indices.data());
            glDrawElements(GL_TRIANGLES, GLsizei(text.indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
    // Releases what refers to the objects deleted below. Blending, depth test, culling and the
    // texture binding keep the values set here, so the device has to be told before it draws
    // again.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    // The device's cached state no longer matches GL's.
    GetGfxDevice()->InvalidateState();
}
BENCHMARK(Draw200_gl)->Name("GUIText.Draw200/gl")->Unit(benchmark::kMicrosecond);
}  // namespace
