// The cloth renderer on the GL ES device, drawn into a 32 x 32 target read
// back from Mesa: a cloth whose mesh has no colours comes out white, one
// with colours in them, and a falling cloth leaves the view as its refilled
// vertex buffer follows the steps.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Physics/ClothRenderer.h"
#include "Runtime/Physics/InteractiveCloth.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Physics/ClothTestSupport.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr int kSize = 32;

// Puts a real GL ES device under the physics harness. The context and target must exist before the
// device is made, and must outlive it, the renderers' buffers and the program, so TearDown undoes
// SetUp in reverse.
class ClothRendererGl : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        // Clears any context or framebuffer name left over from earlier, so that this one starts
        // from a known state.
        HostGLContext::ClearCurrent();
        ClearDefaultFramebufferName();
        std::string error;
        m_Context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        ASSERT_TRUE(m_Context->MakeCurrent(&error)) << error;
        glGenFramebuffers(1, &m_Target);
        glGenRenderbuffers(1, &m_TargetColor);
        glBindRenderbuffer(GL_RENDERBUFFER, m_TargetColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_TargetColor);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // Registers the offscreen target as the default framebuffer, so the device draws into the
        // 32 x 32 renderbuffer that DrawFrame reads back.
        SetDefaultFramebufferName(m_Target);

        AddClothRendererBindings();
        PhysicsWorldTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked again here before going on.
        if (HasFatalFailure())
            return;
        // The GL ES device in place of the harness's Null one; the harness
        // destroys whichever device is current when it goes.
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        // Set after the caps are queried, so the query cannot overwrite it, and before the device
        // is constructed from them.
        caps.hasFixedFunction = true;
        auto device = std::make_unique<GfxDeviceGLES20>(caps);
        // The raw pointer is taken before the move, since `device` is null once SetGfxDevice has
        // been given it.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        m_Device->SetViewport(0, 0, kSize, kSize);

        ASSERT_TRUE(m_Program.Create()) << m_Log.ConsoleText();
    }
    void TearDown() override
    {
        // Renderers and program go while the device and context still exist, because the harness's
        // TearDown drops the device.
        for (ClothRenderer* renderer : m_Renderers)
            DestroyObjectHighLevel(renderer);
        m_Renderers.clear();
        m_Program.Destroy();
        PhysicsWorldTest::TearDown();
        // TearDown also runs after a failed SetUp. Without a current context there is nothing to
        // query or delete, and GL calls would be invalid.
        if (m_Context != nullptr && m_Context->IsCurrent())
        {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &m_Target);
            glDeleteRenderbuffers(1, &m_TargetColor);
        }
        // The name is cleared along with the framebuffer it stood for, and the context stops being
        // current before it is destroyed.
        ClearDefaultFramebufferName();
        HostGLContext::ClearCurrent();
        m_Context.reset();
    }

    /// A 5 x 5 grid facing the viewer, from -0.5 to 0.5 in x and y, with
    /// normals; coloured when `colour` is given.
    Mesh* FacingGrid(const ColorRGBA32* colour)
    {
        // Five points 0.25 apart: column 0 is at -0.5 and column 4 at 0.5, giving 25 vertices.
        constexpr int n = 5;
        std::vector<Vector3f> positions;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                positions.emplace_back(-0.5f + 0.25f * float(c), -0.5f + 0.25f * float(r), 0.0f);
        std::vector<int32_t> indices;
        for (int r = 0; r + 1 < n; ++r)
            for (int c = 0; c + 1 < n; ++c)
            {
                // Row 1, column 2 gives a = 7 and the triangles 7, 8, 12 and 8, 13, 12, both wound
                // the same way. The 16 cells make 96 indices.
                const int a = r * n + c;
                indices.insert(indices.end(), {a, a + 1, a + n, a + 1, a + n + 1, a + n});
            }
        Mesh* mesh = MakeMesh(positions, {indices});
        std::vector<Vector3f> normals(positions.size(), Vector3f(0, 0, -1));
        MeshScripting::SetNormals(*mesh, normals.data(), normals.size());
        // A null colour leaves the mesh without a colour channel, which is a different case from a
        // mesh coloured white.
        if (colour)
        {
            std::vector<ColorRGBA32> colours(positions.size(), *colour);
            MeshScripting::SetColors32(*mesh, colours.data(), colours.size());
        }
        return mesh;
    }
    /// A cloth of the mesh on a new object, with its renderer.
    InteractiveCloth* AddClothWithRenderer(Mesh* mesh, bool gravity)
    {
        // The mesh and gravity are set before the cloth is attached and finished. The renderer
        // follows because it needs the cloth on its object; callers find it at m_Renderers.back().
        Vorna::GameObject* object = MakeObject("cloth");
        auto* cloth = static_cast<InteractiveCloth*>(
            CreateObjectFromCode(InteractiveCloth::kClassId, 0, kMemBaseObject, 0));
        cloth->Reset();
        cloth->SetMesh(PPtr<Mesh>(mesh));
        cloth->SetUseGravity(gravity);
        object->AttachComponent(*cloth);
        cloth->FinishLoad(kFinishLoadCreatedFromCode);
        auto* renderer =
            static_cast<ClothRenderer*>(CreateObjectFromCode(ClothRenderer::kClassId, 0, kMemBaseObject, 0));
        renderer->Reset();
        object->AttachComponent(*renderer);
        renderer->FinishLoad(kFinishLoadCreatedFromCode);
        m_Renderers.push_back(renderer);
        return cloth;
    }
    void Step(InteractiveCloth& cloth)
    {
        Manager().FixedUpdate();
        cloth.FixedUpdate();
    }
    // Draws one frame and returns it as RGBA bytes, bottom row first. With identity view and
    // projection, world x and y are device coordinates, so cloth positions can be compared with At
    // directly.
    std::vector<uint8_t> DrawFrame(ClothRenderer& renderer)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetViewMatrix(identity);
        m_Device->SetProjectionMatrix(identity);
        m_Program.Apply(*m_Device);
        // Opaque black, so a pixel the cloth does not cover reads 0 in red, green and blue.
        m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        renderer.UpdateTransformInfo();
        SetWorldMatrixOnDevice(renderer.GetWorldMatrix(), renderer.GetTransformType());
        renderer.Render(0, m_Program.Channels());
        std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
        // glReadPixels reads the bound framebuffer, so the target is bound again whatever the
        // drawing left bound. Rows of 32 x 4 = 128 bytes need no padding under the default pack
        // alignment of 4.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    /// The colour at normalised device coordinates (x, y).
    static ColorRGBA32 At(const std::vector<uint8_t>& pixels, float x, float y)
    {
        // x = -0.3 gives 0.7 x 0.5 x 32 = 11.2, so column 11. Coordinates must lie in [-1, 1): 1
        // would give 32, past the last column.
        const int px = int((x + 1.0f) * 0.5f * kSize);
        const int py = int((y + 1.0f) * 0.5f * kSize);
        // Both GL's rows and y run upwards, so no flip is needed. The centre pixel (16, 16) starts
        // at byte (16 x 32 + 16) x 4 = 2112.
        const uint8_t* p = &pixels[size_t((py * kSize + px) * 4)];
        return ColorRGBA32(p[0], p[1], p[2], p[3]);
    }
    static std::string Describe(ColorRGBA32 c)
    {
        return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
    }

    LogCapture m_Log;
    std::unique_ptr<HostGLContext> m_Context;
    GLuint m_Target = 0;
    GLuint m_TargetColor = 0;
    // Not owned: SetGfxDevice took the device over, and the harness destroys it.
    GfxDeviceGLES20* m_Device = nullptr;
    GLESTest::VertexColorProgram m_Program;
    // Renderers still to be destroyed by TearDown. A test that destroys one itself must also
    // remove it from here.
    std::vector<ClothRenderer*> m_Renderers;
};
}  // namespace

TEST_F(ClothRendererGl, AMeshWithoutColoursDrawsWhiteAndOneWithColoursDrawsThem)
{
    const ColorRGBA32 red(255, 0, 0, 255);
    struct Case
    {
        const char* name;
        const ColorRGBA32* colour;
        ColorRGBA32 expected;
    } cases[] = {
        {"no colours", nullptr, ColorRGBA32(255, 255, 255, 255)},
        {"red colours", &red, red},
    };
    for (const Case& c : cases)
    {
        // Gravity is off, so the step leaves the cloth within -0.5 to 0.5 and the fixed sample
        // points stay valid.
        InteractiveCloth* cloth = AddClothWithRenderer(FacingGrid(c.colour), false);
        Step(*cloth);
        const std::vector<uint8_t> pixels = DrawFrame(*m_Renderers.back());
        for (float x : {-0.3f, 0.0f, 0.3f})
            for (float y : {-0.3f, 0.0f, 0.3f})
            {
                const ColorRGBA32 inside = At(pixels, x, y);
                EXPECT_TRUE(inside.r == c.expected.r && inside.g == c.expected.g && inside.b == c.expected.b)
                    << c.name << " at " << x << ", " << y << ": " << Describe(inside);
            }
        // Points (-0.8, -0.8) and (0.8, 0.8) lie outside the grid and must keep the clear colour,
        // which rules out a draw that floods the view.
        for (float corner : {-0.8f, 0.8f})
        {
            const ColorRGBA32 outside = At(pixels, corner, corner);
            EXPECT_TRUE(outside.r == 0 && outside.g == 0 && outside.b == 0) << c.name << ": " << Describe(outside);
        }
        // This case's renderer is destroyed before the next case, and popped so that TearDown does
        // not destroy it twice.
        DestroyObjectHighLevel(m_Renderers.back());
        m_Renderers.pop_back();
    }
}

TEST_F(ClothRendererGl, AFallingClothIsDrawnWhereEachStepLeftIt)
{
    InteractiveCloth* cloth = AddClothWithRenderer(FacingGrid(nullptr), true);
    ClothRenderer& renderer = *m_Renderers.back();
    // Every frame, points along x = 0 clearly inside the simulated cloth's
    // height are lit and points clearly outside it are not, until the cloth
    // has fallen out of the view.
    constexpr float kMargin = 0.08f;  // a pixel and a little more
    int litFrames = 0, frames = 0;
    for (; frames < 200; ++frames)
    {
        Step(*cloth);
        const std::vector<uint8_t> pixels = DrawFrame(renderer);
        // Starting bounds beyond any real height, so the first vertex replaces both.
        float low = 1e9f, high = -1e9f;
        for (const Vector3f& p : cloth->GetCurrentPositions())
        {
            low = std::min(low, p.y);
            high = std::max(high, p.y);
        }
        // Once the top edge is below -1.08 nothing is left to see. The frame has already been
        // stepped and drawn by then.
        if (high < -1.0f - kMargin)
            break;
        // The grid starts between -0.5 and 0.5, so -0.7 begins unlit and is lit as the cloth
        // passes, while the higher points go dark in turn.
        for (float y : {0.4f, 0.0f, -0.4f, -0.7f})
        {
            const int red = At(pixels, 0.0f, y).r;
            // Heights within the margin of either edge are not judged, since rasterising may put
            // that pixel on either side.
            if (y > low + kMargin && y < high - kMargin)
            {
                EXPECT_EQ(red, 255) << "frame " << frames << " y " << y << " cloth " << low << " to " << high;
                ++litFrames;
            }
            else if (y < low - kMargin || y > high + kMargin)
            {
                EXPECT_EQ(red, 0) << "frame " << frames << " y " << y << " cloth " << low << " to " << high;
            }
        }
    }
    EXPECT_LT(frames, 200) << "the cloth falls out of the view";
    // These lower bounds keep the test from passing with hardly a frame compared or hardly a lit
    // point seen.
    EXPECT_GT(frames, 10);
    EXPECT_GT(litFrames, 20);
    // The count relies on leaving through the break: with `frames` at 28, 29 steps have been
    // drawn, each with one fill.
    EXPECT_EQ(renderer.GetFillCount(), uint32_t(frames + 1)) << "a refill for every step";
}
