#pragma once
// World matrices as the math library's own functions make them, root first,
// with no cache: what every cached matrix must equal bit for bit.
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Matrix4x4.h"

inline Matrix4x4f PlainLocalMatrix(const Transform& transform)
{
    Matrix4x4f local;
    if (transform.GetLocalScaleKind() == kNoScaleTransform)
        local.SetTR(transform.GetLocalPosition(), transform.GetLocalRotation());
    else
        local.SetTRS(transform.GetLocalPosition(), transform.GetLocalRotation(), transform.GetLocalScale());
    return local;
}

inline Matrix4x4f PlainWorldMatrix(const Transform& transform)
{
    const Transform* father = transform.GetParent();
    if (father == nullptr)
        return PlainLocalMatrix(transform);
    Matrix4x4f world;
    MultiplyMatrices4x4(PlainWorldMatrix(*father), PlainLocalMatrix(transform), world);
    return world;
}
