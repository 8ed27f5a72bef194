// Pixels drawn by a GLSL program through SetShadersThreadable and DrawVBO (or
// immediate mode), on
// a 16 x 16 target with every edge on a pixel boundary, so every pixel is
// exact.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/DynamicGLES2VBO.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
constexpr int kSize = 16;

struct ColoredVertex
{
    float position[3];
    uint8_t color[4];
};

class VBODrawGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_Target.Create(kSize));

        SetGfxDevice(CreateGfxDeviceGLES20());
        m_Device = static_cast<GfxDeviceGLES20*>(GetGfxDevice());
        ASSERT_NE(m_Device, nullptr);
        m_Device->SetViewport(0, 0, kSize, kSize);

        ASSERT_TRUE(m_Program.Create()) << m_Log.ConsoleText();

        // A red quad over the left half and a green one over the right.
        const uint8_t red[4] = {255, 0, 0, 255};
        const uint8_t green[4] = {0, 255, 0, 255};
        const float xs[2][2] = {{-1.0f, 0.0f}, {0.0f, 1.0f}};
        for (int quad = 0; quad < 2; ++quad)
        {
            const float x0 = xs[quad][0], x1 = xs[quad][1];
            const float corners[4][2] = {{x0, -1.0f}, {x1, -1.0f}, {x1, 1.0f}, {x0, 1.0f}};
            for (const auto& corner : corners)
            {
                ColoredVertex vertex = {{corner[0], corner[1], 0.0f}, {}};
                std::memcpy(vertex.color, quad == 0 ? red : green, 4);
                m_Vertices.push_back(vertex);
            }
        }
        VertexBufferData data;
        data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        data.channels[kShaderChannelColor] = {0, 12, kChannelFormatColor, 1};
        data.streams[0] = {(1u << kShaderChannelVertex) | (1u << kShaderChannelColor), 0, 0,
                           uint8_t(sizeof(ColoredVertex)), 0};
        data.buffer = reinterpret_cast<const uint8_t*>(m_Vertices.data());
        data.bufferSize = m_Vertices.size() * sizeof(ColoredVertex);
        data.vertexCount = uint32_t(m_Vertices.size());
        m_VBO = m_Device->CreateVBO();
        m_VBO->UpdateVertexData(data);
        m_VBO->UpdateIndexData({m_QuadIndices, 8});
    }
    void TearDown() override
    {
        if (m_Device != nullptr && m_VBO != nullptr)
            m_Device->DeleteVBO(m_VBO);
        m_Program.Destroy();
        if (m_Context != nullptr && m_Context->IsCurrent())
            m_Target.Destroy();
        ContextFixture::TearDown();
    }

    void SetProgramAndClear()
    {
        m_Program.Apply(*m_Device);
        m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    }
    void Draw()
    {
        SetProgramAndClear();
        m_VBO->DrawVBO(*m_Program.info.channelBindings, 0, 8, kPrimitiveQuads, 0, 8);
    }

    /// The target's rows from the top: '.' black, 'R' red, 'G' green, '?'
    /// anything else.
    std::vector<std::string> Image()
    {
        const std::vector<uint8_t> pixels = m_Target.ReadPixels();
        std::vector<std::string> rows;
        for (int y = kSize - 1; y >= 0; --y)
        {
            std::string row;
            for (int x = 0; x < kSize; ++x)
            {
                const uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
                const auto is = [p](int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b && p[3] == 255; };
                row += is(0, 0, 0) ? '.' : is(255, 0, 0) ? 'R' : is(0, 255, 0) ? 'G' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    GLESTest::ColorTarget m_Target;
    GfxDeviceGLES20* m_Device = nullptr;
    GLESTest::VertexColorProgram m_Program;
    std::vector<ColoredVertex> m_Vertices;
    const uint16_t m_QuadIndices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    VBO* m_VBO = nullptr;
};

TEST_F(VBODrawGl, RedAndGreenQuadsFillTheirHalves)
{
    Draw();
    const std::vector<std::string> expected(kSize, "RRRRRRRRGGGGGGGG");
    EXPECT_EQ(Image(), expected);
}

TEST_F(VBODrawGl, TheQuadsTurnWithTheWorldAndMoveWithTheView)
{
    // A quarter turn about z takes the red left half to the bottom; the view
    // then moves everything a quarter of the target to the right.
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0.5f, 0.0f, 0.0f));
    Matrix4x4f world;
    world.SetIdentity();
    world.Get(0, 0) = 0.0f;  // (x, y) -> (-y, x), exactly
    world.Get(1, 0) = 1.0f;
    world.Get(0, 1) = -1.0f;
    world.Get(1, 1) = 0.0f;
    m_Device->SetViewMatrix(view);  // resets the world matrix: set it after
    m_Device->SetWorldMatrix(world);
    Draw();

    std::vector<std::string> expected;
    for (int row = 0; row < kSize; ++row)
        expected.push_back(row < kSize / 2 ? "....GGGGGGGGGGGG" : "....RRRRRRRRRRRR");
    EXPECT_EQ(Image(), expected);
}
TEST_F(VBODrawGl, AFullTargetImmediateQuadFillsTheTarget)
{
    SetProgramAndClear();
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateColor(0.0f, 1.0f, 0.0f, 1.0f);
    m_Device->ImmediateVertex(-1.0f, -1.0f, 0.0f);
    m_Device->ImmediateVertex(1.0f, -1.0f, 0.0f);
    m_Device->ImmediateVertex(1.0f, 1.0f, 0.0f);
    m_Device->ImmediateVertex(-1.0f, 1.0f, 0.0f);
    m_Device->ImmediateEnd();
    const std::vector<std::string> expected(kSize, std::string(kSize, 'G'));
    EXPECT_EQ(Image(), expected);
}
TEST_F(VBODrawGl, AChunkOfSixHundredIndicesDrawsItsLastTriangles)
{
    // 198 empty triangles, then the two of a full-target quad at indices 594
    // to 599: past the first 512, so a chunk that reserved one byte an index
    // would cut them off and leave the target black.
    SetProgramAndClear();
    DynamicGLES2VBO& dynamic = m_Device->GetDynamicGLES2VBO();
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    ASSERT_TRUE(dynamic.GetChunk(mask, 4, 600, kDynamicTriangles, &vertexMemory, &indexMemory));
    ASSERT_NE(indexMemory, nullptr);
    const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        ColoredVertex vertex = {{corners[i][0], corners[i][1], 0.0f}, {0, 255, 0, 255}};
        std::memcpy(static_cast<uint8_t*>(vertexMemory) + i * sizeof(ColoredVertex), &vertex, sizeof vertex);
    }
    std::vector<uint16_t> indices(600, 0);
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(&indices[594], quad, sizeof quad);
    std::memcpy(indexMemory, indices.data(), indices.size() * 2);
    dynamic.ReleaseChunk(4, 600);
    dynamic.DrawChunk(*m_Program.info.channelBindings);
    const std::vector<std::string> expected(kSize, std::string(kSize, 'G'));
    EXPECT_EQ(Image(), expected);
}
}  // namespace
