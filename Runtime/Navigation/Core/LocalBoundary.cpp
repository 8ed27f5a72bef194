/*
 * Collects the wall segments nearest to a position so that the caller can steer around them
 * without searching the mesh again. Update floods the polygons around the position, asks each for
 * its edges, drops the passable ones and hands the rest to AddSegment, which keeps the closest
 * eight in order. Distances here are squared and measured on the xz plane.
 */
#include "Runtime/Navigation/Core/LocalBoundary.h"

#include <cfloat>
#include <cstring>

#include "Runtime/Navigation/Core/NavMeshMath.h"

using namespace navmath;

void LocalBoundary::Reset()
{
    Set(m_Center, FLT_MAX, FLT_MAX, FLT_MAX);
    m_SegmentCount = 0;
}

void LocalBoundary::AddSegment(float dist, const float* seg)
{
    // Sorted nearest first; a segment beyond all of a full list is dropped.
    int at = m_SegmentCount;
    for (int i = 0; i < m_SegmentCount; ++i)
        if (dist <= m_Segments[i].d)
        {
            at = i;
            break;
        }
    if (at >= kMaxSegments)
        return;
    // With eight kept and at = 2, entries 2 to 6 move to 3 to 7 and the farthest falls out. Moving
    // from the back copies an entry before it is overwritten.
    const int last = m_SegmentCount < kMaxSegments ? m_SegmentCount : kMaxSegments - 1;
    for (int i = last; i > at; --i)
        m_Segments[i] = m_Segments[i - 1];
    std::memcpy(m_Segments[at].s, seg, sizeof(float) * 6);
    m_Segments[at].d = dist;
    if (m_SegmentCount < kMaxSegments)
        ++m_SegmentCount;
}

void LocalBoundary::Update(NavMeshPolyRef ref, const float* pos, float collisionQueryRange, NavMeshQuery& query,
                           const NavMeshQueryFilter& filter)
{
    if (!ref)
    {
        Reset();
        return;
    }
    Copy(m_Center, pos);
    m_SegmentCount = 0;
    NavMeshPolyRef polys[kMaxLocalPolys];
    int npolys = 0;
    query.FindLocalNeighbourhood(ref, pos, collisionQueryRange, filter, polys, nullptr, &npolys, kMaxLocalPolys);
    const float rangeSqr = collisionQueryRange * collisionQueryRange;
    const TiledNavMesh* mesh = query.GetMesh();
    for (int j = 0; j < npolys; ++j)
    {
        float segs[kMaxWallSegments * 6];
        NavMeshPolyRef beyond[kMaxWallSegments];
        int nsegs = 0;
        query.GetPolyWallSegments(polys[j], filter, segs, beyond, &nsegs, kMaxWallSegments);
        for (int k = 0; k < nsegs; ++k)
        {
            // A portal into a polygon the agent may enter is no wall.
            if (beyond[k])
            {
                const NavMeshTile* tile;
                const NavMeshPoly* poly;
                // A portal whose polygon cannot be resolved fails this test and stays in the list
                // as a wall.
                if (NavMeshStatusSucceeded(mesh->GetTileAndPolyByRef(beyond[k], &tile, &poly)) &&
                    filter.PassFilter(poly))
                    continue;
            }
            const float* s = &segs[k * 6];
            float t;
            const float d = DistancePtSegSqr2D(m_Center, s, s + 3, t);
            if (d > rangeSqr)
                continue;
            AddSegment(d, s);
        }
    }
}
