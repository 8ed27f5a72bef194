// Muscle axes and limb IK: the muscle readings against Eigen's rotations and
// Euler angles and the cases worked out by hand, the write-back as their
// inverse, aiming, stretching and the two-bone solve on small limbs, and the
// degenerate inputs (opposite aims, straight and zero-length limbs), which
// must stay finite (these sources build with UBSan's float checks).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/MuscleAxes.h"
#include "Tests/Runtime/AnimationRuntime/HumanoidTestSupport.h"
#include "Tests/Runtime/AnimationRuntime/SkeletonTestSupport.h"

using namespace kelvora::skeleton;
using humanoid_test::AllFinite;
using humanoid_test::AngleAxis;
using humanoid_test::FromEigen;
using humanoid_test::Near3;
using humanoid_test::PoseStorage;
using humanoid_test::SameRotation;
using humanoid_test::ToEigen;
using kelvora::math::float4;
using kelvora::math::xform;
using record_test::TestSkeleton;

namespace
{
const Eigen::Vector3f kX = Eigen::Vector3f::UnitX(), kY = Eigen::Vector3f::UnitY(), kZ = Eigen::Vector3f::UnitZ();

// With limits of -1 and 1, a reading divided by its limit is the angle itself in radians, so
// expected values can be written as angles. The tests change frames, signs or limits on top of
// this.
Axes UnitAxes(uint32_t type)
{
    Axes a;
    a.m_Type = type;
    a.m_Limit.m_Min = float4(-1, -1, -1, 0);
    a.m_Limit.m_Max = float4(1, 1, 1, 0);
    return a;
}

/// A root with one joint (node 1) carrying the given axes.
struct Joint
{
    // Adding axes can move the vector, so Link() must come after it and before the first read or
    // write.
    explicit Joint(const Axes& axes) : s({-1, 0}), pose(2)
    {
        s.axes.push_back(axes);
        s.nodes[1].m_AxesId = 0;
        s.Link();
    }
    // Overwrites the joint's rotation before reading it. To read back what Write() left in the
    // pose, a test has to pass its result in or call SkeletonGetDoF() itself.
    float4 Read(const float4& q)
    {
        pose[1].q = q;
        float4 out;
        SkeletonGetDoF(out, s.skeleton, pose.pose, 1);
        return out;
    }
    float4 Write(const float4& values)
    {
        SkeletonSetDoF(s.skeleton, pose.pose, values, 1);
        return pose[1].q;
    }
    TestSkeleton s;
    PoseStorage pose;
};

// The x turn is applied first and the z turn last, the order in which the Euler kind is read and
// written.
float4 Euler(float x, float y, float z)
{
    return FromEigen(Eigen::Quaternionf(Eigen::AngleAxisf(z, kZ) * Eigen::AngleAxisf(y, kY) *
                                        Eigen::AngleAxisf(x, kX)));
}

float4 RandomRotation(std::mt19937& random)
{
    // Four normal samples scaled to unit length are spread evenly over all rotations, which
    // uniform samples would not be.
    std::normal_distribution<float> n;
    return kelvora::math::normalize(float4(n(random), n(random), n(random), n(random)));
}
}  // namespace

TEST(MuscleAxes, ReadingsOfTheWorkedCases)
{
    struct Case
    {
        const char* name;
        uint32_t type;
        float minX, maxX;
        float4 q;
        float4 expected;
    };
    // A positive angle is divided by the maximum and a negative one by the size of the minimum:
    // 0.2 / 0.25 = 0.8 and -0.3 / 0.4 = -0.75. Rx Ry shows how kinds 2 and 1 differ. Kind 2 reads
    // 0.4 and 0.3 directly. For kind 1 the swing is 0.3 about y turned by 0.4, that is (0, cos
    // 0.4, sin 0.4), so y is 2 atan(tan 0.15 * 0.92106) = 0.27663 and z is 2 atan(tan 0.15 *
    // 0.38942) = 0.11757. A limit of 0 has to give 0, not a division by zero.
    const Case cases[] = {
        {"kind 0, 0.5 about x", 0, -1, 1, AngleAxis(0.5f, kX), {0.5f, 0, 0, 0}},
        {"kind 0, max 0.25", 0, -1, 0.25f, AngleAxis(0.2f, kX), {0.8f, 0, 0, 0}},
        {"kind 0, min -0.4", 0, -0.4f, 1, AngleAxis(-0.3f, kX), {-0.75f, 0, 0, 0}},
        {"kind 2, Rx Ry", 2, -1, 1, FromEigen(ToEigen(AngleAxis(0.4f, kX)) * ToEigen(AngleAxis(0.3f, kY))),
         {0.4f, 0.3f, 0, 0}},
        {"kind 1, Rx Ry", 1, -1, 1, FromEigen(ToEigen(AngleAxis(0.4f, kX)) * ToEigen(AngleAxis(0.3f, kY))),
         {0.4f, 0.27663f, 0.11757f, 0}},
        {"kind 3, Rz Ry Rx", 3, -1, 1, Euler(0.4f, 0.3f, 0.2f), {0.4f, 0.3f, 0.2f, 0}},
        {"kind 7 reads as kind 0", 7, -1, 1, AngleAxis(0.5f, kY), {0, 0.5f, 0, 0}},
        {"a zero limit reads 0", 0, -1, 0, AngleAxis(0.5f, kX), {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Axes axes = UnitAxes(c.type);
        axes.m_Limit.m_Min.x = c.minX;
        axes.m_Limit.m_Max.x = c.maxX;
        Joint joint(axes);
        const float4 read = joint.Read(c.q);
        EXPECT_TRUE(Near3(read, c.expected, 2e-5f));
        EXPECT_EQ(read.w, 0.0f);
    }
}

TEST(MuscleAxes, EulerReadingMatchesEigenAndIgnoresTheSign)
{
    std::mt19937 random(123);
    // Staying within 1.4 keeps y short of pi/2, where x and z can no longer be told apart. That
    // case has its own test below.
    std::uniform_real_distribution<float> angle(-1.4f, 1.4f);
    Axes axes = UnitAxes(kAxesEuler);
    // Two signs are negative, yet the expected angles below carry no sign change, so the Euler
    // reading must leave them out.
    axes.m_Sgn = float4(-1, -1, 1, 1);
    axes.m_PreQ = AngleAxis(0.7f, Eigen::Vector3f(1, 2, 3));
    axes.m_PostQ = AngleAxis(-0.4f, Eigen::Vector3f(3, -1, 1));
    Joint joint(axes);
    for (int i = 0; i < 50; ++i)
    {
        const float x = angle(random), y = angle(random), z = angle(random);
        // q' = conj(pre) q post must be Rz Ry Rx of the angles.
        const Eigen::Quaternionf frame(Eigen::AngleAxisf(z, kZ) * Eigen::AngleAxisf(y, kY) * Eigen::AngleAxisf(x, kX));
        // The inverse of the reading's frame change, so that conj(pre) * q * post gives back the
        // rotation built from the three angles.
        const Eigen::Quaternionf q = ToEigen(axes.m_PreQ) * frame * ToEigen(axes.m_PostQ).conjugate();
        const float4 read = joint.Read(FromEigen(q));
        // The angles come back in the order asked for, z, y, x, which is why the comparison below
        // takes them in reverse.
        const Eigen::Vector3f eigen = frame.toRotationMatrix().eulerAngles(2, 1, 0);
        // Eigen keeps its first angle in [0, pi]: compare where it lands in
        // the same branch, and always as a rotation.
        if (z >= 0)
        {
            EXPECT_TRUE(Near3(read, float4(eigen.z(), eigen.y(), eigen.x(), 0), 2e-4f)) << i;
        }
        EXPECT_TRUE(SameRotation(Euler(read.x, read.y, read.z), FromEigen(frame), 2e-4f)) << i;
    }
}

TEST(MuscleAxes, EulerReadingAtTheSingularity)
{
    struct Case
    {
        float y;
        float expectedX;
    };
    // At +pi/2 x takes the x angle minus the z angle, at -pi/2 their sum.
    for (const Case& c : {Case{1.5707964f, 0.5f - 0.2f}, Case{-1.5707964f, 0.5f + 0.2f}, Case{1.5703f, 0.3f}})
    {
        SCOPED_TRACE(c.y);
        Joint joint(UnitAxes(kAxesEuler));
        const float4 q = Euler(0.5f, c.y, 0.2f);
        const float4 read = joint.Read(q);
        // This expression is half the sine of the y angle, so it nears 0.5 at the singularity. The
        // assertion makes sure that each case, also the one just short of pi/2, is close enough to
        // count.
        ASSERT_GT(std::fabs(q.w * q.y - q.x * q.z), 0.499999f);
        // Compared exactly, because here y must be set to the constant and not computed from an
        // arc sine that is imprecise near 1.
        EXPECT_EQ(read.y, c.y > 0 ? 1.5707964f : -1.5707964f);
        EXPECT_EQ(read.z, 0.0f);
        EXPECT_NEAR(read.x, c.expectedX, 2e-3f);
        EXPECT_TRUE(SameRotation(Euler(read.x, read.y, read.z), q, 2e-3f));
    }
}

TEST(MuscleAxes, SwingTwistReadingsMatchEigensDecomposition)
{
    // The swing is a rotation about an axis in the y-z plane: kind 1 puts the
    // twist first (q = swing twist), kind 2 last.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-1.2f, 1.2f), unit(-1, 1);
    for (uint32_t type : {kAxesSwingTwist, kAxesTwistSwing})
    {
        SCOPED_TRACE(type);
        Axes axes = UnitAxes(type);
        axes.m_PreQ = AngleAxis(0.3f, Eigen::Vector3f(0, 1, 1));
        axes.m_PostQ = AngleAxis(1.1f, Eigen::Vector3f(1, 0, 2));
        Joint joint(axes);
        for (int i = 0; i < 40; ++i)
        {
            // The swing stays below 1.2, so the half angle is at most 0.6 and the tangent used for
            // the expected values is finite and not negative.
            const float twistAngle = angle(random), swingAngle = std::fabs(angle(random));
            const Eigen::Vector3f swingAxis = Eigen::Vector3f(0, unit(random), unit(random)).normalized();
            const Eigen::Quaternionf twist(Eigen::AngleAxisf(twistAngle, kX));
            const Eigen::Quaternionf swing(Eigen::AngleAxisf(swingAngle, swingAxis));
            // The two products differ in the side the twist stands on. Each kind has to split it
            // off on its own side, and the expected values are then the same for both.
            const Eigen::Quaternionf frame = type == kAxesSwingTwist ? swing * twist : twist * swing;
            const Eigen::Quaternionf q = ToEigen(axes.m_PreQ) * frame * ToEigen(axes.m_PostQ).conjugate();
            const float4 read = joint.Read(FromEigen(q));
            // A swing of angle a about (0, ay, az) has half-tangent
            // components tan(a / 2) (ay, az).
            const float t = std::tan(0.5f * swingAngle);
            EXPECT_TRUE(Near3(read,
                              float4(twistAngle, 2 * std::atan(t * swingAxis.y()), 2 * std::atan(t * swingAxis.z()), 0),
                              3e-4f))
                << i;
        }
    }
}

TEST(MuscleAxes, WritingThenReadingGivesTheValuesBack)
{
    std::mt19937 random(11);
    // Limits of at least 0.2 keep the divisions well scaled, and at most 1.5 keeps the angles far
    // from a half turn, where a tangent of the half angle has no finite value.
    std::uniform_real_distribution<float> value(-1, 1), limit(0.2f, 1.5f);
    // Kind 3 is absent because its writing ignores the limits, as the next test shows. The 9 is a
    // value outside the named kinds, which must also write and read consistently.
    for (uint32_t type : {0u, 1u, 2u, 9u})
    {
        SCOPED_TRACE(type);
        for (int i = 0; i < 30; ++i)
        {
            Axes axes = UnitAxes(type);
            axes.m_PreQ = RandomRotation(random);
            axes.m_PostQ = RandomRotation(random);
            // Signs on x and y are drawn at random. The round trip holds only if writing and
            // reading apply them in matching ways.
            axes.m_Sgn = float4(value(random) < 0 ? -1 : 1, value(random) < 0 ? -1 : 1, 1, 1);
            axes.m_Limit.m_Min = float4(-limit(random), -limit(random), -limit(random), 0);
            axes.m_Limit.m_Max = float4(limit(random), limit(random), limit(random), 0);
            Joint joint(axes);
            const float4 values(value(random), value(random), value(random), 0);
            joint.Write(values);
            float4 read;
            // Read directly from the pose, since joint.Read() would first replace the rotation
            // that Write() just stored.
            SkeletonGetDoF(read, joint.s.skeleton, joint.pose.pose, 1);
            EXPECT_TRUE(Near3(read, values, 1e-4f)) << i;
        }
    }
    // A node without axes: (x, y, z) / w and back.
    TestSkeleton bare({-1, 0});
    PoseStorage pose(2);
    // Without axes there are no limits, so a value may exceed 1. Scaling (0.3, -0.7, 1.9, 1) to
    // unit length keeps the ratios to w, and dividing by w returns the values.
    const float4 values(0.3f, -0.7f, 1.9f, 0);
    SkeletonSetDoF(bare.skeleton, pose.pose, values, 1);
    float4 read;
    SkeletonGetDoF(read, bare.skeleton, pose.pose, 1);
    EXPECT_TRUE(Near3(read, values, 1e-5f));
}

TEST(MuscleAxes, EulerWritingTakesRawAnglesSoLimitsBreakTheRoundTrip)
{
    // Kept as documented: kind 3 writes the values as angles but reads the
    // angles over the limits.
    Axes unit = UnitAxes(kAxesEuler);
    Joint unitJoint(unit);
    const float4 values(0.4f, -0.3f, 0.6f, 0);
    EXPECT_TRUE(SameRotation(unitJoint.Write(values), Euler(0.4f, -0.3f, 0.6f)));
    EXPECT_TRUE(Near3(unitJoint.Read(unitJoint.Write(values)), values, 1e-5f));

    Axes limited = UnitAxes(kAxesEuler);
    limited.m_Limit.m_Max = float4(0.5f, 0.5f, 0.5f, 0);
    limited.m_Limit.m_Min = float4(-0.5f, -0.5f, -0.5f, 0);
    Joint limitedJoint(limited);
    // With limits of 0.5, the value 0.4 is written as 0.4 rad and read as 0.4 / 0.5 = 0.8, and
    // -0.3 returns as -0.6, so each value comes back doubled.
    EXPECT_TRUE(Near3(limitedJoint.Read(limitedJoint.Write(values)), values * 2.0f, 1e-5f));
}

TEST(MuscleAxes, ReadingAHalfTurnStaysFinite)
{
    for (uint32_t type : {0u, 1u, 2u, 3u})
    {
        Joint joint(UnitAxes(type));
        // A half turn has w = 0, so any ratio to w divides by zero. About an axis in the y-z plane
        // x is 0 too, and the twist part (x, w) has no length to normalise.
        EXPECT_TRUE(AllFinite(joint.Read(float4(1, 0, 0, 0)))) << type;
        EXPECT_TRUE(AllFinite(joint.Read(float4(0, 0.6f, 0.8f, 0)))) << type;
    }
    TestSkeleton bare({-1, 0});
    PoseStorage pose(2);
    pose[1].q = float4(0, 1, 0, 0);
    float4 read;
    SkeletonGetDoF(read, bare.skeleton, pose.pose, 1);
    EXPECT_TRUE(AllFinite(read));
}

TEST(AimNode, TurnsTheBoneAxisToTheDirection)
{
    Joint identity(UnitAxes(0));
    float4 q(0, 0, 0, 1);
    SkeletonAimNode(identity.s.skeleton, AngleAxis(0.785398f, kZ), q, 1);
    EXPECT_TRUE(SameRotation(q, AngleAxis(0.785398f, kZ), 1e-5f));
    q = float4(0, 0, 0, 1);
    // This direction is not of unit length, yet it must aim like the quarter turn about y that it
    // is a multiple of.
    SkeletonAimNode(identity.s.skeleton, float4(0, 0.5f, 0, 0.5f), q, 1);
    EXPECT_TRUE(SameRotation(q, AngleAxis(1.5707964f, kY), 1e-5f));

    // With a joint frame: the bone axis is x of q post and lands where it
    // lies under the direction, by the shortest turn on the parent side.
    std::mt19937 random(5);
    Axes axes = UnitAxes(1);
    axes.m_PostQ = AngleAxis(0.9f, Eigen::Vector3f(1, 1, 0));
    Joint framed(axes);
    for (int i = 0; i < 20; ++i)
    {
        // The factor 3 makes sure the aim does not depend on the length of the direction, which
        // the expected value below removes by normalising.
        const float4 start = RandomRotation(random), direction = RandomRotation(random) * 3.0f;
        float4 aimed = start;
        SkeletonAimNode(framed.s.skeleton, direction, aimed, 1);
        const Eigen::Vector3f want = (ToEigen(direction).normalized() * ToEigen(axes.m_PostQ)) * kX;
        const Eigen::Vector3f got = (ToEigen(aimed) * ToEigen(axes.m_PostQ)) * kX;
        const Eigen::Vector3f had = (ToEigen(start) * ToEigen(axes.m_PostQ)) * kX;
        EXPECT_LT((want - got).norm(), 1e-4f) << i;
        // Checking the axis alone would let an aim pass that also spins the bone about itself. The
        // shortest turn from the old axis to the wanted one, applied on the left of the start,
        // fixes the whole rotation.
        const Eigen::Quaternionf turn = Eigen::Quaternionf::FromTwoVectors(had, want);
        EXPECT_TRUE(SameRotation(aimed, FromEigen(turn * ToEigen(start)), 2e-4f)) << i;
    }
    // A node without axes is left alone.
    TestSkeleton bare({-1, 0});
    float4 untouched = AngleAxis(0.3f, kY);
    SkeletonAimNode(bare.skeleton, AngleAxis(1.0f, kZ), untouched, 1);
    // Exact equality, because without axes the rotation must not even be renormalised.
    EXPECT_EQ(untouched, AngleAxis(0.3f, kY));
}

TEST(AimNode, AnOppositeDirectionTurnsHalfAboutAPerpendicularAxis)
{
    Joint joint(UnitAxes(0));
    // The two starts put the bone axis along x and along y. With opposite vectors the cross
    // product vanishes, so the turning axis must be chosen some other way, and that choice has to
    // work for both.
    for (const float4& start : {float4(0, 0, 0, 1), AngleAxis(1.5707964f, kZ)})
    {
        float4 q = start;
        const float4 opposite = kelvora::math::quatMul(start, AngleAxis(3.14159265f, kZ));
        SkeletonAimNode(joint.s.skeleton, opposite, q, 1);
        ASSERT_TRUE(AllFinite(q));
        const Eigen::Vector3f got = ToEigen(q) * kX, had = ToEigen(start) * kX;
        // Any perpendicular axis is acceptable, so the check asks just that the bone axis has been
        // reversed.
        EXPECT_LT((got + had).norm(), 1e-4f);
    }
}

TEST(StretchLimb, LengthensSmoothlyUpToOnePlusS)
{
    // A straight limb of length 2 along x: top at 0, middle at 1, end at 2.
    TestSkeleton s({-1, 0, 1, 2});
    struct Case
    {
        float goalDistance;
        float factor;
    };
    // With r as goal distance over limb length and s = 0.1, these factors follow 1 + (r - (1 -
    // s))^2 / (4 s) between r = 1 - s and 1 + s. At 1.9, r is 0.95 and the factor 1 + 0.0025 / 0.4
    // = 1.00625. At 2.0 it is 1 + 0.01 / 0.4 = 1.025. Below that range the limb keeps its length,
    // and above it the factor stays at 1.1.
    for (const Case& c : {Case{1.5f, 1.0f}, Case{1.8f, 1.0f}, Case{1.9f, 1.00625f}, Case{2.0f, 1.025f},
                          Case{2.2f, 1.1f}, Case{5.0f, 1.1f}})
    {
        SCOPED_TRACE(c.goalDistance);
        PoseStorage local(4), global(4);
        local[2].t = float4(1, 0, 0, 0);
        local[3].t = float4(1, 0, 0, 0);
        SkeletonPoseComputeGlobal(s.skeleton, local.pose, global.pose);
        // Turned off the limb's axis, because only the distance to the goal may matter here and
        // not its direction.
        const float4 goal = kelvora::math::quatRotate(AngleAxis(0.7f, kZ), float4(c.goalDistance, 0, 0, 0));
        SkeletonStretchLimb(s.skeleton, 1, 2, 3, goal, float4(0.1f, 0, 0, 0), local.pose, global.pose);
        EXPECT_NEAR(local[2].t.x, c.factor, 1e-5f);
        EXPECT_NEAR(local[3].t.x, c.factor, 1e-5f);
        // The offset of the top joint belongs to the bone above it and must not be stretched.
        EXPECT_EQ(local[1].t.x, 0.0f);
    }
}

TEST(StretchLimb, DegenerateLimbsStayFinite)
{
    TestSkeleton s({-1, 0, 1, 2});
    // Zero length leaves no ratio of distance to length, and a stretch of 0 also shrinks the
    // smooth range to nothing, so both divisions are put to the test.
    for (float stretch : {0.0f, 0.1f})
    {
        PoseStorage local(4), global(4);  // every bone of length 0
        SkeletonPoseComputeGlobal(s.skeleton, local.pose, global.pose);
        SkeletonStretchLimb(s.skeleton, 1, 2, 3, float4(1, 0, 0, 0), float4(stretch, 0, 0, 0), local.pose,
                            global.pose);
        EXPECT_TRUE(AllFinite(local[2]) && AllFinite(local[3])) << stretch;
    }
}

namespace
{
/// Root, top at the origin, middle and end: a limb whose middle joint (node
/// 2) has swing-twist axes and unit limits; the top (node 1) has axes too.
struct Limb
{
    // The bones are 1.0 and 0.8 long, so the end can reach distances from 0.2 to 1.8. Root
    // rotation and offset are not trivial, so that mixing up local and global space would show.
    // Each joint has its own axes entry, which lets a test change the middle's alone.
    Limb() : s({-1, 0, 1, 2}), local(4), global(4)
    {
        s.axes.push_back(UnitAxes(kAxesSwingTwist));
        s.axes.push_back(UnitAxes(kAxesSwingTwist));
        s.nodes[1].m_AxesId = 0;
        s.nodes[2].m_AxesId = 1;
        s.Link();
        local[0].q = AngleAxis(0.3f, Eigen::Vector3f(1, 2, 0));
        local[0].t = float4(0.2f, 0.1f, -0.3f, 0);
        local[2].t = float4(1.0f, 0, 0, 0);
        local[3].t = float4(0.8f, 0, 0, 0);
    }
    // Refreshes the globals as well. GoalAt() measures from the global position of the top, so it
    // has to be called after this.
    void Bend(const float4& topQ, const float4& middleQ)
    {
        local[1].q = topQ;
        local[2].q = middleQ;
        SkeletonPoseComputeGlobal(s.skeleton, local.pose, global.pose);
    }
    void Solve(const float4& goal, float weight)
    {
        // The tests read global positions right after this call, so the solve must leave the
        // global pose in step with the locals it changes.
        SkeletonTwoBoneIK(s.skeleton, 1, 2, 3, goal, weight, local.pose, global.pose);
    }
    /// A point at distance d from top, in a direction seeded by k.
    float4 GoalAt(float d, float k) const
    {
        // Cosine and sine are not zero together, so the vector has a length to normalise by for
        // every k.
        const Eigen::Vector3f direction = Eigen::Vector3f(std::cos(k), std::sin(2 * k), 0.5f * std::sin(k)).normalized();
        return humanoid_test::FromVector(humanoid_test::ToVector(global.transforms[1].t) + d * direction);
    }
    TestSkeleton s;
    PoseStorage local, global;
};
}  // namespace

TEST(TwoBoneIK, PutsTheEndOnAReachableGoal)
{
    for (int i = 0; i < 30; ++i)
    {
        Limb limb;
        // The bend starts at 0.4 and grows, so the limb is not straight and has a plane to bend
        // in.
        limb.Bend(AngleAxis(0.2f * i, kY), AngleAxis(0.4f + 0.05f * i, kZ));
        const float d = 0.35f + 1.4f * float(i) / 30.0f;  // between |1 - 0.8| and 1.8
        const float4 goal = limb.GoalAt(d, 0.37f * i);
        limb.Solve(goal, 1.0f);
        EXPECT_TRUE(Near3(limb.global[3].t, goal, 1e-4f)) << i;
        EXPECT_TRUE(AllFinite(limb.local[1]) && AllFinite(limb.local[2]));
    }
}

TEST(TwoBoneIK, WeightZeroRestoresTopAndMiddle)
{
    Limb limb;
    // The middle has a y part and a z part, both of which the solve's clean-up would change, so
    // this also checks that weight 0 returns to the rotation from before the clean-up.
    const float4 top = AngleAxis(0.5f, kY), middle = FromEigen(ToEigen(AngleAxis(0.6f, kZ)) *
                                                                ToEigen(AngleAxis(0.3f, kY)) *
                                                                ToEigen(AngleAxis(0.2f, kX)));
    limb.Bend(top, middle);
    limb.Solve(limb.GoalAt(1.0f, 2.0f), 0.0f);
    EXPECT_TRUE(SameRotation(limb.local[1].q, top, 1e-5f));
    EXPECT_TRUE(SameRotation(limb.local[2].q, middle, 1e-5f));
}

TEST(TwoBoneIK, AnUnreachableGoalLeavesTheLimbStraightTowardsIt)
{
    Limb limb;
    limb.Bend(AngleAxis(0.5f, kY), AngleAxis(1.0f, kZ));
    const float4 goal = limb.GoalAt(4.0f, 0.8f);
    limb.Solve(goal, 1.0f);
    const Eigen::Vector3f top = humanoid_test::ToVector(limb.global[1].t);
    const Eigen::Vector3f towards = (humanoid_test::ToVector(goal) - top).normalized();
    // The goal at 4.0 is beyond the full length of 1.8, so the middle must lie 1.0 and the end 1.8
    // along the line to it, with no bone stretched.
    EXPECT_LT((humanoid_test::ToVector(limb.global[2].t) - (top + 1.0f * towards)).norm(), 1e-4f);
    EXPECT_LT((humanoid_test::ToVector(limb.global[3].t) - (top + 1.8f * towards)).norm(), 1e-4f);
}

TEST(TwoBoneIK, TheMiddleJointKeepsXDropsYAndScalesZ)
{
    // With the goal where the cleaned-up limb's end already is, the bend is
    // zero and the middle keeps exactly the cleaned-up values.
    Limb limb;
    limb.Bend(AngleAxis(0.4f, kY), float4());
    SkeletonSetDoF(limb.s.skeleton, limb.local.pose, float4(0.3f, 0.5f, 0.8f, 0), 2);
    const float4 before = limb.local[2].q;
    // The cleaned-up middle: twist 0.3, swing of 0.9 x 0.8 about z.
    Eigen::Quaternionf cleaned = ToEigen(AngleAxis(0.72f, kZ)) * ToEigen(AngleAxis(0.3f, kX));
    limb.local[2].q = FromEigen(cleaned);
    SkeletonPoseComputeGlobal(limb.s.skeleton, limb.local.pose, limb.global.pose);
    const float4 goal = limb.global[3].t;
    // The cleaned-up rotation was put in just to learn where the end would be. The solve has to
    // start from the original values and do the clean-up itself.
    limb.local[2].q = before;
    SkeletonPoseComputeGlobal(limb.s.skeleton, limb.local.pose, limb.global.pose);

    limb.Solve(goal, 1.0f);
    float4 values;
    SkeletonGetDoF(values, limb.s.skeleton, limb.local.pose, 2);
    EXPECT_TRUE(Near3(values, float4(0.3f, 0.0f, 0.72f, 0), 1e-4f));
    // As the end already lies on the goal after the clean-up, the aim has nothing to turn and the
    // top keeps its rotation.
    EXPECT_TRUE(SameRotation(limb.local[1].q, AngleAxis(0.4f, kY), 1e-4f));
}

TEST(TwoBoneIK, AStraightLimbOnlyAimsAndHalfWeightKeepsASixteenthOfTheOldTop)
{
    // A straight limb has no bend plane; the middle stays, the top aims.
    Limb full, half;
    const float4 top = AngleAxis(0.3f, kZ);
    full.Bend(top, float4());
    half.Bend(top, float4());
    const float4 goal = full.GoalAt(1.2f, 1.3f);
    full.Solve(goal, 1.0f);
    half.Solve(goal, 0.5f);
    for (Limb* limb : {&full, &half})
    {
        ASSERT_TRUE(AllFinite(limb->local[1]) && AllFinite(limb->local[2]));
        EXPECT_TRUE(SameRotation(limb->local[2].q, float4(0, 0, 0, 1), 1e-6f));
    }
    const Eigen::Vector3f topPosition = humanoid_test::ToVector(full.global[1].t);
    const Eigen::Vector3f towards = (humanoid_test::ToVector(goal) - topPosition).normalized();
    // The goal is only 1.2 away, but a limb that cannot bend overshoots it, so the end is expected
    // at the full 1.8 in the goal's direction.
    EXPECT_LT((humanoid_test::ToVector(full.global[3].t) - (topPosition + 1.8f * towards)).norm(), 1e-4f);

    Eigen::Quaternionf solved = ToEigen(full.local[1].q), before = ToEigen(top);
    // Opposite signs describe the same rotation, but mixing their coefficients would go the long
    // way round, so the old one is flipped first.
    if (solved.dot(before) < 0)
        before.coeffs() = -before.coeffs();
    // The old top's part is (1 - weight)^4, which for half weight is 0.5^4 = 1/16.
    const Eigen::Quaternionf mixed(Eigen::Vector4f(solved.coeffs() + (before.coeffs() - solved.coeffs()) / 16.0f)
                                       .normalized());
    EXPECT_TRUE(SameRotation(half.local[1].q, FromEigen(mixed), 1e-5f));
}

TEST(TwoBoneIK, ZeroLengthBonesAndAGoalOnTheTopStayFinite)
{
    Limb zero;
    zero.local[2].t = float4();
    zero.local[3].t = float4();
    zero.Bend(AngleAxis(0.3f, kZ), AngleAxis(0.3f, kZ));
    // With both lengths 0 the law of cosines would divide by their product, and neither a bend
    // plane nor an aim direction exists.
    zero.Solve(float4(1, 1, 1, 0), 1.0f);
    EXPECT_TRUE(AllFinite(zero.local[1]) && AllFinite(zero.local[2]) && AllFinite(zero.global[3]));

    Limb onTop;
    onTop.Bend(float4(), AngleAxis(0.5f, kZ));
    // The goal coincides with the top joint, so there is no direction to aim in.
    onTop.Solve(onTop.global[1].t, 1.0f);
    EXPECT_TRUE(AllFinite(onTop.local[1]) && AllFinite(onTop.local[2]) && AllFinite(onTop.global[3]));
}

namespace
{
/// The two-bone solve step by step in Eigen (double precision): the
/// middle's clean-up through a swing-twist split, the law of cosines, the
/// aim, and the two weighted blends.
struct EigenLimbModel
{
    using Q = Eigen::Quaterniond;
    using V = Eigen::Vector3d;
    static Q ToQ(const float4& q) { return Q(q.w, q.x, q.y, q.z); }
    static V ToV(const float4& v) { return V(v.x, v.y, v.z); }

    EigenLimbModel(const Limb& limb, const Axes& middleAxes)
        : pre(ToQ(middleAxes.m_PreQ)), post(ToQ(middleAxes.m_PostQ))
    {
        // Copies the local pose, so a model built before the limb is solved keeps the starting
        // pose.
        for (int i = 0; i < 4; ++i)
        {
            q[i] = ToQ(limb.local.transforms[size_t(i)].q);
            t[i] = ToV(limb.local.transforms[size_t(i)].t);
        }
    }
    // Chains rotations and offsets from the root down, leaving scale out. Solve() runs it twice,
    // as the aim needs the positions after the middle has been changed.
    void Globals(V* p, Q* r) const
    {
        p[0] = t[0];
        r[0] = q[0];
        for (int i = 1; i < 4; ++i)
        {
            p[i] = p[i - 1] + r[i - 1] * t[i];
            r[i] = r[i - 1] * q[i];
        }
    }
    // The weight is the part of b: 0 gives a and 1 gives b. The sign flip makes the blend take the
    // shorter way, and the result is scaled back to unit length.
    static Q Lerp(const Q& a, Q b, double w)
    {
        if (a.dot(b) < 0)
            b.coeffs() = -b.coeffs();
        return Q((a.coeffs() + w * (b.coeffs() - a.coeffs())).normalized());
    }
    void Solve(const V& goal, double weight)
    {
        // Saved before the clean-up, so that the blends lead back to the incoming pose and not to
        // the cleaned-up one.
        const Q top0 = q[1], middle0 = q[2];
        // Clean-up, unit limits: twist kept, y dropped, z times 0.9.
        const Q frame = pre.conjugate() * q[2] * post;
        // Keeping w and x alone and normalising gives the twist about x. Taking it off on the
        // right, where it stands in swing * twist, leaves the swing.
        const Q twist = Q(frame.w(), frame.x(), 0, 0).normalized();
        const Q swing = frame * twist.conjugate();
        const double ax = 2 * std::atan(frame.x() / frame.w()), az = 0.9 * 2 * std::atan(swing.z() / swing.w());
        // Built from a z turn and an x turn only, which is how the y part is dropped.
        q[2] = pre * Q(Eigen::AngleAxisd(az, V::UnitZ())) * Q(Eigen::AngleAxisd(ax, V::UnitX())) * post.conjugate();
        V p[4];
        Q r[4];
        Globals(p, r);
        const V upperBone = p[2] - p[1], lowerBone = p[3] - p[2];
        const double upper = upperBone.norm(), lower = lowerBone.norm();
        // Capped at the full length, so a goal that is too far away gives a straight limb.
        const double reach = std::min((goal - p[1]).norm(), upper + lower);
        // This is the inner angle at the middle joint. For lengths 1 and 0.8 and a reach of 1 the
        // cosine is (1 + 0.64 - 1) / 1.6 = 0.4, and at 1.8 it is -1, an angle of pi. The clamp
        // covers rounding and goals nearer than 0.2, where the ratio passes 1.
        const double target = std::acos(std::clamp((upper * upper + lower * lower - reach * reach) / (2 * upper * lower), -1.0, 1.0));
        // The minus sign turns the upper bone round to point away from the middle joint, so a
        // straight limb measures pi here as well and the two angles can be subtracted.
        const double current = std::acos(std::clamp(-upperBone.dot(lowerBone) / (upper * lower), -1.0, 1.0));
        // A positive turn about lower x upper swings the lower bone towards the line of the upper
        // one, which opens the inner angle, so target minus current has the right sign.
        const V normal = lowerBone.cross(upperBone).normalized();
        // The middle's local rotation is expressed in the top's frame, so the global normal is
        // brought into that frame before it is used on the left.
        const Q bent = Q(Eigen::AngleAxisd(target - current, r[1].conjugate() * normal)) * q[2];
        q[2] = Lerp(middle0, bent, weight);
        // Run again after the blend, so that the aim uses the end of the partly bent limb and not
        // that of the full solution.
        Globals(p, r);
        const Q turn = Q::FromTwoVectors(p[3] - p[1], goal - p[1]);
        // The turn is global, so it is applied to the top's global rotation, and the root's
        // rotation is then taken off to get a local one.
        const Q solved = r[0].conjugate() * turn * r[1];
        // The part of the old top falls quickly: it is 1 at weight 0, about 0.198 at 1/3, about
        // 0.012 at 2/3 and 0 at 1.
        q[1] = Lerp(solved, top0, std::pow(1 - weight, 4));
    }
    Q pre, post;
    Q q[4];
    V t[4];
};
}  // namespace

TEST(TwoBoneIK, FollowsAnEigenModelAtEveryWeight)
{
    std::mt19937 random(1623);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 24; ++i)
    {
        Limb limb;
        Axes& middle = limb.s.axes[1];
        // Random frames near the identity: they exercise the pre and post rotations while the bend
        // stays mostly about z.
        middle.m_PreQ = kelvora::math::normalize(float4(0.3f * u(random), 0.3f * u(random), 0.3f * u(random), 1));
        middle.m_PostQ = kelvora::math::normalize(float4(0.3f * u(random), 0.3f * u(random), 0.3f * u(random), 1));
        limb.s.Link();
        // Between 0.2 and 1.0, so the middle stays bent after the clean-up and both solutions have
        // a clear bend plane.
        Eigen::Quaternionf bend(Eigen::AngleAxisf(0.6f + 0.4f * u(random), Eigen::Vector3f::UnitZ()));
        const float4 middleQ = FromEigen(ToEigen(middle.m_PreQ) * bend * Eigen::Quaternionf(Eigen::AngleAxisf(0.2f * u(random), kY)) *
                                         ToEigen(middle.m_PostQ).conjugate());
        limb.Bend(AngleAxis(0.5f * u(random), Eigen::Vector3f(u(random), u(random), 1)), middleQ);
        // Distances run from 0.5 to 2.1, so goals beyond the reach of 1.8 can occur among the
        // cases.
        const float4 goal = limb.GoalAt(0.5f + 1.6f * std::fabs(u(random)), 3 * u(random));
        // Runs through 0, 1/3, 2/3 and 1, six cases for each.
        const float weight = (i % 4) / 3.0f;
        // Must be built before limb.Solve(), which overwrites the locals the model starts from.
        EigenLimbModel model(limb, middle);
        limb.Solve(goal, weight);
        model.Solve(model.ToV(goal), weight);
        SCOPED_TRACE(::testing::Message() << "case " << i << " weight " << weight);
        EXPECT_TRUE(SameRotation(limb.local[2].q, FromEigen(model.q[2].cast<float>()), 2e-4f));
        EXPECT_TRUE(SameRotation(limb.local[1].q, FromEigen(model.q[1].cast<float>()), 2e-4f));
    }
}
