#pragma once
// The nearest walls around one agent, cached between the crowd's refreshes
// so that avoidance does not walk the mesh every frame.
#include "Runtime/Navigation/Core/NavMeshQuery.h"

class LocalBoundary
{
public:
    static constexpr int kMaxSegments = 8;
    static constexpr int kMaxLocalPolys = 16;
    static constexpr int kMaxWallSegments = 18;

    struct Segment
    {
        float s[6];  // two end points
        float d;     // squared 2D distance to the centre
    };

    LocalBoundary() { Reset(); }
    void Reset();
    /// Polygon 0 resets.
    void Update(NavMeshPolyRef ref, const float* pos, float collisionQueryRange, NavMeshQuery& query,
                const NavMeshQueryFilter& filter);

    const float* GetCenter() const { return m_Center; }
    int GetSegmentCount() const { return m_SegmentCount; }
    const float* GetSegment(int i) const { return m_Segments[i].s; }
    float GetSegmentDistance(int i) const { return m_Segments[i].d; }

private:
    void AddSegment(float dist, const float* seg);

    float m_Center[3];
    Segment m_Segments[kMaxSegments];
    int m_SegmentCount = 0;
};
