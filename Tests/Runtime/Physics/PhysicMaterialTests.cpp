// Physic materials in the kit's main scene, and the constant force.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/WheelCollider.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace PhysicsKit;

// Builds materials the way engine code does, so the tests reach the kit through the same calls as
// the game. Main() is the kit scene and Manager() the physics manager, both inherited.
class PhysicMaterialTest : public PhysicsWorldTest
{
protected:
    // The setup runs after Reset and before FinishLoad: earlier, Reset would overwrite its values,
    // and later, the kit material would already be made without them.
    PhysicMaterial* MakeMaterial(const std::function<void(PhysicMaterial&)>& setup = {})
    {
        auto* material = static_cast<PhysicMaterial*>(
            CreateObjectFromCode(PhysicMaterial::kClassId, 0, kMemBaseObject, 0));
        material->Reset();
        if (setup)
            setup(*material);
        // The fields alone do not reach the kit. FinishLoad hands them over, so a test that edits
        // a field afterwards calls FinishLoad again.
        material->FinishLoad(kFinishLoadCreatedFromCode);
        return material;
    }
};

// Runs each row through a new material, checks what the kit received, then edits the same material
// to check the update path.
TEST_F(PhysicMaterialTest, TheKitMaterialTable)
{
    const struct
    {
        const char* name;
        float bounciness;
        Vector3f direction;
        float restitution;
        Vector3f kitDirection;
        bool anisotropic;
    } cases[] = {
        {"bounciness above 1 is clamped", 1.5f, {0, 0, 0}, 1.0f, {0, 0, 0}, false},
        {"negative bounciness is 0", -0.2f, {0, 0, 0}, 0.0f, {0, 0, 0}, false},
        {"a direction shorter than 0.1 means none", 0.3f, {0, 0.05f, 0}, 0.3f, {0, 0, 0}, false},
        {"a longer one is normalised", 0.3f, {0, 2, 0}, 0.3f, {0, 1, 0}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The second-axis friction is 0.7 while dynamicFriction keeps Reset's 0.4. The later check
        // for 0.4 shows that the two are not mixed up.
        PhysicMaterial* material = MakeMaterial([&](PhysicMaterial& m) {
            m.bounciness = c.bounciness;
            m.frictionDirection2 = c.direction;
            m.dynamicFriction2 = 0.7f;
        });
        const PhysicsMaterial kit = material->GetKitMaterial();
        ASSERT_FALSE(kit.isNull());
        // Index 0 belongs to the scene default, so a material of its own must have an index above
        // it.
        EXPECT_GT(material->GetMaterialIndex(), 0);
        EXPECT_EQ(Main().getMaterialFromIndex(uint16_t(material->GetMaterialIndex())), kit);
        EXPECT_FLOAT_EQ(kit.getRestitution(), c.restitution);
        // The input (0, 2, 0) has length 2 and comes back as (0, 1, 0). The input (0, 0.05, 0) is
        // under the 0.1 limit and comes back as zero, without the anisotropic flag.
        const Vector3f direction = FromKit(kit.getDirOfAnisotropy());
        EXPECT_FLOAT_EQ(direction.x, c.kitDirection.x);
        EXPECT_FLOAT_EQ(direction.y, c.kitDirection.y);
        EXPECT_FLOAT_EQ(direction.z, c.kitDirection.z);
        EXPECT_EQ((kit.getFlags() & kMaterialAnisotropic) != 0, c.anisotropic);
        EXPECT_FLOAT_EQ(kit.getDynamicFriction(), 0.4f);
        // The anisotropy flag clears again when the direction shrinks.
        material->frictionDirection2 = Vector3f(0, 0, 0);
        material->FinishLoad(0);
        // The handle must stay the same, because shapes refer to the material by index and are not
        // told about the edit.
        EXPECT_EQ(material->GetKitMaterial(), kit) << "updated in place";
        EXPECT_EQ(kit.getFlags() & kMaterialAnisotropic, 0u);
    }
    // Reset's 0.4 is the float the stored data use.
    const float friction = MakeMaterial()->dynamicFriction;
    uint32_t bits = 0;
    std::memcpy(&bits, &friction, 4);
    // EXPECT_FLOAT_EQ accepts a few neighbouring floats, so the exact bits are compared here.
    // 0x3ECCCCCD is the float nearest to 0.4.
    EXPECT_EQ(bits, 0x3ECCCCCDu);
}

// A shape stores a scene material index and no copy of the values, which is why an edit reaches it
// without a call on the collider.
TEST_F(PhysicMaterialTest, ShapesUseTheMaterialsKitIndexAndFollowItsEdits)
{
    PhysicMaterial* ice = MakeMaterial([](PhysicMaterial& m) { m.dynamicFriction = m.staticFriction = 0.05f; });
    Vorna::GameObject* rink = MakeObject("rink");
    TestBoxCollider* box = AddBox(*rink);
    EXPECT_EQ(box->GetShape().getMaterial(), 0) << "no material: the scene default";
    box->SetMaterial({ice->GetInstanceId()});
    EXPECT_EQ(box->GetShape().getMaterial(), ice->GetMaterialIndex());
    ice->dynamicFriction = 0.01f;
    ice->FinishLoad(0);
    // The lookup goes from the shape's index to the scene's material. The box was not touched
    // after the edit, so 0.01 can only come from an in-place update.
    EXPECT_FLOAT_EQ(Main().getMaterialFromIndex(box->GetShape().getMaterial()).getDynamicFriction(), 0.01f);
    // A released material leaves its index to the scene default.
    ice->ReleaseResources();
    EXPECT_TRUE(ice->GetKitMaterial().isNull());
    // The number survives the release although the kit handle is null, so a positive index does
    // not prove that a kit material exists. Ask GetKitMaterial for that.
    EXPECT_EQ(ice->GetMaterialIndex() > 0, true);
}

// The default reaches scene material 0 by two routes: the manager's FinishLoad copies it at first,
// and a later FinishLoad of the default material itself passes its edits on.
TEST_F(PhysicMaterialTest, TheDefaultMaterialIsCopiedIntoSceneMaterialZero)
{
    PhysicMaterial* rubber = MakeMaterial([](PhysicMaterial& m) { m.bounciness = 0.9f; });
    Manager().m_DefaultMaterial = {rubber->GetInstanceId()};
    Manager().FinishLoad(0);
    // This handle is held for the rest of the test, so the later checks also show that material 0
    // is changed in place and not replaced.
    const PhysicsMaterial sceneDefault = Main().getMaterialFromIndex(0);
    EXPECT_FLOAT_EQ(sceneDefault.getRestitution(), 0.9f);
    rubber->dynamicFriction = 0.75f;
    rubber->FinishLoad(0);
    EXPECT_FLOAT_EQ(rubber->GetKitMaterial().getDynamicFriction(), 0.75f);
    EXPECT_FLOAT_EQ(sceneDefault.getDynamicFriction(), 0.75f);
    // Another material's edits leave material 0 alone.
    PhysicMaterial* other = MakeMaterial([](PhysicMaterial& m) { m.dynamicFriction = 0.1f; });
    // MakeMaterial has already finished the load once. This second call takes the update path, the
    // one that forwards edits when the material is the default.
    other->FinishLoad(0);
    EXPECT_FLOAT_EQ(sceneDefault.getDynamicFriction(), 0.75f);
}

// The kit refuses a friction of -1. The failure then travels on: the material has index -1, the
// collider resolves it to kInvalidMaterialIndex, and attaching the collider logs one message and
// makes no shape.
TEST_F(PhysicMaterialTest, ARefusedDescriptionLeavesNoKitMaterialAndItsCollidersNoShape)
{
    LogCapture log;
    PhysicMaterial* broken = MakeMaterial([](PhysicMaterial& m) { m.dynamicFriction = -1.0f; });
    EXPECT_EQ(broken->GetMaterialIndex(), -1);
    EXPECT_TRUE(broken->GetKitMaterial().isNull());
    Vorna::GameObject* floor = MakeObject("floor");
    // The box is built by hand because its material must be set before it is attached. Attaching
    // is the moment at which the shape would be made.
    auto* box = static_cast<BoxCollider*>(CreateObjectFromCode(BoxCollider::kClassId, 0, kMemBaseObject, 0));
    box->Reset();
    box->SetMaterial({broken->GetInstanceId()});
    EXPECT_EQ(box->GetMaterialIndex(), kInvalidMaterialIndex);
    // Counting before the attach keeps earlier messages out of the comparison, so the +1 belongs
    // to AttachComponent alone.
    const int before = log.Count(kColliderIllegalParameters);
    floor->AttachComponent(*box);
    EXPECT_FALSE(box->HasShape());
    EXPECT_EQ(log.Count(kColliderIllegalParameters), before + 1);
}

// Kit materials belong to a scene, so a rebuild has to make them again from the PhysicMaterial
// fields. Handles and indices read before the rebuild must be fetched again, as done here.
TEST_F(PhysicMaterialTest, ASceneRebuildGivesEveryMaterialANewKitMaterial)
{
    PhysicMaterial* felt = MakeMaterial([](PhysicMaterial& m) { m.staticFriction = 0.9f; });
    Manager().RecreateEmptyScene();
    ASSERT_FALSE(felt->GetKitMaterial().isNull());
    EXPECT_FLOAT_EQ(felt->GetKitMaterial().getStaticFriction(), 0.9f);
    EXPECT_EQ(Main().getMaterialFromIndex(uint16_t(felt->GetMaterialIndex())), felt->GetKitMaterial());
}

TEST_F(PhysicMaterialTest, TheStoredFormAndTheOldBounceName)
{
    PhysicMaterial* material = MakeMaterial();
    TypeTree tree;
    GenerateTypeTree(*material, tree, 0);
    std::vector<std::string> fields;
    // Each field becomes one "name:type:flags" string. The mask removes bits 14 and 15 of the
    // flags, so those two may differ without failing the test.
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str() + ":" +
                         std::to_string(child.m_MetaFlag & ~0xC000u));
    // The vectors are compared in order, so moving a field fails just as renaming it does. The
    // entry "bounciness:float:2048" means bit 11 is the one flag left after masking.
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Name:string:1", "dynamicFriction:float:2048",
                                                "staticFriction:float:2048", "bounciness:float:2048",
                                                "frictionCombine:int:0", "bounceCombine:int:0",
                                                "frictionDirection2:Vector3f:2097152", "dynamicFriction2:float:0",
                                                "staticFriction2:float:0"}));
    // The rename table is asked by class and current field name, and must return exactly one older
    // spelling.
    const std::vector<const char*> old = FindOldFieldNames("PhysicMaterial", "bounciness");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_STREQ(old[0], "bouncyness");
}

TEST_F(PhysicMaterialTest, CollidersWithoutMaterialSupportRefuseOne)
{
    Vorna::GameObject* car = MakeObject("car");
    // The wheel is the collider without material support.
    auto* wheel = static_cast<WheelCollider*>(CreateObjectFromCode(WheelCollider::kClassId, 0, kMemBaseObject, 0));
    car->AttachComponent(*wheel);
    PhysicMaterial* material = MakeMaterial();
    // Capture starts after the wheel and the material exist, so the single expected entry can only
    // come from SetMaterial.
    LogCapture log;
    wheel->SetMaterial({material->GetInstanceId()});
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message,
              "Setting the Material property is not supported for Colliders of type WheelCollider.");
    // The refusal must also leave the property alone: instance id 0 means that no material is set.
    EXPECT_EQ(wheel->GetMaterial().instanceId, 0);
}

// --- Constant force ------------------------------------------------------------------------

class ConstantForceTest : public PhysicsWorldTest
{
protected:
    // Attaching to the object is what puts the force into the fixed behaviour list. Reset comes
    // first so that it joins with default values.
    ConstantForce* AddForce(Vorna::GameObject& gameObject)
    {
        auto* force = static_cast<ConstantForce*>(CreateObjectFromCode(ConstantForce::kClassId, 0, kMemBaseObject, 0));
        force->Reset();
        gameObject.AttachComponent(*force);
        return force;
    }
    /// The fixed behaviours, then the physics step, as the loop runs them.
    void Step()
    {
        // The behaviours add their forces here and the simulation then consumes them. In the other
        // order a force would show in the velocity one step late.
        GetFixedBehaviourManager()->Update();
        FixedSteps(1);
    }
};

// A force of zero still has to wake the body. The kit is not stepped here, so waking is the one
// visible effect and the velocity stays exactly zero.
TEST_F(ConstantForceTest, ZeroForcesStillWakeTheBodyEveryStep)
{
    Vorna::GameObject* buoy = MakeObject("buoy");
    Rigidbody* body = AddBody(*buoy, 1.0f, false);
    AddBox(*buoy);
    AddForce(*buoy);
    ASSERT_EQ(GetFixedBehaviourManager()->GetMemberCount(), 1);
    for (int i = 0; i < 3; ++i)
    {
        // The body is put back to sleep in each round, so every Update has to wake it by itself.
        body->GetActor().putToSleep();
        ASSERT_TRUE(body->GetActor().isSleeping());
        GetFixedBehaviourManager()->Update();
        EXPECT_FALSE(body->GetActor().isSleeping());
    }
    const Vector3f velocity = FromKit(body->GetActor().getLinearVelocity());
    EXPECT_EQ(velocity.x + velocity.y + velocity.z, 0.0f);
}

TEST_F(ConstantForceTest, KinematicBodiesGetNothingAndNoMessage)
{
    Vorna::GameObject* lift = MakeObject("lift");
    // The last argument makes the body kinematic. Gravity is off, so a change of height could only
    // come from the constant force.
    Rigidbody* body = AddBody(*lift, 1.0f, false, 0, true);
    AddBox(*lift);
    ConstantForce* force = AddForce(*lift);
    force->m_Force = Vector3f(0, 100, 0);
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(FromKit(body->GetActor().getGlobalPosition()).y, 0.0f);
}

// The force looks for a Rigidbody on its own object and not on the parents. The body on "ship"
// must therefore stay still while "sail" reports once per step.
TEST_F(ConstantForceTest, AChildOfTheBodyReportsTheMissingBodyEveryStep)
{
    Vorna::GameObject* ship = MakeObject("ship");
    Rigidbody* body = AddBody(*ship, 1.0f, false);
    AddBox(*ship);
    Vorna::GameObject* sail = MakeObject("sail", Vector3f(0, 1, 0), Quaternionf::Identity(), ship);
    ConstantForce* force = AddForce(*sail);
    force->m_Force = Vector3f(10, 0, 0);
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(log.Count(kConstantForceNeedsRigidbody), 3);
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries()[0].message, "ConstantForce requires a Rigidbody component, but non is present.");
    EXPECT_EQ(FromKit(body->GetActor().getLinearVelocity()).x, 0.0f);
    // A missing body does not take the force out of the list, which is why the message repeats:
    // three steps, three messages.
    EXPECT_TRUE(force->IsRegistered());
}

TEST_F(ConstantForceTest, ARelativeForceFollowsTheBodysForwardAxis)
{
    const float dt = Time().GetFixedDeltaTime();
    Vorna::GameObject* boat = MakeObject("boat");
    Rigidbody* body = AddBody(*boat, 2.0f, false);
    body->SetAngularDrag(0);
    AddBox(*boat);
    ConstantForce* force = AddForce(*boat);
    force->m_RelativeForce = Vector3f(0, 0, 1);
    // Facing +X after a quarter turn about Y.
    body->SetRotation(Quaternionf(0, 0.70710677f, 0, 0.70710677f));
    Step();
    Vector3f velocity = FromKit(body->GetActor().getLinearVelocity());
    // A force of 1 on mass 2 for one step gives dt / 2, which is 0.01 m/s for a step of 0.02 s.
    // The quarter turn carries local +Z onto world +X.
    EXPECT_NEAR(velocity.x, dt / 2.0f, 1e-6f);
    EXPECT_NEAR(velocity.z, 0.0f, 1e-6f);
    // Turned a half turn: the push points along -Z.
    body->SetRotation(Quaternionf(0, 1, 0, 0));
    // The first push is cleared, or its speed along X would still be there and hide the direction
    // of the second.
    body->SetVelocity(Vector3f(0, 0, 0));
    Step();
    velocity = FromKit(body->GetActor().getLinearVelocity());
    EXPECT_NEAR(velocity.z, -dt / 2.0f, 1e-6f);
    EXPECT_NEAR(velocity.x, 0.0f, 1e-6f);
}

TEST_F(ConstantForceTest, WorldForcesAndTheStoredForm)
{
    const float dt = Time().GetFixedDeltaTime();
    Vorna::GameObject* rocket = MakeObject("rocket", Vector3f(0, 0, 0), Quaternionf(0, 0.70710677f, 0, 0.70710677f));
    Rigidbody* body = AddBody(*rocket, 1.0f, false);
    AddBox(*rocket);
    ConstantForce* force = AddForce(*rocket);
    force->m_Force = Vector3f(0, 3, 0);
    Step();
    // A force of 3 on mass 1 for one step gives 3 * dt, or 0.06 m/s at 0.02 s.
    EXPECT_NEAR(FromKit(body->GetActor().getLinearVelocity()).y, 3.0f * dt, 1e-6f);
    TypeTree tree;
    GenerateTypeTree(*force, tree, 0);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name.c_str());
    EXPECT_EQ(fields, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Force", "m_RelativeForce", "m_Torque",
                                                "m_RelativeTorque"}));
    // Disabled: out of the fixed list, no push.
    force->SetEnabled(false);
    EXPECT_EQ(GetFixedBehaviourManager()->GetMemberCount(), 0);
}
}  // namespace
