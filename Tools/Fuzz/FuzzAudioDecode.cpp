// Sound files as outside bytes, through the audio kit's decoders in every
// way a sound is made from them: a sample decoded at creation, a compressed
// sample, a stream from memory and a stream through file callbacks, each
// read to its end (the sample through a lock, the others by playing it on
// the offline output). Nothing may crash, read outside the bytes or hang.
//
// Built three times: as fuzz_wav, fuzz_aiff and fuzz_mp3, FUZZ_SOUND_TYPE is
// the type the kit is told (so that the fuzzer need not find the signature),
// and 0 (detect) when the last byte's bit 0 is set. As fuzz_webclip the
// bytes arrive through file callbacks in a schedule the last bytes choose:
// a read may find nothing yet, a short piece, or the end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Kits/Audio/AudioKit.h"

#ifndef FUZZ_SOUND_TYPE
#error "FUZZ_SOUND_TYPE names the sound type the target feeds the kit"
#endif

namespace
{
using namespace AudioKit;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

/// A download that grows by the schedule's steps, one step per read.
struct Download
{
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t arrived = 0;
    size_t position = 0;
    const uint8_t* schedule = nullptr;
    size_t scheduleLength = 0;
    size_t step = 0;
    bool done = false;
};

void Advance(Download& d)
{
    const uint8_t s = d.scheduleLength ? d.schedule[d.step++ % d.scheduleLength] : 255;
    d.arrived = std::min(d.size, d.arrived + size_t(s) * 37);
    if (d.arrived == d.size || d.step > 4096)
    {
        d.arrived = d.size;
        d.done = true;
    }
}

Result DownloadOpen(const char* name, uint32_t* outSize, void** outHandle, void** outUserData)
{
    Download* d = reinterpret_cast<Download*>(const_cast<char*>(name));
    Advance(*d);
    if (d->arrived == 0)
        return kErrNotReady;
    *outSize = uint32_t(d->size);
    *outHandle = d;
    *outUserData = d;
    return kOk;
}
Result DownloadClose(void*, void*)
{
    return kOk;
}
Result DownloadRead(void* handle, void* buffer, uint32_t bytes, uint32_t* outRead, void*)
{
    Download& d = *static_cast<Download*>(handle);
    Advance(d);
    *outRead = 0;
    if (d.position > d.arrived)
        return kErrNotReady;
    const size_t n = std::min<size_t>(d.arrived - d.position, bytes);
    memcpy(buffer, d.bytes + d.position, n);
    d.position += n;
    *outRead = uint32_t(n);
    if (n == 0 && bytes && !d.done)
        return kErrNotReady;
    return n < bytes ? kErrFileEof : kOk;
}
Result DownloadSeek(void* handle, uint32_t position, void*)
{
    Download& d = *static_cast<Download*>(handle);
    if (position > d.size)
        return kErrFileCouldNotSeek;
    d.position = position;
    return kOk;
}

/// Reads the sound to its end: every sample byte through a lock, or, for a
/// sound that decodes while it plays, by playing it out.
void ReadAll(System* system, Sound* sound)
{
    uint32_t frames = 0, bytes = 0, milliseconds = 0;
    Check(sound->GetLength(&frames, TimeUnit::Pcm) == kOk);
    Check(sound->GetLength(&bytes, TimeUnit::PcmBytes) == kOk);
    Check(sound->GetLength(&milliseconds, TimeUnit::Ms) == kOk);
    int channels = 0, bits = 0;
    sound->GetFormat(nullptr, nullptr, &channels, &bits);
    Check(channels >= 1 && channels <= 8);
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    if (sound->Lock(0, bytes, &r1, &r2, &l1, &l2) == kOk)
    {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < l1; ++i)
            sum = uint8_t(sum + static_cast<uint8_t*>(r1)[i]);
        Check(l1 == bytes && l2 == 0);
        sound->Unlock(r1, r2, l1, l2);
        return;
    }
    Channel channel;
    if (system->PlaySound(-1, sound, false, &channel) != kOk)
        return;
    channel.SetFrequency(44100.0f * 4.0f);  // four frames a frame: fewer blocks
    std::vector<float> block(4096 * 2);
    for (int i = 0; i < 64; ++i)
    {
        bool playing = false;
        if (channel.IsPlaying(&playing) != kOk)
            break;
        system->Update();  // where file callbacks read ahead
        system->Render(block.data(), 4096);
    }
}

System* StartSystem()
{
    static System* system = [] {
        System* made = nullptr;
        SetDefaultOutput(OutputType::Offline);
        CreateSystem(&made);
        made->Init(8, 0, nullptr);
        return made;
    }();
    return system;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1u << 20))
        return 0;
    System* system = StartSystem();
    const uint8_t control = data[size - 1];
    const uint8_t* schedule = data + size - 2;  // the arrival schedule's bytes, read backwards
    size_t scheduleLength = 1;
    if (FUZZ_SOUND_TYPE == 0)
    {
        // fuzz_webclip: the last 16 bytes are the schedule.
        scheduleLength = std::min<size_t>(16, size - 2);
        schedule = data + size - 1 - scheduleLength;
        size -= scheduleLength;
    }
    --size;
    const int type = (control & 1) ? 0 : FUZZ_SOUND_TYPE;

    const uint32_t modes[] = {0, kModeCreateCompressedSample, kModeCreateStream};
    for (uint32_t mode : modes)
    {
        if (FUZZ_SOUND_TYPE == 0)
            break;
        CreateSoundInfo info;
        info.length = uint32_t(size);
        info.suggestedSoundType = SoundType(type);
        Sound* sound = nullptr;
        if (system->CreateSound(reinterpret_cast<const char*>(data), kModeOpenMemory | mode, &info, &sound) == kOk)
        {
            ReadAll(system, sound);
            sound->Release();
        }
        else
            Check(sound == nullptr);
    }

    // Through file callbacks, as a download is read: a sample of the whole,
    // or a stream while the bytes arrive.
    for (uint32_t mode : {uint32_t(kModeCreateSample), uint32_t(kModeCreateStream)})
    {
        Download download;
        download.bytes = data;
        download.size = size;
        download.schedule = schedule;
        download.scheduleLength = scheduleLength;
        CreateSoundInfo info;
        info.suggestedSoundType = SoundType(FUZZ_SOUND_TYPE == 0 ? ((control >> 1) & 1 ? 13 : 20) : type);
        if (info.suggestedSoundType == 0)
            info.suggestedSoundType = kSoundTypeWav;
        info.fileOpenCallback = &DownloadOpen;
        info.fileCloseCallback = &DownloadClose;
        info.fileReadCallback = &DownloadRead;
        info.fileSeekCallback = &DownloadSeek;
        Sound* sound = nullptr;
        if (system->CreateSound(reinterpret_cast<const char*>(&download), mode, &info, &sound) == kOk)
        {
            ReadAll(system, sound);
            sound->Release();
        }
    }
    return 0;
}
