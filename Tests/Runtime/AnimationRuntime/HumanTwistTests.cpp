// Twist distribution on the test humanoid: shares of a pure twist, the
// order lower bone first, swing left alone, swing-twist splits against
// Eigen, and the child's global rotation (and all below it) kept.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/HumanTwist.h"
#include "Runtime/AnimationRuntime/MuscleAxes.h"
#include "Tests/Runtime/AnimationRuntime/HumanoidTestSupport.h"

using namespace kelvora::human;
using humanoid_test::AngleAxis;
using humanoid_test::FromEigen;
using humanoid_test::SameRotation;
using humanoid_test::TestHumanoid;
using humanoid_test::ToEigen;
using kelvora::math::float4;
using kelvora::math::xform;

namespace
{
constexpr float kDegree = 0.0174532925f;
const Eigen::Vector3f kX = Eigen::Vector3f::UnitX();

// A pure twist is a turn about x, which the tests take as the bone's own axis in its joint frame,
// so the value goes into a pose through SetInFrame() and not straight into a local rotation.
Eigen::Quaternionf Twist(float degrees) { return Eigen::Quaternionf(Eigen::AngleAxisf(degrees * kDegree, kX)); }

/// A bone's local rotation in its joint frame, and back.
Eigen::Quaternionf InFrame(TestHumanoid& h, uint32_t bone)
{
    // The local rotation is pre * q * conj(post), so this solves for q, and SetInFrame() rebuilds
    // the local rotation from it. Expected values can then be plain x twists and swings, whatever
    // the bone's joint frame is.
    const kelvora::skeleton::Axes& a = h.AxesOf(bone);
    return ToEigen(a.m_PreQ).conjugate() * ToEigen(h.local[h.Node(bone)].q) * ToEigen(a.m_PostQ);
}
void SetInFrame(TestHumanoid& h, uint32_t bone, const Eigen::Quaternionf& q)
{
    const kelvora::skeleton::Axes& a = h.AxesOf(bone);
    // Renormalised because two single-precision products drift off unit length, and the pose code
    // composes this rotation down the chain.
    h.local[h.Node(bone)].q = FromEigen((ToEigen(a.m_PreQ) * q * ToEigen(a.m_PostQ).conjugate()).normalized());
}
}  // namespace

TEST(HumanTwist, ABoneKeepsItsShareAndTheChildTakesTheRest)
{
    struct Case
    {
        // Both kept and handed are degrees of the 60 degree twist and sum to it: a share of 0.2
        // keeps 0.2 * 60 = 12 and hands on 48.
        float share, kept, handed;
    };
    // A pure twist has no swing to separate from it, so one table of expected angles holds for all
    // three kinds.
    for (uint32_t kind : {0u, 1u, 2u})
        for (const Case& c : {Case{0.5f, 30, 30}, Case{0.2f, 12, 48}, Case{1.0f, 60, 0}})
        {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " share " << c.share);
            TestHumanoid h;
            h.AxesOf(kLeftLowerArm).m_Type = kind;
            h.ResetToReference();
            SetInFrame(h, kLeftLowerArm, Twist(60));
            h.ComputeGlobal();
            // Copied by value before the call, since ComputeGlobal() below overwrites the global
            // pose.
            const xform before = h.global[h.Node(kLeftHand)];
            const xform finger = h.global[h.leftHand.m_HandBoneIndex[7]];
            HumanBoneTwistShare(h.human, h.local.pose, h.global.pose, kLeftLowerArm, kLeftHand, c.share);
            EXPECT_TRUE(SameRotation(FromEigen(InFrame(h, kLeftLowerArm)), FromEigen(Twist(c.kept)), 1e-4f));
            EXPECT_TRUE(SameRotation(FromEigen(InFrame(h, kLeftHand)), FromEigen(Twist(c.handed)), 1e-4f));
            // Rebuilt from the locals, so the checks see what the changed local rotations give and
            // not what the call left in the global pose.
            h.ComputeGlobal();
            EXPECT_TRUE(SameRotation(h.global[h.Node(kLeftHand)].q, before.q, 1e-5f));
            EXPECT_TRUE(SameRotation(h.global[h.leftHand.m_HandBoneIndex[7]].q, finger.q, 1e-5f));
        }
}

TEST(HumanTwist, TheSolveHandlesLowerBonesFirst)
{
    TestHumanoid h;
    h.ResetToReference();
    // The order shows in the numbers. With the forearm first, it has no twist to pass on, then
    // receives 30 from the upper arm and keeps it. With the upper arm first, a forearm that also
    // keeps half would pass 15 of its 30 to the hand, and both the forearm and the hand checks
    // would fail.
    SetInFrame(h, kLeftUpperArm, Twist(60));
    SetInFrame(h, kRightUpperLeg, Twist(-40));
    h.ComputeGlobal();
    const float4 handGlobal = h.global[h.Node(kLeftHand)].q, footGlobal = h.global[h.Node(kRightFoot)].q;
    HumanTwistSolve(h.human, h.local.pose, h.global.pose);
    EXPECT_TRUE(SameRotation(FromEigen(InFrame(h, kLeftUpperArm)), FromEigen(Twist(30)), 1e-4f));
    EXPECT_TRUE(SameRotation(FromEigen(InFrame(h, kLeftLowerArm)), FromEigen(Twist(30)), 1e-4f))
        << "the forearm keeps what it received";
    EXPECT_TRUE(SameRotation(h.local[h.Node(kLeftHand)].q, float4(0, 0, 0, 1), 1e-5f)) << "the hand is untouched";
    EXPECT_TRUE(SameRotation(FromEigen(InFrame(h, kRightUpperLeg)), FromEigen(Twist(-20)), 1e-4f));
    EXPECT_TRUE(SameRotation(FromEigen(InFrame(h, kRightLowerLeg)), FromEigen(Twist(-20)), 1e-4f));
    h.ComputeGlobal();
    EXPECT_TRUE(SameRotation(h.global[h.Node(kLeftHand)].q, handGlobal, 1e-5f));
    EXPECT_TRUE(SameRotation(h.global[h.Node(kRightFoot)].q, footGlobal, 1e-5f));
}

TEST(HumanTwist, SwingStaysAndSwingTimesTwistKeepsItsSwing)
{
    // The axis is already of unit length (0.36 + 0.64 = 1), which AngleAxisf needs, and has no x
    // part, so the rotation holds no twist for the share to act on.
    const Eigen::Quaternionf swing(Eigen::AngleAxisf(30 * kDegree, Eigen::Vector3f(0, 0.6f, 0.8f)));
    for (uint32_t kind : {0u, 1u, 2u})
    {
        SCOPED_TRACE(kind);
        TestHumanoid h;
        h.AxesOf(kRightLowerArm).m_Type = kind;
        h.ResetToReference();
        SetInFrame(h, kRightLowerArm, swing);
        h.ComputeGlobal();
        const float4 before = h.local[h.Node(kRightLowerArm)].q;
        HumanBoneTwistShare(h.human, h.local.pose, h.global.pose, kRightLowerArm, kRightHand, 0.5f);
        EXPECT_TRUE(SameRotation(h.local[h.Node(kRightLowerArm)].q, before, 1e-5f)) << "pure swing is unchanged";
    }
    // Kind 1 splits as swing x twist: half the twist goes, the swing stays.
    TestHumanoid h;
    h.ResetToReference();
    // The twist is the right-hand factor, so taking 30 degrees off that side leaves the swing
    // factor as it is, and the hand must absorb the 30 to keep its global rotation.
    SetInFrame(h, kRightLowerArm, swing * Twist(60));
    h.ComputeGlobal();
    const float4 handGlobal = h.global[h.Node(kRightHand)].q;
    HumanBoneTwistShare(h.human, h.local.pose, h.global.pose, kRightLowerArm, kRightHand, 0.5f);
    EXPECT_TRUE(SameRotation(FromEigen(InFrame(h, kRightLowerArm)), FromEigen(swing * Twist(30)), 1e-4f));
    h.ComputeGlobal();
    EXPECT_TRUE(SameRotation(h.global[h.Node(kRightHand)].q, handGlobal, 1e-5f));
}

TEST(HumanTwist, AngleKindsKeepTheBoneAxisWhereItWas)
{
    // For kinds 0 and 2, taking twist out of a swung bone would move its
    // axis; the aim brings it back.
    const Eigen::Quaternionf rotation =
        Eigen::Quaternionf(Eigen::AngleAxisf(0.5f, Eigen::Vector3f(0, 1, 1).normalized())) * Twist(70);
    // Kind 1 is not in this list: in swing * twist the twist leaves x in place, so removing some
    // of it cannot move the bone axis.
    for (uint32_t kind : {0u, 2u})
    {
        SCOPED_TRACE(kind);
        TestHumanoid h;
        h.AxesOf(kLeftUpperLeg).m_Type = kind;
        h.ResetToReference();
        SetInFrame(h, kLeftUpperLeg, rotation);
        h.ComputeGlobal();
        // The image of x under the in-frame rotation is the bone's direction, so comparing it
        // before and after the call ignores the twist that was removed.
        const Eigen::Vector3f axisBefore = InFrame(h, kLeftUpperLeg) * kX;
        const float4 childGlobal = h.global[h.Node(kLeftLowerLeg)].q;
        HumanBoneTwistShare(h.human, h.local.pose, h.global.pose, kLeftUpperLeg, kLeftLowerLeg, 0.5f);
        EXPECT_LT((InFrame(h, kLeftUpperLeg) * kX - axisBefore).norm(), 1e-5f);
        h.ComputeGlobal();
        // The child has to make up for the aim as well as for the twist, because both changed its
        // parent's rotation.
        EXPECT_TRUE(SameRotation(h.global[h.Node(kLeftLowerLeg)].q, childGlobal, 1e-5f));
    }
}
