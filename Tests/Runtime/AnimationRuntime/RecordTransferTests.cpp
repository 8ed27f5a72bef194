// The record conventions through the four transfer kinds: the type tree's
// shape, the stored bytes as an independent construct decoder reads them,
// reads into the transfer allocator (one block after the size's
// reservation), damaged counts, and byte copies of record trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Runtime/AnimationRuntime/RecordTestTree.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

using namespace record_test;
using kelvora::memory::ChainedAllocator;
using kelvora::memory::TransferAllocatorScope;

namespace
{
// Takes a non-const reference because a write can change what it writes: an offset pointer or
// constant that is null gets a default target on the way, so the caller's object may hold more
// afterwards than before.
template <class T>
std::vector<uint8_t> Write(T& value)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    value.Transfer(transfer);
    // Has to come before the bytes are copied out, since the writer works through its cached
    // writer and the array is complete only once writing is finished.
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

/// Reads value from bytes; returns (position after the walk, whether the
/// reader saw damage).
template <class T>
std::pair<size_t, bool> Read(T& value, const std::vector<uint8_t>& data)
{
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : data)
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    // The range handed over is exactly the given data, so a count that claims more elements than
    // remain runs past the end and shows up in HasFailed().
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    value.Transfer(transfer);
    const bool failed = transfer.GetCachedReader().HasFailed();
    // The returned position lets a test compare it with the data's size: equality means that every
    // stored byte was either read or skipped.
    return {transfer.GetCachedReader().End(), failed};
}

// Lowest byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
void Append32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}
// Stores the bit pattern, not a converted number: 3.5f is 0x40600000 and so becomes 00 00 60 40.
void AppendFloat(std::vector<uint8_t>& bytes, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Append32(bytes, bits);
}

// Runs the decoder as a child process on a scratch file and returns what it printed. A non-zero
// exit is only an EXPECT, with the child's error text as the message, so the output is still
// returned and the caller's comparison runs as well.
std::string Decode(const std::vector<uint8_t>& bytes)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("tree.bin", std::string(bytes.begin(), bytes.end()));
    const ChildRun run = RunChild(VORNA_RECORDS_PYTHON, {VORNA_RECORDS_DECODER, "tree", path}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

// Walks parents before children and indents by two spaces a level, so a node at depth 2 starts
// after four spaces. The shape of the tree can then be compared as one string.
void Describe(const TypeTree& node, int depth, std::string& out)
{
    out += std::string(size_t(depth) * 2, ' ') + std::string(node.m_Name) + " " + std::string(node.m_Type) + "\n";
    for (const TypeTree& child : node.m_Children)
        Describe(child, depth + 1, out);
}

// The array is followed by a scalar, so that a read which stops too early or too late inside the
// array gives a wrong tail.
struct GoalsHolder
{
    kelvora::staticvector<int32_t, 4> goals;
    float tail = 0;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(goals, "goals");
        transfer.Transfer(tail, "tail");
    }
};

// The same shape as GoalsHolder with the capacity as a parameter, so that one check can run over
// several capacities.
template <uint32_t N>
struct ArrayHolder
{
    kelvora::staticvector<int32_t, N> values;
    float tail = 0;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(values, "values");
        transfer.Transfer(tail, "tail");
    }
};

// Has no allocator of its own, unlike TreeOwner, so nothing in its Transfer supplies a place for
// the pointers' targets.
struct PointerHolder
{
    OffsetPtr<Leaf> leaf;
    uint32_t count = 0;
    OffsetPtr<uint32_t> values;
    float tail = 0;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(leaf, "leaf");
        kelvora::TransferBlobArray(transfer, count, values, "values");
        transfer.Transfer(tail, "tail");
    }
};

/// The Animation label's heap while installed: refuses requests above its
/// cap (as a heap out of memory would) and notes the largest it was asked
/// for, so that a test sees a huge request without making it.
class CappedHeap : public BaseAllocator
{
public:
    // Installs itself for the label at once and remembers the heap it displaced. The destructor
    // puts that one back, so instances have to be destroyed in the reverse order of their
    // construction, and blocks taken from this heap should be given back while it is still
    // installed.
    explicit CappedHeap(size_t cap) : BaseAllocator("Capped"), m_Cap(cap)
    {
        m_Previous = GetMemoryManager().SetAllocatorForLabel(kMemAnimation, this);
    }
    ~CappedHeap() override { GetMemoryManager().SetAllocatorForLabel(kMemAnimation, m_Previous); }
    void* Allocate(size_t size, int alignment) override
    {
        // Noted before the cap is checked, so a refused request counts too; otherwise a huge
        // request would go unseen.
        largest = std::max(largest, size);
        if (size > m_Cap)
            return nullptr;
        // The size is rounded up because aligned_alloc traditionally wants a multiple of the
        // alignment: 100 bytes at 16 become (100 + 15) / 16 * 16 = 112.
        void* block = std::aligned_alloc(size_t(alignment), (size + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment));
        m_Blocks.push_back(block);
        return block;
    }
    void Deallocate(void* pointer) override
    {
        m_Blocks.erase(std::remove(m_Blocks.begin(), m_Blocks.end(), pointer), m_Blocks.end());
        std::free(pointer);
    }
    bool Contains(const void* pointer) override
    {
        return std::find(m_Blocks.begin(), m_Blocks.end(), pointer) != m_Blocks.end();
    }
    size_t largest = 0;

private:
    // Inclusive: a request of exactly this size is still served.
    size_t m_Cap;
    BaseAllocator* m_Previous;
    // The blocks handed out and not yet freed; Contains answers from this list.
    std::vector<void*> m_Blocks;
};

class CountingFunctor : public GenerateIDFunctor
{
public:
    int calls = 0;
    int32_t GenerateID(int32_t id, uint32_t) override
    {
        ++calls;
        // Differs from the id passed in, so a visited reference would be changed as well as
        // counted.
        return id + 1;
    }
};

/// A tree with values in every field, all from owner's allocator.
Tree& FillTree(TreeOwner& owner)
{
    // m_Leaf is the field left null here. The write test relies on that to see a default target
    // appear, and the byte copy test sets a leaf itself.
    TransferAllocatorScope scope(&owner.allocator);
    // The allocator gives raw memory, so placement new is what runs the member defaults, such as
    // the identity xform and the null pointers.
    Tree* tree = new (owner.allocator.Allocate(sizeof(Tree), alignof(Tree))) Tree();
    tree->m_X.t = {1, 2, 3, 0};
    tree->m_V = {0.25f, 0.5f, 0.75f, 1};
    uint32_t* values = static_cast<uint32_t*>(owner.allocator.Allocate(3 * 4, 4));
    values[0] = 10, values[1] = 20, values[2] = 30;
    tree->m_ValueCount = 3;
    // The pointer holds an offset that belongs to its own place in memory, so it is set only once
    // the tree stands at its final address.
    tree->m_Values.Set(values);
    Leaf* leaves = static_cast<Leaf*>(owner.allocator.Allocate(2 * sizeof(Leaf), alignof(Leaf)));
    new (leaves) Leaf{1, 1.5f};
    new (leaves + 1) Leaf{2, 2.5f};
    tree->m_LeafCount = 2;
    tree->m_Leaves.Set(leaves);
    // Elements 1 and 2 keep their default 0, which gives the stored array -1, 0, 0, 4.
    tree->m_Goals[0] = -1, tree->m_Goals[3] = 4;
    tree->m_Tail = 8;
    owner.tree = tree;
    // A plain stored number, not a measurement of what was allocated above. A later read takes it
    // as the size to reserve, and the tests that need another size overwrite it in the bytes.
    owner.size = 1024;
    return *tree;
}
}  // namespace

TEST(KelvoraRecords, IdentitiesAndLayouts)
{
    const kelvora::math::xform identity = kelvora::math::xformIdentity();
    EXPECT_EQ(identity.t, kelvora::math::float4(0, 0, 0, 0));
    EXPECT_EQ(identity.q, kelvora::math::float4(0, 0, 0, 1));
    EXPECT_EQ(identity.s, kelvora::math::float4(1, 1, 1, 1));
    EXPECT_EQ(kelvora::math::float4(), kelvora::math::float4(0, 0, 0, 0));
    // Records with a float4 or xform sit at 16, the others at 4.
    EXPECT_EQ(alignof(Tree), 16u);
    EXPECT_EQ(alignof(Leaf), 4u);
    EXPECT_EQ(alignof(OffsetPtr<Leaf>), 4u);
}

TEST(KelvoraRecords, TypeTreeNamesEveryConvention)
{
    TreeOwner owner;
    TypeTree tree;
    TypeTreeBuildTransfer builder(tree, 0, &owner, sizeof owner);
    // The owner's Transfer describes only its members, so the root node around them is opened and
    // closed by hand.
    builder.BeginNode("Base", "TreeOwner", &owner, 0);
    owner.Transfer(builder);
    builder.EndNode();
    std::string text;
    Describe(tree, 0, text);
    // The counts m_ValueCount and m_LeafCount have no nodes of their own: each appears as the
    // "size" inside its array. The constant's m_TreeSize, in contrast, is a visible field before
    // m_Tree.
    EXPECT_EQ(text,
              "Base TreeOwner\n"
              "  m_TreeSize unsigned int\n"
              "  m_Tree Tree\n"
              "    m_X xform\n"
              "      t float4\n        x float\n        y float\n        z float\n        w float\n"
              "      q float4\n        x float\n        y float\n        z float\n        w float\n"
              "      s float4\n        x float\n        y float\n        z float\n        w float\n"
              "    m_V float4\n      x float\n      y float\n      z float\n      w float\n"
              "    m_Leaf OffsetPtr\n      data Leaf\n        m_Id unsigned int\n        m_Weight float\n"
              "    m_Values vector\n      Array Array\n        size int\n        data unsigned int\n"
              "    m_Leaves vector\n      Array Array\n        size int\n        data Leaf\n"
              "          m_Id unsigned int\n          m_Weight float\n"
              "    m_Goals staticvector\n      Array Array\n        size int\n        data int\n"
              "    m_Tail float\n");
    // Building a type tree makes no constant.
    EXPECT_EQ(owner.tree, nullptr);
}

TEST(KelvoraRecords, WriteGivesANullPointerADefaultTargetAndTheDecoderReadsTheBytes)
{
    TreeOwner owner;
    Tree& tree = FillTree(owner);
    ASSERT_TRUE(tree.m_Leaf.IsNull());
    const std::vector<uint8_t> bytes = Write(owner);
    // The null pointer got a default leaf from the owner's allocator.
    ASSERT_FALSE(tree.m_Leaf.IsNull());
    EXPECT_EQ(tree.m_Leaf->m_Id, 7u);
    // In order: the size, the xform of three float4, m_V, the leaf, three values, two leaves, four
    // goals and the tail, each array with its 4-byte count. That is 136 bytes, with no padding for
    // the 16-byte alignment the tree has in memory.
    EXPECT_EQ(4u + 48 + 16 + 8 + (4 + 12) + (4 + 16) + (4 + 16) + 4, bytes.size());
    EXPECT_EQ(Decode(bytes),
              "{\"m_Goals\": [-1, 0, 0, 4], "
              "\"m_Leaf\": {\"m_Id\": 7, \"m_Weight\": 0.5}, "
              "\"m_Leaves\": [{\"m_Id\": 1, \"m_Weight\": 1.5}, {\"m_Id\": 2, \"m_Weight\": 2.5}], "
              "\"m_Tail\": 8.0, \"m_TreeSize\": 1024, "
              "\"m_V\": {\"w\": 1.0, \"x\": 0.25, \"y\": 0.5, \"z\": 0.75}, "
              "\"m_Values\": [10, 20, 30], "
              "\"m_X\": {\"q\": {\"w\": 1.0, \"x\": 0.0, \"y\": 0.0, \"z\": 0.0}, "
              "\"s\": {\"w\": 1.0, \"x\": 1.0, \"y\": 1.0, \"z\": 1.0}, "
              "\"t\": {\"w\": 0.0, \"x\": 1.0, \"y\": 2.0, \"z\": 3.0}}}\n");
}

TEST(KelvoraRecords, ReadPlacesTheTreeInTheReservedBlockWithItsAlignments)
{
    TreeOwner source;
    FillTree(source);
    std::vector<uint8_t> bytes = Write(source);
    // The reservation of the stored size is what puts the tree in one
    // block: give the exact bytes it takes.
    const uint32_t treeBytes = uint32_t(sizeof(Tree) + sizeof(Leaf) + 12 + 2 * sizeof(Leaf));
    // The size is the first field the owner transfers, so it occupies the first four bytes.
    std::memcpy(bytes.data(), &treeBytes, 4);

    TreeOwner owner;
    const auto [end, failed] = Read(owner, bytes);
    EXPECT_EQ(end, bytes.size());
    EXPECT_FALSE(failed);
    ASSERT_NE(owner.tree, nullptr);
    const ChainedAllocator::Block* block = owner.allocator.GetFirstBlock();
    ASSERT_NE(block, nullptr);
    // A single block shows that the reservation sufficed; one byte too few would have forced a
    // second one.
    EXPECT_EQ(block->next, nullptr);
    EXPECT_EQ(block->capacity, treeBytes);
    const Tree& tree = *owner.tree;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&tree) % 16, 0u);
    // The tree is the first thing allocated after the reservation, so it takes the block's very
    // start.
    EXPECT_EQ(static_cast<const void*>(&tree), block->start);
    EXPECT_EQ(tree.m_X.t, kelvora::math::float4(1, 2, 3, 0));
    EXPECT_EQ(tree.m_X.q, kelvora::math::float4(0, 0, 0, 1));
    EXPECT_EQ(tree.m_V, kelvora::math::float4(0.25f, 0.5f, 0.75f, 1));
    ASSERT_FALSE(tree.m_Leaf.IsNull());
    // FillTree set no leaf: this is the default one that the write of the source created and
    // stored.
    EXPECT_EQ(tree.m_Leaf->m_Id, 7u);
    ASSERT_EQ(tree.m_ValueCount, 3u);
    EXPECT_EQ(tree.m_Values.Get()[2], 30u);
    ASSERT_EQ(tree.m_LeafCount, 2u);
    EXPECT_EQ(tree.m_Leaves.Get()[1].m_Id, 2u);
    EXPECT_EQ(tree.m_Leaves.Get()[1].m_Weight, 2.5f);
    EXPECT_EQ(tree.m_Goals[0], -1);
    EXPECT_EQ(tree.m_Goals[3], 4);
    EXPECT_EQ(tree.m_Tail, 8.0f);
    for (const void* piece : {static_cast<const void*>(tree.m_Leaf.Get()), static_cast<const void*>(tree.m_Values.Get()),
                              static_cast<const void*>(tree.m_Leaves.Get())})
    {
        EXPECT_GE(static_cast<const uint8_t*>(piece), block->start);
        EXPECT_LT(static_cast<const uint8_t*>(piece), block->start + block->capacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 4, 0u);
    }
    // Written again, the copy gives the same bytes.
    EXPECT_EQ(Write(owner), bytes);
}

TEST(KelvoraRecords, StaticVectorCountsAreCutToTheCapacityAndTheSurplusSkipped)
{
    struct Case
    {
        uint32_t stored;       // the count in the file
        int32_t expected[4];   // the array afterwards
    };
    const Case kCases[] = {
        {0, {9, 9, 9, 9}},  // nothing read: the old values stay
        {2, {1, 2, 9, 9}},
        {4, {1, 2, 3, 4}},
        {6, {1, 2, 3, 4}},  // 5 and 6 are skipped, the tail is read from its own bytes
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.stored);
        GoalsHolder holder;
        // 9 is not among the stored elements, so an untouched slot can be told from one that was
        // read.
        for (int32_t& goal : holder.goals)
            goal = 9;
        std::vector<uint8_t> bytes;
        Append32(bytes, c.stored);
        // Stores 1, 2, 3 and so on. With a count of 6 the data is 32 bytes: the surplus 5 and 6
        // lie at offsets 20 and 24, and the tail at 28.
        for (uint32_t i = 0; i < c.stored; ++i)
            Append32(bytes, i + 1);
        AppendFloat(bytes, 3.5f);
        const auto [end, failed] = Read(holder, bytes);
        // A count above the capacity is no damage as long as the bytes it claims are really there.
        EXPECT_FALSE(failed);
        EXPECT_EQ(end, bytes.size());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(holder.goals[uint32_t(i)], c.expected[i]) << i;
        EXPECT_EQ(holder.tail, 3.5f);
    }
}

TEST(KelvoraRecords, StaticVectorCapacitiesInUse)
{
    // Each capacity keeps N elements in memory and writes N; a stored count
    // of 0 reads none, one of N + 3 reads N and skips the rest.
    auto check = [](auto array) {
        // The argument serves only for its type: the capacity is taken from it at compile time,
        // and its contents are never read.
        constexpr uint32_t kN = decltype(array)::kCapacity;
        SCOPED_TRACE(kN);
        // The array holds nothing but its elements in memory; the count exists only in the stored
        // form.
        static_assert(sizeof(array) == kN * sizeof(int32_t));
        using Holder = ArrayHolder<kN>;
        Holder holder;
        for (uint32_t i = 0; i < kN; ++i)
            holder.values[i] = int32_t(i * 3);
        holder.tail = 6.5f;
        const std::vector<uint8_t> bytes = Write(holder);
        // Count, elements and tail: a capacity of 4 gives 4 + 16 + 4 = 24 bytes. A failure here
        // leaves only this call of the lambda, so the remaining capacities are still checked.
        ASSERT_EQ(bytes.size(), 4 + 4 * kN + 4);
        // Compares the lowest byte of the stored count, which comes first.
        EXPECT_EQ(bytes[0], uint8_t(kN));
        Holder copy;
        Read(copy, bytes);
        for (uint32_t i = 0; i < kN; ++i)
            EXPECT_EQ(copy.values[i], int32_t(i * 3));
        EXPECT_EQ(copy.tail, 6.5f);

        // The surplus case stores three elements too many; values from 1000 up and the filler -5
        // cannot be confused.
        for (uint32_t stored : {0u, kN + 3})
        {
            std::vector<uint8_t> data;
            Append32(data, stored);
            for (uint32_t i = 0; i < stored; ++i)
                Append32(data, 1000 + i);
            AppendFloat(data, 7.5f);
            Holder read;
            for (int32_t& value : read.values)
                value = -5;
            const auto [end, failed] = Read(read, data);
            EXPECT_FALSE(failed);
            EXPECT_EQ(end, data.size());
            for (uint32_t i = 0; i < kN; ++i)
                EXPECT_EQ(read.values[i], stored ? int32_t(1000 + i) : -5) << i;
            EXPECT_EQ(read.tail, 7.5f);
        }
    };
    check(kelvora::staticvector<int32_t, kelvora::kHumanGoalCount>());
    check(kelvora::staticvector<int32_t, kelvora::kHandBoneCount>());
    check(kelvora::staticvector<int32_t, kelvora::kHandPoseFingerValueCount>());
    check(kelvora::staticvector<int32_t, kelvora::kHumanBoneCount>());
    check(kelvora::staticvector<int32_t, kelvora::kHumanPoseMuscleCount>());
    check(kelvora::staticvector<int32_t, kelvora::kClipIndexArraySize>());
}

TEST(KelvoraRecords, DamagedCountsFailTheReadWithoutAHugeAllocation)
{
    TreeOwner source;
    FillTree(source);
    const std::vector<uint8_t> good = Write(source);
    // Offsets of the counts in the stored form.
    const size_t kValuesCount = 4 + 48 + 16 + 8;
    const size_t kLeavesCount = kValuesCount + 4 + 12;
    const size_t kGoalsCount = kLeavesCount + 4 + 16;
    for (size_t at : {kValuesCount, kLeavesCount, kGoalsCount})
    {
        // Each count claims more than the data holds: even 100 elements of 4 bytes need 400.
        // 0x40000000 times 4 is 2^32, which would wrap to 0 in 32 bits and make a huge array look
        // empty.
        for (uint32_t count : {0x40000000u, 0xffffffffu, 100000u, 100u})
        {
            SCOPED_TRACE(testing::Message() << "count at " << at << " = " << count);
            std::vector<uint8_t> bytes = good;
            std::memcpy(bytes.data() + at, &count, 4);
            LogCapture log;
            // Declared before the owner, so that the owner's blocks come from this heap and the
            // owner is destroyed first.
            CappedHeap heap(1 << 20);
            TreeOwner owner;
            const auto [end, failed] = Read(owner, bytes);
            EXPECT_TRUE(failed);
            // No block was asked for beyond the reserved size or the block size.
            EXPECT_LE(heap.largest, TreeOwner::kBlockSize + ChainedAllocator::kBlockOverhead);
            // Nothing beyond the reserved size and a default block was taken.
            size_t reserved = 0;
            // Sums the whole chain, since damage could also show as many moderate blocks instead
            // of one large one. The limit is 1024 + 4096 = 5120 bytes.
            for (const ChainedAllocator::Block* block = owner.allocator.GetFirstBlock(); block; block = block->next)
                reserved += block->capacity;
            EXPECT_LE(reserved, 1024u + TreeOwner::kBlockSize);
            ASSERT_NE(owner.tree, nullptr);
            if (at == kValuesCount)
            {
                // The count falls back to 0 together with the failed read, so it never claims
                // elements that were not placed.
                EXPECT_EQ(owner.tree->m_ValueCount, 0u);
            }
            owner.allocator.Reset();  // while the capped heap still owns the blocks
        }
    }
}

TEST(KelvoraRecords, ImplausibleConstantSizeIsNotReserved)
{
    TreeOwner source;
    FillTree(source);
    std::vector<uint8_t> bytes = Write(source);
    // In decimal this is 4294967280, the number the log message below must show.
    const uint32_t huge = 0xfffffff0u;
    std::memcpy(bytes.data(), &huge, 4);
    TreeOwner owner;
    LogCapture log;
    const auto [end, failed] = Read(owner, bytes);
    // The size is only a hint for the reservation: ignoring it costs a message, while the tree
    // itself is read in full from ordinary blocks.
    EXPECT_FALSE(failed);
    EXPECT_EQ(end, bytes.size());
    EXPECT_TRUE(log.Contains("Animation constant 'm_Tree' claims 4294967280 bytes"));
    ASSERT_NE(owner.tree, nullptr);
    EXPECT_EQ(owner.tree->m_Tail, 8.0f);
    // The default block size shows that the claimed size had no influence on the first block.
    EXPECT_EQ(owner.allocator.GetFirstBlock()->capacity, TreeOwner::kBlockSize);
}

TEST(KelvoraRecords, ReadWithoutATransferAllocatorSkipsTargetsButKeepsInStep)
{
    // No TransferAllocatorScope is open in this test, and the holder brings no allocator, so
    // neither pointer can get a target.
    PointerHolder holder;
    std::vector<uint8_t> bytes;
    // The data is a leaf (3, 1.0), a count of 2 with the values 5 and 6, and the tail: 24 bytes,
    // of which the first 20 belong to targets that cannot be placed but must still be consumed.
    Append32(bytes, 3);
    AppendFloat(bytes, 1.0f);
    Append32(bytes, 2);
    Append32(bytes, 5);
    Append32(bytes, 6);
    AppendFloat(bytes, 4.5f);
    LogCapture log;
    const auto [end, failed] = Read(holder, bytes);
    EXPECT_EQ(end, bytes.size());
    EXPECT_TRUE(holder.leaf.IsNull());
    EXPECT_TRUE(holder.values.IsNull());
    // Stored as 2, but 0 afterwards, so that the count agrees with the null pointer beside it.
    EXPECT_EQ(holder.count, 0u);
    EXPECT_EQ(holder.tail, 4.5f);
    // One message for the leaf and one for the array as a whole, not one for each element.
    EXPECT_EQ(log.Count("has no transfer allocator to be placed in"), 2);
    EXPECT_TRUE(log.Contains("Animation record 'values' has no transfer allocator to be placed in; it is skipped."));
}

TEST(KelvoraRecords, RemapVisitsNothingAndKeepsTheTree)
{
    TreeOwner owner;
    Tree& tree = FillTree(owner);
    CountingFunctor functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    owner.Transfer(remap);
    // The tree holds no object references, so the functor is never asked, and the records pass
    // through the walk unchanged.
    EXPECT_EQ(functor.calls, 0);
    EXPECT_EQ(tree.m_Values.Get()[1], 20u);
}

TEST(KelvoraRecords, ByteCopyOfATreeResolvesToTheCopy)
{
    TreeOwner owner;
    // Comes before FillTree so that the tree and its targets share one block; the single copy
    // below could not carry pointers that lead into another block.
    owner.allocator.Reserve(1024);
    Tree& tree = FillTree(owner);
    {
        TransferAllocatorScope scope(&owner.allocator);
        Leaf* leaf = new (owner.allocator.Allocate(sizeof(Leaf), alignof(Leaf))) Leaf{42, 4.0f};
        tree.m_Leaf.Set(leaf);
    }
    const ChainedAllocator::Block* block = owner.allocator.GetFirstBlock();
    ASSERT_EQ(block->next, nullptr);
    // Only the part up to the cursor has been handed out, and only that is copied.
    const size_t used = size_t(owner.allocator.GetCursor() - block->start);
    // Aligned to 16 because a Tree is accessed in place inside it; the offset within the block is
    // kept, so the tree's own alignment carries over.
    alignas(16) static uint8_t copy[1024];
    std::memcpy(copy, block->start, used);
    const Tree& copied = *reinterpret_cast<const Tree*>(copy + (reinterpret_cast<const uint8_t*>(&tree) - block->start));
    // Every pointer of the copy lands in the copy, on the copied values.
    auto inCopy = [&](const void* p) {
        return static_cast<const uint8_t*>(p) >= copy && static_cast<const uint8_t*>(p) < copy + used;
    };
    EXPECT_TRUE(inCopy(copied.m_Leaf.Get()));
    EXPECT_TRUE(inCopy(copied.m_Values.Get()));
    EXPECT_TRUE(inCopy(copied.m_Leaves.Get()));
    EXPECT_EQ(copied.m_Leaf->m_Id, 42u);
    EXPECT_EQ(copied.m_Values.Get()[0], 10u);
    EXPECT_EQ(copied.m_Leaves.Get()[1].m_Weight, 2.5f);
    // Changing the source no longer shows in the copy.
    tree.m_Values.Get()[0] = 11;
    EXPECT_EQ(copied.m_Values.Get()[0], 10u);
}

TEST(KelvoraRecords, WritingAnOwnerWithoutAConstantStoresADefaultOne)
{
    TreeOwner owner;
    // The write makes the missing tree in the owner's allocator, which is why owner.tree is no
    // longer null afterwards.
    const std::vector<uint8_t> bytes = Write(owner);
    ASSERT_NE(owner.tree, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(owner.tree) % 16, 0u);
    // m_TreeSize stays 0 although a tree now exists: the write stores the owner's number as it is.
    // Both counted arrays are empty, while the single leaf pointer still gets a default target.
    EXPECT_EQ(Decode(bytes),
              "{\"m_Goals\": [0, 0, 0, 0], \"m_Leaf\": {\"m_Id\": 7, \"m_Weight\": 0.5}, \"m_Leaves\": [], "
              "\"m_Tail\": 2.0, \"m_TreeSize\": 0, \"m_V\": {\"w\": 0.0, \"x\": 0.0, \"y\": 0.0, \"z\": 0.0}, "
              "\"m_Values\": [], "
              "\"m_X\": {\"q\": {\"w\": 1.0, \"x\": 0.0, \"y\": 0.0, \"z\": 0.0}, "
              "\"s\": {\"w\": 1.0, \"x\": 1.0, \"y\": 1.0, \"z\": 1.0}, "
              "\"t\": {\"w\": 0.0, \"x\": 0.0, \"y\": 0.0, \"z\": 0.0}}}\n");
}
