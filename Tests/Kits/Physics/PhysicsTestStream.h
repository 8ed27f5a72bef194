#pragma once
// A memory stream for cooked meshes, shared by the kit's tests, fuzz targets
// and benchmarks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Kits/Physics/PhysicsCallbacks.h"

/// Grows as it is written; reads are bounded by what was written, and a read
/// past the end yields zeros and moves nothing.
class TestStream : public PhysicsStream
{
public:
    TestStream() = default;
    explicit TestStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    std::vector<uint8_t> data;
    size_t position = 0;

    template <class T>
    T read()
    {
        T value{};
        readBuffer(&value, sizeof(T));
        return value;
    }
    uint8_t readByte() override { return read<uint8_t>(); }
    uint16_t readWord() override { return read<uint16_t>(); }
    uint32_t readDword() override { return read<uint32_t>(); }
    float readFloat() override { return read<float>(); }
    double readDouble() override { return read<double>(); }
    void readBuffer(void* destination, uint32_t size) override
    {
        if (position + size > data.size())
            return;
        std::memcpy(destination, data.data() + position, size);
        position += size;
    }
    PhysicsStream& storeByte(uint8_t v) override { return storeBuffer(&v, 1); }
    PhysicsStream& storeWord(uint16_t v) override { return storeBuffer(&v, 2); }
    PhysicsStream& storeDword(uint32_t v) override { return storeBuffer(&v, 4); }
    PhysicsStream& storeFloat(float v) override { return storeBuffer(&v, 4); }
    PhysicsStream& storeDouble(double v) override { return storeBuffer(&v, 8); }
    PhysicsStream& storeBuffer(const void* source, uint32_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(source);
        data.insert(data.end(), bytes, bytes + size);
        return *this;
    }
    uint64_t bytesLeftToRead() const override { return data.size() - position; }
};

