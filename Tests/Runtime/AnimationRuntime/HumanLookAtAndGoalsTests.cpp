// Look-at and limb goals on the test humanoid: the look rotation against
// Eigen's shortest rotations, the bone passes against a step-by-step Eigen
// model, the clamp cone, goal positions and rotations, the twist moved from
// a hand onto its forearm, and degenerate targets staying finite.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/HumanLookAtAndGoals.h"
#include "Runtime/AnimationRuntime/HumanPoseToSkeleton.h"
#include "Tests/Runtime/AnimationRuntime/HumanoidTestSupport.h"

using namespace kelvora::human;
using humanoid_test::AllFinite;
using humanoid_test::AngleAxis;
using humanoid_test::FromEigen;
using humanoid_test::FromVector;
using humanoid_test::Near3;
using humanoid_test::SameRotation;
using humanoid_test::TestHumanoid;
using humanoid_test::ToEigen;
using humanoid_test::ToVector;
using kelvora::math::float4;
using kelvora::math::xform;

namespace
{
// Radians per degree: multiplying turns degrees into radians, and dividing a radian result by it,
// as the clamp test does with acos, gives degrees.
constexpr float kDegree = 0.0174532925f;

// Scales the vector part by w and renormalises, so the axis stays and the tangent of the half
// angle is multiplied by w. The angle itself is therefore not scaled linearly: a 90 degree turn at
// weight 0.5 has tan(45) = 1 cut to 0.5, which is a turn of about 53.1 degrees, not 45. Weight 1
// leaves the rotation as it is.
Eigen::Quaternionf Weighted(const Eigen::Quaternionf& r, float w)
{
    return Eigen::Quaternionf(r.w(), w * r.x(), w * r.y(), w * r.z()).normalized();
}

/// The look-at, one bone at a time, with Eigen rotations over the
/// humanoid's own forward kinematics.
struct LookModel
{
    explicit LookModel(TestHumanoid& humanoid) : h(humanoid) {}
    Eigen::Vector3f P(int32_t node) const { return ToVector(h.global[node].t); }
    Eigen::Quaternionf Q(int32_t node) const { return ToEigen(h.global[node].q); }
    // The bone's global rotation carried into its axes frame, where the look direction is a fixed
    // axis: -y for the head, +x for an eye. The bone must be mapped, as Node gives -1 otherwise
    // and that would index the pose.
    Eigen::Quaternionf Frame(uint32_t bone) const { return Q(h.Node(bone)) * ToEigen(h.AxesOf(bone).m_PostQ); }
    // The eyes' offsets come from the reference pose and are carried by the head's current
    // transform, so turning an eye never moves this point while turning the head does. With either
    // eye unmapped it falls back to the head's own position.
    Eigen::Vector3f EyeMid() const
    {
        if (h.Node(kLeftEye) == -1 || h.Node(kRightEye) == -1)
            return P(h.Node(kHead));
        const Eigen::Vector3f mid =
            0.5f * (ToVector(h.reference[h.Node(kLeftEye)].t) + ToVector(h.reference[h.Node(kRightEye)].t));
        return P(h.Node(kHead)) + Q(h.Node(kHead)) * mid;
    }
    /// Turns node about its position so that the look direction seen from
    /// from points at target.
    void Turn(int32_t node, const Eigen::Vector3f& from, const Eigen::Vector3f& look, const Eigen::Vector3f& target,
              float weight)
    {
        // The point now looked at, as far from the look-from point as the target is. Aim and
        // target are equally far from that point but not from the pivot, so where the two points
        // differ, one full turn lines up the look only approximately. For an eye they coincide and
        // one turn is exact.
        const Eigen::Vector3f aim = from + (target - from).norm() * look;
        const Eigen::Quaternionf r =
            Weighted(Eigen::Quaternionf::FromTwoVectors(aim - P(node), target - P(node)), weight);
        // The turn is found in global space, so it goes on the left of the global rotation;
        // removing the parent's rotation then gives the local one. The node must have a parent.
        const Eigen::Quaternionf global = (r * Q(node)).normalized();
        const int32_t parent = h.nodes[size_t(node)].m_ParentId;
        h.local[node].q = FromEigen((Q(parent).conjugate() * global).normalized());
        // Descendants have to follow before the next turn, which reads its pivot, look-from point
        // and look direction from the globals.
        h.ComputeGlobal();
    }
    Eigen::Vector3f HeadLook() const { return Frame(kHead) * Eigen::Vector3f(0, -1, 0); }
    // Works outwards from spine to eyes, each turn measured on the pose left by the one before, so
    // the order affects the result. A group with zero weight is skipped entirely.
    void Solve(float body, float head, float eyes, const Eigen::Vector3f& target)
    {
        if (body > 0)
        {
            // With a chest, the spine takes half the weight and the chest then applies the full
            // weight to what remains: body 0.8 gives 0.4, then 0.8. Without one the spine takes
            // all 0.8 itself.
            const bool chest = h.Node(kChest) != -1;
            Turn(h.Node(kSpine), P(h.Node(kHead)), HeadLook(), target, chest ? 0.5f * body : body);
            if (chest)
                Turn(h.Node(kChest), P(h.Node(kHead)), HeadLook(), target, body);
        }
        if (head > 0)
        {
            if (h.Node(kNeck) != -1)
                Turn(h.Node(kNeck), EyeMid(), HeadLook(), target, 0.5f * head);
            // Turning the head also moves the eyes' mid-point, so the aim is measured again on
            // each pass and the error left by the last one shrinks. The weight is squared: at head
            // 0.5 the neck gets 0.25 and each of the three passes 0.25.
            for (int i = 0; i < 3; ++i)
                Turn(h.Node(kHead), EyeMid(), HeadLook(), target, head * head);
        }
        if (eyes > 0)
            for (uint32_t eye : {kLeftEye, kRightEye})
                if (h.Node(eye) != -1)
                    Turn(h.Node(eye), P(h.Node(eye)), Frame(eye) * Eigen::Vector3f::UnitX(), target, eyes);
    }
    // A reference, not a copy: Turn rewrites this humanoid's local rotations and globals, so Solve
    // leaves its result in the caller's object.
    TestHumanoid& h;
};

// The weights are, in order, clamp, body, head and eyes. The limb goals keep their default values.
HumanPose LookAt(const float4& target, const float4& weights)
{
    HumanPose pose;
    pose.m_LookAtPosition = target;
    pose.m_LookAtWeight = weights;
    return pose;
}

/// A target at distance 2 from the eyes' mid-point, angle away from
/// straight ahead (+z) towards the figure's left (-x) and a little up.
float4 TargetAside(const TestHumanoid& h, float angle)
{
    // The cast only satisfies the model's constructor; EyeMid just reads the pose. The globals
    // must be up to date.
    LookModel m(const_cast<TestHumanoid&>(h));
    // The axis is perpendicular to +z, so the direction is exactly angle away from it. At 50
    // degrees it is about (-0.75, 0.15, 0.64).
    const Eigen::Vector3f direction = Eigen::AngleAxisf(-angle, Eigen::Vector3f(0.2f, 1, 0).normalized()) *
                                      Eigen::Vector3f::UnitZ();
    return FromVector(m.EyeMid() + 2.0f * direction);
}

// Compares every node, not only the mapped bones, so a stray change to a finger or helper node
// also fails. Both skeletons must have the same number of nodes.
void ExpectSameLocals(const TestHumanoid& a, const TestHumanoid& b, float tolerance)
{
    for (size_t i = 0; i < a.nodes.size(); ++i)
    {
        EXPECT_TRUE(SameRotation(a.local.transforms[i].q, b.local.transforms[i].q, tolerance)) << "node " << i;
        EXPECT_TRUE(Near3(a.local.transforms[i].t, b.local.transforms[i].t, tolerance)) << "node " << i;
    }
}
}  // namespace

TEST(HumanLookRotation, IsTheWeightedShortestTurnAboutThePivot)
{
    std::mt19937 random(118);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 20; ++i)
    {
        xform x;
        x.t = float4(u(random), u(random), u(random), 0);
        // The target's z is fixed at 2 while the look-from point and the pivot stay within 1 of
        // zero, so the target is at least 1 away from both and no random case is degenerate.
        const float4 from(u(random), u(random) + 1, u(random), 0), target(3 * u(random), 3 * u(random), 2, 0);
        // The w of 1 before normalising keeps the length from being zero, whatever the other three
        // draws are.
        const float4 frame = kelvora::math::normalize(float4(u(random), u(random), u(random), 1));
        const float weight = 0.5f + 0.5f * u(random);
        // The look direction is the negated axis: (0, 1, 0) gives the head's -y and (-1, 0, 0) the
        // eyes' +x.
        for (const float4& axis : {float4(0, 1, 0, 0), float4(-1, 0, 0, 0)})
        {
            float4 r;
            HumanLookRotation(r, x, from, frame, axis, target, weight);
            const Eigen::Vector3f look = ToEigen(frame) * -ToVector(axis);
            const Eigen::Vector3f aim = ToVector(from) + (ToVector(target) - ToVector(from)).norm() * look;
            const Eigen::Quaternionf expected = Weighted(
                Eigen::Quaternionf::FromTwoVectors(aim - ToVector(x.t), ToVector(target) - ToVector(x.t)), weight);
            EXPECT_TRUE(SameRotation(r, FromEigen(expected), 2e-5f)) << i;
        }
    }
}

TEST(HumanLookRotation, DegenerateTargetsGiveTheIdentity)
{
    xform x;
    x.t = float4(0, 1, 0, 0);
    const float4 from(0, 1.2f, 0.1f, 0), frame(0, 0, 0, 1);  // looks along -y
    struct Case
    {
        const char* name;
        float4 pivot, target;
    };
    // The look is along -y here. In the second case the aim point, 3 below the look-from point, is
    // the target itself. In the third, seen from the pivot, the aim is at (0, -4, 0) and the
    // target at (0, 2, 0): exactly opposite, with no single shortest axis. In the first and last,
    // look-from point and target coincide.
    const Case cases[] = {
        {"target at the look-from point", x.t, from},
        {"target ahead on the look axis", x.t, from + float4(0, -3, 0, 0)},
        {"target behind on the look axis, pivot on it", from + float4(0, 1, 0, 0), from + float4(0, 3, 0, 0)},
        {"pivot at the look-from point and the target", from, from},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        xform pivot;
        pivot.t = c.pivot;
        float4 r;
        HumanLookRotation(r, pivot, from, frame, float4(0, 1, 0, 0), c.target, 1.0f);
        ASSERT_TRUE(AllFinite(r));
        EXPECT_TRUE(SameRotation(r, float4(0, 0, 0, 1), 1e-6f));
    }
}

TEST(HumanLookAt, WeightsSelectTheGroupsAndFollowTheModel)
{
    struct Case
    {
        const char* name;
        float body, head, eyes;
        uint32_t unmapped;  // kLastBone for none
    };
    const Case cases[] = {
        {"all groups", 1, 1, 1, kLastBone},
        {"half head weight", 0, 0.5f, 0, kLastBone},
        {"body only, no chest", 0.8f, 0, 0, kChest},
        {"head without a neck", 0, 0.7f, 0, kNeck},
        {"head without a left eye", 0, 1, 1, kLeftEye},
        {"eyes only", 0, 0, 0.6f, kLastBone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestHumanoid solved, model;
        for (TestHumanoid* h : {&solved, &model})
        {
            if (c.unmapped != kLastBone)
                h->human.m_HumanBoneIndex[c.unmapped] = -1;
            h->ResetToReference();
        }
        // Placed from the pose before solving. Where the left eye is unmapped, the distance and
        // angle are measured from the head's position instead of the eyes' mid-point.
        const float4 target = TargetAside(solved, 50 * kDegree);
        HumanSolveLookAtAndGoals(solved.human, LookAt(target, float4(0, c.body, c.head, c.eyes)), solved.local.pose,
                                 solved.global.pose);
        LookModel(model).Solve(c.body, c.head, c.eyes, ToVector(target));
        ExpectSameLocals(solved, model, 2e-4f);
    }

    // All groups at full weight end looking at the target: the eyes exactly.
    TestHumanoid h;
    h.ResetToReference();
    const float4 target = TargetAside(h, 70 * kDegree);
    HumanSolveLookAtAndGoals(h.human, LookAt(target, float4(0, 1, 1, 1)), h.local.pose, h.global.pose);
    h.ComputeGlobal();
    LookModel m(h);
    for (uint32_t eye : {kLeftEye, kRightEye})
    {
        const Eigen::Vector3f look = m.Frame(eye) * Eigen::Vector3f::UnitX();
        // A cosine of 0.99999 allows about 0.26 degrees. The head's bound below, 0.999, allows
        // about 2.6 degrees, since its passes only converge on the target.
        EXPECT_GT(look.dot((ToVector(target) - m.P(h.Node(eye))).normalized()), 0.99999f);
    }
    EXPECT_GT(m.HeadLook().dot((ToVector(target) - m.EyeMid()).normalized()), 0.999f);
}

TEST(HumanLookAt, AClampWeightAloneTurnsNothing)
{
    TestHumanoid h, reference;
    h.ResetToReference();
    reference.ResetToReference();
    HumanSolveLookAtAndGoals(h.human, LookAt(TargetAside(h, 60 * kDegree), float4(1, 0, 0, 0)), h.local.pose,
                             h.global.pose);
    ExpectSameLocals(h, reference, 0.0f);
}

TEST(HumanLookAt, TheClampPullsTheTargetIntoItsCone)
{
    // With the eyes alone, each eye looks straight at the effective target.
    struct Case
    {
        float clamp, angleDegrees;
    };
    for (const Case& c : {Case{0.001f, 45}, Case{0.76f, 45}, Case{1.0f, 90}, Case{0.5f, 120}})
    {
        SCOPED_TRACE(c.clamp);
        TestHumanoid h;
        h.ResetToReference();
        const float4 target = TargetAside(h, c.angleDegrees * kDegree);
        LookModel m(h);
        const Eigen::Vector3f from = m.EyeMid(), look = m.HeadLook(), toTarget = ToVector(target) - from;
        // The clamp of the look rotation q, then q' applied to the look
        // direction at the target's distance.
        Eigen::Quaternionf q = Eigen::Quaternionf::FromTwoVectors(look, toTarget);
        // q.w is the cosine of half the look angle, so the clamp limits the half angle to (1 -
        // clamp) x 90 degrees. At 0.76 the limit is 21.6 degrees, just under the 22.5 of a 45
        // degree target, so it only just acts: k is 0.9298 against a w of 0.9239.
        const float k = std::cos((1 - c.clamp) * 90 * kDegree);
        Eigen::Vector4f clamped = q.coeffs();
        if (k > q.w())
        {
            const float f = (k - q.w()) / k;
            clamped = Eigen::Vector4f(q.x() * (1 - f), q.y() * (1 - f), q.z() * (1 - f), k + f * (1 - k));
        }
        const Eigen::Vector3f v = look * toTarget.norm(), qv = clamped.head<3>();
        const float w = clamped.w();
        // The clamped quaternion is not of unit length, so the rotation formula is written out and
        // the target's distance may change. At clamp 1 and 90 degrees, f is 0.293, the vector part
        // shrinks from 0.707 to 0.5 and w becomes 1: the result is v plus an equally long
        // perpendicular, which is 45 degrees off the look and not 0.
        const Eigen::Vector3f effective = from + (2 * w * w - 1) * v + 2 * w * qv.cross(v) + 2 * qv.dot(v) * qv;
        const float effectiveAngle = std::acos(look.dot((effective - from).normalized())) / kDegree;
        if (c.clamp < 0.01f)
        {
            EXPECT_LT((effective - ToVector(target)).norm(), 1e-4f);
        }
        else if (c.clamp == 1.0f)
        {
            EXPECT_NEAR(effectiveAngle, 45.0f, 0.01f);
        }
        else if (c.clamp == 0.76f)
        {
            // The smooth blend pulls a little further in than the limit alone: for 45 degrees the
            // effective angle comes to about 44.1.
            EXPECT_TRUE(effectiveAngle < 44.9f && effectiveAngle > 40.0f) << effectiveAngle;
        }

        HumanSolveLookAtAndGoals(h.human, LookAt(target, float4(c.clamp, 0, 0, 1)), h.local.pose, h.global.pose);
        h.ComputeGlobal();
        for (uint32_t eye : {kLeftEye, kRightEye})
        {
            const Eigen::Vector3f eyeLook = m.Frame(eye) * Eigen::Vector3f::UnitX();
            EXPECT_GT(eyeLook.dot((effective - m.P(h.Node(eye))).normalized()), 0.99999f) << eye;
        }
    }
}

TEST(HumanLookAt, DegenerateTargetsStayFinite)
{
    for (int which = 0; which < 3; ++which)
    {
        TestHumanoid h;
        h.ResetToReference();
        LookModel m(h);
        const Eigen::Vector3f from = m.EyeMid();
        // The target is at the eyes' mid-point, then 2 straight ahead, then 2 straight behind. All
        // groups and the clamp are active, so each pass meets the degenerate directions.
        const float4 target = FromVector(which == 0 ? from : from + (which == 1 ? 2.0f : -2.0f) * m.HeadLook());
        HumanSolveLookAtAndGoals(h.human, LookAt(target, float4(0.5f, 1, 1, 1)), h.local.pose, h.global.pose);
        for (const xform& x : h.local.transforms)
            ASSERT_TRUE(AllFinite(x)) << which;
    }
    // Without a head nothing looks: the pose is left as it was.
    TestHumanoid headless, reference;
    headless.human.m_HumanBoneIndex[kHead] = -1;
    headless.ResetToReference();
    reference.ResetToReference();
    HumanSolveLookAtAndGoals(headless.human, LookAt(float4(1, 2, 3, 0), float4(0.5f, 1, 1, 1)), headless.local.pose,
                             headless.global.pose);
    ExpectSameLocals(headless, reference, 0.0f);
}

namespace
{
/// The left hand's goal: where the hand would be with the arm bent, and a
/// rotation of the hand's frame.
HumanPose HandGoal(TestHumanoid& h, float weightT, float weightR, const float4& rotation)
{
    HumanPose pose;
    HumanGoal& goal = pose.m_GoalArray[2];
    // The offset is about 0.44 long, less than the arm's 0.28 + 0.25 = 0.53, so the goal can only
    // be met with a bent elbow. The humanoid's globals must be current.
    goal.m_X.t = h.global[h.Node(kLeftUpperArm)].t + float4(-0.3f, -0.25f, 0.2f, 0);
    goal.m_X.q = rotation;
    goal.m_WeightT = weightT;
    goal.m_WeightR = weightR;
    return pose;
}
}  // namespace

TEST(HumanGoals, PositionAndRotationWeightsChangeOnlyTheirOwnParts)
{
    const float4 rotation = AngleAxis(0.6f, Eigen::Vector3f(1, 1, 0));
    TestHumanoid before;
    before.ResetToReference();

    // Rotation only: no human bone moves, the hand's frame takes the goal
    // rotation (its fingers turn with it).
    TestHumanoid rotated;
    rotated.ResetToReference();
    HumanSolveLookAtAndGoals(rotated.human, HandGoal(rotated, 0, 1, rotation), rotated.local.pose,
                             rotated.global.pose);
    rotated.ComputeGlobal();
    for (uint32_t bone = 0; bone < kLastBone; ++bone)
        EXPECT_TRUE(Near3(rotated.global[rotated.Node(bone)].t, before.global[before.Node(bone)].t, 1e-5f)) << bone;
    float4 frame;
    HumanNodeToPostFrame(frame, rotated.human, rotated.Node(kLeftHand), rotated.global[rotated.Node(kLeftHand)].q);
    EXPECT_TRUE(SameRotation(frame, rotation, 1e-4f));

    // Position only: the hand reaches the goal, the hand keeps its local
    // rotation and nothing outside the arm moves.
    TestHumanoid moved;
    moved.ResetToReference();
    const HumanPose goal = HandGoal(moved, 1, 0, rotation);
    // A bent arm has a bend plane.
    moved.local[moved.Node(kLeftLowerArm)].q = AngleAxis(0.5f, Eigen::Vector3f::UnitY());
    // The solver is given both poses, so the globals have to match the forearm just bent by hand.
    moved.ComputeGlobal();
    const float4 handLocal = moved.local[moved.Node(kLeftHand)].q;
    HumanSolveLookAtAndGoals(moved.human, goal, moved.local.pose, moved.global.pose);
    moved.ComputeGlobal();
    EXPECT_TRUE(Near3(moved.global[moved.Node(kLeftHand)].t, goal.m_GoalArray[2].m_X.t, 1e-4f));
    // Exact equality, with no tolerance: a goal without rotation weight must not write the hand's
    // rotation at all, even though the goal carries one.
    EXPECT_EQ(moved.local[moved.Node(kLeftHand)].q, handLocal);
    for (uint32_t bone : {kRightHand, kHead, kLeftFoot, kChest})
        EXPECT_TRUE(moved.local[moved.Node(bone)] == before.local[before.Node(bone)]) << bone;
}

TEST(HumanGoals, FeetAndHandsReachTheirGoalsTogether)
{
    TestHumanoid h;
    h.ResetToReference();
    for (uint32_t bone : {kLeftLowerArm, kRightLowerArm})
        h.local[h.Node(bone)].q = AngleAxis(0.4f, Eigen::Vector3f::UnitY());
    for (uint32_t bone : {kLeftLowerLeg, kRightLowerLeg})
        h.local[h.Node(bone)].q = AngleAxis(-0.4f, Eigen::Vector3f::UnitX());
    h.ComputeGlobal();
    HumanPose pose;
    const float4 offsets[4] = {{0, 0.2f, 0.1f, 0}, {0.05f, 0.15f, -0.1f, 0}, {0.1f, 0.1f, 0.2f, 0},
                               {-0.1f, 0.2f, 0.15f, 0}};
    for (uint32_t g = 0; g < 4; ++g)
    {
        // The last entry of each chain is the bone that has to arrive. Goals are set relative to
        // the already bent limbs, and all four are solved in one call, so a limb disturbing
        // another would show.
        pose.m_GoalArray[g].m_X.t = h.global[h.Node(kGoalChain[g][3])].t + offsets[g];
        pose.m_GoalArray[g].m_WeightT = 1.0f;
    }
    HumanSolveLookAtAndGoals(h.human, pose, h.local.pose, h.global.pose);
    h.ComputeGlobal();
    for (uint32_t g = 0; g < 4; ++g)
        EXPECT_TRUE(Near3(h.global[h.Node(kGoalChain[g][3])].t, pose.m_GoalArray[g].m_X.t, 1e-4f)) << g;
}

TEST(HumanGoals, AHandTwistMovesWholeOntoTheForearm)
{
    for (float degrees : {30.0f, 120.0f, -75.0f})
    {
        SCOPED_TRACE(degrees);
        TestHumanoid h;
        h.ResetToReference();
        const int32_t hand = h.Node(kLeftHand), forearm = h.Node(kLeftLowerArm);
        float4 frame;
        HumanNodeToPostFrame(frame, h.human, hand, h.global[hand].q);
        // A twist of the hand's frame about its own bone axis (x).
        const float4 twisted = FromEigen(ToEigen(frame) * ToEigen(AngleAxis(degrees * kDegree, Eigen::Vector3f::UnitX())));
        HumanSolveLookAtAndGoals(h.human, HandGoal(h, 0, 1, twisted), h.local.pose, h.global.pose);
        h.ComputeGlobal();
        HumanNodeToPostFrame(frame, h.human, hand, h.global[hand].q);
        EXPECT_TRUE(SameRotation(frame, twisted, 1e-4f));
        EXPECT_TRUE(SameRotation(h.local[hand].q, float4(0, 0, 0, 1), 1e-4f)) << "the hand ends untwisted";
        const kelvora::skeleton::Axes& axes = h.AxesOf(kLeftLowerArm);
        // Taking the forearm's local rotation between its pre and post axes puts the bone along x,
        // so a pure twist shows up as a plain x rotation that can be compared with the full angle.
        const Eigen::Quaternionf inFrame =
            ToEigen(axes.m_PreQ).conjugate() * ToEigen(h.local[forearm].q) * ToEigen(axes.m_PostQ);
        EXPECT_TRUE(SameRotation(FromEigen(inFrame), AngleAxis(degrees * kDegree, Eigen::Vector3f::UnitX()), 1e-4f));
    }
}

TEST(HumanGoals, AGoalJustOutOfReachIsReachedByStretching)
{
    // Arm: upper arm 0.28, forearm 0.25; the goal 3% beyond the straight
    // arm. With a stretch of 0.05 the limb lengthens by 1 + 0.05 x 0.8^2.
    TestHumanoid h;
    h.human.m_ArmStretch = 0.05f;
    h.ResetToReference();
    h.local[h.Node(kLeftLowerArm)].q = AngleAxis(0.3f, Eigen::Vector3f::UnitY());
    h.ComputeGlobal();
    const Eigen::Vector3f shoulder = ToVector(h.global[h.Node(kLeftUpperArm)].t);
    HumanPose pose;
    HumanGoal& goal = pose.m_GoalArray[2];
    // The distance is 1.03 x 0.53 = 0.5459. The stretched arm reaches 1.032 x 0.53 = 0.5470, so
    // the goal is only just within reach.
    goal.m_X.t = FromVector(shoulder + 1.03f * 0.53f * Eigen::Vector3f(-1, -0.5f, 0.3f).normalized());
    goal.m_WeightT = 1.0f;
    HumanSolveLookAtAndGoals(h.human, pose, h.local.pose, h.global.pose);
    const float factor = 1.0f + 0.05f * 0.8f * 0.8f;
    // A bone's length is held in its child's translation: the lower arm's carries the upper arm,
    // -0.28 becoming -0.28896, and the hand's carries the forearm, -0.25 becoming -0.258. Both
    // segments stretch by the same factor.
    EXPECT_NEAR(h.local[h.Node(kLeftLowerArm)].t.x, -0.28f * factor, 1e-5f);
    EXPECT_NEAR(h.local[h.Node(kLeftHand)].t.x, -0.25f * factor, 1e-5f);
    h.ComputeGlobal();
    EXPECT_TRUE(Near3(h.global[h.Node(kLeftHand)].t, goal.m_X.t, 1e-4f));
}
