/*
 * Converts triangle strips to triangle lists and builds a single strip from a triangle list. For
 * building, BuildTriangleStrip has the faces linked across shared edges, then grows strips
 * greedily from each face not yet used, and finally joins them into one with degenerate triangles.
 * The adjacency step groups equal edges either through per-vertex chains or with a stable radix
 * sort, and rejects an edge shared by more than two faces. Face marks are the state shared between
 * strip attempts: they tell faces already emitted from those merely visited by a trial. Init must
 * succeed before Compute is called.
 */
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
    // Written as i + 2 < indexCount so that counts below 2 do not wrap around as indexCount - 2
    // would.
    for (size_t i = 0; i + 2 < indexCount; ++i)
        count += IsDegenerate(strip[i], strip[i + 1], strip[i + 2]) ? 0 : 1;
    return count;
}

// The destination needs room for three indices per non-degenerate triangle, the number
// CountStripTrianglesT finds. Returns the indices written, not the triangles.
template <class Source, class Destination>
size_t StripToTrianglesT(const Source* strip, size_t indexCount, Destination* destination)
{
    size_t written = 0;
    for (size_t i = 0; i + 2 < indexCount; ++i)
    {
        const Source a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (IsDegenerate(a, b, c))
            continue;
        // Winding alternates along a strip, and i counts degenerate triangles too, so skipping one
        // keeps the parity right. Strip 0, 1, 2, 3 gives (0, 1, 2) and then, at i = 1, (2, 1, 3).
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
    // Counted first so that the array grows once, by exactly what is written. Existing triangles
    // are kept and the new ones go after them.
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
    if (count != m_Count || m_Capacity < count)
    {
        // Ranks of another count are no permutation of these keys.
        if (m_Capacity < count)
        {
            m_Ranks.reset(new uint32_t[count]);
            m_Ranks2.reset(new uint32_t[count]);
            m_Pairs.reset(new uint64_t[2 * count]);
            m_Capacity = count;
        }
        for (size_t i = 0; i < count; ++i)
            m_Ranks[i] = uint32_t(i);
        m_Count = count;
        // While the ranks are 0, 1, 2 and so on, the sweep can read the keys directly.
        m_Identity = true;
    }
    uint32_t* ranks = m_Ranks.get();
    if (count < 2)
        return ranks;

    // One sweep fills the histograms of all four bytes and checks the order. The counts do not
    // depend on the order of the keys, so they stay valid after each pass has moved them.
    std::memset(m_Histograms, 0, sizeof m_Histograms);
    bool sorted = true;
    const uint32_t signFlip = isSigned ? 0x80000000u : 0u;  // compares two's complement as unsigned
    auto sweep = [&](auto keyAt) {
        uint32_t previous = keyAt(0);
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t key = keyAt(i);
            ++m_Histograms[0][key & 0xFF];
            ++m_Histograms[1][(key >> 8) & 0xFF];
            ++m_Histograms[2][(key >> 16) & 0xFF];
            ++m_Histograms[3][key >> 24];
            sorted = sorted && (key ^ signFlip) >= (previous ^ signFlip);
            previous = key;
        }
    };
    if (m_Identity)
        sweep([keys](size_t i) { return keys[i]; });  // in order: no gather
    else
        sweep([keys, ranks](size_t i) { return keys[ranks[i]]; });
    if (sorted)
        return ranks;
    m_Identity = false;

    // If all keys share a byte, it must be the first key's, so one histogram entry per pass tells
    // whether that pass would move anything. Keys 0x0105 and 0x0102 differ in the low byte alone
    // and need one pass.
    const uint32_t firstKey = keys[ranks[0]];
    int passesLeft = 0;
    for (int pass = 0; pass < 4; ++pass)
        passesLeft += m_Histograms[pass][(firstKey >> (pass * 8)) & 0xFF] == count ? 0 : 1;
    // The pair buffer holds two halves of count entries, which swap roles as source and target
    // after each pass.
    uint64_t* from = m_Pairs.get();
    uint64_t* to = m_Pairs.get() + count;
    bool first = true;
    for (int pass = 0; pass < 4; ++pass)
    {
        const uint32_t* histogram = m_Histograms[pass];
        const int shift = pass * 8;
        if (histogram[(firstKey >> shift) & 0xFF] == count)
            continue;  // every key has this byte
        --passesLeft;
        size_t offsets[256];
        size_t running = 0;
        // The histograms use the raw key bytes, so signed order is made here: bucket 128 gets the
        // first offset, 255 is followed by 0, and 127 comes last.
        const bool negativesFirst = isSigned && pass == 3;  // top bytes 128 to 255 are negative keys
        for (int k = 0; k < 256; ++k)
        {
            const int bucket = negativesFirst ? (k + 128) & 0xFF : k;
            offsets[bucket] = running;
            running += histogram[bucket];
        }
        // Runs of one bucket keep its position in a register instead of
        // storing and reloading the counter for every key.
        uint32_t bucket = 256;
        size_t position = 0;
        auto place = [&](uint64_t pair, uint32_t byte) {
            // The position of the bucket being left is saved for its next run. The last bucket's
            // is never saved, which is harmless as offsets are rebuilt for each pass.
            if (byte != bucket)
            {
                if (bucket < 256)
                    offsets[bucket] = position;
                bucket = byte;
                position = offsets[byte];
            }
            to[position++] = pair;
        };
        if (first && passesLeft == 0)
        {
            // A single pass places the ranks alone.
            uint32_t* placed = m_Ranks2.get();
            for (size_t i = 0; i < count; ++i)
            {
                const uint32_t rank = ranks[i];
                // Taking the ranks in their current order and filling each bucket upwards keeps
                // equal keys in their earlier order.
                placed[offsets[(keys[rank] >> shift) & 0xFF]++] = rank;
            }
            m_Ranks.swap(m_Ranks2);
            return m_Ranks.get();
        }
        if (first)
        {
            for (size_t i = 0; i < count; ++i)
            {
                const uint32_t rank = ranks[i];
                const uint32_t key = keys[rank];
                // The key travels in the high half and its rank in the low half, so later passes
                // read memory in sequence instead of looking up keys through the ranks. That is
                // why the later shift is 32 + shift.
                place(uint64_t(key) << 32 | rank, (key >> shift) & 0xFF);
            }
            first = false;
        }
        else
        {
            for (size_t i = 0; i < count; ++i)
            {
                const uint64_t pair = from[i];
                place(pair, uint32_t(pair >> (32 + shift)) & 0xFF);
            }
        }
        std::swap(from, to);
    }
    // The last swap left the sorted pairs in from; the cast keeps the low half, the rank. The old
    // ranks were read only in the first pass, so they can be overwritten now.
    for (size_t i = 0; i < count; ++i)
        ranks[i] = uint32_t(from[i]);
    return ranks;
}

// --- Face adjacency ---

namespace
{
// A link packs a face number into 30 bits and the neighbour's edge number, 0 to 2, into the top
// two, which limits the face count.
constexpr uint32_t kMaxAdjacencyFaces = 1u << 30;
constexpr uint32_t kLinkFaceMask = kMaxAdjacencyFaces - 1;

// The face's edge numbers for the edges (A, B), (A, C), (B, C).
constexpr int kEdgeVertices[3][2] = {{0, 1}, {0, 2}, {1, 2}};
}  // namespace

namespace
{
// Edges are numbered face × 3 + edge number. Edges 7 and 3 are edge 1 of face 2 and edge 0 of face
// 1, so face 2 gets link[1] = 1 | (0 << 30) and face 1 gets link[0] = 2 | (1 << 30). Both
// directions are always written together.
void LinkEdges(AdjacentFace* faces, uint32_t edge0, uint32_t edge1)
{
    const uint32_t face0 = edge0 / 3, face1 = edge1 / 3;
    const uint32_t number0 = edge0 % 3, number1 = edge1 % 3;
    faces[face0].link[number0] = face1 | (number1 << 30);
    faces[face1].link[number1] = face0 | (number0 << 30);
}
}  // namespace

// Replaces any earlier adjacency. False means too many faces or an edge shared by more than two of
// them; in the second case some links may already be set, so the faces are not to be used. Zero
// faces succeed.
bool TriangleAdjacency::Build(const uint32_t* indices, size_t faceCount)
{
    m_Faces.reset();
    m_Edges.reset();
    m_FaceCount = 0;
    if (faceCount >= kMaxAdjacencyFaces)
        return false;
    const size_t edgeCount = faceCount * 3;
    m_Faces.reset(new AdjacentFace[faceCount]);
    m_FaceCount = faceCount;
    uint32_t largestIndex = 0;
    for (size_t f = 0; f < faceCount; ++f)
    {
        AdjacentFace& face = m_Faces[f];
        for (int k = 0; k < 3; ++k)
        {
            face.v[k] = indices[f * 3 + k];
            face.link[k] = kNoAdjacentFace;
            largestIndex = std::max(largestIndex, face.v[k]);
        }
    }
    // Indices over a range not much wider than the edges (every mesh's)
    // are grouped by vertex in one counting pass; any others are sorted.
    const bool linked = size_t(largestIndex) < 2 * edgeCount + 1024 ? LinkByVertexBuckets(size_t(largestIndex) + 1)
                                                                     : LinkBySortedEdges();
    m_Edges.reset();
    return linked;
}

bool TriangleAdjacency::LinkBySortedEdges()
{
    // Three stable passes: by face, then smaller, then larger vertex, so
    // the edges come ordered by (larger, smaller, face).
    const size_t edgeCount = m_FaceCount * 3;
    // Edge e of face f sits at f × 3 + e, so a rank from the sort is also the edge number
    // LinkEdges takes. The vertices are ordered within the edge because neighbours usually run
    // along it in opposite directions.
    m_Edges.reset(new AdjacencyEdge[edgeCount]);
    for (size_t f = 0; f < m_FaceCount; ++f)
    {
        const AdjacentFace& face = m_Faces[f];
        for (int e = 0; e < 3; ++e)
        {
            const uint32_t a = face.v[kEdgeVertices[e][0]], b = face.v[kEdgeVertices[e][1]];
            m_Edges[f * 3 + e] = {std::min(a, b), std::max(a, b), uint32_t(f)};
        }
    }
    std::unique_ptr<uint32_t[]> keys(new uint32_t[edgeCount]);
    // One sorter serves all three passes, since each builds on the ranks the last one left. The
    // keys are refilled in edge order each time because ranks index the original edges. Fewer than
    // 3 × 2^30 edges fit the sorter's 32-bit count, so it does not return null.
    RadixRankSorter sorter;
    for (size_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].face;
    // These keys already ascend, so this pass ends after the sweep with the ranks unchanged.
    sorter.Sort(keys.get(), edgeCount, true);
    for (size_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].smaller;
    sorter.Sort(keys.get(), edgeCount, true);
    for (size_t i = 0; i < edgeCount; ++i)
        keys[i] = m_Edges[i].larger;
    const uint32_t* ranks = sorter.Sort(keys.get(), edgeCount, true);

    size_t runStart = 0;
    // Equal edges are now adjacent: a run of one is a border and stays unlinked, a run of two is a
    // shared edge.
    while (runStart < edgeCount)
    {
        const AdjacencyEdge& first = m_Edges[ranks[runStart]];
        size_t runEnd = runStart + 1;
        while (runEnd < edgeCount && m_Edges[ranks[runEnd]].smaller == first.smaller &&
               m_Edges[ranks[runEnd]].larger == first.larger)
            ++runEnd;
        if (runEnd - runStart > 2)
            return false;  // a third face on one edge: not a manifold
        if (runEnd - runStart == 2)
            LinkEdges(m_Faces.get(), ranks[runStart], ranks[runStart + 1]);
        runStart = runEnd;
    }
    return true;
}

// vertexRange must exceed every vertex index, as it sizes the tables indexed by vertex. Build
// comes here only if the largest index is below twice the edge count plus 1024, which bounds that
// memory by the mesh's size.
bool TriangleAdjacency::LinkByVertexBuckets(size_t vertexRange)
{
    // Each vertex chains the edges whose smaller vertex it is (newest
    // first). Within a vertex's chain, equal larger vertices are found
    // through a per-vertex mark, so a busy vertex costs no more than its
    // edges.
    const size_t edgeCount = m_FaceCount * 3;
    const AdjacentFace* faces = m_Faces.get();
    constexpr uint32_t kEnd = 0xFFFFFFFFu;
    std::unique_ptr<uint32_t[]> heads(new uint32_t[vertexRange]);
    // Filling with 0xFF bytes makes every head kEnd, an empty chain. No edge number reaches that
    // value, as there are fewer than 3 × 2^30 edges.
    std::memset(heads.get(), 0xFF, vertexRange * sizeof(uint32_t));
    std::unique_ptr<uint32_t[]> chain(new uint32_t[edgeCount]);
    std::unique_ptr<uint32_t[]> larger(new uint32_t[edgeCount]);
    for (size_t f = 0; f < m_FaceCount; ++f)
    {
        const uint32_t* v = faces[f].v;
        for (int e = 0; e < 3; ++e)
        {
            const uint32_t a = v[kEdgeVertices[e][0]], b = v[kEdgeVertices[e][1]];
            const uint32_t edge = uint32_t(f * 3 + e);
            const uint32_t smaller = std::min(a, b);
            larger[edge] = std::max(a, b);
            // Pushes the edge at the front of its smaller vertex's chain.
            chain[edge] = heads[smaller];
            heads[smaller] = edge;
        }
    }
    struct Mark
    {
        uint32_t smaller;  // the vertex whose edges last set this mark
        uint32_t edge;     // the first edge seen to this larger vertex; kEnd once a second one came
    };
    std::unique_ptr<Mark[]> marks(new Mark[vertexRange]);
    for (size_t v = 0; v < vertexRange; ++v)
        marks[v].smaller = kEnd;
    for (size_t v = 0; v < vertexRange; ++v)
    {
        for (uint32_t edge = heads[v]; edge != kEnd; edge = chain[edge])
        {
            Mark& mark = marks[larger[edge]];
            // A mark from another vertex counts as empty, so the marks need no clearing between
            // vertices. For three edges between 4 and 9, the first sets the mark at 9, the second
            // links and leaves kEnd, and the third ends the build.
            if (mark.smaller != uint32_t(v))
            {
                mark = {uint32_t(v), edge};
            }
            else if (mark.edge != kEnd)
            {
                LinkEdges(m_Faces.get(), mark.edge, edge);
                mark.edge = kEnd;
            }
            else
            {
                return false;  // a third face on one edge: not a manifold
            }
        }
    }
    return true;
}

// --- Block lists ---

void BlockList32::PushBack(uint32_t value)
{
    if (m_Blocks.empty() || m_Blocks.back().size() == m_Blocks.back().capacity())
    {
        // Read before emplace_back, after which back() would be the new, empty block.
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
            // PushBack opens the new block and counts this value itself; the rest of the run is
            // then copied in bulk.
            PushBack(*values++);
            --count;
            continue;
        }
        std::vector<uint32_t>& block = m_Blocks.back();
        // Never more than the free capacity, so the insert cannot reallocate the block.
        const size_t take = std::min(count, block.capacity() - block.size());
        block.insert(block.end(), values, values + take);
        values += take;
        count -= take;
        m_Size += take;
    }
}

// The destination needs room for all m_Size values; the blocks land one after another in insertion
// order.
void BlockList32::CopyTo(uint32_t* destination) const
{
    for (const std::vector<uint32_t>& block : m_Blocks)
    {
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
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
// Tests whether the face, wound A to B to C and back to A, runs along this edge in the given
// direction. Face (2, 1, 3) has 2 to 1 but not 1 to 2.
bool HasDirectedEdge(const AdjacentFace& face, uint32_t from, uint32_t to)
{
    const uint32_t* v = face.v;
    return (v[0] == from && v[1] == to) | (v[1] == from && v[2] == to) | (v[2] == from && v[0] == to);
}
}  // namespace

bool StripBuilder::Init(size_t faceCount, const uint32_t* indices)
{
    m_StripCount = 0;
    m_Lengths.Clear();
    m_Indices.Clear();
    if (!m_Adjacency.Build(indices, faceCount))
        return false;
    m_FaceMarks.assign(faceCount, 0);
    // BuildBestStrip increments the attempt before tracking, so the initial mark 0 does not equal
    // the first attempt's number.
    m_Attempt = 0;
    for (int k = 0; k < 3; ++k)
    {
        // A strip over all faces has faceCount + 2 indices, and the winding fix in BuildBestStrip
        // can insert one more.
        m_Strips[k].reset(new uint32_t[faceCount + 4]);
        m_Faces[k].reset(new uint32_t[faceCount + 1]);
    }
    return true;
}

// Walks from face across the edge of the two newest indices until there is no usable neighbour.
// Writes first, second and then one index per face, so the length is at least 3 and the number of
// faces is length - 2. parity says whether the first triangle stands at an odd strip position,
// that is, with reversed winding.
size_t StripBuilder::TrackStrip(uint32_t face, uint32_t first, uint32_t second, uint32_t* strip, uint32_t* faces,
                                bool parity)
{
    const AdjacentFace* all = m_Adjacency.GetFaces();
    uint32_t a = first, b = second;
    size_t length = 0;
    size_t faceCount = 0;
    strip[length++] = a;
    strip[length++] = b;
    for (;;)
    {
        const AdjacentFace& current = all[face];
        // The corner that is neither a nor b, and b's corner (a degenerate
        // face may lack one: its last corner stands in).
        // The last corner that matches wins, as in a scan from A to C;
        // selects rather than branches, the corners' order varies.
        const bool isB0 = current.v[0] == b, isB1 = current.v[1] == b, isB2 = current.v[2] == b;
        const bool isC0 = !isB0 && current.v[0] != a, isC1 = !isB1 && current.v[1] != a;
        const bool isC2 = !isB2 && current.v[2] != a;
        const int cornerB = isB2 ? 2 : isB1 ? 1 : isB0 ? 0 : 3;
        const int cornerC = isC2 ? 2 : isC1 ? 1 : isC0 ? 0 : 2;
        // For face (3, 7, 9) entered with a = 3 and b = 7, cornerB is 1 and cornerC is 2, so c is
        // 9 and the strip leaves by edge 1 + 2 - 1 = 2, the one from 7 to 9.
        const uint32_t c = current.v[cornerC];
        strip[length++] = c;
        faces[faceCount++] = face;
        // Marks the face for this attempt alone; a later attempt has another number, so trials
        // that lose need no undoing.
        m_FaceMarks[face] = m_Attempt;
        parity = !parity;
        if (cornerB == 3 || cornerB == cornerC)
            break;
        const int edge = cornerB + cornerC - 1;  // corners {0, 1} edge 0, {0, 2} edge 1, {1, 2} edge 2
        if (current.link[edge] == kNoAdjacentFace)
            break;
        const uint32_t next = current.link[edge] & kLinkFaceMask;
        if (IsDone(next))
            break;
        // A neighbour wound consistently crosses the shared edge the opposite way. After (0, 1, 2)
        // at an even position, parity is now true and the next face must contain 2 to 1. A face
        // wound the other way would come out flipped, so the strip ends before it.
        if (!HasDirectedEdge(all[next], parity ? c : b, parity ? b : c))
            break;
        a = b;
        b = c;
        face = next;
    }
    return length;
}

// Tries the three edges of face as starting directions, extends each both ways, and stores the
// longest strip. Returns the number of faces it used, which Compute subtracts from those
// remaining.
size_t StripBuilder::BuildBestStrip(uint32_t face)
{
    const AdjacentFace& start = m_Adjacency.GetFace(face);
    // Each pair follows the face's own winding, so the forward walk starts with parity false.
    const uint32_t edges[3][2] = {{start.v[0], start.v[1]}, {start.v[2], start.v[0]}, {start.v[1], start.v[2]}};
    size_t lengths[3];
    size_t forwardLengths[3];
    for (int k = 0; k < 3; ++k)
    {
        ++m_Attempt;  // a fresh copy of the builder's flags
        uint32_t* strip = m_Strips[k].get();
        uint32_t* faces = m_Faces[k].get();
        const size_t forward = TrackStrip(face, edges[k][0], edges[k][1], strip, faces, false);
        // Reversed, the strip ends with the start face's three indices, and its face list ends
        // with the start face. The second walk begins on these, writes them again and goes on from
        // the other side, hence the overlap of 3. Forward 5 and backward 4 give 6 indices and 4
        // faces.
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

    uint32_t* strip = m_Strips[best].get();
    size_t length = lengths[best];
    // Taken before the winding fix, which may add an index but no face.
    const size_t faceCount = length - 2;
    // Only the winner's faces become permanently used; these marks also keep them out of later
    // attempts.
    for (size_t i = 0; i < faceCount; ++i)
        m_FaceMarks[m_Faces[best][i]] = kDoneMark;

    if ((forwardLengths[best] & 1) != 0)
    {
        // The reversed forward part flipped every winding.
        if (length == 3 || length == 4)
        {
            // Swapping the middle indices flips the winding but keeps the triangles: c, b, a, d
            // holds (c, b, a) and (b, a, d), and c, a, b, d the same two, turned round.
            std::swap(strip[1], strip[2]);
        }
        else
        {
            // Reversing an odd-length strip flips every winding, as wanted. With an even length
            // each triangle also changes position parity, which cancels the flip; the first index
            // is then doubled to shift everything by one. Forward 5 and length 6 differ by 1, so
            // the result has 7 indices.
            std::reverse(strip, strip + length);
            if (((length - forwardLengths[best]) & 1) != 0)
            {
                std::memmove(strip + 1, strip, length * sizeof(uint32_t));
                ++length;
            }
        }
    }
    m_Indices.Append(strip, length);
    m_Lengths.PushBack(uint32_t(length));
    ++m_StripCount;
    return faceCount;
}

// Takes the faces in order of neighbour count, lowest first, so isolated and border faces start
// strips before interior ones. It uses up the marks set by Init, so another run needs Init again.
bool StripBuilder::Compute(StripBuilderResult& outResult)
{
    outResult = StripBuilderResult();
    const size_t faceCount = m_Adjacency.GetFaceCount();
    // The faces by their number of neighbours (0 to 3), each count in face
    // order: a stable counting sort.
    std::unique_ptr<uint8_t[]> connectivity(new uint8_t[faceCount]);  // each written before it is read
    size_t starts[4] = {};
    for (size_t f = 0; f < faceCount; ++f)
    {
        const AdjacentFace& face = m_Adjacency.GetFace(f);
        const uint8_t count = uint8_t(uint32_t(face.link[0] != kNoAdjacentFace) +
                                      uint32_t(face.link[1] != kNoAdjacentFace) +
                                      uint32_t(face.link[2] != kNoAdjacentFace));
        connectivity[f] = count;
        ++starts[count];
    }
    // Turns the counts into start positions: 1, 0, 3, 2 becomes 0, 1, 1, 4.
    for (size_t k = 0, running = 0; k < 4; ++k)
    {
        const size_t count = starts[k];
        starts[k] = running;
        running += count;
    }
    std::unique_ptr<uint32_t[]> sortedFaces(new uint32_t[faceCount]);
    for (size_t f = 0; f < faceCount; ++f)
        sortedFaces[starts[connectivity[f]]++] = uint32_t(f);
    const uint32_t* order = sortedFaces.get();
    size_t remaining = faceCount;
    for (size_t i = 0; i < faceCount && remaining > 0; ++i)
    {
        const uint32_t face = order[i];
        // Faces already taken by an earlier strip are skipped; the loop ends once none remain.
        if (m_FaceMarks[face] != kDoneMark)
            remaining -= BuildBestStrip(face);
    }
    // Happens when there are no faces, for example from a list of one or two indices.
    if (m_StripCount == 0)
        return false;

    const size_t stripCount = m_Lengths.size();
    const size_t indexCount = m_Indices.size();
    std::unique_ptr<uint32_t[]> lengths(new uint32_t[stripCount]);
    std::unique_ptr<uint32_t[]> indices(new uint32_t[indexCount]);
    m_Lengths.CopyTo(lengths.get());
    m_Indices.CopyTo(indices.get());

    // Join: bridge each strip to the one before with its last and the next
    // first index, keeping every strip at an even start.
    std::vector<uint32_t>& joined = outResult.indices;
    // Two bridge indices and at most one parity index per strip, so the joined strip does not
    // reallocate.
    joined.reserve(indexCount + 3 * stripCount);
    size_t offset = 0;
    for (size_t s = 0; s < stripCount; ++s)
    {
        const uint32_t* strip = indices.get() + offset;
        size_t length = lengths[s];
        offset += length;
        if (s > 0)
        {
            joined.push_back(joined.back());
            joined.push_back(strip[0]);
            // An odd start would flip the whole strip. If the first strip has 3 indices, the
            // bridge makes 5, and one more copy of strip[0] makes 6.
            if ((joined.size() & 1) != 0)
            {
                if (length > 1 && strip[0] == strip[1])
                {
                    // The strip already starts with a doubled index, so one copy can go: the
                    // bridge's copy, at an even position, takes its place and no index is added.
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

// outStrip is emptied first and is empty again whenever this returns false: on no input, more than
// two faces on an edge, too many faces, or lack of memory. A caller can then keep using the
// triangle list.
bool BuildTriangleStrip(const uint32_t* indices, size_t indexCount, dynamic_array<uint32_t>& outStrip)
{
    outStrip.ClearKeepingMemory();
    if (indexCount == 0 || indices == nullptr)
        return false;
    try
    {
        StripBuilder builder;
        StripBuilderResult result;
        // The division drops a trailing incomplete triangle.
        if (!builder.Init(indexCount / 3, indices) || !builder.Compute(result) || result.stripCount != 1)
            return false;
        outStrip.ResizeUninitialized(result.indices.size());
        // The array signals a failed allocation by its size instead of throwing, so it is checked
        // apart from the bad_alloc handler, which covers the builder's own allocations.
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
