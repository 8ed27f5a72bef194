/*
 * Keeps a navigation mesh as tiles in a fixed array of slots, found by grid position through a
 * hash table and by reference through slot index and salt. AddTile checks a data block, points the
 * tile's arrays into it and links its polygons to one another and to the tiles around it;
 * RemoveTile undoes this and changes the salt, so old references stop resolving. Connections added
 * at run time live in a separate growing table per slot and are numbered after the tile's own
 * polygons. Init must have run, directly or through InitFromTileSet, before tiles can be added.
 */
#include "Runtime/Navigation/Core/TiledNavMesh.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <new>

#include "Runtime/Navigation/Core/NavMeshMath.h"
#include "Runtime/Navigation/Core/NavMeshMemory.h"

using namespace navmath;

namespace
{
constexpr int kAlignObject = 16;
constexpr int kAlignArray = 4;
constexpr int kMaxNearestCandidates = 128;
constexpr int32_t kNoDynamic = -1;

// Copies the bytes instead of dereferencing, because the records of a tile set follow one another
// at whatever offsets the data sizes give, and a 32-bit value may then sit at an unaligned
// address.
template <class T>
T ReadAt(const unsigned char* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Unsigned arithmetic wraps, so negative tile coordinates hash like positive ones. The mask needs
// a table size that is a power of two, which Init provides. Different positions can share a
// bucket, so whoever walks a chain compares the coordinates as well.
uint32_t ComputeTileHash(int x, int y, int mask)
{
    const uint32_t h1 = 0x8da6b343u;
    const uint32_t h2 = 0xd8163841u;
    const uint32_t n = h1 * uint32_t(x) + h2 * uint32_t(y);
    return n & uint32_t(mask);
}

// Packs a position along an edge into a byte, rounding down: 0.5 becomes 127 and 1 becomes 255.
// The first test is negated so that NaN, as from an edge of zero length, also gives 0; converting
// NaN or an out-of-range float to an integer is undefined.
uint8_t PortalFraction(float t)
{
    if (!(t > 0.0f))
        return 0;
    if (t > 1.0f)
        return 255;
    return uint8_t(t * 255.0f);
}

/// A float clamped into the quantised range before it becomes an integer.
int QuantiseClamped(float v)
{
    // Negated so that NaN ends up at 0 as well.
    if (!(v > 0.0f))
        return 0;
    if (v > 65535.0f)
        return 65535;
    return int(v);
}

// Sides go round in eighths of a turn from +x towards +z, so 0 is (1, 0), 1 is (1, 1) and 4 is
// (-1, 0). ClassifyOutsideBounds and OppositeSide depend on this numbering. Any other side returns
// false and leaves dx and dy unset.
bool OffsetOf(int side, int& dx, int& dy)
{
    static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    if (side < 0 || side > 7)
        return false;
    dx = kDx[side];
    dy = kDy[side];
    return true;
}

// Half a turn is four steps out of eight, so 1 gives 5 and 6 gives 2.
int OppositeSide(int side)
{
    return int((uint32_t(side) + 4u) & 7u);
}

const float* TileVertex(const NavMeshTile* tile, int index)
{
    return &tile->verts[index * 3];
}

/// A detail-triangle corner: a polygon vertex or one of the polygon's
/// detail vertices.
const float* DetailVertex(const NavMeshTile* tile, const NavMeshPoly* poly, const NavMeshPolyDetail* dm, int index)
{
    // Corner numbers run through the polygon's own vertices first. For a polygon of 5 vertices
    // with vertBase 40, index 3 is the polygon's fourth vertex and index 6 is detail vertex 41.
    if (index < poly->vertCount)
        return TileVertex(tile, poly->verts[index]);
    return &tile->detailVerts[(dm->vertBase + uint32_t(index - poly->vertCount)) * 3];
}

/// The crossing axis of a border side: x for sides 0 and 4, z for 2 and 6;
/// the interval runs along the other horizontal axis.
void SlabEndPoints(const float* va, const float* vb, int side, float* a, float* b, float& crossing)
{
    // Each end becomes a pair of border coordinate and height, and a gets the lower coordinate.
    // The overlap test in FindConnectingPolys relies on this order, since two tiles can walk their
    // shared border in opposite directions.
    const bool alongZ = side == 0 || side == 4;
    const int u = alongZ ? 2 : 0;
    crossing = alongZ ? va[0] : va[2];
    if (va[u] < vb[u])
    {
        a[0] = va[u]; a[1] = va[1];
        b[0] = vb[u]; b[1] = vb[1];
    }
    else
    {
        a[0] = vb[u]; a[1] = vb[1];
        b[0] = va[u]; b[1] = va[1];
    }
}

float InterpolateHeight(const float* a, const float* b, float u)
{
    const float d = b[0] - a[0];
    // An interval without length has no slope and would divide by zero, so it gives a's height.
    // Otherwise a = (0, 1), b = (10, 3) and u = 5 give 2.
    if (!(d > 0.0f))
        return a[1];
    return a[1] + (b[1] - a[1]) * (u - a[0]) / d;
}
}

// ---------------------------------------------------------------------------
// Validation

NavMeshStatus NavMeshValidateTileData(const unsigned char* data, int dataSize, int maxPolysPerTile)
{
    // Checks counts and indices that the linking and query code later follows without testing. The
    // order matters: header, counts and total size come first, because they make the arrays behind
    // them legal to read.
    const NavMeshStatus kBad = kNavMeshFailure | kNavMeshInvalidParam;
    if (!data || dataSize < int(sizeof(NavMeshTileHeader)))
        return kBad;
    const NavMeshTileHeader* h = reinterpret_cast<const NavMeshTileHeader*>(data);
    if (h->magic != kNavMeshTileMagic)
        return kNavMeshFailure | kNavMeshWrongMagic;
    if (h->version != kNavMeshTileVersion)
        return kNavMeshFailure | kNavMeshWrongVersion;
    const int32_t counts[] = {h->polyCount, h->vertCount, h->maxLinkCount, h->detailMeshCount, h->detailVertCount,
                              h->detailTriCount, h->bvNodeCount, h->offMeshConCount, h->offMeshBase};
    // A negative count would turn into a huge size once cast to unsigned in the sum and the
    // pointer steps below.
    for (int32_t c : counts)
        if (c < 0)
            return kBad;
    if (h->polyCount > maxPolysPerTile || h->vertCount > 0xFFFF)
        return kBad;
    // Summed in 64 bits, because counts near the 32-bit limit would overflow a smaller sum. The 12
    // is the three floats of a vertex. The block may be larger than this but not smaller.
    const uint64_t need = uint64_t(sizeof(NavMeshTileHeader)) + uint64_t(h->vertCount) * 12 +
                          uint64_t(h->polyCount) * sizeof(NavMeshPoly) + uint64_t(h->maxLinkCount) * sizeof(NavMeshLink) +
                          uint64_t(h->detailMeshCount) * sizeof(NavMeshPolyDetail) + uint64_t(h->detailVertCount) * 12 +
                          uint64_t(h->detailTriCount) * sizeof(NavMeshDetailTri) +
                          uint64_t(h->bvNodeCount) * sizeof(NavMeshBVNode) +
                          uint64_t(h->offMeshConCount) * sizeof(NavMeshOffMeshConnection);
    if (need > uint64_t(dataSize))
        return kBad;
    // The connections' polygons must be a run inside the polygon array, because
    // GetOffMeshConnectionByRef gets the connection's index by subtracting offMeshBase from the
    // polygon's.
    if (h->offMeshConCount > 0 && int64_t(h->offMeshBase) + h->offMeshConCount > h->polyCount)
        return kBad;

    // The same walk through the block as in AddTile. The two must change together, or the checks
    // would look at other bytes than the mesh uses.
    const unsigned char* p = data + sizeof(NavMeshTileHeader);
    p += size_t(h->vertCount) * 12;
    const NavMeshPoly* polys = reinterpret_cast<const NavMeshPoly*>(p);
    p += size_t(h->polyCount) * sizeof(NavMeshPoly);
    p += size_t(h->maxLinkCount) * sizeof(NavMeshLink);
    const NavMeshPolyDetail* dmeshes = reinterpret_cast<const NavMeshPolyDetail*>(p);
    p += size_t(h->detailMeshCount) * sizeof(NavMeshPolyDetail);
    p += size_t(h->detailVertCount) * 12;
    const NavMeshDetailTri* dtris = reinterpret_cast<const NavMeshDetailTri*>(p);
    p += size_t(h->detailTriCount) * sizeof(NavMeshDetailTri);
    const NavMeshBVNode* nodes = reinterpret_cast<const NavMeshBVNode*>(p);
    p += size_t(h->bvNodeCount) * sizeof(NavMeshBVNode);
    const NavMeshOffMeshConnection* cons = reinterpret_cast<const NavMeshOffMeshConnection*>(p);

    const bool heightMesh = (h->flags & kNavMeshTileHeightMesh) != 0;
    for (int i = 0; i < h->polyCount; ++i)
    {
        const NavMeshPoly& poly = polys[i];
        const int type = poly.GetType();
        if (type == kNavMeshPolyGround)
        {
            if (poly.vertCount < 3 || poly.vertCount > kNavMeshVertsPerPoly)
                return kBad;
            if (!heightMesh && i >= h->detailMeshCount)
                return kBad;
        }
        else if (type == kNavMeshPolyOffMeshConnection)
        {
            if (poly.vertCount != 2)
                return kBad;
        }
        else
            return kBad;
        for (int k = 0; k < poly.vertCount; ++k)
        {
            if (poly.verts[k] >= h->vertCount)
                return kBad;
            if (type != kNavMeshPolyGround)
                continue;
            // An inner neighbour is stored as its index plus one, with 0 for none, so a value
            // equal to polyCount still names the last polygon. On a border edge the mask leaves
            // the low three bits free beside the top one, which limits the direction to 0 to 7, as
            // OffsetOf expects.
            const uint16_t nei = poly.neis[k];
            if (nei & kNavMeshExternalLink)
            {
                if ((nei & 0x7FF8) != 0)
                    return kBad;
            }
            else if (nei > h->polyCount)
                return kBad;
        }
    }
    for (int i = 0; i < h->detailMeshCount; ++i)
    {
        const NavMeshPolyDetail& dm = dmeshes[i];
        if (uint64_t(dm.vertBase) + dm.vertCount > uint64_t(h->detailVertCount) ||
            uint64_t(dm.triBase) + dm.triCount > uint64_t(h->detailTriCount))
            return kBad;
        if (heightMesh || i >= h->polyCount)
            continue;
        // Corner numbers count the polygon's vertices and then its detail vertices: 4 of the first
        // and 3 of the second allow 0 to 6.
        const int limit = polys[i].vertCount + dm.vertCount;
        for (int j = 0; j < dm.triCount; ++j)
        {
            const NavMeshDetailTri& t = dtris[dm.triBase + j];
            for (int k = 0; k < 3; ++k)
                if (t.verts[k] >= limit)
                    return kBad;
        }
    }
    for (int i = 0; i < h->bvNodeCount; ++i)
    {
        // 0 or more is a leaf's polygon; a negative value is the number of nodes to move on when
        // the query box misses. That step may reach the end of the array but not pass it: with 10
        // nodes, node 6 may skip 4 at most.
        const int32_t index = nodes[i].index;
        if (index >= 0)
        {
            if (index >= h->polyCount)
                return kBad;
        }
        else if (-int64_t(index) > int64_t(h->bvNodeCount) - i)
            return kBad;
    }
    for (int i = 0; i < h->offMeshConCount; ++i)
    {
        const NavMeshOffMeshConnection& con = cons[i];
        // BaseOffMeshLinks writes through both vertex indices of this polygon, so it has to be of
        // the two-vertex kind checked above.
        if (con.poly >= h->polyCount || polys[con.poly].GetType() != kNavMeshPolyOffMeshConnection)
            return kBad;
    }
    return kNavMeshSuccess;
}

// ---------------------------------------------------------------------------
// Creation

TiledNavMesh::TiledNavMesh() = default;

TiledNavMesh::~TiledNavMesh()
{
    FreeAll();
}

// Builds the object inside a block from NavMeshAllocate and returns null when there is no memory.
// It has to go back through Destroy, which runs the destructor by hand and then frees the block; a
// plain delete would give the block to the wrong allocator.
TiledNavMesh* TiledNavMesh::Create()
{
    void* block = NavMeshAllocate(sizeof(TiledNavMesh), kAlignObject);
    return block ? new (block) TiledNavMesh() : nullptr;
}

void TiledNavMesh::Destroy(TiledNavMesh* mesh)
{
    if (!mesh)
        return;
    mesh->~TiledNavMesh();
    NavMeshFree(mesh);
}

// Frees tile data where the slot's flag says the mesh owns it; other blocks stay the caller's. The
// data and the dynamic tables go first, because they are reached through the two arrays freed
// after the loop. With m_Tiles null again, Init accepts the mesh once more.
void TiledNavMesh::FreeAll()
{
    for (int i = 0; i < m_TileCount && m_Tiles; ++i)
    {
        if (m_Tiles[i].flags & kNavMeshTileFreeData)
            NavMeshFree(m_Tiles[i].data);
        m_Tiles[i].data = nullptr;
        if (m_Dynamic)
            ClearDynamicTable(i);
    }
    NavMeshFree(m_Tiles);
    NavMeshFree(m_Dynamic);
    NavMeshFree(m_PosLookup);
    m_Tiles = nullptr;
    m_Dynamic = nullptr;
    m_PosLookup = nullptr;
    m_TileCount = 0;
    m_TilesInUse = 0;
    m_NextFree = nullptr;
}

NavMeshStatus TiledNavMesh::Init(const NavMeshParams& params)
{
    // An initialised mesh is refused, as its arrays would be lost. The limit of 2^30 keeps the
    // rounding to a power of two within 32 bits.
    if (m_Tiles || params.tileCount <= 0 || params.maxTiles <= 0 || params.maxPolys <= 0 ||
        params.maxTiles > (1 << 30) || params.maxPolys > (1 << 30))
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Salt, tile index and polygon index share the 32 bits of a reference. 1000 tiles need 10 bits
    // and 4096 polygons need 12, which leaves 10 for the salt, the least accepted here; 1025 tiles
    // would leave 9 and be refused.
    const uint32_t tileBits = Log2(NextPow2(uint32_t(params.maxTiles)));
    const uint32_t polyBits = Log2(NextPow2(uint32_t(params.maxPolys)));
    const int saltBits = 32 - int(tileBits) - int(polyBits);
    if (saltBits < 10)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Slots beyond what the tile field can name would alias other slots'
    // references.
    if (uint64_t(params.tileCount) > (uint64_t(1) << tileBits))
        return kNavMeshFailure | kNavMeshInvalidParam;

    m_Params = params;
    Copy(m_Origin, params.origin);
    m_TileWidth = params.tileWidth;
    m_TileHeight = params.tileHeight;
    m_TileBits = tileBits;
    m_PolyBits = polyBits;
    // Capped at 31 because RemoveTile shifts 1u by this number, and a shift by 32 is undefined.
    m_SaltBits = uint32_t(saltBits < 31 ? saltBits : 31);

    // About one bucket for four slots, rounded up to a power of two so that size minus one works
    // as a bit mask: 100 slots give 25, then 32 buckets and a mask of 31. The minimum of 1 covers
    // fewer than four slots, where the division gives 0.
    m_LutSize = int(NextPow2(uint32_t(params.tileCount / 4)));
    if (m_LutSize < 1)
        m_LutSize = 1;
    m_LutMask = m_LutSize - 1;

    m_Tiles = static_cast<NavMeshTile*>(NavMeshAllocate(sizeof(NavMeshTile) * size_t(params.tileCount), kAlignObject));
    m_Dynamic = static_cast<NavMeshDynamicTable*>(
        NavMeshAllocate(sizeof(NavMeshDynamicTable) * size_t(params.tileCount), kAlignObject));
    m_PosLookup = static_cast<NavMeshTile**>(NavMeshAllocate(sizeof(NavMeshTile*) * size_t(m_LutSize), kAlignObject));
    // Whichever allocations worked are given back, and m_Tiles ends up null, so a later Init is
    // not turned away.
    if (!m_Tiles || !m_Dynamic || !m_PosLookup)
    {
        NavMeshFree(m_Tiles);
        NavMeshFree(m_Dynamic);
        NavMeshFree(m_PosLookup);
        m_Tiles = nullptr;
        m_Dynamic = nullptr;
        m_PosLookup = nullptr;
        return kNavMeshFailure | kNavMeshOutOfMemory;
    }
    m_TileCount = params.tileCount;
    std::memset(static_cast<void*>(m_Tiles), 0, sizeof(NavMeshTile) * size_t(m_TileCount));
    std::memset(static_cast<void*>(m_PosLookup), 0, sizeof(NavMeshTile*) * size_t(m_LutSize));
    for (int i = 0; i < m_TileCount; ++i)
    {
        NavMeshDynamicTable& table = m_Dynamic[i];
        table.polyCount = 0;
        table.polyLinks = nullptr;
        table.links = nullptr;
        table.linkCapacity = 0;
        table.linkFree = kNoDynamic;
        table.connections = nullptr;
        table.connectionCapacity = 0;
        table.connectionFree = kNoDynamic;
    }
    m_NextFree = nullptr;
    // Pushed from the back, so slot 0 is the first to come off the list. Salts start at 1, which
    // keeps references into slot 0 different from 0.
    for (int i = m_TileCount - 1; i >= 0; --i)
    {
        m_Tiles[i].salt = 1;
        m_Tiles[i].next = m_NextFree;
        m_NextFree = &m_Tiles[i];
    }
    m_TilesInUse = 0;
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::InitFromTileSet(const void* blob, size_t size)
{
    const unsigned char* data = static_cast<const unsigned char*>(blob);
    if (!data || size < 8)
        return kNavMeshFailure | kNavMeshInvalidParam;
    if (ReadAt<uint32_t>(data) != kNavMeshTileSetMagic)
        return kNavMeshFailure | kNavMeshWrongMagic;
    if (ReadAt<int32_t>(data + 4) != kNavMeshTileSetVersion)
        return kNavMeshFailure | kNavMeshWrongVersion;
    if (size < sizeof(NavMeshTileSetHeader))
        return kNavMeshFailure | kNavMeshInvalidParam;
    NavMeshTileSetHeader header;
    std::memcpy(&header, data, sizeof(header));
    // An empty set succeeds without calling Init, so a fresh mesh still has no slots afterwards
    // and AddTile refuses tiles.
    if (header.tileCount == 0)
        return kNavMeshSuccess;
    if (header.tileCount < 0)
        return kNavMeshFailure | kNavMeshInvalidParam;

    NavMeshParams params;
    Copy(params.origin, header.origin);
    params.tileWidth = header.tileWidth;
    params.tileHeight = header.tileHeight;
    params.tileCount = header.tileCount;
    params.maxTiles = header.maxTiles;
    params.maxPolys = header.maxPolys;
    NavMeshStatus status = Init(params);
    if (NavMeshStatusFailed(status))
        return status;

    // Each record is a reference, a size and that many bytes. The size test before each step keeps
    // offset from passing size; otherwise the unsigned subtraction size - offset would wrap and
    // let reads run past the end.
    size_t offset = sizeof(NavMeshTileSetHeader);
    for (int i = 0; i < header.tileCount; ++i)
    {
        if (size - offset < 8)
            return kNavMeshFailure | kNavMeshInvalidParam;
        const uint32_t ref = ReadAt<uint32_t>(data + offset);
        const uint32_t dataSize = ReadAt<uint32_t>(data + offset + 4);
        offset += 8;
        if (dataSize > size - offset || dataSize > uint32_t(INT_MAX))
            return kNavMeshFailure | kNavMeshInvalidParam;
        // A record without a reference or without data adds no tile, but any bytes it has must
        // still be stepped over.
        if (ref == 0 || dataSize == 0)
        {
            offset += dataSize;
            continue;
        }
        unsigned char* copy = static_cast<unsigned char*>(NavMeshAllocate(dataSize, kAlignObject));
        if (!copy)
            return kNavMeshFailure | kNavMeshOutOfMemory;
        std::memcpy(copy, data + offset, dataSize);
        // Passing the stored reference puts the tile into the slot and under the salt it names, so
        // polygon references that belong to the set resolve. The mesh owns the copy from the
        // moment AddTile succeeds, so after a failure it is freed here. Tiles added before a
        // failure stay in the mesh.
        status = AddTile(copy, int(dataSize), kNavMeshTileFreeData, ref, nullptr);
        if (NavMeshStatusFailed(status))
        {
            NavMeshFree(copy);
            return status;
        }
        offset += dataSize;
    }
    return kNavMeshSuccess;
}

// ---------------------------------------------------------------------------
// Links

uint32_t TiledNavMesh::AllocLink(NavMeshTile* tile)
{
    // Links come from the fixed array in the tile's data, the free ones chained through next. When
    // they run out, the callers leave the link out instead of failing, and the polygon has one way
    // out fewer.
    if (tile->linksFreeList == kNavMeshNullLink)
        return kNavMeshNullLink;
    const uint32_t link = tile->linksFreeList;
    tile->linksFreeList = tile->links[link].next;
    return link;
}

void TiledNavMesh::FreeLink(NavMeshTile* tile, uint32_t link)
{
    // Overwrites next, so code that walks a list must read the following index before freeing a
    // link, as UnconnectExtLinks does.
    tile->links[link].next = tile->linksFreeList;
    tile->linksFreeList = link;
}

// Turns the neighbour numbers stored on the polygons' edges into links. It starts each polygon's
// list afresh, those of connections included, so it has to run before BaseOffMeshLinks and the
// links to other tiles, which add to these lists.
void TiledNavMesh::ConnectIntLinks(NavMeshTile* tile)
{
    const NavMeshPolyRef base = GetPolyRefBase(tile);
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        NavMeshPoly* poly = &tile->polys[i];
        poly->firstLink = kNavMeshNullLink;
        if (poly->GetType() == kNavMeshPolyOffMeshConnection)
            continue;
        // New links go to the front of the list, so walking the edges backwards leaves them in
        // rising edge order.
        for (int j = poly->vertCount - 1; j >= 0; --j)
        {
            const uint16_t nei = poly->neis[j];
            if (nei == 0 || (nei & kNavMeshExternalLink))
                continue;
            const uint32_t idx = AllocLink(tile);
            if (idx == kNavMeshNullLink)
                continue;
            NavMeshLink* link = &tile->links[idx];
            // The base has its polygon bits at zero, so OR puts the index in place: a nei of 5
            // names polygon 4.
            link->ref = base | uint32_t(nei - 1);
            link->edge = uint8_t(j);
            link->side = kNavMeshSameTile;
            link->bmin = 0;
            link->bmax = 0;
            link->next = poly->firstLink;
            poly->firstLink = idx;
        }
    }
}

// Ties the connections that start in this tile to the ground. Each end is snapped to the nearest
// polygon and the connection's own vertex is moved to that point. The connection gets a link to
// the polygon, and the polygon gets one to the connection, except at the far end of a one-way
// connection, which cannot be entered there.
void TiledNavMesh::BaseOffMeshLinks(NavMeshTile* tile)
{
    const NavMeshPolyRef base = GetPolyRefBase(tile);
    for (int i = 0; i < tile->header->offMeshConCount; ++i)
    {
        NavMeshOffMeshConnection* con = &tile->offMeshCons[i];
        NavMeshPoly* poly = &tile->polys[con->poly];
        const float ext[3] = {con->radius, tile->header->walkableClimb, con->radius};
        for (int end = 0; end < 2; ++end)
        {
            // The far end lies in another tile; ConnectExtOffMeshLinks joins it once both tiles
            // are present.
            if (end == 1 && con->side != kNavMeshSameTile)
                break;
            const float* p = &con->pos[end * 3];
            float nearest[3];
            const NavMeshPolyRef ref = FindNearestPolyInTile(tile, p, ext, nearest);
            if (!ref)
                continue;
            // The search box is square, so its corners reach beyond the radius: with a radius of
            // 1, a hit at offset (0.9, 0.9) has a squared distance of 1.62 and is refused.
            if (Dist2DSqr(p, nearest) > con->radius * con->radius)
                continue;
            Copy(&tile->verts[poly->verts[end] * 3], nearest);
            uint32_t idx = AllocLink(tile);
            if (idx != kNavMeshNullLink)
            {
                NavMeshLink* link = &tile->links[idx];
                link->ref = ref;
                link->edge = uint8_t(end);
                link->side = kNavMeshSameTile;
                link->bmin = link->bmax = 0;
                link->next = poly->firstLink;
                poly->firstLink = idx;
            }
            if (end == 1 && !(con->flags & kNavMeshOffMeshBidirectional))
                continue;
            idx = AllocLink(tile);
            if (idx != kNavMeshNullLink)
            {
                NavMeshPoly* landPoly = &tile->polys[DecodePolyIdPoly(ref)];
                NavMeshLink* link = &tile->links[idx];
                link->ref = base | uint32_t(con->poly);
                // The connection is entered from inside the ground polygon and not across one of
                // its edges, so no edge index is stored.
                link->edge = 0xFF;
                link->side = kNavMeshSameTile;
                link->bmin = link->bmax = 0;
                link->next = landPoly->firstLink;
                landPoly->firstLink = idx;
            }
        }
    }
}

int TiledNavMesh::FindConnectingPolys(const float* va, const float* vb, const NavMeshTile* tile, int side,
                                      NavMeshPolyRef* con, float* conarea, int maxcon) const
{
    // Collects the polygons of tile that share a stretch of border with the edge from va to vb.
    // side is meant as seen from tile, so the caller passes the opposite of the direction it looks
    // in. conarea receives the start and end of each shared stretch along the border, and matches
    // beyond maxcon are dropped.
    if (!tile)
        return 0;
    float amin[2], amax[2], apos;
    SlabEndPoints(va, vb, side, amin, amax, apos);
    const uint16_t m = uint16_t(kNavMeshExternalLink | side);
    const float climb = 2.0f * tile->header->walkableClimb;
    const NavMeshPolyRef base = GetPolyRefBase(tile);
    int n = 0;
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        const NavMeshPoly* poly = &tile->polys[i];
        if (poly->GetType() != kNavMeshPolyGround)
            continue;
        for (int j = 0; j < poly->vertCount; ++j)
        {
            if (poly->neis[j] != m)
                continue;
            const float* vc = TileVertex(tile, poly->verts[j]);
            const float* vd = TileVertex(tile, poly->verts[(j + 1) % poly->vertCount]);
            float bmin[2], bmax[2], bpos;
            SlabEndPoints(vc, vd, side, bmin, bmax, bpos);
            // Both edges must lie on the same border line to within 0.01. The test is negated,
            // like the two below, so that NaN counts as no match.
            if (!(std::fabs(apos - bpos) <= 0.01f))
                continue;
            const float lo = Max(amin[0], bmin[0]);
            const float hi = Min(amax[0], bmax[0]);
            // Meeting in a corner is not enough. Edges from 0 to 4 and from 3 to 8 share 3 to 4
            // and pass; 0 to 4 and 4 to 8 share nothing.
            if (!(hi - lo > 0.01f))
                continue;
            // The height gaps at the two ends of the shared stretch. The polygons connect when the
            // edges cross or when either gap is within twice the walkable climb. With a climb of
            // 0.5, gaps of 1.5 and 0.8 connect, 1.5 and 1.2 do not, and 1.5 and -1.5 do, because
            // the edges cross in between.
            const float d0 = InterpolateHeight(amin, amax, lo) - InterpolateHeight(bmin, bmax, lo);
            const float d1 = InterpolateHeight(amin, amax, hi) - InterpolateHeight(bmin, bmax, hi);
            const float climbSqr = climb * climb;
            if (!(d0 * d1 < 0.0f || d0 * d0 <= climbSqr || d1 * d1 <= climbSqr))
                continue;
            if (n < maxcon)
            {
                conarea[n * 2 + 0] = lo;
                conarea[n * 2 + 1] = hi;
                con[n] = base | uint32_t(i);
                ++n;
            }
            // Without this, a polygon with two matching edges could be listed twice.
            break;
        }
    }
    return n;
}

void TiledNavMesh::ConnectExtLinks(NavMeshTile* tile, NavMeshTile* target, int side)
{
    // Works in one direction: the links go into tile and point at target, so AddTile calls it a
    // second time with the two swapped. A side of -1 takes border edges of every direction and is
    // used for tiles at the same grid position.
    if (!tile || !target)
        return;
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        NavMeshPoly* poly = &tile->polys[i];
        if (poly->GetType() != kNavMeshPolyGround)
            continue;
        const int nv = poly->vertCount;
        for (int j = 0; j < nv; ++j)
        {
            if (!(poly->neis[j] & kNavMeshExternalLink))
                continue;
            const int dir = poly->neis[j] & 0xff;
            if (side != -1 && dir != side)
                continue;
            const float* va = TileVertex(tile, poly->verts[j]);
            const float* vb = TileVertex(tile, poly->verts[(j + 1) % nv]);
            // Room for four neighbours along one edge; further ones get no link.
            NavMeshPolyRef nei[4];
            float neia[4 * 2];
            const int nnei = FindConnectingPolys(va, vb, target, OppositeSide(dir), nei, neia, 4);
            for (int k = 0; k < nnei; ++k)
            {
                const uint32_t idx = AllocLink(tile);
                if (idx == kNavMeshNullLink)
                    break;
                NavMeshLink* link = &tile->links[idx];
                link->ref = nei[k];
                link->edge = uint8_t(j);
                link->side = uint8_t(dir);
                link->next = poly->firstLink;
                poly->firstLink = idx;
                // The shared stretch is stored as fractions of this edge, measured from va to vb.
                // An edge from z 0 to 10 that shares 2.5 to 5 gives 0.25 and 0.5, stored as 63 and
                // 127. When the edge runs from 10 to 0 the fractions come out as 0.75 and 0.5,
                // hence the swap.
                const int u = (dir == 0 || dir == 4) ? 2 : 0;
                const float span = vb[u] - va[u];
                float tmin = (neia[k * 2 + 0] - va[u]) / span;
                float tmax = (neia[k * 2 + 1] - va[u]) / span;
                if (tmin > tmax)
                {
                    const float t = tmin;
                    tmin = tmax;
                    tmax = t;
                }
                link->bmin = PortalFraction(tmin);
                link->bmax = PortalFraction(tmax);
            }
        }
    }
}

// Joins the far ends of connections that start in target to the ground of tile. Each link is taken
// from the array of the tile whose polygon holds it: the connection's from target, the landing
// polygon's from tile.
void TiledNavMesh::ConnectExtOffMeshLinks(NavMeshTile* tile, NavMeshTile* target, int side)
{
    if (!tile || !target)
        return;
    const uint8_t opposite = uint8_t(OppositeSide(side));
    const NavMeshPolyRef targetBase = GetPolyRefBase(target);
    for (int i = 0; i < target->header->offMeshConCount; ++i)
    {
        NavMeshOffMeshConnection* con = &target->offMeshCons[i];
        // For a neighbour, con->side is the direction in which the connection leaves target. If
        // target lies on side 0 of tile, the connections that matter leave it through side 4.
        if (con->side != opposite)
            continue;
        NavMeshPoly* conPoly = &target->polys[con->poly];
        const float ext[3] = {con->radius, target->header->walkableClimb, con->radius};
        const float* p = &con->pos[3];
        float nearest[3];
        const NavMeshPolyRef ref = FindNearestPolyInTile(tile, p, ext, nearest);
        if (!ref)
            continue;
        if (Dist2DSqr(p, nearest) > con->radius * con->radius)
            continue;
        // GetOffMeshConnectionPolyEndPoints reads the ends from these vertices, so the far one has
        // to be moved onto the ground here.
        Copy(&target->verts[conPoly->verts[1] * 3], nearest);
        uint32_t idx = AllocLink(target);
        if (idx != kNavMeshNullLink)
        {
            NavMeshLink* link = &target->links[idx];
            link->ref = ref;
            link->edge = 1;
            link->side = opposite;
            link->bmin = link->bmax = 0;
            link->next = conPoly->firstLink;
            conPoly->firstLink = idx;
        }
        if (con->flags & kNavMeshOffMeshBidirectional)
        {
            idx = AllocLink(tile);
            if (idx != kNavMeshNullLink)
            {
                NavMeshPoly* landPoly = &tile->polys[DecodePolyIdPoly(ref)];
                NavMeshLink* link = &tile->links[idx];
                link->ref = targetBase | uint32_t(con->poly);
                link->edge = 0xFF;
                link->side = uint8_t(side);
                link->bmin = link->bmax = 0;
                link->next = landPoly->firstLink;
                landPoly->firstLink = idx;
            }
        }
    }
}

// Takes the links that lead into target out of the lists in tile and returns them to the pool of
// tile. They are recognised by slot index alone, without the salt, so this has to happen before
// another tile moves into the slot.
void TiledNavMesh::UnconnectExtLinks(NavMeshTile* tile, NavMeshTile* target)
{
    if (!tile || !target)
        return;
    const uint32_t targetNum = uint32_t(target - m_Tiles);
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        NavMeshPoly* poly = &tile->polys[i];
        uint32_t j = poly->firstLink;
        uint32_t prev = kNavMeshNullLink;
        while (j != kNavMeshNullLink)
        {
            NavMeshLink* link = &tile->links[j];
            const uint32_t next = link->next;
            if (link->side != kNavMeshSameTile && DecodePolyIdTile(link->ref) == targetNum)
            {
                // prev stays where it is when a link is taken out, so several matching links in a
                // row come off correctly.
                if (prev == kNavMeshNullLink)
                    poly->firstLink = next;
                else
                    tile->links[prev].next = next;
                FreeLink(tile, j);
            }
            else
                prev = j;
            j = next;
        }
    }
}

// ---------------------------------------------------------------------------
// Tiles

NavMeshStatus TiledNavMesh::AddTile(unsigned char* data, int dataSize, int flags, NavMeshTileRef lastRef,
                                    NavMeshTileRef* result)
{
    // The block is checked, then a slot is chosen, then the one allocation is made, and the mesh
    // changes after that. A failure therefore leaves the data with the caller. On success the tile
    // points into data, which must stay where it is until the tile is removed.
    if (!m_Tiles || !data || dataSize < int(sizeof(NavMeshTileHeader)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    NavMeshTileHeader* header = reinterpret_cast<NavMeshTileHeader*>(data);
    if (header->magic != kNavMeshTileMagic)
        return kNavMeshFailure | kNavMeshWrongMagic;
    if (header->version != kNavMeshTileVersion)
        return kNavMeshFailure | kNavMeshWrongVersion;
    // The limit is what the polygon field can count, which may exceed the maxPolys given to Init:
    // 1000 polygons get 10 bits and allow 1024.
    NavMeshStatus status = NavMeshValidateTileData(data, dataSize, 1 << m_PolyBits);
    if (NavMeshStatusFailed(status))
        return status;
    // One grid position can hold several tiles as long as their layers differ.
    if (GetTileAt(header->x, header->y, header->layer))
        return kNavMeshFailure;

    NavMeshTile* tile = nullptr;
    if (!lastRef)
    {
        if (!m_NextFree)
            return kNavMeshFailure | kNavMeshOutOfMemory;
        tile = m_NextFree;
    }
    else
    {
        const uint32_t tileIndex = DecodePolyIdTile(lastRef);
        const uint32_t salt = DecodePolyIdSalt(lastRef);
        if (tileIndex >= uint32_t(m_TileCount))
            return kNavMeshFailure | kNavMeshOutOfMemory;
        // A salt of 0 would make the slot's first polygon reference 0, which
        // means none.
        if (salt == 0)
            return kNavMeshFailure | kNavMeshInvalidParam;
        NavMeshTile* target = &m_Tiles[tileIndex];
        // The named slot has to be free, and being on this list is the proof; a slot in use is not
        // found and the call fails.
        NavMeshTile* it = m_NextFree;
        while (it && it != target)
            it = it->next;
        if (!it)
            return kNavMeshFailure | kNavMeshOutOfMemory;
        tile = target;
    }
    const int slot = int(tile - m_Tiles);

    // The dynamic table's per-polygon heads, before anything is changed, so
    // that running out of memory leaves the mesh as it was.
    int32_t* polyLinks = nullptr;
    if (header->polyCount > 0)
    {
        polyLinks = static_cast<int32_t*>(NavMeshAllocate(sizeof(int32_t) * size_t(header->polyCount), kAlignArray));
        if (!polyLinks)
            return kNavMeshFailure | kNavMeshOutOfMemory;
        for (int i = 0; i < header->polyCount; ++i)
            polyLinks[i] = kNoDynamic;
    }

    // Off the free list.
    if (!lastRef)
        m_NextFree = tile->next;
    else
    {
        NavMeshTile* prev = nullptr;
        NavMeshTile* it = m_NextFree;
        // The walk above has shown that the slot is on the list, so this one needs no test for the
        // end.
        while (it != tile)
        {
            prev = it;
            it = it->next;
        }
        if (prev)
            prev->next = tile->next;
        else
            m_NextFree = tile->next;
        // With the salt of the given reference back in place, references made for the tile under
        // that salt resolve again.
        tile->salt = DecodePolyIdSalt(lastRef);
    }

    const uint32_t h = ComputeTileHash(header->x, header->y, m_LutMask);
    // next serves the free list as well as this chain, so the slot must be off the first before it
    // joins the second.
    tile->next = m_PosLookup[h];
    m_PosLookup[h] = tile;

    // Cuts the block into its arrays without copying, in the order the validator walked it. The
    // linking below therefore writes links, first-link indices and snapped vertices straight into
    // data.
    unsigned char* d = data + sizeof(NavMeshTileHeader);
    tile->verts = reinterpret_cast<float*>(d);
    d += size_t(header->vertCount) * 12;
    tile->polys = reinterpret_cast<NavMeshPoly*>(d);
    d += size_t(header->polyCount) * sizeof(NavMeshPoly);
    tile->links = reinterpret_cast<NavMeshLink*>(d);
    d += size_t(header->maxLinkCount) * sizeof(NavMeshLink);
    tile->detailMeshes = reinterpret_cast<NavMeshPolyDetail*>(d);
    d += size_t(header->detailMeshCount) * sizeof(NavMeshPolyDetail);
    tile->detailVerts = reinterpret_cast<float*>(d);
    d += size_t(header->detailVertCount) * 12;
    tile->detailTris = reinterpret_cast<NavMeshDetailTri*>(d);
    d += size_t(header->detailTriCount) * sizeof(NavMeshDetailTri);
    // With a null tree, QueryPolygonsInTile tests the polygons one by one.
    tile->bvTree = header->bvNodeCount ? reinterpret_cast<NavMeshBVNode*>(d) : nullptr;
    d += size_t(header->bvNodeCount) * sizeof(NavMeshBVNode);
    tile->offMeshCons = reinterpret_cast<NavMeshOffMeshConnection*>(d);

    // Chains the whole link array into the free list, so an array of 3 reads 0, 1, 2, end.
    tile->linksFreeList = header->maxLinkCount > 0 ? 0 : kNavMeshNullLink;
    for (int i = 0; i < header->maxLinkCount; ++i)
        tile->links[i].next = (i + 1 < header->maxLinkCount) ? uint32_t(i + 1) : kNavMeshNullLink;

    // From here on GetTileAt and GetTilesAt see the tile, since they pass over slots without a
    // header. The linking steps read their counts through it, so it has to be set before them.
    tile->header = header;
    tile->data = data;
    tile->dataSize = dataSize;
    tile->flags = flags;

    ConnectIntLinks(tile);
    BaseOffMeshLinks(tile);

    NavMeshTile* neis[kMaxNeighbourTiles];
    int nneis = GetTilesAt(header->x, header->y, neis, kMaxNeighbourTiles);
    for (int j = 0; j < nneis; ++j)
    {
        // The new tile is already in the chain and would otherwise be linked to itself.
        if (neis[j] == tile)
            continue;
        ConnectExtLinks(tile, neis[j], -1);
        ConnectExtLinks(neis[j], tile, -1);
        ConnectExtOffMeshLinks(tile, neis[j], -1);
        ConnectExtOffMeshLinks(neis[j], tile, -1);
    }
    for (int side = 0; side < 8; ++side)
    {
        nneis = GetNeighbourTilesAt(header->x, header->y, side, neis, kMaxNeighbourTiles);
        for (int j = 0; j < nneis; ++j)
        {
            // Both directions are needed, because a tile's lists hold just the ways out of it. A
            // neighbour on side 2 sees this tile on side 6, so the second call gets the opposite
            // side.
            ConnectExtLinks(tile, neis[j], side);
            ConnectExtLinks(neis[j], tile, OppositeSide(side));
            ConnectExtOffMeshLinks(tile, neis[j], side);
            ConnectExtOffMeshLinks(neis[j], tile, OppositeSide(side));
        }
    }

    // Clearing comes first because it would free the new heads as well. polyCount is also where
    // the numbers of dynamic connections begin, so it must equal the tile's own count.
    ClearDynamicTable(slot);
    NavMeshDynamicTable& table = m_Dynamic[slot];
    table.polyCount = header->polyCount;
    table.polyLinks = polyLinks;

    // The range grows with each added position, and RemoveTile does not shrink it.
    if (!m_HasRange)
    {
        m_RangeMin[0] = m_RangeMax[0] = header->x;
        m_RangeMin[1] = m_RangeMax[1] = header->y;
        m_HasRange = true;
    }
    else
    {
        m_RangeMin[0] = header->x < m_RangeMin[0] ? header->x : m_RangeMin[0];
        m_RangeMin[1] = header->y < m_RangeMin[1] ? header->y : m_RangeMin[1];
        m_RangeMax[0] = header->x > m_RangeMax[0] ? header->x : m_RangeMax[0];
        m_RangeMax[1] = header->y > m_RangeMax[1] ? header->y : m_RangeMax[1];
    }
    ++m_TilesInUse;
    if (result)
        *result = GetTileRef(tile);
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::RemoveTile(NavMeshTileRef ref, unsigned char** data, int* dataSize)
{
    if (!ref || !m_Tiles)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const uint32_t tileIndex = DecodePolyIdTile(ref);
    const uint32_t salt = DecodePolyIdSalt(ref);
    if (tileIndex >= uint32_t(m_TileCount))
        return kNavMeshFailure | kNavMeshInvalidParam;
    NavMeshTile* tile = &m_Tiles[tileIndex];
    if (tile->salt != salt || !tile->header)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // Copied now, because the header is part of the data that may be freed further down.
    const int x = tile->header->x, y = tile->header->y;

    NavMeshTile* neis[kMaxNeighbourTiles];
    for (int side = 0; side < 8; ++side)
    {
        // A neighbour may hold links onto dynamic connections that start in this tile. They carry
        // the side on which the neighbour sees this tile, 4 for a neighbour on side 0, and would
        // lead to entries that the next step clears.
        const int nneis = GetNeighbourTilesAt(x, y, side, neis, kMaxNeighbourTiles);
        for (int j = 0; j < nneis; ++j)
            RemoveDynamicLinksWithSide(int(neis[j] - m_Tiles), OppositeSide(side));
    }
    ClearDynamicTable(int(tileIndex));

    // The tile has to leave the position chain while next still belongs to it; at the end of the
    // method the field is reused for the free list.
    const uint32_t h = ComputeTileHash(x, y, m_LutMask);
    NavMeshTile* prev = nullptr;
    NavMeshTile* cur = m_PosLookup[h];
    while (cur)
    {
        if (cur == tile)
        {
            if (prev)
                prev->next = cur->next;
            else
                m_PosLookup[h] = cur->next;
            break;
        }
        prev = cur;
        cur = cur->next;
    }

    // Links inside the tile need no undoing, as they vanish with its data. Those held by other
    // layers and by the eight neighbours must go one by one.
    int nneis = GetTilesAt(x, y, neis, kMaxNeighbourTiles);
    for (int j = 0; j < nneis; ++j)
        if (neis[j] != tile)
            UnconnectExtLinks(neis[j], tile);
    for (int side = 0; side < 8; ++side)
    {
        nneis = GetNeighbourTilesAt(x, y, side, neis, kMaxNeighbourTiles);
        for (int j = 0; j < nneis; ++j)
            UnconnectExtLinks(neis[j], tile);
    }

    // Data owned by the mesh is freed and reported as null with size 0. Other data is handed back
    // through the two parameters and remains the caller's to free.
    if (tile->flags & kNavMeshTileFreeData)
    {
        NavMeshFree(tile->data);
        if (data)
            *data = nullptr;
        if (dataSize)
            *dataSize = 0;
    }
    else
    {
        if (data)
            *data = tile->data;
        if (dataSize)
            *dataSize = tile->dataSize;
    }
    tile->header = nullptr;
    tile->flags = 0;
    tile->linksFreeList = kNavMeshNullLink;
    tile->polys = nullptr;
    tile->verts = nullptr;
    tile->links = nullptr;
    tile->detailMeshes = nullptr;
    tile->detailVerts = nullptr;
    tile->detailTris = nullptr;
    tile->bvTree = nullptr;
    tile->offMeshCons = nullptr;
    tile->data = nullptr;
    tile->dataSize = 0;

    // The new salt makes references to the removed tile fail. Salts run from 1 to 2^m_SaltBits -
    // 1: with 10 bits, 1023 plus 1 is masked to 0 and then becomes 1.
    tile->salt = (tile->salt + 1) & ((1u << m_SaltBits) - 1);
    if (tile->salt == 0)
        tile->salt = 1;
    // Put at the head, so the next AddTile without a reference takes this slot; ReloadTile counts
    // on that.
    tile->next = m_NextFree;
    m_NextFree = tile;
    --m_TilesInUse;
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::ReloadTile(const void* tileSet, size_t size, int slotIndex)
{
    const unsigned char* data = static_cast<const unsigned char*>(tileSet);
    if (!data || size < sizeof(NavMeshTileSetHeader) || !m_Tiles)
        return kNavMeshFailure | kNavMeshInvalidParam;
    NavMeshTileSetHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != kNavMeshTileSetMagic)
        return kNavMeshFailure | kNavMeshWrongMagic;
    if (header.version != kNavMeshTileSetVersion)
        return kNavMeshFailure | kNavMeshWrongVersion;
    if (slotIndex < 0 || slotIndex >= header.tileCount || slotIndex >= m_TileCount)
        return kNavMeshFailure;
    // Records differ in size, so those before the wanted one are stepped over in turn. At the
    // wanted one offset stays at the start of its data, ready for the copy below.
    size_t offset = sizeof(NavMeshTileSetHeader);
    uint32_t ref = 0, dataSize = 0;
    for (int i = 0; i <= slotIndex; ++i)
    {
        if (size - offset < 8)
            return kNavMeshFailure | kNavMeshInvalidParam;
        ref = ReadAt<uint32_t>(data + offset);
        dataSize = ReadAt<uint32_t>(data + offset + 4);
        offset += 8;
        if (dataSize > size - offset || dataSize > uint32_t(INT_MAX))
            return kNavMeshFailure | kNavMeshInvalidParam;
        if (i < slotIndex)
            offset += dataSize;
    }
    if (ref == 0 || dataSize == 0)
        return kNavMeshFailure;
    NavMeshTile* tile = &m_Tiles[slotIndex];
    // The old tile has to go first, because AddTile refuses a second tile at the same position and
    // layer.
    if (tile->header)
    {
        const NavMeshStatus status = RemoveTile(GetTileRef(tile), nullptr, nullptr);
        if (NavMeshStatusFailed(status))
            return status;
    }
    unsigned char* copy = static_cast<unsigned char*>(NavMeshAllocate(dataSize, kAlignObject));
    if (!copy)
        return kNavMeshFailure | kNavMeshOutOfMemory;
    std::memcpy(copy, data + offset, dataSize);
    // When a tile was removed above, its slot now heads the free list and is taken again with the
    // raised salt. Passing the stored reference instead would bring back the salt written in the
    // set.
    const NavMeshStatus status = AddTile(copy, int(dataSize), kNavMeshTileFreeData, 0, nullptr);
    if (NavMeshStatusFailed(status))
        NavMeshFree(copy);
    return status;
}

// ---------------------------------------------------------------------------
// Lookups

NavMeshTile* TiledNavMesh::GetTileAt(int x, int y, int layer) const
{
    if (!m_PosLookup)
        return nullptr;
    NavMeshTile* tile = m_PosLookup[ComputeTileHash(x, y, m_LutMask)];
    while (tile)
    {
        if (tile->header && tile->header->x == x && tile->header->y == y && tile->header->layer == layer)
            return tile;
        tile = tile->next;
    }
    return nullptr;
}

int TiledNavMesh::GetTilesAt(int x, int y, NavMeshTile** tiles, int maxTiles) const
{
    // Tiles come in chain order, the latest added first, and those beyond maxTiles are left out.
    // The chain may also hold tiles of other positions with the same hash, which the comparison
    // skips.
    if (!m_PosLookup)
        return 0;
    int n = 0;
    NavMeshTile* tile = m_PosLookup[ComputeTileHash(x, y, m_LutMask)];
    while (tile)
    {
        if (tile->header && tile->header->x == x && tile->header->y == y)
        {
            if (n < maxTiles)
                tiles[n++] = tile;
        }
        tile = tile->next;
    }
    return n;
}

int TiledNavMesh::GetNeighbourTilesAt(int x, int y, int side, NavMeshTile** tiles, int maxTiles) const
{
    int dx, dy;
    if (!OffsetOf(side, dx, dy))
        return 0;
    // Widened to 64 bits so that a step beyond the last coordinate is caught and does not
    // overflow.
    const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
    if (nx < INT_MIN || nx > INT_MAX || ny < INT_MIN || ny > INT_MAX)
        return 0;
    return GetTilesAt(int(nx), int(ny), tiles, maxTiles);
}

void TiledNavMesh::CalcTileLoc(const float* pos, int* tx, int* ty) const
{
    const auto toInt = [](float v) {
        // Floor and not truncation, so that positions below the origin get negative tiles: with a
        // width of 10, an offset of -3 gives -0.3 and then tile -1, where truncation would give 0.
        v = std::floor(v);
        if (!(v > float(INT_MIN)))
            return INT_MIN;
        // float(INT_MAX) rounds up to 2^31, which no longer fits an int, so equality has to be
        // caught as well. NaN is taken by the test before and gives INT_MIN.
        if (v >= float(INT_MAX))
            return INT_MAX;
        return int(v);
    };
    *tx = toInt((pos[0] - m_Origin[0]) / m_TileWidth);
    *ty = toInt((pos[2] - m_Origin[2]) / m_TileHeight);
}

const NavMeshTile* TiledNavMesh::GetTileByRef(NavMeshTileRef ref) const
{
    if (!ref || !m_Tiles)
        return nullptr;
    const uint32_t tileIndex = DecodePolyIdTile(ref);
    if (tileIndex >= uint32_t(m_TileCount))
        return nullptr;
    const NavMeshTile* tile = &m_Tiles[tileIndex];
    // The slot may hold a later tile than the one the reference was made for, which the salt
    // shows, or no tile, which the null header shows.
    if (tile->salt != DecodePolyIdSalt(ref) || !tile->header)
        return nullptr;
    return tile;
}

NavMeshStatus TiledNavMesh::GetTileAndPolyByRef(NavMeshPolyRef ref, const NavMeshTile** tile,
                                                const NavMeshPoly** poly) const
{
    // Reference 0 fails without the invalid-parameter bit that a stale or out-of-range one sets.
    // The outputs are not written on failure, so a caller has to look at the status first. Dynamic
    // connections fail here too, since their numbers begin at polyCount.
    if (!ref)
        return kNavMeshFailure;
    uint32_t salt, it, ip;
    DecodePolyId(ref, salt, it, ip);
    if (!m_Tiles || it >= uint32_t(m_TileCount))
        return kNavMeshFailure | kNavMeshInvalidParam;
    const NavMeshTile* t = &m_Tiles[it];
    if (t->salt != salt || !t->header || ip >= uint32_t(t->header->polyCount))
        return kNavMeshFailure | kNavMeshInvalidParam;
    *tile = t;
    *poly = &t->polys[ip];
    return kNavMeshSuccess;
}

void TiledNavMesh::GetTileAndPolyByRefUnsafe(NavMeshPolyRef ref, const NavMeshTile** tile,
                                             const NavMeshPoly** poly) const
{
    // Nothing is tested: the reference must be current and name one of the tile's own polygons.
    // The number of a dynamic connection would index past the polygon array.
    const NavMeshTile* t = &m_Tiles[DecodePolyIdTile(ref)];
    *tile = t;
    *poly = &t->polys[DecodePolyIdPoly(ref)];
}

bool TiledNavMesh::IsValidPolyRef(NavMeshPolyRef ref) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    return !NavMeshStatusFailed(GetTileAndPolyByRef(ref, &tile, &poly));
}

NavMeshPolyRef TiledNavMesh::GetPolyRefBase(const NavMeshTile* tile) const
{
    if (!tile)
        return 0;
    // The slot index is the distance from m_Tiles, so tile must be an element of that array and
    // not a copy.
    return EncodePolyId(tile->salt, uint32_t(tile - m_Tiles), 0);
}

NavMeshTileRef TiledNavMesh::GetTileRef(const NavMeshTile* tile) const
{
    return GetPolyRefBase(tile);
}

bool TiledNavMesh::IsTileIndexUsable(uint32_t tile) const
{
    return m_Tiles && tile < uint32_t(m_TileCount) && m_Tiles[tile].header;
}

// ---------------------------------------------------------------------------
// Off-mesh connections

NavMeshStatus TiledNavMesh::GetOffMeshConnectionPolyEndPoints(NavMeshPolyRef prevRef, NavMeshPolyRef polyRef,
                                                              float* startPos, float* endPos) const
{
    if (!polyRef)
        return kNavMeshFailure;
    // Orders the two ends by direction of travel, so startPos is where an agent coming from
    // prevRef steps on. Dynamic connections are tried first, because the polygon lookup below does
    // not know their numbers. When prevRef matches none of the links, the first end counts as the
    // start.
    if (const NavMeshDynamicConnection* con = GetDynamicConnection(polyRef))
    {
        const NavMeshDynamicTable& table = m_Dynamic[DecodePolyIdTile(polyRef)];
        int end = 0;
        for (int32_t i = con->firstLink; i != kNoDynamic; i = int32_t(table.links[i].next))
        {
            if (table.links[i].ref == prevRef)
            {
                end = table.links[i].edge ? 1 : 0;
                break;
            }
        }
        Copy(startPos, &con->snapped[end * 3]);
        Copy(endPos, &con->snapped[(1 - end) * 3]);
        return kNavMeshSuccess;
    }
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    const NavMeshStatus status = GetTileAndPolyByRef(polyRef, &tile, &poly);
    if (NavMeshStatusFailed(status))
        return status;
    if (poly->GetType() != kNavMeshPolyOffMeshConnection)
        return kNavMeshFailure;
    int idx0 = 0, idx1 = 1;
    // The link with edge 0 leads to the ground at the first end. If that ground is not prevRef,
    // the agent comes from the other end and the two are swapped. Without such a link the stored
    // order is kept.
    for (uint32_t i = poly->firstLink; i != kNavMeshNullLink; i = tile->links[i].next)
    {
        if (tile->links[i].edge == 0)
        {
            if (tile->links[i].ref != prevRef)
            {
                idx0 = 1;
                idx1 = 0;
            }
            break;
        }
    }
    Copy(startPos, TileVertex(tile, poly->verts[idx0]));
    Copy(endPos, TileVertex(tile, poly->verts[idx1]));
    return kNavMeshSuccess;
}

const NavMeshOffMeshConnection* TiledNavMesh::GetOffMeshConnectionByRef(NavMeshPolyRef ref) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (NavMeshStatusFailed(GetTileAndPolyByRef(ref, &tile, &poly)))
        return nullptr;
    if (poly->GetType() != kNavMeshPolyOffMeshConnection)
        return nullptr;
    // Connection polygons form one run: with offMeshBase at 120, polygon 123 is connection 3. The
    // subtraction is signed so that a polygon before the run gives a negative index and is
    // refused.
    const int64_t idx = int64_t(DecodePolyIdPoly(ref)) - tile->header->offMeshBase;
    if (idx < 0 || idx >= tile->header->offMeshConCount)
        return nullptr;
    return &tile->offMeshCons[idx];
}

NavMeshStatus TiledNavMesh::SetOffMeshConnectionUserId(NavMeshPolyRef ref, uint32_t userId)
{
    NavMeshOffMeshConnection* con = const_cast<NavMeshOffMeshConnection*>(GetOffMeshConnectionByRef(ref));
    if (!con)
        return kNavMeshFailure | kNavMeshInvalidParam;
    // The change count is left alone here, unlike in the two setters below, so corridors that
    // compare it do not turn stale.
    con->userId = userId;
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::SetOffMeshConnectionActive(NavMeshPolyRef ref, bool active)
{
    if (!GetOffMeshConnectionByRef(ref))
        return kNavMeshFailure | kNavMeshInvalidParam;
    const NavMeshTile* tile;
    const NavMeshPoly* cpoly;
    GetTileAndPolyByRef(ref, &tile, &cpoly);
    NavMeshPoly* poly = const_cast<NavMeshPoly*>(cpoly);
    // An active connection carries one bit, chosen by its area: area 3 gives 8. Inactive ones
    // carry none. The & 31 keeps the shift legal, and an area out of range loses its bit in the
    // next step.
    poly->flags = active ? (1u << (poly->GetArea() & 31)) : 0u;
    if (poly->GetArea() >= kNavMeshMaxAreas)
        poly->flags = 0;
    BumpChangeCount();
    return kNavMeshSuccess;
}

NavMeshStatus TiledNavMesh::SetOffMeshConnectionCostOverride(NavMeshPolyRef ref, float cost)
{
    // Every negative cost becomes -1, the value that AddDynamicOffMeshConnection gives a new
    // connection. The reference can match one of the two lookups below at most, because dynamic
    // numbers begin after the tile's polygons.
    const float stored = cost < 0.0f ? -1.0f : cost;
    if (NavMeshOffMeshConnection* con = const_cast<NavMeshOffMeshConnection*>(GetOffMeshConnectionByRef(ref)))
        con->costOverride = stored;
    else if (NavMeshDynamicConnection* dyn = const_cast<NavMeshDynamicConnection*>(GetDynamicConnection(ref)))
        dyn->costOverride = stored;
    else
        return kNavMeshFailure | kNavMeshInvalidParam;
    BumpChangeCount();
    return kNavMeshSuccess;
}

void TiledNavMesh::BumpChangeCount()
{
    // A wrap passes over 0, because PathCorridor takes version 0 as stale and PathQueue reports 0
    // for an invalidated search.
    ++m_ChangeCount;
    if (m_ChangeCount == 0)
        m_ChangeCount = 1;
}

// ---------------------------------------------------------------------------
// Dynamic off-mesh connections

int32_t TiledNavMesh::AllocDynamicLink(NavMeshDynamicTable& table)
{
    // Grows the array to 4, 8, 16 and so on when no link is free. Growing can move it, so callers
    // keep indices and take references after their last allocation.
    if (table.linkFree == kNoDynamic)
    {
        const int32_t capacity = table.linkCapacity ? table.linkCapacity * 2 : 4;
        void* grown = NavMeshReallocate(table.links, sizeof(NavMeshLink) * size_t(capacity), kAlignArray);
        if (!grown)
            return kNoDynamic;
        table.links = static_cast<NavMeshLink*>(grown);
        // Threaded from the top so that the lowest new index is handed out first. The list was
        // empty, so the highest new entry gets kNoDynamic as its next and ends it.
        for (int32_t i = capacity - 1; i >= table.linkCapacity; --i)
        {
            table.links[i].next = uint32_t(table.linkFree);
            table.linkFree = i;
        }
        table.linkCapacity = capacity;
    }
    const int32_t index = table.linkFree;
    table.linkFree = int32_t(table.links[index].next);
    return index;
}

int32_t TiledNavMesh::AllocDynamicConnection(NavMeshDynamicTable& table)
{
    if (table.connectionFree == kNoDynamic)
    {
        const int32_t capacity = table.connectionCapacity ? table.connectionCapacity * 2 : 4;
        void* grown = NavMeshReallocate(table.connections, sizeof(NavMeshDynamicConnection) * size_t(capacity),
                                        kAlignArray);
        if (!grown)
            return kNoDynamic;
        table.connections = static_cast<NavMeshDynamicConnection*>(grown);
        for (int32_t i = capacity - 1; i >= table.connectionCapacity; --i)
        {
            // Zeroing makes inUse false, by which GetDynamicConnection turns down entries that
            // have not been filled in yet.
            std::memset(static_cast<void*>(&table.connections[i]), 0, sizeof(NavMeshDynamicConnection));
            table.connections[i].nextFree = table.connectionFree;
            table.connectionFree = i;
        }
        table.connectionCapacity = capacity;
    }
    const int32_t index = table.connectionFree;
    table.connectionFree = table.connections[index].nextFree;
    return index;
}

// Also frees the per-polygon heads and sets the polygon count to 0, so it is meant for a slot
// whose tile leaves or is being replaced. ResetDynamicTables keeps both.
void TiledNavMesh::ClearDynamicTable(int slot)
{
    NavMeshDynamicTable& table = m_Dynamic[slot];
    NavMeshFree(table.polyLinks);
    NavMeshFree(table.links);
    NavMeshFree(table.connections);
    table.polyCount = 0;
    table.polyLinks = nullptr;
    table.links = nullptr;
    table.linkCapacity = 0;
    table.linkFree = kNoDynamic;
    table.connections = nullptr;
    table.connectionCapacity = 0;
    table.connectionFree = kNoDynamic;
}

// Drops all dynamic connections while the tiles stay. The heads are emptied but kept, because
// AddDynamicOffMeshConnection writes to them without allocating.
void TiledNavMesh::ResetDynamicTables()
{
    for (int i = 0; i < m_TileCount; ++i)
    {
        NavMeshDynamicTable& table = m_Dynamic[i];
        NavMeshFree(table.links);
        NavMeshFree(table.connections);
        table.links = nullptr;
        table.linkCapacity = 0;
        table.linkFree = kNoDynamic;
        table.connections = nullptr;
        table.connectionCapacity = 0;
        table.connectionFree = kNoDynamic;
        for (int p = 0; p < table.polyCount && table.polyLinks; ++p)
            table.polyLinks[p] = kNoDynamic;
    }
}

// Walks the lists of the slot's ground polygons, which hold the links onto connections, and frees
// those with the given side. Links onto connections within one tile are marked kNavMeshSameTile
// and stay.
void TiledNavMesh::RemoveDynamicLinksWithSide(int slot, int side)
{
    NavMeshDynamicTable& table = m_Dynamic[slot];
    if (!table.polyLinks)
        return;
    for (int p = 0; p < table.polyCount; ++p)
    {
        int32_t prev = kNoDynamic;
        int32_t i = table.polyLinks[p];
        while (i != kNoDynamic)
        {
            const int32_t next = int32_t(table.links[i].next);
            if (table.links[i].side == side)
            {
                if (prev == kNoDynamic)
                    table.polyLinks[p] = next;
                else
                    table.links[prev].next = uint32_t(next);
                table.links[i].next = uint32_t(table.linkFree);
                table.linkFree = i;
            }
            else
                prev = i;
            i = next;
        }
    }
}

// Takes one link to conRef out of a ground polygon's list. Stopping at the first hit is enough: a
// two-way connection with both ends on one polygon has two such links, and its removal calls this
// twice. A polygon whose tile is gone is skipped, as its list went with the tile.
void TiledNavMesh::UnlinkDynamicBackLink(NavMeshPolyRef polyRef, NavMeshPolyRef conRef)
{
    if (!IsValidPolyRef(polyRef))
        return;
    NavMeshDynamicTable& table = m_Dynamic[DecodePolyIdTile(polyRef)];
    const uint32_t ip = DecodePolyIdPoly(polyRef);
    if (!table.polyLinks || ip >= uint32_t(table.polyCount))
        return;
    int32_t prev = kNoDynamic;
    int32_t i = table.polyLinks[ip];
    while (i != kNoDynamic)
    {
        const int32_t next = int32_t(table.links[i].next);
        if (table.links[i].ref == conRef)
        {
            if (prev == kNoDynamic)
                table.polyLinks[ip] = next;
            else
                table.links[prev].next = uint32_t(next);
            table.links[i].next = uint32_t(table.linkFree);
            table.linkFree = i;
            return;
        }
        prev = i;
        i = next;
    }
}

uint8_t TiledNavMesh::ClassifyOutsideBounds(const float* end, const float* bmin, const float* bmax)
{
    // The lower bound belongs to the tile and the upper one does not, in line with the floor in
    // CalcTileLoc. Corners are tested before plain sides, since a point past two bounds would
    // match those too. With bounds 0 to 10 on both axes, (10, 3) is side 0 and (12, -1) is side 7.
    const bool px = end[0] >= bmax[0];
    const bool pz = end[2] >= bmax[2];
    const bool nx = end[0] < bmin[0];
    const bool nz = end[2] < bmin[2];
    if (px && pz) return 1;
    if (nx && pz) return 3;
    if (nx && nz) return 5;
    if (px && nz) return 7;
    if (px) return 0;
    if (pz) return 2;
    if (nx) return 4;
    if (nz) return 6;
    return kNavMeshSameTile;
}

NavMeshPolyRef TiledNavMesh::AddDynamicOffMeshConnection(const float* start, const float* end, uint32_t userId,
                                                         bool bidirectional, int area)
{
    // An area names one of 32 layers; a larger one would be shifted out of
    // the include mask.
    if (area < 0 || area >= kNavMeshMaxAreas)
        return 0;
    // Finds the tiles of both ends, snaps the ends to the ground, reserves an entry and its links,
    // and fills them in after all of that has worked. The early exits return 0 and leave no entry
    // or link taken. The connection belongs to the start's tile and goes when that tile is
    // removed.
    if (m_TilesInUse == 0)
        return 0;
    int tx, ty;
    CalcTileLoc(start, &tx, &ty);
    NavMeshTile* startTile = GetTileAt(tx, ty, 0);
    if (!startTile)
        return 0;
    const NavMeshTileHeader* sh = startTile->header;
    const uint8_t side = ClassifyOutsideBounds(end, sh->bmin, sh->bmax);
    NavMeshTile* endTile = startTile;
    if (side != kNavMeshSameTile)
    {
        endTile = nullptr;
        NavMeshTile* neis[kMaxNeighbourTiles];
        const int n = GetNeighbourTilesAt(sh->x, sh->y, side, neis, kMaxNeighbourTiles);
        // The end may lie in the start's tile or in the neighbour on that side, and in both cases
        // layer 0 is the one used.
        for (int i = 0; i < n && !endTile; ++i)
            if (neis[i]->header->layer == 0)
                endTile = neis[i];
        if (!endTile)
            return 0;
    }
    const float radius = sh->walkableRadius;
    const float climb = sh->walkableClimb;
    const float ext[3] = {radius, climb, radius};
    float snappedStart[3], snappedEnd[3];
    const NavMeshPolyRef startPoly = FindNearestPolyInTile(startTile, start, ext, snappedStart);
    const NavMeshPolyRef endPoly = FindNearestPolyInTile(endTile, end, ext, snappedEnd);
    if (!startPoly || !endPoly)
        return 0;
    // The nearest polygon may still be too far away, as the search does not test the point it
    // returns. The comparisons are negated so that NaN is refused too.
    if (!(Dist2DSqr(start, snappedStart) <= radius * radius) || !(std::fabs(start[1] - snappedStart[1]) <= climb) ||
        !(Dist2DSqr(end, snappedEnd) <= radius * radius) || !(std::fabs(end[1] - snappedEnd[1]) <= climb))
        return 0;

    const int startSlot = int(startTile - m_Tiles);
    const int endSlot = int(endTile - m_Tiles);
    NavMeshDynamicTable& startTable = m_Dynamic[startSlot];
    NavMeshDynamicTable& endTable = m_Dynamic[endSlot];
    const int32_t index = AllocDynamicConnection(startTable);
    if (index == kNoDynamic)
        return 0;
    // The allocations that follow can move the link arrays but not the connections, so this
    // reference stays valid.
    NavMeshDynamicConnection& con = startTable.connections[index];
    // The reference must stay inside the polygon field.
    const uint64_t polyIndex = uint64_t(startTable.polyCount) + uint64_t(index);
    const bool fits = polyIndex < (uint64_t(1) << m_PolyBits);
    // Links 0 and 1 lead from the connection to its two ends and link 2 from the start polygon
    // onto it. Link 3 leads from the end polygon back and belongs to the end tile's table. All are
    // reserved before one is filled, because a later allocation can move the array, and both
    // tables may be the same.
    int32_t links[4] = {kNoDynamic, kNoDynamic, kNoDynamic, kNoDynamic};
    bool ok = fits;
    for (int i = 0; i < 3 && ok; ++i)
        ok = (links[i] = AllocDynamicLink(startTable)) != kNoDynamic;
    if (ok && bidirectional)
        ok = (links[3] = AllocDynamicLink(endTable)) != kNoDynamic;
    if (!ok)
    {
        // Link 3 is reserved last, so on this path it was not obtained and there is nothing of it
        // to return.
        for (int i = 0; i < 3; ++i)
            if (links[i] != kNoDynamic)
            {
                startTable.links[links[i]].next = uint32_t(startTable.linkFree);
                startTable.linkFree = links[i];
            }
        con.nextFree = startTable.connectionFree;
        startTable.connectionFree = index;
        return 0;
    }
    const NavMeshPolyRef conRef = GetPolyRefBase(startTile) | uint32_t(polyIndex);

    Copy(&con.pos[0], start);
    Copy(&con.pos[3], end);
    con.radius = radius;
    con.costOverride = -1.0f;
    con.poly = 0;
    con.flags = bidirectional ? kNavMeshOffMeshBidirectional : 0;
    con.side = side;
    con.userId = userId;
    Copy(&con.snapped[0], snappedStart);
    Copy(&con.snapped[3], snappedEnd);
    con.areaFlags = 1u << area;
    con.area = uint8_t(area);
    con.inUse = true;
    con.nextFree = kNoDynamic;

    // edge tells which end a link leads to. GetOffMeshConnectionPolyEndPoints compares prevRef
    // with these links and takes the direction of travel from it.
    NavMeshLink& toStart = startTable.links[links[0]];
    toStart.ref = startPoly;
    toStart.edge = 0;
    toStart.side = kNavMeshSameTile;
    toStart.bmin = toStart.bmax = 0;
    NavMeshLink& toEnd = startTable.links[links[1]];
    toEnd.ref = endPoly;
    toEnd.edge = 1;
    toEnd.side = side;
    toEnd.bmin = toEnd.bmax = 0;
    toStart.next = uint32_t(links[1]);
    toEnd.next = uint32_t(kNoDynamic);
    con.firstLink = links[0];

    const uint32_t startIp = DecodePolyIdPoly(startPoly);
    NavMeshLink& back = startTable.links[links[2]];
    back.ref = conRef;
    back.edge = 0;
    back.side = kNavMeshSameTile;
    back.bmin = back.bmax = 0;
    back.next = uint32_t(startTable.polyLinks[startIp]);
    startTable.polyLinks[startIp] = links[2];
    if (bidirectional)
    {
        const uint32_t endIp = DecodePolyIdPoly(endPoly);
        NavMeshLink& landing = endTable.links[links[3]];
        landing.ref = conRef;
        landing.edge = 1;
        // Seen from the end tile the connection comes from the opposite side. RemoveTile uses this
        // value to find the link when the start's tile goes.
        landing.side = side == kNavMeshSameTile ? kNavMeshSameTile : uint8_t(OppositeSide(side));
        landing.bmin = landing.bmax = 0;
        landing.next = uint32_t(endTable.polyLinks[endIp]);
        endTable.polyLinks[endIp] = links[3];
    }
    // The new count makes corridors planned without this connection stale.
    BumpChangeCount();
    return conRef;
}

NavMeshStatus TiledNavMesh::RemoveDynamicOffMeshConnection(NavMeshPolyRef ref)
{
    NavMeshDynamicConnection* con = const_cast<NavMeshDynamicConnection*>(GetDynamicConnection(ref));
    if (!con)
        return kNavMeshFailure | kNavMeshInvalidParam;
    const uint32_t slot = DecodePolyIdTile(ref);
    NavMeshDynamicTable& table = m_Dynamic[slot];
    // For each end, the ground polygon's link onto the connection goes first and then the
    // connection's own. The end of a one-way connection has no such link, and the search for it
    // finds nothing. next is read beforehand, because the free list reuses the field.
    for (int32_t i = con->firstLink; i != kNoDynamic;)
    {
        const NavMeshPolyRef target = table.links[i].ref;
        const int32_t next = int32_t(table.links[i].next);
        UnlinkDynamicBackLink(target, ref);
        table.links[i].next = uint32_t(table.linkFree);
        table.linkFree = i;
        i = next;
    }
    const int32_t index = int32_t(con - table.connections);
    // From here the reference no longer resolves, as GetDynamicConnection asks for inUse.
    con->inUse = false;
    con->firstLink = kNoDynamic;
    con->nextFree = table.connectionFree;
    table.connectionFree = index;
    BumpChangeCount();
    return kNavMeshSuccess;
}

const NavMeshDynamicConnection* TiledNavMesh::GetDynamicConnection(NavMeshPolyRef ref) const
{
    if (!ref || !m_Tiles)
        return nullptr;
    uint32_t salt, it, ip;
    DecodePolyId(ref, salt, it, ip);
    if (!IsTileIndexUsable(it) || m_Tiles[it].salt != salt)
        return nullptr;
    const NavMeshDynamicTable& table = m_Dynamic[it];
    // The reverse of the numbering in AddDynamicOffMeshConnection: numbers below polyCount are the
    // tile's own polygons, and with 300 of those, 302 means entry 2. The salt test above ends such
    // references together with their tile.
    if (ip < uint32_t(table.polyCount))
        return nullptr;
    const uint32_t index = ip - uint32_t(table.polyCount);
    if (index >= uint32_t(table.connectionCapacity) || !table.connections[index].inUse)
        return nullptr;
    return &table.connections[index];
}

int32_t TiledNavMesh::GetFirstDynamicLink(NavMeshPolyRef ref) const
{
    // Connections and ground polygons keep their dynamic links in the same array of their tile, so
    // the index returned can be read through GetDynamicLink with the same reference in both cases.
    if (const NavMeshDynamicConnection* con = GetDynamicConnection(ref))
        return con->firstLink;
    if (!IsValidPolyRef(ref))
        return kNoDynamic;
    const NavMeshDynamicTable& table = m_Dynamic[DecodePolyIdTile(ref)];
    const uint32_t ip = DecodePolyIdPoly(ref);
    if (!table.polyLinks || ip >= uint32_t(table.polyCount))
        return kNoDynamic;
    return table.polyLinks[ip];
}

const NavMeshLink* TiledNavMesh::GetDynamicLink(NavMeshPolyRef ref, int32_t index) const
{
    // The reference serves to pick the tile's table; its salt and polygon number are not tested
    // here. The end of a list, kNoDynamic, is negative and gives null.
    const uint32_t it = DecodePolyIdTile(ref);
    if (!IsTileIndexUsable(it))
        return nullptr;
    const NavMeshDynamicTable& table = m_Dynamic[it];
    if (index < 0 || index >= table.linkCapacity)
        return nullptr;
    return &table.links[index];
}

// ---------------------------------------------------------------------------
// Tile-level queries

int TiledNavMesh::QueryPolygonsInTile(const NavMeshTile* tile, const float* qmin, const float* qmax,
                                      NavMeshPolyRef* polys, int maxPolys) const
{
    const NavMeshPolyRef base = GetPolyRefBase(tile);
    int n = 0;
    if (tile->bvTree)
    {
        const float* tbmin = tile->header->bmin;
        const float* tbmax = tile->header->bmax;
        const float qfac = tile->header->bvQuantFactor;
        uint16_t bmin[3], bmax[3];
        for (int k = 0; k < 3; ++k)
        {
            // The box is clamped to the tile and scaled to the tree's integer units. The low
            // corner is rounded down to an even number and the high one up to an odd number, so
            // rounding can widen the box but not lose a hit. With a factor of 2, 2.6 becomes 4 and
            // 3.1 becomes 7.
            const float lo = Clamp(qmin[k], tbmin[k], tbmax[k]) - tbmin[k];
            const float hi = Clamp(qmax[k], tbmin[k], tbmax[k]) - tbmin[k];
            bmin[k] = uint16_t(QuantiseClamped(qfac * lo) & 0xfffe);
            bmax[k] = uint16_t(QuantiseClamped(qfac * hi + 1) | 1);
        }
        const NavMeshBVNode* nodes = tile->bvTree;
        const int count = tile->header->bvNodeCount;
        int i = 0;
        while (i < count)
        {
            const NavMeshBVNode& node = nodes[i];
            const bool overlap = bmin[0] <= node.bmax[0] && bmax[0] >= node.bmin[0] && bmin[1] <= node.bmax[1] &&
                                 bmax[1] >= node.bmin[1] && bmin[2] <= node.bmax[2] && bmax[2] >= node.bmin[2];
            const bool isLeaf = node.index >= 0;
            if (isLeaf && overlap && tile->polys[node.index].GetType() == kNavMeshPolyGround)
            {
                if (n < maxPolys)
                    polys[n++] = base | uint32_t(node.index);
            }
            // The nodes below a node follow it directly in the array. A hit steps into them, and a
            // miss on an inner node jumps past them: index -5 at node 2 continues at node 7. The
            // validator keeps the jump inside the array.
            if (overlap || isLeaf)
                ++i;
            else
                i += -node.index;
        }
        return n;
    }
    // Without a tree, the bounds of each ground polygon are built from its vertices and compared
    // in floats.
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        const NavMeshPoly* poly = &tile->polys[i];
        if (poly->GetType() != kNavMeshPolyGround)
            continue;
        float bmin[3], bmax[3];
        Copy(bmin, TileVertex(tile, poly->verts[0]));
        Copy(bmax, bmin);
        for (int j = 1; j < poly->vertCount; ++j)
        {
            const float* v = TileVertex(tile, poly->verts[j]);
            for (int k = 0; k < 3; ++k)
            {
                bmin[k] = Min(bmin[k], v[k]);
                bmax[k] = Max(bmax[k], v[k]);
            }
        }
        if (OverlapBounds(qmin, qmax, bmin, bmax) && n < maxPolys)
            polys[n++] = base | uint32_t(i);
    }
    return n;
}

void TiledNavMesh::ClosestPointOnPolyInTile(const NavMeshTile* tile, int polyIndex, const float* pos,
                                            float* closest) const
{
    const NavMeshPoly* poly = &tile->polys[polyIndex];
    float best = FLT_MAX;
    Copy(closest, pos);
    bool found = false;
    const bool heightMesh = (tile->header->flags & kNavMeshTileHeightMesh) != 0;
    // Detail triangles are preferred where the polygon has them. A tile with the height mesh flag,
    // or a polygon without detail triangles, falls through to the polygon's own vertices below.
    if (!heightMesh && polyIndex < tile->header->detailMeshCount && poly->GetType() == kNavMeshPolyGround)
    {
        const NavMeshPolyDetail* dm = &tile->detailMeshes[polyIndex];
        for (int j = 0; j < dm->triCount; ++j)
        {
            const NavMeshDetailTri& t = tile->detailTris[dm->triBase + j];
            float pt[3];
            ClosestPtPointTriangle(pt, pos, DetailVertex(tile, poly, dm, t.verts[0]),
                                   DetailVertex(tile, poly, dm, t.verts[1]), DetailVertex(tile, poly, dm, t.verts[2]));
            const float d = DistSqr(pos, pt);
            // found lets the first triangle in even when its distance is not below FLT_MAX, so
            // closest then holds a point of the polygon.
            if (d < best || !found)
            {
                Copy(closest, pt);
                best = d;
                found = true;
            }
        }
    }
    if (found)
        return;
    const float* v0 = TileVertex(tile, poly->verts[0]);
    // A fan around vertex 0: four vertices give the triangles 0-1-2 and 0-2-3. The two vertices of
    // a connection give none, and closest keeps the copy of pos.
    for (int i = 1; i + 1 < poly->vertCount; ++i)
    {
        float pt[3];
        ClosestPtPointTriangle(pt, pos, v0, TileVertex(tile, poly->verts[i]), TileVertex(tile, poly->verts[i + 1]));
        const float d = DistSqr(pos, pt);
        if (d < best || !found)
        {
            Copy(closest, pt);
            best = d;
            found = true;
        }
    }
}

NavMeshPolyRef TiledNavMesh::FindNearestPolyInTile(const NavMeshTile* tile, const float* center,
                                                   const float* extents, float* nearest) const
{
    // Gathers up to 128 polygons whose bounds touch the box and keeps the one with the nearest
    // point. extents are half sizes, added on both sides of center. Without a candidate it returns
    // 0 and nearest is center. The point found may lie outside the box, so callers test the
    // distance themselves.
    float bmin[3], bmax[3];
    Sub(bmin, center, extents);
    Add(bmax, center, extents);
    NavMeshPolyRef polys[kMaxNearestCandidates];
    const int n = QueryPolygonsInTile(tile, bmin, bmax, polys, kMaxNearestCandidates);
    NavMeshPolyRef best = 0;
    float bestDist = FLT_MAX;
    Copy(nearest, center);
    for (int i = 0; i < n; ++i)
    {
        float pt[3];
        ClosestPointOnPolyInTile(tile, int(DecodePolyIdPoly(polys[i])), center, pt);
        const float d = DistSqr(center, pt);
        // On equal distances the earlier candidate stays.
        if (d < bestDist)
        {
            Copy(nearest, pt);
            bestDist = d;
            best = polys[i];
        }
    }
    return best;
}
