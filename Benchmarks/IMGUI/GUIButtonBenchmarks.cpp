// GUI.Buttons200: one repaint of 200 native buttons, each a nine-slice
// background (a 16 x 16 texture with 4-pixel borders) and a 4-character
// text in the built-in font, into a 256 x 256 target on llvmpipe, ending
// with glFinish. The shaders and the font are the demo data's built-in
// resources.
//   vorna  GUIControls::DoButton of each in one behaviour's GUI pass (ids,
//          state choice, layout, the clip rect, the materials' passes, the
//          dynamic buffer);
//   gl     the same nine-slice and glyph vertices, prebuilt, through
//          glBufferSubData and glDrawElements with the same two programs
//          (the clip and clip-text shaders' GLSL) and their uniforms set
//          once.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Benchmarks/IMGUI/FontBenchmarkSupport.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/IMGUI/GUIControls.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Side of the square target in pixels. The grid of 10 columns and 20 rows needs 250 by 250, so
// every button lies inside it.
constexpr int kTarget = 256;
constexpr int kButtons = 200;

// Reports the render target's size as the screen size, so the GUI's screen agrees with the
// framebuffer and viewport set in Bench.
class BenchScreen final : public ScreenManager
{
public:
    int GetWidth() const override { return kTarget; }
    int GetHeight() const override { return kTarget; }
};

// Setup shared by both benchmarks. It is usable only when context is set and error is empty, which
// Ready checks before either case touches the rest.
struct ButtonBench
{
    std::unique_ptr<HostGLContext> context;
    std::string error;
    GUIStyle style;
    GUIContent content;
    // The style refers to this texture by instance id; the pointer is kept so the gl case can look
    // up its GL name.
    Texture2D* background = nullptr;
    std::vector<Rectf> rects;
    // Handed to BeginBehaviourGUI on each repaint, so successive passes work on the same
    // per-behaviour state.
    ObjectGUIState objectState;
};

// Places button i on a grid of 10 columns, with cells 25 by 12.5 and buttons 24 by 12. Button 37
// is column 7, row 3, at (175, 37.5); the last, 199, starts at (225, 237.5) and ends at (249,
// 249.5).
Rectf ButtonRect(int i)
{
    return Rectf(float(i % 10) * 25.0f, float(i / 10) * 12.5f, 24.0f, 12.0f);
}

// Builds the shared setup on the first call and returns the same object afterwards. A failed setup
// is kept too, with its error text, so later calls do not try again. The object is never deleted,
// so the context's destructor does not run at exit.
ButtonBench& Bench()
{
    static ButtonBench* bench = [] {
        auto* made = new ButtonBench;
        made->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &made->error);
        // The GL calls below need a current context, so setup stops here without one. Resetting
        // the pointer leaves a single sign of this failure for Ready: a null context.
        if (made->context == nullptr || !made->context->MakeCurrent(&made->error))
        {
            made->context.reset();
            return made;
        }
        GLuint framebuffer = 0;
        GLuint renderbuffer = 0;
        // An offscreen framebuffer with one colour renderbuffer takes the drawing, so no window is
        // involved. Its name is passed on before the device is created.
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
        SetCurrentDirectory(VORNA_DEMO_DATA_PATH);
        CreatePersistentManager();
        InitializeManagerTableClassIds();
        InitializeShaderRuntime();
        LoadDefaultShaderObject();
        SetPlatformFontFolders({});
        // The data folder keeps the resource file at its top, as start-up maps it.
        SetBuiltinResourcesPathFunction([] { return std::string("vorna default resources"); });
        CreateBuiltinResourceTable();
        SetupBuiltinResourceTable();
        // The null test must come first because the next one dereferences the material. Comparing
        // the shader's name makes sure the engine draws with the clip shader whose source the gl
        // case reads.
        if (GetGUIClipMaterial() == nullptr ||
            GetGUIClipMaterial()->GetShader()->GetShaderName() != "Hidden/Internal-GUITextureClip" ||
            LoadBuiltinDefaultFont() == nullptr)
        {
            made->error = "the demo data's GUI shaders or font are missing";
            return made;
        }
        SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<BenchScreen>(); });
        InitScreenManager();
        CreateGUIState();

        auto* texture =
            static_cast<Texture2D*>(CreateObjectFromCode(Texture2D::kClassId, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        texture->InitTexture(16, 16, kTexFormatRGBA32, 0, 1);
        std::vector<ColorRGBAf> texels;
        // Paints a light frame 4 texels wide around a dark centre: coordinates 0 to 3 and 12 to 15
        // are light, 4 to 11 dark. This matches the 4-pixel border given to the style below and
        // the gl case's 0.25 and 0.75 texture coordinates.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                texels.push_back(x < 4 || y < 4 || x > 11 || y > 11 ? ColorRGBAf(0.9f, 0.9f, 0.9f, 1)
                                                                    : ColorRGBAf(0.3f, 0.3f, 0.3f, 1));
        texture->SetPixels(0, 0, 16, 16, int(texels.size()), texels.data(), 0, 0);
        texture->Apply(false, false);
        made->background = texture;
        made->style.m_States[GUIStyle::kNormal].background.instanceId = texture->GetInstanceId();
        made->style.m_States[GUIStyle::kNormal].textColor = ColorRGBAf(1, 1, 1, 1);
        made->style.m_Offsets[GUIStyle::kBorder] = RectOffset{4, 4, 4, 4};
        made->style.m_Alignment = kTextAnchorMiddleCenter;
        made->content.text = UTF16String("Fire");
        for (int i = 0; i < kButtons; ++i)
            made->rects.push_back(ButtonRect(i));
        return made;
    }();
    return *bench;
}

// Turns a failed setup into a skipped benchmark with its message; on false the caller must return
// without entering its timing loop. On true the context has been asked for again, since the caller
// issues GL calls straight away.
bool Ready(benchmark::State& state, ButtonBench& bench)
{
    if (bench.context == nullptr || !bench.error.empty())
    {
        state.SkipWithError(bench.error.empty() ? "no GL context" : bench.error.c_str());
        return false;
    }
    std::string error;
    bench.context->MakeCurrent(&error);
    return true;
}

// Runs one full GUI pass over all the buttons as a repaint event. The mouse is at (-10, -10),
// outside every rectangle, so no button is under it and each one draws from the same inputs.
void RepaintButtons(ButtonBench& bench)
{
    GUIState& state = GetGUIState();
    InputEventRecord event;
    event.type = kGUIRepaint;
    event.mousePosition = Vector2f(-10, -10);
    state.SetEvent(event);
    state.BeginBehaviourGUI(bench.objectState);
    for (const Rectf& rect : bench.rects)
        GUIControls::DoButton(state, rect, bench.content, bench.style);
    state.EndBehaviourGUI(false);
}

void Buttons200_vorna(benchmark::State& state)
{
    ButtonBench& bench = Bench();
    if (!Ready(state, bench))
        return;
    RepaintButtons(bench);  // lays the text out and renders its glyphs once
    // Waits for the warm-up's drawing, which would otherwise spill into the first timed iteration.
    glFinish();
    for (auto _ : state)
    {
        RepaintButtons(bench);
        // GL calls may return before the drawing is done; waiting here puts the rendering itself
        // into the measured time.
        glFinish();
    }
    // Counts buttons, not repaints, so the reported rate is per button and can be compared with
    // the gl case.
    state.SetItemsProcessed(int64_t(state.iterations()) * kButtons);
}
BENCHMARK(Buttons200_vorna)->Name("GUI.Buttons200/vorna")->Unit(benchmark::kMicrosecond);

/// The vertex and fragment stages of a built-in shader's GLES program.
bool ProgramText(const char* file, std::string& outVertex, std::string& outFragment)
{
    std::string text;
    if (!ReadWholeFile(std::string(VORNA_SOURCE_DIR) + "/Runtime/IMGUI/Builtin/" + file, text))
        return false;
    // The opening marker is 8 characters long: a quote, the six of !!GLES and a newline. The
    // program starts right after it and runs to the first quote that ends a line. With begin at
    // 100 and end at 600, 492 characters are taken from 108.
    const size_t begin = text.find("\"!!GLES\n");
    // If the opening marker was not found, begin + 8 wraps round to 7; the search is then
    // harmless, as the test below rejects the result.
    const size_t end = text.find("\"\n", begin + 8);
    if (begin == std::string::npos || end == std::string::npos)
        return false;
    const std::string program = text.substr(begin + 8, end - begin - 8);
    // One text holds both stages, and the macro defined ahead of it selects which is compiled.
    // Only the fragment stage gets a precision line, because GLSL ES gives floats no default
    // precision there.
    outVertex = "#define VERTEX\n" + program;
    outFragment = "#define FRAGMENT\nprecision mediump float;\n" + program;
    return true;
}

// Builds a program from the two stage texts with fixed attribute slots: 0 position, 1 colour, 2
// texture coordinates. Both programs use the same slots, so the caller sets its vertex pointers
// once for the two.
GLuint Link(const std::string& vertexText, const std::string& fragmentText)
{
    auto compile = [](GLenum type, const std::string& source) {
        const GLuint shader = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexText);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentText);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Slots chosen here take effect at the next link, so these calls must precede glLinkProgram.
    glBindAttribLocation(program, 0, "_glesVertex");
    glBindAttribLocation(program, 1, "_glesColor");
    glBindAttribLocation(program, 2, "_glesMultiTexCoord0");
    glLinkProgram(program);
    // Attached shaders are only marked for deletion; GL frees them when the program goes.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

// Must stay 24 bytes with position at 0, colour at 12 and texture coordinates at 16. The attribute
// pointers below use these offsets for both this grid and the font mesh's vertices.
struct GLVertex
{
    float x, y, z;
    uint8_t colour[4];
    float u, v;
};

// Draws the same picture with bare GL calls. One engine repaint first fills the font texture, then
// vertices, programs and state are prepared outside the timed loop, which only uploads, binds and
// draws.
void Buttons200_gl(benchmark::State& state)
{
    ButtonBench& bench = Bench();
    if (!Ready(state, bench))
        return;
    std::string clipVertex, clipFragment, textVertex, textFragment;
    if (!ProgramText("Internal-GUITextureClip.shader", clipVertex, clipFragment) ||
        !ProgramText("Internal-GUITextureClipText.shader", textVertex, textFragment))
    {
        state.SkipWithError("cannot read the clip shaders");
        return;
    }
    RepaintButtons(bench);  // the glyphs are in the font texture
    // Prebuilt: every button's nine-slice grid and its text's glyph quads.
    std::vector<GLVertex> quads;
    // Nine quads of six indices make 54. They address a 16-vertex grid from 0, so one list serves
    // every button.
    std::vector<uint16_t> quadIndices(kNineSliceIndices, kNineSliceIndices + 54);
    std::vector<std::vector<uint8_t>> glyphs;
    std::vector<uint16_t> glyphIndices;
    // All buttons share one text, style and size, so the first button's text mesh serves for all
    // 200; only its offset changes.
    TextMeshGenerator* generator = bench.style.GetGenerator(bench.rects[0], bench.content);
    const Mesh& mesh = *generator->GetMesh();
    const uint8_t* data = mesh.GetVertexData().GetDataPtr();
    glyphIndices.assign(mesh.GetSubMeshIndexPointer(0), mesh.GetSubMeshIndexPointer(0) + mesh.GetTotalIndexCount());
    for (const Rectf& r : bench.rects)
    {
        // Cuts the rectangle 4 pixels in from each edge. Button 0 gives xs 0, 4, 20, 24 and ys 12,
        // 8, 4, 0. The ys run from bottom to top because y grows downwards on screen while the
        // texture's v starts at the bottom.
        const float xs[4] = {r.x, r.x + 4, r.x + r.width - 4, r.x + r.width};
        const float ys[4] = {r.y + r.height, r.y + r.height - 4, r.y + 4, r.y};
        const float uv[4] = {0, 0.25f, 0.75f, 1};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                quads.push_back({xs[col], ys[row], 0, {255, 255, 255, 255}, uv[col], uv[row]});
        const Vector2f offset = generator->GetTextOffset(r);
        // A private copy of the mesh's vertices, 24 bytes each, moved to this button's place.
        std::vector<uint8_t> placed(data, data + mesh.GetVertexCount() * 24);
        for (size_t v = 0; v < mesh.GetVertexCount(); ++v)
        {
            float p[2];
            // The buffer is raw bytes, so x and y go through a float pair by memcpy. The remaining
            // 16 bytes of the vertex stay as they were.
            std::memcpy(p, &placed[v * 24], 8);
            p[0] += offset.x;
            p[1] += offset.y;
            std::memcpy(&placed[v * 24], p, 8);
        }
        glyphs.push_back(std::move(placed));
    }

    const GLuint clip = Link(clipVertex, clipFragment);
    const GLuint text = Link(textVertex, textFragment);
    const float sx = 2.0f / kTarget;
    // Column-major map from pixels with y down to clip space. The scale is 2 / 256 = 0.0078125, so
    // pixel (64, 64) lands at (-0.5, 0.5) and (0, 0) at the top left corner, (-1, 1).
    const float mvp[16] = {sx, 0, 0, 0, 0, -sx, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The clip rectangle is the whole target, which contains every button.
    const Matrix4x4f clipMatrix = GUIClipTextureMatrix(Rectf(0, 0, kTarget, kTarget));
    // Engine texture ids are translated to GL names, so this case samples the very textures the
    // engine uses.
    const GLuint clipTexture = GLuint(GetTextureIdMap().Find(GetGUIClipTexture()->GetTextureID()));
    const GLuint backgroundTexture = GLuint(GetTextureIdMap().Find(bench.background->GetTextureID()));
    const GLuint fontTexture = GLuint(GetTextureIdMap().Find(generator->GetFont()->GetTexture()->GetTextureID()));
    // Uniform values belong to the program object and survive glUseProgram, so setting them once
    // here is enough for the loop's switching.
    for (GLuint program : {clip, text})
    {
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "glstate_matrix_mvp"), 1, GL_FALSE, mvp);
        glUniformMatrix4fv(glGetUniformLocation(program, "glstate_matrix_modelview0"), 1, GL_FALSE, identity);
        glUniformMatrix4fv(glGetUniformLocation(program, "_GUIClipTextureMatrix"), 1, GL_FALSE, clipMatrix.GetPtr());
        glUniform4f(glGetUniformLocation(program, "_MainTex_ST"), 1, 1, 0, 0);
        glUniform1i(glGetUniformLocation(program, "_MainTex"), 0);
        glUniform1i(glGetUniformLocation(program, "_GUIClipTexture"), 1);
    }
    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Storage is reserved once. glBufferSubData cannot enlarge a buffer, so each upload in the
    // loop has to fit; a background takes 384 bytes of vertices and 108 of indices.
    glBufferData(GL_ARRAY_BUFFER, 64 * 1024, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 16 * 1024, nullptr, GL_DYNAMIC_DRAW);
    // The clip texture stays on unit 1. Unit 0 is left active, so the loop's glBindTexture calls
    // replace only the main texture.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, clipTexture);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    for (GLuint a = 0; a < 3; ++a)
        glEnableVertexAttribArray(a);
    // Each pointer call records the buffer bound to GL_ARRAY_BUFFER, so the vertex buffer must
    // still be bound here.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
    // Normalized, so a colour byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<const void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    for (auto _ : state)
    {
        for (int i = 0; i < kButtons; ++i)
        {
            glUseProgram(clip);
            glBindTexture(GL_TEXTURE_2D, backgroundTexture);
            // Button i owns 16 vertices in a row; button 3 starts at 48.
            glBufferSubData(GL_ARRAY_BUFFER, 0, 16 * sizeof(GLVertex), &quads[size_t(i) * 16]);
            // The text's indices overwrite this same range further down, so the background's must
            // be uploaded again for each button.
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 54 * 2, quadIndices.data());
            glDrawElements(GL_TRIANGLES, 54, GL_UNSIGNED_SHORT, nullptr);
            glUseProgram(text);
            glBindTexture(GL_TEXTURE_2D, fontTexture);
            // Replaces the background's vertices at offset 0. GL keeps commands in order, so the
            // draw already issued still uses the earlier data.
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(glyphs[size_t(i)].size()), glyphs[size_t(i)].data());
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(glyphIndices.size() * 2), glyphIndices.data());
            glDrawElements(GL_TRIANGLES, GLsizei(glyphIndices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kButtons);
    // The engine's device uses this same context, so the attribute arrays, buffers and program are
    // released before it draws again.
    for (GLuint a = 0; a < 3; ++a)
        glDisableVertexAttribArray(a);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    glUseProgram(0);
    glDeleteProgram(clip);
    glDeleteProgram(text);
    // The device's cached state no longer matches GL's.
    GetGfxDevice()->InvalidateState();
}
BENCHMARK(Buttons200_gl)->Name("GUI.Buttons200/gl")->Unit(benchmark::kMicrosecond);
}  // namespace
