/*
 * Checks the bytes that BlobWriteTransfer produces for small records and their pointer targets.
 * Each record lists its fields through a Transfer template, WriteBlob runs that through a fresh
 * writer, and the tests compare the result with bytes built by the Bytes helper or taken from the
 * compiler's own layout. Slots hold the distance from the slot to its target, so MovedBlob can
 * copy a blob elsewhere and the tests can read it back through the same record types. The cases
 * vary slot width, byte order and sharing of equal data, and the last test compares
 * BlobSizeTransfer with the written sizes.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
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

// Forces 16-byte alignment, which is what pushes the pose in Leaf to offset 16 and makes the
// tests' expected leaves start at multiples of 16.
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
    // The calls follow declaration order because the writer places fields in the order it is given
    // them. The count goes ahead of the array it sizes, and a count of 0 goes with a null slot.
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(keyCount, "keyCount");
        t.TransferOffsetArray(keys, keyCount, "keys");
        t.Transfer(pose, "pose");
    }
};
// The 8-byte slot sits at 4, so it needs only 4-byte alignment. It ends at 12, and the pose's
// alignment adds 4 bytes of padding.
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
// A size of 12 rather than 16 shows that the 8-byte slot does not raise the record's alignment to
// 8.
static_assert(offsetof(Holder, leaf) == 4 && sizeof(Holder) == 12);

/// Three values and a pointer to a fourth.
struct Triple
{
    // These come before the slot in the record, so their bytes are already final when the
    // pointer's target is looked at for sharing.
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
    // The order of these calls also fixes the order of the targets in the blob: first array,
    // second array, then the leaf with whatever hangs off it.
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
// Five fields of 4, 8, 4, 8 and 8 bytes pack without padding, so the slots lie at 4, 16 and 24.
// The expected distances in the tests are measured from these offsets.
static_assert(offsetof(Tree, second) == 16 && offsetof(Tree, leaf) == 24 && sizeof(Tree) == 32);

/// A pointer, then a value written after its target.
struct Late
{
    OffsetPtr<uint32_t> zero;
    // Nonzero, so a target wrongly shared with this field while it still reads as zero would later
    // change from 0 to 9.
    uint32_t later = 9;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(zero, "zero");
        t.Transfer(later, "later");
    }
};

// The fixed 16-bit underlying type makes the enum take two bytes in the blob, and the two bytes of
// kOn differ so that a swap can be seen.
enum class Mode : uint16_t
{
    kOff = 0,
    kOn = 0x0203,
};

/// Values of every size, in an order that makes the compiler pad between
/// them: a 16-bit value followed by bytes, a 64-bit one after a byte.
struct Mixed
{
    // Where 64-bit values align to 8, the offsets run 0, 2, 4, 8, 16, 24, 32, 40, 44, 46 and 48,
    // and the size rounds up from 49 to 56. The multi-byte integers have distinct bytes, so a
    // shifted or reversed one shows up.
    uint16_t a = 0x1122;
    uint8_t b = 0x33;
    uint32_t c = 0x44556677;
    uint8_t d = 0x88;
    uint64_t e = 0x0102030405060708;
    int16_t f = -2;
    double g = -2.5;
    float h = 1.5f;
    bool i = true;
    Mode j = Mode::kOn;
    int8_t k = -3;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(a, "a");
        t.Transfer(b, "b");
        t.Transfer(c, "c");
        t.Transfer(d, "d");
        t.Transfer(e, "e");
        t.Transfer(f, "f");
        t.Transfer(g, "g");
        t.Transfer(h, "h");
        t.Transfer(i, "i");
        t.Transfer(j, "j");
        t.Transfer(k, "k");
    }
};

/// A slot after a byte, pointing at a 64-bit value, and a byte after it.
struct SlotAfterByte
{
    uint8_t flag = 0x5a;
    // The slot's 4-byte alignment puts it at 4, after three padding bytes, although its target
    // needs 8. The tail follows at 12 with 8-byte slots and at 8 with 4-byte ones.
    OffsetPtr<uint64_t> big;
    uint8_t tail = 0xa5;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(flag, "flag");
        t.Transfer(big, "big");
        t.Transfer(tail, "tail");
    }
};

/// A record whose tail padding decides where the field after it goes.
struct Wide
{
    uint64_t value = 0x1112131415161718;
    // Ends at 9, and the 8-byte alignment of the value rounds the record up to 16. The seven
    // padding bytes belong to the record.
    uint8_t flag = 0x19;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(value, "value");
        t.Transfer(flag, "flag");
    }
};
struct HoldsWide
{
    Wide inner;
    // Lands at 16, behind the padding of the embedded record, not at 9 right behind its flag. The
    // 16-bit field then goes to 18 and the record rounds up to 24.
    uint8_t after = 0x2a;
    uint16_t last = 0x2b2c;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(inner, "inner");
        t.Transfer(after, "after");
        t.Transfer(last, "last");
    }
};

/// ... and a record whose own padding comes from the one it embeds.
struct Nest
{
    HoldsWide middle;
    // Lands at 24, since the embedded record's size is already rounded to the 8-byte alignment
    // that it takes from its own inner record. The whole is 32 bytes.
    uint8_t end = 0x3d;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(middle, "middle");
        t.Transfer(end, "end");
    }
};

/// Pointers to 8-aligned targets in a record of 4-byte alignment: the
/// targets are not fields of the record, so they leave its padding alone.
struct WideTargets
{
    uint32_t count = 0;
    OffsetPtr<double> values;
    OffsetPtr<uint64_t> single;
    OffsetPtr<Wide> record;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(count, "count");
        t.TransferOffsetArray(values, count, "values");
        t.Transfer(single, "single");
        t.Transfer(record, "record");
    }
};
struct HoldsWideTargets
{
    WideTargets inner;
    uint32_t after = 0x4e;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(inner, "inner");
        t.Transfer(after, "after");
    }
};
// The embedded record is 4 plus three 8-byte slots, 28 bytes. If the alignment of the targets
// leaked into it, it would round up to 32 and this field would move to 32.
static_assert(offsetof(HoldsWideTargets, after) == 28 && sizeof(HoldsWideTargets) == 32);

/// Counted arrays of 16- and 8-bit values and a pointer to a double.
struct SmallArrays
{
    uint32_t shortCount = 0;
    OffsetPtr<uint16_t> shorts;
    uint32_t byteCount = 0;
    // These bytes follow the 16-bit array directly in the blob, so they can start at an offset
    // that is not a multiple of 4, such as 38.
    OffsetPtr<uint8_t> bytes;
    OffsetPtr<double> scale;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(shortCount, "shortCount");
        t.TransferOffsetArray(shorts, shortCount, "shorts");
        t.Transfer(byteCount, "byteCount");
        t.TransferOffsetArray(bytes, byteCount, "bytes");
        t.Transfer(scale, "scale");
    }
};

/// Two counted arrays of 16-bit values.
struct ShortArrays
{
    uint32_t firstCount = 0;
    OffsetPtr<uint16_t> first;
    uint32_t secondCount = 0;
    OffsetPtr<uint16_t> second;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(firstCount, "firstCount");
        t.TransferOffsetArray(first, firstCount, "first");
        t.Transfer(secondCount, "secondCount");
        t.TransferOffsetArray(second, secondCount, "second");
    }
};

/// One value as the whole root.
template <class T>
struct One
{
    // The only field, so the blob consists of this value's bytes alone and has no padding.
    T value;
    template <class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(value, "value");
    }
};

// An aggregate that the tests fill by position, as in {kTarget32, false, true}. Reordering the
// fields would silently change what those braces mean, above all for the two bools.
struct Options
{
    int32_t buildTarget = kRunningDevice;
    bool swap = false;
    bool share = false;
};

// Takes the root by non-const reference because the records' Transfer methods are not const. A new
// writer for each call keeps one case's output from being a sharing candidate for the next.
template <class T>
std::vector<uint8_t> WriteBlob(T& root, Options options = {})
{
    dynamic_array<uint8_t> output;
    BlobWriteTransfer writer(output, options.buildTarget);
    // Both settings are made before the root is transferred, since they decide how its values and
    // targets are written.
    writer.SetByteSwap(options.swap);
    writer.SetSharing(options.share);
    writer.TransferRoot(root);
    // A depth of 0 means that each block opened during the transfer was closed again. An
    // unbalanced push would otherwise go unnoticed whenever the bytes still came out right.
    EXPECT_EQ(writer.GetBlockDepth(), 0u);
    // Copied into a std::vector so that gtest can compare and print it against the expected bytes.
    return std::vector<uint8_t>(output.begin(), output.end());
}

/// Little-endian (or, swapped, big-endian) bytes, built word by word.
struct Bytes
{
    std::vector<uint8_t> v;
    bool bigEndian = false;
    // Shifts out one byte per step, lowest first, or highest first when bigEndian is set.
    // Value(0x1234, 2) appends 34 12, or 12 34 when swapped. Working by shifts keeps the result
    // independent of the byte order of the machine running the test.
    Bytes& Value(uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            v.push_back(uint8_t(value >> (bigEndian ? 8 * (size - 1 - i) : 8 * i)));
        return *this;
    }
    Bytes& U8(uint8_t value) { return Value(value, 1); }
    Bytes& U16(uint16_t value) { return Value(value, 2); }
    Bytes& U32(uint32_t value) { return Value(value, 4); }
    Bytes& U64(uint64_t value) { return Value(value, 8); }
    // Takes the bit pattern through memcpy, so the double goes through the same byte ordering as
    // an integer of its size.
    Bytes& F64(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return U64(bits);
    }
    // Appends a signed distance as two 32-bit words, the low one first, or the high one first when
    // bigEndian is set. I64(-4) gives fc followed by seven ff bytes, and reversed when swapped.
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
    // Used for padding as well as for zero values, so the expected blobs also require the gaps to
    // hold zeros.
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
    // The slot stores a distance to a local variable here. In the blob it must become a distance
    // to the written copy of the leaf.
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
    // The distance is 12 for both slot widths: a 32-bit root ends at 8 rather than 12, but the
    // leaf is rounded up to 16 either way. Only the padding between them differs, 8 bytes against
    // 4.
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

// The first array ends at 40, so 8 zero bytes bring the leaf to 48. The leaf's keys come behind
// the leaf because its own pointers are followed while it is being written. The empty second array
// adds no bytes.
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
    // An empty builder with the flag set. Each case copies it, so appending to one does not affect
    // the others.
    Bytes swapped;
    swapped.bigEndian = true;
    auto leafBytes = [](Bytes b, bool wide) {
        b.U32(0);
        wide ? b.I64(0) : b.U32(0);
        return b.Zeros(wide ? 4 : 8).F32(1.0f).Zeros(12);
    };
    // The distances are the same as without swapping; only the order of the bytes within each word
    // or 8-byte slot changes.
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
        // Stops the test here if the blob is too short, since the next line reads four bytes
        // through iterators.
        ASSERT_GE(bytes.size(), 4u);
        // States the first word by hand, so this check does not depend on the swapped mode of the
        // Bytes helper.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), std::vector<uint8_t>({0, 0, 0, 1}));
    }
}

TEST(BlobWriteTransfer, RecordsOfOffsetPointers)
{
    dynamic_array<uint8_t> output;
    BlobWriteTransfer writer(output, kRunningDevice);
    // The running device gets its 8-byte slots through this property and not through IsWide, which
    // is false for it. The 64-bit target checked further down is the other way round.
    EXPECT_TRUE(writer.UsesExtendedOffsetPtr());
    EXPECT_FALSE(writer.IsWide());
    const uint32_t value = 3;
    // Opens a 12-byte block with 16-byte alignment by hand, the size of a Holder. The value
    // written next fills bytes 0 to 4, which leaves the slot at 4.
    writer.Push(12, &value, 16);
    writer.TransferValue(value);
    BlobWriteTransfer::OffsetPtrRecord record;
    // With a target present, the output's 12 bytes are recorded as the size before it, and the
    // target's position is 12 rounded up to its alignment of 16. The slot receives 16 - 4 = 12.
    writer.BeginOffsetPtr(true, &record, 16);
    EXPECT_EQ(record.slotPosition, 4u);
    EXPECT_EQ(record.targetPosition, 16u);
    EXPECT_EQ(record.sizeBefore, 12u);
    EXPECT_EQ(byte_order::LoadLittleEndian<int64_t>(output.data() + 4), 12);
    // Closes the pointer before the block that holds its slot is popped, in the reverse order of
    // opening.
    writer.EndOffsetPtr(record, 16);
    writer.PopBlock();

    BlobWriteTransfer nulls(output, kTarget32);
    nulls.Push(4, &value, 4);
    // The record still holds 4, 16 and 12 from the writer above, so these checks also show that a
    // null pointer overwrites all three fields.
    nulls.BeginOffsetPtr(false, &record, 16);
    EXPECT_EQ(record.slotPosition, BlobWriteTransfer::kNoTarget);
    EXPECT_EQ(record.targetPosition, BlobWriteTransfer::kNoTarget);
    EXPECT_EQ(record.sizeBefore, BlobWriteTransfer::kNoTarget);
    EXPECT_EQ(BlobWriteTransfer::kNoTarget, 0xfffffu);
    EXPECT_FALSE(BlobWriteTransfer(output, kTarget64).UsesExtendedOffsetPtr());
    // Covers the 64-bit build target used by the layout tests; the loop below covers the 32-bit
    // one. A target that moved between the two groups would change its slot width.
    for (int32_t target : {19, 22, 24, 25})
        EXPECT_TRUE(BlobWriteTransfer(output, target).IsWide()) << target;
    for (int32_t target : {-2, 9, 20, 23})
        EXPECT_FALSE(BlobWriteTransfer(output, target).IsWide()) << target;
}

// --- Sharing ---

TEST(BlobWriteTransfer, SharedTargetsPointAtTheEarlierCopy)
{
    // A separate variable from the 7 in the root, so a match can come only from equal contents and
    // not from equal addresses.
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
    // The 16 spare bytes cover the step up to an aligned address, which is at most 15. The result
    // is 16-aligned only when the shift is a multiple of 16, as each shift in these tests is.
    MovedBlob(const std::vector<uint8_t>& bytes, size_t shift) : m_Storage(bytes.size() + shift + 16)
    {
        uint8_t* base = m_Storage.data();
        base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
        m_Data = base + shift;
        std::memcpy(m_Data, bytes.data(), bytes.size());
        m_Size = bytes.size();
    }
    // Reads the copied bytes in place as the record type, so it suits only blobs written for the
    // running device, whose layout matches the compiler's. The reference lives no longer than this
    // object.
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
    // Points into the buffer of m_Storage, past the alignment step and the shift, and does not own
    // it.
    uint8_t* m_Data;
    size_t m_Size;
};

TEST(BlobWriteTransfer, ASharedBlockBeforeItsUserReadsBackAfterAMove)
{
    uint32_t keys[] = {4, 5, 6};
    // Equal in contents to the array above but stored elsewhere, so the leaf's keys can be shared
    // only by comparing bytes.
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

    // The larger shifts place the copy at other addresses within a bigger buffer. Distances
    // between slots and targets stay the same, so the pointers must resolve without any patching.
    for (size_t shift : {size_t(0), size_t(16), size_t(4096)})
    {
        SCOPED_TRACE(shift);
        const MovedBlob blob(bytes, shift);
        const Tree& moved = blob.Root<Tree>();
        ASSERT_EQ(moved.firstCount, 3u);
        // Checks the pointer's range before reading through it: three 32-bit values are 12 bytes.
        // A wrong distance then ends the test instead of reading outside the blob.
        ASSERT_TRUE(blob.Holds(moved.first.Get(), 12));
        EXPECT_EQ(std::vector<uint32_t>(moved.first.Get(), moved.first.Get() + 3), std::vector<uint32_t>({4, 5, 6}));
        ASSERT_EQ(moved.secondCount, 2u);
        ASSERT_TRUE(blob.Holds(moved.second.Get(), 8));
        EXPECT_EQ(std::vector<uint32_t>(moved.second.Get(), moved.second.Get() + 2), std::vector<uint32_t>({5, 6}));
        const Leaf* movedLeaf = moved.leaf.Get();
        ASSERT_TRUE(blob.Holds(movedLeaf, sizeof(Leaf)));
        EXPECT_EQ(movedLeaf->keyCount, 3u);
        ASSERT_TRUE(blob.Holds(movedLeaf->keys.Get(), 12));
        // The sharing must survive as a backward distance, so this also fails if an 8-byte slot is
        // filled from a 32-bit distance without sign extension.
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
    // With 4-byte slots the root takes 20 bytes, the first array 20 to 28 and the second 28 to 36.
    // A match at 24 would run to 32, but dropping the second array ends the output at 28. Sharing
    // must therefore change nothing here.
    const std::vector<uint8_t> shared = WriteBlob(tree, {kTarget32, false, true});
    const std::vector<uint8_t> plain = WriteBlob(tree, {kTarget32, false, false});
    EXPECT_EQ(shared, plain);

    // A zero target must not land on fields of the root written after it
    // (zero now) nor on the high word of its own slot.
    uint32_t zero = 0;
    Late late;
    late.zero.Set(&zero);
    // The root is the slot at 0 to 8 and the later value at 8 to 12. The expected blob has the
    // zero at 12, behind both, so its distance is 12 and the blob is 16 bytes.
    const std::vector<uint8_t> bytes = WriteBlob(late, {kRunningDevice, false, true});
    EXPECT_EQ(bytes, Bytes().I64(12).U32(9).U32(0).v);
    const MovedBlob blob(bytes, 32);
    // Reading through the moved slot gives 9 if the target was placed on the later field, and not
    // 0.
    EXPECT_EQ(*blob.Root<Late>().zero.Get(), 0u);
}

// --- Values of every size ---

/// Where the compiler put a field of a root, and the field's own bytes.
struct FieldAt
{
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
};
// Returns the field's bytes in the order of the machine running the test, so it can be compared
// only with an unswapped blob for the running device.
template <class F>
std::vector<uint8_t> BytesOf(const F& field)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&field);
    return std::vector<uint8_t>(p, p + sizeof(F));
}
// The field may be a path such as middle.inner.value, because the macro pastes it into offsetof as
// well as behind the root. Its text also becomes the name shown on failure.
#define BLOB_FIELD(Type, root, field) FieldAt{#field, offsetof(Type, field), BytesOf(root.field)}

TEST(BlobWriteTransfer, ValuesLandWhereTheCompilerPutsThem)
{
    Mixed mixed;
    Nest nest;
    // The expected bytes of this slot are those of the null pointer itself, so the slot in the
    // blob must equal the one in memory.
    SlotAfterByte slotAfterByte;  // a null pointer: the root alone
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t declaredSize;
        std::vector<FieldAt> fields;
    };
    const Case cases[] = {
        {"mixed sizes",
         WriteBlob(mixed),
         sizeof(Mixed),
         {BLOB_FIELD(Mixed, mixed, a), BLOB_FIELD(Mixed, mixed, b), BLOB_FIELD(Mixed, mixed, c),
          BLOB_FIELD(Mixed, mixed, d), BLOB_FIELD(Mixed, mixed, e), BLOB_FIELD(Mixed, mixed, f),
          BLOB_FIELD(Mixed, mixed, g), BLOB_FIELD(Mixed, mixed, h), BLOB_FIELD(Mixed, mixed, i),
          BLOB_FIELD(Mixed, mixed, j), BLOB_FIELD(Mixed, mixed, k)}},
        {"fields after embedded records' tail padding",
         WriteBlob(nest),
         sizeof(Nest),
         {BLOB_FIELD(Nest, nest, middle.inner.value), BLOB_FIELD(Nest, nest, middle.inner.flag),
          BLOB_FIELD(Nest, nest, middle.after), BLOB_FIELD(Nest, nest, middle.last), BLOB_FIELD(Nest, nest, end)}},
        {"a slot after a byte",
         WriteBlob(slotAfterByte),
         sizeof(SlotAfterByte),
         {BLOB_FIELD(SlotAfterByte, slotAfterByte, flag), BLOB_FIELD(SlotAfterByte, slotAfterByte, big),
          BLOB_FIELD(SlotAfterByte, slotAfterByte, tail)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The size is compared as well as the fields, because padding after the last field would
        // otherwise go unchecked.
        EXPECT_EQ(c.bytes.size(), c.declaredSize);
        for (const FieldAt& field : c.fields)
        {
            // Keeps the iterators below inside the blob when it comes out too short.
            ASSERT_LE(field.offset + field.bytes.size(), c.bytes.size()) << field.name;
            EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin() + ptrdiff_t(field.offset),
                                           c.bytes.begin() + ptrdiff_t(field.offset + field.bytes.size())),
                      field.bytes)
                << field.name;
        }
    }
    // Without slots no target changes the layout.
    for (int32_t target : {kTarget32, kTarget64})
    {
        SCOPED_TRACE(target);
        EXPECT_EQ(WriteBlob(mixed, {target}), cases[0].bytes);
        EXPECT_EQ(WriteBlob(nest, {target}), cases[1].bytes);
    }
}

template <class T>
std::vector<uint8_t> OneValueBlob(T value, bool swap)
{
    One<T> root{value};
    return WriteBlob(root, {kRunningDevice, swap});
}

TEST(BlobWriteTransfer, SwapsEachValueSizeWhole)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> plain;
        std::vector<uint8_t> swapped;
        std::vector<uint8_t> bigEndian;
    };
    // Writes the value both ways, so each row needs only its big-endian bytes by hand. The value
    // is a deduced parameter, which is why the rows cast their literals: the type sets how many
    // bytes are written.
    auto row = [](const char* name, auto value, std::vector<uint8_t> bigEndian) {
        return Case{name, OneValueBlob(value, false), OneValueBlob(value, true), std::move(bigEndian)};
    };
    const Case cases[] = {
        row("uint8", uint8_t(0xab), {0xab}),
        row("int8", int8_t(-2), {0xfe}),
        row("bool", true, {0x01}),
        row("uint16", uint16_t(0x1234), {0x12, 0x34}),
        row("int16", int16_t(-2), {0xff, 0xfe}),
        row("16-bit enum", Mode::kOn, {0x02, 0x03}),
        row("uint32", uint32_t(0x12345678), {0x12, 0x34, 0x56, 0x78}),
        row("int32", int32_t(-2), {0xff, 0xff, 0xff, 0xfe}),
        row("float", 1.5f, {0x3f, 0xc0, 0x00, 0x00}),
        row("uint64", uint64_t(0x0102030405060708), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}),
        row("int64", int64_t(-2), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}),
        row("double", -2.5, {0xc0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A swap must reverse the whole value. Reversing 32-bit halves of a 64-bit value, for
        // example, would leave the two halves in the wrong order.
        EXPECT_EQ(c.swapped, c.bigEndian);
        // Unswapped, the running device's (little-endian) order.
        EXPECT_EQ(c.plain, std::vector<uint8_t>(c.bigEndian.rbegin(), c.bigEndian.rend()));
    }
}

TEST(BlobWriteTransfer, ValueTargetsAndArraysOpenAtTheirOwnAlignment)
{
    uint16_t shorts[] = {0x0102, 0x0304, 0x0506};
    uint8_t bytes[] = {7, 8, 9};
    double scale = 0.25;
    SmallArrays arrays;
    arrays.shortCount = 3;
    arrays.shorts.Set(shorts);
    arrays.byteCount = 3;
    arrays.bytes.Set(bytes);
    arrays.scale.Set(&scale);
    uint64_t big = 0x0102030405060708;
    SlotAfterByte slotAfterByte;
    slotAfterByte.big.Set(&big);
    double values[] = {0.5, -1.0};
    HoldsWideTargets wideTargets;
    wideTargets.inner.count = 2;
    wideTargets.inner.values.Set(values);
    wideTargets.inner.single.Set(&big);
    Wide wide;
    wideTargets.inner.record.Set(&wide);

    Bytes swapped;
    swapped.bigEndian = true;
    // The root in 32 bytes (20 with 4-byte slots), the 16-bit elements right
    // behind it, the bytes right behind those, the double at the next 8.
    auto arrayBytes = [](Bytes b) {
        // The shorts take 32 to 38 and the bytes 38 to 41, so seven zeros lead to the double at
        // 48. The distances are 28, 22 and 24, measured from slots at 4, 16 and 24.
        return b.U32(3).I64(32 - 4).U32(3).I64(38 - 16).I64(48 - 24).U16(0x0102).U16(0x0304).U16(0x0506)
            .U8(7).U8(8).U8(9).Zeros(7).F64(0.25);
    };
    // The slot at 4 after the byte; the 64-bit target at 16.
    auto slotBytes = [](Bytes b) { return b.U8(0x5a).Zeros(3).I64(12).U8(0xa5).Zeros(3).U64(0x0102030405060708); };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    };
    // The moved-blob checks below pick rows 0 and 3 by index, so a new row belongs at the end. In
    // the last row the single value ends at 56, yet the pointed-to record starts at 64: it opens
    // on a 16-byte boundary although its fields need only 8.
    const Case cases[] = {
        {"arrays, running device", WriteBlob(arrays), arrayBytes(Bytes()).v},
        {"arrays, 32-bit target", WriteBlob(arrays, {kTarget32}),
         Bytes().U32(3).U32(20 - 4).U32(3).U32(26 - 12).U32(32 - 16).U16(0x0102).U16(0x0304).U16(0x0506)
             .U8(7).U8(8).U8(9).Zeros(3).F64(0.25).v},
        {"arrays, 64-bit target, swapped", WriteBlob(arrays, {kTarget64, true}), arrayBytes(Bytes(swapped)).v},
        {"slot after a byte, running device", WriteBlob(slotAfterByte), slotBytes(Bytes()).v},
        {"slot after a byte, 32-bit target", WriteBlob(slotAfterByte, {kTarget32}),
         Bytes().U8(0x5a).Zeros(3).U32(12).U8(0xa5).Zeros(3).Zeros(4).U64(0x0102030405060708).v},
        {"slot after a byte, 64-bit target, swapped", WriteBlob(slotAfterByte, {kTarget64, true}),
         slotBytes(Bytes(swapped)).v},
        // The field after the embedded record at 28, the root in 32 bytes.
        {"8-aligned targets of an embedded record", WriteBlob(wideTargets),
         Bytes()
             .U32(2)
             .I64(32 - 4)
             .I64(48 - 12)
             .I64(64 - 20)
             .U32(0x4e)
             .F64(0.5)
             .F64(-1.0)
             .U64(0x0102030405060708)
             .Zeros(8)
             .U64(0x1112131415161718)
             .U8(0x19)
             .Zeros(7)
             .v},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, c.expected);
    }

    for (size_t shift : {size_t(0), size_t(16), size_t(4096)})
    {
        SCOPED_TRACE(shift);
        const MovedBlob movedArrays(cases[0].bytes, shift);
        const SmallArrays& a = movedArrays.Root<SmallArrays>();
        ASSERT_TRUE(movedArrays.Holds(a.shorts.Get(), sizeof shorts));
        EXPECT_EQ(std::vector<uint16_t>(a.shorts.Get(), a.shorts.Get() + 3), std::vector<uint16_t>(shorts, shorts + 3));
        ASSERT_TRUE(movedArrays.Holds(a.bytes.Get(), sizeof bytes));
        EXPECT_EQ(std::vector<uint8_t>(a.bytes.Get(), a.bytes.Get() + 3), std::vector<uint8_t>(bytes, bytes + 3));
        ASSERT_TRUE(movedArrays.Holds(a.scale.Get(), sizeof scale));
        // Holds because the double lies at 48 in a blob whose start is 16-aligned. A target placed
        // right behind the bytes, at 41, would fail here.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.scale.Get()) % alignof(double), 0u);
        EXPECT_EQ(*a.scale, 0.25);

        const MovedBlob movedSlot(cases[3].bytes, shift);
        const SlotAfterByte& s = movedSlot.Root<SlotAfterByte>();
        EXPECT_EQ(s.flag, 0x5a);
        EXPECT_EQ(s.tail, 0xa5);
        ASSERT_TRUE(movedSlot.Holds(s.big.Get(), sizeof big));
        // The target at 16 is read through a slot at 4, an address that is not a multiple of 8.
        EXPECT_EQ(*s.big, big);
    }
}

// A search that moved in steps of 4 bytes would miss both repeats, at 26 and at 33, so the step
// has to be the size of the element.
TEST(BlobWriteTransfer, SharesSmallValuesAtTheirOwnStep)
{
    // Repeats that start at a multiple of the element size but not of 4.
    uint16_t firstShorts[] = {4, 5, 6};
    uint16_t secondShorts[] = {5, 6};
    ShortArrays shortArrays;
    shortArrays.firstCount = 3;
    shortArrays.first.Set(firstShorts);
    shortArrays.secondCount = 2;
    shortArrays.second.Set(secondShorts);

    uint16_t shorts[] = {4, 5, 6};
    // In little-endian order the shorts 4, 5, 6 are the bytes 04 00 05 00 06 00, which contain 00
    // 05 00 from the second byte on. The match crosses element borders and element types.
    uint8_t bytes[] = {0, 5, 0};
    double scale = 0.25;
    SmallArrays smallArrays;
    smallArrays.shortCount = 3;
    smallArrays.shorts.Set(shorts);
    smallArrays.byteCount = 3;
    smallArrays.bytes.Set(bytes);
    smallArrays.scale.Set(&scale);

    const Options sharing{kRunningDevice, false, true};
    // The second 16-bit array is the first one's tail, at 26; the bytes are
    // the 00 05 00 at 33 inside the 16-bit array.
    const std::vector<uint8_t> sharedShorts = WriteBlob(shortArrays, sharing);
    // The root takes 24 bytes and the first array 24 to 30. The second slot at 16 gets 26 - 16 =
    // 10 and no elements are appended for it.
    EXPECT_EQ(sharedShorts, Bytes().U32(3).I64(24 - 4).U32(2).I64(26 - 16).U16(4).U16(5).U16(6).v);
    const std::vector<uint8_t> sharedBytes = WriteBlob(smallArrays, sharing);
    // The bytes add nothing to the output, which stays at 38 after the shorts. Two zeros then
    // bring the double to 40, against 48 in the unshared layout.
    EXPECT_EQ(sharedBytes,
              Bytes().U32(3).I64(32 - 4).U32(3).I64(33 - 16).I64(40 - 24).U16(4).U16(5).U16(6).Zeros(2).F64(0.25).v);

    const MovedBlob movedShorts(sharedShorts, 48);
    const ShortArrays& s = movedShorts.Root<ShortArrays>();
    ASSERT_TRUE(movedShorts.Holds(s.second.Get(), 4));
    EXPECT_EQ(std::vector<uint16_t>(s.second.Get(), s.second.Get() + 2), std::vector<uint16_t>({5, 6}));
    const MovedBlob movedBytes(sharedBytes, 48);
    const SmallArrays& a = movedBytes.Root<SmallArrays>();
    ASSERT_TRUE(movedBytes.Holds(a.bytes.Get(), 3));
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.Get(), a.bytes.Get() + 3), std::vector<uint8_t>({0, 5, 0}));
    EXPECT_EQ(*a.scale, 0.25);
}

// Measures a root without writing it. The two flags choose the slot width in the same way as the
// writer does: one for 64-bit build targets, the other for the running device.
template <class T>
size_t SizePass(T& root, int32_t buildTarget)
{
    BlobSizeTransfer sizer(IsWideBlobBuildTarget(buildTarget), buildTarget == kRunningDevice);
    sizer.Transfer(root, "Base");
    return sizer.GetSize();
}

TEST(BlobWriteTransfer, SizePassGivesTheRootBlockItsDeclaredSize)
{
    Mixed mixed;
    Nest nest;
    HoldsWideTargets wideTargets;
    SlotAfterByte slotAfterByte;
    Holder holder;
    Leaf leaf;
    struct Case
    {
        const char* name;
        size_t sizePass;
        size_t written;  // every pointer null: the root block alone
        size_t expected;
    };
    // Takes the root by reference and leaves its pointers null, so the written blob has no targets
    // and its length can be compared directly with the size pass.
    auto row = [](const char* name, auto& root, int32_t target, size_t expected) {
        return Case{name, SizePass(root, target), WriteBlob(root, {target}).size(), expected};
    };
    // The running device's sizes are the compiler's.
    const Case cases[] = {
        row("mixed sizes", mixed, kRunningDevice, sizeof(Mixed)),
        row("mixed sizes, 32-bit target", mixed, kTarget32, sizeof(Mixed)),
        row("embedded tail padding", nest, kRunningDevice, sizeof(Nest)),
        row("8-aligned targets of an embedded record", wideTargets, kRunningDevice, sizeof(HoldsWideTargets)),
        row("slot after a byte", slotAfterByte, kRunningDevice, sizeof(SlotAfterByte)),
        row("slot after a byte, 64-bit target", slotAfterByte, kTarget64, 16),
        row("slot after a byte, 32-bit target", slotAfterByte, kTarget32, 12),
        row("32-bit value and slot", holder, kRunningDevice, sizeof(Holder)),
        row("32-bit value and slot, 32-bit target", holder, kTarget32, 8),
        row("embedded 16-aligned record", leaf, kRunningDevice, sizeof(Leaf)),
        row("embedded 16-aligned record, 32-bit target", leaf, kTarget32, 32),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both results are compared with the expected size, not just with each other, so an error
        // common to the two passes still shows.
        EXPECT_EQ(c.sizePass, c.expected);
        EXPECT_EQ(c.written, c.expected);
    }
}
}  // namespace
