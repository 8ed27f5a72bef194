#pragma once
// An exact set of 16-byte-aligned addresses: one bit per address, in a radix
// tree of tables created on demand and freed as soon as nothing lives below
// them. It answers "is this the user pointer of one of my blocks?" in a fixed
// number of table reads.
//
// Levels, from the root (x86_64 addresses, 64 bits):
//   bits 56-63, 48-55, 40-47, 32-39   256 entries each
//   bits 25-31, 18-24                 128 entries each
//   bits 13-17                         32 entries
//   leaf: bits 9-12 pick one of 16 32-bit words, bits 4-8 the bit
// Each table keeps a live count of the addresses beneath it.
//
// Not thread-safe: the owner locks.
#include <cstddef>
#include <cstdint>

class PointerBitmap
{
public:
    PointerBitmap() = default;
    ~PointerBitmap();
    PointerBitmap(const PointerBitmap&) = delete;
    PointerBitmap& operator=(const PointerBitmap&) = delete;

    /// False when a table could not be allocated (nothing changes then).
    bool Insert(const void* address);
    /// False when the address was not in the set.
    bool Remove(const void* address);
    bool Contains(const void* address) const;

    /// Bytes of the tables currently allocated.
    size_t TableBytes() const { return m_TableBytes; }

private:
    void* m_Root = nullptr;
    size_t m_TableBytes = 0;
};
