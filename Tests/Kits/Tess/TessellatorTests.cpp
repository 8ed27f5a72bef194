// The tessellation kit over libGLU: triangles of contours read at a stride,
// new vertices where contours cross, and failures that give nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Kits/Tess/Tessellator.h"

namespace
{
struct StridedPoint
{
    float x, y;
    float padding[6];  // 32 bytes, as sprite outlines store their points
};

// Works only on elements of exactly three indexes and vertices of two floats. Absolute areas are
// added, so triangles of either direction count as positive and overlapping ones count twice.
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
    // The hole runs the other way round from the square. Under NonZero the windings cancel to 1 -
    // 1 = 0 inside it, which leaves it open: 16 - 4 = 12. Turned the same way as the square it
    // would have winding 2 and be filled.
    const StridedPoint hole[4] = {{1, 1, {}}, {1, 3, {}}, {3, 3, {}}, {3, 1, {}}};
    TessKit::Tessellator tess;
    tess.AddContour(2, square, sizeof(StridedPoint), 4);
    tess.AddContour(2, hole, sizeof(StridedPoint), 4);
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr),
              TessKit::TessResult::Ok);
    EXPECT_EQ(tess.GetVertexCount(), 8);
    EXPECT_FLOAT_EQ(TriangleArea(tess), 12.0f);
    // Indexes must point into the vertex array just returned; TriangleArea has no such check of
    // its own.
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
    // A stride of 8 means packed pairs of floats.
    tess.AddContour(2, bowTie, 8, 4);
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr),
              TessKit::TessResult::Ok);
    // Four corners and the crossing. The two halves wind in opposite directions, +1 and -1, and
    // NonZero fills both, each with base 2 and height 1: an area of 1 + 1.
    EXPECT_EQ(tess.GetVertexCount(), 5);
    EXPECT_FLOAT_EQ(TriangleArea(tess), 2.0f);
}

TEST(Tessellator, BadRequestsGiveNothing)
{
    const float square[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    TessKit::Tessellator tess;
    tess.AddContour(2, square, 8, 4);
    // Nine vertices per polygon is refused, while later tests use up to eight.
    EXPECT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 9, 2, nullptr),
              TessKit::TessResult::BadInput);
    EXPECT_EQ(tess.GetElementCount(), 0);
    EXPECT_EQ(tess.GetVertexCount(), 0);
    // Contours of bad shapes are not added.
    tess.AddContour(2, square, 4, 4);   // stride below two floats
    // The stride of 32 has room for five floats, so only the coordinate count can be the reason
    // for leaving this contour out.
    tess.AddContour(5, square, 32, 1);  // five coordinates
    tess.AddContour(2, nullptr, 8, 4);
    // No triangles come out, which also shows that the refused call above consumed its square.
    // Contours that were not added do not turn this call into a failure.
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::NonZero, TessKit::ElementType::Polygons, 3, 2, nullptr),
              TessKit::TessResult::Ok);
    EXPECT_EQ(tess.GetElementCount(), 0);
}

namespace
{
/// Area of one counter-clockwise piece; negative when it turns the other way.
double PieceArea(const TessKit::Tessellator& tess, int element, int polygonSize, int& outCount, bool& outConvex)
{
    const float* v = tess.GetVertices();
    const int* e = tess.GetElements() + element * polygonSize;
    outCount = 0;
    // Unused slots at the end of a piece hold negative values, so the first one marks its real
    // size.
    while (outCount < polygonSize && e[outCount] >= 0)
        ++outCount;
    double area = 0.0;
    outConvex = true;
    for (int i = 0; i < outCount; ++i)
    {
        const float* a = v + e[i] * 2;
        const float* b = v + e[(i + 1) % outCount] * 2;
        const float* c = v + e[(i + 2) % outCount] * 2;
        // The shoelace sum, done in double to keep rounding below the caller's tolerance. A
        // counter-clockwise unit square adds 0, 0.5, 0.5 and 0, giving 1.
        area += 0.5 * (double(a[0]) * b[1] - double(b[0]) * a[1]);
        // The cross product of two consecutive edges, positive for a left turn. A vertex on a
        // straight line gives 0 and so counts as not convex, and the negated test also catches
        // NaN.
        const double turn = (double(b[0]) - a[0]) * (double(c[1]) - b[1]) - (double(b[1]) - a[1]) * (double(c[0]) - b[0]);
        if (!(turn > 0.0))
            outConvex = false;
    }
    return area;
}
}  // namespace

TEST(Tessellator, ConvexPiecesPartitionTheTriangles)
{
    // Random concave and self-crossing outlines: every piece is strictly
    // convex with at most polygonSize vertices, and the pieces cover what
    // the triangles cover (the merge only joins whole triangles).
    std::mt19937 random(173);
    std::uniform_real_distribution<float> radius(0.3f, 1.0f);
    std::uniform_real_distribution<float> anywhere(-1.0f, 1.0f);
    for (int round = 0; round < 40; ++round)
    {
        // Sizes run from 5 to 40 points and start over at round 36.
        const int count = 5 + round % 36;
        std::vector<float> outline;
        for (int i = 0; i < count; ++i)
        {
            // Every third round joins points placed at random, so its edges may cross. The other
            // rounds go once around the centre at varying distance, which gives concave outlines.
            if (round % 3 == 2)
            {
                outline.push_back(anywhere(random));
                outline.push_back(anywhere(random));
                continue;
            }
            const float angle = 6.2831853f * float(i) / float(count);
            const float r = radius(random);
            outline.push_back(r * std::cos(angle));
            outline.push_back(r * std::sin(angle));
        }
        TessKit::Tessellator tess;
        tess.AddContour(2, outline.data(), 8, count);
        ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::Odd, TessKit::ElementType::Polygons, 3, 2, nullptr),
                  TessKit::TessResult::Ok);
        // Both results are saved now because the tessellator is used again below and replaces its
        // output.
        const float triangles = TriangleArea(tess);
        const int triangleCount = tess.GetElementCount();
        for (int polygonSize : {4, 6, 8})
        {
            // Tessellating consumes the contours, so the outline is added again for each polygon
            // size.
            tess.AddContour(2, outline.data(), 8, count);
            ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::Odd, TessKit::ElementType::Polygons, polygonSize, 2,
                                      nullptr),
                      TessKit::TessResult::Ok);
            // Merging can only lower the number of pieces; with nothing to merge, the triangles
            // remain.
            EXPECT_LE(tess.GetElementCount(), triangleCount);
            double total = 0.0;
            for (int p = 0; p < tess.GetElementCount(); ++p)
            {
                int vertexCount = 0;
                bool convex = false;
                const double area = PieceArea(tess, p, polygonSize, vertexCount, convex);
                EXPECT_GE(vertexCount, 3);
                EXPECT_LE(vertexCount, polygonSize);
                // GLU may hand out degenerate triangles: only pieces made by
                // merging must be convex.
                if (vertexCount > 3)
                {
                    EXPECT_TRUE(convex) << "round " << round << " piece " << p;
                }
                // The slack admits degenerate triangles with an area of about zero while still
                // rejecting a piece that is turned round.
                EXPECT_GE(area, -1e-9);
                total += area;
            }
            // The signed piece areas are compared with a sum of absolute triangle areas, so a gap,
            // an overlap or a flipped piece shows up as a difference. The tolerance grows with the
            // area because the triangle sum is kept in float.
            EXPECT_NEAR(total, triangles, 1e-4 * (1.0 + triangles)) << "round " << round;
        }
    }
}

TEST(Tessellator, ASquareWithTwoTrianglesBecomesOneQuad)
{
    const float square[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    TessKit::Tessellator tess;
    tess.AddContour(2, square, 8, 4);
    ASSERT_EQ(tess.Tessellate(TessKit::WindingRule::Odd, TessKit::ElementType::Polygons, 8, 2, nullptr),
              TessKit::TessResult::Ok);
    ASSERT_EQ(tess.GetElementCount(), 1);
    int count = 0;
    bool convex = false;
    EXPECT_NEAR(PieceArea(tess, 0, 8, count, convex), 1.0, 1e-6);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(convex);
    // The quad uses four of the eight slots; the rest must hold the -1 at which PieceArea stops
    // counting.
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(tess.GetElements()[i], -1);
}
