#pragma once
// Animated values: the controller parameters and the generic (non-skeletal)
// properties that clips animate. A ValueArrayConstant says what each value is
// (its name's hash, its kind and its slot in the storage of that kind); a
// ValueArray holds one set of values in six flat arrays, one per storage
// kind, so that blending runs as tight per-kind loops with no per-value
// dispatch; a ValueArrayMask selects values with one flag byte each.
//
// Every record and array comes from the allocator the caller passes and goes
// back to it through the matching Destroy; a Destroy ignores null. A Create
// whose allocator runs out answers null and leaves nothing allocated.
#include <cstddef>
#include <cstdint>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/AnimationRuntime/Memory/Float4Math.h"
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"

namespace kelvora
{
/// The kind codes stored in ValueConstant::m_Type. Every other code has no
/// storage and is skipped by every operation.
enum ValueType : uint32_t
{
    kFloatType = 1,
    kInt32Type = 3,
    kBoolType = 4,
    kPositionType = 6,
    kQuaternionType = 7,
    kScaleType = 8,
    kTriggerType = 9,  // a bool that the state machine clears when it is consumed
    kLastType = 10,    // unset: what a fresh ValueConstant carries
};

struct ValueConstant
{
    uint32_t m_ID = 0;      // the hash of the value's name or binding path
    uint32_t m_TypeID = 0;  // carried by stored constants; never read
    uint32_t m_Type = kLastType;
    uint32_t m_Index = 0;  // the slot in the storage of its kind

    static const char* GetTypeString() { return "ValueConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_TypeID, "m_TypeID");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Index, "m_Index");
    }
};

struct ValueArrayConstant
{
    uint32_t m_Count = 0;
    OffsetPtr<ValueConstant> m_ValueArray;

    static const char* GetTypeString() { return "ValueArrayConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_Count, m_ValueArray, "m_ValueArray");
    }
};

/// One set of values. Bools (and triggers) are one byte each, only bit 0
/// meaningful.
struct ValueArray
{
    uint32_t m_BoolCount = 0;
    OffsetPtr<uint8_t> m_BoolValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<int32_t> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_FloatValues;
    uint32_t m_PositionCount = 0;
    OffsetPtr<math::float4> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<math::float4> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<math::float4> m_ScaleValues;
};

/// One flag byte per value; the bool part is always empty.
struct ValueArrayMask
{
    uint32_t m_BoolCount = 0;
    OffsetPtr<uint8_t> m_BoolValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<uint8_t> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<uint8_t> m_FloatValues;
    uint32_t m_PositionCount = 0;
    OffsetPtr<uint8_t> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<uint8_t> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<uint8_t> m_ScaleValues;
};

static_assert(sizeof(ValueConstant) == 16);
static_assert(sizeof(ValueArrayConstant) == 12);
static_assert(sizeof(ValueArray) == 72 && sizeof(ValueArrayMask) == 72);

// --- Constants ------------------------------------------------------------------

/// A header with count 0 and a null array; null when the allocator has none.
ValueArrayConstant* NewValueArrayConstant(memory::Allocator& allocator);
/// count entries {0, 0, 10, 0} at the alignment; null for 0 or no memory.
ValueConstant* NewValueConstantArray(memory::Allocator& allocator, uint32_t count, size_t align);

/// One entry per kind code, m_Index counting earlier entries of the same
/// storage (bools and triggers share one count; codes without storage keep 0).
ValueArrayConstant* CreateValueArrayConstant(const uint32_t* types, uint32_t count, memory::Allocator& allocator);
/// count entries of one kind, entry i in slot i.
ValueArrayConstant* CreateUniformValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& allocator);
/// Fills an empty header with count entries of one kind; false (header left
/// empty) when the entries cannot be allocated.
bool FillUniformValueArrayConstant(ValueArrayConstant& constant, uint32_t type, uint32_t count,
                                   memory::Allocator& allocator);
/// A copy of the first count entries of source (count is capped at its count).
ValueArrayConstant* CloneValueArrayConstant(const ValueArrayConstant& source, uint32_t count,
                                            memory::Allocator& allocator);
void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& allocator);
/// The first entry whose m_ID is id; -1 when none or constant is null.
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id);

// --- Arrays ---------------------------------------------------------------------

/// Storage for the constant's values: bools false, ints and floats 0,
/// positions (0, 0, 0, 0), quaternions (0, 0, 0, 1), scales (1, 1, 1, 1).
ValueArray* CreateValueArray(const ValueArrayConstant& constant, memory::Allocator& allocator);
void DestroyValueArray(ValueArray* values, memory::Allocator& allocator);

/// Per kind, the common prefix of the two arrays.
void ValueArrayCopy(const ValueArray& source, ValueArray& destination);
/// For each destination entry i with sourceIndexOf[i] = j not -1 and source
/// entry j of the same kind: the source slot into the destination slot.
void ValueArrayGather(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                      const ValueArrayConstant& destinationConstant, ValueArray& destination,
                      const int32_t* sourceIndexOf);
/// The mirror image: source entry i into destination entry destinationIndexOf[i].
void ValueArrayScatter(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                       const ValueArrayConstant& destinationConstant, ValueArray& destination,
                       const int32_t* destinationIndexOf);

// --- Masks ----------------------------------------------------------------------

/// One clear flag per int, float, position, quaternion and scale value.
ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant& constant, memory::Allocator& allocator);
void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& allocator);
void ValueArrayMaskSet(ValueArrayMask& mask, bool flag);
void ValueArrayMaskCopy(ValueArrayMask& destination, const ValueArrayMask& source);
void ValueArrayMaskOr(ValueArrayMask& destination, const ValueArrayMask& source);
void ValueArrayMaskAnd(ValueArrayMask& destination, const ValueArrayMask& source);
void ValueArrayMaskInvert(ValueArrayMask& mask);
/// destination[i] = source[i] for every flagged slot of positions,
/// quaternions, scales, floats and ints. Bool slots are left alone: a mask has
/// no bool flags to read.
void ValueArrayMaskedCopy(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);

// --- Blending -------------------------------------------------------------------
// Slots whose flag is clear are left untouched; bools are never blended.

/// The weighted sum of count inputs; below a total weight of 1 the defaults
/// (or 0, the identity and 1 without them) fill the rest.
void ValueArrayBlend(const ValueArray* defaults, ValueArray& destination, const ValueArrayMask& mask,
                     const ValueArray* const* inputs, const float* weights, uint32_t count);
/// One layer into the running result of the layers below; src is base where
/// unwritten is set, else destination, and each written slot clears its
/// unwritten flag.
void ValueArrayLayerBlend(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& mask, float weight,
                          bool additive, ValueArray& destination, ValueArrayMask& unwritten);
/// values becomes its difference from reference.
void ValueArraySubtract(const ValueArray& reference, ValueArray& values, const ValueArrayMask& mask);
/// The weighted difference of values and reference applied to destination.
void ValueArrayAdditive(const ValueArray& values, const ValueArray& reference, float weight,
                        ValueArray& destination, const ValueArrayMask& mask);
}  // namespace kelvora
