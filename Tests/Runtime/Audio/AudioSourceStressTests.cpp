// Sources updated on the main thread while the kit's own thread mixes them:
// the mixer ends channels and asks for roll-off gains while the manager's
// pass passes standing sources over on their records. Run under
// ThreadSanitizer (label stress).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Kits/Audio/AudioKitInternal.h"
#include "Tests/Runtime/Audio/AudioSourceTestSupport.h"

namespace
{
class AudioSourceMixingStress : public AudioSourceTest
{
protected:
    bool MixesOnItsOwnThread() const override { return true; }
};

// Channels that end while mixing are learned of by standing sources on their
// next frame; looping ones play on; moved ones keep being sent.
TEST_F(AudioSourceMixingStress, StandingSourcesLearnOfChannelsTheMixerEnded)
{
    AudioClip* shortClip = ToneClip(440.0, 441, true);   // 10 ms
    AudioClip* longClip = ToneClip(440.0, 22050, true);  // looped
    AddListener(*MakeObject("listener"));
    struct Speaker
    {
        Vorna::GameObject* object;
        AudioSource* source;
        bool loops;
    };
    std::vector<Speaker> speakers;
    for (int i = 0; i < 40; ++i)
    {
        const bool loops = i % 2 == 0;
        Vorna::GameObject* object = MakeObject("speaker", Vector3f(float(i), 0.0f, 10.0f));
        AudioSource* source = AddSource(*object, loops ? longClip : shortClip);
        source->SetLoop(loops);
        source->SetMaxDistance(100.0f);
        source->Play();
        speakers.push_back({object, source, loops});
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int frame = 0; std::chrono::steady_clock::now() < deadline; ++frame)
    {
        if (frame % 8 == 0)
            for (Speaker& speaker : speakers)
                if (!speaker.loops && speaker.source->GetMainChannel().IsNull())
                    speaker.source->Play();
        if (frame % 5 == 0)
            speakers[size_t(frame) % speakers.size()].object->GetTransform()->SetPosition(
                Vector3f(float(frame % 7), 1.0f, 10.0f));
        Manager().Update();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Long enough for every short channel to end, then one frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Manager().Update();
    for (const Speaker& speaker : speakers)
    {
        if (speaker.loops)
        {
            EXPECT_FALSE(speaker.source->GetMainChannel().IsNull());
            EXPECT_TRUE(speaker.source->IsPlaying());
        }
        else
        {
            EXPECT_TRUE(speaker.source->GetMainChannel().IsNull()) << "the ended channel is let go";
            EXPECT_FALSE(speaker.source->IsPlaying());
        }
    }
    for (Speaker& speaker : speakers)
        speaker.source->Stop(true);
}

// Standing sources around a listener that moves every frame: each pass sends
// their pan levels and spreads in one batch while the mixer reads them, and
// some sources end and start meanwhile. After the last pass the kit holds
// what the curves give at each source's distance.
TEST_F(AudioSourceMixingStress, BatchedValuesOfAMovingListenersPassLandWhileTheKitMixes)
{
    AudioClip* shortClip = ToneClip(440.0, 441, true);
    AudioClip* longClip = ToneClip(440.0, 22050, true);
    Vorna::GameObject* listenerObject = MakeObject("listener");
    AddListener(*listenerObject);
    std::vector<AudioSource*> sources;
    for (int i = 0; i < 40; ++i)
    {
        const bool loops = i % 4 != 0;
        AudioSource* source = AddSource(*MakeObject("speaker", Vector3f(float(i), 0.0f, 10.0f)),
                                        loops ? longClip : shortClip);
        source->SetLoop(loops);
        source->SetMaxDistance(100.0f);
        source->m_PanLevelCustomCurve.RemoveKeys(0, source->m_PanLevelCustomCurve.GetKeyCount());
        source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
        source->m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(1.0f, 1.0f));
        source->m_SpreadCustomCurve.RemoveKeys(0, source->m_SpreadCustomCurve.GetKeyCount());
        source->m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
        source->m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(1.0f, 0.0f));
        source->Play();
        sources.push_back(source);
    }
    Vector3f listener(0.0f, 0.0f, 0.0f);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int frame = 0; std::chrono::steady_clock::now() < deadline; ++frame)
    {
        if (frame % 8 == 0)
            for (AudioSource* source : sources)
                if (source->GetMainChannel().IsNull())
                    source->Play();
        listener = Vector3f(float(frame % 50) * 0.5f, 0.0f, float(frame % 7));
        listenerObject->GetTransform()->SetPosition(listener);
        Manager().Update();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    auto& kit = *static_cast<AudioKit::SystemState*>(Manager().GetSystem());
    std::lock_guard<std::recursive_mutex> lock(kit.mutex);
    int checked = 0;
    for (AudioSource* source : sources)
    {
        for (const AudioKit::ChannelSlot& slot : kit.channels)
        {
            if (!slot.inUse || slot.userData != source)
                continue;
            const float t = Magnitude(source->GetLastPosition() - listener) / 100.0f;
            EXPECT_EQ(slot.panLevel,
                      std::clamp(source->m_PanLevelCustomCurve.Evaluate(std::clamp(t, 0.0f, 1.0f)), 0.0f, 1.0f));
            EXPECT_EQ(slot.spread, std::clamp(source->m_SpreadCustomCurve.Evaluate(std::clamp(t, 0.0f, 1.0f)) * 360.0f,
                                              0.0f, 360.0f));
            ++checked;
        }
    }
    EXPECT_GE(checked, 30) << "the looping sources at least";
}
}  // namespace
