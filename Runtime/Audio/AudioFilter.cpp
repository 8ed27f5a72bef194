/*
 * Manages the life of a filter's kit unit. Init makes it on the first GetDSP or AddToManager and
 * does nothing once it exists; ReleaseDSP clears the pointer, so a later request makes a fresh
 * one. Derived classes choose the unit type and push their values in Update.
 */
#include "Runtime/Audio/AudioFilter.h"

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

namespace
{
// Abstract: no factory.
constexpr ClassBinding kAudioFilterBinding{AudioFilter::kClassId, AudioFilter::kClassName, int(sizeof(AudioFilter)),
                                           nullptr, nullptr, nullptr, nullptr};
}  // namespace

const ClassBinding& GetAudioFilterClassBinding()
{
    return kAudioFilterBinding;
}

AudioFilter::~AudioFilter()
{
    ReleaseDSP();
}

void AudioFilter::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    Update();
}

AudioKit::Result AudioFilter::CreateKitDSP(AudioKit::System& system, AudioKit::DSP** outDSP)
{
    return system.CreateDSPByType(m_DSPType, outDSP);
}

void AudioFilter::Init()
{
    if (m_DSP)
        return;
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::System* system = manager ? manager->GetSystem() : nullptr;
    if (!system)
        return;
    AudioKit::DSP* unit = nullptr;
    if (CreateKitDSP(*system, &unit) != AudioKit::kOk || !unit)
        return;
    m_DSP = unit;
    // GetDSP can make a unit for a disabled filter, so the bypass follows the enabled state from
    // the start.
    m_DSP->SetBypass(!GetEnabled());
}

AudioKit::DSP* AudioFilter::GetDSP()
{
    if (!m_DSP)
        Init();
    return m_DSP;
}

void AudioFilter::ReleaseDSP()
{
    if (m_DSP)
        m_DSP->Release();
    m_DSP = nullptr;
}

void AudioFilter::AddToManager()
{
    Init();
    // Init pushes no parameters, so the values go in before the bypass is lifted.
    Update();
    if (m_DSP)
        m_DSP->SetBypass(false);
}

void AudioFilter::RemoveFromManager()
{
    // The unit stays in the chain, passing its input through.
    if (m_DSP)
        m_DSP->SetBypass(true);
}
