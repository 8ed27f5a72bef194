// Skeletons and skeleton poses: the transform compositions against Eigen,
// the whole-pose and chain conversions against each other, the index arrays
// and the validator of skeletons read from files.
#include <gtest/gtest.h>

#include <cmath>
#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/Skeleton.h"
#include "Tests/Runtime/AnimationRuntime/CountingAllocator.h"
#include "Tests/Runtime/AnimationRuntime/SkeletonTestSupport.h"

using namespace kelvora::skeleton;
using kelvora::math::float4;
using kelvora::math::xform;
using record_test::CountingAllocator;
using record_test::TestSkeleton;

namespace
{
// Builds a repeatable transform from one number. The quaternion is of unit length because its axis
// is normalized, and that axis cannot be zero since two of its components are the constants 1 and
// 2. The translation's w is 0 and the scale's w is 1.
xform MakeX(float seed, float sx, float sy, float sz)
{
    xform x;
    x.t = float4(seed, -2 * seed + 1, 0.5f * seed, 0);
    const Eigen::Quaternionf q(Eigen::AngleAxisf(seed * 1.3f + 0.2f, Eigen::Vector3f(1, seed, 2).normalized()));
    x.q = float4(q.x(), q.y(), q.z(), q.w());
    x.s = float4(sx, sy, sz, 1);
    return x;
}

// The affine form is T * R * S, so scale applies to a point first and translation last. Eigen's
// quaternion constructor takes w first, while the lanes of q are ordered x, y, z, w.
Eigen::Affine3f ToEigen(const xform& x)
{
    return Eigen::Translation3f(x.t.x, x.t.y, x.t.z) * Eigen::Quaternionf(x.q.w, x.q.x, x.q.y, x.q.z) *
           Eigen::Scaling(x.s.x, x.s.y, x.s.z);
}

// Compares lane by lane, so q and -q count as different even though they are the same rotation.
// The functions under test must therefore also agree on the quaternion's sign.
void ExpectNearX(const xform& a, const xform& b, float tolerance)
{
    const float4* pa[] = {&a.t, &a.q, &a.s};
    const float4* pb[] = {&b.t, &b.q, &b.s};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(pa[k]->x, pb[k]->x, tolerance) << "member " << k;
        EXPECT_NEAR(pa[k]->y, pb[k]->y, tolerance) << "member " << k;
        EXPECT_NEAR(pa[k]->z, pb[k]->z, tolerance) << "member " << k;
        // Quaternions compare all four lanes; t and s carry w through.
        if (k == 1)
        {
            EXPECT_NEAR(pa[k]->w, pb[k]->w, tolerance);
        }
    }
}

/// A chain of 6 with a fan of 3 on node 2 and a second chain from the root.
const std::vector<int32_t> kParents = {-1, 0, 1, 2, 3, 4, 2, 2, 0, 8};

// Owns three poses of one skeleton: known local transforms as the input, a place for the global
// result, and a scratch pose that tests may overwrite. It keeps a reference to the allocator,
// which must outlive it; the tests declare the allocator first.
struct Poses
{
    Poses(const Skeleton& s, CountingAllocator& a) : allocator(a)
    {
        local = CreateSkeletonPose(s, a);
        global = CreateSkeletonPose(s, a);
        scratch = CreateSkeletonPose(s, a);
        // Each node gets its own seed, so a mixed-up index shows. The x scale cycles through 1.0,
        // 1.1 and 1.2: node 4 has seed 0.45 and x scale 1.1. These scales are not uniform, which
        // limits what can be checked against Eigen.
        for (uint32_t i = 0; i < s.m_Count; ++i)
            local->m_X.Get()[i] = MakeX(0.1f * float(i) + 0.05f, 1.0f + 0.1f * float(i % 3), 0.9f, 1.1f);
    }
    ~Poses()
    {
        DestroySkeletonPose(scratch, allocator);
        DestroySkeletonPose(global, allocator);
        DestroySkeletonPose(local, allocator);
    }
    CountingAllocator& allocator;
    SkeletonPose* local;
    SkeletonPose* global;
    SkeletonPose* scratch;
};
}  // namespace

// The parent's scale decides the oracle. With a uniform one, a * b is again translation, rotation
// and scale, so whole matrices can be compared. With an uneven one the affine product may hold
// shear, which an xform cannot store, so just the translation is compared.
TEST(XformTest, ProductsMatchEigenAndTheInverseProductUndoesTheProduct)
{
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const float f = 0.37f * float(i) - 1.0f;
        // A uniform parent scale: then the product is again a rotation and a
        // scale, and the whole affine product is the oracle.
        const xform a = MakeX(f, 1.5f + 0.1f * f, 1.5f + 0.1f * f, 1.5f + 0.1f * f);
        const xform b = MakeX(0.7f - f, 0.8f, 1.3f, 2.0f);
        const xform ab = kelvora::math::xformMul(a, b);
        const Eigen::Affine3f oracle = ToEigen(a) * ToEigen(b);
        EXPECT_TRUE(ToEigen(ab).matrix().isApprox(oracle.matrix(), 1e-5f)) << ToEigen(ab).matrix() << "\n"
                                                                            << oracle.matrix();
        // Any parent scale: the translation is still a.t + R(a.s b.t).
        const xform c = MakeX(f, 0.5f, 2.0f, -1.5f);
        // Multiplying a vector by the affine treats it as a point, so this yields c.t + R(c.s *
        // b.t), including the mirrored z axis from the scale of -1.5.
        const Eigen::Vector3f t = (ToEigen(c) * Eigen::Vector3f(b.t.x, b.t.y, b.t.z));
        const xform cb = kelvora::math::xformMul(c, b);
        EXPECT_TRUE(Eigen::Vector3f(cb.t.x, cb.t.y, cb.t.z).isApprox(t, 1e-5f));
        // The inverse product gives b back even for the uneven scale, because it undoes xformMul's
        // own steps rather than inverting the affine matrix. The tolerance is wider as two rounded
        // operations are chained.
        ExpectNearX(kelvora::math::xformInvMul(c, cb), b, 2e-5f);
        ExpectNearX(kelvora::math::xformInvMul(a, ab), b, 2e-5f);
    }
}

// Plain division by the zero x scale would give 2 / 0 and 1 / 0, both infinite. The results must
// instead stay finite yet exceed 1e38, which leaves a window up to the largest float, about
// 3.4e38.
TEST(XformTest, AZeroParentScaleGivesAHugeButFiniteTranslationAndScale)
{
    xform parent;
    parent.s = float4(0, 1, 1, 1);
    xform child;
    child.t = float4(2, 3, 4, 0);
    child.s = float4(1, 1, 1, 1);
    const xform r = kelvora::math::xformInvMul(parent, child);
    for (float v : {r.t.x, r.s.x})
    {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GT(v, 1e38f);
    }
    // The y axis has parent scale 1, so the zero on x must not leak into it: 3 / 1 and 1 / 1.
    EXPECT_FLOAT_EQ(r.t.y, 3.0f);
    EXPECT_FLOAT_EQ(r.s.y, 1.0f);
}

TEST(SkeletonPoseTest, AOneNodeGlobalPoseIsItsLocalPoseAndCopiesTakeTheCommonPrefix)
{
    CountingAllocator allocator;
    TestSkeleton one({-1});
    Poses poses(one.skeleton, allocator);
    SkeletonPoseComputeGlobal(one.skeleton, *poses.local, *poses.global);
    EXPECT_EQ(poses.global->m_X.Get()[0], poses.local->m_X.Get()[0]);

    // The braces matter: with parentheses, the first declarator would parse as a function taking a
    // parameter named kParents.
    TestSkeleton ten{std::vector<int32_t>(kParents)}, four({-1, 0, 1, 2});
    SkeletonPose* big = CreateSkeletonPose(ten.skeleton, allocator);
    SkeletonPose* small = CreateSkeletonPose(four.skeleton, allocator);
    ASSERT_EQ(big->m_Count, 10u);
    EXPECT_EQ(big->m_X.Get()[9], kelvora::math::xformIdentity());
    for (uint32_t i = 0; i < 10; ++i)
        big->m_X.Get()[i] = MakeX(float(i), 1, 1, 1);
    // Copying 10 nodes into 4 stops at the smaller count, so nodes 4 to 9 of the source have no
    // counterpart.
    SkeletonPoseCopy(*big, *small);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(small->m_X.Get()[i], big->m_X.Get()[i]);
    // Indexed: source i into destination indices[i].
    const int32_t indices[] = {3, 0, -1, 2};
    // small[0] goes to big[3], small[1] to big[0] and small[3] to big[2]; small[2] has -1 and goes
    // nowhere. The checked slots held other transforms before, so an omitted copy would show.
    SkeletonPoseCopyIndexed(*small, *big, 4, indices);
    EXPECT_EQ(big->m_X.Get()[3], small->m_X.Get()[0]);
    EXPECT_EQ(big->m_X.Get()[0], small->m_X.Get()[1]);
    EXPECT_EQ(big->m_X.Get()[2], small->m_X.Get()[3]);
    DestroySkeletonPose(small, allocator);
    DestroySkeletonPose(big, allocator);
    DestroySkeletonPose(nullptr, allocator);

    // An empty skeleton: an empty pose, no array.
    TestSkeleton none({});
    SkeletonPose* empty = CreateSkeletonPose(none.skeleton, allocator);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->m_X.IsNull());
    DestroySkeletonPose(empty, allocator);
    // The transforms sit at 16; a failed array leaves nothing behind.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(poses.local->m_X.Get()) % 16, 0u);
    const size_t live = allocator.live.size();
    // The allocation numbers count from 0, so the next one is number `allocations` and the one
    // after it is the array. The pose record itself is thus obtained first and has to be released
    // again when the array fails.
    allocator.failFrom = allocator.allocations + 1;  // the array fails
    EXPECT_EQ(CreateSkeletonPose(ten.skeleton, allocator), nullptr);
    EXPECT_EQ(allocator.live.size(), live);
}

TEST(SkeletonPoseTest, ChainsEqualTheWholePoseOnTheirNodesAndALocalChainAtStopComputesOneNode)
{
    CountingAllocator allocator;
    TestSkeleton s{std::vector<int32_t>(kParents)};
    Poses poses(s.skeleton, allocator);
    SkeletonPoseComputeGlobal(s.skeleton, *poses.local, *poses.global);
    // The global pose against Eigen, composed node by node (uniform parent
    // scales are not needed for the translations).
    for (uint32_t i = 1; i < 10; ++i)
    {
        // Starts from node 1 because the root has no parent. The expected translation is the
        // parent's global affine applied to the local translation, and the parent's entry was
        // itself checked in an earlier round, since parents precede children.
        const xform& g = poses.global->m_X.Get()[i];
        const xform& parent = poses.global->m_X.Get()[kParents[i]];
        const xform& l = poses.local->m_X.Get()[i];
        const Eigen::Vector3f t = ToEigen(parent) * Eigen::Vector3f(l.t.x, l.t.y, l.t.z);
        EXPECT_TRUE(Eigen::Vector3f(g.t.x, g.t.y, g.t.z).isApprox(t, 1e-5f)) << i;
        const Eigen::Quaternionf q = Eigen::Quaternionf(parent.q.w, parent.q.x, parent.q.y, parent.q.z) *
                                     Eigen::Quaternionf(l.q.w, l.q.x, l.q.y, l.q.z);
        // The absolute dot product is 1 for equal rotations whichever sign the quaternion has.
        EXPECT_NEAR(std::abs(q.dot(Eigen::Quaternionf(g.q.w, g.q.x, g.q.y, g.q.z))), 1.0f, 1e-5f) << i;
    }

    // The global chain from 5 down from stop 2 (2's parent current).
    SkeletonPoseCopy(*poses.global, *poses.scratch);
    // Wipes the chain 5, 4, 3, 2 so that leftover results cannot pass. Node 1 keeps its copied
    // global transform, which node 2 needs as its base. Comparing all ten nodes afterwards also
    // shows the others were left alone.
    for (int n : {2, 3, 4, 5})
        poses.scratch->m_X.Get()[n] = xform();
    SkeletonPoseComputeGlobalChain(s.skeleton, *poses.local, *poses.scratch, 5, 2);
    for (int n = 0; n < 10; ++n)
        ExpectNearX(poses.scratch->m_X.Get()[n], poses.global->m_X.Get()[n], 1e-6f);
    // A root index copies its local transform.
    SkeletonPoseComputeGlobalChain(s.skeleton, *poses.local, *poses.scratch, 0, 0);
    EXPECT_EQ(poses.scratch->m_X.Get()[0], poses.local->m_X.Get()[0]);
    // Rotations only.
    for (int n : {8, 9})
        poses.scratch->m_X.Get()[n].q = float4(0, 0, 0, 1);
    // Node 9 hangs on node 8, whose rotation was reset as well, so 9 comes out right only if 8 is
    // computed first. Translations and scales were already correct and are not rebuilt here.
    SkeletonPoseComputeGlobalQChain(s.skeleton, *poses.local, *poses.scratch, 9, 8);
    ExpectNearX(poses.scratch->m_X.Get()[9], poses.global->m_X.Get()[9], 1e-6f);

    // Local chains from the global pose: index = stop touches one node.
    SkeletonPose* local = poses.scratch;
    // `local` is the scratch pose under another name, so this discards the global transforms it
    // held.
    for (uint32_t n = 0; n < 10; ++n)
        local->m_X.Get()[n] = xform();
    // Node 4 needs its parent's global transform, which is read from the global pose; node 3 of
    // the output stays at its default.
    SkeletonPoseComputeLocalChain(s.skeleton, *poses.global, *local, 4, 4);
    ExpectNearX(local->m_X.Get()[4], poses.local->m_X.Get()[4], 2e-5f);
    EXPECT_EQ(local->m_X.Get()[3], xform());
    EXPECT_EQ(local->m_X.Get()[5], xform());
    SkeletonPoseComputeLocalChain(s.skeleton, *poses.global, *local, 7, 0);  // 7, 2, 1, 0
    for (int n : {7, 2, 1, 0})
        ExpectNearX(local->m_X.Get()[n], poses.local->m_X.Get()[n], 2e-5f);
    // Node 6 shares parent 2 with node 7 but is not an ancestor of 7, so the climb does not visit
    // it.
    EXPECT_EQ(local->m_X.Get()[6], xform());
    for (uint32_t n = 0; n < 10; ++n)
        local->m_X.Get()[n] = xform();
    // The climb is 9, 8, 0. The rotation-only form leaves translations at the zeros written just
    // before.
    SkeletonPoseComputeLocalQChain(s.skeleton, *poses.global, *local, 9, 0);
    for (int n : {9, 8, 0})
    {
        const float4 q = local->m_X.Get()[n].q, e = poses.local->m_X.Get()[n].q;
        EXPECT_NEAR(q.x, e.x, 1e-5f);
        EXPECT_NEAR(q.w, e.w, 1e-5f);
        EXPECT_EQ(local->m_X.Get()[n].t, float4(0, 0, 0, 0));
    }
    // The whole pose back to local form.
    SkeletonPoseComputeLocal(s.skeleton, *poses.global, *local);
    for (int n = 0; n < 10; ++n)
        ExpectNearX(local->m_X.Get()[n], poses.local->m_X.Get()[n], 2e-5f);
}

TEST(SkeletonTest, IndexArraysFindNodesByIdAndALaterNodeWinsInTheReverseArray)
{
    TestSkeleton from({-1, 0, 1, 1}, {0, 11, 22, 33});
    TestSkeleton to({-1, 0, 0}, {0, 33, 44});
    TestSkeleton disjoint({-1, 0}, {5, 6});
    EXPECT_EQ(FindSkeletonNodeIndex(from.skeleton, 22), 2);
    EXPECT_EQ(FindSkeletonNodeIndex(from.skeleton, 99), -1);
    int32_t index[4], reverse[3];
    SkeletonBuildIndexArray(index, from.skeleton, to.skeleton);
    // Entry i is the position in `to` of node i's id: id 0 is at 0, ids 11 and 22 are absent, and
    // id 33 is at 1.
    EXPECT_EQ(std::vector<int32_t>(index, index + 4), (std::vector<int32_t>{0, -1, -1, 1}));
    SkeletonBuildReverseIndexArray(reverse, index, from.skeleton, to.skeleton);
    EXPECT_EQ(std::vector<int32_t>(reverse, reverse + 3), (std::vector<int32_t>{0, 3, -1}));
    // Two nodes mapping to one: the later wins.
    const int32_t twice[] = {-1, 2, 2, -1};
    // Nodes 1 and 2 both name target 2. Source nodes are taken in ascending order, so 2 overwrites
    // 1. The 0 and 3 from the previous call turn into -1, which shows the array is reset first.
    SkeletonBuildReverseIndexArray(reverse, twice, from.skeleton, to.skeleton);
    EXPECT_EQ(std::vector<int32_t>(reverse, reverse + 3), (std::vector<int32_t>{-1, -1, 2}));
    SkeletonBuildIndexArray(index, from.skeleton, disjoint.skeleton);
    EXPECT_EQ(std::vector<int32_t>(index, index + 4), (std::vector<int32_t>{-1, -1, -1, -1}));
    SkeletonBuildReverseIndexArray(reverse, index, from.skeleton, disjoint.skeleton);
    // The disjoint skeleton has two nodes, so just two entries are written and compared.
    EXPECT_EQ(std::vector<int32_t>(reverse, reverse + 2), (std::vector<int32_t>{-1, -1}));
}

TEST(SkeletonTest, TheValidatorRefusesBadRootsParentsAxesAndPoseCounts)
{
    CountingAllocator allocator;
    struct Case
    {
        const char* name;
        std::vector<int32_t> parents;
        std::vector<int32_t> axesIds;
        int axes;
        int poseCount;  // -1: the node count
        bool valid;
    } cases[] = {
        {"a chain", {-1, 0, 1}, {-1, 0, 1}, 2, -1, true},
        {"no nodes", {}, {}, 0, -1, false},
        {"node 0 with a parent", {0, 0}, {-1, -1}, 0, -1, false},
        {"a parent after its child", {-1, 2, 0}, {-1, -1, -1}, 0, -1, false},
        {"its own parent", {-1, 1}, {-1, -1}, 0, -1, false},
        {"a second root", {-1, -1}, {-1, -1}, 0, -1, false},
        {"axes id past the array", {-1, 0}, {-1, 1}, 1, -1, false},
        {"negative axes id", {-1, 0}, {-1, -2}, 1, -1, false},
        {"a short pose", {-1, 0}, {-1, -1}, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSkeleton s(c.parents);
        // The constructor gives nodes no axes, so the ids are patched in afterwards. Link must
        // then run again, because resizing the axes changes both their count and their storage.
        for (size_t i = 0; i < c.axesIds.size(); ++i)
            s.nodes[i].m_AxesId = c.axesIds[i];
        s.axes.resize(size_t(c.axes));
        s.Link();
        SkeletonPose pose;
        std::vector<xform> transforms(c.poseCount < 0 ? c.parents.size() : size_t(c.poseCount));
        pose.m_Count = uint32_t(transforms.size());
        pose.m_X.Set(transforms.empty() ? nullptr : transforms.data());
        // The null second entry is part of the valid case too, so a missing pose is accepted. For
        // the skeleton without nodes the pose count matches at 0, so the refusal comes from the
        // node count.
        const SkeletonPose* poses[] = {&pose, nullptr};
        EXPECT_EQ(ValidateSkeleton(s.skeleton, poses, 2), c.valid);
    }
    // The element constructors of the blob readers.
    Node* nodes = NewClearedNodeArray(3, allocator);
    ASSERT_NE(nodes, nullptr);
    // Cleared means zero bytes in both indices, unlike the -1 that TestSkeleton uses for "none"; a
    // reader has to fill them in.
    EXPECT_EQ(nodes[2].m_ParentId, 0);
    EXPECT_EQ(nodes[2].m_AxesId, 0);
    allocator.Deallocate(nodes);
    EXPECT_EQ(NewClearedNodeArray(0, allocator), nullptr);
    SkeletonPose pose;
    ConstructEmptySkeletonPose(pose);
    EXPECT_EQ(pose.m_Count, 0u);
    EXPECT_TRUE(pose.m_X.IsNull());
}
