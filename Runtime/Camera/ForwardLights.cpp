#include "Runtime/Camera/ForwardLights.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
constexpr float kSHAmbientScale = 3.5449077f;    // 2 sqrt(pi)
constexpr float kSHLightScale = 2.956793f;       // 16 pi / 17
constexpr int kMaxVertexLights = 4;
constexpr int kMaxVertexLitLights = 8;
constexpr float kImportantBias = 1000.0f;

const LightProbeSampler* s_ProbeSampler = nullptr;

/// AddLightToSH in the colour space given, decided once per object, on
/// 28 floats aligned to 16 bytes (the last one padding).
void AccumulateSH(const VisibleNode& node, const ActiveLight& active, float sh[28], float weight, bool linear);

/// One light's share of an object's SH: the direction towards it and its
/// colour times the weighted scale. The division and square root chains end
/// here, so the batched selection works them out for several objects before
/// it adds any.
struct SHTerm
{
    float x, y, z;
    float r, g, b;
};

[[gnu::always_inline]] inline SHTerm SHTermOf(const VisibleNode& node, const ActiveLight& active, float weight,
                                              bool linear)
{
    const Light& light = *active.light;
    const ColorRGBAf color = linear ? SRGBToLinear(light.GetColor()) : light.GetColor();
    Vector3f direction;
    float intensity = light.GetIntensity();
    if (active.lightType == kLightDirectional)
    {
        const Vector3f forward = light.GetWorldDirection();
        direction = Vector3f(-forward.x, -forward.y, -forward.z);
    }
    else
    {
        const Vector3f center = node.worldAABB.m_Center;
        const Vector3f toLight = light.GetWorldPosition() - center;
        const float length = std::sqrt(Dot(toLight, toLight));
        direction = length > 0.00001f ? toLight * (1.0f / length) : Vector3f(0.0f, 0.0f, 0.0f);
        // A light inside a large object lights it less: its reach is spread
        // over the object's size in world units.
        const Vector3f e = node.localAABB.m_Extent;
        const Vector3f size(e.x / node.invScale, e.y / node.invScale, e.z / node.invScale);
        const float sizeSquared = Dot(size, size);
        const float rangeSquared = light.GetRange() * light.GetRange();
        if (sizeSquared > rangeSquared)
            intensity *= rangeSquared / sizeSquared;
        const float distanceSquared = std::max(Dot(toLight, toLight), sizeSquared);
        intensity *= light.AttenuationAtSquaredDistance(distanceSquared);
    }
    const float scale = intensity * 2.0f * weight * kSHLightScale;
    return SHTerm{direction.x, direction.y, direction.z, color.r * scale, color.g * scale, color.b * scale};
}

/// colour[c] x basis[k] of the term's direction for sh[3k + c], four
/// coefficients a vector, the last lane 0 times the red.
[[gnu::always_inline]] inline void SHTermProducts(const SHTerm& term, __m128 product[7])
{
    const float x = term.x, y = term.y, z = term.z;
    const float basis[9] = {
        0.2820948f,
        -0.4886025f * y,
        0.4886025f * z,
        -0.4886025f * x,
        1.0925485f * x * y,
        -1.0925485f * y * z,
        0.9461747f * (z * z - 1.0f / 3.0f),
        -1.0925485f * x * z,
        0.5462742f * (x * x - y * y),
    };
    const float r = term.r, g = term.g, b = term.b;
    // Four coefficients a vector: the colours repeat every three vectors,
    // each basis value spans three lanes.
    const __m128 rgbr = _mm_setr_ps(r, g, b, r), gbrg = _mm_setr_ps(g, b, r, g), brgb = _mm_setr_ps(b, r, g, b);
    const __m128 terms[7] = {
        _mm_setr_ps(basis[0], basis[0], basis[0], basis[1]), _mm_setr_ps(basis[1], basis[1], basis[2], basis[2]),
        _mm_setr_ps(basis[2], basis[3], basis[3], basis[3]), _mm_setr_ps(basis[4], basis[4], basis[4], basis[5]),
        _mm_setr_ps(basis[5], basis[5], basis[6], basis[6]), _mm_setr_ps(basis[6], basis[7], basis[7], basis[7]),
        _mm_setr_ps(basis[8], basis[8], basis[8], 0.0f),
    };
    const __m128 colors[3] = {rgbr, gbrg, brgb};
#pragma GCC unroll 7
    for (int v = 0; v < 7; ++v)
        product[v] = _mm_mul_ps(colors[v % 3], terms[v]);
}

/// sh[3k + c] += colour[c] x basis[k] of the term's direction.
[[gnu::always_inline]] inline void AddSHTerm(float sh[28], const SHTerm& term)
{
    __m128 product[7];
    SHTermProducts(term, product);
#pragma GCC unroll 7
    for (int v = 0; v < 7; ++v)
        _mm_store_ps(sh + 4 * v, _mm_add_ps(_mm_load_ps(sh + 4 * v), product[v]));
}

struct SortedLight
{
    float importance;
    const ActiveLight* light;
};

/// Per-object scratch: on the stack for the usual handful of lights, on
/// the heap past that.
template <class T, int Inline>
class TempArray
{
public:
    explicit TempArray(int count)
    {
        if (count > Inline)
        {
            m_Heap = std::make_unique<T[]>(size_t(count));
            m_Data = m_Heap.get();
        }
    }
    T& operator[](int i) { return m_Data[i]; }
    T* begin() { return m_Data; }

private:
    T m_Inline[Inline];
    std::unique_ptr<T[]> m_Heap;
    T* m_Data = m_Inline;
};
using SortedLights = TempArray<SortedLight, 32>;

/// ComputeLightImportance, inlined into the per-object sort.
[[gnu::always_inline]] inline float Importance(const ActiveLight& active, const Vector3f& objectCenter)
{
    const Light& light = *active.light;
    const ColorRGBAf& color = light.GetColor();  // gamma space, whatever the colour space
    float importance = light.GetIntensity() * (0.3f * color.r + 0.59f * color.g + 0.11f * color.b);
    if (active.lightType == kLightSpot || active.lightType == kLightPoint)
    {
        const Vector3f d = objectCenter - light.GetWorldPosition();
        importance *= light.AttenuationAtSquaredDistance(Dot(d, d));
    }
    else if (active.lightType == kLightDirectional && light.GetShadowType() != 0)
        importance *= 16.0f;
    if (active.renderMode == kLightRenderImportant)
        importance += kImportantBias;
    else if (active.renderMode == kLightRenderNotImportant)
        importance -= kImportantBias;
    return importance;
}

/// The same from the frame's copied inputs, in the same order of operations
/// (so the same bits, but for the sign of a zero).
[[gnu::always_inline]] inline float SelectionImportance(const ActiveLight& active, const Vector3f& objectCenter)
{
    const ActiveLight::SelectionInputs& in = active.selection;
    if (!in.ready)
        return Importance(active, objectCenter);
    float importance = in.base;
    if (in.attenuates != 0)
    {
        const Vector3f d = objectCenter - Vector3f(in.x, in.y, in.z);
        importance *= 1.0f / (1.0f + Dot(d, d) * 25.0f / in.squaredRange);
    }
    return importance + in.bias;
}

/// Importance descending, then list position ascending, as one unsigned key:
/// the float's bits turned monotonic above the complemented position. With
/// no two keys equal, any correct sort yields what a stable one would.
inline uint64_t SortKey(float importance, uint32_t position)
{
    uint32_t bits;
    const float normalized = importance + 0.0f;  // -0 sorts as +0
    std::memcpy(&bits, &normalized, sizeof(bits));
    bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    return (uint64_t(bits) << 32) | uint32_t(~position);
}

[[gnu::always_inline]] inline void Order(uint64_t& a, uint64_t& b)
{
    const uint64_t high = a > b ? a : b;
    const uint64_t low = a > b ? b : a;
    a = high;
    b = low;
}

/// Descending sorting networks: no branch to mispredict on the lights'
/// random order, which costs an insertion sort more than its compares.
void SortKeys4(uint64_t k[4])
{
    Order(k[0], k[1]), Order(k[2], k[3]);
    Order(k[0], k[2]), Order(k[1], k[3]);
    Order(k[1], k[2]);
}

void SortKeys8(uint64_t k[8])
{
    Order(k[0], k[2]), Order(k[1], k[3]), Order(k[4], k[6]), Order(k[5], k[7]);
    Order(k[0], k[4]), Order(k[1], k[5]), Order(k[2], k[6]), Order(k[3], k[7]);
    Order(k[0], k[1]), Order(k[2], k[3]), Order(k[4], k[5]), Order(k[6], k[7]);
    Order(k[2], k[4]), Order(k[3], k[5]);
    Order(k[1], k[4]), Order(k[3], k[6]);
    Order(k[1], k[2]), Order(k[3], k[4]), Order(k[5], k[6]);
}

using SelectionInputs = ActiveLight::SelectionInputs;
static_assert(offsetof(SelectionInputs, y) == 4 && offsetof(SelectionInputs, z) == 8 &&
                  offsetof(SelectionInputs, squaredRange) == 12 && offsetof(SelectionInputs, base) == 16 &&
                  offsetof(SelectionInputs, bias) == 20 && offsetof(SelectionInputs, attenuates) == 24 &&
                  offsetof(SelectionInputs, ready) == 28,
              "the copied inputs load as two rows of four");

/// SelectionImportance of four lights at once, lane by lane the same
/// operations in the same order (so the same bits). False when one of them
/// has no copied inputs.
inline bool SelectionImportance4(const ActiveLight* const light[4], __m128 cx, __m128 cy, __m128 cz, float out[4])
{
    __m128 x = _mm_loadu_ps(&light[0]->selection.x);
    __m128 y = _mm_loadu_ps(&light[1]->selection.x);
    __m128 z = _mm_loadu_ps(&light[2]->selection.x);
    __m128 squaredRange = _mm_loadu_ps(&light[3]->selection.x);
    _MM_TRANSPOSE4_PS(x, y, z, squaredRange);
    __m128 base = _mm_loadu_ps(&light[0]->selection.base);
    __m128 bias = _mm_loadu_ps(&light[1]->selection.base);
    __m128 attenuates = _mm_loadu_ps(&light[2]->selection.base);
    __m128 ready = _mm_loadu_ps(&light[3]->selection.base);
    _MM_TRANSPOSE4_PS(base, bias, attenuates, ready);
    const __m128i notReady = _mm_cmpeq_epi32(_mm_castps_si128(ready), _mm_setzero_si128());
    if (_mm_movemask_epi8(notReady) != 0)
        return false;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 dx = _mm_sub_ps(cx, x), dy = _mm_sub_ps(cy, y), dz = _mm_sub_ps(cz, z);
    const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    const __m128 q = _mm_div_ps(_mm_mul_ps(d2, _mm_set1_ps(25.0f)), squaredRange);
    const __m128 attenuation = _mm_div_ps(one, _mm_add_ps(one, q));
    // x 1 leaves a directional light's base as it is.
    const __m128 factor = _mm_or_ps(_mm_and_ps(attenuates, attenuation), _mm_andnot_ps(attenuates, one));
    _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(base, factor), bias));
    return true;
}

alignas(16) constexpr int32_t kLanesAfter[8][8] = {
    {0, -1, -1, -1, -1, -1, -1, -1}, {0, 0, -1, -1, -1, -1, -1, -1}, {0, 0, 0, -1, -1, -1, -1, -1},
    {0, 0, 0, 0, -1, -1, -1, -1},    {0, 0, 0, 0, 0, -1, -1, -1},    {0, 0, 0, 0, 0, 0, -1, -1},
    {0, 0, 0, 0, 0, 0, 0, -1},       {0, 0, 0, 0, 0, 0, 0, 0},
};

/// The importances of up to eight lights from their copied inputs, with the
/// lights' entries; lanes past count hold 0 and the first light. False when
/// an entry has no copied inputs or an importance is not a number.
[[gnu::always_inline]] inline bool Importances8(float importance[8], const ActiveLight* light[8], int count,
                                                const int32_t* lightIndices, const ActiveLight* entries,
                                                const Vector3f& center)
{
    for (int i = 0; i < count; ++i)
        light[i] = &entries[lightIndices[i]];
    for (int i = count; i < 8; ++i)
        light[i] = light[0];  // lanes past the list: computed, never ranked
    const __m128 cx = _mm_set1_ps(center.x), cy = _mm_set1_ps(center.y), cz = _mm_set1_ps(center.z);
    if (count <= 4)
        _mm_store_ps(importance + 4, _mm_setzero_ps());  // lanes never ranked
    if (!SelectionImportance4(light, cx, cy, cz, importance) ||
        (count > 4 && !SelectionImportance4(light + 4, cx, cy, cz, importance + 4)))
        return false;
    const __m128 low = _mm_load_ps(importance), high = _mm_load_ps(importance + 4);
    const int lanes = (1 << count) - 1;
    return ((_mm_movemask_ps(_mm_cmpunord_ps(low, low)) | _mm_movemask_ps(_mm_cmpunord_ps(high, high)) << 4) &
            lanes) == 0;
}

/// Importances8's lights sorted by rank: a light's place is the number of
/// lights more important than it plus the number of equally important ones
/// before it in the list, which is where a stable sort puts it. All eight
/// ranks are counted at once, four lanes a vector, with no branch on the
/// lights' order.
[[gnu::always_inline]] inline void RankImportances8(SortedLight* sorted, int count, const float importance[8],
                                                    const ActiveLight* const light[8], int32_t rank[8])
{
    const __m128 low = _mm_load_ps(importance), high = _mm_load_ps(importance + 4);
    __m128i rankLow = _mm_setzero_si128(), rankHigh = _mm_setzero_si128();
    for (int j = 0; j < count; ++j)
    {
        // Light j goes before every light less important than it and before
        // the equally important ones after it.
        const __m128 other = _mm_set1_ps(importance[j]);
        const __m128 afterLow = _mm_load_ps(reinterpret_cast<const float*>(kLanesAfter[j]));
        const __m128 afterHigh = _mm_load_ps(reinterpret_cast<const float*>(kLanesAfter[j] + 4));
        const __m128 aheadLow =
            _mm_or_ps(_mm_cmplt_ps(low, other), _mm_and_ps(_mm_cmpeq_ps(low, other), afterLow));
        const __m128 aheadHigh =
            _mm_or_ps(_mm_cmplt_ps(high, other), _mm_and_ps(_mm_cmpeq_ps(high, other), afterHigh));
        rankLow = _mm_sub_epi32(rankLow, _mm_castps_si128(aheadLow));
        rankHigh = _mm_sub_epi32(rankHigh, _mm_castps_si128(aheadHigh));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(rank), rankLow);
    _mm_store_si128(reinterpret_cast<__m128i*>(rank + 4), rankHigh);
    for (int i = 0; i < count; ++i)
        sorted[rank[i]] = SortedLight{importance[i], light[i]};
}

/// Up to eight lights from their copied inputs, sorted by rank. False
/// (nothing written) when Importances8 fails.
bool RankByImportance8(SortedLight* sorted, int count, const int32_t* lightIndices, const ActiveLight* entries,
                       const Vector3f& center)
{
    const ActiveLight* light[8];
    alignas(16) float importance[8];
    if (!Importances8(importance, light, count, lightIndices, entries, center))
        return false;
    alignas(16) int32_t rank[8];
    RankImportances8(sorted, count, importance, light, rank);
    return true;
}

void SortByImportance(SortedLights& sorted, int count, const int32_t* lightIndices, const ActiveLights& lights,
                      const Vector3f& center)
{
    const ActiveLight* entries = lights.lights.data();
    if (count <= 8 && count > 0 && RankByImportance8(sorted.begin(), count, lightIndices, entries, center))
        return;
    if (count <= 8)
    {
        // The usual handful of lights. std::sort of so few is an insertion
        // sort, which keeps equal importances in list order; the keys do too.
        float importance[8];
        const ActiveLight* light[8];
        for (int i = 0; i < count; ++i)
        {
            light[i] = &entries[lightIndices[i]];
            importance[i] = SelectionImportance(*light[i], center);
        }
        uint64_t keys[8] = {};  // 0 sorts after every light's key
        for (int i = 0; i < count; ++i)
            keys[i] = SortKey(importance[i], uint32_t(i));
        if (count <= 4)
            SortKeys4(keys);
        else
            SortKeys8(keys);
        for (int i = 0; i < count; ++i)
        {
            const uint32_t position = ~uint32_t(keys[i]);
            sorted[i] = SortedLight{importance[position], light[position]};
        }
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const ActiveLight& light = entries[lightIndices[i]];
        sorted[i] = SortedLight{SelectionImportance(light, center), &light};
    }
    // Not stable: equal importances come in no defined order.
    std::sort(sorted.begin(), sorted.begin() + count,
              [](const SortedLight& a, const SortedLight& b) { return a.importance > b.importance; });
}

/// (imp(at) - imp(at + 1)) / (imp(at - 1) - imp(at + 1) + 0.001) in 0..1, or
/// keep when at is not inside the list or the neighbours differ by 1000 or
/// more (an important or not-important light sits next to it).
[[gnu::always_inline]] inline float FadeAt(const SortedLight* sorted, int at, int count, float keep)
{
    if (at < 1 || at >= count - 1)
        return keep;
    const float range = sorted[at - 1].importance - sorted[at + 1].importance;
    if (!(range < kImportantBias))
        return keep;
    const float fade = (sorted[at].importance - sorted[at + 1].importance) / (range + 0.001f);
    return std::min(1.0f, std::max(0.0f, fade));
}

int DeviceLightLimit()
{
    return GetGraphicsCaps().maxLights;
}

ColorRGBAf ActiveSpaceColor(const Light& light)
{
    return IsLinearColorSpaceActive() ? SRGBToLinear(light.GetColor()) : light.GetColor();
}

Vector3f Negated(const Vector3f& v)
{
    return Vector3f(-v.x, -v.y, -v.z);
}

void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = -1;
    if (FindBuiltinVector(name, index))
        device.GetBuiltinParamValues().SetVectorParam(index, value);
}

void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    int index = -1;
    if (FindBuiltinMatrix(name, index))
        device.GetBuiltinParamValues().SetMatrixParam(index, value);
}

/// A component-renderer that asks for probes, while a probe set with
/// tetrahedra is installed. Intermediate renderers never use probes.
const Renderer* ProbeLitRenderer(const BaseRenderer& renderer)
{
    if (s_ProbeSampler == nullptr || s_ProbeSampler->GetTetrahedronCount() < 1 ||
        renderer.GetRendererType() == kRendererMeshIntermediate)
        return nullptr;
    const auto* component = dynamic_cast<const Renderer*>(&renderer);
    return component != nullptr && component->GetUseLightProbes() ? component : nullptr;
}

Vector3f ProbeSamplePosition(const Renderer& renderer, const VisibleNode& node)
{
    if (const Transform* anchor = renderer.GetLightProbeAnchor().Dereference())
        return anchor->GetPosition();
    return node.worldAABB.m_Center;
}

void AppendBytes(LightsBlockBuffer& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}
}  // namespace

const ActiveLight* MainLightOfUnlistedObject(const ActiveLights& lights, const VisibleNode& node)
{
    const ActiveLight* first = lights.lights.empty() ? nullptr : &lights.lights[0];
    if (lights.hasMainLight && first != nullptr && !first->hasCookie &&
        (first->cullingMask == ~0u || (first->cullingMask & (1u << (node.renderer->GetLayer() & 31))) != 0))
        return first;
    return nullptr;
}

bool LightProbesInUse()
{
    return s_ProbeSampler != nullptr && s_ProbeSampler->GetTetrahedronCount() >= 1;
}

float ComputeLightImportance(const ActiveLight& active, const Vector3f& objectCenter)
{
    return Importance(active, objectCenter);
}

void ActiveLight::UpdateSelectionInputs()
{
    const Light& source = *light;
    const ColorRGBAf& color = source.GetColor();  // gamma space, as Importance
    selection.base = source.GetIntensity() * (0.3f * color.r + 0.59f * color.g + 0.11f * color.b);
    selection.attenuates = lightType == kLightSpot || lightType == kLightPoint ? ~0u : 0u;
    if (lightType == kLightDirectional && source.GetShadowType() != 0)
        selection.base *= 16.0f;
    const Vector3f& position = source.GetWorldPosition();
    selection.x = position.x;
    selection.y = position.y;
    selection.z = position.z;
    selection.squaredRange = source.GetRange() * source.GetRange();
    selection.bias = renderMode == kLightRenderImportant      ? kImportantBias
                     : renderMode == kLightRenderNotImportant ? -kImportantBias
                                                              : 0.0f;
    selection.ready = 1;
}

void SelectForwardLights(LightsBlockBuffer& out, const int32_t* lightIndices, int count, const ActiveLights& lights,
                         const VisibleNode& node, bool lightmapped, bool dualLightmaps, bool vertexLitOnly,
                         int pixelLightCount, bool noAddPass, const ColorRGBAf& ambient)
{
    const BaseRenderer& renderer = *node.renderer;
    const Renderer* probeRenderer = ProbeLitRenderer(renderer);
    const bool useProbes = probeRenderer != nullptr;

    // The list holds its on-screen lights first; the off-screen ones only
    // matter to vertex-lit passes.
    if (!vertexLitOnly)
        for (int i = 0; i < count; ++i)
            if (lights.lights[size_t(lightIndices[i])].offScreen)
            {
                count = i;
                break;
            }

    SortedLights sorted(count);
    SortByImportance(sorted, count, lightIndices, lights, node.worldAABB.m_Center);

    // Four vertex lights and the shared one in the forward case, up to eight
    // for a vertex-lit pass.
    constexpr int kVertexSlots = kMaxVertexLitLights + 1;
    const ActiveLight* vertex[kVertexSlots];
    // The block is built where it goes: the buffer's growth zero-fills it,
    // which is what a new block holds but for its fades. Room for count
    // pixel lights (the most a list of count yields) and the vertex lights,
    // trimmed at the end; growing the buffer moves it, shrinking does not.
    // Everything that is read back before the function ends is written
    // and read in the same widths, so no load waits for stores to drain.
    const size_t at = out.size();
    out.resize(at + sizeof(ForwardLightsBlock) + sizeof(const ActiveLight*) * (size_t(count) + kVertexSlots));
    ForwardLightsBlock& block = *reinterpret_cast<ForwardLightsBlock*>(out.data() + at);
    block.pixelFade = 1.0f;
    block.vertexFade = 1.0f;
    const ActiveLight** pixel = reinterpret_cast<const ActiveLight**>(out.data() + at + sizeof(ForwardLightsBlock));
    int pixelCount = 0;
    int vertexCount = 0;

    if (vertexLitOnly)
    {
        const int n = std::min({count, kMaxVertexLitLights, DeviceLightLimit()});
        for (int i = 0; i < n; ++i)
            vertex[i] = sorted[i].light;
        vertexCount = n;
    }
    else
    {
        const ActiveLight* first = lights.lights.empty() ? nullptr : &lights.lights[0];
        // The layer is the renderer's game object's: asked only when a main
        // light exists and does not light every layer.
        const ActiveLight* mainLight = nullptr;
        if (lights.hasMainLight && first != nullptr && !first->hasCookie &&
            (first->cullingMask == ~0u || (first->cullingMask & (1u << (renderer.GetLayer() & 31))) != 0) &&
            !(useProbes && !dualLightmaps && first->lightmapMode == 1))
            mainLight = first;

        alignas(16) float sh[28];
        _mm_store_ps(sh, _mm_setr_ps(ambient.r * kSHAmbientScale, ambient.g * kSHAmbientScale,
                                     ambient.b * kSHAmbientScale, 0.0f));
        // Six stores, not a loop: a loop of them becomes a string store.
        _mm_store_ps(sh + 4, _mm_setzero_ps());
        _mm_store_ps(sh + 8, _mm_setzero_ps());
        _mm_store_ps(sh + 12, _mm_setzero_ps());
        _mm_store_ps(sh + 16, _mm_setzero_ps());
        _mm_store_ps(sh + 20, _mm_setzero_ps());
        _mm_store_ps(sh + 24, _mm_setzero_ps());

        TempArray<const ActiveLight*, 8> shLights(count);
        int shCount = 0;
        int lastAutoPixel = -1;
        for (int i = 0; i < count; ++i)
        {
            const ActiveLight& entry = *sorted[i].light;
            const int mode = entry.renderMode;
            const bool lightmapSkip = lightmapped && entry.lightmapMode == 0;
            if (&entry == first && mainLight != nullptr && !lightmapSkip)
                continue;
            if (mainLight == nullptr && entry.lightType == kLightDirectional && mode != kLightRenderNotImportant &&
                !entry.hasCookie && !lightmapSkip)
            {
                mainLight = &entry;
                continue;
            }
            const bool wantsPixel =
                mode == kLightRenderImportant || (mode == kLightRenderAuto && pixelCount < pixelLightCount);
            if (wantsPixel && !noAddPass)
            {
                pixel[pixelCount++] = &entry;
                if (pixelCount == pixelLightCount && mode != kLightRenderImportant)
                    lastAutoPixel = i;
                continue;
            }
            if (lightmapped)
                continue;
            // Added to the SH in this order once the lists are known.
            if (entry.lightType == kLightDirectional || vertexCount >= kMaxVertexLights)
                shLights[shCount++] = &entry;
            else
                vertex[vertexCount++] = &entry;
        }
        block.mainLight = mainLight;

        // The last automatic pixel light fades out per pixel as the next
        // candidate comes close, and fades in per vertex (or in the SH).
        int last = pixelCount + vertexCount - 1;
        const float pixelFade = FadeAt(sorted.begin(), lastAutoPixel, count, -1.0f);
        const ActiveLight* sharedInSH = nullptr;
        if (pixelFade >= 0.0f)
        {
            block.pixelFade = pixelFade;
            if (!lightmapped)
            {
                const ActiveLight& shared = *sorted[lastAutoPixel].light;
                if (shared.lightType == kLightDirectional)
                    sharedInSH = &shared;
                else
                {
                    for (int k = vertexCount; k > 0; --k)
                        vertex[k] = vertex[k - 1];
                    vertex[0] = &shared;
                    if (++vertexCount > kMaxVertexLights)
                    {
                        vertexCount = kMaxVertexLights;
                        --last;
                    }
                }
            }
        }
        if (vertexCount >= 1)
            block.vertexFade = FadeAt(sorted.begin(), last, count, 1.0f);

        if (shCount > 0 || sharedInSH != nullptr)
        {
            const bool linear = IsLinearColorSpaceActive();
            for (int k = 0; k < shCount; ++k)
                AccumulateSH(node, *shLights[k], sh, 1.0f, linear);
            if (sharedInSH != nullptr)
                AccumulateSH(node, *sharedInSH, sh, 1.0f - pixelFade, linear);
        }

        if (useProbes)
        {
            float probeSH[27];
            // The renderer's cached cell starts the walk and keeps where it ended.
            int& tetrahedron = const_cast<Renderer*>(probeRenderer)->GetLightProbeCache();
            InterpolateLightProbes(ProbeSamplePosition(*probeRenderer, node), tetrahedron, probeSH);
            for (int k = 0; k < 27; ++k)
                sh[k] += probeSH[k];
        }
        for (int v = 0; v < 6; ++v)
            _mm_storeu_ps(block.sh + 4 * v, _mm_load_ps(sh + 4 * v));
        block.sh[24] = sh[24];
        block.sh[25] = sh[25];
        block.sh[26] = sh[26];
    }

    block.pixelLightCount = pixelCount;
    block.vertexLightCount = vertexCount;
    for (int k = 0; k < vertexCount; ++k)
        pixel[pixelCount + k] = vertex[k];
    out.resize(at + sizeof(ForwardLightsBlock) + sizeof(const ActiveLight*) * size_t(pixelCount + vertexCount));
}

namespace
{
/// Objects worked together by the batched selection: enough for their
/// chains to overlap, few enough for the scratch to stay in L1.
constexpr int kSelectionChunk = 16;

/// One light list's copied inputs as lanes, with what the choice needs to
/// know of its lights: consecutive objects with equal lists share them.
struct ListRows
{
    __m128 x[2], y[2], z[2], squaredRange[2], base[2], bias[2], attenuates[2];
    const ActiveLight* light[8];
    int32_t onScreen;    // the lights before the first off-screen one
    int32_t firstAt;     // the frame's first light's place in the list, or -1
    bool othersPlain;    // all but the first light automatic spot or point lights
    bool ready;          // every light has copied inputs
};

/// ListRows of a list of one to eight entries.
void BuildListRows(ListRows& rows, const int32_t* lightIndices, int count, const ActiveLight* entries,
                   const ActiveLight* first)
{
    int onScreen = count;
    for (int i = 0; i < count; ++i)
        if (entries[lightIndices[i]].offScreen)
        {
            onScreen = i;
            break;
        }
    rows.onScreen = onScreen;
    rows.ready = false;
    if (onScreen == 0)
        return;
    for (int i = 0; i < onScreen; ++i)
        rows.light[i] = &entries[lightIndices[i]];
    for (int i = onScreen; i < 8; ++i)
        rows.light[i] = rows.light[0];  // lanes past the list: computed, never ranked
    rows.firstAt = -1;
    rows.othersPlain = true;
    for (int i = 0; i < onScreen; ++i)
    {
        const ActiveLight& light = *rows.light[i];
        if (&light == first)
            rows.firstAt = i;
        else if ((light.lightType != kLightSpot && light.lightType != kLightPoint) ||
                 light.renderMode != kLightRenderAuto)
            rows.othersPlain = false;
    }
    for (int h = 0; h < (onScreen > 4 ? 2 : 1); ++h)
    {
        const ActiveLight* const* light = rows.light + 4 * h;
        __m128 x = _mm_loadu_ps(&light[0]->selection.x);
        __m128 y = _mm_loadu_ps(&light[1]->selection.x);
        __m128 z = _mm_loadu_ps(&light[2]->selection.x);
        __m128 squaredRange = _mm_loadu_ps(&light[3]->selection.x);
        _MM_TRANSPOSE4_PS(x, y, z, squaredRange);
        __m128 base = _mm_loadu_ps(&light[0]->selection.base);
        __m128 bias = _mm_loadu_ps(&light[1]->selection.base);
        __m128 attenuates = _mm_loadu_ps(&light[2]->selection.base);
        __m128 ready = _mm_loadu_ps(&light[3]->selection.base);
        _MM_TRANSPOSE4_PS(base, bias, attenuates, ready);
        const __m128i notReady = _mm_cmpeq_epi32(_mm_castps_si128(ready), _mm_setzero_si128());
        if (_mm_movemask_epi8(notReady) != 0)
            return;
        rows.x[h] = x, rows.y[h] = y, rows.z[h] = z, rows.squaredRange[h] = squaredRange;
        rows.base[h] = base, rows.bias[h] = bias, rows.attenuates[h] = attenuates;
    }
    rows.ready = true;
}

/// Whether two lists name the same lights in the same order; the lists of
/// neighbouring objects often do, each in its own storage.
inline bool SameList(const int32_t* a, int count, const int32_t* b, int countB)
{
    if (count != countB)
        return false;
    if (a == b)
        return true;
    if (count >= 4)
    {
        // The first four and the last four, overlapping for fewer than eight.
        const __m128i head = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
        const __m128i tail = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + count - 4)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + count - 4)));
        return _mm_movemask_epi8(_mm_and_si128(head, tail)) == 0xFFFF;
    }
    int differ = 0;
    for (int i = 0; i < count; ++i)
        differ |= a[i] ^ b[i];
    return differ == 0;
}

/// SelectionImportance4 from the lanes: the same operations in the same
/// order. False when an importance of the list is not a number.
[[gnu::always_inline]] inline bool RowImportances(const ListRows& rows, const Vector3f& center, float importance[8])
{
    const __m128 cx = _mm_set1_ps(center.x), cy = _mm_set1_ps(center.y), cz = _mm_set1_ps(center.z);
    const __m128 one = _mm_set1_ps(1.0f);
    const int halves = rows.onScreen > 4 ? 2 : 1;
    if (halves == 1)
        _mm_store_ps(importance + 4, _mm_setzero_ps());  // lanes never ranked
    for (int h = 0; h < halves; ++h)
    {
        const __m128 dx = _mm_sub_ps(cx, rows.x[h]), dy = _mm_sub_ps(cy, rows.y[h]), dz = _mm_sub_ps(cz, rows.z[h]);
        const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        const __m128 q = _mm_div_ps(_mm_mul_ps(d2, _mm_set1_ps(25.0f)), rows.squaredRange[h]);
        const __m128 attenuation = _mm_div_ps(one, _mm_add_ps(one, q));
        const __m128 attenuates = rows.attenuates[h];
        const __m128 factor = _mm_or_ps(_mm_and_ps(attenuates, attenuation), _mm_andnot_ps(attenuates, one));
        _mm_store_ps(importance + 4 * h, _mm_add_ps(_mm_mul_ps(rows.base[h], factor), rows.bias[h]));
    }
    const __m128 low = _mm_load_ps(importance), high = _mm_load_ps(importance + 4);
    const int lanes = (1 << rows.onScreen) - 1;
    return ((_mm_movemask_ps(_mm_cmpunord_ps(low, low)) | _mm_movemask_ps(_mm_cmpunord_ps(high, high)) << 4) &
            lanes) == 0;
}

/// One object's choice in the batched selection, before its block is written.
struct ChunkChoice
{
    const ActiveLight* lights[8 + kMaxVertexLights];  // the pixel lights, then the vertex lights
    const ActiveLight* vertex[kMaxVertexLights + 1];
    const ActiveLight* shLights[8];
    const ActiveLight* mainLight;
    const ActiveLight* sharedInSH;
    int32_t pixelCount;
    int32_t vertexCount;
    int32_t shCount;
    float pixelFade;
    float vertexFade;
    /// Where the block starts in the buffer; -1 while not laid out.
    int64_t offset;
};

/// The fades and the shared light of a choice whose lists are made.
[[gnu::always_inline]] inline void FinishForwardChoice(ChunkChoice& choice, const SortedLight* sorted, int count,
                                                       bool lightmapped, int pixelCount, int vertexCount,
                                                       int lastAutoPixel)
{
    choice.pixelFade = 1.0f;
    choice.vertexFade = 1.0f;
    choice.sharedInSH = nullptr;
    int last = pixelCount + vertexCount - 1;
    const float pixelFade = FadeAt(sorted, lastAutoPixel, count, -1.0f);
    if (pixelFade >= 0.0f)
    {
        choice.pixelFade = pixelFade;
        if (!lightmapped)
        {
            const ActiveLight& shared = *sorted[lastAutoPixel].light;
            if (shared.lightType == kLightDirectional)
                choice.sharedInSH = &shared;
            else
            {
                // All five slots move, filled or not: no loop for the
                // compiler to turn into a call.
                choice.vertex[4] = choice.vertex[3];
                choice.vertex[3] = choice.vertex[2];
                choice.vertex[2] = choice.vertex[1];
                choice.vertex[1] = choice.vertex[0];
                choice.vertex[0] = &shared;
                if (++vertexCount > kMaxVertexLights)
                {
                    vertexCount = kMaxVertexLights;
                    --last;
                }
            }
        }
    }
    if (vertexCount >= 1)
        choice.vertexFade = FadeAt(sorted, last, count, 1.0f);
    // The four vertex slots after the pixel lights, filled or not.
    const __m128i vertex01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(choice.vertex));
    const __m128i vertex23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(choice.vertex + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(choice.lights + pixelCount), vertex01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(choice.lights + pixelCount + 2), vertex23);
    choice.pixelCount = pixelCount;
    choice.vertexCount = vertexCount;
}

/// The main light an object starts with: the frame's first light, when it
/// is the main one and lights the object's layer.
[[gnu::always_inline]] inline const ActiveLight* FirstMainLight(const ActiveLights& lights, const ActiveLight* first,
                                                                const VisibleNode& node)
{
    if (lights.hasMainLight && first != nullptr && !first->hasCookie &&
        (first->cullingMask == ~0u || (first->cullingMask & (1u << (node.renderer->GetLayer() & 31))) != 0))
        return first;
    return nullptr;
}

/// The forward choice of one object of at most eight on-screen lights,
/// ranked into sorted, without probes: SelectForwardLights' steps in the
/// same order, up to the SH.
[[gnu::always_inline]] inline void ChooseForwardLights(ChunkChoice& choice, const SortedLight* sorted, int count,
                                                       const ActiveLight* first, const ActiveLight* mainLight,
                                                       bool lightmapped, int pixelLightCount, bool noAddPass)
{
    int pixelCount = 0, vertexCount = 0, shCount = 0;
    int lastAutoPixel = -1;
    const __m128i none = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(choice.vertex), none);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(choice.vertex + 2), none);
    choice.vertex[4] = nullptr;
    for (int i = 0; i < count; ++i)
    {
        const ActiveLight& entry = *sorted[i].light;
        const int mode = entry.renderMode;
        const bool lightmapSkip = lightmapped && entry.lightmapMode == 0;
        if (&entry == first && mainLight != nullptr && !lightmapSkip)
            continue;
        if (mainLight == nullptr && entry.lightType == kLightDirectional && mode != kLightRenderNotImportant &&
            !entry.hasCookie && !lightmapSkip)
        {
            mainLight = &entry;
            continue;
        }
        const bool wantsPixel =
            mode == kLightRenderImportant || (mode == kLightRenderAuto && pixelCount < pixelLightCount);
        if (wantsPixel && !noAddPass)
        {
            choice.lights[pixelCount++] = &entry;
            if (pixelCount == pixelLightCount && mode != kLightRenderImportant)
                lastAutoPixel = i;
            continue;
        }
        if (lightmapped)
            continue;
        if (entry.lightType == kLightDirectional || vertexCount >= kMaxVertexLights)
            choice.shLights[shCount++] = &entry;
        else
            choice.vertex[vertexCount++] = &entry;
    }
    choice.mainLight = mainLight;
    choice.shCount = shCount;
    FinishForwardChoice(choice, sorted, count, lightmapped, pixelCount, vertexCount, lastAutoPixel);
}

/// Where every listed light but the main one is an automatic spot or point
/// light, on an object that is not lightmapped and has additive passes,
/// ChooseForwardLights' walk comes down to places in the ranking: the first
/// lights per pixel, the next four per vertex, the rest into the SH.
[[gnu::always_inline]] inline void ChoosePlainForwardLights(ChunkChoice& choice, const SortedLight* sorted,
                                                            int count, int mainRank, const ActiveLight* mainLight,
                                                            int pixelLightCount)
{
    // The ranking without the main light (mainRank is count or more when
    // it is not listed).
    const int others = mainRank < count ? count - 1 : count;
    const int pixelCount = std::min(pixelLightCount, others);
    const int vertexCount = std::min(kMaxVertexLights, others - pixelCount);
    const auto other = [&](int k) { return sorted[k + (k >= mainRank ? 1 : 0)].light; };
    for (int k = 0; k < pixelCount; ++k)
        choice.lights[k] = other(k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(choice.vertex), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(choice.vertex + 2), _mm_setzero_si128());
    choice.vertex[4] = nullptr;
    for (int k = 0; k < vertexCount; ++k)
        choice.vertex[k] = other(pixelCount + k);
    int shCount = 0;
    for (int k = pixelCount + vertexCount; k < others; ++k)
        choice.shLights[shCount++] = other(k);
    const int lastAutoPixel =
        pixelLightCount >= 1 && others >= pixelLightCount
            ? pixelLightCount - 1 + (pixelLightCount - 1 >= mainRank ? 1 : 0)
            : -1;
    choice.mainLight = mainLight;
    choice.shCount = shCount;
    FinishForwardChoice(choice, sorted, count, false, pixelCount, vertexCount, lastAutoPixel);
}

}  // namespace

void SelectForwardLights(LightsBlockBuffer& out, int32_t* offsets, const ForwardLightsRequest* requests, size_t count,
                         const ActiveLights& lights, bool dualLightmaps, int pixelLightCount,
                         const ColorRGBAf& ambient)
{
    // Probe-lit renderers take the one-object path, which samples them.
    const bool probesInstalled = s_ProbeSampler != nullptr && s_ProbeSampler->GetTetrahedronCount() >= 1;
    const bool linear = IsLinearColorSpaceActive();
    const ActiveLight* entries = lights.lights.data();
    const __m128 ambientTerm =
        _mm_setr_ps(ambient.r * kSHAmbientScale, ambient.g * kSHAmbientScale, ambient.b * kSHAmbientScale, 0.0f);
    const ActiveLight* first = lights.lights.empty() ? nullptr : &lights.lights[0];
    alignas(16) float importances[kSelectionChunk][8];
    alignas(16) int32_t ranks[kSelectionChunk][8];
    ListRows rowsPool[kSelectionChunk];
    const ListRows* rowsOf[kSelectionChunk];
    ListRows carriedRows;
    const ListRows* lastRows = nullptr;
    const int32_t* lastIndices = nullptr;
    int lastCount = -1;
    SortedLight sorted[kSelectionChunk][8];
    int listed[kSelectionChunk];  // the on-screen lights; 0 for the one-object path
    ChunkChoice choices[kSelectionChunk];
    SHTerm shTerms[kSelectionChunk][9];  // up to eight SH lights and the shared one
    for (size_t begin = 0; begin < count; begin += kSelectionChunk)
    {
        const int n = int(std::min<size_t>(kSelectionChunk, count - begin));
        const ForwardLightsRequest* chunk = requests + begin;
        // The importances first, so that their divisions are in flight for
        // all objects at once, then the ranks and the choices.
        int rowsUsed = 0;
        for (int j = 0; j < n; ++j)
        {
            const ForwardLightsRequest& request = chunk[j];
            listed[j] = 0;
            if (request.vertexLitOnly || probesInstalled || request.count > 8 || request.count < 1)
                continue;
            if (!SameList(request.lightIndices, request.count, lastIndices, lastCount))
            {
                ListRows& fresh = rowsPool[rowsUsed++];
                BuildListRows(fresh, request.lightIndices, request.count, entries, first);
                lastRows = &fresh;
                lastIndices = request.lightIndices;
                lastCount = request.count;
            }
            rowsOf[j] = lastRows;
            if (lastRows->ready && RowImportances(*lastRows, request.node->worldAABB.m_Center, importances[j]))
                listed[j] = lastRows->onScreen;
        }
        for (int j = 0; j < n; ++j)
            if (listed[j] > 0)
                RankImportances8(sorted[j], listed[j], importances[j], rowsOf[j]->light, ranks[j]);
        for (int j = 0; j < n; ++j)
        {
            if (listed[j] == 0)
                continue;
            const ForwardLightsRequest& request = chunk[j];
            const ListRows& rows = *rowsOf[j];
            const ActiveLight* mainLight = FirstMainLight(lights, first, *request.node);
            if (rows.othersPlain && !request.lightmapped && !request.noAddPass && pixelLightCount >= 0 &&
                (rows.firstAt < 0 || mainLight != nullptr))
            {
                const int mainRank = rows.firstAt >= 0 ? ranks[j][rows.firstAt] : 8;
                ChoosePlainForwardLights(choices[j], sorted[j], listed[j], mainRank, mainLight, pixelLightCount);
            }
            else
                ChooseForwardLights(choices[j], sorted[j], listed[j], first, mainLight, request.lightmapped,
                                    pixelLightCount, request.noAddPass);
        }
        // Rows of this chunk's last list, for the next chunk's first objects.
        if (lastRows != nullptr && lastRows != &carriedRows)
        {
            carriedRows = *lastRows;
            lastRows = &carriedRows;
        }
        // The layout, in object order: the buffer grows once per run of
        // objects chosen here, and the other objects append theirs between.
        int j = 0;
        while (j < n)
        {
            if (listed[j] == 0)
            {
                const ForwardLightsRequest& request = chunk[j];
                offsets[begin + size_t(j)] = int32_t(out.size());
                SelectForwardLights(out, request.lightIndices, request.count, lights, *request.node,
                                    request.lightmapped, dualLightmaps, request.vertexLitOnly, pixelLightCount,
                                    request.noAddPass, ambient);
                ++j;
                continue;
            }
            size_t at = out.size();
            const size_t runStart = at;
            for (; j < n && listed[j] > 0; ++j)
            {
                choices[j].offset = int64_t(at);
                offsets[begin + size_t(j)] = int32_t(at);
                at += sizeof(ForwardLightsBlock) +
                      sizeof(const ActiveLight*) * size_t(choices[j].pixelCount + choices[j].vertexCount);
            }
            if (at != runStart)
                out.resize(at);  // zero-filled, as the one-object path leaves padding
        }
        // The SH lights' terms of all objects, then the sums and the blocks,
        // once the buffer has stopped growing.
        for (int k = 0; k < n; ++k)
        {
            if (listed[k] == 0)
                continue;
            const ChunkChoice& choice = choices[k];
            const VisibleNode& node = *chunk[k].node;
            for (int t = 0; t < choice.shCount; ++t)
                shTerms[k][t] = SHTermOf(node, *choice.shLights[t], 1.0f, linear);
            if (choice.sharedInSH != nullptr)
                shTerms[k][choice.shCount] = SHTermOf(node, *choice.sharedInSH, 1.0f - choice.pixelFade, linear);
        }
        for (int k = 0; k < n; ++k)
        {
            if (listed[k] == 0)
                continue;
            const ChunkChoice& choice = choices[k];
            // The sums stay in registers and go straight to the block.
            __m128 sum[7] = {ambientTerm,      _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(),
                             _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
            const int termCount = choice.shCount + (choice.sharedInSH != nullptr ? 1 : 0);
            for (int t = 0; t < termCount; ++t)
            {
                __m128 product[7];
                SHTermProducts(shTerms[k][t], product);
#pragma GCC unroll 7
                for (int v = 0; v < 7; ++v)
                    sum[v] = _mm_add_ps(sum[v], product[v]);
            }
            auto& block = *reinterpret_cast<ForwardLightsBlock*>(out.data() + choice.offset);
#pragma GCC unroll 6
            for (int v = 0; v < 6; ++v)
                _mm_storeu_ps(block.sh + 4 * v, sum[v]);
            // Three coefficients; the padding after them stays zero.
            _mm_storel_pi(reinterpret_cast<__m64*>(block.sh + 24), sum[6]);
            _mm_store_ss(block.sh + 26, _mm_movehl_ps(sum[6], sum[6]));
            block.mainLight = choice.mainLight;
            block.pixelLightCount = choice.pixelCount;
            block.vertexLightCount = choice.vertexCount;
            block.pixelFade = choice.pixelFade;
            block.vertexFade = choice.vertexFade;
            // Two pointers a store, written out: the compiler makes a call of
            // any loop of them.
            uint8_t* blockLights = out.data() + choice.offset + sizeof(ForwardLightsBlock);
            const int lightCount = choice.pixelCount + choice.vertexCount;
            const auto pair = [&](int at) {
                if (at + 2 <= lightCount)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(blockLights + sizeof(void*) * size_t(at)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(choice.lights + at)));
                else if (at < lightCount)
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(blockLights + sizeof(void*) * size_t(at)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(choice.lights + at)));
            };
            static_assert(sizeof(choice.lights) == 12 * sizeof(void*), "six pairs");
            pair(0), pair(2), pair(4), pair(6), pair(8), pair(10);
        }
    }
}

void SelectVertexLights(LightsBlockBuffer& out, const int32_t* lightIndices, int count, const ActiveLights& lights,
                        const VisibleNode& node)
{
    SortedLights sorted(count);
    SortByImportance(sorted, count, lightIndices, lights, node.worldAABB.m_Center);
    static_assert(sizeof(VertexLitLightsBlock) == sizeof(const ActiveLight*), "the head fills one word");
    union Staged
    {
        VertexLitLightsBlock head;
        const ActiveLight* words[1 + kMaxVertexLitLights];
    } staged{};
    staged.head.lightCount = std::min({count, kMaxVertexLitLights, DeviceLightLimit()});
    for (int i = 0; i < staged.head.lightCount; ++i)
        staged.words[1 + i] = sorted[i].light;
    AppendBytes(out, &staged, sizeof(const ActiveLight*) * size_t(1 + staged.head.lightCount));
}

void AddLightToSH(const VisibleNode& node, const ActiveLight& active, float sh[27], float weight)
{
    alignas(16) float padded[28];
    std::memcpy(padded, sh, sizeof(float) * 27);
    padded[27] = 0.0f;
    AccumulateSH(node, active, padded, weight, IsLinearColorSpaceActive());
    std::memcpy(sh, padded, sizeof(float) * 27);
}

namespace
{
void AccumulateSH(const VisibleNode& node, const ActiveLight& active, float sh[28], float weight, bool linear)
{
    AddSHTerm(sh, SHTermOf(node, active, weight, linear));
}
}  // namespace

void SetSHShaderParams(const float sh[27], GfxDevice& device)
{
    constexpr float a = 1.7724539f;  // sqrt(pi)
    const float k1 = std::sqrt(3.0f) / (3.0f * a);
    const float k2 = std::sqrt(5.0f) / (16.0f * a);
    const float k3 = std::sqrt(15.0f) / (8.0f * a);
    static const char* const kA[3] = {"vorna_SHAr", "vorna_SHAg", "vorna_SHAb"};
    static const char* const kB[3] = {"vorna_SHBr", "vorna_SHBg", "vorna_SHBb"};
    const auto at = [sh](int k, int c) { return sh[k * 3 + c]; };
    for (int c = 0; c < 3; ++c)
    {
        SetBuiltinVector(device, kA[c],
                         Vector4f(-k1 * at(3, c), -k1 * at(1, c), k1 * at(2, c), at(0, c) / (2.0f * a) - k2 * at(6, c)));
        SetBuiltinVector(device, kB[c],
                         Vector4f(k3 * at(4, c), -k3 * at(5, c), 3.0f * k2 * at(6, c), -k3 * at(7, c)));
    }
    SetBuiltinVector(device, "vorna_SHC",
                     Vector4f(k3 * 0.5f * at(8, 0), k3 * 0.5f * at(8, 1), k3 * 0.5f * at(8, 2), 1.0f));
}

void SetupForwardBaseLights(const ForwardLightsBlock& block, GfxDevice& device)
{
    SetSHShaderParams(block.sh, device);

    const ActiveLight* const* vertexLights = block.GetLights() + block.pixelLightCount;
    const int vertexCount = std::min(block.vertexLightCount, kMaxVertexLights);
    if (vertexCount > 0)
    {
        float position[3][4] = {};
        float attenuation[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        static const char* const kColorNames[4] = {"vorna_LightColor0", "vorna_LightColor1", "vorna_LightColor2",
                                                   "vorna_LightColor3"};
        for (int k = 0; k < kMaxVertexLights; ++k)
        {
            if (k >= vertexCount)
            {
                SetBuiltinVector(device, kColorNames[k], Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
                continue;
            }
            const Light& light = *vertexLights[k]->light;
            float scale = 2.0f * light.GetIntensity();
            if (k == 0 && block.pixelFade != 1.0f)
                scale *= 1.0f - block.pixelFade;
            else if (k == vertexCount - 1)
                scale *= block.vertexFade;
            const ColorRGBAf color = ActiveSpaceColor(light);
            SetBuiltinVector(device, kColorNames[k],
                             Vector4f(color.r * scale, color.g * scale, color.b * scale, color.a * scale));
            const Vector3f& p = light.GetWorldPosition();
            position[0][k] = p.x;
            position[1][k] = p.y;
            position[2][k] = p.z;
            attenuation[k] = QuadraticAttenuation(light.GetRange());
        }
        SetBuiltinVector(device, "vorna_4LightPosX0", Vector4f(position[0][0], position[0][1], position[0][2], position[0][3]));
        SetBuiltinVector(device, "vorna_4LightPosY0", Vector4f(position[1][0], position[1][1], position[1][2], position[1][3]));
        SetBuiltinVector(device, "vorna_4LightPosZ0", Vector4f(position[2][0], position[2][1], position[2][2], position[2][3]));
        SetBuiltinVector(device, "vorna_4LightAtten0",
                         Vector4f(attenuation[0], attenuation[1], attenuation[2], attenuation[3]));
        GlobalShaderKeywords().Enable(kKeywordVertexLightOn);
    }
    else
        GlobalShaderKeywords().Disable(kKeywordVertexLightOn);

    if (block.mainLight == nullptr)
    {
        SetBuiltinVector(device, "_LightColor0", Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
        return;
    }
    const Light& main = *block.mainLight->light;
    const Vector3f toLight = Negated(main.GetWorldDirection());
    SetBuiltinVector(device, "_WorldSpaceLightPos0", Vector4f(toLight.x, toLight.y, toLight.z, 0.0f));
    Matrix4x4f lightMatrix;
    lightMatrix.SetIdentity();
    main.GetLightMatrix(main.GetWorldToLightMatrix(), lightMatrix);
    SetBuiltinMatrix(device, "_LightMatrix0", lightMatrix);
    main.SetLightKeyword();
    main.SetForwardShaderParams(1.0f, device);
}

void SetupForwardAddLight(const Light& light, float scale, GfxDevice& device)
{
    if (light.GetType() == kLightDirectional)
    {
        const Vector3f toLight = Negated(light.GetWorldDirection());
        SetBuiltinVector(device, "_WorldSpaceLightPos0", Vector4f(toLight.x, toLight.y, toLight.z, 0.0f));
    }
    else
    {
        const Vector3f& p = light.GetWorldPosition();
        SetBuiltinVector(device, "_WorldSpaceLightPos0", Vector4f(p.x, p.y, p.z, 1.0f));
    }
    Matrix4x4f lightMatrix;
    lightMatrix.SetIdentity();
    light.GetLightMatrix(light.GetWorldToLightMatrix(), lightMatrix);
    SetBuiltinMatrix(device, "_LightMatrix0", lightMatrix);
    light.SetLightKeyword();
    light.SetForwardShaderParams(scale, device);
}

void SetupVertexLights(int count, const ActiveLight* const* lights, GfxDevice& device)
{
    const int n = std::min(count, DeviceLightLimit());
    for (int i = 0; i < n; ++i)
        lights[i]->light->SetupVertexLight(i, lights[i]->fade, device);
    device.DisableLights(std::max(n, 0));
}

void SetSHShaderParams(const float sh[27])
{
    if (GfxDevice* device = GetGfxDevice())
        SetSHShaderParams(sh, *device);
}

void SetupForwardBaseLights(const ForwardLightsBlock& block)
{
    if (GfxDevice* device = GetGfxDevice())
        SetupForwardBaseLights(block, *device);
}

void SetupForwardAddLight(const Light& light, float scale)
{
    if (GfxDevice* device = GetGfxDevice())
        SetupForwardAddLight(light, scale, *device);
}

void SetupVertexLights(int count, const ActiveLight* const* lights)
{
    if (GfxDevice* device = GetGfxDevice())
        SetupVertexLights(count, lights, *device);
}

// --- Light probes ---

void InstallLightProbeSampler(const LightProbeSampler* sampler)
{
    s_ProbeSampler = sampler;
}

void InterpolateLightProbes(const Vector3f& position, int& tetrahedron, float outSH[27])
{
    if (s_ProbeSampler == nullptr)
    {
        std::fill(outSH, outSH + 27, 0.0f);
        return;
    }
    s_ProbeSampler->Interpolate(position, tetrahedron, outSH);
}

const LightProbeSampler* GetLightProbeSampler()
{
    return s_ProbeSampler;
}
