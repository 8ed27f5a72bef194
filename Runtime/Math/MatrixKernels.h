#pragma once
// The array and copy kernels of 4x4 matrices, beside the single product
// MultiplyMatrices4x4 (Matrix4x4.h). Matrices are 16 floats, column-major.
//
// These take plain float pointers: bind poses may be borrowed from a
// resource image at 4-byte alignment, where a Matrix4x4f (16-byte aligned
// as a type) may not be formed. Nothing here allocates or keeps a pointer.
#include <cstddef>

#include "Runtime/Math/Matrix4x4.h"

/// destination = source (64 bytes); no alignment needed.
void CopyMatrix4x4(const float* source, float* destination);
/// destination[c * 4 + r] = source[r * 4 + c]; source may be destination.
void TransposeMatrix4x4(const float* source, float* destination);
/// result[i] = a[i] · b[i] for i < count. result may be a or b (the same
/// array), never a partly overlapping one. Reads nothing past entry count - 1.
void MultiplyMatrixArray4x4(const float* a, const float* b, float* result, size_t count);
/// result[i] = base · (a[i] · b[i]) for i < count; each product is summed as
/// MultiplyMatrices4x4 sums it. result may be a (skin matrices are made in
/// place over the bone world matrices), never a partly overlapping array.
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const float* a, const float* b, float* result,
                                    size_t count);

inline void CopyMatrix4x4(const Matrix4x4f& source, Matrix4x4f& destination)
{
    CopyMatrix4x4(source.GetPtr(), destination.GetPtr());
}
inline void TransposeMatrix4x4(const Matrix4x4f& source, Matrix4x4f& destination)
{
    TransposeMatrix4x4(source.GetPtr(), destination.GetPtr());
}
