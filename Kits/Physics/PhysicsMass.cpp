/*
 * Computes mass, centre and inertia for single shapes and for their union. ComputeShapeMass solves
 * a shape in its own frame at density 1, then weights, turns and shifts the result into the
 * actor's frame. CombineMass adds such results, so its parts must share one frame. Nothing is kept
 * between calls.
 */
#include "Kits/Physics/PhysicsMass.h"

#include <cmath>

#include "Kits/Physics/PhysicsInternal.h"

using namespace PhysicsKit;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Writes only the diagonal; the other entries must already be zero, as in a new
// PhysicsMassProperties.
void Diagonal(PhysicsMassProperties& out, double xx, double yy, double zz)
{
    out.inertia[0][0] = xx;
    out.inertia[1][1] = yy;
    out.inertia[2][2] = zz;
}

/// Mass, centroid and inertia of a closed, outward-wound triangle surface,
/// summed over the tetrahedra it spans with the origin.
void ConvexMass(const ConvexMeshCore& mesh, PhysicsMassProperties& out)
{
    double volume = 0, first[3] = {0, 0, 0}, second[3][3] = {};
    // Testing t + 2 against the size skips an incomplete last triple and avoids unsigned
    // wrap-around on an empty list.
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3)
    {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int axis = 0; axis < 3; ++axis)
                p[k][axis] = mesh.vertices[mesh.triangles[t + k]][axis];
        // Six times the signed volume of the tetrahedron. Faces turned towards the origin count
        // negative, so the surplus cancels and the origin may lie outside the hull. Corners
        // (1,0,0), (0,1,0), (0,0,1) give det 1 and volume 1/6.
        const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                           p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                           p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        const double v = det / 6.0;
        volume += v;
        double sum[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            sum[axis] = p[0][axis] + p[1][axis] + p[2][axis];
            // The fourth corner is the origin, so the centroid is the sum of three corners divided
            // by 4.
            first[axis] += v * sum[axis] / 4.0;
        }
        // The integral of x x^T over the tetrahedron (0, a, b, c):
        // V / 20 (a a^T + b b^T + c c^T + s s^T) with s = a + b + c.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                second[i][j] += v / 20.0 * (p[0][i] * p[0][j] + p[1][i] * p[1][j] + p[2][i] * p[2][j] + sum[i] * sum[j]);
    }
    // Density is 1 here, so the volume serves as the mass. A zero volume makes the centre
    // non-finite, but the caller drops that result by its mass test.
    out.mass = volume;
    for (int axis = 0; axis < 3; ++axis)
        out.center[axis] = first[axis] / volume;
    // Covariance about the centroid, then inertia = trace(C) E - C.
    double covariance[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            covariance[i][j] = second[i][j] - volume * out.center[i] * out.center[j];
    const double trace = covariance[0][0] + covariance[1][1] + covariance[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.inertia[i][j] = (i == j ? trace : 0.0) - covariance[i][j];
}
} // namespace

// Leaves out untouched when it returns false.
bool ComputeShapeMass(const ShapeCore& shape, PhysicsMassProperties& out)
{
    PhysicsMassProperties local;
    switch (shape.type)
    {
    case kShapeSphere:
    {
        const double r = shape.radius;
        local.mass = 4.0 / 3.0 * kPi * r * r * r;
        const double i = 0.4 * local.mass * r * r;
        Diagonal(local, i, i, i);
        break;
    }
    case kShapeBox:
    {
        const double a = shape.dimensions.x, b = shape.dimensions.y, c = shape.dimensions.z;
        // The dimensions are half extents, hence the 8. With 0.5 on each side the mass is 1 and
        // each moment 1/3 * 0.5 = 1/6.
        local.mass = 8.0 * a * b * c;
        Diagonal(local, local.mass / 3.0 * (b * b + c * c), local.mass / 3.0 * (a * a + c * c),
                 local.mass / 3.0 * (a * a + b * b));
        break;
    }
    case kShapeCapsule:
    {
        // A cylinder of height h along Y and two hemispherical caps.
        const double r = shape.radius, h = shape.height;
        // h is the distance between the cap centres, so the full length is h + 2r.
        const double cylinder = kPi * r * r * h;
        const double caps = 4.0 / 3.0 * kPi * r * r * r;
        local.mass = cylinder + caps;
        const double axial = cylinder * r * r / 2.0 + caps * 2.0 * r * r / 5.0;
        // The h terms move the caps from the sphere's centre out to the cylinder's ends. With r =
        // 1 and h = 2, the caps' factor is 0.4 + 1 + 0.75 = 2.15.
        const double lateral = cylinder * (r * r / 4.0 + h * h / 12.0) +
                               caps * (2.0 * r * r / 5.0 + h * h / 4.0 + 3.0 * h * r / 8.0);
        Diagonal(local, lateral, axial, lateral);
        break;
    }
    case kShapeConvex: ConvexMass(*shape.convex, local); break;
    default: return false;
    }
    // Written as a negation so that NaN is refused along with zero and negative volumes, such as
    // that of an inward-wound hull.
    if (!(local.mass > 0))
        return false;

    // Into the actor's frame: weight by density, rotate the tensor, move the centre.
    const double density = shape.density;
    const btMatrix3x3 basis = ToBt(shape.localPose).getBasis();
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = basis[i][j];
    out.mass = local.mass * density;
    for (int i = 0; i < 3; ++i)
    {
        // Only a convex hull can have a local centre other than zero; for the other shapes this is
        // just the pose's position.
        out.center[i] = (&shape.localPose.position.x)[i];
        for (int k = 0; k < 3; ++k)
            out.center[i] += r[i][k] * local.center[k];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // R I R^T. The shift plays no part, since the tensor stays about the shape's own
            // centre.
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    sum += r[i][k] * local.inertia[k][l] * r[j][l];
            out.inertia[i][j] = sum * density;
        }
    return true;
}

// Needs two passes, because the offsets in the second depend on the finished common centre.
// Overlapping parts count in full.
PhysicsMassProperties CombineMass(const std::vector<PhysicsMassProperties>& parts)
{
    PhysicsMassProperties total;
    for (const PhysicsMassProperties& part : parts)
    {
        total.mass += part.mass;
        for (int i = 0; i < 3; ++i)
            total.center[i] += part.mass * part.center[i];
    }
    // An empty list ends here with all values zero, before the division.
    if (!(total.mass > 0))
        return total;
    for (double& c : total.center)
        c /= total.mass;
    // Parallel axes: each part's tensor moved from its centre to the union's.
    for (const PhysicsMassProperties& part : parts)
    {
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = part.center[i] - total.center[i];
        // Two parts of mass 1 at x = -1 and x = 1 have d2 = 1: each adds 0 to the xx entry and 1
        // to yy and zz.
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                total.inertia[i][j] += part.inertia[i][j] + part.mass * ((i == j ? d2 : 0.0) - d[i] * d[j]);
    }
    return total;
}
