/*
 * Builds the table of shared static texts at start-up and gives an InternedString a word that
 * points at either a table entry or a counted heap copy. SetText searches the table first and
 * allocates only on a miss; copying raises the heap count, and Release lowers it and frees the
 * block with the last holder. The functions share s_StaticStrings, which is null until the
 * start-up callback has run and again after shut-down; EmptyText covers both periods.
 */
#include "Runtime/Core/Strings/InternedString.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Startup/StartupRegistry.h"

namespace
{
struct HeapHeader
{
    std::atomic<uint32_t> count;
    // Kept so that Release can hand FreeMemory the label the block was allocated under.
    int32_t label;
};
constexpr size_t kHeaderBytes = sizeof(HeapHeader);
static_assert(kHeaderBytes % 2 == 0, "the text must start at an even address for the tag bit");

// Before the start-up callbacks have made the table, the empty value points
// here.
// Aligned: the low bit of the word tags heap copies.
alignas(2) constexpr char kBuiltinEmptyText[] = "";

struct StaticStringTable
{
    dynamic_array<const char*> entries{kMemDynamicArray};
};
StaticStringTable* s_StaticStrings = nullptr;

const char* CopyStaticText(const char* text)
{
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(
        GetMemoryManager().AllocateMemory(length + 1, 16, kMemStaticString, 0, __FILE__, __LINE__));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

void CreateStaticStringTable()
{
    void* memory = GetMemoryManager().AllocateMemory(sizeof(StaticStringTable), alignof(StaticStringTable),
                                                     kMemString, 0, __FILE__, __LINE__);
    if (!memory)
        return;
    StaticStringTable* table = new (memory) StaticStringTable();
    // The empty text goes first because EmptyText returns entry 0.
    for (const char* text : {"", "TextMesh"})
        if (const char* copy = CopyStaticText(text))
            table->entries.PushBack(copy);
    s_StaticStrings = table;
}

void DestroyStaticStringTable()
{
    StaticStringTable* table = s_StaticStrings;
    if (!table)
        return;
    // Cleared before the entries are freed, so that EmptyText and lookups fall back to the
    // built-in text.
    s_StaticStrings = nullptr;
    for (const char* text : table->entries)
        GetMemoryManager().FreeMemory(const_cast<char*>(text), kMemStaticString);
    table->~StaticStringTable();
    GetMemoryManager().FreeMemory(table, kMemString);
}

[[maybe_unused]] const int s_StaticStringTableRegistered =
    RegisterStartupShutdownPair(0, CreateStaticStringTable, DestroyStaticStringTable, 0);

const char* EmptyText()
{
    return s_StaticStrings && !s_StaticStrings->entries.empty() ? s_StaticStrings->entries[0]
                                                               : kBuiltinEmptyText;
}

// Only for a tagged word, since a table entry has no header before it. With an 8-byte header, word
// 0x1009 means text at 0x1008 and header at 0x1000.
HeapHeader& HeaderOf(uintptr_t word)
{
    char* text = reinterpret_cast<char*>(word & ~uintptr_t(1));
    return *reinterpret_cast<HeapHeader*>(text - kHeaderBytes);
}
}  // namespace

int GetStaticStringTableSize()
{
    return s_StaticStrings ? int(s_StaticStrings->entries.size()) : 0;
}

const char* GetStaticStringTableEntry(int index)
{
    return index >= 0 && index < GetStaticStringTableSize() ? s_StaticStrings->entries[size_t(index)] : nullptr;
}

InternedString::InternedString() : m_Word(reinterpret_cast<uintptr_t>(EmptyText()))
{
}

InternedString::InternedString(const InternedString& other) : m_Word(other.m_Word)
{
    // Relaxed is enough: other already holds a reference, so the count cannot reach zero
    // meanwhile.
    if (IsHeapCopy())
        HeaderOf(m_Word).count.fetch_add(1, std::memory_order_relaxed);
}

InternedString& InternedString::operator=(const InternedString& other)
{
    if (this != &other && m_Word != other.m_Word)
    {
        // The temporary takes its reference before the old text is released. Its word then moves
        // here without another count change, and the untagged word left in it makes its destructor
        // free nothing.
        InternedString copy(other);
        Release();
        m_Word = copy.m_Word;
        copy.m_Word = reinterpret_cast<uintptr_t>(kBuiltinEmptyText);
    }
    return *this;
}

InternedString::~InternedString()
{
    Release();
}

void InternedString::Release()
{
    if (IsHeapCopy())
    {
        HeapHeader& header = HeaderOf(m_Word);
        // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
        if (header.count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            const int label = header.label;
            header.~HeapHeader();
            GetMemoryManager().FreeMemory(&header, label);
        }
    }
    // Zero has a clear tag bit, so a second Release does nothing. Callers that go on using the
    // object must store a new word.
    m_Word = 0;
}

void InternedString::SetText(const char* text, int label)
{
    Release();
    if (!text)
        text = "";
    for (int i = 0; i < GetStaticStringTableSize(); ++i)
    {
        if (strcmp(s_StaticStrings->entries[size_t(i)], text) == 0)
        {
            m_Word = reinterpret_cast<uintptr_t>(s_StaticStrings->entries[size_t(i)]);
            return;
        }
    }
    // Reached when the table holds no empty entry, as before start-up.
    if (!*text)
    {
        m_Word = reinterpret_cast<uintptr_t>(EmptyText());
        return;
    }
    const size_t length = strlen(text);
    // One block holds header, characters and terminator: "Cube" takes 4 + 8 + 1 = 13 bytes with an
    // 8-byte header.
    void* block = GetMemoryManager().AllocateMemory(length + kHeaderBytes + 1, 16, label, 0, __FILE__, __LINE__);
    if (!block)
    {
        m_Word = reinterpret_cast<uintptr_t>(EmptyText());
        return;
    }
    HeapHeader* header = new (block) HeapHeader;
    header->count.store(1, std::memory_order_relaxed);
    header->label = label;
    char* copy = static_cast<char*>(block) + kHeaderBytes;
    memcpy(copy, text, length + 1);
    m_Word = reinterpret_cast<uintptr_t>(copy) | 1;
}

uint32_t InternedString::GetRefCount() const
{
    return IsHeapCopy() ? HeaderOf(m_Word).count.load(std::memory_order_relaxed) : 0;
}

int InternedString::GetLabel() const
{
    return IsHeapCopy() ? HeaderOf(m_Word).label : -1;
}

bool operator==(const InternedString& a, const InternedString& b)
{
    // Equal texts may live in separate heap copies, because SetText searches only the static
    // table, so differing words still need a character comparison.
    return a.m_Word == b.m_Word || strcmp(a.c_str(), b.c_str()) == 0;
}
