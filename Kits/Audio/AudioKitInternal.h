#pragma once
// The kit's internal objects. Every public object is the base of its state
// record here, so a handle casts to its state without a lookup; every
// allocation goes through the installed memory callbacks (KitAllocator).
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kits/Audio/AudioKit.h"

namespace AudioKit
{
// --- Memory ---
/// What a call answers when the memory callbacks refuse: the kit's table has
/// no code of its own for it, and "not ready" is what the caller can retry.
constexpr Result kErrOutOfMemory = kErrNotReady;
void* KitAlloc(size_t size);
void KitFree(void* pointer);
/// True while at least one system exists (the callbacks may not change then).
std::atomic<int>& LiveSystemCount();

template <class T>
struct KitAllocator
{
    using value_type = T;
    KitAllocator() = default;
    template <class U>
    KitAllocator(const KitAllocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        void* memory = KitAlloc(count * sizeof(T));
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* pointer, size_t) { KitFree(pointer); }
    /// Growing leaves new elements default-initialised: sample buffers are
    /// written before they are read, so zeroing them first is wasted.
    template <class U>
    void construct(U* pointer) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(pointer)) U;
    }
    template <class U, class... Args>
    void construct(U* pointer, Args&&... args)
    {
        ::new (static_cast<void*>(pointer)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const KitAllocator<U>&) const
    {
        return true;
    }
};
template <class T>
using KitVector = std::vector<T, KitAllocator<T>>;

template <class T, class... Args>
T* KitNew(Args&&... args)
{
    void* memory = KitAlloc(sizeof(T));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void KitDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    KitFree(object);
}

// --- Call probe (test builds) ---
#ifdef VORNA_AUDIO_KIT_PROBES
Result ProbeCall(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ProbeDrivers(int& driverCount, int& speakerMode);
#define AUDIOKIT_PROBE(call, ...)                                                                                 \
    do                                                                                                            \
    {                                                                                                             \
        if (const ::AudioKit::Result probed = ::AudioKit::ProbeCall(call, __VA_ARGS__); probed != ::AudioKit::kOk) \
            return probed;                                                                                        \
    } while (false)
#else
#define AUDIOKIT_PROBE(call, ...) \
    do                            \
    {                             \
    } while (false)
inline void ProbeDrivers(int&, int&) {}
#endif
#define AUDIOKIT_PROBE0(call) AUDIOKIT_PROBE(call, "%s", "")

struct SystemState;
struct GroupState;
class Effect;
class ReverbEngine;

// --- DSP graph ---
struct UnitState : DSP
{
    enum class Kind
    {
        Custom,       // a user's unit with its read callback
        Effect,       // a built-in effect unit (CreateDSPByType)
        GroupHead,    // sums a group's channels and child groups; applies the group's volume
        ChannelUnit,  // one virtual channel's resampled, panned signal
    };
    UnitState(SystemState* owner, Kind unitKind) : system(owner), kind(unitKind) {}
    ~UnitState();
    /// Made by the user (CreateDSP or CreateDSPByType): released, removed
    /// and added by the user too.
    bool IsUserUnit() const { return kind == Kind::Custom || kind == Kind::Effect; }

    SystemState* system;
    Kind kind;
    char name[32] = {};
    DSPReadCallback read = nullptr;
    Effect* effect = nullptr;  // owned; the Effect kind's processing
    void* userData = nullptr;
    bool bypass = false;
    GroupState* group = nullptr;  // GroupHead: its group
    int channelSlot = -1;         // ChannelUnit: its slot
    KitVector<UnitState*> inputs;
    KitVector<UnitState*> outputs;
    KitVector<float> buffer;      // this block's output, interleaved
    KitVector<float> side;        // a custom unit's input copy; a channel's played input
    uint64_t renderedBlock = ~0ull;
};

struct GroupState : ChannelGroup
{
    SystemState* system = nullptr;
    char name[64] = {};
    float volume = 1.0f;
    GroupState* parent = nullptr;
    UnitState* head = nullptr;
};

class ByteSource;
class Decoder;

struct SoundState : Sound
{
    ~SoundState();

    SystemState* system = nullptr;
    uint32_t mode = 0;
    int type = 0;  // the SoundType that opened the data
    SoundFormat format = kSoundFormatNone;
    int channels = 0;
    int bits = 0;
    float frequency = 0.0f;
    uint32_t frames = 0;       // length in frames
    uint64_t rawBytes = 0;     // bytes of the data as given
    KitVector<uint8_t> data;   // a sample's frames in format; empty for a stream
    void* userData = nullptr;

    // A stream, or a compressed sample, decodes while it plays: the decoder
    // reads the source, and the window holds decoded frames as floats. Frame
    // indices count on across loops (the channel's position is taken modulo
    // frames when it is asked).
    ByteSource* source = nullptr;
    Decoder* decoder = nullptr;
    KitVector<float> window;      // windowFrames × channels
    KitVector<uint8_t> decoded;   // one piece from the decoder, in format
    uint64_t windowStart = 0;
    uint64_t windowFrames = 0;
    uint32_t pieceFrames = 1024;  // frames decoded at a time
    bool streamEnded = false;
    bool decodedAny = false;
};

/// Decoded frames of a stream up to (not including) end: false when the
/// source starved (try again next block); fewer at the stream's end.
bool FillStream(SoundState& sound, uint64_t end, bool loop);
/// Back to the stream's first frame, for a new play.
void RewindStream(SoundState& sound);
/// Moves a playing stream to frame.
Result SeekStream(SoundState& sound, uint64_t frame);

struct ReverbState : Reverb
{
    ~ReverbState();

    SystemState* system = nullptr;
    ReverbEngine* engine = nullptr;  // owned; null when memory ran out
    ReverbProperties properties;
    Vector3 position;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    bool active = true;
    /// Its share of the sends at the listener's position: 1 within the
    /// minimum distance, 0 beyond the maximum, linear in between.
    float WeightAt(const Vector3& listener) const;
};

/// One virtual channel.
struct ChannelSlot
{
    uint32_t generation = 1;  // bumped whenever the slot is freed: old handles go stale
    bool inUse = false;
    // Beside the handle check: the values a batched write sends every frame.
    float panLevel = 1.0f;
    float spread = 0.0f;
    float volume = 1.0f;
    Vector3 position3D;
    Vector3 velocity3D;
    uint64_t serial = 0;  // play order, for "oldest first" when stealing
    SoundState* sound = nullptr;
    UnitState* playedDSP = nullptr;
    UnitState* unit = nullptr;
    GroupState* group = nullptr;
    uint64_t position = 0;  // frames in 32.32 fixed point
    bool paused = false;
    float frequency = 44100.0f;
    float pan = 0.0f;
    bool mute = false;
    int priority = 128;
    uint64_t startClock = 0;
    uint32_t mode = 0;
    Vector3 coneOrientation{0.0f, 0.0f, 1.0f};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    float dopplerLevel = 1.0f;
    void* userData = nullptr;
    ChannelReverbProperties reverb;
};

struct SystemState : System
{
    static constexpr int kSampleRate = 44100;
    static constexpr int kOutputChannels = 2;
    static constexpr uint32_t kSlotBits = 12;
    static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

    SystemState();
    ~SystemState();

    std::recursive_mutex mutex;
    /// Changes (under the lock) whenever the answer of a pause query may
    /// change for some handle: a slot freed, a pause set, the slots made or
    /// dropped. Read without the lock by GetPaused with a memo. Each system
    /// starts in a range of its own, so a memo never matches another one.
    std::atomic<uint64_t> channelStamp;

    // Set-up
    OutputType output = OutputType::Null;
    KitVector<char> wavPath;
    HostClock* clock = nullptr;
    int driver = 0;
    uint32_t bufferLength = 1024;
    int bufferCount = 4;
    int speakerMode = kSpeakerModeStereo;
    SystemCallback callback = nullptr;
    uint32_t streamBufferSize = 16384;
    TimeUnit streamBufferUnit = TimeUnit::RawBytes;
    bool initialized = false;
    uint32_t initFlags = 0;
    PlatformRecord record;

    // 3D
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    Vector3 listenerPosition;
    Vector3 listenerVelocity;
    Vector3 listenerForward{0.0f, 0.0f, 1.0f};
    Vector3 listenerUp{0.0f, 1.0f, 0.0f};
    RolloffCallback rolloff = nullptr;

    // Objects
    KitVector<ChannelSlot> channels;
    GroupState* master = nullptr;
    KitVector<GroupState*> groups;  // every group, the master first
    KitVector<SoundState*> sounds;
    KitVector<UnitState*> units;  // custom units and group heads
    KitVector<ReverbState*> reverbs;
    uint64_t playSerial = 0;

    // Mixing
    uint64_t dspClock = 0;
    uint64_t blockCounter = 0;
    KitVector<float> scratch;
    KitVector<float> reverbSend;  // one block of every channel's reverb send

    // Outputs
    pthread_t thread{};
    bool threadRunning = false;
    std::atomic<bool> stopThread{false};
    uint64_t clockOrigin = 0;
    int wavFile = -1;
    uint64_t wavFrames = 0;
    uint32_t sdlDevice = 0;

    // --- Helpers (the caller holds the lock) ---
    /// The live slot a handle names, or null. Inline: a batched write looks
    /// one up for every entry.
    ChannelSlot* FindSlot(uint32_t handle)
    {
        const size_t index = handle & kSlotMask;
        if (!initialized || index >= channels.size())
            return nullptr;
        ChannelSlot& slot = channels[index];
        if (!slot.inUse || slot.generation != (handle >> kSlotBits))
            return nullptr;
        return &slot;
    }
    uint32_t HandleOf(size_t index) const { return (channels[index].generation << kSlotBits) | uint32_t(index); }
    Channel MakeChannel(size_t index) { return Channel(this, HandleOf(index)); }
    void FreeSlot(ChannelSlot& slot);
    void ChannelsChanged() { channelStamp.fetch_add(1, std::memory_order_release); }
    Result AcquireSlot(size_t* outIndex);
    bool Owns(const GroupState* group) const;
    bool Owns(const UnitState* unit) const;
    bool Owns(const SoundState* sound) const;
    bool Owns(const ReverbState* reverb) const;
    void ReleaseObjects();

    // Mixer (AudioKitMixer.cpp)
    /// Mixes frames (at most one buffer length) into out, interleaved stereo,
    /// and advances the DSP clock.
    void MixBlock(float* out, uint32_t frames);
    /// Mixes any number of frames in blocks of at most one buffer length;
    /// false when memory ran out for some block (mixed as silence).
    bool MixFrames(float* out, uint32_t frames);

    // Outputs (AudioKitOutputs.cpp)
    Result StartOutput();
    void StopOutput();
    Result WriteWavFrames(const float* frames, uint32_t count);
};

/// Devices SDL's audio reports (1 when it cannot list them but has a default).
int SdlDeviceCount();

// Graph edits (AudioKitSystem.cpp); the caller holds the lock.
void Connect(UnitState* from, UnitState* to);
void Disconnect(UnitState* from, UnitState* to);
/// The unit of group's chain that feeds its parent's head, or null.
UnitState* GroupTail(GroupState* group);
}  // namespace AudioKit
