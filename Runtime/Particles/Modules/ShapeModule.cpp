/*
 * Places newly started particles on or in a sphere, hemisphere, cone, box or mesh and turns their
 * velocity along the direction the shape gives. Awake comes first: it resolves the mesh, fills the
 * vertex and triangle cache and seeds the generator that the sampling draws from. StartParticles
 * then picks a point and a direction in the shape's own space, and PlaceParticle takes them
 * through the emitter's matrix into the buffer. CalculateBounds describes the same shapes as boxes
 * and direction ranges, so a change to a shape's sampling needs a matching change there.
 */
#include "Runtime/Particles/Modules/ShapeModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Meshes/TriangleStrips.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void ShapeModule::Transfer(TransferFunction& transfer)
{
    // The version is set before the first field is transferred. As in the other modules, the order
    // and the names below are the stored layout.
    transfer.SetVersion(kSerializedVersion);
    TransferEnabled(transfer);
    transfer.Transfer(m_Type, "type");
    transfer.Transfer(m_Radius, "radius");
    transfer.Transfer(m_Angle, "angle");
    transfer.Transfer(m_Length, "length");
    transfer.Transfer(m_BoxX, "boxX");
    transfer.Transfer(m_BoxY, "boxY");
    transfer.Transfer(m_BoxZ, "boxZ");
    transfer.Transfer(m_PlacementMode, "placementMode");
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_RandomDirection, "randomDirection");
}

void ShapeModule::CheckConsistency()
{
    // StartParticles and CalculateBounds switch on the type, so a stored value outside the
    // enumeration is moved to the nearest end of it.
    m_Type = std::clamp<int32_t>(m_Type, kSphere, kConeVolumeShell);
    m_PlacementMode = std::clamp<int32_t>(m_PlacementMode, kVertex, kTriangle);
    // Written so that NaN takes the lower bound.
    m_Angle = m_Angle > 0.0f ? std::min(m_Angle, 90.0f) : 0.0f;
    // The radius keeps a floor of 0.01 instead of 0, so sphere shells and cone rims do not shrink
    // to a single point, where a sphere's direction, taken from the point itself, would be lost.
    m_Radius = m_Radius > 0.01f ? m_Radius : 0.01f;
    m_Length = m_Length > 0.0f ? m_Length : 0.0f;
    m_BoxX = m_BoxX > 0.0f ? m_BoxX : 0.0f;
    m_BoxY = m_BoxY > 0.0f ? m_BoxY : 0.0f;
    m_BoxZ = m_BoxZ > 0.0f ? m_BoxZ : 0.0f;
}

void ShapeModule::ResetSeed(const ParticleSystemSettings& settings)
{
    // The same settings seed is put through NextParticleSeed first, so the generator does not
    // start from the raw value.
    m_Random.SetSeed(NextParticleSeed(settings.randomSeed));
}

namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;

float OneThird()
{
    // The exponent of the ball's radius, as its own float (not 1.0f / 3.0f
    // evaluated elsewhere): 0x3EAAAAAB.
    constexpr uint32_t kBits = 0x3EAAAAABu;
    float third;
    std::memcpy(&third, &kBits, sizeof third);
    return third;
}

/// φ from a draw: ranged(u, 0, 2π).
float Azimuth(uint32_t drawn) { return RangedRandom(UnitRandom(drawn), 0.0f, kTwoPi); }

// Needs z in [-1, 1], or the root is taken of a negative number. With z and φ both uniform the
// points are spread evenly over the sphere, because equal slices of z cover equal areas.
Vector3f UnitSpherePoint(float z, float phi)
{
    const float s = std::sqrt(1.0f - z * z);
    return Vector3f(s * std::cos(phi), s * std::sin(phi), z);
}

/// The disc radius of a cone draw; a power, so that -0 gives +0.
float DiscRadius(uint32_t drawn) { return std::pow(1.0f - UnitRandom(drawn), 0.5f); }

Vector3f NormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 1e-5f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

/// The rim direction of a cone shell: (cos φ, sin φ) normalised.
Vector3f RimDirection(float phi)
{
    return NormalizeOrZero(Vector3f(std::cos(phi), std::sin(phi), 0.0f));
}
}  // namespace

void ShapeModule::StartParticles(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                                 ParticleBuffer& buffer, const Matrix4x4f& emitter, size_t first, float time)
{
    (void)settings;
    (void)time;
    const size_t count = buffer.GetParticleCount();
    // Degrees into radians: an angle of 30 gives 0.5236, so sinA is 0.5 and cosA about 0.866.
    const float alpha = m_Angle / 360.0f * 2.0f * 3.14159265358979323846f;
    const float cosA = std::cos(alpha);
    const float sinA = std::sin(alpha);
    const float r = m_Radius;
    for (size_t i = first; i < count; ++i)
    {
        Vector3f p;
        Vector3f d;
        // A copy for each particle, because the flat cone cases use up the setting themselves and
        // switch it off before PlaceParticle sees it.
        bool randomDirection = m_RandomDirection;
        switch (m_Type)
        {
            case kSphere:
            case kHemisphere:
            {
                const float z = 1.0f - 2.0f * UnitRandom(m_Random.Get());
                const float phi = Azimuth(m_Random.Get());
                // The cube root spreads the points evenly through the ball: a draw of 0.125 gives
                // s = 0.5, and the half-size ball does hold an eighth of the volume. Without it
                // the points would crowd at the centre.
                const float s = std::pow(UnitRandom(m_Random.Get()), OneThird());
                p = UnitSpherePoint(z, phi) * (r * s);
                if (m_Type == kHemisphere)
                    p.z = std::fabs(p.z);
                // The direction points outwards from the centre. Its length does not matter here,
                // as PlaceParticle normalizes it; a point practically at the centre gets a zero
                // direction and so loses its speed unless random directions are on.
                d = p;
                break;
            }
            case kSphereShell:
            case kHemisphereShell:
            {
                const float z = 1.0f - 2.0f * UnitRandom(m_Random.Get());
                const float phi = Azimuth(m_Random.Get());
                p = UnitSpherePoint(z, phi) * r;
                if (m_Type == kHemisphereShell)
                    p.z = std::fabs(p.z);
                d = p;
                break;
            }
            case kCone:
            {
                const float phi = Azimuth(m_Random.Get());
                // The square root in DiscRadius gives an even spread over the disc: a draw of 0.75
                // leaves 0.25 and gives ρ = 0.5, and the inner half of the radius holds a quarter
                // of the area.
                const float rho = DiscRadius(m_Random.Get());
                p = Vector3f(std::cos(phi), std::sin(phi), 0.0f) * (r * rho);
                // The tilt grows with the distance from the axis: a particle at the centre flies
                // straight along z and one on the rim at the full angle.
                d = Vector3f(rho * std::cos(phi) * sinA, rho * std::sin(phi) * sinA, cosA);
                if (m_RandomDirection)
                {
                    // A random direction still inside the cone.
                    const float phi2 = Azimuth(m_Random.Get());
                    const float rho2 = DiscRadius(m_Random.Get());
                    d = Vector3f(rho2 * std::cos(phi2) * sinA, rho2 * std::sin(phi2) * sinA, cosA);
                }
                // PlaceParticle would otherwise replace the direction by one from the whole
                // sphere, and the particle could leave the cone.
                randomDirection = false;
                break;
            }
            case kBox:
            {
                const Vector3f h = Vector3f(m_BoxX, m_BoxY, m_BoxZ) * 0.5f;
                // Each coordinate is drawn in its own statement so that x, y and z take their
                // numbers from the generator in a fixed order.
                const float x = RangedRandom(UnitRandom(m_Random.Get()), -h.x, h.x);
                const float y = RangedRandom(UnitRandom(m_Random.Get()), -h.y, h.y);
                const float z = RangedRandom(UnitRandom(m_Random.Get()), -h.z, h.z);
                p = Vector3f(x, y, z);
                d = Vector3f(0.0f, 0.0f, 1.0f);
                break;
            }
            case kConeShell:
            {
                const Vector3f c = RimDirection(Azimuth(m_Random.Get()));
                p = Vector3f(c.x, c.y, 0.0f) * r;
                d = Vector3f(c.x * sinA, c.y * sinA, cosA);
                if (m_RandomDirection)
                {
                    const float phi2 = Azimuth(m_Random.Get());
                    const float rho2 = DiscRadius(m_Random.Get());
                    d = Vector3f(rho2 * std::cos(phi2) * sinA, rho2 * std::sin(phi2) * sinA, cosA);
                }
                randomDirection = false;
                break;
            }
            case kConeVolume:
            {
                const float phi = Azimuth(m_Random.Get());
                const float rho = DiscRadius(m_Random.Get());
                d = Vector3f(rho * std::cos(phi) * sinA, rho * std::sin(phi) * sinA, cosA);
                // The point starts on the disc and is moved along its own direction by up to
                // m_Length. The direction has to be normalized for this, since ρ below 1 makes it
                // shorter than 1 and the way along it would come out too short.
                p = Vector3f(std::cos(phi), std::sin(phi), 0.0f) * (r * rho) +
                    NormalizeOrZero(d) * (m_Length * UnitRandom(m_Random.Get()));
                break;
            }
            case kConeVolumeShell:
            {
                const Vector3f c = RimDirection(Azimuth(m_Random.Get()));
                d = Vector3f(c.x * sinA, c.y * sinA, cosA);
                p = Vector3f(c.x, c.y, 0.0f) * r + NormalizeOrZero(d) * (m_Length * UnitRandom(m_Random.Get()));
                break;
            }
            case kMesh:
            {
                ColorRGBA32 sample;
                if (!SampleMesh(p, d, sample))
                    continue;  // no mesh: the particle stays as the initial module made it
                // The colour is changed after this call, which leaves it alone, and the loop
                // continues at once so that the shared call below does not place the particle a
                // second time.
                PlaceParticle(state, buffer, emitter, i, p, d, randomDirection);
                const ColorRGBA32 c = buffer.color[i];
                // Multiplies two bytes so that 255 is neutral: 200 with 255 gives 200 × 256 >> 8 =
                // 200, 200 with 127 gives 100, and 0 gives 0.
                auto channel = [](uint32_t a, uint32_t b) { return uint8_t((a * (b + 1u)) >> 8); };
                buffer.color[i] = ColorRGBA32(channel(c.r, sample.r), channel(c.g, sample.g), channel(c.b, sample.b),
                                              channel(c.a, sample.a));
                continue;
            }
            default:
                continue;
        }
        PlaceParticle(state, buffer, emitter, i, p, d, randomDirection);
    }
}

bool ShapeModule::SampleMesh(Vector3f& outPosition, Vector3f& outNormal, ColorRGBA32& outColor)
{
    // Both lists must have entries even for vertex placement, so a mesh without a usable triangle
    // places nothing. The test also keeps the modulo below from dividing by zero.
    if (!m_CachedMesh || m_Vertices.empty() || m_Triangles.empty())
        return false;
    if (m_PlacementMode == kVertex)
    {
        const VertexRecord& v = m_Vertices[m_Random.Get() % uint32_t(m_Vertices.size())];
        outPosition = v.position;
        outNormal = v.normal;
        outColor = v.color;
        return true;
    }
    // Triangles are chosen by area. With areas 5, 3 and 2 and a target of 6 the sums run 5, 8, so
    // the second triangle is taken; it is hit by 3 out of 10 draws.
    const float target = RangedRandom(UnitRandom(m_Random.Get()), 0.0f, m_TotalArea);
    float a = UnitRandom(m_Random.Get());
    float b = UnitRandom(m_Random.Get());
    // If rounding keeps the sum just below the target to the end, the first triangle, the largest,
    // is used.
    size_t chosen = 0;
    float sum = 0.0f;
    for (size_t k = 0; k < m_Triangles.size(); ++k)
    {
        sum += m_Triangles[k].area;
        if (sum >= target)
        {
            chosen = k;
            break;
        }
    }
    // Two free draws fill a parallelogram, and the half beyond the triangle is folded back: 0.7
    // and 0.6 become 0.3 and 0.4, which leaves 0.3 for c. The three weights are then not negative
    // and add up to 1.
    if (a + b > 1.0f)
    {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    float c = 1.0f - a - b;
    if (m_PlacementMode == kEdge)
    {
        // Edge e = r mod 3 is the one opposite vertex e, whose weight goes
        // half to each of the edge's two vertices.
        switch (m_Random.Get() % 3u)
        {
            // The weights keep their sum of 1: 0.2, 0.3 and 0.5 become 0, 0.4 and 0.6.
            case 0: b += 0.5f * a; c += 0.5f * a; a = 0.0f; break;
            case 1: a += 0.5f * b; c += 0.5f * b; b = 0.0f; break;
            default: a += 0.5f * c; b += 0.5f * c; c = 0.0f; break;
        }
    }
    const TriangleRecord& t = m_Triangles[chosen];
    // The indices need no check here, because BuildMeshCache leaves out triangles that point past
    // the cached vertices.
    const VertexRecord& v0 = m_Vertices[t.indices[0]];
    const VertexRecord& v1 = m_Vertices[t.indices[1]];
    const VertexRecord& v2 = m_Vertices[t.indices[2]];
    outPosition = v0.position * a + v1.position * b + v2.position * c;
    outNormal = v0.normal * a + v1.normal * b + v2.normal * c;
    auto channel = [&](uint8_t x, uint8_t y, uint8_t z) {
        const float value = float(x) / 255.0f * a + float(y) / 255.0f * b + float(z) / 255.0f * c;
        // The half rounds to the nearest byte instead of cutting down, and the clamp keeps a sum
        // slightly above 1 from running over 255.
        return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    outColor = ColorRGBA32(channel(v0.color.r, v1.color.r, v2.color.r), channel(v0.color.g, v1.color.g, v2.color.g),
                           channel(v0.color.b, v1.color.b, v2.color.b), channel(v0.color.a, v1.color.a, v2.color.a));
    return true;
}

void ShapeModule::Awake(const ParticleSystemSettings& settings)
{
    // The user entry leaves the list it is in before it can join the list of another mesh, so
    // calling Awake again after a change of mesh does not leave it with the old one.
    m_MeshUser.RemoveFromList();
    m_CachedMesh = m_Mesh.Dereference();
    if (m_CachedMesh)
        m_CachedMesh->AddObjectUser(m_MeshUser);
    // The cache is built from m_CachedMesh, so the pointer has to be set before this call.
    BuildMeshCache();
    ResetSeed(settings);
}

void ShapeModule::BuildMeshCache()
{
    // The old contents go first, so the early returns below leave empty lists and SampleMesh then
    // reports that there is nothing to place on.
    m_Vertices.clear();
    m_Triangles.clear();
    m_TotalArea = 0.0f;
    Mesh* mesh = m_CachedMesh;
    if (!mesh || mesh->GetSubMeshCount() == 0)
        return;
    const SubMesh& sub = mesh->GetSubMesh(0);
    const uint16_t* indices = mesh->GetSubMeshIndexPointer(0);
    size_t indexCount = indices ? sub.indexCount : 0;
    // The sub-mesh's range must lie inside the index buffer.
    const size_t available = mesh->GetIndexBuffer().size() / 2 - (sub.firstByte / 2);
    if (indices && indexCount > available)
        indexCount = available;
    // Declared outside the branch because indices may point into it for the rest of the method.
    dynamic_array<uint16_t> triangles(kMemTempAlloc);
    if (sub.topology == kMeshTriangleStrip)
    {
        // The strip is gone through twice, first to count its triangles and then to write three
        // indices for each into an array of just that size.
        triangles.ResizeUninitialized(3 * CountStripTriangles(indices, indexCount));
        StripToTriangles(indices, indexCount, triangles.data());
        indices = triangles.data();
        indexCount = triangles.size();
    }
    else if (sub.topology != kMeshTriangles)
    {
        // Nothing to place on until the module is awakened again.
        m_CachedMesh = nullptr;
        return;
    }

    const uint32_t vertexCount = mesh->GetVertexCount();
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    positions.ResizeUninitialized(vertexCount);
    mesh->ExtractVertexArray(positions.data());
    m_Triangles.reserve(indexCount / 3);
    // One or two indices left over at the end are ignored: with 7 indices the loop runs for k = 0
    // and 3.
    for (size_t k = 0; k + 3 <= indexCount; k += 3)
    {
        TriangleRecord record;
        for (int j = 0; j < 3; ++j)
            record.indices[j] = indices[k + size_t(j)];
        // An index past the vertices (a damaged mesh) would read outside
        // the cache: such a triangle is left out.
        if (record.indices[0] >= vertexCount || record.indices[1] >= vertexCount || record.indices[2] >= vertexCount)
            continue;
        const Vector3f& p0 = positions[record.indices[0]];
        // Half the length of the cross product of two edges. A triangle without area stays in the
        // list with a weight of 0.
        record.area = 0.5f * Magnitude(Cross(positions[record.indices[1]] - p0, positions[record.indices[2]] - p0));
        m_TotalArea += record.area;
        m_Triangles.push_back(record);
    }
    // Largest first, so that the running sum in SampleMesh tends to reach its target after few
    // steps. The order of the triangles has no other meaning.
    std::sort(m_Triangles.begin(), m_Triangles.end(),
              [](const TriangleRecord& x, const TriangleRecord& y) { return x.area > y.area; });

    // The whole mesh's vertices are cached, not just those used by sub-mesh 0, so that the
    // triangles' indices can address the array directly. Vertex placement draws from this full
    // array as well.
    m_Vertices.ResizeUninitialized(vertexCount);
    const ChannelCursor normals = mesh->GetChannelCursor(kShaderChannelNormal);
    // The loop below copies three floats per vertex as raw bytes, so any other format or a shorter
    // channel must not get there. Such a mesh counts as having no normals.
    const bool floatNormals = normals.IsValid() &&
                              mesh->GetVertexData().GetChannel(kShaderChannelNormal).format == kChannelFormatFloat &&
                              mesh->GetVertexData().GetChannel(kShaderChannelNormal).dimension >= 3;
    const bool colors = mesh->GetChannelCursor(kShaderChannelColor).IsValid();
    dynamic_array<ColorRGBA32> colorValues(kMemTempAlloc);
    if (colors)
    {
        colorValues.ResizeUninitialized(vertexCount);
        mesh->ExtractColorArray32(colorValues.data());
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        VertexRecord& record = m_Vertices[v];
        record.position = positions[v];
        // A zero normal gives a zero direction in PlaceParticle, so on a mesh without normals the
        // particles stand still unless random directions are on.
        if (floatNormals)
            std::memcpy(&record.normal, normals.pointer + size_t(v) * normals.stride, sizeof(Vector3f));
        else
            record.normal = Vector3f(0.0f, 0.0f, 0.0f);
        // White is neutral in the colour product of StartParticles, so a mesh without colours
        // leaves the particle's colour as it was.
        record.color = colors ? colorValues[v] : ColorRGBA32(255, 255, 255, 255);
    }
}

void ShapeModule::PlaceParticle(const ParticleSystemRuntimeState& state, ParticleBuffer& buffer,
                                const Matrix4x4f& emitter, size_t i, Vector3f p, Vector3f d, bool randomDirection)
{
    // The replacement is a direction from the whole sphere and costs two more draws; the point p
    // stays where the shape put it.
    if (randomDirection)
    {
        const float z = 1.0f - 2.0f * UnitRandom(m_Random.Get());
        const float phi = Azimuth(m_Random.Get());
        d = UnitSpherePoint(z, phi);
    }
    d = NormalizeOrZero(d);
    // The emitter's scale is applied to the point only, so it stretches the shape without bending
    // the directions.
    p = Scale(p, state.emitterScale);
    // Only the offset from the emitter's origin is added, because the particle's position already
    // has its starting value and the origin must not be counted twice.
    const Vector3f offset = emitter.MultiplyPoint3(p) - emitter.GetPosition();
    buffer.position[i] += offset;
    // The speed has to be read before the velocity is overwritten; the old direction is dropped.
    const float speed = Magnitude(buffer.velocity[i]);
    buffer.velocity[i] = emitter.MultiplyVector3(d) * speed;
    if (buffer.HasRotationAxis())
    {
        const Vector3f forward(0.0f, 0.0f, 1.0f);
        // d has length 1, so the squared length is the squared sine of its angle to z, and 0.01
        // stands for about 5.7 degrees. Below that the axis would be unsteady, so the offset is
        // tried and then the y axis. Whichever is left has a length well above 0, which the
        // division at the end needs.
        Vector3f a = Cross(forward, d);
        if (double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z <= 0.01)
            a = Cross(forward, offset);
        if (double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z <= 0.01)
            a = Vector3f(0.0f, 1.0f, 0.0f);
        buffer.rotationAxis[i] = a / Magnitude(a);
    }
}

void ShapeModule::CalculateBounds(MinMaxAABB& bounds, const Vector3f& emitterScale, float nearDistance,
                                  float farDistance) const
{
    const float r = m_Radius;
    const float alpha = m_Angle / 360.0f * 2.0f * 3.14159265358979323846f;
    const float sinA = std::sin(alpha);
    // A type that the switch does not handle keeps the box the caller passed in.
    MinMaxAABB box = bounds;
    switch (m_Type)
    {
        case kSphere:
        case kSphereShell: box = MinMaxAABB(Vector3f(-r, -r, -r), Vector3f(r, r, r)); break;
        case kHemisphere:
        case kHemisphereShell: box = MinMaxAABB(Vector3f(-r, -r, 0.0f), Vector3f(r, r, r)); break;
        // Flat cones start their particles on the disc at z = 0, so the box has no depth; the
        // height comes from the travel added further down.
        case kCone:
        case kConeShell: box = MinMaxAABB(Vector3f(-r, -r, 0.0f), Vector3f(r, r, 0.0f)); break;
        case kBox:
        {
            const Vector3f h = Vector3f(m_BoxX, m_BoxY, m_BoxZ) * 0.5f;
            box = MinMaxAABB(-h, h);
            break;
        }
        case kMesh:
            box = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
            // BuildMeshCache may have set the pointer to null for an unsupported topology; the box
            // is then the single point at the origin.
            if (m_CachedMesh && m_CachedMesh->GetSubMeshCount() > 0)
                box = MinMaxAABB(m_CachedMesh->GetSubMesh(0).localAABB);
            break;
        case kConeVolume:
        case kConeVolumeShell:
        {
            // Sideways a point gets at most r + length·sin α; along the axis
            // the full length, which the particles near the axis reach
            // (length·cos α would cut them off).
            const float e = r + m_Length * sinA;
            box = MinMaxAABB(Vector3f(-e, -e, 0.0f), Vector3f(e, e, m_Length));
            break;
        }
        default: break;
    }
    // Matches PlaceParticle, which scales the point but not the direction, so the travel below is
    // added to the scaled box unscaled.
    box.m_Min = Scale(box.m_Min, emitterScale);
    box.m_Max = Scale(box.m_Max, emitterScale);

    Vector3f lo(kInfinityVector3f);
    Vector3f hi(-kInfinityVector3f);
    float x = nearDistance;
    float a = farDistance;
    // For flat cones StartParticles keeps random directions inside the cone, so they are left out
    // of the full-sphere case.
    const bool cone = m_Type == kCone || m_Type == kConeShell;
    if (m_RandomDirection && !cone)
    {
        lo = Vector3f(-1.0f, -1.0f, -1.0f);
        hi = Vector3f(1.0f, 1.0f, 1.0f);
        x = std::fabs(x);
        a = std::fabs(a);
    }
    else if (cone || m_Type == kConeVolume || m_Type == kConeVolumeShell)
    {
        // sinA is also enough after normalization: a direction with ρ below 1 becomes longer, but
        // its sideways part stays at or below that of the rim.
        lo = Vector3f(-sinA, -sinA, 0.0f);
        hi = Vector3f(sinA, sinA, 1.0f);
    }
    else if (m_Type == kSphere || m_Type == kSphereShell || m_Type == kMesh)
    {
        lo = Vector3f(-1.0f, -1.0f, -1.0f);
        hi = Vector3f(1.0f, 1.0f, 1.0f);
    }
    else if (m_Type == kHemisphere || m_Type == kHemisphereShell)
    {
        lo = Vector3f(-1.0f, -1.0f, 0.0f);
        hi = Vector3f(1.0f, 1.0f, 1.0f);
    }
    else if (m_Type == kBox)
    {
        lo = Vector3f(0.0f, 0.0f, 0.0f);
        hi = Vector3f(0.0f, 0.0f, 1.0f);
    }
    for (int k = 0; k < 3; ++k)
    {
        // A particle travels its direction times anything from 0 to the
        // near or far distance; with a negative start speed the near
        // distance is negative and the travel runs backwards from the
        // shape's far side, which the direction's ends times the far
        // distance alone would miss.
        const float back = std::min({lo[k] * x, hi[k] * x, lo[k] * a, hi[k] * a, 0.0f});
        const float ahead = std::max({lo[k] * x, hi[k] * x, lo[k] * a, hi[k] * a, 0.0f});
        // For a box of depth 1 with directions from 0 to 1 along z, a near distance of -2 and a
        // far distance of 3, back is -2 and ahead is 3, so z runs from -0.5 - 2 = -2.5 to 0.5 + 3
        // = 3.5.
        bounds.m_Min[k] =
            std::min({lo[k] * x, hi[k] * x, box.m_Min[k], box.m_Min[k] + lo[k] * a, box.m_Min[k] + back});
        bounds.m_Max[k] =
            std::max({hi[k] * x, lo[k] * x, box.m_Max[k], box.m_Max[k] + hi[k] * a, box.m_Max[k] + ahead});
    }
}

VORNA_INSTANTIATE_TRANSFER(ShapeModule);
