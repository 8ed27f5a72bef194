#pragma once
// What the caller implements for the kit: memory, messages and byte streams.
#include <cstddef>
#include <cstdint>

/// Memory for Bullet's objects. Called from any thread the kit runs on.
class PhysicsAllocator
{
public:
    virtual ~PhysicsAllocator() = default;
    /// 16-byte aligned block, or null.
    virtual void* allocate(size_t size, const char* file, int line) = 0;
    virtual void* reallocate(void* block, size_t size) = 0;
    virtual void release(void* block) = 0;
};

/// Where the kit's errors, assertions and prints go.
class PhysicsOutputStream
{
public:
    virtual ~PhysicsOutputStream() = default;
    /// code: one of PhysicsKit::kError*.
    virtual void reportError(uint32_t code, const char* message, const char* file, int line) = 0;
    /// Answers PhysicsKit::kAssertContinue or kAssertIgnore (no more reports
    /// of the same assertion).
    virtual int reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

/// A byte stream that cooked meshes are stored to and read from. Values are
/// in the device's byte order. A read past the end yields zeros.
class PhysicsStream
{
public:
    virtual ~PhysicsStream() = default;
    virtual uint8_t readByte() = 0;
    virtual uint16_t readWord() = 0;
    virtual uint32_t readDword() = 0;
    virtual float readFloat() = 0;
    virtual double readDouble() = 0;
    virtual void readBuffer(void* destination, uint32_t size) = 0;
    virtual PhysicsStream& storeByte(uint8_t value) = 0;
    virtual PhysicsStream& storeWord(uint16_t value) = 0;
    virtual PhysicsStream& storeDword(uint32_t value) = 0;
    virtual PhysicsStream& storeFloat(float value) = 0;
    virtual PhysicsStream& storeDouble(double value) = 0;
    virtual PhysicsStream& storeBuffer(const void* source, uint32_t size) = 0;
    /// Bytes that reads can still return. Creation from a stream checks every
    /// count against it before it allocates.
    virtual uint64_t bytesLeftToRead() const = 0;
};
