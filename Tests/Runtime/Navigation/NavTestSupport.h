#pragma once
// Fixtures, meshes and the Python oracle for the navigation tests.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Navigation/Core/NavMeshQuery.h"
#include "Runtime/Navigation/Core/TiledNavMesh.h"

std::string NavFixturePath(const std::string& name);
std::vector<uint8_t> ReadNavFixture(const std::string& name);

struct NavMeshDeleter
{
    void operator()(TiledNavMesh* mesh) const { TiledNavMesh::Destroy(mesh); }
};
struct NavQueryDeleter
{
    void operator()(NavMeshQuery* query) const { NavMeshQuery::Destroy(query); }
};
using NavMeshPtr = std::unique_ptr<TiledNavMesh, NavMeshDeleter>;
using NavQueryPtr = std::unique_ptr<NavMeshQuery, NavQueryDeleter>;

/// A mesh from a set's bytes; status receives the creation's status.
NavMeshPtr MeshFromSet(const std::vector<uint8_t>& set, NavMeshStatus* status = nullptr);
/// A mesh from a fixture that must load.
NavMeshPtr LoadNavMesh(const std::string& name);

/// A tile set taken apart and put back together.
struct TileSetRecord
{
    uint32_t ref;
    std::vector<uint8_t> data;
};
struct TileSetParts
{
    NavMeshTileSetHeader header;
    std::vector<TileSetRecord> records;
};
TileSetParts SplitTileSet(const std::vector<uint8_t>& set);
/// The header's tile count becomes the record count.
std::vector<uint8_t> JoinTileSet(const TileSetParts& parts);
NavMeshTileHeader* TileHeaderOf(std::vector<uint8_t>& data);

/// Byte offsets of a tile's arrays, from its header's counts.
struct TileLayout
{
    size_t verts, polys, links, detailMeshes, detailVerts, detailTris, bvNodes, offMeshCons, end;
};
TileLayout LayoutOf(const NavMeshTileHeader& header);

/// nav_oracle.py with the given arguments (the fixture's JSON is named by
/// fixture) and standard input; its output lines (empty when it failed).
std::vector<std::string> RunNavOracle(const std::string& command, const std::string& fixture,
                                      const std::string& arguments = "", const std::string& input = "");
/// Reference → neighbour references from the oracle's adjacency lines.
std::map<uint32_t, std::vector<uint32_t>> NavOracleAdjacency(const std::string& fixture);
std::vector<uint32_t> ParseRefs(const std::string& line);

/// Every reference a link of the polygon leads to, in list order.
std::vector<NavMeshPolyRef> LinkTargets(const TiledNavMesh& mesh, NavMeshPolyRef ref);

/// A fixture's mesh with a query of n nodes.
struct Fixture
{
    NavMeshPtr mesh;
    NavQueryPtr query;
};
Fixture Open(const char* name, int nodes = 2048);

struct PathResult
{
    NavMeshStatus status = 0;
    std::vector<NavMeshPolyRef> path;
};
/// A whole sliced search, in slices of 7 iterations.
PathResult FindPath(NavMeshQuery& query, NavMeshPolyRef start, NavMeshPolyRef end, const float* startPos,
                    const float* endPos, int maxPath = 256, const NavMeshQueryFilter& filter = NavMeshQueryFilter());
/// The nearest polygon within (0.5, 2, 0.5); at receives the nearest point.
NavMeshPolyRef Nearest(NavMeshQuery& query, const float* pos, float* at = nullptr);
