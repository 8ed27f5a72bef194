#include "Runtime/Meshes/PackedBitVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/Transfer/ByteOrder.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr int kMaxBitSize = 32;

uint32_t Mask(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// Bits are written into zero-filled data with OR, least significant first.
class BitWriter
{
public:
    explicit BitWriter(std::vector<uint8_t>& data) : m_Data(data) {}
    void Write(uint32_t value, int bits)
    {
        value &= Mask(bits);
        while (bits > 0)
        {
            const int inByte = int(m_Bit & 7);
            const int take = std::min(8 - inByte, bits);
            m_Data[m_Bit >> 3] |= uint8_t((value & Mask(take)) << inByte);
            value = take >= 32 ? 0 : value >> take;
            bits -= take;
            m_Bit += uint64_t(take);
        }
    }

private:
    std::vector<uint8_t>& m_Data;
    uint64_t m_Bit = 0;
};

// Bits past the end of the data read as 0: a short vector decodes to zeros
// instead of reading what lies beyond it. Inside the data an item is one
// unaligned 64-bit load and a shift (an item has at most 32 bits, and starts
// at most 7 bits into its first byte); only the last bytes are gathered one
// by one.
class BitReader
{
public:
    BitReader(const std::vector<uint8_t>& data, uint64_t firstBit)
        : m_Data(data.data()), m_Size(data.size()), m_Bit(firstBit)
    {
    }
    uint32_t Read(int bits)
    {
        const uint64_t byteIndex = m_Bit >> 3;
        const int shift = int(m_Bit & 7);
        m_Bit += uint64_t(bits);
        uint64_t word = 0;
        if (byteIndex + 8 <= m_Size)
            std::memcpy(&word, m_Data + byteIndex, 8);
        else
            for (uint64_t i = byteIndex; i < m_Size && i < byteIndex + 8; ++i)
                word |= uint64_t(m_Data[size_t(i)]) << (8 * (i - byteIndex));
        word = byte_order::kHostIsLittleEndian ? word : __builtin_bswap64(word);
        return uint32_t(word >> shift) & Mask(bits);
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    uint64_t m_Bit;
};

int BitsFor(uint32_t largest)
{
    int bits = 0;
    while (bits < 32 && (uint64_t(1) << bits) <= largest)
        ++bits;
    return bits;
}

// 2^bits - 1 as the float the quantizer multiplies and divides by.
float MaxQuantum(int bits)
{
    return float(Mask(bits));
}

template <class Value>
void StoreIntsImpl(PackedBitVector& vector, std::vector<uint8_t>& data, const Value* values, size_t count,
                   uint32_t& outItems, uint8_t& outBits)
{
    uint32_t largest = 0;
    for (size_t i = 0; i < count; ++i)
        largest = std::max(largest, uint32_t(values[i]));
    const int bits = BitsFor(largest);
    outItems = uint32_t(count);
    outBits = uint8_t(bits);
    data.assign((uint64_t(count) * uint64_t(bits) + 7) / 8, 0);
    BitWriter writer(data);
    for (size_t i = 0; i < count; ++i)
        writer.Write(uint32_t(values[i]), bits);
}

template <class Value>
void LoadIntsImpl(const PackedBitVector& vector, Value* destination)
{
    if (vector.m_BitSize > kMaxBitSize)
        return;
    BitReader reader(vector.m_Data, 0);
    for (uint32_t i = 0; i < vector.m_NumItems; ++i)
        destination[i] = Value(reader.Read(vector.m_BitSize));
}
}  // namespace

void PackedBitVector::StartData(size_t items, int bitSize)
{
    m_NumItems = uint32_t(items);
    m_BitSize = uint8_t(bitSize);
    m_Data.assign((uint64_t(items) * uint64_t(bitSize) + 7) / 8, 0);
}

void PackedBitVector::QuantizeFloats(const float* source, int itemsPerChunk, size_t chunkStride, size_t chunkCount,
                                     int bitSize, bool adjustBitSize)
{
    const auto item = [&](size_t chunk, int k) {
        float value;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(source) + chunk * chunkStride + size_t(k) * sizeof(float),
                    sizeof(float));
        return value;
    };
    const size_t items = size_t(itemsPerChunk) * chunkCount;
    float smallest = std::numeric_limits<float>::infinity();
    float largest = -std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < chunkCount; ++c)
        for (int k = 0; k < itemsPerChunk; ++k)
        {
            const float v = item(c, k);
            if (v < smallest)
                smallest = v;
            if (v > largest)
                largest = v;
        }
    if (items == 0)
        smallest = largest = 0.0f;  // nothing to cover: an empty vector
    m_Range = largest - smallest;
    m_Start = smallest;

    // The adjustment is taken in whole numbers: a constant input gives
    // log2(0) = -inf and would leave no bits, a NaN range none either; the
    // written size stays within 1 to 32 so that the reader never divides by
    // 2^0 - 1 = 0.
    int64_t bits = bitSize;
    if (adjustBitSize)
    {
        const double log = std::ceil(std::log2(double(m_Range)));
        if (std::isnan(log) || log < -64.0)
            bits = 1;
        else
            bits += int64_t(std::min(log, 64.0));
    }
    bits = std::clamp<int64_t>(bits, 1, kMaxBitSize);
    StartData(items, int(bits));

    const float inverseRange = 1.0f / m_Range;
    const float maxQuantum = MaxQuantum(int(bits));
    const uint32_t mask = Mask(int(bits));
    BitWriter writer(m_Data);
    for (size_t c = 0; c < chunkCount; ++c)
        for (int k = 0; k < itemsPerChunk; ++k)
        {
            const float unit = std::clamp((item(c, k) - m_Start) * inverseRange, 0.0f, 1.0f);
            const float scaled = unit * maxQuantum;
            // float(2^bits - 1) rounds up to 2^bits from 25 bits on: the top
            // quantum is the mask, not one past it.
            uint32_t q = 0;
            if (!std::isnan(scaled))
                q = scaled >= 4294967296.0f ? mask : std::min(uint32_t(scaled), mask);
            writer.Write(q, int(bits));
        }
}

void PackedBitVector::DequantizeFloats(float* destination, int itemsPerChunk, size_t chunkStride, size_t firstItem,
                                       ptrdiff_t chunkCount) const
{
    if (m_BitSize > kMaxBitSize || itemsPerChunk <= 0)
        return;
    const size_t chunks = chunkCount < 0 ? size_t(m_NumItems / uint32_t(itemsPerChunk)) : size_t(chunkCount);
    const auto store = [&](size_t chunk, int k, float value) {
        std::memcpy(reinterpret_cast<uint8_t*>(destination) + chunk * chunkStride + size_t(k) * sizeof(float), &value,
                    sizeof(float));
    };
    if (m_BitSize == 0)
    {
        // Nothing was quantized: every item is the start.
        for (size_t c = 0; c < chunks; ++c)
            for (int k = 0; k < itemsPerChunk; ++k)
                store(c, k, m_Start);
        return;
    }
    const float scale = (1.0f / m_Range) * MaxQuantum(m_BitSize);
    // A range of 0 has an infinite scale: q / inf + start = start.
    const auto value = [&](uint32_t q) { return float(q) / scale + m_Start; };
    BitReader reader(m_Data, uint64_t(firstItem) * m_BitSize);
    // PERF: narrow items (slopes, colours) are decoded through a table of
    // every value they can take, made with the same arithmetic, once the
    // vector holds more items than the table has entries.
    constexpr int kMaxTableBits = 8;
    const size_t items = chunks * size_t(itemsPerChunk);
    if (m_BitSize <= kMaxTableBits && items > (size_t(1) << m_BitSize))
    {
        const int bits = m_BitSize;
        float table[1 << kMaxTableBits];
        for (uint32_t q = 0; q < (1u << bits); ++q)
            table[q] = value(q);
        if (itemsPerChunk == 1 && chunkStride == sizeof(float))
        {
            // One run of floats: nothing between the items.
            for (size_t i = 0; i < items; ++i)
                std::memcpy(destination + i, &table[reader.Read(bits)], sizeof(float));
            return;
        }
        for (size_t c = 0; c < chunks; ++c)
            for (int k = 0; k < itemsPerChunk; ++k)
                store(c, k, table[reader.Read(bits)]);
        return;
    }
    for (size_t c = 0; c < chunks; ++c)
        for (int k = 0; k < itemsPerChunk; ++k)
            store(c, k, value(reader.Read(m_BitSize)));
}

void PackedBitVector::StoreInts(const uint32_t* values, size_t count)
{
    StoreIntsImpl(*this, m_Data, values, count, m_NumItems, m_BitSize);
}

void PackedBitVector::StoreInts(const uint16_t* values, size_t count)
{
    StoreIntsImpl(*this, m_Data, values, count, m_NumItems, m_BitSize);
}

void PackedBitVector::LoadInts(uint32_t* destination) const
{
    LoadIntsImpl(*this, destination);
}

void PackedBitVector::LoadInts(uint16_t* destination) const
{
    LoadIntsImpl(*this, destination);
}

void PackedBitVector::StoreQuaternions(const Quaternionf* quaternions, size_t count)
{
    StartData(count, 32);
    m_BitSize = 0;  // the quaternion form stores no bit size
    BitWriter writer(m_Data);
    for (size_t i = 0; i < count; ++i)
    {
        const float c[4] = {quaternions[i].x, quaternions[i].y, quaternions[i].z, quaternions[i].w};
        int largest = 0;
        for (int k = 1; k < 4; ++k)
            if (std::fabs(c[k]) > std::fabs(c[largest]))
                largest = k;
        const bool negative = c[largest] < 0.0f;
        writer.Write(uint32_t(largest) | (negative ? 4u : 0u), 3);
        for (int k = 0; k < 4; ++k)
        {
            if (k == largest)
                continue;
            const int bits = k == (largest + 1) % 4 ? 9 : 10;
            const float unit = std::clamp((c[k] + 1.0f) * 0.5f, 0.0f, 1.0f);
            const float scaled = unit * MaxQuantum(bits);
            writer.Write(std::isnan(scaled) ? 0u : uint32_t(scaled), bits);
        }
    }
}

namespace
{
/// c = item / ((2^bits - 1) / 2) - 1 for every item of 9 and 10 bits, made
/// once: the decoding of a component is then a look-up.
struct QuaternionComponentTables
{
    float nine[512];
    float ten[1024];
    QuaternionComponentTables()
    {
        for (uint32_t i = 0; i < 512; ++i)
            nine[i] = float(double(i) / (double(Mask(9)) * 0.5) - 1.0);
        for (uint32_t i = 0; i < 1024; ++i)
            ten[i] = float(double(i) / (double(Mask(10)) * 0.5) - 1.0);
    }
};
}  // namespace

void PackedBitVector::LoadQuaternions(Quaternionf* destination) const
{
    static const QuaternionComponentTables tables;
    const float* nine = tables.nine;
    const float* ten = tables.ten;
    BitReader reader(m_Data, 0);
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        // One record: 2 bits the largest component, 1 bit its sign, then the
        // other three in x, y, z, w order, 9 bits for the one after the
        // largest and 10 for the others. The components stay in registers:
        // one case per largest component.
        const uint32_t r = reader.Read(32);
        // Three stored components whose squares pass 1 (only forged data
        // make them) leave nothing for the largest; 0 rather than a NaN.
        const auto largest = [r](float a, float b, float c) {
            const float value = std::sqrt(std::max(0.0f, 1.0f - (a * a + b * b + c * c)));
            return (r & 4) != 0 ? -value : value;
        };
        switch (r & 3)
        {
        case 0:
        {
            const float y = nine[(r >> 3) & 0x1FF], z = ten[(r >> 12) & 0x3FF], w = ten[(r >> 22) & 0x3FF];
            destination[i] = Quaternionf(largest(y, z, w), y, z, w);
            break;
        }
        case 1:
        {
            const float x = ten[(r >> 3) & 0x3FF], z = nine[(r >> 13) & 0x1FF], w = ten[(r >> 22) & 0x3FF];
            destination[i] = Quaternionf(x, largest(x, z, w), z, w);
            break;
        }
        case 2:
        {
            const float x = ten[(r >> 3) & 0x3FF], y = ten[(r >> 13) & 0x3FF], w = nine[(r >> 23) & 0x1FF];
            destination[i] = Quaternionf(x, y, largest(x, y, w), w);
            break;
        }
        default:
        {
            const float x = nine[(r >> 3) & 0x1FF], y = ten[(r >> 12) & 0x3FF], z = ten[(r >> 22) & 0x3FF];
            destination[i] = Quaternionf(x, y, z, largest(x, y, z));
            break;
        }
        }
    }
}

bool PackedBitVector::IsConsistent(Form form) const
{
    const int bits = form == Form::Quaternion ? 32 : m_BitSize;
    if (bits > kMaxBitSize)
        return false;
    return uint64_t(m_Data.size()) == (uint64_t(m_NumItems) * uint64_t(bits) + 7) / 8;
}

// --- Serialized forms ---

template <class TransferFunction>
void PackedFloatVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

template <class TransferFunction>
void PackedIntVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

template <class TransferFunction>
void PackedQuatVector::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
}

VORNA_INSTANTIATE_TRANSFER(PackedFloatVector);
VORNA_INSTANTIATE_TRANSFER(PackedIntVector);
VORNA_INSTANTIATE_TRANSFER(PackedQuatVector);
