// SSE2 (the x86-64 baseline). Compiled with -ffp-contract=off: every product
// and sum rounds on its own, so a scalar loop in the same order gives the
// same bits (the tests hold the kernels to that).
#include "Runtime/Math/MatrixKernels.h"

#include <xmmintrin.h>

namespace
{
#define VORNA_KERNEL_INLINE inline __attribute__((always_inline))

struct Columns
{
    __m128 c0, c1, c2, c3;
};

VORNA_KERNEL_INLINE Columns Load(const float* m)
{
    return {_mm_loadu_ps(m + 0), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
}

VORNA_KERNEL_INLINE void Store(const Columns& m, float* out)
{
    _mm_storeu_ps(out + 0, m.c0);
    _mm_storeu_ps(out + 4, m.c1);
    _mm_storeu_ps(out + 8, m.c2);
    _mm_storeu_ps(out + 12, m.c3);
}

// lhs column 0 · bj[0] + column 1 · bj[1] + column 2 · bj[2] + column 3 · bj[3],
// summed left to right: the order of MultiplyMatrices4x4.
VORNA_KERNEL_INLINE __m128 Column(const Columns& lhs, __m128 bj)
{
    __m128 sum = _mm_mul_ps(lhs.c0, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(0, 0, 0, 0)));
    sum = _mm_add_ps(sum, _mm_mul_ps(lhs.c1, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(1, 1, 1, 1))));
    sum = _mm_add_ps(sum, _mm_mul_ps(lhs.c2, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(2, 2, 2, 2))));
    return _mm_add_ps(sum, _mm_mul_ps(lhs.c3, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(3, 3, 3, 3))));
}

VORNA_KERNEL_INLINE Columns Multiply(const Columns& lhs, const Columns& rhs)
{
    return {Column(lhs, rhs.c0), Column(lhs, rhs.c1), Column(lhs, rhs.c2), Column(lhs, rhs.c3)};
}
}  // namespace

void CopyMatrix4x4(const float* source, float* destination)
{
    Store(Load(source), destination);
}

void TransposeMatrix4x4(const float* source, float* destination)
{
    Columns m = Load(source);
    _MM_TRANSPOSE4_PS(m.c0, m.c1, m.c2, m.c3);
    Store(m, destination);
}

void MultiplyMatrixArray4x4(const float* a, const float* b, float* result, size_t count)
{
    // Both inputs of entry i are loaded before result i is stored, so the
    // result may be either input array.
    for (size_t i = 0; i < count; ++i)
        Store(Multiply(Load(a + i * 16), Load(b + i * 16)), result + i * 16);
}

void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const float* a, const float* b, float* result,
                                    size_t count)
{
    const Columns baseColumns = Load(base.GetPtr());
    for (size_t i = 0; i < count; ++i)
        Store(Multiply(baseColumns, Multiply(Load(a + i * 16), Load(b + i * 16))), result + i * 16);
}
