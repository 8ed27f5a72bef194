/*
 * Turns a byte blob into flat arrays of objects, cells and gates, answers visibility queries over
 * them, and can write such a blob from a description. Loading checks each index once, so the
 * queries later index the arrays without range checks. A query marks the cells that hold the
 * camera, floods through open gates, marks the objects those cells list and keeps the ones the
 * frustum does not reject. The result goes into a Visibility, which holds a pointer to the tome,
 * as Query holds a reference, so the tome must outlive both.
 */
#include "OcclusionKit.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Occlusion
{
namespace
{
// Record sizes in 32-bit words, not bytes: an object is one user index plus six floats, so 7 words
// or 28 bytes. A layout change must alter these, Parse and WriteTome together.
constexpr size_t kHeaderWords = 6;
constexpr size_t kObjectWords = 7;
constexpr size_t kCellWords = 8;
constexpr size_t kGateWords = 3;

// Built byte by byte, so neither the host's byte order nor the alignment of the pointer matters:
// bytes 56 4F 43 54 give 0x54434F56.
uint32_t ReadWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
float ReadFloat(const uint8_t* at)
{
    const uint32_t bits = ReadWord(at);
    float value;
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
void WriteWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
void WriteFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteWord(out, bits);
}
Box ReadBox(const uint8_t* at)
{
    Box box;
    for (int i = 0; i < 3; ++i)
    {
        box.min[i] = ReadFloat(at + 4 * i);
        box.max[i] = ReadFloat(at + 12 + 4 * i);
    }
    return box;
}
// Bounds are inclusive, so boxes that merely share a face overlap.
bool Overlaps(const Box& a, const Box& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(a.min[i] <= b.max[i] && b.min[i] <= a.max[i]))
            return false;
    return true;
}
// Also inclusive: a point on the face between two cells lies in both.
bool Contains(const Box& box, const float p[3])
{
    for (int i = 0; i < 3; ++i)
        if (!(box.min[i] <= p[i] && p[i] <= box.max[i]))
            return false;
    return true;
}

struct Cell
{
    Box box;
    // The cell's objects are the run [first, first + count) of Tome::indices; a count of 0 is an
    // empty cell.
    uint32_t first;
    uint32_t count;
};
struct Gate
{
    int32_t userIndex;
    // Both ends are indices into Tome::cells. Their order carries no meaning, since the flood
    // crosses a gate either way.
    uint32_t a;
    uint32_t b;
};
struct Object
{
    int32_t userIndex;
    Box box;
};
/// An object's box again as centre and half size: what the frustum test
/// reads, packed on its own so that a query walks 24 bytes per object.
struct ObjectBounds
{
    float center[3];
    float extent[3];
};
}  // namespace

struct Tome
{
    // Kept after parsing, even a failed one, because GetTomeData and GetTomeSize hand it out.
    std::vector<uint8_t> bytes;
    int status = kTomeMissing;
    std::vector<Object> objects;
    std::vector<ObjectBounds> objectBounds;  // parallel to objects
    std::vector<Cell> cells;
    std::vector<Gate> gates;
    std::vector<uint32_t> indices;
};

namespace
{
// Stops at the first failed check, which may leave arrays partly filled; LoadTome empties them.
// The length check comes first because the header reads touch 24 bytes.
int Parse(Tome& tome)
{
    const uint8_t* data = tome.bytes.data();
    const size_t size = tome.bytes.size();
    if (size < kHeaderWords * 4)
        return kTomeBadSize;
    if (ReadWord(data) != kTomeMagic)
        return kTomeBadMagic;
    if (ReadWord(data + 4) != kTomeVersion)
        return kTomeBadVersion;
    const uint64_t objectCount = ReadWord(data + 8);
    const uint64_t cellCount = ReadWord(data + 12);
    const uint64_t gateCount = ReadWord(data + 16);
    const uint64_t indexCount = ReadWord(data + 20);
    // 64-bit sums of 32-bit counts cannot overflow.
    const uint64_t expected = 4 * (kHeaderWords + objectCount * kObjectWords + cellCount * kCellWords +
                                   gateCount * kGateWords + indexCount);
    // Tested before any resize, so bogus counts cannot ask for more memory than the blob's size
    // justifies. One object, one cell, no gates and one index need 4 * (6 + 7 + 8 + 0 + 1) = 88
    // bytes, no more and no less. The object limit lets object indices fit the int32_t results.
    if (expected != size || objectCount > uint64_t(std::numeric_limits<int32_t>::max()))
        return kTomeBadSize;
    const uint8_t* at = data + 4 * kHeaderWords;
    tome.objects.resize(size_t(objectCount));
    tome.objectBounds.resize(size_t(objectCount));
    for (size_t o = 0; o < tome.objects.size(); ++o)
    {
        Object& object = tome.objects[o];
        object.userIndex = int32_t(ReadWord(at));
        object.box = ReadBox(at + 4);
        for (int i = 0; i < 3; ++i)
        {
            // An axis running from 2 to 6 becomes centre 4 and half size 2.
            tome.objectBounds[o].center[i] = (object.box.min[i] + object.box.max[i]) * 0.5f;
            tome.objectBounds[o].extent[i] = (object.box.max[i] - object.box.min[i]) * 0.5f;
        }
        at += 4 * kObjectWords;
    }
    tome.cells.resize(size_t(cellCount));
    for (Cell& cell : tome.cells)
    {
        cell.box = ReadBox(at);
        cell.first = ReadWord(at + 24);
        cell.count = ReadWord(at + 28);
        at += 4 * kCellWords;
        // Widened before adding: in 32 bits, first 0xFFFFFFFF with count 2 would wrap to 1 and
        // pass.
        if (uint64_t(cell.first) + cell.count > indexCount)
            return kTomeBadIndex;
    }
    tome.gates.resize(size_t(gateCount));
    for (Gate& gate : tome.gates)
    {
        gate.userIndex = int32_t(ReadWord(at));
        gate.a = ReadWord(at + 4);
        gate.b = ReadWord(at + 8);
        at += 4 * kGateWords;
        // The flood uses both ends to index the reached array without checking.
        if (gate.a >= cellCount || gate.b >= cellCount)
            return kTomeBadIndex;
    }
    tome.indices.resize(size_t(indexCount));
    for (uint32_t& index : tome.indices)
    {
        index = ReadWord(at);
        at += 4;
        // The query writes a mark at this position, so a bad index would write out of bounds.
        if (index >= objectCount)
            return kTomeBadIndex;
    }
    return kTomeOk;
}
}  // namespace

// The caller owns the result and frees it with ReleaseTome, also when the status reports a
// failure.
Tome* LoadTome(const void* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    Tome* tome = new Tome();
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    tome->bytes.assign(begin, begin + size);
    tome->status = Parse(*tome);
    if (tome->status != kTomeOk)
    {
        // With the arrays emptied, a failed tome reports zero objects, cells and gates, while its
        // status and bytes stay readable.
        tome->objects.clear();
        tome->objectBounds.clear();
        tome->cells.clear();
        tome->gates.clear();
        tome->indices.clear();
    }
    return tome;
}

int GetTomeStatus(const Tome* tome)
{
    return tome ? tome->status : int(kTomeMissing);
}
size_t GetTomeSize(const Tome* tome)
{
    return tome ? tome->bytes.size() : 0;
}
const uint8_t* GetTomeData(const Tome* tome)
{
    return tome ? tome->bytes.data() : nullptr;
}
// Null is accepted, since delete ignores it.
void ReleaseTome(Tome* tome)
{
    delete tome;
}

int GetObjectCount(const Tome& tome)
{
    return int(tome.objects.size());
}
int32_t GetObjectUserIndex(const Tome& tome, int object)
{
    // The index is not checked here or in the accessors like it: it must be at least 0 and below
    // the matching count.
    return tome.objects[size_t(object)].userIndex;
}
Box GetObjectBox(const Tome& tome, int object)
{
    return tome.objects[size_t(object)].box;
}
int GetCellCount(const Tome& tome)
{
    return int(tome.cells.size());
}
int GetGateCount(const Tome& tome)
{
    return int(tome.gates.size());
}
int32_t GetGateUserIndex(const Tome& tome, int gate)
{
    return tome.gates[size_t(gate)].userIndex;
}
size_t GetGateStateSize(const Tome& tome)
{
    // Rounds up to whole bytes: 8 gates take 1 byte, 9 take 2, none take 0.
    return (tome.gates.size() + 7) / 8;
}

// --- Queries ---

namespace
{
// Four floats handled as one value through the compiler's vector extension; may_alias permits
// viewing plain float arrays this way.
typedef float Lanes __attribute__((vector_size(16), may_alias));
// Comparing two Lanes gives -1 in each lane where the comparison holds and 0 elsewhere.
typedef int32_t LaneMask __attribute__((vector_size(16), may_alias));

// The array must be 16-byte aligned. PlaneGroup ensures it: the struct is aligned to 16 and each
// of its arrays is exactly 16 bytes long.
const Lanes& AsLanes(const float (&values)[4])
{
    return *reinterpret_cast<const Lanes*>(values);
}
}  // namespace

void Visibility::SetPlanes(const Plane* planes, int count)
{
    // Rounds up to full groups and zeroes them: 6 planes give (6 + 3) / 4 = 2 groups, with plane 5
    // in group 1, lane 1. The two spare lanes yield distance 0, which is not below 0, so they
    // reject nothing.
    m_PlaneGroups.assign(size_t(count + 3) / 4, PlaneGroup());
    for (int i = 0; i < count; ++i)
    {
        PlaneGroup& group = m_PlaneGroups[size_t(i) / 4];
        const int lane = i % 4;
        group.nx[lane] = planes[i].normal[0];
        group.ny[lane] = planes[i].normal[1];
        group.nz[lane] = planes[i].normal[2];
        group.d[lane] = planes[i].distance;
        group.ax[lane] = std::fabs(planes[i].normal[0]);
        group.ay[lane] = std::fabs(planes[i].normal[1]);
        group.az[lane] = std::fabs(planes[i].normal[2]);
    }
}

// Looks for a single plane with the whole box behind it. A box past a corner of the frustum may be
// behind no single plane and is then kept, which errs on the visible side. With no groups nothing
// is outside.
bool Visibility::IsOutside(const PlaneGroup* groups, size_t groupCount, const float center[3],
                           const float extent[3])
{
    // Outside a plane when the box's nearest reach along the normal,
    // centre distance plus |n| . extent, stays behind it. A NaN anywhere
    // compares false: such a box is kept. Every group is tested, without a
    // branch on the box.
    LaneMask behind = {0, 0, 0, 0};
    for (size_t g = 0; g < groupCount; ++g)
    {
        const PlaneGroup& group = groups[g];
        // For the plane x >= 0, a box with centre -3 and half size 1 gives -3 + 1 = -2 and is
        // outside; centre -0.5 gives 0.5 and stays.
        const Lanes distance = AsLanes(group.nx) * center[0] + AsLanes(group.ny) * center[1] +
                               AsLanes(group.nz) * center[2] + AsLanes(group.d) + AsLanes(group.ax) * extent[0] +
                               AsLanes(group.ay) * extent[1] + AsLanes(group.az) * extent[2];
        behind |= distance < 0.0f;
    }
    return (behind[0] | behind[1] | behind[2] | behind[3]) != 0;
}

// Derives centre and half size just as Parse does for objectBounds; keep the two alike, or a box
// and an equal object could get different answers.
bool Visibility::InFrustum(const Box& box) const
{
    float center[3], extent[3];
    for (int i = 0; i < 3; ++i)
    {
        center[i] = (box.min[i] + box.max[i]) * 0.5f;
        extent[i] = (box.max[i] - box.min[i]) * 0.5f;
    }
    return !IsOutside(m_PlaneGroups.data(), m_PlaneGroups.size(), center, extent);
}

// m_Reached has one entry per cell of m_Tome, as the last query sized it, so one index serves
// both.
bool Visibility::InReachedCell(const Box& box) const
{
    for (size_t c = 0; c < m_Reached.size(); ++c)
        if (m_Reached[c] && Overlaps(m_Tome->cells[c].box, box))
            return true;
    return false;
}

bool Visibility::IsBoxVisible(const Box& box) const
{
    // Also covers a Visibility that has not been queried yet, since m_Valid starts false.
    if (!m_Valid)
        return true;
    return InFrustum(box) && InReachedCell(box);
}

// Tests the cube around the sphere. Its corners reach past the sphere, so a sphere that just
// misses may still pass.
bool Visibility::IsSphereVisible(const float center[3], float radius) const
{
    Box box;
    for (int i = 0; i < 3; ++i)
    {
        box.min[i] = center[i] - radius;
        box.max[i] = center[i] + radius;
    }
    return IsBoxVisible(box);
}

int Query::QueryPortalVisibility(const QueryCamera& camera, Visibility& out) const
{
    out.m_Tome = &m_Tome;
    // Reset before anything can return: after a failed query the box tests pass everything and the
    // object list is empty, with nothing left from an earlier query.
    out.m_Valid = false;
    out.m_Objects.clear();
    // No planes, or a count of zero or less, means the frustum rejects nothing.
    out.SetPlanes(camera.planes, camera.planes && camera.planeCount > 0 ? camera.planeCount : 0);
    out.m_Reached.assign(m_Tome.cells.size(), 0);
    std::vector<uint32_t> stack;
    // Cells may touch or overlap, so the flood can start from several at once.
    for (size_t c = 0; c < m_Tome.cells.size(); ++c)
        if (Contains(m_Tome.cells[c].box, camera.position))
        {
            out.m_Reached[c] = 1;
            stack.push_back(uint32_t(c));
        }
    if (stack.empty())
        return kQueryOutsideCells;
    while (!stack.empty())
    {
        const uint32_t cell = stack.back();
        stack.pop_back();
        for (size_t g = 0; g < m_Tome.gates.size(); ++g)
        {
            const Gate& gate = m_Tome.gates[g];
            // One bit per gate, lowest bit first: gate 10 is bit 2 of byte 1. The buffer must hold
            // GetGateStateSize bytes.
            if (m_GateStates != nullptr && !(m_GateStates[g >> 3] & (1u << (g & 7))))
                continue;
            uint32_t other;
            if (gate.a == cell)
                other = gate.b;
            else if (gate.b == cell)
                other = gate.a;
            else
                continue;
            // Marking at the push puts a cell on the stack at most once, so rings of gates end. A
            // gate from a cell to itself is ignored for the same reason.
            if (!out.m_Reached[other])
            {
                out.m_Reached[other] = 1;
                stack.push_back(other);
            }
        }
    }
    out.m_Valid = true;
    // The objects of the reached cells. Plain pointers: the byte stores
    // would otherwise make every vector's data pointer be read again.
    std::vector<uint8_t> listed(m_Tome.objects.size(), 0);
    uint8_t* mark = listed.data();
    const uint32_t* indices = m_Tome.indices.data();
    const Cell* cells = m_Tome.cells.data();
    const uint8_t* reached = out.m_Reached.data();
    // An object listed by several reached cells is still marked once. Membership comes from the
    // cells' index lists, not from box overlap as in IsBoxVisible, so a tome must list an object
    // in each cell where it is to be found.
    for (size_t c = 0; c < m_Tome.cells.size(); ++c)
        if (reached[c])
            for (uint32_t k = 0; k < cells[c].count; ++k)
                mark[indices[cells[c].first + k]] = 1;
    out.KeepVisibleObjects(m_Tome, mark);
    return kQueryOk;
}

void Visibility::KeepVisibleObjects(const Tome& tome, const uint8_t* listed)
{
    // Every index is written and only the visible ones are kept: whether an
    // object passes is what a branch could not predict.
    const size_t objectCount = tome.objects.size();
    m_Objects.resize(objectCount);
    int32_t* visible = m_Objects.data();
    const ObjectBounds* bounds = tome.objectBounds.data();
    const PlaneGroup* groups = m_PlaneGroups.data();
    const size_t groupCount = m_PlaneGroups.size();
    size_t count = 0;
    for (size_t o = 0; o < objectCount; ++o)
    {
        // A rejected object's slot is overwritten by the next: if only object 1 of 0, 1, 2 fails,
        // slot 1 first gets 1, then 2, leaving 0, 2. count is at most o, so the write stays in
        // range.
        visible[count] = int32_t(o);
        // A single & evaluates both sides; && would bring back the branch.
        count += size_t((listed[o] != 0) & !IsOutside(groups, groupCount, bounds[o].center, bounds[o].extent));
    }
    m_Objects.resize(count);
}

// Both outputs are replaced, not appended to; a boxCount of zero or less gives no boxes.
void Query::QueryShadowCasters(std::vector<int32_t>& outStatic, int boxCount, std::vector<int32_t>& outBoxes) const
{
    outStatic.clear();
    for (size_t o = 0; o < m_Tome.objects.size(); ++o)
        outStatic.push_back(int32_t(o));
    outBoxes.clear();
    for (int b = 0; b < boxCount; ++b)
        outBoxes.push_back(b);
}

// --- Building ---

std::vector<uint8_t> WriteTome(const TomeDescription& description)
{
    std::vector<uint8_t> out;
    // The header stores the total, so it is summed before anything is written.
    size_t indexCount = 0;
    for (const CellDescription& cell : description.cells)
        indexCount += cell.objects.size();
    WriteWord(out, kTomeMagic);
    WriteWord(out, kTomeVersion);
    WriteWord(out, uint32_t(description.objects.size()));
    WriteWord(out, uint32_t(description.cells.size()));
    WriteWord(out, uint32_t(description.gates.size()));
    WriteWord(out, uint32_t(indexCount));
    auto writeBox = [&out](const Box& box) {
        for (float v : box.min)
            WriteFloat(out, v);
        for (float v : box.max)
            WriteFloat(out, v);
    };
    for (const ObjectDescription& object : description.objects)
    {
        // A negative user index keeps its bits: -1 is stored as 0xFFFFFFFF and Parse casts it
        // back.
        WriteWord(out, uint32_t(object.userIndex));
        writeBox(object.box);
    }
    // Running start of each cell's run: cells with 2, 0 and 3 objects get 0, 2 and 2.
    uint32_t first = 0;
    for (const CellDescription& cell : description.cells)
    {
        writeBox(cell.box);
        WriteWord(out, first);
        WriteWord(out, uint32_t(cell.objects.size()));
        first += uint32_t(cell.objects.size());
    }
    for (const GateDescription& gate : description.gates)
    {
        WriteWord(out, uint32_t(gate.userIndex));
        // A negative cell index turns into a huge unsigned one, which Parse rejects.
        WriteWord(out, uint32_t(gate.cellA));
        WriteWord(out, uint32_t(gate.cellB));
    }
    // Must visit the cells in the same order as the loop that wrote their starts, or the runs
    // would point at other cells' objects.
    for (const CellDescription& cell : description.cells)
        for (int32_t object : cell.objects)
            WriteWord(out, uint32_t(object));
    return out;
}
}  // namespace Occlusion
