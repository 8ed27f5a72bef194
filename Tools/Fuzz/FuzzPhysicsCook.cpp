// Cooks arbitrary bytes as the mesh data a file hands the physics kit, then
// makes a mesh of what cooked and uses it in a scene. Nothing may crash or
// touch memory outside the input; what is refused is refused with an error.
//
// Byte 0: bit 0 picks a convex hull or a triangle mesh, bit 1 16-bit
// indices, bit 2 flipped normals, bit 3 the hull flag, bit 4 a scene that
// uses the mesh. Bytes 1 and 2 are the
// vertex count, 3 and 4 the triangle count (both capped by what the input
// holds); then the points (three floats each), then the indices.
//
// With bit 5 the rest is instead a mesh as a serialized file holds it: it
// is read, then cooked the way the engine cooks for its colliders (both
// kinds, under a mirroring scale when bit 2 is set), and whatever cooks is
// made into a kit mesh through the kit's checked reader, whose triangles
// must name existing vertices. The seeds of fuzz_mesh are such meshes.
//
// With bit 6 (and not 5) the points and indices are a cloth mesh instead:
// cooked (tearable with bit 2), made into a cloth with receive buffers
// twice its size, and stepped tearing under a strong pull; every index and
// parent index the cloth writes must name a written vertex. With bit 7 the
// input after byte 0 is read as a cooked cloth mesh straight away.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsCloth.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/MeshCooking.h"
#include "Tests/Kits/Physics/PhysicsTestStream.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
class QuietOutput : public PhysicsOutputStream
{
public:
    int errors = 0;
    void reportError(uint32_t, const char*, const char*, int) override { errors++; }
    int reportAssertViolation(const char*, const char*, int) override { return PhysicsKit::kAssertIgnore; }
    void print(const char*) override {}
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

/// The mesh in a scene: a shape of it, a ray at it and a few steps of a ball
/// falling on it.
void UseShape(PhysicsSDK& sdk, const PhysicsShapeDesc& shape)
{
    PhysicsSceneDesc desc;
    desc.gravity = {0, -9.81f, 0};
    PhysicsScene scene = sdk.createScene(desc);
    PhysicsActorDesc ground;
    ground.shapes.push_back(shape);
    scene.createActor(ground);
    PhysicsBodyDesc body;
    body.mass = 1;
    PhysicsActorDesc ball;
    ball.body = &body;
    ball.globalPose.position = {0, 2, 0};
    PhysicsShapeDesc sphere;
    sphere.type = PhysicsKit::kShapeSphere;
    sphere.radius = 0.5f;
    ball.shapes.push_back(sphere);
    scene.createActor(ball);
    PhysicsRaycastHit hit;
    scene.raycastClosestShape({{0, 10, 0}, {0, -1, 0}}, PhysicsKit::kAllShapes, hit);
    scene.simulate(0.02f);
    scene.fetchResults();
    sdk.releaseScene(scene);
}
/// The object model with the mesh class on the Null device, once.
void StartMeshes()
{
    static const bool started = [] {
        SetConsolePrintHook(&FuzzSupport::SilenceConsole);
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
        return true;
    }();
    (void)started;
}

void CookSerializedMesh(uint8_t mode, const uint8_t* data, size_t size)
{
    StartMeshes();
    QuietOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    Check(sdk != nullptr);
    dynamic_array<uint8_t> bytes;
    bytes.assign(data, data + size);
    auto* mesh = static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { mesh->TransferRead(transfer); });
    Matrix4x4f transform;
    transform.SetScale((mode & 4) ? Vector3f(-2, 1, 1) : Vector3f(1, 1, 1));
    const int flags = (mode & 4) ? 6 : 0;
    for (PhysicsMeshKind kind : {kPhysicsTriangleMesh, kPhysicsConvexMesh})
    {
        TestStream stream;
        if (!CookMeshInto(*sdk, *mesh, kind, transform, flags, stream))
            continue;
        if (kind == kPhysicsConvexMesh)
        {
            PhysicsConvexMesh hull = sdk->createConvexMesh(stream);
            Check(!hull.isNull()); // what cooks, loads
            continue;
        }
        PhysicsTriangleMesh made = sdk->createTriangleMesh(stream);
        Check(!made.isNull());
        Check(made.getNbVertices() <= mesh->GetVertexCount());
        for (uint32_t t = 0; t < made.getNbTriangles(); ++t)
        {
            uint32_t corners[3];
            made.getTriangle(t, corners);
            Check(corners[0] < made.getNbVertices() && corners[1] < made.getNbVertices() &&
                  corners[2] < made.getNbVertices());
        }
    }
    DestroySingleObject(mesh);
}
} // namespace

/// A cloth of the mesh, stepped; what it writes must stay inside its buffers.
void UseClothMesh(PhysicsSDK& sdk, PhysicsClothMesh mesh)
{
    const uint32_t vertices = mesh.getNbVertices();
    const uint32_t indices = mesh.getNbTriangles() * 3;
    std::vector<float> positions(size_t(vertices) * 6), normals(positions.size());
    std::vector<uint16_t> triangles(size_t(indices) * 2), parents(size_t(vertices) * 2);
    uint32_t vertexCount = 0, indexCount = 0, parentCount = 0;
    PhysicsClothDesc desc;
    desc.clothMesh = mesh;
    desc.flags = PhysicsKit::kClothGravity | PhysicsKit::kClothTearable | PhysicsKit::kClothPressure |
                 PhysicsKit::kClothBending | PhysicsKit::kClothSelfCollision;
    desc.tearFactor = 1.05f;
    desc.externalAcceleration = {0, -200, 0};
    desc.meshData.verticesPosBegin = positions.data();
    desc.meshData.verticesNormalBegin = normals.data();
    desc.meshData.maxVertices = vertices * 2;
    desc.meshData.numVerticesPtr = &vertexCount;
    desc.meshData.indicesBegin = triangles.data();
    desc.meshData.indicesByteStride = 2;
    desc.meshData.maxIndices = indices * 2;
    desc.meshData.numIndicesPtr = &indexCount;
    desc.meshData.parentIndicesBegin = parents.data();
    desc.meshData.parentIndicesByteStride = 2;
    desc.meshData.maxParentIndices = vertices * 2;
    desc.meshData.numParentIndicesPtr = &parentCount;
    desc.meshData.flags = PhysicsKit::kMeshData16BitIndices;
    PhysicsSceneDesc sceneDesc;
    sceneDesc.gravity = {0, -9.81f, 0};
    PhysicsScene scene = sdk.createScene(sceneDesc);
    PhysicsShapeDesc box;
    box.dimensions = {1, 0.2f, 1};
    PhysicsActorDesc ground;
    ground.shapes.push_back(box);
    scene.createActor(ground);
    PhysicsCloth cloth = scene.createCloth(desc);
    if (!cloth.isNull())
        for (int step = 0; step < 4; ++step)
        {
            scene.simulate(0.02f);
            scene.fetchResults();
            Check(vertexCount <= vertices * 2 && indexCount <= indices * 2 && parentCount == vertexCount);
            for (uint32_t i = 0; i < indexCount; ++i)
                Check(triangles[i] < vertexCount);
            for (uint32_t i = 0; i < parentCount; ++i)
                Check(parents[i] <= i);
        }
    sdk.releaseScene(scene);
    sdk.releaseClothMesh(mesh);
}

void CookCloth(uint8_t mode, const uint8_t* data, size_t size)
{
    QuietOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    Check(sdk != nullptr);
    if (mode & 128)
    {
        TestStream stream(std::vector<uint8_t>(data, data + size));
        PhysicsClothMesh mesh = sdk->createClothMesh(stream);
        if (mesh.isNull())
            Check(output.errors > 0);
        else
            UseClothMesh(*sdk, mesh);
        return;
    }
    if (size < 4)
        return;
    uint32_t vertices = data[0] | uint32_t(data[1]) << 8;
    uint32_t triangles = data[2] | uint32_t(data[3]) << 8;
    data += 4;
    size -= 4;
    vertices = std::min<uint32_t>(vertices, uint32_t(size / 12));
    triangles = std::min<uint32_t>(triangles, uint32_t((size - vertices * 12) / 6));
    std::vector<uint8_t> points(data, data + vertices * 12);
    std::vector<uint8_t> indices(data + vertices * 12, data + vertices * 12 + size_t(triangles) * 6);
    PhysicsClothMeshDesc desc;
    desc.numVertices = vertices;
    desc.numTriangles = triangles;
    desc.triangleStrideBytes = 6;
    desc.points = vertices ? points.data() : nullptr;
    desc.triangles = triangles ? indices.data() : nullptr;
    desc.flags = PhysicsKit::kClothMesh16BitIndices | ((mode & 4) ? PhysicsKit::kClothMeshTearable : 0);
    TestStream stream;
    if (!sdk->cookClothMesh(desc, stream))
    {
        Check(output.errors > 0 && stream.data.empty());
        return;
    }
    PhysicsClothMesh mesh = sdk->createClothMesh(stream);
    Check(!mesh.isNull()); // what cooks, loads
    Check(stream.bytesLeftToRead() == 0);
    UseClothMesh(*sdk, mesh);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 1 && (data[0] & 32))
    {
        CookSerializedMesh(data[0], data + 1, size - 1);
        return 0;
    }
    if (size >= 1 && (data[0] & (64 | 128)))
    {
        CookCloth(data[0], data + 1, size - 1);
        return 0;
    }
    if (size < 5)
        return 0;
    const uint8_t mode = data[0];
    const bool convex = mode & 1, shortIndices = mode & 2;
    uint32_t vertices = data[1] | uint32_t(data[2]) << 8;
    uint32_t triangles = data[3] | uint32_t(data[4]) << 8;
    data += 5;
    size -= 5;
    vertices = std::min<uint32_t>(vertices, uint32_t(size / 12));
    const uint32_t indexBytes = shortIndices ? 2 : 4;
    triangles = std::min<uint32_t>(triangles, uint32_t((size - vertices * 12) / (3 * indexBytes)));
    std::vector<uint8_t> points(data, data + vertices * 12);
    std::vector<uint8_t> indices(data + vertices * 12, data + vertices * 12 + size_t(triangles) * 3 * indexBytes);

    QuietOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    Check(sdk != nullptr);
    TestStream stream;
    PhysicsShapeDesc shape;
    if (convex)
    {
        PhysicsConvexMeshDesc desc;
        desc.numVertices = vertices;
        desc.points = points.data();
        desc.flags = (mode & 8) ? PhysicsKit::kConvexComputeHull : 0;
        if (!sdk->cookConvexMesh(desc, stream))
        {
            Check(output.errors > 0 && stream.data.empty());
            return 0;
        }
        shape.type = PhysicsKit::kShapeConvex;
        shape.convexMesh = sdk->createConvexMesh(stream);
        Check(!shape.convexMesh.isNull()); // what cooks, loads
        Check(shape.convexMesh.getVolume() > 0);
        for (uint32_t i = 0; i < shape.convexMesh.getNbVertices(); ++i)
            Check(shape.convexMesh.getOriginalIndex(i) < vertices);
    }
    else
    {
        PhysicsTriangleMeshDesc desc;
        desc.numVertices = vertices;
        desc.numTriangles = triangles;
        desc.triangleStrideBytes = 3 * indexBytes;
        desc.points = vertices ? points.data() : nullptr;
        desc.triangles = triangles ? indices.data() : nullptr;
        desc.flags = (shortIndices ? PhysicsKit::kMesh16BitIndices : 0) | ((mode & 4) ? PhysicsKit::kMeshFlipNormals : 0);
        if (!sdk->cookTriangleMesh(desc, stream))
        {
            Check(output.errors > 0 && stream.data.empty());
            return 0;
        }
        shape.type = PhysicsKit::kShapeTriangleMesh;
        shape.triangleMesh = sdk->createTriangleMesh(stream);
        Check(!shape.triangleMesh.isNull());
        for (uint32_t t = 0; t < shape.triangleMesh.getNbTriangles(); ++t)
        {
            uint32_t corners[3];
            shape.triangleMesh.getTriangle(t, corners);
            Check(corners[0] < vertices && corners[1] < vertices && corners[2] < vertices);
        }
    }
    Check(stream.bytesLeftToRead() == 0); // creation reads exactly what cooking wrote
    if (mode & 16)
        UseShape(*sdk, shape);
    return 0;
}
