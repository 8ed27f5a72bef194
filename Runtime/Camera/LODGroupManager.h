#pragma once
// Level-of-detail selection. One compact entry per registered LOD group
// holds what choosing a level needs in world units (reference point, the
// switch distance of each level, the fade band), so that culling can work
// out each group's visible levels per camera in one pass over a contiguous
// array without touching the components.
//
// Entry 0 is reserved for "no group": its mask is always 0, which is what
// hides the renderers of a disabled group. Main thread only.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Player/QualityTargets.h"

class LODGroup;

inline constexpr int kMaximumLODLevels = 8;

struct LODGroupEntry
{
    Vector3f referencePoint;
    float cullDistanceSquared = 0.0f;
    float distances[kMaximumLODLevels] = {};
    int32_t lodCount = 0;
    float fadeDistance = 0.0f;
    LODGroup* group = nullptr;
};

/// What a camera contributes to level selection.
struct CameraLODParameters
{
    Vector3f lodPosition;
    float lodFieldOfView = 0.0f;  // degrees
    float lodOrthoSize = 0.0f;
    bool isOrthographic = false;
};

class LODGroupManager final : public LODQualityTarget
{
public:
    LODGroupManager();

    /// Appends an entry for the group and sets its manager index.
    void AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, float worldSize);
    /// Rewrites entry index from the group's LODs.
    void UpdateLODGroupData(int index, LODGroup& group, const Vector3f& worldReferencePoint, float worldSize);
    /// Moves the last entry into the group's place (re-stamping that group's
    /// renderers) and sets the removed group's index to -1.
    void RemoveLODGroup(LODGroup& group);
    /// Only the reference point of entry index.
    void SetReferencePoint(int index, const Vector3f& worldReferencePoint);

    /// Fills one mask and one fade per entry; both arrays hold GetEntryCount
    /// elements.
    void ComputeLODMasks(const CameraLODParameters& camera, uint8_t* outMasks, float* outFades) const;
    /// The camera's size factor: the screen height spanned per unit of
    /// distance (perspective) or the view height (orthographic), over the
    /// LOD bias.
    float GetCameraLODScale(const CameraLODParameters& camera) const;

    int GetEntryCount() const { return int(m_Entries.size()); }
    const LODGroupEntry& GetEntry(int index) const { return m_Entries[size_t(index)]; }

    float GetLODBias() const { return m_LODBias; }
    int GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetLODBias(float bias) override { m_LODBias = bias; }
    /// Clamped to 0..8: scripts may set anything, and the level indexes the
    /// distances and shifts the level bit.
    void SetMaximumLODLevel(int level) override;

private:
    /// What the distance cull of an entry reads, apart from the rest: most
    /// groups are beyond their largest distance from any one camera, and
    /// the pass over them then reads 16 bytes per group, not a whole entry.
    struct CullRecord
    {
        Vector3f referencePoint;
        float cullDistanceSquared = 0.0f;
    };
    void SetEntry(size_t index, const LODGroupEntry& entry);

    dynamic_array<LODGroupEntry> m_Entries;
    dynamic_array<CullRecord> m_CullRecords;  // parallel to m_Entries
    float m_LODBias = 1.0f;
    int32_t m_MaximumLODLevel = 0;
};

/// Made and destroyed by the LOD group class's start-up and clean-up; the
/// manager is the quality settings' LOD target while it exists.
void CreateLODGroupManager();
void DestroyLODGroupManager();
LODGroupManager* GetLODGroupManager();
