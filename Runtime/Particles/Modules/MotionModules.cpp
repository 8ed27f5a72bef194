/*
 * Changes the motion of the particles in a buffer by velocity curves, force curves, wind zones and
 * a speed limit, and stores the settings for them. The velocity curves add to moduleVelocity,
 * while force and wind add to velocity; the speed limit reads the sum of the two and writes its
 * result into velocity alone. The stepped updates work on a range [first, end), and the closed
 * forms of velocity and force treat the whole buffer straight from each particle's age. Wind is
 * read from a snapshot in the runtime state, so PrepareWindZones has to fill it before the wind's
 * Update runs.
 */
#include "Runtime/Particles/Modules/MotionModules.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Math/Intersection.h"
#include "Runtime/Particles/Modules/ModuleEvaluation.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

// The order of the calls is the order of the stored fields and the strings are their names, so a
// change to either changes how existing data is read. The closing Align pads after the flag, so
// that what follows starts on a 4-byte boundary.
template <class TransferFunction>
void VelocityModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    transfer.Transfer(m_InWorldSpace, "inWorldSpace");
    transfer.Align();
}

template <class TransferFunction>
void ForceModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    transfer.Transfer(m_InWorldSpace, "inWorldSpace");
    transfer.Transfer(m_RandomizePerFrame, "randomizePerFrame");
    transfer.Align();
}

template <class TransferFunction>
void ExternalForcesModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Multiplier, "multiplier");
}

template <class TransferFunction>
void ClampVelocityModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    transfer.Transfer(m_Magnitude, "magnitude");
    // The two flags lie side by side and are padded once, before the float that follows them; an
    // Align between them would move "dampen" in the stored data.
    transfer.Transfer(m_SeparateAxis, "separateAxis");
    transfer.Transfer(m_InWorldSpace, "inWorldSpace");
    transfer.Align();
    transfer.Transfer(m_Dampen, "dampen");
}

// Update relies on m_Dampen being in [0, 1], which keeps a damped speed between the limit and the
// old speed: a value of 1.5 would take a speed of 10 with a limit of 4 down to 1.
void ClampVelocityModule::CheckConsistency()
{
    // NaN takes the lower bound.
    m_Dampen = m_Dampen > 0.0f ? std::min(m_Dampen, 1.0f) : 0.0f;
    for (MinMaxCurve* curve : {&m_X, &m_Y, &m_Z, &m_Magnitude})
    {
        // The scalar is raised before BuildCurves runs, so that the rebuild works from the
        // corrected value; a scalar of -2 becomes 0.
        curve->SetScalar(std::max(curve->GetScalar(), 0.0f));
        curve->BuildCurves();
    }
}

namespace
{
ParticleWindZoneSource* g_WindZoneSource = nullptr;

/// Calls apply(i, v) for every particle of [first, end) with the three
/// curves' vector at its age. The case is chosen once for the call and each
/// has its own loop: constants, optimized with randoms, optimized, general.
template <class Apply>
void ForEachCurveVector(const MinMaxCurve& cx, const MinMaxCurve& cy, const MinMaxCurve& cz,
                        const ParticleBuffer& b, size_t first, size_t end, uint32_t constant, Apply&& apply)
{
    const MinMaxCurve* curves[3] = {&cx, &cy, &cz};
    // The flags hold for the three curves together: one curve that is not optimized sends the
    // whole set to the general loop, and three constants take the first loop whether or not they
    // are optimized.
    bool allScalar = true;
    bool allOptimized = true;
    bool allRandom = true;
    for (const MinMaxCurve* c : curves)
    {
        allScalar = allScalar && c->GetState() == kMinMaxCurveScalar;
        allOptimized = allOptimized && c->IsOptimized();
        allRandom = allRandom && c->UsesMinCurve();
    }
    if (allScalar)
    {
        // With constants neither the age nor the seed matters, so the vector is built once outside
        // the loop.
        const Vector3f v(cx.GetScalar(), cy.GetScalar(), cz.GetScalar());
        for (size_t i = first; i < end; ++i)
            apply(i, v);
    }
    else if (allOptimized && allRandom)
    {
        for (size_t i = first; i < end; ++i)
        {
            const float t = ParticleNormalizedAge(b, i);
            // The randoms come from the particle's seed and the module's constant, not from a
            // running generator, so a particle keeps its place between the two curves from step to
            // step and nothing has to be stored for it.
            const Vector3f r = ParticleAxisRandoms(b.seed[i], constant);
            Vector3f v;
            for (int k = 0; k < 3; ++k)
                v[k] = (1.0f - r[k]) * curves[k]->GetMinCache().Evaluate(t) + r[k] * curves[k]->GetMaxCache().Evaluate(t);
            apply(i, v);
        }
    }
    else if (allOptimized)
    {
        for (size_t i = first; i < end; ++i)
        {
            const float t = ParticleNormalizedAge(b, i);
            apply(i, Vector3f(cx.GetMaxCache().Evaluate(t), cy.GetMaxCache().Evaluate(t), cz.GetMaxCache().Evaluate(t)));
        }
    }
    else
    {
        for (size_t i = first; i < end; ++i)
        {
            const float t = ParticleNormalizedAge(b, i);
            const Vector3f r = ParticleAxisRandoms(b.seed[i], constant);
            Vector3f v;
            for (int k = 0; k < 3; ++k)
            {
                const MinMaxCurve& c = *curves[k];
                // A constant among curves reads its max curve times its scalar.
                const float upper = c.m_MaxCurve.Evaluate(t) * c.GetScalar();
                // With a scalar of 4, a max curve at 1, a min curve at 0.5 and r = 0.25, upper is
                // 4 and the result is 0.25 × 4 + 0.75 × 0.5 × 4 = 2.5. The scalar applies to both
                // curves.
                v[k] = c.GetState() == kMinMaxCurveTwoCurves
                           ? r[k] * upper + (1.0f - r[k]) * c.m_MinCurve.Evaluate(t) * c.GetScalar()
                           : upper;
            }
            apply(i, v);
        }
    }
}
/// The integrated forms of three curves, built once per call: copies of the
/// caches when all three are optimized, else piecewise pairs.
class IntegratedCurves
{
public:
    IntegratedCurves(const MinMaxCurve& cx, const MinMaxCurve& cy, const MinMaxCurve& cz, bool twice)
        : m_Cached(cx.IsOptimized() && cy.IsOptimized() && cz.IsOptimized()), m_Twice(twice)
    {
        const MinMaxCurve* curves[3] = {&cx, &cy, &cz};
        for (int k = 0; k < 3; ++k)
        {
            if (m_Cached)
            {
                // Integration changes a curve in place, so it is done on copies; the module's own
                // caches must stay as they are for Update, which reads them as plain values.
                m_Max[k] = curves[k]->GetMaxCache();
                m_Min[k] = curves[k]->GetMinCache();
                twice ? m_Max[k].DoubleIntegrate() : m_Max[k].Integrate();
                twice ? m_Min[k].DoubleIntegrate() : m_Min[k].Integrate();
            }
            else
            {
                // The max curve is the first argument and the min curve the second; swapping them
                // would turn the blend in Evaluate round.
                curves[k]->BuildPiecewisePair(m_PieceMax[k], m_PieceMin[k]);
                twice ? m_PieceMax[k].DoubleIntegrate() : m_PieceMax[k].Integrate();
                twice ? m_PieceMin[k].DoubleIntegrate() : m_PieceMin[k].Integrate();
            }
        }
    }

    /// (1 - r) × the min curve's integral + r × the max curve's, per axis.
    Vector3f Evaluate(float t, const Vector3f& r) const
    {
        Vector3f v;
        for (int k = 0; k < 3; ++k)
        {
            float lo;
            float hi;
            if (m_Cached)
            {
                // The evaluator has to match the integration done in the constructor, which is why
                // m_Twice is kept.
                lo = m_Twice ? m_Min[k].EvaluateDoubleIntegrated(t) : m_Min[k].EvaluateIntegrated(t);
                hi = m_Twice ? m_Max[k].EvaluateDoubleIntegrated(t) : m_Max[k].EvaluateIntegrated(t);
            }
            else
            {
                lo = m_Twice ? m_PieceMin[k].EvaluateDoubleIntegrated(t) : m_PieceMin[k].EvaluateIntegrated(t);
                hi = m_Twice ? m_PieceMax[k].EvaluateDoubleIntegrated(t) : m_PieceMax[k].EvaluateIntegrated(t);
            }
            // The blend may be taken after the integration because r is fixed for a particle's
            // whole life and integration is linear: the blend of the two integrals equals the
            // integral of the blended curve.
            v[k] = (1.0f - r[k]) * lo + r[k] * hi;
        }
        return v;
    }

private:
    bool m_Cached;
    bool m_Twice;
    TwoSegmentPolyCurve m_Max[3];
    TwoSegmentPolyCurve m_Min[3];
    PiecewisePolyCurve m_PieceMax[3];
    PiecewisePolyCurve m_PieceMin[3];
};

/// The box of (lo, hi) × scale per axis; a world-space box is taken into
/// the emitter's space by its corners.
MinMaxAABB RangeBox(const std::pair<float, float> ranges[3], float scale, bool inWorldSpace,
                    const Matrix4x4f& localToWorld)
{
    // The scale must not be negative, or the lower and upper corners would change places. The
    // callers pass a lifetime or its square.
    MinMaxAABB box(Vector3f(ranges[0].first, ranges[1].first, ranges[2].first) * scale,
                   Vector3f(ranges[0].second, ranges[1].second, ranges[2].second) * scale);
    if (inWorldSpace)
    {
        Matrix4x4f worldToLocal;
        InvertMatrix4x4Affine(localToWorld, worldToLocal);
        AABB turned;
        TransformAABBByCorners(AABB(box), worldToLocal, turned);
        box = MinMaxAABB(turned);
    }
    return box;
}
}  // namespace

// Only the pointer is kept and nothing here deletes it, so the source has to stay alive until
// another one, or null, is set.
void SetParticleWindZoneSource(ParticleWindZoneSource* source) { g_WindZoneSource = source; }
ParticleWindZoneSource* GetParticleWindZoneSource() { return g_WindZoneSource; }

float PulsedWindStrength(float mainStrength, float pulseMagnitude, float pulseFrequency, float time)
{
    // 0.333, not a third: the pulse's amplitude as the wind has it.
    const float a = time * 3.14159265358979323846f * pulseFrequency;
    // At time 0 the three cosines are 1 and the pulse is 0.999, so a main strength of 10 with a
    // magnitude of 0.5 gives 14.995. The pulse stays within ±0.999, so a magnitude above about 1
    // can turn the wind's sign for a while.
    const float pulse = (std::cos(a) + std::cos(0.05f * a) + std::cos(0.375f * a)) * 0.333f;
    return mainStrength * (1.0f + pulseMagnitude * pulse);
}

void VelocityModule::Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                            ParticleBuffer& buffer, size_t first, size_t end) const
{
    Matrix4x4f m;
    Vector3f* moduleVelocity = buffer.moduleVelocity.data();
    // The matrix is used only when the call returns true. The choice is made once here, which
    // spares the other case a matrix product per particle.
    if (GetModuleToSimulationMatrix(settings, state, m_InWorldSpace, m))
        ForEachCurveVector(m_X, m_Y, m_Z, buffer, first, end, kVelocityRandomConstant,
                           [&](size_t i, const Vector3f& v) { moduleVelocity[i] += m.MultiplyVector3(v); });
    else
        ForEachCurveVector(m_X, m_Y, m_Z, buffer, first, end, kVelocityRandomConstant,
                           [&](size_t i, const Vector3f& v) { moduleVelocity[i] += v; });
}

void VelocityModule::UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                                      ParticleBuffer& buffer) const
{
    Matrix4x4f m;
    const bool convert = GetModuleToSimulationMatrix(settings, state, m_InWorldSpace, m);
    const IntegratedCurves integrals(m_X, m_Y, m_Z, false);
    for (size_t i = 0; i < buffer.GetParticleCount(); ++i)
    {
        const float s = buffer.startLifetime[i];
        const float t = ParticleNormalizedAge(buffer, i);
        // The same constant as in Update, so that a particle gets the same blend of its curves
        // whether it is stepped or computed in closed form.
        const Vector3f r = ParticleAxisRandoms(buffer.seed[i], kVelocityRandomConstant);
        // The curves run over normalized age, so their integral is scaled by the lifetime to give
        // a distance. A constant velocity of 2 with a lifetime of 5 at t = 0.5 has the integral 1
        // and a displacement of 5, which is 2 for 2.5 seconds. This is the whole way since birth,
        // so it must be added once to a position that does not hold it yet.
        Vector3f displacement = integrals.Evaluate(t, r) * s;
        Vector3f v(m_X.Evaluate(t, r.x), m_Y.Evaluate(t, r.y), m_Z.Evaluate(t, r.z));
        if (convert)
        {
            displacement = m.MultiplyVector3(displacement);
            v = m.MultiplyVector3(v);
        }
        buffer.position[i] += displacement;
        buffer.moduleVelocity[i] += v;
    }
}

void VelocityModule::CalculateBounds(MinMaxAABB& outBox, const Matrix4x4f& localToWorld, float longestLifetime) const
{
    // The integral's range covers the whole curve, not just its end, so a particle that goes out
    // and comes back is still covered at its farthest point.
    const std::pair<float, float> ranges[3] = {m_X.GetIntegralRange(), m_Y.GetIntegralRange(),
                                               m_Z.GetIntegralRange()};
    outBox = RangeBox(ranges, longestLifetime, m_InWorldSpace, localToWorld);
}

void ForceModule::UpdateProcedural(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                                   ParticleBuffer& buffer) const
{
    Matrix4x4f m;
    const bool convert = GetModuleToSimulationMatrix(settings, state, m_InWorldSpace, m);
    // An IntegratedCurves object holds one form only, so the speed gained and the distance covered
    // need one each.
    const IntegratedCurves once(m_X, m_Y, m_Z, false);
    const IntegratedCurves twice(m_X, m_Y, m_Z, true);
    for (size_t i = 0; i < buffer.GetParticleCount(); ++i)
    {
        const float s = buffer.startLifetime[i];
        const float t = ParticleNormalizedAge(buffer, i);
        const Vector3f r = ParticleAxisRandoms(buffer.seed[i], kForceRandomConstant);
        // Two integrations over normalized age need the lifetime twice. For a constant force of 2,
        // a lifetime of 4 and t = 0.5, the double integral is 0.25 and the displacement 0.25 × 16
        // = 4, the same as ½ × 2 × 2²; the speed gained is 1 × 4 = 4. The way covered by the
        // particle's starting velocity is not part of this.
        Vector3f displacement = twice.Evaluate(t, r) * (s * s);
        Vector3f gained = once.Evaluate(t, r) * s;
        if (convert)
        {
            displacement = m.MultiplyVector3(displacement);
            gained = m.MultiplyVector3(gained);
        }
        buffer.position[i] += displacement;
        buffer.velocity[i] += gained;
    }
}

void ForceModule::CalculateBounds(MinMaxAABB& outBox, const Matrix4x4f& localToWorld, float longestLifetime) const
{
    const std::pair<float, float> ranges[3] = {m_X.GetDoubleIntegralRange(), m_Y.GetDoubleIntegralRange(),
                                               m_Z.GetDoubleIntegralRange()};
    // The lifetime is squared for the same reason as in UpdateProcedural: a constant force of 2
    // has a double integral of 1 at the end of life, and with a lifetime of 4 that makes ½ × 2 ×
    // 4² = 16.
    outBox = RangeBox(ranges, longestLifetime * longestLifetime, m_InWorldSpace, localToWorld);
}

void ForceModule::Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                         ParticleBuffer& buffer, size_t first, size_t end, float dt)
{
    Matrix4x4f m;
    const bool convert = GetModuleToSimulationMatrix(settings, state, m_InWorldSpace, m);
    Vector3f* velocity = buffer.velocity.data();
    if (m_RandomizePerFrame)
    {
        // Fresh randoms every step from the module's own generator, in
        // particle order.
        for (size_t i = first; i < end; ++i)
        {
            const float t = ParticleNormalizedAge(buffer, i);
            // Three separate statements fix the order of the draws, since C++ leaves the order in
            // which arguments are evaluated open. Each particle takes three draws whatever its
            // curves are, so the generator moves on by 3 × (end - first) per call.
            const float rx = UnitRandom(m_Random.Get());
            const float ry = UnitRandom(m_Random.Get());
            const float rz = UnitRandom(m_Random.Get());
            Vector3f f(m_X.Evaluate(t, rx), m_Y.Evaluate(t, ry), m_Z.Evaluate(t, rz));
            if (convert)
                f = m.MultiplyVector3(f);
            velocity[i] += f * dt;
        }
        return;
    }
    if (convert)
        ForEachCurveVector(m_X, m_Y, m_Z, buffer, first, end, kForceRandomConstant,
                           [&](size_t i, const Vector3f& f) { velocity[i] += m.MultiplyVector3(f) * dt; });
    else
        ForEachCurveVector(m_X, m_Y, m_Z, buffer, first, end, kForceRandomConstant,
                           [&](size_t i, const Vector3f& f) { velocity[i] += f * dt; });
}

void ExternalForcesModule::PrepareWindZones(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state)
{
    (void)settings;
    // Cleared before the source is looked up, so that without a source the wind stops instead of
    // going on with the last snapshot.
    state.windZones.clear();
    ParticleWindZoneSource* source = GetParticleWindZoneSource();
    if (!source)
        return;
    dynamic_array<ParticleWindZone> zones(kMemTempAlloc);
    source->GetWindZones(zones);
    const TimeManager* time = GetTimeManager();
    // Without a time manager the pulse stays at its value for time 0.
    const float now = time ? float(time->GetTimeSinceLevelLoad()) : 0.0f;
    // The new records hold no defined values, so the loop below has to set each field that Update
    // reads; a field added to the snapshot must be filled here as well.
    state.windZones.ResizeUninitialized(zones.size());
    for (size_t k = 0; k < zones.size(); ++k)
    {
        const ParticleWindZone& zone = zones[k];
        ParticleWindZoneSnapshot& record = state.windZones[k];
        record.position = zone.position;
        record.direction = zone.zAxis;
        record.mode = zone.mode;
        record.radius = zone.radius;
        record.strength = PulsedWindStrength(zone.mainStrength, zone.pulseMagnitude, zone.pulseFrequency, now);
    }
}

void ExternalForcesModule::ReleaseWindZones(ParticleSystemRuntimeState& state)
{
    state.windZones.Clear();
}

void ExternalForcesModule::Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                                  ParticleBuffer& buffer, size_t first, size_t end, float dt) const
{
    // Zones are given in world space. Particles that move with the transform are simulated in the
    // emitter's space, so positions and directions are brought there first; otherwise the identity
    // leaves them alone.
    Matrix4x4f w;
    if (settings.moveWithTransform)
        w = state.worldToLocal;
    else
        w.SetIdentity();
    const AABB bounds(state.bounds);
    Vector3f* velocity = buffer.velocity.data();
    const Vector3f* position = buffer.position.data();
    for (const ParticleWindZoneSnapshot& zone : state.windZones)
    {
        const float s = zone.strength * m_Multiplier;
        if (zone.mode == 0)
        {
            // The direction is not normalized, so its length counts in the push. The result is the
            // same for the whole range and is computed once per zone.
            const Vector3f d = w.MultiplyVector3(zone.direction) * (s * dt);
            for (size_t i = first; i < end; ++i)
                velocity[i] += d;
        }
        else if (zone.mode == 1)
        {
            const Vector3f p = w.MultiplyPoint3(zone.position);
            // This drops a zone that cannot reach the particles before the loop over them. A
            // radius of 0 never passes, as no squared distance is below 0, so the division by the
            // radius further down has no zero divisor; a NaN distance is dropped too, because the
            // test is negated.
            if (!(SqrDistancePointAABB(p, bounds) < zone.radius * zone.radius))
                continue;
            for (size_t i = first; i < end; ++i)
            {
                const Vector3f delta = p - position[i];
                const float length = Magnitude(delta);
                // At the zone's centre there is no direction to take, so such a particle gets no
                // push rather than a division by zero.
                const Vector3f u = length > 0.00001f ? delta / length : Vector3f(0.0f, 0.0f, 0.0f);
                // The push falls off with the square of the distance: with a radius of 10, a
                // particle 5 away has q = 0.5 and gets 0.75 of the strength, and one at or beyond
                // the radius gets none.
                const float q = std::clamp(length / zone.radius, 0.0f, 1.0f);
                velocity[i] += u * (s * (1.0f - q * q) * dt);
            }
        }
    }
}

void ClampVelocityModule::Update(const ParticleSystemSettings& settings, const ParticleSystemRuntimeState& state,
                                 ParticleBuffer& buffer, size_t first, size_t end) const
{
    Vector3f* velocity = buffer.velocity.data();
    const Vector3f* moduleVelocity = buffer.moduleVelocity.data();
    const float dampen = m_Dampen;
    if (!m_SeparateAxis)
    {
        auto clamp = [&](size_t i, float limit) {
            const Vector3f v = velocity[i] + moduleVelocity[i];
            float speed = Magnitude(v);
            const Vector3f u = speed > 0.00001f ? v / speed : Vector3f(0.0f, 0.0f, 0.0f);
            // With a speed of 10, a limit of 4 and a dampen of 0.25 the new speed is 0.75 × 10 +
            // 0.25 × 4 = 8.5; a dampen of 1 goes straight to the limit and 0 changes nothing. A
            // speed within the limit is left as it is.
            if (speed > limit)
                speed = (1.0f - dampen) * speed + dampen * limit;
            // The module velocity is taken off again so that it is not counted twice: velocity
            // plus moduleVelocity then gives the limited total.
            velocity[i] = u * speed - moduleVelocity[i];
        };
        // The magnitude takes the first of the particle's axis randoms.
        ForEachCurveValue(m_Magnitude, buffer, first, end, kClampVelocityRandomConstant,
                          [&buffer](size_t i) { return ParticleNormalizedAge(buffer, i); }, clamp);
        return;
    }
    Matrix4x4f m;
    Matrix4x4f inverse;
    const bool convert = GetModuleToSimulationMatrices(settings, state, m_InWorldSpace, m, inverse);
    const MinMaxCurve* curves[3] = {&m_X, &m_Y, &m_Z};
    for (size_t i = first; i < end; ++i)
    {
        Vector3f w = velocity[i] + moduleVelocity[i];
        if (convert)
            w = m.MultiplyVector3(w);
        const float t = ParticleNormalizedAge(buffer, i);
        const Vector3f r = ParticleAxisRandoms(buffer.seed[i], kClampVelocityRandomConstant);
        for (int k = 0; k < 3; ++k)
        {
            const float limit = curves[k]->Evaluate(t, r[k]);
            const float size = std::fabs(w[k]);
            // Sizes are compared without their sign and the sign is put back after damping, so
            // with a dampen of 1 and a limit of 4 an axis at -10 becomes -4.
            if (size > limit)
                w[k] = std::copysign((1.0f - dampen) * size + dampen * limit, w[k]);
        }
        Vector3f result = w - moduleVelocity[i];
        if (convert)
            result = inverse.MultiplyVector3(result);
        velocity[i] = result;
    }
}

// The Transfer templates are defined in this file alone, so the code for the transfer kinds has to
// be generated here for other files to link against.
VORNA_INSTANTIATE_TRANSFER(VelocityModule);
VORNA_INSTANTIATE_TRANSFER(ForceModule);
VORNA_INSTANTIATE_TRANSFER(ExternalForcesModule);
VORNA_INSTANTIATE_TRANSFER(ClampVelocityModule);
