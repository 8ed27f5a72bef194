#include "Runtime/Audio/AudioModule.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Startup/StartupRegistry.h"

namespace
{
AudioModule s_Module;

// The module's class list, stored in the module table and never run by the
// player: its classes come in through the player's list and
// GetAudioClassBindings.
void RegisterAudioClasses()
{
}
}  // namespace

void AudioModule::SetPause(bool pause)
{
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

void RegisterAudioModule()
{
    RegisterModuleHooks(ModuleHooks{&RegisterAudioClasses, nullptr});
    SetAudioModule(&s_Module);
}

std::span<const ClassBinding> GetAudioClassBindings()
{
    static const ClassBinding bindings[] = {GetAudioManagerClassBinding(), GetAudioClipClassBinding(),
                                            GetAudioBehaviourClassBinding(), GetAudioListenerClassBinding(),
                                            GetAudioSourceClassBinding()};
    return bindings;
}
