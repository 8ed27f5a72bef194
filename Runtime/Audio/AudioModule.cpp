/*
 * Registers the audio classes with the engine and forwards the player's audio calls.
 * RegisterAudioModule installs a class-registration hook and the module object; the hook then
 * walks a static table and registers listed base classes before the classes derived from them. The
 * pause, update and reinit calls go to the audio manager and do nothing while there is none, and
 * the video texture calls go to BaseVideoTexture. The clip creators return a fully initialised
 * clip or null.
 */
#include "Runtime/Audio/AudioModule.h"

#include <string>

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/BaseVideoTexture.h"
#include "Runtime/Audio/WebCamTexture.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Player/AudioCustomFilter.h"
#include "Runtime/Serialize/WWW/WWW.h"

namespace
{
AudioModule s_Module;

// Each row holds a class id, its base class id and the getter of its binding. Row order is free,
// since RegisterListedClass registers a listed base first: 81 stands before its base 180. Bases
// without a row (6, 8, 27, 130) are not registered from here.
const AudioModuleClass kAudioModuleClasses[] = {
    {11, 6, &GetAudioManagerClassBinding},
    {81, 180, &GetAudioListenerClassBinding},
    {82, 180, &GetAudioSourceClassBinding},
    {83, 130, &GetAudioClipClassBinding},
    {180, 8, &GetAudioBehaviourClassBinding},
    // The filters and the reverb zone; each filter registers its base first.
    {164, 181, &GetAudioReverbFilterClassBinding},
    {165, 181, &GetAudioHighPassFilterClassBinding},
    {166, 181, &GetAudioChorusFilterClassBinding},
    {167, 8, &GetAudioReverbZoneClassBinding},
    {168, 181, &GetAudioEchoFilterClassBinding},
    {169, 181, &GetAudioLowPassFilterClassBinding},
    {170, 181, &GetAudioDistortionFilterClassBinding},
    {181, 8, &GetAudioFilterClassBinding},
    {158, 27, &GetWebCamTextureClassBinding},
};

const AudioModuleClass* FindListed(int classId)
{
    for (const AudioModuleClass& row : kAudioModuleClasses)
        if (row.classId == classId)
            return &row;
    return nullptr;
}

void RegisterListedClass(const AudioModuleClass& row)
{
    // Makes a second visit harmless: 180 is registered on the way to 81, so its own row later
    // returns here.
    if (IsClassRegistered(row.classId) || ClassIdToRtti(row.classId))
        return;
    // Climbs until a base has no row: 164 leads to 181, whose base 8 is unlisted. The table must
    // hold no cycle of bases, because a class is not yet registered while its base is visited.
    if (const AudioModuleClass* base = FindListed(row.baseClassId))
        RegisterListedClass(*base);
    const ClassBinding& binding = row.binding();
    // The list's abstract classes (the behaviour and filter bases) come
    // without a factory.
    RegisterClass(row.classId, row.baseClassId, binding.name, binding.instanceSize, binding.factory,
                  binding.factory == nullptr);
}

/// The last path component of a URL, without its query or fragment.
std::string LastPathComponent(const std::string& url)
{
    // The query goes first so that a slash inside it cannot count as a path separator:
    // "a/b.ogg?x=c/d" becomes "a/b.ogg", then "b.ogg". A URL ending in a slash gives an empty
    // name.
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

AudioClip* NewRuntimeClip()
{
    AudioClip* clip = NewObject<AudioClip>(kMemBaseObject);
    if (clip)
        AllocateInstanceIdAndInsert(*clip);
    return clip;
}
}  // namespace

void AudioModule::SetPause(bool pause)
{
    // Without a manager the request is dropped, not kept for later.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPause(pause);
}

void AudioModule::FixedUpdate()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->FixedUpdate();
}

void AudioModule::Update()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->Update();
}

void AudioModule::StopVideoTextures()
{
    BaseVideoTexture::StopAll();
}

void AudioModule::UpdateVideoTextures()
{
    BaseVideoTexture::UpdateAll();
}

void AudioModule::PauseVideoTextures()
{
    BaseVideoTexture::PauseAll();
}

AudioClip* AudioModule::CreateAudioClipFromStream(WWW* request, bool is3D, bool stream, int32_t audioType)
{
    AudioClip* clip = NewRuntimeClip();
    if (!clip)
        return nullptr;
    // Set before the initialisation, so that it already holds while that runs.
    clip->m_3D = is3D;
    if (!clip->InitFromWebRequest(request, stream, audioType))
    {
        // The clip already has an instance id, so a failed one is destroyed here instead of being
        // left registered.
        DestroySingleObject(clip);
        return nullptr;
    }
    return clip;
}

AudioClip* AudioModule::CreateAudioClipFromURL(WWW* request)
{
    if (!request)
        return nullptr;
    AudioClip* clip = NewRuntimeClip();
    if (!clip)
        return nullptr;
    clip->SetName(LastPathComponent(request->GetUrl()).c_str());
    const uint8_t* bytes = request->GetData();
    const size_t size = request->GetSize();
    constexpr int32_t kLoadMode = 1;
    constexpr int32_t kOggVorbis = 14;
    constexpr int32_t kFormat = 2;
    // The size is checked before the cast to 32 bits, which would turn 4294967296 into 0.
    if (!bytes || size > UINT32_MAX ||
        !clip->InitFromMemory(bytes, uint32_t(size), false, false, kLoadMode, false, kOggVorbis, kFormat))
    {
        DestroySingleObject(clip);
        return nullptr;
    }
    return clip;
}

bool AudioModule::IsAudioFormatSupported(const char* extension)
{
    return extension && IsSupportedAudioExtension(extension);
}

AudioKit::DSP* AudioModule::GetCustomFilterDSP(AudioCustomFilter* filter)
{
    return filter ? filter->GetDSP() : nullptr;
}

AudioCustomFilter* AudioModule::CreateCustomFilter(Object* scriptBehaviour)
{
    // The cast gives null both for a null object and for one that is no MonoBehaviour, so either
    // yields no filter. The caller receives the new filter; no pointer to it is kept here.
    auto* behaviour = dynamic_cast<MonoBehaviour*>(scriptBehaviour);
    return behaviour ? new AudioCustomFilter(behaviour) : nullptr;
}

AudioKit::DSP* AudioModule::PeekCustomFilterDSP(AudioCustomFilter* filter)
{
    return filter ? filter->PeekDSP() : nullptr;
}

int AudioModule::SetDSPBypass(AudioKit::DSP* dsp, bool bypass)
{
    return dsp ? int(dsp->SetBypass(bypass)) : int(AudioKit::kErrInvalidParam);
}

void AudioModule::ReinitAudioManager(int32_t mode)
{
    // FinishLoad restarts a running system only when the configured speaker mode changed;
    // otherwise it just reapplies volume and 3D settings.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->FinishLoad(mode);
}

void RegisterAudioModule()
{
    RegisterModuleHooks(ModuleHooks{&RegisterAudioModuleClasses, nullptr});
    SetAudioModule(&s_Module);
}

std::span<const AudioModuleClass> GetAudioModuleClassList()
{
    return kAudioModuleClasses;
}

void RegisterAudioModuleClasses()
{
    for (const AudioModuleClass& row : kAudioModuleClasses)
        RegisterListedClass(row);
}

std::span<const ClassBinding> GetAudioClassBindings()
{
    // Copied once, on the first call; static storage keeps the returned span valid. It holds five
    // bindings, without the filters, the reverb zone and the webcam texture of the table above.
    static const ClassBinding bindings[] = {GetAudioManagerClassBinding(), GetAudioClipClassBinding(),
                                            GetAudioBehaviourClassBinding(), GetAudioListenerClassBinding(),
                                            GetAudioSourceClassBinding()};
    return bindings;
}
