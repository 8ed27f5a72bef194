// Reads arbitrary bytes as the data of a terrain asset, then wakes it as
// loading does (the threaded step, FinishLoad with a physics stand-in that
// reads every sample it is handed), asks the heightmap's queries everywhere
// they can index, and writes it back.
//
// What the checks after reading let through must keep the asset's
// invariants: width x height heights, one error and two bounds per quad-tree
// node, tree instances naming existing prototypes, detail patches whose
// layers name existing prototypes and whose counts cover their samples. The
// height field must be given back when the asset is destroyed.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "Kits/Physics/PhysicsMeshes.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;

/// Hands out distinct height-field handles, reading every sample record.
class FuzzPhysics : public IPhysics
{
public:
    void SetRigidbodyState(Rigidbody&, const RigidbodyState&) override {}
    void GetRigidbodyState(Rigidbody&, RigidbodyState&) override {}
    Vector3f GetRigidbodyVelocity(Rigidbody&) override { return Vector3f(0, 0, 0); }
    Vector3f GetGravity() override { return Vector3f(0, 0, 0); }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream&) override { return nullptr; }
    void ReleaseNxTriangleMesh(PhysicsKitMesh*) override {}
    void ReleaseNxConvexMesh(PhysicsKitMesh*) override {}
    void SetCapsuleColliderHeight(CapsuleCollider&, float) override {}
    _MonoObject* CreateManagedCollision(const Collision&) override { return nullptr; }
    int32_t GetColliderMaterial(Collider&) override { return 0; }
    int32_t GetMeshColliderMesh(MeshCollider&) override { return 0; }
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind, const Matrix4x4f&, int) override
    {
        return nullptr;
    }
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh&, PhysicsMeshKind) override { return nullptr; }
    void DeleteMemoryStream(PhysicsMemoryStream*) override {}

    // The handle is only a number and points at no memory. m_Next starts at 0 and grows by 16, so
    // the first handles are 16 and 32: never null, and not reused later in the run, so a stale
    // handle can't pass for a live one.
    PhysicsKitHeightField* CreateNxHeightField(const PhysicsHeightFieldDesc& desc) override
    {
        Read(desc);
        m_Next += 16;
        m_Live.insert(m_Next);
        return reinterpret_cast<PhysicsKitHeightField*>(m_Next);
    }
    // The field keeps its handle, so m_Live doesn't change; a handle that was never created or is
    // already released ends the run.
    bool ReloadNxHeightField(PhysicsKitHeightField* field, const PhysicsHeightFieldDesc& desc) override
    {
        Check(m_Live.count(reinterpret_cast<uintptr_t>(field)) == 1);
        Read(desc);
        return true;
    }
    // erase returns the number of entries it removed, so a second release of the same handle gives
    // 0 and aborts.
    void ReleaseNxHeightField(PhysicsKitHeightField* field) override
    {
        Check(m_Live.erase(reinterpret_cast<uintptr_t>(field)) == 1);
    }
    bool AllGivenBack() const { return m_Live.empty(); }

private:
    // Touches each record the description promises, so that a buffer shorter than numRows x
    // numColumns shows up as a bad read. With 3 rows and 5 columns it reads 15 records, bytes 0 to
    // 59. The volatile sink keeps the compiler from dropping the loads.
    static void Read(const PhysicsHeightFieldDesc& desc)
    {
        Check(desc.sampleFormat == 1 && desc.sampleStride == 4 && desc.sampleData);
        const auto* bytes = static_cast<const uint8_t*>(desc.sampleData);
        volatile uint32_t sink = 0;
        for (size_t i = 0; i < size_t(desc.numRows) * desc.numColumns; ++i)
        {
            uint32_t sample;
            // Copied rather than cast, because sampleData carries no promise of 4-byte alignment.
            std::memcpy(&sample, bytes + 4 * i, 4);
            sink = sink + sample;
        }
    }
    // Handles created and not yet released. The object outlives each input, so the set must be
    // empty again when an input ends.
    std::set<uintptr_t> m_Live;
    uintptr_t m_Next = 0;
};

// The static's initializer runs on the first call only, because the registries are global to the
// process and later inputs reuse them. Classes are registered before the two initialization calls,
// and the physics object is never deleted, as the module pointer keeps referring to it.
FuzzPhysics& SetUp()
{
    static FuzzPhysics* physics = [] {
        SetConsolePrintHook(&FuzzSupport::SilenceConsole);
        CreateObjectRegistryTables(32);
        RegisterAllClasses(GetCoreClassBindings());
        // The terrain data alone of the module's list: the collider's base
        // lives in the physics library, which this target leaves out.
        RegisterClassCallbacks(
            TerrainData::kClassId,
            [](int) {
                const ClassBinding binding = GetTerrainDataClassBinding();
                RegisterClass(binding.classId, NamedObject::kClassId, binding.name, binding.instanceSize,
                              binding.factory, false);
            },
            nullptr, nullptr, nullptr);
        InitializeAllClasses();
        CallClassInitializers();
        auto* made = new FuzzPhysics();
        SetPhysicsModule(made);
        return made;
    }();
    return *physics;
}

// Runs after FinishLoad, on both the first asset and its reread copy. An empty heightmap is
// accepted, and its queries are skipped.
void CheckInvariants(TerrainData& data)
{
    Heightmap& map = data.GetHeightmap();
    // A negative side counts as 0, which demands an empty array; cast directly it would become a
    // huge unsigned number. The 64-bit product can't wrap as an int product could.
    Check(uint64_t(map.m_Heights.size()) == uint64_t(std::max(map.m_Width, 0)) * uint64_t(std::max(map.m_Height, 0)));
    if (!map.m_Heights.empty())
    {
        const uint64_t nodes = uint64_t(Heightmap::NodeCount(map.m_Levels));
        Check(map.m_PrecomputedError.size() == nodes && map.m_MinMaxPatchHeights.size() == 2 * nodes);
        volatile float sink = 0;
        // The last two values lie outside 0 to 1, so the queries must cope with coordinates off
        // the map: -3 asks for the height at (-3, 4).
        for (float u : {0.0f, 0.37f, 1.0f, -3.0f, 7.5f})
            sink = sink + map.GetInterpolatedHeight(u, 1 - u) + map.GetInterpolatedNormal(u, u).y;
        // Starts one sample before the edge. The step is at least 1, or maps narrower than 7 would
        // loop forever; a width of 33 steps by 4 and visits -1, 3 and so on up to 31.
        for (int x = -1; x <= map.m_Width; x += std::max(1, map.m_Width / 7))
            sink = sink + map.GetNormal(x, x / 2).x;
        for (int level = 0; level <= map.m_Levels; ++level)
        {
            // Patches along one side at this level. With m_Levels at 3 that is 8 at level 0 and 1
            // at level 3, so side - 1 names the last patch, the highest index in the level.
            const int side = 1 << (map.m_Levels - level);
            sink = sink + map.GetPatchBounds(side - 1, side - 1, level).m_Center.y +
                   map.GetPrecomputedError(side - 1, 0, level);
        }
    }
    const TreeDatabase& trees = data.GetTreeDatabase();
    // The sign is tested first, since a negative index turns into a large value once cast to
    // size_t.
    for (const TreeInstance& tree : trees.m_Instances)
        Check(tree.index >= 0 && size_t(tree.index) < trees.m_Prototypes.size());
    const DetailDatabase& details = data.GetDetailDatabase();
    for (const DetailPatch& patch : details.m_Patches)
    {
        for (uint8_t layer : patch.layerIndices)
            Check(layer < details.m_DetailPrototypes.size());
        // Each layer holds a square of counts: 2 layers with 8 samples a side need 128. A patch
        // without layers must have no counts.
        Check(uint64_t(patch.numberOfObjects.size()) ==
              uint64_t(patch.layerIndices.size()) * uint64_t(details.m_PatchSamples) * uint64_t(details.m_PatchSamples));
    }
}

// Goes through the class registry, so SetUp must have run first. The caller destroys the result
// with DestroySingleObject.
TerrainData* NewData()
{
    return static_cast<TerrainData*>(CreateObjectFromCode(TerrainData::kClassId, 0, kMemTerrain, kCreateObjectDefault));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPhysics& physics = SetUp();
    dynamic_array<uint8_t> bytes;
    bytes.assign(data, data + size);
    TerrainData* terrain = NewData();
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { terrain->TransferRead(transfer); });
    // The input's length decides whether the threaded step runs, so both ways of loading are
    // covered and a given input always takes the same one.
    if (size & 1)
        terrain->FinishLoadThreaded();
    terrain->FinishLoad(kFinishLoadLoaded);
    CheckInvariants(*terrain);

    const dynamic_array<uint8_t> written =
        FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { terrain->TransferWrite(transfer); });
    // The second asset loads without the threaded step, whatever the first one did, and must still
    // end with equal heights.
    TerrainData* again = NewData();
    FuzzSupport::ReadBytes(written, [&](BinaryReadTransfer& transfer) { again->TransferRead(transfer); });
    again->FinishLoad(kFinishLoadLoaded);
    CheckInvariants(*again);
    Check(again->GetHeightmap().m_Heights == terrain->GetHeightmap().m_Heights);

    DestroySingleObject(again);
    DestroySingleObject(terrain);
    // Both assets must be gone by now, as either may hold a height field until it is destroyed.
    Check(physics.AllGivenBack());
    return 0;
}
