#pragma once
// InternedString: a shared, immutable name in one pointer-sized word.
//   low bit 0: the word points at a text of the static string table (the
//              engine's commonest names; shared, never freed);
//   low bit 1: the word, bit cleared, points at a heap copy, preceded by a
//              header holding the 32-bit reference count and the memory
//              label. (A 16-bit count would wrap at the 65,536th holder and
//              free a text still in use.)
// Copies share the text; counts change atomically, so values may be copied
// and released on any thread.
#include <cstdint>

#include "Runtime/Core/Memory/MemoryLabels.h"

class InternedString
{
public:
    /// The empty text (entry 0 of the static table).
    InternedString();
    explicit InternedString(const char* text, int label = kMemString) : InternedString() { SetText(text, label); }
    InternedString(const InternedString& other);
    InternedString& operator=(const InternedString& other);
    ~InternedString();

    /// Shares a static-table entry equal to text, else makes a heap copy
    /// under label with count 1.
    void SetText(const char* text, int label = kMemString);
    void Assign(const InternedString& other) { *this = other; }

    const char* c_str() const { return reinterpret_cast<const char*>(m_Word & ~uintptr_t(1)); }
    bool IsHeapCopy() const { return (m_Word & 1) != 0; }
    /// The heap copy's count (0 for a static-table text).
    uint32_t GetRefCount() const;
    /// The heap copy's label (-1 for a static-table text).
    int GetLabel() const;

    friend bool operator==(const InternedString& a, const InternedString& b);

private:
    void Release();

    uintptr_t m_Word;
};

/// The static string table: its entries, for the start-up registration and
/// tests. Before start-up it is empty and InternedString falls back to a
/// built-in empty text.
int GetStaticStringTableSize();
const char* GetStaticStringTableEntry(int index);
