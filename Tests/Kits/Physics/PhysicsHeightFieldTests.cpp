#include <cmath>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
/// Sample (row, column) = row: a slope rising along X.
PhysicsShapeDesc Slope(PhysicsSDK& sdk, std::vector<int16_t>& samples, float heightScale)
{
    const uint32_t rows = 5, columns = 4;
    samples.clear();
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            samples.push_back(int16_t(r));
    PhysicsHeightFieldDesc desc;
    desc.numRows = rows;
    desc.numColumns = columns;
    desc.samples = samples.data();
    PhysicsShapeDesc shape;
    shape.type = kShapeHeightField;
    shape.heightField = sdk.createHeightField(desc);
    shape.heightScale = heightScale;
    shape.rowScale = 2;
    shape.columnScale = 1;
    return shape;
}
} // namespace

// Rows run along X and columns along Z from the shape's origin, each sample
// a height times the height scale.
TEST_F(PhysicsTest, HeightFieldSamplesSitWhereTheyAreGiven)
{
    std::vector<int16_t> samples;
    const PhysicsShapeDesc field = Slope(*sdk, samples, 0.5f);
    ASSERT_FALSE(field.heightField.isNull());
    EXPECT_EQ(field.heightField.getSample(3, 1), 3);
    AddStatic(field, At(10, 0, 20));

    struct Row
    {
        float x, z;
    };
    const Row rows[] = {{10.5f, 20.5f}, {13, 21.5f}, {17.9f, 22.9f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.x);
        PhysicsRaycastHit hit;
        ASSERT_FALSE(scene.raycastClosestShape({{row.x, 10, row.z}, {0, -1, 0}}, kAllShapes, hit).isNull());
        // Height = row index (x / rowScale) times the height scale.
        EXPECT_NEAR(hit.worldImpact.y, (row.x - 10) / 2 * 0.5f, 1e-4f);
        const float n = std::sqrt(0.25f * 0.25f + 1);
        EXPECT_NEAR(hit.worldNormal.x, -0.25f / n, 1e-4f);
        EXPECT_NEAR(hit.worldNormal.y, 1 / n, 1e-4f);
    }
    PhysicsRaycastHit hit;
    EXPECT_TRUE(scene.raycastClosestShape({{9.5f, 10, 20.5f}, {0, -1, 0}}, kAllShapes, hit).isNull());

    // A body on it comes to rest; the field is refused on a moving body.
    PhysicsActor ball = AddDynamic({SphereShape(0.25f)}, At(11, 2, 21));
    output.entries.clear();
    EXPECT_TRUE(ball.createShape(field).isNull());
    EXPECT_EQ(output.count("error"), 1u);
    Step(0.02f, 20);
    EXPECT_GT(ball.getGlobalPosition().y, 0);

    PhysicsHeightFieldDesc tooSmall;
    tooSmall.numRows = 1;
    tooSmall.numColumns = 5;
    tooSmall.samples = samples.data();
    EXPECT_TRUE(sdk->createHeightField(tooSmall).isNull());
}
