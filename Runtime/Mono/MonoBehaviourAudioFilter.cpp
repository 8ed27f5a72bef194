// The script behaviour's audio filter hook: a script with OnAudioFilterRead
// becomes a unit in its game object's audio chain. The audio library sits
// above this one, so the filter is made, asked for its unit and bypassed
// through the audio module's interface; the behaviour only owns it.
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Player/AudioCustomFilter.h"
#include "Runtime/Player/ModuleInterfaces.h"

AudioKit::DSP* MonoBehaviour::GetOrCreateAudioCustomFilter()
{
    IAudio* audio = GetAudioModule();
    if (!audio)
        return nullptr;
    if (!m_AudioCustomFilter)
    {
        if (!GetMethod(kScriptOnAudioFilterRead) || !IsActive())
            return nullptr;
        m_AudioCustomFilter = audio->CreateCustomFilter(this);
        if (!m_AudioCustomFilter)
            return nullptr;
    }
    return audio->GetCustomFilterDSP(m_AudioCustomFilter);
}

AudioKit::DSP* MonoBehaviour::PeekAudioCustomFilterDSP() const
{
    IAudio* audio = GetAudioModule();
    return audio && m_AudioCustomFilter ? audio->PeekCustomFilterDSP(m_AudioCustomFilter) : nullptr;
}

void MonoBehaviour::SetAudioFilterBypass(bool bypass)
{
    if (AudioKit::DSP* unit = GetOrCreateAudioCustomFilter())
        GetAudioModule()->SetDSPBypass(unit, bypass);
}
