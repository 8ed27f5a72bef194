// Modules.Step10k: one simulation step of 10,000 particles through the
// initial module's clearing, the rotation, velocity, force and
// velocity-limit passes in their constant cases and the integration
// (vorna), against one plain loop of the same adds, limit and integration
// over the same arrays (loop).
//
// Attributes.Colour10k: the colour-over-lifetime pass over 10,000 particles
// with a six-key gradient through its lookup table (vorna), against the same
// colours from GradientNEW::Evaluate per particle (gradient).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Runtime/Particles/Modules/AppearanceModules.h"
#include "Runtime/Particles/Modules/InitialModule.h"
#include "Runtime/Particles/Modules/MotionModules.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"

namespace
{
constexpr size_t kParticles = 10000;
// Used as the time step by both step benchmarks, so their adds and integration cover the same
// interval.
constexpr float kStep = 0.02f;

// Makes a curve constant. BuildCurves comes last, after state and scalar are both in place, so
// that what it builds reflects the new values.
void SetConstant(MinMaxCurve& curve, float value)
{
    curve.m_MinMaxState = kMinMaxCurveScalar;
    curve.m_Scalar = value;
    curve.BuildCurves();
}

// The seed is fixed, so each benchmark in a pair starts from identical particles. Angular velocity
// is enabled before the loop because the loop writes to that array.
void Fill(ParticleBuffer& b)
{
    std::mt19937 engine(145);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    b.Resize(kParticles);
    b.EnableAngularVelocity();
    for (size_t i = 0; i < kParticles; ++i)
    {
        b.position[i] = Vector3f(unit(engine), unit(engine), unit(engine));
        // Speeds range from 0 to about 4.9, on both sides of the 2.5 limit set in StepFixture, so
        // the limiting pass meets particles it must slow down and others it leaves alone.
        b.velocity[i] = Vector3f(unit(engine) * 4.0f - 2.0f, unit(engine) * 4.0f, unit(engine) * 4.0f - 2.0f);
        b.moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        b.rotation[i] = 0.0f;
        b.angularVelocity[i] = 0.0f;
        b.startLifetime[i] = 5.0f;
        // Remaining life stays within the start lifetime of 5, which keeps the age fraction
        // computed from the two between 0 and 1.
        b.lifetime[i] = 5.0f * unit(engine);
        b.seed[i] = engine();
        b.size[i] = 1.0f;
        b.color[i] = ColorRGBA32(255, 255, 255, 255);
    }
}

// The same bounded magnitudes every iteration: a step from the same start.
struct StepFixture
{
    StepFixture()
    {
        Fill(buffer);
        SetConstant(velocity.m_X, 0.5f);
        SetConstant(velocity.m_Y, 0.0f);
        SetConstant(velocity.m_Z, 0.25f);
        SetConstant(force.m_X, 0.0f);
        SetConstant(force.m_Y, -3.0f);
        SetConstant(force.m_Z, 1.0f);
        // This limit, the dampening and the constants above are repeated as literals in
        // ModulesStep10kLoop. Changing one side alone would make the two benchmarks do different
        // work.
        SetConstant(limit.m_Magnitude, 2.5f);
        limit.m_Dampen = 0.5f;
        SetConstant(rotation.m_Curve, 1.5f);
        velocity.SetEnabled(true);
        settings.moveWithTransform = true;
        // Taken after Fill, since this copy is what Reset puts back.
        startVelocity.assign(buffer.velocity.begin(), buffer.velocity.end());
    }
    // Only velocity is restored. Without that, force and limit would act on their own earlier
    // results and the share of particles above the limit would drift from iteration to iteration.
    // Positions and rotations keep accumulating, but no branch of the plain loop depends on them.
    void Reset()
    {
        std::copy(startVelocity.begin(), startVelocity.end(), buffer.velocity.begin());
    }

    ParticleBuffer buffer;
    ParticleSystemSettings settings;
    ParticleSystemRuntimeState state;
    InitialModule initial;
    RotationModule rotation;
    VelocityModule velocity;
    ForceModule force;
    ClampVelocityModule limit;
    std::vector<Vector3f> startVelocity;
};

void ModulesStep10kVorna(benchmark::State& run)
{
    StepFixture f;
    ParticleBuffer& p = f.buffer;
    for (auto _ : run)
    {
        f.Reset();
        // The initial module goes first because it clears what the rotation and velocity passes
        // then add to; without it their contributions would pile up over the iterations.
        f.initial.Update(f.settings, f.state, p, 0, kParticles, kStep);
        f.rotation.Update(f.settings, f.state, p, 0, kParticles);
        f.velocity.Update(f.settings, f.state, p, 0, kParticles);
        f.force.Update(f.settings, f.state, p, 0, kParticles, kStep);
        // The limit follows the force pass so that it sees this step's velocities, and precedes
        // the integration so that positions move at the limited speed.
        f.limit.Update(f.settings, f.state, p, 0, kParticles);
        for (size_t i = 0; i < kParticles; ++i)
        {
            // A particle moves by the sum of its own velocity, which persists between steps, and
            // the module velocity, which is set up anew each step.
            p.position[i] += kStep * (p.velocity[i] + p.moduleVelocity[i]);
            p.rotation[i] += kStep * p.angularVelocity[i];
        }
        benchmark::DoNotOptimize(p.position.data());
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(int64_t(run.iterations()) * int64_t(kParticles));
}

void ModulesStep10kLoop(benchmark::State& run)
{
    StepFixture f;
    ParticleBuffer& p = f.buffer;
    // These constants mirror the curves set in the StepFixture constructor.
    const Vector3f v(0.5f, 0.0f, 0.25f);
    const Vector3f a(0.0f, -3.0f, 1.0f);
    const float limit = 2.5f;
    const float dampen = 0.5f;
    const float spin = 1.5f;
    for (auto _ : run)
    {
        f.Reset();
        for (size_t i = 0; i < kParticles; ++i)
        {
            // Plain assignment stands in for clearing and then adding, so nothing is left over
            // from the previous iteration.
            p.moduleVelocity[i] = v;
            p.angularVelocity[i] = spin;
            p.velocity[i] += kStep * a;
            const Vector3f total = p.velocity[i] + p.moduleVelocity[i];
            float speed = Magnitude(total);
            // Keeps the direction apart from the speed, so that the speed can be changed alone.
            // Near zero the division would blow up, so the direction becomes the zero vector and
            // the total velocity ends up as zero.
            const Vector3f u = speed > 0.00001f ? total / speed : Vector3f(0.0f, 0.0f, 0.0f);
            // Speed above the limit is eased towards it and not cut off. With a dampening of 0.5
            // half the excess goes per step: 4.5 becomes 0.5 * 4.5 + 0.5 * 2.5 = 3.5.
            if (speed > limit)
                speed = (1.0f - dampen) * speed + dampen * limit;
            // The limit applies to the total velocity, but only the particle's own part is stored.
            // The module part is taken off again here, so that the sum on the next line gives
            // exactly the limited total.
            p.velocity[i] = u * speed - p.moduleVelocity[i];
            p.position[i] += kStep * (p.velocity[i] + p.moduleVelocity[i]);
            p.rotation[i] += kStep * p.angularVelocity[i];
        }
        benchmark::DoNotOptimize(p.position.data());
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(int64_t(run.iterations()) * int64_t(kParticles));
}

// Shared by both colour benchmarks. Colour and alpha keys have separate times, so alpha has a key
// at 0.7 where colour has none. The counts passed to SetKeys must match the lengths of the two
// arrays.
GradientNEW SixKeys()
{
    const GradientColorKey colors[] = {
        {ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 0.0f},  {ColorRGBAf(0.9f, 0.8f, 0.1f, 1.0f), 0.15f},
        {ColorRGBAf(0.2f, 1.0f, 0.3f, 1.0f), 0.4f},  {ColorRGBAf(0.0f, 0.3f, 1.0f, 1.0f), 0.55f},
        {ColorRGBAf(0.6f, 0.1f, 0.7f, 1.0f), 0.8f},  {ColorRGBAf(0.1f, 0.1f, 0.1f, 1.0f), 1.0f},
    };
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.3f, 0.7f}, {0.0f, 1.0f}};
    GradientNEW g;
    g.SetKeys(colors, 6, alphas, 3);
    return g;
}

void AttributesColour10kVorna(benchmark::State& run)
{
    ParticleBuffer p;
    Fill(p);
    ColorModule module;
    // Selects the single-gradient case, for which only m_MaxGradient is filled in here.
    module.m_Gradient.m_MinMaxState = kMinMaxGradientGradient;
    module.m_Gradient.m_MaxGradient = SixKeys();
    std::vector<ColorRGBA32> colors(kParticles);
    for (auto _ : run)
    {
        // The pass changes the colours in place, so they are copied afresh each time; otherwise
        // every iteration would start from the previous one's output. The copy is inside the
        // timing, as it is in the peer.
        std::copy(p.color.begin(), p.color.end(), colors.begin());
        module.Update(p, colors.data(), 0, kParticles);
        benchmark::DoNotOptimize(colors.data());
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(int64_t(run.iterations()) * int64_t(kParticles));
}

void AttributesColour10kGradient(benchmark::State& run)
{
    ParticleBuffer p;
    Fill(p);
    const GradientNEW gradient = SixKeys();
    std::vector<ColorRGBA32> colors(kParticles);
    for (auto _ : run)
    {
        std::copy(p.color.begin(), p.color.end(), colors.begin());
        for (size_t i = 0; i < kParticles; ++i)
        {
            // The fraction of life already spent: a particle with 1.25 of its 5 seconds left is at
            // (5 - 1.25) / 5 = 0.75. Fill sets every start lifetime to 5, so the divisor is never
            // zero.
            const float t = (p.startLifetime[i] - p.lifetime[i]) / p.startLifetime[i];
            // The gradient colour is multiplied into the particle's own colour. Fill makes that
            // opaque white.
            colors[i] = MultiplyColor(colors[i], gradient.Evaluate(t));
        }
        benchmark::DoNotOptimize(colors.data());
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(int64_t(run.iterations()) * int64_t(kParticles));
}
}  // namespace

BENCHMARK(ModulesStep10kVorna)->Name("Modules.Step10k/vorna");
BENCHMARK(ModulesStep10kLoop)->Name("Modules.Step10k/loop");
BENCHMARK(AttributesColour10kVorna)->Name("Attributes.Colour10k/vorna");
BENCHMARK(AttributesColour10kGradient)->Name("Attributes.Colour10k/gradient");
