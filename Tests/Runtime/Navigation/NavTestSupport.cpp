/*
 * Turns navigation fixture files into live meshes, takes tile set bytes apart and rebuilds them,
 * and gathers expected answers from an external script to set beside the mesh's own. Bytes flow
 * from ReadNavFixture through MeshFromSet into LoadNavMesh, and Open puts a query on top of the
 * result. The script is given the .json fixture while the mesh loader reads the .mset one, so a
 * fixture name has to exist in both forms for a comparison. The helpers share no state between
 * calls.
 */
#include "Tests/Runtime/Navigation/NavTestSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Tests/Support/ScratchFolder.h"

std::string NavFixturePath(const std::string& name)
{
    return std::string(VORNA_NAV_FIXTURES) + "/" + name;
}

std::vector<uint8_t> ReadNavFixture(const std::string& name)
{
    // A file that can't be opened gives an empty vector, because the iterator is then at its end
    // from the start.
    std::ifstream file(NavFixturePath(name + ".mset"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The mesh is returned even when initialisation fails, so the outcome is known only through
// status, which may be null.
NavMeshPtr MeshFromSet(const std::vector<uint8_t>& set, NavMeshStatus* status)
{
    NavMeshPtr mesh(TiledNavMesh::Create());
    const NavMeshStatus s = mesh->InitFromTileSet(set.data(), set.size());
    if (status)
        *status = s;
    return mesh;
}

NavMeshPtr LoadNavMesh(const std::string& name)
{
    const std::vector<uint8_t> set = ReadNavFixture(name);
    NavMeshStatus status = 0;
    NavMeshPtr mesh = MeshFromSet(set, &status);
    // The comparison is exact: a status that carries any extra bits beside success also yields
    // null.
    if (set.empty() || status != kNavMeshSuccess)
        return nullptr;
    return mesh;
}

TileSetParts SplitTileSet(const std::vector<uint8_t>& set)
{
    TileSetParts parts{};
    std::memcpy(&parts.header, set.data(), sizeof(parts.header));
    size_t offset = sizeof(parts.header);
    // Each record is a 4-byte ref, a 4-byte size, then that many bytes. A record of 100 bytes
    // therefore moves offset on by 108.
    for (int i = 0; i < parts.header.tileCount; ++i)
    {
        TileSetRecord record;
        uint32_t size;
        std::memcpy(&record.ref, set.data() + offset, 4);
        std::memcpy(&size, set.data() + offset + 4, 4);
        offset += 8;
        record.data.assign(set.begin() + long(offset), set.begin() + long(offset + size));
        offset += size;
        parts.records.push_back(record);
    }
    return parts;
}

std::vector<uint8_t> JoinTileSet(const TileSetParts& parts)
{
    NavMeshTileSetHeader header = parts.header;
    // The count and the record sizes are taken from the vectors, so records can be added, dropped
    // or resized without editing the header first.
    header.tileCount = int32_t(parts.records.size());
    std::vector<uint8_t> out(sizeof(header));
    std::memcpy(out.data(), &header, sizeof(header));
    for (const TileSetRecord& record : parts.records)
    {
        const uint32_t size = uint32_t(record.data.size());
        // An index is kept rather than a pointer because resize may move the buffer.
        const size_t at = out.size();
        out.resize(at + 8);
        std::memcpy(out.data() + at, &record.ref, 4);
        std::memcpy(out.data() + at + 4, &size, 4);
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
    return out;
}

// The result points into data itself: writes change the bytes, and growing the vector may leave
// the pointer dangling.
NavMeshTileHeader* TileHeaderOf(std::vector<uint8_t>& data)
{
    return reinterpret_cast<NavMeshTileHeader*>(data.data());
}

TileLayout LayoutOf(const NavMeshTileHeader& h)
{
    TileLayout l;
    // Offsets count from the start of the tile, each section beginning where the previous one
    // ends. With vertCount 4 and polyCount 1, polys is 104 + 48 = 152 and links is 152 + 36 = 188.
    l.verts = 104;
    l.polys = l.verts + size_t(h.vertCount) * 12;
    l.links = l.polys + size_t(h.polyCount) * 36;
    l.detailMeshes = l.links + size_t(h.maxLinkCount) * 12;
    l.detailVerts = l.detailMeshes + size_t(h.detailMeshCount) * 12;
    l.detailTris = l.detailVerts + size_t(h.detailVertCount) * 12;
    l.bvNodes = l.detailTris + size_t(h.detailTriCount) * 8;
    l.offMeshCons = l.bvNodes + size_t(h.bvNodeCount) * 16;
    l.end = l.offMeshCons + size_t(h.offMeshConCount) * 40;
    return l;
}

std::vector<std::string> RunNavOracle(const std::string& command, const std::string& fixture,
                                      const std::string& arguments, const std::string& input)
{
    ScratchFolder folder;
    const std::string inputPath = folder.WriteFile("input.txt", input);
    // A pipe opened for reading carries only the output, so the input reaches the script through a
    // file redirected to its stdin.
    const std::string line = std::string(VORNA_NAV_PYTHON) + " " + VORNA_NAV_ORACLE + " " + command + " " +
                             NavFixturePath(fixture + ".json") + " " + arguments + " < " + inputPath;
    std::vector<std::string> lines;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe))
    {
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    // A non-zero exit discards partial output, so callers see failure as an empty result.
    if (pclose(pipe) != 0)
        lines.clear();
    return lines;
}

std::vector<uint32_t> ParseRefs(const std::string& line)
{
    std::vector<uint32_t> refs;
    std::istringstream stream(line);
    uint32_t value;
    // Reading stops at the first token that isn't a number: "12 7 x 9" gives 12 and 7.
    while (stream >> value)
        refs.push_back(value);
    return refs;
}

std::map<uint32_t, std::vector<uint32_t>> NavOracleAdjacency(const std::string& fixture)
{
    std::map<uint32_t, std::vector<uint32_t>> adjacency;
    for (const std::string& line : RunNavOracle("adjacency", fixture))
    {
        std::vector<uint32_t> refs = ParseRefs(line);
        if (refs.empty())
            continue;
        // The line "5 8 9" maps 5 to {8, 9}, and "5" alone maps it to an empty list. A repeated
        // key keeps its last line.
        const uint32_t ref = refs.front();
        refs.erase(refs.begin());
        adjacency[ref] = refs;
    }
    return adjacency;
}

std::vector<NavMeshPolyRef> LinkTargets(const TiledNavMesh& mesh, NavMeshPolyRef ref)
{
    std::vector<NavMeshPolyRef> targets;
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (NavMeshStatusFailed(mesh.GetTileAndPolyByRef(ref, &tile, &poly)))
        return targets;
    // Links are chained by index within the tile's array, and targets follow chain order with
    // duplicates kept.
    for (uint32_t i = poly->firstLink; i != kNavMeshNullLink; i = tile->links[i].next)
        targets.push_back(tile->links[i].ref);
    return targets;
}

Fixture Open(const char* name, int nodes)
{
    Fixture f;
    f.mesh = LoadNavMesh(name);
    // If loading failed, query stays unset too, so checking mesh is enough.
    if (f.mesh)
        f.query.reset(NavMeshQuery::Create(f.mesh.get(), nodes));
    return f;
}

PathResult FindPath(NavMeshQuery& query, NavMeshPolyRef start, NavMeshPolyRef end, const float* startPos,
                    const float* endPos, int maxPath, const NavMeshQueryFilter& filter)
{
    PathResult r;
    r.status = query.InitSlicedFindPath(start, end, startPos, endPos, filter);
    if (NavMeshStatusFailed(r.status))
        return r;
    while (NavMeshStatusInProgress(r.status))
        r.status = query.UpdateSlicedFindPath(7, nullptr);
    // The path is sized as an output buffer first, then trimmed to the count actually written.
    r.path.resize(size_t(maxPath));
    int count = 0;
    r.status = query.FinalizeSlicedFindPath(r.path.data(), &count, maxPath);
    r.path.resize(size_t(count));
    return r;
}

NavMeshPolyRef Nearest(NavMeshQuery& query, const float* pos, float* at)
{
    const float ext[3] = {0.5f, 2.0f, 0.5f};
    // The call's status is dropped, so a ref still at 0 is the sign that nothing was found.
    NavMeshPolyRef ref = 0;
    float pt[3];
    query.FindNearestPoly(pos, ext, NavMeshQueryFilter(), &ref, at ? at : pt);
    return ref;
}

