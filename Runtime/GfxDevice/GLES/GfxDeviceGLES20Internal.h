#pragma once
// What the GL ES device's source files share about its layout.
#include "Runtime/Math/Matrix4x4.h"

namespace GLES20Internal
{
constexpr int kMatrixDirtyWorld = 1;
constexpr int kMatrixDirtyView = 2;
constexpr int kMatrixDirtyProjection = 4;
// Vertex attribute slots: 0 position, 1 colour, 2 normal, 3 onwards one
// texture coordinate per unit.
constexpr int kFirstTexCoordAttribute = 3;

inline Matrix4x4f IdentityMatrix()
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    return matrix;
}
}  // namespace GLES20Internal
