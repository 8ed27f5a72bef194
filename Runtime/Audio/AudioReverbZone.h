#pragma once
// AudioReverbZone (class id 167): a reverb of the audio kit placed in the
// world, a sphere round its game object with an inner radius of full effect
// and an outer one of none. Its properties come from one of the kit's
// published presets (0 … 26) or, for 27, from its own fields.
//
// While enabled on an active game object it is in the audio manager's zone
// list, which moves its kit reverb to the game object's position once a
// frame; disabled, its kit reverb is only deactivated, and released at the
// kit's shutdown or the zone's destruction.
//
// The audio module's class list holds 167 but the player never runs that
// list: only tests register the class.
//
// Main thread only.
#include <cstdint>

#include "Kits/Audio/AudioKitTypes.h"
#include "Runtime/Audio/AudioList.h"
#include "Runtime/Scene/Behaviour.h"

namespace AudioKit
{
class Reverb;
}

class AudioReverbZone : public Behaviour
{
    VORNA_OBJECT_CLASS(AudioReverbZone, 167)
public:
    static constexpr int32_t kUserPreset = 27;

    /// Radii 10 and 15, preset 1 (generic) in the fields.
    explicit AudioReverbZone(int memoryLabel);
    /// Releases the kit reverb and leaves the manager's list.
    ~AudioReverbZone() override;

    /// The Behaviour awake (which registers an enabled, active zone), then
    /// the preset into the fields and everything to the kit reverb.
    void FinishLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// The audio manager's per-frame pass: position and radii to the kit.
    void Update() override;

    /// A copy of the kit's preset for 0 … 26; otherwise the user record of
    /// the fields (flags 0x33F).
    AudioKit::ReverbProperties GetProperties(int32_t preset) const;
    /// The preset's values into the fields (the user preset keeps them); the
    /// room roll-off factor becomes 0.
    void ApplyPreset();
    /// Position, radii and properties to the kit reverb when there is one.
    void UpdateKitReverb();
    /// Makes the kit reverb when there is none (a failure logs the kit's
    /// text), then activates it, updates it and lets the kit apply it.
    void CreateKitReverb();
    void ReleaseKitReverb();
    AudioKit::Reverb* GetKitReverb() const { return m_KitReverb; }
    bool IsInManagerList() const { return m_Node.IsLinked(); }

    float m_MinDistance = 10.0f;     // "m_MinDistance", at least 0
    float m_MaxDistance = 15.0f;     // "m_MaxDistance", at least m_MinDistance
    int32_t m_ReverbPreset = 1;      // "m_ReverbPreset"
    int32_t m_Room = 0;              // "m_Room", −10000 … 0 (millibels)
    int32_t m_RoomHF = 0;            // "m_RoomHF", −10000 … 0
    int32_t m_RoomLF = 0;            // "m_RoomLF", −10000 … 0
    float m_DecayTime = 0.0f;        // "m_DecayTime", 0.1 … 20 s
    float m_DecayHFRatio = 0.0f;     // "m_DecayHFRatio", 0.1 … 2
    int32_t m_Reflections = 0;       // "m_Reflections", −10000 … 1000
    float m_ReflectionsDelay = 0.0f;  // "m_ReflectionsDelay", 0 … 0.3 s
    int32_t m_Reverb = 0;            // "m_Reverb", −10000 … 2000
    float m_ReverbDelay = 0.0f;      // "m_ReverbDelay", 0 … 0.1 s
    float m_HFReference = 0.0f;      // "m_HFReference", 1000 … 20000 Hz
    float m_LFReference = 0.0f;      // "m_LFReference", 20 … 1000 Hz
    float m_RoomRolloffFactor = 0.0f;  // "m_RoomRolloffFactor", 0 … 10; kept for the format, never sent
    float m_Diffusion = 0.0f;        // "m_Diffusion", 0 … 100 percent
    float m_Density = 0.0f;          // "m_Density", 0 … 100 percent

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void SetDefaults();

    AudioListNode m_Node;                  // the manager's zone list
    AudioKit::Reverb* m_KitReverb = nullptr;  // owned; null when none or its creation failed
};

const ClassBinding& GetAudioReverbZoneClassBinding();
