// Reading through BinaryReadTransfer against memcpy of the same bytes.
//   Transfer.ReadFloats1M     one array of 1,000,000 floats: a plain array
//                             should go as one block copy
//   Transfer.ReadObjects100k  100,000 small objects (a name, three floats, a
//                             reference), each read by its own walk
// The source is a serialized file in memory (102400-byte blocks).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"

namespace
{
// Measures how fast BinaryReadTransfer turns serialized bytes back into values, with a block-wise
// memcpy of the same bytes as the yardstick. Write runs a walk through a BinaryWriteTransfer into
// one buffer, and BlockSource cuts that buffer into separately allocated blocks. FloatSource and
// ObjectSource each build their data once, on first call, ahead of the timed loop. Each timed read
// then sets up a new cacher and transfer, calls InitRead, walks the data and calls End. The
// reading walk must match the writing walk in order and count.
struct BenchReference
{
    int32_t instanceId = 0;
};
}  // namespace

// Lets a transfer handle BenchReference as a reference, by reading and setting its id. It has to
// be declared before BenchObject::Transfer is instantiated with a BenchReference member.
template <>
struct SerializeTraits<BenchReference> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<Object>"; }
    static int32_t GetInstanceId(const BenchReference& r) { return r.instanceId; }
    static void SetInstanceId(BenchReference& r, int32_t id) { r.instanceId = id; }
};

namespace
{
struct BenchObject
{
    std::string name;
    Vector3f position;
    BenchReference target;
    static const char* GetTypeString() { return "BenchObject"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        // Names run from 6 characters ("Crate0") to 8 ("Crate999"), so the position would start at
        // a varying offset without this. Reader and writer both pass here and stay in step.
        transfer.Align();
        transfer.Transfer(position, "m_Position");
        transfer.Transfer(target, "m_Target");
    }
};

/// Bytes held as the blocks of a serialized file in memory.
struct BlockSource
{
    explicit BlockSource(const dynamic_array<uint8_t>& bytes)
    {
        const size_t blockSize = MemoryCacherReadBlocks::kSerializedFileBlockSize;
        // The min cuts the last block to what is left: 250,000 bytes become blocks of 102400,
        // 102400 and 45,200.
        for (size_t at = 0; at < bytes.size(); at += blockSize)
            blocks.emplace_back(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + blockSize));
        for (auto& block : blocks)
            addresses.push_back(block.data());
        length = bytes.size();
    }
    MemoryCacherReadBlocks Cacher() const
    {
        return MemoryCacherReadBlocks(addresses.data(), length, MemoryCacherReadBlocks::kSerializedFileBlockSize);
    }
    std::vector<std::vector<uint8_t>> blocks;
    // These point into the buffers owned by blocks. A copied BlockSource would still hold the
    // addresses of the original's blocks, so the sources are built in place as statics and passed
    // by reference.
    std::vector<const uint8_t*> addresses;
    size_t length = 0;
};

template <class Walk>
dynamic_array<uint8_t> Write(Walk walk)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    walk(transfer);
    // Writing is completed before bytes is returned, so that the buffer holds the whole walk.
    transfer.GetCachedWriter().CompleteWriting();
    return bytes;
}

constexpr size_t kFloatCount = 1000000;
constexpr size_t kObjectCount = 100000;

const BlockSource& FloatSource()
{
    static const BlockSource source(Write([](BinaryWriteTransfer& transfer) {
        dynamic_array<float> floats;
        // The elements start without defined values; the loop that follows sets each one before
        // the transfer sees them.
        floats.ResizeUninitialized(kFloatCount);
        for (size_t i = 0; i < kFloatCount; ++i)
            floats[i] = float(i) * 0.25f;
        transfer.Transfer(floats, "m_Floats");
    }));
    return source;
}

const BlockSource& ObjectSource()
{
    static const BlockSource source(Write([](BinaryWriteTransfer& transfer) {
        // The objects are written back to back with no count in front, so the reader has to know
        // kObjectCount itself.
        for (size_t i = 0; i < kObjectCount; ++i)
        {
            BenchObject object;
            // The names repeat every 1000 objects: 1234 gives "Crate234".
            object.name = "Crate" + std::to_string(i % 1000);
            object.position = Vector3f(float(i), 1.0f, -float(i));
            // Ids are even and never zero, from 2 for the first object to 200,000 for the last.
            object.target.instanceId = int32_t(2 * i + 2);
            object.Transfer(transfer);
        }
    }));
    return source;
}

/// The peer: one memcpy of the same bytes, block by block as they lie.
void CopyBlocks(const BlockSource& source, uint8_t* destination)
{
    // The block sizes add up to source.length, which is the room the destination must have.
    size_t at = 0;
    for (const auto& block : source.blocks)
    {
        std::memcpy(destination + at, block.data(), block.size());
        at += block.size();
    }
}

void ReadFloatsVorna(benchmark::State& state)
{
    const BlockSource& source = FloatSource();
    // Declared outside the loop, so later iterations can reuse the storage of the first. It is not
    // sized here; the transfer does that while reading.
    dynamic_array<float> floats;
    for (auto _ : state)
    {
        MemoryCacherReadBlocks cacher = source.Cacher();
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, source.length);
        transfer.Transfer(floats, "m_Floats");
        // The read is ended while the cacher it was started on is still in scope.
        transfer.GetCachedReader().End();
        benchmark::DoNotOptimize(floats.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.length));
}

void ReadFloatsMemcpy(benchmark::State& state)
{
    const BlockSource& source = FloatSource();
    std::vector<uint8_t> destination(source.length);
    for (auto _ : state)
    {
        CopyBlocks(source, destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.length));
}

void ReadObjectsVorna(benchmark::State& state)
{
    const BlockSource& source = ObjectSource();
    // Sized up front to the number of objects written. The loop below relies on this, since it
    // reads exactly one object per element, and building the elements stays out of the timing.
    std::vector<BenchObject> objects(kObjectCount);
    for (auto _ : state)
    {
        MemoryCacherReadBlocks cacher = source.Cacher();
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, source.length);
        for (BenchObject& object : objects)
            object.Transfer(transfer);
        transfer.GetCachedReader().End();
        benchmark::DoNotOptimize(objects.data());
        benchmark::ClobberMemory();
    }
    // Counted in serialized bytes, as in the memcpy run, so the two rates can be compared
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.length));
}

void ReadObjectsMemcpy(benchmark::State& state)
{
    const BlockSource& source = ObjectSource();
    std::vector<uint8_t> destination(source.length);
    for (auto _ : state)
    {
        CopyBlocks(source, destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.length));
}
}  // namespace

BENCHMARK(ReadFloatsVorna)->Name("Transfer.ReadFloats1M/vorna");
BENCHMARK(ReadFloatsMemcpy)->Name("Transfer.ReadFloats1M/memcpy");
BENCHMARK(ReadObjectsVorna)->Name("Transfer.ReadObjects100k/vorna");
BENCHMARK(ReadObjectsMemcpy)->Name("Transfer.ReadObjects100k/memcpy");
