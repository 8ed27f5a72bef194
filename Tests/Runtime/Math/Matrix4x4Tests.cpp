/*
 * Checks the matrix and point-array routines mainly against GLM, which serves as the oracle, plus
 * hand-made cases whose answers follow from algebra. A test typically draws inputs from its own
 * RandomInputs, runs the routine, converts the same inputs with ToGlm and compares within one of
 * the shared tolerances. The inverse and determinant tests widen the input to double first, so
 * that the oracle's own rounding stays out of the comparison. Failure paths are checked too: a
 * singular input must return false and leave zeros. No test depends on another, as each builds its
 * own generator and matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include "MathTestSupport.h"

using namespace mathtest;

namespace
{
// Tolerances against GLM, relative above 1 and absolute below (see Near()).
constexpr float kProductTolerance = 1e-5f;
constexpr float kInverseTolerance = 1e-4f;  // float elimination against a double-precision oracle
constexpr float kProjectionTolerance = 1e-5f;
// Used where one case is cheap and the inputs matter most, the products and the 4x4 inverses; the
// other loops set their own smaller counts.
constexpr int kRandomCases = 200;

// Float to double is exact, so GLM starts from the very values the tested code sees, and only its
// later arithmetic gains precision.
glm::dmat4 ToGlmDouble(const Matrix4x4f& m) { return glm::dmat4(ToGlm(m)); }

TEST(Matrix4x4, ProductsMatchGlm)
{
    RandomInputs random(1);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        const Matrix4x4f a = random.Projective();
        const Matrix4x4f b = random.Affine();
        EXPECT_TRUE(MatrixNear(a * b, ToGlm(a) * ToGlm(b), kProductTolerance));

        // The product reads both inputs before writing, so aliasing is allowed.
        Matrix4x4f aliased = a;
        aliased *= aliased;
        // The expected value is built from a, which the in-place product left alone because
        // aliased is a copy.
        EXPECT_TRUE(MatrixNear(aliased, ToGlm(a) * ToGlm(a), kProductTolerance));

        Matrix4x4f affine;
        const Matrix4x4f c = random.Affine();
        // Both operands come from Affine(), so the full 4x4 GLM product is a valid reference; a
        // projective operand would not fit a 3x4 product.
        MultiplyMatrices3x4(c, b, affine);
        EXPECT_TRUE(MatrixNear(affine, ToGlm(c) * ToGlm(b), kProductTolerance));
    }
}

TEST(Matrix4x4, InPlaceScaleAndTranslateMultiplyOnTheRight)
{
    RandomInputs random(2);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        const Matrix4x4f m = random.Projective();
        const Vector3f v = random.Vector(-3, 3);
        Matrix4x4f scaled = m;
        scaled.Scale(v);
        // glm::scale(M, v) returns M * S and glm::translate(M, v) returns M * T, so a method that
        // multiplied on the left would disagree here as soon as m is not trivial.
        EXPECT_TRUE(MatrixNear(scaled, glm::scale(ToGlm(m), ToGlm(v)), kProductTolerance));
        Matrix4x4f translated = m;
        translated.Translate(v);
        EXPECT_TRUE(MatrixNear(translated, glm::translate(ToGlm(m), ToGlm(v)), kProductTolerance));
    }
}

TEST(Matrix4x4, TrsMatchesComposedGlmMatrices)
{
    RandomInputs random(3);
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        const Vector3f p = random.Vector(-10, 10);
        const Quaternionf q = random.Rotation();
        const Vector3f s = random.Vector(-2, 2);
        const glm::mat4 t = glm::translate(glm::mat4(1.0f), ToGlm(p));
        const glm::mat4 r = glm::mat4_cast(ToGlm(q));

        Matrix4x4f trs;
        trs.SetTRS(p, q, s);
        // With column vectors the rightmost factor acts first: scale, then rotation, then
        // translation. The scale range of -2 to 2 brings in mirrored matrices as well.
        EXPECT_TRUE(MatrixNear(trs, t * r * glm::scale(glm::mat4(1.0f), ToGlm(s)), kProductTolerance));
        Matrix4x4f tr;
        tr.SetTR(p, q);
        EXPECT_TRUE(MatrixNear(tr, t * r, kProductTolerance));
        Matrix4x4f trInverse;
        trInverse.SetTRInverse(p, q);
        // This reference is inverted in float, unlike the ones in the inverse tests, so both sides
        // carry rounding and the looser tolerance applies.
        EXPECT_TRUE(MatrixNear(trInverse, glm::inverse(t * r), kInverseTolerance));
    }
}

TEST(Matrix4x4, FullInverseMatchesGlm)
{
    RandomInputs random(4);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        const Matrix4x4f m = random.Projective();
        Matrix4x4f inverse;
        ASSERT_TRUE(InvertMatrix4x4Full(m, inverse));
        // The inverse is worked out in double and narrowed to float only at the end, so the
        // difference measured is almost wholly the error of the float elimination.
        EXPECT_TRUE(MatrixNear(inverse, glm::mat4(glm::inverse(ToGlmDouble(m))), kInverseTolerance));

        // In place.
        Matrix4x4f inPlace = m;
        ASSERT_TRUE(InvertMatrix4x4Full(inPlace, inPlace));
        // Compared with the separate-output result and not with GLM, so the bound can be far
        // tighter than kInverseTolerance.
        EXPECT_TRUE(CompareApproximately(inPlace, inverse, 1e-7f));
    }
}

TEST(Matrix4x4, FullInversePivotsRowsWithZeroDiagonal)
{
    // A permutation matrix: every diagonal element is 0, so each column needs a row swap.
    Matrix4x4f permutation;
    // Only the four ones are written, which relies on a default-constructed Matrix4x4f being all
    // zeros. Get takes row, then column: column 0 has its 1 in row 1, so the first pivot cannot
    // come from row 0.
    permutation.Get(1, 0) = 1.0f;
    permutation.Get(3, 1) = 1.0f;
    permutation.Get(0, 2) = 1.0f;
    permutation.Get(2, 3) = 1.0f;
    Matrix4x4f inverse;
    ASSERT_TRUE(InvertMatrix4x4Full(permutation, inverse));
    // The inverse of a permutation matrix is its transpose, so no oracle is needed.
    Matrix4x4f transposed = permutation;
    transposed.Transpose();
    EXPECT_TRUE(CompareApproximately(inverse, transposed, 1e-7f));
}

TEST(Matrix4x4, AffineInverseMatchesGlm)
{
    RandomInputs random(5);
    for (int i = 0; i < kRandomCases; ++i)
    {
        SCOPED_TRACE(i);
        const Matrix4x4f m = random.Affine();
        Matrix4x4f inverse;
        ASSERT_TRUE(InvertMatrix4x4Affine(m, inverse));
        // glm::affineInverse assumes a last row of 0, 0, 0, 1, so it is a valid oracle only for
        // affine input.
        EXPECT_TRUE(MatrixNear(inverse, glm::mat4(glm::affineInverse(ToGlmDouble(m))), kInverseTolerance));
    }
}

TEST(Matrix4x4, SingularInversesReportFailureWithZeros)
{
    Matrix4x4f zeroRow;
    zeroRow.SetIdentity();
    zeroRow.Get(2, 0) = zeroRow.Get(2, 1) = zeroRow.Get(2, 2) = zeroRow.Get(2, 3) = 0.0f;
    Matrix4x4f dependentColumns;
    dependentColumns.SetTRS(Vector3f(1, 2, 3), Quaternionf::Identity(), Vector3f(1, 1, 1));
    // Column 0 is (1, 0, 0, 0), so column 1 becomes (2, 0, 0, 0). Doubling is exact in float,
    // which makes the columns truly dependent, in the upper 3x3 as well, so both inverses must
    // reject the matrix.
    for (int r = 0; r < 4; ++r)
        dependentColumns.Get(r, 1) = 2.0f * dependentColumns.Get(r, 0);

    const Matrix4x4f* singular[] = {&zeroRow, &dependentColumns};
    for (const Matrix4x4f* m : singular)
    {
        Matrix4x4f full;
        // Starting from identity means an inverse that returned false without writing its output
        // would fail the zero check below.
        full.SetIdentity();
        EXPECT_FALSE(InvertMatrix4x4Full(*m, full));
        EXPECT_TRUE(CompareApproximately(full, Matrix4x4f(), 1e-30f));
        Matrix4x4f affine;
        affine.SetIdentity();
        EXPECT_FALSE(InvertMatrix4x4Affine(*m, affine));
        EXPECT_TRUE(CompareApproximately(affine, Matrix4x4f(), 1e-30f));
    }
}

TEST(Matrix4x4, AffineInverseDeterminantThreshold)
{
    // det² is compared with 1e-25: det 1e-13 fails, det 1e-12 succeeds.
    struct Case
    {
        float determinant;
        bool invertible;
    } const cases[] = {{1e-13f, false}, {1e-12f, true}, {-1e-13f, false}, {-1e-12f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.determinant);
        Matrix4x4f m;
        // With the other two scales at 1 the determinant is the x scale itself. Squared, 1e-13
        // gives 1e-26, below the limit, and 1e-12 gives 1e-24, above it; squaring drops the sign,
        // so the negative cases behave alike.
        m.SetScale(Vector3f(c.determinant, 1.0f, 1.0f));
        Matrix4x4f inverse;
        EXPECT_EQ(InvertMatrix4x4Affine(m, inverse), c.invertible);
    }
}

TEST(Matrix3x3, SingularInvertLeavesZeros)
{
    Matrix3x3f m;
    m.SetScale(Vector3f(1.0f, 0.0f, 2.0f));
    // Invert works in place, so a failure also destroys the input: the 1 and the 2 on the diagonal
    // must read 0 afterwards.
    EXPECT_FALSE(m.Invert());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], 0.0f) << i;
}

TEST(Matrix3x3, InvertAndInvertTransposeMatchGlm)
{
    RandomInputs random(6);
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        const Matrix3x3f m = Matrix3x3f::FromMatrix4x4(random.Affine());
        Matrix3x3f inverse = m;
        ASSERT_TRUE(inverse.Invert());
        EXPECT_TRUE(MatrixNear(inverse, glm::inverse(ToGlm(m)), kInverseTolerance));
        // A fresh copy of m, since the Invert call above has already overwritten the first one.
        Matrix3x3f normal = m;
        ASSERT_TRUE(normal.InvertTranspose());
        EXPECT_TRUE(MatrixNear(normal, glm::inverseTranspose(ToGlm(m)), kInverseTolerance));
    }
}

TEST(Matrix4x4, DeterminantMatchesGlmInDouble)
{
    RandomInputs random(7);
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        const Matrix4x4f m = random.Projective();
        const double expected = glm::determinant(ToGlmDouble(m));
        // The bound is relative above 1 and absolute below: a determinant of 50 may be off by
        // 5e-8, one of 0.01 by 1e-9. Float arithmetic, good to about 1e-7 relative, would
        // generally miss it, so the determinant has to be computed in double.
        EXPECT_NEAR(m.GetDeterminant(), expected, 1e-9 * std::fmax(1.0, std::fabs(expected)));
    }
}

TEST(Matrix4x4, ProjectionsMatchGlm)
{
    struct Perspective
    {
        float fovDegrees, aspect, zNear, zFar;
    } const perspectives[] = {{60, 16.0f / 9.0f, 0.3f, 1000}, {90, 1, 1, 10}, {10, 0.5f, 0.01f, 5}, {170, 2, 2, 3}};
    for (const Perspective& p : perspectives)
    {
        SCOPED_TRACE(p.fovDegrees);
        Matrix4x4f m;
        m.SetPerspective(p.fovDegrees, p.aspect, p.zNear, p.zFar);
        EXPECT_TRUE(MatrixNear(m, glm::perspective(glm::radians(p.fovDegrees), p.aspect, p.zNear, p.zFar),
                               kProjectionTolerance));
    }

    Matrix4x4f cotan;
    // The first argument is the cotangent of half the field of view: 2 means a half-angle of
    // atan(0.5), hence the angle passed to GLM, about 53.13 degrees, at aspect 1.
    cotan.SetPerspectiveCotan(2.0f, 1.0f, 9.0f);
    EXPECT_TRUE(MatrixNear(cotan, glm::perspective(2.0f * std::atan(0.5f), 1.0f, 1.0f, 9.0f), kProjectionTolerance));

    struct Ortho
    {
        // Bottom may exceed top, as in the 0 to 640 by 480 to 0 case, which flips y, and zNear may
        // be negative.
        float left, right, bottom, top, zNear, zFar;
    } const orthos[] = {{-1, 1, -1, 1, -1, 1}, {0, 640, 480, 0, -100, 100}, {-3, 7, 2, 5, 0.5f, 50}};
    for (const Ortho& o : orthos)
    {
        SCOPED_TRACE(o.right);
        Matrix4x4f m;
        m.SetOrtho(o.left, o.right, o.bottom, o.top, o.zNear, o.zFar);
        EXPECT_TRUE(MatrixNear(m, glm::ortho(o.left, o.right, o.bottom, o.top, o.zNear, o.zFar), kProjectionTolerance));
    }
}

TEST(Matrix4x4, ComputeScaleKind)
{
    struct Case
    {
        const char* name;
        Vector3f scale;
        // 0 means no scale, 1 uniform and 2 non-uniform. A zero column counts as 2, even when all
        // three are zero and therefore equal.
        int expectedKind;
        // For kind 1 this is the magnitude, so (-3, 3, 3) gives 3 and the mirroring is lost; for
        // kinds 0 and 2 it is 1.
        float expectedScale;
    } const cases[] = {
        {"none", {1, 1, 1}, 0, 1},
        {"within tolerance", {1.000005f, 0.999995f, 1}, 0, 1},
        {"uniform", {2, 2, 2}, 1, 2},
        {"uniform negative", {-3, 3, 3}, 1, 3},
        {"non-uniform", {1, 2, 1}, 2, 1},
        {"zero column", {0, 1, 1}, 2, 1},
        {"all zero", {0, 0, 0}, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4f m;
        m.SetTRS(Vector3f(5, 6, 7), EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), c.scale);
        // -1 is not an expected scale, so a call that failed to write its output would be caught.
        float scale = -1.0f;
        EXPECT_EQ(Matrix4x4f::ComputeScaleKind(m, scale, 0.00001f), c.expectedKind);
        EXPECT_TRUE(Near(scale, c.expectedScale, 1e-5f));
    }
}

TEST(Matrix4x4, PointArraysMatchSinglePointProducts)
{
    RandomInputs random(8);
    const Matrix4x4f m = random.Affine();
    std::vector<Vector3f> points(17);
    for (Vector3f& p : points)
        p = random.Vector(-5, 5);

    std::vector<Vector3f> packed3x4(points.size()), packed3x3(points.size());
    TransformPoints3x4(m, points.data(), packed3x4.data(), int(points.size()));
    TransformPoints3x3(m, points.data(), packed3x3.data(), int(points.size()));

    // Strided: points interleaved with a 4-byte payload, like a vertex with one attribute.
    struct Vertex
    {
        // Must stay the first member: the strided calls receive the address of the Vertex itself
        // and step by sizeof(Vertex) bytes from there.
        Vector3f position;
        float payload;
    };
    std::vector<Vertex> vertices(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        vertices[i] = {points[i], float(i)};
    std::vector<Vertex> strided3x4(points.size()), strided3x3(points.size());
    TransformPoints3x4Strided(m, vertices.data(), sizeof(Vertex), strided3x4.data(), sizeof(Vertex), int(points.size()));
    TransformPoints3x3Strided(m, vertices.data(), sizeof(Vertex), strided3x3.data(), sizeof(Vertex), int(points.size()));

    const glm::mat4 g = ToGlm(m);
    for (size_t i = 0; i < points.size(); ++i)
    {
        SCOPED_TRACE(i);
        // w = 1 adds the translation column, as the 3x4 routines do; w = 0 in the next line drops
        // it, as the 3x3 ones do. The matrix is affine, so no divide by w is needed.
        const Vector3f asPoint = FromGlm(glm::vec3(g * glm::vec4(ToGlm(points[i]), 1.0f)));
        const Vector3f asVector = FromGlm(glm::vec3(g * glm::vec4(ToGlm(points[i]), 0.0f)));
        EXPECT_TRUE(VectorNear(packed3x4[i], asPoint, kProductTolerance));
        EXPECT_TRUE(VectorNear(packed3x3[i], asVector, kProductTolerance));
        // Strided output is held to the packed output without a tolerance, so the two variants
        // have to agree beyond merely both being near GLM.
        EXPECT_EQ(strided3x4[i].position, packed3x4[i]);
        EXPECT_EQ(strided3x3[i].position, packed3x3[i]);
    }

    // A count of 0 or below touches nothing.
    Vector3f untouched(9, 9, 9);
    TransformPoints3x4(m, points.data(), &untouched, 0);
    TransformPoints3x3(m, points.data(), &untouched, -1);
    EXPECT_EQ(untouched, Vector3f(9, 9, 9));
}

TEST(Matrix4x4, BasisSetters)
{
    // Twelve different values, so a swapped row, column or component shows up. The vectors are not
    // orthonormal, so the setter must store them as given.
    const Vector3f a(1, 2, 3), b(4, 5, 6), c(7, 8, 9), p(10, 11, 12);
    Matrix4x4f rows;
    rows.SetBasisTransposed(a, b, c);
    Matrix4x4f columns;
    columns.SetPositionAndOrthoNormalBasis(p, a, b, c);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rows.Get(0, i), a[i]);
        EXPECT_EQ(rows.Get(2, i), c[i]);
        EXPECT_EQ(columns.Get(i, 1), b[i]);
        EXPECT_EQ(columns.Get(i, 3), p[i]);
    }
    // The flat index runs down the columns: 12 is row 0 of column 3, where a translation would
    // sit, and 3 is row 3 of column 0.
    EXPECT_EQ(rows[12], 0.0f);
    EXPECT_EQ(rows[15], 1.0f);
    EXPECT_EQ(columns[3], 0.0f);
    EXPECT_EQ(columns[15], 1.0f);
}
}  // namespace
