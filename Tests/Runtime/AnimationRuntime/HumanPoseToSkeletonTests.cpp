// From human pose to skeleton pose on the test humanoid: the hips placement
// against the numpy model of the reference pose's centre of mass, the body
// transform of the written pose landing on the pose's root, goals, folding
// of missing bones, hands, and the body orientation against scipy's.
#include <gtest/gtest.h>

#include <random>

#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/HumanPoseToSkeleton.h"
#include "Runtime/AnimationRuntime/MuscleAxes.h"
#include "Tests/Runtime/AnimationRuntime/HumanoidTestSupport.h"

using namespace kelvora::human;
using humanoid_test::AllFinite;
using humanoid_test::AngleAxis;
using humanoid_test::FromEigen;
using humanoid_test::Near3;
using humanoid_test::PoseStorage;
using humanoid_test::SameRotation;
using humanoid_test::TestHumanoid;
using humanoid_test::ToEigen;
using humanoid_test::ToVector;
using kelvora::math::float4;
using kelvora::math::xform;

namespace
{
float4 Row3(const float* v) { return float4(v[0], v[1], v[2], 0); }

HumanPose RandomMuscles(std::mt19937& random, float range = 0.6f)
{
    std::uniform_real_distribution<float> u(-range, range);
    HumanPose pose;
    for (float& v : pose.m_DoFArray)
        v = u(random);
    for (float& v : pose.m_LeftHandPose.m_DoFArray)
        v = u(random);
    for (float& v : pose.m_RightHandPose.m_DoFArray)
        v = u(random);
    return pose;
}

// Runs the conversion on the humanoid's own local and global poses and keeps the adjusted human
// pose in work. The humanoid is held by reference and must outlive this object. Two of these on
// one humanoid overwrite each other's skeleton, while each has its own work.
struct Written
{
    explicit Written(TestHumanoid& h) : humanoid(h) {}
    void Write(const HumanPose& pose, const HumanPose* goalPose = nullptr, const xform& x = xform())
    {
        HumanPoseToSkeleton(humanoid.human, pose, goalPose, x, work, humanoid.local.pose, humanoid.global.pose);
    }
    TestHumanoid& humanoid;
    HumanPose work;
};
}  // namespace

TEST(HumanPoseToSkeleton, ADefaultPosePutsTheCentreOfMassOnNodeZero)
{
    TestHumanoid h;
    h.ResetToReference();
    xform body;
    HumanBodyX(body, h.human, h.global.pose);
    // The table's x is small but not zero: 1.5 / 82.5 * (0.575 - 0.435) is about 0.00255.
    const float4 centre = Row3(humanoid_tables::kReferenceCentre);
    EXPECT_TRUE(Near3(body.t, centre, 1e-6f));
    EXPECT_TRUE(SameRotation(body.q, float4(0, 0, 0, 1), 1e-6f));
    // Symmetric figure, off to the right: the left forearm's centre is taken
    // from the upper arm, so it lies further in than the right one's.
    EXPECT_NEAR(centre.x, 1.5f / 82.5f * ((0.45f + 0.70f) / 2 - (0.17f + 0.70f) / 2), 1e-6f);

    Written w(h);
    w.Write(HumanPose());
    EXPECT_TRUE(h.local[0] == xform());
    const int32_t hips = h.Node(kHips);
    // Node 0 stays at the identity and the hips are moved by minus the centre, which brings the
    // centre of mass onto node 0.
    EXPECT_TRUE(Near3(h.local[hips].t, Row3(humanoid_tables::kReferencePositions[hips]) - centre, 1e-6f));
    EXPECT_TRUE(SameRotation(h.local[hips].q, float4(0, 0, 0, 1), 1e-6f));
}

TEST(HumanPoseToSkeleton, TheWrittenBodyLandsOnTheScaledRoot)
{
    TestHumanoid h;
    h.human.m_Scale = 2.0f;
    Written w(h);
    HumanPose pose;
    pose.m_RootX.t = float4(0.5f, 0, 0.2f, 0);
    w.Write(pose);
    EXPECT_TRUE(Near3(h.local[0].t, float4(1, 0, 0.4f, 0), 1e-6f));

    // Any muscles, any root, any avatar transform: the body transform of the
    // skeleton as written is the root, in the avatar's space.
    std::mt19937 random(117);
    for (int i = 0; i < 10; ++i)
    {
        HumanPose p = RandomMuscles(random);
        p.m_RootX.t = float4(0.1f * i, 0.3f, -0.2f * i, 0);
        p.m_RootX.q = AngleAxis(0.3f * i, Eigen::Vector3f(1, 2, 3 - i));
        xform x;
        x.t = float4(1, 2, 3, 0);
        x.q = AngleAxis(0.5f, Eigen::Vector3f(0, 1, 0));
        w.Write(p, nullptr, x);
        // The human's scale applies to the root's translation before x does, and not to x itself.
        // For i = 0, (0, 0.3, 0) doubles to (0, 0.6, 0), the turn about y leaves it, and adding
        // (1, 2, 3) gives (1, 2.6, 3).
        const xform expectedRoot = kelvora::math::xformMul(x, [&] {
            xform r = p.m_RootX;
            r.t = r.t * 2.0f;
            return r;
        }());
        EXPECT_TRUE(Near3(w.work.m_RootX.t, expectedRoot.t, 1e-5f));
        // The global pose is rebuilt from the local one, so the body is measured on the local
        // transforms as written. Rounding adds up along the bone chains, hence the looser 1e-4
        // below.
        h.ComputeGlobal();
        xform body;
        HumanBodyX(body, h.human, h.global.pose);
        EXPECT_TRUE(Near3(body.t, expectedRoot.t, 1e-4f)) << i;
        EXPECT_TRUE(SameRotation(body.q, expectedRoot.q, 1e-4f)) << i;
    }
}

TEST(HumanPoseToSkeleton, AGoalPoseTakesTheMusclesButNotTheHips)
{
    TestHumanoid h;
    std::mt19937 random(5);
    const HumanPose pose = RandomMuscles(random), goalPose = RandomMuscles(random);
    // Both write to the same h, so the hips of the first run are copied by value before the second
    // run replaces them.
    Written alone(h), withGoals(h);
    alone.Write(pose);
    const xform hipsAlone = h.local[h.Node(kHips)];
    withGoals.Write(pose, &goalPose);
    EXPECT_TRUE(h.local[h.Node(kHips)] == hipsAlone);
    for (uint32_t i = 0; i < kLastMuscle; ++i)
        EXPECT_EQ(withGoals.work.m_DoFArray[i], goalPose.m_DoFArray[i]);
    // Each bone's rotation is its goal-pose muscles' rotation.
    PoseStorage expected(h.nodes.size());
    // The reference comes from applying the goal pose's muscles to separate storage, so a bone
    // that followed pose instead would differ.
    HumanApplyMuscles(h.human, goalPose, expected.pose);
    for (uint32_t bone : {kLeftUpperLeg, kRightLowerArm, kHead, kLeftHand})
        EXPECT_TRUE(SameRotation(h.local[h.Node(bone)].q, expected[h.Node(bone)].q, 1e-6f)) << bone;
    EXPECT_TRUE(SameRotation(h.local[h.leftHand.m_HandBoneIndex[4]].q, expected[h.leftHand.m_HandBoneIndex[4]].q, 1e-6f));
}

TEST(HumanPoseToSkeleton, GoalsAreScaledMovedIntoTheAvatarAndFeetStepBackToTheAnkle)
{
    TestHumanoid h;
    h.human.m_Scale = 1.5f;
    HumanPose pose, goalPose;
    for (uint32_t g = 0; g < 4; ++g)
    {
        // A decoy: if the goals were read from pose although a goal pose is given, the results
        // would be far off.
        pose.m_GoalArray[g].m_X.t = float4(9, 9, 9, 0);
        goalPose.m_GoalArray[g].m_X.t = float4(0.1f * g, 0.5f, -0.2f, 0);
        goalPose.m_GoalArray[g].m_X.q = AngleAxis(0.4f + g, Eigen::Vector3f(1, -1, 2));
    }
    xform x;
    x.t = float4(0, 1, 0, 0);
    x.q = AngleAxis(-0.7f, Eigen::Vector3f(0, 1, 0));
    Written w(h);
    w.Write(pose, &goalPose, x);
    for (uint32_t g = 0; g < 4; ++g)
    {
        const Eigen::Quaternionf q = ToEigen(x.q) * ToEigen(goalPose.m_GoalArray[g].m_X.q);
        // Scale first, then the avatar's turn, then its offset: goal 1's (0.1, 0.5, -0.2) becomes
        // (0.15, 0.75, -0.3) before it is turned. The feet's step of 0.12 runs along the goal's
        // own negative x, so it is turned by the combined q.
        Eigen::Vector3f t = ToVector(x.t) + ToEigen(x.q) * (1.5f * ToVector(goalPose.m_GoalArray[g].m_X.t));
        if (g < 2)
            t += q * Eigen::Vector3f(-0.12f, 0, 0);  // the foot's length, unscaled
        EXPECT_TRUE(Near3(w.work.m_GoalArray[g].m_X.t, humanoid_test::FromVector(t), 1e-5f)) << g;
        EXPECT_TRUE(SameRotation(w.work.m_GoalArray[g].m_X.q, FromEigen(q), 1e-5f)) << g;
    }
}

TEST(HumanPoseToSkeleton, MusclesOfMissingBonesFoldOntoTheirNeighbours)
{
    struct Case
    {
        const char* name;
        uint32_t unmapped;
        std::vector<std::pair<uint32_t, float>> values;
        std::vector<std::pair<uint32_t, float>> expected;
    };
    // The missing bone's value is added to its neighbour's and its own muscle is cleared. Neck:
    // 0.3 + 0.1 = 0.4. Chest: 0.2 + 0.1 = 0.3 and -0.5 + 0.25 = -0.25. Shoulder values shrink on
    // the way: a pair of ones yields 0.15 and 0.28125, and on the right 0.15 lands on an existing
    // 0.1 to make 0.25.
    const Case cases[] = {
        {"neck", kNeck, {{6, 0.3f}, {9, 0.1f}}, {{9, 0.4f}, {6, 0.0f}}},
        {"chest", kChest, {{3, 0.2f}, {0, 0.1f}, {5, -0.5f}, {2, 0.25f}}, {{0, 0.3f}, {2, -0.25f}, {3, 0}, {5, 0}}},
        {"left shoulder", kLeftShoulder, {{34, 1}, {35, 1}}, {{36, 0.15f}, {37, 0.28125f}, {34, 0}, {35, 0}}},
        {"right shoulder", kRightShoulder, {{43, 1}, {44, 1}, {45, 0.1f}}, {{45, 0.25f}, {46, 0.28125f}, {43, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestHumanoid h;
        h.human.m_HumanBoneIndex[c.unmapped] = -1;
        HumanPose pose;
        for (auto [muscle, value] : c.values)
            pose.m_DoFArray[muscle] = value;
        Written w(h);
        w.Write(pose);
        for (auto [muscle, value] : c.expected)
            EXPECT_NEAR(w.work.m_DoFArray[muscle], value, 1e-6f) << muscle;
        // The receiving bone carries the folded value.
        if (c.unmapped == kNeck)
        {
            float4 values;
            // Reads the values back from the head's written rotation, which shows that the fold
            // took place before the muscles were applied and not just in work.
            kelvora::skeleton::SkeletonGetDoF(values, h.skeleton, h.local.pose, h.Node(kHead));
            EXPECT_NEAR(values.z, 0.4f, 1e-5f);
        }
    }
}

TEST(HumanPoseToSkeleton, FingersApplyOnlyForHandsTheHumanHas)
{
    TestHumanoid h;
    // The finger bones stay mapped and get values below; the flag alone must keep the left fingers
    // at the identity.
    h.human.m_HasLeftHand = false;
    HumanPose pose;
    // Twenty values serve fifteen bones: four for each finger of three bones, as the first bone
    // takes two.
    for (uint32_t i = 0; i < 20; ++i)
        pose.m_LeftHandPose.m_DoFArray[i] = pose.m_RightHandPose.m_DoFArray[i] = 0.5f;
    Written w(h);
    w.Write(pose);
    for (uint32_t i = 0; i < 15; ++i)
    {
        EXPECT_EQ(h.local[h.leftHand.m_HandBoneIndex[i]].q, float4(0, 0, 0, 1)) << i;
        float4 values;
        kelvora::skeleton::SkeletonGetDoF(values, h.skeleton, h.local.pose, h.rightHand.m_HandBoneIndex[i]);
        // Phalange 1 stretches and spreads, 2 and 3 only stretch.
        EXPECT_TRUE(Near3(values, float4(0, i % 3 == 0 ? 0.5f : 0.0f, 0.5f, 0), 1e-5f)) << i;
    }
}

TEST(HumanBodyOrientation, FollowsTheSkeletonAndTheSpine)
{
    TestHumanoid h;
    h.ResetToReference();
    const float4 r = AngleAxis(1.1f, Eigen::Vector3f(0.3f, 1, -0.5f));
    PoseStorage turned(h.nodes.size());
    // Positions are turned but node rotations are not, so r can come back only if the orientation
    // is derived from where the nodes are.
    for (size_t i = 0; i < h.nodes.size(); ++i)
        turned.transforms[i].t = kelvora::math::quatRotate(r, h.global.transforms[i].t);
    float4 q;
    HumanBodyOrientation(q, h.human, turned.pose);
    EXPECT_TRUE(SameRotation(q, r, 1e-5f));

    for (const auto& lean : humanoid_tables::kLeans)
    {
        SCOPED_TRACE(lean.angle);
        h.ResetToReference();
        h.local[h.Node(kSpine)].q = AngleAxis(lean.angle, Eigen::Vector3f::UnitX());
        h.ComputeGlobal();
        xform body;
        HumanBodyX(body, h.human, h.global.pose);
        EXPECT_TRUE(Near3(body.t, Row3(lean.centre), 1e-5f));
        const float4 expected(lean.orientation[0], lean.orientation[1], lean.orientation[2], lean.orientation[3]);
        EXPECT_TRUE(SameRotation(body.q, expected, 1e-5f));
        // q and -q are the same rotation, so the sign of x alone says nothing; multiplied by w it
        // gives the direction of the lean.
        EXPECT_GT(body.q.x * lean.angle * body.q.w, 0.0f) << "leans the body the way the spine leans";
    }
}

TEST(HumanBodyOrientation, DegenerateSkeletonsGiveTheIdentity)
{
    TestHumanoid h;
    PoseStorage flat(h.nodes.size());  // every node at the origin
    float4 q;
    // All nodes at one point leave no direction to normalise, and the result must be the exact
    // identity and not NaN.
    HumanBodyOrientation(q, h.human, flat.pose);
    EXPECT_EQ(q, float4(0, 0, 0, 1));
    // Left and right on top of each other: no left-to-right direction.
    h.ResetToReference();
    PoseStorage narrow(h.nodes.size());
    narrow.transforms = h.global.transforms;
    narrow.Link();
    // A right bone's number is its left counterpart's plus one, so bone - 1 is the left side.
    for (uint32_t bone : {kRightUpperLeg, kRightUpperArm})
        narrow[h.Node(bone)].t = narrow[h.Node(bone - 1)].t;
    HumanBodyOrientation(q, h.human, narrow.pose);
    EXPECT_EQ(q, float4(0, 0, 0, 1));
    // No mass at all: a finite centre.
    for (float& m : h.human.m_HumanBoneMass)
        m = 0.0f;
    // A total mass of zero must not end in a division that yields NaN.
    xform body;
    HumanBodyX(body, h.human, flat.pose);
    EXPECT_TRUE(AllFinite(body));
}

TEST(HumanPostFrame, ToAndFromArePostRotationsAndInverse)
{
    TestHumanoid h;
    const int32_t node = h.Node(kLeftLowerArm);
    const float4 q = AngleAxis(0.8f, Eigen::Vector3f(1, 2, 3));
    float4 to, back;
    // Both calls take a skeleton node index, not a human bone number. The first multiplies the
    // node's post rotation on the right and the second takes it off again, so the order in the
    // expected product matters.
    HumanNodeToPostFrame(to, h.human, node, q);
    EXPECT_TRUE(SameRotation(to, FromEigen(ToEigen(q) * ToEigen(h.AxesOf(kLeftLowerArm).m_PostQ)), 1e-6f));
    HumanNodeFromPostFrame(back, h.human, node, to);
    EXPECT_TRUE(SameRotation(back, q, 1e-6f));
    HumanNodeToPostFrame(to, h.human, 0, q);  // node 0 has no axes
    EXPECT_TRUE(SameRotation(to, q, 1e-6f));
}

TEST(HumanPoseToSkeleton, AHumanWithoutAReferencePoseOrHeadStaysFinite)
{
    TestHumanoid h;
    h.ResetToReference();
    // Neither the null reference pose nor the unmapped neck may leave a NaN or an infinity in a
    // local transform.
    h.human.m_SkeletonPose.Set(nullptr);
    h.human.m_HumanBoneIndex[kNeck] = -1;
    std::mt19937 random(2);
    HumanPose pose = RandomMuscles(random);
    HumanPose work;
    HumanPoseToSkeleton(h.human, pose, nullptr, xform(), work, h.local.pose, h.global.pose);
    for (const xform& x : h.local.transforms)
        ASSERT_TRUE(AllFinite(x));
    // The neck's own centre when the head is not mapped either.
    h.human.m_HumanBoneIndex[kNeck] = humanoid_tables::kHumanBoneIndex[kNeck];
    h.human.m_HumanBoneIndex[kHead] = -1;
    float4 centre;
    // With the head unmapped there is no far end to measure to, so the centre must be exactly the
    // neck node's own position.
    HumanBoneMassCentre(centre, h.human, h.global.pose, kNeck);
    EXPECT_TRUE(Near3(centre, h.global[h.human.m_HumanBoneIndex[kNeck]].t, 0.0f));
}
