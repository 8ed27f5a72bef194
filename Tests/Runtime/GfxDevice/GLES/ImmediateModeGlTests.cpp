/*
 * Checks what immediate-mode drawing sends to GL: how vertices collected between begin and end
 * become buffer uploads and draw calls. A test starts a recording, drives the device, and then
 * examines the recorded calls, either as text or by following the upload pointers back to the
 * vertices. Those pointers lead into staging memory that the device uses again, so the vertices
 * have to be read before later drawing overwrites them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using GLCallFormat::Call;
using GLESTest::Calls;

// Position and normal take 12 bytes each, the colour 4, and eight texture units of three floats
// 96: 12 + 12 + 4 + 96 = 124.
constexpr size_t kVertexBytes = 124;

/// One collected vertex as it reached GL.
struct UploadedVertex
{
    float position[3];
    float normal[3];
    // At byte 24, the offset that the attribute pointer test expects for the colour.
    uint8_t color[4];
    float texCoords[8][3];
};
// Uploads reads raw staging bytes through this type, so padding or a changed field would shift
// each vertex after the first.
static_assert(sizeof(UploadedVertex) == kVertexBytes);

class ImmediateModeGl : public GLESTest::DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so its failure has
        // to be looked for before a device is made.
        if (HasFatalFailure())
            return;
        MakeDevice();
        // Its rings are made (and their first uploads recorded) up front.
        Device().GetDynamicVBO();
    }

    // Gives the calls of one GL function in the order they were made, as text that can be compared
    // with Call. A recording must be running.
    std::vector<std::string> CallsOf(const char* name)
    {
        std::vector<std::string> texts;
        for (const GLRecordedCall& call : m_Recorder->Calls())
            if (std::strcmp(call.name, name) == 0)
                texts.push_back(call.text);
        return texts;
    }

    /// The vertices of every array-buffer upload recorded, in order; they are
    /// read from the uploads' staging memory, which the ring keeps.
    std::vector<std::vector<UploadedVertex>> Uploads()
    {
        std::vector<std::vector<UploadedVertex>> uploads;
        for (const GLRecordedCall& call : m_Recorder->Calls())
        {
            const bool sub = std::strcmp(call.name, "glBufferSubData") == 0;
            const bool whole = std::strcmp(call.name, "glBufferData") == 0;
            if ((!sub && !whole) || call.arguments[0] != GL_ARRAY_BUFFER)
                continue;
            // The two functions order their arguments differently: glBufferSubData has an offset
            // before the size, so size and data each sit one place later.
            const uint64_t bytes = sub ? call.arguments[2] : call.arguments[1];
            const UploadedVertex* data = nullptr;
            std::memcpy(&data, &call.arguments[sub ? 3 : 2], sizeof(data));
            // An upload without data only reserves storage and holds no vertices.
            if (data == nullptr)
                continue;
            // Copies the vertices, so a result already returned survives the next use of the
            // staging memory.
            uploads.emplace_back(data, data + bytes / kVertexBytes);
        }
        return uploads;
    }

    // Walks the corners (0,0), (1,0), (0,1), (1,1) and begins again: vertex 5 is at (1,0).
    void Emit(int count)
    {
        for (int vertex = 0; vertex < count; ++vertex)
            Device().ImmediateVertex(float(vertex % 2), float(vertex / 2 % 2), 0.0f);
    }
};

TEST_F(ImmediateModeGl, LongRunsAreSplitAtPrimitiveBoundaries)
{
    struct Case
    {
        const char* name;
        int type;
        int vertices;
        Calls draws;
        int triangles;
    };
    const auto arrays = [](GLenum mode, int count) { return Call("glDrawArrays", mode, 0, count); };
    // Quads are drawn as indexed triangles, six indices each, from the start of the bound index
    // buffer.
    const auto quads = [](int indexCount) {
        return Call("glDrawElements", GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr));
    };
    // For the strip, 2,044 vertices give 2,042 triangles; the second run holds the 6 vertices left
    // and 2 repeated ones, 8 in all, for 6 more. For lines the triangle figure counts lines: 1,022
    // + 1.
    const Case cases[] = {
        // The vertex that finds 2,046 collected draws them first.
        {"triangles", kPrimitiveTriangles, 2047, {arrays(GL_TRIANGLES, 2046), arrays(GL_TRIANGLES, 1)}, 682},
        {"quads", kPrimitiveQuads, 2048, {quads(511 * 6), quads(6)}, 1022 + 2},
        // The strip goes on from its last two vertices: no triangle is lost.
        {"strip", kPrimitiveTriangleStrip, 2050,
         {arrays(GL_TRIANGLE_STRIP, 2044), arrays(GL_TRIANGLE_STRIP, 8)}, 2048},
        {"lines", kPrimitiveLines, 2046, {arrays(GL_LINES, 2044), arrays(GL_LINES, 2)}, 1023},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Device().ResetFrameStats();
        Record();
        Device().ImmediateBegin(c.type);
        Emit(c.vertices);
        Device().ImmediateEnd();
        std::vector<std::string> draws = CallsOf("glDrawArrays");
        // A case draws with one of the two functions only, so putting one list after the other
        // keeps the order.
        for (const std::string& draw : CallsOf("glDrawElements"))
            draws.push_back(draw);
        EXPECT_EQ(draws, c.draws);
        EXPECT_EQ(Device().GetFrameStats().triangles, c.triangles);
        EXPECT_EQ(Device().GetFrameStats().drawCalls, 2);
        if (c.type == kPrimitiveTriangleStrip)
        {
            // The second run starts with the first run's last two vertices.
            const auto uploads = Uploads();
            ASSERT_EQ(uploads.size(), 2u);
            // The first run holds vertices 0 to 2043, so its last two begin at 2042.
            EXPECT_EQ(std::memcmp(&uploads[1][0], &uploads[0][2042], 2 * kVertexBytes), 0);
        }
        m_Recorder.reset();
    }
}

TEST_F(ImmediateModeGl, NoVertexNoGLCall)
{
    Record();
    Device().ImmediateBegin(kPrimitiveQuads);
    Device().ImmediateEnd();
    EXPECT_TRUE(m_Recorder->Calls().empty());
}

TEST_F(ImmediateModeGl, CurrentValuesArePackedIntoEachVertex)
{
    m_Log.Clear();
    Record();
    Device().ImmediateBegin(kPrimitiveTriangles);
    // Out-of-range channels are clamped and the rest cut, not rounded: 1.5 gives 255, -0.2 gives
    // 0, and 0.5 gives 127 from 127.5.
    Device().ImmediateColor(1.5f, -0.2f, 0.5f, 1.0f);
    Device().ImmediateNormal(0.0f, 1.0f, 0.0f);
    Device().ImmediateTexCoordAll(0.25f, 0.5f, 0.75f);
    // Units run from 0 to 7, so 8 is the first invalid one. It must be logged and leave the stored
    // coordinates alone.
    Device().ImmediateTexCoord(8, 9.0f, 9.0f, 9.0f);
    Device().ImmediateVertex(1.0f, 2.0f, 3.0f);
    Device().ImmediateEnd();
    EXPECT_EQ(m_Log.Count(kGfxInvalidTexCoordUnit), 1);

    const auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].size(), 1u);
    const UploadedVertex& vertex = uploads[0][0];
    EXPECT_EQ(std::vector<int>(vertex.color, vertex.color + 4), (std::vector<int>{255, 0, 127, 255}));
    EXPECT_EQ(vertex.position[2], 3.0f);
    EXPECT_EQ(vertex.normal[1], 1.0f);
    EXPECT_EQ(vertex.texCoords[0][1], 0.5f);
    for (const auto& coords : vertex.texCoords)
        EXPECT_NE(coords[0], 9.0f);
    // Stride 124: position, normal, colour, then three floats per unit.
    const Calls pointers = CallsOf("glVertexAttribPointer");
    ASSERT_GE(pointers.size(), 4u);
    EXPECT_EQ(pointers[2], Call("glVertexAttribPointer", 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 124,
                                reinterpret_cast<void*>(24)));
}

TEST_F(ImmediateModeGl, ShapesAreACubeAndADodecahedronAroundTheSphere)
{
    // Read each shape's upload before the next reuses the staging memory.
    Record();
    Device().ImmediateShape(1.0f, 2.0f, 3.0f, 2.0f, kImmediateShapeIcosahedron);
    std::vector<std::vector<UploadedVertex>> uploads = Uploads();
    m_Recorder->Clear();
    Device().ImmediateShape(1.0f, 2.0f, 3.0f, 2.0f, kImmediateShapeCube);
    uploads.push_back(Uploads().at(0));
    ASSERT_EQ(uploads.size(), 2u);

    // 36 triangles: twelve five-sided faces, each a fan of three.
    ASSERT_EQ(uploads[0].size(), 108u);
    float farthest = 0.0f;
    float nearestFaceCentre = 100.0f;
    for (size_t triangle = 0; triangle < 36; ++triangle)
    {
        float centre[3] = {0.0f, 0.0f, 0.0f};
        for (size_t corner = 0; corner < 3; ++corner)
        {
            const float* p = uploads[0][triangle * 3 + corner].position;
            const float d[3] = {p[0] - 1.0f, p[1] - 2.0f, p[2] - 3.0f};
            farthest = std::max(farthest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
        // Every fan of a face shares its first vertex; the face's centre is
        // the mean of its five corners, at the inradius.
        if (triangle % 3 == 0)
        {
            // The fan runs (a,b,c), (a,c,d), (a,d,e), so the five different corners are vertices
            // 0, 1, 2, 5 and 8 of the nine.
            const float* corners[5] = {uploads[0][triangle * 3].position, uploads[0][triangle * 3 + 1].position,
                                       uploads[0][triangle * 3 + 2].position, uploads[0][triangle * 3 + 5].position,
                                       uploads[0][triangle * 3 + 8].position};
            for (const float* p : corners)
                for (int axis = 0; axis < 3; ++axis)
                    centre[axis] += p[axis] / 5.0f;
            const float d[3] = {centre[0] - 1.0f, centre[1] - 2.0f, centre[2] - 3.0f};
            nearestFaceCentre = std::min(nearestFaceCentre, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
    }
    // In a regular dodecahedron the corners lie 1.258408 times as far out as the face centres,
    // here about 2.517 for a radius of 2.
    EXPECT_NEAR(farthest, 2.0f * 1.258408f, 2.0f * 1.258408f * 5e-4f);
    EXPECT_NEAR(nearestFaceCentre, 2.0f, 2.0f * 5e-3f);  // the faces touch the sphere

    ASSERT_EQ(uploads[1].size(), 24u);
    for (const UploadedVertex& vertex : uploads[1])
    {
        EXPECT_EQ(std::fabs(vertex.position[0] - 1.0f), 2.0f);
        EXPECT_EQ(std::fabs(vertex.position[1] - 2.0f), 2.0f);
        EXPECT_EQ(std::fabs(vertex.position[2] - 3.0f), 2.0f);
    }
    EXPECT_EQ(CallsOf("glDrawElements").size(), 1u);  // the cube is drawn as quads

    m_Log.Clear();
    m_Recorder->Clear();
    Device().ImmediateShape(0.0f, 0.0f, 0.0f, 1.0f, 2);
    EXPECT_EQ(m_Log.Count(kGfxUnknownImmediateShape), 1);
    EXPECT_TRUE(m_Recorder->Calls().empty());
}

TEST_F(ImmediateModeGl, TheQuadIndexBufferIsMadeAgainAfterInvalidateState)
{
    const auto quadUploads = [this] {
        int uploads = 0;
        // 12,288 bytes are 6,144 indices of 16 bits, six for each of 1,024 quads. The size keeps
        // other index buffer uploads out of the count.
        for (const GLRecordedCall& call : m_Recorder->Calls())
            if (std::strcmp(call.name, "glBufferData") == 0 && call.arguments[0] == GL_ELEMENT_ARRAY_BUFFER &&
                call.arguments[1] == 12288)
                ++uploads;
        return uploads;
    };
    const auto drawQuad = [this] {
        Device().ImmediateBegin(kPrimitiveQuads);
        Emit(4);
        Device().ImmediateEnd();
    };
    Record();
    drawQuad();
    EXPECT_EQ(quadUploads(), 1);
    m_Recorder->Clear();
    drawQuad();
    // The buffer is made at the first quad and then kept, so a second quad uploads no indices.
    EXPECT_EQ(quadUploads(), 0);
    Device().InvalidateState();
    EXPECT_EQ(m_Recorder->Count("glDeleteBuffers"), 1);
    m_Recorder->Clear();
    drawQuad();
    EXPECT_EQ(quadUploads(), 1);
}

}  // namespace
