#pragma once
// The conventions every record of the animation runtime follows: records
// refer to one another through OffsetPtr (a self-relative distance, so a tree
// copied byte for byte stays valid), arrays are counted (a 32-bit count
// field, then an OffsetPtr to the elements, null for 0), fixed-capacity
// arrays are inline (staticvector), and vectors and transforms are float4 and
// xform, both 16-aligned. A record is allocated at its own alignment
// (alignof): 16 when it holds a float4 or an xform, 4 for records of counts,
// scalars and offset pointers.
//
// Records are plain data released as a whole with their allocator, so they
// must be trivially destructible. How each transfer kind treats them is in
// RecordTransfer.h.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Runtime/Serialize/CopyAndBlob/OffsetPtr.h"

namespace kelvora
{
namespace math
{
/// Four floats processed as one register. The default is all zeros.
struct alignas(16) float4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    float4() = default;
    constexpr float4(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    static const char* GetTypeString() { return "float4"; }
    static constexpr bool kHoldsNoReferences = true;
    static constexpr size_t kMinSerializedBytes = 16;
    static constexpr bool kIsPlainSerializedBlock = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }

    friend constexpr bool operator==(const float4& a, const float4& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
};

/// A rigid transform with scale: t (translation, w unused), q (rotation
/// quaternion x, y, z, w), s (scale, w unused). The default is the identity.
struct alignas(16) xform
{
    float4 t{0.0f, 0.0f, 0.0f, 0.0f};
    float4 q{0.0f, 0.0f, 0.0f, 1.0f};
    float4 s{1.0f, 1.0f, 1.0f, 1.0f};

    static const char* GetTypeString() { return "xform"; }
    static constexpr bool kHoldsNoReferences = true;
    static constexpr size_t kMinSerializedBytes = 48;
    static constexpr bool kIsPlainSerializedBlock = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(t, "t");
        transfer.Transfer(q, "q");
        transfer.Transfer(s, "s");
    }

    friend constexpr bool operator==(const xform& a, const xform& b) { return a.t == b.t && a.q == b.q && a.s == b.s; }
};

/// t (0, 0, 0, 0), q (0, 0, 0, 1), s (1, 1, 1, 1): every identity default
/// of the records.
inline xform xformIdentity() { return xform(); }

static_assert(sizeof(float4) == 16 && alignof(float4) == 16);
static_assert(sizeof(xform) == 48 && alignof(xform) == 16);
}  // namespace math

/// An inline array that is always N elements long; a stored count only says
/// how many of them a file fills (RecordTransfer.h).
template <class T, uint32_t N>
struct staticvector
{
    static_assert(N > 0, "a fixed-capacity array holds at least one element");
    using value_type = T;
    static constexpr uint32_t kCapacity = N;

    T m_Data[N] = {};

    static constexpr uint32_t size() { return N; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T& operator[](uint32_t i) { return m_Data[i]; }
    const T& operator[](uint32_t i) const { return m_Data[i]; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + N; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + N; }

    static const char* GetTypeString() { return "staticvector"; }
    /// The blob writer's walk: the elements as they lie in memory (a blob
    /// is read in place, so it holds no count).
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        for (uint32_t i = 0; i < N; ++i)
            transfer.Transfer(m_Data[i], "data");
    }
};

/// The capacities the records use.
inline constexpr uint32_t kHumanGoalCount = 4;
inline constexpr uint32_t kHandBoneCount = 15;
inline constexpr uint32_t kHandPoseFingerValueCount = 20;
inline constexpr uint32_t kHumanBoneCount = 24;
inline constexpr uint32_t kHumanPoseMuscleCount = 52;
inline constexpr uint32_t kClipIndexArraySize = 134;
}  // namespace kelvora
