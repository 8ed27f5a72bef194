/*
 * Pins down the binary form of serialized objects by running the same walk through a
 * BinaryWriteTransfer and a BinaryReadTransfer and comparing bytes, values and consumed length. A
 * transfer works through its cached writer or reader, which must be initialized before the walk
 * and completed or ended after it. Damaged input has to give a bounded number of corruption
 * reports and leave the reader inside its data. Arrays and strings can also live in separate
 * resource images: a walk selects an image, and the next array or string uses up that selection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ResourceImageSink.h"
#include "Tests/Runtime/Serialize/Transfer/CacheTestSupport.h"
#include "Tests/Runtime/Serialize/Transfer/TransferTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// Every value a case's walk may name.
struct Fields
{
    int32_t i32 = 0;
    uint16_t u16 = 0;
    uint8_t u8 = 0;
    bool flag = false;
    double f64 = 0;
    uint64_t u64 = 0;
    std::string text;
    std::vector<int16_t> shorts;
    std::vector<std::string> texts;
    TestMeshRef mesh;
    Vector3f vector;
    std::vector<uint8_t> blob;
};

// Holds the walk twice because std::function needs a concrete signature, and the write and read
// transfers are different classes.
struct EncodingCase
{
    const char* name;
    uint32_t options;
    std::function<void(BinaryWriteTransfer&, Fields&)> write;
    std::function<void(BinaryReadTransfer&, Fields&)> read;
    std::vector<uint8_t> bytes;
};

/// One walk used for both kinds, as class walks are.
template <class Walk>
EncodingCase Case(const char* name, uint32_t options, Walk walk, std::vector<uint8_t> bytes)
{
    // Converting the walk to both function types instantiates a generic lambda once for each
    // transfer, so its body has to compile for both directions. Each function holds its own copy
    // of the walk.
    return {name, options, walk, walk, std::move(bytes)};
}

// Runs the walk over an empty buffer and returns what it wrote. The fields are passed as non-const
// because a walk takes the same references for reading and writing.
std::vector<uint8_t> RunWrite(const std::function<void(BinaryWriteTransfer&, Fields&)>& walk, Fields& fields,
                              uint32_t options, PersistentReferenceConverter* converter)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(options, BinaryWriteTransfer::kNoBuildTarget, converter);
    transfer.GetCachedWriter().InitWrite(cacher);
    walk(transfer, fields);
    // Has to come before the buffer is copied out: it finishes the writing and tells whether it
    // succeeded.
    EXPECT_TRUE(transfer.GetCachedWriter().CompleteWriting());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Returns the position at which the reader ended, so a caller can tell whether the walk used up
// the data exactly.
size_t RunRead(const std::function<void(BinaryReadTransfer&, Fields&)>& walk, Fields& fields,
               const std::vector<uint8_t>& data, uint32_t options, PersistentReferenceConverter* converter)
{
    dynamic_array<uint8_t> bytes;
    bytes.Reserve(data.size());
    for (uint8_t b : data)
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(options, converter);
    // The limit is the real data size; counts and reads are checked against it.
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    walk(transfer, fields);
    return transfer.GetCachedReader().End();
}

// The bytes each encoding writes; reading them back with the same walk
// consumes exactly those bytes and writes them again unchanged.
TEST(BinaryTransfer, EncodingsAreTheDocumentedBytes)
{
    Fields filled;
    // The multi-byte integers have a different value in each byte, so a swapped or shifted byte
    // changes the result.
    filled.i32 = 0x01020304;
    filled.u16 = 0xA1B2;
    filled.u8 = 0xC3;
    filled.flag = true;
    filled.f64 = 1.0;
    filled.u64 = 0x1122334455667788ull;
    filled.text = "abc";
    filled.shorts = {1, -2};
    filled.texts = {"a", "bc", "defg"};
    filled.mesh.instanceId = 42;
    filled.vector = Vector3f(1.0f, -2.0f, 0.5f);
    filled.blob = {0xAA, 0xBB, 0xCC};

    const EncodingCase cases[] = {
        Case("int is little-endian", 0, [](auto& t, Fields& f) { t.Transfer(f.i32, "v"); }, {4, 3, 2, 1}),
        Case("bool then Align takes 4 bytes", 0,
             [](auto& t, Fields& f) {
                 t.Transfer(f.flag, "v");
                 t.Align();
             },
             {1, 0, 0, 0}),
        Case("a run of 16- and 8-bit values, one Align", 0,
             [](auto& t, Fields& f) {
                 // The two values take 2 + 1 bytes with nothing between them, and the one Align
                 // adds a single zero. The last value starts at offset 4 and gets no padding,
                 // since no Align follows it.
                 t.Transfer(f.u16, "a");
                 t.Transfer(f.u8, "b");
                 t.Align();
                 t.Transfer(f.u8, "c");
             },
             {0xB2, 0xA1, 0xC3, 0, 0xC3}),
        Case("8-byte values", 0,
             [](auto& t, Fields& f) {
                 // 1.0 is 0x3FF0000000000000, so its last two stored bytes are 0xF0 and 0x3F. The
                 // integer follows directly.
                 t.Transfer(f.f64, "d");
                 t.Transfer(f.u64, "u");
             },
             {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}),
        Case("string: count, bytes, padding", 0,
             [](auto& t, Fields& f) {
                 // A string on its own does not pad itself: count and characters take 7 bytes, and
                 // the walk's Align adds the eighth. Strings inside an array need no such call, as
                 // the case with three strings shows.
                 t.Transfer(f.text, "s");
                 t.Align();
             },
             {3, 0, 0, 0, 'a', 'b', 'c', 0}),
        Case("empty string", 0,
             [](auto& t, Fields& f) {
                 std::string empty;
                 t.Transfer(empty, "s");
                 t.Align();
             },
             {0, 0, 0, 0}),
        Case("array of 16-bit values", 0,
             [](auto& t, Fields& f) {
                 // One count for the array, then the bare elements; -2 is stored as 0xFE, 0xFF.
                 // The 8 bytes are already aligned, so Align adds none.
                 t.Transfer(f.shorts, "v");
                 t.Align();
             },
             {2, 0, 0, 0, 1, 0, 0xFE, 0xFF}),
        Case("array of strings pads each string", 0, [](auto& t, Fields& f) { t.Transfer(f.texts, "v"); },
             {3, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 2, 0, 0, 0, 'b', 'c', 0, 0, 4, 0, 0, 0, 'd', 'e', 'f', 'g'}),
        Case("structure: members in order, no header", 0, [](auto& t, Fields& f) { t.Transfer(f.vector, "v"); },
             {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F}),
        Case("reference without 0x1: instance id, 0", 0, [](auto& t, Fields& f) { t.Transfer(f.mesh, "m"); },
             {42, 0, 0, 0, 0, 0, 0, 0}),
        Case("reference with 0x1: file id, path id", kReadWriteFromSerializedFile,
             [](auto& t, Fields& f) { t.Transfer(f.mesh, "m"); }, {1, 0, 0, 0, 7, 0, 0, 0}),
        Case("no object with 0x1 is (0, 0)", kReadWriteFromSerializedFile,
             [](auto& t, Fields& f) {
                 // A default reference needs no entry in the converter to be stored as (0, 0).
                 TestMeshRef none;
                 t.Transfer(none, "m");
             },
             {0, 0, 0, 0, 0, 0, 0, 0}),
        Case("typeless data: count, bytes, padding", 0,
             [](auto& t, Fields& f) {
                 // Carries the size in both directions: taken from the blob when writing,
                 // overwritten by the stored count when reading.
                 uint32_t n = uint32_t(f.blob.size());
                 t.TransferTypelessSize(n, "b");
                 // When reading, the blob must be resized before its data pointer is passed on, or
                 // there would be no room for the bytes. When writing it already has this size.
                 if constexpr (std::decay_t<decltype(t)>::kIsReading)
                     f.blob.resize(n);
                 // Pads by itself: 4 + 3 bytes become 8 without an Align in the walk.
                 t.TransferTypelessData(n, f.blob.data());
             },
             {3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0}),
        Case("typeless data of 0 bytes is only its count", 0,
             [](auto& t, Fields& f) {
                 uint32_t n = 0;
                 t.TransferTypelessSize(n, "b");
                 t.TransferTypelessData(n, nullptr);
             },
             {0, 0, 0, 0}),
    };
    for (const EncodingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TableConverter converter;
        // Pairs instance id 42 with file id 1 and path id 7, the numbers in the bytes expected for
        // the reference stored with the option.
        converter.Add(42, {1, 7});
        Fields source = filled;
        const std::vector<uint8_t> written = RunWrite(c.write, source, c.options, &converter);
        EXPECT_EQ(written, c.bytes);

        // Starts from default values, so the second write can repeat the expected bytes of the
        // filled fields only if the read restored them.
        Fields back;
        EXPECT_EQ(RunRead(c.read, back, c.bytes, c.options, &converter), c.bytes.size());
        EXPECT_EQ(RunWrite(c.write, back, c.options, &converter), c.bytes);
        EXPECT_TRUE(log.Entries().empty());
    }
}

TEST(BinaryTransfer, ReferencesConvertThroughTheFileOnlyWithOption1)
{
    TableConverter converter;
    converter.Add(42, {1, 7});
    TestSample sample = MakeFilledSample();  // holds ids 42, 44, 46 and 48

    // Without the option the converter is never consulted and ids survive.
    size_t consumed = 0;
    // The same option is used for writing and reading, because it decides what the 8 bytes of a
    // reference mean.
    TestSample plain = ReadSample(WriteSample(sample, 0, &converter), consumed, 0, &converter);
    // The converter was passed to both transfers, so zero calls show that the option alone decides
    // whether it is used.
    EXPECT_EQ(converter.calls, 0);
    EXPECT_EQ(plain.m_Mesh.instanceId, 42);
    EXPECT_EQ(plain.m_Inner.mesh.instanceId, 48);

    // With it, ids the file cannot name become (0, 0) and read back as 0.
    TestSample persistent = ReadSample(WriteSample(sample, kReadWriteFromSerializedFile, &converter), consumed,
                                       kReadWriteFromSerializedFile, &converter);
    EXPECT_EQ(persistent.m_Mesh.instanceId, 42);
    EXPECT_EQ(persistent.m_Pairs[0].second.instanceId, 0);
    // Only 42 has an entry. Id 48 is therefore stored as (0, 0), and the number is lost for good.
    EXPECT_EQ(persistent.m_Inner.mesh.instanceId, 0);
}

// Write then read gives back the same object, whatever the block size of
// the source it is read from.
TEST(BinaryTransfer, RoundTripAcrossBlockSizes)
{
    TestSample sample = MakeFilledSample();
    const std::vector<uint8_t> bytes = WriteSample(sample);
    // The sizes are all multiples of 4, so an aligned 4-byte value lies within one block. Data
    // longer than a block must be put together from several.
    for (size_t blockSize : {4u, 8u, 12u, 256u, 102400u})
    {
        SCOPED_TRACE(blockSize);
        LogCapture log;
        std::vector<std::vector<uint8_t>> blocks;
        std::vector<const uint8_t*> addresses;
        // The last block holds just the rest: 10 bytes in blocks of 4 would give 4, 4 and 2. Each
        // block is an allocation of its own, so neighbouring blocks need not be adjacent in
        // memory.
        for (size_t at = 0; at < bytes.size(); at += blockSize)
            blocks.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                                bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + blockSize)));
        for (auto& block : blocks)
            addresses.push_back(block.data());
        // Gets only the addresses and the total size, so the blocks must stay alive and unchanged
        // while the reader runs.
        MemoryCacherReadBlocks cacher(addresses.data(), bytes.size(), blockSize);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        TestSample back;
        back.Transfer(transfer);
        EXPECT_EQ(transfer.GetCachedReader().End(), bytes.size());
        EXPECT_TRUE(back == sample);
        EXPECT_TRUE(log.Entries().empty());
    }
}

// Counts that the remaining bytes cannot hold are rejected by the reader
// before anything is allocated: one corruption report, an empty value.
TEST(BinaryTransfer, HostileCountsAreCorruptionNotAllocations)
{
    struct Case
    {
        const char* name;
        std::function<void(BinaryReadTransfer&)> walk;
        // Where the data would have to end for the count to be true: 4 bytes of count plus the
        // least size of the elements. For 2^31 floats that is 4 + 4 * 2^31 = 8589934596, which
        // needs a 64-bit size_t.
        size_t reportedEnd;
    };
    const Case cases[] = {
        {"string of 2^31 bytes",
         [](BinaryReadTransfer& t) {
             std::string s;
             t.Transfer(s, "s");
             EXPECT_TRUE(s.empty());
         },
         4 + (size_t(1) << 31)},
        {"2^31 floats",
         [](BinaryReadTransfer& t) {
             dynamic_array<float> v;
             t.Transfer(v, "v");
             EXPECT_TRUE(v.empty());
         },
         4 + (size_t(4) << 31)},
        {"2^31 strings (4 bytes at least each)",
         [](BinaryReadTransfer& t) {
             std::vector<std::string> v;
             // A stored string takes at least the 4 bytes of its own count, so the array can be
             // rejected from its count before any string is looked at.
             t.Transfer(v, "v");
             EXPECT_TRUE(v.empty());
         },
         4 + (size_t(4) << 31)},
        {"typeless data of 2^31 bytes",
         [](BinaryReadTransfer& t) {
             // Starts at 1 so that the check for 0 proves the rejected count was overwritten.
             uint32_t n = 1;
             t.TransferTypelessSize(n, "b");
             EXPECT_EQ(n, 0u);
         },
         4 + (size_t(1) << 31)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<uint8_t> bytes;
        bytes.Resize(100);
        // The count is little-endian, so the fourth byte is its highest. With the other three at
        // zero the value is 2^31, far more than the 96 bytes that follow.
        bytes[3] = 0x80;  // count 0x80000000
        MemoryCacheReader cacher(bytes);
        LogCapture log;
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, 100);
        c.walk(transfer);
        // The walk goes on with zeros and no further report.
        EXPECT_EQ(transfer.GetCachedReader().Read32(), 0u);
        // Ending the read after a corruption must not add a second report; the count of entries
        // below includes this call.
        transfer.GetCachedReader().End();
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        // The message names the source, the end that was asked for and the 100 bytes that exist.
        EXPECT_EQ(entries[0].message, CorruptionMessage("MemoryStream", c.reportedEnd, ">", 100));
    }
}

// Every truncation of a good object's bytes reads without touching memory
// past the data, reports exactly once, and leaves the fields after the cut
// at zero or empty.
TEST(BinaryTransfer, EveryTruncationReportsOnceAndStaysInBounds)
{
    TestSample sample = MakeFilledSample();
    const std::vector<uint8_t> bytes = WriteSample(sample);
    // Starts with no data at all and stops one byte short of the full object, which would be
    // valid.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        SCOPED_TRACE(length);
        LogCapture log;
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        size_t consumed = 0;
        TestSample back = ReadSample(cut, consumed, 0);
        // Exactly one, not at least one: after the first failure the remaining fields must be read
        // without further messages.
        ASSERT_EQ(log.Count("is corrupted!"), 1);
        // Reads stop at the cut; only an Align may step past it (it moves
        // the position without reading).
        EXPECT_LE(consumed, (length + 3) & ~size_t(3));
        // The last field's bytes never survive a cut; only its padding may be
        // missing (the report then comes from the end check).
        if (length + 1 < bytes.size())
        {
            EXPECT_TRUE(back.m_Blob.empty());
        }
    }
}

// A flipped byte anywhere never makes the reader go outside the data.
TEST(BinaryTransfer, FlippedBytesStayInBounds)
{
    TestSample sample = MakeFilledSample();
    const std::vector<uint8_t> bytes = WriteSample(sample);
    for (size_t at = 0; at < bytes.size(); ++at)
    {
        SCOPED_TRACE(at);
        LogCapture log;
        std::vector<uint8_t> flipped = bytes;
        // Inverts all eight bits. In a count of 3 the lowest byte becomes 252, while inverting the
        // highest gives 0xFF000003, so both moderately and hugely wrong counts occur.
        flipped[at] ^= 0xFF;
        size_t consumed = 0;
        ReadSample(flipped, consumed, 0);
        // At most one, because a flipped byte inside a plain number or text is still valid data
        // and goes unnoticed.
        EXPECT_LE(log.Count("is corrupted!"), 1);
        EXPECT_LE(consumed, bytes.size());
    }
}

TEST(BinaryTransfer, ArraysAndStringsFromAResourceImage)
{
    // The image is the memory of these floats: offset 4 is the 2.0 and offset 8 the 3.0.
    const float imageFloats[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    ResourceImage image;
    image.data = reinterpret_cast<const uint8_t*>(imageFloats);
    image.size = sizeof(imageFloats);
    image.path = "sharedassets0.resS";

    // (count 2, offset 4), then (count 0, offset 0), then an inline array
    // of one float and a string of 3 bytes at offset 8 of the image.
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : {2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x20, 0x41, 3, 0, 0, 0, 8, 0, 0, 0})
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    LogCapture log;
    BinaryReadTransfer transfer(0);
    CacheBlockReader& reader = transfer.GetCachedReader();
    reader.InitRead(cacher, 0, bytes.size());

    dynamic_array<float> fromImage, empty, inlineArray;
    // The selection has to be set just before the transfer it is meant for, since that transfer
    // clears it again.
    reader.SetActiveResourceImage(&image);
    transfer.Transfer(fromImage, "a");
    EXPECT_EQ(reader.GetActiveResourceImage(), nullptr);
    reader.SetActiveResourceImage(&image);
    transfer.Transfer(empty, "b");
    // An array with no elements uses up the selection too; otherwise the inline array that follows
    // would be read as a count and an offset.
    EXPECT_EQ(reader.GetActiveResourceImage(), nullptr);
    transfer.Transfer(inlineArray, "c");  // one selection serves one array
    reader.SetActiveResourceImage(&image);
    std::string text;
    transfer.Transfer(text, "s");
    // Only the object's own 32 bytes count towards the position; bytes taken from the image do
    // not.
    EXPECT_EQ(reader.End(), bytes.size());

    ASSERT_EQ(fromImage.size(), 2u);
    EXPECT_EQ(fromImage[0], 2.0f);
    EXPECT_EQ(fromImage[1], 3.0f);
    EXPECT_TRUE(empty.empty());
    ASSERT_EQ(inlineArray.size(), 1u);
    EXPECT_EQ(inlineArray[0], 10.0f);
    // These are the first three bytes of 3.0f, two of them zero on a little-endian host. The
    // expected string is therefore built with an explicit length instead of ending at the first
    // zero.
    EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(image.data) + 8, 3));
    EXPECT_TRUE(log.Entries().empty());
}

TEST(BinaryTransfer, ResourceImageRangesOutsideTheImageAreCorruption)
{
    const uint8_t imageBytes[8] = {};
    ResourceImage image;
    image.data = imageBytes;
    image.size = sizeof(imageBytes);
    image.path = "level1.resS";
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : {3, 0, 0, 0, 0, 0, 0, 0})  // 3 floats at offset 0: 12 bytes of 8
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    LogCapture log;
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    // Selected after InitRead, so the pair that follows is taken as a count and an offset into the
    // image.
    transfer.GetCachedReader().SetActiveResourceImage(&image);
    dynamic_array<float> floats;
    transfer.Transfer(floats, "a");
    transfer.GetCachedReader().End();
    EXPECT_TRUE(floats.empty());
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The report names the image's path and its 8 bytes rather than the stream the pair came from.
    // The needed end is offset 0 plus 3 * 4 = 12.
    EXPECT_EQ(entries[0].message, CorruptionMessage("level1.resS", 12, ">", 8));
}

/// Keeps what the write transfer hands it, one growing image per slot, and
/// records each call; refuses every call when told to.
class RecordingImageSink : public ResourceImageSink
{
public:
    struct Call
    {
        int slot;
        size_t size;
        // Lets the tests compare whole vectors of calls, so their order and number are checked as
        // well.
        bool operator==(const Call&) const = default;
    };
    bool AppendToResourceImage(int slot, const void* bytes, size_t size, uint32_t& outOffset) override
    {
        // Recorded before the refusal, so a test can see that the sink was asked even when it took
        // nothing.
        calls.push_back({slot, size});
        if (refuse)
            return false;
        std::vector<uint8_t>& image = images[slot];
        // The offset is the size before appending: after "abc" at 0, the next bytes in the same
        // slot start at 3. A refused call leaves outOffset unset.
        outOffset = uint32_t(image.size());
        const uint8_t* source = static_cast<const uint8_t*>(bytes);
        image.insert(image.end(), source, source + size);
        return true;
    }
    std::vector<uint8_t> images[kResourceImageCount];
    std::vector<Call> calls;
    bool refuse = false;
};

/// The selection as a class walk makes it, for either binary kind.
template <class TransferFunction>
void SelectImage(TransferFunction& transfer, int slot)
{
    // The two transfers make the selection through different objects, and if constexpr keeps the
    // call that does not exist for the given kind from being compiled.
    if constexpr (TransferFunction::kIsWriting)
        transfer.SelectResourceImage(slot);
    else
        transfer.GetCachedReader().SelectResourceImage(slot);
}

struct ImageFields
{
    dynamic_array<float> floats;
    dynamic_array<float> empty;
    dynamic_array<float> inlineFloats;
    uint8_t a = 0, b = 0;
    std::string text;
    std::vector<std::string> texts;
    bool operator==(const ImageFields& o) const
    {
        // The four-iterator form of std::equal also compares lengths, so a shorter array is not
        // taken for equal to a longer one that starts the same.
        return std::equal(floats.begin(), floats.end(), o.floats.begin(), o.floats.end()) &&
               empty.size() == o.empty.size() &&
               std::equal(inlineFloats.begin(), inlineFloats.end(), o.inlineFloats.begin(), o.inlineFloats.end()) &&
               a == o.a && b == o.b && text == o.text && texts == o.texts;
    }
};

/// Every way a walk meets a selection: an array to the streamed image, an
/// empty one, an array right after a selection was used (inline), a string
/// at an unaligned position (no padding after its pair), and an array of
/// strings, whose first string takes the selection.
template <class TransferFunction>
void ImageWalk(TransferFunction& t, ImageFields& f)
{
    SelectImage(t, kResourceImageStreamed);
    t.Transfer(f.floats, "floats");
    // The empty array uses up this selection, which is why inlineFloats behind it is stored
    // inline.
    SelectImage(t, kResourceImageRegular);
    t.Transfer(f.empty, "empty");
    t.Transfer(f.inlineFloats, "inlineFloats");
    // One byte moves the position from 24 to 25, so the pair of the following text is stored
    // unaligned.
    t.Transfer(f.a, "a");
    SelectImage(t, kResourceImageRegular);
    t.Transfer(f.text, "text");
    t.Transfer(f.b, "b");
    // The text pair ends at 33 and b at 34; Align brings the position to 36 for the count of the
    // strings.
    t.Align();
    // Selected once for the whole array. The array's count stays in the object data, the first
    // string goes to the image, and the second is written inline with its own padding.
    SelectImage(t, kResourceImageRegular);
    t.Transfer(f.texts, "texts");
}

ImageFields MakeImageFields()
{
    // The member called empty is left without elements on purpose; the walk needs an array that
    // selects an image and has nothing to store.
    ImageFields f;
    for (float v : {1.5f, -2.0f, 3.0f})
        f.floats.PushBack(v);
    f.inlineFloats.PushBack(4.0f);
    f.a = 7;
    f.b = 9;
    f.text = "abc";
    f.texts = {"x", "yz"};
    return f;
}

// The write side mirrors the reading one: each selected array writes
// (count, offset) and hands its bytes to the sink, and the same walk reads
// the object back from images made of those bytes.
TEST(BinaryTransfer, ArraysAndStringsToAResourceImageReadBackFromIt)
{
    LogCapture log;
    ImageFields source = MakeImageFields();
    RecordingImageSink sink;
    dynamic_array<uint8_t> bytes;
    {
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(0);
        transfer.SetResourceImageSink(&sink);
        transfer.GetCachedWriter().InitWrite(cacher);
        ImageWalk(transfer, source);
        // Each selection of the walk has been used up by the array or string after it, so none is
        // left over for a later field.
        EXPECT_EQ(transfer.GetActiveResourceImage(), BinaryWriteTransfer::kNoResourceImage);
        ASSERT_TRUE(transfer.GetCachedWriter().CompleteWriting());
    }
    const std::vector<uint8_t> expected = {
        3, 0, 0, 0, 0, 0, 0, 0,                 // floats: (3, 0) in the streamed image
        0, 0, 0, 0, 0, 0, 0, 0,                 // empty: (0, 0), no bytes
        1, 0, 0, 0, 0, 0, 0x80, 0x40,           // inline: 4.0
        7, 3, 0, 0, 0, 0, 0, 0, 0,              // a, then text (3, 0) with no padding
        9, 0, 0,                                // b, Align
        2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0,     // 2 strings, "x" as (1, 3)
        2, 0, 0, 0, 'y', 'z', 0, 0,             // "yz" inline
    };
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    // The empty array still reaches the sink, with size 0. The inline floats and "yz" do not
    // appear, since no selection was active for them.
    const std::vector<RecordingImageSink::Call> calls = {{kResourceImageStreamed, 12},
                                                         {kResourceImageRegular, 0},
                                                         {kResourceImageRegular, 3},
                                                         {kResourceImageRegular, 1}};
    EXPECT_EQ(sink.calls, calls);
    EXPECT_EQ(sink.images[kResourceImageRegular], (std::vector<uint8_t>{'a', 'b', 'c', 'x'}));
    // Fatal, because the comparison below reads 12 bytes from this image.
    ASSERT_EQ(sink.images[kResourceImageStreamed].size(), 12u);
    EXPECT_EQ(std::memcmp(sink.images[kResourceImageStreamed].data(), source.floats.data(), 12), 0);

    ResourceImage images[kResourceImageCount];
    // The reader gets a table of pointers indexed by slot, so both arrays have to outlive the
    // walk. A slot nothing was written to has size 0.
    const ResourceImage* pointers[kResourceImageCount];
    for (int slot = 0; slot < kResourceImageCount; ++slot)
    {
        images[slot].data = sink.images[slot].data();
        images[slot].size = sink.images[slot].size();
        pointers[slot] = &images[slot];
    }
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    CacheBlockReader& reader = transfer.GetCachedReader();
    reader.InitRead(cacher, 0, bytes.size());
    // Hands over all the images at once. The walk then picks one by slot number, where the earlier
    // tests set the active image directly.
    reader.SetResourceImages(pointers);
    ImageFields back;
    ImageWalk(transfer, back);
    EXPECT_EQ(reader.GetActiveResourceImage(), nullptr);
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_TRUE(back == source);
    EXPECT_TRUE(log.Entries().empty());
}

// Without a sink (in-memory copies, clones) a selection selects nothing and
// every array is written inline, byte for byte as a walk that never selects.
TEST(BinaryTransfer, WithoutASinkSelectedArraysAreWrittenInline)
{
    ImageFields source = MakeImageFields();
    // Writes the same object twice, once through the walk that selects images and once without any
    // selection, so that the results can be compared byte for byte.
    auto write = [&](bool select) {
        dynamic_array<uint8_t> bytes;
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(cacher);
        if (select)
        {
            // Without a sink the selection is turned down and nothing becomes active, so the
            // arrays that follow keep their inline form. The selections inside ImageWalk meet the
            // same answer.
            EXPECT_FALSE(transfer.SelectResourceImage(kResourceImageRegular));
            EXPECT_EQ(transfer.GetActiveResourceImage(), BinaryWriteTransfer::kNoResourceImage);
            ImageWalk(transfer, source);
        }
        else
        {
            // Repeats the fields of ImageWalk in the same order with the selections left out. A
            // change to that walk has to be made here as well, or the two results differ.
            transfer.Transfer(source.floats, "floats");
            transfer.Transfer(source.empty, "empty");
            transfer.Transfer(source.inlineFloats, "inlineFloats");
            transfer.Transfer(source.a, "a");
            transfer.Transfer(source.text, "text");
            transfer.Transfer(source.b, "b");
            transfer.Align();
            transfer.Transfer(source.texts, "texts");
        }
        EXPECT_TRUE(transfer.GetCachedWriter().CompleteWriting());
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    const std::vector<uint8_t> selected = write(true);
    EXPECT_EQ(selected, write(false));

    // Read back without images: the reading walk's selections find none.
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : selected)
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    ImageFields back;
    // No images were given to this reader, so its selections must leave each array to be read
    // inline.
    ImageWalk(transfer, back);
    EXPECT_EQ(transfer.GetCachedReader().End(), bytes.size());
    EXPECT_TRUE(back == source);
}

// A sink that cannot take the bytes fails the write; the object data claim
// no bytes of the image. Slots that do not exist select nothing.
TEST(BinaryTransfer, ARefusedResourceImageWriteFailsTheObject)
{
    LogCapture log;
    RecordingImageSink sink;
    sink.refuse = true;
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.SetResourceImageSink(&sink);
    transfer.GetCachedWriter().InitWrite(cacher);
    // Valid slots run from 0 to kResourceImageCount - 1; this call and the next try the first
    // number beyond each end.
    EXPECT_FALSE(transfer.SelectResourceImage(kResourceImageCount));
    EXPECT_FALSE(transfer.SelectResourceImage(-1));
    // Selecting succeeds even though the sink will refuse: it is asked only when there are bytes
    // to store.
    EXPECT_TRUE(transfer.SelectResourceImage(kResourceImageGPU));
    dynamic_array<float> floats;
    floats.PushBack(1.0f);
    transfer.Transfer(floats, "floats");
    // The refusal shows up here, at the end of the writing, so a caller has to check this result.
    EXPECT_FALSE(transfer.GetCachedWriter().CompleteWriting());
    // The pair is written as (0, 0) although the array holds one float, so the object's layout
    // keeps its 8 bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), std::vector<uint8_t>(8, 0));
    // One request for the 4 bytes of the single float, with no second attempt after the refusal.
    EXPECT_EQ(sink.calls, (std::vector<RecordingImageSink::Call>{{kResourceImageGPU, 4}}));
}

TEST(BinaryTransfer, StoredBoolsOtherThanOneReadAsTrue)
{
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : {2, 0, 0xFF})
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    // Each starts as the opposite of what it should become, so a value that is not written fails
    // its check.
    bool values[3] = {false, true, false};
    // No Align between the transfers, so the three bools are read from three adjacent bytes.
    for (bool& v : values)
        transfer.Transfer(v, "b");
    transfer.GetCachedReader().End();
    EXPECT_TRUE(values[0]);
    EXPECT_FALSE(values[1]);
    EXPECT_TRUE(values[2]);
}
}  // namespace
