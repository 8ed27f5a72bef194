/*
 * Fixes the layout of stored tile data and the bit layout of status codes for the rest of the
 * navigation code. Stored records use fixed-width fields ordered so that no compiler padding
 * arises, and an assertion after each one pins its size. Those assertions catch a field added or
 * widened, but not two equally sized fields swapped, which would silently misread existing data.
 * The record for run-time connections has no such assertion.
 */
#pragma once
// The navigation mesh's data: the tile set blob and the tile data records as
// they are stored (little-endian, packed, every record a multiple of four
// bytes so that a 16-aligned copy of a tile can be read in place), the status
// codes and the polygon reference.
#include <cstdint>

typedef uint32_t NavMeshStatus;
typedef uint32_t NavMeshPolyRef;
typedef uint32_t NavMeshTileRef;

// The top bits carry the outcome and the low 28 bits carry details, so one value can hold both:
// kNavMeshSuccess | kNavMeshPartialResult is 0x40000040 and still tests as succeeded.
constexpr NavMeshStatus kNavMeshFailure = 0x80000000u;
constexpr NavMeshStatus kNavMeshSuccess = 0x40000000u;
constexpr NavMeshStatus kNavMeshInProgress = 0x20000000u;
constexpr NavMeshStatus kNavMeshStatusDetailMask = 0x0FFFFFFFu;
constexpr NavMeshStatus kNavMeshWrongMagic = 0x1;
constexpr NavMeshStatus kNavMeshWrongVersion = 0x2;
constexpr NavMeshStatus kNavMeshOutOfMemory = 0x4;
constexpr NavMeshStatus kNavMeshInvalidParam = 0x8;
constexpr NavMeshStatus kNavMeshBufferTooSmall = 0x10;
constexpr NavMeshStatus kNavMeshOutOfNodes = 0x20;
constexpr NavMeshStatus kNavMeshPartialResult = 0x40;

inline bool NavMeshStatusFailed(NavMeshStatus s) { return (s & kNavMeshFailure) != 0; }
inline bool NavMeshStatusSucceeded(NavMeshStatus s) { return (s & kNavMeshSuccess) != 0; }
inline bool NavMeshStatusInProgress(NavMeshStatus s) { return (s & kNavMeshInProgress) != 0; }
// True when at least one of the given detail bits is set, not only when all are.
inline bool NavMeshStatusDetail(NavMeshStatus s, NavMeshStatus detail) { return (s & detail) != 0; }

constexpr uint32_t kNavMeshTileSetMagic = 0x4D534554u;
constexpr int kNavMeshTileSetVersion = 1;
constexpr uint32_t kNavMeshTileMagic = 0x444E4156u;
constexpr int kNavMeshTileVersion = 13;

// Sizes both index arrays in NavMeshPoly, so it is part of the stored format: six gives 4 + 12 +
// 12 + 8 = 36 bytes, while seven would give 40 and trip the assertion there.
constexpr int kNavMeshVertsPerPoly = 6;
constexpr uint16_t kNavMeshExternalLink = 0x8000;
constexpr uint32_t kNavMeshNullLink = 0xFFFFFFFFu;
constexpr uint8_t kNavMeshSameTile = 0xFF;
constexpr int kNavMeshMaxAreas = 32;
constexpr int kNavMeshTileFreeData = 1;
constexpr uint32_t kNavMeshTileHeightMesh = 1;
constexpr uint8_t kNavMeshOffMeshBidirectional = 1;

enum NavMeshPolyType
{
    kNavMeshPolyGround = 0,
    kNavMeshPolyOffMeshConnection = 1,
};

struct NavMeshTileSetHeader
{
    uint32_t magic;
    int32_t version;
    int32_t tileCount;
    float origin[3];
    float tileWidth;
    float tileHeight;
    int32_t maxTiles;
    int32_t maxPolys;
};
static_assert(sizeof(NavMeshTileSetHeader) == 40);

struct NavMeshTileHeader
{
    uint32_t magic;
    int32_t version;
    int32_t x;
    int32_t y;
    int32_t layer;
    uint32_t userId;
    int32_t polyCount;
    int32_t vertCount;
    int32_t maxLinkCount;
    int32_t detailMeshCount;
    int32_t detailVertCount;
    int32_t detailTriCount;
    int32_t bvNodeCount;
    int32_t offMeshConCount;
    int32_t offMeshBase;
    uint32_t flags;
    float walkableHeight;
    float walkableRadius;
    float walkableClimb;
    float bmin[3];
    float bmax[3];
    float bvQuantFactor;
};
static_assert(sizeof(NavMeshTileHeader) == 104);

struct NavMeshPoly
{
    uint32_t firstLink;
    uint16_t verts[kNavMeshVertsPerPoly];
    uint16_t neis[kNavMeshVertsPerPoly];
    uint32_t flags;
    uint8_t vertCount;
    uint8_t areaAndType;
    // Spells out the two bytes that bring 34 up to a multiple of four.
    uint8_t padding[2];

    // The area sits in the low six bits and the type in the top two: 0x45 is area 5 with type 1,
    // an off-mesh connection.
    int GetArea() const { return areaAndType & 0x3f; }
    int GetType() const { return areaAndType >> 6; }
    // Keeps the type bits. An area above 63 is cut to its low six bits, so 64 would be stored as
    // 0.
    void SetArea(int area) { areaAndType = uint8_t((areaAndType & 0xc0) | (area & 0x3f)); }
};
static_assert(sizeof(NavMeshPoly) == 36);

struct NavMeshLink
{
    NavMeshPolyRef ref;
    uint32_t next;
    uint8_t edge;
    uint8_t side;
    uint8_t bmin;
    uint8_t bmax;
};
static_assert(sizeof(NavMeshLink) == 12);

struct NavMeshPolyDetail
{
    uint32_t vertBase;
    uint32_t triBase;
    uint16_t vertCount;
    uint16_t triCount;
};
static_assert(sizeof(NavMeshPolyDetail) == 12);

struct NavMeshDetailTri
{
    uint16_t verts[3];
    uint16_t edgeFlags;
};
static_assert(sizeof(NavMeshDetailTri) == 8);

struct NavMeshBVNode
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    int32_t index;
};
static_assert(sizeof(NavMeshBVNode) == 16);

struct NavMeshOffMeshConnection
{
    float pos[6];
    float radius;
    float costOverride;
    uint16_t poly;
    uint8_t flags;
    uint8_t side;
    uint32_t userId;
};
static_assert(sizeof(NavMeshOffMeshConnection) == 40);

/// A connection added at run time; it lives in the dynamic table of the tile
/// that holds its start.
struct NavMeshDynamicConnection
{
    // The fields down to userId repeat NavMeshOffMeshConnection in order and type; those after it
    // exist only for connections added at run time.
    float pos[6];
    float radius;
    float costOverride;
    uint16_t poly;
    uint8_t flags;
    uint8_t side;
    uint32_t userId;
    int32_t firstLink;
    float snapped[6];
    uint32_t areaFlags;
    uint8_t area;
    bool inUse;
    int32_t nextFree;
};
