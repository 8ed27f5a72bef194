#pragma once
// Collision meshes: cooked convex hulls and triangle meshes, height fields,
// and the descriptors cooking reads. Shapes share a mesh; a mesh in use by a
// shape cannot be released.
#include <cstdint>
#include <vector>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsTypes.h"

struct PhysicsConvexMeshDesc
{
    uint32_t numVertices = 0;
    uint32_t pointStrideBytes = 12;
    const void* points = nullptr; // float x, y, z at each stride
    /// kConvexComputeHull: the hull of the points is computed.
    uint32_t flags = 0;
};

struct PhysicsTriangleMeshDesc
{
    uint32_t numVertices = 0;
    uint32_t numTriangles = 0;
    uint32_t pointStrideBytes = 12;
    uint32_t triangleStrideBytes = 12;
    const void* points = nullptr;
    /// Three indices per triangle: 16-bit with kMesh16BitIndices, else 32-bit.
    const void* triangles = nullptr;
    /// kMeshFlipNormals, kMesh16BitIndices.
    uint32_t flags = 0;
    /// Accepted and ignored: no per-triangle materials, no height-field axis.
    uint32_t heightFieldVerticalAxis = 255;
    float convexEdgeThreshold = 0.001f;
};

struct PhysicsHeightFieldDesc
{
    uint32_t numRows = 0;
    uint32_t numColumns = 0;
    /// numRows * numColumns heights, row after row.
    const int16_t* samples = nullptr;
};

class PhysicsConvexMesh : public PhysicsHandle
{
public:
    uint32_t getNbVertices() const;
    PhysicsVec3 getVertex(uint32_t index) const;
    /// The input point each hull vertex came from.
    uint32_t getOriginalIndex(uint32_t index) const;
    uint32_t getNbTriangles() const;
    /// Outward-facing (counter-clockwise seen from outside).
    void getTriangle(uint32_t index, uint32_t outIndices[3]) const;
    double getVolume() const;
    /// Shapes that use the mesh.
    uint32_t getReferenceCount() const;
};

class PhysicsTriangleMesh : public PhysicsHandle
{
public:
    uint32_t getNbVertices() const;
    PhysicsVec3 getVertex(uint32_t index) const;
    uint32_t getNbTriangles() const;
    void getTriangle(uint32_t index, uint32_t outIndices[3]) const;
    /// The cooking flags it was made with.
    uint32_t getFlags() const;
    uint32_t getReferenceCount() const;
};

class PhysicsHeightField : public PhysicsHandle
{
public:
    uint32_t getNbRows() const;
    uint32_t getNbColumns() const;
    int16_t getSample(uint32_t row, uint32_t column) const;
    uint32_t getReferenceCount() const;
};
