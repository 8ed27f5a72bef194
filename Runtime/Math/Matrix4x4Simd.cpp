// The SIMD kernels of the two 4x4 inverses: SSE2 for every x86-64
// processor, AVX2 where the processor has it (Matrix4x4.cpp picks one once).
// The AVX2 functions carry their own target attribute, so nothing else in
// this file needs more than SSE2. FMA is deliberately never enabled: a fused
// multiply-add rounds once where the SSE2 path rounds twice, and both paths
// must give the same bits.
#include "Runtime/Math/Matrix4x4Simd.h"

#include <immintrin.h>

#include "Runtime/Math/Matrix4x4.h"

// --- SSE2 --------------------------------------------------------------------

namespace
{
// The elimination's helpers must inline: called out of line they pass the
// rows through memory and the inverse takes twice as long.
#define VORNA_MATH_INLINE inline __attribute__((always_inline))

// One row of the augmented system [M | I], held as two SSE halves.
struct AugmentedRow
{
    __m128 left;   // m(i, 0..3)
    __m128 right;  // row i of the identity, being turned into the inverse
};

template <int kLane>
VORNA_MATH_INLINE __m128 Splat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// Partial pivoting compares neighbouring rows from the bottom up and swaps
// when the lower row's absolute value in the column is strictly larger. The
// swap is done with masks: pivot choices on real data are unpredictable, and
// a mispredicted branch costs more than the whole swap.
template <int kColumn>
VORNA_MATH_INLINE void SwapIfLarger(AugmentedRow& lower, AugmentedRow& upper)
{
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 larger = _mm_cmpgt_ps(_mm_andnot_ps(signMask, lower.left), _mm_andnot_ps(signMask, upper.left));
    const __m128 swap = Splat<kColumn>(larger);
    const __m128 leftDelta = _mm_and_ps(swap, _mm_xor_ps(lower.left, upper.left));
    const __m128 rightDelta = _mm_and_ps(swap, _mm_xor_ps(lower.right, upper.right));
    lower.left = _mm_xor_ps(lower.left, leftDelta);
    upper.left = _mm_xor_ps(upper.left, leftDelta);
    lower.right = _mm_xor_ps(lower.right, rightDelta);
    upper.right = _mm_xor_ps(upper.right, rightDelta);
}

// row -= multiplier · pivotRow. Where the pivot row holds 0 the subtraction
// leaves the value as it was, so whole halves are updated.
VORNA_MATH_INLINE void Eliminate(const AugmentedRow& pivotRow, __m128 multiplier, AugmentedRow& row)
{
    row.left = _mm_sub_ps(row.left, _mm_mul_ps(multiplier, pivotRow.left));
    row.right = _mm_sub_ps(row.right, _mm_mul_ps(multiplier, pivotRow.right));
}
}  // namespace

bool matrix4x4simd::InvertFullSse2(const Matrix4x4f& in, Matrix4x4f& out)
{
    // Rows of the input are the columns of its transpose.
    __m128 c0 = _mm_load_ps(in.m_Data + 0);
    __m128 c1 = _mm_load_ps(in.m_Data + 4);
    __m128 c2 = _mm_load_ps(in.m_Data + 8);
    __m128 c3 = _mm_load_ps(in.m_Data + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    AugmentedRow r0 = {c0, _mm_setr_ps(1, 0, 0, 0)};
    AugmentedRow r1 = {c1, _mm_setr_ps(0, 1, 0, 0)};
    AugmentedRow r2 = {c2, _mm_setr_ps(0, 0, 1, 0)};
    AugmentedRow r3 = {c3, _mm_setr_ps(0, 0, 0, 1)};

    // A zero pivot is not tested column by column: a pivot row is never
    // changed once chosen, so every pivot is still on the diagonal at the
    // end, and one test there covers them all. Rows below a zero pivot fill
    // with infinities and NaNs meanwhile, which only a failure ever sees.
    //
    // The multipliers of a column (row value / pivot) are divided in one
    // instruction: the divider is the slowest unit this uses.

    // Column 0: pivot among rows 0 to 3.
    SwapIfLarger<0>(r3, r2);
    SwapIfLarger<0>(r2, r1);
    SwapIfLarger<0>(r1, r0);
    {
        // (r1[0], r2[0], r3[0], -) / r0[0]
        const __m128 values = _mm_movelh_ps(_mm_unpacklo_ps(r1.left, r2.left), r3.left);
        const __m128 multipliers = _mm_div_ps(values, Splat<0>(r0.left));
        Eliminate(r0, Splat<0>(multipliers), r1);
        Eliminate(r0, Splat<1>(multipliers), r2);
        Eliminate(r0, Splat<2>(multipliers), r3);
    }

    // Column 1: pivot among rows 1 to 3.
    SwapIfLarger<1>(r3, r2);
    SwapIfLarger<1>(r2, r1);
    {
        // (-, -, r2[1], r3[1]) / r1[1]
        const __m128 values = _mm_unpacklo_ps(r2.left, r3.left);
        const __m128 multipliers = _mm_div_ps(values, Splat<1>(r1.left));
        Eliminate(r1, Splat<2>(multipliers), r2);
        Eliminate(r1, Splat<3>(multipliers), r3);
    }

    // Column 2: pivot among rows 2 and 3.
    SwapIfLarger<2>(r3, r2);
    Eliminate(r2, _mm_div_ps(Splat<2>(r3.left), Splat<2>(r2.left)), r3);

    // (r0[0], r1[1], r2[2], r3[3])
    const __m128 pivots = _mm_shuffle_ps(_mm_unpacklo_ps(r0.left, r1.left), _mm_unpackhi_ps(r2.left, r3.left),
                                         _MM_SHUFFLE(3, 0, 3, 0));
    if (_mm_movemask_ps(_mm_cmpeq_ps(pivots, _mm_setzero_ps())) != 0)
    {
        out.SetZero();
        return false;
    }
    const __m128 inverses = _mm_div_ps(_mm_set1_ps(1.0f), pivots);

    // Back substitution from the last row up; each row is scaled by its
    // pivot's reciprocal once the rows below it are final.
    __m128 x3 = _mm_mul_ps(r3.right, Splat<3>(inverses));
    __m128 x2 = _mm_sub_ps(r2.right, _mm_mul_ps(Splat<3>(r2.left), x3));
    x2 = _mm_mul_ps(x2, Splat<2>(inverses));
    __m128 x1 = _mm_sub_ps(r1.right, _mm_mul_ps(Splat<3>(r1.left), x3));
    x1 = _mm_sub_ps(x1, _mm_mul_ps(Splat<2>(r1.left), x2));
    x1 = _mm_mul_ps(x1, Splat<1>(inverses));
    __m128 x0 = _mm_sub_ps(r0.right, _mm_mul_ps(Splat<3>(r0.left), x3));
    x0 = _mm_sub_ps(x0, _mm_mul_ps(Splat<2>(r0.left), x2));
    x0 = _mm_sub_ps(x0, _mm_mul_ps(Splat<1>(r0.left), x1));
    x0 = _mm_mul_ps(x0, Splat<0>(inverses));

    // out(i, j) = element j of solved row i: transpose the rows into columns.
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
    _mm_store_ps(out.m_Data + 0, x0);
    _mm_store_ps(out.m_Data + 4, x1);
    _mm_store_ps(out.m_Data + 8, x2);
    _mm_store_ps(out.m_Data + 12, x3);
    return true;
}

namespace
{
// (v.y, v.z, v.x, v.w)
VORNA_MATH_INLINE __m128 RotateYZX(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); }
// (v.z, v.x, v.y, v.w)
VORNA_MATH_INLINE __m128 RotateZXY(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2)); }

// Shared by both paths; inlined into each, so the AVX2 one gets VEX code.
VORNA_MATH_INLINE bool AffineInverse(const Matrix4x4f& in, Matrix4x4f& out, __m128& lastColumn)
{
    // Columns a, b, c of the 3x3 part. Lane 3 (row 3) reaches no result: the
    // sums read lanes 0 to 2, and the transpose below drops it.
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 a = _mm_load_ps(in.m_Data + 0);
    const __m128 b = _mm_load_ps(in.m_Data + 4);
    const __m128 c = _mm_load_ps(in.m_Data + 8);

    // b × c's two products also make the determinant a · (b × c): its six
    // products, three of each sign in the formula. Products that come out
    // positive are summed apart from those that come out negative, and the
    // two sums meet once at the end. The sign flip is a bit operation: only
    // the sign of a zero can differ from 0 - x, and the clamps below turn
    // both zeros into +0.
    const __m128 byzx = RotateYZX(b), bzxy = RotateZXY(b);
    const __m128 cyzx = RotateYZX(c), czxy = RotateZXY(c);
    const __m128 bcPlus = _mm_mul_ps(byzx, czxy);
    const __m128 bcMinus = _mm_mul_ps(bzxy, cyzx);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 plusTerms = _mm_mul_ps(a, bcPlus);
    const __m128 minusTerms = _mm_xor_ps(signMask, _mm_mul_ps(a, bcMinus));
    const __m128 zero = _mm_setzero_ps();
    const __m128 positive = _mm_add_ps(_mm_max_ps(plusTerms, zero), _mm_max_ps(minusTerms, zero));
    const __m128 negative = _mm_add_ps(_mm_min_ps(plusTerms, zero), _mm_min_ps(minusTerms, zero));
    // Each sum is (x + y) + z, in every lane: the determinant arrives
    // broadcast, and its reciprocal goes straight into the products.
    const __m128 positiveSum = _mm_add_ps(_mm_add_ps(Splat<0>(positive), Splat<1>(positive)), Splat<2>(positive));
    const __m128 negativeSum = _mm_add_ps(_mm_add_ps(Splat<0>(negative), Splat<1>(negative)), Splat<2>(negative));
    const __m128 determinant = _mm_add_ps(positiveSum, negativeSum);

    const float det = _mm_cvtss_f32(determinant);
    if (double(det) * double(det) < 1e-25)
    {
        out.SetZero();
        return false;
    }
    // Lane 3 cleared: it scales the zeros of row 3, which must stay zeros even
    // when infinities in the input make the determinant NaN.
    const __m128 inverseDeterminant = _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), determinant), xyzMask);

    // The inverse 3x3's rows are b × c, c × a, a × b over det. They are
    // transposed into columns while the division runs, so only the products
    // wait for it.
    const __m128 ayzx = RotateYZX(a), azxy = RotateZXY(a);
    __m128 column0 = _mm_sub_ps(bcPlus, bcMinus);
    __m128 column1 = _mm_sub_ps(_mm_mul_ps(cyzx, azxy), _mm_mul_ps(czxy, ayzx));
    __m128 column2 = _mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx));
    __m128 column3 = zero;
    _MM_TRANSPOSE4_PS(column0, column1, column2, column3);
    column0 = _mm_mul_ps(column0, inverseDeterminant);
    column1 = _mm_mul_ps(column1, inverseDeterminant);
    column2 = _mm_mul_ps(column2, inverseDeterminant);

    // translation = -(inverse 3x3 · t)
    __m128 translation = _mm_mul_ps(column0, _mm_set1_ps(in.m_Data[12]));
    translation = _mm_add_ps(translation, _mm_mul_ps(column1, _mm_set1_ps(in.m_Data[13])));
    translation = _mm_add_ps(translation, _mm_mul_ps(column2, _mm_set1_ps(in.m_Data[14])));
    translation = _mm_sub_ps(zero, translation);

    _mm_store_ps(out.m_Data + 0, column0);
    _mm_store_ps(out.m_Data + 4, column1);
    _mm_store_ps(out.m_Data + 8, column2);
    // Lane 3 is 0 from the cleared reciprocal; the caller sets element 15 to 1
    // and stores it.
    lastColumn = translation;
    return true;
}
}  // namespace

bool matrix4x4simd::InvertAffineSse2(const Matrix4x4f& in, Matrix4x4f& out)
{
    __m128 lastColumn;
    if (!AffineInverse(in, out, lastColumn))
        return false;
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    _mm_store_ps(out.m_Data + 12, _mm_or_ps(_mm_and_ps(lastColumn, xyzMask), _mm_setr_ps(0, 0, 0, 1)));
    return true;
}

// --- AVX2 --------------------------------------------------------------------

#define VORNA_AVX2 __attribute__((target("avx2")))
#define VORNA_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

bool matrix4x4simd::CpuHasAvx2()
{
    static const bool s_Supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return s_Supported;
}

namespace
{
// A row of the augmented system [M | I] fills one register, in an order that
// costs the fewest shuffles to build from and return to column-major memory:
//   lanes 0..3: m(i, 0), m(i, 2), e(i, 0), e(i, 2)
//   lanes 4..7: m(i, 1), m(i, 3), e(i, 1), e(i, 3)
// so m(i, 0..3) sit in lanes 0, 4, 1, 5. Every step works lane by lane on
// whole rows, so the order changes no result.

// Lane indices for the cross-half broadcasts (lanes 1, 4 and 5: m(i, 2),
// m(i, 1), m(i, 3)), loaded once per call through an opaque reference: GCC
// otherwise rebuilds each index from an immediate in three instructions at
// every use.
alignas(32) const int kLane1[8] = {1, 1, 1, 1, 1, 1, 1, 1};
alignas(32) const int kLane4[8] = {4, 4, 4, 4, 4, 4, 4, 4};
alignas(32) const int kLane5[8] = {5, 5, 5, 5, 5, 5, 5, 5};

VORNA_AVX2_INLINE __m256i LaneIndex(const int (&lanes)[8])
{
    __m256i index;
    asm("vmovdqa %1, %0" : "=x"(index) : "m"(lanes));
    return index;
}

VORNA_AVX2_INLINE __m256 Broadcast(__m256 v, __m256i index)
{
    return _mm256_permutevar8x32_ps(v, index);
}

VORNA_AVX2_INLINE __m256 Abs(__m256 v)
{
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}

// Rows are compared from the bottom up and swapped when the lower absolute
// value is strictly greater. The value carried up by those swaps is the
// running maximum as MAXPS defines it (the first operand only when strictly
// greater, so NaNs behave as in the neighbour-by-neighbour comparison), so
// every decision of a column is one comparison against a running maximum
// of broadcast values, and the swaps themselves become blends.
//
// The blend is written out: GCC turns the intrinsic into a select on "mask
// < 0" and, not knowing a broadcast compare result is already whole lanes,
// adds an integer compare in front of every blend.
VORNA_AVX2_INLINE __m256 Select(__m256 ifClear, __m256 ifSet, __m256 mask)
{
    __m256 result;
    asm("vblendvps %3, %2, %1, %0" : "=x"(result) : "x"(ifClear), "x"(ifSet), "x"(mask));
    return result;
}

// Exchanges rows `upper` and `lower` where the mask (whole lanes) is set.
VORNA_AVX2_INLINE void Exchange(__m256 swap, __m256& upper, __m256& lower)
{
    const __m256 newUpper = Select(upper, lower, swap);
    lower = Select(lower, upper, swap);
    upper = newUpper;
}

// row -= multiplier · pivotRow on all eight lanes, operands in the SSE2 path's order.
VORNA_AVX2_INLINE void Eliminate(__m256 pivotRow, __m256 multiplier, __m256& row)
{
    row = _mm256_sub_ps(row, _mm256_mul_ps(multiplier, pivotRow));
}
}  // namespace

VORNA_AVX2 bool matrix4x4simd::InvertFullAvx2(const Matrix4x4f& in, Matrix4x4f& out)
{
    const __m256i lane1 = LaneIndex(kLane1), lane4 = LaneIndex(kLane4), lane5 = LaneIndex(kLane5);

    // [c0 | c1] and [c2 | c3] interleave into row i's matrix lanes; the
    // identity lanes come from one constant, a different pair per row.
    const __m256 c01 = _mm256_loadu_ps(in.m_Data + 0);
    const __m256 c23 = _mm256_loadu_ps(in.m_Data + 8);
    // Pivot decisions of column 0 read the input column directly.
    const __m256 column0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(in.m_Data));
    const __m256 low = _mm256_unpacklo_ps(c01, c23);
    const __m256 high = _mm256_unpackhi_ps(c01, c23);
    const __m256 ones = _mm256_setr_ps(1, 0, 0, 0, 0, 0, 1, 0);
    __m256 r0 = _mm256_shuffle_ps(low, ones, _MM_SHUFFLE(1, 0, 1, 0));
    __m256 r1 = _mm256_shuffle_ps(low, ones, _MM_SHUFFLE(1, 2, 3, 2));
    __m256 r2 = _mm256_shuffle_ps(high, ones, _MM_SHUFFLE(0, 1, 1, 0));
    __m256 r3 = _mm256_shuffle_ps(high, ones, _MM_SHUFFLE(2, 1, 3, 2));

    // As in the SSE2 path, a zero pivot is found on the final diagonal: a
    // pivot row never changes once chosen.
    //
    // One division per row's multiplier, from values a broadcast already put
    // in every lane (column 0: from lane 0, a one-step broadcast after), so
    // no gather stands between a pivot and the elimination that waits for it:
    // the chain from one column's pivot to the next is the longest path
    // through the inverse.

    // Column 0: lanes 0..3 of `column0` are rows 0..3 (both halves alike), so
    // each row's value is one in-lane shuffle from every lane.
    {
        const __m256 a = Abs(column0);
        const __m256 a0 = _mm256_permute_ps(a, _MM_SHUFFLE(0, 0, 0, 0));
        const __m256 a1 = _mm256_permute_ps(a, _MM_SHUFFLE(1, 1, 1, 1));
        const __m256 a2 = _mm256_permute_ps(a, _MM_SHUFFLE(2, 2, 2, 2));
        const __m256 a3 = _mm256_permute_ps(a, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 carried2 = _mm256_max_ps(a3, a2);
        Exchange(_mm256_cmp_ps(a3, a2, _CMP_GT_OQ), r2, r3);
        Exchange(_mm256_cmp_ps(carried2, a1, _CMP_GT_OQ), r1, r2);
        Exchange(_mm256_cmp_ps(_mm256_max_ps(carried2, a1), a0, _CMP_GT_OQ), r0, r1);
        // Column 0 is lane 0, which a broadcast reaches from the low half.
        // Only that lane is divided: the others hold zeros of the identity,
        // and 0 / 0 would raise a floating-point exception the SSE2 path
        // never raises.
        const __m128 pivotRow = _mm256_castps256_ps128(r0);
        const __m256 m1 = _mm256_broadcastss_ps(_mm_div_ss(_mm256_castps256_ps128(r1), pivotRow));
        const __m256 m2 = _mm256_broadcastss_ps(_mm_div_ss(_mm256_castps256_ps128(r2), pivotRow));
        const __m256 m3 = _mm256_broadcastss_ps(_mm_div_ss(_mm256_castps256_ps128(r3), pivotRow));
        Eliminate(r0, m1, r1);
        Eliminate(r0, m2, r2);
        Eliminate(r0, m3, r3);
    }

    // Column 1 (lane 4): the decisions and the multipliers both work on the
    // rows' values broadcast, swapped alongside the rows.
    {
        const __m256 v1 = Broadcast(r1, lane4), v2 = Broadcast(r2, lane4), v3 = Broadcast(r3, lane4);
        const __m256 a1 = Abs(v1), a2 = Abs(v2), a3 = Abs(v3);
        const __m256 swap32 = _mm256_cmp_ps(a3, a2, _CMP_GT_OQ);
        const __m256 swap21 = _mm256_cmp_ps(_mm256_max_ps(a3, a2), a1, _CMP_GT_OQ);
        Exchange(swap32, r2, r3);
        Exchange(swap21, r1, r2);
        const __m256 carried = Select(v2, v3, swap32);
        const __m256 value3 = Select(v3, v2, swap32);
        const __m256 pivot = Select(v1, carried, swap21);
        const __m256 value2 = Select(carried, v1, swap21);
        Eliminate(r1, _mm256_div_ps(value2, pivot), r2);
        Eliminate(r1, _mm256_div_ps(value3, pivot), r3);
    }

    // Column 2 (lane 1). Dividing both ways while the comparison runs would
    // be shorter, but the quotient not taken may divide by zero, which must
    // not raise an exception for a matrix that has an inverse.
    {
        const __m256 v2 = Broadcast(r2, lane1), v3 = Broadcast(r3, lane1);
        const __m256 swap = _mm256_cmp_ps(Abs(v3), Abs(v2), _CMP_GT_OQ);
        Exchange(swap, r2, r3);
        Eliminate(r2, _mm256_div_ps(Select(v3, v2, swap), Select(v2, v3, swap)), r3);
    }

    // The diagonal in lanes 0 (row 0), 1 (row 2), 4 (row 1) and 5 (row 3).
    const __m256 pivots = _mm256_blend_ps(_mm256_blend_ps(r0, r2, 0x02), _mm256_blend_ps(r1, r3, 0x20), 0xF0);
    if ((_mm256_movemask_ps(_mm256_cmp_ps(pivots, _mm256_setzero_ps(), _CMP_EQ_OQ)) & 0x33) != 0)
    {
        const __m256 zero = _mm256_setzero_ps();
        _mm256_storeu_ps(out.m_Data + 0, zero);
        _mm256_storeu_ps(out.m_Data + 8, zero);
        return false;
    }
    // The lanes that hold no pivot divide 1 by 1.
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 inverses = _mm256_div_ps(one, _mm256_blend_ps(pivots, one, 0xCC));
    // The last pivot's reciprocal starts the back substitution: it is divided
    // from the broadcast pivot rather than picked out of `inverses` after.
    const __m256 inverse3 = _mm256_div_ps(one, Broadcast(r3, lane5));

    // Back substitution on whole rows; only the identity lanes are kept.
    __m256 x3 = _mm256_mul_ps(r3, inverse3);
    __m256 x2 = _mm256_sub_ps(r2, _mm256_mul_ps(Broadcast(r2, lane5), x3));
    x2 = _mm256_mul_ps(x2, Broadcast(inverses, lane1));
    __m256 x1 = _mm256_sub_ps(r1, _mm256_mul_ps(Broadcast(r1, lane5), x3));
    x1 = _mm256_sub_ps(x1, _mm256_mul_ps(Broadcast(r1, lane1), x2));
    x1 = _mm256_mul_ps(x1, Broadcast(inverses, lane4));
    __m256 x0 = _mm256_sub_ps(r0, _mm256_mul_ps(Broadcast(r0, lane5), x3));
    x0 = _mm256_sub_ps(x0, _mm256_mul_ps(Broadcast(r0, lane1), x2));
    x0 = _mm256_sub_ps(x0, _mm256_mul_ps(Broadcast(r0, lane4), x1));
    x0 = _mm256_mul_ps(x0, _mm256_broadcastss_ps(_mm256_castps256_ps128(inverses)));

    // Identity lanes 2, 6, 3, 7 are output columns 0, 1, 2, 3.
    const __m256 x01 = _mm256_unpackhi_ps(x0, x1);
    const __m256 x23 = _mm256_unpackhi_ps(x2, x3);
    _mm256_storeu_ps(out.m_Data + 0, _mm256_shuffle_ps(x01, x23, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out.m_Data + 8, _mm256_shuffle_ps(x01, x23, _MM_SHUFFLE(3, 2, 3, 2)));
    return true;
}

VORNA_AVX2 bool matrix4x4simd::InvertAffineAvx2(const Matrix4x4f& in, Matrix4x4f& out)
{
    __m128 lastColumn;
    if (!AffineInverse(in, out, lastColumn))
        return false;
    _mm_store_ps(out.m_Data + 12, _mm_blend_ps(lastColumn, _mm_setr_ps(0, 0, 0, 1), 0x8));
    return true;
}
