/*
 * Drives the device's dynamic vertex buffer and compares the GL calls it makes with expected ones.
 * A chunk goes through a fixed order: GetChunk lends memory, the test writes it, ReleaseChunk says
 * how much was used, and DrawChunk draws it with a set of channel bindings. Recording starts just
 * before the step under test, so that setup calls stay out of the counts. Other tests check which
 * ring a request is served from, drawing from client memory, and what survives a recreate of the
 * GPU resources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/DynamicGLES2VBO.h"
#include "Runtime/GfxDevice/GLES/GLES2VBO.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using GLCallFormat::Call;
using GLESTest::Calls;

// The value must lie between 0 and 31, the width of the mask.
constexpr uint32_t Bit(int value)
{
    return 1u << value;
}

// Three floats of position, four colour bytes and two floats of texture coordinate: 12 + 4 + 8 =
// 24 bytes, the stride the tests below count with.
constexpr uint32_t kPositionColorUV =
    Bit(kShaderChannelVertex) | Bit(kShaderChannelColor) | Bit(kShaderChannelTexCoord0);

// Gives each channel in the mask its default slot. Bits at or above kVertexChannelCount are never
// looked at.
ChannelBindings DefaultBindings(uint32_t channels)
{
    ChannelBindings bindings;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (channels & Bit(channel))
            bindings.Bind(channel, ChannelBindings::GetDefaultSlot(channel));
    return bindings;
}

// A null ring counts as holding nothing, so a ring that was not made shows up as a failed check.
bool Holds(const DynamicBufferRing* ring, uint32_t name)
{
    return ring != nullptr && std::find(ring->GetNames().begin(), ring->GetNames().end(), name) != ring->GetNames().end();
}

class DynamicGLES2VBOGl : public GLESTest::DeviceFixture
{
protected:
    DynamicGLES2VBO& Dynamic() { return Device().GetDynamicGLES2VBO(); }

    /// Gets, fills with zeros and releases a chunk.
    void Fill(uint32_t mask, uint32_t vertices, uint32_t indices, int type)
    {
        void* vertexMemory = nullptr;
        void* indexMemory = nullptr;
        // A failed ASSERT leaves only this helper, and the calling test goes on. It also requires
        // the helper to return void.
        ASSERT_TRUE(Dynamic().GetChunk(mask, vertices, indices, type, &vertexMemory, &indexMemory));
        // The stride belongs to the chunk just lent, so it can be read only after GetChunk.
        std::memset(vertexMemory, 0, size_t(vertices) * Dynamic().GetChunkStride());
        if (indexMemory != nullptr)
            std::memset(indexMemory, 0, size_t(indices) * 2);
        Dynamic().ReleaseChunk(vertices, indices);
    }

    // Keeps the order of the calls, so back() is the last one made, and comparing the whole list
    // also checks how many there were.
    std::vector<std::string> CallsOf(const char* name)
    {
        std::vector<std::string> texts;
        for (const GLRecordedCall& call : m_Recorder->Calls())
            if (std::strcmp(call.name, name) == 0)
                texts.push_back(call.text);
        return texts;
    }
};

TEST_F(DynamicGLES2VBOGl, TheDeviceHasOneDynamicBuffer)
{
    MakeDevice();
    EXPECT_EQ(Device().GetDynamicVBO(), Device().GetDynamicVBO());
    EXPECT_EQ(Device().GetDynamicVBO(), &Dynamic());
}

TEST_F(DynamicGLES2VBOGl, ChunksReserveWholeKilobytesOfTheirStride)
{
    MakeDevice();
    struct Case
    {
        uint32_t maxVertices;
        // Room is vertices times 24, plus 4, rounded up to 1,024. 42 vertices need 1,012 bytes and
        // fit one kilobyte, 43 need 1,036 and take two. Even 0 vertices ask for those 4 bytes and
        // so get a whole kilobyte.
        uint64_t reserved;
    };
    // 128 vertices fill 3 KiB exactly; the chunk keeps 4 bytes of room past
    // the last vertex for the pack kernels, so it takes a fourth.
    for (const Case& c : {Case{100, 3072}, Case{0, 1024}, Case{42, 1024}, Case{43, 2048}, Case{128, 4096}})
    {
        SCOPED_TRACE(c.maxVertices);
        void* vertices = nullptr;
        void* indices = nullptr;
        ASSERT_TRUE(Dynamic().GetChunk(kPositionColorUV, c.maxVertices, 0, kDynamicTriangleStrip, &vertices, &indices));
        EXPECT_EQ(Dynamic().GetChunkStride(), 24u);
        EXPECT_EQ(Dynamic().GetChunkVertexBytes(), c.reserved);
        EXPECT_EQ(indices, nullptr);  // a strip takes no indices
        // Gives the chunk back with nothing used, so that each GetChunk of the loop follows a
        // release.
        Dynamic().ReleaseChunk(0, 0);
    }
}

TEST_F(DynamicGLES2VBOGl, ChunksReserveWholeKilobytesOfTwoByteIndicesAndDrawThemAll)
{
    MakeDevice();
    struct Case
    {
        uint32_t maxIndices;
        // Indices get no extra room past the end, unlike vertices: 512 of them are exactly 1,024
        // bytes and stay in one kilobyte, while 513 take 1,026 bytes and need two.
        uint64_t reserved;
    };
    // 600 indices are 1,200 bytes: two kilobytes, and all 600 are drawn.
    for (const Case& c : {Case{600, 2048}, Case{512, 1024}, Case{513, 2048}, Case{1, 1024}, Case{3000, 6144}})
    {
        SCOPED_TRACE(c.maxIndices);
        Fill(kPositionColorUV, 4, c.maxIndices, kDynamicTriangles);
        void* vertices = nullptr;
        void* indices = nullptr;
        ASSERT_TRUE(Dynamic().GetChunk(kPositionColorUV, 4, c.maxIndices, kDynamicTriangles, &vertices, &indices));
        EXPECT_EQ(Dynamic().GetChunkIndexBytes(), c.reserved);
        ASSERT_NE(indices, nullptr);
        std::memset(vertices, 0, 4 * 24);
        std::memset(indices, 0, size_t(c.maxIndices) * 2);
        Dynamic().ReleaseChunk(4, c.maxIndices);
        Device().ResetFrameStats();
        Record();
        Dynamic().DrawChunk(DefaultBindings(kPositionColorUV));
        // With an index buffer bound, the last argument is an offset into it, so null means the
        // indices begin at its start.
        EXPECT_EQ(CallsOf("glDrawElements"), Calls{Call("glDrawElements", GL_TRIANGLES, int(c.maxIndices),
                                                        GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr))});
        // Whole triangles are counted: 512 indices make 170 and leave two over, and a single index
        // makes none.
        EXPECT_EQ(Device().GetFrameStats().triangles, int(c.maxIndices / 3));
    }
}

TEST_F(DynamicGLES2VBOGl, RequestsGoToTheSmallRingUpToHalfALargeBuffer)
{
    MakeDevice();
    DynamicGLES2VBO& dynamic = Dynamic();
    ASSERT_NE(dynamic.GetSmallVertexRing(), nullptr);
    ASSERT_NE(dynamic.GetLargeVertexRing(), nullptr);
    struct Case
    {
        uint32_t target;
        uint64_t bytes;
        DynamicBufferRing* ring;
    };
    // The first two sizes are one byte apart and pin the limit: 16,192 is the last size the small
    // vertex ring takes.
    const Case cases[] = {
        {GL_ARRAY_BUFFER, 16192, dynamic.GetSmallVertexRing()},
        {GL_ARRAY_BUFFER, 16193, dynamic.GetLargeVertexRing()},
        {GL_ARRAY_BUFFER, 100, dynamic.GetSmallVertexRing()},
        // 2 x 4,096 is not below half of 16,384.
        {GL_ELEMENT_ARRAY_BUFFER, 100, dynamic.GetLargeIndexRing()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        void* memory = dynamic.GetTransientBuffer(c.target, c.bytes, false);
        ASSERT_NE(memory, nullptr);
        std::memset(memory, 0, size_t(c.bytes));
        // The commit returns the GL name of the buffer that received the data, and that name tells
        // which ring served the request.
        const uint32_t name = dynamic.CommitTransientBuffer(0, false);
        EXPECT_TRUE(Holds(c.ring, name));
        EXPECT_EQ(c.ring->GetTarget(), c.target);
    }
    // Chunks choose the same way.
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(dynamic.GetChunk(kPositionColorUV, 10, 30, kDynamicTriangles, &vertices, &indices));
    EXPECT_EQ(dynamic.GetChunkVertexRing(), dynamic.GetSmallVertexRing());
    EXPECT_EQ(dynamic.GetChunkIndexRing(), dynamic.GetLargeIndexRing());
    dynamic.ReleaseChunk(0, 0);
}

TEST_F(DynamicGLES2VBOGl, EmptyChunksDrawNothing)
{
    MakeDevice();
    struct Case
    {
        const char* name;
        uint32_t vertices;
        uint32_t indices;
        int type;
        bool drawn;
    };
    const Case cases[] = {
        {"no vertices", 0, 6, kDynamicTriangles, false},
        {"indexed without indices", 4, 0, kDynamicTriangles, false},
        {"indexed lines without indices", 4, 0, kDynamicLines, false},
        {"a strip needs no indices", 4, 0, kDynamicTriangleStrip, true},
        {"a strip without vertices", 0, 0, kDynamicTriangleStrip, false},
        {"indexed", 4, 6, kDynamicTriangles, true},
    };
    const ChannelBindings bindings = DefaultBindings(kPositionColorUV);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The helper asks for at least one vertex and one index, so that a usable chunk precedes
        // the one with the counts of the case.
        Fill(kPositionColorUV, std::max(c.vertices, 1u), std::max(c.indices, 1u), c.type);
        // Release again with the counts of the case.
        void* vertices = nullptr;
        void* indices = nullptr;
        ASSERT_TRUE(Dynamic().GetChunk(kPositionColorUV, 4, 6, c.type, &vertices, &indices));
        std::memset(vertices, 0, 4 * 24);
        if (indices != nullptr)
            std::memset(indices, 0, 12);
        // DrawChunk must go by these counts. The chunk released just before had vertices, so a
        // draw that used its numbers would show up in the cases that expect none.
        Dynamic().ReleaseChunk(c.vertices, c.indices);
        Record();
        Dynamic().DrawChunk(bindings);
        EXPECT_EQ(m_Recorder->Count("glDrawElements") + m_Recorder->Count("glDrawArrays"), c.drawn ? 1 : 0);
        // A skipped draw must not bind buffers or set attributes either.
        if (!c.drawn)
            EXPECT_TRUE(m_Recorder->Calls().empty());
        // Ends the recording before the next case fills its chunks; Record starts another.
        m_Recorder.reset();
    }
}

// Eight vertices are two quads, which become 2 x 6 = 12 indices and four triangles. The chunk
// brings no indices of its own.
TEST_F(DynamicGLES2VBOGl, QuadChunksDrawTheSharedQuadIndices)
{
    MakeDevice();
    const uint32_t mask = Bit(kShaderChannelVertex) | Bit(kShaderChannelColor);
    Fill(mask, 8, 0, kDynamicQuads);
    Device().ResetFrameStats();
    GLCallRecorder& recorder = Record();
    Dynamic().DrawChunk(DefaultBindings(mask));

    EXPECT_EQ(CallsOf("glDrawElements"),
              Calls{Call("glDrawElements", GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr))});
    // The shared buffer was made for this draw: 16,380 quads of (a+1, a+2, a,
    // a+2, a+3, a).
    const uint16_t* uploaded = nullptr;
    // Finds the upload of the shared indices among the recorded calls. The third argument of
    // glBufferData is the source pointer, which the recorder holds as a plain value, so its bytes
    // are copied back into a pointer.
    for (const GLRecordedCall& call : recorder.Calls())
        if (std::strcmp(call.name, "glBufferData") == 0 && call.arguments[0] == GL_ELEMENT_ARRAY_BUFFER)
        {
            // 16,380 quads x 6 indices x 2 bytes.
            EXPECT_EQ(call.arguments[1], 196560u);
            std::memcpy(&uploaded, &call.arguments[2], sizeof(uploaded));
        }
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(uploaded, uploaded + 12),
              (std::vector<uint16_t>{1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4}));
    // The last quad starts at vertex 65,516 and ends at 65,519, which still fits a 16-bit index.
    EXPECT_EQ(uploaded[16379 * 6 + 5], 16379 * 4);
    const uint32_t quadBuffer = Dynamic().GetQuadIndexBuffer();
    EXPECT_NE(quadBuffer, 0u);
    // The draw reads its indices from whatever is bound last to this target, so the shared buffer
    // has to come after any other index buffer.
    EXPECT_EQ(CallsOf("glBindBuffer").back(), Call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, quadBuffer));

    const GfxDeviceStats& stats = Device().GetFrameStats();
    EXPECT_EQ(stats.drawCalls, 1);
    EXPECT_EQ(stats.triangles, 4);
    EXPECT_EQ(stats.vertices, 8);

    // The next quad chunk reuses it.
    m_Recorder->Clear();
    Fill(mask, 8, 0, kDynamicQuads);
    Dynamic().DrawChunk(DefaultBindings(mask));
    // Neither the shared indices nor the rings may generate a buffer name for the second quad
    // chunk.
    EXPECT_EQ(m_Recorder->Count("glGenBuffers"), 0);
}

TEST_F(DynamicGLES2VBOGl, CountsPastTheLentRoomAreCut)
{
    MakeDevice();
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(Dynamic().GetChunk(kPositionColorUV, 10, 0, kDynamicTriangleStrip, &vertices, &indices));
    // Zeroes the whole kilobyte and not just the 10 vertices asked for, because the draw below
    // reads 42 x 24 = 1,008 bytes of it.
    std::memset(vertices, 0, 1024);
    Dynamic().ReleaseChunk(1000000, 0);  // 1,024 bytes hold 42 vertices of 24
    Device().ResetFrameStats();
    Record();
    Dynamic().DrawChunk(DefaultBindings(kPositionColorUV));
    EXPECT_EQ(CallsOf("glDrawArrays"), Calls{Call("glDrawArrays", GL_TRIANGLE_STRIP, 0, 42)});
    EXPECT_EQ(Device().GetFrameStats().vertices, 42);
}

TEST_F(DynamicGLES2VBOGl, ChunkAttributesFollowTheDefaultLayout)
{
    MakeDevice();
    Fill(kPositionColorUV, 4, 6, kDynamicTriangles);
    Record();
    // The bindings also want a normal the chunk lacks: it stays off.
    Dynamic().DrawChunk(DefaultBindings(kPositionColorUV | Bit(kShaderChannelNormal)));
    // Locations 0, 1 and 3 are set at offsets 0, 12 and 16. Location 2, the normal, gets no
    // pointer, as the chunk has no data for it. Colour bytes are normalized, so 255 reaches the
    // shader as 1.0.
    EXPECT_EQ(CallsOf("glVertexAttribPointer"),
              (Calls{Call("glVertexAttribPointer", 0, 3, GL_FLOAT, GL_FALSE, 24, static_cast<const void*>(nullptr)),
                     Call("glVertexAttribPointer", 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12)),
                     Call("glVertexAttribPointer", 3, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(16))}));
    EXPECT_EQ(CallsOf("glDrawElements"),
              Calls{Call("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr))});
}

TEST_F(DynamicGLES2VBOGl, ClientMemoryMakesNoRings)
{
    GfxCapsOverride tiled;
    // This renderer string is what turns on drawing from client memory, as the assertion below
    // confirms.
    tiled.rendererString = "Mali-400 MP";
    MakeDevice(&tiled);
    ASSERT_TRUE(Device().GetCaps().drawsFromClientMemory);
    Record();
    DynamicGLES2VBO& dynamic = Dynamic();
    EXPECT_EQ(dynamic.GetSmallVertexRing(), nullptr);
    EXPECT_EQ(dynamic.GetLargeVertexRing(), nullptr);
    EXPECT_EQ(dynamic.GetSmallIndexRing(), nullptr);
    EXPECT_EQ(dynamic.GetLargeIndexRing(), nullptr);
    EXPECT_TRUE(dynamic.HasClientBuffers());
    EXPECT_EQ(m_Recorder->Count("glGenBuffers"), 0);

    // Chunks draw from client memory: addresses, with no buffer bound.
    Fill(kPositionColorUV, 4, 6, kDynamicTriangles);
    m_Recorder->Clear();
    dynamic.DrawChunk(DefaultBindings(kPositionColorUV));
    // Both targets must be unbound: with a buffer bound, GL would read the client addresses as
    // offsets into it.
    EXPECT_EQ(CallsOf("glBindBuffer"),
              (Calls{Call("glBindBuffer", GL_ARRAY_BUFFER, 0), Call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 0)}));
    EXPECT_EQ(CallsOf("glVertexAttribPointer").front(),
              Call("glVertexAttribPointer", 0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(1)));
    EXPECT_EQ(CallsOf("glDrawElements"),
              Calls{Call("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(1))});

    // Transient requests stay in client memory unless GL is asked for.
    EXPECT_NE(dynamic.GetTransientBuffer(GL_ARRAY_BUFFER, 20000, false), nullptr);
    // Client memory has no GL buffer behind it, so the commit reports name 0.
    EXPECT_EQ(dynamic.CommitTransientBuffer(0, false), 0u);
}

TEST_F(DynamicGLES2VBOGl, RecreateMakesNewNamesAndKeepsPositions)
{
    MakeDevice();
    DynamicGLES2VBO& dynamic = Dynamic();
    // These three transient buffers and the quad chunk after them each take one position in the
    // small ring, which puts the next position at 4.
    for (int turn = 0; turn < 3; ++turn)
    {
        void* memory = dynamic.GetTransientBuffer(GL_ARRAY_BUFFER, 64, false);
        std::memset(memory, 0, 64);
        dynamic.CommitTransientBuffer(0, false);
    }
    Fill(Bit(kShaderChannelVertex), 8, 0, kDynamicQuads);
    dynamic.DrawChunk(DefaultBindings(Bit(kShaderChannelVertex)));
    ASSERT_NE(dynamic.GetQuadIndexBuffer(), 0u);

    // The reference is used on both sides of the recreate: the ring object stays and only the GL
    // names in it are replaced.
    DynamicBufferRing& small = *dynamic.GetSmallVertexRing();
    const std::vector<uint32_t> oldNames = small.GetNames();
    const int next = small.GetNextPosition();
    const int lastUsed = small.GetLastUsedPosition();
    EXPECT_EQ(next, 4);

    Device().RecreateGpuResources();
    EXPECT_EQ(small.GetNextPosition(), next);
    EXPECT_EQ(small.GetLastUsedPosition(), lastUsed);
    ASSERT_EQ(small.GetNames().size(), oldNames.size());
    for (uint32_t name : small.GetNames())
    {
        EXPECT_NE(name, 0u);
        EXPECT_EQ(std::count(oldNames.begin(), oldNames.end(), name), 0);
    }
    EXPECT_EQ(dynamic.GetQuadIndexBuffer(), 0u);  // made again on the next quad draw
    Fill(Bit(kShaderChannelVertex), 8, 0, kDynamicQuads);
    dynamic.DrawChunk(DefaultBindings(Bit(kShaderChannelVertex)));
    EXPECT_NE(dynamic.GetQuadIndexBuffer(), 0u);
}
}  // namespace
