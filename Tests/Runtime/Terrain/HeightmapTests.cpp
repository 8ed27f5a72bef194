// The heightmap's addressing and queries against a numpy/scipy model, its
// node numbering and patch bounds, and the height field it hands the kit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsMeshes.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsKitMesh.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
class HeightmapTest : public TerrainWorldTest
{
};

// Heights are mostly positive with some below zero, up to the largest 16-bit value. The generator
// comes in by reference, so successive calls go on with the sequence and give different grids.
std::vector<int16_t> RandomGrid(std::mt19937& random, int count)
{
    // The standard does not allow a 16-bit integer distribution to be assumed for every type, so
    // values are drawn as int and narrowed; the bounds fit int16_t.
    std::uniform_int_distribution<int> sample(-2000, 32767);
    std::vector<int16_t> grid(static_cast<size_t>(count));
    for (int16_t& value : grid)
        value = int16_t(sample(random));
    return grid;
}

/// Runs the model over the grid and queries; returns its output lines.
std::vector<std::string> RunModel(const Heightmap& map, const std::vector<std::pair<float, float>>& queries)
{
    ScratchFolder folder;
    std::ostringstream input;
    // Nine significant digits are enough to bring a float back unchanged, so the model works on
    // the same scale and query values as the map.
    input.precision(9);
    input << map.m_Width << ' ' << map.m_Height << ' ' << map.m_Scale.x << ' ' << map.m_Scale.y << ' '
          << map.m_Scale.z << '\n';
    // The samples go out in stored order, x-major, and the model has to read them the same way.
    for (int16_t h : map.m_Heights)
        input << h << ' ';
    input << '\n';
    for (const auto& [u, v] : queries)
        input << u << ' ' << v << '\n';
    const std::string in = folder.WriteFile("grid.txt", input.str());
    const std::string out = folder.Join("out.txt");
    const std::string command =
        std::string(VORNA_TERRAIN_PYTHON) + " " + VORNA_TERRAIN_MODEL + " " + in + " > " + out;
    // The fatal ASSERT macros need a function returning void, so a failed run is only recorded
    // here. The caller's check of the line count then stops the test.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST_F(HeightmapTest, QueriesMatchTheNumpyModelOnRandomGrids)
{
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
    std::mt19937 random(175);
    for (int grid = 0; grid < 3; ++grid)
    {
        SCOPED_TRACE(grid);
        // Three unequal factors reveal swapped axes. Grid 1 gets (2.5, 40, 1.75).
        const Vector3f scale(1.5f + grid, 20.0f + 20.0f * grid, 0.75f + grid);
        TerrainData* data = MakeData(33, 33, RandomGrid(random, 33 * 33), scale);
        const Heightmap& map = data->GetHeightmap();
        std::uniform_real_distribution<float> unit(0, 1);
        // The corners come first because random values in [0, 1) do not reach 1, where the query
        // falls on the last sample and has no further cell to read.
        std::vector<std::pair<float, float>> queries = {{1, 1}, {0, 0}, {1, 0}, {0, 1}, {0.5f, 0.25f}};
        for (int i = 0; i < 400; ++i)
            queries.push_back({unit(random), unit(random)});
        const std::vector<std::string> model = RunModel(map, queries);
        // The model prints one line per query and then one normal per sample: 405 + 1089 = 1494.
        // The check is fatal because the loops below index these lines.
        ASSERT_EQ(model.size(), queries.size() + 33 * 33);
        for (size_t i = 0; i < queries.size(); ++i)
        {
            const float expected = std::stof(model[i]);
            // The tolerance grows with the height but never drops below 1e-4: an expected height
            // of 40 allows 0.004.
            EXPECT_NEAR(map.GetInterpolatedHeight(queries[i].first, queries[i].second), expected,
                        1e-4f * std::max(1.0f, std::fabs(expected)))
                << queries[i].first << " " << queries[i].second;
        }
        for (int x = 0; x < 33; ++x)
            for (int z = 0; z < 33; ++z)
            {
                std::istringstream line(model[queries.size() + size_t(x) * 33 + size_t(z)]);
                float nx, ny, nz;
                line >> nx >> ny >> nz;
                const Vector3f n = map.GetNormal(x, z);
                EXPECT_NEAR(n.x, nx, 1e-6f) << x << "," << z;
                EXPECT_NEAR(n.y, ny, 1e-6f) << x << "," << z;
                EXPECT_NEAR(n.z, nz, 1e-6f) << x << "," << z;
            }
    }
}

TEST_F(HeightmapTest, AddressingClampingAndTheHeightScale)
{
    // Sample (x, z) = 100 * x + z on a 3 x 4 grid, x-major.
    std::vector<int16_t> samples;
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 4; ++z)
            samples.push_back(int16_t(100 * x + z));
    // With a height scale of 32766 one raw step is one unit of height, so the expected heights are
    // the sample values themselves.
    TerrainData* data = MakeData(3, 4, samples, Vector3f(1, 32766, 1));
    Heightmap& map = data->GetHeightmap();
    // Coordinates outside the grid clamp on each axis separately: (-5, 1) reads (0, 1) = 1, (9, 9)
    // reads (2, 3) = 203 and (2, -1) reads (2, 0) = 200.
    const struct
    {
        int x, z;
        float height;
    } cases[] = {{0, 0, 0}, {2, 3, 203}, {1, 2, 102}, {-5, 1, 1}, {9, 9, 203}, {2, -1, 200}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(map.GetHeight(c.x, c.z), c.height) << c.x << "," << c.z;

    // 32766 is exactly the scale; 32767 a little above.
    map.m_Scale = Vector3f(1, 250, 1);
    map.m_Heights[0] = 32766;
    EXPECT_EQ(map.GetHeight(0, 0), 250.0f);
    map.m_Heights[0] = 32767;
    EXPECT_GT(map.GetHeight(0, 0), 250.0f);
    EXPECT_NEAR(map.GetHeight(0, 0), 250.0f * 32767 / 32766, 1e-3f);

    // The horizontal size counts the gaps between samples: 3 by 4 samples at spacing 1 span 2 by
    // 3. The vertical size is the scale itself, even though one raw value reaches slightly above
    // it.
    const Vector3f size = map.GetSize();
    EXPECT_FLOAT_EQ(size.x, 2);
    EXPECT_FLOAT_EQ(size.y, 250);
    EXPECT_FLOAT_EQ(size.z, 3);
}

TEST_F(HeightmapTest, InterpolationSplitsEachCellAlongItsDiagonal)
{
    // One cell 00 = 0, 10 = 100, 01 = 200, 11 = 300 (x-major: 00, 01, 10, 11).
    TerrainData* data = MakeData(2, 2, {0, 200, 100, 300}, Vector3f(1, 32766, 1));
    const Heightmap& map = data->GetHeightmap();
    // With a single cell, u and v are also the position inside that cell, so (0.75, 0.25) gives 0
    // + 75 + 50 = 125.
    const struct
    {
        float u, v, height;
    } cases[] = {
        {0.75f, 0.25f, 0 + 0.75f * 100 + 0.25f * 200},  // tx > tz: 00, 10, 11
        {0.25f, 0.75f, 0 + 0.75f * 200 + 0.25f * 100},  // tx < tz: 00, 01, 11
        {0.5f, 0.5f, 150},                              // on the diagonal
        {1, 1, 300},                                    // the last sample
        {1, 0, 100},
        {0, 1, 200},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(map.GetInterpolatedHeight(c.u, c.v), c.height) << c.u << " " << c.v;

    // A single sample answers itself everywhere.
    TerrainData* single = MakeData(1, 1, {1234}, Vector3f(1, 32766, 1));
    for (float u : {0.0f, 0.5f, 1.0f})
    {
        EXPECT_FLOAT_EQ(single->GetHeightmap().GetInterpolatedHeight(u, 1 - u), 1234);
        // Both coordinates may lie outside the one-sample grid, for example (3, -3), and must
        // clamp to sample (0, 0).
        EXPECT_FLOAT_EQ(single->GetHeightmap().GetHeight(int(u * 7), -3), 1234);
    }
}

TEST_F(HeightmapTest, NormalsOfFlatGroundAndAcrossNeighbours)
{
    TerrainData* flat = MakeData(5, 5, std::vector<int16_t>(25, 700));
    // The point is on the z = 0 edge, so flat ground must give a straight up normal even where one
    // row of neighbours is absent.
    const Vector3f up = flat->GetHeightmap().GetNormal(2, 0);
    EXPECT_EQ(up.x, 0);
    EXPECT_EQ(up.y, 1);
    EXPECT_EQ(up.z, 0);
    const Vector3f blended = flat->GetHeightmap().GetInterpolatedNormal(0.3f, 0.9f);
    EXPECT_FLOAT_EQ(blended.y, 1);

    // Neighbours: each side's samples are distinct, so a read from the wrong
    // sample or the wrong neighbour changes the normal.
    const Vector3f scale(1, 32766, 1);
    // The middle map is all zero, so slopes measured at its edges come only from the neighbour
    // passed in.
    std::vector<int16_t> centre(9, 0);
    TerrainData* middle = MakeData(3, 3, centre, scale);
    // The base tells which map was read, the tens digit which x and the last digit which z: 3021
    // is the bottom map at (2, 1).
    auto grid = [](int base) {
        std::vector<int16_t> s;
        for (int x = 0; x < 3; ++x)
            for (int z = 0; z < 3; ++z)
                s.push_back(int16_t(base + 10 * x + z));
        return s;
    };
    TerrainData* left = MakeData(3, 3, grid(1000), scale);
    TerrainData* right = MakeData(3, 3, grid(2000), scale);
    TerrainData* bottom = MakeData(3, 3, grid(3000), scale);
    TerrainData* top = MakeData(3, 3, grid(4000), scale);
    const Heightmap& m = middle->GetHeightmap();
    // At (0, 1): x - 1 = -1 reads left at x = -1 + 2 = 1, so H(-1, z) = 1000 + 10 + z.
    {
        const Vector3f n = m.GetNormalAcrossNeighbors(0, 1, &left->GetHeightmap(), nullptr, nullptr, nullptr);
        // The three samples beyond the edge are weighted 1, 2, 1, giving 1010 + 2022 + 1012 =
        // 4044. They are on the low x side, hence the minus sign.
        const float dx = -(1010 + 2 * 1011 + 1012);
        // The 64 is the square of the upward part, 8. The corner samples also tilt z by 1012 -
        // 1010 = 2, which is left out: next to 4044 it changes the result by far less than 1e-6.
        const float len = std::sqrt(dx * dx + 64);
        // The normal takes the negated slope, so it leans towards positive x, away from the high
        // ground on the left.
        EXPECT_NEAR(n.x, -dx / len, 1e-6f);
        EXPECT_NEAR(n.y, 8 / len, 1e-6f);
    }
    // At (2, 1): x + 1 = 3 reads right at 3 + 1 - 3 = 1: 2000 + 10 + z.
    {
        const Vector3f n = m.GetNormalAcrossNeighbors(2, 1, nullptr, &right->GetHeightmap(), nullptr, nullptr);
        // The same weights on the high x side count as positive: 2010 + 4022 + 2012 = 8044.
        const float dx = 2010 + 2 * 2011 + 2012;
        const float len = std::sqrt(dx * dx + 64);
        EXPECT_NEAR(n.x, -dx / len, 1e-6f);
    }
    // At (1, 0): z - 1 = -1 reads bottom at -1 + 2 = 1: 3000 + 10 x + 1.
    {
        const Vector3f n = m.GetNormalAcrossNeighbors(1, 0, nullptr, nullptr, &bottom->GetHeightmap(), nullptr);
        // z - 1 = -1 reads bottom row 1; the bottom samples also tilt x by 20.
        const double dz = -(3001 + 2 * 3011 + 3021), dx = 3021 - 3001;
        const double len = std::sqrt(dx * dx + dz * dz + 64);
        EXPECT_NEAR(n.z, -dz / len, 1e-6);
        EXPECT_NEAR(n.x, -dx / len, 1e-6);
    }
    // At (1, 2): z + 1 reads top at z = 0: 4000 + 10 x.
    {
        const Vector3f n = m.GetNormalAcrossNeighbors(1, 2, nullptr, nullptr, nullptr, &top->GetHeightmap());
        // Here dz is 4000 + 8020 + 4020 = 16040 and positive, as the samples lie on the high z
        // side; the corners again leave 20 for x.
        const double dz = 4000 + 2 * 4010 + 4020, dx = 4020 - 4000;
        const double len = std::sqrt(dx * dx + dz * dz + 64);
        EXPECT_NEAR(n.z, -dz / len, 1e-6);
        EXPECT_NEAR(n.x, -dx / len, 1e-6);
    }
    // Without a neighbour the edge clamps: flat.
    EXPECT_FLOAT_EQ(m.GetNormalAcrossNeighbors(0, 1, nullptr, nullptr, nullptr, nullptr).y, 1);
}

TEST_F(HeightmapTest, NodeNumberingAndPatchBounds)
{
    // Each further level quadruples the finest grid, so two levels above the leaves give 16 + 4 +
    // 1 = 21 nodes.
    EXPECT_EQ(Heightmap::NodeCount(0), 1);
    EXPECT_EQ(Heightmap::NodeCount(1), 5);
    EXPECT_EQ(Heightmap::NodeCount(2), 21);
    // Nodes are numbered from the finest level up, with x running fastest. With levels = 2,
    // indices 0 to 15 are the 4 by 4 leaves, 16 to 19 the next level and 20 the root. So (1, 2) on
    // level 0 is 2 * 4 + 1 = 9, and (1, 1) on level 1 is 16 + 2 + 1 = 19.
    const struct
    {
        int x, y, level, levels;
        int64_t index;
    } cases[] = {{0, 0, 0, 2, 0}, {3, 0, 0, 2, 3}, {1, 2, 0, 2, 9}, {0, 0, 1, 2, 16},
                 {1, 1, 1, 2, 19}, {0, 0, 2, 2, 20}, {0, 0, 0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Heightmap::NodeIndex(c.x, c.y, c.level, c.levels), c.index);

    // 65 samples make 64 cells, so each of the four leaf patches on a side covers 16 cells: 32
    // units in x at spacing 2 and 48 in z at spacing 3.
    TerrainData* data = MakeData(65, 65, std::vector<int16_t>(65 * 65, 0), Vector3f(2, 100, 3), 2);
    Heightmap& map = data->GetHeightmap();
    // Every node gets values derived from its own index, so an answer shows which node was read.
    // Heights are stored in pairs, minimum then maximum, as fractions of the height scale.
    for (size_t i = 0; i < map.m_PrecomputedError.size(); ++i)
    {
        map.m_PrecomputedError[i] = float(i) * 0.5f;
        map.m_MinMaxPatchHeights[2 * i] = 0.01f * float(i);
        map.m_MinMaxPatchHeights[2 * i + 1] = 0.02f * float(i) + 0.1f;
    }
    EXPECT_FLOAT_EQ(map.GetPrecomputedError(1, 1, 1), 19 * 0.5f);
    // Patch (1, 2) on level 0 is node 9: its heights 0.09 and 0.28 become 9 and 28 at scale 100.
    // It starts at x = 32 and z = 96. Patch (1, 0) on level 1 is node 17 and twice as wide.
    const struct
    {
        int x, y, level;
        Vector3f min, max;
    } bounds[] = {
        {0, 0, 0, {0, 0, 0}, {32, 10, 48}},
        {1, 2, 0, {32, 0.09f * 100, 96}, {64, (0.18f + 0.1f) * 100, 144}},
        {1, 0, 1, {64, 0.17f * 100, 0}, {128, (0.34f + 0.1f) * 100, 96}},
        {0, 0, 2, {0, 20, 0}, {128, 50, 192}},
    };
    for (const auto& b : bounds)
    {
        SCOPED_TRACE(b.level);
        const AABB box = map.GetPatchBounds(b.x, b.y, b.level);
        EXPECT_NEAR(box.GetMin().x, b.min.x, 1e-4f);
        EXPECT_NEAR(box.GetMin().y, b.min.y, 1e-4f);
        EXPECT_NEAR(box.GetMin().z, b.min.z, 1e-4f);
        EXPECT_NEAR(box.GetMax().x, b.max.x, 1e-4f);
        EXPECT_NEAR(box.GetMax().y, b.max.y, 1e-4f);
        EXPECT_NEAR(box.GetMax().z, b.max.z, 1e-4f);
    }
}

TEST_F(HeightmapTest, TheHeightFieldHandedToTheKit)
{
    std::vector<int16_t> samples = {-5, 32767, 3, 4, 5, 6};  // 2 x 3
    TerrainData* data = MakeData(2, 3, samples, Vector3f(4, 50, 6));
    Heightmap& map = data->GetHeightmap();
    auto* material = static_cast<PhysicMaterial*>(CreateObjectFromCode(PhysicMaterial::kClassId, 0, kMemBaseObject, 0));
    material->Reset();
    material->FinishLoad(kFinishLoadCreatedFromCode);
    // A zero index would make the last byte of each sample zero, which a buffer never filled in
    // would also show.
    ASSERT_GT(material->GetMaterialIndex(), 0);
    map.m_DefaultPhysicMaterial.SetInstanceId(material->GetInstanceId());
    const int index = material->GetMaterialIndex();
    EXPECT_EQ(map.GetDefaultMaterialIndex(), index);

    PhysicsHeightFieldDesc desc;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(map.BuildHeightFieldDesc(desc, bytes));
    EXPECT_EQ(desc.numRows, 2u);
    EXPECT_EQ(desc.numColumns, 3u);
    EXPECT_EQ(desc.sampleFormat, 1u);
    EXPECT_EQ(desc.sampleStride, 4u);
    EXPECT_EQ(desc.verticalExtent, 0);
    EXPECT_EQ(desc.thickness, 0);
    EXPECT_EQ(desc.flags, 0u);
    EXPECT_EQ(desc.convexEdgeThreshold, 4.0f);
    // Six samples of four bytes each: two for the height and one for each of two material bytes.
    ASSERT_EQ(bytes.size(), 24u);
    for (size_t i = 0; i < 6; ++i)
    {
        // The height is stored low byte first. Casting the joined bytes back to int16_t restores
        // the sign, so the bytes 0xFB and 0xFF read as -5.
        EXPECT_EQ(int16_t(bytes[4 * i] | (bytes[4 * i + 1] << 8)), samples[i]);
        // Both bytes carry the low seven bits of the material index, and the first also has its
        // top bit set: an index of 3 gives 0x83 and 0x03.
        EXPECT_EQ(bytes[4 * i + 2], uint8_t((index & 0x7F) | 0x80));
        EXPECT_EQ(bytes[4 * i + 3], uint8_t(index & 0x7F));
    }

    // Through the physics module into the kit: rows are x, columns z.
    PhysicsKitHeightField* field = map.GetPhysicsHeightField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(map.GetPhysicsHeightField(), field) << "made once";
    EXPECT_EQ(field->field.getNbRows(), 2u);
    EXPECT_EQ(field->field.getNbColumns(), 3u);
    // Row 1, column 0 is sample 1 * 3 + 0 = 3 of the list, whose value is 4. Swapped rows and
    // columns would give a different sample.
    EXPECT_EQ(field->field.getSample(1, 0), 4);
    EXPECT_EQ(field->field.getSample(0, 1), 32767);
    EXPECT_EQ(field->field.getSampleMaterial(1, 2, 0), uint8_t((index & 0x7F) | 0x80));

    // A refresh reloads the same field with the new samples.
    map.m_Heights[3] = 99;
    map.RefreshPhysics();
    EXPECT_EQ(map.GetPhysicsHeightField(), field);
    EXPECT_EQ(field->field.getSample(1, 0), 99);
}

TEST_F(HeightmapTest, TheManagersHeightUnderAWorldPoint)
{
    // Only the middle sample is raised. It lies at offset (2, 4) from the terrain's origin, has
    // the full height of 10, and together with the origin's y of 5 gives 15.
    TerrainData* data = MakeData(3, 3, {0, 0, 0, 0, 32766, 0, 0, 0, 0}, Vector3f(2, 10, 4));  // size 4 x 8
    const Vector3f at(100, 5, 200);
    auto* other = static_cast<Object*>(MakeObject("not terrain"));
    // The far edges count as inside, so (104, 208) is answered while x = 104.01 is not. A NaN
    // compares false with everything, so the range check has to accept points that are inside, not
    // reject those that are outside.
    const struct
    {
        const char* name;
        Object* object;
        Vector3f point;
        bool answered;
        float height;
    } cases[] = {
        {"the peak", data, {102, 0, 204}, true, 15},
        {"a corner", data, {100, 0, 200}, true, 5},
        {"the far corner", data, {104, 0, 208}, true, 5},
        {"past x", data, {104.01f, 0, 204}, false, 0},
        {"before z", data, {102, 0, 199.9f}, false, 0},
        {"NaN", data, {NAN, 0, 204}, false, 0},
        {"infinite", data, {INFINITY, 0, 204}, false, 0},
        {"another object", other, {102, 0, 204}, false, 0},
        {"null", nullptr, {102, 0, 204}, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        float height = -1;
        EXPECT_EQ(TerrainManagerGetInterpolatedHeight(c.object, at, c.point, height), c.answered);
        if (c.answered)
            EXPECT_FLOAT_EQ(height, c.height);
    }
    // Without extent (one sample wide, or a zero or negative scale) nothing answers.
    for (Vector3f scale : {Vector3f(0, 10, 4), Vector3f(2, 10, -4)})
    {
        // The scale is changed on the same map, so the extent becomes 0 in x the first time and -8
        // in z the second.
        data->GetHeightmap().m_Scale = scale;
        float height = -1;
        EXPECT_FALSE(TerrainManagerGetInterpolatedHeight(data, at, Vector3f(100, 0, 200), height));
    }
    // One sample in x leaves no gap to span, so the size in x is 0 whatever the scale.
    TerrainData* line = MakeData(1, 3, {1, 2, 3});
    float height = -1;
    EXPECT_FALSE(TerrainManagerGetInterpolatedHeight(line, Vector3f(0, 0, 0), Vector3f(0, 0, 1), height));
    // The loop above replaced the horizontal scales but kept y at 10 each time.
    EXPECT_EQ(TerrainManagerGetTerrainSize(data->GetHeightmap()).y, 10);
}
