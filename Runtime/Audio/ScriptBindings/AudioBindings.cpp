// The handlers of AudioClip, AudioListener and AudioSource. Script values
// reach the kit only through the source's own clamps and the clip's checked
// offsets: nothing here writes a kit object directly.
#include <cmath>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/ScriptBindings/AudioHandlers.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"

namespace
{
// Used for self, where a handler cannot work without an object. Arguments that may be null go
// through ScriptingObjectToObject, which gives a pointer.
AudioClip& ClipOf(MonoObject* self)
{
    return ScriptingObjectToReference<AudioClip>(self);
}

AudioSource& SourceOf(MonoObject* self)
{
    return ScriptingObjectToReference<AudioSource>(self);
}

/// Frames a managed array of floats holds for the clip: 0 for a clip of no
/// channels (nothing to divide by) and for a null array.
uint32_t FramesOf(const AudioClip& clip, MonoArray* data)
{
    const int channels = clip.GetChannelCount();
    if (!data || channels <= 0)
        return 0;
    // Whole frames only: 1001 floats for 2 channels give 500 frames, and the odd float is left
    // out. The test above also keeps a negative channel count from becoming a huge unsigned
    // divisor.
    return uint32_t(GetScriptingArrayLength(data)) / uint32_t(channels);
}

// Call only after FramesOf returned more than 0: that proves the array is not null and has an
// element 0 to point at.
float* ElementsOf(MonoArray* data)
{
    return static_cast<float*>(GetScriptingArrayElementAddress(data, 0, sizeof(float)));
}
}  // namespace

// --- AudioClip ---

float AudioClip_get_length(MonoObject* self)
{
    return ClipOf(self).GetLength();
}

int32_t AudioClip_get_samples(MonoObject* self)
{
    return int32_t(ClipOf(self).GetSampleCount());
}

int32_t AudioClip_get_channels(MonoObject* self)
{
    return ClipOf(self).GetChannelCount();
}

int32_t AudioClip_get_frequency(MonoObject* self)
{
    return ClipOf(self).GetFrequency();
}

ScriptingBool AudioClip_get_isReadyToPlay(MonoObject* self)
{
    return BoolToScriptingBool(ClipOf(self).IsReadyToPlay());
}

// Hands the clip the script's own array to fill in place. An array shorter than one frame, such as
// 1 float for a stereo clip, is left as it was, with no message.
void AudioClip_GetData(MonoObject* self, MonoArray* data, int32_t offsetSamples)
{
    AudioClip& clip = ClipOf(self);
    const uint32_t frames = FramesOf(clip, data);
    if (frames > 0)
        clip.GetData(ElementsOf(data), frames, offsetSamples);
}

void AudioClip_SetData(MonoObject* self, MonoArray* data, int32_t offsetSamples)
{
    AudioClip& clip = ClipOf(self);
    const uint32_t frames = FramesOf(clip, data);
    // A null array, or one too short for a frame, leaves the clip unchanged without a message.
    if (frames > 0)
        clip.SetData(ElementsOf(data), frames, offsetSamples);
}

MonoObject* AudioClip_Construct_Internal()
{
    AudioClip* clip = NewObject<AudioClip>(kMemBaseObject);
    // The raise must not return, because the next statement dereferences clip.
    if (!clip)
        RaiseNullReferenceExceptionEmpty();
    // The clip gets its instance id before a script object is made for it. Its name, length and
    // format come later, through AudioClip_Init_Internal.
    AllocateInstanceIdAndInsert(*clip);
    return ObjectToScriptingObject(clip);
}

void AudioClip_Init_Internal(MonoObject* self, MonoString* name, int32_t lengthSamples, int32_t channels,
                             int32_t frequency, ScriptingBool is3D, ScriptingBool stream)
{
    // Channel counts outside 16 bits wrap before InitStream sees them: 65538 arrives as 2, and
    // 40000 as -25536.
    AudioClip& clip = ClipOf(self);
    // The channel count crosses as a signed 16-bit value.
    clip.InitStream(ScriptingStringToUTF8(name), lengthSamples, int16_t(channels), frequency,
                    ScriptingBoolToBool(is3D), ScriptingBoolToBool(stream));
}

// --- AudioListener: the manager's global volume and pause ---

float AudioListener_get_volume()
{
    AudioManager* manager = GetAudioManagerPtr();
    // Without a manager the volume reads as 1, whatever a script set before.
    return manager ? manager->GetVolume() : 1.0f;
}

void AudioListener_set_volume(float value)
{
    // With no manager the value is dropped, not kept for a later one.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetVolume(value);
}

void AudioListener_set_pause(ScriptingBool value)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPause(ScriptingBoolToBool(value));
}

// --- AudioSource ---

float AudioSource_get_volume(MonoObject* self)
{
    return SourceOf(self).GetVolume();
}

void AudioSource_set_volume(MonoObject* self, float value)
{
    SourceOf(self).SetVolume(value);
}

float AudioSource_get_pitch(MonoObject* self)
{
    return SourceOf(self).GetPitch();
}

void AudioSource_set_pitch(MonoObject* self, float value)
{
    AudioSource& source = SourceOf(self);
    // Infinity and NaN are tested apart so that each gets its own message. Both return before
    // SetPitch, so the source keeps the pitch it had.
    if (std::isinf(value))
    {
        LogWarning(kAudioScriptPitchInfinite, source.GetInstanceId());
        return;
    }
    if (std::isnan(value))
    {
        LogWarning(kAudioScriptPitchNaN, source.GetInstanceId());
        return;
    }
    source.SetPitch(value);
}

MonoObject* AudioSource_get_clip(MonoObject* self)
{
    return ObjectToScriptingObject(SourceOf(self).GetClip());
}

void AudioSource_set_clip(MonoObject* self, MonoObject* value)
{
    AudioSource& source = SourceOf(self);
    // The resolved pointer is passed on untested, so SetClip must accept null.
    source.SetClip(ScriptingObjectToObject<AudioClip>(value));
}

void AudioSource_Play(MonoObject* self, uint64_t delay)
{
    // The delay is in samples and becomes negative seconds: 22050 gives -0.5 and 44100 gives -1. A
    // delay of 0 gives -0.0, which compares equal to 0.
    AudioSource& source = SourceOf(self);
    // The warning does not stop the call; playback is still requested with the delay.
    if (delay != 0)
        LogWarning(kAudioScriptDelayedPlay, source.GetInstanceId());
    // Samples at 44100 Hz; a negative start delay counts from now.
    source.Play(double(delay) * -(1.0 / 44100.0));
}

void AudioSource_INTERNAL_CALL_Pause(MonoObject* self)
{
    SourceOf(self).Pause();
}

ScriptingBool AudioSource_get_isPlaying(MonoObject* self)
{
    return BoolToScriptingBool(SourceOf(self).IsPlaying());
}

void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale)
{
    AudioSource& source = SourceOf(self);
    // A clip that resolves to null plays nothing and logs nothing.
    if (AudioClip* resolved = ScriptingObjectToObject<AudioClip>(clip))
        source.PlayOneShot(resolved, volumeScale);
}

void AudioSource_set_playOnAwake(MonoObject* self, ScriptingBool value)
{
    SourceOf(self).SetPlayOnAwake(ScriptingBoolToBool(value));
}
