#pragma once
// Triangle strips: turning strips into triangle lists, and building one
// strip from a triangle list.
//
// Strip convention: triangle i of a strip s is (s[i], s[i+1], s[i+2]) for
// even i and (s[i+1], s[i], s[i+2]) for odd i; a window holding two equal
// indices is degenerate and describes nothing. The parity follows the
// position in the strip, degenerate windows included.
//
// The builder links faces across shared edges (edges sorted by radix), walks
// greedy strips from the least connected faces first, fixes their winding
// and joins them with degenerate bridges into a single strip.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"

// --- Strips to triangle lists ---

/// The number of non-degenerate windows of the strip.
size_t CountStripTriangles(const uint16_t* strip, size_t indexCount);
size_t CountStripTriangles(const uint32_t* strip, size_t indexCount);

/// Writes the strip's non-degenerate triangles in order, three indices
/// each, with the strip convention's winding. destination holds
/// 3 x CountStripTriangles indices. Returns the number of indices written.
size_t StripToTriangles(const uint16_t* strip, size_t indexCount, uint16_t* destination);
size_t StripToTriangles(const uint16_t* strip, size_t indexCount, uint32_t* destination);
size_t StripToTriangles(const uint32_t* strip, size_t indexCount, uint32_t* destination);

/// Grows the list by the strip's triangles.
void AppendStripTriangles(const uint16_t* strip, size_t indexCount, dynamic_array<uint32_t>& triangles);
void AppendStripTriangles(const uint32_t* strip, size_t indexCount, dynamic_array<uint32_t>& triangles);

// --- Radix sort ---

/// Ranks (indices of the keys in ascending key order) by least significant
/// byte first radix passes. Each pass is stable and a sort starts from the
/// ranks the previous sort of the same count left, so sorting by c, then b,
/// then a orders by (a, b, c). Sorted input and bytes equal in every key
/// cost no pass.
class RadixRankSorter
{
public:
    /// The ranks of count keys (as two's complement when isSigned); valid
    /// until the next Sort. A count other than the previous one starts from
    /// the identity order. Null for more than 2^32 - 1 keys.
    const uint32_t* Sort(const uint32_t* keys, size_t count, bool isSigned);
    const uint32_t* GetRanks() const { return m_Ranks.get(); }

private:
    std::unique_ptr<uint32_t[]> m_Ranks;
    std::unique_ptr<uint32_t[]> m_Ranks2;  // the other rank buffer of a one-pass sort
    // The second rank buffer, as (key << 32 | rank) pairs in two halves, so
    // that passes after the first read their keys in order.
    std::unique_ptr<uint64_t[]> m_Pairs;
    size_t m_Capacity = 0;
    size_t m_Count = 0;  // keys of the last sort; its ranks are the next start
    bool m_Identity = false;  // the ranks are 0 to count - 1 in order
    uint32_t m_Histograms[4][256] = {};
};

// --- Face adjacency ---

inline constexpr uint32_t kNoAdjacentFace = 0xFFFFFFFFu;

/// One input triangle. Edges: 0 is {A, B}, 1 is {A, C}, 2 is {B, C}; as
/// directed edges along the winding A->B (0), C->A (1), B->C (2).
struct AdjacentFace
{
    uint32_t v[3];     // A, B, C in input order
    uint32_t link[3];  // bits 0-29 the face across edge e, bits 30-31 its own edge; kNoAdjacentFace when open
};

struct AdjacencyEdge
{
    uint32_t smaller;
    uint32_t larger;
    uint32_t face;
};

class TriangleAdjacency
{
public:
    /// Links the faceCount triangles of indices (3 per face). False when an
    /// edge is shared by more than two faces, when faceCount does not fit in
    /// the 30 bits of a link, or when memory runs out.
    bool Build(const uint32_t* indices, size_t faceCount);

    size_t GetFaceCount() const { return m_FaceCount; }
    const AdjacentFace& GetFace(size_t face) const { return m_Faces[face]; }
    const AdjacentFace* GetFaces() const { return m_Faces.get(); }

private:
    bool LinkBySortedEdges();
    bool LinkByVertexBuckets(size_t vertexRange);

    std::unique_ptr<AdjacentFace[]> m_Faces;
    size_t m_FaceCount = 0;
    std::unique_ptr<AdjacencyEdge[]> m_Edges;  // while building
};

// --- Strip builder ---

/// A list of blocks of 32-bit values, the first of 4096 bytes and each later
/// one twice the one before, so that appending never moves what is written.
class BlockList32
{
public:
    void PushBack(uint32_t value);
    void Append(const uint32_t* values, size_t count);
    size_t size() const { return m_Size; }
    void CopyTo(uint32_t* destination) const;
    void Clear();

private:
    std::vector<std::vector<uint32_t>> m_Blocks;  // each reserved to its full size once
    size_t m_Size = 0;
};

struct StripBuilderResult
{
    size_t stripCount = 0;
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> indices;  // the strips one after another
};

class StripBuilder
{
public:
    /// Links the faces; false as TriangleAdjacency::Build.
    bool Init(size_t faceCount, const uint32_t* indices);
    /// Strips over every face, joined into one.
    bool Compute(StripBuilderResult& outResult);

private:
    /// A strip from the face over the directed edge first->second; writes
    /// the indices to strip[0..] and the faces to faces[0..]; the number of
    /// indices. parity: whether the start window counts as odd.
    size_t TrackStrip(uint32_t face, uint32_t first, uint32_t second, uint32_t* strip, uint32_t* faces, bool parity);
    /// The best of three strips from the face, winding fixed, appended;
    /// the number of faces it covers.
    size_t BuildBestStrip(uint32_t face);
    bool IsDone(uint32_t face) const { return m_FaceMarks[face] == kDoneMark || m_FaceMarks[face] == m_Attempt; }

    static constexpr uint32_t kDoneMark = 0xFFFFFFFFu;
    TriangleAdjacency m_Adjacency;
    // Per face: kDoneMark once a strip holds it (the done flag); otherwise
    // the number of the last attempt that took it. Each attempt thus sees
    // the builder's flags plus its own marks without a copy of every flag.
    std::vector<uint32_t> m_FaceMarks;
    uint32_t m_Attempt = 0;  // at most 3 per face: never reaches kDoneMark
    std::unique_ptr<uint32_t[]> m_Strips[3];  // per attempt: indices, face count + 4
    std::unique_ptr<uint32_t[]> m_Faces[3];   // per attempt: faces, face count + 1
    size_t m_StripCount = 0;
    BlockList32 m_Lengths;
    BlockList32 m_Indices;
};

/// One strip for the whole triangle list (count / 3 triangles; a partial
/// last triangle is ignored). False, with the output emptied, for an empty
/// list, an edge shared by more than two triangles or a failed allocation.
bool BuildTriangleStrip(const uint32_t* indices, size_t indexCount, dynamic_array<uint32_t>& outStrip);
