#pragma once
// PhysXRaycast: the IRaycast of the physics module. Ray casts run on the
// main thread; segment batches may run on several worker jobs at once and
// from the main thread. A batch makes one scene query (under the scene's
// shared lock) for at most 256 shapes near all its segments, pre-tests each
// segment against their boxes, and casts each remaining pair through the
// kit shape under this object's lock, taken per cast so that batches of
// several workers interleave.
#include <mutex>

#include "Runtime/Player/ModuleInterfaces.h"

class PhysXRaycast final : public IRaycast
{
public:
    /// Shapes a batch tests at most.
    static constexpr int kMaxBatchShapes = 256;

    int IntersectSegments(const RaycastSegment* segments, int count, RaycastSegmentHit* outHits, int layerMask,
                          bool staticOnly) override;
    bool Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, int layerMask,
                 RaycastModuleHit& outHit) override;

private:
    std::mutex m_ShapeCastLock;
};
