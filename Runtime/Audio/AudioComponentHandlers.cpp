// The audio components' part in the audio manager's passes: the manager
// walks its lists and the loaded objects; these say what each visit does.
#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Player/AudioCustomFilter.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

namespace
{
/// Every loaded object of the class (derived ones too), lowest id first.
template <class T, class Visit>
void ForEachLoaded(Visit visit)
{
    if (!IsClassRegistered(T::kClassId))
        return;
    dynamic_array<Object*> objects;
    FindObjectsOfType(T::kClassId, &objects, true);
    for (Object* object : objects)
        if (T* typed = dynamic_cast<T*>(object))
            visit(*typed);
}

// The lists hold only these classes' nodes; the test of the exact class
// costs one virtual call (no class derives from either).
AudioSource* AsSource(Object& object)
{
    return object.GetClassIdVirtual() == AudioSource::kClassId ? static_cast<AudioSource*>(&object) : nullptr;
}

AudioListener* AsListener(Object& object)
{
    return object.GetClassIdVirtual() == AudioListener::kClassId ? static_cast<AudioListener*>(&object) : nullptr;
}

AudioReverbZone* AsZone(Object& object)
{
    return object.GetClassIdVirtual() == AudioReverbZone::kClassId ? static_cast<AudioReverbZone*>(&object) : nullptr;
}

class AudioComponentHandlers : public AudioObjectHandlers
{
public:
    void CleanupSources() override
    {
        ForEachLoaded<AudioSource>([](AudioSource& source) { source.Cleanup(); });
    }
    void ReleaseListenerFilters() override
    {
        ForEachLoaded<AudioListener>([](AudioListener& listener) { listener.ReleaseFilters(); });
        // Closing the system frees every unit: a filter on a game object
        // with neither a source nor a listener must not keep its pointer.
        ForEachLoaded<AudioFilter>([](AudioFilter& filter) { filter.ReleaseDSP(); });
        // The same for script filters anywhere else.
        ForEachLoaded<MonoBehaviour>([](MonoBehaviour& behaviour) {
            void* filter = nullptr;
            if (AudioKit::DSP* unit = behaviour.PeekAudioCustomFilterDSP())
                if (unit->GetUserData(&filter) == AudioKit::kOk && filter)
                    static_cast<AudioCustomFilter*>(filter)->ReleaseDSP();
        });
    }
    void ReleaseZoneReverbs() override
    {
        ForEachLoaded<AudioReverbZone>([](AudioReverbZone& zone) { zone.ReleaseKitReverb(); });
    }
    void RestoreScriptFilters() override
    {
        ForEachLoaded<MonoBehaviour>([](MonoBehaviour& behaviour) {
            if (!behaviour.GetMethod(kScriptOnAudioFilterRead))
                return;
            behaviour.SetAudioFilterBypass(!behaviour.GetEnabled());
        });
    }
    void CreateZoneReverb(Object& zone) override
    {
        if (AudioReverbZone* typed = AsZone(zone))
            typed->CreateKitReverb();
    }
    void UpdateZone(Object& zone) override
    {
        if (AudioReverbZone* typed = AsZone(zone))
            typed->Update();
    }
    void AwakeSources() override
    {
        ForEachLoaded<AudioSource>([](AudioSource& source) { source.FinishLoad(0); });
    }
    void ApplyListenerFilters(Object& listener) override
    {
        if (AudioListener* typed = AsListener(listener))
            typed->ApplyFilters();
    }
    void UpdateListener(Object& listener, bool fixedStep) override
    {
        if (AudioListener* typed = AsListener(listener))
            fixedStep ? typed->FixedUpdate() : typed->Update();
    }
    void UpdateSource(Object& source, bool fixedStep) override
    {
        // AsSource finds the exact class: the calls need not be virtual.
        if (AudioSource* typed = AsSource(source))
            fixedStep ? typed->AudioSource::FixedUpdate() : typed->AudioSource::Update();
    }
    void UpdateSources(AudioSourceWalk& walk, bool fixedStep) override
    {
        AudioSource::UpdatePlayingSources(walk, fixedStep, &AsSource);
    }
    void StartPendingSource(Object& source, uint64_t now, int sampleRate, bool globallyPaused) override
    {
        if (AudioSource* typed = AsSource(source))
            typed->StartPending(now, sampleRate, globallyPaused);
    }
    void PauseSource(Object& source) override
    {
        if (AudioSource* typed = AsSource(source))
            typed->PauseForGlobalPause();
    }
    void ResumeSource(Object& source, uint64_t pausedInterval) override
    {
        if (AudioSource* typed = AsSource(source))
            typed->ResumeFromGlobalPause(pausedInterval);
    }
    void UnpauseOneShots(Object& source) override
    {
        if (AudioSource* typed = AsSource(source))
            typed->SetOneShotsPaused(false);
    }
    float RolloffGain(void* channelUserData, float distance) override
    {
        AudioSource* source = AudioSource::GetChannelSource(channelUserData);
        return source ? source->CalculateRolloffGain(distance) : 0.0f;
    }
};

AudioComponentHandlers s_Handlers;
}  // namespace

AudioObjectHandlers& GetAudioComponentHandlers()
{
    return s_Handlers;
}
