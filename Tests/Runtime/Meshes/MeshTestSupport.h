#pragma once
// What the mesh tests share: the object model with the mesh class over a
// Null device, a physics stand-in that records the cooking calls, a user
// component that records the mesh messages it receives, an intermediate
// renderer that records its calls, and small mesh builders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshIdPool.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace MeshTesting
{
/// Every call in order, as text: "Cook triangle", "Create convex from
/// stream#1", "Delete stream#1", "FromMesh triangle", "Release triangle#2".
class RecordingPhysics : public IPhysics
{
public:
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh&, PhysicsMeshKind kind) override
    {
        calls.push_back(std::string("Cook ") + KindName(kind));
        return reinterpret_cast<PhysicsMemoryStream*>(Next());
    }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind kind, PhysicsMemoryStream& stream) override
    {
        calls.push_back(std::string("Create ") + KindName(kind) + " from " + Name(&stream));
        return reinterpret_cast<PhysicsKitMesh*>(Next());
    }
    void DeleteMemoryStream(PhysicsMemoryStream* stream) override { calls.push_back("Delete " + Name(stream)); }
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind kind, const Matrix4x4f&, int) override
    {
        calls.push_back(std::string("FromMesh ") + KindName(kind));
        return reinterpret_cast<PhysicsKitMesh*>(Next());
    }
    void ReleaseNxTriangleMesh(PhysicsKitMesh* mesh) override { calls.push_back("Release triangle " + Name(mesh)); }
    void ReleaseNxConvexMesh(PhysicsKitMesh* mesh) override { calls.push_back("Release convex " + Name(mesh)); }

    /// Handles are the small numbers 16, 32, 48 ...; "#n" names the n-th.
    static std::string Name(const void* handle) { return "#" + std::to_string(reinterpret_cast<uintptr_t>(handle) / 16); }

    std::vector<std::string> calls;

private:
    static const char* KindName(PhysicsMeshKind kind) { return kind == kPhysicsTriangleMesh ? "triangle" : "convex"; }
    uintptr_t Next() { return ++m_Made * 16; }
    uintptr_t m_Made = 0;
};

/// A component that uses a mesh, under the id of a renderer class so that
/// it can receive the mesh messages. Each message is recorded as
/// "<user name>: <message>" into a shared journal.
class MeshUser : public EditorExtension
{
public:
    static constexpr int kClassId = 23;  // MeshRenderer: a mesh user
    explicit MeshUser(int label) : EditorExtension(label), node(this) {}
    int GetClassIdVirtual() const override { return kClassId; }

    std::string name;
    Mesh::ObjectUserNode node;
    Object* lastArgument = nullptr;
};

/// An intermediate renderer drawing a mesh this frame.
class IntermediateUser : public MeshIntermediateUser
{
public:
    explicit IntermediateUser(std::vector<std::string>& journal) : m_Journal(journal) {}
    void OnMeshChanged() override { m_Journal.push_back("intermediate: changed"); }
    void OnMeshDeleted() override { m_Journal.push_back("intermediate: deleted"); }

private:
    std::vector<std::string>& m_Journal;
};

inline std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

inline void RecordMessage(Object& receiver, int messageId, MessageData& data)
{
    MeshUser& user = static_cast<MeshUser&>(receiver);
    user.lastArgument = reinterpret_cast<Object*>(data.value);
    const char* name = messageId == kOnDidModifyMesh.messageId         ? "OnDidModifyMesh"
                       : messageId == kOnDidModifyMeshDelete.messageId ? "OnDidModifyMeshDelete"
                       : messageId == kOnDidModifyMeshBounds.messageId ? "OnDidModifyMeshBounds"
                                                                       : "?";
    Journal().push_back(user.name + ": " + name);
}

/// The core classes and Mesh, the mesh messages delivered to MeshUser, a
/// Null device unless one is set already, a fresh id pool and the recording
/// physics module. Start and Stop bracket a test (MeshTest does it; GL tests
/// that bring their own device call them).
class MeshModelEnvironment
{
public:
    void Start()
    {
        SetObjectLoader(nullptr);
        FillCoreScriptingSlots(nullptr, nullptr);
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables();
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            return all;
        }();
        ASSERT_TRUE(RegisterAllClasses(bindings));
        InitializeAllClasses();
        CallClassInitializers();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        for (const MessageIdentifier* message : {&kOnDidModifyMesh, &kOnDidModifyMeshDelete, &kOnDidModifyMeshBounds})
            RegisterMessageHandler(MeshUser::kClassId, *message, RecordMessage, 0);
        BuildMessageDispatchTable();
        if (GetGfxDevice() == nullptr)
        {
            SetGfxDevice(std::make_unique<GfxDeviceNull>());
            m_OwnsDevice = true;
        }
        GetMeshIdPool().Reset();
        SetPhysicsModule(&physics);
        Journal().clear();
    }
    void Stop()
    {
        DestroyAllRegisteredObjects();
        SetPhysicsModule(nullptr);
        SetObjectLoader(nullptr);
        FillCoreScriptingSlots(nullptr, nullptr);
        DestroyObjectRegistryTables();
        DestroyEventManager();
        ReleaseMessageHandler();
        if (m_OwnsDevice)
            DestroyGfxDevice();
        m_OwnsDevice = false;
        GetMeshIdPool().Reset();
    }
    /// A test that replaces the device hands its end to Stop.
    void TakeDevice() { m_OwnsDevice = true; }

    /// A registered mesh, not yet woken (no FinishLoad).
    static Mesh* NewMesh()
    {
        return static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    }
    static MeshUser* NewUser(const char* name)
    {
        MeshUser* user = NewObject<MeshUser>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*user);
        user->name = name;
        return user;
    }

    RecordingPhysics physics;

private:
    bool m_OwnsDevice = false;
};

class MeshTest : public testing::Test, public MeshModelEnvironment
{
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

/// Positions (i, 2i, 3i), normals (0, 0, 1), UV0 (i / 10, 1 - i / 10).
inline void FillSimpleVertices(Mesh& mesh, uint32_t count, uint32_t mask)
{
    mesh.ResizeVertices(count, mask, mesh.GetStreamLayout(), FloatChannelFormats);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (ChannelCursor c = mesh.GetChannelCursor(kShaderChannelVertex); c.IsValid())
        {
            const float v[3] = {float(i), 2.0f * float(i), 3.0f * float(i)};
            std::memcpy(c.pointer + i * c.stride, v, sizeof v);
        }
        if (ChannelCursor c = mesh.GetChannelCursor(kShaderChannelNormal); c.IsValid())
        {
            const float v[3] = {0.0f, 0.0f, 1.0f};
            std::memcpy(c.pointer + i * c.stride, v, sizeof v);
        }
        if (ChannelCursor c = mesh.GetChannelCursor(kShaderChannelTexCoord0); c.IsValid())
        {
            const float v[2] = {float(i) / 10.0f, 1.0f - float(i) / 10.0f};
            std::memcpy(c.pointer + i * c.stride, v, sizeof v);
        }
    }
}

/// One triangle-list sub-mesh over the indices, laid into the buffer.
inline void SetTriangles(Mesh& mesh, const std::vector<uint16_t>& indices)
{
    dynamic_array<uint8_t>& bytes = mesh.GetIndexBuffer();
    bytes.ResizeUninitialized(indices.size() * 2);
    if (!indices.empty())
        std::memcpy(bytes.data(), indices.data(), indices.size() * 2);
    SubMesh& subMesh = mesh.GetSubMeshes()[0];
    subMesh.firstByte = 0;
    subMesh.indexCount = uint32_t(indices.size());
    subMesh.topology = kMeshTriangles;
    uint32_t low = 0xFFFF, high = 0;
    for (uint16_t i : indices)
    {
        low = std::min<uint32_t>(low, i);
        high = std::max<uint32_t>(high, i);
    }
    subMesh.firstVertex = indices.empty() ? 0 : low;
    subMesh.vertexCount = indices.empty() ? 0 : high - low + 1;
}
}  // namespace MeshTesting
