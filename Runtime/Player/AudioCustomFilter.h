#pragma once
// AudioCustomFilter: a script behaviour's place in an audio chain. The
// behaviour's script has OnAudioFilterRead; the filter owns a kit unit whose
// read callback hands each block to that method on the kit's mixing thread,
// inside a thread attach scope, through the audio manager's shared filter
// array.
//
// Declared at this layer so that the script behaviour, which sits below the
// audio library, can own one and delete it through its virtual destructor.
// The audio module defines it (Runtime/Audio/AudioCustomFilter.cpp) and is
// the only one that makes one (IAudio::CreateCustomFilter); every other use
// goes through IAudio.
#include <cstdint>

typedef struct _MonoDomain MonoDomain;
class MonoBehaviour;
class AudioSource;
class Object;
namespace AudioKit
{
class DSP;
}

/// What the owner holds: its virtual destructor is defined at this layer, so
/// a library below the audio module deletes a filter without linking it.
class AudioCustomFilterHandle
{
public:
    virtual ~AudioCustomFilterHandle();
};

class AudioCustomFilter : public AudioCustomFilterHandle
{
public:
    /// Stores the behaviour (no source), then Init.
    explicit AudioCustomFilter(MonoBehaviour* behaviour);
    /// ReleaseDSP.
    ~AudioCustomFilter() override;
    AudioCustomFilter(const AudioCustomFilter&) = delete;
    AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

    /// Makes the unit when there is none (bypassed; a failure logs the
    /// kit's text); records the current managed domain in every call.
    void Init();
    /// The unit, made first when there is none.
    AudioKit::DSP* GetDSP();
    AudioKit::DSP* PeekDSP() const { return m_DSP; }
    /// Stops the source this unit heads (its one-shots too), then releases
    /// the unit (a failure logs the kit's text).
    void ReleaseDSP();

    MonoBehaviour* GetBehaviour() const { return m_Behaviour; }
    AudioSource* GetPlayingSource() const { return m_PlayingSource; }
    /// Set and cleared by the audio source whose main channel plays the unit.
    void SetPlayingSource(AudioSource* source) { m_PlayingSource = source; }

    /// The kit's read callback (any thread; see the file comment).
    static int32_t ReadCallback(AudioKit::DSP* dsp, const float* in, float* out, uint32_t frames, int inChannels,
                                int outChannels);

private:
    MonoDomain* m_ScriptDomain = nullptr;   // recorded by Init
    AudioKit::DSP* m_DSP = nullptr;         // owned; null until made
    MonoBehaviour* m_Behaviour = nullptr;   // the owner
    AudioSource* m_PlayingSource = nullptr;  // the source whose chain this unit heads, or null
};
