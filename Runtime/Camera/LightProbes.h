#pragma once
// Light probes: baked spherical-harmonics samples joined into a tetrahedral
// mesh whose outer faces are closed by open hull cells reaching to infinity.
// A query walks from a cached cell to the one holding the position, weighs
// the position in it and blends the corners' coefficients.
//
// The set has no serialized form: tools and tests fill its four arrays and
// install it with SetLightProbes. The arrays may come from level data, so a
// query never reads outside them: a neighbour outside the cells ends the walk
// and a cell whose corner lies outside the probes lights nothing.
//
// Main thread only; a query allocates nothing.
#include <cstdint>
#include <vector>

#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Renderer;

/// One cell: twenty 32-bit words.
struct Tetrahedron
{
    /// Probe indices of the corners. A hull cell has three real corners and a
    /// negative fourth: -1 for a cell whose moved face is found with a cubic,
    /// any other negative value with a quadratic.
    int32_t indices[4] = {0, 0, 0, 0};
    /// For k = 0..3, the cell across the face opposite corner k.
    int32_t neighbors[4] = {-1, -1, -1, -1};
    /// Inner cell: a column-major 3x3 matrix (first nine) from p - corner 3 to
    /// the first three weights. Hull cell: a column-major 3x4 matrix giving
    /// the polynomial's coefficients from (p, 1).
    float matrix[12] = {};
};
static_assert(sizeof(Tetrahedron) == 80, "a cell is twenty 32-bit words");

struct LightProbeCoefficients
{
    float sh[27] = {};  // nine coefficients, each as r, g, b
};

class LightProbes : public LightProbeSampler
{
public:
    std::vector<Vector3f> positions;
    std::vector<LightProbeCoefficients> coefficients;
    std::vector<Tetrahedron> tetrahedra;
    std::vector<Vector3f> hullRays;  // per probe

    int GetTetrahedronCount() const override { return int(tetrahedra.size()); }
    /// Without a renderer: tetrahedron is the starting cell and receives the
    /// cell found.
    void Interpolate(const Vector3f& position, int& tetrahedron, float outSH[27]) const override;
};

/// The installed set, or null. Installing also makes it the probe sampler of
/// forward light selection; null removes both.
const LightProbes* GetLightProbes();
void SetLightProbes(const LightProbes* probes);

/// Fills 27 coefficients at position. When tetrahedron lies outside the cells
/// and a renderer is given, the walk starts at the renderer's cached cell; the
/// cell found is written to tetrahedron and to the renderer's cache.
/// outWeights receives the four weights in that cell, outT the hull cell's
/// root (or the face distance when the position lies inside the hull).
void InterpolateLightProbes(const LightProbes* probes, const Vector3f& position, Renderer* renderer,
                            float outSH[27], int& tetrahedron, Vector4f& outWeights, float& outT);

/// The cell-walk pieces, exposed for tests and tools.
namespace LightProbeMath
{
/// A root of t^3 + A t^2 + B t + C by Cardano's method, in double precision.
double CubicRoot(double a, double b, double c);
/// A root of A t^2 + B t + C in single precision (B when there is none).
float QuadraticRoot(float a, float b, float c);
/// The weights of position in one cell; false when the cell names a probe
/// outside the arrays (weights then 0).
bool GetWeights(const LightProbes& probes, int cell, const Vector3f& position, Vector4f& outWeights,
                float& outT);
/// The cell walk from start; returns the last cell weighed.
int FindTetrahedron(const LightProbes& probes, int start, const Vector3f& position, Vector4f& outWeights,
                    float& outT, bool& outValid);
}  // namespace LightProbeMath
