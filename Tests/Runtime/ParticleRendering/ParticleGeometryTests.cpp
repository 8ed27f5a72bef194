// The particle geometry: quad corners, normals, uvs and sheet tiles against
// the numpy model, the size limit, stretched quads, sorting, mesh particles
// and the chunks the draws ask for, with refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Particles/ParticleGeometry.h"
#include "Tests/Runtime/ParticleRendering/ParticleRenderingTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The cases below fill this struct by position, so a new or moved field shifts every row of the
// table.
struct QuadCase
{
    const char* name;
    int mode;
    Vector3f position;
    float size;
    float rotation;
    float frame;  // < 0: no frames
    int tilesX, tilesY;
    float normalDirection;
    float sizeFactor, sizeOffset;
    Vector3f viewEuler;  // degrees; the view rotation
    Vector3f viewTranslation;
};

// The angles are in degrees for easy reading and are turned into radians here. WriteOne and
// OracleLine both take the view from this function, so the code and the model work on the same
// matrix.
Matrix4x4f ViewOf(const QuadCase& c)
{
    Matrix4x4f view;
    view.SetTR(c.viewTranslation, EulerToQuaternion(c.viewEuler * (3.14159265f / 180.0f)));
    return view;
}

/// One particle in a buffer and its attributes, written by the mode's writer.
std::vector<float> WriteOne(const QuadCase& c)
{
    ParticleBuffer buffer;
    buffer.Resize(1);
    buffer.position[0] = c.position;
    buffer.velocity[0] = buffer.moduleVelocity[0] = Vector3f(0, 0, 0);
    buffer.rotation[0] = c.rotation;
    buffer.size[0] = c.size;
    ColorRGBA32 color(10, 20, 30, 40);
    // The attributes only point at these locals, which is enough because the quad is written
    // before the function returns.
    float size = c.size;
    float frame = c.frame;
    ParticleRenderAttributes attributes;
    attributes.colors = &color;
    attributes.sizes = &size;
    // A negative frame becomes a null pointer, and hasFrames below follows from that pointer, so
    // the two cannot disagree.
    attributes.sheetFrames = c.frame >= 0.0f ? &frame : nullptr;

    ParticleRendererSettings settings;
    settings.renderMode = c.mode;
    settings.normalDirection = c.normalDirection;
    const Matrix4x4f view = ViewOf(c);
    ParticleRenderParams params;
    params.viewMatrix = view;
    params.sizeFactor = c.sizeFactor;
    params.sizeOffset = c.sizeOffset;
    SetParticleSheetTiles(params, c.tilesX, c.tilesY);
    params.hasFrames = attributes.sheetFrames != nullptr;
    // Works on the params that the writer is given next, so it has to run before the quad is
    // written.
    ComputeParticlePlaneAndNormals(params, view, settings);
    Matrix4x4f inverse;
    InvertMatrix4x4Affine(view, inverse);
    std::vector<uint8_t> bytes(4 * kParticleQuadVertexBytes);
    WriteParticleQuads(bytes.data(), params, settings, buffer, attributes, 0, 1, view, inverse, c.mode);
    std::vector<float> out;
    for (int k = 0; k < 4; ++k)
    {
        const uint8_t* v = bytes.data() + k * kParticleQuadVertexBytes;
        float f[13];
        // A vertex is 52 bytes: six floats for position and normal, four bytes of colour at offset
        // 24, then six more floats. The colour is checked on its own and left out, so each corner
        // returns 12 floats: position at 0, normal at 3, uv at 6, the next tile's uv at 8 and the
        // blend at 10.
        std::memcpy(f, v, 24);
        std::memcpy(f + 6, v + 28, 24);
        EXPECT_EQ(std::memcmp(v + 24, &color, 4), 0) << "every corner has the particle's colour";
        out.insert(out.end(), f, f + 12);
    }
    return out;
}

// Writes the case as one line of text for the model. The order is a contract with the model's
// reader: the case's numbers, a flag of 1 or 0 for frames, then the values of the view matrix as
// they lie in memory.
std::string OracleLine(const QuadCase& c)
{
    std::ostringstream line;
    // Nine significant digits carry a float over without loss. With the default of six, 0.99999994
    // would be written as 1 and the case just below 1 would test another tile.
    line.precision(9);
    line << "quad " << c.mode << ' ' << c.position.x << ' ' << c.position.y << ' ' << c.position.z << ' ' << c.size
         << ' ' << c.rotation << ' ' << c.frame << ' ' << c.tilesX << ' ' << c.tilesY << ' ' << c.normalDirection
         << ' ' << c.sizeFactor << ' ' << c.sizeOffset << ' ' << (c.frame >= 0.0f ? 1 : 0);
    const Matrix4x4f view = ViewOf(c);
    for (float value : view.m_Data)
        line << ' ' << value;
    return line.str();
}

// Used as the offset with a factor of 0, which puts the limit at 1e30 for every depth.
constexpr float kNoLimit = 1e30f;
// The largest float below 1, so a frame can come as near to the end of the sheet as possible
// without reaching it.
constexpr float kJustBelowOne = 0.99999994f;

// The edge-case test picks rows 0, 4, 8, 10 and 11 by index, so new rows belong at the end. In row
// 8 the limit is -20 x -0.05 + 0 = 1, which cuts a size of 3 down to 1. In row 9 the factor is 0,
// so the limit is 0.75 at any depth.
const QuadCase kQuadCases[] = {
    {"billboard at the origin", 0, {0, 0, 0}, 2, 0, -1, 1, 1, 1, 0, kNoLimit, {0, 0, 0}, {0, 0, 0}},
    {"billboard rotated and moved", 0, {1, -2, -5}, 1.5f, 0.7f, -1, 1, 1, 1, 0, kNoLimit, {10, 30, 0}, {1, 2, 3}},
    {"billboard with corner normals", 0, {0, 1, -3}, 1, 0.3f, -1, 1, 1, 0, 0, kNoLimit, {0, 45, 0}, {0, 0, 0}},
    {"billboard half-way normals", 0, {0, 1, -3}, 1, 1.3f, -1, 1, 1, 0.5f, 0, kNoLimit, {20, -60, 5}, {0, 0, 0}},
    {"horizontal quad of size 2", 2, {0, 0, 0}, 2, 0, -1, 1, 1, 1, 0, kNoLimit, {0, 0, 0}, {0, 0, 0}},
    {"horizontal seen from above", 2, {3, 0, 1}, 2, 0.4f, -1, 1, 1, 0, 0, kNoLimit, {90, 0, 0}, {0, 0, -10}},
    {"vertical quad", 3, {0, 0, -4}, 1, 0.2f, -1, 1, 1, 1, 0, kNoLimit, {15, 25, 0}, {0, 0, 0}},
    {"vertical with corner normals", 3, {0, 0, -4}, 1, 0.2f, -1, 1, 1, 0, 0, kNoLimit, {15, 25, 0}, {0, 0, 0}},
    {"size limit at z -20", 0, {0, 0, -20}, 3, 0, -1, 1, 1, 1, -0.05f, 0, {0, 0, 0}, {0, 0, 0}},
    {"orthographic size limit", 0, {0, 0, -20}, 3, 0, -1, 1, 1, 1, 0, 0.75f, {0, 0, 0}, {0, 0, 0}},
    {"sheet 4 x 2 at 0.3", 0, {0, 0, -1}, 1, 0, 0.3f, 4, 2, 1, 0, kNoLimit, {0, 0, 0}, {0, 0, 0}},
    {"sheet 4 x 2 just below 1", 0, {0, 0, -1}, 1, 0, kJustBelowOne, 4, 2, 1, 0, kNoLimit, {0, 0, 0}, {0, 0, 0}},
    {"sheet 3 x 3 on a plane", 2, {0, 0, -1}, 1, 0, 0.5f, 3, 3, 1, 0, kNoLimit, {30, 0, 0}, {0, 0, 0}},
};
}  // namespace

TEST(ParticleGeometry, QuadsMatchTheNumpyModel)
{
    std::vector<std::string> input;
    for (const QuadCase& c : kQuadCases)
        input.push_back(OracleLine(c));
    // All cases go to the model in one run, and line i of the answer belongs to case i. The size
    // check below must stop the test, or the loop would index past a short answer.
    const std::vector<std::string> expected = RunQuadOracle(input);
    ASSERT_EQ(expected.size(), std::size(kQuadCases)) << "the numpy model did not run";
    for (size_t i = 0; i < std::size(kQuadCases); ++i)
    {
        SCOPED_TRACE(kQuadCases[i].name);
        const std::vector<float> actual = WriteOne(kQuadCases[i]);
        const std::vector<double> model = ParseNumbers(expected[i]);
        ASSERT_EQ(model.size(), actual.size());
        // Values lie 12 to a corner, so value 17 is reported as corner 1, value 5, the z of its
        // normal.
        for (size_t k = 0; k < actual.size(); ++k)
            EXPECT_NEAR(actual[k], model[k], 2e-5) << "corner " << k / 12 << " value " << k % 12;
    }
}

TEST(ParticleGeometry, TheEdgeCasesHoldTheirNumbers)
{
    // Billboard at the origin, size 2: corners and uvs as written out.
    const std::vector<float> billboard = WriteOne(kQuadCases[0]);
    // The corners run top left, top right, bottom right, bottom left. The tests below rely on
    // this: corners 0 and 1 share the top edge, and corner 2 is the opposite of corner 0.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(billboard[12 * k + 0], corners[k][0], 1e-6);
        EXPECT_NEAR(billboard[12 * k + 1], corners[k][1], 1e-6);
        EXPECT_FLOAT_EQ(billboard[12 * k + 6], uvs[k][0]);
        EXPECT_FLOAT_EQ(billboard[12 * k + 7], uvs[k][1]);
        // Normal direction 1: the facing normal, the camera's back axis.
        EXPECT_NEAR(billboard[12 * k + 5], 1.0f, 1e-6);
    }
    // A horizontal quad of size 2: corners 1 from its centre.
    const std::vector<float> horizontal = WriteOne(kQuadCases[4]);
    // The quad is centred on the origin, so the length of a corner's position is its distance from
    // the centre. It is 1 here, while the corners of the billboard of the same size lie at the
    // root of 2.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(std::hypot(horizontal[12 * k], horizontal[12 * k + 1], horizontal[12 * k + 2]), 1.0f, 1e-5);
    // 10 wide at far 100, maximum 0.5, z -20: at most 1 wide.
    ParticleRenderParams params;
    ComputeParticleSizeLimit(params, false, 10.0f, 100.0f, 0.5f);
    // The limit grows with depth: 10 / 100 x 0.5 = 0.05 per unit, so 20 units in front of the
    // camera it is 1. The factor is negative because z is negative there. This is the same factor
    // that row 8 of the table uses.
    EXPECT_FLOAT_EQ(-20.0f * params.sizeFactor + params.sizeOffset, 1.0f);
    const std::vector<float> limited = WriteOne(kQuadCases[8]);
    // Corner 1 minus corner 0 along x is the width of the quad. The particle asks for 3 and gets
    // the limit.
    EXPECT_NEAR(limited[12 * 1 + 0] - limited[12 * 0 + 0], 1.0f, 1e-5);
    // 4 x 2 sheet at 0.3: tile 2, blend 0.4, next tile 3.
    const std::vector<float> sheet = WriteOne(kQuadCases[10]);
    // 0.3 x 8 tiles = 2.4, which gives tile 2 and a blend of 0.4. Tile 2 is column 2 of the upper
    // row, so u runs from 2/4 to 3/4 and v from 1 down to 1/2.
    EXPECT_FLOAT_EQ(sheet[6], 0.5f);    // left
    EXPECT_FLOAT_EQ(sheet[7], 1.0f);    // top
    EXPECT_FLOAT_EQ(sheet[12 * 2 + 6], 0.75f);  // right
    EXPECT_FLOAT_EQ(sheet[12 * 2 + 7], 0.5f);   // bottom
    EXPECT_NEAR(sheet[10], 0.4f, 1e-6);
    EXPECT_FLOAT_EQ(sheet[8], 0.75f);   // next tile's left
    // Just below 1: tile 7; the next tile is 8, a row below the sheet.
    const std::vector<float> last = WriteOne(kQuadCases[11]);
    // Tile 7 is column 3 of the lower row, so its left edge is 3/4 and its top 1/2.
    EXPECT_FLOAT_EQ(last[6], 0.75f);
    EXPECT_FLOAT_EQ(last[7], 0.5f);
    EXPECT_FLOAT_EQ(last[8], 0.0f);
    EXPECT_FLOAT_EQ(last[9], 0.0f);
    // Tile 8 starts a third row of height 1/2, so its bottom is 1 - 3 x 1/2 = -0.5. The next tile
    // is neither clamped to the last one nor wrapped to the first.
    EXPECT_FLOAT_EQ(last[12 * 2 + 9], -0.5f);
}

TEST(ParticleGeometry, StretchedQuadsRunBackAlongTheVelocity)
{
    ParticleBuffer buffer;
    buffer.Resize(2);
    // Both particles share position and size, so the difference between their quads comes from the
    // velocity alone.
    buffer.position[0] = buffer.position[1] = Vector3f(0, 0, -10);
    buffer.velocity[0] = Vector3f(0, 0, 0);
    buffer.velocity[1] = Vector3f(2, 0, 0);
    buffer.moduleVelocity[0] = buffer.moduleVelocity[1] = Vector3f(0, 0, 0);
    buffer.rotation[0] = buffer.rotation[1] = 0.0f;
    ColorRGBA32 colors[2];
    float sizes[2] = {1.0f, 1.0f};
    ParticleRenderAttributes attributes;
    attributes.colors = colors;
    attributes.sizes = sizes;
    ParticleRendererSettings settings;
    settings.renderMode = kParticleRenderStretched;
    settings.velocityScale = 0.5f;
    settings.lengthScale = 2.0f;
    ParticleRenderParams params;
    params.sizeOffset = kNoLimit;
    Matrix4x4f identity;
    identity.SetIdentity();
    ComputeParticlePlaneAndNormals(params, identity, settings);
    std::vector<uint8_t> bytes(8 * kParticleQuadVertexBytes);
    WriteParticleQuads(bytes.data(), params, settings, buffer, attributes, 0, 2, identity, identity, 1);
    // Reads one float of a vertex by its index; components 0 and 1 are the x and y of the
    // position. Vertices 0 to 3 belong to the resting particle and 4 to 7 to the moving one.
    auto at = [&](int vertex, int component) {
        float value;
        std::memcpy(&value, bytes.data() + vertex * kParticleQuadVertexBytes + 4 * component, 4);
        return value;
    };
    // Zero velocity and no camera term: all four corners on one line.
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(at(k, 1), 0.0f);
    // Vertices 0 and 1 are the two ends of the length. Without speed they fall together, so the
    // quad has no area.
    EXPECT_FLOAT_EQ(at(0, 0), at(1, 0));
    // Speed 2 along x: the tail is 2 x (0.5 + 2 x 1 / 2) = 3 behind the head.
    EXPECT_NEAR(at(4, 0) - at(5, 0), 3.0f, 1e-5);
    EXPECT_NEAR(std::fabs(at(4, 1) - at(7, 1)), 1.0f, 1e-5) << "the width is the size";
}

TEST(ParticleGeometry, SortingOrdersByDepthAndAgeAndSaturates)
{
    ParticleBuffer buffer;
    buffer.Resize(3);
    // The farthest particle is drawn first, so the expected order is 1, 2, 0.
    const float depths[3] = {-1.0f, -5.0f, -3.0f};
    ColorRGBA32 colors[3];
    float sizes[3];
    for (int i = 0; i < 3; ++i)
    {
        buffer.position[i] = Vector3f(float(i), 0.0f, depths[i]);
        buffer.velocity[i] = buffer.moduleVelocity[i] = Vector3f(0, 0, 0);
        buffer.rotation[i] = buffer.size[i] = float(i);
        buffer.color[i] = ColorRGBA32(uint8_t(i), 0, 0, 0);
        buffer.seed[i] = uint32_t(i);
        // Age is the start lifetime minus the lifetime left: 4 - 3 = 1 for particle 0, then 2 and
        // 3 for the others.
        buffer.lifetime[i] = float(3 - i);
        buffer.startLifetime[i] = 4.0f;
        // The attribute arrays get values unlike those in the buffer, so the checks can tell which
        // of the two was moved.
        colors[i] = ColorRGBA32(uint8_t(10 + i), 0, 0, 0);
        sizes[i] = float(100 + i);
    }
    ParticleRenderAttributes attributes;
    attributes.colors = colors;
    attributes.sizes = sizes;
    Matrix4x4f identity;
    identity.SetIdentity();
    SortParticles(identity, buffer, kParticleSortByDepth, &attributes);
    EXPECT_EQ(buffer.position[0].z, -5.0f);
    EXPECT_EQ(buffer.position[1].z, -3.0f);
    EXPECT_EQ(buffer.position[2].z, -1.0f);
    EXPECT_EQ(buffer.seed[0], 1u) << "every array moves with its particle";
    EXPECT_EQ(sizes[0], 101.0f) << "the attributes move too";
    EXPECT_EQ(colors[2].r, 10);
    // Ages 1, 2, 3 after the move: youngest first, then oldest first.
    SortParticles(identity, buffer, kParticleSortOldestFirst, nullptr);
    // Age 3 in front means that the particle with the least lifetime left comes first. The
    // attributes are null in this call, which the sort has to accept.
    EXPECT_EQ(buffer.startLifetime[0] - buffer.lifetime[0], 3.0f);
    SortParticles(identity, buffer, kParticleSortYoungestFirst, nullptr);
    EXPECT_EQ(buffer.startLifetime[0] - buffer.lifetime[0], 1.0f);
    // Modes outside 1..3 leave the order.
    const float before = buffer.position[0].z;
    // The value 7 names no sort mode, so the call must return with the arrays as they were.
    SortParticles(identity, buffer, 7, nullptr);
    EXPECT_EQ(buffer.position[0].z, before);
    // Depths far beyond Int32 / 40000 saturate instead of wrapping.
    buffer.position[0].z = -1e9f;
    // Int32 ends near 2.1 billion, so a depth scaled by 40000 fits only up to about 53687. 1e9
    // scaled that way is 4e13; wrapped, it could land anywhere in the order.
    buffer.position[1].z = 1e9f;
    buffer.position[2].z = 0.0f;
    SortParticles(identity, buffer, kParticleSortByDepth, nullptr);
    EXPECT_EQ(buffer.position[0].z, -1e9f);
    EXPECT_EQ(buffer.position[2].z, 1e9f);
}

TEST(ParticleGeometry, LargeSortsFollowTheWholePermutation)
{
    // Past the stack buffer: a permutation with long cycles.
    const size_t n = 5333;
    ParticleBuffer buffer;
    buffer.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        buffer.position[i] = Vector3f(0, 0, -float((i * 2654435761u) % n));
        // The seed repeats the particle's own depth. 5333 is prime and does not divide the
        // multiplier, so each depth from 0 to 5332 occurs exactly once and the seed identifies its
        // particle after the sort.
        buffer.seed[i] = uint32_t(-buffer.position[i].z);
        buffer.velocity[i] = buffer.moduleVelocity[i] = Vector3f(0, 0, 0);
        buffer.rotation[i] = buffer.size[i] = buffer.lifetime[i] = buffer.startLifetime[i] = 0.0f;
        buffer.color[i] = ColorRGBA32();
    }
    Matrix4x4f identity;
    identity.SetIdentity();
    SortParticles(identity, buffer, kParticleSortByDepth, nullptr);
    for (size_t i = 1; i < n; ++i)
        ASSERT_LE(buffer.position[i - 1].z, buffer.position[i].z) << i;
    // Sorted depths alone would not show that the other arrays followed. A seed that no longer
    // matches its depth means that a cycle of the permutation was applied wrongly.
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(buffer.seed[i], uint32_t(-buffer.position[i].z)) << i;
}

TEST(ParticleGeometry, MeshChoiceTakesTheLowerMeshOnABoundary)
{
    // With two meshes each covers half of the range, and 0.5 still belongs to the first.
    EXPECT_EQ(SelectParticleMesh(0.5f, 2), 0);
    EXPECT_EQ(SelectParticleMesh(0.50001f, 2), 1);
    EXPECT_EQ(SelectParticleMesh(0.0f, 3), 0);
    // A value of exactly 1 must give the last index, 2, and not 3, which would lie past the
    // meshes.
    EXPECT_EQ(SelectParticleMesh(1.0f, 3), 2);
    EXPECT_EQ(SelectParticleMesh(0.9f, 1), 0);
}

// --- Draws through the renderer ---

class ParticleDrawTest : public ParticleRendererTest
{
};

TEST_F(ParticleDrawTest, ABillboardAtTheCameraOriginFillsOneQuadChunk)
{
    // Orthographic: a perspective camera limits a quad at depth 0 to nothing.
    MakeCurrentCamera()->SetOrthographic(true);
    ParticleSystem* system = MakeSystem("fire");
    SetParticles(*system, 1, Vector3f(0, 0, 0), 2.0f);
    // Raises the size limit far above the particle's size of 2, so the corners come out at their
    // full distance.
    RendererOf(*system)->GetSettings().maxParticleSize = 1e6f;
    Vbo().chunks.clear();
    RendererOf(*system)->Render(0, QuadChannels());
    ASSERT_EQ(Vbo().chunks.size(), 1u);
    const RecordedChunk& chunk = Vbo().chunks[0];
    EXPECT_EQ(chunk.channelMask, 0x2Fu);
    EXPECT_EQ(chunk.stride, 52u);
    EXPECT_EQ(chunk.primitive, int(kDynamicQuads));
    EXPECT_EQ(chunk.vertexCount, 4u);
    // Quads are submitted without indices, four vertices for each particle.
    EXPECT_EQ(chunk.indexCount, 0u);
    EXPECT_EQ(chunk.draws, 1);
    Matrix4x4f identity;
    identity.SetIdentity();
    // The vertices already hold camera-space positions, so a view or world matrix at the draw
    // would transform them a second time.
    EXPECT_TRUE(SameMatrix(chunk.viewAtDraw, identity) && SameMatrix(chunk.worldAtDraw, identity)) << "camera-space quads";
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (uint32_t k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(chunk.Float(k, 0), corners[k][0], 1e-5);
        EXPECT_NEAR(chunk.Float(k, 1), corners[k][1], 1e-5);
        EXPECT_EQ(chunk.Byte(k, 24), 255);
    }
}

TEST_F(ParticleDrawTest, ElevenThousandBillboardsMakeThreeChunks)
{
    MakeCurrentCamera();
    ParticleSystem* system = MakeSystem("fire");
    SetParticles(*system, 11000, Vector3f(0, 0, -5));
    Vbo().chunks.clear();
    // Read before the draw, because quads are drawn with an identity view and the renderer has to
    // put this one back.
    const Matrix4x4f view = m_Device->GetViewMatrix();
    RendererOf(*system)->Render(0, QuadChannels());
    ASSERT_EQ(Vbo().chunks.size(), 3u);
    // A quad chunk holds at most 5333 particles. Two full ones take 10666 of the 11000, which
    // leaves 334 for the third.
    EXPECT_EQ(Vbo().chunks[0].vertexCount, 4u * 5333);
    EXPECT_EQ(Vbo().chunks[1].vertexCount, 4u * 5333);
    EXPECT_EQ(Vbo().chunks[2].vertexCount, 4u * 334);
    EXPECT_TRUE(SameMatrix(m_Device->GetViewMatrix(), view)) << "the view is set again after the draw";
}

TEST_F(ParticleDrawTest, ARefusedQuadChunkIsAskedForThreeTimesThenTheRestIsDropped)
{
    MakeCurrentCamera();
    ParticleSystem* system = MakeSystem("fire");
    SetParticles(*system, 11000, Vector3f(0, 0, -5));
    ParticleSystemRenderer* renderer = RendererOf(*system);
    // Two refusals: the third request of the first chunk is granted.
    Vbo().refuseNext = 2;
    renderer->Render(0, QuadChannels());
    EXPECT_EQ(Vbo().chunks.size(), 3u);
    // Three requests for the first chunk, two of them refused, and one for each of the other two.
    EXPECT_EQ(Vbo().requests, 5);
    // Refused for good from the second chunk on: three requests, then nothing.
    Vbo().Reset();
    Vbo().refuseFromRequest = 2;
    renderer->Render(0, QuadChannels());
    EXPECT_EQ(Vbo().chunks.size(), 1u);
    // One granted request for the first chunk and three refused ones for the second. The third
    // chunk is not asked for at all.
    EXPECT_EQ(Vbo().requests, 4);
}

TEST_F(ParticleDrawTest, MeshParticlesCopyTheChosenMeshPerParticle)
{
    MakeCurrentCamera();
    ParticleSystem* system = MakeSystem("debris");
    ParticleSystemRenderer* renderer = RendererOf(*system);
    Mesh* triangle = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    Mesh* quad = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    renderer->SetMesh(0, PPtr<Mesh>(triangle));
    renderer->SetMesh(1, PPtr<Mesh>(quad));
    renderer->SetRenderMode(kParticleRenderMesh);
    // The meshes are set before the cache is rebuilt, so that the draw finds both of them in it.
    renderer->RebuildMeshCache();
    SetParticles(*system, 8, Vector3f(1, 2, 3), 2.0f);
    ParticleBuffer& p = system->GetParticles();
    // Red steps by 30 from 0 to 210, so a vertex shows which particle it was copied for.
    for (size_t i = 0; i < 8; ++i)
        p.color[i] = ColorRGBA32(uint8_t(30 * i), 7, 255, 128);

    struct Layout
    {
        bool normals, tangents;
        uint32_t mask, stride;
    };
    // Without normals a vertex takes 24 bytes. Normals add 12 and move the colour from offset 12
    // to 24, and tangents add 16 more. The last row asks for tangents alone and gets the same
    // layout as both together.
    for (const Layout& layout : {Layout{false, false, 0x0D, 24}, Layout{true, false, 0x0F, 36},
                                 Layout{true, true, 0x2F, 52}, Layout{false, true, 0x2F, 52}})
    {
        SCOPED_TRACE(layout.mask);
        Vbo().Reset();
        renderer->Render(0, QuadChannels(layout.normals, layout.tangents));
        ASSERT_EQ(Vbo().chunks.size(), 1u);
        const RecordedChunk& chunk = Vbo().chunks[0];
        EXPECT_EQ(chunk.channelMask, layout.mask);
        EXPECT_EQ(chunk.stride, layout.stride);
        EXPECT_EQ(chunk.primitive, int(kDynamicTriangles));
        uint32_t vertex = 0, index = 0;
        for (size_t i = 0; i < 8; ++i)
        {
            // Repeats the renderer's choice from the particle's seed, so the test knows which mesh
            // to expect without fixing the random values.
            const int chosen = SelectParticleMesh(ParticleMeshUnitRandom(p.seed[i]), 2);
            Mesh* mesh = chosen == 0 ? triangle : quad;
            // A tangent brings the normal along.
            const bool normals = (layout.mask & 0x02) != 0;
            const uint32_t colorOffset = normals ? 24 : 12;
            for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v)
            {
                // No colours in the mesh: the particle's colour exactly.
                EXPECT_EQ(chunk.Byte(vertex + v, colorOffset), p.color[i].r);
                EXPECT_EQ(chunk.Byte(vertex + v, colorOffset + 3), 128);
                if (normals)
                {
                    EXPECT_EQ(chunk.Float(vertex + v, 3), 0.0f) << "no normals in the mesh: zero normals";
                }
            }
            // Vertex 1 is (1, 0, 0): size 2 and rotation 0 put it 2 along x.
            EXPECT_NEAR(chunk.Float(vertex + 1, 0), 3.0f, 1e-5);
            EXPECT_NEAR(chunk.Float(vertex + 1, 1), 2.0f, 1e-5);
            // Both meshes begin with index 0, so the first index of each copy equals the number of
            // vertices written before it.
            EXPECT_EQ(chunk.indices[index], vertex) << "indices move with the chunk's base vertex";
            vertex += mesh->GetVertexCount();
            index += chosen == 0 ? 3 : 6;
        }
        EXPECT_EQ(chunk.vertexCount, vertex);
        EXPECT_EQ(chunk.indexCount, index);
        // Unlike quads, mesh vertices are not in camera space, so the device's own view stays in
        // place for the draw.
        EXPECT_TRUE(SameMatrix(chunk.viewAtDraw, m_Device->GetViewMatrix()));
    }
}

TEST_F(ParticleDrawTest, MeshChunksCloseBeforeTheIndexLimit)
{
    MakeCurrentCamera();
    ParticleSystem* system = MakeSystem("debris");
    ParticleSystemRenderer* renderer = RendererOf(*system);
    // 300 vertices and 900 indices per particle: 35 particles fit 32000
    // indices, the 36th would cross it.
    std::vector<Vector3f> positions(300, Vector3f(0, 0, 0));
    std::vector<int32_t> indices;
    // Each of the 300 triangles takes three neighbouring vertices, and the modulo brings the last
    // ones back to the start, so no index leaves the mesh.
    for (int t = 0; t < 300; ++t)
        indices.insert(indices.end(), {t, (t + 1) % 300, (t + 2) % 300});
    renderer->SetMesh(0, PPtr<Mesh>(MakeMesh(positions, indices)));
    renderer->SetRenderMode(kParticleRenderMesh);
    renderer->RebuildMeshCache();
    SetParticles(*system, 250, Vector3f(0, 0, -3));
    Vbo().Reset();
    renderer->Render(0, QuadChannels());
    ASSERT_GE(Vbo().chunks.size(), 2u);
    size_t particles = 0;
    for (const RecordedChunk& chunk : Vbo().chunks)
    {
        EXPECT_LE(chunk.indexCount, kParticleMeshChunkMaxIndices);
        EXPECT_LE(chunk.vertexCount, kParticleMeshChunkMaxVertices);
        // The indices are 16 bits wide and count from the start of their own chunk. A base carried
        // over from the chunk before would point past its vertices.
        for (uint16_t index : chunk.indices)
            ASSERT_LT(index, chunk.vertexCount) << "every index addresses a vertex of its chunk";
        // With a single mesh each particle adds exactly 300 vertices, so the division gives back
        // the number of particles in the chunk.
        particles += chunk.vertexCount / 300;
    }
    // 35 x 900 = 31500 indices fit, while 36 x 900 = 32400 would pass 32000.
    EXPECT_EQ(Vbo().chunks[0].indexCount, 35u * 900);
    // The sum over the chunks shows that no particle is lost or drawn twice where one chunk closes
    // and the next begins.
    EXPECT_EQ(particles, 250u);

    // A refused chunk ends the mesh draw; the chunks before it stay drawn.
    Vbo().Reset();
    Vbo().refuseFromRequest = 2;
    renderer->Render(0, QuadChannels());
    EXPECT_EQ(Vbo().chunks.size(), 1u);
    // One granted request and one refused. Mesh chunks are not asked for again, while a quad chunk
    // gets three tries.
    EXPECT_EQ(Vbo().requests, 2);
}
