// The manager's pass over its playing sources passes over standing ones and
// updates those whose listener alone moved from their records: whatever it
// leaves in the kit must be what a full update of every source leaves, bit
// for bit. Each scene of a seeded table runs twice in fresh worlds, once
// through the audio components' handlers and once through handlers whose
// pass runs the full update of every source, and the kit's channels are
// compared after every frame.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKitInternal.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Audio/AudioSourceTestSupport.h"

namespace
{
/// The audio components' handlers, except that the playing list's pass
/// runs the full update of each source (the base's pass), records unread.
class FullUpdateHandlers : public AudioObjectHandlers
{
public:
    AudioObjectHandlers& real = GetAudioComponentHandlers();
    void CleanupSources() override { real.CleanupSources(); }
    void ReleaseListenerFilters() override { real.ReleaseListenerFilters(); }
    void ReleaseZoneReverbs() override { real.ReleaseZoneReverbs(); }
    void ReleaseClipSounds() override { real.ReleaseClipSounds(); }
    void ReloadClips() override { real.ReloadClips(); }
    void RestoreScriptFilters() override { real.RestoreScriptFilters(); }
    void AwakeSources() override { real.AwakeSources(); }
    void ApplyListenerFilters(Object& listener) override { real.ApplyListenerFilters(listener); }
    void CreateZoneReverb(Object& zone) override { real.CreateZoneReverb(zone); }
    void UpdateListener(Object& listener, bool fixedStep) override { real.UpdateListener(listener, fixedStep); }
    void UpdateSource(Object& source, bool fixedStep) override { real.UpdateSource(source, fixedStep); }
    void UpdateZone(Object& zone) override { real.UpdateZone(zone); }
    void StartPendingSource(Object& source, uint64_t now, int sampleRate, bool globallyPaused) override
    {
        real.StartPendingSource(source, now, sampleRate, globallyPaused);
    }
    void PauseSource(Object& source) override { real.PauseSource(source); }
    void ResumeSource(Object& source, uint64_t pausedInterval) override { real.ResumeSource(source, pausedInterval); }
    void UnpauseOneShots(Object& source) override { real.UnpauseOneShots(source); }
    float RolloffGain(void* channelUserData, float distance) override
    {
        return real.RolloffGain(channelUserData, distance);
    }
};

struct Scene
{
    const char* name;
    uint32_t seed;
    int rolloffMode;
    bool listenerMoves;
    bool sourcesMove;  // a few sources move now and then
    bool edits;        // curves, distances and settings edited in place mid-run
    bool lifecycle;    // sources paused, stopped, played, added and removed mid-run
    bool oneAxis = false;  // the listener steps along one axis at a time, or stands
};

const Scene kScenes[] = {
    {"logarithmic, moving listener", 11, AudioSource::kRolloffLogarithmic, true, false, false, false},
    {"linear, moving listener, edits", 12, AudioSource::kRolloffLinear, true, false, true, false},
    {"custom, moving listener, edits and lifecycle", 13, AudioSource::kRolloffCustom, true, true, true, true},
    {"logarithmic, still listener, lifecycle", 14, AudioSource::kRolloffLogarithmic, false, true, false, true},
    {"custom, still listener, edits", 15, AudioSource::kRolloffCustom, false, false, true, false},
    {"linear, everything", 16, AudioSource::kRolloffLinear, true, true, true, true},
    {"logarithmic, listener along one axis at a time", 17, AudioSource::kRolloffLogarithmic, true, false, false, false,
     true},
};

/// What the kit holds for one source's main channel, as raw bits.
struct ChannelState
{
    bool live = false;
    std::vector<uint32_t> bits;
};

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

class AudioSourcePassTest : public AudioSourceTest
{
protected:
    struct Speaker
    {
        AudioSource* source = nullptr;
        Vorna::GameObject* object = nullptr;
    };

    AnimationCurve RandomCurve(std::mt19937& random)
    {
        std::uniform_int_distribution<int> keyCount(1, 4);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        AnimationCurve curve;
        const int keys = keyCount(random);
        float time = keys == 1 ? unit(random) : 0.0f;
        for (int k = 0; k < keys; ++k)
        {
            curve.AddKey(AnimationCurve::Keyframe(time, unit(random)));
            time += 0.1f + 0.4f * unit(random);
        }
        if (keys > 1 && unit(random) < 0.2f)
        {
            curve.SetPreInfinity(2);  // repeating: never taken from a kept segment
            curve.SetPostInfinity(2);
        }
        return curve;
    }

    Speaker AddSpeaker(std::mt19937& random, const Scene& scene, AudioClip* looping, AudioClip* once)
    {
        std::uniform_real_distribution<float> coordinate(-40.0f, 40.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        Speaker speaker;
        const Vector3f position(coordinate(random), coordinate(random), coordinate(random));
        speaker.object = MakeObject("speaker", position);
        const bool loops = unit(random) < 0.8f;
        speaker.source = AddSource(*speaker.object, loops ? looping : once);
        speaker.source->SetLoop(loops);
        speaker.source->m_RolloffMode = scene.rolloffMode;
        speaker.source->SetMinDistance(0.5f + 2.0f * unit(random));
        speaker.source->SetMaxDistance(20.0f + 60.0f * unit(random));
        speaker.source->SetVolume(0.25f + 0.75f * unit(random));
        speaker.source->SetDopplerLevel(2.0f * unit(random));
        speaker.source->m_PanLevelCustomCurve = RandomCurve(random);
        speaker.source->m_SpreadCustomCurve = RandomCurve(random);
        speaker.source->m_RolloffCustomCurve = RandomCurve(random);
        speaker.source->Play();
        return speaker;
    }

    /// The scene's frames, each followed by what the kit holds for every
    /// speaker made so far (in the order they were made).
    std::vector<std::vector<ChannelState>> RunScene(const Scene& scene)
    {
        std::mt19937 random(scene.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        AudioClip* looping = ToneClip(440.0, 22050, true);
        AudioClip* once = ToneClip(440.0, 3000, true);
        Vorna::GameObject* listenerObject = MakeObject("listener");
        AddListener(*listenerObject);
        std::vector<Speaker> speakers;
        for (int i = 0; i < 24; ++i)
            speakers.push_back(AddSpeaker(random, scene, looping, once));

        std::vector<std::vector<ChannelState>> frames;
        Vector3f listener(0.0f, 0.0f, 0.0f);
        for (int frame = 0; frame < 48; ++frame)
        {
            if (scene.oneAxis)
            {
                // Only y or only z, or x back and forth between two values:
                // each move changes a single coordinate; some frames stand.
                switch (std::uniform_int_distribution<int>(0, 3)(random))
                {
                case 0:
                    listener.y += 0.25f;
                    break;
                case 1:
                    listener.z -= 0.25f;
                    break;
                case 2:
                    listener.x = listener.x == 0.0f ? 0.5f : 0.0f;
                    break;
                default:
                    break;
                }
                listenerObject->GetTransform()->SetPosition(listener);
            }
            else if (scene.listenerMoves)
            {
                // Small steps within the curves' segments, and now and then a
                // jump across them.
                listener.x += unit(random) < 0.15f ? 30.0f * (unit(random) - 0.5f) : 0.25f;
                listener.z = frame % 16 == 15 ? 0.0f : listener.z + 0.1f;
                listenerObject->GetTransform()->SetPosition(listener);
            }
            const auto pick = [&]() -> Speaker& {
                return speakers[std::uniform_int_distribution<size_t>(0, speakers.size() - 1)(random)];
            };
            if (scene.sourcesMove && unit(random) < 0.5f)
            {
                Speaker& speaker = pick();
                if (speaker.source)
                {
                    Transform* transform = speaker.object->GetTransform();
                    transform->SetPosition(transform->GetPosition() + Vector3f(0.5f, 0.0f, -0.25f));
                }
            }
            if (scene.edits && unit(random) < 0.6f)
            {
                Speaker& speaker = pick();
                if (speaker.source)
                {
                    switch (std::uniform_int_distribution<int>(0, 4)(random))
                    {
                    case 0:
                    {
                        // A key moved in place.
                        AnimationCurve& curve = speaker.source->m_PanLevelCustomCurve;
                        AnimationCurve::KeyArray keys = curve.GetKeys();
                        keys[0].value = unit(random);
                        curve.AssignFromStream(std::move(keys), curve.GetPreInfinityInternal(),
                                               curve.GetPostInfinityInternal());
                        break;
                    }
                    case 1:
                        speaker.source->m_SpreadCustomCurve = RandomCurve(random);
                        break;
                    case 2:
                        speaker.source->m_MaxDistance = 20.0f + 60.0f * unit(random);  // in place, no setter
                        break;
                    case 3:
                        speaker.source->SetVolume(unit(random));
                        break;
                    default:
                        speaker.source->m_RolloffCustomCurve = RandomCurve(random);
                        break;
                    }
                }
            }
            if (scene.lifecycle && unit(random) < 0.5f)
            {
                switch (std::uniform_int_distribution<int>(0, 5)(random))
                {
                case 0:
                    if (Speaker& speaker = pick(); speaker.source)
                        speaker.source->Pause();
                    break;
                case 1:
                    if (Speaker& speaker = pick(); speaker.source)
                        speaker.source->Play();
                    break;
                case 2:
                    if (Speaker& speaker = pick(); speaker.source)
                        speaker.source->Stop(true);
                    break;
                case 3:
                    speakers.push_back(AddSpeaker(random, scene, looping, once));
                    break;
                case 4:
                    if (Speaker& speaker = pick(); speaker.source)
                    {
                        DestroyObjectHighLevel(speaker.object, true);
                        speaker = Speaker();
                    }
                    break;
                default:
                    if (Speaker& speaker = pick(); speaker.source)
                        speaker.source->PlayOneShot(once, 0.5f);
                    break;
                }
            }
            Manager().Update();
            // Mixing ends the short clips' channels, which the sources learn
            // of on a later frame.
            if (frame % 4 == 3)
                Render(1024);
            frames.push_back(Snapshot(speakers));
        }
        return frames;
    }

    std::vector<ChannelState> Snapshot(const std::vector<Speaker>& speakers)
    {
        const AudioKit::SystemState& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
        std::vector<ChannelState> out(speakers.size());
        for (size_t i = 0; i < speakers.size(); ++i)
        {
            if (!speakers[i].source)
                continue;
            for (const AudioKit::ChannelSlot& slot : kit.channels)
            {
                if (!slot.inUse || slot.userData != speakers[i].source)
                    continue;
                ChannelState& state = out[i];
                state.live = true;
                state.bits = {Bits(slot.volume),        Bits(slot.panLevel),      Bits(slot.spread),
                              Bits(slot.position3D.x),  Bits(slot.position3D.y),  Bits(slot.position3D.z),
                              Bits(slot.velocity3D.x),  Bits(slot.velocity3D.y),  Bits(slot.velocity3D.z),
                              Bits(slot.dopplerLevel),  Bits(slot.minDistance),   Bits(slot.maxDistance),
                              Bits(slot.frequency),     uint32_t(slot.paused)};
            }
        }
        return out;
    }

    /// A fresh world for the next run.
    void Restart()
    {
        TearDown();
        SetUp();
    }
};

TEST_F(AudioSourcePassTest, ThePassLeavesTheKitWhatFullUpdatesLeave)
{
    static const char* const kFieldNames[] = {"volume",     "pan level",  "spread",     "position x", "position y",
                                              "position z", "velocity x", "velocity y", "velocity z", "doppler",
                                              "min distance", "max distance", "frequency", "paused"};
    for (const Scene& scene : kScenes)
    {
        SCOPED_TRACE(scene.name);
        Restart();
        const std::vector<std::vector<ChannelState>> passed = RunScene(scene);
        Restart();
        FullUpdateHandlers full;
        SetAudioObjectHandlers(&full);
        const std::vector<std::vector<ChannelState>> expected = RunScene(scene);
        SetAudioObjectHandlers(&GetAudioComponentHandlers());
        ASSERT_EQ(passed.size(), expected.size());
        int differences = 0;
        size_t liveChannels = 0;
        for (size_t frame = 0; frame < expected.size() && differences < 10; ++frame)
        {
            ASSERT_EQ(passed[frame].size(), expected[frame].size()) << "frame " << frame;
            for (size_t i = 0; i < expected[frame].size(); ++i)
            {
                const ChannelState& got = passed[frame][i];
                const ChannelState& want = expected[frame][i];
                liveChannels += want.live;
                if (got.live != want.live)
                {
                    ADD_FAILURE() << "frame " << frame << ", source " << i << ": live " << got.live << ", expected "
                                  << want.live;
                    ++differences;
                    continue;
                }
                for (size_t f = 0; f < want.bits.size(); ++f)
                    if (got.bits[f] != want.bits[f])
                    {
                        ADD_FAILURE() << "frame " << frame << ", source " << i << ": " << kFieldNames[f] << " "
                                      << std::bit_cast<float>(got.bits[f]) << ", expected "
                                      << std::bit_cast<float>(want.bits[f]);
                        ++differences;
                    }
            }
        }
        // The scenes keep most channels live: the comparison is not of empty kits.
        EXPECT_GT(liveChannels, expected.size() * 10) << "live channels over the run";
    }
}

/// The sources whose listener alone moved are worked out four at a time,
/// the rest one by one: every count from one source to three groups and a
/// tail, each source at its own distance in its own curves' segments (or
/// past their ends), must leave what full updates leave.
class AudioSourceMovedCountTest : public AudioSourcePassTest
{
protected:
    std::vector<std::vector<ChannelState>> RunCount(int count, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const Scene scene{"count", seed, AudioSource::kRolloffLinear, true, false, false, false};
        AudioClip* looping = ToneClip(440.0, 22050, true);
        Vorna::GameObject* listenerObject = MakeObject("listener");
        AddListener(*listenerObject);
        std::vector<Speaker> speakers;
        for (int i = 0; i < count; ++i)
            speakers.push_back(AddSpeaker(random, scene, looping, looping));
        std::vector<std::vector<ChannelState>> frames;
        Vector3f listener(0.0f, 0.0f, 0.0f);
        for (int frame = 0; frame < 40; ++frame)
        {
            // Every coordinate moves, by steps that keep most sources in
            // their segments and now and then a jump that takes some out.
            const float jump = unit(random) < 0.2f ? 25.0f : 1.0f;
            listener += Vector3f(0.37f * (unit(random) - 0.3f), -0.21f * unit(random), 0.13f) * jump;
            listenerObject->GetTransform()->SetPosition(listener);
            Manager().Update();
            frames.push_back(Snapshot(speakers));
        }
        return frames;
    }

    /// count sources through the real pass and through full updates of
    /// every source, from the same seed: each frame's channels bit for bit.
    void ExpectPassLeavesWhatFullUpdatesLeave(int count, uint32_t seed)
    {
        Restart();
        const std::vector<std::vector<ChannelState>> passed = RunCount(count, seed);
        Restart();
        FullUpdateHandlers full;
        SetAudioObjectHandlers(&full);
        const std::vector<std::vector<ChannelState>> expected = RunCount(count, seed);
        SetAudioObjectHandlers(&GetAudioComponentHandlers());
        ASSERT_EQ(passed.size(), expected.size());
        int differences = 0;
        for (size_t frame = 0; frame < expected.size() && differences < 10; ++frame)
            for (size_t i = 0; i < expected[frame].size(); ++i)
            {
                ASSERT_TRUE(expected[frame][i].live) << "frame " << frame << ", source " << i;
                if (passed[frame][i].bits != expected[frame][i].bits)
                {
                    ADD_FAILURE() << "frame " << frame << ", source " << i << ": pan level "
                                  << std::bit_cast<float>(passed[frame][i].bits[1]) << ", expected "
                                  << std::bit_cast<float>(expected[frame][i].bits[1]) << "; spread "
                                  << std::bit_cast<float>(passed[frame][i].bits[2]) << ", expected "
                                  << std::bit_cast<float>(expected[frame][i].bits[2]);
                    ++differences;
                }
            }
    }
};

TEST_F(AudioSourceMovedCountTest, EveryCountLeavesTheKitWhatFullUpdatesLeave)
{
    for (int count = 1; count <= 13; ++count)
    {
        SCOPED_TRACE("sources: " + std::to_string(count));
        const uint32_t seed = 100u + uint32_t(count);
        ExpectPassLeavesWhatFullUpdatesLeave(count, seed);
    }
}

/// The loop works out the values of up to 64 records before it sends them:
/// counts about one and two such chunks (a full one, one more record, a
/// partial chunk with and without a tail) must leave what full updates
/// leave, as must counts that stop one short of a chunk.
TEST_F(AudioSourceMovedCountTest, CountsAroundAChunkLeaveTheKitWhatFullUpdatesLeave)
{
    for (int count : {63, 64, 65, 70, 99})
    {
        SCOPED_TRACE("sources: " + std::to_string(count));
        const uint32_t seed = 300u + uint32_t(count);
        ExpectPassLeavesWhatFullUpdatesLeave(count, seed);
    }
}

/// A standing source's record was made against its game object's component
/// list; the pass reads the game object only after some component list
/// anywhere changed. Here, under a listener that moves every frame, some
/// speakers lose their transform (taken out of the list, which tells the
/// source nothing) after many frames in which no list changed, others get
/// it back, and unrelated game objects gain components in between: every
/// frame must leave what full updates leave.
class AudioSourceComponentListTest : public AudioSourcePassTest
{
protected:
    std::vector<std::vector<ChannelState>> Run(uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pick(0, 11);
        const Scene scene{"component lists", seed, AudioSource::kRolloffLinear, true, false, false, false};
        AudioClip* looping = ToneClip(440.0, 22050, true);
        Vorna::GameObject* listenerObject = MakeObject("listener");
        AddListener(*listenerObject);
        std::vector<Speaker> speakers;
        for (int i = 0; i < 12; ++i)
            speakers.push_back(AddSpeaker(random, scene, looping, looping));
        std::vector<Transform*> detached(speakers.size(), nullptr);
        std::vector<std::vector<ChannelState>> frames;
        Vector3f listener(0.0f, 0.0f, 0.0f);
        for (int frame = 0; frame < 60; ++frame)
        {
            listener += Vector3f(0.3f, -0.1f, 0.2f);
            listenerObject->GetTransform()->SetPosition(listener);
            if (frame % 10 == 9)
            {
                // Out of the list (no message), or back in.
                const size_t i = size_t(pick(random));
                Vorna::GameObject& object = *speakers[i].object;
                if (!detached[i])
                {
                    detached[i] = object.GetTransform();
                    object.DetachComponentAt(object.GetComponentIndex(*detached[i]));
                }
                else
                {
                    object.AttachComponent(*detached[i]);
                    detached[i] = nullptr;
                }
            }
            if (frame % 10 == 4)
                MakeObject("bystander");
            Manager().Update();
            frames.push_back(Snapshot(speakers));
        }
        for (size_t i = 0; i < speakers.size(); ++i)
            if (detached[i])
                speakers[i].object->AttachComponent(*detached[i]);
        return frames;
    }
};

TEST_F(AudioSourceComponentListTest, ChangedComponentListsLeaveTheKitWhatFullUpdatesLeave)
{
    for (uint32_t seed : {41u, 42u, 43u})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Restart();
        const std::vector<std::vector<ChannelState>> passed = Run(seed);
        Restart();
        FullUpdateHandlers full;
        SetAudioObjectHandlers(&full);
        const std::vector<std::vector<ChannelState>> expected = Run(seed);
        SetAudioObjectHandlers(&GetAudioComponentHandlers());
        ASSERT_EQ(passed.size(), expected.size());
        int differences = 0;
        for (size_t frame = 0; frame < expected.size() && differences < 10; ++frame)
            for (size_t i = 0; i < expected[frame].size(); ++i)
            {
                if (passed[frame][i].live != expected[frame][i].live ||
                    passed[frame][i].bits != expected[frame][i].bits)
                {
                    ADD_FAILURE() << "frame " << frame << ", source " << i << ": live " << passed[frame][i].live
                                  << ", expected " << expected[frame][i].live;
                    ++differences;
                }
            }
    }
}
}  // namespace
