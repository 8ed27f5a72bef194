/*
 * Checks the mass, centre of mass and inertia tensor that a body derives from its shapes against
 * closed-form values worked out in double precision. Each test builds a dynamic body, calls
 * updateMassFromShapes with either a density or a total mass, the other being zero, and then reads
 * the results back. The call has to come first, as it replaces the mass given at creation.
 */
#include <Eigen/Dense>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
/// A solid box's tensor about its centre, in its own frame.
Eigen::Matrix3d BoxTensor(double mass, const Eigen::Vector3d& half)
{
    // Half extents turn the usual m/12 factor into m/3: for halfA the squares are (0.25, 0.0625,
    // 1), so the x moment is m/3 * 1.0625.
    const Eigen::Vector3d s = half.cwiseProduct(half);
    return (mass / 3.0 * Eigen::Vector3d(s.y() + s.z(), s.x() + s.z(), s.x() + s.y())).asDiagonal();
}
} // namespace

// Two boxes, one turned and both off the actor's origin: Eigen sums the
// parallel-axis tensors in double precision.
TEST_F(PhysicsTest, CompoundInertiaEqualsEigens)
{
    const Eigen::Vector3d halfA(0.5, 0.25, 1.0), halfB(0.2, 0.6, 0.3);
    const Eigen::Vector3d atA(1.0, 0.5, -0.25), atB(-0.75, 0.2, 0.4);
    const Eigen::Quaterniond turnB(Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()));

    PhysicsPose poseA = At(float(atA.x()), float(atA.y()), float(atA.z()));
    PhysicsPose poseB = At(float(atB.x()), float(atB.y()), float(atB.z()));
    poseB.rotation = {float(turnB.x()), float(turnB.y()), float(turnB.z()), float(turnB.w())};
    PhysicsActor body = AddDynamic({BoxShape(float(halfA.x()), float(halfA.y()), float(halfA.z()), poseA),
                                    BoxShape(float(halfB.x()), float(halfB.y()), float(halfB.z()), poseB)},
                                   At(3, 4, 5), 1, kBodyDisableGravity);
    const float totalMass = 7.5f;
    ASSERT_TRUE(body.updateMassFromShapes(0, totalMass));

    // A box's volume is eight times the product of its half sizes: 1 for A and 0.288 for B, so 7.5
    // splits into about 5.823 and 1.677.
    const double volumeA = 8 * halfA.prod(), volumeB = 8 * halfB.prod();
    const double massA = totalMass * volumeA / (volumeA + volumeB), massB = totalMass - massA;
    const Eigen::Vector3d center = (massA * atA + massB * atB) / totalMass;
    const Eigen::Matrix3d rB = turnB.toRotationMatrix();
    // The explicit return type makes Eigen evaluate the result; a deduced one would be an
    // expression still referring to the destroyed local d.
    auto shift = [&](double m, const Eigen::Vector3d& at) -> Eigen::Matrix3d {
        const Eigen::Vector3d d = at - center;
        return m * (d.squaredNorm() * Eigen::Matrix3d::Identity() - d * d.transpose());
    };
    // B's own tensor is turned into the actor's axes before the sum; its shift is not, since atB
    // is already given in those axes.
    const Eigen::Matrix3d expected = BoxTensor(massA, halfA) + shift(massA, atA) +
                                     rB * BoxTensor(massB, halfB) * rB.transpose() + shift(massB, atB);

    EXPECT_NEAR(body.getMass(), totalMass, 1e-5);
    const PhysicsVec3 com = body.getCMassLocalPosition();
    EXPECT_NEAR(com.x, center.x(), 1e-5);
    EXPECT_NEAR(com.y, center.y(), 1e-5);
    EXPECT_NEAR(com.z, center.z(), 1e-5);
    const PhysicsMat33 tensor = body.getInertiaTensor();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(tensor.m[i][j], expected(i, j), 1e-4 * expected.norm()) << i << ", " << j;
    // The principal moments are the tensor's eigenvalues.
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(expected);
    // Eigen returns the eigenvalues in increasing order, so ours are sorted to match.
    PhysicsVec3 moments = body.getMassSpaceInertiaTensor();
    std::vector<double> ours{moments.x, moments.y, moments.z};
    std::sort(ours.begin(), ours.end());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ours[size_t(i)], solver.eigenvalues()(i), 1e-4 * expected.norm());
    // The actor itself stays where it was put.
    EXPECT_NEAR(body.getGlobalPosition().x, 3, 1e-5);
    EXPECT_NEAR(body.getShape(0).getGlobalPose().position.x, 4, 1e-5);
}

TEST_F(PhysicsTest, MassComesFromSolidShapesOnly)
{
    // Were the trigger counted, its volume, 125 times the unit sphere's, would pull the centre of
    // mass to about x = 9.92.
    PhysicsShapeDesc trigger = SphereShape(5, At(10, 0, 0));
    trigger.shapeFlags = kShapeTriggerFlags;
    PhysicsActor body = AddDynamic({SphereShape(1), trigger}, At(0, 0, 0));
    ASSERT_TRUE(body.updateMassFromShapes(0, 2));
    EXPECT_NEAR(body.getCMassLocalPosition().x, 0, 1e-6);
    EXPECT_NEAR(body.getMassSpaceInertiaTensor().x, 0.4f * 2 * 1, 1e-5);
    // Density instead of a total: mass = density x volume.
    ASSERT_TRUE(body.updateMassFromShapes(3, 0));
    EXPECT_NEAR(body.getMass(), 3 * 4.0 / 3.0 * M_PI, 1e-4);

    // Only triggers: nothing to weigh; the mass stays.
    PhysicsActor ghost = AddDynamic({trigger}, At(0, 0, 0), 4);
    output.entries.clear();
    EXPECT_FALSE(ghost.updateMassFromShapes(0, 4));
    EXPECT_TRUE(output.contains("no solid shape"));
    EXPECT_EQ(ghost.getMass(), 4);
}

TEST_F(PhysicsTest, CapsuleMassMatchesTheCylinderAndCaps)
{
    PhysicsShapeDesc capsule;
    capsule.type = kShapeCapsule;
    capsule.radius = 0.5f;
    // The height is the cylinder's alone; with both caps the capsule is 3 long, along y.
    capsule.height = 2;
    PhysicsActor body = AddDynamic({capsule}, At(0, 0, 0));
    ASSERT_TRUE(body.updateMassFromShapes(1, 0));
    const double r = 0.5, h = 2, cylinder = M_PI * r * r * h, caps = 4.0 / 3.0 * M_PI * r * r * r;
    EXPECT_NEAR(body.getMass(), cylinder + caps, 1e-4);
    const PhysicsMat33 tensor = body.getInertiaTensor();
    EXPECT_NEAR(tensor.m[1][1], cylinder * r * r / 2 + caps * 2 * r * r / 5, 1e-4);
    // Each half-ball's centroid lies 3r/8 beyond the cylinder's end, which adds the 3hr/8 term to
    // the plain shift by h/2.
    EXPECT_NEAR(tensor.m[0][0], cylinder * (r * r / 4 + h * h / 12) + caps * (2 * r * r / 5 + h * h / 4 + 3 * h * r / 8),
                1e-4);
}
