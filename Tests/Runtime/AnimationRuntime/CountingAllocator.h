#pragma once
// An allocator that counts what is live, checks every piece's alignment and
// can be told to fail from the nth allocation on: every Create must be
// undone by its Destroy, and a Create that runs out must leave nothing.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"

namespace record_test
{
class CountingAllocator final : public kelvora::memory::Allocator
{
public:
    void* Allocate(size_t size, size_t align) override
    {
        if (failFrom >= 0 && allocations >= failFrom)
            return nullptr;
        ++allocations;
        const size_t a = align < alignof(void*) ? alignof(void*) : align;
        void* p = std::aligned_alloc(a, (size + a - 1) / a * a + a);
        live[p] = align;
        aligns[align]++;
        return p;
    }
    void Deallocate(void* pointer) override
    {
        if (!pointer)
            return;
        auto it = live.find(pointer);
        if (it == live.end())
        {
            ++badFrees;
            return;
        }
        live.erase(it);
        std::free(pointer);
    }
    ~CountingAllocator() override
    {
        for (auto& [p, a] : live)
            std::free(p);
    }

    std::map<void*, size_t> live;
    std::map<size_t, int> aligns;  // allocations per alignment asked
    int allocations = 0;
    int failFrom = -1;  // the allocation number from which all fail; -1 never
    int badFrees = 0;
};
}  // namespace record_test
