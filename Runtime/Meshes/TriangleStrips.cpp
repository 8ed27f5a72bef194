#include "Runtime/Meshes/TriangleStrips.h"

#include <algorithm>
#include <cstring>
#include <new>

// --- Strips to triangle lists ---

namespace
{
template <class Index>
bool IsDegenerate(Index a, Index b, Index c)
{
    return a == b || a == c || b == c;
}

template <class Index>
size_t CountStripTrianglesT(const Index* strip, size_t indexCount)
{
    size_t count = 0;
    for (size_t i = 0; i + 2 < indexCount; ++i)
        count += IsDegenerate(strip[i], strip[i + 1], strip[i + 2]) ? 0 : 1;
    return count;
}

template <class Source, class Destination>
size_t StripToTrianglesT(const Source* strip, size_t indexCount, Destination* destination)
{
    size_t written = 0;
    for (size_t i = 0; i + 2 < indexCount; ++i)
    {
        const Source a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (IsDegenerate(a, b, c))
            continue;
        const bool odd = (i & 1) != 0;
        destination[written++] = Destination(odd ? b : a);
        destination[written++] = Destination(odd ? a : b);
        destination[written++] = Destination(c);
    }
    return written;
}

template <class Index>
void AppendStripTrianglesT(const Index* strip, size_t indexCount, dynamic_array<uint32_t>& triangles)
{
    const size_t added = 3 * CountStripTrianglesT(strip, indexCount);
    if (added == 0)
        return;
    const size_t start = triangles.size();
    triangles.ResizeUninitialized(start + added);
    if (triangles.size() != start + added)
        return;  // out of memory, reported by the allocator
    StripToTrianglesT(strip, indexCount, triangles.data() + start);
}
}  // namespace

size_t CountStripTriangles(const uint16_t* strip, size_t indexCount)
{
    return CountStripTrianglesT(strip, indexCount);
}
size_t CountStripTriangles(const uint32_t* strip, size_t indexCount)
{
    return CountStripTrianglesT(strip, indexCount);
}
size_t StripToTriangles(const uint16_t* strip, size_t indexCount, uint16_t* destination)
{
    return StripToTrianglesT(strip, indexCount, destination);
}
size_t StripToTriangles(const uint16_t* strip, size_t indexCount, uint32_t* destination)
{
    return StripToTrianglesT(strip, indexCount, destination);
}
size_t StripToTriangles(const uint32_t* strip, size_t indexCount, uint32_t* destination)
{
    return StripToTrianglesT(strip, indexCount, destination);
}
void AppendStripTriangles(const uint16_t* strip, size_t indexCount, dynamic_array<uint32_t>& triangles)
{
    AppendStripTrianglesT(strip, indexCount, triangles);
}
void AppendStripTriangles(const uint32_t* strip, size_t indexCount, dynamic_array<uint32_t>& triangles)
{
    AppendStripTrianglesT(strip, indexCount, triangles);
}

// --- Radix sort ---

const uint32_t* RadixRankSorter::Sort(const uint32_t* keys, size_t count, bool isSigned)
{
    if (count > 0xFFFFFFFFu)
        return nullptr;  // ranks and counters are 32-bit
    if (count != m_Count || m_Ranks.size() < count)
    {
        // Ranks of another count are no permutation of these keys.
        if (m_Ranks.size() < count)
        {
            m_Ranks.resize(count);
            m_Ranks2.resize(count);
        }
        for (size_t i = 0; i < count; ++i)
            m_Ranks[i] = uint32_t(i);
        m_Count = count;
    }
    if (count < 2)
        return m_Ranks.data();

    std::memset(m_Histograms, 0, sizeof m_Histograms);
    bool sorted = true;
    uint32_t previous = keys[m_Ranks[0]];
    const uint32_t signFlip = isSigned ? 0x80000000u : 0u;  // compares two's complement as unsigned
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t key = keys[m_Ranks[i]];
        ++m_Histograms[0][key & 0xFF];
        ++m_Histograms[1][(key >> 8) & 0xFF];
        ++m_Histograms[2][(key >> 16) & 0xFF];
        ++m_Histograms[3][key >> 24];
        if (sorted && (key ^ signFlip) < (previous ^ signFlip))
            sorted = false;
        previous = key;
    }
    if (sorted)
        return m_Ranks.data();

    const uint32_t firstKey = keys[m_Ranks[0]];
    for (int pass = 0; pass < 4; ++pass)
    {
        const uint32_t* histogram = m_Histograms[pass];
        const int shift = pass * 8;
        if (histogram[(firstKey >> shift) & 0xFF] == count)
            continue;  // every key has this byte
        size_t offsets[256];
        size_t running = 0;
        if (isSigned && pass == 3)
        {
            // Negative keys (top byte 128 to 255) come first.
            for (int bucket = 128; bucket < 256; ++bucket)
            {
                offsets[bucket] = running;
                running += histogram[bucket];
            }
            for (int bucket = 0; bucket < 128; ++bucket)
            {
                offsets[bucket] = running;
                running += histogram[bucket];
            }
        }
        else
        {
            for (int bucket = 0; bucket < 256; ++bucket)
            {
                offsets[bucket] = running;
                running += histogram[bucket];
            }
        }
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t rank = m_Ranks[i];
            m_Ranks2[offsets[(keys[rank] >> shift) & 0xFF]++] = rank;
        }
        m_Ranks.swap(m_Ranks2);
    }
    return m_Ranks.data();
}

// --- Face adjacency ---

namespace
{
constexpr uint32_t kMaxAdjacencyFaces = 1u << 30;
constexpr uint32_t kLinkFaceMask = kMaxAdjacencyFaces - 1;

// The face's edge numbers for the edges (A, B), (A, C), (B, C).
constexpr int kEdgeVertices[3][2] = {{0, 1}, {0, 2}, {1, 2}};
}  // namespace

bool TriangleAdjacency::Build(const uint32_t* indices, size_t faceCount)
{
    m_Faces.clear();
    m_Edges.clear();
    if (faceCount >= kMaxAdjacencyFaces)
        return false;
    m_Faces.resize(faceCount);
    m_Edges.resize(faceCount * 3);
    for (size_t f = 0; f < faceCount; ++f)
    {
        AdjacentFace& face = m_Faces[f];
        for (int k = 0; k < 3; ++k)
        {
            face.v[k] = indices[f * 3 + k];
            face.link[k] = kNoAdjacentFace;
        }
        for (int e = 0; e < 3; ++e)
        {
            const uint32_t a = face.v[kEdgeVertices[e][0]], b = face.v[kEdgeVertices[e][1]];
            m_Edges[f * 3 + e] = {std::min(a, b), std::max(a, b), uint32_t(f)};
        }
    }

    // Three stable passes: by face, then smaller, then larger vertex, so
    // the edges come ordered by (larger, smaller, face).
    const size_t edgeCount = m_Edges.size();
    std::vector<uint32_t> keys(edgeCount);
    RadixRankSorter sorter;
    for (size_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].face;
    sorter.Sort(keys.data(), edgeCount, true);
    for (size_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].smaller;
    sorter.Sort(keys.data(), edgeCount, true);
    for (size_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].larger;
    const uint32_t* ranks = sorter.Sort(keys.data(), edgeCount, true);

    size_t runStart = 0;
    while (runStart < edgeCount)
    {
        const AdjacencyEdge& first = m_Edges[ranks[runStart]];
        size_t runEnd = runStart + 1;
        while (runEnd < edgeCount && m_Edges[ranks[runEnd]].smaller == first.smaller &&
               m_Edges[ranks[runEnd]].larger == first.larger)
            ++runEnd;
        if (runEnd - runStart > 2)
        {
            m_Edges.clear();
            return false;  // a third face on one edge: not a manifold
        }
        if (runEnd - runStart == 2)
        {
            const uint32_t edge0 = ranks[runStart], edge1 = ranks[runStart + 1];
            const uint32_t face0 = edge0 / 3, face1 = edge1 / 3;
            const uint32_t number0 = edge0 % 3, number1 = edge1 % 3;
            m_Faces[face0].link[number0] = face1 | (number1 << 30);
            m_Faces[face1].link[number1] = face0 | (number0 << 30);
        }
        runStart = runEnd;
    }
    m_Edges.clear();
    m_Edges.shrink_to_fit();
    return true;
}

// --- Block lists ---

void BlockList32::PushBack(uint32_t value)
{
    if (m_Blocks.empty() || m_Blocks.back().size() == m_Blocks.back().capacity())
    {
        const size_t elements = m_Blocks.empty() ? 4096 / sizeof(uint32_t) : m_Blocks.back().capacity() * 2;
        m_Blocks.emplace_back();
        m_Blocks.back().reserve(elements);
    }
    m_Blocks.back().push_back(value);
    ++m_Size;
}

void BlockList32::Append(const uint32_t* values, size_t count)
{
    while (count > 0)
    {
        if (m_Blocks.empty() || m_Blocks.back().size() == m_Blocks.back().capacity())
        {
            PushBack(*values++);
            --count;
            continue;
        }
        std::vector<uint32_t>& block = m_Blocks.back();
        const size_t take = std::min(count, block.capacity() - block.size());
        block.insert(block.end(), values, values + take);
        values += take;
        count -= take;
        m_Size += take;
    }
}

void BlockList32::CopyTo(uint32_t* destination) const
{
    for (const std::vector<uint32_t>& block : m_Blocks)
    {
        if (!block.empty())
            std::memcpy(destination, block.data(), block.size() * sizeof(uint32_t));
        destination += block.size();
    }
}

void BlockList32::Clear()
{
    m_Blocks.clear();
    m_Size = 0;
}

// --- Strip builder ---

namespace
{
/// The vertex of face that is neither a nor b (the last one when the face
/// is degenerate and none is).
uint32_t ThirdVertex(const AdjacentFace& face, uint32_t a, uint32_t b)
{
    for (uint32_t v : face.v)
        if (v != a && v != b)
            return v;
    return face.v[2];
}

/// The face's edge number for {a, b}; 3 when it has no such edge.
int EdgeNumber(const AdjacentFace& face, uint32_t a, uint32_t b)
{
    for (int e = 0; e < 3; ++e)
    {
        const uint32_t x = face.v[kEdgeVertices[e][0]], y = face.v[kEdgeVertices[e][1]];
        if ((x == a && y == b) || (x == b && y == a))
            return e;
    }
    return 3;
}

bool HasDirectedEdge(const AdjacentFace& face, uint32_t from, uint32_t to)
{
    return (face.v[0] == from && face.v[1] == to) || (face.v[1] == from && face.v[2] == to) ||
           (face.v[2] == from && face.v[0] == to);
}
}  // namespace

bool StripBuilder::Init(size_t faceCount, const uint32_t* indices)
{
    m_StripCount = 0;
    m_Lengths.Clear();
    m_Indices.Clear();
    if (!m_Adjacency.Build(indices, faceCount))
        return false;
    m_Done.assign(faceCount, 0);
    m_AttemptMark.assign(faceCount, 0);
    m_Attempt = 0;
    for (int k = 0; k < 3; ++k)
    {
        m_Strips[k].resize(faceCount + 4);
        m_Faces[k].resize(faceCount + 1);
    }
    return true;
}

size_t StripBuilder::TrackStrip(uint32_t face, uint32_t first, uint32_t second, uint32_t* strip, uint32_t* faces,
                                bool parity)
{
    const std::vector<AdjacentFace>& all = m_Adjacency.GetFaces();
    uint32_t a = first, b = second;
    size_t length = 0;
    size_t faceCount = 0;
    strip[length++] = a;
    strip[length++] = b;
    for (;;)
    {
        const AdjacentFace& current = all[face];
        const uint32_t c = ThirdVertex(current, a, b);
        strip[length++] = c;
        faces[faceCount++] = face;
        m_AttemptMark[face] = m_Attempt;
        const int edge = EdgeNumber(current, b, c);
        parity = !parity;
        if (edge == 3 || current.link[edge] == kNoAdjacentFace)
            break;
        const uint32_t next = current.link[edge] & kLinkFaceMask;
        if (IsDone(next))
            break;
        if (!HasDirectedEdge(all[next], parity ? c : b, parity ? b : c))
            break;
        a = b;
        b = c;
        face = next;
    }
    return length;
}

size_t StripBuilder::BuildBestStrip(uint32_t face)
{
    const AdjacentFace& start = m_Adjacency.GetFace(face);
    const uint32_t edges[3][2] = {{start.v[0], start.v[1]}, {start.v[2], start.v[0]}, {start.v[1], start.v[2]}};
    size_t lengths[3];
    size_t forwardLengths[3];
    for (int k = 0; k < 3; ++k)
    {
        ++m_Attempt;  // a fresh copy of the builder's flags
        uint32_t* strip = m_Strips[k].data();
        uint32_t* faces = m_Faces[k].data();
        const size_t forward = TrackStrip(face, edges[k][0], edges[k][1], strip, faces, false);
        std::reverse(strip, strip + forward);
        std::reverse(faces, faces + forward - 2);
        const size_t backward =
            TrackStrip(face, strip[forward - 3], strip[forward - 2], strip + forward - 3, faces + forward - 3, true);
        forwardLengths[k] = forward;
        lengths[k] = forward + backward - 3;
    }
    // The longest attempt wins; of equal ones the last, whose winding fix
    // keeps a lone triangle, and a pair across its third edge, in input
    // order (one triangle builds A, B, C).
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (lengths[k] >= lengths[best])
            best = k;

    std::vector<uint32_t>& strip = m_Strips[best];
    size_t length = lengths[best];
    const size_t faceCount = length - 2;
    for (size_t i = 0; i < faceCount; ++i)
        m_Done[m_Faces[best][i]] = 1;

    if ((forwardLengths[best] & 1) != 0)
    {
        // The reversed forward part flipped every winding.
        if (length == 3 || length == 4)
        {
            std::swap(strip[1], strip[2]);
        }
        else
        {
            std::reverse(strip.begin(), strip.begin() + length);
            if (((length - forwardLengths[best]) & 1) != 0)
            {
                std::memmove(strip.data() + 1, strip.data(), length * sizeof(uint32_t));
                ++length;
            }
        }
    }
    m_Indices.Append(strip.data(), length);
    m_Lengths.PushBack(uint32_t(length));
    ++m_StripCount;
    return faceCount;
}

bool StripBuilder::Compute(StripBuilderResult& outResult)
{
    outResult = StripBuilderResult();
    const size_t faceCount = m_Adjacency.GetFaceCount();
    std::vector<uint32_t> connectivity(faceCount);
    for (size_t f = 0; f < faceCount; ++f)
    {
        const AdjacentFace& face = m_Adjacency.GetFace(f);
        connectivity[f] = uint32_t(face.link[0] != kNoAdjacentFace) + uint32_t(face.link[1] != kNoAdjacentFace) +
                          uint32_t(face.link[2] != kNoAdjacentFace);
    }
    RadixRankSorter sorter;
    const uint32_t* order = sorter.Sort(connectivity.data(), faceCount, false);
    size_t remaining = faceCount;
    for (size_t i = 0; i < faceCount && remaining > 0; ++i)
    {
        const uint32_t face = order[i];
        if (m_Done[face] == 0)
            remaining -= BuildBestStrip(face);
    }
    if (m_StripCount == 0)
        return false;

    std::vector<uint32_t> lengths(m_Lengths.size());
    std::vector<uint32_t> indices(m_Indices.size());
    m_Lengths.CopyTo(lengths.data());
    m_Indices.CopyTo(indices.data());

    // Join: bridge each strip to the one before with its last and the next
    // first index, keeping every strip at an even start.
    std::vector<uint32_t>& joined = outResult.indices;
    joined.reserve(indices.size() + 3 * lengths.size());
    size_t offset = 0;
    for (size_t s = 0; s < lengths.size(); ++s)
    {
        const uint32_t* strip = indices.data() + offset;
        size_t length = lengths[s];
        offset += length;
        if (s > 0)
        {
            joined.push_back(joined.back());
            joined.push_back(strip[0]);
            if ((joined.size() & 1) != 0)
            {
                if (length > 1 && strip[0] == strip[1])
                {
                    ++strip;
                    --length;
                }
                else
                {
                    joined.push_back(strip[0]);
                }
            }
        }
        joined.insert(joined.end(), strip, strip + length);
    }
    outResult.stripCount = 1;
    outResult.lengths.assign(1, uint32_t(joined.size()));
    return true;
}

bool BuildTriangleStrip(const uint32_t* indices, size_t indexCount, dynamic_array<uint32_t>& outStrip)
{
    outStrip.ClearKeepingMemory();
    if (indexCount == 0 || indices == nullptr)
        return false;
    try
    {
        StripBuilder builder;
        StripBuilderResult result;
        if (!builder.Init(indexCount / 3, indices) || !builder.Compute(result) || result.stripCount != 1)
            return false;
        outStrip.ResizeUninitialized(result.indices.size());
        if (outStrip.size() != result.indices.size())
        {
            outStrip.ClearKeepingMemory();
            return false;
        }
        if (!result.indices.empty())
            std::memcpy(outStrip.data(), result.indices.data(), result.indices.size() * sizeof(uint32_t));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        outStrip.ClearKeepingMemory();
        return false;
    }
}
