// Transform: the pose, world reads, matrices and their cache, and the pose
// setters with the notices they send.
#include <bit>
#include <cmath>
#include <xmmintrin.h>

#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Matrix3x3.h"

namespace
{
// The constants are bit patterns so that the conversions agree bit for bit
// with data authored elsewhere: each is one unit in the last place away from
// the float nearest the exact value.
constexpr float kDegreesToRadians = std::bit_cast<float>(0x3C8EFA36u);  // 0.017453294
constexpr float kRadiansToDegrees = std::bit_cast<float>(0x42652EE0u);  // 57.295776
// Scales closer than this count as equal (and as 1).
constexpr float kScaleKindTolerance = std::bit_cast<float>(0x38D1B717u);  // 1e-4
// Below this length a rotation is treated as no rotation.
constexpr float kRotationEpsilon = 0.00001f;
// A scale component not above this size has no usable inverse.
constexpr float kInverseScaleEpsilon = 0.00001f;
// Axes whose squared length is not above this are ignored by the rotations.
constexpr float kAxisEpsilon = 0.00001f;

// Transforms collected by one cached-matrix pass before it falls back to the
// chain walk for the part above.
constexpr int kMatrixStackSize = 32;

Quaternionf NormalizeRotation(const Quaternionf& q)
{
    const float length = Magnitude(q);
    return length < kRotationEpsilon ? Quaternionf::Identity() : q / length;
}

float InverseScale(float s)
{
    return std::fabs(s) > kInverseScaleEpsilon ? 1.0f / s : 0.0f;
}

Vector3f DivideByScale(const Vector3f& v, const Vector3f& s)
{
    return Vector3f(v.x * InverseScale(s.x), v.y * InverseScale(s.y), v.z * InverseScale(s.z));
}

// Rotation by the angle about the unit axis.
Quaternionf AxisAngleRotation(const Vector3f& axis, float angleRadians)
{
    const float halfSine = std::sin(angleRadians * 0.5f);
    return Quaternionf(axis.x * halfSine, axis.y * halfSine, axis.z * halfSine, std::cos(angleRadians * 0.5f));
}

// The combination rule's end: a non-uniform scale absorbs the uniform bit.
uint8_t FinishCombinedKind(int kind)
{
    if ((kind & kNonUniformScaleTransform) != 0)
        kind &= ~kUniformScaleTransform;
    return uint8_t(kind);
}

// An OR of kinds keeps bit 4 when any level mirrors, but mirroring is a
// parity: two mirrors cancel. Recompute it exactly over the chain.
uint8_t CombinedKindOfChain(int orOfKinds, const Transform& transform)
{
    if ((orOfKinds & kOddNegativeScaleTransform) != 0)
    {
        int parity = 0;
        for (const Transform* t = &transform; t; t = t->GetParent())
            parity ^= t->GetLocalScaleKind() & kOddNegativeScaleTransform;
        orOfKinds = (orOfKinds & (kUniformScaleTransform | kNonUniformScaleTransform)) | parity;
    }
    return FinishCombinedKind(orOfKinds);
}
}  // namespace

uint8_t ComputeScaleKind(const Vector3f& s)
{
    // "Not below" on purpose: a NaN scale counts as non-uniform.
    if (!(std::fabs(s.x - s.y) < kScaleKindTolerance) || !(std::fabs(s.y - s.z) < kScaleKindTolerance))
        return s.x * s.y * s.z < 0.0f ? kNonUniformScaleTransform | kOddNegativeScaleTransform
                                      : kNonUniformScaleTransform;
    if (std::fabs(s.x - 1.0f) < kScaleKindTolerance)
        return kNoScaleTransform;
    // A uniform mirror cannot be taken out as one factor: report it as
    // non-uniform and odd negative.
    return s.x < 0.0f ? kNonUniformScaleTransform | kOddNegativeScaleTransform : kUniformScaleTransform;
}

void Transform::UpdateScaleKind()
{
    m_LocalScaleKind = ComputeScaleKind(m_LocalScale);
}

// --- Local pose ---

void Transform::SetLocalPosition(const Vector3f& position)
{
    m_LocalPosition = position;
    SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    m_LocalRotation = NormalizeRotation(rotation);
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees)
{
    SetLocalRotation(EulerToQuaternion(degrees * kDegreesToRadians));
}

Vector3f Transform::GetLocalEulerAngles() const
{
    Vector3f radians;
    QuaternionToEuler(NormalizeRotation(m_LocalRotation), radians);
    return radians * kRadiansToDegrees;
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    m_LocalScale = scale;
    UpdateScaleKind();
    SendTransformChanged(kPoseChanged);
}

// --- World reads ---

Vector3f Transform::GetPosition() const
{
    Vector3f position = m_LocalPosition;
    for (const Transform* father = GetParent(); father; father = father->GetParent())
        position = RotateVectorByQuat(father->m_LocalRotation, Scale(father->m_LocalScale, position)) +
                   father->m_LocalPosition;
    return position;
}

Quaternionf Transform::GetRotation() const
{
    Quaternionf rotation = m_LocalRotation;
    for (const Transform* father = GetParent(); father; father = father->GetParent())
        rotation = father->m_LocalRotation * rotation;
    return rotation;
}

void Transform::GetPositionAndRotation(Vector3f& outPosition, Quaternionf& outRotation) const
{
    GetPositionAndRotationWithKind(outPosition, outRotation);
}

int Transform::GetPositionAndRotationWithKind(Vector3f& outPosition, Quaternionf& outRotation) const
{
    Vector3f position = m_LocalPosition;
    Quaternionf rotation = m_LocalRotation;
    int scaleBits = m_LocalScaleKind & (kUniformScaleTransform | kNonUniformScaleTransform);
    int parity = m_LocalScaleKind & kOddNegativeScaleTransform;
    for (const Transform* father = GetParent(); father; father = father->GetParent())
    {
        position = RotateVectorByQuat(father->m_LocalRotation, Scale(father->m_LocalScale, position)) +
                   father->m_LocalPosition;
        rotation = father->m_LocalRotation * rotation;
        scaleBits |= father->m_LocalScaleKind & (kUniformScaleTransform | kNonUniformScaleTransform);
        parity ^= father->m_LocalScaleKind & kOddNegativeScaleTransform;
    }
    outPosition = position;
    outRotation = rotation;
    return FinishCombinedKind(scaleBits | parity);
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    Vector3f result = point;
    for (const Transform* t = this; t; t = t->GetParent())
        result = RotateVectorByQuat(t->m_LocalRotation, Scale(t->m_LocalScale, result)) + t->m_LocalPosition;
    return result;
}

// Inlined into both callers, so that the chain walk compiles as it did
// before the quick path shared it.
[[gnu::always_inline]] inline Vector3f Transform::InverseLocalStep(const Vector3f& fatherPoint) const
{
    Vector3f result = RotateVectorByQuat(Inverse(m_LocalRotation), fatherPoint - m_LocalPosition);
    if (m_LocalScaleKind != kNoScaleTransform)
        result = DivideByScale(result, m_LocalScale);
    return result;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    const Transform* father = GetParent();
    return InverseLocalStep(father ? father->InverseTransformPoint(point) : point);
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuat(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuat(Inverse(GetRotation()), direction);
}

Matrix3x3f Transform::GetWorldRotationAndScale() const
{
    Matrix3x3f local;
    QuaternionToMatrix(m_LocalRotation, local);
    Matrix3x3f scale;
    scale.SetScale(m_LocalScale);
    local *= scale;
    const Transform* father = GetParent();
    if (!father)
        return local;
    Matrix3x3f world = father->GetWorldRotationAndScale();
    world *= local;
    return world;
}

Matrix3x3f Transform::GetWorldScale() const
{
    Matrix3x3f inverseRotation;
    QuaternionToMatrix(Inverse(GetRotation()), inverseRotation);
    inverseRotation *= GetWorldRotationAndScale();
    return inverseRotation;
}

Vector3f Transform::GetLossyScale() const
{
    const Matrix3x3f scale = GetWorldScale();
    return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}

// --- Matrices ---

namespace
{
// A matrix as its four columns in registers. The cached-matrix pass builds
// each local matrix and its product without a trip through memory: a column
// loaded whole right after its elements were stored one by one waits for
// the stores to drain.
struct MatrixColumns
{
    __m128 c0, c1, c2, c3;
};

MatrixColumns LoadColumns(const Matrix4x4f& m)
{
    return {_mm_load_ps(m.m_Data + 0), _mm_load_ps(m.m_Data + 4), _mm_load_ps(m.m_Data + 8),
            _mm_load_ps(m.m_Data + 12)};
}

void StoreColumns(const MatrixColumns& m, Matrix4x4f& out)
{
    _mm_store_ps(out.m_Data + 0, m.c0);
    _mm_store_ps(out.m_Data + 4, m.c1);
    _mm_store_ps(out.m_Data + 8, m.c2);
    _mm_store_ps(out.m_Data + 12, m.c3);
}

// SetTR, or SetTRS with the scale: the same products and sums element by
// element, so the same bits.
MatrixColumns LocalColumns(const Quaternionf& q, const Vector3f& position, const Vector3f* scale)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float x2 = x * 2.0f, y2 = y * 2.0f, z2 = z * 2.0f;
    const float xx = x * x2, yy = y * y2, zz = z * z2;
    const float xy = x * y2, xz = x * z2, yz = y * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    MatrixColumns m{_mm_setr_ps(1.0f - (yy + zz), xy + wz, xz - wy, 0.0f),
                    _mm_setr_ps(xy - wz, 1.0f - (xx + zz), yz + wx, 0.0f),
                    _mm_setr_ps(xz + wy, yz - wx, 1.0f - (xx + yy), 0.0f),
                    _mm_setr_ps(position.x, position.y, position.z, 1.0f)};
    if (scale)
    {
        // The fourth row stays 0: 0 · 1 is 0.
        m.c0 = _mm_mul_ps(m.c0, _mm_setr_ps(scale->x, scale->x, scale->x, 1.0f));
        m.c1 = _mm_mul_ps(m.c1, _mm_setr_ps(scale->y, scale->y, scale->y, 1.0f));
        m.c2 = _mm_mul_ps(m.c2, _mm_setr_ps(scale->z, scale->z, scale->z, 1.0f));
    }
    return m;
}

// Column of a · b for the column bj of b, in MultiplyMatrices4x4's order.
__m128 ProductColumn(const MatrixColumns& a, __m128 bj)
{
    __m128 sum = _mm_mul_ps(a.c0, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(0, 0, 0, 0)));
    sum = _mm_add_ps(sum, _mm_mul_ps(a.c1, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(1, 1, 1, 1))));
    sum = _mm_add_ps(sum, _mm_mul_ps(a.c2, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(2, 2, 2, 2))));
    return _mm_add_ps(sum, _mm_mul_ps(a.c3, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(3, 3, 3, 3))));
}

MatrixColumns Product(const MatrixColumns& a, const MatrixColumns& b)
{
    return {ProductColumn(a, b.c0), ProductColumn(a, b.c1), ProductColumn(a, b.c2), ProductColumn(a, b.c3)};
}
}  // namespace

void Transform::GetLocalMatrix(Matrix4x4f& outMatrix) const
{
    if (m_LocalScaleKind == kNoScaleTransform)
        outMatrix.SetTR(m_LocalPosition, m_LocalRotation);
    else
        outMatrix.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
}

Matrix4x4f Transform::GetLocalToWorldMatrix()
{
    Matrix4x4f matrix;
    CalculateTransformMatrix(matrix);
    return matrix;
}

int Transform::CalculateTransformMatrix(Matrix4x4f& outMatrix)
{
    if (m_CacheValid)
    {
        outMatrix = m_CachedMatrix;
        return m_CachedKind;
    }

    // Collect this transform and its fathers up to the first valid cache
    // (the base), without recursion; a chain deeper than the stack gets its
    // base from the chain walk.
    Transform* stack[kMatrixStackSize];
    int count = 0;
    stack[count++] = this;
    Transform* base = nullptr;
    for (Transform* father = GetParent(); father; father = father->GetParent())
    {
        if (father->m_CacheValid)
        {
            base = father;
            break;
        }
        if (count == kMatrixStackSize - 1)
        {
            father->CalculateTransformMatrixDeep();
            base = father;
            break;
        }
        stack[count++] = father;
    }

    // Down the stack: each level's cache is its base's cache × its local
    // matrix. The base's columns stay in registers from one level to the next.
    int accumulated = 0;
    MatrixColumns world{};
    if (base)
        world = LoadColumns(base->m_CachedMatrix);
    while (count > 0)
    {
        Transform& current = *stack[--count];
        const MatrixColumns local =
            LocalColumns(current.m_LocalRotation, current.m_LocalPosition,
                         current.m_LocalScaleKind == kNoScaleTransform ? nullptr : &current.m_LocalScale);
        accumulated |= current.m_LocalScaleKind;
        if (base)
        {
            world = Product(world, local);
            accumulated |= base->m_CachedKind;
        }
        else
            world = local;
        StoreColumns(world, current.m_CachedMatrix);
        current.m_CachedKind = CombinedKindOfChain(accumulated, current);
        current.m_CacheValid = 1;
        base = &current;
    }

    StoreColumns(world, outMatrix);
    return m_CachedKind;
}

// The chain walk: caches only this transform, and returns the plain OR of
// the kinds it met.
int Transform::CalculateTransformMatrixDeep()
{
    Matrix4x4f matrix;
    GetLocalMatrix(matrix);
    int kind = m_LocalScaleKind;
    for (Transform* father = GetParent(); father; father = father->GetParent())
    {
        if (father->m_CacheValid)
        {
            MultiplyMatrices4x4(father->m_CachedMatrix, matrix, matrix);
            kind |= father->m_CachedKind;
            break;
        }
        Matrix4x4f local;
        father->GetLocalMatrix(local);
        MultiplyMatrices4x4(local, matrix, matrix);
        kind |= father->m_LocalScaleKind;
    }
    m_CachedMatrix = matrix;
    m_CachedKind = CombinedKindOfChain(kind, *this);
    m_CacheValid = 1;
    return kind;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f matrix;
    matrix.SetTRInverse(m_LocalPosition, m_LocalRotation);
    if (m_LocalScaleKind != kNoScaleTransform)
    {
        Matrix4x4f inverseScale;
        inverseScale.SetScale(DivideByScale(Vector3f(1.0f, 1.0f, 1.0f), m_LocalScale));
        matrix = inverseScale * matrix;
    }
    if (const Transform* father = GetParent())
        matrix = matrix * father->GetWorldToLocalMatrix();
    return matrix;
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    return matrix;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetTRInverse(position, rotation);
    return matrix;
}

int Transform::GetWorldScaleMatrix(Matrix4x4f& outMatrix)
{
    Matrix4x4f world;
    const int kind = CalculateTransformMatrix(world);
    if ((kind & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
    {
        outMatrix.SetIdentity();
        return kind;
    }
    outMatrix = GetWorldToLocalMatrixNoScale() * world;
    outMatrix[12] = outMatrix[13] = outMatrix[14] = 0.0f;
    return kind;
}

int Transform::CalculateTransformMatrixAndScale(Matrix4x4f& outMatrix, Matrix4x4f& outScaleMatrix,
                                                float& outUniformScale) const
{
    GetLocalMatrix(outMatrix);
    int scaleBits = m_LocalScaleKind & (kUniformScaleTransform | kNonUniformScaleTransform);
    int parity = m_LocalScaleKind & kOddNegativeScaleTransform;
    float uniformScale = m_LocalScale.x;
    for (const Transform* father = GetParent(); father; father = father->GetParent())
    {
        Matrix4x4f local;
        father->GetLocalMatrix(local);
        MultiplyMatrices4x4(local, outMatrix, outMatrix);
        scaleBits |= father->m_LocalScaleKind & (kUniformScaleTransform | kNonUniformScaleTransform);
        parity ^= father->m_LocalScaleKind & kOddNegativeScaleTransform;
        uniformScale *= father->m_LocalScale.x;
    }
    const int kind = FinishCombinedKind(scaleBits | parity);
    if ((kind & kNonUniformScaleTransform) != 0)
    {
        // A non-uniform scale cannot ride in the renderer's matrix: split it off.
        outScaleMatrix = GetWorldToLocalMatrixNoScale() * outMatrix;
        outScaleMatrix[12] = outScaleMatrix[13] = outScaleMatrix[14] = 0.0f;
        outMatrix = GetLocalToWorldMatrixNoScale();
        outUniformScale = 1.0f;
    }
    else
    {
        outScaleMatrix.SetIdentity();
        outUniformScale = uniformScale;
    }
    return kind;
}

// --- World setters ---

void Transform::SetPosition(const Vector3f& position)
{
    SetPositionWithoutNotification(position);
    SendTransformChanged(kPositionChanged);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    const Transform* father = GetParent();
    m_LocalRotation = NormalizeRotation(father ? Inverse(father->GetRotation()) * rotation : rotation);
    SendTransformChanged(kRotationChanged);
}

void Transform::SetRotationNoNormalize(const Quaternionf& rotation)
{
    SetRotationWithoutNotification(rotation);
    SendTransformChanged(kRotationChanged);
}

void Transform::SetWorldRotationAndScale(const Matrix3x3f& worldRotationAndScale)
{
    m_LocalScale = Vector3f(1.0f, 1.0f, 1.0f);
    Matrix3x3f inverse = GetWorldRotationAndScale();
    inverse.Invert();
    inverse *= worldRotationAndScale;
    m_LocalScale = Vector3f(inverse.Get(0, 0), inverse.Get(1, 1), inverse.Get(2, 2));
    UpdateScaleKind();
    SendTransformChanged(kPoseChanged);
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionWithoutNotification(position);
    SetRotationWithoutNotification(rotation);
    SendTransformChanged(kPositionChanged | kRotationChanged);
}

void Transform::SetPositionAndRotationSafe(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionAndRotationWithoutNotification(position, rotation);
    SendTransformChanged(kPositionChanged | kRotationChanged);
}

void Transform::SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionWithoutNotification(position);
    const Transform* father = GetParent();
    m_LocalRotation = NormalizeRotation(father ? Inverse(father->GetRotation()) * rotation : rotation);
}

void Transform::SetPositionWithoutNotification(const Vector3f& position)
{
    const Transform* father = GetParent();
    m_LocalPosition = father ? father->InverseTransformPoint(position) : position;
}

bool Transform::SetPositionIfQuiet(const Vector3f& position)
{
    // The fathers are gathered (and checked) in the walk that the world
    // point needs anyway, then applied root first as InverseTransformPoint
    // does. The marks come before the write: a refusal then leaves the
    // position as it was, and the marks are the full call's own.
    constexpr int kMaxFathers = 32;
    const Transform* fathers[kMaxFathers];
    int fatherCount = 0;
    for (const Transform* transform = this;;)
    {
        bool usable = false;
        const Transform* father = PlainTransformLink(transform->m_Father, usable);
        if (!usable || (father && fatherCount == kMaxFathers))
            return false;
        if (!father)
            break;
        fathers[fatherCount++] = father;
        transform = father;
    }
    if (!MarkChangedIfQuiet())
        return false;
    Vector3f local = position;
    for (int i = fatherCount; i-- > 0;)
        local = fathers[i]->InverseLocalStep(local);
    m_LocalPosition = local;
    return true;
}

void Transform::SetRotationWithoutNotification(const Quaternionf& rotation)
{
    const Transform* father = GetParent();
    m_LocalRotation = father ? Inverse(father->GetRotation()) * rotation : rotation;
}

void Transform::MoveLocalPointTo(const Vector3f& localPoint, const Vector3f& worldTarget)
{
    SetPosition(CalculatePositionForLocalPoint(localPoint, worldTarget));
}

Vector3f Transform::CalculatePositionForLocalPoint(const Vector3f& localPoint, const Vector3f& worldTarget) const
{
    return worldTarget - TransformPoint(localPoint) + GetPosition();
}

void Transform::RotateAroundLocal(const Vector3f& axis, float angleRadians)
{
    m_LocalRotation = NormalizeRotation(AxisAngleRotation(axis, angleRadians) * m_LocalRotation);
    SendTransformChanged(kRotationChanged);
}

void Transform::RotateAroundLocalSafe(const Vector3f& axis, float angleRadians)
{
    if (!(SqrMagnitude(axis) > kAxisEpsilon))
        return;
    RotateAroundLocal(Normalize(axis), angleRadians);
}

void Transform::RotateAround(const Vector3f& worldAxis, float angleRadians)
{
    const Vector3f localAxis = InverseTransformDirection(worldAxis);
    if (!(SqrMagnitude(localAxis) > kAxisEpsilon))
        return;
    m_LocalRotation = NormalizeRotation(m_LocalRotation * AxisAngleRotation(Normalize(localAxis), angleRadians));
    SendTransformChanged(kRotationChanged);
}
