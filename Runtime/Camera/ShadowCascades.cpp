/*
 * Turns a light, a camera range and the scene's bounds into shadow matrices and split data. For a
 * directional light PrepareShadowCascadeInfo must run first: it sets the cascade count and the
 * split fractions, from which FitDirectionalShadowCascades cuts the camera frustum into slices and
 * fits an orthographic light box round each. The fit writes a world-to-shadow matrix and a sphere
 * per cascade, and SetCascadedShadowShaderParams hands these to the shader built-ins. Spot and
 * point lights have no splits and get their matrices from a function of their own. Matrices are
 * column-major, with the translation in elements 12 to 14.
 */
#include "Runtime/Camera/ShadowCascades.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Vector4.h"

int NormalizeShadowCascadeCount(int count)
{
    return count == 2 || count == 4 ? count : 1;
}

// Slice depths go 1, 2, 4, 8, so the fractions are running sums over 15. With near 0, distance 150
// and four cascades the boundaries fall at 0, 10, 30, 70 and 150. Entries past the count are not
// written.
void CalculateCascadeSplits(float nearDistance, float shadowDistance, int count, float outDistances[5],
                            float outFractions[5])
{
    count = NormalizeShadowCascadeCount(count);
    outDistances[0] = nearDistance;
    outDistances[count] = shadowDistance;
    outFractions[0] = 0.0f;
    outFractions[count] = 1.0f;
    if (count == 4)
    {
        outFractions[1] = 1.0f / 15.0f;
        outFractions[2] = 3.0f / 15.0f;
        outFractions[3] = 7.0f / 15.0f;
    }
    else if (count == 2)
    {
        outFractions[1] = 1.0f / 3.0f;
    }
    for (int i = 1; i < count; ++i)
        outDistances[i] = nearDistance + (shadowDistance - nearDistance) * outFractions[i];
}

int GetShadowCascadeCount(int lightType, bool orthographic, int rendererKind, int qualityCascades)
{
    if (lightType != kLightDirectional || orthographic)
        return 1;
    if (rendererKind == kGfxRendererOpenGLES20 || rendererKind == kGfxRendererOpenGLES3x)
        return 1;
    return NormalizeShadowCascadeCount(qualityCascades);
}

void PrepareShadowCascadeInfo(const ShadowCascadeSetup& setup, ShadowCascadeInfo& info,
                              Matrix4x4f outMatrices[kMaxShadowCascades])
{
    info.resolutionShift = 3 - setup.shadowResolution;
    info.cascadeCount =
        GetShadowCascadeCount(setup.lightType, setup.orthographic, setup.rendererKind, setup.qualityCascades);
    if (setup.lightType == kLightDirectional && !setup.orthographic)
    {
        CalculateCascadeSplits(setup.nearClip, setup.shadowRange, info.cascadeCount, info.splitDistances,
                               info.splitFractions);
        // With one cascade and a range of 100 the spare distances become 110, 121 and 133.1, so
        // the boundaries stay in ascending order.
        for (int i = info.cascadeCount; i < 4; ++i)
        {
            info.splitDistances[i + 1] = info.splitDistances[i] * 1.1f;
            info.splitFractions[i + 1] = info.splitFractions[i] * 1.1f;
        }
    }
    else
    {
        info.splitDistances[0] = setup.nearClip;
        info.splitDistances[1] = setup.shadowRange;
        info.splitFractions[0] = 0.0f;
        info.splitFractions[1] = 1.0f;
    }
    for (auto& sphere : info.splitSpheres)
    {
        sphere[0] = sphere[1] = sphere[2] = 0.0f;
        // No squared distance is below minus infinity, so a sphere that the fit has not replaced
        // contains no point.
        sphere[3] = -std::numeric_limits<float>::infinity();
    }
    for (int i = info.cascadeCount; i < kMaxShadowCascades; ++i)
        outMatrices[i].SetZero();
}

void GetShadowAtlasLayout(int cascadeCount, int& outColumns, int& outRows)
{
    switch (cascadeCount)
    {
    case 2: outColumns = 2; outRows = 1; break;
    case 4: outColumns = 2; outRows = 2; break;
    default: outColumns = 1; outRows = 1; break;
    }
}

// Cells fill row by row. Cascade 3 of 4 sits in column 1, row 1, so 0..1 is halved and moved by
// 0.5 on both axes. The index must be below the count, or the cell lies outside the map.
Matrix4x4f GetShadowAtlasMatrix(int cascadeIndex, int cascadeCount)
{
    int columns = 1;
    int rows = 1;
    GetShadowAtlasLayout(cascadeCount, columns, rows);
    const int row = cascadeIndex / columns;
    const int column = cascadeIndex % columns;
    Matrix4x4f m;
    m.SetIdentity();
    m[0] = 1.0f / float(columns);
    m[5] = 1.0f / float(rows);
    m[12] = float(column) / float(columns);
    m[13] = float(row) / float(rows);
    return m;
}

// Maps v to v * 0.5 + 0.5, so -1 gives 0 and 1 gives 1. The offset is multiplied by w, so this
// also holds for a perspective projection once the divide is done.
Matrix4x4f GetShadowScaleBiasMatrix()
{
    Matrix4x4f m;
    m.SetIdentity();
    m[0] = m[5] = m[10] = 0.5f;
    m[12] = m[13] = m[14] = 0.5f;
    return m;
}

namespace
{
// Stable fit widens the range so that the cascade spheres, pushed forward by
// the offset fraction, still hold the whole slice.
float StableFitRangeScale(const DirectionalCascadeFitInput& input)
{
    const ShadowCullData& data = *input.cullData;
    Matrix4x4f clipToView;
    InvertMatrix4x4Full(input.cameraProjection, clipToView);
    // Row sums: the clip point (1, 1, 1, 1), a far corner of the camera's frustum, taken back to
    // view space.
    const float x = clipToView[0] + clipToView[4] + clipToView[8] + clipToView[12];
    const float y = clipToView[1] + clipToView[5] + clipToView[9] + clipToView[13];
    const float z = clipToView[2] + clipToView[6] + clipToView[10] + clipToView[14];
    const float w = clipToView[3] + clipToView[7] + clipToView[11] + clipToView[15];
    const Vector3f corner = std::fabs(w) > 1e-7f ? Vector3f(x / w, y / w, z / w) : Vector3f(0, 0, 0);
    const float c = Magnitude(corner) / data.projectionFar;
    const float k = input.sphereOffsetFraction;
    // The root t of (t - k)^2 + (c^2 - 1) * t^2 = (1 - k)^2, in units of the shadow range: a slice
    // ending at depth t has its far corners on a sphere centred at depth k with radius 1 - k,
    // which itself ends at the range. With c 1.25, k 0 gives 0.8 and k 0.5 gives 0.64.
    return (k + std::sqrt(k * k + c * c * ((1.0f - k) * (1.0f - k) - k * k))) / (c * c);
}

Matrix4x4f MakeColumns(const Vector3f& x, const Vector3f& y, const Vector3f& z, const Vector3f& p)
{
    Matrix4x4f m;
    m.SetIdentity();
    m[0] = x.x; m[1] = x.y; m[2] = x.z;
    m[4] = y.x; m[5] = y.y; m[6] = y.z;
    m[8] = z.x; m[9] = z.y; m[10] = z.z;
    m[12] = p.x; m[13] = p.y; m[14] = p.z;
    return m;
}
}  // namespace

// For each cascade, picks the points or the sphere to cover, measures them along the light's right
// and up axes, and builds a box round that rectangle. The three light axes must be of unit length
// and at right angles, since dot products with them serve as coordinates. The depth range is
// shared by the cascades.
void FitDirectionalShadowCascades(const DirectionalCascadeFitInput& input, ShadowCascadeInfo& info,
                                  ShadowCascade outCascades[kMaxShadowCascades],
                                  Matrix4x4f outMatrices[kMaxShadowCascades])
{
    const ShadowCullData& data = *input.cullData;
    const int count = NormalizeShadowCascadeCount(info.cascadeCount);
    int columns = 1;
    int rows = 1;
    GetShadowAtlasLayout(count, columns, rows);
    const int cellWidth = input.mapWidth / columns;
    const int cellHeight = input.mapHeight / rows;

    const Vector3f& right = input.lightRight;
    const Vector3f& up = input.lightUp;
    const Vector3f& forward = input.lightForward;
    // With no caster collected the receivers' box stands in, since an empty box has no usable
    // centre or diagonal.
    const MinMaxAABB casterBounds = input.casterBounds.IsEmpty() ? input.receiverBounds : input.casterBounds;
    const Vector3f casterCenter = (casterBounds.m_Min + casterBounds.m_Max) * 0.5f;
    const float casterHalfDiagonal = Magnitude(casterBounds.m_Max - casterBounds.m_Min) * 0.5f;
    // The half diagonal is the radius of the sphere round the caster box, so 1.2 times it puts the
    // light-space origin behind the casters.
    const Vector3f p0 = casterCenter - forward * (1.2f * casterHalfDiagonal);

    Vector3f boxCorners[8];
    CombineMinMaxAABB(casterBounds, input.receiverBounds).GetVertices(boxCorners);
    float minZ = std::numeric_limits<float>::infinity();
    float maxZ = -std::numeric_limits<float>::infinity();
    for (const Vector3f& corner : boxCorners)
    {
        const float z = Dot(corner - p0, forward);
        minZ = std::fmin(minZ, z);
        maxZ = std::fmax(maxZ, z);
    }
    const float midZ = (minZ + maxZ) * 0.5f;
    const float halfDepth = (maxZ - minZ) * 0.5f;

    const bool stable = input.shadowProjection == 1;
    const bool closeFit = input.shadowProjection == 0;
    const float t = stable ? StableFitRangeScale(input) : 1.0f;
    // The share of the camera frustum's depth that shadows cover: near 1, far 101, range 51 and t
    // 1 give 0.5. A range that ends at the near plane gives 0.
    const float s = (data.shadowRange * t - data.projectionNear) / (data.projectionFar - data.projectionNear);

    Vector3f frustum[8];
    // View-space corners do not change when the camera moves or turns, so the sphere's radius, and
    // with it the texel size, stays constant.
    if (stable)
    {
        Matrix4x4f clipToView;
        InvertMatrix4x4Full(input.cameraProjection, clipToView);
        GetFrustumPoints(clipToView, frustum);
    }
    else
    {
        GetFrustumPoints(data.clipToWorld, frustum);
    }

    const Matrix4x4f scaleBias = GetShadowScaleBiasMatrix();
    std::vector<Vector3f> points;
    for (int i = 0; i < count; ++i)
    {
        ShadowCascade& cascade = outCascades[i];
        cascade = ShadowCascade();
        cascade.worldToShadow.SetIdentity();
        // Each way out of the loop body has to call this, once worldToShadow and the sphere are
        // final, or outMatrices and info miss the cascade.
        auto finish = [&] {
            outMatrices[i] = cascade.worldToShadow;
            info.splitSpheres[i][0] = cascade.sphereCenter.x;
            info.splitSpheres[i][1] = cascade.sphereCenter.y;
            info.splitSpheres[i][2] = cascade.sphereCenter.z;
            info.splitSpheres[i][3] = cascade.sphereRadius * cascade.sphereRadius;
        };
        if (s <= 1e-5f)
        {
            finish();
            continue;
        }
        // The stored fractions cover the shadow range, but slices are cut from the whole frustum,
        // hence the factor s. With s 0.5 and four cascades the second slice runs from 1/30 to
        // 1/10, which near 1 and far 101 turn into depths 4.33 to 11.
        const float a = info.splitFractions[i] * s;
        const float b = info.splitFractions[i + 1] * s;
        cascade.splitNear = data.projectionNear + a * (data.projectionFar - data.projectionNear);
        cascade.splitFar = data.projectionNear + b * (data.projectionFar - data.projectionNear);
        Vector3f slice[8];
        GetFrustumSlice(frustum, a, b, slice);

        points.clear();
        Vector3f sphereWorld;
        float radius = 0.0f;
        if (closeFit)
        {
            GetFrustumBoundsHullPoints(slice, forward, input.receiverBounds, points);
            // Without points the minima and maxima below would stay infinite, so the cascade gets
            // a placeholder projection and stays disabled.
            if (points.empty())
            {
                cascade.lightToWorld.SetIdentity();
                cascade.projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10.0f);
                finish();
                continue;
            }
        }
        else if (stable)
        {
            Vector3f center;
            CalculateFrustumBoundingSphere(slice, center, radius);
            // The sphere bulges past the slice's far plane, so the depth is measured on the
            // sphere: centre z -10 and radius 8 give 18, held to the shadow range. View space
            // looks down negative z, hence fabs.
            cascade.splitFar = std::fmin(data.shadowRange, std::fabs(center.z) + radius);
            sphereWorld = input.cameraToWorld.MultiplyPoint3(center);
            cascade.sphereCenter = sphereWorld;
            cascade.sphereRadius = radius;
        }
        else
        {
            points.assign(slice, slice + 8);
        }

        cascade.lightToWorld = MakeColumns(right, up, forward, p0);
        float minX, maxX, minY, maxY;
        if (stable)
        {
            const float cx = Dot(sphereWorld - p0, right);
            const float cy = Dot(sphereWorld - p0, up);
            minX = cx - radius;
            maxX = cx + radius;
            minY = cy - radius;
            maxY = cy + radius;
        }
        else
        {
            minX = minY = std::numeric_limits<float>::infinity();
            maxX = maxY = -std::numeric_limits<float>::infinity();
            for (const Vector3f& p : points)
            {
                const float x = Dot(p - p0, right);
                const float y = Dot(p - p0, up);
                minX = std::fmin(minX, x);
                maxX = std::fmax(maxX, x);
                minY = std::fmin(minY, y);
                maxY = std::fmax(maxY, y);
            }
        }
        const float width = stable ? 2.0f * radius : maxX - minX;
        const float height = stable ? 2.0f * radius : maxY - minY;
        Vector3f center = cascade.lightToWorld.MultiplyPoint3(
            Vector3f((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, midZ));

        // Whole-texel steps keep the map's texels fixed in the world while
        // the camera moves, which is what makes stable fit stable.
        const double texelX = double(width) / double(cellWidth);
        const double texelY = double(height) / double(cellHeight);
        // Width 20 over 1024 texels is a step of 0.01953125; a centre at 5.01 leaves a remainder
        // of 0.01 and moves to 5.0. Double is used because far from the origin a float's rounding
        // can approach the size of a texel.
        const double remX = std::fmod(double(Dot(center, right)), texelX);
        const double remY = std::fmod(double(Dot(center, up)), texelY);
        center = center - right * float(remX) - up * float(remY);

        // With a half depth of 50 the eye sits 55 before the middle, so near 5 and far 110 enclose
        // a scene that lies 5 to 105 away.
        const Vector3f eye = center - forward * (1.1f * halfDepth);
        cascade.lightToWorld[12] = eye.x;
        cascade.lightToWorld[13] = eye.y;
        cascade.lightToWorld[14] = eye.z;
        cascade.lightNear = 0.1f * halfDepth;
        cascade.lightFar = 2.2f * halfDepth;
        cascade.projection.SetOrtho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, cascade.lightNear,
                                    cascade.lightFar);
        // Like a camera, the light looks down its negative z.
        Matrix4x4f flipped = cascade.lightToWorld;
        flipped[8] = -flipped[8];
        flipped[9] = -flipped[9];
        flipped[10] = -flipped[10];
        InvertMatrix4x4Full(flipped, cascade.worldToLight);
        cascade.viewProjection = cascade.projection * cascade.worldToLight;
        cascade.worldToShadow = scaleBias * cascade.viewProjection;
        // Set at the very end, so the per-cascade culling passes over cascades that left the loop
        // early.
        cascade.enabled = 1;
        finish();
    }
}

// Points ahead of the light have positive z in its space; the flip makes them negative, as the
// projection expects. A range of 10 puts the near plane at 0.4.
void CalculateSpotShadowMatrices(const Matrix4x4f& worldToLightNoScale, float cotanHalfSpotAngle, float range,
                                 Matrix4x4f& outView, Matrix4x4f& outProjection, Matrix4x4f& outWorldToShadow)
{
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    outView = flip * worldToLightNoScale;
    outProjection.SetPerspectiveCotan(cotanHalfSpotAngle, 0.04f * range, range);
    outWorldToShadow = GetShadowScaleBiasMatrix() * outProjection * outView;
}

// Six square views of 90 degrees fill the sphere round the light. Row 2 of each rotation is the
// face's direction negated, so for face 0 a point 3 along +X gets view z -3. A face out of range
// is taken as 0.
void CalculatePointShadowFaceMatrices(const Vector3f& lightPosition, float range, int face, Matrix4x4f& outView,
                                      Matrix4x4f& outProjection)
{
    static const float kRows[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    face = face < 0 || face > 5 ? 0 : face;
    Matrix4x4f rotation;
    rotation.SetIdentity();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation.Get(row, column) = kRows[face][row][column];
    Matrix4x4f translation;
    translation.SetTranslate(-lightPosition);
    outView = rotation * translation;
    // The near plane is at most 0.01 and shrinks for ranges under 1, to 0.005 for 0.5. The far
    // plane goes 1 percent beyond the range.
    outProjection.SetPerspective(90.0f, 1.0f, std::fmin(0.01f, 0.01f * range), 1.01f * range);
}

// A built-in whose name is not found is passed over. The arrays are read to their full length
// whatever the cascade count is.
void SetCascadedShadowShaderParams(BuiltinShaderParamValues& params, const Matrix4x4f matrices[kMaxShadowCascades],
                                   const float distances[5], const float spheres[4][4])
{
    static const char* const kMatrixNames[3] = {"_World2Shadow1", "_World2Shadow2", "_World2Shadow3"};
    int index = 0;
    for (int i = 0; i < 3; ++i)
        if (FindBuiltinMatrix(kMatrixNames[i], index))
            params.SetMatrixParam(index, matrices[i + 1]);
    // Near and far are the same five boundaries read one entry apart, so component i holds the
    // start and the end of cascade i.
    if (FindBuiltinVector("_LightSplitsNear", index))
        params.SetVectorParam(index, Vector4f(distances[0], distances[1], distances[2], distances[3]));
    if (FindBuiltinVector("_LightSplitsFar", index))
        params.SetVectorParam(index, Vector4f(distances[1], distances[2], distances[3], distances[4]));
    static const char* const kSphereNames[4] = {"vorna_ShadowSplitSpheres0", "vorna_ShadowSplitSpheres1",
                                                "vorna_ShadowSplitSpheres2", "vorna_ShadowSplitSpheres3"};
    for (int i = 0; i < 4; ++i)
        if (FindBuiltinVector(kSphereNames[i], index))
            params.SetVectorParam(index, Vector4f(spheres[i][0], spheres[i][1], spheres[i][2], spheres[i][3]));
    if (FindBuiltinVector("vorna_ShadowSplitSqRadii", index))
        params.SetVectorParam(index, Vector4f(spheres[0][3], spheres[1][3], spheres[2][3], spheres[3][3]));
}

void SetCascadedShadowShaderParams(const Matrix4x4f matrices[kMaxShadowCascades], const float distances[5],
                                   const float spheres[4][4])
{
    if (GfxDevice* device = GetGfxDevice())
        SetCascadedShadowShaderParams(device->GetBuiltinParamValues(), matrices, distances, spheres);
}
