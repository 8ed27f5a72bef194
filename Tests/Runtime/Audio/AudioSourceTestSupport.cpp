/*
 * Builds and tears down the small audio scene the source tests run in, and turns what it plays
 * into numbers. SetUp starts a fresh player loop and an audio manager; the Make and Add helpers
 * then create objects and attach their components to an already active object. Sound goes from
 * ToneClip through the kit into Render, and from there as a WAV file into Measure. The root ids
 * and clips collected on the way are what TearDown destroys, before the manager they depend on.
 */
#include "Tests/Runtime/Audio/AudioSourceTestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Audio/AudioClipTestSupport.h"

namespace
{
// Output channels with no matching input are written as silence: with one input and two outputs, a
// sample of 0.8 becomes 0.4 and 0. The whole output buffer is written, so nothing stale stays in
// it.
AudioKit::Result HalveRead(AudioKit::DSP*, const float* in, float* out, uint32_t frames, int inChannels,
                           int outChannels)
{
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < outChannels; ++c)
            out[size_t(f) * size_t(outChannels) + size_t(c)] =
                c < inChannels ? 0.5f * in[size_t(f) * size_t(inChannels) + size_t(c)] : 0.0f;
    return AudioKit::kOk;
}

// Takes effect once per process although every SetUp calls it: the static flag outlives the
// fixture, so the bindings are not added twice. The binding array is static too and stays alive
// after the return.
void AddTestBindings()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    AddEngineClassBindings(GetAudioClassBindings());
    static const ClassBinding testBindings[] = {BindClass<TestRigidbody>()};
    AddEngineClassBindings(testBindings);
}

void PutFloatWav(const std::string& path, const std::vector<float>& frames)
{
    std::vector<uint8_t> out;
    // Appends the low byte first, as WAV requires on any host: put(44100, 4) gives 44 AC 00 00.
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t dataBytes = uint32_t(frames.size() * 4);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples. 8192 stereo frames are 65536
    // data bytes.
    put(36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    // Format 3 is IEEE float. Two channels of 4 bytes make the 8-byte frame that the byte rate and
    // block size below rely on.
    put(3, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 8, 4);
    put(8, 2);
    put(32, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    const size_t header = out.size();
    out.resize(header + dataBytes);
    memcpy(out.data() + header, frames.data(), dataBytes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}
}  // namespace

AudioKit::Result TestHalvingFilter::CreateKitDSP(AudioKit::System& system, AudioKit::DSP** outDSP)
{
    AudioKit::DSPDescription description;
    strcpy(description.name, "halve");
    description.read = &HalveRead;
    return system.CreateDSP(&description, outDSP);
}

void AudioSourceTest::RegisterFilterClasses()
{
    // The filter base and the test filter are in no class list the player runs.
    RegisterClass(AudioFilter::kClassId, 8, AudioFilter::kClassName, int(sizeof(AudioFilter)), nullptr, true);
    // Its base is registered just before it. Of the two, only this class gets a produce function,
    // which AddFilter needs to create the filter by class id.
    RegisterClass(TestHalvingFilter::kClassId, AudioFilter::kClassId, TestHalvingFilter::kClassName,
                  int(sizeof(TestHalvingFilter)), &ProduceObject<TestHalvingFilter>, false);
}

void AudioSourceTest::SetUp()
{
    AddTestBindings();
    AudioTrace().clear();
    // Output and probe are chosen before the manager starts its system, so that the system comes
    // up with them.
    AudioKit::SetDefaultOutput(MixesOnItsOwnThread() ? AudioKit::OutputType::Null : AudioKit::OutputType::Offline);
    AudioKit::SetCallProbe(MixesOnItsOwnThread() ? nullptr : &m_Probe);
    m_Harness = std::make_unique<PlayerLoopHarness>();
    RegisterFilterClasses();
    InitializeAllClasses();  // the derivation matrix with the extras
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    AudioSource::InitializeClass();
    AudioListener::InitializeClass();
    BuildMessageDispatchTable();
    SetPlayModeActive(true);

    m_Manager = NewObject<AudioManager>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*m_Manager);
    m_Harness->ReplaceManager(kAudioManagerSlot, m_Manager);
    m_Manager->FinishLoad(0);
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs.
    ASSERT_NE(m_Manager->GetSystem(), nullptr);
    SetAudioObjectHandlers(&GetAudioComponentHandlers());
    AudioTrace().clear();
}

void AudioSourceTest::TearDown()
{
    // Sources before clips before the manager: each holds the next one's kit objects.
    for (int32_t id : m_Objects)
        if (Object* gameObject = FindLoadedObject(id))
            DestroyObjectHighLevel(gameObject, true);
    m_Objects.clear();
    for (AudioClip* clip : m_Clips)
        DestroySingleObject(clip);
    m_Clips.clear();
    // The slot is emptied before the manager is destroyed, so the manager table never holds a
    // pointer to a dead object.
    SetManagerByIndex(kAudioManagerSlot, nullptr);
    DestroySingleObject(m_Manager);
    m_Manager = nullptr;
    ReleaseMessageHandler();
    m_Harness.reset();
    SetAudioObjectHandlers(nullptr);
    AudioKit::SetCallProbe(nullptr);
    AudioKit::SetDefaultOutput(AudioKit::OutputType::Null);
    AudioKit::SetMemoryCallbacks(nullptr, nullptr, nullptr);
    AudioTrace().clear();
}

Vorna::GameObject* AudioSourceTest::MakeObject(const std::string& name, Vector3f position, Vorna::GameObject* parent)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
    auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
    transform->Reset();
    gameObject->AttachComponent(*transform);
    if (parent)
        transform->SetParent(parent->GetTransform(), 0);
    // Set after the parent, so the position is local to it: (1, 0, 0) under an unrotated, unscaled
    // parent at (5, 0, 0) ends up at (6, 0, 0).
    transform->SetLocalPosition(position);
    gameObject->Activate();
    // Only roots are recorded, since a child goes when its root is destroyed.
    if (!parent)
        m_Objects.push_back(gameObject->GetInstanceId());
    return gameObject;
}

AudioSource* AudioSourceTest::AddSource(Vorna::GameObject& gameObject, AudioClip* clip, bool playOnAwake)
{
    auto* source = static_cast<AudioSource*>(CreateObjectFromCode(AudioSource::kClassId, 0, kMemBaseObject, 0));
    source->Reset();
    // The fields are set before attaching because the object is already active: a play-on-awake
    // source starts as soon as it is attached.
    source->m_PlayOnAwake = playOnAwake;
    source->m_AudioClip = PPtr<AudioClip>(clip);
    gameObject.AttachComponent(*source);
    return source;
}

AudioListener* AudioSourceTest::AddListener(Vorna::GameObject& gameObject)
{
    auto* listener = static_cast<AudioListener*>(CreateObjectFromCode(AudioListener::kClassId, 0, kMemBaseObject, 0));
    listener->Reset();
    gameObject.AttachComponent(*listener);
    return listener;
}

TestHalvingFilter* AudioSourceTest::AddFilter(Vorna::GameObject& gameObject)
{
    auto* filter =
        static_cast<TestHalvingFilter*>(CreateObjectFromCode(TestHalvingFilter::kClassId, 0, kMemBaseObject, 0));
    filter->Reset();
    gameObject.AttachComponent(*filter);
    return filter;
}

AudioClip* AudioSourceTest::ToneClip(double hz, uint32_t frames, bool is3D, double amplitude, double phase)
{
    std::vector<int64_t> samples(frames);
    for (uint32_t n = 0; n < frames; ++n)
    {
        const float value = float(amplitude * std::sin(2.0 * M_PI * hz * double(n) / 44100.0 + phase));
        // MakeWav takes integer samples, so the float's bit pattern travels inside one. Going
        // through uint32_t avoids sign extension: -0.5 is passed as 0xBF000000, a positive 64-bit
        // value.
        uint32_t bits = 0;
        memcpy(&bits, &value, 4);
        samples[n] = int64_t(bits);
    }
    const std::vector<uint8_t> bytes = MakeWav(32, true, 1, samples);
    AudioClip* clip = NewObject<AudioClip>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*clip);
    clip->SetName("tone");
    clip->m_3D = is3D;
    clip->m_AudioData.assign(bytes.begin(), bytes.end());
    // A failed load is reported without returning, so the clip still reaches m_Clips and TearDown
    // destroys it.
    EXPECT_TRUE(clip->LoadSound());
    m_Clips.push_back(clip);
    return clip;
}

std::vector<float> AudioSourceTest::Render(uint32_t frames)
{
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_EQ(m_Manager->GetSystem()->Render(out.data(), frames), AudioKit::kOk);
    return out;
}

AudioMeasurement AudioSourceTest::Measure(const std::vector<float>& frames, const std::vector<std::string>& options)
{
    // The counter gives each render its own file, render0.wav, render1.wav and so on, so one
    // measurement does not overwrite another's input.
    const std::string path = m_Scratch.Join("render" + std::to_string(m_Renders++) + ".wav");
    PutFloatWav(path, frames);
    AudioMeasurement measured = MeasureWav(path, options, m_Scratch.Path());
    EXPECT_EQ(measured.error, "");
    return measured;
}

double AudioSourceTest::LevelDb(const std::vector<float>& frames)
{
    return Measure(frames).rmsDb[0];
}
