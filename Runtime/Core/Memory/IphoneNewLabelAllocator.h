#pragma once
// The allocator behind global new and delete: the system heap itself, with no
// counters. Linux has no safe way to ask the system heap whether it owns an
// arbitrary pointer, so the allocator remembers its live blocks in an exact
// pointer bitmap; a pointer it does not know (a pool block, or memory another
// library took from malloc) is never claimed.
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/PointerBitmap.h"
#include "Runtime/Core/Threads/Mutex.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    explicit IphoneNewLabelAllocator(const char* name = "IOS new_delete");

    /// The system heap's 16-byte alignment; larger alignments are not honoured.
    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* pointer, size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    /// The usable size of a block this allocator owns.
    size_t GetPtrSize(const void* pointer) const override;

    /// The system heap's usable size of a block this allocator owns.
    virtual size_t GetSystemBlockSize(const void* pointer);

private:
    PointerBitmap m_Bitmap;
    Mutex m_Mutex;
};
