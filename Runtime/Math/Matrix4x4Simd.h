#pragma once
// The instruction-set paths behind InvertMatrix4x4Full and
// InvertMatrix4x4Affine. The public functions pick one path once per process;
// the paths are declared here so the tests can run each of them and hold
// them to the same bits.
struct Matrix4x4f;

namespace matrix4x4simd
{
/// Baseline x86-64; every processor has it.
bool InvertFullSse2(const Matrix4x4f& in, Matrix4x4f& out);
bool InvertAffineSse2(const Matrix4x4f& in, Matrix4x4f& out);

/// True when the processor and the operating system support AVX2; checked once.
bool CpuHasAvx2();
/// Only where CpuHasAvx2(); the same bits as the SSE2 path.
bool InvertFullAvx2(const Matrix4x4f& in, Matrix4x4f& out);
bool InvertAffineAvx2(const Matrix4x4f& in, Matrix4x4f& out);
}  // namespace matrix4x4simd
