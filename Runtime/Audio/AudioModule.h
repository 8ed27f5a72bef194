#pragma once
// The audio module: the one implementation of IAudio, which the player loop,
// the pause, level loading and script behaviours call. It holds no state
// and forwards to the audio manager, the clips and the video textures.
#include <span>

#include "Runtime/Player/ModuleInterfaces.h"

struct ClassBinding;

class AudioModule final : public IAudio
{
public:
    void SetPause(bool pause) override;
    void FixedUpdate() override;
    void Update() override;
    void StopVideoTextures() override;
    void UpdateVideoTextures() override;
    void PauseVideoTextures() override;
    AudioClip* CreateAudioClipFromStream(WWW* request, bool is3D, bool stream, int32_t audioType) override;
    AudioClip* CreateAudioClipFromURL(WWW* request) override;
    bool IsAudioFormatSupported(const char* extension) override;
    AudioKit::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) override;
    AudioCustomFilter* CreateCustomFilter(Object* scriptBehaviour) override;
    AudioKit::DSP* PeekCustomFilterDSP(AudioCustomFilter* filter) override;
    int SetDSPBypass(AudioKit::DSP* dsp, bool bypass) override;
    void ReinitAudioManager(int32_t mode) override;
};

/// Enters the module's pair in the module-hook table and publishes the one
/// AudioModule (made here, never deleted). The player's built-in module
/// registration runs it, after the modules audio follows.
void RegisterAudioModule();

/// One row of the module's class list.
struct AudioModuleClass
{
    int classId;
    int baseClassId;
    const ClassBinding& (*binding)();
};
/// The module's class list, in registration order. Rows of classes that
/// are not built yet are absent.
std::span<const AudioModuleClass> GetAudioModuleClassList();
/// Registers every class of the list in its order, each base first (a base
/// outside the list must be registered already). The module table stores
/// it; the player never runs it, so tests call it themselves.
void RegisterAudioModuleClasses();

/// The audio library's class bindings, for AddEngineClassBindings.
std::span<const ClassBinding> GetAudioClassBindings();
