// The outputs: the null output's thread, paced by the system's clock; the
// WAV writer's file (32-bit float, its header kept current after every
// render); and SDL2's audio device, whose callback mixes.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>

#include "Kits/Audio/AudioKitInternal.h"
#include "Kits/Host/HostClock.h"

namespace AudioKit
{
namespace
{
/// The monotonic clock of systems given none. Never destroyed: a null
/// output's thread may still read it while the process exits, after the
/// static objects are gone, until the engine's exit hook closes the system.
HostClock& SystemClock()
{
    alignas(HostSystemClock) static unsigned char storage[sizeof(HostSystemClock)];
    static HostClock* clock = new (storage) HostSystemClock();
    return *clock;
}

// --- Null output ---

void* NullOutputThread(void* argument)
{
    SystemState& system = *static_cast<SystemState*>(argument);
    HostClock& clock = system.clock ? *system.clock : SystemClock();
    const double blockSeconds = double(system.bufferLength) / SystemState::kSampleRate;
    uint64_t blocksMixed = 0;
    while (!system.stopThread.load(std::memory_order_acquire))
    {
        // Frames due, to the nearest frame: a clock counted in whole
        // nanoseconds reaches a block's end exactly at its rounding.
        const uint64_t elapsed = clock.NowNanoseconds() - system.clockOrigin;
        const uint64_t framesDue =
            uint64_t(std::llround(double(elapsed) * SystemState::kSampleRate / 1.0e9));
        const uint64_t blocksDue = framesDue / system.bufferLength;
        while (blocksMixed < blocksDue && !system.stopThread.load(std::memory_order_acquire))
        {
            std::scoped_lock lock(system.mutex);
            system.MixFrames(system.scratch.data(), system.bufferLength);
            ++blocksMixed;
        }
        clock.Sleep(blockSeconds / 4.0);
    }
    return nullptr;
}

// --- WAV writer ---

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v & 0xffff);
    Put16(p + 2, v >> 16);
}

constexpr size_t kWavHeaderSize = 58;  // RIFF, fmt (18 bytes), fact, data

/// The header of a float WAV file holding frames stereo frames.
void BuildWavHeader(uint8_t* header, uint64_t frames)
{
    const uint32_t channels = SystemState::kOutputChannels;
    const uint32_t dataBytes = uint32_t(frames * channels * 4);
    memcpy(header, "RIFF", 4);
    Put32(header + 4, uint32_t(kWavHeaderSize - 8 + dataBytes));
    memcpy(header + 8, "WAVE", 4);
    memcpy(header + 12, "fmt ", 4);
    Put32(header + 16, 18);
    Put16(header + 20, 3);  // IEEE float
    Put16(header + 22, channels);
    Put32(header + 24, SystemState::kSampleRate);
    Put32(header + 28, SystemState::kSampleRate * channels * 4);
    Put16(header + 32, channels * 4);
    Put16(header + 34, 32);
    Put16(header + 36, 0);
    memcpy(header + 38, "fact", 4);
    Put32(header + 42, 4);
    Put32(header + 46, uint32_t(frames));
    memcpy(header + 50, "data", 4);
    Put32(header + 54, dataBytes);
}

bool WriteAll(int file, const void* data, size_t size, off_t offset)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t written = pwrite(file, bytes, size, offset);
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
}

// --- SDL ---

void SdlCallback(void* userData, Uint8* stream, int length)
{
    SystemState& system = *static_cast<SystemState*>(userData);
    std::scoped_lock lock(system.mutex);
    system.MixFrames(reinterpret_cast<float*>(stream),
                     uint32_t(length) / (sizeof(float) * SystemState::kOutputChannels));
}
}  // namespace

int SdlDeviceCount()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    const int count = SDL_GetNumAudioDevices(0);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // -1: SDL cannot list the devices, but its default device may still open.
    return count < 0 ? 1 : count;
}

Result SystemState::StartOutput()
{
    switch (output)
    {
        case OutputType::Offline: return kOk;
        case OutputType::WavWriter:
        {
            if (wavPath.empty())
                return kErrInvalidParam;
            wavFile = open(wavPath.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (wavFile < 0)
                return kErrNotReady;
            wavFrames = 0;
            uint8_t header[kWavHeaderSize];
            BuildWavHeader(header, 0);
            if (!WriteAll(wavFile, header, sizeof header, 0))
            {
                close(wavFile);
                wavFile = -1;
                return kErrNotReady;
            }
            return kOk;
        }
        case OutputType::Null:
        {
            HostClock& pace = clock ? *clock : SystemClock();
            clockOrigin = pace.NowNanoseconds();
            stopThread.store(false);
            if (pthread_create(&thread, nullptr, &NullOutputThread, this) != 0)
                return kErrNotReady;
            threadRunning = true;
            return kOk;
        }
        case OutputType::Sdl:
        {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return kErrNotReady;
            SDL_AudioSpec want{};
            want.freq = kSampleRate;
            want.format = AUDIO_F32SYS;
            want.channels = kOutputChannels;
            want.samples = Uint16(bufferLength);
            want.callback = &SdlCallback;
            want.userdata = this;
            SDL_AudioSpec have{};
            // No changes allowed: SDL converts to whatever the device wants.
            sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (sdlDevice == 0)
            {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                return kErrNotReady;
            }
            SDL_PauseAudioDevice(sdlDevice, 0);
            return kOk;
        }
    }
    return kErrInvalidParam;
}

void SystemState::StopOutput()
{
    if (threadRunning)
    {
        stopThread.store(true, std::memory_order_release);
        pthread_join(thread, nullptr);
        threadRunning = false;
    }
    if (sdlDevice != 0)
    {
        SDL_CloseAudioDevice(sdlDevice);
        sdlDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (wavFile >= 0)
    {
        close(wavFile);
        wavFile = -1;
    }
}

Result SystemState::WriteWavFrames(const float* frames, uint32_t count)
{
    if (wavFile < 0)
        return kErrNotReady;
    const size_t bytes = size_t(count) * kOutputChannels * sizeof(float);
    const off_t offset = off_t(kWavHeaderSize + wavFrames * kOutputChannels * sizeof(float));
    // The samples are written as they lie in memory: little-endian floats on
    // every machine this runs on.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the WAV writer writes host-order floats");
    if (!WriteAll(wavFile, frames, bytes, offset))
        return kErrNotReady;
    wavFrames += count;
    uint8_t header[kWavHeaderSize];
    BuildWavHeader(header, wavFrames);
    return WriteAll(wavFile, header, sizeof header, 0) ? kOk : kErrNotReady;
}
}  // namespace AudioKit
