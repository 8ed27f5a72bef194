// Wheel shapes: the tyre functions, a four-wheeled car's suspension against
// the spring's own rest point and the critically damped response, and the
// steering geometry's turning circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsWheel.h"
#include "Tests/Kits/Physics/PhysicsTestSupport.h"

namespace
{
using namespace PhysicsKit;

constexpr float kMass = 1000, kSpring = 20000, kGravity = 9.81f;
constexpr float kWheelRadius = 0.3f, kTravel = 0.3f, kHalfTrack = 0.8f, kHalfBase = 1.5f;
constexpr float kDt = 1.0f / 60.0f;

PhysicsTireFunctionDesc Curve(float es, float ev, float as, float av, float stiffness)
{
    PhysicsTireFunctionDesc f;
    f.extremumSlip = es;
    f.extremumValue = ev;
    f.asymptoteSlip = as;
    f.asymptoteValue = av;
    f.stiffnessFactor = stiffness;
    return f;
}

TEST(TireFunctionTest, PassesThroughItsPointsAndIsOddInTheSlip)
{
    const PhysicsTireFunctionDesc f = Curve(1, 20000, 2, 10000, 0.5f);
    EXPECT_FLOAT_EQ(f.force(0), 0);
    EXPECT_FLOAT_EQ(f.force(1), 10000);
    EXPECT_FLOAT_EQ(f.force(2), 5000);
    EXPECT_FLOAT_EQ(f.force(7), 5000) << "constant beyond the asymptote";
    EXPECT_FLOAT_EQ(f.force(-1.5f), -f.force(1.5f));
    // Rising to the extremum, easing down to the asymptote.
    EXPECT_LT(f.force(0.5f), f.force(0.9f));
    EXPECT_GT(f.force(1.2f), f.force(1.8f));
    EXPECT_GT(f.force(1.8f), 5000);

    const PhysicsTireFunctionDesc factory;
    EXPECT_TRUE(factory.isValid());
    EXPECT_FLOAT_EQ(factory.force(1), 20000) << "0.02 times 1000000";
    EXPECT_FALSE(Curve(2, 1, 2, 1, 1).isValid()) << "extremum slip not below the asymptote slip";
    EXPECT_FALSE(Curve(3, 1, 2, 1, 1).isValid());
    EXPECT_FALSE(Curve(1, -1, 2, 1, 1).isValid());
    EXPECT_FALSE(Curve(1, 1, 2, std::nanf(""), 1).isValid());
}

class WheelTest : public PhysicsTest
{
protected:
    PhysicsShapeDesc Wheel(float x, float z, float damper)
    {
        PhysicsShapeDesc desc;
        desc.type = kShapeWheel;
        desc.radius = kWheelRadius;
        desc.localPose = At(x, -0.25f, z);
        desc.wheel.suspensionTravel = kTravel;
        desc.wheel.suspension = {kSpring, damper, 0};
        desc.wheel.longitudalTireForceFunction = Curve(1, 20000, 2, 10000, 1);
        desc.wheel.lateralTireForceFunction = Curve(1, 20000, 2, 10000, 1);
        desc.wheel.inverseWheelMass = 1.0f / 20.0f;
        desc.wheel.wheelFlags = kWheelInputLongitudalSlipVelocity | kWheelInputLateralSlipVelocity;
        return desc;
    }

    /// A 2 x 0.5 x 4 box of kMass on four wheels; wheel shapes 1 to 4 are
    /// front left, front right, rear left, rear right.
    PhysicsActor Car(float y, float damper)
    {
        std::vector<PhysicsShapeDesc> shapes = {BoxShape(1, 0.25f, 2)};
        for (float z : {kHalfBase, -kHalfBase})
            for (float x : {-kHalfTrack, kHalfTrack})
                shapes.push_back(Wheel(x, z, damper));
        // Bullet's own sleep thresholds: the wheels keep the car awake
        // while its springs swing.
        return AddDynamic(shapes, At(0, y, 0), kMass);
    }

    PhysicsWheelShape WheelOf(PhysicsActor car, uint32_t index) { return PhysicsWheelShape(car.getShape(index)); }

    /// Mean compression of the four wheels; -1 when one is in the air.
    float Compression(PhysicsActor car)
    {
        float sum = 0;
        for (uint32_t i = 1; i <= 4; ++i)
        {
            PhysicsWheelContactData contact;
            if (WheelOf(car, i).getContact(contact).isNull())
                return -1;
            sum += kWheelRadius + kTravel - contact.contactPosition;
        }
        return sum / 4;
    }
};

TEST_F(WheelTest, ACarRestsWithTheSpringsCompressionAndTheWheelsAddNoMass)
{
    AddFloor();
    PhysicsActor car = Car(0.9f, 2000);
    ASSERT_FALSE(car.isNull());
    EXPECT_FLOAT_EQ(car.getMass(), kMass);
    for (uint32_t i = 1; i <= 4; ++i)
        EXPECT_EQ(car.getShape(i).getType(), kShapeWheel);
    Step(kDt, 600);
    const float expected = kMass * kGravity / (4 * kSpring);
    const float compression = Compression(car);
    EXPECT_NEAR(compression, expected, 0.02f * expected);
    PhysicsWheelContactData contact;
    PhysicsShape ground = WheelOf(car, 1).getContact(contact);
    EXPECT_FALSE(ground.isNull());
    EXPECT_NEAR(contact.contactForce, kMass * kGravity / 4, 0.02f * kMass * kGravity / 4);
    EXPECT_NEAR(contact.contactNormal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(contact.contactPoint.y, 0.0f, 2e-3f);
    EXPECT_NEAR(contact.longitudalDirection.z, 1.0f, 1e-3f);
    EXPECT_NEAR(contact.lateralDirection.x, 1.0f, 1e-3f);
    // The body itself never touches the floor: the wheels are no volumes.
    EXPECT_GT(car.getGlobalPosition().y - 0.25f, 0.3f);
}

TEST_F(WheelTest, ACriticallyDampedSuspensionSettlesWithoutOvershoot)
{
    const float rest = kMass * kGravity / (4 * kSpring);
    const float critical = 2 * std::sqrt(kSpring * kMass / 4);
    struct Case
    {
        float damping; // of critical
        bool overshoots;
    } cases[] = {{1.0f, false}, {0.2f, true}};
    for (const Case& c : cases)
    {
        Reset();
        AddFloor();
        // The wheels just touch the floor, the springs unloaded.
        PhysicsActor car = Car(0.25f + kWheelRadius + kTravel, c.damping * critical);
        float peak = 0;
        for (int i = 0; i < 300; ++i)
        {
            Step(kDt);
            peak = std::max(peak, Compression(car));
        }
        EXPECT_NEAR(Compression(car), rest, 0.02f * rest) << c.damping;
        if (c.overshoots)
            EXPECT_GT(peak, 1.2f * rest) << c.damping;
        else
            EXPECT_LT(peak, 1.005f * rest) << c.damping;
    }
}

/// Radius of the least-squares circle through points (x, z).
double FitCircleRadius(const std::vector<std::pair<double, double>>& points)
{
    // x^2 + z^2 + a x + b z + c = 0, normal equations.
    double m[3][4] = {};
    for (const auto& [x, z] : points)
    {
        const double row[3] = {x, z, 1}, rhs = -(x * x + z * z);
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                m[i][j] += row[i] * row[j];
            m[i][3] += row[i] * rhs;
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k)
        {
            const double f = m[k][i] / m[i][i];
            for (int j = i; j < 4; ++j)
                m[k][j] -= f * m[i][j];
        }
    double s[3];
    for (int i = 2; i >= 0; --i)
    {
        s[i] = m[i][3];
        for (int j = i + 1; j < 3; ++j)
            s[i] -= m[i][j] * s[j];
        s[i] /= m[i][i];
    }
    return std::sqrt(s[0] * s[0] / 4 + s[1] * s[1] / 4 - s[2]);
}

TEST_F(WheelTest, SteeringThirtyDegreesTurnsOnTheWheelbaseCircle)
{
    AddFloor();
    PhysicsActor car = Car(0.8f, 3000);
    Step(kDt, 120);
    const float steer = 30.0f * 3.14159265f / 180.0f;
    WheelOf(car, 1).setSteerAngle(steer);
    WheelOf(car, 2).setSteerAngle(steer);
    EXPECT_FLOAT_EQ(WheelOf(car, 1).getSteerAngle(), steer);
    std::vector<std::pair<double, double>> rearAxle;
    for (int i = 0; i < 60 * 25; ++i)
    {
        // Rear-wheel drive held at a walking pace.
        const PhysicsVec3 v = car.getLinearVelocity();
        const float speed = std::sqrt(v.x * v.x + v.z * v.z);
        const float torque = std::clamp(400.0f * (1.5f - speed), -200.0f, 200.0f);
        WheelOf(car, 3).setMotorTorque(torque);
        WheelOf(car, 4).setMotorTorque(torque);
        Step(kDt);
        if (i >= 60 * 5)
        {
            const PhysicsPose pose = car.getGlobalPose();
            const PhysicsQuat& q = pose.rotation;
            // The rear axle's middle, (0, 0, -kHalfBase) in the car's frame.
            const float zx = 2 * (q.x * q.z + q.w * q.y), zz = 1 - 2 * (q.x * q.x + q.y * q.y);
            rearAxle.emplace_back(pose.position.x - kHalfBase * zx, pose.position.z - kHalfBase * zz);
        }
    }
    const double expected = 2 * kHalfBase / std::tan(steer);
    EXPECT_NEAR(FitCircleRadius(rearAxle), expected, 0.05 * expected);
    // The outer rear wheel (x = -0.8, the circle's centre lies towards +x)
    // rolls at its own ground speed: the centre of mass's scaled by the
    // ratio of their distances from the circle's centre.
    const PhysicsVec3 v = car.getLinearVelocity();
    const double speed = std::sqrt(v.x * v.x + v.z * v.z);
    const double outer = speed * (expected + kHalfTrack) / std::hypot(expected, double(kHalfBase));
    EXPECT_NEAR(WheelOf(car, 3).getAxleSpeed() * kWheelRadius, outer, 0.03 * outer);
}

TEST_F(WheelTest, MotorTorqueDrivesAndBrakesStop)
{
    AddFloor();
    PhysicsActor car = Car(0.8f, 3000);
    Step(kDt, 60);
    for (uint32_t i : {3u, 4u})
        WheelOf(car, i).setMotorTorque(300);
    Step(kDt, 120);
    EXPECT_GT(car.getLinearVelocity().z, 1.0f) << "rolling along +z";
    EXPECT_GT(WheelOf(car, 3).getAxleSpeed(), 0);
    for (uint32_t i = 1; i <= 4; ++i)
    {
        WheelOf(car, i).setMotorTorque(0);
        WheelOf(car, i).setBrakeTorque(5000);
    }
    Step(kDt, 180);
    EXPECT_NEAR(car.getLinearVelocity().z, 0.0f, 0.05f);
    EXPECT_FLOAT_EQ(WheelOf(car, 3).getAxleSpeed(), 0.0f);
}

TEST_F(WheelTest, InAirThereIsNoContactAndBadValuesAreRefused)
{
    PhysicsActor car = Car(10, 100);
    Step(kDt);
    PhysicsWheelContactData contact;
    contact.contactForce = 123;
    EXPECT_TRUE(WheelOf(car, 1).getContact(contact).isNull());
    EXPECT_EQ(contact.contactForce, 123) << "the record is left as it was";

    PhysicsWheelShape wheel = WheelOf(car, 1);
    output.entries.clear();
    wheel.setLongitudalTireForceFunction(Curve(2, 1, 1, 1, 1));
    wheel.setInverseWheelMass(0);
    wheel.setBrakeTorque(-1);
    wheel.setSuspension({-1, 0, 0});
    EXPECT_EQ(output.count("error"), 4u);
    EXPECT_FLOAT_EQ(wheel.getLongitudalTireForceFunction().asymptoteSlip, 2);
    EXPECT_FLOAT_EQ(wheel.getInverseWheelMass(), 1.0f / 20.0f);
    // Not a wheel: the box.
    output.entries.clear();
    PhysicsWheelShape(car.getShape(0)).setMotorTorque(1);
    EXPECT_EQ(output.count("error"), 1u);

    // An invalid description makes no shape.
    PhysicsShapeDesc bad = Wheel(0, 0, 0);
    bad.wheel.lateralTireForceFunction = Curve(3, 1, 2, 1, 1);
    EXPECT_FALSE(bad.isValid());
    bad = Wheel(0, 0, 0);
    bad.wheel.suspension.spring = -1;
    EXPECT_FALSE(bad.isValid());
}
} // namespace
