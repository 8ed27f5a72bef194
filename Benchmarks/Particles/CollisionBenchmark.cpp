// Collision.Planes6_10k: one collision step of 10,000 particles against six
// planes of the collision module (vorna), against a plain loop of the same
// plane test and reflection over the same arrays (loop). Both start every
// iteration from the same particles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Runtime/Particles/Modules/CollisionModule.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"

namespace
{
// Times a single collision step of the module against a hand-written loop. Each benchmark builds
// its own PlanesFixture from a fixed seed, so both see the same particles, planes and module
// settings. Every iteration first calls Reset to copy the starting positions and velocities back,
// because a step moves particles off the walls and a second one would have less to do. The copy is
// timed in both versions alike.
constexpr size_t kParticles = 10000;
// Goes to the module's Update alone; the loop version finds the point of contact from position and
// velocity and needs no step length.
constexpr float kStep = 0.02f;

struct PlanesFixture
{
    PlanesFixture()
    {
        std::mt19937 engine(160);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        buffer.Resize(kParticles);
        for (size_t i = 0; i < kParticles; ++i)
        {
            // Coordinates reach 1.05 while the walls stand at 1, so some particles start slightly
            // outside the box and must be brought back.
            buffer.position[i] = Vector3f(unit(engine), unit(engine), unit(engine)) * 1.05f;
            buffer.velocity[i] = Vector3f(unit(engine), unit(engine), unit(engine)) * 5.0f;
            buffer.moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            buffer.rotation[i] = 0.0f;
            buffer.size[i] = 1.0f;
            buffer.color[i] = ColorRGBA32(255, 255, 255, 255);
            buffer.seed[i] = engine();
            buffer.startLifetime[i] = 5.0f;
            buffer.lifetime[i] = 4.0f;
        }
        // A unit box of planes facing inwards: most particles near a wall.
        const Vector3f normals[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                     Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
        for (const Vector3f& n : normals)
        {
            ParticleCollisionPlane plane;
            plane.normal = n;
            // The signed distance is Dot(normal, position) + distance. For normal (1, 0, 0) it is
            // 1 at x = 0, 0 at x = -1 and -0.05 at x = -1.05.
            plane.distance = 1.0f;
            state.collisionPlanes.PushBack(plane);
        }
        module.SetEnabled(true);
        module.m_Bounce = 0.8f;
        module.m_Dampen = 0.1f;
        // The snapshot must come after the fill above, since Reset restores whatever is stored
        // here.
        startPosition.assign(buffer.position.begin(), buffer.position.end());
        startVelocity.assign(buffer.velocity.begin(), buffer.velocity.end());
    }
    void Reset()
    {
        std::copy(startPosition.begin(), startPosition.end(), buffer.position.begin());
        std::copy(startVelocity.begin(), startVelocity.end(), buffer.velocity.begin());
    }

    ParticleBuffer buffer;
    ParticleSystemSettings settings;
    ParticleSystemRuntimeState state;
    CollisionModule module;
    std::vector<Vector3f> startPosition, startVelocity;
};

void CollisionPlanes6Vorna(benchmark::State& run)
{
    PlanesFixture f;
    for (auto _ : run)
    {
        f.Reset();
        f.module.Update(f.settings, f.state, f.buffer, 0, kStep);
        benchmark::DoNotOptimize(f.buffer.velocity.data());
    }
}

void CollisionPlanes6Loop(benchmark::State& run)
{
    PlanesFixture f;
    const float radius = f.module.m_ParticleRadius;
    // Shares lost rather than kept in the first case: a bounce of 0.8 gives kb = 0.2, and a dampen
    // of 0.1 gives kd = 0.9.
    const float kb = 1.0f - f.module.m_Bounce, kd = 1.0f - f.module.m_Dampen;
    for (auto _ : run)
    {
        f.Reset();
        ParticleBuffer& p = f.buffer;
        for (size_t i = 0; i < kParticles; ++i)
            for (const ParticleCollisionPlane& plane : f.state.collisionPlanes)
            {
                const Vector3f n = plane.normal;
                const float g = Dot(n, p.position[i]) + plane.distance;
                if (g > radius)
                    continue;
                const Vector3f v = p.velocity[i] + p.moduleVelocity[i];
                const float a = Dot(n, v);
                // Particles moving away from the plane or along it are left as they are. This also
                // keeps a zero out of the division below.
                if (a < 0.0f)
                {
                    // Goes back along the velocity to where the signed distance equals the radius.
                    // With radius 0, g = -0.05 and a = -2 the factor is -0.025.
                    const Vector3f x = p.position[i] + v * (-(g - radius) / a);
                    const Vector3f q = p.position[i] - x;
                    // Mirrors the part of the move that went past the contact point and scales it
                    // by kd; the next line takes away kb of its normal part.
                    const Vector3f r = kd * (q - 2.0f * Dot(q, n) * n);
                    p.position[i] = x + r - kb * Dot(n, r) * n;
                    // A velocity of -2 along the normal mirrors to 2, is damped to 1.8 and then
                    // loses 0.2 of that, leaving 1.44. Motion along the plane is just damped: 3
                    // becomes 2.7.
                    const Vector3f b = kd * (v - 2.0f * Dot(v, n) * n);
                    // The module velocity was added to form v, so it is taken out again before
                    // storing.
                    p.velocity[i] = b - kb * Dot(n, b) * n - p.moduleVelocity[i];
                }
                // The first plane within the radius settles the particle, even if it was moving
                // away, so in a corner the order of the planes decides which one acts.
                break;
            }
        benchmark::DoNotOptimize(p.velocity.data());
    }
}
}  // namespace

BENCHMARK(CollisionPlanes6Vorna)->Name("Collision.Planes6_10k/vorna");
BENCHMARK(CollisionPlanes6Loop)->Name("Collision.Planes6_10k/loop");
