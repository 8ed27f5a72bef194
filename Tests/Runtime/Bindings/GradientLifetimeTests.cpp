// Gradients that scripts drop are released by their finalisers, once each,
// on the runtime's finaliser thread, while the main thread keeps using the
// gradients it holds. A second release would be a double free (the test
// build's address checker); the engine heap, replaced for a moment, tells
// which records went back and on which thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include <mono/metadata/object.h>

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Math/Gradient.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
/// Takes the engine heap's blocks while it is installed and notes, for each
/// block of a native gradient's size, on which thread it went back. It
/// allocates nothing itself: its own table is fixed, since the engine heap
/// would call it again.
class RecordingHeap : public BaseAllocator
{
public:
    static constexpr int kCapacity = 4096;
    struct Block
    {
        void* address;
        bool released;
        std::thread::id releasedOn;
    };

    RecordingHeap() : BaseAllocator("Recording") {}

    void* Allocate(size_t size, int alignment) override
    {
        void* block = std::aligned_alloc(size_t(alignment), (size + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment));
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (size == sizeof(GradientNEW) && m_Count < kCapacity)
            m_Blocks[m_Count++] = {block, false, {}};
        return block;
    }
    void Deallocate(void* pointer) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (Block* block = Find(pointer))
            {
                block->released = true;
                block->releasedOn = std::this_thread::get_id();
            }
        }
        std::free(pointer);
    }
    // Blocks it did not note, and released ones, are the system heap's again.
    bool Contains(const void* pointer) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return Find(pointer) != nullptr;
    }

    int Count()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Count;
    }
    Block At(int i)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Blocks[i];
    }

private:
    Block* Find(const void* pointer)
    {
        for (int i = 0; i < m_Count; ++i)
            if (m_Blocks[i].address == pointer && !m_Blocks[i].released)
                return &m_Blocks[i];
        return nullptr;
    }

    std::mutex m_Mutex;
    Block m_Blocks[kCapacity];
    int m_Count = 0;
};
}  // namespace

class GradientLifetimeTest : public BindingTest
{
};

TEST_F(GradientLifetimeTest, EachDroppedGradientIsReleasedOnceOnTheFinaliserThread)
{
    constexpr int kGradients = 1000;
    static RecordingHeap heap;
    BaseAllocator* previous = GetMemoryManager().SetAllocatorForLabel(kMemNewDelete, &heap);
    int32_t count = kGradients;
    const CallResult made = CallFixture("GradientLifetime", "Make", {&count});
    const int noted = heap.Count();
    // Installed until the finalisers are done: a block freed through another
    // heap would not be seen.
    const CallResult dropped = CallFixture("GradientLifetime", "Drop");
    GetMemoryManager().SetAllocatorForLabel(kMemNewDelete, previous);
    ASSERT_EQ(made.raised, "");
    ASSERT_EQ(dropped.raised, "");
    ASSERT_EQ(noted, kGradients) << "one native record per gradient";

    const std::thread::id mainThread = std::this_thread::get_id();
    int released = 0, releasedOnMain = 0;
    for (int i = 0; i < noted; ++i)
    {
        const RecordingHeap::Block block = heap.At(i);
        released += block.released;
        releasedOnMain += block.released && block.releasedOn == mainThread;
    }
    // The collector scans stacks conservatively: a stale word may keep one.
    EXPECT_GE(released, kGradients - 2);
    EXPECT_EQ(releasedOnMain, 0);
}

class GradientLifetimeStress : public BindingTest
{
};

TEST_F(GradientLifetimeStress, GradientsDroppedBetweenForcedCollectionsAreReleasedWhileOthersStayUsable)
{
    int32_t rounds = 20, perRound = 500;
    CallResult result = CallFixture("GradientLifetime", "Rounds", {&rounds, &perRound});
    ASSERT_EQ(result.raised, "");
    EXPECT_EQ(ToUTF8(result.value), "ok");
}
