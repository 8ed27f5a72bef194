// The mixer thread against changes from the main thread: channels started,
// moved between groups, changed and stopped while the null output mixes as
// fast as the system clock lets it. Run under ThreadSanitizer (label stress).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Tests/Kits/Audio/AudioKitTestSupport.h"

using namespace AudioKit;

namespace
{
// Takes the input to have as many channels as the output and ignores the input count: 64 stereo
// frames are 128 samples, each halved. It touches nothing but the two buffers it is given.
Result Halve(DSP*, const float* in, float* out, uint32_t frames, int, int outChannels)
{
    for (uint32_t i = 0; i < frames * uint32_t(outChannels); ++i)
        out[i] = 0.5f * in[i];
    return kOk;
}

// Each turn makes one random change out of eight, then reads the mixer's clock. Results of most
// changes are not checked, since the channel picked may have stopped long ago; the point is that
// both threads work on the same objects.
TEST(AudioKitMixerStress, MainThreadChangesWhileTheKitThreadMixes)
{
    System* system = nullptr;
    ASSERT_EQ(CreateSystem(&system), kOk);
    ASSERT_EQ(system->SetOutput(OutputType::Null), kOk);
    ASSERT_EQ(system->SetDSPBufferSize(64, 4), kOk);  // a block every 1.5 ms
    ASSERT_EQ(system->Init(16, 0, nullptr), kOk);

    const std::vector<float> samples = SineSamples(440.0, 2000);
    CreateSoundInfo info;
    // The length is in bytes: 2000 mono samples × 4 = 8000. Raw data has no header, so channels,
    // rate and format have to be given too.
    info.length = uint32_t(samples.size() * 4);
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kSoundFormatPcmFloat;
    Sound* sound = nullptr;
    ASSERT_EQ(system->CreateSound(reinterpret_cast<const char*>(samples.data()), kModeOpenMemory | kModeOpenRaw,
                                  &info, &sound),
              kOk);
    ChannelGroup* groups[2] = {};
    ASSERT_EQ(system->CreateChannelGroup("a", &groups[0]), kOk);
    ASSERT_EQ(system->CreateChannelGroup("b", &groups[1]), kOk);
    DSPDescription description;
    description.read = &Halve;
    DSP* unit = nullptr;
    ASSERT_EQ(system->CreateDSP(&description, &unit), kOk);

    // A fixed seed repeats the same numbers in every run; how the changes fall between mixed
    // blocks still varies with the threads.
    std::mt19937 random(98);
    std::vector<Channel> channels;
    uint64_t start = 0;
    system->GetDSPClock(&start);
    uint64_t now = start;
    // Both bounds must be met: 20000 turns, and 50 blocks of 64 samples, 3200 on the clock. A fast
    // main thread keeps going until the mixer has had its share.
    for (int i = 0; i < 20000 || now < start + 64 * 50; ++i)
    {
        switch (random() % 8)
        {
            case 0:
            {
                Channel channel;
                if (system->PlaySound(-1, sound, random() % 2 == 0, &channel) == kOk)
                    channels.push_back(channel);
                break;
            }
            case 1:
                // Stopped channels stay in the list, so later turns also call through stale
                // handles. The empty check, here and below, keeps the modulo from dividing by
                // zero.
                if (!channels.empty())
                    channels[random() % channels.size()].Stop();
                break;
            case 2:
                if (!channels.empty())
                    channels[random() % channels.size()].SetChannelGroup(groups[random() % 2]);
                break;
            case 3:
                if (!channels.empty())
                    channels[random() % channels.size()].SetPaused(random() % 2 == 0);
                break;
            case 4:
                // From 20000 to 79999 Hz, about 0.45 to 1.8 times the sound's own rate.
                if (!channels.empty())
                    channels[random() % channels.size()].SetFrequency(float(20000 + random() % 60000));
                break;
            case 5: groups[random() % 2]->SetVolume(float(random() % 100) / 100.0f); break;
            case 6: groups[random() % 2]->AddDSP(unit); break;
            case 7: unit->SetBypass(random() % 2 == 0); break;
        }
        // At 65 handles the oldest 32 go and 33 stay. Their channels are not stopped, only
        // forgotten here.
        if (channels.size() > 64)
            channels.erase(channels.begin(), channels.begin() + 32);
        system->GetDSPClock(&now);
    }
    EXPECT_GT(now, start) << "the kit thread mixed meanwhile";
    // Channels, groups and the unit are left as the last turns set them, so the release has to
    // cope with any mix of states.
    EXPECT_EQ(system->Release(), kOk);
}
}  // namespace

namespace
{
// Batched writes land in the slots the kit thread reads while it mixes:
// 3D positions, pan levels, spreads and volumes of many channels at once,
// some of them stale. The last batch must be what every live channel holds.
TEST(AudioKitMixerStress, BatchedChannelValuesLandWhileTheKitThreadMixes)
{
    System* system = nullptr;
    ASSERT_EQ(CreateSystem(&system), kOk);
    ASSERT_EQ(system->SetOutput(OutputType::Null), kOk);
    ASSERT_EQ(system->SetDSPBufferSize(64, 4), kOk);
    ASSERT_EQ(system->Init(32, 0, nullptr), kOk);
    const Vector3 origin, forward{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(system->Set3DListenerAttributes(0, &origin, &origin, &forward, &up), kOk);

    const std::vector<float> samples = SineSamples(440.0, 2000);
    CreateSoundInfo info;
    info.length = uint32_t(samples.size() * 4);
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kSoundFormatPcmFloat;
    Sound* sound = nullptr;
    // Looping keeps a channel from ending by itself after the tone's 45 ms, which would leave
    // little for the batches to write to.
    ASSERT_EQ(system->CreateSound(reinterpret_cast<const char*>(samples.data()),
                                  kModeOpenMemory | kModeOpenRaw | kModeLoopNormal | kMode3D, &info, &sound),
              kOk);
    std::vector<Channel> channels(24);
    for (Channel& channel : channels)
        ASSERT_EQ(system->PlaySound(-1, sound, false, &channel), kOk);

    std::mt19937 random(100);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Slot c of channels, batch and results belongs to the same channel throughout.
    std::vector<ChannelValues> batch(channels.size());
    std::vector<Result> results(channels.size());
    uint64_t start = 0, now = 0;
    system->GetDSPClock(&start);
    now = start;
    for (int i = 0; i < 20000 || now < start + 64 * 50; ++i)
    {
        for (size_t c = 0; c < channels.size(); ++c)
        {
            ChannelValues& entry = batch[c];
            // Taken anew each turn, as the previous one may have put another channel in this slot.
            entry.channel = channels[c];
            entry.fields = ChannelValues::kPosition | ChannelValues::kVelocity | ChannelValues::kPanLevel |
                           ChannelValues::kSpread | ChannelValues::kVolume;
            // x runs from -10 to 10 and z from 0 to 20, on the side the listener faces.
            entry.position = {unit(random) * 20.0f - 10.0f, 0.0f, unit(random) * 20.0f};
            entry.velocity = {unit(random), 0.0f, 0.0f};
            entry.panLevel = unit(random);
            entry.spread = unit(random) * 360.0f;
            entry.volume = unit(random);
        }
        // Now and then a channel goes stale under the batch and comes back.
        if (random() % 16 == 0)
            channels[random() % channels.size()].Stop();
        // The stop comes after the batch was filled, so the batch still carries the dead handle.
        // The call as a whole must return kOk all the same; only that entry reports
        // kErrInvalidHandle, and its slot then gets a new channel.
        ASSERT_EQ(system->SetChannelValues(batch.data(), uint32_t(batch.size()), results.data()), kOk);
        for (size_t c = 0; c < channels.size(); ++c)
            if (results[c] == kErrInvalidHandle)
                ASSERT_EQ(system->PlaySound(-1, sound, false, &channels[c]), kOk);
            else
                ASSERT_EQ(results[c], kOk);
        system->GetDSPClock(&now);
    }
    EXPECT_GT(now, start) << "the kit thread mixed meanwhile";
    for (size_t c = 0; c < channels.size(); ++c)
    {
        if (!(batch[c].channel == channels[c]))
            continue;  // replaced after the last batch
        Vector3 position, velocity;
        float volume = 0.0f;
        ASSERT_EQ(channels[c].Get3DAttributes(&position, &velocity), kOk);
        ASSERT_EQ(channels[c].GetVolume(&volume), kOk);
        // Compared exactly: the values must come back as written. Pan level and spread are not
        // read back.
        EXPECT_EQ(position.x, batch[c].position.x);
        EXPECT_EQ(position.z, batch[c].position.z);
        EXPECT_EQ(velocity.x, batch[c].velocity.x);
        EXPECT_EQ(volume, batch[c].volume);
    }
    EXPECT_EQ(system->Release(), kOk);
}
}  // namespace

namespace
{
/// A 16-bit stereo WAV of a tone, frames long.
std::vector<uint8_t> ToneWav(uint32_t frames)
{
    std::vector<uint8_t> out;
    // Appends the low n bytes of v, lowest first: put(44100, 4) gives 44 AC 00 00.
    auto put = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The size counts what follows this field: 4 bytes of WAVE, 24 of fmt chunk, 8 of data header,
    // then the samples. 3000 frames give 12036.
    put(36 + frames * 4, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt chunk: 16 bytes long, PCM, two channels, the rate, 176400 bytes a second, 4 bytes a
    // frame, 16 bits a sample.
    put(16, 4), put(1, 2), put(2, 2), put(kRate, 4), put(kRate * 4, 4), put(4, 2), put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(frames * 4, 4);
    // f counts samples, not frames, so the right channel runs 0.03 rad ahead of the left and each
    // steps 0.06 rad a frame, about 421 Hz.
    for (uint32_t f = 0; f < frames * 2; ++f)
        put(uint16_t(int16_t(8000.0 * std::sin(f * 0.03))), 2);
    return out;
}

TEST(AudioKitStreamStress, StreamsDecodeOnTheKitThreadWhileTheMainThreadMakesMovesAndDropsThem)
{
    System* system = nullptr;
    ASSERT_EQ(CreateSystem(&system), kOk);
    ASSERT_EQ(system->SetOutput(OutputType::Null), kOk);
    ASSERT_EQ(system->SetDSPBufferSize(64, 4), kOk);
    ASSERT_EQ(system->Init(16, 0, nullptr), kOk);
    const std::vector<uint8_t> wav = ToneWav(3000);
    CreateSoundInfo info;
    // 44 header bytes + 3000 × 4 = 12044. Nothing else is set, as the WAV header carries the
    // format.
    info.length = uint32_t(wav.size());
    std::mt19937 random(99);
    std::vector<Sound*> sounds;
    std::vector<Channel> channels;
    uint64_t start = 0, now = 0;
    system->GetDSPClock(&start);
    // Runs for 200 blocks at least, four times as long as the tests above.
    for (int i = 0; i < 20000 || now < start + 64 * 200; ++i)
    {
        switch (random() % 6)
        {
            case 0:
            {
                Sound* sound = nullptr;
                if (sounds.size() < 8 &&
                    system->CreateSound(reinterpret_cast<const char*>(wav.data()),
                                        kModeOpenMemory | kModeCreateStream | (random() % 2 ? kModeLoopNormal : 0),
                                        &info, &sound) == kOk)
                    sounds.push_back(sound);
                break;
            }
            case 1:
                if (!sounds.empty())
                {
                    Channel channel;
                    if (system->PlaySound(-1, sounds[random() % sounds.size()], false, &channel) == kOk)
                        channels.push_back(channel);
                }
                break;
            // Positions 0 to 2999 all lie within the 3000 frames. Handles are never taken out of
            // the list, so a purely random pick would mostly hit old channels.
            case 2:
                // Mostly the newest channel: the one most likely still playing.
                if (!channels.empty())
                    channels[random() % 2 ? channels.size() - 1 : random() % channels.size()].SetPosition(
                        uint32_t(random() % 3000), TimeUnit::Pcm);
                break;
            case 3:
                if (!channels.empty())
                    channels[random() % channels.size()].SetFrequency(float(20000 + random() % 100000));
                break;
            case 4:
                // Runs in one turn of 24 on average, against one in six for creating, so the list
                // tends to stay near its limit of 8. The pointer leaves the list with the release
                // and is not used again, while channels that played the sound stay listed.
                if (!sounds.empty() && random() % 4 == 0)
                {
                    const size_t index = random() % sounds.size();
                    sounds[index]->Release();
                    sounds.erase(sounds.begin() + ptrdiff_t(index));
                }
                break;
            default:
            {
                uint32_t position = 0;
                if (!channels.empty())
                    channels[random() % channels.size()].GetPosition(&position, TimeUnit::Pcm);
                break;
            }
        }
        system->GetDSPClock(&now);
    }
    EXPECT_GT(now, start) << "the kit thread mixed meanwhile";
    system->Release();
}
}  // namespace
