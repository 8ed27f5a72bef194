// The tessellation kit over libGLU: triangles of contours read at a stride,
// new vertices where contours cross, and failures that give nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "Kits/Tess/Tessellator.h"

namespace
{
struct StridedPoint
{
    float x, y;
    float padding[6];  // 32 bytes, as sprite outlines store their points
};

float TriangleArea(const TessKit::Tessellator& tess)
{
    float area = 0.0f;
    const float* v = tess.GetVertices();
    const int* e = tess.GetElements();
    for (int t = 0; t < tess.GetElementCount(); ++t)
    {
        const float* a = v + e[t * 3] * 2;
        const float* b = v + e[t * 3 + 1] * 2;
        const float* c = v + e[t * 3 + 2] * 2;
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) * 0.5f;
    }
    return area;
}
}  // namespace

TEST(Tessellator, ContoursAtAStrideBecomeTriangles)
{
    const StridedPoint square[4] = {{0, 0, {}}, {4, 0, {}}, {4, 4, {}}, {0, 4, {}}};
    const StridedPoint hole[4] = {{1, 1, {}}, {1, 3, {}}, {3, 3, {}}, {3, 1, {}}};
    TessKit::Tessellator tess;
    tess.AddContour(2, square, sizeof(StridedPoint), 4);
    tess.AddContour(2, hole, sizeof(StridedPoint), 4);
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr),
              TessKit::TessResult::Ok);
    EXPECT_EQ(tess.GetVertexCount(), 8);
    EXPECT_FLOAT_EQ(TriangleArea(tess), 12.0f);
    for (int i = 0; i < tess.GetElementCount() * 3; ++i)
        ASSERT_LT(tess.GetElements()[i], tess.GetVertexCount());
    // The contours were consumed.
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr),
              TessKit::TessResult::Ok);
    EXPECT_EQ(tess.GetElementCount(), 0);
}

TEST(Tessellator, CrossingContoursGetNewVertices)
{
    // A bow tie: the crossing at (1, 1) is a vertex of its own.
    const float bowTie[8] = {0, 0, 2, 2, 2, 0, 0, 2};
    TessKit::Tessellator tess;
    tess.AddContour(2, bowTie, 8, 4);
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr),
              TessKit::TessResult::Ok);
    EXPECT_EQ(tess.GetVertexCount(), 5);
    EXPECT_FLOAT_EQ(TriangleArea(tess), 2.0f);
}

TEST(Tessellator, BadRequestsGiveNothing)
{
    const float square[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    TessKit::Tessellator tess;
    tess.AddContour(2, square, 8, 4);
    EXPECT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 4, 2, nullptr),
              TessKit::TessResult::BadInput);
    EXPECT_EQ(tess.GetElementCount(), 0);
    EXPECT_EQ(tess.GetVertexCount(), 0);
    // Contours of bad shapes are not added.
    tess.AddContour(2, square, 4, 4);   // stride below two floats
    tess.AddContour(5, square, 32, 1);  // five coordinates
    tess.AddContour(2, nullptr, 8, 4);
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr),
              TessKit::TessResult::Ok);
    EXPECT_EQ(tess.GetElementCount(), 0);
}
