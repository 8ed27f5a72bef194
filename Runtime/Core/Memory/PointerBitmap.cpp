/*
 * Maps an address to one bit by slicing it into seven table indices, a leaf word and a bit number.
 * Insert and Remove record the slot that points to each table on the way down, then use those
 * slots to update the counts and to clear the pointer of a table they free. Contains follows the
 * same indices and records nothing.
 */
#include "Runtime/Core/Memory/PointerBitmap.h"

#include "Runtime/Core/Memory/LowLevelAllocator.h"

namespace
{
struct Level
{
    int shift;
    int bits;
};
// Each shift equals the next level's shift plus its bits, so the slices neither overlap nor leave
// a gap; bits 0-12 are left to the leaf. For 0x12345670 the last three indices are 9, 13 and 2,
// then word 11, bit 7.
constexpr Level kLevels[] = {{56, 8}, {48, 8}, {40, 8}, {32, 8}, {25, 7}, {18, 7}, {13, 5}};
constexpr int kLevelCount = int(sizeof(kLevels) / sizeof(kLevels[0]));

// Inner table: word 0 is the live count, then the child pointers.
// Leaf: 16 bit words, then the live count.
constexpr size_t kLeafWords = 16;
constexpr size_t kLeafBytes = (kLeafWords + 1) * sizeof(uint32_t);

inline size_t TableEntries(int level)
{
    return size_t(1) << kLevels[level].bits;
}
inline size_t TableBytesFor(int level)
{
    return (TableEntries(level) + 1) * sizeof(uintptr_t);
}
inline size_t IndexAt(uintptr_t address, int level)
{
    return (address >> kLevels[level].shift) & (TableEntries(level) - 1);
}
inline size_t LeafWord(uintptr_t address)
{
    return (address >> 9) & (kLeafWords - 1);
}
inline uint32_t LeafBit(uintptr_t address)
{
    return 1u << ((address >> 4) & 31);
}

// Everything a walk from the root to the leaf passes through.
struct Path
{
    void** slots[kLevelCount + 1];  // slot holding the table of each level; the last holds the leaf
};

// Children go before their table, whose entries are read to find them. Level 7 is a leaf: its
// words are bits and must not be followed as pointers.
void FreeTree(void* table, int level)
{
    if (table == nullptr)
        return;
    if (level < kLevelCount)
    {
        uintptr_t* entries = static_cast<uintptr_t*>(table);
        for (size_t i = 0; i < TableEntries(level); ++i)
            FreeTree(reinterpret_cast<void*>(entries[1 + i]), level + 1);
    }
    LowLevelAllocator::Free(table);
}
}  // namespace

PointerBitmap::~PointerBitmap()
{
    FreeTree(m_Root, 0);
}

bool PointerBitmap::Insert(const void* pointer)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    // First make sure every table on the path exists, so that a failure
    // leaves the counts untouched (a table made here stays empty and is
    // freed by the unwind below).
    Path path;
    void** slot = &m_Root;
    int created = -1;
    // Runs once more than there are table levels, for the leaf. Calloc's zeros give a new table a
    // count of 0 and null children, so below the first missing table everything is created too.
    // The first insert allocates 10620 bytes.
    for (int level = 0; level <= kLevelCount; ++level)
    {
        path.slots[level] = slot;
        if (*slot == nullptr)
        {
            const size_t bytes = level < kLevelCount ? TableBytesFor(level) : kLeafBytes;
            *slot = LowLevelAllocator::Calloc(1, bytes);
            if (*slot == nullptr)
            {
                // Free the tables created by this call, deepest first.
                for (int undo = level - 1; undo >= 0 && undo >= created && created >= 0; --undo)
                {
                    const size_t undoBytes = TableBytesFor(undo);
                    // The slot lies in the table one level up, which still exists because the
                    // deepest goes first.
                    LowLevelAllocator::Free(*path.slots[undo]);
                    *path.slots[undo] = nullptr;
                    m_TableBytes -= undoBytes;
                }
                return false;
            }
            if (created < 0)
                created = level;
            m_TableBytes += bytes;
        }
        if (level < kLevelCount)
            slot = reinterpret_cast<void**>(static_cast<uintptr_t*>(*slot) + 1 + IndexAt(address, level));
    }

    uint32_t* leaf = static_cast<uint32_t*>(*path.slots[kLevelCount]);
    uint32_t& word = leaf[LeafWord(address)];
    if (word & LeafBit(address))
        return true;  // already present: counts stay as they are
    word |= LeafBit(address);
    ++leaf[kLeafWords];
    // Tables count addresses, not children: a second address in the same leaf raises the root's
    // count to 2.
    for (int level = 0; level < kLevelCount; ++level)
        ++static_cast<uintptr_t*>(*path.slots[level])[0];
    return true;
}

bool PointerBitmap::Remove(const void* pointer)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    Path path;
    void** slot = &m_Root;
    for (int level = 0; level <= kLevelCount; ++level)
    {
        if (*slot == nullptr)
            return false;
        path.slots[level] = slot;
        if (level < kLevelCount)
            slot = reinterpret_cast<void**>(static_cast<uintptr_t*>(*slot) + 1 + IndexAt(address, level));
    }
    uint32_t* leaf = static_cast<uint32_t*>(*path.slots[kLevelCount]);
    uint32_t& word = leaf[LeafWord(address)];
    if ((word & LeafBit(address)) == 0)
        return false;
    word &= ~LeafBit(address);

    if (--leaf[kLeafWords] == 0)
    {
        LowLevelAllocator::Free(leaf);
        *path.slots[kLevelCount] = nullptr;
        m_TableBytes -= kLeafBytes;
    }
    // Going up from the leaf, a table whose count drops to 0 has had its children freed already,
    // and the slot to clear sits in its parent, which is still allocated.
    for (int level = kLevelCount - 1; level >= 0; --level)
    {
        uintptr_t* table = static_cast<uintptr_t*>(*path.slots[level]);
        if (--table[0] == 0)
        {
            LowLevelAllocator::Free(table);
            *path.slots[level] = nullptr;
            m_TableBytes -= TableBytesFor(level);
        }
    }
    return true;
}

bool PointerBitmap::Contains(const void* pointer) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    // The walk drops the low four bits, so without this test 0x1008 would be answered with the bit
    // of 0x1000.
    if ((address & 15) != 0)
        return false;
    const void* table = m_Root;
    for (int level = 0; level < kLevelCount && table != nullptr; ++level)
        table = reinterpret_cast<const void*>(static_cast<const uintptr_t*>(table)[1 + IndexAt(address, level)]);
    if (table == nullptr)
        return false;
    return (static_cast<const uint32_t*>(table)[LeafWord(address)] & LeafBit(address)) != 0;
}
