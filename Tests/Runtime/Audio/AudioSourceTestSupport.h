#pragma once
// Audio sources and listeners in a small scene: the player loop harness
// (time manager, play mode, object model) with the audio library's classes,
// a started audio manager on the kit's offline output with the call probe,
// the audio filter base and a test filter that halves its input, a stand-in
// rigid body, clips of 0.5 s tones, and offline renders written as float WAV
// files for the numpy measurement script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Tests/Kits/Audio/AudioKitTestSupport.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Player/PlayerLoopHarness.h"
#include "Tests/Support/ScratchFolder.h"

/// An audio filter whose unit halves its input (stands in for a concrete
/// filter class).
class TestHalvingFilter : public AudioFilter
{
    VORNA_STAND_IN_CLASS(AudioDistortionFilter, 170)
public:
    explicit TestHalvingFilter(int label) : AudioFilter(label) {}

protected:
    AudioKit::Result CreateKitDSP(AudioKit::System& system, AudioKit::DSP** outDSP) override;
};

/// A component of class 54 (stands in for the rigid body).
class TestRigidbody : public Vorna::Component
{
    VORNA_STAND_IN_CLASS(Rigidbody, 54)
public:
    explicit TestRigidbody(int label) : Component(label) {}
};

class AudioSourceTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    /// The filter classes a test works with: the filter base and the halving
    /// test filter unless a fixture registers others (the module's list).
    virtual void RegisterFilterClasses();
    /// The kit's output: offline (mixed by Render) with the call probe,
    /// unless a fixture asks for the null output's own mixing thread (and
    /// then no probe, whose records are the main thread's).
    virtual bool MixesOnItsOwnThread() const { return false; }

    /// An active game object with a transform at the position, under parent
    /// when given.
    Vorna::GameObject* MakeObject(const std::string& name, Vector3f position = Vector3f(0, 0, 0),
                                  Vorna::GameObject* parent = nullptr);
    /// A source (reset, play on awake off unless asked) attached to the object.
    AudioSource* AddSource(Vorna::GameObject& gameObject, AudioClip* clip = nullptr, bool playOnAwake = false);
    AudioListener* AddListener(Vorna::GameObject& gameObject);
    TestHalvingFilter* AddFilter(Vorna::GameObject& gameObject);
    /// A clip of a float WAV tone: amplitude × sin(2π hz n / 44100 + phase).
    AudioClip* ToneClip(double hz = 440.0, uint32_t frames = 22050, bool is3D = false, double amplitude = 0.5,
                        double phase = 0.0);

    /// Mixes frames (stereo, interleaved).
    std::vector<float> Render(uint32_t frames);
    /// Writes the frames as a float WAV file and measures them.
    AudioMeasurement Measure(const std::vector<float>& frames, const std::vector<std::string>& options = {});
    /// The RMS level (dB, left channel) of frames.
    double LevelDb(const std::vector<float>& frames);

    AudioManager& Manager() { return *m_Manager; }
    TimeManager& Time() { return *m_Harness->Time(); }

    RecordingKitProbe m_Probe;
    std::unique_ptr<PlayerLoopHarness> m_Harness;
    AudioManager* m_Manager = nullptr;
    std::vector<int32_t> m_Objects;  // the root game objects' ids (a test may destroy them)
    std::vector<AudioClip*> m_Clips;
    ScratchFolder m_Scratch;
    int m_Renders = 0;
};
