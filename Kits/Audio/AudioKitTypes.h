#pragma once
// The audio kit's plain types: result codes, mode bits, formats, the records
// handed to the system, and the callbacks it makes.
#include <cstddef>
#include <cstdint>

namespace AudioKit
{
class System;
class Channel;
class DSP;

/// A kit result code; kOk is success. AudioKitErrorString gives its text.
using Result = int;
constexpr Result kOk = 0;
constexpr Result kErrBadCommand = 3;
constexpr Result kErrFileBad = 19;
constexpr Result kErrFileCouldNotSeek = 20;
constexpr Result kErrFileEof = 22;
constexpr Result kErrFormat = 25;
constexpr Result kErrInvalidHandle = 36;
constexpr Result kErrInvalidParam = 37;
constexpr Result kErrNotReady = 54;

/// The published text of a result code; "Unknown error." outside the table.
const char* ErrorString(Result result);

// --- Mode bits of sounds and channels ---
constexpr uint32_t kModeLoopOff = 0x1;
constexpr uint32_t kModeLoopNormal = 0x2;
constexpr uint32_t kMode2D = 0x8;
constexpr uint32_t kMode3D = 0x10;
constexpr uint32_t kModeSoftware = 0x40;
constexpr uint32_t kModeCreateStream = 0x80;
constexpr uint32_t kModeCreateSample = 0x100;
constexpr uint32_t kModeCreateCompressedSample = 0x200;
constexpr uint32_t kModeOpenUser = 0x400;
constexpr uint32_t kModeOpenMemory = 0x800;
constexpr uint32_t kModeOpenRaw = 0x1000;
constexpr uint32_t kModeAccurateTime = 0x4000;
constexpr uint32_t kModeMpegSearch = 0x8000;
constexpr uint32_t kModeUnicode = 0x01000000;
constexpr uint32_t kModeIgnoreTags = 0x02000000;
constexpr uint32_t kMode3DCustomRolloff = 0x04000000;
constexpr uint32_t kModeOpenMemoryPoint = 0x10000000;

// --- Init flags ---
/// Asks for the kit's profiler. The kit records the flag and nothing more:
/// it has no network code and opens no socket.
constexpr uint32_t kInitEnableProfile = 0x20;

// --- Speaker modes, as the system numbers them ---
constexpr int kSpeakerModeRaw = 0;
constexpr int kSpeakerModeMono = 1;
constexpr int kSpeakerModeStereo = 2;
constexpr int kSpeakerModeLast = 9;  // the highest mode the system accepts

enum class OutputType : int
{
    Null,       // no sound; a kit thread mixes one block per buffer length of the clock
    Offline,    // no thread: Render mixes on the caller
    WavWriter,  // as Offline, and every rendered frame goes to a 32-bit float WAV file
    Sdl,        // SDL2's audio device; its callback thread mixes
};

enum class TimeUnit : uint32_t
{
    Ms = 1,
    Pcm = 2,
    PcmBytes = 4,
    RawBytes = 8,
};

enum SoundType : int
{
    kSoundTypeUnknown = 0,  // detect from the data
    kSoundTypeAiff = 2,
    kSoundTypeMpeg = 13,
    kSoundTypeRaw = 16,  // headerless PCM in the info's format
    kSoundTypeUser = 19,  // samples from the PCM callbacks
    kSoundTypeWav = 20,
    kSoundTypeAudioQueue = 24,  // the platform's hardware decoder: MPEG audio in this kit
};

enum SoundFormat : int
{
    kSoundFormatNone = 0,
    kSoundFormatPcm8 = 1,
    kSoundFormatPcm16 = 2,
    kSoundFormatPcm24 = 3,
    kSoundFormatPcm32 = 4,
    kSoundFormatPcmFloat = 5,
};

struct Vector3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class Sound;

// The user's file callbacks: a sound opened through them reads its bytes
// from the handle and cursor the open callback gives.
using FileOpenCallback = Result (*)(const char* name, uint32_t* outFileSize, void** outHandle, void** outUserData);
using FileCloseCallback = Result (*)(void* handle, void* userData);
/// kOk with *outRead == bytes, kErrFileEof with fewer, kErrNotReady when the
/// bytes have not arrived yet.
using FileReadCallback = Result (*)(void* handle, void* buffer, uint32_t bytes, uint32_t* outRead, void* userData);
using FileSeekCallback = Result (*)(void* handle, uint32_t position, void* userData);
// The user's PCM callbacks (kModeOpenUser): the samples in the info's format.
using PcmReadCallback = Result (*)(Sound* sound, void* data, uint32_t bytes);
using PcmSetPositionCallback = Result (*)(Sound* sound, int subsound, uint32_t position, TimeUnit unit);

/// How a sound is created; zero means "not given".
struct CreateSoundInfo
{
    /// Bytes of the data: of the memory (kModeOpenMemory), of the file range
    /// from fileOffset (0: to the file's end), or of the user's samples.
    uint32_t length = 0;
    uint32_t fileOffset = 0;
    int channels = 0;  // raw and user data: 1 to 8
    int defaultFrequency = 0;
    SoundFormat format = kSoundFormatNone;
    SoundType suggestedSoundType = kSoundTypeUnknown;
    uint32_t decodeBufferSize = 0;  // frames a stream decodes at a time; 0: the kit's
    int audioQueuePolicy = 0;       // kept; every decoder of this kit is software
    PcmReadCallback pcmReadCallback = nullptr;
    PcmSetPositionCallback pcmSetPositionCallback = nullptr;
    FileOpenCallback fileOpenCallback = nullptr;  // all four or none
    FileCloseCallback fileCloseCallback = nullptr;
    FileReadCallback fileReadCallback = nullptr;
    FileSeekCallback fileSeekCallback = nullptr;
    void* userData = nullptr;  // the sound's user data
};

/// The platform's start-up record, kept as given.
struct PlatformRecord
{
    int sessionCategory = 0;
    bool forceSpeakerOutput = false;
    bool mixWithOthers = false;
};

/// A custom unit's read: in holds inChannels interleaved channels, out takes
/// outChannels, both frames long. Runs on the mixing thread (or the caller
/// of Render) under the kit's lock.
using DSPReadCallback = Result (*)(DSP* dsp, const float* in, float* out, uint32_t frames, int inChannels,
                                   int outChannels);

struct DSPDescription
{
    char name[32] = {};
    int channels = 0;  // 0: the output's channel count
    DSPReadCallback read = nullptr;
    void* userData = nullptr;
};

/// A channel's sends to the reverbs; room is in millibels (−10000 silences).
struct ChannelReverbProperties
{
    int direct = 0;
    int room = 0;
    uint32_t flags = 0;
};

/// A reverb's properties: environment, levels in millibels, times in seconds.
struct ReverbProperties
{
    int instance = 0;
    int environment = -1;
    float environmentSize = 7.5f;
    float environmentDiffusion = 1.0f;
    int room = -10000;
    int roomHF = 0;
    int roomLF = 0;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    float decayLFRatio = 1.0f;
    int reflections = -2602;
    float reflectionsDelay = 0.007f;
    int reverb = 200;
    float reverbDelay = 0.011f;
    float modulationTime = 0.25f;
    float modulationDepth = 0.0f;
    float hfReference = 5000.0f;
    float lfReference = 250.0f;
    float diffusion = 100.0f;
    float density = 100.0f;
    uint32_t flags = 0;
};

/// The built-in effect units and the numbers of their parameters. Levels
/// are in millibels (−10000 silences), times in seconds unless named.
enum DSPType : int
{
    kDSPTypeLowPass = 3,     // 0 cutoff Hz (10 … 22000, 5000), 1 resonance Q (1 … 10, 1)
    kDSPTypeHighPass = 5,    // 0 cutoff Hz (10 … 22000, 5000), 1 resonance Q (1 … 10, 1)
    kDSPTypeEcho = 6,        // 0 delay ms (10 … 5000, 500), 1 decay ratio (0 … 1, 0.5),
                             // 2 channels kept (0 … 16, 0), 3 dry mix (0 … 1, 1), 4 wet mix (0 … 1, 1)
    kDSPTypeDistortion = 8,  // 0 level (0 … 1, 0.5)
    kDSPTypeChorus = 12,     // 0 dry mix, 1 to 3 wet mix of each tap (0 … 1, 0.5), 4 delay ms
                             // (0.1 … 100, 40), 5 rate Hz (0 … 20, 0.8), 6 depth (0 … 1, 0.03)
    kDSPTypeSfxReverb = 17,  // see SfxReverbParameter
};

/// The SFX reverb unit's parameters (ranges and defaults in brackets).
enum SfxReverbParameter : int
{
    kSfxReverbDryLevel = 0,          // −10000 … 0 [0]
    kSfxReverbRoom = 1,              // −10000 … 0 [−10000]
    kSfxReverbRoomHF = 2,            // −10000 … 0 [0]
    kSfxReverbDecayTime = 3,         // 0.1 … 20 [1]
    kSfxReverbDecayHFRatio = 4,      // 0.1 … 2 [0.5]
    kSfxReverbReflectionsLevel = 5,  // −10000 … 1000 [−10000]
    kSfxReverbReflectionsDelay = 6,  // 0 … 0.3 [0.02]
    kSfxReverbReverbLevel = 7,       // −10000 … 2000 [0]
    kSfxReverbReverbDelay = 8,       // 0 … 0.1 [0.04]
    kSfxReverbDiffusion = 9,         // percent, 0 … 100 [100]
    kSfxReverbDensity = 10,          // percent, 0 … 100 [100]
    kSfxReverbHFReference = 11,      // Hz, 20 … 20000 [5000]
    kSfxReverbRoomLF = 12,           // −10000 … 0 [0]
    kSfxReverbLFReference = 13,      // Hz, 20 … 1000 [250]
    kSfxReverbParameterCount = 14,
};

/// The published reverb presets: 0 off, 1 generic, 2 padded cell, 3 room,
/// 4 bathroom, 5 living room, 6 stone room, 7 auditorium, 8 concert hall,
/// 9 cave, 10 arena, 11 hangar, 12 carpeted hallway, 13 hallway, 14 stone
/// corridor, 15 alley, 16 forest, 17 city, 18 mountains, 19 quarry, 20
/// plain, 21 parking lot, 22 sewer pipe, 23 underwater, 24 drugged, 25
/// dizzy, 26 psychotic.
constexpr int kReverbPresetCount = 27;
/// A copy of the preset record; preset 0 for an index outside the table.
ReverbProperties GetReverbPreset(int index);

/// System callback types.
constexpr int kSystemCallbackDeviceListChanged = 0;
using SystemCallback = Result (*)(System* system, int type, void* data1, void* data2);
/// Gain 0 … 1 of a 3D channel whose mode asks for a custom roll-off, at a
/// distance from the listener. Runs inside the mix.
using RolloffCallback = float (*)(Channel channel, float distance);

using MemoryAllocCallback = void* (*)(uint32_t size);
using MemoryReallocCallback = void* (*)(void* pointer, uint32_t size);
using MemoryFreeCallback = void (*)(void* pointer);

#ifdef VORNA_AUDIO_KIT_PROBES
/// Test builds of the kit only: sees every call before it runs.
class CallProbe
{
public:
    virtual ~CallProbe() = default;
    /// The call's name ("System::Init") and its arguments as text; a
    /// non-zero answer fails the call with that code before it does anything.
    virtual Result OnCall(const char* call, const char* arguments) = 0;
    /// Lets a test pose as a device: what the system reports for its drivers.
    virtual void AdjustDrivers(int& driverCount, int& speakerMode) {}
};
/// Installs the probe (not owned); null removes it.
void SetCallProbe(CallProbe* probe);
#endif
}  // namespace AudioKit
