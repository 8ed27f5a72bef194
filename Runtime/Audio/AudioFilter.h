#pragma once
// AudioFilter (class id 181, abstract): a component that puts one unit of
// the audio kit into the signal chain of the audio source or listener on its
// game object. The source and the listener build the chain (each walks its
// game object's components and links the unit of every filter it finds);
// the filter makes the unit, pushes its parameters into it, and bypasses it
// while it is disabled (the unit stays in the chain).
//
// The audio module's class list holds 181 but the player never runs that
// list, so only tests register the class and their filters.
//
// Main thread only.
#include <cstdint>

#include "Kits/Audio/AudioKitTypes.h"
#include "Runtime/Scene/Behaviour.h"

namespace AudioKit
{
class System;
class DSP;
}  // namespace AudioKit

class AudioFilter : public Behaviour
{
    VORNA_OBJECT_CLASS(AudioFilter, 181)
public:
    explicit AudioFilter(int memoryLabel) : Behaviour(memoryLabel) {}
    /// Releases the unit.
    ~AudioFilter() override;

    /// The Behaviour part, then the parameter push.
    void FinishLoad(int mode) override;
    /// Pushes the filter's parameters into its unit when there is one; the
    /// base has none.
    void Update() override {}

    /// Makes the unit when there is none, bypassed while the filter is
    /// disabled. A failure leaves no unit and is not reported.
    void Init();
    /// The unit, made on first request; null when it cannot be made.
    AudioKit::DSP* GetDSP();
    /// The unit when it exists, without making one.
    AudioKit::DSP* GetExistingDSP() const { return m_DSP; }
    void ReleaseDSP();

    int32_t m_DSPType = 0;  // the kit's built-in unit type of the concrete filter

protected:
    /// Makes the kit unit; the kit's built-in unit of m_DSPType by default.
    virtual AudioKit::Result CreateKitDSP(AudioKit::System& system, AudioKit::DSP** outDSP);

    void AddToManager() override;
    void RemoveFromManager() override;

private:
    AudioKit::DSP* m_DSP = nullptr;  // owned; null until first needed
};

/// The abstract class's binding (no factory), for the tests that register
/// audio filters.
struct ClassBinding;
const ClassBinding& GetAudioFilterClassBinding();
