/*
 * Keeps animation values of mixed type in six typed arrays and copies, masks, blends and subtracts
 * them slot by slot. A constant lists entries, each with a type and the index of its slot in the
 * array for that type; arrays and masks are sized by counting those entries. The value operations
 * then work straight on slots, up to the shortest array involved, so sets of different sizes can
 * meet. Only gather and scatter go back to the entries, to map one layout onto another. Memory
 * comes from the caller's allocator and has to go back to that same one.
 */
#include "Runtime/AnimationRuntime/ValueArray.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvora
{
using math::float4;
using math::lanes;

namespace
{
/// The storage kinds in the order of the six arrays.
enum Storage
{
    // The values serve as indices into the per-storage counters, so they start at zero and have no
    // gaps; kStorageCount is the length of those counters.
    kBoolStorage,
    kIntStorage,
    kFloatStorage,
    kPositionStorage,
    kQuaternionStorage,
    kScaleStorage,
    kStorageCount,
    // Negative, so it has to be tested for before a storage is used as an index.
    kNoStorage = -1,
};

// Bools and triggers share one storage, so a set with one of each needs two bool slots. A type
// outside the list maps to kNoStorage, and its entry takes up no slot at all.
int StorageOf(uint32_t type)
{
    switch (type)
    {
        case kFloatType: return kFloatStorage;
        case kInt32Type: return kIntStorage;
        case kBoolType:
        case kTriggerType: return kBoolStorage;
        case kPositionType: return kPositionStorage;
        case kQuaternionType: return kQuaternionStorage;
        case kScaleType: return kScaleStorage;
        default: return kNoStorage;
    }
}

// Sizes come from how many entries a kind has, not from their largest m_Index. Two float entries
// with the indices 0 and 5 give a float array of two slots, so indices must be dense for each
// entry to have a slot; CopyEntry skips those that do not fit.
void CountStorage(const ValueArrayConstant& constant, uint32_t (&counts)[kStorageCount])
{
    // Cleared before the null test, so that a constant without entries yields six zeros instead of
    // whatever the caller's uninitialised array held.
    std::fill(std::begin(counts), std::end(counts), 0u);
    const ValueConstant* entries = constant.m_ValueArray.Get();
    if (!entries)
        return;
    for (uint32_t i = 0; i < constant.m_Count; ++i)
        if (const int storage = StorageOf(entries[i].m_Type); storage != kNoStorage)
            ++counts[storage];
}

// Returns raw memory in which the caller constructs the elements. Null stands for an empty
// request, a byte size that overflows size_t or an allocator that has no room, so a caller that
// accepts zero elements has to handle that case first.
template <class T>
T* AllocateArray(memory::Allocator& allocator, uint32_t count, size_t align)
{
    size_t bytes = 0;
    if (count == 0 || __builtin_mul_overflow(size_t(count), sizeof(T), &bytes))
        return nullptr;
    return static_cast<T*>(allocator.Allocate(bytes, align));
}

/// Allocates and fills one storage array; false when the allocator has none.
template <class T>
bool MakeStorage(memory::Allocator& allocator, uint32_t count, size_t align, const T& initial, uint32_t& countField,
                 OffsetPtr<T>& pointer)
{
    // The pair starts out as an empty array, and the count is set only once the elements exist. A
    // failure therefore leaves a zero count beside a null pointer, and the owner can still be
    // destroyed.
    countField = 0;
    pointer.Set(nullptr);
    // A kind without entries is valid. Going on would get null from AllocateArray and report a
    // failure.
    if (count == 0)
        return true;
    T* data = AllocateArray<T>(allocator, count, align);
    if (!data)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        new (data + i) T(initial);
    countField = count;
    pointer.Set(data);
    return true;
}

// Clearing the pointer makes a second call do nothing. The matching count is not reset, so this
// belongs in the teardown of the owner. No element destructors run.
template <class T>
void Release(memory::Allocator& allocator, OffsetPtr<T>& pointer)
{
    if (!pointer.IsNull())
        allocator.Deallocate(pointer.Get());
    pointer.Set(nullptr);
}

// Copies the slots both arrays have and leaves the rest of the destination as it was. The two
// ranges must not overlap, since they go through memcpy.
template <class T>
void CopyPrefix(uint32_t sourceCount, const OffsetPtr<T>& source, uint32_t destinationCount, OffsetPtr<T>& destination)
{
    const uint32_t n = std::min(sourceCount, destinationCount);
    // An empty array has a null pointer, which memcpy must not be given even for zero bytes.
    if (n)
        std::memcpy(static_cast<void*>(destination.Get()), source.Get(), n * sizeof(T));
}

/// Copies one value between the storages of the entries' kind; slots out of
/// range are skipped.
void CopyEntry(const ValueConstant& from, const ValueArray& source, const ValueConstant& to, ValueArray& destination)
{
    // The storage is picked from the source entry alone, so both entries must be of the same kind;
    // gather and scatter compare the types before they call. The indices are checked against the
    // real array sizes because an index is only as good as the constant the array was built from.
    const uint32_t s = from.m_Index, d = to.m_Index;
    switch (StorageOf(from.m_Type))
    {
        case kBoolStorage:
            // Only the lowest bit is kept, so the stored bool is 0 or 1: a source byte of 3
            // becomes 1, and one of 2 becomes 0.
            if (s < source.m_BoolCount && d < destination.m_BoolCount)
                destination.m_BoolValues.Get()[d] = source.m_BoolValues.Get()[s] & 1;
            break;
        case kIntStorage:
            if (s < source.m_IntCount && d < destination.m_IntCount)
                destination.m_IntValues.Get()[d] = source.m_IntValues.Get()[s];
            break;
        case kFloatStorage:
            if (s < source.m_FloatCount && d < destination.m_FloatCount)
                destination.m_FloatValues.Get()[d] = source.m_FloatValues.Get()[s];
            break;
        case kPositionStorage:
            if (s < source.m_PositionCount && d < destination.m_PositionCount)
                destination.m_PositionValues.Get()[d] = source.m_PositionValues.Get()[s];
            break;
        case kQuaternionStorage:
            if (s < source.m_QuaternionCount && d < destination.m_QuaternionCount)
                destination.m_QuaternionValues.Get()[d] = source.m_QuaternionValues.Get()[s];
            break;
        case kScaleStorage:
            if (s < source.m_ScaleCount && d < destination.m_ScaleCount)
                destination.m_ScaleValues.Get()[d] = source.m_ScaleValues.Get()[s];
            break;
        default: break;
    }
}

// Bools are left out because CreateValueArrayMask allocates no flags for them. Whatever goes
// through here or through ForEachMaskPair leaves m_BoolValues alone.
template <class F>
void ForEachMaskArray(ValueArrayMask& mask, F&& f)
{
    f(mask.m_IntCount, mask.m_IntValues);
    f(mask.m_FloatCount, mask.m_FloatValues);
    f(mask.m_PositionCount, mask.m_PositionValues);
    f(mask.m_QuaternionCount, mask.m_QuaternionValues);
    f(mask.m_ScaleCount, mask.m_ScaleValues);
}

// The callback gets the destination flag and the source flag and returns the new destination flag.
// With five destination flags and three source flags, the last two keep their value.
template <class F>
void ForEachMaskPair(ValueArrayMask& destination, const ValueArrayMask& source, F&& f)
{
    auto pair = [&f](uint32_t dc, OffsetPtr<uint8_t>& d, uint32_t sc, const OffsetPtr<uint8_t>& s) {
        uint8_t* to = d.Get();
        const uint8_t* from = s.Get();
        // An empty array on either side makes this zero, so its null pointer is not dereferenced.
        const uint32_t n = std::min(dc, sc);
        for (uint32_t i = 0; i < n; ++i)
            to[i] = f(to[i], from[i]);
    };
    pair(destination.m_IntCount, destination.m_IntValues, source.m_IntCount, source.m_IntValues);
    pair(destination.m_FloatCount, destination.m_FloatValues, source.m_FloatCount, source.m_FloatValues);
    pair(destination.m_PositionCount, destination.m_PositionValues, source.m_PositionCount, source.m_PositionValues);
    pair(destination.m_QuaternionCount, destination.m_QuaternionValues, source.m_QuaternionCount,
         source.m_QuaternionValues);
    pair(destination.m_ScaleCount, destination.m_ScaleValues, source.m_ScaleCount, source.m_ScaleValues);
}

// The slots a per-kind loop may touch: every array it reads or writes has them.
inline uint32_t Common(uint32_t a, uint32_t b) { return a < b ? a : b; }
}  // namespace

// --- Constants ------------------------------------------------------------------

ValueArrayConstant* NewValueArrayConstant(memory::Allocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ValueArrayConstant), alignof(ValueArrayConstant));
    return memory ? new (memory) ValueArrayConstant() : nullptr;
}

// Gives null for a count of zero as well as for a failed allocation, so callers deal with an empty
// list before they come here. Every entry is constructed, which gives the fields a caller does not
// set a defined starting point.
ValueConstant* NewValueConstantArray(memory::Allocator& allocator, uint32_t count, size_t align)
{
    ValueConstant* entries = AllocateArray<ValueConstant>(allocator, count, align);
    if (!entries)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        new (entries + i) ValueConstant();
    return entries;
}

// Numbers the entries of each storage separately and in list order: float, bool, float, trigger
// get the indices 0, 0, 1, 1. This produces the dense indices that the sizes from CountStorage
// depend on. The ids are not filled in here.
ValueArrayConstant* CreateValueArrayConstant(const uint32_t* types, uint32_t count, memory::Allocator& allocator)
{
    ValueArrayConstant* constant = NewValueArrayConstant(allocator);
    // Returns null if the allocation failed, but a usable constant without entries if the count is
    // zero.
    if (!constant || count == 0)
        return constant;
    ValueConstant* entries = NewValueConstantArray(allocator, count, alignof(ValueConstant));
    if (!entries)
    {
        // The constant holds no entries at this point, so freeing its own block gives everything
        // back.
        allocator.Deallocate(constant);
        return nullptr;
    }
    uint32_t next[kStorageCount] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        entries[i].m_Type = types[i];
        // A type without storage has no counter to draw from, and its value of -1 would index in
        // front of the array. Such an entry stays in the list with the index it was constructed
        // with.
        if (const int storage = StorageOf(types[i]); storage != kNoStorage)
            entries[i].m_Index = next[storage]++;
    }
    constant->m_Count = count;
    constant->m_ValueArray.Set(entries);
    return constant;
}

// Every entry has the same type. An array the constant already holds is replaced without being
// freed, so the constant must not own one on entry. On failure it is left empty.
bool FillUniformValueArrayConstant(ValueArrayConstant& constant, uint32_t type, uint32_t count,
                                   memory::Allocator& allocator)
{
    constant.m_Count = 0;
    constant.m_ValueArray.Set(nullptr);
    if (count == 0)
        return true;
    ValueConstant* entries = NewValueConstantArray(allocator, count, alignof(ValueConstant));
    if (!entries)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        entries[i].m_Type = type;
        // With a single type, the number of an entry and the number of its slot are the same.
        entries[i].m_Index = i;
    }
    constant.m_Count = count;
    constant.m_ValueArray.Set(entries);
    return true;
}

ValueArrayConstant* CreateUniformValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& allocator)
{
    ValueArrayConstant* constant = NewValueArrayConstant(allocator);
    // A null constant skips the block and is returned as it is, so both kinds of failure reach the
    // caller as null.
    if (constant && !FillUniformValueArrayConstant(*constant, type, count, allocator))
    {
        allocator.Deallocate(constant);
        return nullptr;
    }
    return constant;
}

// Copies the leading entries, at most as many as the source has, so a count larger than that
// copies them all. The indices are taken over unchanged; where they were numbered in list order,
// cutting off the tail leaves no gaps.
ValueArrayConstant* CloneValueArrayConstant(const ValueArrayConstant& source, uint32_t count,
                                            memory::Allocator& allocator)
{
    const ValueConstant* from = source.m_ValueArray.Get();
    // A source without an entry array counts as empty, whatever its m_Count says.
    count = from ? std::min(count, source.m_Count) : 0;
    ValueArrayConstant* constant = NewValueArrayConstant(allocator);
    if (!constant || count == 0)
        return constant;
    ValueConstant* entries = NewValueConstantArray(allocator, count, alignof(ValueConstant));
    if (!entries)
    {
        allocator.Deallocate(constant);
        return nullptr;
    }
    std::memcpy(static_cast<void*>(entries), from, count * sizeof(ValueConstant));
    constant->m_Count = count;
    constant->m_ValueArray.Set(entries);
    return constant;
}

// The entries go first, because the pointer to them lives inside the constant's own block.
void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& allocator)
{
    if (!constant)
        return;
    Release(allocator, constant->m_ValueArray);
    allocator.Deallocate(constant);
}

// Returns the position in the entry list, which is the number that gather and scatter maps use,
// and not the slot in m_Index. The search is linear, and if an id occurs twice the first entry is
// returned. A null constant gives -1, as does an id that is not found.
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id)
{
    if (!constant)
        return -1;
    const ValueConstant* entries = constant->m_ValueArray.Get();
    for (uint32_t i = 0; entries && i < constant->m_Count; ++i)
        if (entries[i].m_ID == id)
            return int32_t(i);
    return -1;
}

// --- Arrays ---------------------------------------------------------------------

ValueArray* CreateValueArray(const ValueArrayConstant& constant, memory::Allocator& allocator)
{
    uint32_t counts[kStorageCount];
    CountStorage(constant, counts);
    void* memory = allocator.Allocate(sizeof(ValueArray), alignof(ValueArray));
    if (!memory)
        return nullptr;
    // Construction has to leave the array pointers null: if a later allocation fails,
    // DestroyValueArray looks at all six, including those not yet reached.
    ValueArray* values = new (memory) ValueArray();
    // The chain stops at the first failure. Vectors get 16-byte alignment because the blend loops
    // write them with _mm_store_ps, which requires it. The starting values are neutral ones: zero,
    // the identity quaternion with w = 1, and a scale of one.
    const bool made =
        MakeStorage<uint8_t>(allocator, counts[kBoolStorage], 1, 0, values->m_BoolCount, values->m_BoolValues) &&
        MakeStorage<int32_t>(allocator, counts[kIntStorage], 4, 0, values->m_IntCount, values->m_IntValues) &&
        MakeStorage<float>(allocator, counts[kFloatStorage], 4, 0.0f, values->m_FloatCount, values->m_FloatValues) &&
        MakeStorage(allocator, counts[kPositionStorage], 16, float4(0, 0, 0, 0), values->m_PositionCount,
                    values->m_PositionValues) &&
        MakeStorage(allocator, counts[kQuaternionStorage], 16, float4(0, 0, 0, 1), values->m_QuaternionCount,
                    values->m_QuaternionValues) &&
        MakeStorage(allocator, counts[kScaleStorage], 16, float4(1, 1, 1, 1), values->m_ScaleCount,
                    values->m_ScaleValues);
    if (!made)
    {
        DestroyValueArray(values, allocator);
        return nullptr;
    }
    return values;
}

// Accepts null, and also the half-built object that CreateValueArray hands over when an allocation
// fails.
void DestroyValueArray(ValueArray* values, memory::Allocator& allocator)
{
    if (!values)
        return;
    Release(allocator, values->m_BoolValues);
    Release(allocator, values->m_IntValues);
    Release(allocator, values->m_FloatValues);
    Release(allocator, values->m_PositionValues);
    Release(allocator, values->m_QuaternionValues);
    Release(allocator, values->m_ScaleValues);
    allocator.Deallocate(values);
}

// Pairs slots by number within each storage and looks at no constant, so both sides need the same
// layout for the values to keep their meaning. Destination slots beyond the shorter array are left
// alone.
void ValueArrayCopy(const ValueArray& source, ValueArray& destination)
{
    // Bools are copied one at a time so that each is cut down to its lowest bit; a block copy
    // would carry the other bits along.
    const uint32_t bools = std::min(source.m_BoolCount, destination.m_BoolCount);
    for (uint32_t i = 0; i < bools; ++i)
        destination.m_BoolValues.Get()[i] = source.m_BoolValues.Get()[i] & 1;
    CopyPrefix(source.m_IntCount, source.m_IntValues, destination.m_IntCount, destination.m_IntValues);
    CopyPrefix(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues);
    CopyPrefix(source.m_PositionCount, source.m_PositionValues, destination.m_PositionCount,
               destination.m_PositionValues);
    CopyPrefix(source.m_QuaternionCount, source.m_QuaternionValues, destination.m_QuaternionCount,
               destination.m_QuaternionValues);
    CopyPrefix(source.m_ScaleCount, source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues);
}

// The map has one element for each destination entry and holds source entry numbers, not slots.
// With a map of 2 and -1, destination entry 0 takes the value of source entry 2, and destination
// entry 1 keeps what it has.
void ValueArrayGather(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                      const ValueArrayConstant& destinationConstant, ValueArray& destination,
                      const int32_t* sourceIndexOf)
{
    const ValueConstant* from = sourceConstant.m_ValueArray.Get();
    const ValueConstant* to = destinationConstant.m_ValueArray.Get();
    if (!from || !to)
        return;
    for (uint32_t i = 0; i < destinationConstant.m_Count; ++i)
    {
        const int32_t j = sourceIndexOf[i];
        // The sign is tested before the cast, which would turn -1 into a large unsigned number.
        // Types must match exactly, so a bool does not fill a trigger although both live in the
        // bool storage.
        if (j < 0 || uint32_t(j) >= sourceConstant.m_Count || from[j].m_Type != to[i].m_Type)
            continue;
        CopyEntry(from[j], source, to[i], destination);
    }
}

// The map runs the other way than in the gather: one element for each source entry, naming the
// destination entry it goes to. Entries are taken in order, so if two of them name the same
// destination, the later one wins.
void ValueArrayScatter(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                       const ValueArrayConstant& destinationConstant, ValueArray& destination,
                       const int32_t* destinationIndexOf)
{
    const ValueConstant* from = sourceConstant.m_ValueArray.Get();
    const ValueConstant* to = destinationConstant.m_ValueArray.Get();
    if (!from || !to)
        return;
    for (uint32_t i = 0; i < sourceConstant.m_Count; ++i)
    {
        const int32_t j = destinationIndexOf[i];
        if (j < 0 || uint32_t(j) >= destinationConstant.m_Count || from[i].m_Type != to[j].m_Type)
            continue;
        CopyEntry(from[i], source, to[j], destination);
    }
}

// --- Masks ----------------------------------------------------------------------

ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant& constant, memory::Allocator& allocator)
{
    // Counting with the same function as CreateValueArray gives a mask the same slot numbers as an
    // array built from the same constant. It takes one byte per slot and starts at 0, so a new
    // mask selects nothing.
    uint32_t counts[kStorageCount];
    CountStorage(constant, counts);
    void* memory = allocator.Allocate(sizeof(ValueArrayMask), alignof(ValueArrayMask));
    if (!memory)
        return nullptr;
    ValueArrayMask* mask = new (memory) ValueArrayMask();
    const bool made =
        MakeStorage<uint8_t>(allocator, counts[kIntStorage], 1, 0, mask->m_IntCount, mask->m_IntValues) &&
        MakeStorage<uint8_t>(allocator, counts[kFloatStorage], 1, 0, mask->m_FloatCount, mask->m_FloatValues) &&
        MakeStorage<uint8_t>(allocator, counts[kPositionStorage], 1, 0, mask->m_PositionCount,
                             mask->m_PositionValues) &&
        MakeStorage<uint8_t>(allocator, counts[kQuaternionStorage], 1, 0, mask->m_QuaternionCount,
                             mask->m_QuaternionValues) &&
        MakeStorage<uint8_t>(allocator, counts[kScaleStorage], 1, 0, mask->m_ScaleCount, mask->m_ScaleValues);
    if (!made)
    {
        DestroyValueArrayMask(mask, allocator);
        return nullptr;
    }
    return mask;
}

void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& allocator)
{
    if (!mask)
        return;
    // The loop over the mask arrays passes over the bools, so their pointer is released on its
    // own; while it is null, nothing happens.
    Release(allocator, mask->m_BoolValues);
    ForEachMaskArray(*mask, [&allocator](uint32_t&, OffsetPtr<uint8_t>& p) { Release(allocator, p); });
    allocator.Deallocate(mask);
}

void ValueArrayMaskSet(ValueArrayMask& mask, bool flag)
{
    ForEachMaskArray(mask, [flag](uint32_t& count, OffsetPtr<uint8_t>& p) {
        // An empty array has no memory behind it, so memset is not called with its null pointer.
        if (count)
            std::memset(p.Get(), flag ? 1 : 0, count);
    });
}

// Bytes are taken over as they are: a flag of 5 stays 5, whereas the other combining operations
// reduce their result to 0 or 1. Both are fine for the readers, which test for nonzero.
void ValueArrayMaskCopy(ValueArrayMask& destination, const ValueArrayMask& source)
{
    ForEachMaskPair(destination, source, [](uint8_t, uint8_t s) -> uint8_t { return s; });
}
void ValueArrayMaskOr(ValueArrayMask& destination, const ValueArrayMask& source)
{
    ForEachMaskPair(destination, source, [](uint8_t d, uint8_t s) -> uint8_t { return (d || s) ? 1 : 0; });
}
// A slot the source mask does not have is not treated as 0; its destination flag stays as it was.
void ValueArrayMaskAnd(ValueArrayMask& destination, const ValueArrayMask& source)
{
    ForEachMaskPair(destination, source, [](uint8_t d, uint8_t s) -> uint8_t { return (d && s) ? 1 : 0; });
}
// Any nonzero flag counts as set, so inverting a flag of 5 twice gives 1.
void ValueArrayMaskInvert(ValueArrayMask& mask)
{
    ForEachMaskArray(mask, [](uint32_t& count, OffsetPtr<uint8_t>& p) {
        uint8_t* flags = p.Get();
        for (uint32_t i = 0; i < count; ++i)
            flags[i] = flags[i] ? 0 : 1;
    });
}

namespace
{
// The mask has a count of its own, as it may come from a smaller constant than the arrays do. A
// slot that is not flagged, or that lies beyond the shortest of the three, keeps the destination's
// value.
template <class T>
void MaskedCopyKind(uint32_t sourceCount, const OffsetPtr<T>& source, uint32_t destinationCount,
                    OffsetPtr<T>& destination, uint32_t maskCount, const OffsetPtr<uint8_t>& mask)
{
    const uint32_t n = Common(Common(sourceCount, destinationCount), maskCount);
    const T* from = source.Get();
    T* to = destination.Get();
    const uint8_t* flags = mask.Get();
    for (uint32_t i = 0; i < n; ++i)
        if (flags[i])
            to[i] = from[i];
}
}  // namespace

// Given the base values and the unwritten mask of ValueArrayLayerBlend, this fills the slots that
// no layer has touched.
void ValueArrayMaskedCopy(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    MaskedCopyKind(source.m_PositionCount, source.m_PositionValues, destination.m_PositionCount,
                   destination.m_PositionValues, mask.m_PositionCount, mask.m_PositionValues);
    MaskedCopyKind(source.m_QuaternionCount, source.m_QuaternionValues, destination.m_QuaternionCount,
                   destination.m_QuaternionValues, mask.m_QuaternionCount, mask.m_QuaternionValues);
    MaskedCopyKind(source.m_ScaleCount, source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues,
                   mask.m_ScaleCount, mask.m_ScaleValues);
    MaskedCopyKind(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues,
                   mask.m_FloatCount, mask.m_FloatValues);
    MaskedCopyKind(source.m_IntCount, source.m_IntValues, destination.m_IntCount, destination.m_IntValues,
                   mask.m_IntCount, mask.m_IntValues);
    // Bools: the mask holds no flags for them, so they are not touched.
}

// --- Blending -------------------------------------------------------------------

namespace
{
/// The inputs' arrays read once into local lists (for the usual handful of
/// inputs), so that the blend loops neither resolve an offset pointer per
/// value nor reload one after each store to the destination.
struct LocalInputs
{
    // The constructor relies on its caller to stay within this limit: ValueArrayBlend picks this
    // type only for counts up to it, since a larger one would write past the lists.
    static constexpr uint32_t kMax = 16;
    explicit LocalInputs(const ValueArray* const* inputs, uint32_t count)
    {
        for (uint32_t k = 0; k < count; ++k)
        {
            // Blending writes values but does not replace an array, so these pointers hold for the
            // whole call.
            positions[k] = inputs[k]->m_PositionValues.Get();
            quaternions[k] = inputs[k]->m_QuaternionValues.Get();
            scales[k] = inputs[k]->m_ScaleValues.Get();
            floats[k] = inputs[k]->m_FloatValues.Get();
        }
    }
    const float4* Positions(uint32_t k) const { return positions[k]; }
    const float4* Quaternions(uint32_t k) const { return quaternions[k]; }
    const float4* Scales(uint32_t k) const { return scales[k]; }
    const float* Floats(uint32_t k) const { return floats[k]; }
    // Only the first count elements of each list are set; the others are uninitialised and must
    // not be read.
    const float4* positions[kMax];
    const float4* quaternions[kMax];
    const float4* scales[kMax];
    const float* floats[kMax];
};
/// Any number of inputs, each array resolved where it is read.
struct DirectInputs
{
    // The unused count keeps the constructor in the same form as that of LocalInputs, so that
    // Blend can create either one with the same line.
    explicit DirectInputs(const ValueArray* const* in, uint32_t) : inputs(in) {}
    const float4* Positions(uint32_t k) const { return inputs[k]->m_PositionValues.Get(); }
    const float4* Quaternions(uint32_t k) const { return inputs[k]->m_QuaternionValues.Get(); }
    const float4* Scales(uint32_t k) const { return inputs[k]->m_ScaleValues.Get(); }
    const float* Floats(uint32_t k) const { return inputs[k]->m_FloatValues.Get(); }
    const ValueArray* const* inputs;
};

/// Four quaternions (slots i to i + 3) as the x, y, z and w lanes of four
/// registers.
struct QuaternionLanes
{
    lanes x, y, z, w;
    void Load(const float4* q)
    {
        x = math::load(q[0]), y = math::load(q[1]), z = math::load(q[2]), w = math::load(q[3]);
        // Before this step each register holds one whole quaternion. Afterwards x holds the four x
        // components, y the four y components and so on, so one instruction handles a component of
        // four slots.
        _MM_TRANSPOSE4_PS(x, y, z, w);
    }
};

/// The running sum plus weight times q, q negated per lane where its dot
/// product with the sum is negative.
inline void AddAligned(QuaternionLanes& r, const QuaternionLanes& q, lanes weight)
{
    // A quaternion and its negative are the same rotation, but summing them cancels out. With a
    // sum of w = 0.5 and an input of w = -1 at weight 0.5, the dot product is -0.25, so the term
    // is flipped and the sum becomes 1 instead of 0.
    const lanes tx = _mm_mul_ps(q.x, weight), ty = _mm_mul_ps(q.y, weight);
    const lanes tz = _mm_mul_ps(q.z, weight), tw = _mm_mul_ps(q.w, weight);
    // The test is made on the weighted term, so the sign of the weight takes part in it.
    const lanes dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r.x, tx), _mm_mul_ps(r.y, ty)),
                                 _mm_add_ps(_mm_mul_ps(r.z, tz), _mm_mul_ps(r.w, tw)));
    // The comparison yields all ones or all zeros per lane, and the mask reduces that to the sign
    // bit of a float. The exclusive ors below then negate the opposed slots and leave the rest,
    // including those with a dot product of zero.
    const lanes flip = _mm_and_ps(_mm_cmplt_ps(dot, _mm_setzero_ps()), _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u))));
    r.x = _mm_add_ps(r.x, _mm_xor_ps(tx, flip));
    r.y = _mm_add_ps(r.y, _mm_xor_ps(ty, flip));
    r.z = _mm_add_ps(r.z, _mm_xor_ps(tz, flip));
    r.w = _mm_add_ps(r.w, _mm_xor_ps(tw, flip));
}
/// Blends the quaternions of G groups of four slots starting at slot first,
/// across the lanes: the weighted, hemisphere-aligned sum of the inputs, the
/// rest of the weight as the default (or the identity), normalised.
template <int G, class Inputs>
inline void BlendQuaternionGroups(const Inputs& in, uint32_t count, const float* weights, const float4* fallback,
                                  bool fill, float rest, const uint8_t* flags, float4* out, uint32_t first)
{
    // The block is skipped only when none of its slots is flagged. If one is, all of them are
    // computed, and the stores at the end pick out the flagged ones.
    bool any = false;
    for (int j = 0; j < 4 * G; ++j)
        any |= flags[j] != 0;
    if (!any)
        return;
    QuaternionLanes r[G];
    for (int g = 0; g < G; ++g)
        r[g] = QuaternionLanes{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    if (count > 0)
    {
        // The first term meets an empty sum: nothing to align with.
        const lanes w = math::splat(weights[0]);
        for (int g = 0; g < G; ++g)
        {
            // The inputs and the defaults are addressed from the start of their arrays, hence the
            // added first. flags and out arrive already advanced to this block and must not be
            // shifted again.
            r[g].Load(in.Quaternions(0) + first + 4 * g);
            r[g].x = _mm_mul_ps(r[g].x, w), r[g].y = _mm_mul_ps(r[g].y, w);
            r[g].z = _mm_mul_ps(r[g].z, w), r[g].w = _mm_mul_ps(r[g].w, w);
        }
    }
    // Each term is aligned with the sum of the terms before it, so the order of the inputs can
    // affect the result.
    for (uint32_t k = 1; k < count; ++k)
    {
        const lanes w = math::splat(weights[k]);
        for (int g = 0; g < G; ++g)
        {
            QuaternionLanes q;
            q.Load(in.Quaternions(k) + first + 4 * g);
            AddAligned(r[g], q, w);
        }
    }
    // The rest is used only while the weights fall short of 1; beyond that it would be negative.
    if (fill)
    {
        const lanes term = math::splat(rest);
        for (int g = 0; g < G; ++g)
        {
            if (fallback)
            {
                QuaternionLanes d;
                d.Load(fallback + first + 4 * g);
                AddAligned(r[g], d, term);
            }
            else
            {
                // rest times the identity: only w moves, aligned with the sum's w.
                const lanes flip = _mm_and_ps(_mm_cmplt_ps(_mm_mul_ps(r[g].w, term), _mm_setzero_ps()),
                                              _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u))));
                r[g].w = _mm_add_ps(r[g].w, _mm_xor_ps(term, flip));
            }
        }
    }
    for (int g = 0; g < G; ++g)
    {
        // This is the squared length, which is why its inverse square root is the factor that
        // normalises.
        const lanes length = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r[g].x, r[g].x), _mm_mul_ps(r[g].y, r[g].y)),
                                        _mm_add_ps(_mm_mul_ps(r[g].z, r[g].z), _mm_mul_ps(r[g].w, r[g].w)));
        const lanes inverse = math::rsqrt(length);
        lanes x = _mm_mul_ps(r[g].x, inverse), y = _mm_mul_ps(r[g].y, inverse);
        lanes z = _mm_mul_ps(r[g].z, inverse), w = _mm_mul_ps(r[g].w, inverse);
        // Turns the lanes back into whole quaternions. From here on x, y, z and w no longer hold
        // components but the results for slots 0, 1, 2 and 3 of the group.
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const uint8_t* f = flags + 4 * g;
        float4* o = out + 4 * g;
        // A slot whose flag is clear keeps the value the destination already had, though a result
        // was computed for it.
        if (f[0])
            _mm_store_ps(&o[0].x, x);
        if (f[1])
            _mm_store_ps(&o[1].x, y);
        if (f[2])
            _mm_store_ps(&o[2].x, z);
        if (f[3])
            _mm_store_ps(&o[3].x, w);
    }
}

template <class Inputs>
void Blend(const ValueArray* defaults, ValueArray& destination, const ValueArrayMask& mask,
           const ValueArray* const* inputs, const float* weights, uint32_t count)
{
    const Inputs in(inputs, count);
    float total = 0.0f;
    uint32_t heaviest = 0;
    for (uint32_t k = 0; k < count; ++k)
    {
        total += weights[k];
        // The strict comparison keeps the first of equal weights: 0.4, 0.4, 0.2 selects input 0.
        if (weights[k] > weights[heaviest])
            heaviest = k;
    }
    // Weights of 0.5 and 0.25 leave a rest of 0.25. With no inputs the rest is 1, and the result
    // is the defaults alone.
    const float rest = 1.0f - total;
    const bool fill = total < 1.0f;
    // Each kind's loop runs over the slots every array it touches has.
    auto slots = [&](uint32_t ValueArray::*field, uint32_t maskCount, bool withDefaults) {
        uint32_t n = Common(destination.*field, maskCount);
        for (uint32_t k = 0; k < count; ++k)
            n = Common(n, inputs[k]->*field);
        // The defaults limit the loop only when they are going to be read. With full weights a
        // short defaults array does not cut off slots.
        if (withDefaults && defaults)
            n = Common(n, defaults->*field);
        return n;
    };

    {  // Positions.
        const uint32_t n = slots(&ValueArray::m_PositionCount, mask.m_PositionCount, fill);
        const uint8_t* flags = mask.m_PositionValues.Get();
        float4* out = destination.m_PositionValues.Get();
        // Null when the weights already reach 1, even if defaults were given: n has not been
        // limited by their size in that case, so they must not be indexed.
        const float4* fallback = defaults && fill ? defaults->m_PositionValues.Get() : nullptr;
        uint32_t i = 0;
        // Four slots at a time: four independent sums keep the adds from
        // waiting on one another.
        for (; i + 4 <= n; i += 4)
        {
            if (!(flags[i] | flags[i + 1] | flags[i + 2] | flags[i + 3]))
                continue;
            lanes r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps(), r2 = _mm_setzero_ps(), r3 = _mm_setzero_ps();
            for (uint32_t k = 0; k < count; ++k)
            {
                const lanes w = math::splat(weights[k]);
                const float4* v = in.Positions(k) + i;
                r0 = _mm_add_ps(r0, _mm_mul_ps(w, math::load(v[0])));
                r1 = _mm_add_ps(r1, _mm_mul_ps(w, math::load(v[1])));
                r2 = _mm_add_ps(r2, _mm_mul_ps(w, math::load(v[2])));
                r3 = _mm_add_ps(r3, _mm_mul_ps(w, math::load(v[3])));
            }
            // Without defaults the missing weight counts as zero, so a single input of 4 at weight
            // 0.75 gives 3.
            if (fallback)
            {
                const lanes w = math::splat(rest);
                r0 = _mm_add_ps(r0, _mm_mul_ps(w, math::load(fallback[i])));
                r1 = _mm_add_ps(r1, _mm_mul_ps(w, math::load(fallback[i + 1])));
                r2 = _mm_add_ps(r2, _mm_mul_ps(w, math::load(fallback[i + 2])));
                r3 = _mm_add_ps(r3, _mm_mul_ps(w, math::load(fallback[i + 3])));
            }
            if (flags[i])
                _mm_store_ps(&out[i].x, r0);
            if (flags[i + 1])
                _mm_store_ps(&out[i + 1].x, r1);
            if (flags[i + 2])
                _mm_store_ps(&out[i + 2].x, r2);
            if (flags[i + 3])
                _mm_store_ps(&out[i + 3].x, r3);
        }
        // The slots left over after the groups of four: with ten slots, 0 to 7 go through the loop
        // above and 8 and 9 through this one.
        for (; i < n; ++i)
        {
            if (!flags[i])
                continue;
            lanes r = _mm_setzero_ps();
            for (uint32_t k = 0; k < count; ++k)
                r = _mm_add_ps(r, _mm_mul_ps(math::splat(weights[k]), math::load(in.Positions(k)[i])));
            if (fallback)
                r = _mm_add_ps(r, _mm_mul_ps(math::splat(rest), math::load(fallback[i])));
            _mm_store_ps(&out[i].x, r);
        }
    }
    {  // Quaternions, four slots at a time across the lanes, then one by one.
        const uint32_t n = slots(&ValueArray::m_QuaternionCount, mask.m_QuaternionCount, fill);
        const uint8_t* flags = mask.m_QuaternionValues.Get();
        float4* out = destination.m_QuaternionValues.Get();
        const float4* fallback = defaults && fill ? defaults->m_QuaternionValues.Get() : nullptr;
        // _mm_set_ps takes the highest lane first, so this is x = y = z = 0 and w = 1.
        const lanes identity = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
        // The three loops below share this counter. Fifteen slots are taken as one block of eight,
        // one of four and three single ones.
        uint32_t i = 0;
        // Two groups of four at once: each sum is a chain of dependent
        // steps, and two independent chains keep the unit busy.
        for (; i + 8 <= n; i += 8)
            BlendQuaternionGroups<2>(in, count, weights, fallback, fill, rest, flags + i, out + i, i);
        for (; i + 4 <= n; i += 4)
            BlendQuaternionGroups<1>(in, count, weights, fallback, fill, rest, flags + i, out + i, i);
        // These steps must stay in line with BlendQuaternionGroups; otherwise the result for a
        // slot would depend on where in the array it happens to be.
        for (; i < n; ++i)
        {
            if (!flags[i])
                continue;
            lanes r = _mm_setzero_ps();
            for (uint32_t k = 0; k < count; ++k)
                r = _mm_add_ps(r, math::quatAlign(r, _mm_mul_ps(math::splat(weights[k]), math::load(in.Quaternions(k)[i]))));
            if (fill)
            {
                // Unlike a zero position, the identity has an effect on the sum: it pulls the
                // result towards no rotation by the weight that is missing.
                const lanes d = fallback ? math::load(fallback[i]) : identity;
                r = _mm_add_ps(r, math::quatAlign(r, _mm_mul_ps(math::splat(rest), d)));
            }
            _mm_store_ps(&out[i].x, math::normalize4(r));
        }
    }
    {  // Scales.
        const uint32_t n = slots(&ValueArray::m_ScaleCount, mask.m_ScaleCount, fill);
        const uint8_t* flags = mask.m_ScaleValues.Get();
        float4* out = destination.m_ScaleValues.Get();
        const float4* fallback = defaults && fill ? defaults->m_ScaleValues.Get() : nullptr;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!flags[i])
                continue;
            // Scales are combined as a product of powers, so the start is one and not zero. For
            // positive scales this is a weighted geometric mean: 4 and 1 at half weight each give
            // 2.
            float4 r(1.0f, 1.0f, 1.0f, 1.0f);
            for (uint32_t k = 0; k < count; ++k)
                r = r * math::signedPow(in.Scales(k)[i], weights[k]);
            // With no defaults the missing weight amounts to a factor of one, so this step can be
            // left out.
            if (fallback)
                r = r * math::signedPow(fallback[i], rest);
            out[i] = r;
        }
    }
    {  // Floats.
        const uint32_t n = slots(&ValueArray::m_FloatCount, mask.m_FloatCount, fill);
        const uint8_t* flags = mask.m_FloatValues.Get();
        float* out = destination.m_FloatValues.Get();
        const float* fallback = defaults && fill ? defaults->m_FloatValues.Get() : nullptr;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!flags[i])
                continue;
            // Inputs of 10 at weight 0.5 and 20 at weight 0.25, with a default of 4, give 5 + 5 +
            // 1 = 11.
            float r = 0.0f;
            for (uint32_t k = 0; k < count; ++k)
                r += weights[k] * in.Floats(k)[i];
            if (fallback)
                r += rest * fallback[i];
            out[i] = r;
        }
    }
    // With no inputs there is no heaviest one to read, and the destination's ints stay as they
    // are. The defaults play no part here, even if the heaviest weight is small.
    if (count > 0)
    {  // Ints: the heaviest input's, the earliest among equals.
        const ValueArray& from = *inputs[heaviest];
        // Only the chosen input limits the range; shorter int arrays in the other inputs do not
        // matter.
        const uint32_t n = Common(Common(destination.m_IntCount, mask.m_IntCount), from.m_IntCount);
        const uint8_t* flags = mask.m_IntValues.Get();
        for (uint32_t i = 0; i < n; ++i)
            if (flags[i])
                destination.m_IntValues.Get()[i] = from.m_IntValues.Get()[i];
    }
}

}  // namespace

// Both branches compute the same blend and differ only in how the input arrays are reached. The
// limit must stay tied to kMax, the length of the local lists.
void ValueArrayBlend(const ValueArray* defaults, ValueArray& destination, const ValueArrayMask& mask,
                     const ValueArray* const* inputs, const float* weights, uint32_t count)
{
    if (count <= LocalInputs::kMax)
        Blend<LocalInputs>(defaults, destination, mask, inputs, weights, count);
    else
        Blend<DirectInputs>(defaults, destination, mask, inputs, weights, count);
}

// Meant to be called once per layer with the same destination and unwritten mask. A flag in
// unwritten says that a slot has no result yet, so the first layer to touch it starts from base
// and later layers from the destination. With a base of 10 and layers of 20 and 30 at weight 0.5,
// a float goes to 15 and then to 22.5. Slots still flagged at the end have not been written.
void ValueArrayLayerBlend(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& mask, float weight,
                          bool additive, ValueArray& destination, ValueArrayMask& unwritten)
{
    // unwritten is both read and cleared by slot, so its size limits the range as well.
    auto slots = [&](uint32_t ValueArray::*field, uint32_t maskCount, uint32_t unwrittenCount) {
        return Common(Common(Common(destination.*field, maskCount), Common(base.*field, layer.*field)),
                      unwrittenCount);
    };
    const lanes w = math::splat(weight);
    // At full weight the layer's value is taken as it stands, without rounding from an
    // interpolation, and a weight above 1 does not overshoot. In additive mode the weight is
    // applied without such a limit.
    const bool replace = weight >= 1.0f;

    {  // Positions.
        const uint32_t n = slots(&ValueArray::m_PositionCount, mask.m_PositionCount, unwritten.m_PositionCount);
        const uint8_t* flags = mask.m_PositionValues.Get();
        uint8_t* open = unwritten.m_PositionValues.Get();
        float4* out = destination.m_PositionValues.Get();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!flags[i])
                continue;
            // The destination is read only after an earlier layer has written the slot; until then
            // its content has nothing to do with this blend.
            const lanes src = math::load(open[i] ? base.m_PositionValues.Get()[i] : out[i]);
            const lanes l = math::load(layer.m_PositionValues.Get()[i]);
            lanes r;
            if (additive)
                r = _mm_add_ps(src, _mm_mul_ps(w, l));
            else if (replace)
                r = l;
            else
                r = _mm_add_ps(src, _mm_mul_ps(w, _mm_sub_ps(l, src)));
            _mm_store_ps(&out[i].x, r);
            // Cleared whatever the weight is. That works because the store above takes place even
            // at weight 0, where it carries the base value over into the destination.
            open[i] = 0;
        }
    }
    {  // Quaternions.
        const uint32_t n = slots(&ValueArray::m_QuaternionCount, mask.m_QuaternionCount, unwritten.m_QuaternionCount);
        const uint8_t* flags = mask.m_QuaternionValues.Get();
        uint8_t* open = unwritten.m_QuaternionValues.Get();
        float4* out = destination.m_QuaternionValues.Get();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!flags[i])
                continue;
            const lanes src = math::load(open[i] ? base.m_QuaternionValues.Get()[i] : out[i]);
            const lanes l = math::load(layer.m_QuaternionValues.Get()[i]);
            lanes r;
            // The layer holds a difference that is multiplied on the right. This matches
            // ValueArraySubtract, which puts the inverse reference on the left: reference times
            // (inverse reference times value) gives the value back.
            if (additive)
                r = math::normalize4(math::quatMul(src, math::quatWeight(l, weight)));
            else if (replace)
                r = l;
            else
            {
                // The layer is first brought to the same side as src, so that the interpolation
                // takes the shorter way round. The straight mix of the two is shorter than unit
                // length and is therefore normalised.
                const lanes aligned = math::quatAlign(src, l);
                r = math::normalize4(_mm_add_ps(src, _mm_mul_ps(w, _mm_sub_ps(aligned, src))));
            }
            _mm_store_ps(&out[i].x, r);
            open[i] = 0;
        }
    }
    {  // Scales.
        const uint32_t n = slots(&ValueArray::m_ScaleCount, mask.m_ScaleCount, unwritten.m_ScaleCount);
        const uint8_t* flags = mask.m_ScaleValues.Get();
        uint8_t* open = unwritten.m_ScaleValues.Get();
        float4* out = destination.m_ScaleValues.Get();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!flags[i])
                continue;
            const float4 src = open[i] ? base.m_ScaleValues.Get()[i] : out[i];
            const float4 l = layer.m_ScaleValues.Get()[i];
            float4 r;
            if (additive)
                r = src * math::signedPow(l, weight);
            else if (replace)
                r = l;
            else
            {
                // Magnitudes are blended as powers and the sign is chosen separately, since a sign
                // cannot be interpolated that way. From 1 to -16 at weight 0.75 the magnitude is 8
                // and the layer's sign wins, giving -8; at 0.5 the magnitude is 4 and src keeps
                // its sign, giving 4.
                const lanes magnitude = math::load(math::signedPow(math::store(math::abs4(math::load(src))), 1.0f - weight) *
                                                   math::signedPow(math::store(math::abs4(math::load(l))), weight));
                const lanes sign = math::sign4(math::load(weight > 0.5f ? l : src));
                r = math::store(_mm_mul_ps(sign, magnitude));
            }
            out[i] = r;
            open[i] = 0;
        }
    }
    {  // Floats.
        const uint32_t n = slots(&ValueArray::m_FloatCount, mask.m_FloatCount, unwritten.m_FloatCount);
        const uint8_t* flags = mask.m_FloatValues.Get();
        uint8_t* open = unwritten.m_FloatValues.Get();
        float* out = destination.m_FloatValues.Get();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!flags[i])
                continue;
            const float src = open[i] ? base.m_FloatValues.Get()[i] : out[i];
            const float l = layer.m_FloatValues.Get()[i];
            // With src at 10, a layer of 4 and weight 0.5, additive mode gives 12 and
            // interpolation gives 7.
            out[i] = additive ? src + weight * l : replace ? l : src + weight * (l - src);
            open[i] = 0;
        }
    }
    {  // Ints, in both modes: the layer's above half weight.
        const uint32_t n = slots(&ValueArray::m_IntCount, mask.m_IntCount, unwritten.m_IntCount);
        const uint8_t* flags = mask.m_IntValues.Get();
        uint8_t* open = unwritten.m_IntValues.Get();
        int32_t* out = destination.m_IntValues.Get();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!flags[i])
                continue;
            const int32_t src = open[i] ? base.m_IntValues.Get()[i] : out[i];
            // At exactly half weight src stays. It is stored even then, because the slot is about
            // to be marked as written and the destination may not hold the base value yet.
            out[i] = weight > 0.5f ? layer.m_IntValues.Get()[i] : src;
            open[i] = 0;
        }
    }
}

// Turns values in place into differences from the reference, in the form that the additive mode of
// ValueArrayLayerBlend adds back on. Only flagged slots change, so unflagged ones still hold full
// values. Ints and bools are not subtracted.
void ValueArraySubtract(const ValueArray& reference, ValueArray& values, const ValueArrayMask& mask)
{
    {
        const uint32_t n = Common(Common(values.m_PositionCount, reference.m_PositionCount), mask.m_PositionCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_PositionValues.Get()[i])
                values.m_PositionValues.Get()[i] = values.m_PositionValues.Get()[i] - reference.m_PositionValues.Get()[i];
    }
    {
        const uint32_t n =
            Common(Common(values.m_QuaternionCount, reference.m_QuaternionCount), mask.m_QuaternionCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_QuaternionValues.Get()[i])
            {
                float4& q = values.m_QuaternionValues.Get()[i];
                // For a unit quaternion the conjugate is the inverse. It has to stand on the left,
                // because the difference is later applied on the right.
                q = math::store(math::normalize4(
                    math::quatMul(math::quatConj(math::load(reference.m_QuaternionValues.Get()[i])), math::load(q))));
            }
    }
    {
        // A scale difference is a ratio: 6 against a reference of 2 becomes 3, and multiplying the
        // reference by 3 leads back to 6.
        const uint32_t n = Common(Common(values.m_ScaleCount, reference.m_ScaleCount), mask.m_ScaleCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_ScaleValues.Get()[i])
                values.m_ScaleValues.Get()[i] = math::divFinite(values.m_ScaleValues.Get()[i], reference.m_ScaleValues.Get()[i]);
    }
    {
        const uint32_t n = Common(Common(values.m_FloatCount, reference.m_FloatCount), mask.m_FloatCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_FloatValues.Get()[i])
                values.m_FloatValues.Get()[i] -= reference.m_FloatValues.Get()[i];
    }
}

// Adds the weighted difference between values and reference onto what the destination already
// holds, so the destination must be filled beforehand. The differences are formed as in
// ValueArraySubtract, but values stays unchanged. A destination of 5 with values of 12, a
// reference of 10 and weight 0.5 becomes 6. Ints and bools are left alone.
void ValueArrayAdditive(const ValueArray& values, const ValueArray& reference, float weight,
                        ValueArray& destination, const ValueArrayMask& mask)
{
    auto slots = [&](uint32_t ValueArray::*field, uint32_t maskCount) {
        return Common(Common(values.*field, reference.*field), Common(destination.*field, maskCount));
    };
    {
        const uint32_t n = slots(&ValueArray::m_PositionCount, mask.m_PositionCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_PositionValues.Get()[i])
            {
                float4& d = destination.m_PositionValues.Get()[i];
                d = d + (values.m_PositionValues.Get()[i] - reference.m_PositionValues.Get()[i]) * weight;
            }
    }
    {
        const uint32_t n = slots(&ValueArray::m_QuaternionCount, mask.m_QuaternionCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_QuaternionValues.Get()[i])
            {
                float4& d = destination.m_QuaternionValues.Get()[i];
                // The same order of factors as in ValueArraySubtract; changing it in one place
                // only would make the two give different rotations.
                const lanes delta = math::quatMul(math::quatConj(math::load(reference.m_QuaternionValues.Get()[i])),
                                                  math::load(values.m_QuaternionValues.Get()[i]));
                // The weight is applied to the difference alone, before it is multiplied onto the
                // destination. Normalising keeps rounding errors from building up when several
                // differences are added in turn.
                d = math::store(math::normalize4(math::quatMul(math::load(d), math::quatWeight(delta, weight))));
            }
    }
    {
        const uint32_t n = slots(&ValueArray::m_ScaleCount, mask.m_ScaleCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_ScaleValues.Get()[i])
            {
                float4& d = destination.m_ScaleValues.Get()[i];
                // The ratio is formed first and then raised to the weight, so at weight 0.5 a
                // ratio of 4 doubles the destination's scale.
                const float4 q = math::divFinite(values.m_ScaleValues.Get()[i], reference.m_ScaleValues.Get()[i]);
                d = d * math::signedPow(q, weight);
            }
    }
    {
        const uint32_t n = slots(&ValueArray::m_FloatCount, mask.m_FloatCount);
        for (uint32_t i = 0; i < n; ++i)
            if (mask.m_FloatValues.Get()[i])
                destination.m_FloatValues.Get()[i] +=
                    weight * (values.m_FloatValues.Get()[i] - reference.m_FloatValues.Get()[i]);
    }
}
}  // namespace kelvora
