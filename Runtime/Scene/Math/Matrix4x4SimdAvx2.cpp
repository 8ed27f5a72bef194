// The inverses for processors with AVX2. Every function here carries its own
// target attribute so nothing in this file runs on a processor without it;
// callers pick these through CpuHasAvx2. FMA is deliberately not enabled: a
// fused multiply-add rounds once where the SSE2 path rounds twice, and both
// paths must give the same bits.
#include "Runtime/Scene/Math/Matrix4x4.h"
#include "Runtime/Scene/Math/Matrix4x4Simd.h"

#include <immintrin.h>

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
// Every step works lane by lane on whole rows, so the order changes no result.
constexpr int kLaneColumn0 = 0;
constexpr int kLaneColumn1 = 4;
constexpr int kLaneColumn2 = 1;
constexpr int kLaneColumn3 = 5;

template <int kLane>
VORNA_AVX2_INLINE __m256 Broadcast(__m256 v)
{
    return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(kLane));
}

VORNA_AVX2_INLINE __m256 Abs(__m256 v)
{
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}

// Rows are compared from the bottom up and swapped when the lower absolute
// value is strictly greater. The row carried up by those swaps holds the
// running maximum as MAXPS defines it (the first operand only when strictly
// greater, so NaNs behave as in the neighbour-by-neighbour comparison), which
// gives every swap decision of a column at once: decision i is
// carried(i + 1) > |value i|. The swaps themselves become blends.
//
// Exchanges rows `upper` and `lower` where the mask is set; the mask is whole
// lanes of ones or zeros.
VORNA_AVX2_INLINE void Exchange(__m256 swap, __m256& upper, __m256& lower)
{
    const __m256 newUpper = _mm256_blendv_ps(upper, lower, swap);
    lower = _mm256_blendv_ps(lower, upper, swap);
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

    // Column 0: lanes 0..3 of `column0` are rows 0..3 (both halves alike).
    {
        const __m256 a = Abs(column0);
        // carried(1), carried(2), carried(3) in lanes 0, 1, 2.
        const __m256 carried = _mm256_max_ps(
            _mm256_max_ps(_mm256_permute_ps(a, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_permute_ps(a, _MM_SHUFFLE(3, 3, 3, 2))),
            _mm256_permute_ps(a, _MM_SHUFFLE(3, 3, 2, 1)));
        const __m256 swaps = _mm256_cmp_ps(carried, a, _CMP_GT_OQ);
        Exchange(_mm256_permute_ps(swaps, _MM_SHUFFLE(2, 2, 2, 2)), r2, r3);
        Exchange(_mm256_permute_ps(swaps, _MM_SHUFFLE(1, 1, 1, 1)), r1, r2);
        Exchange(_mm256_permute_ps(swaps, _MM_SHUFFLE(0, 0, 0, 0)), r0, r1);
        // (r1, r2, r3) in column 0 over the pivot, one division.
        const __m256 values = _mm256_shuffle_ps(_mm256_unpacklo_ps(r1, r2), r3, _MM_SHUFFLE(0, 0, 1, 0));
        const __m256 multipliers =
            _mm256_div_ps(values, _mm256_permute_ps(r0, _MM_SHUFFLE(0, 0, 0, 0)));
        Eliminate(r0, Broadcast<0>(multipliers), r1);
        Eliminate(r0, Broadcast<1>(multipliers), r2);
        Eliminate(r0, Broadcast<2>(multipliers), r3);
    }

    // Column 1 (lane 4): rows 1..3 gathered into lanes 4, 5, 6.
    {
        const __m256 a = Abs(_mm256_shuffle_ps(_mm256_unpacklo_ps(r1, r2), r3, _MM_SHUFFLE(0, 0, 1, 0)));
        // carried(2), carried(3) in lanes 4, 5.
        const __m256 carried =
            _mm256_max_ps(_mm256_permute_ps(a, _MM_SHUFFLE(2, 2, 2, 2)), _mm256_permute_ps(a, _MM_SHUFFLE(2, 2, 2, 1)));
        const __m256 swaps = _mm256_cmp_ps(carried, a, _CMP_GT_OQ);
        Exchange(Broadcast<5>(swaps), r2, r3);
        Exchange(Broadcast<4>(swaps), r1, r2);
        // (r2, r3) in column 1 over the pivot, in lanes 4 and 5.
        const __m256 multipliers =
            _mm256_div_ps(_mm256_unpacklo_ps(r2, r3), _mm256_permute_ps(r1, _MM_SHUFFLE(0, 0, 0, 0)));
        Eliminate(r1, Broadcast<4>(multipliers), r2);
        Eliminate(r1, Broadcast<5>(multipliers), r3);
    }

    // Column 2 (lane 1).
    {
        const __m256 swap = _mm256_cmp_ps(Abs(r3), Abs(r2), _CMP_GT_OQ);
        Exchange(Broadcast<kLaneColumn2>(swap), r2, r3);
        Eliminate(r2, Broadcast<kLaneColumn2>(_mm256_div_ps(r3, r2)), r3);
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
    const __m256 inverses = _mm256_div_ps(_mm256_set1_ps(1.0f), pivots);

    // Back substitution on whole rows; only the identity lanes are kept.
    __m256 x3 = _mm256_mul_ps(r3, Broadcast<kLaneColumn3>(inverses));
    __m256 x2 = _mm256_sub_ps(r2, _mm256_mul_ps(Broadcast<kLaneColumn3>(r2), x3));
    x2 = _mm256_mul_ps(x2, Broadcast<kLaneColumn2>(inverses));
    __m256 x1 = _mm256_sub_ps(r1, _mm256_mul_ps(Broadcast<kLaneColumn3>(r1), x3));
    x1 = _mm256_sub_ps(x1, _mm256_mul_ps(Broadcast<kLaneColumn2>(r1), x2));
    x1 = _mm256_mul_ps(x1, Broadcast<kLaneColumn1>(inverses));
    __m256 x0 = _mm256_sub_ps(r0, _mm256_mul_ps(Broadcast<kLaneColumn3>(r0), x3));
    x0 = _mm256_sub_ps(x0, _mm256_mul_ps(Broadcast<kLaneColumn2>(r0), x2));
    x0 = _mm256_sub_ps(x0, _mm256_mul_ps(Broadcast<kLaneColumn1>(r0), x1));
    x0 = _mm256_mul_ps(x0, Broadcast<kLaneColumn0>(inverses));

    // Identity lanes 2, 6, 3, 7 are output columns 0, 1, 2, 3.
    const __m256 x01 = _mm256_unpackhi_ps(x0, x1);
    const __m256 x23 = _mm256_unpackhi_ps(x2, x3);
    _mm256_storeu_ps(out.m_Data + 0, _mm256_shuffle_ps(x01, x23, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out.m_Data + 8, _mm256_shuffle_ps(x01, x23, _MM_SHUFFLE(3, 2, 3, 2)));
    return true;
}

VORNA_AVX2 bool matrix4x4simd::InvertAffineAvx2(const Matrix4x4f& in, Matrix4x4f& out)
{
    return InvertAffineSse2(in, out);
}
