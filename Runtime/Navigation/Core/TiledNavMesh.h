#pragma once
// The in-memory navigation mesh: a grid of tiles of convex polygons, read
// through 32-bit polygon references (salt, tile slot, polygon), linked inside
// tiles, across tile borders and through off-mesh connections, and edited at
// run time by whole-tile replacement, baked-connection switches and dynamic
// off-mesh connections. Every call reports a NavMeshStatus; nothing logs.
#include <cstddef>
#include <cstdint>

#include "Runtime/Navigation/Core/NavMeshTypes.h"

struct NavMeshTile
{
    uint32_t salt;
    uint32_t linksFreeList;
    NavMeshTileHeader* header;
    NavMeshPoly* polys;
    float* verts;
    NavMeshLink* links;
    NavMeshPolyDetail* detailMeshes;
    float* detailVerts;
    NavMeshDetailTri* detailTris;
    NavMeshBVNode* bvTree;
    NavMeshOffMeshConnection* offMeshCons;
    unsigned char* data;
    int dataSize;
    int flags;
    NavMeshTile* next;
};

/// Per slot: the links and records of dynamic off-mesh connections, so that
/// they come and go without rewriting the tile's data.
struct NavMeshDynamicTable
{
    int polyCount;
    int32_t* polyLinks;  // first dynamic link of each static polygon, -1 = none
    NavMeshLink* links;
    int32_t linkCapacity;
    int32_t linkFree;
    NavMeshDynamicConnection* connections;
    int32_t connectionCapacity;
    int32_t connectionFree;
};

struct NavMeshParams
{
    float origin[3];
    float tileWidth;
    float tileHeight;
    int tileCount;
    int maxTiles;
    int maxPolys;
};

class TiledNavMesh
{
public:
    static constexpr int kMaxNeighbourTiles = 32;

    TiledNavMesh();
    ~TiledNavMesh();
    TiledNavMesh(const TiledNavMesh&) = delete;
    TiledNavMesh& operator=(const TiledNavMesh&) = delete;

    /// A mesh from the engine allocator (alignment 16); Destroy ignores null.
    static TiledNavMesh* Create();
    static void Destroy(TiledNavMesh* mesh);

    /// Fills an uninitialised mesh from a tile-set blob; every tile's data is
    /// copied. A set of no tiles succeeds and leaves the mesh empty.
    NavMeshStatus InitFromTileSet(const void* data, size_t size);
    NavMeshStatus Init(const NavMeshParams& params);

    NavMeshStatus AddTile(unsigned char* data, int dataSize, int flags, NavMeshTileRef lastRef,
                          NavMeshTileRef* result);
    /// Hands back the data when the tile did not own it.
    NavMeshStatus RemoveTile(NavMeshTileRef ref, unsigned char** data, int* dataSize);
    /// Replaces whatever the slot holds with a fresh copy of its record in the set.
    NavMeshStatus ReloadTile(const void* tileSet, size_t size, int slotIndex);

    // Lookups
    NavMeshTile* GetTileAt(int x, int y, int layer) const;
    int GetTilesAt(int x, int y, NavMeshTile** tiles, int maxTiles) const;
    int GetNeighbourTilesAt(int x, int y, int side, NavMeshTile** tiles, int maxTiles) const;
    void CalcTileLoc(const float* pos, int* tx, int* ty) const;
    const NavMeshTile* GetTileByRef(NavMeshTileRef ref) const;
    NavMeshStatus GetTileAndPolyByRef(NavMeshPolyRef ref, const NavMeshTile** tile, const NavMeshPoly** poly) const;
    void GetTileAndPolyByRefUnsafe(NavMeshPolyRef ref, const NavMeshTile** tile, const NavMeshPoly** poly) const;
    bool IsValidPolyRef(NavMeshPolyRef ref) const;
    NavMeshPolyRef GetPolyRefBase(const NavMeshTile* tile) const;
    NavMeshTileRef GetTileRef(const NavMeshTile* tile) const;
    int GetTileCount() const { return m_TileCount; }
    int GetTilesInUse() const { return m_TilesInUse; }
    const NavMeshTile* GetTile(int i) const { return &m_Tiles[i]; }
    const NavMeshDynamicTable* GetDynamicTable(int i) const { return &m_Dynamic[i]; }
    const NavMeshParams& GetParams() const { return m_Params; }
    /// The grid locations every tile added so far lies within (a bound for
    /// searches over a box; false when no tile was ever added).
    bool GetTileRange(int* minX, int* minY, int* maxX, int* maxY) const
    {
        *minX = m_RangeMin[0]; *minY = m_RangeMin[1]; *maxX = m_RangeMax[0]; *maxY = m_RangeMax[1];
        return m_HasRange;
    }

    // References
    NavMeshPolyRef EncodePolyId(uint32_t salt, uint32_t tile, uint32_t poly) const
    {
        return (salt << (m_PolyBits + m_TileBits)) | (tile << m_PolyBits) | poly;
    }
    void DecodePolyId(NavMeshPolyRef ref, uint32_t& salt, uint32_t& tile, uint32_t& poly) const
    {
        salt = (ref >> (m_PolyBits + m_TileBits)) & ((1u << m_SaltBits) - 1);
        tile = (ref >> m_PolyBits) & ((1u << m_TileBits) - 1);
        poly = ref & ((1u << m_PolyBits) - 1);
    }
    uint32_t DecodePolyIdSalt(NavMeshPolyRef ref) const { return (ref >> (m_PolyBits + m_TileBits)) & ((1u << m_SaltBits) - 1); }
    uint32_t DecodePolyIdTile(NavMeshPolyRef ref) const { return (ref >> m_PolyBits) & ((1u << m_TileBits) - 1); }
    uint32_t DecodePolyIdPoly(NavMeshPolyRef ref) const { return ref & ((1u << m_PolyBits) - 1); }
    uint32_t GetSaltBits() const { return m_SaltBits; }
    uint32_t GetTileBits() const { return m_TileBits; }
    uint32_t GetPolyBits() const { return m_PolyBits; }

    // Off-mesh connections
    NavMeshStatus GetOffMeshConnectionPolyEndPoints(NavMeshPolyRef prevRef, NavMeshPolyRef polyRef, float* startPos,
                                                    float* endPos) const;
    const NavMeshOffMeshConnection* GetOffMeshConnectionByRef(NavMeshPolyRef ref) const;
    NavMeshStatus SetOffMeshConnectionUserId(NavMeshPolyRef ref, uint32_t userId);
    NavMeshStatus SetOffMeshConnectionActive(NavMeshPolyRef ref, bool active);
    NavMeshStatus SetOffMeshConnectionCostOverride(NavMeshPolyRef ref, float cost);
    uint32_t GetChangeCount() const { return m_ChangeCount; }
    /// Tests start the counter near its wrap.
    void SetChangeCountForTesting(uint32_t value) { m_ChangeCount = value; }

    // Dynamic off-mesh connections
    NavMeshPolyRef AddDynamicOffMeshConnection(const float* start, const float* end, uint32_t userId,
                                               bool bidirectional, int area);
    NavMeshStatus RemoveDynamicOffMeshConnection(NavMeshPolyRef ref);
    void ResetDynamicTables();
    /// Where end lies against a tile's bounds: 0 to 7 (0 +x, 2 +z, 4 -x,
    /// 6 -z and the diagonals between), 0xFF when inside.
    static uint8_t ClassifyOutsideBounds(const float* end, const float* bmin, const float* bmax);
    /// The record behind a dynamic connection reference, or null.
    const NavMeshDynamicConnection* GetDynamicConnection(NavMeshPolyRef ref) const;
    bool IsDynamicConnectionRef(NavMeshPolyRef ref) const { return GetDynamicConnection(ref) != nullptr; }
    /// The first dynamic link leaving ref (a static polygon or a dynamic
    /// connection), -1 for none; links are read with GetDynamicLink.
    int32_t GetFirstDynamicLink(NavMeshPolyRef ref) const;
    const NavMeshLink* GetDynamicLink(NavMeshPolyRef ref, int32_t index) const;

    // Tile-level queries
    int QueryPolygonsInTile(const NavMeshTile* tile, const float* qmin, const float* qmax, NavMeshPolyRef* polys,
                            int maxPolys) const;
    void ClosestPointOnPolyInTile(const NavMeshTile* tile, int polyIndex, const float* pos, float* closest) const;
    NavMeshPolyRef FindNearestPolyInTile(const NavMeshTile* tile, const float* center, const float* extents,
                                         float* nearest) const;

private:
    void FreeAll();
    void ConnectIntLinks(NavMeshTile* tile);
    void BaseOffMeshLinks(NavMeshTile* tile);
    void ConnectExtLinks(NavMeshTile* tile, NavMeshTile* target, int side);
    void ConnectExtOffMeshLinks(NavMeshTile* tile, NavMeshTile* target, int side);
    void UnconnectExtLinks(NavMeshTile* tile, NavMeshTile* target);
    int FindConnectingPolys(const float* va, const float* vb, const NavMeshTile* tile, int side,
                            NavMeshPolyRef* con, float* conarea, int maxcon) const;
    uint32_t AllocLink(NavMeshTile* tile);
    void FreeLink(NavMeshTile* tile, uint32_t link);
    void BumpChangeCount();

    int32_t AllocDynamicLink(NavMeshDynamicTable& table);
    int32_t AllocDynamicConnection(NavMeshDynamicTable& table);
    void ClearDynamicTable(int slot);
    void RemoveDynamicLinksWithSide(int slot, int side);
    void UnlinkDynamicBackLink(NavMeshPolyRef polyRef, NavMeshPolyRef conRef);
    bool IsTileIndexUsable(uint32_t tile) const;

    NavMeshParams m_Params = {};
    float m_Origin[3] = {0, 0, 0};
    float m_TileWidth = 0;
    float m_TileHeight = 0;
    int m_TileCount = 0;
    int m_TilesInUse = 0;
    int m_LutSize = 0;
    int m_LutMask = 0;
    NavMeshTile** m_PosLookup = nullptr;
    NavMeshTile* m_NextFree = nullptr;
    NavMeshTile* m_Tiles = nullptr;
    NavMeshDynamicTable* m_Dynamic = nullptr;
    uint32_t m_SaltBits = 0;
    uint32_t m_TileBits = 0;
    uint32_t m_PolyBits = 0;
    uint32_t m_ChangeCount = 1;  // 0 means "stale" to the corridors built on it
    int m_RangeMin[2] = {0, 0};
    int m_RangeMax[2] = {0, 0};
    bool m_HasRange = false;
};

/// Checks a tile's data before it is added: every array fits the record and
/// the record the blob, and every index inside points where it may.
NavMeshStatus NavMeshValidateTileData(const unsigned char* data, int dataSize, int maxPolysPerTile);
