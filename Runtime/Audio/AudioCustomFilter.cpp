// The script filter: the kit calls ReadCallback on its mixing thread for
// every block; the samples go through the audio manager's filter array into
// the script's OnAudioFilterRead and back. Whatever cannot be filtered (a
// disabled behaviour, a script that throws, no managed runtime on this
// thread, a block too long for the array) passes through unchanged rather
// than leaving the last block's samples in the output.
#include "Runtime/Player/AudioCustomFilter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Audio/ScriptFloatArrayCache.h"

namespace
{
/// Frames × min(in, out) samples of in to out, the rest of out zeroed: a
/// block never writes past the output's frames × out samples.
void CopyBlock(const float* in, float* out, uint32_t frames, int inChannels, int outChannels)
{
    const size_t outSamples = size_t(frames) * size_t(std::max(outChannels, 0));
    if (inChannels == outChannels)
    {
        if (in != out)
            std::memmove(out, in, outSamples * sizeof(float));
        return;
    }
    const int common = std::max(0, std::min(inChannels, outChannels));
    // Frame by frame: the layouts differ. Written front to back, so an
    // in-place call with fewer output channels reads before it overwrites.
    for (uint32_t f = 0; f < frames; ++f)
    {
        for (int c = 0; c < common; ++c)
            out[size_t(f) * outChannels + c] = in[size_t(f) * inChannels + c];
        for (int c = common; c < outChannels; ++c)
            out[size_t(f) * outChannels + c] = 0.0f;
    }
}

std::atomic<bool> s_WarnedBlockTooLong{false};
}  // namespace

// --- Filter ---

AudioCustomFilter::AudioCustomFilter(MonoBehaviour* behaviour) : m_Behaviour(behaviour)
{
    Init();
}

AudioCustomFilter::~AudioCustomFilter()
{
    ReleaseDSP();
}

void AudioCustomFilter::Init()
{
    m_ScriptDomain = mono_domain_get();
    if (m_DSP)
        return;
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::System* system = manager ? manager->GetSystem() : nullptr;
    if (!system)
        return;
    AudioKit::DSPDescription description;
    description.read = &AudioCustomFilter::ReadCallback;
    description.userData = this;
    AudioKit::DSP* unit = nullptr;
    const AudioKit::Result result = system->CreateDSP(&description, &unit);
    if (result != AudioKit::kOk || !unit)
    {
        LogError(AudioKit::ErrorString(result));
        return;
    }
    m_DSP = unit;
    m_DSP->SetBypass(true);
}

AudioKit::DSP* AudioCustomFilter::GetDSP()
{
    if (!m_DSP)
        Init();
    return m_DSP;
}

void AudioCustomFilter::ReleaseDSP()
{
    if (!m_DSP)
        return;
    // The source's channel plays this unit: it stops before the unit goes.
    if (m_PlayingSource)
        m_PlayingSource->Stop(true);
    m_PlayingSource = nullptr;
    if (const AudioKit::Result result = m_DSP->Release(); result != AudioKit::kOk)
        LogError(AudioKit::ErrorString(result));
    m_DSP = nullptr;
}

// --- The kit's read callback ---

int32_t AudioCustomFilter::ReadCallback(AudioKit::DSP* dsp, const float* in, float* out, uint32_t frames,
                                        int inChannels, int outChannels)
{
    void* userData = nullptr;
    if (!dsp || dsp->GetUserData(&userData) != AudioKit::kOk || !userData)
        return AudioKit::kOk;
    AudioCustomFilter& filter = *static_cast<AudioCustomFilter*>(userData);
    MonoBehaviour* behaviour = filter.m_Behaviour;
    // Until the bypass takes effect a disabled behaviour's block passes.
    if (!behaviour || !behaviour->GetEnabled() || !filter.m_ScriptDomain || inChannels <= 0)
    {
        CopyBlock(in, out, frames, inChannels, outChannels);
        return AudioKit::kOk;
    }

    AudioManager* manager = GetAudioManagerPtr();
    const AudioScriptBuffers* buffers = manager ? manager->GetScriptBuffers() : nullptr;
    const uint32_t capacity = buffers ? buffers->filterLength : 0;
    const uint64_t wanted = uint64_t(frames) * uint64_t(inChannels);
    if (wanted > capacity)
    {
        if (!s_WarnedBlockTooLong.exchange(true))
            LogWarning(FormatLogText(kAudioScriptFilterBlockTooLong, unsigned(wanted), unsigned(capacity)));
        CopyBlock(in, out, frames, inChannels, outChannels);
        return AudioKit::kOk;
    }
    const uint32_t count = uint32_t(wanted);

    ScriptingThreadAttachScope scope;
    ScriptingMethod* method = scope.IsAttached() ? behaviour->GetMethod(kScriptOnAudioFilterRead) : nullptr;
    MonoObject* instance = method ? ObjectToScriptingObject(behaviour) : nullptr;
    MonoArray* array = instance ? GetScriptFloatArrayCache().GetFilterArray(count) : nullptr;
    if (!array)
    {
        CopyBlock(in, out, frames, inChannels, outChannels);
        return AudioKit::kOk;
    }
    float* elements = static_cast<float*>(GetScriptingArrayElementAddress(array, 0, sizeof(float)));
    std::memcpy(elements, in, size_t(count) * sizeof(float));
    int32_t channels = inChannels;
    void* arguments[] = {array, &channels};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method->monoMethod, instance, arguments, &exception);
    if (exception)
    {
        LogScriptingException(exception, behaviour->GetInstanceId(), "");
        CopyBlock(in, out, frames, inChannels, outChannels);
        return AudioKit::kOk;
    }
    CopyBlock(elements, out, frames, inChannels, outChannels);
    return AudioKit::kOk;
}
