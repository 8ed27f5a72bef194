/*
 * Turns a grid of 16-bit samples into world heights, surface normals, quad-tree bounds and a
 * physics height field. Height and normal queries scale the samples on the fly, while patch errors
 * and bounds come from tables laid out by NodeIndex. CheckAfterLoad ties the array sizes to the
 * width, height and level count, and the sample reads rely on that match once the grid is not
 * empty. The physics field is made on first request and cached; RefreshPhysics reloads it after a
 * change and has the listed colliders create their shapes again. The free functions at the end
 * forward to a heightmap or look one up from a terrain object and a world point.
 */
#include "Runtime/Terrain/Heightmap.h"

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsMeshes.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Physics/PhysicsKitMesh.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainMessages.h"

Heightmap::~Heightmap()
{
    Release();
}

void Heightmap::Release()
{
    if (m_HeightField)
    {
        if (IPhysics* physics = GetPhysicsModule())
            physics->ReleaseNxHeightField(m_HeightField);
        else
            delete m_HeightField;  // the module went first: only our record is left
        m_HeightField = nullptr;
    }
    // The list is moved out before the loop, so m_Colliders is already empty while the colliders
    // detach, and a change to it during those calls cannot disturb the iteration.
    const std::vector<TerrainCollider*> colliders = std::move(m_Colliders);
    m_Colliders.clear();
    for (TerrainCollider* collider : colliders)
        collider->DetachFromHeightmap();
}

// --- Queries ---

float Heightmap::RawHeight(int x, int z) const
{
    // Needs a grid that is not empty: with a width of 0 the upper bound would be -1, below the
    // lower one, which std::clamp does not allow. The callers test m_Heights first.
    x = std::clamp(x, 0, m_Width - 1);
    z = std::clamp(z, 0, m_Height - 1);
    return float(m_Heights[size_t(z) + size_t(x) * size_t(m_Height)]);
}

float Heightmap::GetHeight(int x, int z) const
{
    if (m_Heights.empty())
        return 0;
    return RawHeight(x, z) * (m_Scale.y / kHeightDivisor);
}

float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    if (m_Heights.empty())
        return 0;
    const float fx = u * float(m_Width - 1);
    const float fz = v * float(m_Height - 1);
    // At u = 1 the cell index is m_Width - 1 with tx = 0. That has no sample to its right, so it
    // takes the clamped path below instead of reading past the row.
    const int ix = int(fx);
    const int iz = int(fz);
    const float tx = fx - float(ix);
    const float tz = fz - float(iz);
    float h00, h10, h01, h11;
    if (ix >= 0 && iz >= 0 && ix < m_Width - 1 && iz < m_Height - 1)
    {
        // Inside the grid (almost every query): no clamps.
        const int16_t* cell = m_Heights.data() + size_t(iz) + size_t(ix) * size_t(m_Height);
        // Samples along z are adjacent and a step in x skips m_Height entries, so cell[1] is the z
        // neighbour and cell[m_Height] the x neighbour.
        h00 = float(cell[0]);
        h01 = float(cell[1]);
        h10 = float(cell[m_Height]);
        h11 = float(cell[m_Height + 1]);
    }
    else
    {
        h00 = RawHeight(ix, iz);
        h01 = RawHeight(ix, iz + 1);
        h10 = RawHeight(ix + 1, iz);
        h11 = RawHeight(ix + 1, iz + 1);
    }
    const float scale = m_Scale.y / kHeightDivisor;
    // The triangle holding the point: (00, 10, 11) when tx > tz, else
    // (00, 01, 11); written with a select rather than a branch, which random
    // queries would mispredict half the time.
    const bool lower = tx > tz;
    // The path goes from h00 along the longer offset to the triangle's own corner, then across to
    // h11. With h00 = 0, h10 = 100, h11 = 200, tx = 0.75 and tz = 0.25 it gives 0 + 75 + 25 = 100.
    // When tx equals tz both choices give the same height, so the surface has no step at the
    // diagonal.
    const float corner = lower ? h10 : h01;
    const float along = lower ? tx : tz;
    const float across = lower ? tz : tx;
    return (h00 + along * (corner - h00) + across * (h11 - corner)) * scale;
}

Vector3f Heightmap::SobelNormal(const Heightmap* left, const Heightmap* right, const Heightmap* bottom,
                                const Heightmap* top, int x, int z) const
{
    // Adjoining heightmaps are taken to share their border samples, so the shift skips the shared
    // one. With 513 samples a side, a = -1 reads column 511 of the left map and a = 513 reads
    // column 1 of the right one. One neighbour at most is used, x before z; past a corner, the
    // other coordinate is clamped inside that map. The height is scaled by the map it came from.
    auto H = [&](int a, int b) {
        const Heightmap* source = this;
        if (a < 0 && left && !left->m_Heights.empty())
        {
            source = left;
            a += left->m_Width - 1;
        }
        else if (a >= m_Width && right && !right->m_Heights.empty())
        {
            source = right;
            a += 1 - m_Width;
        }
        else if (b < 0 && bottom && !bottom->m_Heights.empty())
        {
            source = bottom;
            b += bottom->m_Height - 1;
        }
        else if (b >= m_Height && top && !top->m_Heights.empty())
        {
            source = top;
            b += 1 - m_Height;
        }
        return source->GetHeight(a, b);
    };
    const float dx = (H(x + 1, z - 1) + 2 * H(x + 1, z) + H(x + 1, z + 1) - H(x - 1, z - 1) - 2 * H(x - 1, z) -
                      H(x - 1, z + 1)) /
                     m_Scale.x;
    const float dz = (H(x - 1, z + 1) + 2 * H(x, z + 1) + H(x + 1, z + 1) - H(x - 1, z - 1) - 2 * H(x, z - 1) -
                      H(x + 1, z - 1)) /
                     m_Scale.z;
    // The Sobel weights add up to 4 on both sides and the samples lie two steps apart, so dx and
    // dz are 8 times the slope. The 8 in y matches that: a rise of 1 per world unit gives (-8, 8,
    // 0), which is 45 degrees.
    Vector3f normal(-dx, 8, -dz);
    const float lengthSquared = dx * dx + 64 + dz * dz;
    if (lengthSquared != 0)
        normal = normal * (1.0f / std::sqrt(lengthSquared));
    return normal;
}

Vector3f Heightmap::GetNormal(int x, int z) const
{
    return SobelNormal(nullptr, nullptr, nullptr, nullptr, x, z);
}

Vector3f Heightmap::GetNormalAcrossNeighbors(int x, int z, const Heightmap* left, const Heightmap* right,
                                             const Heightmap* bottom, const Heightmap* top) const
{
    return SobelNormal(left, right, bottom, top, x, z);
}

Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
    const float fx = u * float(m_Width - 1);
    const float fz = v * float(m_Height - 1);
    const int ix = int(fx);
    const int iz = int(fz);
    const float tx = fx - float(ix);
    const float tz = fz - float(iz);
    const Vector3f n00 = GetNormal(ix, iz), n10 = GetNormal(ix + 1, iz);
    const Vector3f n01 = GetNormal(ix, iz + 1), n11 = GetNormal(ix + 1, iz + 1);
    // Blending unit vectors that differ gives a shorter one, hence the scaling afterwards. At u =
    // 1 the column past the edge has weight 0. An empty heightmap reads as flat and gives (0, 1,
    // 0).
    Vector3f blend = (n00 * (1 - tx) + n10 * tx) * (1 - tz) + (n01 * (1 - tx) + n11 * tx) * tz;
    const float length = std::sqrt(blend.x * blend.x + blend.y * blend.y + blend.z * blend.z);
    if (length != 0)
        blend = blend * (1.0f / length);
    return blend;
}

int64_t Heightmap::NodeIndex(int x, int y, int level, int levels)
{
    // Level k has 2^(levels - k) nodes a side, so the loop skips 4^(levels - k) entries for each
    // finer level. With levels = 2 the levels hold 16, 4 and 1 nodes, and node (1, 1) of level 1
    // is 16 + 1 + 1 * 2 = 19.
    int64_t index = 0;
    for (int k = 0; k < level; ++k)
        index += int64_t(1) << (2 * (levels - k));
    return index + x + int64_t(y) * (int64_t(1) << (levels - level));
}

int64_t Heightmap::NodeCount(int levels)
{
    // The coarsest level is a single node stored last, so its index plus one is the total: 20 + 1
    // = 21 for two levels.
    return NodeIndex(0, 0, levels, levels) + 1;
}

float Heightmap::GetPrecomputedError(int x, int y, int level) const
{
    // The range test sees just the final index. An x beyond its row would land on another node, so
    // x and y must lie inside the level.
    const int64_t index = NodeIndex(x, y, level, m_Levels);
    if (index < 0 || uint64_t(index) >= m_PrecomputedError.size())
        return 0;
    return m_PrecomputedError[size_t(index)];
}

AABB Heightmap::GetPatchBounds(int x, int y, int level) const
{
    const float s = float(kPatchSteps << level);
    const int64_t index = NodeIndex(x, y, level, m_Levels);
    // A node outside the table keeps 0 for both heights and yields a flat box at height 0.
    float mn = 0, mx = 0;
    if (index >= 0 && uint64_t(index) * 2 + 1 < m_MinMaxPatchHeights.size())
    {
        mn = m_MinMaxPatchHeights[size_t(index) * 2];
        mx = m_MinMaxPatchHeights[size_t(index) * 2 + 1];
    }
    // The table heights are multiplied by scale.y without kHeightDivisor, so they must be stored
    // as fractions of the full height, unlike the raw samples. In x, node 2 of level 1 with a
    // scale of 2 runs from 2 * 32 * 2 = 128 to 192.
    const Vector3f lo(float(x) * s * m_Scale.x, mn * m_Scale.y, float(y) * s * m_Scale.z);
    const Vector3f hi(float(x + 1) * s * m_Scale.x, mx * m_Scale.y, float(y + 1) * s * m_Scale.z);
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

Vector3f Heightmap::GetSize() const
{
    // A row of n samples spans n - 1 steps: 513 samples at a scale of 2 measure 1024.
    return Vector3f(m_Scale.x * float(m_Width - 1), m_Scale.y, m_Scale.z * float(m_Height - 1));
}

// --- Load check ---

bool Heightmap::CheckAfterLoad(const char* dataName)
{
    // The signs are checked before the casts to unsigned, and m_Levels is bounded before NodeCount
    // shifts by it. A 33 x 33 grid with one level passes with 1089 heights, 5 errors and 10 patch
    // heights. With no heights the tables are not compared.
    bool ok = m_Width >= 0 && m_Height >= 0 && m_Levels >= 0 && m_Levels <= kMaxLevels &&
              uint64_t(m_Heights.size()) == uint64_t(m_Width) * uint64_t(m_Height);
    if (ok && !m_Heights.empty())
    {
        const uint64_t nodes = uint64_t(NodeCount(m_Levels));
        ok = m_PrecomputedError.size() == nodes && m_MinMaxPatchHeights.size() == nodes * 2;
    }
    if (ok)
        return true;
    LogError(FormatLogText(kTerrainHeightmapDropped, dataName ? dataName : ""));
    m_Heights.clear();
    m_PrecomputedError.clear();
    m_MinMaxPatchHeights.clear();
    m_Width = m_Height = 0;
    m_Levels = 0;
    return false;
}

// --- Physics ---

int Heightmap::GetDefaultMaterialIndex() const
{
    PhysicMaterial* material = m_DefaultPhysicMaterial.operator->();
    return material && material->GetMaterialIndex() > 0 ? material->GetMaterialIndex() : 0;
}

bool Heightmap::BuildHeightFieldDesc(PhysicsHeightFieldDesc& outDesc, std::vector<uint8_t>& outSamples) const
{
    if (m_Heights.empty())
        return false;
    const size_t count = size_t(m_Width) * size_t(m_Height);
    const int material = GetDefaultMaterialIndex();
    outSamples.resize(count * 4);
    for (size_t i = 0; i < count; ++i)
    {
        // The height goes low byte first. The material is cut to 7 bits so that it cannot reach
        // the top bit, which is set in the third byte alone: material 5 is written as 0x85 and
        // 0x05.
        const uint16_t height = uint16_t(m_Heights[i]);
        outSamples[i * 4] = uint8_t(height);
        outSamples[i * 4 + 1] = uint8_t(height >> 8);
        outSamples[i * 4 + 2] = uint8_t((material & 0x7F) | 0x80);
        outSamples[i * 4 + 3] = uint8_t(material & 0x7F);
    }
    outDesc = PhysicsHeightFieldDesc();
    // Rows run along x because the samples are x-major; swapping the two counts would misread a
    // grid that is not square.
    outDesc.numRows = uint32_t(m_Width);
    outDesc.numColumns = uint32_t(m_Height);
    outDesc.sampleFormat = 1;
    outDesc.sampleStride = 4;
    // The descriptor points into outSamples, so that vector must outlive its use and must not be
    // resized meanwhile.
    outDesc.sampleData = outSamples.data();
    outDesc.verticalExtent = 0;
    outDesc.thickness = 0;
    outDesc.flags = 0;
    outDesc.convexEdgeThreshold = 4.0f;
    return true;
}

PhysicsKitHeightField* Heightmap::GetPhysicsHeightField()
{
    if (m_HeightField)
        return m_HeightField;
    IPhysics* physics = GetPhysicsModule();
    if (!physics)
        return nullptr;
    PhysicsHeightFieldDesc desc;
    std::vector<uint8_t> samples;  // lives for the call only
    if (!BuildHeightFieldDesc(desc, samples))
        return nullptr;
    // A null result is not remembered, so a later call tries again.
    m_HeightField = physics->CreateNxHeightField(desc);
    return m_HeightField;
}

void Heightmap::RefreshPhysics()
{
    IPhysics* physics = GetPhysicsModule();
    if (!physics)
        return;
    if (m_HeightField)
    {
        PhysicsHeightFieldDesc desc;
        std::vector<uint8_t> samples;
        // A successful reload keeps the same field pointer. Otherwise the colliders clean up
        // before the field is released, since their shapes are built on it.
        if (!BuildHeightFieldDesc(desc, samples) || !physics->ReloadNxHeightField(m_HeightField, desc))
        {
            // Nothing to reload from: the shapes go with the field.
            for (TerrainCollider* collider : std::vector<TerrainCollider*>(m_Colliders))
                collider->Cleanup();
            physics->ReleaseNxHeightField(m_HeightField);
            m_HeightField = nullptr;
        }
    }
    else
        GetPhysicsHeightField();
    // This also runs after the field was dropped or could not be made. The loop walks a copy, so
    // colliders may add or remove themselves during the call.
    for (TerrainCollider* collider : std::vector<TerrainCollider*>(m_Colliders))
        collider->Create(nullptr);
}

void Heightmap::AddCollider(TerrainCollider& collider)
{
    // Adding a collider twice keeps one entry, so a refresh creates its shapes once. The pointers
    // are not owned; a collider must be removed before it is destroyed.
    if (std::find(m_Colliders.begin(), m_Colliders.end(), &collider) == m_Colliders.end())
        m_Colliders.push_back(&collider);
}

void Heightmap::RemoveCollider(TerrainCollider& collider)
{
    m_Colliders.erase(std::remove(m_Colliders.begin(), m_Colliders.end(), &collider), m_Colliders.end());
}

// --- The terrain manager's height operations ---

PhysicsKitHeightField* TerrainManagerGetHeightField(Heightmap& heightmap)
{
    return heightmap.GetPhysicsHeightField();
}

int TerrainManagerGetHeightmapMaterialIndex(Heightmap& heightmap)
{
    return heightmap.GetDefaultMaterialIndex();
}

Vector3f TerrainManagerGetTerrainSize(Heightmap& heightmap)
{
    return heightmap.GetSize();
}

bool TerrainManagerGetInterpolatedHeight(Object* terrainData, const Vector3f& terrainPosition,
                                         const Vector3f& worldPoint, float& outHeight)
{
    // The class id has to match exactly before the static_cast below. On each false return
    // outHeight is left untouched.
    if (!terrainData || terrainData->GetClassId() != TerrainData::kClassId)
        return false;
    const Heightmap& map = static_cast<TerrainData*>(terrainData)->GetHeightmap();
    const float sx = map.m_Scale.x * float(map.m_Width - 1);
    const float sz = map.m_Scale.z * float(map.m_Height - 1);
    // A terrain without extent would divide by zero (or by a negative size)
    // and a NaN compares false against both bounds below.
    if (!(sx > 0) || !(sz > 0))
        return false;
    // A terrain at x = 100 that is 1000 wide puts a point at x = 350 at u = 0.25. Points on the
    // border itself count as inside, and the point's y plays no part.
    const float u = (worldPoint.x - terrainPosition.x) / sx;
    const float v = (worldPoint.z - terrainPosition.z) / sz;
    if (!std::isfinite(u) || !std::isfinite(v) || u < 0 || u > 1 || v < 0 || v > 1)
        return false;
    outHeight = terrainPosition.y + map.GetInterpolatedHeight(u, v);
    return true;
}
