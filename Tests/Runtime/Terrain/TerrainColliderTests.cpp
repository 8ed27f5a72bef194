// The terrain collider over the Bullet kit: the height-field shape where the
// heightmap says, its descriptor, the tree capsules and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsKitMesh.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Terrain/TerrainMessages.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace PhysicsKit;

// Builds small terrains from 16-bit height samples, attaches a collider and compares what the
// physics scene reports with numbers worked out by hand or read from the heightmap. The tests
// probe the scene by ray casts, shape getters and actor counts. Order matters: play mode and the
// tree prototypes have to be in place before the collider is attached, since attaching builds the
// shapes. Play mode and the scene's actor limit are shared state, so they are put back afterwards.
class TerrainColliderTest : public TerrainWorldTest
{
protected:
    void TearDown() override
    {
        // Runs also when a test leaves early through an ASSERT, so play mode cannot leak into the
        // next test.
        SetPlayModeActive(false);
        TerrainWorldTest::TearDown();
    }

    // A null data leaves the reference at id 0. The data and the tree switch are set before
    // AttachComponent, because the tests expect the shape to exist as soon as this returns.
    TerrainCollider* AddTerrainCollider(Vorna::GameObject& object, TerrainData* data, bool trees = true)
    {
        auto* collider = static_cast<TerrainCollider*>(
            CreateObjectFromCode(TerrainCollider::kClassId, 0, kMemBaseObject, 0));
        collider->Reset();
        collider->m_TerrainData.SetInstanceId(data ? data->GetInstanceId() : 0);
        collider->m_CreateTreeColliders = trees;
        object.AttachComponent(*collider);
        return collider;
    }

    /// Where a ray straight down from (x, 1000, z) meets the terrain; NaN for a miss.
    float DownHit(float x, float z)
    {
        PhysicsRaycastHit hit;
        // The ray starts at y = 1000, so the ground has to stay below that. With kAllShapes a tree
        // capsule in the way would be hit before the ground.
        if (Main().raycastClosestShape({{x, 1000, z}, {0, -1, 0}}, kAllShapes, hit).isNull())
            return NAN;
        return hit.worldImpact.y;
    }

    std::vector<int16_t> RandomGrid(int count, uint32_t seed)
    {
        std::mt19937 random(seed);
        // The bounds are inclusive, so a sample can be 32766, the value that stands for the full
        // height.
        std::uniform_int_distribution<int> sample(0, 32766);
        std::vector<int16_t> grid;
        for (int i = 0; i < count; ++i)
            grid.push_back(int16_t(sample(random)));
        return grid;
    }

    Vorna::GameObject* MakeTreePrefab(float radius, float height, Vector3f centre, int layer)
    {
        Vorna::GameObject* prefab = MakeObject("tree", Vector3f(0, 0, 0), Quaternionf::Identity(), nullptr, false);
        prefab->SetLayer(layer);
        auto* capsule = static_cast<CapsuleCollider*>(
            CreateObjectFromCode(CapsuleCollider::kClassId, 0, kMemBaseObject, 0));
        capsule->Reset();
        capsule->SetRadius(radius);
        capsule->SetHeight(height);
        capsule->SetCenter(centre);
        prefab->AttachComponent(*capsule);
        return prefab;
    }
};
} // namespace

TEST_F(TerrainColliderTest, RaysHitWhereTheHeightmapSaysOnAMovedTerrain)
{
    // 33 samples span 32 cells, so the terrain measures 32 * 2 = 64 by 32 * 3 = 96 units and is 80
    // high.
    TerrainData* data = MakeData(33, 33, RandomGrid(33 * 33, 9), Vector3f(2, 80, 3));
    const Vector3f position(5, -3, 7);
    // Rotation and scale of the terrain are ignored.
    Vorna::GameObject* terrain = MakeObject("terrain", position, EulerToQuaternion(Vector3f(0.3f, 0.7f, 0)));
    terrain->GetTransform()->SetLocalScale(Vector3f(2, 3, 4));
    TerrainCollider* collider = AddTerrainCollider(*terrain, data);
    ASSERT_TRUE(collider->HasShape());
    EXPECT_EQ(collider->GetShape().getType(), kShapeHeightField);
    const PhysicsPose pose = collider->GetShape().getGlobalPose();
    EXPECT_FLOAT_EQ(pose.position.x, 5);
    EXPECT_FLOAT_EQ(pose.position.y, -3);
    EXPECT_FLOAT_EQ(pose.position.z, 7);
    // A w of 1 means no rotation, although the terrain object itself is turned.
    EXPECT_FLOAT_EQ(pose.rotation.w, 1);

    const Heightmap& map = data->GetHeightmap();
    const Vector3f size = map.GetSize();
    std::mt19937 random(1000);
    // Keeps the rays off the border: 0.0005 of 64 units is 0.032 units inside the edge, where
    // rounding cannot turn a hit into a miss.
    std::uniform_real_distribution<float> unit(0.0005f, 0.9995f);
    for (int i = 0; i < 1000; ++i)
    {
        const float u = unit(random), v = unit(random);
        // Uses the unscaled size, so a collider that took up the object's scale would give other
        // heights here.
        const float hit = DownHit(position.x + u * size.x, position.z + v * size.z);
        // Neighbouring samples are unrelated random values, so the two sides agree only if the
        // heightmap and the kit interpolate a cell in the same way, down to the diagonal that
        // splits it.
        ASSERT_NEAR(hit, position.y + map.GetInterpolatedHeight(u, v), 1e-3f) << u << " " << v;
    }
    EXPECT_TRUE(std::isnan(DownHit(position.x - 1, position.z + 1))) << "nothing outside the terrain";
}

TEST_F(TerrainColliderTest, TheShapeDescriptor)
{
    TerrainData* data = MakeData(3, 3, std::vector<int16_t>(9, 0), Vector3f(4, 65532, 6));
    Heightmap& map = data->GetHeightmap();
    PhysicsKitHeightField* field = map.GetPhysicsHeightField();
    ASSERT_NE(field, nullptr);
    const PhysicsShapeDesc desc = TerrainCollider::BuildShapeDesc(map, field->field);
    EXPECT_EQ(desc.type, 7u);
    EXPECT_EQ(desc.shapeFlags, 0x120008u);
    EXPECT_EQ(desc.group, 0u);
    EXPECT_EQ(desc.materialIndex, 0u);
    EXPECT_EQ(desc.density, 1);
    EXPECT_EQ(desc.userData, nullptr);
    // The full height spread over the sample range: 65532 / 32766 = 2 units per step.
    EXPECT_EQ(desc.heightScale, 2.0f);
    // Rows follow the terrain's x spacing and columns its z spacing; the unequal 4 and 6 would
    // show a swap.
    EXPECT_EQ(desc.rowScale, 4.0f);
    EXPECT_EQ(desc.columnScale, 6.0f);
    EXPECT_EQ(desc.materialIndexHighBits, 0u);
    EXPECT_EQ(desc.holeMaterial, 1u);
    EXPECT_EQ(desc.meshFlags, 1u);
    EXPECT_EQ(desc.localPose.position.x, 0);
    EXPECT_EQ(desc.localPose.rotation.w, 1);
    EXPECT_TRUE(desc.isValid());
}

TEST_F(TerrainColliderTest, NoDataOrNoPhysicsMeansNoShape)
{
    LogCapture log;
    Vorna::GameObject* empty = MakeObject("empty");
    EXPECT_FALSE(AddTerrainCollider(*empty, nullptr)->HasShape());

    TerrainData* data = MakeData(3, 3, std::vector<int16_t>(9, 0));
    IPhysics* physics = GetPhysicsModule();
    // The data is made while the module is still there, so the collider alone meets the missing
    // module.
    SetPhysicsModule(nullptr);
    Vorna::GameObject* terrain = MakeObject("terrain");
    TerrainCollider* collider = AddTerrainCollider(*terrain, data);
    SetPhysicsModule(physics);
    EXPECT_FALSE(collider->HasShape());
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(TerrainColliderTest, MessagesRefreshAndMoves)
{
    // 16383 is half of 32766, so a full height of 10 puts the flat ground at 5.
    TerrainData* data = MakeData(5, 5, std::vector<int16_t>(25, 16383), Vector3f(1, 10, 1));
    Vorna::GameObject* terrain = MakeObject("terrain", Vector3f(0, 0, 0));
    TerrainCollider* collider = AddTerrainCollider(*terrain, data);
    ASSERT_TRUE(collider->HasShape());
    EXPECT_NEAR(DownHit(2, 2), 5, 1e-3f);

    // A rebuild makes the shape again over the reloaded samples.
    Heightmap& map = data->GetHeightmap();
    std::fill(map.m_Heights.begin(), map.m_Heights.end(), int16_t(32766));
    map.RefreshPhysics();
    ASSERT_TRUE(collider->HasShape());
    EXPECT_NEAR(DownHit(2, 2), 10, 1e-3f);
    // The rebuilt collider must stand in the heightmap's list once, not twice.
    EXPECT_EQ(map.GetColliders().size(), 1u);

    // A move keeps the field posed at the position only.
    terrain->GetTransform()->SetPosition(Vector3f(10, 1, 0));
    terrain->GetTransform()->SetRotation(EulerToQuaternion(Vector3f(0, 1, 0)));
    EXPECT_FLOAT_EQ(collider->GetShape().getGlobalPose().position.x, 10);
    EXPECT_FLOAT_EQ(collider->GetShape().getGlobalPose().rotation.w, 1);
    // World x = 12 is 2 units into the moved terrain; the flat height of 10 plus the object's y of
    // 1 gives 11.
    EXPECT_NEAR(DownHit(12, 2), 11, 1e-3f);

    // Other flags are ignored; 256 releases the shape.
    data->NotifyUsers(8);
    // Puts the collider's id into the user set by hand, so that the next notifications reach it.
    data->GetUsers().insert(collider->GetInstanceId());
    data->NotifyUsers(8);
    EXPECT_TRUE(collider->HasShape());
    data->NotifyUsers(256);
    EXPECT_FALSE(collider->HasShape());
    EXPECT_TRUE(map.GetColliders().empty());

    // Destroying the data: the shapes go before the height field, which the
    // kit would otherwise refuse to release while in use.
    collider->Create(nullptr);
    ASSERT_TRUE(collider->HasShape());
    // Starts after the shape is rebuilt, so it holds the messages of the destruction alone.
    LogCapture log;
    DestroySingleObject(data);
    EXPECT_FALSE(collider->HasShape());
    EXPECT_TRUE(log.Entries().empty()) << log.ConsoleText();
}

TEST_F(TerrainColliderTest, TreeCapsules)
{
    // Trees are made only in play mode, so this comes before the collider is attached.
    SetPlayModeActive(true);
    TerrainData* data = MakeData(5, 5, std::vector<int16_t>(25, 0), Vector3f(10, 50, 20));  // size 40 x 50 x 80
    Vorna::GameObject* fir = MakeTreePrefab(0.5f, 6, Vector3f(0.1f, 3, 0.2f), 9);
    Vorna::GameObject* bare = MakeObject("bush", Vector3f(0, 0, 0), Quaternionf::Identity(), nullptr, false);
    TreeDatabase& trees = data->GetTreeDatabase();
    trees.m_Prototypes.resize(2);
    trees.m_Prototypes[0].prefab.SetInstanceId(fir->GetInstanceId());
    trees.m_Prototypes[1].prefab.SetInstanceId(bare->GetInstanceId());
    // Radius is 0.5 * |width scale|. The kit's height leaves out the two end caps: 6 * height
    // scale - 2 * radius. For "scaled" that gives 0.5 * 2 = 1 and 6 * 0.5 - 2 * 1 = 1. At height
    // scale 0 the result would be -1, so it is held at 1e-5.
    const struct
    {
        const char* name;
        TreeInstance tree;
        // False for a tree that gets no capsule; its radius, height and position are then not
        // compared.
        bool made;
        float radius, height;
        // Tree position times terrain size, plus the capsule's centre scaled by width in x and z
        // and by height in y, plus the terrain's position. For "scaled", y is 0.1 * 50 + 3 * 0.5 +
        // 2 = 8.5. A negative width scale mirrors the centre in x and z.
        Vector3f position;  // world, terrain at (1, 2, 3)
    } cases[] = {
        {"plain", {{0.5f, 0, 0.25f}, 1, 1, {}, {}, 0}, true, 0.5f, 5, {1 + 20 + 0.1f, 2 + 3, 3 + 20 + 0.2f}},
        {"scaled", {{0, 0.1f, 1}, 2, 0.5f, {}, {}, 0}, true, 1, 1, {1 + 0.2f, 2 + 5 + 1.5f, 3 + 80 + 0.4f}},
        {"negative width", {{0, 0, 0}, -2, 2, {}, {}, 0}, true, 1, 10, {1 - 0.2f, 2 + 6, 3 - 0.4f}},
        {"height scale 0", {{0, 0, 0}, 1, 0, {}, {}, 0}, true, 0.5f, 1e-5f, {1 + 0.1f, 2, 3 + 0.2f}},
        {"prototype without a capsule", {{0, 0, 0}, 1, 1, {}, {}, 1}, false, 0, 0, {}},
        {"index past the prototypes", {{0, 0, 0}, 1, 1, {}, {}, 2}, false, 0, 0, {}},
    };
    for (const auto& c : cases)
        trees.m_Instances.push_back(c.tree);
    Vorna::GameObject* terrain = MakeObject("terrain", Vector3f(1, 2, 3));
    AddRecorder(*terrain, 1);  // a script with "OnCollisionStay": report group 2
    LogCapture log;
    TerrainCollider* collider = AddTerrainCollider(*terrain, data);
    ASSERT_TRUE(collider->HasShape());
    // Two trees are left out, yet one message is logged.
    EXPECT_EQ(log.Count(kPrototypeForTreeMissing), 1);
    const std::vector<PhysicsShape>& shapes = collider->GetTreeShapes();
    // Skipped trees leave no gap in the list, so next advances only for made cases and pairs them
    // with the shapes in instance order.
    size_t next = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.made)
            continue;
        ASSERT_LT(next, shapes.size());
        const PhysicsShape shape = shapes[next++];
        EXPECT_EQ(shape.getType(), kShapeCapsule);
        EXPECT_NEAR(shape.getRadius(), c.radius, 1e-6f);
        EXPECT_NEAR(shape.getHeight(), c.height, 1e-6f);
        // The layer of the tree prefab, not that of the terrain object.
        EXPECT_EQ(shape.getGroup(), 9u);
        // A hit on a tree leads back to the terrain collider.
        EXPECT_EQ(shape.getUserData(), collider);
        const PhysicsPose pose = shape.getGlobalPose();
        EXPECT_NEAR(pose.position.x, c.position.x, 1e-4f);
        EXPECT_NEAR(pose.position.y, c.position.y, 1e-4f);
        EXPECT_NEAR(pose.position.z, c.position.z, 1e-4f);
        EXPECT_FALSE(shape.getActor().isDynamic());
        EXPECT_EQ(shape.getActor().getGroup(), 2u);
    }
    EXPECT_EQ(next, shapes.size());

    // A moved terrain: the field follows, the trees stay.
    const PhysicsPose before = shapes[0].getGlobalPose();
    terrain->GetTransform()->SetPosition(Vector3f(50, 2, 3));
    EXPECT_FLOAT_EQ(collider->GetShape().getGlobalPose().position.x, 50);
    EXPECT_FLOAT_EQ(collider->GetTreeShapes()[0].getGlobalPose().position.x, before.position.x);

    // Cleanup releases every tree actor.
    const uint32_t actors = Main().getNbActors();
    collider->Cleanup();
    EXPECT_TRUE(collider->GetTreeShapes().empty());
    // Four tree actors and the field's own one: each tree has an actor to itself.
    EXPECT_EQ(Main().getNbActors(), actors - 5);

    // Outside play mode there are no trees.
    SetPlayModeActive(false);
    collider->Create(nullptr);
    EXPECT_TRUE(collider->GetTreeShapes().empty());
    collider->Cleanup();
}

TEST_F(TerrainColliderTest, TooManyTreesForTheSceneDropThemAll)
{
    SetPlayModeActive(true);
    TerrainData* data = MakeData(3, 3, std::vector<int16_t>(9, 0), Vector3f(10, 10, 10));
    Vorna::GameObject* fir = MakeTreePrefab(0.5f, 2, Vector3f(0, 1, 0), 0);
    TreeDatabase& trees = data->GetTreeDatabase();
    trees.m_Prototypes.resize(1);
    trees.m_Prototypes[0].prefab.SetInstanceId(fir->GetInstanceId());
    // The terrain is 2 * 10 = 20 units wide, so the trees stand at x = 0, 4, 8 and 12.
    for (int i = 0; i < 4; ++i)
        trees.m_Instances.push_back({{0.2f * float(i), 0, 0.5f}, 1, 1, {}, {}, 0});
    Vorna::GameObject* terrain = MakeObject("terrain");
    const uint32_t before = Main().getNbActors();
    // Room for the field's actor and three trees: the fourth is refused.
    Main().setMaxActors(before + 1 + 3);
    LogCapture log;
    TerrainCollider* collider = AddTerrainCollider(*terrain, data);
    Main().setMaxActors(UINT32_MAX);
    EXPECT_EQ(log.Count(kCouldNotCreateTreeColliders), 1);
    EXPECT_TRUE(collider->HasShape());
    EXPECT_TRUE(collider->GetTreeShapes().empty());
    // The three trees that did fit are released as well, which leaves the field's actor as the one
    // addition.
    EXPECT_EQ(Main().getNbActors(), before + 1);
}
