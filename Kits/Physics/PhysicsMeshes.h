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
    /// sampleFormat 0: numRows * numColumns heights, row after row.
    const int16_t* samples = nullptr;
    /// kHeightFieldS16TM: numRows * numColumns records of sampleStride bytes
    /// at sampleData, row after row: bytes 0-1 the height (little-endian),
    /// byte 2 the first triangle's material (low 7 bits) with the
    /// tessellation flag in bit 7, byte 3 the second triangle's material.
    /// Bullet splits every cell the same way, so the flag of sample (0, 0)
    /// chooses for the whole field: set, the diagonal runs from (row,
    /// column) to (row + 1, column + 1); clear, across the other corners.
    uint32_t sampleFormat = 0;
    uint32_t sampleStride = 0;
    const void* sampleData = nullptr;
    /// Accepted and kept: Bullet's field has no thickness or extent.
    float verticalExtent = 0;
    float thickness = 0;
    float convexEdgeThreshold = 0;
    uint32_t flags = 0;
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
    /// Sample format 1: the material byte of sample (row, column): 0 the
    /// first (with the tessellation flag), 1 the second; 0 otherwise.
    uint8_t getSampleMaterial(uint32_t row, uint32_t column, int which) const;
    uint32_t getReferenceCount() const;
    /// Replaces the samples with those of desc (refused, keeping the old
    /// ones, as createHeightField refuses). Shapes built on the field keep
    /// Bullet's view of the old samples until they are made again.
    bool loadFromDesc(const PhysicsHeightFieldDesc& desc);
};
