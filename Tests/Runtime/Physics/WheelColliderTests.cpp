// The wheel collider: what its kit wheel shape gets (sizes, units, mass,
// curves), waking the body, what re-creation clears, the defaults, and a
// wheel without a body.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsWheel.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/WheelCollider.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Checks how a wheel collider turns its stored settings into a kit wheel shape, and what it reads
// back from that shape. AddWheel creates, configures and attaches a wheel, and Kit() exposes the
// kit's side, so a test can write on one side and read on the other. Curve() turns the friction
// curves of both sides into the same text. A shape needs a body on the object or a parent, so
// bodies are added before wheels. The later car tests put four wheels under one body, step the
// world and compare the motion with hand-computed values.
int g_LastContext = 0;
// A log hook that keeps the context argument and leaves the others unchanged. The hook is a plain
// function and cannot capture, so the value goes into a global.
void RememberContext(std::string&, std::string&, std::string&, int&, std::string&, int&, int, int context)
{
    g_LastContext = context;
}

// Prints slip and value of the extremum, slip and value of the asymptote, then the stiffness. %g
// keeps six significant digits, so 1000000 appears as 1e+06 in the expected strings.
std::string Curve(const PhysicsTireFunctionDesc& f)
{
    char text[128];
    snprintf(text, sizeof text, "%g %g %g %g %g", f.extremumSlip, f.extremumValue, f.asymptoteSlip,
             f.asymptoteValue, f.stiffnessFactor);
    return text;
}

// Uses the same order and format as the kit version, so a stored curve and the kit's copy can be
// compared as strings.
std::string Curve(const WheelFrictionCurve& f)
{
    char text[128];
    snprintf(text, sizeof text, "%g %g %g %g %g", f.extremumSlip, f.extremumValue, f.asymptoteSlip,
             f.asymptoteValue, f.stiffnessFactor);
    return text;
}

class WheelColliderTest : public PhysicsWorldTest
{
protected:
    // The setup callback runs after Reset and before the wheel is finished and attached, so its
    // values are already there when the shape is made.
    WheelCollider* AddWheel(Vorna::GameObject& gameObject, const std::function<void(WheelCollider&)>& setup = {})
    {
        auto* wheel =
            static_cast<WheelCollider*>(CreateObjectFromCode(WheelCollider::kClassId, 0, kMemBaseObject, 0));
        wheel->Reset();
        // The default argument is an empty std::function, and calling that would throw.
        if (setup)
            setup(*wheel);
        wheel->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*wheel);
        return wheel;
    }

    // Asks the wheel for its shape on each call, so after a re-creation it gives the current one.
    // The wheel must have a shape.
    PhysicsWheelShape Kit(WheelCollider& wheel) { return PhysicsWheelShape(wheel.GetShape()); }

    /// A body with a box and one wheel on a child object.
    WheelCollider* WheelOnBody(Vector3f childScale = Vector3f(1, 1, 1))
    {
        Vorna::GameObject* car = MakeObject("car", Vector3f(0, 5, 0));
        AddBody(*car, 100);
        AddBox(*car);
        Vorna::GameObject* child = MakeObject("wheel", Vector3f(1, -0.5f, 1), Quaternionf::Identity(), car);
        // The scale is set before the wheel is attached, so the shape is built with it from the
        // start.
        child->GetTransform()->SetLocalScale(childScale);
        return AddWheel(*child);
    }
};

TEST_F(WheelColliderTest, FactoryAndResetValues)
{
    auto* fresh = static_cast<WheelCollider*>(CreateObjectFromCode(WheelCollider::kClassId, 0, kMemBaseObject, 0));
    // Before Reset the values are small and the stiffness large; after it, the reverse. The
    // products agree: 0.02 * 1e6 = 20000 and 0.01 * 1e6 = 10000.
    EXPECT_EQ(Curve(fresh->GetForwardFriction()), "1 0.02 2 0.01 1e+06");
    EXPECT_EQ(Curve(fresh->GetSidewaysFriction()), "1 0.02 2 0.01 1e+06");
    fresh->Reset();
    EXPECT_EQ(Curve(fresh->GetForwardFriction()), "1 20000 2 10000 1");
    EXPECT_EQ(Curve(fresh->GetSidewaysFriction()), "1 20000 2 10000 1");
    EXPECT_EQ(fresh->GetRadius(), 1.0f);
    EXPECT_EQ(fresh->GetSuspensionDistance(), 0.1f);
    EXPECT_EQ(fresh->GetMass(), 1.0f);
    EXPECT_EQ(fresh->GetSuspensionSpring().spring, 1.0f);
    EXPECT_FALSE(fresh->SupportsMaterial());
    // This wheel was never attached to a game object, so the test destroys it itself.
    DestroySingleObject(fresh);
}

TEST_F(WheelColliderTest, TheKitShapeGetsTheYScaledSizesAndRadiansAndMass)
{
    // X and Z are scaled by 2 and Y by 0.5, so a size that used the wrong axis would come out four
    // times too large. The default radius 1 becomes 0.5 and the travel 0.1 becomes 0.05.
    WheelCollider* wheel = WheelOnBody(Vector3f(2, 0.5f, 2));
    ASSERT_TRUE(wheel->HasShape());
    PhysicsWheelShape kit = Kit(*wheel);
    EXPECT_EQ(kit.getType(), PhysicsKit::kShapeWheel);
    EXPECT_FLOAT_EQ(kit.getRadius(), 0.5f) << "only the Y scale counts";
    EXPECT_FLOAT_EQ(kit.getSuspensionTravel(), 0.05f);
    EXPECT_EQ(kit.getWheelFlags(), 6u);
    EXPECT_EQ(kit.getMaterial(), 2);
    EXPECT_EQ(Curve(kit.getLongitudalTireForceFunction()), "1 20000 2 10000 1");
    EXPECT_FLOAT_EQ(kit.getInverseWheelMass(), 1.0f);

    wheel->SetSteerAngle(30);
    // 30 * pi / 180 = 0.5235988: the kit holds radians, while the collider's getter returns
    // degrees.
    EXPECT_FLOAT_EQ(kit.getSteerAngle(), 0.5235988f);
    EXPECT_FLOAT_EQ(wheel->GetSteerAngle(), 30.0f);
    // 2 pi radians per second is one turn per second, so 60 per minute.
    kit.setAxleSpeed(2 * 3.14159265f);
    EXPECT_FLOAT_EQ(wheel->GetRpm(), 60.0f);
    wheel->SetMotorTorque(12);
    EXPECT_FLOAT_EQ(wheel->GetMotorTorque(), 12.0f);
    // A mass of 0 is raised to 1e-5, which keeps the inverse that the kit stores finite: 1 / 1e-5
    // = 100000.
    wheel->SetMass(0);
    EXPECT_FLOAT_EQ(wheel->GetMass(), 1e-5f);
    EXPECT_FLOAT_EQ(kit.getInverseWheelMass(), 100000.0f);
    // The stored radius of 4 is still scaled by Y before it is sent: 4 * 0.5 = 2.
    wheel->SetRadius(4);
    EXPECT_FLOAT_EQ(kit.getRadius(), 2.0f);
    // A scale change reaches the kit without another setter call. The handle taken at the top now
    // reads the unscaled sizes, 4 and 0.1.
    wheel->GetGameObject()->GetTransform()->SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(kit.getRadius(), 4.0f);
    EXPECT_FLOAT_EQ(kit.getSuspensionTravel(), 0.1f);
}

TEST_F(WheelColliderTest, EverySetterWakesTheBodyAndTheSameCurveIsSentAgain)
{
    WheelCollider* wheel = WheelOnBody();
    PhysicsActor actor = wheel->GetShape().getActor();
    // A copy of what the wheel already holds. Setting it again changes nothing in the collider,
    // yet it must still wake the body and reach the kit.
    const WheelFrictionCurve stored = wheel->GetForwardFriction();
    const std::function<void()> setters[] = {
        [&] { wheel->SetRadius(0.5f); },
        [&] { wheel->SetSuspensionDistance(0.2f); },
        [&] { wheel->SetSuspensionSpring(JointSpring{100, 10, 0}); },
        [&] { wheel->SetForwardFriction(stored); },
        [&] { wheel->SetSidewaysFriction(stored); },
        [&] { wheel->SetMass(3); },
        [&] { wheel->SetMotorTorque(1); },
        [&] { wheel->SetBrakeTorque(1); },
        [&] { wheel->SetSteerAngle(5); },
        [&] { wheel->SetCenter(Vector3f(0, 0.1f, 0)); },
    };
    int index = 0;
    for (const auto& set : setters)
    {
        // Each setter starts from a sleeping body, otherwise the wake-up by the one before would
        // make its check pass.
        actor.putToSleep();
        ASSERT_TRUE(actor.isSleeping());
        set();
        EXPECT_FALSE(actor.isSleeping()) << "setter " << index++;
    }
    // The kit's curve changed behind the collider's back; the same stored
    // curve still reaches the kit.
    PhysicsTireFunctionDesc other;
    Kit(*wheel).setLongitudalTireForceFunction(other);
    wheel->SetForwardFriction(stored);
    EXPECT_EQ(Curve(Kit(*wheel).getLongitudalTireForceFunction()), Curve(stored));
}

TEST_F(WheelColliderTest, ReCreationClearsTorquesAndSteering)
{
    WheelCollider* wheel = WheelOnBody();
    auto drive = [&] {
        wheel->SetMotorTorque(50);
        wheel->SetBrakeTorque(20);
        wheel->SetSteerAngle(15);
    };
    // The ASSERT inside leaves only this lambda, so the test goes on after a missing shape. The
    // brake torque is read from the kit shape, the other two through the collider.
    auto expectCleared = [&](const char* how) {
        ASSERT_TRUE(wheel->HasShape()) << how;
        EXPECT_EQ(wheel->GetMotorTorque(), 0.0f) << how;
        EXPECT_EQ(Kit(*wheel).getBrakeTorque(), 0.0f) << how;
        EXPECT_EQ(wheel->GetSteerAngle(), 0.0f) << how;
    };
    drive();
    EXPECT_FLOAT_EQ(wheel->GetSteerAngle(), 15.0f);
    // Disabling takes the shape away, and the motor torque getter then answers 0.
    wheel->SetEnabled(false);
    EXPECT_EQ(wheel->GetMotorTorque(), 0.0f) << "no shape: 0";
    wheel->SetEnabled(true);
    expectCleared("re-enabled");
    // The values are set again because the re-enabling has just cleared them. Without this the
    // check after ReCreate could not fail.
    drive();
    wheel->ReCreate();
    expectCleared("re-created");
}

TEST_F(WheelColliderTest, WithoutABodyThereIsNoShapeAndAParentsBodyIsUsed)
{
    Vorna::GameObject* lone = MakeObject("lone", Vector3f(0, 1, 0));
    WheelCollider* wheel = nullptr;
    {
        LogCapture log;
        // The hook is installed just for the attach, so the remembered context belongs to a
        // message logged during it.
        SetLogRewriteHook(&RememberContext);
        wheel = AddWheel(*lone);
        SetLogRewriteHook(nullptr);
        EXPECT_EQ(log.Count(kWheelColliderNeedsRigidbody), 1);
    }
    EXPECT_EQ(g_LastContext, wheel->GetInstanceId());
    EXPECT_FALSE(wheel->HasShape());
    // Without a shape the setters have nowhere to put these values, so the getters below still
    // return 0.
    wheel->SetMotorTorque(10);
    wheel->SetSteerAngle(10);
    EXPECT_EQ(wheel->GetMotorTorque(), 0.0f);
    EXPECT_EQ(wheel->GetSteerAngle(), 0.0f);
    EXPECT_EQ(wheel->GetRpm(), 0.0f);
    WheelHit hit;
    // The 7 is a marker: a failed ground query must leave the caller's record as it was.
    hit.force = 7;
    EXPECT_FALSE(wheel->GetGroundHit(hit));
    EXPECT_EQ(hit.force, 7.0f);

    // Here the wheel's own object has no body, and the one on its parent is found instead.
    WheelCollider* onChild = WheelOnBody();
    ASSERT_TRUE(onChild->HasShape());
    EXPECT_EQ(onChild->GetAttachedRigidbody()->GetGameObject()->GetName(), std::string("car"));
}

TEST_F(WheelColliderTest, AWheelOnTheGroundReportsItsHit)
{
    Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -0.5f, 0));
    AddBox(*floor, Vector3f(100, 1, 100));
    // The wheel's centre is at 1.2 - 0.5 = 0.7 and its reach is 0.4 + 0.5 = 0.9, so it touches the
    // floor from the start. The car's thin box ends at 1.1, so the wheel alone touches.
    Vorna::GameObject* car = MakeObject("car", Vector3f(0, 1.2f, 0));
    AddBody(*car, 10);
    AddBox(*car, Vector3f(1, 0.2f, 1));
    Vorna::GameObject* child = MakeObject("wheel", Vector3f(0, -0.5f, 0), Quaternionf::Identity(), car);
    WheelCollider* wheel = AddWheel(*child, [](WheelCollider& w) {
        w.SetRadius(0.4f);
        w.SetSuspensionDistance(0.5f);
        w.SetSuspensionSpring(JointSpring{1000, 100, 0});
    });
    FixedSteps(3);
    WheelHit hit;
    // Fatal, because the next line follows hit.collider, which a failed query would not have set.
    ASSERT_TRUE(wheel->GetGroundHit(hit));
    EXPECT_EQ(hit.collider->GetGameObject(), floor);
    EXPECT_NEAR(hit.point.y, 0.0f, 2e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_GT(hit.force, 0.0f);
}
}  // namespace

namespace
{
TEST_F(WheelColliderTest, StoredFormAndRefusedValues)
{
    Object* object = CreateObjectFromCode(WheelCollider::kClassId, 0, kMemBaseObject, 0);
    object->Reset();
    TypeTree tree;
    GenerateTypeTree(*object, tree, 0);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
    {
        // Builds name:type:flags for a field, with the two bits of 0xC000 left out of the
        // comparison.
        std::string field = std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str() + ":" +
                            std::to_string(child.m_MetaFlag & ~0xC000u);
        // A field with children also gets its first child's name and flags, as in "m_Mass" without
        // and "m_Center...:x=2097152" with one. The game object reference is listed without its
        // children.
        if (!child.m_Children.empty() && std::string(child.m_Type.c_str()) != "PPtr<GameObject>")
            field += ":" + std::string(child.m_Children.front().m_Name.c_str()) + "=" +
                     std::to_string(child.m_Children.front().m_MetaFlag & ~0xC000u);
        fields.push_back(field);
    }
    // Vectors are compared in order, so swapping two stored fields fails as surely as renaming
    // one.
    EXPECT_EQ(fields, (std::vector<std::string>{
                          "m_GameObject:PPtr<GameObject>:65601",
                          "m_Center:Vector3f:2097152:x=2097152",
                          "m_Radius:float:2048",
                          "m_SuspensionDistance:float:2048",
                          "m_SuspensionSpring:JointSpring:2048:spring=2048",
                          "m_Mass:float:2048",
                          "m_ForwardFriction:WheelFrictionCurve:0:extremumSlip=2048",
                          "m_SidewaysFriction:WheelFrictionCurve:0:extremumSlip=2048",
                          "m_Enabled:bool:257",
                      }));
    const std::vector<uint8_t> bytes = WriteObject(*object);
    EXPECT_EQ(bytes.size() % 4, 0u) << "aligned after the enabled flag";
    Object* copy = CreateObjectFromCode(WheelCollider::kClassId, 0, kMemBaseObject, 0);
    // The reader must use up exactly the bytes written, and writing the copy again must give the
    // same bytes, so no field is lost or shifted.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(WriteObject(*copy), bytes);

    // A curve whose extremum is not below its asymptote, as a file could
    // hold it: the kit refuses it and no shape is made.
    Vorna::GameObject* car = MakeObject("car", Vector3f(0, 5, 0));
    // With a body present, a missing shape can be put down to the refused curve and not to a
    // missing body.
    AddBody(*car, 100);
    LogCapture log;
    WheelCollider* wheel = AddWheel(*car, [](WheelCollider& w) {
        WheelFrictionCurve bad;
        bad.extremumSlip = 3;
        bad.asymptoteSlip = 2;
        w.SetSidewaysFriction(bad);
    });
    EXPECT_FALSE(wheel->HasShape());
    EXPECT_GE(log.Count(kColliderIllegalParameters), 1);
}
}  // namespace

namespace
{
/// A car of four wheel colliders under a body of `mass`, each spring k.
class WheelCarTest : public WheelColliderTest
{
protected:
    // Radius plus travel, 0.6, is how far a fully extended wheel reaches below its centre.
    static constexpr float kSpring = 20000, kRadius = 0.3f, kTravel = 0.3f;

    Rigidbody* Car(float mass, float damper, float height)
    {
        Vorna::GameObject* car = MakeObject("car", Vector3f(0, height, 0));
        Rigidbody* body = AddBody(*car, mass);
        AddBox(*car, Vector3f(2, 0.5f, 4));
        // Z is the outer loop, so wheels 0 and 1 are the pair at z = 1.5 and wheels 2 and 3 the
        // pair at z = -1.5. The steering test relies on this order.
        for (float z : {1.5f, -1.5f})
            for (float x : {-0.8f, 0.8f})
            {
                Vorna::GameObject* child = MakeObject("wheel", Vector3f(x, -0.25f, z), Quaternionf::Identity(), car);
                m_Wheels.push_back(AddWheel(*child, [&](WheelCollider& w) {
                    w.SetRadius(kRadius);
                    w.SetSuspensionDistance(kTravel);
                    w.SetSuspensionSpring(JointSpring{kSpring, damper, 0});
                }));
            }
        return body;
    }

    /// Mean compression from full extension; -1 when a wheel is in the air.
    float Compression()
    {
        float sum = 0;
        for (WheelCollider* wheel : m_Wheels)
        {
            WheelHit hit;
            if (!wheel->GetGroundHit(hit))
                return -1;
            const float top = wheel->GetGameObject()->GetTransform()->GetPosition().y;
            // Reach minus the actual height of the wheel's centre above the contact: a centre 0.5
            // above the floor gives 0.6 - 0.5 = 0.1. Only heights are used, so this assumes a car
            // that stands level.
            sum += kRadius + kTravel - (top - hit.point.y);
        }
        // Car() must have run before this, since with no wheels it would divide 0 by 0.
        return sum / float(m_Wheels.size());
    }

    std::vector<WheelCollider*> m_Wheels;
};

TEST_F(WheelCarTest, ACarRestsOnItsSpringsAndACriticalDamperDoesNotOvershoot)
{
    Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -0.5f, 0));
    AddBox(*floor, Vector3f(100, 1, 100));
    const float mass = 1000, g = -Manager().GetGravity().y;
    // At rest the four springs together carry the weight, so 4 * k * x = m * g. With g = 9.81 that
    // is 9810 / 80000, about 0.123. The damper below is the critical one for a quarter of the mass
    // per spring: 2 * sqrt(20000 * 250), about 4472.
    const float rest = mass * g / (4 * kSpring);
    // Wheels just touching, springs unloaded.
    Car(mass, 2 * std::sqrt(kSpring * mass / 4), 0.25f + kRadius + kTravel);
    // Starting from 0 means that the -1 returned for a wheel in the air never becomes the peak.
    float peak = 0;
    for (int i = 0; i < 250; ++i)
    {
        FixedSteps(1);
        peak = std::max(peak, Compression());
    }
    EXPECT_NEAR(Compression(), rest, 0.02f * rest);
    EXPECT_LT(peak, 1.01f * rest);
}
}  // namespace

namespace
{
TEST_F(WheelCarTest, ThirtyDegreesOfSteeringTurnOnTheWheelbaseCircle)
{
    Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -0.5f, 0));
    AddBox(*floor, Vector3f(200, 1, 200));
    // At a height of 0.8 the wheel centres are at 0.55, within the reach of 0.6, so the wheels
    // touch at once and the steps below let the car settle before it steers.
    Rigidbody* body = Car(1000, 3000, 0.8f);
    FixedSteps(50);
    m_Wheels[0]->SetSteerAngle(30);
    m_Wheels[1]->SetSteerAngle(30);
    Transform* car = body->GetGameObject()->GetTransform();
    double sx = 0, sz = 0, sxx = 0, szz = 0, sxz = 0, sxr = 0, szr = 0, sr = 0;
    int n = 0;
    for (int i = 0; i < 50 * 25; ++i)
    {
        const Vector3f v = body->GetVelocity();
        const float speed = std::sqrt(v.x * v.x + v.z * v.z);
        // Holds a speed of about 1.5. At standstill 400 * 1.5 = 600 is cut to 200; from a speed of
        // 1 the torque falls off, to 40 at 1.4, and above 1.5 it turns negative and slows the car.
        const float torque = std::clamp(400.0f * (1.5f - speed), -200.0f, 200.0f);
        m_Wheels[2]->SetMotorTorque(torque);
        m_Wheels[3]->SetMotorTorque(torque);
        FixedSteps(1);
        // The first 250 steps are driven but not sampled, so that speeding up and turning in do
        // not distort the circle.
        if (i < 50 * 5)
            continue;
        // The rear axle's middle, a least-squares circle through it.
        const Vector3f p = car->TransformPoint(Vector3f(0, 0, -1.5f));
        const double x = p.x, z = p.z, r = x * x + z * z;
        // Running sums for fitting x² + z² + a x + b z + c = 0, so the points themselves need not
        // be stored.
        sx += x, sz += z, sxx += x * x, szz += z * z, sxz += x * z, sxr += x * r, szr += z * r, sr += r;
        ++n;
    }
    // Solve [sxx sxz sx; sxz szz sz; sx sz n] (a, b, c) = -(sxr, szr, sr).
    double m[3][4] = {{sxx, sxz, sx, -sxr}, {sxz, szz, sz, -szr}, {sx, sz, double(n), -sr}};
    // Elimination without row swaps. The pivots stay positive as long as the sampled points do not
    // all lie on one line.
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k)
        {
            const double f = m[k][i] / m[i][i];
            for (int j = i; j < 4; ++j)
                m[k][j] -= f * m[i][j];
        }
    double s[3];
    // Solves from the last row upwards, since each unknown needs the ones after it.
    for (int i = 2; i >= 0; --i)
    {
        s[i] = m[i][3];
        for (int j = i + 1; j < 3; ++j)
            s[i] -= m[i][j] * s[j];
        s[i] /= m[i][i];
    }
    // Completing the squares puts the centre at (-a/2, -b/2) and gives r² = a²/4 + b²/4 - c.
    const double radius = std::sqrt(s[0] * s[0] / 4 + s[1] * s[1] / 4 - s[2]);
    // The wheelbase is 1.5 + 1.5 = 3, and the rear axle's middle circles at wheelbase /
    // tan(angle): 3 / 0.577 is about 5.2, so the 5% tolerance is about 0.26.
    const double expected = 3.0 / std::tan(30.0 * 3.14159265358979 / 180.0);
    EXPECT_NEAR(radius, expected, 0.05 * expected);
}
}  // namespace

namespace
{
TEST_F(WheelColliderTest, FitToBoundsDefaultsOfTheWheelAndTheController)
{
    // A mesh whose bounds run from (-1, 0, -2) to (1, 4, 2).
    Mesh* mesh = MakeMesh({{-1, 0, -2}, {1, 0, -2}, {0, 4, 2}}, {{0, 1, 2}});
    Vorna::GameObject* fitted = MakeObject("fitted");
    auto* filter = static_cast<MeshFilter*>(CreateObjectFromCode(MeshFilter::kClassId, 0, kMemBaseObject, 0));
    filter->Reset();
    fitted->AttachComponent(*filter);
    // The mesh has to be in place before ContextualReset, which takes the sizes from its bounds:
    // centre (0, 2, 0) and half-sizes (1, 2, 2).
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    WheelCollider* wheel = AddWheel(*fitted);
    // A curve that differs from the Reset one, so the check below shows that ContextualReset
    // restores friction as well as sizes.
    WheelFrictionCurve odd;
    wheel->SetForwardFriction(odd);
    wheel->ContextualReset();
    EXPECT_EQ(Describe(wheel->GetCenter()), "0 2 0");
    EXPECT_FLOAT_EQ(wheel->GetRadius(), 2.0f);
    EXPECT_FLOAT_EQ(wheel->GetSuspensionDistance(), 0.2f);
    EXPECT_EQ(Curve(wheel->GetForwardFriction()), "1 20000 2 10000 1");
    auto* controller = static_cast<CharacterController*>(
        CreateObjectFromCode(CharacterController::kClassId, 0, kMemBaseObject, 0));
    controller->Reset();
    fitted->AttachComponent(*controller);
    controller->ContextualReset();
    // With the bounds above this is max(0 + 1, 0 + 2) = 2, and the height is 2 * (2 + 2) = 8.
    EXPECT_FLOAT_EQ(controller->GetRadius(), 2.0f) << "max(centre.x + extent.x, centre.z + extent.z)";
    EXPECT_FLOAT_EQ(controller->GetHeight(), 8.0f) << "2 (centre.y + extent.y)";

    // Without bounds: the plain defaults.
    Vorna::GameObject* bare = MakeObject("bare");
    // The radius of 5 makes the return to the default of 1 visible.
    WheelCollider* plain = AddWheel(*bare, [](WheelCollider& w) { w.SetRadius(5); });
    plain->ContextualReset();
    EXPECT_FLOAT_EQ(plain->GetRadius(), 1.0f);
    EXPECT_FLOAT_EQ(plain->GetSuspensionDistance(), 0.1f);
    auto* capsule = static_cast<CharacterController*>(
        CreateObjectFromCode(CharacterController::kClassId, 0, kMemBaseObject, 0));
    capsule->Reset();
    bare->AttachComponent(*capsule);
    capsule->ContextualReset();
    EXPECT_FLOAT_EQ(capsule->GetRadius(), 0.5f);
    EXPECT_FLOAT_EQ(capsule->GetHeight(), 2.0f);
}
}  // namespace
