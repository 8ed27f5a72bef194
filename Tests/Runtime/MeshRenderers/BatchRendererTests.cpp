/*
 * Checks when a batch renderer holds a renderer back, when it flushes and when it draws at once,
 * and what the free batching routines write into their buffers. The fixture tests add renderers,
 * then read two things: the collected count for what still waits, and the device's call log, where
 * a world-matrix call marks a plain draw and a begin-batching call marks a real batch. A run waits
 * until Flush or until an Add that ends it, so the checks between the calls depend on their order.
 * The routine tests need no device: they fill plain arrays and compare the indices and vertex
 * bytes written.
 */
#include <cstring>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Math/Color.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"

namespace
{
// Binds exactly one channel to its default slot: channel 0, the position, for true, or channel 1
// for false, which leaves a pass that has no position input.
ChannelBindings Bindings(bool position)
{
    ChannelBindings bindings;
    bindings.Bind(position ? 0 : 1, ChannelBindings::GetDefaultSlot(position ? 0 : 1));
    return bindings;
}

/// A renderer of another kind (skinned, 2) that records its draws.
class OtherKindRenderer final : public BaseRenderer
{
public:
    explicit OtherKindRenderer(std::vector<std::string>& journal)
        : BaseRenderer(kRendererSkinnedMesh), m_Journal(journal)
    {
    }
    void Render(int, const ChannelBindings&) override { m_Journal.push_back("skinned"); }
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }

private:
    // Held by reference, so the journal must be declared before the renderer and outlive it.
    std::vector<std::string>& m_Journal;
};
}  // namespace

TEST_F(RendererTest, APassWithoutThePositionInputNeverBatches)
{
    const ChannelBindings normalsOnly = Bindings(false);
    BatchRenderer batch;
    Matrix4x4f identity;
    identity.SetIdentity();
    batch.Add(*MakeRenderer(MakeMesh()), 0, &normalsOnly, identity, 0);
    batch.Add(*MakeRenderer(MakeMesh()), 0, &normalsOnly, identity, 0);
    // Nothing waits after either Add: both renderers were drawn within the call, which is why two
    // world matrices are logged without a Flush.
    EXPECT_EQ(batch.GetCollectedCount(), 0u);
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 2);
}

TEST_F(RendererTest, TwoBindingsGiveTwoFlushesOfOne)
{
    // The two bindings have equal contents but different addresses. The second Add still ends the
    // run, so callers must pass the same object again to keep a run going.
    const ChannelBindings a = Bindings(true);
    const ChannelBindings b = Bindings(true);
    BatchRenderer batch;
    Matrix4x4f identity;
    identity.SetIdentity();
    batch.Add(*MakeRenderer(MakeMesh()), 0, &a, identity, 0);
    EXPECT_EQ(batch.GetCollectedCount(), 1u);
    batch.Add(*MakeRenderer(MakeMesh()), 0, &b, identity, 0);
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 1);  // the first, alone
    batch.Flush();
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 2);
    // A run of one is drawn plainly, with no batch opened for it.
    EXPECT_EQ(m_Device->CountCalls("BeginStaticBatching"), 0);
}

TEST_F(RendererTest, ASkinnedRendererBetweenTwoMeshRenderersSplitsTheRun)
{
    std::vector<std::string> journal;
    OtherKindRenderer skinned(journal);
    const ChannelBindings bindings = Bindings(true);
    BatchRenderer batch;
    Matrix4x4f identity;
    identity.SetIdentity();
    batch.Add(*MakeRenderer(MakeMesh()), 0, &bindings, identity, 0);
    batch.Add(skinned, 0, &bindings, identity, 0);
    // The skinned renderer is never held back: its Add first flushes the waiting mesh renderer,
    // then draws it before returning, which keeps the order of the draws.
    EXPECT_EQ(journal, (std::vector<std::string>{"skinned"}));
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 2);  // the first mesh renderer, then the skinned one
    batch.Add(*MakeRenderer(MakeMesh()), 0, &bindings, identity, 0);
    EXPECT_EQ(batch.GetCollectedCount(), 1u);
}

TEST_F(RendererTest, TextureGenerationDrawsAtOnceAndTheCollectedRunAfterIt)
{
    const ChannelBindings bindings = Bindings(true);
    BatchRenderer batch;
    Matrix4x4f identity;
    identity.SetIdentity();
    batch.Add(*MakeRenderer(MakeMesh()), 0, &bindings, identity, 0);
    batch.Add(*MakeRenderer(MakeMesh()), 0, &bindings, identity, 0);
    // Sphere-map generation reads normals (fixed function, no program).
    m_Device->SetTextureTransform(0, 2, 1, false, identity);
    ASSERT_TRUE(m_Device->UsesNormalTexGen());
    // Empties the log so that the counts below cover only the third Add and the Flush.
    m_Device->ClearLog();
    batch.Add(*MakeRenderer(MakeMesh()), 0, &bindings, identity, 0);
    // The third renderer was drawn past the two that wait: they stay collected and come out as one
    // batch at the Flush, so here the draw order differs from the order of the Adds.
    EXPECT_EQ(batch.GetCollectedCount(), 2u);
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 1);
    batch.Flush();
    EXPECT_EQ(m_Device->CountCalls("BeginStaticBatching"), 1);
}

TEST(BatchingRoutines, AppendStaticBatchIndicesJoinsStrips)
{
    uint16_t buffer[16] = {};
    uint32_t count = 0;
    const uint16_t first[] = {0, 1, 2};
    const uint16_t second[] = {3, 4, 5, 6};
    AppendStaticBatchIndices(buffer, count, first, 3, true);
    AppendStaticBatchIndices(buffer, count, second, 4, true);
    // The first strip has an odd length of 3, so three joining indices (2, 2, 3) go in and the
    // second strip starts at place 6. An even start keeps the winding of its triangles.
    EXPECT_EQ(std::vector<uint16_t>(buffer, buffer + count), (std::vector<uint16_t>{0, 1, 2, 2, 2, 3, 3, 4, 5, 6}));

    // Resetting the count reuses the buffer from its start. Lists are appended without joining
    // indices, as their triangles are independent.
    count = 0;
    AppendStaticBatchIndices(buffer, count, first, 3, false);
    AppendStaticBatchIndices(buffer, count, second, 3, false);
    EXPECT_EQ(std::vector<uint16_t>(buffer, buffer + count), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

// Each index becomes index - firstVertex + baseVertex, for example 5 - 4 + 10 = 11. A byte offset
// of 2 skips one 16-bit index. The strip placed at base 10 is led in by the index before it and
// its own first (7, 10), and a strip of odd length repeats its last index, so that the next one
// starts at an even place.
TEST(BatchingRoutines, CopyIndicesRebasedMovesEachIndex)
{
    struct Case
    {
        std::vector<uint16_t> source;
        uint32_t byteOffset;
        uint32_t firstVertex;
        uint32_t baseVertex;
        bool strip;
        uint16_t before;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {{4, 5, 6}, 0, 4, 10, false, 0, {10, 11, 12}},
        {{9, 4, 5, 6}, 2, 4, 10, false, 0, {10, 11, 12}},
        {{4, 5, 6}, 0, 4, 10, true, 7, {7, 10, 10, 11, 12, 12}},
        {{4, 5, 6, 7}, 0, 4, 0, true, 0, {0, 1, 2, 3}},
        {{4, 5, 6}, 0, 4, 0, true, 0, {0, 1, 2, 2}},
    };
    for (const Case& c : cases)
    {
        uint16_t out[16] = {};
        // A joined strip reads the index just before its output, so the output starts at out + 1
        // and this slot plays the end of the previous strip.
        out[0] = c.before;
        const int written =
            CopyIndicesRebased(out + 1, reinterpret_cast<const uint8_t*>(c.source.data()), c.byteOffset,
                               uint32_t(c.source.size() - c.byteOffset / 2), c.firstVertex, c.baseVertex, c.strip);
        EXPECT_EQ(std::vector<uint16_t>(out + 1, out + 1 + written), c.expected);
    }
}

TEST(BatchingRoutines, TransformSpriteVerticesStaysInsideEachVertex)
{
    constexpr int kVertices = 3;
    // Guard bytes around the source and destination vertices.
    uint8_t source[16 + 20 * kVertices + 16];
    uint8_t destination[16 + 24 * kVertices + 16];
    std::memset(source, 0xAB, sizeof source);
    std::memset(destination, 0xCD, sizeof destination);
    for (int v = 0; v < kVertices; ++v)
    {
        const float vertex[5] = {float(v), 2.0f * float(v), 1.0f, 0.25f * float(v), 0.5f};
        std::memcpy(source + 16 + 20 * v, vertex, sizeof vertex);
    }
    Matrix4x4f m;
    m.SetTranslate(Vector3f(10, 20, 30));
    ColorRGBA32 color;
    color.r = 1;
    color.g = 2;
    color.b = 3;
    color.a = 4;
    // Source vertices are 20 bytes (position, then texture coordinate at 12). Those written are
    // 24: position at 0, colour at 12, texture coordinate at 16.
    TransformSpriteVertices(source + 16, source + 16 + 20 * kVertices, source + 16 + 12, m, destination + 16, 20,
                            color);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(destination[i], 0xCD);
        EXPECT_EQ(destination[16 + 24 * kVertices + i], 0xCD);
    }
    for (int v = 0; v < kVertices; ++v)
    {
        float out[3];
        std::memcpy(out, destination + 16 + 24 * v, 12);
        EXPECT_EQ(out[0], 10.0f + float(v));
        EXPECT_EQ(out[1], 20.0f + 2.0f * float(v));
        EXPECT_EQ(out[2], 31.0f);
        EXPECT_EQ(std::memcmp(destination + 16 + 24 * v + 12, &color, 4), 0);
        float uv[2];
        std::memcpy(uv, destination + 16 + 24 * v + 16, 8);
        EXPECT_EQ(uv[0], 0.25f * float(v));
        EXPECT_EQ(uv[1], 0.5f);
    }
}

TEST(BatchingRoutines, TransformSpriteForBatchingRebasesIndices)
{
    const float vertices[2][5] = {{1, 2, 3, 0, 1}, {4, 5, 6, 1, 0}};
    const uint16_t indices[] = {0, 1, 1};
    uint8_t out[48];
    uint16_t outIndices[3];
    ColorRGBA32 white;
    white.r = white.g = white.b = white.a = 255;
    // A null matrix leaves positions as they are, and base vertex 5 turns the indices 0, 1, 1 into
    // 5, 6, 6.
    TransformSpriteForBatching(out, outIndices, nullptr, vertices, 2, indices, 3, white, 5);
    EXPECT_EQ(std::vector<uint16_t>(outIndices, outIndices + 3), (std::vector<uint16_t>{5, 6, 6}));
    float position[3];
    std::memcpy(position, out + 24, 12);
    EXPECT_EQ(position[2], 6.0f);
}
