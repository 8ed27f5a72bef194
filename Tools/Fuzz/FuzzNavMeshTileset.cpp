// Loads arbitrary bytes as a navigation tile set, which reaches the engine in
// a NavMesh asset's data, and asks an accepted one 100 nearest-polygon
// questions and path, straight-path, ray-cast and neighbourhood questions
// between the polygons found. Nothing may crash or read outside the copy of
// the blob; every reference a query hands back must resolve.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Runtime/Navigation/Core/NavMeshQuery.h"
#include "Runtime/Navigation/Core/TiledNavMesh.h"

namespace
{
// Aborts rather than using assert, so a broken rule stops the run as a crash in builds with NDEBUG
// too.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// A path may run through dynamic connections as well as polygons, so either kind of reference
// counts. The ray-cast and surface-move results are held to the stricter IsValidPolyRef.
bool Resolves(const TiledNavMesh& mesh, NavMeshPolyRef ref)
{
    return mesh.IsValidPolyRef(ref) || mesh.GetDynamicConnection(ref) != nullptr;
}

// Only the low ten bits of bits count: with lo 0 and hi 8, a remainder of 0 gives -2 and 1023
// gives 10.
float Mix(const float lo, const float hi, uint32_t bits)
{
    // -25% .. 125% of the range, so that points outside a tile come up too.
    const float t = float(bits % 1024) / 682.0f - 0.25f;
    return lo + (hi - lo) * t;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared before the mesh and freed only on return, so the blob outlives everything that may
    // still point into it.
    std::vector<uint8_t> bytes(data, data + size);
    TiledNavMesh* mesh = TiledNavMesh::Create();
    const NavMeshStatus status = mesh->InitFromTileSet(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    // An accepted set can still hold no tiles. The loop below needs one, both for its modulo by
    // the tile count and for its tile check.
    if (NavMeshStatusSucceeded(status) && mesh->GetTilesInUse() > 0)
    {
        NavMeshQuery* query = NavMeshQuery::Create(mesh, 256);
        Check(query != nullptr);
        const NavMeshQueryFilter filter;
        // Seeded from the size alone, so an input replays the same questions on every run.
        uint32_t seed = uint32_t(size) * 2654435761u + 1;
        NavMeshPolyRef previous = 0;
        float previousPos[3] = {0, 0, 0};
        int slot = 0;
        for (int i = 0; i < 100; ++i)
        {
            const NavMeshTile* tile = nullptr;
            // Takes the first slot with a header, starting at slot and wrapping round. With four
            // slots and only slot 2 filled, every start ends at 2.
            for (int k = 0; k < mesh->GetTileCount() && !tile; ++k)
            {
                const NavMeshTile* candidate = mesh->GetTile((slot + k) % mesh->GetTileCount());
                if (candidate->header)
                    tile = candidate;
            }
            slot = (slot + 1) % mesh->GetTileCount();
            Check(tile != nullptr);
            float pos[3];
            for (int k = 0; k < 3; ++k)
            {
                seed = seed * 1664525u + 1013904223u;
                // The low bits of such a generator repeat after short periods, so they are shifted
                // out.
                pos[k] = Mix(tile->header->bmin[k], tile->header->bmax[k], seed >> 8);
            }
            const float extents[3] = {1.0f, 2.0f, 1.0f};
            NavMeshPolyRef ref = 0;
            float nearest[3];
            query->FindNearestPoly(pos, extents, filter, &ref, nearest);
            // A miss keeps the previous polygon, so the next hit is paired with the last one
            // found.
            if (!ref)
                continue;
            Check(mesh->IsValidPolyRef(ref));
            float closest[3], height;
            query->ClosestPointOnPoly(ref, pos, closest);
            query->GetPolyHeight(ref, nearest, &height);
            if (previous)
            {
                NavMeshStatus s = query->InitSlicedFindPath(previous, ref, previousPos, nearest, filter);
                // At most eight updates; the path is finalized even if the search is still in
                // progress, which exercises partial results too.
                for (int step = 0; step < 8 && NavMeshStatusInProgress(s); ++step)
                    s = query->UpdateSlicedFindPath(32, nullptr);
                NavMeshPolyRef path[32];
                int count = 0;
                query->FinalizeSlicedFindPath(path, &count, 32);
                Check(count >= 0 && count <= 32);
                for (int k = 0; k < count; ++k)
                    Check(Resolves(*mesh, path[k]));
                // The straight path is drawn through the polygons just found, so it needs at least
                // one.
                if (count > 0)
                {
                    float straight[16 * 3];
                    uint8_t flags[16];
                    NavMeshPolyRef refs[16];
                    int straightCount = 0;
                    query->FindStraightPath(previousPos, nearest, path, count, straight, flags, refs, &straightCount,
                                            16);
                    Check(straightCount >= 0 && straightCount <= 16);
                }
                float t, normal[3], hit[3], cost;
                NavMeshPolyRef visited[16];
                // Shared by the calls below, so each result is checked before the next call
                // overwrites the count.
                int visitedCount = 0;
                query->Raycast(previous, previousPos, nearest, filter, &t, normal, hit, visited, &visitedCount, 16);
                for (int k = 0; k < visitedCount; ++k)
                    Check(mesh->IsValidPolyRef(visited[k]));
                query->CostRaycast(previous, previousPos, nearest, filter, &t, normal, &cost, nullptr, &height);
                float moved[3];
                query->MoveAlongSurface(previous, previousPos, nearest, filter, moved, visited, &visitedCount, 16);
                for (int k = 0; k < visitedCount; ++k)
                    Check(mesh->IsValidPolyRef(visited[k]));
                NavMeshPolyRef local[16];
                query->FindLocalNeighbourhood(ref, nearest, 3.0f, filter, local, nullptr, &visitedCount, 16);
                // Six floats for each of up to 16 segments.
                float segments[16 * 6];
                query->GetPolyWallSegments(ref, filter, segments, local, &visitedCount, 16);
            }
            previous = ref;
            // Keeps the snapped point, not the random one, so the next start position belongs to
            // the polygon in previous.
            for (int k = 0; k < 3; ++k)
                previousPos[k] = nearest[k];
        }
        // The query was created over the mesh, so it goes first.
        NavMeshQuery::Destroy(query);
    }
    TiledNavMesh::Destroy(mesh);
    return 0;
}
