// Sources.Update1k: the per-frame update of 1,000 playing 3D audio sources
// around a listener: each source's position and velocity from its
// transform, its distance to the listener, its pan-level and spread curves
// (two keys each, so both are evaluated) and the kit attributes of its
// channel.
//   vorna: the audio manager's per-frame pass over its playing list (the
//          listener, every source, the kit's update), on the offline output.
//          The sources and the listener stand still: after the first frame
//          each source's record shows that its update would send nothing
//          new, and the pass reads the record, the transform and a few of
//          the source's fields instead.
//   plain: the same distance, velocity and curve arithmetic over flat arrays,
//          with no kit calls (the cones are 360 degrees, so neither side
//          works out a cone axis).
// Sources.Update1kMovingListener: the same scene with the listener moving
// every frame, as it does riding the player's camera: every source's
// distance changes, so each needs both curves at its new distance and sends
// the new pan level and spread to the kit.
//   vorna: the sources stand, so their records show that only the distance
//          changed: the walk marks them, and one loop then works out each
//          one's distance and both curves from the segments its record
//          keeps, and the pass sends the new values in one kit call.
//   plain: the same arithmetic against the moving listener.
// The manager starts the kit with its 100 channels; the set-up widens the
// kit's slot table to 1,024 so that every source keeps a live channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Kits/Audio/AudioKitInternal.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Benchmarks/Audio/SourcesScene.h"

namespace
{
constexpr int kSources = 1000;
constexpr uint32_t kKitSlots = 1024;
constexpr uint32_t kClipFrames = 22050;

struct Scene
{
    AudioManager* manager = nullptr;
    Transform* listener = nullptr;
    std::vector<Vector3f> positions;
    std::vector<AudioSource*> sources;
};

void WidenKitSlots(AudioKit::System* system)
{
    auto* state = static_cast<AudioKit::SystemState*>(system);
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    const size_t old = state->channels.size();
    state->channels.resize(kKitSlots);
    for (size_t i = old; i < state->channels.size(); ++i)
    {
        state->channels[i].unit = AudioKit::KitNew<AudioKit::UnitState>(state, AudioKit::UnitState::Kind::ChannelUnit);
        state->channels[i].unit->channelSlot = int(i);
    }
}

void TwoKeyCurves(AudioSource& source)
{
    for (AnimationCurve* curve : {&source.m_PanLevelCustomCurve, &source.m_SpreadCustomCurve})
    {
        curve->RemoveKeys(0, curve->GetKeyCount());
        curve->AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
        curve->AddKey(AnimationCurve::Keyframe(1.0f, 0.0f));
    }
}

AudioClip* MakeClip()
{
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put(36 + kClipFrames * 2, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(88200, 4);
    put(2, 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(kClipFrames * 2, 4);
    for (uint32_t n = 0; n < kClipFrames; ++n)
        put(uint32_t(int32_t(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * n / 44100.0)))), 2);
    auto* clip = static_cast<AudioClip*>(CreateObjectFromCode(AudioClip::kClassId, 0, kMemBaseObject, 0));
    clip->m_3D = true;
    clip->m_AudioData.assign(bytes.begin(), bytes.end());
    clip->LoadSound();
    return clip;
}

template <class T>
T* Attach(Vorna::GameObject& gameObject, int classId)
{
    auto* component = static_cast<T*>(CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault));
    component->Reset();
    gameObject.AttachComponent(*component);
    return component;
}

Vorna::GameObject* MakeObject(const Vector3f& position)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("object");
    Attach<Transform>(*gameObject, Transform::kClassId)->SetPosition(position);
    gameObject->Activate();
    return gameObject;
}

Scene& StartScene()
{
    static Scene scene;
    if (scene.manager)
        return scene;
    static std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.insert(all.end(), GetAudioClassBindings().begin(), GetAudioClassBindings().end());
        return all;
    }();
    AudioKit::SetDefaultOutput(AudioKit::OutputType::Offline);
    CreateObjectRegistryTables(4096);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    InitializeMessageIdentifiers();
    InitializeManagerTableClassIds();
    CallClassInitializers();
    BuildMessageDispatchTable();
    CreateTagsAndLayers();
    for (int slot : {kTimeManagerSlot, kAudioManagerSlot})
    {
        Object* manager = CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
        manager->Reset();
        SetManagerByIndex(slot, static_cast<GameManager*>(manager));
        manager->FinishLoad(kFinishLoadCreatedFromCode);
    }
    scene.manager = GetAudioManagerPtr();
    WidenKitSlots(scene.manager->GetSystem());
    GetTimeManager()->SetTime(1.0);
    GetTimeManager()->SetTime(1.0 + 1.0 / 60.0);

    Vorna::GameObject* listener = MakeObject(Vector3f(0.0f, 0.0f, 0.0f));
    Attach<AudioListener>(*listener, AudioListener::kClassId);
    scene.listener = listener->GetTransform();
    AudioClip* clip = MakeClip();
    std::mt19937 random(1000);
    std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
    for (int i = 0; i < kSources; ++i)
    {
        const Vector3f position(coordinate(random), coordinate(random), coordinate(random));
        scene.positions.push_back(position);
        Vorna::GameObject* gameObject = MakeObject(position);
        auto* source = static_cast<AudioSource*>(CreateObjectFromCode(AudioSource::kClassId, 0, kMemBaseObject, 0));
        source->Reset();
        source->m_PlayOnAwake = false;
        source->m_Loop = true;
        source->m_AudioClip = PPtr<AudioClip>(clip);
        TwoKeyCurves(*source);
        gameObject->AttachComponent(*source);
        source->Play();
        scene.sources.push_back(source);
    }
    scene.manager->Update();
    return scene;
}

}  // namespace

void StartSourcesScene()
{
    StartScene();
}

void StopSourcesScene()
{
    for (AudioSource* source : StartScene().sources)
        source->Stop(true);
}

void PlaySourcesScene()
{
    Scene& scene = StartScene();
    for (AudioSource* source : scene.sources)
        source->Play();
    scene.manager->Update();
}

namespace
{
void UpdateVorna(benchmark::State& state)
{
    Scene& scene = StartScene();
    for (auto _ : state)
        scene.manager->Update();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSources);
}

/// The plain side: the same velocity, distance and curve arithmetic over flat
/// arrays, against the listener `listenerAt` gives for each frame.
template <class ListenerAt>
void RunPlain(benchmark::State& state, ListenerAt listenerAt)
{
    Scene& scene = StartScene();
    const size_t count = scene.positions.size();
    std::vector<Vector3f> positions = scene.positions, last = scene.positions, velocities(count);
    std::vector<float> panLevels(count), spreads(count);
    AnimationCurve panLevel, spread;
    for (AnimationCurve* curve : {&panLevel, &spread})
    {
        curve->AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
        curve->AddKey(AnimationCurve::Keyframe(1.0f, 0.0f));
    }
    const float inverseDelta = GetTimeManager()->GetInvDeltaTime();
    const float maxDistance = 500.0f;
    uint64_t frame = 0;
    for (auto _ : state)
    {
        const Vector3f listener = listenerAt(frame++);
        for (size_t i = 0; i < count; ++i)
        {
            velocities[i] = (positions[i] - last[i]) * inverseDelta;
            const float t = std::clamp(Magnitude(positions[i] - listener) / maxDistance, 0.0f, 1.0f);
            panLevels[i] = panLevel.Evaluate(t);
            spreads[i] = spread.Evaluate(t) * 360.0f;
            last[i] = positions[i];
        }
        benchmark::DoNotOptimize(velocities.data());
        benchmark::DoNotOptimize(panLevels.data());
        benchmark::DoNotOptimize(spreads.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}

void UpdatePlain(benchmark::State& state)
{
    RunPlain(state, [](uint64_t) { return Vector3f(0.0f, 0.0f, 0.0f); });
}
}  // namespace

namespace
{
/// The listener's position on frame n: a step of 0.25 along x, back to the
/// start every 64 frames.
Vector3f MovingListener(uint64_t frame)
{
    return Vector3f(float(frame % 64) * 0.25f + 0.125f, 0.0f, 0.0f);
}

void UpdateVornaMovingListener(benchmark::State& state)
{
    Scene& scene = StartScene();
    uint64_t frame = 0;
    for (auto _ : state)
    {
        scene.listener->SetPosition(MovingListener(frame++));
        scene.manager->Update();
    }
    scene.listener->SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    scene.manager->Update();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSources);
}

void UpdatePlainMovingListener(benchmark::State& state)
{
    RunPlain(state, [](uint64_t frame) {
        Vector3f listener = MovingListener(frame);
        benchmark::DoNotOptimize(listener);
        return listener;
    });
}
}  // namespace

BENCHMARK(UpdateVorna)->Name("Sources.Update1k/vorna");
BENCHMARK(UpdatePlain)->Name("Sources.Update1k/plain");
BENCHMARK(UpdateVornaMovingListener)->Name("Sources.Update1kMovingListener/vorna");
BENCHMARK(UpdatePlainMovingListener)->Name("Sources.Update1kMovingListener/plain");
