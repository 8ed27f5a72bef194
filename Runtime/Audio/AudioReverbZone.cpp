/*
 * Keeps one reverb of the audio kit in step with a zone's fields and its game object's position.
 * The fields are filled from defaults, a loaded stream or a preset, and GetProperties turns them,
 * or the preset itself, into the record the kit takes. Enabling the zone creates or reactivates
 * the kit reverb and links the zone into the manager's list; from then on Update sends position
 * and radii, while the reverb properties go out only through UpdateKitReverb. The kit reverb
 * pointer may be null at any time, so each method that uses it tests it first.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include <algorithm>
#include <cmath>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
const ClassBinding kAudioReverbZoneBinding = BindClass<AudioReverbZone>();

// The user record: every reflection and reverb property of the fields, the
// decay time scaling them, and the HF decay limited.
constexpr uint32_t kUserRecordFlags = 0x33F;

// NaN has its own test because it fails both comparisons and would otherwise pass through
// unchanged. It becomes the minimum, so a NaN decay time ends as 0.1.
void ClampField(float& value, float minimum, float maximum)
{
    if (std::isnan(value) || value < minimum)
        value = minimum;
    else if (value > maximum)
        value = maximum;
}

void ClampField(int32_t& value, int32_t minimum, int32_t maximum)
{
    value = std::clamp(value, minimum, maximum);
}
}  // namespace

const ClassBinding& GetAudioReverbZoneClassBinding()
{
    return kAudioReverbZoneBinding;
}

AudioReverbZone::AudioReverbZone(int memoryLabel) : Behaviour(memoryLabel), m_Node(this)
{
    SetDefaults();
}

AudioReverbZone::~AudioReverbZone()
{
    ReleaseKitReverb();
    m_Node.Unlink();
}

// The preset number must be set before ApplyPreset, which reads it to fill the other fields.
void AudioReverbZone::SetDefaults()
{
    m_MinDistance = 10.0f;
    m_MaxDistance = 15.0f;
    m_ReverbPreset = 1;
    m_RoomRolloffFactor = 0.0f;
    ApplyPreset();
}

// Writing, reading and the type tree all run this one list, so its order is the stream's order.
// Each field added here is four bytes wide, so no Align call is needed between them.
template <class TransferFunction>
void AudioReverbZone::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.Transfer(m_ReverbPreset, "m_ReverbPreset");
    transfer.Transfer(m_Room, "m_Room");
    transfer.Transfer(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.Transfer(m_Reflections, "m_Reflections");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.Transfer(m_Reverb, "m_Reverb");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomRolloffFactor, "m_RoomRolloffFactor");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.Transfer(m_RoomLF, "m_RoomLF");
}

VORNA_INSTANTIATE_TRANSFER(AudioReverbZone);

void AudioReverbZone::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void AudioReverbZone::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void AudioReverbZone::TransferRemap(PPtrRemapTransfer& transfer)
{
    // Values only: the Behaviour part holds the references.
    TransferBehaviour(*this, transfer);
}
void AudioReverbZone::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// The minimum distance is settled first because it is the floor of the maximum: −2 and NaN become
// 0 and 0, and 12 and 5 become 12 and 12. The preset number is not clamped, since GetProperties
// takes any number outside the kit's presets as the user record.
void AudioReverbZone::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_MinDistance = std::isnan(m_MinDistance) || m_MinDistance < 0.0f ? 0.0f : m_MinDistance;
    if (std::isnan(m_MaxDistance) || m_MaxDistance < m_MinDistance)
        m_MaxDistance = m_MinDistance;
    ClampField(m_Room, -10000, 0);
    ClampField(m_RoomHF, -10000, 0);
    ClampField(m_RoomLF, -10000, 0);
    ClampField(m_DecayTime, 0.1f, 20.0f);
    ClampField(m_DecayHFRatio, 0.1f, 2.0f);
    ClampField(m_Reflections, -10000, 1000);
    ClampField(m_ReflectionsDelay, 0.0f, 0.3f);
    ClampField(m_Reverb, -10000, 2000);
    ClampField(m_ReverbDelay, 0.0f, 0.1f);
    ClampField(m_HFReference, 1000.0f, 20000.0f);
    ClampField(m_LFReference, 20.0f, 1000.0f);
    ClampField(m_RoomRolloffFactor, 0.0f, 10.0f);
    ClampField(m_Diffusion, 0.0f, 100.0f);
    ClampField(m_Density, 0.0f, 100.0f);
}

// Changes the fields only. An existing kit reverb gets the new radii at the next Update and the
// new properties at the next UpdateKitReverb.
void AudioReverbZone::Reset()
{
    Behaviour::Reset();
    SetDefaults();
}

// The Behaviour part may already have created the kit reverb through AddToManager, so the
// properties are sent again once the preset is in the fields. ApplyPreset also zeroes the roll-off
// factor, so a loaded value does not outlast this call.
void AudioReverbZone::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    ApplyPreset();
    UpdateKitReverb();
}

AudioKit::ReverbProperties AudioReverbZone::GetProperties(int32_t preset) const
{
    if (preset >= 0 && preset < AudioKit::kReverbPresetCount)
        return AudioKit::GetReverbPreset(preset);
    // Members without a field in the zone get fixed values here.
    AudioKit::ReverbProperties user;
    user.instance = 0;
    user.environment = -1;
    user.environmentDiffusion = 1.0f;
    user.room = m_Room;
    user.roomHF = m_RoomHF;
    user.roomLF = m_RoomLF;
    user.decayTime = m_DecayTime;
    user.decayHFRatio = m_DecayHFRatio;
    user.decayLFRatio = 1.0f;
    user.reflections = m_Reflections;
    user.reflectionsDelay = m_ReflectionsDelay;
    user.reverb = m_Reverb;
    user.reverbDelay = m_ReverbDelay;
    user.modulationTime = 0.25f;
    user.modulationDepth = 0.0f;
    user.hfReference = m_HFReference;
    user.lfReference = m_LFReference;
    user.diffusion = m_Diffusion;
    user.density = m_Density;
    user.flags = kUserRecordFlags;
    return user;
}

// With the user preset the record is built from these same fields, so copying it back changes none
// of them except the roll-off factor. The two radii belong to no preset and stay as they are.
void AudioReverbZone::ApplyPreset()
{
    const AudioKit::ReverbProperties properties = GetProperties(m_ReverbPreset);
    m_Room = properties.room;
    m_RoomHF = properties.roomHF;
    m_RoomLF = properties.roomLF;
    m_DecayTime = properties.decayTime;
    m_DecayHFRatio = properties.decayHFRatio;
    m_Reflections = properties.reflections;
    m_ReflectionsDelay = properties.reflectionsDelay;
    m_Reverb = properties.reverb;
    m_ReverbDelay = properties.reverbDelay;
    m_HFReference = properties.hfReference;
    m_LFReference = properties.lfReference;
    m_Diffusion = properties.diffusion;
    m_Density = properties.density;
    m_RoomRolloffFactor = 0.0f;
}

namespace
{
// Falls back to the world origin when the zone has no game object or transform.
AudioKit::Vector3 WorldPosition(Behaviour& zone)
{
    Vorna::GameObject* gameObject = zone.GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    const Vector3f position = transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    return {position.x, position.y, position.z};
}
}  // namespace

void AudioReverbZone::Update()
{
    if (!m_KitReverb)
        return;
    const AudioKit::Vector3 position = WorldPosition(*this);
    m_KitReverb->Set3DAttributes(&position, m_MinDistance, m_MaxDistance);
}

// For a kit preset the record comes from the preset, not the fields: with preset 1, an edited
// m_Room is not heard until the preset becomes the user one.
void AudioReverbZone::UpdateKitReverb()
{
    if (!m_KitReverb)
        return;
    Update();
    m_KitReverb->SetProperties(GetProperties(m_ReverbPreset));
}

void AudioReverbZone::CreateKitReverb()
{
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::System* system = manager ? manager->GetSystem() : nullptr;
    if (!m_KitReverb && system)
    {
        const AudioKit::Result result = system->CreateReverb(&m_KitReverb);
        if (result != AudioKit::kOk)
        {
            // Null is what the other methods test for, and it lets the next enabling try the
            // creation again.
            m_KitReverb = nullptr;
            LogError(AudioKit::ErrorString(result));
        }
    }
    if (m_KitReverb)
        m_KitReverb->SetActive(true);
    UpdateKitReverb();
    if (system)
        system->Update();
}

// Clearing the pointer lets this run twice, as when the destructor follows a release at the kit's
// shutdown.
void AudioReverbZone::ReleaseKitReverb()
{
    if (m_KitReverb)
        m_KitReverb->Release();
    m_KitReverb = nullptr;
}

// The zone joins the list even when the creation failed; Update then returns early for it.
void AudioReverbZone::AddToManager()
{
    CreateKitReverb();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddReverbZone(m_Node);
}

void AudioReverbZone::RemoveFromManager()
{
    // Deactivated, not released: enabling the zone again reuses it.
    if (m_KitReverb)
        m_KitReverb->SetActive(false);
    // Off the list, the zone gets no more per-frame updates; AddToManager sends the current
    // position and properties again.
    m_Node.Unlink();
}
