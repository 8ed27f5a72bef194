// The matrix kernels against a scalar loop summed in their order (bit for
// bit) and against Eigen in double precision.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/MatrixKernels.h"

namespace
{
using Matrix = std::array<float, 16>;

// Column j of lhs · rhs = Σk lhs column k · rhs[j * 4 + k], k from 0 to 3,
// each product and sum rounded on its own.
Matrix ScalarProduct(const float* lhs, const float* rhs)
{
    // Left uninitialized on purpose: j * 4 + r runs through 0 to 15, so the loops write all
    // sixteen elements.
    Matrix out;
    for (int j = 0; j < 4; ++j)
        for (int r = 0; r < 4; ++r)
        {
            // The sum starts from the first product, not from 0.0f. Adding -0.0f to 0.0f gives
            // +0.0f, so a zero start could change the sign bit that ExpectSameBits compares.
            float sum = lhs[r] * rhs[j * 4 + 0];
            // Float addition is not associative, so adding the k terms in another order could
            // change the last bits.
            sum = sum + lhs[4 + r] * rhs[j * 4 + 1];
            sum = sum + lhs[8 + r] * rhs[j * 4 + 2];
            sum = sum + lhs[12 + r] * rhs[j * 4 + 3];
            out[size_t(j * 4 + r)] = sum;
        }
    return out;
}

Eigen::Matrix4d ToEigen(const float* m)
{
    // Widening a float to double is exact, so the Eigen products carry only double rounding. The
    // source is column-major: row 2 of column 1 is m[6].
    Eigen::Matrix4d out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out(r, c) = m[c * 4 + r];
    return out;
}

// |result - exact| within 1e-6 of the sum of the absolute terms.
void ExpectNearEigen(const float* result, const Eigen::Matrix4d& exact, const Eigen::Matrix4d& magnitude)
{
    // The callers pass the product of the absolute matrices as magnitude, so the tolerance follows
    // the size of the terms even where they cancel to a small result. Entries lie within 2 of
    // zero, so a pair's magnitude is at most 4 * 2 * 2 = 16 and its tolerance at most 1.7e-5.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(result[c * 4 + r], exact(r, c), 1e-6 * (1.0 + magnitude(r, c))) << "row " << r << " column " << c;
}

std::vector<float> RandomMatrices(size_t count, unsigned seed, size_t leadingFloats = 0)
{
    // A fixed seed gives the same matrices on each run. The tests use a different seed for each
    // operand, so swapped operands show up.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    // The leading floats stay zero and draw no random values; the first matrix starts at index
    // leadingFloats. With count 0 and no leading floats the vector is empty.
    std::vector<float> out(leadingFloats + count * 16);
    for (size_t i = leadingFloats; i < out.size(); ++i)
        out[i] = value(random);
    return out;
}

void ExpectSameBits(const float* actual, const float* expected, size_t floats)
{
    // Comparing bytes tells +0.0f from -0.0f, which operator== on floats does not.
    EXPECT_EQ(std::memcmp(actual, expected, floats * sizeof(float)), 0);
}

Matrix4x4f ToMatrix(const float* m)
{
    Matrix4x4f out;
    // memcpy asks for no alignment of m beyond that of its bytes, so matrices that start 4 bytes
    // past a 16-byte boundary can be loaded this way too.
    std::memcpy(out.m_Data, m, sizeof(out.m_Data));
    return out;
}
}  // namespace

TEST(MatrixKernels, ProductsMatchTheScalarOrderBitForBitAndEigenInDouble)
{
    constexpr size_t kCount = 9;  // odd: a kernel that pairs entries has a tail
    const std::vector<float> a = RandomMatrices(kCount, 1);
    const std::vector<float> b = RandomMatrices(kCount, 2);
    const std::vector<float> base = RandomMatrices(1, 3);

    std::vector<float> pairwise(kCount * 16);
    std::vector<float> withBase(kCount * 16);
    MultiplyMatrixArray4x4(a.data(), b.data(), pairwise.data(), kCount);
    // Here the base is one matrix used for each entry, while a, b and the result advance together
    // by 16 floats.
    MultiplyMatrixArrayWithBase4x4(ToMatrix(base.data()), a.data(), b.data(), withBase.data(), kCount);
    for (size_t i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE(i);
        const float* ai = a.data() + i * 16;
        const float* bi = b.data() + i * 16;
        const Matrix product = ScalarProduct(ai, bi);
        ExpectSameBits(pairwise.data() + i * 16, product.data(), 16);
        // The expected grouping is base · (a · b). Computing (base · a) · b rounds differently, so
        // a kernel that regroups the factors fails the bit comparison even though the Eigen check
        // could still accept it.
        const Matrix triple = ScalarProduct(base.data(), product.data());
        ExpectSameBits(withBase.data() + i * 16, triple.data(), 16);

        Matrix4x4f single;
        // The single product must give the same bits as the array form, so callers can switch
        // between them without a change in results.
        MultiplyMatrices4x4(ToMatrix(ai), ToMatrix(bi), single);
        ExpectSameBits(single.m_Data, product.data(), 16);

        const Eigen::Matrix4d ea = ToEigen(ai), eb = ToEigen(bi), eBase = ToEigen(base.data());
        ExpectNearEigen(pairwise.data() + i * 16, ea * eb, ea.cwiseAbs() * eb.cwiseAbs());
        // The magnitude is grouped like the product and sums the absolute value of each
        // three-factor term, which bounds the rounding error of both multiplications.
        ExpectNearEigen(withBase.data() + i * 16, eBase * (ea * eb), eBase.cwiseAbs() * (ea.cwiseAbs() * eb.cwiseAbs()));
        ExpectNearEigen(single.m_Data, ea * eb, ea.cwiseAbs() * eb.cwiseAbs());
    }

    // Copy and transpose against the same oracles.
    float copied[16];
    float transposed[16];
    CopyMatrix4x4(a.data(), copied);
    ExpectSameBits(copied, a.data(), 16);
    TransposeMatrix4x4(a.data(), transposed);
    const Eigen::Matrix4d expected = ToEigen(a.data()).transpose();
    // A transpose only moves values, so the check is exact; the casts between float and double
    // lose nothing.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(double(transposed[c * 4 + r]), expected(r, c));
}

TEST(MatrixKernels, TheIdentityOnEitherSideGivesTheOtherOperandExactly)
{
    const std::vector<float> m = RandomMatrices(1, 4);
    Matrix4x4f identity;
    identity.SetIdentity();
    const Matrix4x4f operand = ToMatrix(m.data());
    Matrix4x4f result;
    // Each element becomes its own value times 1 plus three products with 0, and adding a zero of
    // either sign to a nonzero value leaves its bits alone. An operand entry of -0.0f could come
    // back as +0.0f, so this exactness relies on nonzero entries.
    MultiplyMatrices4x4(identity, operand, result);
    ExpectSameBits(result.m_Data, operand.m_Data, 16);
    MultiplyMatrices4x4(operand, identity, result);
    ExpectSameBits(result.m_Data, operand.m_Data, 16);

    float arrayResult[16];
    // The same check through the array form, with a count of 1 so that a kernel working on pairs
    // has only its tail to run.
    MultiplyMatrixArray4x4(identity.m_Data, m.data(), arrayResult, 1);
    ExpectSameBits(arrayResult, m.data(), 16);
    MultiplyMatrixArray4x4(m.data(), identity.m_Data, arrayResult, 1);
    ExpectSameBits(arrayResult, m.data(), 16);
    // base = identity and b = identity give a back.
    MultiplyMatrixArrayWithBase4x4(identity, m.data(), identity.m_Data, arrayResult, 1);
    ExpectSameBits(arrayResult, m.data(), 16);
}

TEST(MatrixKernels, AResultAliasingAnInputHoldsTheProductOfTheInputValues)
{
    const std::vector<float> a = RandomMatrices(3, 5);
    const std::vector<float> b = RandomMatrices(3, 6);
    // The temporary vector lives until the end of this statement, and ToMatrix has copied its
    // floats by then.
    const Matrix4x4f base = ToMatrix(RandomMatrices(1, 7).data());
    std::vector<Matrix> expectedPairs, expectedTriples;
    for (size_t i = 0; i < 3; ++i)
    {
        // The expected values come from a and b, which are const, so no in-place call below can
        // disturb them.
        expectedPairs.push_back(ScalarProduct(a.data() + i * 16, b.data() + i * 16));
        expectedTriples.push_back(ScalarProduct(base.m_Data, expectedPairs.back().data()));
    }

    // The single product, result = lhs and result = rhs.
    Matrix4x4f lhs = ToMatrix(a.data()), rhs = ToMatrix(b.data());
    // Each result column needs all four lhs columns. A kernel that stored column 0 before reading
    // lhs for column 1 would multiply by its own output.
    MultiplyMatrices4x4(lhs, rhs, lhs);
    ExpectSameBits(lhs.m_Data, expectedPairs[0].data(), 16);
    // The call above replaced lhs with the product, so it is loaded again; rhs was only an input
    // and still holds its values.
    lhs = ToMatrix(a.data());
    MultiplyMatrices4x4(lhs, rhs, rhs);
    ExpectSameBits(rhs.m_Data, expectedPairs[0].data(), 16);

    // The arrays, result = a and result = b.
    std::vector<float> inPlace = a;
    // Result matrix i lies exactly over input matrix i. Three matrices cover a pair and a tail in
    // a kernel that takes two at a time.
    MultiplyMatrixArray4x4(inPlace.data(), b.data(), inPlace.data(), 3);
    for (size_t i = 0; i < 3; ++i)
        ExpectSameBits(inPlace.data() + i * 16, expectedPairs[i].data(), 16);
    inPlace = b;
    MultiplyMatrixArray4x4(a.data(), inPlace.data(), inPlace.data(), 3);
    for (size_t i = 0; i < 3; ++i)
        ExpectSameBits(inPlace.data() + i * 16, expectedPairs[i].data(), 16);

    // Skin matrices in place over the bone matrices: result = a.
    inPlace = a;
    // Both multiplications have to finish from the original a[i] before it is overwritten, and a[i
    // + 1] must still be intact when its turn comes.
    MultiplyMatrixArrayWithBase4x4(base, inPlace.data(), b.data(), inPlace.data(), 3);
    for (size_t i = 0; i < 3; ++i)
        ExpectSameBits(inPlace.data() + i * 16, expectedTriples[i].data(), 16);
}

TEST(MatrixKernels, CountsZeroAndOneWriteNothingPastCount)
{
    // Inputs lie within 2 of zero, so a product element is at most 16 in size. A stray write of a
    // product therefore cannot equal the guard by chance.
    constexpr float kGuard = -12345.0f;
    Matrix4x4f identity;
    identity.SetIdentity();
    for (size_t count : {size_t(0), size_t(1)})
    {
        SCOPED_TRACE(count);
        // Inputs hold exactly count matrices (AddressSanitizer sees a read
        // past them); the result has one guard matrix after them.
        std::vector<float> a = RandomMatrices(count, 8);
        std::vector<float> b = RandomMatrices(count, 9);
        std::vector<float> result((count + 1) * 16, kGuard);
        // With count 0 the input vectors are empty and data() may be null, so the kernel must
        // return without reading through the pointers.
        MultiplyMatrixArray4x4(a.data(), b.data(), result.data(), count);
        for (size_t i = count * 16; i < result.size(); ++i)
            ASSERT_EQ(result[i], kGuard);
        // With an identity base both kernels give the same product. Without the refill, a second
        // kernel that wrote nothing would pass the last check on the values left by the first.
        std::fill(result.begin(), result.end(), kGuard);
        MultiplyMatrixArrayWithBase4x4(identity, a.data(), b.data(), result.data(), count);
        for (size_t i = count * 16; i < result.size(); ++i)
            ASSERT_EQ(result[i], kGuard);
        // Only count 1 has a matrix to compare; with count 0 the inputs hold no floats for
        // ScalarProduct to read.
        if (count == 1)
            ExpectSameBits(result.data(), ScalarProduct(a.data(), b.data()).data(), 16);
    }
}

TEST(MatrixKernels, ATransposeAppliedTwiceGivesItsInputAlsoInPlace)
{
    const std::vector<float> m = RandomMatrices(1, 10);
    float once[16], twice[16];
    // Checked against the definition first, because a function that merely copied its input would
    // also pass the applied-twice check.
    TransposeMatrix4x4(m.data(), once);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(once[c * 4 + r], m[size_t(r * 4 + c)]);
    TransposeMatrix4x4(once, twice);
    ExpectSameBits(twice, m.data(), 16);
    float inPlace[16];
    std::memcpy(inPlace, m.data(), sizeof(inPlace));
    // In place, the two elements of a mirrored pair such as [1] and [4] must both be read before
    // either is stored. The result is compared with the separate-output transpose, not with m.
    TransposeMatrix4x4(inPlace, inPlace);
    ExpectSameBits(inPlace, once, 16);
}

TEST(MatrixKernels, ArrayFormsAcceptMatricesAtFourByteAlignment)
{
    // One float in front puts every matrix at 4 bytes past a 16-byte
    // boundary, as bind poses borrowed from a resource image can be.
    constexpr size_t kCount = 3;
    std::vector<float> a = RandomMatrices(kCount, 11, 1);
    std::vector<float> b = RandomMatrices(kCount, 12, 1);
    std::vector<float> result(1 + kCount * 16);
    // The offset only misaligns the matrices if the vector's storage starts on a 16-byte boundary
    // or at another suitable address. The assertion stops the test when a + 1 happens to be
    // aligned, since the calls would then prove nothing.
    ASSERT_NE(reinterpret_cast<uintptr_t>(a.data() + 1) % 16, 0u);
    const Matrix4x4f base = ToMatrix(RandomMatrices(1, 13).data());

    MultiplyMatrixArray4x4(a.data() + 1, b.data() + 1, result.data() + 1, kCount);
    for (size_t i = 0; i < kCount; ++i)
        ExpectSameBits(result.data() + 1 + i * 16, ScalarProduct(a.data() + 1 + i * 16, b.data() + 1 + i * 16).data(), 16);
    MultiplyMatrixArrayWithBase4x4(base, a.data() + 1, b.data() + 1, result.data() + 1, kCount);
    for (size_t i = 0; i < kCount; ++i)
    {
        const Matrix pair = ScalarProduct(a.data() + 1 + i * 16, b.data() + 1 + i * 16);
        ExpectSameBits(result.data() + 1 + i * 16, ScalarProduct(base.m_Data, pair.data()).data(), 16);
    }
    // The single-matrix copy and transpose get the same offset pointers for source and
    // destination, reusing the result buffer.
    CopyMatrix4x4(a.data() + 1, result.data() + 1);
    ExpectSameBits(result.data() + 1, a.data() + 1, 16);
    TransposeMatrix4x4(a.data() + 1, result.data() + 1);
    // Past the leading float, element 1 of the transpose is row 1 of column 0, which comes from
    // row 0 of column 1, element 4 of the source.
    EXPECT_EQ(result[1 + 1], a[1 + 4]);
}
