// Index:
//   --- Per-draw constants ---
//   --- Quad writers ---
//   --- Sorting ---
//   --- Mesh particles ---
//   --- RenderParticles ---
#include "Runtime/Particles/ParticleGeometry.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Particles/ParticleMessages.h"
#include "Runtime/Particles/ParticleRandom.h"
#include "Runtime/Particles/ParticleRendererWalk.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
// Billboard corner directions have length sqrt(2). This factor, 1/sqrt(2), brings them to unit
// length inside the corner normal weight, so only the billboard mode applies it.
constexpr float kBillboardCornerWeight = 0.70710677f;
constexpr float kQuarterTurn = 0.7853982f;
// Vectors no longer than this count as having no direction: plane axes and normals become zero,
// and a mesh particle's rotation axis falls back to up. That avoids dividing by a length near
// zero.
constexpr float kAxisEpsilon = 0.00001f;
// Sort values become integers in steps of 1/40000, so 0.00001 and 0.00002 both get key 0 and count
// as equal.
constexpr float kSortKeyScale = 40000.0f;
constexpr uint32_t kMeshChoiceConstant = uint32_t(-1135456673);
/// Sort pairs stay on the stack while 8 x count + 15 stays below this.
constexpr size_t kStackSortBytes = 2000;
constexpr uint32_t kMeshNormalBit = 0x02;
constexpr uint32_t kMeshTangentBit = 0x20;
constexpr uint32_t kMeshBaseChannels = 0x0D;  // vertex, colour, first uv

// The fields add up to 12 + 12 + 4 + 8 + 16 = 52 bytes without padding. Their order is the layout
// in which the device reads the vertex, and the size check below would not notice two fields
// trading places.
struct QuadVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    float uv[2];
    float tangent[4];
};
static_assert(sizeof(QuadVertex) == kParticleQuadVertexBytes, "the quad vertex is the device's 0x2F layout");

/// A 16-byte aligned block of one draw, released when the draw ends.
class DrawBlock
{
public:
    DrawBlock() = default;
    DrawBlock(const DrawBlock&) = delete;
    DrawBlock& operator=(const DrawBlock&) = delete;
    ~DrawBlock() { Release(); }
    // Frees the block held before, so a second call invalidates the earlier pointer. A request for
    // 0 bytes still gets a block of 16.
    void* Allocate(size_t bytes)
    {
        Release();
        m_Pointer = GetMemoryManager().AllocateMemory(std::max<size_t>(bytes, 16), 16, kMemParticles);
        return m_Pointer;
    }
    void Release()
    {
        if (m_Pointer != nullptr)
            GetMemoryManager().FreeMemory(m_Pointer, kMemParticles);
        m_Pointer = nullptr;
    }

private:
    void* m_Pointer = nullptr;
};

/// The four corners' uv and tangent of one particle.
struct CornerCoordinates
{
    float uv[4][2];
    float tangent[4][4];
};

// Tiles count from the top left, row by row, while v grows upwards. On a 4 x 2 sheet tile 5 is
// column 1 of row 1: left = 0.25, right = 0.5, top = 1 - 0.5 = 0.5 and bottom = 0.
void TileCorners(const ParticleRenderParams& params, uint32_t tile, float out[4][2])
{
    const uint32_t tilesX = uint32_t(std::max(params.tilesX, 1));
    const float left = float(tile % tilesX) * params.tileWidth;
    const float right = left + params.tileWidth;
    const float top = 1.0f - float(tile / tilesX) * params.tileHeight;
    const float bottom = top - params.tileHeight;
    // Top left, top right, bottom right, bottom left: the same order in which the quad writers
    // list their corners.
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    std::memcpy(out, corners, sizeof(corners));
}

void ComputeCorners(const ParticleRenderParams& params, const ParticleRenderAttributes& attributes, size_t i,
                    CornerCoordinates& out)
{
    static constexpr float kWhole[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    if (!params.hasFrames)
    {
        std::memcpy(out.uv, kWhole, sizeof(kWhole));
        // Without a sheet the tangent repeats the uv as the next frame and blends by 0, so both
        // frames are the whole texture.
        for (int k = 0; k < 4; ++k)
        {
            out.tangent[k][0] = kWhole[k][0];
            out.tangent[k][1] = kWhole[k][1];
            out.tangent[k][2] = 0.0f;
            out.tangent[k][3] = 0.0f;
        }
        return;
    }
    // Frames from a stored curve may lie outside 0..1: the tile index stays
    // a number the conversion can hold.
    const float frames = std::clamp(attributes.sheetFrames[i] * params.tileCount, 0.0f, 16777216.0f);
    // The whole part picks the tile and the rest blends towards the next one: 0.3 on a sheet of 8
    // tiles gives 2.4, so tile 2 blends by 0.4 into tile 3.
    const uint32_t tile = uint32_t(frames);
    const float blend = frames - float(tile);
    float next[4][2];
    TileCorners(params, tile, out.uv);
    // The next tile is not wrapped: after the last it is the row below.
    TileCorners(params, tile + 1, next);
    for (int k = 0; k < 4; ++k)
    {
        out.tangent[k][0] = next[k][0];
        out.tangent[k][1] = next[k][1];
        out.tangent[k][2] = blend;
        out.tangent[k][3] = 0.0f;
    }
}

/// Writes one particle's four vertices.
inline void EmitQuad(QuadVertex* out, const Vector3f corners[4], const Vector3f normals[4], ColorRGBA32 color,
                     const CornerCoordinates& coordinates)
{
    for (int k = 0; k < 4; ++k)
    {
        QuadVertex& v = out[k];
        v.position = corners[k];
        v.normal = normals[k];
        v.color = color;
        v.uv[0] = coordinates.uv[k][0];
        v.uv[1] = coordinates.uv[k][1];
        std::memcpy(v.tangent, coordinates.tangent[k], sizeof(v.tangent));
    }
}

// Largest size allowed at view depth z. In perspective the offset is 0 and the factor is negative,
// as z is negative in front of the camera; in an orthographic view only the offset counts.
inline float SizeLimit(const ParticleRenderParams& params, float z)
{
    return z * params.sizeFactor + params.sizeOffset;
}

// --- Quad writers ---

void WriteBillboards(QuadVertex* out, const ParticleRenderParams& params, const ParticleBuffer& buffer,
                     const ParticleRenderAttributes& attributes, size_t first, size_t end, const Matrix4x4f& view,
                     const Matrix4x4f& inverseView)
{
    CornerCoordinates coordinates;
    const bool frames = params.hasFrames;
    // Without frames the coordinates do not depend on the particle, so they are computed once;
    // index 0 is not used to read anything in that case.
    if (!frames)
        ComputeCorners(params, attributes, 0, coordinates);
    const float weight = params.cornerNormalWeight;
    const Vector3f facing = params.facingNormal;
    for (size_t i = first; i < end; ++i, out += 4)
    {
        // Corners are built in view space, where the screen plane is x and y, so a billboard needs
        // no camera axes of its own.
        const Vector3f p = view.MultiplyPoint3(buffer.position[i]);
        // Half the size after the limit is applied. The corner directions below reach 1 along both
        // axes, so a size of 2 gives a quad 2 units wide.
        const float h = 0.5f * std::min(attributes.sizes[i], SizeLimit(params, p.z));
        const float c = std::cos(buffer.rotation[i]);
        const float s = std::sin(buffer.rotation[i]);
        // The corner directions (-1, 1) and (1, 1) turned by the particle's rotation. The other
        // two corners are their opposites, so two directions are enough for the quad.
        const Vector3f dir0(s - c, s + c, 0.0f);
        const Vector3f dir1(s + c, c - s, 0.0f);
        const Vector3f d0 = dir0 * h;
        const Vector3f d1 = dir1 * h;
        const Vector3f corners[4] = {p + d0, p + d1, p - d0, p - d1};
        // Positions stay in view space while normals go back to world space through the inverse
        // view. The weight tilts each normal outwards, towards its own corner.
        const Vector3f n0 = inverseView.MultiplyVector3(dir0 * weight);
        const Vector3f n1 = inverseView.MultiplyVector3(dir1 * weight);
        const Vector3f normals[4] = {facing + n0, facing + n1, facing - n0, facing - n1};
        if (frames)
            ComputeCorners(params, attributes, i, coordinates);
        EmitQuad(out, corners, normals, attributes.colors[i], coordinates);
    }
}

void WriteStretched(QuadVertex* out, const ParticleRenderParams& params, const ParticleRendererSettings& settings,
                    const ParticleBuffer& buffer, const ParticleRenderAttributes& attributes, size_t first,
                    size_t end, const Matrix4x4f& view, const Matrix4x4f& inverseView)
{
    CornerCoordinates coordinates;
    const Vector3f facing = params.facingNormal;
    // Both factors belong to view space, like the particle velocity from which the product is
    // subtracted below.
    const Vector3f cameraVelocity = params.cameraVelocity * settings.cameraVelocityScale;
    for (size_t i = first; i < end; ++i, out += 4)
    {
        const Vector3f p = view.MultiplyPoint3(buffer.position[i]);
        const float size = attributes.sizes[i];
        const float h = 0.5f * std::min(size, SizeLimit(params, p.z));
        const Vector3f v = view.MultiplyVector3(buffer.velocity[i] + buffer.moduleVelocity[i]) - cameraVelocity;
        const float speedSquared = SqrMagnitude(v);
        Vector3f q = p;
        Vector3f w(1.0f, 0.0f, 0.0f);
        // A particle with almost no speed has no direction to stretch along. It keeps q = p, which
        // folds the quad into a line without area, and the division by speed is avoided.
        if (speedSquared > 0.00001f)
        {
            const float speed = std::sqrt(speedSquared);
            // The tail lies behind the particle by speed * velocityScale + lengthScale * size.
            // With speed 4, velocityScale 0.5, lengthScale 2 and size 1 that is 4 * (0.5 + 2 / 4)
            // = 4 units. The length uses the full size, while the size limit narrows only the
            // width.
            q = p - v * (settings.velocityScale + settings.lengthScale * size / speed);
            // The eye is the view-space origin, so this cross product is perpendicular to the
            // plane through the eye, the particle and its tail. Its x and y part gives the
            // sideways direction on screen. When the motion points straight at the eye that part
            // is zero, and so is the width.
            const Vector3f n = Cross(q, p);
            const float planar = n.x * n.x + n.y * n.y;
            w = planar != 0.0f ? Vector3f(n.x, n.y, 0.0f) / std::sqrt(planar) : Vector3f(0.0f, 0.0f, 0.0f);
        }
        const Vector3f wh = w * h;
        // Two corners at the particle, two at the tail: the texture's u runs from the particle to
        // the tail, and v runs across the width.
        const Vector3f corners[4] = {p + wh, q + wh, q - wh, p - wh};
        const Vector3f n0 = inverseView.MultiplyVector3(w * params.cornerNormalWeight);
        const Vector3f normals[4] = {facing + n0, facing + n0, facing - n0, facing - n0};
        ComputeCorners(params, attributes, i, coordinates);
        EmitQuad(out, corners, normals, attributes.colors[i], coordinates);
    }
}

void WritePlanes(QuadVertex* out, const ParticleRenderParams& params, const ParticleBuffer& buffer,
                 const ParticleRenderAttributes& attributes, size_t first, size_t end, const Matrix4x4f& view,
                 const Matrix4x4f& inverseView)
{
    CornerCoordinates coordinates;
    const Vector3f facing = params.facingNormal;
    const Vector3f R = params.planeR;
    const Vector3f U = params.planeU;
    for (size_t i = first; i < end; ++i, out += 4)
    {
        const Vector3f p = view.MultiplyPoint3(buffer.position[i]);
        const float h = 0.5f * std::min(attributes.sizes[i], SizeLimit(params, p.z));
        // At rotation 0 the angle is 45 degrees, so the corner directions are the diagonals
        // between R and U and the quad's edges run along those two axes.
        const float a = buffer.rotation[i] + kQuarterTurn;
        const float c = std::cos(a);
        const float s = std::sin(a);
        // Both directions come from one rotation in the plane of R and U, a quarter turn apart.
        // They have no factor sqrt(2) as in the billboard writer, so with unit axes each corner
        // lies exactly h from the centre.
        const Vector3f e1 = R * c + U * s;
        const Vector3f e2 = U * c - R * s;
        const Vector3f d0 = e1 * h;
        const Vector3f d1 = e2 * h;
        const Vector3f corners[4] = {p + d0, p + d1, p - d0, p - d1};
        const Vector3f n0 = inverseView.MultiplyVector3(e1 * params.cornerNormalWeight);
        const Vector3f n1 = inverseView.MultiplyVector3(e2 * params.cornerNormalWeight);
        const Vector3f normals[4] = {facing + n0, facing + n1, facing - n0, facing - n1};
        ComputeCorners(params, attributes, i, coordinates);
        EmitQuad(out, corners, normals, attributes.colors[i], coordinates);
    }
}

// --- Sorting ---

struct SortPair
{
    // The particle's place before sorting. After the sort its top bit marks places already walked,
    // so a buffer must hold fewer than 2^31 particles.
    uint32_t index;
    int32_t key;
};
static_assert(sizeof(SortPair) == 8);

/// value x 40000 towards zero, saturated (NaN keys 0).
inline int32_t SortKey(float value)
{
    const float scaled = value * kSortKeyScale;
    // Only NaN differs from itself. It needs a fixed key, because a comparison with NaN breaks the
    // strict ordering std::sort relies on.
    if (!(scaled == scaled))
        return 0;
    // Converting a float outside the integer's range is undefined, so values beyond about 53687
    // share the largest key.
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(scaled);
}
}  // namespace

// --- Per-draw constants ---

void ComputeParticlePlaneAndNormals(ParticleRenderParams& params, const Matrix4x4f& view,
                                    const ParticleRendererSettings& settings)
{
    const int mode = settings.renderMode;
    if (mode == kParticleRenderVertical)
    {
        params.planeU = view.MultiplyVector3(Vector3f(0.0f, 1.0f, 0.0f));
        const Vector3f r = Cross(Vector3f(0.0f, 1.0f, 0.0f), view.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f)));
        const float length = Magnitude(r);
        params.planeR = view.MultiplyVector3(length > kAxisEpsilon ? r / length : Vector3f(0.0f, 0.0f, 0.0f));
    }
    else
    {
        // The world's x and z axes as seen by the camera, so quads in the horizontal mode lie flat
        // in the world whatever way the camera looks.
        params.planeR = view.MultiplyVector3(Vector3f(-1.0f, 0.0f, 0.0f));
        params.planeU = view.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
    }
    Vector3f facing;
    if (mode == kParticleRenderHorizontal || mode == kParticleRenderVertical)
    {
        const Vector3f n = Cross(params.planeR, params.planeU);
        const float length = Magnitude(n);
        facing = length > kAxisEpsilon ? n / length : Vector3f(0.0f, 0.0f, 0.0f);
    }
    else
    {
        Matrix4x4f inverse;
        // A view that cannot be inverted falls back to identity, which leaves the facing direction
        // at (0, 0, 1).
        if (!InvertMatrix4x4Affine(view, inverse))
            inverse.SetIdentity();
        facing = inverse.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
    }
    // The setting turns the normal from the corner direction to the facing direction. At 0 the
    // facing part vanishes and normals point outwards, at 1 they all point along facing, and at
    // 0.5 both parts weigh 0.7071.
    const float theta = settings.normalDirection * 90.0f * kDegreesToRadians;
    params.facingNormal = facing * std::sin(theta);
    params.cornerNormalWeight = std::cos(theta) * (mode == kParticleRenderBillboard ? kBillboardCornerWeight : 1.0f);
}

void ComputeParticleSizeLimit(ParticleRenderParams& params, bool orthographic, float farPlaneWidth, float farClip,
                              float maxParticleSize)
{
    if (orthographic)
    {
        // The visible width is the same at each depth, so the limit is a constant: width 200 and a
        // maximum of 0.5 allow 100 units.
        params.sizeFactor = 0.0f;
        params.sizeOffset = farPlaneWidth * maxParticleSize;
        return;
    }
    // The visible width shrinks in proportion to depth. Width 200 at far distance 1000 with a
    // maximum of 0.5 gives -0.1, so at z = -10 the limit is 1, half of the 2 units visible there.
    // A far distance of 0 makes the limit, and with it the quads, zero.
    params.sizeFactor = farClip != 0.0f ? -(farPlaneWidth * maxParticleSize) / farClip : 0.0f;
    params.sizeOffset = 0.0f;
}

void SetParticleSheetTiles(ParticleRenderParams& params, int tilesX, int tilesY)
{
    // At least one tile each way keeps the divisions below finite.
    params.tilesX = std::max(tilesX, 1);
    params.tilesY = std::max(tilesY, 1);
    params.tileCount = float(params.tilesX) * float(params.tilesY);
    params.tileWidth = 1.0f / float(params.tilesX);
    params.tileHeight = 1.0f / float(params.tilesY);
}

// The output starts at the vertices of particle first, not of particle 0, and must hold 4 * (end -
// first) vertices. The view has to take the buffer's positions to view space, while inverseView
// undoes only the camera's part. Mesh and unknown modes write nothing.
void WriteParticleQuads(void* output, const ParticleRenderParams& params, const ParticleRendererSettings& settings,
                        const ParticleBuffer& buffer, const ParticleRenderAttributes& attributes, size_t first,
                        size_t end, const Matrix4x4f& view, const Matrix4x4f& inverseView, int renderMode)
{
    auto* out = static_cast<QuadVertex*>(output);
    switch (renderMode)
    {
        case kParticleRenderBillboard:
            WriteBillboards(out, params, buffer, attributes, first, end, view, inverseView);
            break;
        case kParticleRenderStretched:
            WriteStretched(out, params, settings, buffer, attributes, first, end, view, inverseView);
            break;
        case kParticleRenderHorizontal:
        case kParticleRenderVertical:
            WritePlanes(out, params, buffer, attributes, first, end, view, inverseView);
            break;
        default: break;
    }
}

// Reorders the buffer itself, so indices held from before are stale afterwards. Attributes already
// evaluated for the old order have to be passed in so that they move along; those evaluated later
// need not be.
void SortParticles(const Matrix4x4f& matrix, ParticleBuffer& buffer, int sortMode,
                   ParticleRenderAttributes* attributes)
{
    if (sortMode < kParticleSortByDepth || sortMode > kParticleSortOldestFirst)
        return;
    const size_t count = buffer.GetParticleCount();
    if (count < 2)
        return;
    alignas(16) uint8_t stack[kStackSortBytes];
    DrawBlock heap;
    SortPair* pairs = reinterpret_cast<SortPair*>(stack);
    // The stack holds up to 248 pairs: 8 * 248 + 15 = 1999 still fits, while 249 pairs go to the
    // heap. The heap block is freed when the function returns.
    if (8 * count + 15 >= kStackSortBytes)
        pairs = static_cast<SortPair*>(heap.Allocate(count * sizeof(SortPair)));
    const float* m = matrix.m_Data;
    switch (sortMode)
    {
        case kParticleSortByDepth:
            for (size_t i = 0; i < count; ++i)
            {
                const Vector3f& p = buffer.position[i];
                // Depth is the third row of the matrix without its translation, which would shift
                // all keys alike and not change the order. The camera looks along negative z, so
                // ascending keys draw the farthest particle first and blending works back to
                // front.
                pairs[i] = {uint32_t(i), SortKey(m[2] * p.x + m[6] * p.y + m[10] * p.z)};
            }
            break;
        // The lifetime counts down from startLifetime, so the difference is the age, and ascending
        // ages put the youngest first.
        case kParticleSortYoungestFirst:
            for (size_t i = 0; i < count; ++i)
                pairs[i] = {uint32_t(i), SortKey(buffer.startLifetime[i] - buffer.lifetime[i])};
            break;
        // Only the oldest-first mode is left here, after the range check at the top; the negated
        // age reverses the order.
        default:
            for (size_t i = 0; i < count; ++i)
                pairs[i] = {uint32_t(i), SortKey(-(buffer.startLifetime[i] - buffer.lifetime[i]))};
            break;
    }
    std::sort(pairs, pairs + count, [](const SortPair& a, const SortPair& b) { return a.key < b.key; });
    // Position j takes the particle pairs[j].index names. The permutation's
    // cycles are walked once, and their positions written in walking order
    // into the keys (no longer needed), each cycle's first one marked. Every
    // array is then moved along that list: each array ends as the cycle's
    // swaps would leave it, and its loads no longer wait on one another.
    constexpr uint32_t kMark = 0x80000000u;
    // Counts the positions recorded. It does not exceed the number of marked places, so the list
    // fits into the pairs' own keys.
    size_t walked = 0;
    for (size_t start = 0; start < count; ++start)
    {
        if ((pairs[start].index & kMark) != 0)
            continue;
        // A particle already in its place needs no move. It is marked but not recorded, so the
        // later passes skip it.
        if (pairs[start].index == start)
        {
            pairs[start].index |= kMark;
            continue;
        }
        uint32_t mark = kMark;
        // The mark goes only on the first entry of a cycle. For indices 2, 0, 1 the recorded list
        // is 0 with the mark, then 2, then 1.
        for (size_t j = start; (pairs[j].index & kMark) == 0; mark = 0)
        {
            pairs[walked++].key = int32_t(uint32_t(j) | mark);
            const size_t next = pairs[j].index;
            pairs[j].index |= kMark;
            j = next;
        }
    }
    // Moves one array along the recorded cycles with a single saved value. For the list 0, 2, 1
    // place 0 takes the value of 2, place 2 takes that of 1, and place 1 takes the saved first
    // value, which matches the indices 2, 0, 1.
    auto permute = [pairs, walked](auto* values) {
        for (size_t k = 0; k < walked;)
        {
            size_t j = uint32_t(pairs[k].key) & ~kMark;
            const auto first = values[j];
            // The next marked entry opens another cycle, so it ends this one.
            for (++k; k < walked && (uint32_t(pairs[k].key) & kMark) == 0; ++k)
            {
                const size_t source = uint32_t(pairs[k].key);
                values[j] = values[source];
                j = source;
            }
            values[j] = first;
        }
    };
    permute(buffer.position.data());
    permute(buffer.velocity.data());
    permute(buffer.moduleVelocity.data());
    permute(buffer.rotation.data());
    // Optional arrays are moved only when the buffer has them. An array added to the particle
    // buffer needs a line here too, or its values would stay behind with other particles.
    if (buffer.HasAngularVelocity())
        permute(buffer.angularVelocity.data());
    permute(buffer.size.data());
    permute(buffer.color.data());
    permute(buffer.seed.data());
    permute(buffer.lifetime.data());
    permute(buffer.startLifetime.data());
    if (buffer.HasRotationAxis())
        permute(buffer.rotationAxis.data());
    for (int k = 0; k < buffer.GetSubEmitterAccumulatorCount(); ++k)
        permute(buffer.subEmitterAccumulator[k].data());
    // Evaluated in the order before sorting, so they have to follow the same cycles as the
    // particles.
    if (attributes != nullptr)
    {
        permute(attributes->colors);
        permute(attributes->sizes);
        if (attributes->sheetFrames != nullptr)
            permute(attributes->sheetFrames);
    }
}

// Splits 0..1 into equal parts, one for each mesh. A value on a shared edge belongs to the lower
// part: with 4 meshes 0.25 gives mesh 0 and 0.3 gives mesh 1.
int SelectParticleMesh(float unitRandom, int meshCount)
{
    if (meshCount <= 1)
        return 0;
    const float step = 1.0f / float(meshCount);
    for (int m = 0; m < meshCount; ++m)
        if (float(m) * step <= unitRandom && unitRandom <= float(m + 1) * step)
            return m;
    // Reached when no part holds the value, such as one beyond 1, or one that rounding of the last
    // edge leaves out; the result stays a valid index.
    return unitRandom < 0.0f ? 0 : meshCount - 1;
}

// The seed is the only input that differs between particles, so the choice does not depend on a
// particle's place in the buffer and survives sorting.
float ParticleMeshUnitRandom(uint32_t seed)
{
    return ParticleUnitRandom(seed, kMeshChoiceConstant);
}

// --- Mesh particles ---

namespace
{
/// A channel the mesh lacks reads one default value with stride 0.
struct MeshChannel
{
    const uint8_t* pointer = nullptr;
    uint32_t stride = 0;
};

// Borrowed pointers into a mesh and its cached triangles; they own nothing and are used only
// within one draw.
struct ParticleMeshSource
{
    uint32_t vertexCount = 0;
    MeshChannel positions, normals, tangents, colors, uvs;
    uint32_t triangleCount = 0;  // indices
    const uint16_t* triangles = nullptr;
};

// Four floats, because the widest channel read from it, the tangent, takes 16 bytes.
const float kZeroDefaults[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// White leaves the particle's colour unchanged when it is modulated.
const ColorRGBA32 kWhiteDefault(255, 255, 255, 255);

MeshChannel ChannelOr(const VertexData& data, int channel, const void* fallback)
{
    // The stride of 0 makes each vertex index read the same fallback bytes, so the vertex loop
    // needs no special case for a missing channel.
    const ChannelCursor cursor = data.GetChannelCursor(channel);
    if (cursor.IsValid())
        return {cursor.pointer, cursor.stride};
    return {static_cast<const uint8_t*>(fallback), 0};
}

/// The usable meshes in slot order, stopping at the first that cannot be
/// drawn. A mesh whose channels are not plain floats, or whose triangle list
/// names a vertex it does not have, ends the list too: reading it would run
/// past its vertices.
int BuildMeshSources(const ParticleSystemRenderer& renderer, ParticleMeshSource out[4])
{
    int n = 0;
    for (int slot = 0; slot < ParticleSystemRenderer::kMaxMeshes; ++slot)
    {
        Mesh* mesh = renderer.GetCachedMesh(slot);
        const std::span<const uint16_t> triangles = renderer.GetCachedTriangles(slot);
        // If slots 0 and 1 are usable and slot 2 is empty, the result is 2 and a mesh in slot 3 is
        // not reached.
        if (mesh == nullptr || triangles.empty())
            break;
        const VertexData& data = mesh->GetVertexData();
        const uint32_t vertexCount = data.GetVertexCount();
        if (data.GetDataPtr() == nullptr || !data.HasChannel(kShaderChannelVertex) ||
            !data.FormatsMatch(FloatChannelFormats) || vertexCount == 0 ||
            vertexCount > kParticleMeshChunkMaxVertices)
            break;
        // Indices are copied without further checks later on, so one that is too large would reach
        // into the vertices of the next particle in the chunk.
        if (*std::max_element(triangles.begin(), triangles.end()) >= vertexCount)
            break;
        ParticleMeshSource& source = out[n++];
        source.vertexCount = vertexCount;
        source.positions = ChannelOr(data, kShaderChannelVertex, kZeroDefaults);
        source.normals = ChannelOr(data, kShaderChannelNormal, kZeroDefaults);
        source.tangents = ChannelOr(data, kShaderChannelTangent, kZeroDefaults);
        source.colors = ChannelOr(data, kShaderChannelColor, &kWhiteDefault);
        source.uvs = ChannelOr(data, kShaderChannelTexCoord0, kZeroDefaults);
        source.triangleCount = uint32_t(triangles.size());
        source.triangles = triangles.data();
    }
    return n;
}

inline Vector3f ReadVector3(const MeshChannel& channel, uint32_t v)
{
    Vector3f out;
    // Copying bytes makes no demand on the alignment of the vertex stream.
    std::memcpy(&out, channel.pointer + size_t(v) * channel.stride, sizeof(out));
    return out;
}

// Multiplies two colour bytes with a shift in place of a division by 255. The added 1 makes a mesh
// value of 255 neutral: 256 * 200 >> 8 = 200. A mesh value of 127 halves it: 128 * 200 >> 8 = 100.
inline uint8_t Modulate(uint8_t mesh, uint8_t particle)
{
    return uint8_t(((uint32_t(mesh) + 1u) * uint32_t(particle)) >> 8);
}

void DrawMeshParticles(GfxDevice& device, const ParticleSystemRenderer& renderer, const ChannelBindings& channels,
                       const ParticleBuffer& buffer, const ParticleRenderAttributes& attributes, size_t count,
                       const Matrix4x4f& view, const Matrix4x4f& local)
{
    ParticleMeshSource sources[ParticleSystemRenderer::kMaxMeshes];
    const int sourceCount = BuildMeshSources(renderer, sources);
    DynamicVBO* vbo = device.GetDynamicVBO();
    if (sourceCount == 0 || vbo == nullptr)
        return;
    // Called once to measure a chunk and again to fill it. Both calls must pick the same mesh, or
    // the writes would not match the size requested.
    auto choose = [&](size_t i) -> const ParticleMeshSource& {
        return sources[SelectParticleMesh(ParticleMeshUnitRandom(buffer.seed[i]), sourceCount)];
    };
    uint32_t normalTangentMask = channels.GetSourceChannelMask() & (kMeshNormalBit | kMeshTangentBit);
    // Tangents are written only together with normals, so asking for tangents adds the normal
    // channel.
    if ((normalTangentMask & kMeshTangentBit) != 0)
        normalTangentMask |= kMeshNormalBit;
    const uint32_t channelMask = normalTangentMask | kMeshBaseChannels;
    const bool withNormals = (normalTangentMask & kMeshNormalBit) != 0;
    const bool withTangents = (normalTangentMask & kMeshTangentBit) != 0;
    // Position 12, colour 4 and uv 8 make 24 bytes; with normals and tangents a vertex takes 52.
    // The sum must match what the loop below writes for the same mask.
    const size_t stride = 24 + (withNormals ? 12 : 0) + (withTangents ? 16 : 0);

    for (size_t first = 0; first < count;)
    {
        uint32_t vertexTotal = 0;
        uint32_t indexTotal = 0;
        size_t end = first;
        for (; end < count; ++end)
        {
            const ParticleMeshSource& source = choose(end);
            // Closed before a mesh that would cross a limit; a chunk always
            // takes its first mesh.
            if (end > first && (vertexTotal + source.vertexCount > kParticleMeshChunkMaxVertices ||
                                indexTotal + source.triangleCount > kParticleMeshChunkMaxIndices))
                break;
            vertexTotal += source.vertexCount;
            indexTotal += source.triangleCount;
        }
        void* vertexMemory = nullptr;
        void* indexMemory = nullptr;
        // Chunks drawn so far stay drawn; the remaining particles are left out of this draw.
        if (!vbo->GetChunk(channelMask, vertexTotal, indexTotal, kDynamicTriangles, &vertexMemory, &indexMemory) ||
            vertexMemory == nullptr || indexMemory == nullptr)
            return;
        auto* out = static_cast<uint8_t*>(vertexMemory);
        auto* indices = static_cast<uint16_t*>(indexMemory);
        // Vertices written by earlier particles of this chunk, added to each mesh index so that it
        // points at its own copy.
        uint32_t base = 0;
        for (size_t i = first; i < end; ++i)
        {
            const ParticleMeshSource& source = choose(i);
            Vector3f axis = buffer.HasRotationAxis() ? buffer.rotationAxis[i] : Vector3f(0.0f, 1.0f, 0.0f);
            const float length = Magnitude(axis);
            axis = length > kAxisEpsilon ? axis / length : Vector3f(0.0f, 1.0f, 0.0f);
            // A quaternion holds the half angle: the axis times its sine, and its cosine as the
            // last part.
            const float half = 0.5f * buffer.rotation[i];
            const float sinHalf = std::sin(half);
            Matrix4x4f T;
            T.SetTR(buffer.position[i],
                    Quaternionf(axis.x * sinHalf, axis.y * sinHalf, axis.z * sinHalf, std::cos(half)));
            Matrix4x4f scaled = T;
            const float size = attributes.sizes[i];
            // The first 12 entries are the three axis columns and the translation follows them, so
            // the mesh grows around the particle's position instead of moving away from the
            // origin.
            for (int e = 0; e < 12; ++e)
                scaled.m_Data[e] *= size;
            const ColorRGBA32 particle = attributes.colors[i];
            for (uint32_t v = 0; v < source.vertexCount; ++v)
            {
                const Vector3f position = scaled.MultiplyPoint3(ReadVector3(source.positions, v));
                const uint8_t* meshColor = source.colors.pointer + size_t(v) * source.colors.stride;
                const uint8_t color[4] = {Modulate(meshColor[0], particle.r), Modulate(meshColor[1], particle.g),
                                          Modulate(meshColor[2], particle.b), Modulate(meshColor[3], particle.a)};
                uint8_t* cursor = out;
                std::memcpy(cursor, &position, 12);
                cursor += 12;
                switch (normalTangentMask)
                {
                    case 0x00: break;
                    case kMeshNormalBit:
                    case kMeshNormalBit | kMeshTangentBit:
                    {
                        // Uses the matrix without size, so the particle's size does not change the
                        // length of the normal.
                        const Vector3f normal = T.MultiplyVector3(ReadVector3(source.normals, v));
                        std::memcpy(cursor, &normal, 12);
                        cursor += 12;
                        break;
                    }
                    default:
                        LogError(kParticleInvalidNormalTangentMask, renderer.GetInstanceId());
                        out += stride;
                        continue;
                }
                // Colour and uv come after the optional normal and before the tangent. This order
                // follows the ascending channel bits of the mask.
                std::memcpy(cursor, color, 4);
                cursor += 4;
                std::memcpy(cursor, source.uvs.pointer + size_t(v) * source.uvs.stride, 8);
                cursor += 8;
                if (withTangents)
                {
                    float tangent[4];
                    std::memcpy(tangent, source.tangents.pointer + size_t(v) * source.tangents.stride, 16);
                    const Vector3f t = T.MultiplyVector3(Vector3f(tangent[0], tangent[1], tangent[2]));
                    // The fourth component is passed through unrotated; it is a sign for the
                    // bitangent, not part of the direction.
                    const float written[4] = {t.x, t.y, t.z, tangent[3]};
                    std::memcpy(cursor, written, 16);
                }
                out += stride;
            }
            for (uint32_t k = 0; k < source.triangleCount; ++k)
                *indices++ = uint16_t(source.triangles[k] + base);
            base += source.vertexCount;
        }
        vbo->ReleaseChunk(vertexTotal, indexTotal);
        // The view resets the world matrix; the local matrix is set after it.
        device.SetViewMatrix(view);
        // Vertices hold positions in the particles' own space, and this matrix takes them to the
        // world; it is identity for gathered particles.
        device.SetWorldMatrix(local);
        vbo->DrawChunk(channels);
        first = end;
    }
}

/// Copies n particles of source into target from at (the target's arrays
/// are views of the gathering block).
void CopyParticles(ParticleBuffer& target, const ParticleBuffer& source, size_t at, size_t n, bool withAxis)
{
    // The target needs room for at + n particles. Angular velocities and sub-emitter accumulators
    // are not copied, as the drawing code does not read them.
    std::copy_n(source.position.data(), n, target.position.data() + at);
    std::copy_n(source.velocity.data(), n, target.velocity.data() + at);
    std::copy_n(source.moduleVelocity.data(), n, target.moduleVelocity.data() + at);
    std::copy_n(source.rotation.data(), n, target.rotation.data() + at);
    std::copy_n(source.size.data(), n, target.size.data() + at);
    std::copy_n(source.color.data(), n, target.color.data() + at);
    std::copy_n(source.seed.data(), n, target.seed.data() + at);
    std::copy_n(source.lifetime.data(), n, target.lifetime.data() + at);
    std::copy_n(source.startLifetime.data(), n, target.startLifetime.data() + at);
    if (withAxis)
    {
        // Systems without axes share the target with systems that have them, so the gap is filled
        // with up, the same default the mesh writer uses.
        if (source.HasRotationAxis())
            std::copy_n(source.rotationAxis.data(), n, target.rotationAxis.data() + at);
        else
            std::fill_n(target.rotationAxis.data() + at, n, Vector3f(0.0f, 1.0f, 0.0f));
    }
}

// Built from position and rotation only, so a scaled transform does not stretch the particles.
// Without a game object or a transform the result is identity.
Matrix4x4f TransformMatrixWithoutScale(ParticleSystem& system)
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    Vorna::GameObject* gameObject = system.GetGameObject();
    if (Transform* transform = gameObject ? gameObject->GetTransform() : nullptr)
    {
        Vector3f position;
        Quaternionf rotation;
        transform->GetPositionAndRotation(position, rotation);
        matrix.SetTR(position, rotation);
    }
    return matrix;
}
}  // namespace

// --- RenderParticles ---

void RenderParticles(ParticleSystem& system, ParticleSystemRenderer& renderer, const ChannelBindings& channels,
                     void* output, size_t count)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || count == 0)
        return;
    const ParticleRendererSettings& settings = renderer.GetSettings();
    const int mode = settings.renderMode;
    const bool known = mode >= kParticleRenderBillboard && mode <= kParticleRenderMesh;
    if (!known || (output != nullptr && mode == kParticleRenderMesh))
    {
        // Nothing to draw; a chunk lent for these quads holds no garbage.
        if (output != nullptr)
            std::memset(output, 0, 4 * count * kParticleQuadVertexBytes);
        return;
    }
    ParticleRenderParams params;
    params.viewMatrix = device->GetViewMatrix();
    if (mode == kParticleRenderMesh)
        ParticleSystemRenderer::EnableRotationAxes(system, true);

    ParticleBuffer& own = system.GetParticles();
    // The count can cover more than this system's own particles. When it does, the particles of
    // the drawn systems are collected into one buffer and drawn together.
    const bool gather = own.GetParticleCount() < count;
    bool anySheet = false;
    VisitDrawnSystems(system, true, [&anySheet](ParticleSystem& drawn, bool) {
        // One system with the module enabled is enough to give the whole draw a frame array.
        anySheet = anySheet || drawn.GetUVModule().GetEnabled();
    });

    DrawBlock colorBlock, sizeBlock, gatherBlock;
    ParticleRenderAttributes attributes;
    attributes.colors = static_cast<ColorRGBA32*>(colorBlock.Allocate(count * sizeof(ColorRGBA32)));
    attributes.sizes = static_cast<float*>(sizeBlock.Allocate(count * sizeof(float)));
    if (anySheet)
    {
        // Released with the other arrays, as the attribute filling expects.
        attributes.sheetFrames = static_cast<float*>(
            GetMemoryManager().AllocateMemory(std::max<size_t>(count, 4) * sizeof(float), 16, kMemParticles));
        attributes.sheetFrameCapacity = count;
        // Frame 0 is the first tile, which a particle shows unless the attribute evaluation writes
        // another value.
        std::fill_n(attributes.sheetFrames, count, 0.0f);
    }

    Matrix4x4f local;
    local.SetIdentity();
    ParticleBuffer gathered;
    ParticleBuffer* drawnBuffer = &own;
    size_t n = count;
    if (gather)
    {
        // Comes before the block is attached below, so the axis array exists when the buffer lays
        // its arrays over the memory.
        if (mode == kParticleRenderMesh)
            gathered.EnableRotationAxis();
        gathered.SetViewOverBlock(gatherBlock.Allocate(count * ParticleBuffer::GetBytesPerParticle()), count);
        size_t at = 0;
        VisitDrawnSystems(system, true, [&](ParticleSystem& drawn, bool) {
            const ParticleBuffer& source = drawn.GetParticles();
            // Never more than the room left: with a count of 100, systems of 60 and 70 particles
            // give 60 and 40.
            const size_t take = std::min(source.GetParticleCount(), count - at);
            if (take == 0)
                return;
            CopyParticles(gathered, source, at, take, mode == kParticleRenderMesh);
            if (drawn.GetSettings().moveWithTransform)
            {
                // Systems may each have their own transform, so their particles are brought to
                // world space, the only space they share. The local matrix therefore stays
                // identity on this path.
                const Matrix4x4f toWorld = TransformMatrixWithoutScale(drawn);
                for (size_t i = at; i < at + take; ++i)
                {
                    gathered.position[i] = toWorld.MultiplyPoint3(gathered.position[i]);
                    gathered.velocity[i] = toWorld.MultiplyVector3(gathered.velocity[i]);
                    gathered.moduleVelocity[i] = toWorld.MultiplyVector3(gathered.moduleVelocity[i]);
                    if (mode == kParticleRenderMesh)
                        gathered.rotationAxis[i] = toWorld.MultiplyVector3(gathered.rotationAxis[i]);
                }
            }
            // A window into the shared arrays, so the system's particles 0 to take land at the
            // same places as their copies in the gathered buffer.
            ParticleRenderAttributes range;
            range.colors = attributes.colors + at;
            range.sizes = attributes.sizes + at;
            range.sheetFrames = attributes.sheetFrames ? attributes.sheetFrames + at : nullptr;
            range.sheetFrameCapacity = take;
            drawn.EvaluateRenderAttributes(range, 0, take);
            at += take;
        });
        n = at;
        // Sorted after evaluation, since each system evaluates its own particles in their original
        // order; the attributes are therefore sorted along.
        if (settings.sortMode != kParticleSortNone)
            SortParticles(params.viewMatrix, gathered, settings.sortMode, &attributes);
        drawnBuffer = &gathered;
    }
    else
    {
        // On this path the particles stay in their own space and the matrix carries the transform
        // instead.
        if (system.GetSettings().moveWithTransform)
            local = TransformMatrixWithoutScale(system);
        n = std::min(count, own.GetParticleCount());
        // Sorts the system's live buffer. The attributes are still empty at this point and are
        // evaluated below in the new order, so none are passed.
        if (settings.sortMode != kParticleSortNone)
            SortParticles(params.viewMatrix * local, own, settings.sortMode, nullptr);
        system.EvaluateRenderAttributes(attributes, 0, n);
    }

    Camera* camera = GetRenderManagerPtr() ? GetRenderManagerPtr()->GetCurrentCamera() : nullptr;
    if (camera != nullptr)
    {
        ComputeParticleSizeLimit(params, camera->GetOrthographic(), camera->GetFarPlaneWidth(), camera->GetFar(),
                                 settings.maxParticleSize);
        // Brought to view space, where the stretched writer subtracts it from the particle
        // velocity.
        params.cameraVelocity = params.viewMatrix.MultiplyVector3(camera->GetVelocity());
    }
    else
    {
        // No camera to measure the view by: no size limit.
        params.sizeFactor = 0.0f;
        params.sizeOffset = FLT_MAX;
    }
    int tilesX = 1, tilesY = 1;
    // One grid serves the whole draw, so gathered particles of other systems are cut by the tiles
    // of this system.
    system.GetTextureSheetTiles(tilesX, tilesY);
    SetParticleSheetTiles(params, tilesX, tilesY);
    params.hasFrames = attributes.sheetFrames != nullptr;
    // Takes the camera's matrix without the local one, so horizontal quads stay level when the
    // system itself is tilted.
    ComputeParticlePlaneAndNormals(params, params.viewMatrix, settings);

    const Matrix4x4f view = params.viewMatrix * local;
    Matrix4x4f inverseView;
    if (!InvertMatrix4x4Affine(params.viewMatrix, inverseView))
        inverseView.SetIdentity();

    if (mode == kParticleRenderMesh)
    {
        DrawMeshParticles(*device, renderer, channels, *drawnBuffer, attributes, n, params.viewMatrix, local);
    }
    else if (output != nullptr)
    {
        WriteParticleQuads(output, params, settings, *drawnBuffer, attributes, 0, n, view, inverseView, mode);
        // The caller's chunk has room for count particles. Zeroed vertices fall on one point and
        // draw nothing, where leftover memory would show as stray quads.
        if (n < count)
            std::memset(static_cast<uint8_t*>(output) + 4 * n * kParticleQuadVertexBytes, 0,
                        4 * (count - n) * kParticleQuadVertexBytes);
    }
    else if (DynamicVBO* vbo = device->GetDynamicVBO())
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        // Large draws are split, and each chunk is written and drawn before the next is requested.
        // The chunks follow the buffer's order, so the sorting holds across them.
        for (size_t first = 0; first < n;)
        {
            const size_t chunk = std::min(n - first, ParticleSystemRenderer::kMaxParticlesPerChunk);
            void* vertices = nullptr;
            bool lent = false;
            // A request may fail and is repeated a limited number of times. If no attempt
            // succeeds, the rest of the particles are not drawn, but the clean-up below still
            // runs.
            for (int attempt = 0; attempt < kParticleChunkRequestAttempts && !lent; ++attempt)
                lent = vbo->GetChunk(kParticleQuadChannelMask, uint32_t(4 * chunk), 0, kDynamicQuads, &vertices,
                                     nullptr) &&
                       vertices != nullptr;
            if (!lent)
                break;
            WriteParticleQuads(vertices, params, settings, *drawnBuffer, attributes, first, first + chunk, view,
                               inverseView, mode);
            vbo->ReleaseChunk(uint32_t(4 * chunk), 0);
            // The quads are already in view space, so the camera's matrix must not be applied
            // again; it is put back after the draw for whatever comes next.
            device->SetViewMatrix(identity);
            vbo->DrawChunk(channels);
            device->SetViewMatrix(params.viewMatrix);
            first += chunk;
        }
    }

    // This array is not held by a DrawBlock, so a return added between its allocation and this
    // point would leak it.
    if (attributes.sheetFrames != nullptr)
        GetMemoryManager().FreeMemory(attributes.sheetFrames, kMemParticles);
}
