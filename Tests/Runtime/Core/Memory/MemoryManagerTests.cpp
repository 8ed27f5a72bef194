/*
 * Exercises the process-wide memory manager: routing by label, finding a block's owner by its
 * address, per-thread temporary stacks, the out-of-memory report, global new and delete, tear-down
 * and the allocation registry. The tests share one installed manager, so several read an
 * allocator's used bytes first and compare against that afterwards. Small helpers look allocators
 * up by label or name, swap one in for a scope, and rebuild the overview text from live numbers.
 * Because tear-down cannot be undone, that test runs in a child process. The last test mixes
 * labels, reallocations and hand-overs between eight threads and then expects each heap to be back
 * at its starting usage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/Core/Memory/TLSAllocator.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Made by a static initialiser, before the test main installs the allocators.
void* const s_EarlyBlock = GetMemoryManager().AllocateMemory(200, 16, kMemTexture);

// An allocator that cannot give memory; injected under a label to provoke the
// out-of-memory report.
class FailingAllocator : public BaseAllocator
{
public:
    // Allocate gives null for any request and Contains claims no pointer, so nothing ever needs to
    // be released here.
    FailingAllocator() : BaseAllocator("failing") {}
    void* Allocate(size_t, int) override { return nullptr; }
    void Deallocate(void*) override {}
    bool Contains(const void*) override { return false; }
};

// Scope guard that replaces a label's allocator and puts the previous one back on destruction.
// Declare it after the allocator it injects: locals are destroyed in reverse order, so the label
// is restored before that allocator dies.
class InjectedAllocator
{
public:
    InjectedAllocator(int label, BaseAllocator* allocator)
        : m_Label(label), m_Previous(GetMemoryManager().SetAllocatorForLabel(label, allocator))
    {
    }
    ~InjectedAllocator() { GetMemoryManager().SetAllocatorForLabel(m_Label, m_Previous); }

private:
    int m_Label;
    // Not owned, only remembered so that the destructor can put it back.
    BaseAllocator* m_Previous;
};

const char* AllocatorName(int label)
{
    // A label may have no allocator, for example one out of range, and then there is no object to
    // ask for a name.
    BaseAllocator* allocator = GetMemoryManager().GetAllocatorForLabel(label);
    return allocator != nullptr ? allocator->GetName() : "(none)";
}

// Walks the manager's registered list and returns the first allocator with that name, or null. The
// fallback heap and the temporary allocator are not in that list. Callers use the result without a
// check, so they must pass a registered name.
BaseAllocator* RegisteredAllocator(const char* name)
{
    MemoryManager& manager = GetMemoryManager();
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
        if (std::strcmp(manager.GetAllocator(i)->GetName(), name) == 0)
            return manager.GetAllocator(i);
    return nullptr;
}

// The overview as the manager should print it, from the allocators' numbers.
std::string ExpectedOverview()
{
    // The numbers are read at the moment of the call, so nothing that changes a listed allocator
    // may happen between the manager's own print and this one. Building the string is harmless:
    // its memory comes from the new and delete allocator, whose line shows zeros whatever is in
    // use.
    std::string text = kMemoryOverviewHeader;
    MemoryManager& manager = GetMemoryManager();
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
    {
        const BaseAllocator* allocator = manager.GetAllocator(i);
        text += FormatLogText(kMemoryOverviewLine, allocator->GetName(), allocator->GetUsedBytes(),
                              allocator->GetPeakUsedBytes(), allocator->GetReservedBytes());
    }
    return text;
}
}  // namespace

TEST(MemoryManager, LabelsRouteToTheirAllocatorsAfterInstallation)
{
    MemoryManager& manager = GetMemoryManager();
    ASSERT_TRUE(manager.IsInstalled());
    ASSERT_TRUE(manager.IsReady());

    const char* kOrder[] = {"ALLOC_DEFAULT", "IOS new_delete", "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_PROFILER"};
    // The count is asserted, not just expected, because the loop dereferences the allocator at
    // each of the five positions.
    ASSERT_EQ(manager.GetAllocatorCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(manager.GetAllocator(i)->GetName(), kOrder[i]);

    for (int label = 0; label < kMemLabelCount; ++label)
    {
        SCOPED_TRACE(GetMemoryLabelName(label));
        // Labels without a case below must land here, so a new label that is routed elsewhere
        // fails until it gets its own case.
        const char* expected = "ALLOC_DEFAULT";
        switch (label)
        {
        case kMemTempAlloc: expected = "ALLOC_TEMP_THREAD"; break;
        case kMemStaticString: expected = "ALLOC_FALLBACK"; break;
        case kMemNewDelete: expected = "IOS new_delete"; break;
        case kMemBaseObject: expected = "ALLOC_GAMEOBJECT"; break;
        case kMemDynamicGeometry:
        case kMemVertexData:
        case kMemImmediateGeometry:
        case kMemGeometry:
        case kMemBatchedGeometry:
        case kMemTexture: expected = "ALLOC_GFX"; break;
        case kMemProfiler:
        case kMemMemoryProfiler:
        case kMemMemoryProfilerString: expected = "ALLOC_PROFILER"; break;
        }
        EXPECT_STREQ(AllocatorName(label), expected);
    }
    EXPECT_STREQ(GetMemoryLabelName(kMemParticles), "Particles");
    EXPECT_STREQ(AllocatorName(kMemParticles), "ALLOC_DEFAULT");
    // Valid labels run from 0 to kMemLabelCount - 1, so the count itself is the first value that
    // must give null.
    EXPECT_EQ(manager.GetAllocatorForLabel(kMemLabelCount), nullptr);
    EXPECT_EQ(manager.GetAllocatorForLabel(500), nullptr);
}

TEST(MemoryManager, BlocksFromBeforeInstallationBelongToTheFallbackHeap)
{
    MemoryManager& manager = GetMemoryManager();
    ASSERT_NE(s_EarlyBlock, nullptr);
    BaseAllocator* fallback = manager.GetFallbackAllocator();
    EXPECT_STREQ(fallback->GetName(), "ALLOC_FALLBACK");
    EXPECT_EQ(manager.FindAllocatorOwningPointer(s_EarlyBlock), fallback);
    // The block was requested as a texture, which now routes to ALLOC_GFX, but routing has no
    // effect on blocks that already exist.
    EXPECT_FALSE(RegisteredAllocator("ALLOC_GFX")->Contains(s_EarlyBlock));

    // Released under another label, it still reaches the fallback heap.
    const size_t usedBefore = fallback->GetUsedBytes();
    manager.FreeMemory(s_EarlyBlock, kMemBaseObject);
    // Usage falls by exactly the 200 bytes requested, so the heap counts user sizes without its
    // own overhead.
    EXPECT_EQ(fallback->GetUsedBytes(), usedBefore - 200);
    EXPECT_TRUE(fallback->VerifyHeap());
}

TEST(MemoryManager, ABlockReleasedUnderTheWrongLabelFindsItsOwner)
{
    MemoryManager& manager = GetMemoryManager();
    struct Case
    {
        int allocatedAs;
        int releasedAs;
    };
    // Each pair releases under a label that routes to a different allocator from the one that made
    // the block. Six kinds of owner occur once each: graphics, game object, default, temporary,
    // fallback and new/delete.
    const Case kCases[] = {{kMemTexture, kMemBaseObject},
                           {kMemBaseObject, kMemDefault},
                           {kMemDefault, kMemTempAlloc},
                           {kMemTempAlloc, kMemProfiler},
                           {kMemStaticString, kMemNewDelete},
                           {kMemNewDelete, kMemTexture}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << GetMemoryLabelName(c.allocatedAs) << " as "
                                        << GetMemoryLabelName(c.releasedAs));
        void* block = manager.AllocateMemory(48, 16, c.allocatedAs);
        BaseAllocator* owner = manager.FindAllocatorOwningPointer(block);
        // Asserted because the next line reads the owner's name.
        ASSERT_NE(owner, nullptr);
        EXPECT_STREQ(owner->GetName(), AllocatorName(c.allocatedAs));
        manager.FreeMemory(block, c.releasedAs);
        // The order of the terms matters: GetPtrSize is asked only when Contains still claims the
        // address, since the block has just been released.
        EXPECT_FALSE(owner->Contains(block) && owner->GetPtrSize(block) == 48 && owner != manager.GetFallbackAllocator());
    }
    // The temporary block was released under the profiler label; an empty stack shows that the
    // release still reached this thread's stack.
    EXPECT_TRUE(TLSAllocator<StackAllocator>::GetThreadAllocator()->IsEmpty());
}

TEST(MemoryManager, TemporaryMemoryOverflowsIntoTempOverflow)
{
    MemoryManager& manager = GetMemoryManager();
    StackAllocator* stack = TLSAllocator<StackAllocator>::GetThreadAllocator();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetBlockSize(), kMainThreadTempAllocatorSize);
    // Blocks that do not fit the stack are taken from this label's allocator, so its usage shows
    // whether an overflow happened.
    BaseAllocator* overflow = manager.GetAllocatorForLabel(kMemTempOverflow);
    const size_t usedBefore = overflow->GetUsedBytes();

    void* small = manager.AllocateMemory(100, 16, kMemTempAlloc);
    // Asks for as many bytes as the whole stack block holds while small already occupies part of
    // it, so this cannot fit and must overflow.
    void* huge = manager.AllocateMemory(kMainThreadTempAllocatorSize, 16, kMemTempAlloc);
    EXPECT_EQ(manager.FindAllocatorOwningPointer(small), manager.GetTempAllocator());
    // The bytes lie in the overflow heap, yet the owner is still the temporary allocator, because
    // it must see the release to keep its stack in order.
    EXPECT_EQ(manager.FindAllocatorOwningPointer(huge), manager.GetTempAllocator());
    EXPECT_GE(overflow->GetUsedBytes(), usedBefore + kMainThreadTempAllocatorSize);

    // With huge above it, small cannot grow in place and has to move. The new block becomes the
    // top of the stack, and small stays below as a released entry.
    void* grown = manager.ReallocateMemory(small, 300, 16, kMemTempAlloc);
    ASSERT_NE(grown, nullptr);
    // Out of order on purpose: grown is now the top, so huge is only marked as released. Freeing
    // grown then takes the marked entries beneath it as well, which is why the stack ends up
    // empty.
    manager.FreeMemory(huge, kMemTempAlloc);
    manager.FreeMemory(grown, kMemTempAlloc);
    EXPECT_EQ(overflow->GetUsedBytes(), usedBefore);
    EXPECT_TRUE(stack->IsEmpty());
}

TEST(MemoryManager, TemporaryMemoryWithoutAStackComesFromDefault)
{
    MemoryManager& manager = GetMemoryManager();
    BaseAllocator* defaultAllocator = RegisteredAllocator("ALLOC_DEFAULT");
    // The worker only records what it sees; the checks run on the main thread after the join.
    bool servedByDefault = false;
    bool released = false;
    std::thread worker([&] {
        // This thread never called ThreadInitializeTempAllocator.
        void* block = manager.AllocateMemory(64, 16, kMemTempAlloc);
        servedByDefault = defaultAllocator->Contains(block);
        manager.FreeMemory(block, kMemTempAlloc);
        released = !defaultAllocator->Contains(block);
    });
    worker.join();
    EXPECT_TRUE(servedByDefault);
    EXPECT_TRUE(released);
}

TEST(MemoryManager, EachThreadGetsItsOwnStack)
{
    MemoryManager& manager = GetMemoryManager();
    StackAllocator* mainStack = TLSAllocator<StackAllocator>::GetThreadAllocator();
    // After the join these pointers may only be compared, not followed, because each worker has
    // already cleaned up its stack. The block size is therefore copied while the worker still
    // runs.
    StackAllocator* workerStacks[2] = {};
    size_t workerBlockSizes[2] = {};
    bool ownedByWorker[2] = {};
    auto body = [&](int index) {
        // Passing 0 gives a stack of kThreadTempAllocatorSize bytes, as the check after the join
        // confirms.
        ThreadInitializeTempAllocator(0);
        workerStacks[index] = TLSAllocator<StackAllocator>::GetThreadAllocator();
        workerBlockSizes[index] = workerStacks[index]->GetBlockSize();
        void* block = manager.AllocateMemory(32, 16, kMemTempAlloc);
        // Both halves are needed: the block lies in the worker's own stack, and the main thread's
        // stack does not claim it.
        ownedByWorker[index] = workerStacks[index]->Contains(block) && !mainStack->Contains(block);
        manager.FreeMemory(block, kMemTempAlloc);
        ThreadCleanupAllocators();
    };
    std::thread first(body, 0), second(body, 1);
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NE(workerStacks[i], mainStack);
        EXPECT_EQ(workerBlockSizes[i], kThreadTempAllocatorSize);
        EXPECT_TRUE(ownedByWorker[i]);
    }
    EXPECT_TRUE(manager.IsReady());  // a worker's clean-up tears nothing down
}

TEST(MemoryManager, ReallocationMovesABlockToTheLabelsAllocator)
{
    MemoryManager& manager = GetMemoryManager();
    struct Case
    {
        int from;
        int to;
    };
    // The two labels of each pair route to different allocators, so no reallocation here can be
    // done in place.
    const Case kCases[] = {{kMemDefault, kMemBaseObject}, {kMemNewDelete, kMemTexture}, {kMemTexture, kMemNewDelete},
                           {kMemTempAlloc, kMemDefault}, {kMemStaticString, kMemProfiler}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << GetMemoryLabelName(c.from) << " to " << GetMemoryLabelName(c.to));
        char* block = static_cast<char*>(manager.AllocateMemory(100, 16, c.from));
        // Bytes 0 to 99 are all different, so a copy that is shifted or cut short shows up, not
        // only one that is missing.
        for (int i = 0; i < 100; ++i)
            block[i] = char(i);
        char* moved = static_cast<char*>(manager.ReallocateMemory(block, 150, 16, c.to));
        ASSERT_NE(moved, nullptr);
        EXPECT_STREQ(manager.FindAllocatorOwningPointer(moved)->GetName(), AllocatorName(c.to));
        // Only the first 100 bytes are compared; the 50 added by growing to 150 have no defined
        // content.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(moved[i], char(i));
        manager.FreeMemory(moved, c.to);
    }
    // Within one allocator the block is resized by its owner.
    void* block = manager.AllocateMemory(100, 16, kMemBaseObject);
    // The label stays the same, so the block stays with ALLOC_GAMEOBJECT, which must then report
    // exactly the new size of 5000.
    void* grown = manager.ReallocateMemory(block, 5000, 16, kMemBaseObject);
    EXPECT_EQ(RegisteredAllocator("ALLOC_GAMEOBJECT")->GetPtrSize(grown), 5000u);
    manager.FreeMemory(grown, kMemBaseObject);
    // An absolute zero, not a difference: this relies on no other code or earlier test leaving a
    // block alive under this allocator.
    EXPECT_EQ(RegisteredAllocator("ALLOC_GAMEOBJECT")->GetUsedBytes(), 0u);
}

TEST(MemoryManager, AlignmentIsRaisedToSixteen)
{
    MemoryManager& manager = GetMemoryManager();
    // Pairs of requested and guaranteed alignment: anything below 16 is raised to 16, and larger
    // values are kept.
    const std::pair<int, size_t> kCases[] = {{1, 16}, {4, 16}, {16, 16}, {32, 32}, {64, 64}, {128, 128}};
    for (int label : {kMemDefault, kMemTexture, kMemStaticString, kMemTempAlloc, kMemNewDelete})
        for (const auto& [requested, expected] : kCases)
        {
            if (label == kMemNewDelete && requested > 16)
                continue;  // the system heap honours 16 only
            SCOPED_TRACE(testing::Message() << GetMemoryLabelName(label) << " " << requested);
            std::vector<void*> blocks;
            // Sizes such as 1, 3 and 17 end off any 16-byte boundary, so the block that follows is
            // aligned only if the allocator sees to it.
            for (size_t size : {1, 3, 17, 100})
            {
                void* block = manager.AllocateMemory(size, requested, label);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % expected, 0u);
                blocks.push_back(block);
            }
            // The temporary label is a stack, so its blocks are released last to first. For the
            // other labels the order makes no difference.
            std::reverse(blocks.begin(), blocks.end());
            for (void* block : blocks)
                manager.FreeMemory(block, label);
        }
}

TEST(MemoryManager, AFailedAllocationReportsTheOverview)
{
    MemoryManager& manager = GetMemoryManager();
    FailingAllocator failing;
    // From here to the end of the test, texture requests fail; the guard is declared after
    // failing, so it goes first.
    InjectedAllocator injected(kMemTexture, &failing);
    {
        // A capture of its own, so that the silent case can be checked as wholly empty before the
        // reporting case begins.
        LogCapture capture;
        EXPECT_EQ(manager.AllocateMemory(1000, 16, kMemTexture, kAllocateOptionReturnNullIfOutOfMemory), nullptr);
        EXPECT_TRUE(capture.Entries().empty());
        EXPECT_TRUE(capture.ConsoleText().empty());
    }

    LogCapture capture;
    // Asks for alignment 4, while the report must say 16: the request is raised before the
    // allocator is tried. With no options set the call still returns null, but only after logging.
    EXPECT_EQ(manager.AllocateMemory(1000, 4, kMemTexture, 0, "Texture2D.cpp", 77), nullptr);
    const std::string expected = std::string(kOutOfMemoryHeader) +
                                 "Trying to allocate: 1000B with 16 alignment. MemoryLabel: Texture\n"
                                 "Allocation happend at: Line:77 in Texture2D.cpp\n" +
                                 ExpectedOverview();
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, expected);
    EXPECT_EQ(entries[0].type, LogTypeForMode(kLogModeOutOfMemory));
    // Only the beginning is compared, so the console may carry further text after the report.
    EXPECT_EQ(capture.ConsoleText().substr(0, expected.size()), expected);
    EXPECT_EQ(capture.Count("\n[ "), 1);
    // This allocator passes requests to the system heap and shows zeros for all three numbers,
    // even though blocks made with new belong to it.
    EXPECT_NE(expected.find("\n[ IOS new_delete ] used: 0B | peak: 0B | reserved: 0B \n"), std::string::npos);
    for (const char* name : {"ALLOC_DEFAULT", "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_PROFILER"})
        EXPECT_NE(expected.find(std::string("\n[ ") + name + " ] used: "), std::string::npos) << name;
}

TEST(MemoryManager, TheOverviewListsTheRegisteredAllocatorsInOrder)
{
    // Text already in the buffer must survive, because the overview is appended to it. The size
    // passed is that of the whole buffer, not of the space left.
    char text[2048] = "start\n";
    GetMemoryManager().PrintMemoryOverview(text, sizeof(text));
    EXPECT_EQ(std::string(text), "start\n" + ExpectedOverview());

    char small[24] = "";
    GetMemoryManager().PrintMemoryOverview(small, sizeof(small));
    // A buffer of 24 bytes holds 23 characters and the terminator, so the output must be cut there
    // and still end properly.
    EXPECT_EQ(std::string(small), (std::string(kMemoryOverviewHeader) + "\n[ ALLOC_DEFAULT").substr(0, 23));
}

TEST(MemoryManager, GlobalNewAndDeleteUseTheNewDeleteLabel)
{
    BaseAllocator* newDelete = GetMemoryManager().GetAllocatorForLabel(kMemNewDelete);
    int* value = new int(5);
    // Ownership is asked through Contains, since this allocator's byte counts stay at zero and
    // could not show the difference.
    EXPECT_TRUE(newDelete->Contains(value));
    delete value;
    EXPECT_FALSE(newDelete->Contains(value));

    std::vector<double> array(1000, 1.0);
    // Standard containers reach the same allocator, because std::allocator calls the global
    // operator new.
    EXPECT_TRUE(newDelete->Contains(array.data()));

    // A request for zero bytes must still give a real block with an address of its own, here with
    // at least 4 usable bytes.
    void* first = GlobalOperatorNew(0);
    void* second = GlobalOperatorNew(0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_GE(malloc_usable_size(first), 4u);
    // The two blocks leave by different routes, so both release functions are tried on memory from
    // GlobalOperatorNew.
    OperatorDelete(first);
    FreeMemoryWithLabel(second);
}

TEST(MemoryManager, DeletingForeignMemoryGoesToTheSystemHeap)
{
    MemoryManager& manager = GetMemoryManager();
    BaseAllocator* fallback = manager.GetFallbackAllocator();
    // Keep a fallback pool alive, so that a wrongly claimed pointer would
    // land in it.
    void* pooled = manager.AllocateMemory(64, 16, kMemStaticString);
    // Taken after pooled is allocated, so the later comparison covers only what the foreign
    // releases do.
    const size_t fallbackUsed = fallback->GetUsedBytes();

    LogCapture capture;
    // Sizes from one byte to 1 MiB, so that small and large system blocks are both tried.
    for (size_t size : {size_t(1), size_t(24), size_t(4096), size_t(1 << 20)})
    {
        // What a C library hands out, released by engine code.
        void* foreign = std::malloc(size);
        ASSERT_NE(foreign, nullptr);
        std::memset(foreign, 0x5A, size);
        // The new and delete allocator uses the same system heap, yet it must not claim a block
        // that it did not hand out itself.
        EXPECT_EQ(manager.FindAllocatorOwningPointer(foreign), nullptr);
        ::operator delete(foreign);
    }
    void* foreign = std::malloc(32);
    // The same release without going through operator delete: a pointer that nobody owns goes back
    // to the system heap.
    manager.FreeMemoryUnlabeled(foreign);

    EXPECT_EQ(fallback->GetUsedBytes(), fallbackUsed);
    EXPECT_TRUE(fallback->VerifyHeap());
    // Releasing foreign memory is normal here, so it must not log anything.
    EXPECT_TRUE(capture.Entries().empty());
    manager.FreeMemory(pooled, kMemStaticString);
}

TEST(MemoryManager, AllocationsGoOnAfterTearDown)
{
    // Tear-down is for good, so it runs in a child process.
    EXPECT_EXIT(
        {
            MemoryManager& manager = GetMemoryManager();
            void* survivor = manager.AllocateMemory(64, 16, kMemDefault);
            ThreadCleanupAllocators();
            bool ok = !manager.IsReady() && manager.IsInstalled() && manager.GetAllocatorCount() == 0 &&
                      manager.GetTempAllocator() == nullptr;
            for (int label : {kMemDefault, kMemTempAlloc, kMemNewDelete})
            {
                void* block = manager.AllocateMemory(100, 16, label);
                // The result is gathered in ok and becomes the exit code, since a failed
                // expectation inside the child would not reach the parent test. After tear-down
                // the fallback heap must serve all three labels, the temporary one and new/delete
                // included.
                ok = ok && block != nullptr && manager.FindAllocatorOwningPointer(block) == manager.GetFallbackAllocator();
                manager.FreeMemory(block, label);
            }
            manager.FreeMemory(survivor, kMemDefault);  // nobody owns it any more: left alone
            ThreadInitializeTempAllocator(0);           // no second installation
            ok = ok && !manager.IsReady();
            std::fflush(stdout);
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// --- The allocation registry ---

TEST(AllocationRegistry, ADuplicateKeyIsCountedOnce)
{
    // Other code may have registered allocations already, so each total below is compared with
    // this starting value.
    const size_t before = GetRegisteredAllocationBytes();
    // Only the addresses serve as keys; the sizes registered below have nothing to do with the
    // size of an int.
    int objects[2];
    LogCapture capture;
    RegisterAllocation(&objects[0], 100, nullptr, "first.cpp", 10);
    RegisterAllocation(&objects[0], 50, nullptr, "second.cpp", 20);
    RegisterAllocation(&objects[1], 7, &objects[0], "third.cpp", 30);
    // 100 for the first key and 7 for the second. The repeated registration adds nothing, so its
    // 50 bytes are missing from the sum.
    EXPECT_EQ(GetRegisteredAllocationBytes(), before + 107);

    // The error names both places, the one that keeps the entry and the one that was refused, each
    // with its line and size.
    const std::string expected = FormatLogText(kAllocationAlreadyRegistered, static_cast<const void*>(&objects[0]),
                                               "first.cpp", 10, 100, "second.cpp", 20, 50);
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, expected);
    EXPECT_EQ(entries[0].type, LogType_Error);

    UnregisterAllocation(&objects[0]);
    // Removing the key takes off 100 and not 50, which shows that the first registration was the
    // one kept.
    EXPECT_EQ(GetRegisteredAllocationBytes(), before + 7);
    UnregisterAllocation(&objects[0]);  // gone: ignored
    UnregisterAllocation(nullptr);
    EXPECT_EQ(GetRegisteredAllocationBytes(), before + 7);
    // The second entry was registered with the first key as its third argument, but it outlives
    // that key and is removed separately.
    UnregisterAllocation(&objects[1]);
    EXPECT_EQ(GetRegisteredAllocationBytes(), before);
}

// --- Many threads ---

TEST(MemoryManagerStress, EightThreadsAllocateAndFreeAcrossLabels)
{
    MemoryManager& manager = GetMemoryManager();
    std::vector<BaseAllocator*> allocators;
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
        allocators.push_back(manager.GetAllocator(i));
    // The fallback heap is not in the registered list, so it is added by hand; it serves the
    // static string label used below.
    allocators.push_back(manager.GetFallbackAllocator());
    std::vector<size_t> usedBefore;
    for (BaseAllocator* allocator : allocators)
        usedBefore.push_back(allocator->GetUsedBytes());

    // Exactly eight entries, as the random picks take an index modulo 8; change both together.
    const int kLabels[] = {kMemDefault, kMemTexture, kMemBaseObject, kMemProfiler, kMemTempAlloc,
                           kMemNewDelete, kMemStaticString, kMemParticles};
    std::atomic<int> corrupted{0};
    // Blocks handed from one thread to the next, released by the receiver.
    std::atomic<void*> mailbox[8] = {};

    auto body = [&](int index) {
        ThreadInitializeTempAllocator(0);
        // A fixed seed per thread repeats each thread's random numbers from run to run, though not
        // how the threads interleave.
        std::mt19937 random(1000 + index);
        struct Live
        {
            unsigned char* pointer;
            size_t size;
            int label;
        };
        std::vector<Live> live;
        for (int step = 0; step < 20000; ++step)
        {
            // Values 0 to 3 allocate, 4 reallocates, 5 hands a block over, and 6 and 7 release. An
            // empty list always allocates, so the other branches can rely on at least one live
            // block.
            const unsigned operation = random() % 8;
            if (operation < 4 || live.empty())
            {
                const int label = kLabels[random() % 8];
                // About one size in sixteen is drawn from up to 8192 bytes, the others from up to
                // 256.
                const size_t size = 1 + random() % (random() % 16 == 0 ? 8192 : 256);
                auto* pointer = static_cast<unsigned char*>(manager.AllocateMemory(size, 16, label));
                // Each thread fills its blocks with its own index, so a block given to two threads
                // at once shows foreign bytes at release.
                std::memset(pointer, index, size);
                live.push_back({pointer, size, label});
            }
            else if (operation == 4)
            {
                // A reference, so that the new pointer and size are stored in the list. Any block
                // may be picked, even a temporary one below the top, which may then move to the
                // top of its stack and later be released out of order.
                Live& block = live[random() % live.size()];
                const size_t size = 1 + random() % 1024;
                auto* pointer = static_cast<unsigned char*>(manager.ReallocateMemory(block.pointer, size, 16, block.label));
                std::memset(pointer, index, size);
                block.pointer = pointer;
                block.size = size;
            }
            else if (operation == 5 && live.back().label != kMemTempAlloc)
            {
                // Hand a block to the next thread; take whatever was left for us.
                void* previous = mailbox[(index + 1) % 8].exchange(live.back().pointer);
                live.pop_back();
                // The atomic exchange gives each pointer to one thread only, so no block is
                // released twice. A block still waiting in the neighbour's slot comes back as
                // previous, and the sender releases it.
                if (void* received = mailbox[index].exchange(nullptr))
                    manager.FreeMemoryUnlabeled(received);
                if (previous != nullptr)
                    manager.FreeMemoryUnlabeled(previous);
            }
            else
            {
                // Temporary blocks go in LIFO order; others at random, some
                // under the wrong label.
                const size_t position = live.back().label == kMemTempAlloc ? live.size() - 1 : random() % live.size();
                Live block = live[position];
                // Counts the bytes that still hold this thread's index; anything less than the
                // full size means that someone else wrote here.
                if (std::count(block.pointer, block.pointer + block.size, static_cast<unsigned char>(index)) !=
                    std::ptrdiff_t(block.size))
                    ++corrupted;
                // One release in four draws a random label, which is usually wrong, so the manager
                // has to find the owner by address.
                const int label = random() % 4 == 0 ? kLabels[random() % 8] : block.label;
                manager.FreeMemory(block.pointer, label);
                // Erasing keeps the order of the list, unlike swapping in the last entry; the LIFO
                // choice above depends on the back being the newest entry.
                live.erase(live.begin() + std::ptrdiff_t(position));
            }
        }
        // Back to front, which suits the temporary blocks, and before the clean-up below takes
        // away the stack they live in.
        while (!live.empty())
        {
            manager.FreeMemory(live.back().pointer, live.back().label);
            live.pop_back();
        }
        ThreadCleanupAllocators();
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(body, i);
    for (std::thread& thread : threads)
        thread.join();
    // Blocks handed over but never collected are still in the slots and would spoil the usage
    // comparison. An empty slot passes null, which FreeMemoryUnlabeled has to accept.
    for (auto& slot : mailbox)
        manager.FreeMemoryUnlabeled(slot.exchange(nullptr));

    EXPECT_EQ(corrupted.load(), 0);
    for (size_t i = 0; i < allocators.size(); ++i)
    {
        // Equal usage means that each block went back to the heap it came from, wrong labels and
        // hand-overs included.
        EXPECT_EQ(allocators[i]->GetUsedBytes(), usedBefore[i]) << allocators[i]->GetName();
        EXPECT_TRUE(allocators[i]->VerifyHeap()) << allocators[i]->GetName();
    }
    // Printed once the threads are done, so the numbers stand still between this text and the
    // expected one.
    char overview[2048] = "";
    manager.PrintMemoryOverview(overview, sizeof(overview));
    EXPECT_EQ(std::string(overview), ExpectedOverview());
}
