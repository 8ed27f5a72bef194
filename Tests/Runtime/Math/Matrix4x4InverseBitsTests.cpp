// The SIMD inverses must give the same bits as a plain scalar run of the same
// steps, on every path the processor offers: a renderer that switches
// machines must not see its matrices change in the last place.
#include <gtest/gtest.h>

#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "MathTestSupport.h"
#include "Runtime/Math/Matrix4x4Simd.h"

using namespace mathtest;

namespace
{
// Gaussian elimination on rows of eight floats [m(i, 0..3) | identity row i]:
// bottom-up neighbour swaps when the lower absolute value is strictly
// greater, multiplier = value / pivot, identity columns skipped where the
// pivot row holds 0, then back substitution from the last row with each
// row scaled by its pivot's reciprocal.
bool ScalarInvertFull(const Matrix4x4f& in, Matrix4x4f& out)
{
    float storage[4][8];
    float* rows[4];
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            storage[i][j] = in.Get(i, j);
            storage[i][4 + j] = i == j ? 1.0f : 0.0f;
        }
        rows[i] = storage[i];
    }
    for (int k = 0; k < 4; ++k)
    {
        for (int i = 3; i > k; --i)
        {
            if (std::fabs(rows[i][k]) > std::fabs(rows[i - 1][k]))
                std::swap(rows[i], rows[i - 1]);
        }
        const float* pivotRow = rows[k];
        if (pivotRow[k] == 0.0f)
        {
            out.SetZero();
            return false;
        }
        for (int i = k + 1; i < 4; ++i)
        {
            const float multiplier = rows[i][k] / pivotRow[k];
            for (int j = k + 1; j < 4; ++j)
                rows[i][j] -= multiplier * pivotRow[j];
            for (int j = 4; j < 8; ++j)
            {
                if (pivotRow[j] != 0.0f)
                    rows[i][j] -= multiplier * pivotRow[j];
            }
        }
    }
    float solved[4][4];
    for (int i = 3; i >= 0; --i)
    {
        const float reciprocal = 1.0f / rows[i][i];
        for (int j = 0; j < 4; ++j)
        {
            float value = rows[i][4 + j];
            for (int k = 3; k > i; --k)
                value -= rows[i][k] * solved[k][j];
            solved[i][j] = value * reciprocal;
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.Get(i, j) = solved[i][j];
    return true;
}

// The affine inverse: the six determinant products a·(b×c) split into a
// positive and a negative sum (per axis, then over the axes), det² against
// 1e-25 in double, the adjugate's rows b×c, c×a, a×b times 1/det, and
// translation = 0 - (inverse 3x3 · t).
bool ScalarInvertAffine(const Matrix4x4f& in, Matrix4x4f& out)
{
    float columns[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            columns[c][r] = in.Get(r, c);
    const float* a = columns[0];
    const float* b = columns[1];
    const float* c = columns[2];
    float positive[3], negative[3];
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        const float plus = a[i] * (b[i1] * c[i2]);
        const float minus = -(a[i] * (b[i2] * c[i1]));
        // max/min against 0 drop a NaN product, as the hardware's do.
        positive[i] = (plus > 0.0f ? plus : 0.0f) + (minus > 0.0f ? minus : 0.0f);
        negative[i] = (plus < 0.0f ? plus : 0.0f) + (minus < 0.0f ? minus : 0.0f);
    }
    const float determinant = (positive[0] + positive[1] + positive[2]) + (negative[0] + negative[1] + negative[2]);
    if (double(determinant) * double(determinant) < 1e-25)
    {
        out.SetZero();
        return false;
    }
    const float inverseDeterminant = 1.0f / determinant;
    auto cross = [](const float* u, const float* v, int j) {
        return u[(j + 1) % 3] * v[(j + 2) % 3] - u[(j + 2) % 3] * v[(j + 1) % 3];
    };
    const float* pairs[3][2] = {{b, c}, {c, a}, {a, b}};
    const float t[3] = {in.m_Data[12], in.m_Data[13], in.m_Data[14]};
    out.SetZero();
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            out.Get(i, j) = cross(pairs[i][0], pairs[i][1], j) * inverseDeterminant;
        out.Get(i, 3) = 0.0f - ((out.Get(i, 0) * t[0] + out.Get(i, 1) * t[1]) + out.Get(i, 2) * t[2]);
    }
    out.Get(3, 3) = 1.0f;
    return true;
}

using InvertFunction = bool (*)(const Matrix4x4f&, Matrix4x4f&);

struct Path
{
    const char* name;
    InvertFunction full;
    InvertFunction affine;
    bool available;
};

std::vector<Path> Paths()
{
    return {
        {"public", InvertMatrix4x4Full, InvertMatrix4x4Affine, true},
        {"sse2", matrix4x4simd::InvertFullSse2, matrix4x4simd::InvertAffineSse2, true},
        {"avx2", matrix4x4simd::InvertFullAvx2, matrix4x4simd::InvertAffineAvx2, matrix4x4simd::CpuHasAvx2()},
    };
}

std::uint32_t Bits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::string Describe(const Matrix4x4f& m)
{
    std::string text;
    char buffer[32];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(buffer, sizeof buffer, "%s%.9g", i == 0 ? "" : ", ", double(m.m_Data[i]));
        text += buffer;
    }
    return text;
}

// Runs every available path and the scalar steps on each input; stops at the
// first input whose flag or any element's bits differ.
void ExpectSameBits(const std::vector<Matrix4x4f>& inputs, bool affine)
{
    for (const Path& path : Paths())
    {
        if (!path.available)
            continue;
        SCOPED_TRACE(path.name);
        const InvertFunction invert = affine ? path.affine : path.full;
        for (std::size_t n = 0; n < inputs.size(); ++n)
        {
            const Matrix4x4f& in = inputs[n];
            Matrix4x4f expected, actual;
            // Different starting contents: a failure must overwrite all 16.
            expected.SetIdentity();
            for (float& element : actual.m_Data)
                element = std::numeric_limits<float>::quiet_NaN();
            const bool expectedResult = affine ? ScalarInvertAffine(in, expected) : ScalarInvertFull(in, expected);
            const bool actualResult = invert(in, actual);
            bool same = expectedResult == actualResult;
            int element = -1;
            for (int i = 0; i < 16 && same; ++i)
            {
                if (Bits(actual.m_Data[i]) != Bits(expected.m_Data[i]))
                {
                    same = false;
                    element = i;
                }
            }
            if (!same)
            {
                ::testing::Message message;
                message << "input " << n << ": " << Describe(in) << "\nresult " << actualResult << " vs "
                        << expectedResult;
                if (element >= 0)
                    message << ", element " << element << ": " << actual.m_Data[element] << " vs "
                            << expected.m_Data[element];
                ADD_FAILURE() << message;
                return;
            }
        }
    }
}

Matrix4x4f FromRows(const float (&rows)[4][4])
{
    Matrix4x4f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = rows[r][c];
    return m;
}

// Inputs that exercise every pivot order, ties, zero pivots in each column,
// and magnitudes from denormal to 1e18.
std::vector<Matrix4x4f> GeneralInputs()
{
    std::vector<Matrix4x4f> inputs;
    std::mt19937 engine(20261216);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> smallInteger(-3, 3);
    std::uniform_real_distribution<float> exponent(-18.0f, 18.0f);
    auto random = [&](auto element) {
        Matrix4x4f m;
        for (float& e : m.m_Data)
            e = element();
        return m;
    };

    for (int i = 0; i < 2000; ++i)
        inputs.push_back(random([&] { return unit(engine); }));
    // Small integers: many exact ties between candidate pivots, and many
    // singular matrices whose zero pivot turns up in any column.
    for (int i = 0; i < 4000; ++i)
        inputs.push_back(random([&] { return float(smallInteger(engine)); }));
    // Entries of wildly different size, each with its own exponent.
    for (int i = 0; i < 1000; ++i)
        inputs.push_back(random([&] { return unit(engine) * std::pow(10.0f, exponent(engine)); }));
    // Whole rows or columns scaled apart.
    for (int i = 0; i < 1000; ++i)
    {
        Matrix4x4f m = random([&] { return unit(engine); });
        for (int k = 0; k < 4; ++k)
        {
            const float scale = std::pow(10.0f, exponent(engine));
            for (int j = 0; j < 4; ++j)
            {
                if (i % 2 == 0)
                    m.Get(k, j) *= scale;
                else
                    m.Get(j, k) *= scale;
            }
        }
        inputs.push_back(m);
    }
    // Near-singular: one row a combination of two others, give or take a
    // relative 1e-7 or exactly.
    for (int i = 0; i < 1000; ++i)
    {
        Matrix4x4f m = random([&] { return unit(engine); });
        const int target = i % 4, first = (i + 1) % 4, second = (i + 2) % 4;
        const float u = unit(engine), v = unit(engine);
        const float noise = i % 3 == 0 ? 0.0f : 1e-7f;
        for (int j = 0; j < 4; ++j)
            m.Get(target, j) = u * m.Get(first, j) + v * m.Get(second, j) + noise * unit(engine);
        inputs.push_back(m);
    }
    // Denormal entries.
    for (int i = 0; i < 200; ++i)
        inputs.push_back(random([&] { return unit(engine) * 1e-39f; }));
    RandomInputs shapes(7);
    for (int i = 0; i < 500; ++i)
    {
        inputs.push_back(shapes.Projective());
        inputs.push_back(shapes.Affine());
    }

    const float fixtures[][4][4] = {
        // Every diagonal element 0: each column needs a swap.
        {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}},
        // Equal magnitudes of opposite sign: the upper row keeps the pivot.
        {{-2, 1, 0, 0}, {2, 3, 0, 0}, {2, 0, 1, 0}, {-2, 0, 0, 1}},
        // A zero column in each position.
        {{0, 1, 2, 3}, {0, 5, 6, 7}, {0, 9, 1, 2}, {0, 4, 5, 7}},
        {{1, 0, 2, 3}, {4, 0, 6, 7}, {8, 0, 1, 2}, {3, 0, 5, 7}},
        {{1, 2, 0, 3}, {4, 5, 0, 7}, {8, 9, 0, 2}, {3, 4, 0, 7}},
        {{1, 2, 3, 0}, {4, 5, 6, 0}, {8, 9, 1, 0}, {3, 4, 5, 0}},
        // Rank one, and the zero matrix.
        {{1, 2, 3, 4}, {2, 4, 6, 8}, {-1, -2, -3, -4}, {3, 6, 9, 12}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Negative zeros.
        {{-0.0f, 1, 0, 0}, {1, -0.0f, 0, 0}, {0, 0, -0.0f, 1}, {0, 0, 1, -0.0f}},
    };
    for (const auto& rows : fixtures)
        inputs.push_back(FromRows(rows));
    return inputs;
}

// Affine matrices (last row 0, 0, 0, 1) around the determinant threshold and
// with sign mixes that cancel in the determinant sums.
std::vector<Matrix4x4f> AffineInputs()
{
    std::vector<Matrix4x4f> inputs;
    std::mt19937 engine(31);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> smallInteger(-3, 3);
    std::uniform_real_distribution<float> exponent(-15.0f, 15.0f);
    auto affine = [&](auto element) {
        Matrix4x4f m;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                m.Get(r, c) = element();
        m.Get(3, 3) = 1.0f;
        return m;
    };
    for (int i = 0; i < 2000; ++i)
        inputs.push_back(affine([&] { return unit(engine); }));
    for (int i = 0; i < 2000; ++i)
        inputs.push_back(affine([&] { return float(smallInteger(engine)); }));
    for (int i = 0; i < 1000; ++i)
        inputs.push_back(affine([&] { return unit(engine) * std::pow(10.0f, exponent(engine)); }));
    // Determinants from 1e-16 to 1e-10, across the 1e-25 threshold on det².
    for (int i = 0; i < 500; ++i)
    {
        Matrix4x4f m = affine([&] { return unit(engine); });
        const float scale = std::pow(10.0f, -16.0f + 6.0f * (unit(engine) + 1.0f) * 0.5f);
        for (int r = 0; r < 3; ++r)
            m.Get(r, i % 3) *= scale;
        inputs.push_back(m);
    }
    RandomInputs shapes(8);
    for (int i = 0; i < 500; ++i)
        inputs.push_back(shapes.Affine());
    // A last row that is not (0, 0, 0, 1) is ignored, whatever it holds.
    const float lastRows[][4] = {{1, 2, 3, 4}, {-0.0f, 0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0, 1},
                                 {std::numeric_limits<float>::quiet_NaN(), 1, -1, 0}};
    for (int i = 0; i < 200; ++i)
    {
        Matrix4x4f m = affine([&] { return unit(engine); });
        for (int c = 0; c < 4; ++c)
            m.Get(3, c) = lastRows[i % 4][c];
        inputs.push_back(m);
    }
    Matrix4x4f m;
    inputs.push_back(m.SetScale(Vector3f(1e-13f, 1.0f, 1.0f)));
    inputs.push_back(m.SetScale(Vector3f(1e-12f, 1.0f, 1.0f)));
    inputs.push_back(m.SetScale(Vector3f(-0.0f, 1.0f, 1.0f)));
    inputs.push_back(m.SetTranslate(Vector3f(-0.0f, 0.0f, 5.0f)));
    return inputs;
}

// Infinities and NaNs: results are meaningless, but every path must still
// give the same flag, the same bits wherever the result is a number, and a
// NaN wherever it is not. Which NaN is not held: when both operands of a
// multiply are NaN the hardware keeps the first one's sign, and the compiler
// is free to commute the operands (the same source built for SSE2 or for AVX
// comes out with different NaN signs).
std::vector<Matrix4x4f> NonFiniteInputs(bool affine)
{
    std::vector<Matrix4x4f> inputs;
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 15);
    const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max()};
    for (int i = 0; i < 2000; ++i)
    {
        Matrix4x4f m;
        for (float& e : m.m_Data)
            e = unit(engine);
        if (affine)
            m.m_Data[3] = m.m_Data[7] = m.m_Data[11] = 0.0f, m.m_Data[15] = 1.0f;
        const int count = 1 + i % 3;
        for (int k = 0; k < count; ++k)
        {
            const int index = pick(engine);
            if (!affine || (index % 4 != 3))
                m.m_Data[index] = specials[(i + k) % 4];
        }
        inputs.push_back(m);
    }
    return inputs;
}

TEST(Matrix4x4InverseBits, FullInverseMatchesScalarSteps)
{
    ExpectSameBits(GeneralInputs(), false);
}

TEST(Matrix4x4InverseBits, AffineInverseMatchesScalarSteps)
{
    ExpectSameBits(AffineInputs(), true);
}

TEST(Matrix4x4InverseBits, NonFiniteInputsAgreeOnEveryPath)
{
    for (const bool affine : {false, true})
    {
        SCOPED_TRACE(affine ? "affine" : "full");
        const std::vector<Matrix4x4f> inputs = NonFiniteInputs(affine);
        const std::vector<Path> paths = Paths();
        for (std::size_t n = 0; n < inputs.size(); ++n)
        {
            Matrix4x4f first;
            const bool firstResult = (affine ? paths[1].affine : paths[1].full)(inputs[n], first);
            for (const Path& path : paths)
            {
                if (!path.available)
                    continue;
                Matrix4x4f other;
                const bool otherResult = (affine ? path.affine : path.full)(inputs[n], other);
                ASSERT_EQ(otherResult, firstResult) << path.name << ", input " << n << ": " << Describe(inputs[n]);
                for (int i = 0; i < 16; ++i)
                {
                    const bool bothNaN = std::isnan(other.m_Data[i]) && std::isnan(first.m_Data[i]);
                    ASSERT_TRUE(bothNaN || Bits(other.m_Data[i]) == Bits(first.m_Data[i]))
                        << path.name << ", input " << n << ", element " << i << ": " << other.m_Data[i] << " vs "
                        << first.m_Data[i] << "\n" << Describe(inputs[n]);
                }
            }
        }
    }
}

TEST(Matrix4x4InverseBits, FullInverseInPlaceGivesTheSameBits)
{
    RandomInputs random(9);
    for (const Path& path : Paths())
    {
        if (!path.available)
            continue;
        SCOPED_TRACE(path.name);
        for (int i = 0; i < 50; ++i)
        {
            const Matrix4x4f m = random.Projective();
            Matrix4x4f separate, inPlace = m;
            ASSERT_TRUE(path.full(m, separate));
            ASSERT_TRUE(path.full(inPlace, inPlace));
            EXPECT_EQ(std::memcmp(&separate, &inPlace, sizeof m), 0) << i;
        }
    }
}
// A matrix with an inverse raises no divide-by-zero or invalid exception on
// any path, so a program that unmasks them to catch its own faults is not
// stopped by a valid inverse. Identity-like matrices are full of the zeros
// that a careless lane-wise division would divide.
TEST(Matrix4x4InverseBits, InvertibleMatricesRaiseNoDivideByZeroOrInvalid)
{
    std::vector<Matrix4x4f> inputs;
    Matrix4x4f m;
    inputs.push_back(m.SetIdentity());
    inputs.push_back(m.SetScale(Vector3f(2.0f, -3.0f, 0.5f)));
    inputs.push_back(m.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f)));
    inputs.push_back(FromRows({{0, 1, 0, 5}, {0, 0, -1, 6}, {1, 0, 0, 7}, {0, 0, 0, 1}}));
    inputs.push_back(FromRows({{1, 0, 0, 0}, {0, 0, 2, 0}, {0, 3, 0, 0}, {0, 0, 0, 1}}));
    RandomInputs random(12);
    for (int i = 0; i < 20; ++i)
        inputs.push_back(random.Affine());
    // Affine matrices all; the general inverse also gets one that is not.
    const std::size_t affineCount = inputs.size();
    inputs.push_back(FromRows({{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}}));
    for (const Path& path : Paths())
    {
        if (!path.available)
            continue;
        SCOPED_TRACE(path.name);
        for (std::size_t n = 0; n < inputs.size(); ++n)
        {
            for (const bool affine : {false, true})
            {
                if (affine && n >= affineCount)
                    continue;
                Matrix4x4f out;
                std::feclearexcept(FE_ALL_EXCEPT);
                ASSERT_TRUE((affine ? path.affine : path.full)(inputs[n], out));
                EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID), 0)
                    << (affine ? "affine" : "full") << ", input " << n << ": " << Describe(inputs[n]);
            }
        }
    }
}
}  // namespace
