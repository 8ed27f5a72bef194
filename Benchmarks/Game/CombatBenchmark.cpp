// Combat.Bullets1000: one frame with 1000 bullets in flight, each a rigid
// body without gravity and a collider. vorna gives every bullet the game's
// warhead (ExplosiveProjectile), whose Update checks its life time every
// frame through the managed runtime; bodies is the same 1000 bodies without
// scripts. Both run the player's frame (scripts, one physics step), so the
// ratio is what the warheads add to a frame. The bullets are spread out and
// fly apart, so that none meets another.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Game/GameBenchmarkHost.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"

namespace
{
constexpr int kBullets = 1000;

// A grid 10 apart, every bullet flying outwards from the grid's centre.
Vector3f StartOf(int i)
{
    return Vector3f(float(i % 10) * 10.0f - 45.0f, 100.0f + float((i / 10) % 10) * 10.0f,
                    float(i / 100) * 10.0f - 45.0f);
}

Rigidbody* NewBullet(int i, const char* name)
{
    Vorna::GameObject* bullet = CreateGameObject(name, "Transform", "Rigidbody", "SphereCollider", nullptr);
    bullet->GetTransform()->SetPosition(StartOf(i));
    auto* body = Vorna::QueryComponent<Rigidbody>(*bullet);
    body->SetUseGravity(false);
    const Vector3f out = StartOf(i) - Vector3f(0.0f, 145.0f, 0.0f);
    body->SetVelocity(out * 2.0f);
    return body;
}

MonoClass* WarheadClass()
{
    for (MonoImage* image : GetMonoManager()->GetScriptImages())
        if (image && std::strcmp(mono_image_get_name(image), "Assembly-Game") == 0)
            if (MonoClass* klass = mono_class_from_name(image, "", "ExplosiveProjectile"))
                return klass;
    GameBenchmarkFail("no ExplosiveProjectile in Assembly-Game");
    return nullptr;
}

/// A case whose bullets are gone, or stand still, measures nothing.
void CheckFlying(const std::vector<Rigidbody*>& bodies)
{
    for (Rigidbody* body : bodies)
        if (!(Magnitude(body->GetVelocity()) > 1.0f))
            GameBenchmarkFail("a bullet does not fly");
}

void DestroyAll(std::vector<Rigidbody*>& bodies)
{
    for (Rigidbody* body : bodies)
        DestroyObjectHighLevel(body->GetGameObject());
    bodies.clear();
}

void BM_Combat_Bullets1000_vorna(benchmark::State& state)
{
    StartGameBenchmarkHost();
    MonoClass* klass = WarheadClass();
    MonoScript* script = CreateRuntimeScript(klass);
    MonoClassField* lifetime = mono_class_get_field_from_name(klass, "lifetime");
    if (lifetime == nullptr)
        GameBenchmarkFail("lifetime");
    std::vector<Rigidbody*> bodies;
    std::vector<MonoBehaviour*> warheads;
    for (int i = 0; i < kBullets; ++i)
    {
        Rigidbody* body = NewBullet(i, "Bullet");
        auto* warhead = static_cast<MonoBehaviour*>(
            AddComponentToGameObject(*body->GetGameObject(), MonoBehaviour::kClassId, script, nullptr));
        // Long enough never to go off while timed, so that every frame runs
        // the whole life-time check.
        float seconds = 1.0e6f;
        mono_field_set_value(warhead->GetInstance(), lifetime, &seconds);
        bodies.push_back(body);
        warheads.push_back(warhead);
    }
    RunGameBenchmarkFrames(3);  // the warheads' start, then two frames
    CheckFlying(bodies);
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    state.SetItemsProcessed(state.iterations() * kBullets);
    // Still all there: no warhead went off on the way.
    for (MonoBehaviour* warhead : warheads)
        if (warhead->GetInstance() == nullptr)
            GameBenchmarkFail("a warhead is gone");
    DestroyAll(bodies);
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_Combat_Bullets1000_vorna)->Name("Combat.Bullets1000/vorna")->Unit(benchmark::kMicrosecond);

void BM_Combat_Bullets1000_bodies(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < kBullets; ++i)
        bodies.push_back(NewBullet(i, "Plain bullet"));
    RunGameBenchmarkFrames(3);
    CheckFlying(bodies);
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    state.SetItemsProcessed(state.iterations() * kBullets);
    DestroyAll(bodies);
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_Combat_Bullets1000_bodies)->Name("Combat.Bullets1000/bodies")->Unit(benchmark::kMicrosecond);
}  // namespace
