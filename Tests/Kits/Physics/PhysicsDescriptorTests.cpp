/*
 * Checks which shape, body, actor and material descriptors the kit accepts, and what a refused one
 * does to the scene. Each check takes a valid descriptor, spoils one value and compares isValid()
 * or the handle returned by the create call with the expected outcome. Refusals show up as null
 * handles, unchanged counts and entries in the fixture's recorded output, which is cleared
 * wherever errors are counted. The fixture also supplies the scene that the tests fill.
 */
#include <cmath>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

TEST_F(PhysicsTest, ShapeDescriptorValidity)
{
    struct Row
    {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so a row's change can
        // only touch the descriptor it is handed.
        void (*change)(PhysicsShapeDesc&);
        bool valid;
    };
    const Row rows[] = {
        {"a unit box", [](PhysicsShapeDesc&) {}, true},
        {"a flat box", [](PhysicsShapeDesc& d) { d.dimensions.y = 0; }, true},
        {"negative half-size", [](PhysicsShapeDesc& d) { d.dimensions.x = -1; }, false},
        {"NaN half-size", [](PhysicsShapeDesc& d) { d.dimensions.z = NAN; }, false},
        {"infinite half-size", [](PhysicsShapeDesc& d) { d.dimensions.y = INFINITY; }, false},
        {"negative radius", [](PhysicsShapeDesc& d) { d.type = kShapeSphere; d.radius = -0.1f; }, false},
        {"capsule of NaN height", [](PhysicsShapeDesc& d) { d.type = kShapeCapsule; d.height = NAN; }, false},
        {"group 31", [](PhysicsShapeDesc& d) { d.group = 31; }, true},
        {"group 32", [](PhysicsShapeDesc& d) { d.group = 32; }, false},
        {"material 0xFFFE", [](PhysicsShapeDesc& d) { d.materialIndex = 0xFFFE; }, true},
        {"material 0xFFFF", [](PhysicsShapeDesc& d) { d.materialIndex = 0xFFFF; }, false},
        {"NaN pose", [](PhysicsShapeDesc& d) { d.localPose.position.x = NAN; }, false},
        {"convex without a mesh", [](PhysicsShapeDesc& d) { d.type = kShapeConvex; }, false},
        {"unknown kind", [](PhysicsShapeDesc& d) { d.type = 8; }, false},
        {"wheel with a curve whose extremum is past its asymptote",
         [](PhysicsShapeDesc& d) {
             d.type = kShapeWheel;
             // Only the extremum is moved. The plain wheel row below passes with the default
             // curve, so the refusal comes from this value alone.
             d.wheel.lateralTireForceFunction.extremumSlip = 3;
         },
         false},
        {"wheel", [](PhysicsShapeDesc& d) { d.type = kShapeWheel; }, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh valid box for each row keeps one row's change from leaking into the next.
        PhysicsShapeDesc desc = BoxShape(1, 1, 1);
        row.change(desc);
        EXPECT_EQ(desc.isValid(), row.valid);
        // Earlier rows may have logged an error; the count below must cover this row alone.
        output.entries.clear();
        PhysicsActor actor = AddStatic(BoxShape(1, 1, 1));
        PhysicsShape shape = actor.createShape(desc);
        EXPECT_EQ(shape.isNull(), !row.valid);
        EXPECT_EQ(output.count("error"), row.valid ? 0u : 1u);
        // The actor starts with one shape, so an accepted descriptor gives 2 and a refused one
        // leaves 1.
        EXPECT_EQ(actor.getNbShapes(), row.valid ? 2u : 1u);
    }
}

TEST_F(PhysicsTest, ActorDescriptorValidity)
{
    PhysicsBodyDesc body;
    PhysicsActorDesc desc;
    desc.body = &body;
    desc.shapes.push_back(BoxShape(1, 1, 1));
    EXPECT_FALSE(desc.isValid()); // a body with neither mass nor density
    body.mass = 1;
    EXPECT_TRUE(desc.isValid());
    body.linearDamping = -1;
    EXPECT_FALSE(desc.isValid());
    // Damping is made valid again so that the bad shape added next is the only reason for refusal.
    body.linearDamping = 0;
    desc.shapes.push_back(BoxShape(-1, 1, 1));
    // One bad shape is enough to refuse the whole actor, even though the first shape is good.
    EXPECT_FALSE(desc.isValid());
    EXPECT_TRUE(scene.createActor(desc).isNull());
    EXPECT_TRUE(output.contains("invalid actor descriptor"));
    EXPECT_EQ(scene.getNbActors(), 0u);
}

TEST_F(PhysicsTest, MaterialsByIndexSaveAndLoad)
{
    PhysicsMaterial standard = scene.getMaterialFromIndex(kDefaultMaterialIndex);
    ASSERT_FALSE(standard.isNull());
    EXPECT_EQ(standard.getMaterialIndex(), 0);

    PhysicsMaterialDesc desc;
    desc.dynamicFriction = 0.3f;
    desc.staticFriction = 0.5f;
    desc.restitution = 0.25f;
    desc.dynamicFrictionV = 0.1f;
    desc.staticFrictionV = 0.2f;
    desc.dirOfAnisotropy = {0, 1, 0};
    desc.flags = kMaterialAnisotropic;
    desc.frictionCombineMode = kCombineMax;
    desc.restitutionCombineMode = kCombineMin;
    PhysicsMaterial first = scene.createMaterial(desc);
    PhysicsMaterial second = scene.createMaterial(PhysicsMaterialDesc{});
    EXPECT_EQ(first.getMaterialIndex(), 1);
    EXPECT_EQ(second.getMaterialIndex(), 2);
    // The result is one past the last index in use: materials 0, 1 and 2 exist and the call gives
    // 3.
    EXPECT_EQ(scene.getHighestMaterialIndex(), 3);

    PhysicsMaterialDesc saved;
    first.saveToDesc(saved);
    EXPECT_EQ(saved.staticFriction, 0.5f);
    EXPECT_EQ(saved.dynamicFrictionV, 0.1f);
    EXPECT_EQ(saved.dirOfAnisotropy.y, 1);
    EXPECT_EQ(saved.flags, kMaterialAnisotropic);
    EXPECT_EQ(saved.frictionCombineMode, kCombineMax);
    EXPECT_EQ(saved.restitutionCombineMode, kCombineMin);
    // The target is the default material, which can be changed in place although it cannot be
    // released.
    standard.loadFromDesc(saved);
    EXPECT_EQ(standard.getRestitution(), 0.25f);

    // A refused descriptor leaves the material as it was.
    const float refused[] = {-0.1f, 1.5f, NAN};
    for (float restitution : refused)
    {
        // Copying the accepted descriptor leaves restitution as the only value that can cause the
        // refusal.
        PhysicsMaterialDesc bad = saved;
        bad.restitution = restitution;
        output.entries.clear();
        first.loadFromDesc(bad);
        EXPECT_EQ(output.count("error"), 1u);
        EXPECT_EQ(first.getRestitution(), 0.25f);
    }
    PhysicsMaterialDesc badMode = saved;
    // The count of modes serves as a mode value that must be refused.
    badMode.frictionCombineMode = kCombineModeCount;
    EXPECT_TRUE(scene.createMaterial(badMode).isNull());

    // Released indices are reused; material 0 stays.
    scene.releaseMaterial(first);
    EXPECT_TRUE(scene.getMaterialFromIndex(1).isNull());
    // Index 2 is still held by the second material, so getting 1 here shows that the gap is filled
    // before a new index is handed out.
    EXPECT_EQ(scene.createMaterial(desc).getMaterialIndex(), 1);
    output.entries.clear();
    scene.releaseMaterial(standard);
    EXPECT_TRUE(output.contains("cannot be released"));
    EXPECT_FALSE(scene.getMaterialFromIndex(0).isNull());
}
