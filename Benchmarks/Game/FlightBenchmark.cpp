// Flight.Frame100: one frame of 100 planes flying on autopilot towards
// targets around them, each a rigid body without gravity under the game's
// RigidbodyFlightSteering. vorna is the engine's frame: the player loop over
// the scripts' fixed step (through the managed runtime) and the physics
// step. bodies is the same 100 rigid bodies given the same rotations and
// velocities by a native loop of the same steering rule over the physics
// world, then the same physics step. The fixed step is one frame (1/60 s),
// so each frame runs exactly one step on both sides.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Game/GameBenchmarkHost.h"
#include "Runtime/Bindings/MathBindings.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"

namespace
{
constexpr int kPlanes = 100;

// Where plane i starts and what it flies at: a ring of planes, each aiming
// at a point off its nose, so that every plane turns and banks.
Vector3f StartOf(int i)
{
    const float angle = float(i) * 0.0628f;
    return Vector3f(std::cos(angle) * 200.0f, 50.0f + float(i % 10) * 5.0f, std::sin(angle) * 200.0f);
}

Vector3f TargetOf(int i)
{
    const Vector3f start = StartOf(i);
    return Vector3f(start.x * 0.5f + 40.0f, start.y + 20.0f, start.z * 0.5f - 30.0f);
}

Rigidbody* NewBody(int i, const char* name)
{
    Vorna::GameObject* plane = CreateGameObject(name, "Transform", "Rigidbody", nullptr);
    plane->GetTransform()->SetPosition(StartOf(i));
    auto* body = Vorna::QueryComponent<Rigidbody>(*plane);
    body->SetUseGravity(false);
    return body;
}

MonoClassField* Field(MonoClass* klass, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(klass, name);
    if (field == nullptr)
        GameBenchmarkFail(name);
    return field;
}

MonoClass* SteeringClass()
{
    for (MonoImage* image : GetMonoManager()->GetScriptImages())
        if (image && std::strcmp(mono_image_get_name(image), "Assembly-Game") == 0)
            if (MonoClass* klass = mono_class_from_name(image, "", "RigidbodyFlightSteering"))
                return klass;
    GameBenchmarkFail("no RigidbodyFlightSteering in Assembly-Game");
    return nullptr;
}

/// A case whose planes do not fly measures nothing.
void CheckFlying(const std::vector<Rigidbody*>& bodies)
{
    for (Rigidbody* body : bodies)
        if (!(Magnitude(body->GetVelocity()) > 0.5f))
            GameBenchmarkFail("a plane does not fly: its steering did not run");
}

/// Removes what a case made, outside its timing.
void DestroyAll(std::vector<Rigidbody*>& bodies)
{
    for (Rigidbody* body : bodies)
        DestroyObjectHighLevel(body->GetGameObject());
    bodies.clear();
}

void BM_Flight_Frame100_vorna(benchmark::State& state)
{
    StartGameBenchmarkHost();
    MonoClass* klass = SteeringClass();
    MonoScript* script = CreateRuntimeScript(klass);
    MonoClassField* autopilot = Field(klass, "autopilot");
    MonoClassField* hasTarget = Field(klass, "hasTarget");
    MonoClassField* targetPosition = Field(klass, "targetPosition");
    MonoClassField* smoothedTarget = Field(klass, "smoothedTarget");
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < kPlanes; ++i)
    {
        Rigidbody* body = NewBody(i, "Autopilot plane");
        auto* steering = static_cast<MonoBehaviour*>(
            AddComponentToGameObject(*body->GetGameObject(), MonoBehaviour::kClassId, script, nullptr));
        MonoObject* instance = steering->GetInstance();
        const uint8_t yes = 1;
        Vector3f target = TargetOf(i);
        Vector3f smoothed = StartOf(i);
        mono_field_set_value(instance, autopilot, const_cast<uint8_t*>(&yes));
        mono_field_set_value(instance, hasTarget, const_cast<uint8_t*>(&yes));
        mono_field_set_value(instance, targetPosition, &target);
        mono_field_set_value(instance, smoothedTarget, &smoothed);
        bodies.push_back(body);
    }
    RunGameBenchmarkFrames(3);  // the scripts' start, then two steps
    CheckFlying(bodies);
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    state.SetItemsProcessed(state.iterations() * kPlanes);
    DestroyAll(bodies);
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_Flight_Frame100_vorna)->Name("Flight.Frame100/vorna")->Unit(benchmark::kMicrosecond);

// The steering rule of the autopilot with a target, as the script runs it.
struct NativePlane
{
    Rigidbody* body;
    Vector3f target;
    Vector3f smoothed;
    Quaternionf commanded = Quaternionf::Identity();
    float speedBonus = 10.0f;
};

float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

Vector3f LerpVector(const Vector3f& a, const Vector3f& b, float t)
{
    t = Clamp01(t);
    return Vector3f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

Quaternionf LerpRotation(const Quaternionf& a, Quaternionf b, float t)
{
    t = Clamp01(t);
    if (Dot(a, b) < 0.0f)
        b = -b;
    const Quaternionf r(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w));
    return r / Magnitude(r);
}

void SteerNatively(NativePlane& plane, float step)
{
    constexpr float kCruise = 50.0f;
    constexpr float kDegrees = 0.017453292f;
    Rigidbody& body = *plane.body;
    Transform& transform = *body.GetGameObject()->GetTransform();
    plane.smoothed = LerpVector(plane.smoothed, plane.target, step * 10.0f);
    Vector3f d = transform.InverseTransformPoint(plane.smoothed);
    const float length = Magnitude(d);
    d = length > 1e-5f ? d / length : Vector3f(0.0f, 0.0f, 0.0f);
    LookRotationOrTurnTowards(plane.smoothed - transform.GetPosition(), Vector3f(0.0f, 1.0f, 0.0f), plane.commanded);
    Quaternionf rotation = LerpRotation(body.GetRotation(), plane.commanded, step);
    rotation = rotation * EulerToQuaternion(Vector3f(-2.0f * d.y, 0.0f, -10.0f * d.x) * kDegrees);
    body.SetRotation(rotation);
    const Vector3f desired = RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, 1.0f)) * (kCruise + plane.speedBonus);
    body.SetVelocity(LerpVector(body.GetVelocity(), desired, step));
    plane.speedBonus = plane.speedBonus + (kCruise - plane.speedBonus) * Clamp01(step);
}

void BM_Flight_Frame100_bodies(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<NativePlane> planes;
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < kPlanes; ++i)
    {
        NativePlane plane;
        plane.body = NewBody(i, "Native plane");
        plane.target = TargetOf(i);
        plane.smoothed = StartOf(i);
        planes.push_back(plane);
        bodies.push_back(plane.body);
    }
    RunGameBenchmarkFrames(2);
    PhysicsManager& physics = GetPhysicsManager();
    const float step = GetTimeManager()->GetFixedDeltaTime();
    for (int warm = 0; warm < 2; ++warm)
    {
        for (NativePlane& plane : planes)
            SteerNatively(plane, step);
        physics.FixedUpdate();
    }
    CheckFlying(bodies);
    for (auto _ : state)
    {
        for (NativePlane& plane : planes)
            SteerNatively(plane, step);
        physics.FixedUpdate();
    }
    state.SetItemsProcessed(state.iterations() * kPlanes);
    DestroyAll(bodies);
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_Flight_Frame100_bodies)->Name("Flight.Frame100/bodies")->Unit(benchmark::kMicrosecond);
}  // namespace
