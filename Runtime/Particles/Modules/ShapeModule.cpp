#include "Runtime/Particles/Modules/ShapeModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void ShapeModule::Transfer(TransferFunction& transfer)
{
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
    m_Type = std::clamp<int32_t>(m_Type, kSphere, kConeVolumeShell);
    m_PlacementMode = std::clamp<int32_t>(m_PlacementMode, kVertex, kTriangle);
    // Written so that NaN takes the lower bound.
    m_Angle = m_Angle > 0.0f ? std::min(m_Angle, 90.0f) : 0.0f;
    m_Radius = m_Radius > 0.01f ? m_Radius : 0.01f;
    m_Length = m_Length > 0.0f ? m_Length : 0.0f;
    m_BoxX = m_BoxX > 0.0f ? m_BoxX : 0.0f;
    m_BoxY = m_BoxY > 0.0f ? m_BoxY : 0.0f;
    m_BoxZ = m_BoxZ > 0.0f ? m_BoxZ : 0.0f;
}

void ShapeModule::ResetSeed(const ParticleSystemSettings& settings)
{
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
    const float alpha = m_Angle / 360.0f * 2.0f * 3.14159265358979323846f;
    const float cosA = std::cos(alpha);
    const float sinA = std::sin(alpha);
    const float r = m_Radius;
    for (size_t i = first; i < count; ++i)
    {
        Vector3f p;
        Vector3f d;
        bool randomDirection = m_RandomDirection;
        switch (m_Type)
        {
            case kSphere:
            case kHemisphere:
            {
                const float z = 1.0f - 2.0f * UnitRandom(m_Random.Get());
                const float phi = Azimuth(m_Random.Get());
                const float s = std::pow(UnitRandom(m_Random.Get()), OneThird());
                p = UnitSpherePoint(z, phi) * (r * s);
                if (m_Type == kHemisphere)
                    p.z = std::fabs(p.z);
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
                const float rho = DiscRadius(m_Random.Get());
                p = Vector3f(std::cos(phi), std::sin(phi), 0.0f) * (r * rho);
                d = Vector3f(rho * std::cos(phi) * sinA, rho * std::sin(phi) * sinA, cosA);
                if (m_RandomDirection)
                {
                    // A random direction still inside the cone.
                    const float phi2 = Azimuth(m_Random.Get());
                    const float rho2 = DiscRadius(m_Random.Get());
                    d = Vector3f(rho2 * std::cos(phi2) * sinA, rho2 * std::sin(phi2) * sinA, cosA);
                }
                randomDirection = false;
                break;
            }
            case kBox:
            {
                const Vector3f h = Vector3f(m_BoxX, m_BoxY, m_BoxZ) * 0.5f;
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
            default:
                // The mesh type places from its cache, which is not built yet:
                // the particles stay as the initial module made them.
                continue;
        }
        PlaceParticle(state, buffer, emitter, i, p, d, randomDirection);
    }
}

void ShapeModule::PlaceParticle(const ParticleSystemRuntimeState& state, ParticleBuffer& buffer,
                                const Matrix4x4f& emitter, size_t i, Vector3f p, Vector3f d, bool randomDirection)
{
    if (randomDirection)
    {
        const float z = 1.0f - 2.0f * UnitRandom(m_Random.Get());
        const float phi = Azimuth(m_Random.Get());
        d = UnitSpherePoint(z, phi);
    }
    d = NormalizeOrZero(d);
    p = Scale(p, state.emitterScale);
    const Vector3f offset = emitter.MultiplyPoint3(p) - emitter.GetPosition();
    buffer.position[i] += offset;
    const float speed = Magnitude(buffer.velocity[i]);
    buffer.velocity[i] = emitter.MultiplyVector3(d) * speed;
    if (buffer.HasRotationAxis())
    {
        const Vector3f forward(0.0f, 0.0f, 1.0f);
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
    MinMaxAABB box = bounds;
    switch (m_Type)
    {
        case kSphere:
        case kSphereShell: box = MinMaxAABB(Vector3f(-r, -r, -r), Vector3f(r, r, r)); break;
        case kHemisphere:
        case kHemisphereShell: box = MinMaxAABB(Vector3f(-r, -r, 0.0f), Vector3f(r, r, r)); break;
        case kCone:
        case kConeShell: box = MinMaxAABB(Vector3f(-r, -r, 0.0f), Vector3f(r, r, 0.0f)); break;
        case kBox:
        {
            const Vector3f h = Vector3f(m_BoxX, m_BoxY, m_BoxZ) * 0.5f;
            box = MinMaxAABB(-h, h);
            break;
        }
        case kMesh:
            // FIXME: the local bounds of the mesh's first sub-mesh once the
            // mesh type places particles.
            box = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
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
    box.m_Min = Scale(box.m_Min, emitterScale);
    box.m_Max = Scale(box.m_Max, emitterScale);

    Vector3f lo(kInfinityVector3f);
    Vector3f hi(-kInfinityVector3f);
    float x = nearDistance;
    float a = farDistance;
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
        bounds.m_Min[k] =
            std::min({lo[k] * x, hi[k] * x, box.m_Min[k], box.m_Min[k] + lo[k] * a, box.m_Min[k] + back});
        bounds.m_Max[k] =
            std::max({hi[k] * x, lo[k] * x, box.m_Max[k], box.m_Max[k] + hi[k] * a, box.m_Max[k] + ahead});
    }
}

VORNA_INSTANTIATE_TRANSFER(ShapeModule);
