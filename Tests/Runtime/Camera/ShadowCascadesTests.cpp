/*
 * Checks how a light's shadow maps are divided and aimed: cascade counts and split distances,
 * atlas cells, the directional fit, the spot and point face matrices, and the shader parameters
 * that carry the results. The directional tests follow the order the fit needs: a cascade count
 * and its splits go into the info first, then the fit reads them and writes the cascades, the
 * matrices and the split spheres. Expected matrices are mostly built with GLM, so an error in the
 * engine's own maths cannot cancel itself out. The helpers supply a known camera and a light
 * shining straight down.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
// Both types hold sixteen floats in column-major order, so the values copy across without a
// transpose.
glm::mat4 ToGlm(const Matrix4x4f& m) { return glm::make_mat4(m.GetPtr()); }

// Compares element by element in storage order, so a transposed matrix fails unless it happens to
// be symmetric.
void ExpectMatrixNear(const Matrix4x4f& a, const glm::mat4& b, float tolerance = 1e-4f)
{
    const float* g = glm::value_ptr(b);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], g[i], tolerance) << "element " << i;
}

bool IsIdentity(const Matrix4x4f& m)
{
    // The diagonal sits at elements 0, 5, 10 and 15, the multiples of five. The comparison is
    // exact, which suits matrices that were set to identity and not computed.
    for (int i = 0; i < 16; ++i)
        if (m[i] != ((i % 5) == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

// A perspective camera at eye looking along -z of the given yaw, 60 degrees,
// square, with its clip-to-world matrix built by GLM (an independent oracle
// for the matrices the fit starts from).
struct TestCamera
{
    ShadowCullData data;
    Matrix4x4f projection;
    Matrix4x4f cameraToWorld;
};

// World y is the up vector for lookAt, so the line from eye to target must not be vertical or the
// view matrix degenerates. The range is stored only as a number: clipToWorld still spans the full
// near to far projection.
TestCamera MakeCamera(const glm::vec3& eye, const glm::vec3& target, float nearPlane, float farPlane, float range)
{
    TestCamera camera;
    const glm::mat4 view = glm::lookAt(eye, target, glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, nearPlane, farPlane);
    const glm::mat4 clipToWorld = glm::inverse(projection * view);
    const glm::mat4 cameraToWorld = glm::inverse(view);
    for (int i = 0; i < 16; ++i)
    {
        camera.data.clipToWorld[i] = glm::value_ptr(clipToWorld)[i];
        camera.projection[i] = glm::value_ptr(projection)[i];
        camera.cameraToWorld[i] = glm::value_ptr(cameraToWorld)[i];
    }
    camera.data.cameraPosition = Vector3f(eye.x, eye.y, eye.z);
    camera.data.projectionNear = nearPlane;
    camera.data.projectionFar = farPlane;
    camera.data.shadowRange = range;
    return camera;
}

// A light looking straight down (its z axis is world -y).
DirectionalCascadeFitInput DownwardLight(const TestCamera& camera, const MinMaxAABB& receivers, int projection, int width,
                                         int height)
{
    DirectionalCascadeFitInput input;
    // Only a pointer is kept, so the camera has to outlive the returned input.
    input.cullData = &camera.data;
    // The three axes are orthonormal with right x up = forward: (1, 0, 0) x (0, 0, 1) = (0, -1,
    // 0). Changing one means changing another to keep the basis valid.
    input.lightRight = Vector3f(1, 0, 0);
    input.lightUp = Vector3f(0, 0, 1);
    input.lightForward = Vector3f(0, -1, 0);
    input.receiverBounds = receivers;
    // Casters get the same box as the receivers, so nothing outside the receivers takes part in
    // the fit.
    input.casterBounds = receivers;
    input.shadowProjection = projection;
    input.mapWidth = width;
    input.mapHeight = height;
    input.cameraProjection = camera.projection;
    input.cameraToWorld = camera.cameraToWorld;
    input.sphereOffsetFraction = 0.2f;
    return input;
}
}  // namespace

TEST(ShadowCascadesTest, SplitsDoubleFromCascadeToCascadeAndContinueByATenthPastTheCount)
{
    struct Case
    {
        // Each slice is twice as deep as the one before. Four cascades have weights 1, 2, 4 and 8
        // out of 15, so with near 1 and range 31 the first split is 1 + 30 / 15 = 3 and the next 1
        // + 30 * 3 / 15 = 7. Entries past the count grow by a factor of 1.1 from the previous
        // entry: 31, 34.1, 37.51.
        int cascades;
        float fractions[5];
        float distances[5];  // near 1, range 31
    };
    const Case cases[] = {
        {4, {0.0f, 0.06666667f, 0.2f, 0.46666667f, 1.0f}, {1.0f, 3.0f, 7.0f, 15.0f, 31.0f}},
        {2, {0.0f, 0.33333334f, 1.0f, 1.1f, 1.21f}, {1.0f, 11.0f, 31.0f, 34.1f, 37.51f}},
        {1, {0.0f, 1.0f, 1.1f, 1.21f, 1.331f}, {1.0f, 31.0f, 34.1f, 37.51f, 41.261f}},
        // Counts the atlas cannot lay out are one cascade.
        {3, {0.0f, 1.0f, 1.1f, 1.21f, 1.331f}, {1.0f, 31.0f, 34.1f, 37.51f, 41.261f}},
    };
    for (const Case& c : cases)
    {
        ShadowCascadeSetup setup;
        setup.lightType = kLightDirectional;
        setup.rendererKind = kGfxRendererNull;
        setup.qualityCascades = c.cascades;
        setup.nearClip = 1.0f;
        setup.shadowRange = 31.0f;
        setup.shadowResolution = 1;
        ShadowCascadeInfo info;
        Matrix4x4f matrices[4];
        // Starting from identity lets the check below tell a matrix that was left alone from one
        // that was zeroed.
        for (Matrix4x4f& m : matrices)
            m.SetIdentity();
        PrepareShadowCascadeInfo(setup, info, matrices);
        EXPECT_EQ(info.resolutionShift, 2);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_FLOAT_EQ(info.splitFractions[i], c.fractions[i]) << c.cascades << " cascades, entry " << i;
            EXPECT_NEAR(info.splitDistances[i], c.distances[i], 1e-4f) << c.cascades << " cascades, entry " << i;
        }
        for (int i = 0; i < 4; ++i)
        {
            // The fourth component is the sphere's radius. Minus infinity is its value before any
            // fit has run; a fit replaces it with a real radius or with 1e18.
            EXPECT_EQ(info.splitSpheres[i][3], -std::numeric_limits<float>::infinity());
            EXPECT_EQ(IsIdentity(matrices[i]), i < info.cascadeCount) << "matrices past the count are zeroed";
        }
    }
}

TEST(ShadowCascadesTest, OnlyAPerspectiveDirectionalLightOffTheGLESDevicesGetsSeveralCascades)
{
    struct Case
    {
        int lightType;
        bool orthographic;
        int rendererKind;
        int quality;
        int expected;
    };
    // Each row that expects 1 breaks one condition: the device, the projection, the light type or
    // the requested count. The two Null device rows with counts 4 and 2 meet them all and keep
    // their count.
    const Case cases[] = {
        {kLightDirectional, false, kGfxRendererOpenGLES20, 4, 1}, {kLightDirectional, false, kGfxRendererOpenGLES20, 2, 1},
        {kLightDirectional, false, kGfxRendererOpenGLES3x, 4, 1}, {kLightDirectional, true, kGfxRendererNull, 4, 1},
        {kLightDirectional, false, kGfxRendererNull, 4, 4},       {kLightDirectional, false, kGfxRendererNull, 2, 2},
        {kLightDirectional, false, kGfxRendererNull, 3, 1},       {kLightSpot, false, kGfxRendererNull, 4, 1},
        {kLightPoint, false, kGfxRendererNull, 4, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetShadowCascadeCount(c.lightType, c.orthographic, c.rendererKind, c.quality), c.expected)
            << "type " << c.lightType << " ortho " << c.orthographic << " kind " << c.rendererKind << " quality "
            << c.quality;

    // An orthographic camera takes the one-cascade splits: near and range.
    ShadowCascadeSetup setup;
    setup.lightType = kLightDirectional;
    setup.orthographic = true;
    setup.rendererKind = kGfxRendererNull;
    setup.qualityCascades = 4;
    // With a single cascade the splits are the two ends themselves, with no arithmetic between, so
    // exact comparison works below.
    setup.nearClip = 0.5f;
    setup.shadowRange = 20.0f;
    ShadowCascadeInfo info;
    Matrix4x4f matrices[4];
    PrepareShadowCascadeInfo(setup, info, matrices);
    EXPECT_EQ(info.cascadeCount, 1);
    EXPECT_EQ(info.splitDistances[0], 0.5f);
    EXPECT_EQ(info.splitDistances[1], 20.0f);
    EXPECT_EQ(info.splitFractions[1], 1.0f);
}

TEST(ShadowCascadesTest, AtlasMatricesPlaceEachCascadeInItsCell)
{
    struct Case
    {
        int count;
        int index;
        float minX, minY, maxX, maxY;
    };
    // Two cascades split the map into left and right halves at full height. Four form a 2x2 grid
    // where the low bit of the index picks the column and the high bit the row, so index 2 is
    // column 0, row 1 and starts at (0, 0.5).
    const Case cases[] = {
        {1, 0, 0.0f, 0.0f, 1.0f, 1.0f},   {2, 0, 0.0f, 0.0f, 0.5f, 1.0f}, {2, 1, 0.5f, 0.0f, 1.0f, 1.0f},
        {4, 0, 0.0f, 0.0f, 0.5f, 0.5f},   {4, 1, 0.5f, 0.0f, 1.0f, 0.5f}, {4, 2, 0.0f, 0.5f, 0.5f, 1.0f},
        {4, 3, 0.5f, 0.5f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        const Matrix4x4f atlas = GetShadowAtlasMatrix(c.index, c.count);
        // Mapping the two opposite corners of the unit square is enough to fix both the scale and
        // the offset of the cell.
        const Vector3f low = atlas.MultiplyPoint3(Vector3f(0, 0, 0.25f));
        const Vector3f high = atlas.MultiplyPoint3(Vector3f(1, 1, 0.75f));
        EXPECT_FLOAT_EQ(low.x, c.minX) << c.count << "/" << c.index;
        EXPECT_FLOAT_EQ(low.y, c.minY) << c.count << "/" << c.index;
        EXPECT_FLOAT_EQ(high.x, c.maxX) << c.count << "/" << c.index;
        EXPECT_FLOAT_EQ(high.y, c.maxY) << c.count << "/" << c.index;
        EXPECT_FLOAT_EQ(low.z, 0.25f) << "depth is not part of the atlas";
    }
}

TEST(ShadowCascadesTest, AFittedCascadeHoldsTheVisibleReceiversInsideItsMap)
{
    // Receivers: a slab under a camera looking down at it from the side; the
    // part inside the view and the shadow range must land inside 0..1.
    const TestCamera camera = MakeCamera({0, 10, 20}, {0, 0, 0}, 0.3f, 100.0f, 40.0f);
    // The whole slab is in view: its corners lie about 17.7 to 27.1 in front of the camera, well
    // short of the range of 40. That is why all eight corners can be demanded inside the map and
    // not just some clipped part.
    const MinMaxAABB receivers(Vector3f(-5, -0.5f, -5), Vector3f(5, 0.5f, 5));
    // Projection 0 is the close fit and 1 the stable fit. Both must hold the same receivers.
    for (int projection : {0, 1})
    {
        ShadowCascadeInfo info;
        info.cascadeCount = 1;
        // The fit reads these splits from the info, so they have to be computed before it is
        // called.
        CalculateCascadeSplits(0.3f, 40.0f, 1, info.splitDistances, info.splitFractions);
        ShadowCascade cascades[4];
        Matrix4x4f matrices[4];
        FitDirectionalShadowCascades(DownwardLight(camera, receivers, projection, 256, 256), info, cascades, matrices);
        ASSERT_TRUE(cascades[0].enabled) << "projection " << projection;
        Vector3f corners[8];
        receivers.GetVertices(corners);
        for (const Vector3f& corner : corners)
        {
            const glm::vec4 p = ToGlm(matrices[0]) * glm::vec4(corner.x, corner.y, corner.z, 1.0f);
            EXPECT_GE(p.x / p.w, -1e-4f) << projection;
            EXPECT_LE(p.x / p.w, 1.0f + 1e-4f) << projection;
            EXPECT_GE(p.y / p.w, -1e-4f) << projection;
            EXPECT_LE(p.y / p.w, 1.0f + 1e-4f) << projection;
            // Depth gets no tolerance, unlike x and y: even a slight overshoot past either end
            // fails.
            EXPECT_GE(p.z / p.w, 0.0f) << projection;
            EXPECT_LE(p.z / p.w, 1.0f) << projection;
        }
        if (projection == 1)
        {
            EXPECT_GT(info.splitSpheres[0][3], 0.0f) << "stable fit publishes its sphere";
        }
    }
}

TEST(ShadowCascadesTest, ACloseFitCascadeThatMissesTheReceiversIsDisabledWithAnIdentityMatrix)
{
    // Two cascades on a device that allows them: the receivers lie only in
    // the far slice, so the near cascade finds nothing to fit.
    const TestCamera camera = MakeCamera({0, 1, 0}, {0, 1, -10}, 0.3f, 100.0f, 60.0f);
    // The split falls at 0.3 + 59.7 / 3 = 20.2, while the receivers lie 45 to 50 in front of the
    // eye, so they touch the second slice alone.
    const MinMaxAABB receivers(Vector3f(-2, 0, -50), Vector3f(2, 2, -45));
    ShadowCascadeInfo info;
    info.cascadeCount = 2;
    CalculateCascadeSplits(0.3f, 60.0f, 2, info.splitDistances, info.splitFractions);
    ShadowCascade cascades[4];
    Matrix4x4f matrices[4];
    // Two cascades sit side by side, so a 512x256 map gives each one a square cell of 256.
    FitDirectionalShadowCascades(DownwardLight(camera, receivers, 0, 512, 256), info, cascades, matrices);
    EXPECT_FALSE(cascades[0].enabled);
    EXPECT_TRUE(IsIdentity(matrices[0]));
    // A huge radius marks a cascade with nothing in it, distinct from the minus infinity set
    // before fitting.
    EXPECT_EQ(info.splitSpheres[0][3], 1e18f);
    EXPECT_TRUE(cascades[1].enabled);
    EXPECT_FALSE(IsIdentity(matrices[1]));
}

TEST(ShadowCascadesTest, StableFitMovesTheSnappedCentreByWholeTexelsOnly)
{
    // The receivers reach far beyond the view on both sides, so the small camera moves below never
    // bring their edge into play.
    const MinMaxAABB receivers(Vector3f(-50, -1, -50), Vector3f(50, 1, 50));
    // Moves eye and target together along x, which is the light's right axis. The view direction
    // stays the same, so whatever changes between two fits comes from the shift alone.
    auto fit = [&](float x) {
        const TestCamera camera = MakeCamera({x, 5, 0}, {x, 0, -10}, 0.3f, 100.0f, 30.0f);
        ShadowCascadeInfo info;
        info.cascadeCount = 1;
        CalculateCascadeSplits(0.3f, 30.0f, 1, info.splitDistances, info.splitFractions);
        ShadowCascade cascades[4];
        Matrix4x4f matrices[4];
        FitDirectionalShadowCascades(DownwardLight(camera, receivers, 1, 256, 256), info, cascades, matrices);
        EXPECT_TRUE(cascades[0].enabled);
        return cascades[0];
    };
    const ShadowCascade base = fit(0.0f);
    // An orthographic projection scales x by 2 / width, so the width is recovered from the first
    // element. Divided by the 256 map pixels it gives the world size of one texel.
    const float width = 2.0f / base.projection[0];
    const float texel = width / 256.0f;
    // Each step is less than a texel, so without snapping the centre would move by a fraction and
    // the first check would fail.
    for (float step : {0.1f, 0.3f, 0.7f, 0.95f})
    {
        const ShadowCascade moved = fit(step * texel);
        EXPECT_FLOAT_EQ(2.0f / moved.projection[0], width) << "stable fit keeps the cascade's size";
        // The eye sits on the snapped centre's line along the light, so its
        // right coordinate is the centre's.
        const double shift = (double(moved.lightToWorld[12]) - double(base.lightToWorld[12])) / texel;
        EXPECT_NEAR(shift, std::round(shift), 1e-3) << step;
        // Checks the position itself, not just the difference: two fits could differ by whole
        // texels and still share the same offset from the grid.
        const double onGrid = double(moved.lightToWorld[12]) / texel;
        EXPECT_NEAR(onGrid, std::round(onGrid), 1e-2) << step;
    }
}

TEST(ShadowCascadesTest, SpotAndPointFaceMatricesMatchGLM)
{
    // Spot: scale-bias · perspective(cotangent, 0.04 range, range) · flip z · world-to-light.
    const glm::mat4 lightToWorld =
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(3, 4, -2)), glm::radians(30.0f), glm::vec3(1, 1, 0));
    const glm::mat4 worldToLight = glm::inverse(lightToWorld);
    Matrix4x4f worldToLightV;
    for (int i = 0; i < 16; ++i)
        worldToLightV[i] = glm::value_ptr(worldToLight)[i];
    const float spotAngle = 50.0f;
    // GLM puts the same cotangent of the half angle in its projection, so passing 1 / tan(25
    // degrees), about 2.14, has to reproduce a 50 degree perspective.
    const float cotan = 1.0f / std::tan(glm::radians(spotAngle * 0.5f));
    Matrix4x4f view, projection, worldToShadow;
    CalculateSpotShadowMatrices(worldToLightV, cotan, 12.0f, view, projection, worldToShadow);
    // Maps clip coordinates from -1..1 to 0..1. The rightmost factor applies first, so -1 is
    // halved to -0.5 and then moved to 0.
    glm::mat4 bias = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
    // The light shines along its own +z while a GL style camera looks along -z, hence the flipped
    // z row.
    const glm::mat4 glmView = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * worldToLight;
    // The near plane is 0.04 * 12 = 0.48.
    const glm::mat4 glmProjection = glm::perspective(glm::radians(spotAngle), 1.0f, 0.48f, 12.0f);
    ExpectMatrixNear(view, glmView);
    ExpectMatrixNear(projection, glmProjection);
    ExpectMatrixNear(worldToShadow, bias * glmProjection * glmView);
    // A point on the light's axis lands in the middle of the map.
    const glm::vec4 axis = lightToWorld * glm::vec4(0, 0, 6, 1);
    const glm::vec4 clip = ToGlm(worldToShadow) * axis;
    EXPECT_NEAR(clip.x / clip.w, 0.5f, 1e-5f);
    EXPECT_NEAR(clip.y / clip.w, 0.5f, 1e-5f);

    // Point faces: the rows of each face, then a point along the face's axis
    // must sit straight in front of the face's camera (view z negative, x = y = 0).
    const glm::vec3 rows[6][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    // In the same order as the rows above: +x, -x, +y, -y, +z, -z.
    const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const glm::vec3 position(1, 2, 3);
    // One range on each side of 1, where the near plane rule changes: 0.5 gives 0.005 and a far
    // plane of 0.505, 20 is held at 0.01 with a far plane of 20.2.
    for (float range : {0.5f, 20.0f})
    {
        for (int face = 0; face < 6; ++face)
        {
            CalculatePointShadowFaceMatrices(Vector3f(1, 2, 3), range, face, view, projection);
            glm::mat4 rotation(1.0f);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    rotation[c][r] = rows[face][r][c];
            ExpectMatrixNear(view, rotation * glm::translate(glm::mat4(1.0f), -position));
            ExpectMatrixNear(projection,
                             glm::perspective(glm::radians(90.0f), 1.0f, std::min(0.01f, 0.01f * range), 1.01f * range),
                             1e-3f);
            // A quarter of the range along the axis. The third row of each face is the negated
            // axis, so the view z comes out as -0.25 * range.
            const glm::vec4 inView = ToGlm(view) * glm::vec4(position + axes[face] * 0.25f * range, 1.0f);
            EXPECT_NEAR(inView.x, 0.0f, 1e-5f) << face;
            EXPECT_NEAR(inView.y, 0.0f, 1e-5f) << face;
            EXPECT_NEAR(inView.z, -0.25f * range, 1e-5f) << face;
        }
    }
}

TEST(ShadowCascadesTest, CascadeBuiltinsCarryTheMatricesSplitsAndSpheres)
{
    BuiltinShaderParamValues params;
    Matrix4x4f matrices[4];
    // A different x scale tags each matrix, so element 0 alone tells which one arrived: matrix i
    // carries i + 1.
    for (int i = 0; i < 4; ++i)
        matrices[i].SetScale(Vector3f(float(i + 1), 1, 1));
    const float distances[5] = {0.3f, 3.0f, 7.0f, 15.0f, 31.0f};
    const float spheres[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    SetCascadedShadowShaderParams(params, matrices, distances, spheres);
    int index = 0;
    // Looks a vector up by name and leaves its slot in the shared index. A missing name is
    // reported without stopping the test, and the value then comes from whatever slot was found
    // last.
    auto vector = [&](const char* name) {
        EXPECT_TRUE(FindBuiltinVector(name, index)) << name;
        return params.GetVectorParam(index);
    };
    // The five distances overlap into two vectors: the first four are the near ends, the last four
    // the far ends, so each far value is the next cascade's near value.
    EXPECT_EQ(vector("_LightSplitsNear"), Vector4f(0.3f, 3.0f, 7.0f, 15.0f));
    EXPECT_EQ(vector("_LightSplitsFar"), Vector4f(3.0f, 7.0f, 15.0f, 31.0f));
    EXPECT_EQ(vector("vorna_ShadowSplitSpheres0"), Vector4f(1, 2, 3, 4));
    EXPECT_EQ(vector("vorna_ShadowSplitSpheres3"), Vector4f(13, 14, 15, 16));
    // Gathers the fourth component of each sphere exactly as passed in: 4 arrives as 4, with no
    // squaring on the way.
    EXPECT_EQ(vector("vorna_ShadowSplitSqRadii"), Vector4f(4, 8, 12, 16));
    const char* names[3] = {"_World2Shadow1", "_World2Shadow2", "_World2Shadow3"};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(FindBuiltinMatrix(names[i], index));
        EXPECT_EQ(params.GetMatrixParam(index)[0], float(i + 2)) << names[i];
    }
    ASSERT_TRUE(FindBuiltinMatrix("_World2Shadow", index));
    // Matrix 0 went in with a first element of 1, so reading 0 proves that the call left this slot
    // alone.
    EXPECT_EQ(params.GetMatrixParam(index)[0], 0.0f) << "matrix 0 belongs to the render loop";
}
