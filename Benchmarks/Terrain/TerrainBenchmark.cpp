// Terrain heights: 1M interpolated heights on a 2049 x 2049 grid against a
// plain bilinear loop over the same 16-bit samples; 1,000 downward rays
// through a terrain collider's height field against the same
// btHeightfieldTerrainShape built directly in a Bullet collision world; and
// the 512 x 512 base map of four 512 x 512 splats against a plain float loop
// with the same nearest sampling and weights.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainModule.h"
#include "Runtime/Textures/NewTexture2D.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// 2,049 samples a side make 2,048 cells, so u and v are scaled by 2,048 and not by 2,049.
constexpr int kGrid = 2049;
constexpr int kQueries = 1000000;
constexpr int kRayGrid = 257;
constexpr int kRays = 1000;

/// A smooth random surface: a few waves plus noise, in 0..32766.
std::vector<int16_t> MakeGrid(int side, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-200, 200);
    // Samples of one x lie together: index z + x * side. The plain loop and the Bullet copy both
    // rely on this layout.
    std::vector<int16_t> grid(size_t(side) * size_t(side));
    for (int x = 0; x < side; ++x)
        for (int z = 0; z < side; ++z)
        {
            const float wave = std::sin(float(x) * 0.013f) * std::cos(float(z) * 0.021f);
            // The wave lies in -1..1, so values run from 1,800 to 30,200 (16,000 + 14,000 + 200)
            // and the clamp is only a guard. At x = 0 the wave is 0, leaving 16,000 plus noise.
            grid[size_t(z) + size_t(x) * size_t(side)] =
                int16_t(std::clamp(16000 + int(wave * 14000) + noise(random), 0, 32766));
        }
    return grid;
}

struct Queries
{
    std::vector<float> u, v;
};

// Drawn once from a fixed seed, so both interpolation cases read the same points in the same order
// and the generator stays out of the timed loops.
const Queries& GetQueries()
{
    static const Queries queries = [] {
        Queries q;
        std::mt19937 random(2049);
        std::uniform_real_distribution<float> unit(0, 1);
        for (int i = 0; i < kQueries; ++i)
        {
            q.u.push_back(unit(random));
            q.v.push_back(unit(random));
        }
        return q;
    }();
    return queries;
}

// Shared by both interpolation cases and kept until the process ends.
Heightmap& GetBigHeightmap()
{
    static Heightmap* map = [] {
        auto* made = new Heightmap(nullptr);
        made->m_Width = made->m_Height = kGrid;
        // The y scale is the height of a full sample: 32,766 stands for 600 m.
        made->m_Scale = Vector3f(1, 600, 1);
        made->m_Heights = MakeGrid(kGrid, 7);
        return made;
    }();
    return *map;
}

void InterpolatedVorna(benchmark::State& state)
{
    const Heightmap& map = GetBigHeightmap();
    const Queries& q = GetQueries();
    for (auto _ : state)
    {
        // Summing the heights and handing over the sum keeps the compiler from dropping the calls.
        float sum = 0;
        for (int i = 0; i < kQueries; ++i)
            sum += map.GetInterpolatedHeight(q.u[size_t(i)], q.v[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
}

/// The plain loop: bilinear over the four corners of the same samples.
void InterpolatedBilinear(benchmark::State& state)
{
    const Heightmap& map = GetBigHeightmap();
    const int16_t* h = map.m_Heights.data();
    const int side = kGrid;
    // Metres for one sample step: 600 / 32,766, so a sample of 16,383 is 300 m.
    const float scale = map.m_Scale.y / 32766.0f;
    const Queries& q = GetQueries();
    for (auto _ : state)
    {
        float sum = 0;
        for (int i = 0; i < kQueries; ++i)
        {
            const float fx = q.u[size_t(i)] * float(side - 1), fz = q.v[size_t(i)] * float(side - 1);
            // The cell index stops at side - 2, so the far corners at + 1 and at + side stay
            // inside the grid. For u = 1, fx is 2,048, ix becomes 2,047 and tx is 1, which gives
            // the last sample itself.
            const int ix = std::min(int(fx), side - 2), iz = std::min(int(fz), side - 2);
            const float tx = fx - float(ix), tz = fz - float(iz);
            // One step in z is the next entry, one step in x is a whole side further on.
            const size_t at = size_t(iz) + size_t(ix) * size_t(side);
            const float h00 = h[at], h01 = h[at + 1], h10 = h[at + size_t(side)], h11 = h[at + size_t(side) + 1];
            // Blends along x at both z edges first, then between the two results along z. The
            // scale is applied once, at the end.
            sum += scale * ((h00 * (1 - tx) + h10 * tx) * (1 - tz) + (h01 * (1 - tx) + h11 * tx) * tz);
        }
        benchmark::DoNotOptimize(sum);
    }
}

struct Rays
{
    std::vector<float> x, z;
};

// Start points for both ray cases, drawn once from a fixed seed so that each ray has a counterpart
// in the other case.
const Rays& GetRays()
{
    static const Rays rays = [] {
        Rays r;
        std::mt19937 random(1000);
        // Stays off the terrain's border, where a downward ray could slip past the edge.
        std::uniform_real_distribution<float> unit(0.001f, 0.999f);
        for (int i = 0; i < kRays; ++i)
        {
            // The terrain is 256 cells of 2 m, so x and z fall between about 0.5 and 511.5 m.
            r.x.push_back(unit(random) * float(kRayGrid - 1) * 2);
            r.z.push_back(unit(random) * float(kRayGrid - 1) * 2);
        }
        return r;
    }();
    return rays;
}

/// The engine with the physics module and the terrain's classes, and one
/// terrain collider over a kRayGrid-sided terrain of 2 m steps.
TerrainCollider& GetTerrainCollider()
{
    // Runs once. The basemap cases also call this function, just to have the classes and managers
    // in place.
    static TerrainCollider* collider = [] {
        // Static, so the bindings outlive this set-up.
        static std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
            all.insert(all.end(), GetPhysicsClassBindings().begin(), GetPhysicsClassBindings().end());
            all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            return all;
        }();
        // The order counts: registry tables, class registration including the modules, then
        // initialisation, and the message table after that. Objects are created only when all of
        // this is done.
        CreateObjectRegistryTables(4096);
        RegisterAllClasses(bindings);
        RegisterPhysicsModuleClasses();
        RegisterTerrainModuleClasses();
        InitializeAllClasses();
        InitializeMessageIdentifiers();
        InitializeManagerTableClassIds();
        CallClassInitializers();
        BuildMessageDispatchTable();
        CreateTagsAndLayers();
        // The time and physics managers are put in their slots before the terrain collider is
        // made. Each one is reset and registered before FinishLoad runs.
        for (int slot : {kTimeManagerSlot, kPhysicsManagerSlot})
        {
            Object* manager =
                CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
            manager->Reset();
            SetManagerByIndex(slot, static_cast<GameManager*>(manager));
            manager->FinishLoad(kFinishLoadCreatedFromCode);
        }
        auto* data = static_cast<TerrainData*>(
            CreateObjectFromCode(TerrainData::kClassId, 0, kMemTerrain, kCreateObjectDefault));
        Heightmap& map = data->GetHeightmap();
        map.m_Width = map.m_Height = kRayGrid;
        map.m_Scale = Vector3f(2, 100, 2);
        // The seed and side are repeated in RayBullet, which rebuilds the same field. Change them
        // in both places.
        map.m_Heights = MakeGrid(kRayGrid, 11);
        // Filled with zeros rather than computed from the heights.
        map.m_PrecomputedError.assign(1, 0);
        map.m_MinMaxPatchHeights.assign(2, 0);
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("terrain");
        auto* transform = static_cast<Transform*>(
            CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        // The transform goes on and the object becomes active before the collider is attached, so
        // the collider joins an object that is already placed.
        gameObject->AttachComponent(*transform);
        gameObject->Activate();
        auto* made = static_cast<TerrainCollider*>(
            CreateObjectFromCode(TerrainCollider::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        made->Reset();
        // Set before AttachComponent, so the collider already refers to its heights when it joins
        // the active object.
        made->m_TerrainData.SetInstanceId(data->GetInstanceId());
        gameObject->AttachComponent(*made);
        return made;
    }();
    return *collider;
}

void RayVorna(benchmark::State& state)
{
    TerrainCollider& collider = GetTerrainCollider();
    // Checked before the loop: without a shape the rays would have no terrain to hit and the time
    // would mean nothing.
    if (!collider.HasShape())
    {
        state.SkipWithError("no terrain shape");
        return;
    }
    PhysicsScene scene = GetMainScene();
    const Rays& rays = GetRays();
    for (auto _ : state)
    {
        float sum = 0;
        for (int i = 0; i < kRays; ++i)
        {
            // A new hit for each ray, so no result is left over from the one before.
            PhysicsRaycastHit hit;
            // The peer's ray: 2,000 m down from 1,000 m up.
            scene.raycastClosestShape({{rays.x[size_t(i)], 1000, rays.z[size_t(i)]}, {0, -1, 0}},
                                      PhysicsKit::kAllShapes, hit, 0xFFFFFFFFu, 2000.0f);
            sum += hit.worldImpact.y;
        }
        benchmark::DoNotOptimize(sum);
    }
}

/// The same field in a bare Bullet collision world, with the same split.
class SplitHeightfield : public btHeightfieldTerrainShape
{
public:
    using btHeightfieldTerrainShape::btHeightfieldTerrainShape;
    // The flag is a protected member of Bullet's shape, hence the derived class. It chooses which
    // diagonal cuts each cell into two triangles.
    void Split() { m_flipQuadEdges = true; }
};

void RayBullet(benchmark::State& state)
{
    const std::vector<int16_t> grid = MakeGrid(kRayGrid, 11);
    std::vector<int16_t> columns(grid.size());  // Bullet's x runs fastest
    int16_t lo = grid[0], hi = grid[0];
    for (int x = 0; x < kRayGrid; ++x)
        for (int z = 0; z < kRayGrid; ++z)
        {
            // Swaps the layout: x = 1, z = 2 is read from 2 + 257 = 259 and written to 1 + 514 =
            // 515.
            const int16_t h = grid[size_t(z) + size_t(x) * kRayGrid];
            columns[size_t(x) + size_t(z) * kRayGrid] = h;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    // Bullet keeps a pointer to the samples and does not copy them, so columns must outlive the
    // shape. The lowest and highest samples set its vertical bounds; axis 1 makes y the up
    // direction.
    SplitHeightfield shape(kRayGrid, kRayGrid, columns.data(), 1, btScalar(lo), btScalar(hi), 1, PHY_SHORT, false);
    shape.Split();
    // The shape works in raw sample units and the local scaling turns them into metres: a sample
    // of 16,383 becomes 50 m.
    const float heightScale = 100.0f / 32766.0f;
    shape.setLocalScaling(btVector3(2, heightScale, 2));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    btTransform pose = btTransform::getIdentity();
    // Bullet centres a height field on its origin, both across the grid and between lo and hi.
    // Moving it by half its width, 256 cells of 2 m / 2 = 256 m, and by the scaled middle height
    // puts its corner at x = z = 0 and sample 0 at y = 0, as the collider's rays expect.
    pose.setOrigin(btVector3(float(kRayGrid - 1), 0.5f * (float(lo) + float(hi)) * heightScale, float(kRayGrid - 1)));
    // The pose is set before the object is added, because the broadphase box is computed from it.
    object.setWorldTransform(pose);
    world.addCollisionObject(&object);
    world.updateAabbs();
    const Rays& rays = GetRays();
    for (auto _ : state)
    {
        float sum = 0;
        for (int i = 0; i < kRays; ++i)
        {
            const btVector3 from(rays.x[size_t(i)], 1000, rays.z[size_t(i)]);
            // From 1,000 m up to 1,000 m below: the same 2,000 m as the engine's ray, given here
            // by its end points.
            const btVector3 to(rays.x[size_t(i)], -1000, rays.z[size_t(i)]);
            // The callback keeps the closest hit so far, so each ray needs its own; a reused one
            // would ignore hits farther than the last.
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            world.rayTest(from, to, result);
            sum += result.m_hitPointWorld.y();
        }
        benchmark::DoNotOptimize(sum);
    }
    // Locals are destroyed in reverse order, so the object goes before the world, whose destructor
    // visits the objects it still holds.
    world.removeCollisionObject(&object);
}
constexpr int kBasemapSide = 512;
constexpr int kSplatSide = 512;
constexpr int kSplats = 4;

// Writes random bytes over the whole image buffer. With mip maps the smaller levels are noise of
// their own, not reductions of the first level.
Texture2D* RandomTexture(std::mt19937& random, int side, TextureFormat format, bool mipMaps)
{
    Texture2D* texture = NewTexture2D(kMemTexture);
    texture->InitTexture(side, side, format, mipMaps ? kTextureCreateMipMaps : 0u, 1);
    uint8_t* image = texture->GetImageDataForWrite();
    for (int i = 0; i < texture->GetCompleteImageSize(); ++i)
        image[i] = uint8_t(random());
    return texture;
}

/// Four splats of 512 x 512 tiled 16 times across a 512 m terrain, one
/// alpha texture, a 512 x 512 base map.
TerrainData& GetBasemapData()
{
    // Uses one generator for all the textures, so their content depends on the order in which they
    // are made.
    static TerrainData* data = [] {
        GetTerrainCollider();  // the object model
        std::mt19937 random(77);
        auto* made = static_cast<TerrainData*>(
            CreateObjectFromCode(TerrainData::kClassId, 0, kMemTerrain, kCreateObjectDefault));
        Heightmap& map = made->GetHeightmap();
        // 256 cells of 2 m make the 512 m side; with tiles of 32 m that is 16 repeats across.
        map.m_Width = map.m_Height = 257;
        map.m_Scale = Vector3f(2, 100, 2);
        SplatDatabase& splats = made->GetSplatDatabase();
        splats.m_AlphamapResolution = kBasemapSide;
        splats.m_BaseMapResolution = kBasemapSide;
        for (int s = 0; s < kSplats; ++s)
        {
            SplatPrototype splat;
            splat.texture = PPtr<Texture2D>(RandomTexture(random, kSplatSide, kTexFormatRGBA32, true));
            splat.tileSize = Vector2f(32, 32);
            // Offsets differ per splat, so the splats do not line up: splat 3 is moved by (3, 6).
            // BasemapFloat repeats these numbers in its sampling.
            splat.tileOffset = Vector2f(float(s), float(2 * s));
            splats.m_Splats.push_back(splat);
        }
        // One alpha texture is enough for four splats, as each of its four channels weighs one of
        // them.
        splats.m_AlphaTextures.push_back(
            PPtr<Texture2D>(RandomTexture(random, kBasemapSide, kTexFormatARGB32, false)));
        return made;
    }();
    return *data;
}

void BasemapVorna(benchmark::State& state)
{
    SplatDatabase& splats = GetBasemapData().GetSplatDatabase();
    for (auto _ : state)
    {
        // Rebuilds the base map from the same inputs in each iteration; reading its first byte
        // afterwards marks the result as used.
        splats.RecalculateBasemap(false);
        benchmark::DoNotOptimize(splats.GetBasemap()->GetImageData()[0]);
    }
}

/// The same blend in floats: each splat sampled at the same mip with the
/// nearest texel, weighted by its alpha over 255, summed and saturated.
void BasemapFloat(benchmark::State& state)
{
    SplatDatabase& splats = GetBasemapData().GetSplatDatabase();
    const int b = kBasemapSide;
    // 16 tiles over 512 pixels: the mip of 32 x 32 texels, one texel a pixel.
    const int mip = 4, mw = kSplatSide >> mip;
    // Mip levels and alpha are unpacked to plain RGBA bytes before the timed loop, which therefore
    // measures the blend alone.
    std::vector<std::vector<uint8_t>> texels(kSplats, std::vector<uint8_t>(size_t(mw) * mw * 4));
    for (int s = 0; s < kSplats; ++s)
        splats.m_Splats[size_t(s)].texture.Dereference()->ExtractMipLevelRGBA32(mip, texels[size_t(s)].data());
    std::vector<uint8_t> alpha(size_t(b) * b * 4);
    splats.GetAlphaTexture(0)->ExtractMipLevelRGBA32(0, alpha.data());
    std::vector<uint8_t> out(size_t(b) * b * 4);
    // Texels per pixel at this mip: 16 * 32 / 512 = 1.
    const float step = 16.0f * float(mw) / float(b);
    for (auto _ : state)
    {
        for (int y = 0; y < b; ++y)
            for (int x = 0; x < b; ++x)
            {
                float sum[3] = {0, 0, 0};
                for (int s = 0; s < kSplats; ++s)
                {
                    // The offset is turned from metres into texels, and fmod wraps the position
                    // into the 32-texel tile. For x = 40 and s = 1, 40.5 + 1 = 41.5 wraps to 9.5,
                    // column 9. The values are not negative, so neither is the result.
                    const float u = std::fmod((float(x) + 0.5f) * step + float(s) / 32.0f * float(mw), float(mw));
                    const float v = std::fmod((float(y) + 0.5f) * step + float(2 * s) / 32.0f * float(mw), float(mw));
                    // Cutting off the fraction picks the nearest texel. Column 9 of row 10 starts
                    // at byte (10 * 32 + 9) * 4 = 1,316.
                    const uint8_t* texel = &texels[size_t(s)][(size_t(v) * size_t(mw) + size_t(u)) * 4];
                    // Channel s of the alpha pixel is the weight of splat s, which works for up to
                    // four splats.
                    const float weight = float(alpha[(size_t(y) * size_t(b) + size_t(x)) * 4 + size_t(s)]) / 255.0f;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += weight * float(texel[c]);
                }
                uint8_t* pixel = &out[(size_t(y) * size_t(b) + size_t(x)) * 4];
                // The random weights do not add up to 1, so four splats could reach 4 * 255 =
                // 1,020. The limit has to come before the cast, as a float too large for uint8_t
                // has no defined conversion.
                for (int c = 0; c < 3; ++c)
                    pixel[c] = uint8_t(std::min(sum[c], 255.0f));
                pixel[3] = 0;
            }
        benchmark::DoNotOptimize(out.data());
    }
}
}  // namespace

// The cases can run in any order or alone, since each getter builds what it needs on first use.
BENCHMARK(BasemapVorna)->Name("Basemap.Recalc512x4/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(BasemapFloat)->Name("Basemap.Recalc512x4/float")->Unit(benchmark::kMillisecond);
BENCHMARK(InterpolatedVorna)->Name("Height.Interpolated2049/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(InterpolatedBilinear)->Name("Height.Interpolated2049/bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK(RayVorna)->Name("Height.Ray1000/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(RayBullet)->Name("Height.Ray1000/bullet")->Unit(benchmark::kMicrosecond);
