/*
 * Converts the switch heights of registered LOD groups into world-space distances and, for a given
 * camera, into a bit mask of visible levels and a fade value per entry. AddLODGroup appends an
 * entry and UpdateLODGroupData fills it; ComputeLODMasks later tests the entries against the
 * camera's scale. A second array repeats the two fields that the distance cull reads, so both
 * arrays must grow, shrink and change together. An entry's index is also stored in its group, so a
 * removal has to inform the group whose entry is moved into the gap.
 */
#include "Runtime/Camera/LODGroupManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Math/Vector3.h"

namespace
{
LODGroupManager* s_Manager = nullptr;

/// The level of an entry within its cull distance, from the first level a
/// camera may choose (bit is that level's): the first one nearer than its
/// switch distance; with a fade band, the next coarser one too while the
/// distance is within the band. distance2 is the scaled squared distance.
inline void SelectPerspective(const LODGroupEntry& entry, float distance2, int firstLevel, uint32_t bit,
                              uint8_t& outMask, float& outFade)
{
    outMask = 0;
    outFade = 0.0f;
    for (int level = firstLevel; level < entry.lodCount; ++level, bit <<= 1)
    {
        const float distance = entry.distances[level];
        if (!(distance2 < distance * distance))
            continue;
        // A fade band of 0 means a hard switch and spares the square root. With a switch distance
        // of 10, a band of 2 and a scaled distance of 9, 1 remains: both bits are set and the fade
        // is 0.5.
        const float remaining = entry.fadeDistance == 0.0f ? 0.0f : distance - std::sqrt(distance2);
        if (entry.fadeDistance != 0.0f && remaining < entry.fadeDistance)
        {
            // On the group's last level the shifted bit names no level of the group, and at level
            // 7 it drops out of the byte.
            outMask = uint8_t(bit | (bit << 1));
            outFade = remaining / entry.fadeDistance;
        }
        else
        {
            outMask = uint8_t(bit);
            outFade = 1.0f;
        }
        return;
    }
}

/// The same for an orthographic camera, whose size factor stands in for the
/// distance and which culls nothing by distance.
inline void SelectOrthographic(const LODGroupEntry& entry, float scale, int firstLevel, uint32_t bit,
                               uint8_t& outMask, float& outFade)
{
    outMask = 0;
    outFade = 0.0f;
    for (int level = firstLevel; level < entry.lodCount; ++level, bit <<= 1)
    {
        const float distance = entry.distances[level];
        if (!(scale < distance))
            continue;
        const float remaining = distance - scale;
        // A band of 0 cannot reach the division: scale is below distance here, so remaining is not
        // negative and the test fails.
        if (remaining < entry.fadeDistance)
        {
            outMask = uint8_t(bit | (bit << 1));
            outFade = remaining / entry.fadeDistance;
        }
        else
        {
            outMask = uint8_t(bit);
            outFade = 1.0f;
        }
        return;
    }
}
}  // namespace

LODGroupManager::LODGroupManager()
{
    m_Entries.PushBack(LODGroupEntry());
    m_CullRecords.PushBack(CullRecord());
}

// Writes through to both arrays, which keeps the cull record equal to its entry. The entry passed
// in may itself be an element of m_Entries, as in RemoveLODGroup, because nothing is resized here.
void LODGroupManager::SetEntry(size_t index, const LODGroupEntry& entry)
{
    m_Entries[index] = entry;
    m_CullRecords[index].referencePoint = entry.referencePoint;
    m_CullRecords[index].cullDistanceSquared = entry.cullDistanceSquared;
}

void LODGroupManager::AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, float worldSize)
{
    const int index = int(m_Entries.size());
    m_Entries.PushBack(LODGroupEntry());
    m_CullRecords.PushBack(CullRecord());
    group.SetManagerIndex(index);
    UpdateLODGroupData(index, group, worldReferencePoint, worldSize);
}

void LODGroupManager::UpdateLODGroupData(int index, LODGroup& group, const Vector3f& worldReferencePoint,
                                         float worldSize)
{
    // Index -1 (unregistered) and 0 (registered but disabled) have no entry of their own, so the
    // call does nothing for them; slot 0 must stay empty.
    if (index <= 0 || index >= int(m_Entries.size()))
        return;
    LODGroupEntry entry;
    const std::vector<LOD>& lods = group.GetLODs();
    entry.referencePoint = worldReferencePoint;
    entry.group = &group;
    entry.lodCount = int32_t(std::min<size_t>(lods.size(), kMaximumLODLevels));
    float largest = 0.0f;
    for (int j = 0; j < entry.lodCount; ++j)
    {
        // A height of 0 divides to infinity: that level is never left.
        entry.distances[j] = worldSize / lods[size_t(j)].screenRelativeHeight;
        largest = std::max(largest, entry.distances[j]);
    }
    // The largest distance is searched for because nothing here requires the heights to descend.
    // It is squared to match the squared distance in ComputeLODMasks.
    entry.cullDistanceSquared = largest * largest;
    const float transition = group.GetScreenRelativeTransitionHeight();
    if (transition > 0.00001f && entry.lodCount > 0)
    {
        const float first = lods[0].screenRelativeHeight;
        // The band is worked out from the first level but applies to every level of the group.
        // With size 1, first height 0.6 and transition 0.1 it is 1/0.5 - 1/0.6, about 0.33.
        entry.fadeDistance = worldSize / (first - transition) - worldSize / first;
    }
    SetEntry(size_t(index), entry);
}

void LODGroupManager::RemoveLODGroup(LODGroup& group)
{
    const int index = group.GetManagerIndex();
    const int last = int(m_Entries.size()) - 1;
    if (index <= 0 || index > last)
    {
        group.SetManagerIndex(-1);
        return;
    }
    // The moved group learns its new index while its entry is still in the last slot. With entries
    // 0 to 3, removing entry 1 puts entry 3 there. If the group is itself the last one, no other
    // group moves and the copy below is onto itself.
    if (LODGroup* moved = m_Entries[size_t(last)].group; moved != nullptr && moved != &group)
        moved->SetLODGroupIndex(index);
    SetEntry(size_t(index), m_Entries[size_t(last)]);
    m_Entries.PopBack();
    m_CullRecords.PopBack();
    group.SetManagerIndex(-1);
}

void LODGroupManager::SetReferencePoint(int index, const Vector3f& worldReferencePoint)
{
    if (index > 0 && index < int(m_Entries.size()))
    {
        // Both copies are needed: the perspective pass reads the cull record, and RemoveLODGroup
        // rebuilds a record from the entry when it moves one.
        m_Entries[size_t(index)].referencePoint = worldReferencePoint;
        m_CullRecords[size_t(index)].referencePoint = worldReferencePoint;
    }
}

void LODGroupManager::SetMaximumLODLevel(int level)
{
    m_MaximumLODLevel = std::clamp(level, 0, kMaximumLODLevels);
}

float LODGroupManager::GetCameraLODScale(const CameraLODParameters& camera) const
{
    float scale;
    if (camera.isOrthographic)
        scale = 2.0f * camera.lodOrthoSize;
    else
    {
        // The angle's products in single precision and the tangent in
        // double: switch distances then agree across platforms' tanf.
        const float halfAngle = camera.lodFieldOfView / 360.0f * 2.0f * 3.1415927f * 0.5f;
        // A 60 degree view gives 2 * tan(30 degrees), about 1.155. A bias of 2 halves that, so
        // each level lasts to twice the distance.
        scale = 2.0f * float(std::tan(double(halfAngle)));
    }
    return scale / m_LODBias;
}

void LODGroupManager::ComputeLODMasks(const CameraLODParameters& camera, uint8_t* outMasks, float* outFades) const
{
    const size_t count = m_Entries.size();
    if (count == 0)
        return;
    outMasks[0] = 0;
    outFades[0] = 0.0f;
    const float scale = GetCameraLODScale(camera);
    const int firstLevel = m_MaximumLODLevel;
    const uint32_t firstBit = 1u << firstLevel;
    if (camera.isOrthographic)
    {
        for (size_t i = 1; i < count; ++i)
            SelectOrthographic(m_Entries[i], scale, firstLevel, firstBit, outMasks[i], outFades[i]);
        return;
    }
    // Scaling the squared distance by the squared scale lets the cull work without a square root.
    const float scale2 = scale * scale;
    const Vector3f position = camera.lodPosition;
    const CullRecord* records = m_CullRecords.data();
    for (size_t i = 1; i < count; ++i)
    {
        const float distance2 = SqrMagnitude(position - records[i].referencePoint) * scale2;
        // With size 1 and a last height of 0.1 the limit is 100. At 10 units and a scale of 1.155
        // the scaled square is about 133, so the group is culled without reading its entry.
        if (distance2 > records[i].cullDistanceSquared)
        {
            outMasks[i] = 0;
            outFades[i] = 0.0f;
            continue;
        }
        SelectPerspective(m_Entries[i], distance2, firstLevel, firstBit, outMasks[i], outFades[i]);
    }
}

void CreateLODGroupManager()
{
    // A repeated call replaces the manager, so two do not exist at once.
    DestroyLODGroupManager();
    s_Manager = new LODGroupManager();
    SetLODQualityTarget(s_Manager);
}

void DestroyLODGroupManager()
{
    if (s_Manager == nullptr)
        return;
    // The quality settings must let go of the pointer before the delete; a target that is some
    // other object is left in place.
    if (GetLODQualityTarget() == s_Manager)
        SetLODQualityTarget(nullptr);
    delete s_Manager;
    s_Manager = nullptr;
}

LODGroupManager* GetLODGroupManager()
{
    return s_Manager;
}
