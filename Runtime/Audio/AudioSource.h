#pragma once
// AudioSource (class id 82): plays audio clips at its game object's
// position. It owns one main kit channel for its clip, any number of
// one-shot channels, and two channel groups of its own:
//
//   channels → Dry Group → Wet Group (the filters' units) → FX_UseVol
//                        ↘ (bypassing its effects)        ↗ or NoFX_UseVol
//
// Each frame (or fixed step, for sources that move with a rigid body) it
// sends the kit the position and velocity of every live channel and
// evaluates its distance curves; the kit calls back for the distance
// attenuation (AudioRolloffCallback, on the mixing thread). The manager
// keeps a record per playing source; a source whose record shows that its
// update would send nothing new is passed over (UpdatePlayingSources).
//
// A channel's user data leads back to the source: the main channel's is the
// source, a one-shot's is its record's address with bit 0 set. A clip that
// takes a channel back for another play tells the source first
// (ChannelReleased), so the source never keeps a channel someone else plays.
//
// Main thread, except CalculateRolloffGain, which the kit calls while it
// mixes; it reads the distances, the mode and the roll-off curve only.
#include <cstdint>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioCurveSegment.h"
#include "Runtime/Audio/AudioList.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Vector3.h"

class AudioClip;
class AudioListener;
class AudioLowPassFilter;
class Transform;
class AudioObjectHandlers;
class AudioSourceWalk;
struct AudioSourceFrame;
struct AudioSourcePass;
class AudioSource;
namespace Vorna
{
class GameObject;
}

/// One playing one-shot.
struct AudioSourceOneShot
{
    AudioKit::Channel channel;
    AudioClip* clip = nullptr;
    float volumeScale = 1.0f;
    AudioSource* source = nullptr;
};

class AudioSource : public AudioBehaviour
{
    VORNA_OBJECT_CLASS(AudioSource, 82)
public:
    static constexpr int kSerializedVersion = 3;
    /// "rolloffMode" values.
    static constexpr int32_t kRolloffLogarithmic = 0;
    static constexpr int32_t kRolloffLinear = 1;
    static constexpr int32_t kRolloffCustom = 2;

    /// The defaults; with an audio manager, the channel settings (which make
    /// the two groups).
    explicit AudioSource(int memoryLabel);
    ~AudioSource() override;

    /// Routing and channel settings; the last position when loaded active;
    /// then the Behaviour part (which registers an enabled, active source).
    void FinishLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    /// Nothing for operation 1; otherwise unregisters and releases the groups.
    void Deactivate(int mode) override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// UpdateChannels in update mode 2 / 1 (computed on the first call).
    void Update() override;
    void FixedUpdate() override;

    // --- Playing ---
    /// Starts (or resumes a paused) main channel; delay is 0 or negative
    /// seconds, applied against the DSP clock by the manager's next update.
    void Play(double delay = 0.0);
    void PlayOneShot(AudioClip* clip, float volumeScale = 1.0f);
    void Stop(bool stopOneShots);
    void Pause();
    bool IsPlaying();

    AudioClip* GetClip() const;
    /// Stops everything when the clip changes.
    void SetClip(AudioClip* clip);

    // --- Settings (stored and applied to every channel) ---
    void SetVolume(float volume);
    float GetVolume() const { return m_Volume; }
    /// Infinite and NaN pitch log and change nothing; a web clip's pitch
    /// stays in 0 … 3.
    void SetPitch(float pitch);
    float GetPitch() const { return m_Pitch; }
    void SetPlayOnAwake(bool playOnAwake) { m_PlayOnAwake = playOnAwake; }
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    void SetDopplerLevel(float level);
    void SetPriority(int priority);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetPan(float pan);
    void SetLoop(bool loop);
    void SetMute(bool mute);
    void ApplyChannelSettings();
    /// Makes and links the two groups; the channels' reverb sends.
    void ApplyRouting();
    /// Moves the game object's filter units into the Wet Group.
    void AttachFilters();

    // --- Updates and callbacks ---
    /// Prunes ended one-shots and sends the live channels' 3D attributes.
    void UpdateChannels();
    /// Distance attenuation 0 … 1 of the roll-off mode.
    float CalculateRolloffGain(float distance);
    /// The clip takes the channel back for another play.
    void ChannelReleased(const AudioKit::Channel& channel);
    /// Moves a scheduled start later by a DSP-clock interval.
    void ShiftDelays(uint64_t interval);
    /// The audio-system shutdown of this source.
    void Cleanup();
    /// The source a channel's user data leads to (null for null).
    static AudioSource* GetChannelSource(void* userData);

    // --- The manager's passes ---
    /// The pending start: the delay against the DSP clock, then filed.
    void StartPending(uint64_t now, int sampleRate, bool globallyPaused);
    void PauseForGlobalPause();
    void ResumeFromGlobalPause(uint64_t pausedInterval);
    void SetOneShotsPaused(bool paused);

    // --- State, for the bindings and tests ---
    const AudioKit::Channel& GetMainChannel() const { return m_Channel; }
    size_t GetOneShotCount() const { return m_OneShots.size(); }
    const AudioSourceOneShot& GetOneShot(size_t index) const { return *m_OneShots[index]; }
    AudioKit::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    AudioKit::ChannelGroup* GetWetGroup() const { return m_WetGroup; }
    bool IsInManagerList() const { return m_Node.IsLinked(); }
    bool IsStartPending() const { return m_PendingNode.IsLinked(); }
    bool IsStartDelayed() const { return m_StartDelayed; }
    bool GetPausedFlag() const { return m_Paused; }
    int GetUpdateMode() const { return m_UpdateMode; }
    const Vector3f& GetLastPosition() const { return m_LastPosition; }

    static void InitializeClass();

    /// What a manager's record says of its source (AudioSourceFrame::state).
    enum FrameState : uint8_t
    {
        kFrameUnknown,    // the full update runs
        kFrameOtherMode,  // updated by the other pass
        kFrameIdle,       // no channel: its update changes nothing
        kFrameStanding,   // its update changes nothing while it, the listener and its fields stay
    };
    /// The pass of the audio components' handlers over the manager's
    /// playing list: the full update of each source (asSource: the exact
    /// class test, null for anything else) unless its record shows it would
    /// change nothing; the record is made again after each full update.
    static void UpdatePlayingSources(AudioSourceWalk& walk, bool fixedStep, AudioSource* (*asSource)(Object& object));

    /// The last value of a distance curve, with the t and the curve's change
    /// stamp it came from.
    struct CurveMemo
    {
        uint64_t stamp = 0;
        float t = 0.0f;
        float value = 0.0f;
        bool known = false;
        // The segment the value came from: another t in it is worked out
        // without the keys.
        AudioCurveSegment segment;
    };

private:
    /// The 3D values the kit accepted last for one channel: a source that
    /// stands still sends the same ones every frame, and each send locks
    /// the kit. Only this source sets them on its main channel, so a match
    /// means the kit holds them already. The levels come first: a moving
    /// listener changes only these.
    struct SentChannel3D
    {
        bool hasPanLevel = false, hasSpread = false;
        float panLevel = 0.0f, spread = 0.0f;
        AudioKit::Channel channel;  // null: nothing known
        bool hasAttributes = false;
        AudioKit::Vector3 position{}, velocity{};
    };

public:

    // --- Serialized ---
    bool m_PlayOnAwake = true;     // "m_PlayOnAwake"
    float m_Volume = 1.0f;         // "m_Volume", 0 … 1
    float m_Pitch = 1.0f;          // "m_Pitch", −3 … 3
    bool m_Loop = false;           // "Loop"
    bool m_Mute = false;           // "Mute"
    int32_t m_Priority = 128;      // "Priority", 0 … 255
    float m_DopplerLevel = 1.0f;   // "DopplerLevel", 0 … 5
    float m_MinDistance = 1.0f;    // "MinDistance", at least 0
    // What a manager's record of a standing source reads every frame sits
    // together, in 28 bytes: the clip's id, the maximum distance, the cone
    // angles and the main channel's sent levels (which a moving listener
    // changes).
    PPtr<AudioClip> m_AudioClip;   // "m_audioClip"
    float m_MaxDistance = 500.0f;  // "MaxDistance", at least MinDistance + 0.000001
    float m_ConeInsideAngle = 360.0f;   // run time
    float m_ConeOutsideAngle = 360.0f;  // run time

private:
    SentChannel3D m_MainSent;  // the main channel's

public:
    float m_ConeOutsideVolume = 1.0f;   // run time
    float m_Pan = 0.0f;            // "Pan2D"
    int32_t m_RolloffMode = kRolloffLogarithmic;  // "rolloffMode"
    bool m_BypassEffects = false;          // "BypassEffects"
    bool m_BypassListenerEffects = false;  // "BypassListenerEffects"
    bool m_BypassReverbZones = false;      // "BypassReverbZones"
    // The three curves follow the per-frame state below.

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    bool IsActiveAndEnabled();
    /// The record of the full update that has just run in a pass of mode.
    void KeepFrame(AudioSourceFrame& frame, int mode, uint32_t generation, const AudioSourcePass& pass);
    /// What the walk does with a record's source this frame.
    enum class FrameAction : uint8_t
    {
        kFull,           // the full update
        kSkip,           // nothing would change
        kListenerMoved,  // standing, and only the listener moved: UpdateMovedSources
    };
    /// componentListsStand: no game object's component list changed since
    /// the record was last kept or read (AudioSourceWalk::ComponentListsSeen).
    static FrameAction ReadFrame(const AudioSourceFrame& frame, int mode, uint32_t generation,
                                 uint64_t listenerStamp, bool componentListsStand);
    /// The game object, with m_CachedTransform and m_CachedLowPass made
    /// good for it; null (and both null) without one. removals: the object
    /// registry's count now.
    Vorna::GameObject* RefreshComponentCache(uint64_t removals);
    /// The look-up behind it, when the cache is not good.
    Vorna::GameObject* LookUpComponents(uint64_t removals);
    /// Calls visit(channel, record) for the main channel (record null) and
    /// then every one-shot.
    template <class Visit>
    void ForEachChannel(Visit visit);
    /// The units of the game object's filters (creation: script filters may
    /// make theirs; audio filters always make theirs).
    void CollectFilterDSPs(std::vector<AudioKit::DSP*>& outUnits, bool create);
    /// Takes the filter units out of their connections and the source out
    /// of the manager's lists.
    void DetachFromManager();
    /// What every channel of one pass shares.
    struct ChannelUpdateContext
    {
        Transform* transform = nullptr;
        Vector3f position;
        float inverseDelta = 0.0f;
        const AudioListener* listener = nullptr;  // the newest, or null
        bool hasClip = false;
    };
    /// The main channels' 3D values of one pass of the manager's walk,
    /// sent to the kit in one call when the walk ends (AudioSource.cpp).
    struct ChannelBatch;
    /// The full updates of standing sources whose listener alone moved (the
    /// walk's records frames[indices[0 … count)], or frames[0 … count) with
    /// no indices): only their distances
    /// changed, so only the curves' values at the new distances may be new,
    /// sent through the walk's batch.
    static void UpdateMovedSources(AudioSourceFrame* frames, const uint32_t* indices, size_t count,
                                   const AudioSourcePass& pass, ChannelBatch& batch);
    /// A curve's value at t (distance / maximum distance) outside the
    /// record's segment: from the memo, which the record's segment then
    /// copies.
    [[gnu::noinline]] static float LevelOutsideSegment(AnimationCurve& curve, CurveMemo& memo,
                                                       AudioCurveSegment& segment, float t);
    static ChannelBatch& GetChannelBatch();
    /// Sends what the batch holds; a value the kit refused leaves its
    /// channel's record knowing nothing.
    static void FlushChannelBatch();
    /// False without a transform. refreshed: RefreshComponentCache has just
    /// run with these removals.
    bool MakeChannelUpdateContext(ChannelUpdateContext& out, uint64_t removals, bool refreshed);
    /// The clip, looked up again only when the reference changed or an
    /// object was removed since.
    AudioClip* CachedClip(uint64_t removals);
    /// Sends everything (a channel just made) and forgets what was sent.
    bool UpdateChannel3D(AudioKit::Channel& channel);
    /// checkHandle false: the caller has just seen the handle live. With
    /// sent, values the kit already holds for the channel are not sent again.
    bool UpdateChannel3D(AudioKit::Channel& channel, const ChannelUpdateContext& context, bool checkHandle,
                         SentChannel3D* sent = nullptr);
    void ApplyPitch(AudioKit::Channel& channel);
    void ComputeUpdateMode();
    void ReleaseGroups();
    /// Out of the chain, and no longer the script filter's playing source.
    void ForgetPlayedDSP();
    /// The game object's low-pass filter (m_CachedLowPass, not null) when
    /// its level curve has two keys or more: its cutoff from the curve at t,
    /// pushed to its unit.
    void ApplyLowPassCurve(float t);
    /// Refuses a play: "m_DisableAudio" silently, a disabled source with the
    /// warning.
    bool RefusesToPlay();

    // What the per-frame update of a playing source reads and writes, side
    // by side and ahead of the curves (whose change stamps it reads), so that
    // a frame touches few cache lines of each source.
    AudioListNode m_Node;         // the manager's playing or paused list
    AudioKit::Channel m_Channel;  // the main channel; null when none
    std::vector<AudioSourceOneShot*> m_OneShots;  // owned, in play order
    int32_t m_UpdateMode = 0;  // 0 not yet computed, 1 fixed step, 2 every frame
    Vector3f m_LastPosition = Vector3f(0.0f, 0.0f, 0.0f);
    CurveMemo m_PanLevelMemo;
    CurveMemo m_SpreadMemo;
    AudioKit::ChannelPauseMemo m_MainPauseMemo;
    // The game object's transform and first low-pass filter, good while the
    // game object, its component list and the registry's removals are the
    // ones they were found with (m_CacheOwner 0: look them up).
    uintptr_t m_CacheOwner = 0;
    uint64_t m_CacheRemovals = 0;
    uint32_t m_CacheVersion = 0;
    int32_t m_CachedClipId = 0;
    Transform* m_CachedTransform = nullptr;
    AudioLowPassFilter* m_CachedLowPass = nullptr;
    AudioClip* m_CachedClip = nullptr;  // null: look it up
    uint64_t m_CachedClipRemovals = 0;

public:
    AnimationCurve m_PanLevelCustomCurve;  // "panLevelCustomCurve"
    AnimationCurve m_SpreadCustomCurve;    // "spreadCustomCurve": × 360 degrees
    // Evaluated on the mixing thread (the roll-off callback), so it stays
    // clear of the lines the update writes.
    AnimationCurve m_RolloffCustomCurve;   // "rolloffCustomCurve": gain against distance / MaxDistance

private:
    AudioListNode m_PendingNode;  // the manager's pending starts
    double m_StartDelay = 0.0;    // seconds, 0 or negative
    AudioKit::ChannelGroup* m_DryGroup = nullptr;
    AudioKit::ChannelGroup* m_WetGroup = nullptr;
    bool m_StartDelayed = false;
    bool m_Paused = true;
    AudioKit::DSP* m_PlayedDSP = nullptr;  // a script filter's unit the main channel plays
};

const ClassBinding& GetAudioSourceClassBinding();

/// The audio components' part in the manager's passes (restart, shutdown,
/// updates, pending starts, global pause, roll-off): the manager's handlers
/// unless a test installs others.
AudioObjectHandlers& GetAudioComponentHandlers();
