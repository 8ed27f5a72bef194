/*
 * Checks reference-counted strings whose text is either an entry of a static table or a counted
 * heap copy. Several tests read the allocator's used bytes before and after, so their heap copies
 * must be released before the second reading. The static table is filled by the start-up
 * callbacks, so the fixture, and the stress test outside it, run those first when the table is
 * still empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Core/Strings/InternedString.h"

namespace
{
// The engine's start-up makes the static string table; tests run it once.
class InternedStringTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A size of zero means start-up has not run yet; the check keeps a second suite in the
        // same process from running it again.
        if (GetStaticStringTableSize() == 0)
            RunStartupCallbacks();
    }
};

size_t UsedBytes(int label)
{
    return GetMemoryManager().GetAllocatorForLabel(label)->GetUsedBytes();
}
}  // namespace

TEST_F(InternedStringTest, StaticTableHoldsTheEmptyTextAndTextMesh)
{
    ASSERT_EQ(GetStaticStringTableSize(), 2);
    EXPECT_STREQ(GetStaticStringTableEntry(0), "");
    EXPECT_STREQ(GetStaticStringTableEntry(1), "TextMesh");
    InternedString empty;
    // Both sides are char pointers, so this compares addresses: an empty string points at the
    // table entry itself, not at an equal text.
    EXPECT_EQ(empty.c_str(), GetStaticStringTableEntry(0));
}

TEST_F(InternedStringTest, StaticTextsAreSharedWithoutAllocating)
{
    const size_t before = UsedBytes(kMemString);
    InternedString name;
    name.SetText("TextMesh");
    EXPECT_FALSE(name.IsHeapCopy());
    EXPECT_EQ(name.c_str(), GetStaticStringTableEntry(1));
    EXPECT_EQ(UsedBytes(kMemString), before);
}

TEST_F(InternedStringTest, HeapCopiesAreCountedAndFreedByTheLastHolder)
{
    const size_t before = UsedBytes(kMemString);
    // Held by pointer so that the test can end each holder's life at a chosen point: three
    // holders, then one after the two resets.
    auto cube = std::make_unique<InternedString>();
    cube->SetText("Cube");
    ASSERT_TRUE(cube->IsHeapCopy());
    EXPECT_STREQ(cube->c_str(), "Cube");
    EXPECT_EQ(cube->GetRefCount(), 1u);
    EXPECT_EQ(cube->GetLabel(), int(kMemString));
    EXPECT_GT(UsedBytes(kMemString), before);

    auto copy1 = std::make_unique<InternedString>(*cube);
    InternedString copy2;
    copy2 = *cube;
    EXPECT_EQ(cube->GetRefCount(), 3u);
    EXPECT_EQ(copy1->c_str(), cube->c_str()) << "equal texts share one heap copy";

    cube.reset();
    copy1.reset();
    EXPECT_EQ(copy2.GetRefCount(), 1u);
    EXPECT_STREQ(copy2.c_str(), "Cube");
    // The empty text comes from the static table, so switching to it drops the last reference
    // without a new heap copy that would upset the byte count.
    copy2.SetText("");
    EXPECT_EQ(UsedBytes(kMemString), before) << "the last release frees the copy";
}

TEST_F(InternedStringTest, CountDoesNotWrapPastSixteenBits)
{
    const size_t before = UsedBytes(kMemString);
    {
        InternedString original("ManyHolders");
        std::vector<InternedString> holders;
        // 70000 is above 65535, the largest 16-bit count. With the original there are 70001
        // holders, which would wrap to 4465 and reach zero during the 69997 releases made by the
        // shrink to 3.
        holders.reserve(70000);
        for (int i = 0; i < 70000; ++i)
            holders.push_back(original);
        EXPECT_EQ(original.GetRefCount(), 70001u);
        holders.resize(3);
        // A 16-bit count would have wrapped and freed the text by now.
        EXPECT_STREQ(original.c_str(), "ManyHolders");
        EXPECT_EQ(original.GetRefCount(), 4u);
    }
    EXPECT_EQ(UsedBytes(kMemString), before) << "the last holder frees it";
}

TEST_F(InternedStringTest, CustomLabelIsKeptInTheHeader)
{
    InternedString name("ShaderName", kMemShader);
    EXPECT_EQ(name.GetLabel(), int(kMemShader));
    InternedString other("ShaderName", kMemShader);
    EXPECT_TRUE(name == other);
}

TEST(InternedStringStress, CopiesAndReleasesOnManyThreads)
{
    if (GetStaticStringTableSize() == 0)
        RunStartupCallbacks();
    InternedString shared("SharedAcrossThreads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i)
            {
                // Each pass takes and drops two references, one by copy construction and one by
                // assignment. A lost update on any thread would leave the final count different
                // from 1.
                InternedString copy(shared);
                InternedString again;
                again = copy;
            }
        });
    // The threads use the string by reference, so they must end before its count is read and
    // before it goes out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.GetRefCount(), 1u);
}
