// The tiled mesh: loading tile sets, references, links inside and across
// tiles, baked and dynamic off-mesh connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "Runtime/Navigation/Core/NavMeshMemory.h"
#include "Tests/Runtime/Navigation/NavTestSupport.h"

namespace
{
// Finds the first static link from one polygon to another. Null means that from does not resolve
// or that no such link exists. The result points into the tile's own link array, so it must not be
// used once the tile is removed.
const NavMeshLink* FindLink(const TiledNavMesh& mesh, NavMeshPolyRef from, NavMeshPolyRef to)
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (NavMeshStatusFailed(mesh.GetTileAndPolyByRef(from, &tile, &poly)))
        return nullptr;
    // A polygon's links form a chain of indices into the array its tile shares among its polygons,
    // ended by kNavMeshNullLink.
    for (uint32_t i = poly->firstLink; i != kNavMeshNullLink; i = tile->links[i].next)
        if (tile->links[i].ref == to)
            return &tile->links[i];
    return nullptr;
}

// Collects where a polygon's dynamic links lead, in list order. These links form a chain of their
// own, apart from the tile's static links, and LinkTargets covers the static ones.
std::vector<NavMeshPolyRef> DynamicTargets(const TiledNavMesh& mesh, NavMeshPolyRef ref)
{
    std::vector<NavMeshPolyRef> targets;
    for (int32_t i = mesh.GetFirstDynamicLink(ref); i != -1;)
    {
        const NavMeshLink* link = mesh.GetDynamicLink(ref, i);
        targets.push_back(link->ref);
        // next is stored unsigned. The cast turns an end marker with all bits set into the -1 that
        // stops the loop.
        i = int32_t(link->next);
    }
    return targets;
}
}

// Builds each variant from the same good set and checks both the status and how many tiles were
// kept. A refused set still yields a mesh object, which may hold the tiles added before the
// failure.
TEST(NavMeshLoading, StatusOfEachKindOfSet)
{
    const std::vector<uint8_t> grid = ReadNavFixture("grid");
    // Must be fatal, because the cases below write to fixed bytes of the set.
    ASSERT_FALSE(grid.empty());
    struct Case
    {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        NavMeshStatus status;
        int tilesInUse;
    };
    const Case cases[] = {
        {"as written", [&] { return grid; }, kNavMeshSuccess, 1},
        {"wrong magic", [&] { auto s = grid; s[0] ^= 0xFF; return s; }, 0x80000001u, 0},
        {"version 2", [&] { auto s = grid; s[4] = 2; return s; }, 0x80000002u, 0},
        {"tile count 0", [&] { auto p = SplitTileSet(grid); p.records.clear(); return JoinTileSet(p); },
         kNavMeshSuccess, 0},
        {"record of reference 0", [&] { auto p = SplitTileSet(grid); p.records[0].ref = 0; return JoinTileSet(p); },
         kNavMeshSuccess, 0},
        {"salt bits below 10",
         [&] {
             // 4096 tiles take 12 bits and 2048 polygons 11, which leaves 9 of the 32 bits for the
             // salt, one too few.
             auto p = SplitTileSet(grid);
             p.header.maxTiles = 1 << 12;
             p.header.maxPolys = 1 << 11;
             return JoinTileSet(p);
         },
         0x80000008u, 0},
        {"tile already at its place",
         [&] {
             // The same tile again, but its reference names slot 1: with 7 polygon bits, bit 7 is
             // the lowest tile bit. The slot is free, yet the tile's place in the grid is taken.
             auto p = SplitTileSet(grid);
             TileSetRecord second = p.records[0];
             second.ref = p.records[0].ref | (1u << 7);
             p.records.push_back(second);
             return JoinTileSet(p);
         },
         0x80000000u, 1},
        {"requested slot not free",
         [&] {
             // The opposite conflict: x = 1 gives the tile a free place in the grid, but its
             // reference still asks for slot 0, which the first record holds.
             auto p = SplitTileSet(grid);
             TileSetRecord second = p.records[0];
             TileHeaderOf(second.data)->x = 1;
             p.records.push_back(second);
             return JoinTileSet(p);
         },
         0x80000004u, 1},
        {"record longer than the set",
         [&] {
             auto s = grid;
             // One byte short, so the record's stated size runs past the end of the data.
             s.resize(s.size() - 1);
             return s;
         },
         0x80000008u, 0},
        {"header cut short", [&] { return std::vector<uint8_t>(grid.begin(), grid.begin() + 20); }, 0x80000008u, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMeshStatus status = 0;
        NavMeshPtr mesh = MeshFromSet(c.make(), &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(mesh->GetTilesInUse(), c.tilesInUse);
    }
    // A skipped record leaves its slot free for the next tile.
    auto p = SplitTileSet(grid);
    p.records[0].ref = 0;
    NavMeshPtr mesh = MeshFromSet(JoinTileSet(p));
    EXPECT_EQ(mesh->GetTile(0)->header, nullptr);
    std::vector<uint8_t> data = SplitTileSet(grid).records[0].data;
    NavMeshTileRef ref = 0;
    // The final 0 asks for no particular reference, so the tile goes into the free slot 0.
    ASSERT_EQ(mesh->AddTile(data.data(), int(data.size()), 0, 0, &ref), kNavMeshSuccess);
    EXPECT_EQ(mesh->DecodePolyIdTile(ref), 0u);
    // The mesh works on data in place, and data is destroyed before mesh, so the tile has to come
    // out first.
    mesh->RemoveTile(ref, nullptr, nullptr);
}

// Damages one field of an otherwise good tile at a time. Each case must be refused with the same
// status and leave nothing behind in the mesh.
TEST(NavMeshLoading, DamagedTileDataIsRefusedBeforeItIsAdded)
{
    const std::vector<uint8_t> grid = ReadNavFixture("grid");
    const std::vector<uint8_t> offmesh = ReadNavFixture("offmesh");
    struct Case
    {
        const char* name;
        const std::vector<uint8_t>* set;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const auto header = [](std::vector<uint8_t>& d) { return TileHeaderOf(d); };
    // Finds a polygon inside the raw tile bytes, 36 bytes apart. The array's offset is computed
    // from the header's counts at the time of the call, so a case must not change those counts
    // before it uses this.
    const auto poly = [&](std::vector<uint8_t>& d, int i) {
        return reinterpret_cast<NavMeshPoly*>(d.data() + LayoutOf(*header(d)).polys + size_t(i) * 36);
    };
    // Several cases use the first value out of range: an index equal to its count is one past the
    // last. Neighbour codes are the polygon index plus one, so there the first bad code is
    // polyCount + 1.
    const Case cases[] = {
        {"vertex index", &grid, [&](auto& d) { poly(d, 3)->verts[2] = uint16_t(header(d)->vertCount); }},
        {"neighbour code", &grid, [&](auto& d) { poly(d, 3)->neis[0] = uint16_t(header(d)->polyCount + 1); }},
        {"border direction", &grid, [&](auto& d) { poly(d, 0)->neis[0] = 0x8000 | 0x10; }},
        {"vertex count", &grid, [&](auto& d) { poly(d, 7)->vertCount = 7; }},
        {"link capacity", &grid, [&](auto& d) { header(d)->maxLinkCount += 1000; }},
        {"negative count", &grid, [&](auto& d) { header(d)->detailTriCount = -1; }},
        {"more polygons than references hold", &grid, [&](auto& d) { header(d)->polyCount = 200; }},
        {"detail triangle index",
         &grid,
         [&](auto& d) {
             auto* tri = reinterpret_cast<NavMeshDetailTri*>(d.data() + LayoutOf(*header(d)).detailTris);
             tri->verts[1] = 9;
         }},
        {"detail mesh range",
         &grid,
         [&](auto& d) {
             auto* dm = reinterpret_cast<NavMeshPolyDetail*>(d.data() + LayoutOf(*header(d)).detailMeshes);
             // The triangle range now starts where the tile's triangles end.
             dm[4].triBase = uint32_t(header(d)->detailTriCount);
         }},
        {"BV jump",
         &grid,
         [&](auto& d) {
             auto* nodes = reinterpret_cast<NavMeshBVNode*>(d.data() + LayoutOf(*header(d)).bvNodes);
             // A negative index is a jump forward. From node 0 a jump by the node count lands
             // exactly at the end of the array, so one more is the first that overshoots.
             nodes[0].index = -(header(d)->bvNodeCount + 1);
         }},
        {"BV leaf",
         &grid,
         [&](auto& d) {
             auto* nodes = reinterpret_cast<NavMeshBVNode*>(d.data() + LayoutOf(*header(d)).bvNodes);
             // Turns the last node into a leaf for a polygon one past the last.
             nodes[header(d)->bvNodeCount - 1].index = header(d)->polyCount;
         }},
        {"off-mesh polygon index",
         &offmesh,
         [&](auto& d) {
             auto* cons = reinterpret_cast<NavMeshOffMeshConnection*>(d.data() + LayoutOf(*header(d)).offMeshCons);
             // Polygon 0 is an ordinary platform, so the connection no longer points at a polygon
             // of its own.
             cons[1].poly = 0;
         }},
        {"off-mesh range", &offmesh, [&](auto& d) { header(d)->offMeshBase = header(d)->polyCount; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Splits the set afresh for each case, so that damage does not pile up.
        TileSetParts parts = SplitTileSet(*c.set);
        c.damage(parts.records[0].data);
        NavMeshStatus status = 0;
        NavMeshPtr mesh = MeshFromSet(JoinTileSet(parts), &status);
        EXPECT_EQ(status, 0x80000008u);
        EXPECT_EQ(mesh->GetTilesInUse(), 0);
        // Looks the tile up by its place as well, since the count alone would not show an entry
        // left behind there.
        EXPECT_EQ(mesh->GetTileAt(0, 0, 0), nullptr);
    }
}

// Takes references apart into salt, tile and polygon, then follows one through removing its tile
// and adding it again in both ways.
TEST(NavMeshReferences, BitsSaltsAndStaleReferences)
{
    NavMeshPtr mesh = LoadNavMesh("grid");
    ASSERT_TRUE(mesh);
    // 4 tiles → 2 bits, 100 polygons → 7 bits, the rest salt.
    EXPECT_EQ(mesh->GetTileBits(), 2u);
    EXPECT_EQ(mesh->GetPolyBits(), 7u);
    // 32 - 2 - 7 = 23.
    EXPECT_EQ(mesh->GetSaltBits(), 23u);
    const NavMeshTile* tile = mesh->GetTileAt(0, 0, 0);
    ASSERT_NE(tile, nullptr);
    const NavMeshPolyRef base = mesh->GetPolyRefBase(tile);
    // The salt sits above the 2 tile bits and 7 polygon bits. Salt 1 with tile 0 and polygon 0 is
    // therefore 1 << 9.
    EXPECT_EQ(base, 1u << 9);
    EXPECT_TRUE(mesh->IsValidPolyRef(base | 99));
    // 100 fits into the 7 polygon bits, but the tile's polygons end at 99.
    EXPECT_FALSE(mesh->IsValidPolyRef(base | 100));
    EXPECT_FALSE(mesh->IsValidPolyRef(0));

    const NavMeshTile* t;
    const NavMeshPoly* p;
    // The zero reference has a status of its own, apart from references that name something
    // absent.
    EXPECT_EQ(mesh->GetTileAndPolyByRef(0, &t, &p), 0x80000000u);
    EXPECT_EQ(mesh->GetTileAndPolyByRef(base | 100, &t, &p), 0x80000008u);
    // Polygon 5 exists in tile 0, but this reference carries salt 2 while the tile has salt 1.
    EXPECT_EQ(mesh->GetTileAndPolyByRef((2u << 9) | 5, &t, &p), 0x80000008u);

    std::vector<uint8_t> data = SplitTileSet(ReadNavFixture("grid")).records[0].data;
    // A second mesh with the same parameters and no tiles, so that this test controls each add and
    // remove.
    NavMeshPtr own(TiledNavMesh::Create());
    NavMeshParams params = mesh->GetParams();
    ASSERT_EQ(own->Init(params), kNavMeshSuccess);
    NavMeshTileRef ref = 0;
    ASSERT_EQ(own->AddTile(data.data(), int(data.size()), 0, 0, &ref), kNavMeshSuccess);
    // A tile reference has polygon index 0, so setting the low bits gives the reference of one of
    // its polygons.
    const NavMeshPolyRef polyRef = ref | 5;

    // Removed, then added again under its old reference: the old references hold.
    unsigned char* back = nullptr;
    int backSize = 0;
    ASSERT_EQ(own->RemoveTile(ref, &back, &backSize), kNavMeshSuccess);
    // The same pointer comes back: the mesh used the caller's buffer and did not copy it, so the
    // buffer has to outlive the tile.
    EXPECT_EQ(back, data.data());
    EXPECT_EQ(backSize, int(data.size()));
    EXPECT_FALSE(own->IsValidPolyRef(polyRef));
    // A tile's reference stops being valid as soon as the tile is removed, so a second removal is
    // refused.
    EXPECT_EQ(own->RemoveTile(ref, nullptr, nullptr), 0x80000008u);
    NavMeshTileRef again = 0;
    // Passing the old reference asks for the same slot and salt again, which is how references
    // held elsewhere survive the replacement of a tile.
    ASSERT_EQ(own->AddTile(data.data(), int(data.size()), 0, ref, &again), kNavMeshSuccess);
    EXPECT_EQ(again, ref);
    EXPECT_TRUE(own->IsValidPolyRef(polyRef));

    // Added with 0: the freed slot with the advanced salt; old references are stale.
    ASSERT_EQ(own->RemoveTile(ref, nullptr, nullptr), kNavMeshSuccess);
    ASSERT_EQ(own->AddTile(data.data(), int(data.size()), 0, 0, &again), kNavMeshSuccess);
    EXPECT_EQ(own->DecodePolyIdTile(again), own->DecodePolyIdTile(ref));
    // Just one step, although the tile was removed twice: adding it under its old reference had
    // put the salt back.
    EXPECT_EQ(own->DecodePolyIdSalt(again), own->DecodePolyIdSalt(ref) + 1);
    EXPECT_EQ(own->GetTileAndPolyByRef(polyRef, &t, &p), 0x80000008u);
    EXPECT_TRUE(own->IsValidPolyRef(again | 5));
    own->RemoveTile(again, nullptr, nullptr);
}

// Removes and adds one tile until its salt has run through the whole range.
TEST(NavMeshReferences, SaltWrapsToOne)
{
    std::vector<uint8_t> data = SplitTileSet(ReadNavFixture("grid")).records[0].data;
    NavMeshPtr mesh(TiledNavMesh::Create());
    // 11 tile bits and 11 polygon bits leave 10 for the salt, the fewest a mesh accepts, which
    // keeps the loop short.
    NavMeshParams params{{0, 0, 0}, 10, 10, 1, 1 << 11, 1 << 11};
    ASSERT_EQ(mesh->Init(params), kNavMeshSuccess);
    ASSERT_EQ(mesh->GetSaltBits(), 10u);
    NavMeshTileRef ref = 0;
    ASSERT_EQ(mesh->AddTile(data.data(), int(data.size()), 0, 0, &ref), kNavMeshSuccess);
    EXPECT_EQ(mesh->DecodePolyIdSalt(ref), 1u);
    // Each removal advances the salt by one: 1 + 1022 = 1023, the largest value 10 bits can hold.
    for (int i = 0; i < 1022; ++i)
    {
        ASSERT_EQ(mesh->RemoveTile(ref, nullptr, nullptr), kNavMeshSuccess);
        ASSERT_EQ(mesh->AddTile(data.data(), int(data.size()), 0, 0, &ref), kNavMeshSuccess);
    }
    EXPECT_EQ(mesh->DecodePolyIdSalt(ref), 1023u);
    ASSERT_EQ(mesh->RemoveTile(ref, nullptr, nullptr), kNavMeshSuccess);
    ASSERT_EQ(mesh->AddTile(data.data(), int(data.size()), 0, 0, &ref), kNavMeshSuccess);
    // The salt skips 0. In slot 0 a salt of 0 would make the tile's reference 0, which stands for
    // no polygon.
    EXPECT_EQ(mesh->DecodePolyIdSalt(ref), 1u);
    EXPECT_NE(ref, 0u);
    mesh->RemoveTile(ref, nullptr, nullptr);
}

// Compares each polygon's links with the neighbours the oracle finds, for single tiles and for
// fixtures whose tiles meet at borders.
TEST(NavMeshLinks, InternalAndBorderLinksMatchSharedEdges)
{
    for (const char* fixture : {"grid", "lroom", "tiles2x2", "gap_close", "gap_far"})
    {
        SCOPED_TRACE(fixture);
        NavMeshPtr mesh = LoadNavMesh(fixture);
        ASSERT_TRUE(mesh);
        const auto expected = NavOracleAdjacency(fixture);
        // An empty map would let the loop below pass without checking anything.
        ASSERT_FALSE(expected.empty());
        for (const auto& [ref, neighbours] : expected)
        {
            std::vector<NavMeshPolyRef> targets = LinkTargets(*mesh, ref);
            // Which link comes first depends on how the tiles were joined, so the lists are
            // compared in ascending order. A duplicate link would still show up.
            std::sort(targets.begin(), targets.end());
            EXPECT_EQ(targets, neighbours) << "polygon " << ref;
        }
    }
}

// In a mesh of one tile, each polygon's links must follow the order of its edges.
TEST(NavMeshLinks, InternalLinksRunInEdgeOrder)
{
    NavMeshPtr mesh = LoadNavMesh("grid");
    const NavMeshTile* tile = mesh->GetTileAt(0, 0, 0);
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        const NavMeshPoly& poly = tile->polys[i];
        std::vector<int> edges;
        for (uint32_t k = poly.firstLink; k != kNavMeshNullLink; k = tile->links[k].next)
        {
            const NavMeshLink& link = tile->links[k];
            // 0xFF marks a link that stays inside its tile. Links to other tiles carry a direction
            // from 0 to 7.
            EXPECT_EQ(link.side, 0xFF);
            // Neighbour codes store the polygon index plus one, which leaves 0 free for an edge
            // with no neighbour.
            EXPECT_EQ(mesh->DecodePolyIdPoly(link.ref) + 1, poly.neis[link.edge]);
            edges.push_back(link.edge);
        }
        EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end())) << "polygon " << i;
        // Counts the edges whose code is set and lacks 0x8000, the bit of a tile border. An
        // ordered list could still have gaps, so the number of links must agree too.
        int internal = 0;
        for (int j = 0; j < poly.vertCount; ++j)
            internal += (poly.neis[j] != 0 && !(poly.neis[j] & 0x8000));
        EXPECT_EQ(int(edges.size()), internal);
    }
}

TEST(NavMeshLinks, PortalFractionsOfPartialAndFullOverlaps)
{
    NavMeshPtr mesh = LoadNavMesh("tiles2x2");
    ASSERT_TRUE(mesh);
    // Tile (0, 0) polygon 0 spans z 0..5 on x = 10, wound from z = 5 to 0;
    // tile (1, 0) splits that border at z = 3.
    const NavMeshPolyRef a = 32, b0 = 40, b1 = 41, high = 48;
    const NavMeshLink* toB0 = FindLink(*mesh, a, b0);
    const NavMeshLink* toB1 = FindLink(*mesh, a, b1);
    ASSERT_TRUE(toB0 && toB1);
    EXPECT_EQ(toB0->side, 0);
    // Fractions run along the edge from z = 5 down to 0, so the split at z = 3 lies at (5 - 3) / 5
    // = 0.4, stored as 102 of 255. Polygon 40 covers the part from there to the end, polygon 41
    // the part before it.
    EXPECT_EQ(toB0->bmin, uint8_t(0.4f * 255.0f));
    EXPECT_EQ(toB0->bmax, 255);
    EXPECT_EQ(toB1->bmin, 0);
    EXPECT_EQ(toB1->bmax, uint8_t(0.4f * 255.0f));
    // Polygon 40 lies wholly along polygon 32's edge.
    const NavMeshLink* back = FindLink(*mesh, b0, a);
    ASSERT_TRUE(back);
    // The way back has the opposite direction: (0 + 4) & 7 = 4.
    EXPECT_EQ(back->side, 4);
    EXPECT_EQ(back->bmin, 0);
    EXPECT_EQ(back->bmax, 255);
    // Three units up: beyond twice the climb, no link either way.
    EXPECT_TRUE(LinkTargets(*mesh, high).empty());
}

// Takes a tile out from between its neighbours and loads it again from the set, then tries reloads
// that must be refused.
TEST(NavMeshLinks, RemovingATileUnlinksItsNeighbours)
{
    std::vector<uint8_t> set = ReadNavFixture("tiles2x2");
    NavMeshPtr mesh = MeshFromSet(set);
    const NavMeshTile* t10 = mesh->GetTileAt(1, 0, 0);
    ASSERT_EQ(mesh->RemoveTile(mesh->GetTileRef(t10), nullptr, nullptr), kNavMeshSuccess);
    // Only the neighbour inside the same tile is left, and no link leads to the removed tile.
    EXPECT_EQ(LinkTargets(*mesh, 32), std::vector<NavMeshPolyRef>{33});
    // 56 is polygon 0 of tile 3, the other tile that is checked for losing its links to the
    // removed one.
    EXPECT_EQ(LinkTargets(*mesh, 56).size(), 1u);
    // Reloading slot 1 restores the links (new salt, same slot).
    ASSERT_EQ(mesh->ReloadTile(set.data(), set.size(), 1), kNavMeshSuccess);
    const NavMeshTile* again = mesh->GetTileAt(1, 0, 0);
    ASSERT_NE(again, nullptr);
    // Its own neighbour 33 and the two polygons across the border. The references are not
    // compared, because the reloaded tile has a new salt.
    EXPECT_EQ(LinkTargets(*mesh, 32).size(), 3u);
    // Slot 4 and slot -1 lie just outside the four tiles.
    EXPECT_EQ(mesh->ReloadTile(set.data(), set.size(), 4), 0x80000000u);
    EXPECT_EQ(mesh->ReloadTile(set.data(), set.size(), -1), 0x80000000u);
    auto parts = SplitTileSet(set);
    // A record with reference 0 counts as absent, so slot 2 has nothing to reload from.
    parts.records[2].ref = 0;
    const std::vector<uint8_t> holed = JoinTileSet(parts);
    EXPECT_EQ(mesh->ReloadTile(holed.data(), holed.size(), 2), 0x80000000u);
}

// Checks which polygons the baked connections link to, the way back from those polygons, and where
// the connections' end points came to lie.
TEST(NavMeshOffMesh, BaseLinksLandingsAndSides)
{
    std::vector<uint8_t> set = ReadNavFixture("offmesh");
    // The same links whichever order the tiles arrive in.
    auto reversed = SplitTileSet(set);
    // A connection into another tile can be linked only once both tiles are present. Reversing the
    // records makes the other tile the one that completes the link.
    std::reverse(reversed.records.begin(), reversed.records.end());
    for (const std::vector<uint8_t>& blob : {set, JoinTileSet(reversed)})
    {
        NavMeshStatus status = 0;
        NavMeshPtr mesh = MeshFromSet(blob, &status);
        ASSERT_EQ(status, kNavMeshSuccess);
        // Tile (0, 0): platforms 32 and 33, connections 34 to 38; tile
        // (1, 0): 40; layer 1 over tile (0, 0): 48.
        const NavMeshPolyRef p1 = 32, p2 = 33, both = 34, oneWay = 35, short_ = 36, across = 37, up = 38;
        const NavMeshPolyRef east = 40, upper = 48;
        // Sorted, because the order of arrival may change the order of the links but not the set
        // of them.
        const auto targets = [&](NavMeshPolyRef r) {
            auto t = LinkTargets(*mesh, r);
            std::sort(t.begin(), t.end());
            return t;
        };
        EXPECT_EQ(targets(both), (std::vector<NavMeshPolyRef>{p1, p2}));
        // A one-way connection links to both its ends like any other. Its direction shows in the
        // links back: polygon 33 below has none to it.
        EXPECT_EQ(targets(oneWay), (std::vector<NavMeshPolyRef>{p1, p2}));
        // Only the start found a polygon, so the connection has a way in and no way out.
        EXPECT_EQ(targets(short_), std::vector<NavMeshPolyRef>{p1});
        EXPECT_EQ(targets(across), (std::vector<NavMeshPolyRef>{p2, east}));
        EXPECT_EQ(targets(up), (std::vector<NavMeshPolyRef>{p1, upper}));
        // Landings back to the connections: none for the one-way end, none
        // where the end reached no polygon.
        EXPECT_EQ(targets(p1), (std::vector<NavMeshPolyRef>{both, oneWay, short_, up}));
        EXPECT_EQ(targets(p2), (std::vector<NavMeshPolyRef>{both, across}));
        EXPECT_EQ(targets(east), std::vector<NavMeshPolyRef>{across});
        EXPECT_EQ(targets(upper), std::vector<NavMeshPolyRef>{up});
        // Sides: the +x tile's end (0), back from it (4); the other layer
        // ((-1 + 4) & 7 = 3), back with side 0xFF.
        EXPECT_EQ(FindLink(*mesh, across, east)->side, 0);
        // On a connection's own link, edge tells which end point it belongs to, here 1 for the
        // end. The link back belongs to no edge of the polygon and has 0xFF.
        EXPECT_EQ(FindLink(*mesh, across, east)->edge, 1);
        EXPECT_EQ(FindLink(*mesh, east, across)->side, 4);
        EXPECT_EQ(FindLink(*mesh, east, across)->edge, 0xFF);
        EXPECT_EQ(FindLink(*mesh, up, upper)->side, 3);
        EXPECT_EQ(FindLink(*mesh, upper, up)->side, 0xFF);
        // The connection's vertices moved onto the polygons they landed on.
        const NavMeshTile* tile;
        const NavMeshPoly* poly;
        ASSERT_EQ(mesh->GetTileAndPolyByRef(short_, &tile, &poly), kNavMeshSuccess);
        EXPECT_FLOAT_EQ(tile->verts[poly->verts[1] * 3], 5.0f);  // never landed
        ASSERT_EQ(mesh->GetTileAndPolyByRef(across, &tile, &poly), kNavMeshSuccess);
        // verts[1] of a connection's polygon is its end point, and each vertex takes three floats,
        // so * 3 reads x.
        EXPECT_FLOAT_EQ(tile->verts[poly->verts[1] * 3], 12.0f);
        ASSERT_EQ(mesh->GetTileAndPolyByRef(up, &tile, &poly), kNavMeshSuccess);
        // The + 1 reads the height: the end was raised to the upper layer at 5.
        EXPECT_FLOAT_EQ(tile->verts[poly->verts[1] * 3 + 1], 5.0f);
    }
}

// Reads connections, then switches and edits them, watching which changes move the mesh's change
// counter.
TEST(NavMeshOffMesh, EndPointsSwitchesAndChangeCounter)
{
    NavMeshPtr mesh = LoadNavMesh("offmesh");
    const NavMeshPolyRef p1 = 32, p2 = 33, both = 34, across = 37;
    float start[3], end[3];
    // The first argument is the polygon one comes from, and it decides which end point is returned
    // as the start.
    ASSERT_EQ(mesh->GetOffMeshConnectionPolyEndPoints(p1, both, start, end), kNavMeshSuccess);
    EXPECT_FLOAT_EQ(start[0], 3.5f);
    EXPECT_FLOAT_EQ(end[0], 6.5f);
    ASSERT_EQ(mesh->GetOffMeshConnectionPolyEndPoints(p2, both, start, end), kNavMeshSuccess);
    EXPECT_FLOAT_EQ(start[0], 6.5f);
    EXPECT_FLOAT_EQ(end[0], 3.5f);

    const NavMeshOffMeshConnection* con = mesh->GetOffMeshConnectionByRef(across);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->userId, 103u);
    EXPECT_FLOAT_EQ(con->costOverride, 7.0f);
    // An ordinary polygon gives null, so this call also tells connections from other polygons.
    EXPECT_EQ(mesh->GetOffMeshConnectionByRef(p1), nullptr);

    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    // poly, like con above, points into the mesh, so the checks below see the edits without
    // fetching it again.
    mesh->GetTileAndPolyByRef(both, &tile, &poly);
    const uint32_t before = mesh->GetChangeCount();
    ASSERT_EQ(mesh->SetOffMeshConnectionActive(both, false), kNavMeshSuccess);
    // A connection that is switched off has no flag left, so no include mask can match it.
    EXPECT_EQ(poly->flags, 0u);
    EXPECT_EQ(mesh->GetChangeCount(), before + 1);
    // Puts the counter at its largest value, so that the next change has to wrap.
    mesh->SetChangeCountForTesting(0xFFFFFFFFu);
    ASSERT_EQ(mesh->SetOffMeshConnectionActive(both, true), kNavMeshSuccess);
    // The flags are rebuilt from the area when the connection is switched on. They are not
    // restored from a saved value.
    EXPECT_EQ(poly->flags, 1u << poly->GetArea());
    // The counter skips 0 when it wraps. 0 is the version the path queue gives for an invalidated
    // request, so a real count must not take it.
    EXPECT_EQ(mesh->GetChangeCount(), 1u);
    ASSERT_EQ(mesh->SetOffMeshConnectionCostOverride(across, -3.0f), kNavMeshSuccess);
    // A negative override is stored as -1, whatever its size.
    EXPECT_FLOAT_EQ(con->costOverride, -1.0f);
    EXPECT_EQ(mesh->GetChangeCount(), 2u);
    ASSERT_EQ(mesh->SetOffMeshConnectionUserId(across, 9), kNavMeshSuccess);
    EXPECT_EQ(con->userId, 9u);
    // Unlike the cost, the user id does not touch the counter, so changing it makes no corridor
    // stale.
    EXPECT_EQ(mesh->GetChangeCount(), 2u);
    EXPECT_EQ(mesh->SetOffMeshConnectionActive(p1, false), 0x80000008u);
}

// Directions go round from +x in steps of 45 degrees: even values are the sides, odd ones the
// corners, and 0xFF is inside.
TEST(NavMeshDynamic, SideOfAPointAgainstTileBounds)
{
    const float bmin[3] = {0, 0, 0}, bmax[3] = {10, 1, 10};
    struct Case
    {
        float x, z;
        uint8_t side;
    };
    // The lower bounds belong to the tile and the upper ones do not: (0, 0) is inside, (10, 5) is
    // already on side 0. A point on a shared border thus falls into one tile, not two.
    const Case cases[] = {{5, 5, 0xFF}, {10, 5, 0}, {11, 11, 1}, {5, 10, 2},  {-1, 11, 3},
                          {-1, 5, 4},   {-1, -1, 5}, {5, -1, 6}, {11, -1, 7}, {0, 0, 0xFF}};
    for (const Case& c : cases)
    {
        const float p[3] = {c.x, 0, c.z};
        EXPECT_EQ(TiledNavMesh::ClassifyOutsideBounds(p, bmin, bmax), c.side) << c.x << ", " << c.z;
    }
}

// Follows dynamic connections from adding them to the three ways they end: removal, a reset of the
// tables, and the reload of their tile.
TEST(NavMeshDynamic, AddLinkRemoveAndDrop)
{
    NavMeshPtr mesh = LoadNavMesh("grid");
    const NavMeshTile* tile = mesh->GetTileAt(0, 0, 0);
    const NavMeshPolyRef base = mesh->GetPolyRefBase(tile);
    const float start[3] = {1.5f, 0, 1.5f}, end[3] = {8.5f, 0, 8.5f};
    // The grid has ten cells to a row, so cell (1, 1) is polygon 11 and cell (8, 8) is polygon 88.
    const NavMeshPolyRef startPoly = base | 11, endPoly = base | 88;

    const uint32_t before = mesh->GetChangeCount();
    const NavMeshPolyRef con = mesh->AddDynamicOffMeshConnection(start, end, 42, true, 2);
    ASSERT_NE(con, 0u);
    EXPECT_EQ(mesh->GetChangeCount(), before + 1);
    EXPECT_EQ(mesh->DecodePolyIdPoly(con), 100u);  // above the static polygons
    // The validity check covers the tile's static polygons. A dynamic connection has to be looked
    // up with GetDynamicConnection.
    EXPECT_FALSE(mesh->IsValidPolyRef(con));
    const NavMeshDynamicConnection* record = mesh->GetDynamicConnection(con);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->userId, 42u);
    // The area is kept as a bit: area 2 gives 1 << 2 = 4.
    EXPECT_EQ(record->areaFlags, 4u);
    EXPECT_EQ(record->side, 0xFF);
    // Not sorted here, so the order counts: the link to the start comes before the link to the
    // end.
    EXPECT_EQ(DynamicTargets(*mesh, con), (std::vector<NavMeshPolyRef>{startPoly, endPoly}));
    EXPECT_EQ(DynamicTargets(*mesh, startPoly), std::vector<NavMeshPolyRef>{con});
    EXPECT_EQ(DynamicTargets(*mesh, endPoly), std::vector<NavMeshPolyRef>{con});
    const NavMeshPolyRef second = mesh->AddDynamicOffMeshConnection(start, end, 43, false, 0);
    EXPECT_EQ(mesh->DecodePolyIdPoly(second), 101u);
    // The second connection runs one way, so the end polygon gets no link back to it. The start
    // polygon does, as the check after the removal shows.
    EXPECT_EQ(DynamicTargets(*mesh, endPoly), std::vector<NavMeshPolyRef>{con});

    float s[3], e[3];
    ASSERT_EQ(mesh->GetOffMeshConnectionPolyEndPoints(endPoly, con, s, e), kNavMeshSuccess);
    EXPECT_FLOAT_EQ(s[0], 8.5f);
    EXPECT_FLOAT_EQ(e[0], 1.5f);
    ASSERT_EQ(mesh->SetOffMeshConnectionCostOverride(con, 4.0f), kNavMeshSuccess);
    // record was fetched before the second connection was added and still shows the edit, so
    // records must stay in place as others are added.
    EXPECT_FLOAT_EQ(record->costOverride, 4.0f);

    ASSERT_EQ(mesh->RemoveDynamicOffMeshConnection(con), kNavMeshSuccess);
    EXPECT_EQ(mesh->GetDynamicConnection(con), nullptr);
    // Removing the first connection takes out just its own links: the second uses the same start
    // polygon and keeps its link there.
    EXPECT_EQ(DynamicTargets(*mesh, startPoly), std::vector<NavMeshPolyRef>{second});
    EXPECT_TRUE(DynamicTargets(*mesh, endPoly).empty());
    EXPECT_EQ(mesh->RemoveDynamicOffMeshConnection(con), 0x80000008u);

    // Reset drops every connection.
    mesh->ResetDynamicTables();
    EXPECT_EQ(mesh->GetDynamicConnection(second), nullptr);
    EXPECT_TRUE(DynamicTargets(*mesh, startPoly).empty());

    // So does removing the tile.
    std::vector<uint8_t> set = ReadNavFixture("grid");
    const NavMeshPolyRef third = mesh->AddDynamicOffMeshConnection(start, end, 44, true, 0);
    ASSERT_NE(third, 0u);
    // The reload puts a new tile into slot 0. A connection that was added to the old tile does not
    // carry over and has to be added again.
    ASSERT_EQ(mesh->ReloadTile(set.data(), set.size(), 0), kNavMeshSuccess);
    EXPECT_EQ(mesh->GetDynamicConnection(third), nullptr);
}

// Tries the limits on where the ends may lie and on the area, then follows a connection that
// crosses from one tile into another.
TEST(NavMeshDynamic, RefusedConnections)
{
    NavMeshPtr offmesh = LoadNavMesh("offmesh");
    NavMeshPtr grid = LoadNavMesh("grid");
    struct Case
    {
        const char* name;
        // Borrowed from the owners above, which outlive the table.
        TiledNavMesh* mesh;
        float start[3], end[3];
        int area;
        bool accepted;
    };
    // The cases sit in pairs around each limit. The platform ends at x = 4, so a start at 4.2
    // still snaps to it and one at 4.4 does not. Area 31 is the highest whose bit fits into 32
    // bits of flags.
    const Case cases[] = {
        {"both ends on the mesh", grid.get(), {1, 0, 1}, {3, 0, 3}, 0, true},
        {"start snaps within the radius", offmesh.get(), {4.2f, 0, 5}, {6.5f, 0, 5}, 0, true},
        {"start beyond the radius", offmesh.get(), {4.4f, 0, 5}, {6.5f, 0, 5}, 0, false},
        {"start above the climb", grid.get(), {1, 0.6f, 1}, {3, 0, 3}, 0, false},
        {"end off every tile", grid.get(), {1, 0, 1}, {13, 0, 3}, 0, false},
        {"start off every tile", grid.get(), {-3, 0, 1}, {3, 0, 3}, 0, false},
        {"area 31", grid.get(), {1, 0, 1}, {3, 0, 3}, 31, true},
        {"area 32", grid.get(), {1, 0, 1}, {3, 0, 3}, 32, false},
        {"area 40", grid.get(), {1, 0, 1}, {3, 0, 3}, 40, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share two meshes, and accepted connections stay in them, so later cases run
        // beside earlier ones.
        const NavMeshPolyRef ref = c.mesh->AddDynamicOffMeshConnection(c.start, c.end, 1, true, c.area);
        EXPECT_EQ(ref != 0, c.accepted);
    }
    // Across tiles: the end tile holds the landing back link with the opposite side.
    NavMeshPtr tiles = LoadNavMesh("tiles2x2");
    const float start[3] = {5, 0, 2}, end[3] = {15, 0, 2};
    const NavMeshPolyRef con = tiles->AddDynamicOffMeshConnection(start, end, 1, true, 0);
    ASSERT_NE(con, 0u);
    // The end at x = 15 lies in the next tile towards +x, which is side 0.
    EXPECT_EQ(tiles->GetDynamicConnection(con)->side, 0);
    // Must be fatal, because the index is used in the next check and -1 names no link.
    ASSERT_NE(tiles->GetFirstDynamicLink(40), -1);
    EXPECT_EQ(tiles->GetDynamicLink(40, tiles->GetFirstDynamicLink(40))->side, 4);
    // Removing the end tile drops that landing link.
    ASSERT_EQ(tiles->RemoveTile(tiles->GetTileRef(tiles->GetTileAt(0, 0, 0)), nullptr, nullptr), kNavMeshSuccess);
    // Tile (0, 0) holds the connection's start, so the connection goes with it. Its landing link
    // on polygon 40 of tile (1, 0) must go as well, or it would lead to a record that no longer
    // exists.
    EXPECT_EQ(tiles->GetDynamicConnection(con), nullptr);
    EXPECT_EQ(tiles->GetFirstDynamicLink(40), -1);
}
