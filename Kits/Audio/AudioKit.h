#pragma once
// The audio kit: a software mixer with a system object, a tree of channel
// groups, 100 virtual channels, sounds from raw PCM in memory, custom DSP
// units, reverb handles and a DSP clock counted in output frames.
//
// One kit thread mixes (the null and SDL outputs); Render runs the same mix on
// the caller for the offline and WAV-writer outputs, so a test pulls exact
// blocks without a device. Every call returns a result code (kOk is 0) whose
// text AudioKitErrorString gives. Every object lives until its Release or the
// system's; a channel is a handle that answers kErrInvalidHandle once the
// channel has ended or was stolen, ever after.
//
// Thread notes: calls may come from any thread; one recursive lock guards the
// system, so a DSP read callback or the roll-off callback (both run inside
// the mix, under that lock) may call back into the kit.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Kits/Audio/AudioKitTypes.h"

class HostClock;

namespace AudioKit
{
class System;
class ChannelGroup;
class Sound;
class DSP;
class Reverb;
struct SystemState;
struct GroupState;
struct SoundState;
struct UnitState;
struct ReverbState;
struct ChannelPauseMemo;

// --- Global ---

/// Installs the allocation functions every kit allocation goes through from
/// then on (null restores malloc, realloc and free). Only while no system
/// exists.
Result SetMemoryCallbacks(MemoryAllocCallback alloc, MemoryReallocCallback realloc, MemoryFreeCallback free);
/// Level of the kit's diagnostics; the kit keeps it and prints nothing.
Result SetDebugLevel(int level);
int GetDebugLevel();
/// The output a new system starts with (OutputType::Null unless changed).
void SetDefaultOutput(OutputType output);
/// The clock a new system's null output is paced by (not owned; null: the
/// system's monotonic clock). The application hands in its own, so that a
/// run on a virtual clock mixes the same blocks every time.
void SetDefaultClock(HostClock* clock);
Result CreateSystem(System** outSystem);

/// One virtual channel: a handle that stays valid until the channel ends,
/// is stopped or is stolen; every call on a stale or null handle answers
/// kErrInvalidHandle.
class Channel
{
public:
    Channel() = default;
    bool IsNull() const { return m_System == nullptr; }
    bool operator==(const Channel&) const = default;

    Result Stop();
    Result SetPaused(bool paused);
    Result GetPaused(bool* outPaused);
    /// GetPaused for a caller that asks about one channel every frame: while
    /// no channel of the system has ended, been stopped or stolen, or been
    /// paused or resumed since memo was filled, memo's answer, without the
    /// lock; otherwise the answer of GetPaused, kept in memo.
    inline Result GetPaused(bool* outPaused, ChannelPauseMemo& memo);
    Result SetVolume(float volume);
    Result GetVolume(float* outVolume);
    /// Playback rate in Hz of the sound's samples (pitch × default frequency).
    Result SetFrequency(float frequency);
    Result GetFrequency(float* outFrequency);
    /// −1 left … 1 right: constant power for mono sounds, balance for stereo.
    Result SetPan(float pan);
    /// The DSP clock frame at which the channel starts to sound.
    Result SetDelay(uint64_t startClock);
    Result GetDelay(uint64_t* outStartClock);
    Result SetMute(bool mute);
    Result GetMute(bool* outMute);
    /// 0 most important … 256 least; the least important is stolen first.
    Result SetPriority(int priority);
    Result GetPriority(int* outPriority);
    /// Position in frames of the sound (TimeUnit::Pcm only).
    Result SetPosition(uint32_t position, TimeUnit unit);
    Result GetPosition(uint32_t* outPosition, TimeUnit unit);
    Result SetReverbProperties(const ChannelReverbProperties& properties);
    Result GetReverbProperties(ChannelReverbProperties* outProperties);
    Result SetChannelGroup(ChannelGroup* group);
    Result GetChannelGroup(ChannelGroup** outGroup);
    Result Set3DAttributes(const Vector3* position, const Vector3* velocity);
    Result Get3DAttributes(Vector3* outPosition, Vector3* outVelocity);
    Result Set3DMinMaxDistance(float minDistance, float maxDistance);
    Result Get3DMinMaxDistance(float* outMin, float* outMax);
    /// Angles in degrees; outside volume 0 … 1.
    Result Set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    Result Set3DConeOrientation(const Vector3* orientation);
    /// Degrees, 0 … 360: 360 sounds equally in both ears.
    Result Set3DSpread(float angle);
    /// 0 follows the 2D pan and volume, 1 the 3D position, blended between.
    Result Set3DPanLevel(float level);
    Result Set3DDopplerLevel(float level);
    Result IsPlaying(bool* outPlaying);
    Result GetCurrentSound(Sound** outSound);
    /// Loop (kModeLoopOff / kModeLoopNormal) and 2D/3D bits.
    Result SetMode(uint32_t mode);
    Result GetMode(uint32_t* outMode);
    Result SetUserData(void* userData);
    Result GetUserData(void** outUserData);

private:
    friend struct SystemState;
    friend class System;
    Channel(System* system, uint32_t handle) : m_System(system), m_Handle(handle) {}
    /// The locked query behind GetPaused with a memo; fills the memo.
    Result GetPausedAndKeep(bool* outPaused, ChannelPauseMemo& memo);
    System* m_System = nullptr;
    uint32_t m_Handle = 0;  // slot index in the low 8 bits, the slot's generation above
};

/// What a pause query answered, and when (Channel::GetPaused with a memo).
struct ChannelPauseMemo
{
    const std::atomic<uint64_t>* systemStamp = nullptr;  // null: nothing kept
    uint64_t stamp = 0;
    Channel channel;
    Result result = kOk;
    bool paused = false;
};

/// One channel's part of a batched write (System::SetChannelValues): the
/// values whose bit is set in fields.
struct ChannelValues
{
    enum Field : uint32_t
    {
        kPosition = 1u << 0,
        kVelocity = 1u << 1,
        kPanLevel = 1u << 2,
        kSpread = 1u << 3,
        kVolume = 1u << 4,
    };
    Channel channel;
    uint32_t fields = 0;
    Vector3 position;
    Vector3 velocity;
    float panLevel = 0.0f;
    float spread = 0.0f;
    float volume = 0.0f;
};

/// One channel's 3D levels in a batched write (System::SetChannelLevels):
/// the pan level and spread whose bit (ChannelValues::kPanLevel, kSpread)
/// is set in fields; any other bit is not read.
struct ChannelLevels
{
    Channel channel;
    float panLevel = 0.0f;
    float spread = 0.0f;
    uint32_t fields = 0;
};

inline Result Channel::GetPaused(bool* outPaused, ChannelPauseMemo& memo)
{
    // The system's stamp moves under its lock with every change of any
    // answer, before the lock is let go: an unchanged stamp gives the answer
    // a locked query would give now. Each system's stamps are its own, so a
    // memo of another channel or system never matches.
    if (memo.systemStamp && memo.channel == *this && outPaused &&
        memo.stamp == memo.systemStamp->load(std::memory_order_acquire))
    {
        if (memo.result == kOk)
            *outPaused = memo.paused;
        return memo.result;
    }
    return GetPausedAndKeep(outPaused, memo);
}

class System
{
public:
    // --- Set-up, before Init ---
    Result SetOutput(OutputType output);
    Result GetOutput(OutputType* outOutput);
    /// File of the WAV-writer output (32-bit float); before Init.
    Result SetWavOutputPath(const char* path);
    /// The clock that paces the null output (not owned); null: the system's
    /// monotonic clock.
    Result SetClock(HostClock* clock);
    Result GetNumDrivers(int* outCount);
    Result GetDriver(int* outDriver);
    Result SetDriver(int driver);
    Result GetDriverCaps(int driver, int* outCaps, int* outSpeakerMode);
    /// Mixing block length in frames and the number of blocks the output
    /// queues (1024 and 4 by default).
    Result SetDSPBufferSize(uint32_t length, int bufferCount);
    Result GetDSPBufferSize(uint32_t* outLength, int* outBufferCount);
    Result SetSpeakerMode(int mode);
    Result GetSpeakerMode(int* outMode);
    Result SetCallback(SystemCallback callback);
    Result SetStreamBufferSize(uint32_t size, TimeUnit unit);
    Result GetStreamBufferSize(uint32_t* outSize, TimeUnit* outUnit);
    /// Starts the output with maxChannels virtual channels. flags: InitFlags
    /// bits; record: the platform's start-up record (copied), may be null.
    Result Init(int maxChannels, uint32_t flags, const PlatformRecord* record);
    /// Stops the output and frees the channels, sounds, groups, DSP units
    /// and reverbs; the system can be set up and started again.
    Result Close();
    /// Close, then frees the system itself: the pointer dies.
    Result Release();
    /// Once a frame: streams through the user's file callbacks read ahead
    /// here (their callbacks run on this thread only, never while mixing).
    Result Update();
    /// Moves with every change of a channel's pause answer (ended, stopped,
    /// stolen, paused, resumed), without the lock: while it stays the same,
    /// every memo of a pause query still holds (Channel::GetPaused).
    uint64_t GetChannelChangeCount() const;

    // --- 3D ---
    Result Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    Result Get3DSettings(float* outDopplerScale, float* outDistanceFactor, float* outRolloffScale);
    Result Set3DListenerAttributes(int listener, const Vector3* position, const Vector3* velocity,
                                   const Vector3* forward, const Vector3* up);
    Result Set3DRolloffCallback(RolloffCallback callback);
    /// The values of many channels under one lock, each field checked,
    /// clamped and set as its own call would (Set3DAttributes for position
    /// and velocity together, Set3DPanLevel, Set3DSpread, SetVolume): a
    /// value its call refuses is not set, and the entry's other values still
    /// are. outResults (count entries, may be null) gets kOk or the entry's
    /// first refusal; a stale handle, or one of another system, sets nothing
    /// (kErrInvalidHandle). A caller that updates many channels a frame pays
    /// for one lock instead of one per value.
    Result SetChannelValues(const ChannelValues* values, uint32_t count, Result* outResults);
    /// SetChannelValues for entries that carry only the two levels a moving
    /// listener changes (Set3DPanLevel, Set3DSpread), in half the bytes an
    /// entry of all the values takes.
    Result SetChannelLevels(const ChannelLevels* levels, uint32_t count, Result* outResults);

    // --- Objects ---
    /// Raw PCM in memory (kModeOpenMemory | kModeOpenRaw with the format,
    /// channel count, default frequency and length of info); other sources
    /// answer kErrFormat.
    Result CreateSound(const char* nameOrData, uint32_t mode, const CreateSoundInfo* info, Sound** outSound);
    Result CreateChannelGroup(const char* name, ChannelGroup** outGroup);
    Result GetMasterChannelGroup(ChannelGroup** outGroup);
    Result CreateDSP(const DSPDescription* description, DSP** outDSP);
    /// A built-in effect unit (DSPType: low-pass 3, high-pass 5, echo 6,
    /// distortion 8, chorus 12, SFX reverb 17) with its default parameters;
    /// any other type answers kErrFormat and nothing is made.
    Result CreateDSPByType(int type, DSP** outDSP);
    Result CreateReverb(Reverb** outReverb);
    /// channelIndex -1: the kit picks a free channel, stealing the least
    /// important (then the oldest) when all are taken.
    Result PlaySound(int channelIndex, Sound* sound, bool paused, Channel* outChannel);
    Result PlayDSP(int channelIndex, DSP* dsp, bool paused, Channel* outChannel);

    // --- Clock and format ---
    /// Output frames mixed since Init.
    Result GetDSPClock(uint64_t* outClock);
    Result GetSoftwareFormat(int* outSampleRate, int* outOutputChannels, int* outMaxInputChannels);
    /// Mixes frames on the caller into out (interleaved, output channels);
    /// the offline and WAV-writer outputs only (kErrInvalidParam otherwise).
    /// The WAV writer also appends them to its file.
    Result Render(float* out, uint32_t frames);

protected:
    System() = default;  // made by CreateSystem only, as its internal SystemState
};

class ChannelGroup
{
public:
    Result Release();
    Result SetVolume(float volume);
    Result GetVolume(float* outVolume);
    Result SetMute(bool mute);
    Result SetPaused(bool paused);
    /// Moves group (with its channels and groups) under this one.
    Result AddGroup(ChannelGroup* group);
    Result GetParentGroup(ChannelGroup** outGroup);
    Result GetName(char* outName, int capacity);
    /// The unit that sums the group's channels and child groups.
    Result GetDSPHead(DSP** outDSP);
    /// Inserts the unit right after the head, so the group's signal passes it.
    Result AddDSP(DSP* dsp);

protected:
    ChannelGroup() = default;  // made by the system only, as its internal GroupState
};

class Sound
{
public:
    Result Release();
    Result GetMode(uint32_t* outMode);
    Result SetMode(uint32_t mode);
    Result GetFormat(SoundType* outType, SoundFormat* outFormat, int* outChannels, int* outBits);
    Result GetDefaults(float* outFrequency, float* outVolume, float* outPan, int* outPriority);
    Result GetLength(uint32_t* outLength, TimeUnit unit);
    /// Byte access to the samples: one region, or two when the range runs
    /// past the end and continues at the start. Unlock with the same regions.
    Result Lock(uint32_t offset, uint32_t length, void** outRegion1, void** outRegion2, uint32_t* outLength1,
                uint32_t* outLength2);
    Result Unlock(void* region1, void* region2, uint32_t length1, uint32_t length2);
    Result GetMemoryUsed(uint32_t* outBytes);
    Result SetUserData(void* userData);
    Result GetUserData(void** outUserData);

protected:
    Sound() = default;  // made by the system only, as its internal SoundState
};

class DSP
{
public:
    Result Release();
    /// A bypassed unit passes its input through unchanged.
    Result SetBypass(bool bypass);
    Result GetBypass(bool* outBypass);
    /// Takes the unit out of the graph, joining its inputs to its outputs.
    Result Remove();
    Result DisconnectAll(bool inputs, bool outputs);
    Result GetNumInputs(int* outCount);
    Result GetNumOutputs(int* outCount);
    /// A built-in unit's parameter (its type's numbering, see DSPType);
    /// values outside the parameter's range are clamped into it. A custom
    /// unit has none: kErrInvalidParam.
    Result SetParameter(int index, float value);
    Result GetParameter(int index, float* outValue);
    Result SetUserData(void* userData);
    Result GetUserData(void** outUserData);

protected:
    DSP() = default;  // made by the system only, as its internal UnitState
};

/// A 3D reverb: every channel sends to it at its reverb properties' room
/// level, weighted by the listener's distance from the reverb's position:
/// fully within the minimum distance, not at all beyond the maximum, and
/// linearly less in between. A new reverb is active, at the origin with
/// both distances 0, with the properties of preset 0 (off).
class Reverb
{
public:
    Result Release();
    Result SetProperties(const ReverbProperties& properties);
    Result GetProperties(ReverbProperties* outProperties);
    Result Set3DAttributes(const Vector3* position, float minDistance, float maxDistance);
    Result SetActive(bool active);
    Result GetActive(bool* outActive);

protected:
    Reverb() = default;  // made by the system only, as its internal ReverbState
};
}  // namespace AudioKit
