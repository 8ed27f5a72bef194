/*
 * Builds a complete, writable humanoid in memory, so that a test can pose it, run a pose function
 * on it and compare the outcome with readable failure messages. The constructor turns the table
 * rows into vectors owned by the object, and Link() then makes the skeleton, pose and human
 * records refer to those vectors. Edits to existing elements are therefore seen at once, while a
 * resized vector needs Link() again. A test usually resets to the reference pose, edits local
 * rotations, recomputes the globals and passes both poses to the function under test. The free
 * functions below convert to and from Eigen and do the comparing.
 */
#pragma once
// The humanoid of HumanoidTables.h as live records: a skeleton with axes, its
// reference pose, two hands and a Human over them, plus a local and a global
// pose to work in, and the quaternion checks the human pose tests share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "HumanoidTables.h"
#include "Runtime/AnimationRuntime/Human.h"
#include "Runtime/AnimationRuntime/Memory/Float4Math.h"

namespace humanoid_test
{
using kelvora::math::float4;
using kelvora::math::xform;

// Couples a vector of transforms with the pose record that refers to it. Copying is disabled
// because a copied record would still refer to the transforms of the source object.
struct PoseStorage
{
    explicit PoseStorage(size_t count = 0) : transforms(count) { Link(); }
    PoseStorage(const PoseStorage&) = delete;
    PoseStorage& operator=(const PoseStorage&) = delete;
    // Has to run after every change of the vector's size, which can move its storage. An empty
    // vector gives a count of 0 and a null pointer.
    void Link()
    {
        pose.m_Count = uint32_t(transforms.size());
        pose.m_X.Set(transforms.empty() ? nullptr : transforms.data());
    }
    // Writes go to the same storage the pose record refers to, so no Link() is needed after them.
    xform& operator[](int32_t i) { return transforms[size_t(i)]; }
    std::vector<xform> transforms;
    kelvora::skeleton::SkeletonPose pose;
};

/// Built in place (its records point at one another): keep it where it is.
struct TestHumanoid
{
    TestHumanoid()
    {
        using namespace humanoid_tables;
        for (const AxesRow& row : kAxes)
        {
            kelvora::skeleton::Axes a;
            // Pre and post get the same row value, so conj(pre) * identity * post is the identity
            // and the reference pose has no rotation in its joint frames.
            a.m_PreQ = float4(row.postQ[0], row.postQ[1], row.postQ[2], row.postQ[3]);
            a.m_PostQ = a.m_PreQ;  // the reference rotations are the identity
            a.m_Sgn = float4(row.sgn[0], row.sgn[1], row.sgn[2], 1.0f);
            a.m_Limit.m_Min = float4(row.min[0], row.min[1], row.min[2], 0.0f);
            a.m_Limit.m_Max = float4(row.max[0], row.max[1], row.max[2], 0.0f);
            a.m_Type = row.type;
            a.m_Length = row.length;
            axes.push_back(a);
        }
        for (size_t i = 0; i < std::size(kNodes); ++i)
        {
            nodes.push_back({kNodes[i].parent, kNodes[i].axes});
            // The root has ID 0 and the others 1000 plus their index, so node 5 has ID 1005. Apart
            // from the root, an ID cannot be mistaken for a node index.
            ids.push_back(i == 0 ? 0u : uint32_t(1000 + i));
            xform x;
            x.t = float4(kNodes[i].t[0], kNodes[i].t[1], kNodes[i].t[2], 0.0f);
            reference.transforms.push_back(x);
        }
        reference.Link();
        for (int b = 0; b < 24; ++b)
            human.m_HumanBoneIndex[b] = kHumanBoneIndex[b];
        for (int i = 0; i < 15; ++i)
        {
            leftHand.m_HandBoneIndex[i] = kLeftHandBoneIndex[i];
            rightHand.m_HandBoneIndex[i] = kRightHandBoneIndex[i];
        }
        human.m_HasLeftHand = human.m_HasRightHand = true;
        // Sized once here, so that the global pose has room for a transform per node before the
        // first ComputeGlobal() writes into it. Link() must follow, as the resize moves the
        // storage.
        local.transforms.resize(nodes.size());
        global.transforms.resize(nodes.size());
        Link();
    }
    TestHumanoid(const TestHumanoid&) = delete;
    TestHumanoid& operator=(const TestHumanoid&) = delete;

    /// After changing the vectors: points every record at them again.
    void Link()
    {
        skeleton.m_Count = uint32_t(nodes.size());
        skeleton.m_Node.Set(nodes.data());
        skeleton.m_ID.Set(ids.data());
        skeleton.m_AxesCount = uint32_t(axes.size());
        skeleton.m_AxesArray.Set(axes.data());
        reference.Link();
        local.Link();
        global.Link();
        human.m_Skeleton.Set(&skeleton);
        human.m_SkeletonPose.Set(&reference.pose);
        human.m_LeftHand.Set(&leftHand);
        human.m_RightHand.Set(&rightHand);
    }

    int32_t Node(uint32_t bone) const { return human.m_HumanBoneIndex[bone]; }
    // The bone must be mapped to a node that carries axes, because both indexes are used
    // unchecked. The reference is into the vector the skeleton refers to, so a changed kind or
    // frame takes effect in the next call.
    kelvora::skeleton::Axes& AxesOf(uint32_t bone) { return axes[size_t(nodes[size_t(Node(bone))].m_AxesId)]; }
    /// local = the reference pose, global from it.
    void ResetToReference()
    {
        // The assignment replaces the whole local pose, which drops earlier edits, and Link()
        // covers the case that the vector moved.
        local.transforms = reference.transforms;
        local.Link();
        kelvora::skeleton::SkeletonPoseComputeGlobal(skeleton, local.pose, global.pose);
    }
    // Needed after each edit of the local pose, since nothing updates the globals by itself.
    void ComputeGlobal() { kelvora::skeleton::SkeletonPoseComputeGlobal(skeleton, local.pose, global.pose); }

    std::vector<kelvora::skeleton::Node> nodes;
    std::vector<uint32_t> ids;
    std::vector<kelvora::skeleton::Axes> axes;
    PoseStorage reference;
    PoseStorage local;
    PoseStorage global;
    kelvora::skeleton::Skeleton skeleton;
    kelvora::human::Hand leftHand, rightHand;
    kelvora::human::Human human;
};

// Eigen's constructor takes w first, while float4 keeps it last. Mixing the two orders up would
// give a valid but different rotation.
inline Eigen::Quaternionf ToEigen(const float4& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z); }
inline float4 FromEigen(const Eigen::Quaternionf& q) { return float4(q.x(), q.y(), q.z(), q.w()); }
inline Eigen::Vector3f ToVector(const float4& v) { return Eigen::Vector3f(v.x, v.y, v.z); }
inline float4 FromVector(const Eigen::Vector3f& v) { return float4(v.x(), v.y(), v.z(), 0.0f); }
inline float4 AngleAxis(float angle, const Eigen::Vector3f& axis)
{
    return FromEigen(Eigen::Quaternionf(Eigen::AngleAxisf(angle, axis.normalized())));
}

/// The angle between two rotations (0 when they are the same rotation,
/// whatever their signs).
inline float RotationDistance(const float4& a, const float4& b)
{
    // From the vector part of the relative rotation, in double: the arc
    // cosine of the dot product loses half the digits near 0.
    const Eigen::Quaterniond qa = ToEigen(a).cast<double>().normalized(), qb = ToEigen(b).cast<double>().normalized();
    // The absolute value of w makes q and -q count as the same rotation, so the result lies
    // between 0 and pi: a half turn has w = 0 and a vector part of length 1, which gives 2 *
    // atan2(1, 0) = pi.
    const Eigen::Quaterniond relative = qa.conjugate() * qb;
    return float(2.0 * std::atan2(relative.vec().norm(), std::fabs(relative.w())));
}

inline ::testing::AssertionResult SameRotation(const float4& a, const float4& b, float tolerance = 1e-4f)
{
    const float distance = RotationDistance(a, b);
    // A NaN distance makes this comparison false, so a rotation with NaN parts fails the check.
    if (distance <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rotations (" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") and (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w
                                         << ") are " << distance << " rad apart";
}

inline ::testing::AssertionResult Near3(const float4& a, const float4& b, float tolerance = 1e-5f)
{
    // The largest difference in x, y or z decides, and w is ignored.
    const float d = std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") and (" << b.x << ", "
                                         << b.y << ", " << b.z << ") differ by " << d;
}

inline bool AllFinite(const float4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}
inline bool AllFinite(const xform& x) { return AllFinite(x.t) && AllFinite(x.q) && AllFinite(x.s); }
}  // namespace humanoid_test
