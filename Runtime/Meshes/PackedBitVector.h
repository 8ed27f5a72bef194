#pragma once
// PackedBitVector: values packed back to back at a fixed number of bits in a
// byte array, item k starting at bit k x bit size, each item least
// significant bit first and each byte filled from its lowest bit up. Three
// forms share the record:
// - floats, quantized over [m_Start, m_Start + m_Range] (QuantizeFloats);
// - unsigned integers at the bits the largest needs (StoreInts);
// - unit quaternions at 32 bits each: the index and sign of the largest
//   component, then the other three at 9, 10 and 10 bits (StoreQuaternions).
//
// Packed vectors come from mesh files and animation clips, so no read goes
// past m_Data: bits beyond its end read as 0. IsConsistent says whether the
// stored counts, sizes and bytes agree, for the loaders to check once.
#include <cstddef>
#include <cstdint>
#include <vector>

struct Quaternionf;

class PackedBitVector
{
public:
    /// Float form from chunkCount chunks of itemsPerChunk consecutive floats,
    /// chunk c starting chunkStride bytes after chunk c - 1. With
    /// adjustBitSize the bit size grows by ceil(log2(range)). The bit size
    /// written is kept within 1 to 32 (a constant input adjusts to 1).
    void QuantizeFloats(const float* source, int itemsPerChunk, size_t chunkStride, size_t chunkCount, int bitSize,
                        bool adjustBitSize);
    /// Writes chunkCount x itemsPerChunk floats, from item firstItem; a
    /// chunkCount of -1 means m_NumItems / itemsPerChunk. A bit size of 0
    /// gives m_Start for every item; above 32 writes nothing (IsConsistent
    /// refuses such vectors).
    void DequantizeFloats(float* destination, int itemsPerChunk, size_t chunkStride, size_t firstItem,
                          ptrdiff_t chunkCount) const;

    /// Integer form: the bit size is what the largest value needs (0 for all
    /// zeros or none).
    void StoreInts(const uint32_t* values, size_t count);
    void StoreInts(const uint16_t* values, size_t count);
    /// m_NumItems items, masked to the bit size (zeros for a bit size of 0).
    void LoadInts(uint32_t* destination) const;
    void LoadInts(uint16_t* destination) const;

    /// Quaternion form, four floats x, y, z, w each.
    void StoreQuaternions(const Quaternionf* quaternions, size_t count);
    void LoadQuaternions(Quaternionf* destination) const;

    /// Items of bitSize bits that byteCount bytes hold exactly as the writer
    /// makes them: (items x bits + 7) / 8 bytes, bit size at most 32.
    enum class Form
    {
        Float,
        Integer,
        Quaternion,
    };
    bool IsConsistent(Form form) const;
    bool IsEmpty() const { return m_NumItems == 0; }

    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    std::vector<uint8_t> m_Data;
    uint8_t m_BitSize = 0;

private:
    void StartData(size_t items, int bitSize);
};

// --- Serialized forms, each under the type name "PackedBitVector" ---

/// "m_NumItems", "m_Range", "m_Start", "m_Data", "m_BitSize", align.
struct PackedFloatVector : PackedBitVector
{
    static const char* GetTypeString() { return "PackedBitVector"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// "m_NumItems", "m_Data", "m_BitSize", align.
struct PackedIntVector : PackedBitVector
{
    static const char* GetTypeString() { return "PackedBitVector"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// "m_NumItems", "m_Data".
struct PackedQuatVector : PackedBitVector
{
    static const char* GetTypeString() { return "PackedBitVector"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
