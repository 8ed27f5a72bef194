#pragma once
// The general allocator over the system heap. Each block is one system
// allocation in the shared block format; an exact pointer bitmap answers
// ownership, so a block released under the wrong label still finds it.
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/PointerBitmap.h"
#include "Runtime/Core/Threads/Mutex.h"

struct LowLevelAllocator;

template <class LLAlloc>
class VornaDefaultAllocator : public BaseAllocator
{
public:
    explicit VornaDefaultAllocator(const char* name);
    ~VornaDefaultAllocator() override;

    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* pointer, size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    /// Exact: true only for a live block's user pointer.
    bool Contains(const void* pointer) override;
    size_t GetPtrSize(const void* pointer) const override;
    void* PassPointer(void* pointer) override { return pointer; }

private:
    bool Register(void* user, size_t size);
    void Unregister(void* user, size_t size);

    PointerBitmap m_Bitmap;
    Mutex m_Mutex;
};

extern template class VornaDefaultAllocator<LowLevelAllocator>;
