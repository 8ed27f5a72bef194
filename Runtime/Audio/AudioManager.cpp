/*
 * Owns the kit's system and its channel groups, and drives listeners, sources and reverb zones
 * from the player loop. FinishLoad starts the system, or restarts it when the speaker mode has
 * changed, and then applies volume and 3D settings. Each frame runs pending starts, listeners,
 * playing sources and zones before the kit's own update; the fixed step runs listeners and sources
 * only. Work on those components goes through a replaceable handler table. Start-up can stop
 * half-way, so the system may exist while groups are still null.
 */
#include "Runtime/Audio/AudioManager.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <type_traits>
#include <typeinfo>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Files/CommandLine.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kVolumeMetaFlags = 0x800;
constexpr int kKitAlignment = 16;
constexpr int kChannelCount = 100;
constexpr uint32_t kStreamBufferBytes = 64000;
constexpr int kDSPBufferCount = 4;
constexpr int kStereo = 2;
// A configured mode that is passed as it is, whatever the driver reports.
constexpr int kSpeakerModePassedThrough = 7;
constexpr int kRigidbodyClassId = 54;
// Writers for these target codes leave out the four settings the target
// does not use.
constexpr int32_t kCompactTargets[] = {18, 20};

// Platform audio categories of the start-up record.
constexpr int kCategoryAmbient = 1;
constexpr int kCategorySoloAmbient = 2;
constexpr int kCategoryPlayAndRecord = 4;

// The audio components' own handlers unless a test installs others.
AudioObjectHandlers* s_Handlers = &GetAudioComponentHandlers();
// The source pass in progress, or null between passes. It points to a local of
// UpdatePlayingSources, so nobody may keep it beyond the pass.
const AudioSourcePass* s_SourcePass = nullptr;

/// The option's value as an integer; 0 when absent or not a number.
int DebugLevelFromCommandLine()
{
    const std::string value = GetCommandLineArgumentValue(kAudioDebugLevelOption);
    if (value.empty())
        return 0;
    // strtol sets errno on overflow but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long level = strtol(value.c_str(), &end, 10);
    // The whole text must be a number: "3" gives 3, "3x" gives 0. The int limits matter where long
    // is wider than int.
    if (errno != 0 || end == value.c_str() || *end != '\0' || level < INT_MIN || level > INT_MAX)
        return 0;
    return int(level);
}

// Harmless when the buffers already exist: CreateScriptBuffers then returns them unchanged.
void CreateScriptBuffersAfterManagersLoaded()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->CreateScriptBuffers();
}

void InitializeAudioManagerClass()
{
    // Once, however often the class is set up.
    CallbackArrayRemove(kAfterGlobalManagersLoaded, &CreateScriptBuffersAfterManagersLoaded);
    CallbackArrayAdd(kAfterGlobalManagersLoaded, &CreateScriptBuffersAfterManagersLoaded);
}

constexpr ClassBinding kAudioManagerBinding = BindClass<AudioManager>(&InitializeAudioManagerClass);

/// Every loaded clip, lowest instance id first.
template <class Visit>
void ForEachAudioClip(Visit visit)
{
    dynamic_array<Object*> clips;
    FindObjectsOfType(AudioClip::kClassId, &clips, true);
    for (Object* object : clips)
        if (AudioClip* clip = dynamic_cast<AudioClip*>(object))
            visit(*clip);
}

AudioKit::Vector3 ToKit(const Vector3f& v)
{
    return {v.x, v.y, v.z};
}

/// Releases the group when there is one and forgets it.
void ReleaseGroup(AudioKit::ChannelGroup*& group)
{
    // The pointer is taken by reference and cleared, so a second shutdown, such as the
    // destructor's, does not release the group twice.
    if (group)
        group->Release();
    group = nullptr;
}
}  // namespace

// Null brings back the components' own handlers, so s_Handlers is never null. The table is not
// owned and must outlive its use here.
void SetAudioObjectHandlers(AudioObjectHandlers* handlers)
{
    s_Handlers = handlers ? handlers : &GetAudioComponentHandlers();
}

// --- Kit callbacks ---

void* AudioKitAlloc(uint32_t size)
{
    // The three memory callbacks share one label, because a block from one of them is resized or
    // freed by the others.
    return GetMemoryManager().AllocateMemory(size, kKitAlignment, kMemFMOD);
}

void* AudioKitRealloc(void* pointer, uint32_t size)
{
    return GetMemoryManager().ReallocateMemory(pointer, size, kKitAlignment, kMemFMOD);
}

void AudioKitDeallocate(void* pointer)
{
    GetMemoryManager().FreeMemory(pointer, kMemFMOD);
}

AudioKit::Result AudioDeviceListChanged(AudioKit::System* system, int type, void*, void*)
{
    // The kit reports other events through the same callback; those are answered with success and
    // ignored.
    if (type != AudioKit::kSystemCallbackDeviceListChanged || !system)
        return AudioKit::kOk;
    int drivers = 0;
    if (const AudioKit::Result result = system->GetNumDrivers(&drivers); result != AudioKit::kOk)
        return result;
    // With no driver left there is nothing to switch to, so the current output stays.
    if (drivers == 0)
        return AudioKit::kOk;
    const AudioKit::Result result = system->SetDriver(0);
    if (result != AudioKit::kOk)
        LogError(FormatLogText(kAudioDeviceSwitchFailed, AudioKit::ErrorString(result)));
    return result;
}

float AudioRolloffCallback(AudioKit::Channel channel, float distance)
{
    void* userData = nullptr;
    // The user data identifies the sound's owner to the handler. A channel without it gets gain 0
    // and is silent.
    if (channel.GetUserData(&userData) != AudioKit::kOk || !userData)
        return 0.0f;
    return s_Handlers->RolloffGain(userData, distance);
}

// --- Class ---

AudioManager::AudioManager(int memoryLabel) : GlobalGameManager(memoryLabel) {}

AudioManager::~AudioManager()
{
    // Shutdown only closes the system, so that a restart can use it again; the handle itself is
    // released here, after everything that was made from it.
    ShutdownAudioSystem();
    if (m_System)
        m_System->Release();
    m_System = nullptr;
}

// The order of the calls is the stored layout. Only a writer for a compact target skips the four
// middle settings; reading and the type tree go through all of them.
template <class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    bool compact = false;
    if constexpr (std::is_same_v<TransferFunction, BinaryWriteTransfer>)
        for (int32_t target : kCompactTargets)
            compact = compact || transfer.GetBuildTarget() == target;
    transfer.Transfer(m_Volume, "m_Volume", kVolumeMetaFlags);
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    if (!compact)
    {
        transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
        transfer.Transfer(m_DopplerFactor, "Doppler Factor");
        transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
        transfer.Transfer(m_DSPBufferSize, "m_DSPBufferSize");
    }
    // A lone bool at the end: no alignment follows it.
    transfer.Transfer(m_DisableAudio, "m_DisableAudio");
}

VORNA_INSTANTIATE_TRANSFER(AudioManager);

void AudioManager::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void AudioManager::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void AudioManager::TransferRemap(PPtrRemapTransfer& transfer)
{
    // No references of its own.
}
void AudioManager::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Start-up and shutdown ---

bool AudioManager::CheckKitResult(AudioKit::Result result, const char* prefix)
{
    if (result == AudioKit::kOk)
        return true;
    // Kept as well as logged, so the last failure can still be looked up; a later success does not
    // clear it.
    m_LastErrorText = AudioKit::ErrorString(result);
    m_LastErrorCode = result;
    LogError(std::string(prefix) + m_LastErrorText);
    return false;
}

// Stops at the first failure and keeps what was made so far. A false result can therefore leave a
// system without some or all of its groups.
bool AudioManager::StartAudioSystem()
{
    // The level only tunes the kit's diagnostics: its result does not matter.
    AudioKit::SetDebugLevel(DebugLevelFromCommandLine());

    // The system object survives a shutdown, so a restart skips this block. The memory callbacks
    // go in before the system is created, so that its memory already comes from them.
    if (!m_System)
    {
        if (!CheckKitResult(AudioKit::SetMemoryCallbacks(&AudioKitAlloc, &AudioKitRealloc, &AudioKitDeallocate),
                            kAudioInitFailed))
            return false;
        if (!CheckKitResult(AudioKit::CreateSystem(&m_System), kAudioInitFailed))
            return false;
    }
    // Chooses the output and initializes the system; the groups are only made once that has
    // succeeded.
    if (!InitOutput())
        return false;
    if (!CheckKitResult(m_System->SetStreamBufferSize(kStreamBufferBytes, AudioKit::TimeUnit::RawBytes),
                        kAudioInitFailed))
        return false;
    if (!CheckKitResult(m_System->SetCallback(&AudioDeviceListChanged), kAudioSystemCallbacksFailed))
        return false;
    if (!CheckKitResult(m_System->Set3DRolloffCallback(&AudioRolloffCallback), kAudioChannelCallbacksFailed))
        return false;

    const auto groups = [this](AudioKit::Result result) {
        return CheckKitResult(result, kAudioChannelGroupsFailed);
    };
    // The order matters: the short-circuit stops before a group that could not be made is used.
    // Both trees hang below the master, each UseVol group inside its IgnoreVol group. Filters on
    // FX_IgnoreVol therefore process FX_UseVol too, while the volume, set on the UseVol groups
    // alone, does not touch sounds played directly in an IgnoreVol group.
    if (!groups(m_System->GetMasterChannelGroup(&m_MasterGroup)) ||
        !groups(m_System->CreateChannelGroup("FX_IgnoreVol", &m_FXIgnoreVol)) ||
        !groups(m_System->CreateChannelGroup("FX_UseVol", &m_FXUseVol)) ||
        !groups(m_System->CreateChannelGroup("NoFX_IgnoreVol", &m_NoFXIgnoreVol)) ||
        !groups(m_System->CreateChannelGroup("NoFX_UseVol", &m_NoFXUseVol)) ||
        !groups(m_MasterGroup->AddGroup(m_FXIgnoreVol)) || !groups(m_FXIgnoreVol->AddGroup(m_FXUseVol)) ||
        !groups(m_MasterGroup->AddGroup(m_NoFXIgnoreVol)) || !groups(m_NoFXIgnoreVol->AddGroup(m_NoFXUseVol)))
        return false;

    // Replaces the possibly reduced mode from InitOutput with the configured one, which FinishLoad
    // compares. With 6 configured and a driver reporting 2, keeping 2 would restart the system on
    // every load.
    m_AppliedSpeakerMode = m_DefaultSpeakerMode;
    return true;
}

// Sets output, speaker mode and mixing buffer first and calls Init last, since Init opens the
// system with those choices.
bool AudioManager::InitOutput()
{
    int drivers = 0;
    if (!CheckKitResult(m_System->GetNumDrivers(&drivers), kAudioDriverCountFailed))
        return false;
    // Without a driver, or with audio disabled, the system still runs, but into the null output;
    // the remaining steps are the same.
    if (drivers == 0 || m_DisableAudio)
    {
        if (!CheckKitResult(m_System->SetOutput(AudioKit::OutputType::Null), kAudioNoSoundFailed))
            return false;
    }

    int driver = 0;
    m_System->GetDriver(&driver);
    if (!CheckKitResult(m_System->GetDriverCaps(driver, &m_DriverCaps, &m_DriverSpeakerMode), kAudioDriverCapsFailed))
        return false;

    // The lower of the two mode numbers wins: 6 configured with a driver at 2 gives 2, and 2
    // configured with a driver at 6 stays 2. Mode 7 is never lowered.
    int speakerMode = m_DefaultSpeakerMode;
    if (m_DriverSpeakerMode < speakerMode && speakerMode != kSpeakerModePassedThrough)
        speakerMode = m_DriverSpeakerMode;
    m_AppliedSpeakerMode = speakerMode;
    AudioKit::Result result = m_System->SetSpeakerMode(speakerMode);
    if (result != AudioKit::kOk)
    {
        // A refused mode is not fatal yet: stereo is tried once, and only its failure ends the
        // start-up.
        LogError(kAudioSpeakerModeFallback);
        result = m_System->SetSpeakerMode(kStereo);
    }
    if (!CheckKitResult(result, kAudioSpeakerModeFailed))
        return false;

    // The profiler option only sets the kit's flag: the kit opens no socket.
    const uint32_t flags = HasCommandLineArgument(kAudioProfilerOption) ? AudioKit::kInitEnableProfile : 0;

    AudioKit::PlatformRecord record;
    const PlayerSettings* settings = GetPlayerSettings();
    const bool overrideMusic = settings && settings->overrideIPodMusic;
    // Recording takes precedence over the music override for the category, but mixing with other
    // audio depends on the override alone. Without player settings the result is ambient with
    // mixing.
    if (settings && settings->prepareIOSForRecording)
        record.sessionCategory = kCategoryPlayAndRecord;
    else if (overrideMusic)
        record.sessionCategory = kCategorySoloAmbient;
    else
        record.sessionCategory = kCategoryAmbient;
    record.forceSpeakerOutput = false;
    record.mixWithOthers = !overrideMusic;

    // Zero means no size is configured, and the kit keeps its own.
    if (m_DSPBufferSize != 0 &&
        !CheckKitResult(m_System->SetDSPBufferSize(uint32_t(m_DSPBufferSize), kDSPBufferCount), kAudioDSPBufferFailed))
        return false;

    return CheckKitResult(m_System->Init(kChannelCount, flags, &record), kAudioInitFailed);
}

// Users go before what they use: sources, filters and reverbs first, then the groups, then the
// clips' sounds, and the system is closed last. Can be called again, or without a system.
void AudioManager::ShutdownAudioSystem()
{
    if (m_System)
    {
        s_Handlers->CleanupSources();
        s_Handlers->ReleaseListenerFilters();
        s_Handlers->ReleaseZoneReverbs();
        ReleaseGroup(m_FXIgnoreVol);
        ReleaseGroup(m_NoFXIgnoreVol);
        ReleaseGroup(m_FXUseVol);
        ReleaseGroup(m_NoFXUseVol);
        // Only forgotten, not released: this group was fetched from the system, not created here.
        m_MasterGroup = nullptr;
        s_Handlers->ReleaseClipSounds();
        ForEachAudioClip([](AudioClip& clip) { clip.ReleaseSound(); });
        m_System->Close();
    }
    // CreateScriptBuffers returns existing buffers as they are, so they must go here for a restart
    // to size them for the new output format.
    m_ScriptBuffers.reset();
}

// Rebuilds in order of dependence: the system, the script buffers, the clips' sounds, the script
// filters, and only then the sources that play through them. Listener filters and zone reverbs
// follow, as they need the new groups and system.
void AudioManager::RestartAudioSystem()
{
    ShutdownAudioSystem();
    StartAudioSystem();
    CreateScriptBuffers();
    s_Handlers->ReloadClips();
    ForEachAudioClip([](AudioClip& clip) { clip.ReloadAfterAudioRestart(); });
    s_Handlers->RestoreScriptFilters();
    s_Handlers->AwakeSources();
    m_Listeners.ForEach([](Object& listener) { s_Handlers->ApplyListenerFilters(listener); });
    m_ReverbZones.ForEach([](Object& zone) { s_Handlers->CreateZoneReverb(zone); });
}

void AudioManager::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    // Only the first load, or one after a failed creation, comes through here. A complete start
    // records the configured speaker mode, so the restart check below then finds no difference.
    if (!m_System)
    {
        StartAudioSystem();
        m_Paused = false;
        if (!m_System)
            return;
    }
    if (m_DefaultSpeakerMode != m_AppliedSpeakerMode)
    {
        RestartAudioSystem();
        if (!m_System)
            return;
    }
    // Every load puts the stored volume back, replacing whatever SetVolume applied in between.
    m_AppliedVolume = m_Volume;
    // A start-up that failed half-way has no groups: the kit would refuse anyway.
    if (m_FXUseVol)
        m_FXUseVol->SetVolume(m_AppliedVolume);
    if (m_NoFXUseVol)
        m_NoFXUseVol->SetVolume(m_AppliedVolume);
    m_System->Set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

// --- The player loop ---

void AudioManager::Update()
{
    if (!m_System)
        return;
    // Listeners come before sources, because the source pass reads the position the listener has
    // just stored. The kit's update is last so that it sees all of this frame's changes.
    ProcessPendingStarts();
    m_Listeners.ForEach([](Object& listener) { s_Handlers->UpdateListener(listener, false); });
    UpdatePlayingSources(false);
    m_ReverbZones.ForEach([](Object& zone) { s_Handlers->UpdateZone(zone); });
    m_System->Update();
}

void AudioManager::FixedUpdate()
{
    if (!m_System)
        return;
    // The kit's own update is not called here; it runs once per frame in Update.
    m_Listeners.ForEach([](Object& listener) { s_Handlers->UpdateListener(listener, true); });
    UpdatePlayingSources(true);
}

// Describes the pass for the source handlers, then walks cached records of the playing sources.
// The records are rebuilt only when some audio list has changed.
void AudioManager::UpdatePlayingSources(bool fixedStep)
{
    const TimeManager* time = GetTimeManager();
    AudioSourcePass pass;
    pass.manager = this;
    pass.inverseDelta = time ? time->GetInvDeltaTime() : 0.0f;
    pass.listener = AudioListener::FromListNodeOwner(GetListener());
    if (pass.listener)
    {
        const Vector3f position = pass.listener->GetLastPosition();
        const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
        // The stamp rises only when the listener's position changes, starting at 1 for the first
        // one seen, even at the origin. Comparing bits lets an unchanged NaN count as unchanged;
        // with a float comparison it would raise the stamp on every pass.
        if (m_ListenerStamp == 0 || bits(position.x) != bits(m_ListenerStampPosition.x) ||
            bits(position.y) != bits(m_ListenerStampPosition.y) || bits(position.z) != bits(m_ListenerStampPosition.z))
        {
            ++m_ListenerStamp;
            m_ListenerStampPosition = position;
        }
    }
    pass.listenerStamp = m_ListenerStamp;
    const AudioSourcePass* outer = s_SourcePass;
    s_SourcePass = &pass;
    // The outer walk points into m_SourceFrames, so rebuilding the records here would leave it
    // with dangling pointers. The nested pass walks the list itself and then restores the outer
    // pass.
    if (outer)
    {
        // A pass inside a pass: the outer walk holds the records.
        m_PlayingSources.ForEach([fixedStep](Object& source) { s_Handlers->UpdateSource(source, fixedStep); });
        s_SourcePass = outer;
        return;
    }
    // The counter covers all audio lists, so linking a reverb zone also causes a rebuild. That
    // costs time but never misses a change to the playing sources.
    if (m_SourceFramesListChanges != g_AudioListChanges)
    {
        // Records of sources that stay are made again too: one full update
        // each fills them.
        m_SourceFrames.clear();
        m_PlayingSources.ForEachNode([this](AudioListNode& node) {
            AudioSourceFrame& frame = m_SourceFrames.emplace_back();
            frame.source = node.owner;
            frame.node = &node;
        });
        m_SourceFramesListChanges = g_AudioListChanges;
        // Both entries are reset along with the records, so nothing remembered for the old ones
        // carries over.
        m_SourceFramesComponentLists[0] = m_SourceFramesComponentLists[1] = ~uint64_t(0);
    }
    AudioSourceWalk walk(m_SourceFrames.data(), m_SourceFrames.size(), m_PlayingSources, m_SourceFramesComponentLists);
    s_Handlers->UpdateSources(walk, fixedStep);
    s_SourcePass = outer;
}

// Null outside a source pass, so callers need a path that works without one.
const AudioSourcePass* GetAudioSourcePass()
{
    return s_SourcePass;
}

void AudioManager::ProcessPendingStarts()
{
    if (m_PendingStarts.IsEmpty())
        return;
    // Clock and rate are read once for the whole batch, so sources started in the same frame are
    // all timed from the same moment.
    uint64_t now = 0;
    m_System->GetDSPClock(&now);
    int rate = 0;
    m_System->GetSoftwareFormat(&rate, nullptr, nullptr);
    m_PendingStarts.ForEach([&](Object& source) { s_Handlers->StartPendingSource(source, now, rate, m_Paused); });
    // Drops any source the handler left in the list, which would otherwise be started again next
    // frame.
    m_PendingStarts.Clear();
}

void AudioManager::SetPause(bool pause)
{
    // Pausing twice must not move m_PauseClock: the interval given to the sources on resuming
    // would come out too short.
    if (pause == m_Paused)
        return;
    m_Paused = pause;
    uint64_t now = 0;
    if (m_System)
        m_System->GetDSPClock(&now);
    if (pause)
    {
        m_PauseClock = now;
        m_PlayingSources.ForEach([](Object& source) { s_Handlers->PauseSource(source); });
    }
    else
    {
        // The length of the pause in ticks of the kit's clock: paused at 48000 and resumed at
        // 96000 gives 48000. Without a system both readings are 0.
        const uint64_t interval = now - m_PauseClock;
        m_PausedSources.ForEach([&](Object& source) { s_Handlers->ResumeSource(source, interval); });
        m_PlayingSources.ForEach([](Object& source) { s_Handlers->UnpauseOneShots(source); });
    }
}

// --- Volume and 3D ---

void AudioManager::SetVolume(float volume)
{
    // Without a system or either group nothing is applied or remembered. The stored m_Volume is
    // not changed in any case.
    if (!m_System || !m_FXUseVol || !m_NoFXUseVol)
        return;
    m_FXUseVol->SetVolume(volume);
    m_NoFXUseVol->SetVolume(volume);
    m_AppliedVolume = volume;
}

void AudioManager::Set3DListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward,
                                           const Vector3f& up)
{
    if (!m_System)
        return;
    const AudioKit::Vector3 p = ToKit(position), v = ToKit(velocity), f = ToKit(forward), u = ToKit(up);
    m_System->Set3DListenerAttributes(0, &p, &v, &f, &u);
}

// Looks for a rigid body on the object and on every ancestor, since a child moves with its
// parents. A listener two levels below a body gets 1, the fixed step; with no body up to the root
// the result is 2.
int AudioManager::GetAutomaticUpdateMode(Vorna::GameObject& gameObject)
{
    constexpr int kFixedStep = 1;
    constexpr int kEveryFrame = 2;
    if (Vorna::QueryComponentImplementation(gameObject, kRigidbodyClassId))
        return kFixedStep;
    Transform* transform = gameObject.GetTransform();
    for (Transform* up = transform ? transform->GetParent() : nullptr; up; up = up->GetParent())
    {
        Vorna::GameObject* owner = up->GetGameObject();
        if (owner && Vorna::QueryComponentImplementation(*owner, kRigidbodyClassId))
            return kFixedStep;
    }
    return kEveryFrame;
}

// --- Sounds ---

AudioKit::Channel AudioManager::PlaySound(AudioKit::Sound* sound, bool paused)
{
    // A default channel is the failure result. While the manager is paused the sound starts paused
    // whatever the caller asked, and a failure is recorded without being logged.
    AudioKit::Channel channel;
    if (!m_System)
        return channel;
    const AudioKit::Result result = m_System->PlaySound(-1, sound, paused || m_Paused, &channel);
    if (result != AudioKit::kOk)
    {
        m_LastErrorText = AudioKit::ErrorString(result);
        m_LastErrorCode = result;
        return AudioKit::Channel();
    }
    return channel;
}

namespace
{
/// UTF-8 text as UTF-16 code units (little-endian bytes) and two zero units.
std::string Utf16FromUtf8(const char* text)
{
    std::string out;
    auto put = [&out](uint32_t unit) {
        out.push_back(char(unit & 0xFF));
        out.push_back(char(unit >> 8));
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        uint32_t code = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits. For C3 A9, extra is 1 and the mask 0x1F, which leaves 3; the next byte makes it 3
        // << 6 | 0x29 = 0xE9.
        int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        if (extra)
            code &= 0x3F >> extra;
        // The terminating zero is not a continuation byte, so a sequence cut off at the end stops
        // here and is not read past.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra)
            code = code << 6 | (*p++ & 0x3F);
        // Incomplete sequences and values beyond Unicode's range become the replacement character.
        if (extra > 0 || code > 0x10FFFF)
            code = 0xFFFD;
        if (code >= 0x10000)
        {
            // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
            // DE00.
            code -= 0x10000;
            put(0xD800 | (code >> 10));
            put(0xDC00 | (code & 0x3FF));
        }
        else
            put(code);
    }
    put(0);
    put(0);
    return out;
}
}  // namespace

AudioKit::Sound* AudioManager::FinishCreation(AudioKit::Result result, AudioKit::Sound* sound)
{
    // Success without a sound counts as a failure too. The error is recorded but not logged, so
    // reporting it is up to the caller.
    if (result != AudioKit::kOk || !sound)
    {
        m_LastErrorText = AudioKit::ErrorString(result);
        m_LastErrorCode = result;
        return nullptr;
    }
    sound->SetMode(AudioKit::kModeLoopOff);
    return sound;
}

AudioKit::Sound* AudioManager::CreateSound(const char* nameOrData, uint32_t mode, AudioKit::CreateSoundInfo info,
                                           bool useHardware)
{
    constexpr uint32_t kNotAPath =
        AudioKit::kModeOpenMemory | AudioKit::kModeOpenMemoryPoint | AudioKit::kModeUnicode | AudioKit::kModeOpenUser;
    std::string wideName;
    // Only path names are converted. With the excluded modes the pointer holds sound data, text
    // that is already wide, or a name for a user sound.
    if (!(mode & kNotAPath) && nameOrData)
    {
        // Held by the function's own string, so the pointer stays valid for the second attempt
        // below.
        wideName = Utf16FromUtf8(nameOrData);
        nameOrData = wideName.data();
        mode |= AudioKit::kModeUnicode;
    }
    if (mode & AudioKit::kModeCreateStream)
    {
        // info is a copy, so these changes do not reach the caller. MPEG streams go to the audio
        // queue, with policy 0 when hardware is wanted and 1 otherwise.
        if (info.suggestedSoundType == AudioKit::kSoundTypeMpeg)
            info.suggestedSoundType = AudioKit::kSoundTypeAudioQueue;
        info.audioQueuePolicy = useHardware ? 0 : 1;
    }
    // Without a system the creation fails like any other.
    AudioKit::Sound* sound = nullptr;
    AudioKit::Result result = m_System ? m_System->CreateSound(nameOrData, mode, &info, &sound) : AudioKit::kErrInvalidHandle;
    if (result == AudioKit::kErrFormat)
    {
        // Headerless MPEG audio is common under any name: one more try as that.
        info.suggestedSoundType = AudioKit::kSoundTypeMpeg;
        // m_System cannot be null here: without one the result is kErrInvalidHandle, not
        // kErrFormat.
        result = m_System->CreateSound(nameOrData, mode, &info, &sound);
    }
    return FinishCreation(result, sound);
}

// Passes name and mode on untouched, with neither the UTF-16 conversion nor the second MPEG
// attempt of CreateSound.
AudioKit::Sound* AudioManager::CreateSoundFromDownload(const char* name, uint32_t mode,
                                                       const AudioKit::CreateSoundInfo& info)
{
    if (!m_System)
        return nullptr;
    AudioKit::Sound* sound = nullptr;
    const AudioKit::Result result = m_System->CreateSound(name, mode, &info, &sound);
    return FinishCreation(result, sound);
}

AudioKit::Sound* AudioManager::CreateUserStream(const char* name, uint32_t mode, const AudioKit::CreateSoundInfo& info)
{
    return CreateSoundFromDownload(name, mode, info);
}

const AudioScriptBuffers* AudioManager::CreateScriptBuffers()
{
    // Existing buffers are returned as they are; without a system the result is null unless some
    // already exist.
    if (m_ScriptBuffers || !m_System)
        return m_ScriptBuffers.get();
    uint32_t length = 0;
    int outputChannels = 0, inputChannels = 0;
    m_System->GetDSPBufferSize(&length, nullptr);
    m_System->GetSoftwareFormat(nullptr, &outputChannels, &inputChannels);
    m_ScriptBuffers = std::make_unique<AudioScriptBuffers>();
    // Sized for the wider of output and input, so one length serves both: 1024 samples with 2
    // output channels and 1 input channel give 2048.
    m_ScriptBuffers->filterLength = length * uint32_t(std::max(outputChannels, inputChannels));
    return m_ScriptBuffers.get();
}

// --- Access ---

AudioManager* GetAudioManagerPtr()
{
    // The core's stand-in answers the same class id: only the real class
    // counts. An exact type test: the sources ask once per channel update.
    GameManager* manager = GetManagerByIndex(kAudioManagerSlot);
    return manager && typeid(*manager) == typeid(AudioManager) ? static_cast<AudioManager*>(manager) : nullptr;
}

// Only for callers that know the manager is in its slot; others use GetAudioManagerPtr and test
// for null.
AudioManager& GetAudioManager()
{
    return *GetAudioManagerPtr();
}

const ClassBinding& GetAudioManagerClassBinding()
{
    return kAudioManagerBinding;
}
