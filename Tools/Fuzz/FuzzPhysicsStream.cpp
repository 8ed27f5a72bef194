// Makes meshes of arbitrary bytes as a cooked stream from a file. Nothing may
// crash, allocate what the bytes do not hold, or make a mesh that breaks the
// cooked format's rules; a refused stream is refused with an error.
//
// Byte 0: bit 0 picks a convex hull or a triangle mesh; with bit 1 set the
// rest is (offset, value) pairs that damage a good cooked stream of a small
// mesh, so that generated inputs reach past the header checks; otherwise the
// rest is the stream itself.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Tests/Kits/Physics/PhysicsTestStream.h"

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

std::vector<uint8_t> GoodStream(PhysicsSDK& sdk, bool convex)
{
    static const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    static const uint32_t triangles[] = {0, 1, 2, 0, 2, 3, 1, 2, 4};
    TestStream stream;
    if (convex)
    {
        PhysicsConvexMeshDesc desc;
        desc.numVertices = 5;
        desc.points = points;
        desc.flags = PhysicsKit::kConvexComputeHull;
        Check(sdk.cookConvexMesh(desc, stream));
    }
    else
    {
        PhysicsTriangleMeshDesc desc;
        desc.numVertices = 5;
        desc.numTriangles = 3;
        desc.points = points;
        desc.triangles = triangles;
        Check(sdk.cookTriangleMesh(desc, stream));
    }
    return stream.data;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool convex = data[0] & 1;
    QuietOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    Check(sdk != nullptr);
    std::vector<uint8_t> bytes;
    if (data[0] & 2)
    {
        bytes = GoodStream(*sdk, convex);
        for (size_t i = 1; i + 1 < size; i += 2)
            bytes[data[i] % bytes.size()] = data[i + 1];
    }
    else
        bytes.assign(data + 1, data + size);
    TestStream stream(bytes);
    if (convex)
    {
        PhysicsConvexMesh mesh = sdk->createConvexMesh(stream);
        if (mesh.isNull())
            Check(output.errors == 1);
        else
        {
            Check(mesh.getVolume() > 0 && mesh.getNbVertices() >= 4);
            for (uint32_t t = 0; t < mesh.getNbTriangles(); ++t)
            {
                uint32_t corners[3];
                mesh.getTriangle(t, corners);
                Check(corners[0] < mesh.getNbVertices() && corners[1] < mesh.getNbVertices() &&
                      corners[2] < mesh.getNbVertices());
            }
        }
    }
    else
    {
        PhysicsTriangleMesh mesh = sdk->createTriangleMesh(stream);
        if (mesh.isNull())
            Check(output.errors == 1);
        else
            for (uint32_t t = 0; t < mesh.getNbTriangles(); ++t)
            {
                uint32_t corners[3];
                mesh.getTriangle(t, corners);
                Check(corners[0] < mesh.getNbVertices() && corners[1] < mesh.getNbVertices() &&
                      corners[2] < mesh.getNbVertices());
            }
    }
    return 0;
}
