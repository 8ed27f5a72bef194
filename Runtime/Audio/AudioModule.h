#pragma once
// The audio module: the one implementation of IAudio, which the player loop,
// the pause and level loading call. It holds no state and forwards to the
// audio manager; the video-texture slots do nothing until video textures
// exist.
#include <span>

#include "Runtime/Player/ModuleInterfaces.h"

struct ClassBinding;

class AudioModule final : public IAudio
{
public:
    void SetPause(bool pause) override;
    void FixedUpdate() override;
    void Update() override;
    void StopVideoTextures() override {}
    void UpdateVideoTextures() override {}
    void PauseVideoTextures() override {}
};

/// Enters the module's pair in the module-hook table and publishes the one
/// AudioModule (made here, never deleted). The player's built-in module
/// registration runs it.
void RegisterAudioModule();

/// The audio library's class bindings, for AddEngineClassBindings.
std::span<const ClassBinding> GetAudioClassBindings();
