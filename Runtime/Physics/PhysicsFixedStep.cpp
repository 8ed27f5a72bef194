// The physics manager's part of the player loop: the fixed step (simulate,
// fetch, pose write-back parents first, reports), the restore of
// interpolated poses before a frame's fixed steps, the per-frame
// interpolation or extrapolation, and the zero step while time stands
// still. The secondary scenes are PhysicsClothScenes.cpp.
#include <algorithm>
#include <cmath>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Physics/PhysicsSceneLock.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
// Values of a body's m_Interpolate that InterpolatePoses acts on: 1 blends the poses of the last
// two fixed steps, 2 runs ahead of the latest one by its velocities.
constexpr int kInterpolate = 1;
constexpr int kExtrapolate = 2;
constexpr float kAngularEpsilon = 0.00001f;

Transform* TransformOf(Rigidbody& body)
{
    Vorna::GameObject* gameObject = body.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

// HasActor comes first, since the sleep state is asked of the actor.
bool IsAwake(const Rigidbody& body)
{
    return body.HasActor() && !body.GetActor().isSleeping();
}

/// The rotation an angular velocity turns through in dt, applied in world
/// space; the identity for a rotation too small to normalise.
Quaternionf AngularStep(const Vector3f& angularVelocity, float dt)
{
    const float length = Magnitude(angularVelocity);
    // A zero angular velocity has no axis and would make the division by length below fail.
    if (length <= kAngularEpsilon)
        return Quaternionf::Identity();
    // A quaternion holds half the turned angle. For (0, 2, 0) over 0.01 s, length is 2, half is
    // 0.01 and s about 0.005, which gives roughly (0, 0.01, 0, 0.99995).
    const float half = length * dt * 0.5f;
    const float s = std::sin(half) / length;
    Quaternionf q(angularVelocity.x * s, angularVelocity.y * s, angularVelocity.z * s, std::cos(half));
    const float qLength = Magnitude(q);
    if (qLength < kAngularEpsilon)
        return Quaternionf::Identity();
    return q / qLength;
}
}  // namespace

void PhysicsManager::FixedUpdate()
{
    // Segment batches on worker jobs read the scene meanwhile.
    PhysicsSceneWriteScope sceneWrite;
    PhysicsSDK* sdk = GetPhysicsSDK();
    TimeManager* time = GetTimeManager();
    if (!sdk || !time)
        return;

    // The actors still hold the last step's result here, so this has to come before simulate.
    // Extrapolation reads no earlier pose and records none. Clearing skip lets InterpolatePoses
    // move the body again.
    m_InterpolatedBodies.ForEach([](InterpolationRecord& record) {
        record.skip = 0;
        Rigidbody& body = *record.body;
        if (body.m_Interpolate == kInterpolate && body.HasActor())
        {
            record.previousPosition = FromKit(body.GetActor().getGlobalPosition());
            record.previousRotation = FromKit(body.GetActor().getGlobalOrientationQuat());
        }
    });

    GetHoldingScene().flushCaches();
    PhysicsScene scene = GetMainScene();
    // The write-back below reads actor poses, so it has to come after fetchResults.
    scene.simulate(time->GetFixedDeltaTime());
    scene.flushStream();
    scene.fetchResults(true);

    // These poses come from the actors, so the collider classes are kept from receiving them as
    // moves. Buckets run from depth 0 up: a child written before its parent would be carried off
    // its pose by the parent's move.
    SetColliderTransformMessagesEnabled(false);
    for (PhysicsList<Rigidbody>& bucket : m_DepthBuckets)
        bucket.ForEach([](Rigidbody& body) {
            if (!IsAwake(body) || body.IsTransformDriven())
                return;
            Transform* transform = TransformOf(body);
            if (!transform)
                return;
            const PhysicsActor actor = body.GetActor();
            transform->SetPositionAndRotation(FromKit(actor.getGlobalPosition()),
                                              FromKit(actor.getGlobalOrientationQuat()));
            Vorna::GameObject* gameObject = body.GetGameObject();
            if (gameObject && (gameObject->GetSupportedMessages() & kSupportsVelocityChange))
            {
                // The message carries the address of this local, so it is valid only while the
                // send runs. Bodies in deeper buckets still have their old transforms at that
                // moment.
                Vector3f velocity = FromKit(actor.getLinearVelocity());
                MessageData data = MessageData::Pointer(&velocity, kMessageParameterVelocity);
                Vorna::SendMessageToGameObject(*gameObject, kOnDidVelocityChange, data);
            }
        });
    // Back on before the reports, so that a transform moved by a report's receiver does notify the
    // colliders.
    SetColliderTransformMessagesEnabled(true);

    ProcessReports();
}

// Puts the actor's pose back over the one InterpolatePoses wrote, so that the fixed steps start
// from simulated poses. No notification goes out; the hierarchy is only marked as changed.
void PhysicsManager::RestorePoses()
{
    m_InterpolatedBodies.ForEach([](InterpolationRecord& record) {
        Rigidbody& body = *record.body;
        if (!IsAwake(body))
            return;
        Transform* transform = TransformOf(body);
        if (!transform)
            return;
        const PhysicsActor actor = body.GetActor();
        transform->SetPositionAndRotationWithoutNotification(FromKit(actor.getGlobalPosition()),
                                                             FromKit(actor.getGlobalOrientationQuat()));
        transform->MarkChangedRecursive();
    });
}

void PhysicsManager::InterpolatePoses()
{
    TimeManager* time = GetTimeManager();
    if (!time || m_InterpolatedBodies.IsEmpty())
        return;
    SetColliderTransformMessagesEnabled(false);
    // Unlike in the fixed step, the bodies are shut out too: a smoothed pose is for display and
    // must not count as a move.
    SetClassReceivesMessage(Rigidbody::kClassId, kOnTransformChanged.messageId, false);

    // The difference of the two clocks is taken in double: as floats, both
    // times lose their fractions after hours of play.
    const float dt = float(time->GetFrameClock().currentTime - time->GetFixedClock().currentTime);
    const float fixedStep = time->GetFixedDeltaTime();
    // With a fixed step of 0.02 and the frame clock 0.005 ahead, t is 0.25: a quarter of the
    // current pose and three quarters of the previous one. A zero step shows the current pose.
    const float t = fixedStep > 0.0f ? std::clamp(dt / fixedStep, 0.0f, 1.0f) : 1.0f;

    m_InterpolatedBodies.ForEach([dt, t](InterpolationRecord& record) {
        Rigidbody& body = *record.body;
        // A new record starts with skip at 1 and its previous pose at the origin; blending from
        // that before a fixed step has filled it would make the body jump.
        if (record.skip != 0 || !IsAwake(body))
            return;
        Transform* transform = TransformOf(body);
        if (!transform)
            return;
        const PhysicsActor actor = body.GetActor();
        const Vector3f position = FromKit(actor.getGlobalPosition());
        const Quaternionf rotation = FromKit(actor.getGlobalOrientationQuat());
        // Extrapolation uses the unclamped dt: at x = 10 and speed 4, 0.005 s ahead gives 10.02.
        // The turn is multiplied on the left because the angular velocity is in world space.
        if (body.m_Interpolate == kInterpolate)
            transform->SetPositionAndRotation(position * t + record.previousPosition * (1.0f - t),
                                              Slerp(record.previousRotation, rotation, t));
        else if (body.m_Interpolate == kExtrapolate)
            transform->SetPositionAndRotation(position + FromKit(actor.getLinearVelocity()) * dt,
                                              AngularStep(FromKit(actor.getAngularVelocity()), dt) * rotation);
    });

    SetColliderTransformMessagesEnabled(true);
    SetClassReceivesMessage(Rigidbody::kClassId, kOnTransformChanged.messageId, true);
}

void PhysicsManager::StepPaused()
{
    if (!GetPhysicsSDK())
        return;
    // A step of length zero: reports are still delivered, but no transform is written and no
    // previous pose recorded.
    PhysicsScene scene = GetMainScene();
    scene.simulate(0.0f);
    scene.flushCaches();
    scene.flushStream();
    scene.fetchResults(true);
    ProcessReports();
}
