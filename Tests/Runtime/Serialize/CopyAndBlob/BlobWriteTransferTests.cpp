#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Serialize/CopyAndBlob/BlobWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ByteOrder.h"

namespace
{
// Records as the animation runtime declares them: the in-memory layout of
// each is the layout the writer gives it for the running device, so a blob
// can be used in place.

constexpr int32_t kRunningDevice = kBlobBuildTargetRunningDevice;
constexpr int32_t kTarget32 = 9;  // a 32-bit build target
constexpr int32_t kTarget64 = 24;

struct alignas(16) Vec4
{
    float x, y, z, w;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(x, "x");
        t.Transfer(y, "y");
        t.Transfer(z, "z");
        t.Transfer(w, "w");
    }
};

/// A value, a counted array and an embedded record.
struct Leaf
{
    uint32_t keyCount = 0;
    OffsetPtr<uint32_t> keys;
    Vec4 pose = {};
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(keyCount, "keyCount");
        t.TransferOffsetArray(keys, keyCount, "keys");
        t.Transfer(pose, "pose");
    }
};
static_assert(offsetof(Leaf, keys) == 4 && offsetof(Leaf, pose) == 16 && sizeof(Leaf) == 32);

/// A value and a pointer to a record.
struct Holder
{
    uint32_t value = 0;
    OffsetPtr<Leaf> leaf;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(value, "value");
        t.Transfer(leaf, "leaf");
    }
};
static_assert(offsetof(Holder, leaf) == 4 && sizeof(Holder) == 12);

/// Three values and a pointer to a fourth.
struct Triple
{
    uint32_t v[3] = {};
    OffsetPtr<uint32_t> extra;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(v[0], "v0");
        t.Transfer(v[1], "v1");
        t.Transfer(v[2], "v2");
        t.Transfer(extra, "extra");
    }
};

/// Two counted arrays and a leaf.
struct Tree
{
    uint32_t firstCount = 0;
    OffsetPtr<uint32_t> first;
    uint32_t secondCount = 0;
    OffsetPtr<uint32_t> second;
    OffsetPtr<Leaf> leaf;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(firstCount, "firstCount");
        t.TransferOffsetArray(first, firstCount, "first");
        t.Transfer(secondCount, "secondCount");
        t.TransferOffsetArray(second, secondCount, "second");
        t.Transfer(leaf, "leaf");
    }
};
static_assert(offsetof(Tree, second) == 16 && offsetof(Tree, leaf) == 24 && sizeof(Tree) == 32);

/// A pointer, then a value written after its target.
struct Late
{
    OffsetPtr<uint32_t> zero;
    uint32_t later = 9;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(zero, "zero");
        t.Transfer(later, "later");
    }
};

struct Options
{
    int32_t buildTarget = kRunningDevice;
    bool swap = false;
    bool share = false;
};

template <class T>
std::vector<uint8_t> WriteBlob(T& root, Options options = {})
{
    dynamic_array<uint8_t> output;
    BlobWriteTransfer writer(output, options.buildTarget);
    writer.SetByteSwap(options.swap);
    writer.SetSharing(options.share);
    writer.TransferRoot(root);
    EXPECT_EQ(writer.GetBlockDepth(), 0u);
    return std::vector<uint8_t>(output.begin(), output.end());
}

/// Little-endian (or, swapped, big-endian) bytes, built word by word.
struct Bytes
{
    std::vector<uint8_t> v;
    bool bigEndian = false;
    Bytes& U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    Bytes& I64(int64_t value)
    {
        const uint64_t bits = uint64_t(value);
        return bigEndian ? U32(uint32_t(bits >> 32)).U32(uint32_t(bits)) : U32(uint32_t(bits)).U32(uint32_t(bits >> 32));
    }
    Bytes& F32(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return U32(bits);
    }
    Bytes& Zeros(size_t count)
    {
        v.insert(v.end(), count, 0);
        return *this;
    }
};

// --- Layout ---

TEST(BlobWriteTransfer, LaysOutRecordsForEachTarget)
{
    Leaf leaf;
    leaf.pose = {1.0f, 2.0f, 3.0f, 4.0f};
    Holder withLeaf;
    withLeaf.value = 5;
    withLeaf.leaf.Set(&leaf);
    Holder withoutLeaf;
    withoutLeaf.value = 5;

    // A leaf without keys: a null slot, then the pose at 16.
    auto leafBytes = [](Bytes b, bool wide) {
        b.U32(0);
        wide ? b.I64(0) : b.U32(0);
        b.Zeros(wide ? 4 : 8);
        return b.F32(1.0f).F32(2.0f).F32(3.0f).F32(4.0f);
    };
    struct Case
    {
        const char* name;
        Holder* root;
        int32_t buildTarget;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // The value (4) and the 8-byte slot holding 0.
        {"running device, null", &withoutLeaf, kRunningDevice, Bytes().U32(5).I64(0).v},
        {"64-bit target, null", &withoutLeaf, kTarget64, Bytes().U32(5).I64(0).v},
        {"32-bit target, null", &withoutLeaf, kTarget32, Bytes().U32(5).U32(0).v},
        // Slot at 4, output at 12, the 16-aligned leaf at 16: distance 12.
        {"running device", &withLeaf, kRunningDevice, leafBytes(Bytes().U32(5).I64(12).Zeros(4), true).v},
        {"64-bit target", &withLeaf, kTarget64, leafBytes(Bytes().U32(5).I64(12).Zeros(4), true).v},
        {"32-bit target", &withLeaf, kTarget32, leafBytes(Bytes().U32(5).U32(12).Zeros(8), false).v},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteBlob(*c.root, {c.buildTarget}), c.bytes);
    }
}

TEST(BlobWriteTransfer, AppendsTargetsDepthFirst)
{
    uint32_t firstKeys[] = {10, 11};
    uint32_t leafKeys[] = {20};
    Leaf leaf;
    leaf.keyCount = 1;
    leaf.keys.Set(leafKeys);
    Tree tree;
    tree.firstCount = 2;
    tree.first.Set(firstKeys);
    tree.leaf.Set(&leaf);

    // Tree at 0 (32 bytes), the first array at 32, the leaf at 48 and its
    // keys behind it at 80; the empty second array has a null slot.
    const std::vector<uint8_t> expected = Bytes()
                                              .U32(2)
                                              .I64(32 - 4)
                                              .U32(0)
                                              .I64(0)
                                              .I64(48 - 24)
                                              .U32(10)
                                              .U32(11)
                                              .Zeros(8)
                                              .U32(1)
                                              .I64(80 - 52)
                                              .Zeros(4)
                                              .Zeros(16)
                                              .U32(20)
                                              .v;
    EXPECT_EQ(WriteBlob(tree), expected);
}

TEST(BlobWriteTransfer, SwapsValuesAndDistances)
{
    Leaf leaf;
    leaf.pose = {1.0f, 0.0f, 0.0f, 0.0f};
    Holder root;
    root.value = 1;
    root.leaf.Set(&leaf);
    struct Case
    {
        const char* name;
        int32_t buildTarget;
        std::vector<uint8_t> bytes;
    };
    Bytes swapped;
    swapped.bigEndian = true;
    auto leafBytes = [](Bytes b, bool wide) {
        b.U32(0);
        wide ? b.I64(0) : b.U32(0);
        return b.Zeros(wide ? 4 : 8).F32(1.0f).Zeros(12);
    };
    const Case cases[] = {
        // The value 1 as 00 00 00 01; the distance 12 as a big-endian word.
        {"32-bit target", kTarget32, leafBytes(Bytes(swapped).U32(1).U32(12).Zeros(8), false).v},
        {"64-bit target", kTarget64, leafBytes(Bytes(swapped).U32(1).I64(12).Zeros(4), true).v},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = WriteBlob(root, {c.buildTarget, true});
        EXPECT_EQ(bytes, c.bytes);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), std::vector<uint8_t>({0, 0, 0, 1}));
    }
}

TEST(BlobWriteTransfer, RecordsOfOffsetPointers)
{
    dynamic_array<uint8_t> output;
    BlobWriteTransfer writer(output, kRunningDevice);
    EXPECT_TRUE(writer.UsesExtendedOffsetPtr());
    EXPECT_FALSE(writer.IsWide());
    const uint32_t value = 3;
    writer.Push(12, &value, 16);
    writer.TransferValue(value);
    BlobWriteTransfer::OffsetPtrRecord record;
    writer.BeginOffsetPtr(true, &record, 16);
    EXPECT_EQ(record.slotPosition, 4u);
    EXPECT_EQ(record.targetPosition, 16u);
    EXPECT_EQ(record.sizeBefore, 12u);
    EXPECT_EQ(byte_order::LoadLittleEndian<int64_t>(output.data() + 4), 12);
    writer.EndOffsetPtr(record, 16);
    writer.PopBlock();

    BlobWriteTransfer nulls(output, kTarget32);
    nulls.Push(4, &value, 4);
    nulls.BeginOffsetPtr(false, &record, 16);
    EXPECT_EQ(record.slotPosition, BlobWriteTransfer::kNoTarget);
    EXPECT_EQ(record.targetPosition, BlobWriteTransfer::kNoTarget);
    EXPECT_EQ(record.sizeBefore, BlobWriteTransfer::kNoTarget);
    EXPECT_EQ(BlobWriteTransfer::kNoTarget, 0xfffffu);
    EXPECT_FALSE(BlobWriteTransfer(output, kTarget64).UsesExtendedOffsetPtr());
    for (int32_t target : {19, 22, 24, 25})
        EXPECT_TRUE(BlobWriteTransfer(output, target).IsWide()) << target;
    for (int32_t target : {-2, 9, 20, 23})
        EXPECT_FALSE(BlobWriteTransfer(output, target).IsWide()) << target;
}

// --- Sharing ---

TEST(BlobWriteTransfer, SharedTargetsPointAtTheEarlierCopy)
{
    uint32_t seven = 7;
    Triple root;
    root.v[0] = 1;
    root.v[1] = 2;
    root.v[2] = 7;
    root.extra.Set(&seven);
    Bytes swapped;
    swapped.bigEndian = true;
    struct Case
    {
        const char* name;
        Options options;
        std::vector<uint8_t> bytes;
    };
    // The extra 7 repeats the 7 at position 8, before its slot at 12: the
    // distance is -4, sign-extended in 8-byte slots.
    const Case cases[] = {
        {"32-bit target", {kTarget32, false, true}, Bytes().U32(1).U32(2).U32(7).U32(uint32_t(-4)).v},
        {"running device", {kRunningDevice, false, true}, Bytes().U32(1).U32(2).U32(7).I64(-4).v},
        {"64-bit target", {kTarget64, false, true}, Bytes().U32(1).U32(2).U32(7).I64(-4).v},
        {"64-bit target, swapped", {kTarget64, true, true}, Bytes(swapped).U32(1).U32(2).U32(7).I64(-4).v},
        {"without sharing", {kRunningDevice, false, false}, Bytes().U32(1).U32(2).U32(7).I64(8).U32(7).v},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteBlob(root, c.options), c.bytes);
    }
}

/// Copies a blob to a 16-aligned place at some distance from where it was
/// built, as its owner does when it moves the blob into its own memory.
class MovedBlob
{
public:
    MovedBlob(const std::vector<uint8_t>& bytes, size_t shift) : m_Storage(bytes.size() + shift + 16)
    {
        uint8_t* base = m_Storage.data();
        base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
        m_Data = base + shift;
        std::memcpy(m_Data, bytes.data(), bytes.size());
        m_Size = bytes.size();
    }
    template <class T>
    const T& Root() const
    {
        return *reinterpret_cast<const T*>(m_Data);
    }
    /// True when [p, p + size) lies inside the blob.
    bool Holds(const void* p, size_t size) const
    {
        const uint8_t* byte = static_cast<const uint8_t*>(p);
        return byte >= m_Data && byte + size <= m_Data + m_Size;
    }

private:
    std::vector<uint8_t> m_Storage;
    uint8_t* m_Data;
    size_t m_Size;
};

TEST(BlobWriteTransfer, ASharedBlockBeforeItsUserReadsBackAfterAMove)
{
    uint32_t keys[] = {4, 5, 6};
    uint32_t sameKeys[] = {4, 5, 6};
    Leaf leaf;
    leaf.keyCount = 3;
    leaf.keys.Set(sameKeys);
    leaf.pose = {0.5f, 1.5f, 2.5f, 3.5f};
    Tree tree;
    tree.firstCount = 3;
    tree.first.Set(keys);
    tree.secondCount = 2;
    tree.second.Set(keys + 1);  // 5, 6 repeat the tail of the first array
    tree.leaf.Set(&leaf);

    const std::vector<uint8_t> bytes = WriteBlob(tree, {kRunningDevice, false, true});
    // Tree 0..32, first array 32..44, the leaf at 48 (its keys share the
    // first array): 80 bytes in all.
    ASSERT_EQ(bytes.size(), 80u);
    // The leaf's slot at 52 aims at 32: -20, as a 64-bit value.
    EXPECT_EQ(byte_order::LoadLittleEndian<int64_t>(bytes.data() + 52), -20);
    // The second array's slot at 16 aims inside the first array, at 36.
    EXPECT_EQ(byte_order::LoadLittleEndian<int64_t>(bytes.data() + 16), 20);

    for (size_t shift : {size_t(0), size_t(16), size_t(4096)})
    {
        SCOPED_TRACE(shift);
        const MovedBlob blob(bytes, shift);
        const Tree& moved = blob.Root<Tree>();
        ASSERT_EQ(moved.firstCount, 3u);
        ASSERT_TRUE(blob.Holds(moved.first.Get(), 12));
        EXPECT_EQ(std::vector<uint32_t>(moved.first.Get(), moved.first.Get() + 3), std::vector<uint32_t>({4, 5, 6}));
        ASSERT_EQ(moved.secondCount, 2u);
        ASSERT_TRUE(blob.Holds(moved.second.Get(), 8));
        EXPECT_EQ(std::vector<uint32_t>(moved.second.Get(), moved.second.Get() + 2), std::vector<uint32_t>({5, 6}));
        const Leaf* movedLeaf = moved.leaf.Get();
        ASSERT_TRUE(blob.Holds(movedLeaf, sizeof(Leaf)));
        EXPECT_EQ(movedLeaf->keyCount, 3u);
        ASSERT_TRUE(blob.Holds(movedLeaf->keys.Get(), 12));
        EXPECT_LT(movedLeaf->keys.GetOffset(), 0);
        EXPECT_EQ(std::vector<uint32_t>(movedLeaf->keys.Get(), movedLeaf->keys.Get() + 3),
                  std::vector<uint32_t>({4, 5, 6}));
        EXPECT_EQ(movedLeaf->pose.z, 2.5f);
    }
}

TEST(BlobWriteTransfer, ASharedCopyLiesInBytesThatStayAsTheyAre)
{
    // The second array (0, 0) matches the bytes from 20 to 28: the tail of
    // the first array and the start of the second itself. Sharing there
    // would aim the slot past the end of the blob once the second array is
    // dropped.
    uint32_t first[] = {5, 0};
    uint32_t second[] = {0, 0};
    Tree tree;
    tree.firstCount = 2;
    tree.first.Set(first);
    tree.secondCount = 2;
    tree.second.Set(second);
    const std::vector<uint8_t> shared = WriteBlob(tree, {kTarget32, false, true});
    const std::vector<uint8_t> plain = WriteBlob(tree, {kTarget32, false, false});
    EXPECT_EQ(shared, plain);

    // A zero target must not land on fields of the root written after it
    // (zero now) nor on the high word of its own slot.
    uint32_t zero = 0;
    Late late;
    late.zero.Set(&zero);
    const std::vector<uint8_t> bytes = WriteBlob(late, {kRunningDevice, false, true});
    EXPECT_EQ(bytes, Bytes().I64(12).U32(9).U32(0).v);
    const MovedBlob blob(bytes, 32);
    EXPECT_EQ(*blob.Root<Late>().zero.Get(), 0u);
}
}  // namespace
