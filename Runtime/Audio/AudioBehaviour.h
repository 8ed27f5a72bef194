#pragma once
// AudioBehaviour (class id 180): the abstract base of the audio source and
// the audio listener. It adds nothing to Behaviour but the class: each
// subclass says what registering with the audio manager means.
#include "Runtime/Scene/Behaviour.h"

struct ClassBinding;

class AudioBehaviour : public Behaviour
{
    VORNA_OBJECT_CLASS(AudioBehaviour, 180)
public:
    /// Enabled, not registered.
    explicit AudioBehaviour(int memoryLabel) : Behaviour(memoryLabel) {}
};

const ClassBinding& GetAudioBehaviourClassBinding();
