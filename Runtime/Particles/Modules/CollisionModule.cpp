/*
 * Bounces particles off planes, either a prepared list or surfaces found by ray casts. Update
 * first writes at most one plane per particle into a record, then runs over the records to move,
 * slow, report and possibly kill each particle. With the cache in use, casts cover a window of
 * particles limited by the ray budget, and the rest look for planes stored by casts. The window
 * start and the budget live in the runtime state and carry over between calls. PreparePlanes must
 * fill the list before Update runs in planes mode, and positions must already include the step's
 * motion.
 */
#include "Runtime/Particles/Modules/CollisionModule.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Particles/Modules/SubModule.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSubEmission.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr float kDefaultVoxelSize = 0.5f;
constexpr float kSurfaceOffset = 0.00001f;
// Marks a record for which no plane was found. The response loop tests for it by equality, so a
// record must keep this exact value until a plane is written.
constexpr float kNoPlane = FLT_MAX;

/// The plane a particle collides with in this step.
struct PlaneRecord
{
    Vector3f normal;
    float distance = kNoPlane;
    bool exact = false;  // cast along exactly this step's path
    int32_t colliderId = -1;
    int32_t bodyId = -1;
};

// NaN takes the lower bound.
float ClampUnit(float value, float upper)
{
    return value > 0.0f ? std::min(value, upper) : 0.0f;
}
}  // namespace

template <class TransferFunction>
void CollisionModule::Transfer(TransferFunction& transfer)
{
    static const char* const kPlaneNames[kMaxPlanes] = {"plane0", "plane1", "plane2", "plane3", "plane4", "plane5"};
    TransferEnabled(transfer);
    transfer.Transfer(m_Type, "type");
    for (int i = 0; i < kMaxPlanes; ++i)
        transfer.Transfer(m_Planes[i], kPlaneNames[i]);
    transfer.Transfer(m_Dampen, "dampen");
    transfer.Transfer(m_Bounce, "bounce");
    transfer.Transfer(m_EnergyLossOnCollision, "energyLossOnCollision");
    transfer.Transfer(m_MinKillSpeed, "minKillSpeed");
    transfer.Transfer(m_ParticleRadius, "particleRadius");
    transfer.Align();
    transfer.Transfer(m_CollidesWith, "collidesWith");
    transfer.Transfer(m_Quality, "quality");
    transfer.Align();
    transfer.Transfer(m_VoxelSize, "voxelSize");
    transfer.Transfer(m_CollisionMessages, "collisionMessages");
}

void CollisionModule::CheckConsistency()
{
    m_Dampen = ClampUnit(m_Dampen, 1.0f);
    m_Bounce = ClampUnit(m_Bounce, 2.0f);
    m_EnergyLossOnCollision = ClampUnit(m_EnergyLossOnCollision, 1.0f);
    m_ParticleRadius = m_ParticleRadius > 0.01f ? m_ParticleRadius : 0.01f;
}

float CollisionModule::GetEffectiveVoxelSize() const
{
    return m_VoxelSize > 0.0f && std::isfinite(m_VoxelSize) ? m_VoxelSize : kDefaultVoxelSize;
}

// Builds the planes in the space the particles are simulated in, so Update can test positions
// directly. Empty references are skipped, so a plane's place in the list need not match its slot.
void CollisionModule::PreparePlanes(const CollisionModule& module, const ParticleSystemSettings& settings,
                                    ParticleSystemRuntimeState& state)
{
    state.collisionPlanes.clear();
    for (const PPtr<Transform>& reference : module.m_Planes)
    {
        const Transform* transform = reference.Dereference();
        if (transform == nullptr)
            continue;
        Vector3f normal = RotateVectorByQuat(transform->GetRotation(), Vector3f(0.0f, 1.0f, 0.0f));
        Vector3f point = transform->GetPosition();
        if (settings.moveWithTransform)
        {
            normal = state.worldToLocal.MultiplyVector3(normal);
            point = state.worldToLocal.MultiplyPoint3(point);
        }
        const float length = Magnitude(normal);
        if (!(length > 0.0f))
            continue;
        ParticleCollisionPlane plane;
        plane.normal = normal / length;
        // The conversion may change the normal's length, so normal and distance are divided by the
        // same factor. Normal (0, 2, 0) through point (0, 3, 0) gives (0, 1, 0) and -6 / 2 = -3,
        // which makes the plane distance zero at y = 3.
        plane.distance = -Dot(normal, point) / length;
        state.collisionPlanes.PushBack(plane);
    }
}

void CollisionModule::ReleasePlanes(ParticleSystemRuntimeState& state)
{
    state.collisionPlanes.Clear();
}

void CollisionModule::Update(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                             ParticleBuffer& buffer, size_t first, float dt)
{
    size_t count = buffer.GetParticleCount();
    if (first >= count)
        return;
    buffer.SetCollisionEventsEnabled(m_CollisionMessages);
    const float kb = 1.0f - m_Bounce;
    const float kd = 1.0f - m_Dampen;
    const float energyLoss = m_EnergyLossOnCollision;
    const float minKillSpeedSquared = m_MinKillSpeed * m_MinKillSpeed;
    const float radius = m_ParticleRadius;
    const bool useCache = m_Quality > 0;
    IRaycast* raycast = GetRaycastModule();
    const int budget = std::max(0, state.rayBudget);
    const float voxel = GetEffectiveVoxelSize();
    const bool local = settings.moveWithTransform;
    const bool world = m_Type != kPlanes;
    // Casting resumes where the last call's window ended and restarts at first once that lies past
    // the end. With first 0, 100 particles and a budget of 30 at each call, the windows start at
    // 0, 30, 60 and 90, then at 0 again.
    const size_t windowStart = size_t(std::max(state.nextRayStart, 0)) < count
                                   ? std::max(size_t(std::max(state.nextRayStart, 0)), first)
                                   : first;

    // Per particle of the range; each system casts from its own arrays.
    dynamic_array<PlaneRecord> records(kMemParticles);
    records.Resize(count - first);
    size_t cast = 0;
    size_t lookups = 0;
    size_t found = 0;

    if (!world)
    {
        // The first plane in list order within the radius wins, not the nearest. A particle behind
        // a plane has a negative distance and matches too.
        for (size_t i = first; i < count; ++i)
            for (const ParticleCollisionPlane& plane : state.collisionPlanes)
                if (Dot(plane.normal, buffer.position[i]) + plane.distance <= radius)
                {
                    PlaneRecord& record = records[i - first];
                    record.normal = plane.normal;
                    record.distance = plane.distance;
                    record.colliderId = record.bodyId = 0;
                    ++found;
                    break;
                }
    }
    else if (raycast != nullptr)
    {
        const size_t castBegin = useCache ? windowStart : first;
        const size_t castEnd = useCache ? std::min(count, windowStart + size_t(budget)) : count;
        const float reach = std::max(voxel, 4.0f * voxel);
        auto pathStart = [&](size_t i) {
            // Positions are already at the end of the step, so the start is found by going back
            // along the total velocity; dt must be the step that moved them.
            return buffer.position[i] - dt * (buffer.velocity[i] + buffer.moduleVelocity[i]);
        };
        if (castEnd > castBegin)
        {
            dynamic_array<RaycastSegment> segments(kMemParticles);
            segments.Resize(castEnd - castBegin);
            for (size_t i = castBegin; i < castEnd; ++i)
            {
                RaycastSegment& segment = segments[i - castBegin];
                segment.index = int32_t(i);
                segment.start = pathStart(i);
                if (useCache)
                {
                    const Vector3f path = buffer.position[i] - segment.start;
                    const float length = Magnitude(path);
                    // Cached casts reach a fixed distance whatever the step's length, so the plane
                    // found can serve later steps. A particle at rest gets a segment of no length,
                    // which avoids dividing by zero.
                    segment.end = length > 0.0f ? segment.start + path * (reach / length) : segment.start;
                }
                else
                {
                    segment.end = buffer.position[i];
                    records[i - first].exact = true;
                }
                if (local)
                {
                    segment.start = state.localToWorld.MultiplyPoint3(segment.start);
                    segment.end = state.localToWorld.MultiplyPoint3(segment.end);
                }
            }
            dynamic_array<RaycastSegmentHit> hits(kMemParticles);
            hits.Resize(segments.size());
            const int hitCount =
                std::clamp(raycast->IntersectSegments(segments.data(), int(segments.size()), hits.data(),
                                                      int(m_CollidesWith.m_Bits), useCache),
                           0, int(segments.size()));
            cast = segments.size();
            for (int h = 0; h < hitCount; ++h)
            {
                const RaycastSegmentHit& hit = hits[size_t(h)];
                const size_t s = size_t(hit.segmentIndex);
                if (s >= segments.size())
                    continue;  // a hit the service should not have reported
                const size_t i = castBegin + s;
                PlaneRecord& record = records[i - first];
                Vector3f normal = hit.normal;
                Vector3f point = hit.point;
                if (useCache)
                {
                    // Planes enter the cache in world space: a system that
                    // moves converts them at lookup.
                    const Vector3f direction = segments[s].end - segments[s].start;
                    m_PlaneCache.Store(segments[s].start, direction, Plane(normal, -Dot(normal, point)),
                                       hit.colliderInstanceId, hit.rigidbodyInstanceId, voxel);
                }
                if (local)
                {
                    normal = state.worldToLocal.MultiplyVector3(normal);
                    point = state.worldToLocal.MultiplyPoint3(point);
                }
                record.normal = normal;
                record.distance = -Dot(normal, point);
                record.colliderId = hit.colliderInstanceId;
                record.bodyId = hit.rigidbodyInstanceId;
                ++found;
            }
        }
        if (useCache)
        {
            // Runs after the casts, so planes stored in this call can already be found. A particle
            // that was cast and missed is not looked up.
            for (size_t i = first; i < count; ++i)
            {
                if (i >= castBegin && i < castEnd)
                    continue;
                Vector3f start = pathStart(i);
                Vector3f end = buffer.position[i];
                if (local)
                {
                    start = state.localToWorld.MultiplyPoint3(start);
                    end = state.localToWorld.MultiplyPoint3(end);
                }
                ++lookups;
                Plane plane;
                int colliderId = 0, bodyId = 0;
                if (!m_PlaneCache.Find(start, end - start, plane, colliderId, bodyId, voxel))
                    continue;
                PlaneRecord& record = records[i - first];
                record.normal = plane.m_Normal;
                record.distance = plane.m_Distance;
                if (local)
                {
                    // n·(R p + T) + d = (Rᵀ n)·p + (n·T + d).
                    record.normal = state.worldToLocal.MultiplyVector3(plane.m_Normal);
                    record.distance = plane.m_Distance + Dot(plane.m_Normal, state.localToWorld.GetPosition());
                }
                record.colliderId = colliderId;
                record.bodyId = bodyId;
                ++found;
            }
        }
    }
    // The window moves on by the whole budget even if fewer particles were left to cast; a start
    // past the count sends the next call back to first.
    state.nextRayStart = int32_t(std::min<size_t>(size_t(budget) + windowStart, size_t(INT32_MAX)));
    state.rayBudget = int32_t(std::max<int64_t>(0, int64_t(budget) - int64_t(cast)));
    if (cast == 0 && lookups == 0 && found == 0)
        return;

    const bool recordEvents = m_CollisionMessages;
    // The index advances in the body, since after a kill the same slot holds another particle that
    // still needs its turn.
    for (size_t i = first; i < count;)
    {
        PlaneRecord& record = records[i - first];
        if (record.distance == kNoPlane)
        {
            ++i;
            continue;
        }
        const Vector3f n = record.normal;
        const Vector3f V = buffer.velocity[i] + buffer.moduleVelocity[i];
        Vector3f& position = buffer.position[i];
        Vector3f contact;
        if (world)
        {
            const Vector3f D = dt * V;
            const float a = Dot(n, D);
            // A path parallel to the plane never crosses it, exact or not.
            if (!record.exact && !(a < 0.0f))
            {
                ++i;
                continue;
            }
            if (a == 0.0f)
            {
                ++i;
                continue;
            }
            // The fraction of the step at which the path crosses the plane. For the plane y = 0, a
            // start at y = 1 and an end at y = -3, a is -4 and f is -(0 + 1) / -4 = 0.25.
            const float f = -(record.distance + Dot(n, position - D)) / a;
            // A cached plane, or one hit by a lengthened ray, may lie beyond this step, so the
            // fraction must fall within the path. Written as a negation, the test also drops a
            // NaN.
            if (!record.exact && !(f >= 0.0f && f <= 1.0f))
            {
                ++i;
                continue;
            }
            contact = position - D + D * f + kSurfaceOffset * n;
        }
        else
        {
            const float g = Dot(n, position) + record.distance;
            const float a = Dot(n, V);
            // Only a particle moving into the plane collides: one within
            // the radius that moves away leaves freely.
            if (g > radius || !(a < 0.0f))
            {
                ++i;
                continue;
            }
            // Here a is per second, so f is a time, zero or negative: it backs the centre up to
            // one radius from the plane. With radius 0.5, g = 0.1 and a = -2, f is 0.4 / -2 =
            // -0.2, and the distance becomes 0.1 + 0.4 = 0.5.
            const float f = -(g - radius) / a;
            contact = position + V * f;
        }
        const Vector3f q = position - contact;
        // The overshoot past the contact is mirrored in the plane and scaled by 1 - dampen, and
        // its normal part is then reduced to the bounce share. With dampen 0, bounce 0.5 and n =
        // (0, 1, 0), an overshoot of (1, -2, 0) becomes (1, 2, 0), then (1, 1, 0).
        const Vector3f reflected = kd * (q - 2.0f * Dot(q, n) * n);
        position = contact + reflected - kb * Dot(n, reflected) * n;
        const Vector3f bounced = kd * (V - 2.0f * Dot(V, n) * n);
        // The total velocity gets the same treatment. The module part is subtracted again, so that
        // the sum of both equals the bounced velocity.
        buffer.velocity[i] = bounced - kb * Dot(n, bounced) * n - buffer.moduleVelocity[i];

        // Called after the bounce is stored and before the lifetime loss, so the buffer holds the
        // new motion and the lifetime from before the loss.
        EmitEventSubEmissions(settings, state, buffer, SubModule::kCollision, i);
        buffer.lifetime[i] -= buffer.startLifetime[i] * energyLoss;
        if (recordEvents && record.colliderId != 0)
        {
            ParticleCollisionEvent event;
            event.intersection = contact;
            event.normal = n;
            event.velocity = V;
            if (local)
            {
                event.intersection = state.localToWorld.MultiplyPoint3(contact);
                event.normal = state.localToWorld.MultiplyVector3(n);
                event.velocity = state.localToWorld.MultiplyVector3(V);
            }
            event.hitReference = record.colliderId;
            event.colliderInstanceId = record.bodyId;
            buffer.collisionEvents.Add(event);
        }
        const Vector3f after = buffer.velocity[i] + buffer.moduleVelocity[i];
        if (buffer.lifetime[i] < 0.0f || minKillSpeedSquared > SqrMagnitude(after))
        {
            // The kill puts the last particle into slot i, so its record must move along, and
            // before the call, which lowers count. With first 0 and count 10, a kill at 3 copies
            // record 9 to 3.
            record = records[count - 1 - first];
            KillParticleWithSubEmissions(settings, state, buffer, i, count);
            continue;
        }
        ++i;
    }
    buffer.Resize(count);
    if (recordEvents)
        buffer.collisionEvents.SortCurrent();
}

VORNA_INSTANTIATE_TRANSFER(CollisionModule);
