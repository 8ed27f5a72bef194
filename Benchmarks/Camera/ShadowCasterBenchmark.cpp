// Shadows.CasterCull10k: the casters of a directional light among 10,000
// renderers of one material each, scattered around a camera looking down -z;
// about half lie in the light's caster volume.
//
//   vorna  CullShadowCasters (the caster volume, the scene-list cull and the
//          candidate filter) then CollectShadowCasterParts (one part per
//          material with a shadow-caster pass, and the caster bounds).
//   flat   the same planes over a flat array of boxes, then the candidate
//          filter on plain records (casts shadows, lightmap, layer, a
//          caster pass), appending index and bounds. This is the limit of
//          the work itself.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Also the length given to the scene list, the capacity of the dynamic index list and the bound of
// the flat loops, so it must match the number of entries MakeBench pushes.
constexpr int kRenderers = 10000;

// Only the second pass carries the ShadowCaster light mode. MakeBench asks the loaded shader for
// that pass and gives up if there is none.
const char kCasterShader[] = R"(Shader "Bench/Caster" {
    SubShader {
        Pass { Tags { "LightMode" = "ForwardBase" } SetTexture [_MainTex] { combine texture } }
        Pass {
            Tags { "LightMode" = "ShadowCaster" }
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main () { gl_Position = glstate_matrix_mvp * _glesVertex; }
#endif
#ifdef FRAGMENT
void main () { gl_FragColor = vec4 (0.0); }
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";

// A renderer outside the scene: the case's lists are its own.
class BenchCaster final : public BaseRenderer
{
public:
    // Fills in the cached transform and world box by hand and clears the dirty flags.
    // UpdateTransformInfo is empty in this class, so nothing here recomputes them later and the
    // position is final.
    BenchCaster(Vorna::Material* material, const Vector3f& position) : BaseRenderer(kRendererUnknown), m_Material(material)
    {
        m_TransformInfo.worldMatrix.SetTranslate(position);
        m_TransformInfo.worldAABB = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
        ClearDirtyFlags();
    }
    void Render(int, const ChannelBindings&) override {}
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Vorna::Material> GetMaterial(int) const override { return PPtr<Vorna::Material>(m_Material); }

private:
    // Not owned: the class never releases it, so the material must outlive the renderer.
    Vorna::Material* m_Material;
};

// What the flat candidate filter reads in place of a renderer and its material, packed into four
// bytes so that the loop touches little memory.
struct FlatRecord
{
    uint8_t castShadows;
    uint8_t lightmapIndex;
    uint8_t layer;
    uint8_t hasCasterPass;
};

// The scene both benchmarks share. Entry i of renderers, nodes, bounds and records describes the
// same renderer. params points into nodes and bounds, and data points at params, so a filled Bench
// must not be copied or moved, nor its vectors grown.
struct Bench
{
    bool ready = false;
    std::string error;
    Light* light = nullptr;
    // Held by pointer because the scene nodes keep raw addresses of the renderers.
    std::vector<std::unique_ptr<BenchCaster>> renderers;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    std::vector<FlatRecord> records;
    SceneCullingParameters params;
    ShadowCullData data;
    CullResults lists;
};

void ExtractPlanes(const Matrix4x4f& worldToClip, Plane out[6]) { ExtractClipPlanes(worldToClip, out); }

// Builds the whole scene once, outside the timed loops. On failure it returns a Bench with ready
// still false and error set, which the benchmarks turn into a skip.
Bench* MakeBench()
{
    auto* bench = new Bench();
    BenchWorld& world = GetBenchWorld();
    if (!world.ready)
    {
        bench->error = world.error;
        return bench;
    }
    // Creates an engine object from code in the order used throughout here: create, Reset, then
    // FinishLoad.
    auto make = [](int classId) {
        Object* object = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return object;
    };
    auto* shader = static_cast<Shader*>(make(Shader::kClassId));
    shader->SetScript(kCasterShader);
    // Without a caster pass the engine side would have no parts to collect, and the comparison
    // with the flat loop would mean nothing.
    if (shader->GetShadowCasterPassToUse(shader->GetActiveSubShaderIndex()) == nullptr)
    {
        bench->error = "the caster shader has no caster pass here";
        return bench;
    }
    // The fixed seed gives the same scatter on repeated runs, so timings stay comparable.
    std::mt19937 random(20261218);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    bench->renderers.reserve(kRenderers);
    for (int i = 0; i < kRenderers; ++i)
    {
        auto* material = static_cast<Vorna::Material*>(make(Vorna::Material::kClassId));
        material->SetShader(shader);
        // x spans -60 to 60, y -20 to 20 and z -100 to 20. The camera is near the origin looking
        // down -z, so boxes with positive z lie behind it, yet they may still throw shadows into
        // the view.
        const Vector3f position(60.0f * unit(random), 20.0f * unit(random), -40.0f + 60.0f * unit(random));
        bench->renderers.push_back(std::make_unique<BenchCaster>(material, position));
        SceneNode node;
        node.renderer = bench->renderers.back().get();
        bench->nodes.push_back(node);
        bench->bounds.push_back(bench->renderers.back()->GetCachedWorldAABB());
        bench->records.push_back(FlatRecord{1, kNoLightmapIndex, 0, 1});
    }
    bench->params.cullingMask = ~0u;
    // Taken only after the loop: the vectors may reallocate while they grow, which would leave
    // these pointers dangling.
    bench->params.rendererLists[kDynamicRenderers] = {bench->bounds.data(), bench->nodes.data(), kRenderers};
    for (int k = 0; k < kCullingListCount; ++k)
        bench->lists.ReserveIndexList(k, k == kDynamicRenderers ? kRenderers : 0);

    // The camera at (0, 1, 0) looking down -z, 60 degrees, near 0.3, far
    // 100, shadow range 40.
    ShadowCullData& data = bench->data;
    // A camera at y = 1 needs a translation of -1, which brings the point (0, 1, 0) to the view
    // origin. No rotation is needed, as the view already looks down -z.
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, -1, 0));
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    const Matrix4x4f worldToClip = projection * view;
    InvertMatrix4x4Full(worldToClip, data.clipToWorld);
    ExtractPlanes(worldToClip, data.cameraCullingPlanes);
    // The same view cut off at the shadow range, so these planes enclose just the part of the
    // frustum that can receive shadows. The camera planes above reach to 100.
    Matrix4x4f shadowProjection;
    shadowProjection.SetPerspective(60.0f, 1.0f, 0.3f, 40.0f);
    ExtractPlanes(shadowProjection * view, data.shadowCullingPlanes);
    data.cameraPosition = Vector3f(0, 1, 0);
    data.projectionNear = 0.3f;
    data.projectionFar = 100.0f;
    data.shadowRange = 40.0f;
    // Shadow range over far distance, 40 / 100. Change it together with shadowRange and
    // projectionFar.
    data.shadowRangeRatio = 0.4f;
    data.sceneCullParameters = &bench->params;

    // The light's game object stays inactive: it is no scene light.
    Vorna::GameObject* lamp = Vorna::CreateGameObjectFromCode("sun");
    auto* transform = static_cast<Transform*>(make(Transform::kClassId));
    lamp->AttachComponent(*transform);
    // CasterCullFlat repeats this quaternion. If the two differ, the two sides cull against
    // different volumes.
    transform->SetRotation(Normalize(Quaternionf(0.6f, 0.1f, 0.0f, 0.8f)));
    // Not built through the make helper, because the light type has to be set between Reset and
    // FinishLoad.
    bench->light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
    bench->light->Reset();
    bench->light->SetType(kLightDirectional);
    bench->light->FinishLoad(kFinishLoadCreatedFromCode);
    lamp->AttachComponent(*bench->light);
    // Set last, so every early return above leaves the bench marked unusable.
    bench->ready = true;
    return bench;
}

// Builds the bench on the first call, before either timed loop starts. It is deliberately reached
// through a pointer that is never deleted, so no engine object is destroyed during static
// destruction.
Bench& GetBench()
{
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

void CasterCullVorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!bench.ready)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    size_t casters = 0;
    for (auto _ : state)
    {
        // Writes the surviving indices into the bench's own lists, which CollectShadowCasterParts
        // then reads, so the order of the two calls is fixed. The lists are reused from one
        // iteration to the next.
        CullShadowCasters(*bench.light, bench.data, false, bench.lists.visibleIndices);
        // Both arrays are created and released inside the loop, so their temporary allocations are
        // part of the measured cost.
        dynamic_array<ShadowCaster> casterArray(kMemTempAlloc);
        dynamic_array<ShadowCasterPart> parts(kMemTempAlloc);
        casterArray.reserve(64);
        parts.reserve(64);
        MinMaxAABB casterBounds;
        CollectShadowCasterParts(*bench.light, bench.data, bench.lists.visibleIndices, casterBounds, casterArray,
                                 parts);
        casters = casterArray.size();
        benchmark::DoNotOptimize(casterBounds);
    }
    state.counters["casters"] = double(casters);
}

// Does the same culling on plain arrays in two passes: the first gathers the indices of boxes that
// meet the caster planes, the second filters their records and grows the caster bounds.
void CasterCullFlat(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!bench.ready)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    const Quaternionf rotation = Normalize(Quaternionf(0.6f, 0.1f, 0.0f, 0.8f));
    Plane planes[kMaxCullingPlanes];
    std::vector<int32_t> kept(kRenderers);
    std::vector<AABB> keptBounds;
    keptBounds.reserve(kRenderers);
    size_t casters = 0;
    for (auto _ : state)
    {
        // The planes are derived again on each iteration because the engine side also computes its
        // caster volume per call.
        int count = 0;
        CalculateLightShadowCasterCullingPlanes(bench.data.shadowCullingPlanes, bench.data.clipToWorld,
                                                bench.data.cameraPosition, 1.0f, bench.data.shadowRangeRatio,
                                                kLightDirectional, Vector3f(0, 0, 0), rotation, planes, count);
        int size = 0;
        for (int i = 0; i < kRenderers; ++i)
        {
            // Appends without a branch: the index is always written, but the size advances only if
            // the box passes. If boxes 0 and 2 pass and 1 fails, index 1 lands in kept[1] and is
            // then overwritten by 2. Size never exceeds i, so the write stays in range.
            kept[size_t(size)] = i;
            size += IntersectAABBPlanes(bench.bounds[size_t(i)], planes, count) ? 1 : 0;
        }
        // Clearing keeps the capacity reserved above, so the timed loop does not allocate.
        keptBounds.clear();
        MinMaxAABB casterBounds;
        for (int n = 0; n < size; ++n)
        {
            const int i = kept[size_t(n)];
            const FlatRecord& record = bench.records[size_t(i)];
            // Every record in this scene passes: both flags are 1, and layer 0 gives 1u & ~0u = 1.
            // The tests stay for their cost.
            if (!record.castShadows || !record.hasCasterPass || ((1u << record.layer) & ~0u) == 0)
                continue;
            const AABB& box = bench.bounds[size_t(i)];
            keptBounds.push_back(box);
            // A caster outside the camera frustum still counts as a caster, but does not widen the
            // bounds.
            if (IntersectAABBFrustumFull(box, bench.data.cameraCullingPlanes))
            {
                casterBounds.Encapsulate(box.GetMin());
                casterBounds.Encapsulate(box.GetMax());
            }
        }
        casters = keptBounds.size();
        benchmark::DoNotOptimize(casterBounds);
    }
    state.counters["casters"] = double(casters);
}
}  // namespace

BENCHMARK(CasterCullVorna)->Name("Shadows.CasterCull10k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(CasterCullFlat)->Name("Shadows.CasterCull10k/flat")->Unit(benchmark::kMicrosecond);
