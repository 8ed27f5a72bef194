#pragma once
// The occlusion kit: conservative visibility over baked cell-and-gate data.
//
// A tome describes a level as axis-aligned cells joined by gates (doorways
// that may be open or closed) and lists the level's static objects with
// their boxes; each object and gate carries the user index the level gave
// it. A visibility query floods from the camera's cell through the open
// gates; an object or box is visible when it overlaps a reached cell and the
// camera's frustum. Nothing is ever reported hidden that a camera in a
// reached cell could see, so the answers are conservative.
//
// Tome layout (little-endian, every field 32 bits):
//   header   magic 'VOCT' (0x54434F56), version 1, object count, cell count,
//            gate count, cell-object index count
//   objects  object count x (user index, min x y z, max x y z)
//   cells    cell count x (min x y z, max x y z, first index, index count)
//   gates    gate count x (user index, cell a, cell b)
//   indices  cell-object index count x object index
// The blob is exactly that long; every count, range and index is checked on
// load, and a blob that fails any check has a non-zero status.
//
// Knows nothing of the engine. Not thread-safe per object.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Occlusion
{
inline constexpr uint32_t kTomeMagic = 0x54434F56u;
inline constexpr uint32_t kTomeVersion = 1;

enum TomeStatus : int
{
    kTomeOk = 0,
    kTomeMissing = 1,
    kTomeBadMagic = 2,
    kTomeBadVersion = 3,
    kTomeBadSize = 4,
    kTomeBadIndex = 5,
};

enum QueryResult : int
{
    kQueryOk = 0,
    /// The camera lies in no cell: nothing is known, cull by frustum.
    kQueryOutsideCells = 5,
};

struct Box
{
    float min[3];
    float max[3];
};

/// dot(normal, p) + distance >= 0 is inside.
struct Plane
{
    float normal[3];
    float distance;
};

struct Tome;

/// Copies the bytes into a new tome; null only for no bytes. Check the
/// status before using it.
Tome* LoadTome(const void* bytes, size_t size);
/// 0 when usable (also kTomeMissing for null).
int GetTomeStatus(const Tome* tome);
/// The blob's bytes, as loaded.
size_t GetTomeSize(const Tome* tome);
const uint8_t* GetTomeData(const Tome* tome);
void ReleaseTome(Tome* tome);

/// Usable tomes only.
int GetObjectCount(const Tome& tome);
int32_t GetObjectUserIndex(const Tome& tome, int object);
Box GetObjectBox(const Tome& tome, int object);
int GetCellCount(const Tome& tome);
int GetGateCount(const Tome& tome);
int32_t GetGateUserIndex(const Tome& tome, int gate);
/// Bytes of a gate-state buffer: one bit per gate, set = open.
size_t GetGateStateSize(const Tome& tome);

struct QueryCamera
{
    float position[3] = {};
    const Plane* planes = nullptr;
    int planeCount = 0;
};

/// What one portal query found: the reached cells and the frustum.
class Visibility
{
public:
    /// Conservative box and sphere tests against the reached cells and the
    /// frustum; everything passes after a failed query.
    bool IsBoxVisible(const Box& box) const;
    bool IsSphereVisible(const float center[3], float radius) const;
    /// The visible objects of the last query, in tome order.
    const std::vector<int32_t>& GetVisibleObjects() const { return m_Objects; }
    bool IsCellReached(int cell) const { return m_Valid && m_Reached[size_t(cell)] != 0; }

private:
    friend class Query;
    /// The frustum's planes four at a time, lane by lane, with the normals'
    /// absolute values; padding lanes hold a zero plane, which nothing is
    /// outside of.
    struct PlaneGroup
    {
        alignas(16) float nx[4], ny[4], nz[4], d[4], ax[4], ay[4], az[4];
    };
    void SetPlanes(const Plane* planes, int count);
    static inline bool IsOutside(const PlaneGroup* groups, size_t groupCount, const float center[3],
                                 const float extent[3]);
    bool InFrustum(const Box& box) const;
    /// The listed objects (one byte each) that the frustum holds, in order.
    void KeepVisibleObjects(const Tome& tome, const uint8_t* listed);
    bool InReachedCell(const Box& box) const;

    const Tome* m_Tome = nullptr;
    bool m_Valid = false;
    std::vector<uint8_t> m_Reached;
    std::vector<PlaneGroup> m_PlaneGroups;
    std::vector<int32_t> m_Objects;
};

class Query
{
public:
    explicit Query(const Tome& tome) : m_Tome(tome) {}
    /// Not owned; null opens every gate.
    void SetGateStates(const uint8_t* states) { m_GateStates = states; }
    /// Floods from the camera's cell; kQueryOutsideCells when it lies in none.
    int QueryPortalVisibility(const QueryCamera& camera, Visibility& out) const;
    /// Shadow casters: every static object and every box (no light-space
    /// reasoning yet, which is conservative).
    void QueryShadowCasters(std::vector<int32_t>& outStatic, int boxCount, std::vector<int32_t>& outBoxes) const;

private:
    const Tome& m_Tome;
    const uint8_t* m_GateStates = nullptr;
};

// --- Building tomes ---

struct CellDescription
{
    Box box;
    std::vector<int32_t> objects;  // object indices
};
struct ObjectDescription
{
    int32_t userIndex;
    Box box;
};
struct GateDescription
{
    int32_t userIndex;
    int32_t cellA;
    int32_t cellB;
};
struct TomeDescription
{
    std::vector<ObjectDescription> objects;
    std::vector<CellDescription> cells;
    std::vector<GateDescription> gates;
};
/// The tome bytes of a description (not validated: tests build bad ones).
std::vector<uint8_t> WriteTome(const TomeDescription& description);
}  // namespace Occlusion
