// SerializedFile.Open100kObjects: open a file of 100,000 small objects held
// in memory and read every one of them with its field walk, against a
// memcpy of the file's bytes. SerializedFile.OpenTable100kObjects opens only
// (header, metadata and object table), to split opening from reading.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Builds one in-memory serialized file on first use, then times three things over its bytes:
// opening plus reading each object, opening alone, and a plain memcpy. GetFixture registers the
// classes, writes the assets and cuts the result into blocks, so it has to run before a BenchAsset
// is created. OpenAndRead holds the shared loop for both opening benchmarks, and a flag decides
// whether the objects are read. Fixture building happens ahead of the timed loops and is not
// measured.
constexpr int kObjectCount = 100000;

/// A small asset: a name, three numbers and a reference.
class BenchAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(TextAsset, 49)
public:
    explicit BenchAsset(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The write and read overrides below share this walk, so the order of these calls is the
        // order for both directions. A field added here joins both at once, and also grows the
        // file that the memcpy benchmark copies.
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_Count, "m_Count");
        transfer.Transfer(m_Other, "m_Other");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

    int32_t m_Value = 0;
    float m_Scale = 0;
    uint32_t m_Count = 0;
    PPtr<NamedObject> m_Other;
};

/// References resolve to a fixed id: the benchmark measures the reader, not
/// the persistent manager's lookups.
class FixedConverter : public PersistentReferenceConverter
{
public:
    SerializedReference InstanceIdToSerialized(int32_t) override { return {}; }
    // Plain arithmetic stands in for a lookup: path id 3 becomes instance id 6.
    int32_t SerializedToInstanceId(SerializedReference reference) override { return reference.pathId * 2; }
};

// The pointers in blocks point into the buffer of bytes, so bytes must not grow or be reassigned
// once blocks is filled. Moving a Fixture keeps them valid, while a copy would still point into
// the original.
struct Fixture
{
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> blocks;
};

const Fixture& GetFixture()
{
    static const Fixture fixture = [] {
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            all.push_back(BindClass<BenchAsset>());
            return all;
        }();
        // The class tables are set up, filled and initialized in this order before the first
        // CreateObjectFromCode call below.
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();

        Fixture made;
        std::vector<BenchAsset*> assets;
        SerializedFileWriter writer;
        for (int i = 0; i < kObjectCount; ++i)
        {
            auto* asset = static_cast<BenchAsset*>(CreateObjectFromCode(BenchAsset::kClassId, 0, kMemBaseObject, 0));
            asset->SetName(i % 2 ? "Crate" : "Barrel");
            asset->m_Value = i;
            asset->m_Scale = float(i) * 0.5f;
            asset->m_Count = uint32_t(i * 3);
            // The first asset has no predecessor and keeps its default reference. Each later one
            // refers to the asset made just before it, so 99,999 of the 100,000 hold a set
            // reference.
            if (!assets.empty())
                asset->m_Other.SetInstanceId(assets.back()->GetInstanceId());
            assets.push_back(asset);
            writer.AddObject(*asset);
        }
        if (!writer.WriteToMemory({}, made.bytes))
            std::abort();
        // The assets are destroyed only after the write has finished, because the writer was
        // handed the objects themselves.
        for (BenchAsset* asset : assets)
            DestroySingleObject(asset);
        constexpr size_t kBlock = MemoryCacherReadBlocks::kSerializedFileBlockSize;
        // With 102400-byte blocks, 250,000 bytes would give starts at 0, 102400 and 204800. The
        // last block is then short, and only the total size passed along with the pointers tells
        // where it ends.
        for (size_t at = 0; at < made.bytes.size(); at += kBlock)
            made.blocks.push_back(made.bytes.data() + at);
        return made;
    }();
    return fixture;
}

void OpenAndRead(benchmark::State& state, bool readObjects)
{
    const Fixture& fixture = GetFixture();
    FixedConverter converter;
    // Created after GetFixture, which registers the class, and reused by every iteration.
    auto* target = static_cast<BenchAsset*>(CreateObjectFromCode(BenchAsset::kClassId, 0, kMemBaseObject, 0));
    for (auto _ : state)
    {
        SerializedFile file;
        if (!file.InitializeMemoryBlocks(fixture.blocks.data(), fixture.bytes.size(), 0, 0))
        {
            state.SkipWithError("the file did not open");
            // SkipWithError does not leave the loop by itself. Breaking out still reaches the
            // cleanup of target below.
            break;
        }
        file.SetReferenceConverter(&converter);
        if (readObjects)
        {
            // The one existing target is passed for every entry, so this loop does not make
            // 100,000 objects of its own.
            Object* object = target;
            for (const SerializedObjectEntry& entry : file.GetObjectTable())
                file.ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, object);
        }
        benchmark::DoNotOptimize(target->m_Value);
        benchmark::ClobberMemory();
    }
    DestroySingleObject(target);
    // The open-only run is also credited with the full file size, so compare the two opening
    // benchmarks by time rather than by bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.bytes.size()));
}

void BM_Open100kObjects_vorna(benchmark::State& state)
{
    OpenAndRead(state, true);
}

void BM_OpenTable100kObjects_vorna(benchmark::State& state)
{
    OpenAndRead(state, false);
}

void BM_Open100kObjects_memcpy(benchmark::State& state)
{
    const Fixture& fixture = GetFixture();
    std::vector<uint8_t> copy(fixture.bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), fixture.bytes.data(), fixture.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.bytes.size()));
}
}  // namespace

BENCHMARK(BM_Open100kObjects_vorna)->Name("SerializedFile.Open100kObjects/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open100kObjects_memcpy)->Name("SerializedFile.Open100kObjects/memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTable100kObjects_vorna)
    ->Name("SerializedFile.OpenTable100kObjects/vorna")
    ->Unit(benchmark::kMillisecond);
