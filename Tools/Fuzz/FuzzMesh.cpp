// Reads arbitrary bytes as the data of a mesh in a serialized file (plain or
// compressed, with bone weights and blend shapes), then cooks and wakes it
// as loading does: the after-read step with a physics stand-in, FinishLoad
// on the Null device (which copies the vertex streams it is handed), a draw
// of every sub-mesh, and a write back.
//
// Nothing may crash or read outside the mesh's arrays, and what the check
// after reading lets through must keep the mesh's invariants: sub-meshes
// inside the index buffer, indices below the vertex count, one bone weight
// per vertex or none, bones inside the bind poses, blend-shape offsets on
// existing vertices. Every kit mesh and stream the mesh made must be given
// back when it is destroyed.
//
// Seeds: vorna-fuzz-mesh-corpus writes meshes with the serialized-file
// writer.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using FuzzSupport::SilenceConsole;

/// Hands out distinct handles and checks that each comes back once.
class FuzzPhysics : public IPhysics
{
public:
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh& mesh, PhysicsMeshKind) override
    {
        ReadGeometry(mesh);
        return reinterpret_cast<PhysicsMemoryStream*>(Make());
    }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream& stream) override
    {
        Check(m_Live.count(reinterpret_cast<uintptr_t>(&stream)) == 1);
        return reinterpret_cast<PhysicsKitMesh*>(Make());
    }
    void DeleteMemoryStream(PhysicsMemoryStream* stream) override { Give(stream); }
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh& mesh, PhysicsMeshKind, const Matrix4x4f&, int) override
    {
        ReadGeometry(mesh);
        return reinterpret_cast<PhysicsKitMesh*>(Make());
    }
    void ReleaseNxTriangleMesh(PhysicsKitMesh* mesh) override { Give(mesh); }
    void ReleaseNxConvexMesh(PhysicsKitMesh* mesh) override { Give(mesh); }

    bool AllGivenBack() const { return m_Live.empty(); }

private:
    // What a cooker reads: every index of every sub-mesh and the vertex it names.
    static void ReadGeometry(const Mesh& mesh)
    {
        const ChannelCursor positions = mesh.GetChannelCursor(kShaderChannelVertex);
        volatile float sink = 0.0f;
        for (size_t s = 0; s < mesh.GetSubMeshCount(); ++s)
        {
            const SubMesh& subMesh = mesh.GetSubMesh(s);
            const uint16_t* indices = mesh.GetSubMeshIndexPointer(s);
            if (indices == nullptr)
                continue;
            for (uint32_t i = 0; i < subMesh.indexCount; ++i)
            {
                uint16_t index;
                std::memcpy(&index, indices + i, 2);
                Check(index < mesh.GetVertexCount());
                if (positions.IsValid())
                {
                    float x;
                    std::memcpy(&x, positions.pointer + size_t(index) * positions.stride, 4);
                    sink = sink + x;
                }
            }
        }
    }
    uintptr_t Make()
    {
        m_Next += 16;
        m_Live.insert(m_Next);
        return m_Next;
    }
    void Give(const void* handle)
    {
        Check(m_Live.erase(reinterpret_cast<uintptr_t>(handle)) == 1);
    }

    std::set<uintptr_t> m_Live;
    uintptr_t m_Next = 0;
};

FuzzPhysics& SetUp()
{
    static FuzzPhysics* physics = [] {
        SetConsolePrintHook(&SilenceConsole);
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            return all;
        }();
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        auto* made = new FuzzPhysics();
        SetPhysicsModule(made);
        return made;
    }();
    return *physics;
}

void CheckInvariants(const Mesh& mesh)
{
    const dynamic_array<uint8_t>& indexBytes = mesh.GetIndexBuffer();
    for (size_t s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        const SubMesh& subMesh = mesh.GetSubMesh(s);
        if (subMesh.indexCount == 0)
            continue;
        Check(uint64_t(subMesh.firstByte) + 2 * uint64_t(subMesh.indexCount) <= indexBytes.size());
        for (uint32_t i = 0; i < subMesh.indexCount; ++i)
        {
            const size_t at = size_t(subMesh.firstByte) + 2 * size_t(i);
            Check((uint32_t(indexBytes[at]) | uint32_t(indexBytes[at + 1]) << 8) < mesh.GetVertexCount());
        }
    }
    const dynamic_array<BoneInfluence>& skin = mesh.GetSkin();
    Check(skin.size() == 0 || skin.size() == mesh.GetVertexCount());
    for (const BoneInfluence& influence : skin)
        for (int32_t bone : influence.boneIndex)
            Check(bone >= 0 && size_t(bone) < mesh.GetBindPose().size());
    const BlendShapeData& shapes = mesh.GetBlendShapeData();
    for (const BlendShapeVertex& offset : shapes.vertices)
        Check(offset.index < mesh.GetVertexCount());
    Check(shapes.fullWeights.size() == shapes.shapes.size());
}

dynamic_array<uint8_t> Write(Mesh& mesh)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { mesh.TransferWrite(transfer); });
}

void Read(Mesh& mesh, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { mesh.TransferRead(transfer); });
}

Mesh* NewMesh()
{
    return static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPhysics& physics = SetUp();
    dynamic_array<uint8_t> bytes;
    bytes.assign(data, data + size);

    Mesh* mesh = NewMesh();
    // Ask for both collision meshes whatever the data say, so that every
    // accepted mesh is cooked.
    Read(*mesh, bytes);
    CheckInvariants(*mesh);
    mesh->SetMeshUsageFlags(mesh->GetMeshUsageFlags() | 6);
    mesh->FinishLoadThreaded();
    mesh->FinishLoad(kFinishLoadIntegrated);
    CheckInvariants(*mesh);

    // Every channel, colours included, to the device's buffer, and a draw of
    // each sub-mesh (the Null buffer copies the streams it is handed).
    ChannelBindings all;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        all.Bind(channel, ChannelBindings::GetDefaultSlot(channel));
    for (size_t s = 0; s < mesh->GetSubMeshCount(); ++s)
        mesh->DrawSubMesh(all, s);
    mesh->GetSharedTriangleCollisionMesh();

    // What was accepted writes and reads back as a sound mesh too.
    const dynamic_array<uint8_t> written = Write(*mesh);
    Mesh* again = NewMesh();
    Read(*again, written);
    CheckInvariants(*again);
    Check(again->GetVertexCount() == mesh->GetVertexCount() || mesh->GetMeshCompression() != 0);

    DestroySingleObject(again);
    DestroySingleObject(mesh);
    Check(physics.AllGivenBack());
    return 0;
}
