#pragma once
// AudioManager: the project's audio settings and the only owner of the audio
// kit (class id 11, manager-table slot 3). It starts the kit's system with
// the settings, builds the four channel groups every sound is mixed through,
//
//   master ← FX_IgnoreVol ← FX_UseVol      (the listener's filters sit in FX_IgnoreVol)
//   master ← NoFX_IgnoreVol ← NoFX_UseVol  (sources that bypass them)
//
// keeps the lists of playing and paused sources, listeners, pending starts
// and reverb zones, and runs the audio work of the player loop (through the
// audio module). The listener volume scales both UseVol groups.
//
// The audio objects (sources, listeners, zones, clips, script filters) take
// part in the restart, the shutdown, the updates and the pause through
// AudioObjectHandlers, which their classes install.
//
// Main thread only; the kit's memory callbacks may run on any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Kits/Audio/AudioKitTypes.h"
#include "Runtime/Audio/AudioCurveSegment.h"
#include "Runtime/Audio/AudioList.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Math/Vector3.h"

struct ClassBinding;
class AudioListener;
namespace AudioKit
{
class System;
class ChannelGroup;
class Sound;
class Channel;
}  // namespace AudioKit
namespace Vorna
{
class GameObject;
}
class Transform;

/// The manager's record of one playing source, kept in the playing list's
/// order in one array: what the source's update needs to tell, from the
/// record and a few fields, that a frame would change nothing. The audio
/// source fills it after each full update (AudioSource::KeepFrame); a
/// record whose generation is not the current one knows nothing.
/// A record takes three whole lines: what the walk reads of every record
/// sits in the first, so that a walk over standing sources reads one line
/// of each record.
struct alignas(64) AudioSourceFrame
{
    uint64_t listenerStamp = 0;  // AudioSourcePass::listenerStamp when the levels were worked out
    Object* source = nullptr;
    Vorna::GameObject* gameObject = nullptr;
    Transform* transform = nullptr;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);  // sent with velocity 0
    float maxDistance = 0.0f;
    uint32_t generation = 0;
    int32_t clipId = 0;
    uint32_t componentListVersion = 0;
    int8_t updateMode = 0;
    uint8_t state = 0;  // AudioSource::FrameState
    bool hasClip = false;  // a standing source's spread is sent
    // What a standing source whose listener alone moved needs besides: the
    // segments its curves' last values came from and its main channel, so
    // that the walk reads the source's fields only to see that they stand.
    // The loop over such sources reads the position and maximum distance,
    // each segment's bounds and its coefficients as 16 aligned bytes each,
    // four records at a time.
    alignas(16) AudioCurveSegment panLevelSegment;
    alignas(16) AudioCurveSegment spreadSegment;
    AudioKit::Channel channel;
    // Read only when the source's update runs.
    AudioListNode* node = nullptr;
};
static_assert(offsetof(AudioSourceFrame, hasClip) < 64, "the walk's fields fit the record's first line");
static_assert(offsetof(AudioSourceFrame, maxDistance) == offsetof(AudioSourceFrame, position) + 12 &&
                  offsetof(AudioSourceFrame, position) % 16 == 0,
              "the position and maximum distance are read as one aligned group");
static_assert(offsetof(AudioCurveSegment, coeff) == 16 && offsetof(AudioCurveSegment, last) == 4 &&
                  offsetof(AudioCurveSegment, start) == 8 && offsetof(AudioCurveSegment, end) == 12,
              "a segment's bounds and coefficients are read as two aligned groups");
static_assert(sizeof(AudioSourceFrame) == 192, "a record takes three whole lines");

/// One walk of the manager's playing sources: the records in list order,
/// and the list itself for when an update changes a list under the walk.
class AudioSourceWalk
{
public:
    AudioSourceWalk(AudioSourceFrame* frames, size_t count, AudioList& list, uint64_t* componentListsSeen)
        : m_Frames(frames), m_Count(count), m_List(list), m_ComponentListsSeen(componentListsSeen)
    {
    }
    size_t GetCount() const { return m_Count; }
    AudioSourceFrame& GetFrame(size_t index) { return m_Frames[index]; }
    /// For the pass of mode 1 or 2 (AudioSource's update modes): the count
    /// of component list changes (GameObject::GetComponentListChangeCount)
    /// under which the last pass of the mode over these records looked at
    /// every standing one from start to end without a change, or ~0. While
    /// the count is still this, no standing record's game object has a new
    /// component list.
    uint64_t& ComponentListsSeen(int mode) { return m_ComponentListsSeen[mode == 1 ? 0 : 1]; }

    /// For each source, oldest first: skip(frame, index) may answer that
    /// the update would change nothing; otherwise update(source, frame).
    /// Once an update links or unlinks any audio list, the records may no
    /// longer match the list: the walk ends as AudioList::ForEach would,
    /// from the node that followed, with update(source, null).
    template <class Skip, class Update>
    void Run(Skip skip, Update update)
    {
        for (size_t i = 0; i < m_Count; ++i)
        {
            AudioSourceFrame& frame = m_Frames[i];
            if (skip(frame, i))
                continue;
            AudioListNode* next = frame.node->next;
            const uint64_t changes = g_AudioListChanges;
            update(*frame.source, &frame);
            if (g_AudioListChanges != changes)
            {
                m_List.ForEachFrom(next, [&update](Object& source) { update(source, nullptr); });
                return;
            }
        }
    }

private:
    AudioSourceFrame* m_Frames;
    size_t m_Count;
    AudioList& m_List;
    uint64_t* m_ComponentListsSeen;
};

/// What the audio objects do in the manager's passes; each pass visits the
/// objects it names. The base's operations do nothing; the audio
/// components' handlers are installed unless a test installs others.
class AudioObjectHandlers
{
public:
    virtual ~AudioObjectHandlers() = default;

    // Shutdown, in this order around the release of the groups.
    virtual void CleanupSources() {}
    virtual void ReleaseListenerFilters() {}
    virtual void ReleaseZoneReverbs() {}
    virtual void ReleaseClipSounds() {}
    // Restart, after the start-up and the script buffers.
    virtual void ReloadClips() {}
    virtual void RestoreScriptFilters() {}
    virtual void AwakeSources() {}
    virtual void ApplyListenerFilters(Object& listener) {}
    virtual void CreateZoneReverb(Object& zone) {}
    // Updates (fixedStep: the fixed-step pass, else the per-frame one).
    virtual void UpdateListener(Object& listener, bool fixedStep) {}
    virtual void UpdateSource(Object& source, bool fixedStep) {}
    /// The whole playing list's pass: UpdateSource for each, unless the
    /// handlers know better from the records.
    virtual void UpdateSources(AudioSourceWalk& walk, bool fixedStep)
    {
        walk.Run([](AudioSourceFrame&, size_t) { return false; },
                 [this, fixedStep](Object& source, AudioSourceFrame*) { UpdateSource(source, fixedStep); });
    }
    virtual void UpdateZone(Object& zone) {}
    /// A source of the pending-start list: apply its start delay against
    /// the DSP clock now (frames at sampleRate) and file it paused or playing.
    virtual void StartPendingSource(Object& source, uint64_t now, int sampleRate, bool globallyPaused) {}
    // Global pause.
    virtual void PauseSource(Object& source) {}
    virtual void ResumeSource(Object& source, uint64_t pausedInterval) {}
    virtual void UnpauseOneShots(Object& source) {}
    /// The kit's roll-off callback for a channel whose user data is set:
    /// the source's distance gain 0 … 1.
    virtual float RolloffGain(void* channelUserData, float distance) { return 0.0f; }
};

/// Installs the handlers (not owned); null restores the audio components'
/// own (GetAudioComponentHandlers, AudioSource.h).
void SetAudioObjectHandlers(AudioObjectHandlers* handlers);

/// The lengths of the reusable float arrays of script audio callbacks.
struct AudioScriptBuffers
{
    uint32_t readerLength = 4096;
    uint32_t filterLength = 0;  // DSP buffer length × max(output, input channels)
};

class AudioManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(AudioManager, 11)
public:
    explicit AudioManager(int memoryLabel);
    /// The shutdown, then the release of the system.
    ~AudioManager() override;

    /// Starts the kit when there is no system, restarts it when the
    /// configured speaker mode changed, then applies volume and 3D settings.
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Kit life ---
    /// Each step's failure logs its prefix and the kit's text and ends the
    /// start-up there; what was made so far stays.
    bool StartAudioSystem();
    void ShutdownAudioSystem();
    void RestartAudioSystem();
    /// True (and nothing logged) for the kit's success; otherwise records the
    /// kit's text and code and logs prefix + text.
    bool CheckKitResult(AudioKit::Result result, const char* prefix);

    // --- The player loop ---
    void Update();
    void FixedUpdate();
    /// Global pause; nothing when the state does not change.
    void SetPause(bool pause);
    bool IsPaused() const { return m_Paused; }

    // --- Volume and 3D ---
    /// Without a system nothing changes.
    void SetVolume(float volume);
    float GetVolume() const { return m_AppliedVolume; }
    void Set3DListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward,
                                 const Vector3f& up);
    /// 1 (the fixed step) when the game object or any ancestor has a
    /// component derived from class 54 (the rigid body), else 2.
    static int GetAutomaticUpdateMode(Vorna::GameObject& gameObject);

    // --- Lists ---
    void AddListener(AudioListNode& node) { m_Listeners.Append(node); }
    void RemoveListener(AudioListNode& node) { node.Unlink(); }
    /// The newest listener, or null.
    Object* GetListener() const { return m_Listeners.Newest(); }
    void AddReverbZone(AudioListNode& node) { m_ReverbZones.Append(node); }
    void RemoveReverbZone(AudioListNode& node) { node.Unlink(); }
    void ScheduleStart(AudioListNode& pendingNode) { m_PendingStarts.Append(pendingNode); }
    void FileSource(AudioListNode& node, bool paused) { (paused ? m_PausedSources : m_PlayingSources).Append(node); }
    void RemoveSource(AudioListNode& node, AudioListNode& pendingNode)
    {
        node.Unlink();
        pendingNode.Unlink();
    }

    // --- Sounds ---
    /// The sound on a free channel (paused when asked or when audio is
    /// paused); a null channel without a system or on failure (recorded).
    AudioKit::Channel PlaySound(AudioKit::Sound* sound, bool paused);
    /// A clip's sound. A path name goes to the kit as UTF-16; a stream asks
    /// for the platform's MPEG decoder (type 24) instead of 13; a refusal of
    /// the format (25) is tried once more as MPEG audio. Null on failure
    /// (recorded); a new sound does not loop.
    AudioKit::Sound* CreateSound(const char* nameOrData, uint32_t mode, AudioKit::CreateSoundInfo info,
                                 bool useHardware);
    /// A sound read through the kit's file callbacks (a web download, or a
    /// script clip's PCM callbacks): null without a system or on failure
    /// (recorded); a new sound does not loop.
    AudioKit::Sound* CreateSoundFromDownload(const char* name, uint32_t mode, const AudioKit::CreateSoundInfo& info);
    AudioKit::Sound* CreateUserStream(const char* name, uint32_t mode, const AudioKit::CreateSoundInfo& info);
    /// Creates them on first use.
    const AudioScriptBuffers* CreateScriptBuffers();

    // --- State ---
    AudioKit::System* GetSystem() const { return m_System; }
    AudioKit::ChannelGroup* GetMasterGroup() const { return m_MasterGroup; }
    AudioKit::ChannelGroup* GetFXIgnoreVolGroup() const { return m_FXIgnoreVol; }
    AudioKit::ChannelGroup* GetFXUseVolGroup() const { return m_FXUseVol; }
    AudioKit::ChannelGroup* GetNoFXIgnoreVolGroup() const { return m_NoFXIgnoreVol; }
    AudioKit::ChannelGroup* GetNoFXUseVolGroup() const { return m_NoFXUseVol; }
    const std::string& GetLastErrorText() const { return m_LastErrorText; }
    AudioKit::Result GetLastErrorCode() const { return m_LastErrorCode; }
    int GetAppliedSpeakerMode() const { return m_AppliedSpeakerMode; }
    const AudioScriptBuffers* GetScriptBuffers() const { return m_ScriptBuffers.get(); }

    // --- Settings ---
    float m_Volume = 1.0f;                // "m_Volume"
    float m_RolloffScale = 1.0f;          // "Rolloff Scale"
    float m_SpeedOfSound = 347.0f;        // "m_SpeedOfSound": serialized only
    float m_DopplerFactor = 1.0f;         // "Doppler Factor"
    int32_t m_DefaultSpeakerMode = 2;     // "Default Speaker Mode", the kit's numbering
    int32_t m_DSPBufferSize = 0;          // "m_DSPBufferSize": 0 keeps the kit's
    bool m_DisableAudio = false;          // "m_DisableAudio": the kit's no-sound output

private:
    bool InitOutput();
    void ProcessPendingStarts();
    /// The playing sources' per-frame or fixed-step updates, as one pass.
    void UpdatePlayingSources(bool fixedStep);
    AudioKit::Sound* FinishCreation(AudioKit::Result result, AudioKit::Sound* sound);

    float m_AppliedVolume = 1.0f;
    bool m_Paused = false;
    AudioKit::System* m_System = nullptr;
    AudioKit::ChannelGroup* m_MasterGroup = nullptr;
    AudioKit::ChannelGroup* m_FXIgnoreVol = nullptr;
    AudioKit::ChannelGroup* m_FXUseVol = nullptr;
    AudioKit::ChannelGroup* m_NoFXIgnoreVol = nullptr;
    AudioKit::ChannelGroup* m_NoFXUseVol = nullptr;
    int32_t m_AppliedSpeakerMode = 2;
    int32_t m_DriverCaps = 0;
    int32_t m_DriverSpeakerMode = 2;
    std::string m_LastErrorText;
    AudioKit::Result m_LastErrorCode = 0;
    std::unique_ptr<AudioScriptBuffers> m_ScriptBuffers;
    uint64_t m_PauseClock = 0;

    AudioList m_PlayingSources;
    std::vector<AudioSourceFrame> m_SourceFrames;  // the playing list's, in its order
    uint64_t m_SourceFramesListChanges = ~uint64_t(0);  // g_AudioListChanges when made
    uint64_t m_SourceFramesComponentLists[2] = {~uint64_t(0), ~uint64_t(0)};  // AudioSourceWalk::ComponentListsSeen
    uint64_t m_ListenerStamp = 0;  // AudioSourcePass::listenerStamp
    Vector3f m_ListenerStampPosition = Vector3f(0.0f, 0.0f, 0.0f);  // the position the stamp stands for
    AudioList m_PausedSources;
    AudioList m_Listeners;
    AudioList m_PendingStarts;
    AudioList m_ReverbZones;
};

/// What every source's update in one of the manager's walks of its playing
/// list shares, looked up once for the walk; null outside such a walk.
struct AudioSourcePass
{
    AudioManager* manager = nullptr;
    float inverseDelta = 0.0f;                // the time manager's, 0 without one
    const AudioListener* listener = nullptr;  // the newest listener, or null
    // Moves on whenever the listener's position (bit for bit) is not the
    // one the last pass saw: a record with this stamp was worked out
    // against the listener where it is now.
    uint64_t listenerStamp = 0;
};
const AudioSourcePass* GetAudioSourcePass();

/// Manager-table slot 3; null before the global managers exist.
AudioManager* GetAudioManagerPtr();
AudioManager& GetAudioManager();

/// The kit's callbacks the manager installs.
void* AudioKitAlloc(uint32_t size);
void* AudioKitRealloc(void* pointer, uint32_t size);
void AudioKitDeallocate(void* pointer);
AudioKit::Result AudioDeviceListChanged(AudioKit::System* system, int type, void* data1, void* data2);
float AudioRolloffCallback(AudioKit::Channel channel, float distance);

const ClassBinding& GetAudioManagerClassBinding();
