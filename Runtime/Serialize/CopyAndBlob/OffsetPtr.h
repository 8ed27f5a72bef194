#pragma once
// OffsetPtr: the pointer inside position-independent blobs (the animation
// runtime's constant data). It holds the signed distance in bytes from its
// own first byte to its target's first byte, 0 for null, so a tree of
// records copied byte for byte to another address stays valid.
//
// In memory on this device it is an 8-byte slot holding a 64-bit distance
// as two 32-bit words, low word first, with 4-byte alignment: a record
// {uint32_t count; OffsetPtr<T> data;} is 12 bytes, as the blob writer lays
// it out for the running device. The distance is sign-extended: a shared
// target that lies before its pointer has a negative distance, and targets
// in separately allocated records may lie anywhere in the address space.
//
// An OffsetPtr is only meaningful where it lives, so it cannot be copied.
#include <cstdint>

template <class T>
class OffsetPtr
{
public:
    using ValueType = T;

    OffsetPtr() = default;
    OffsetPtr(const OffsetPtr&) = delete;
    OffsetPtr& operator=(const OffsetPtr&) = delete;

    /// The distance to the target; 0 for null.
    int64_t GetOffset() const { return int64_t(uint64_t(m_Words[0]) | (uint64_t(m_Words[1]) << 32)); }
    bool IsNull() const { return GetOffset() == 0; }

    T* Get() { return IsNull() ? nullptr : reinterpret_cast<T*>(Address() + uint64_t(GetOffset())); }
    const T* Get() const { return const_cast<OffsetPtr*>(this)->Get(); }
    T* operator->() { return Get(); }
    const T* operator->() const { return Get(); }
    T& operator*() { return *Get(); }
    const T& operator*() const { return *Get(); }

    /// Points at target (null clears). The target must not be this slot.
    void Set(T* target)
    {
        const uint64_t offset = target ? uint64_t(reinterpret_cast<uintptr_t>(target)) - Address() : 0;
        m_Words[0] = uint32_t(offset);
        m_Words[1] = uint32_t(offset >> 32);
    }

private:
    // Address arithmetic in integers: the target may lie in another allocation.
    uint64_t Address() const { return uint64_t(reinterpret_cast<uintptr_t>(this)); }

    uint32_t m_Words[2] = {0, 0};  // low word, then high word
};

static_assert(sizeof(OffsetPtr<int>) == 8 && alignof(OffsetPtr<int>) == 4,
              "an offset pointer fills the running device's 8-byte, 4-aligned slot");
