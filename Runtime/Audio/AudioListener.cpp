/*
 * Turns the transform of a game object into the position, velocity and orientation of the kit's
 * listener, and routes that object's filter units into the manager's FX_IgnoreVol group.
 * Registering seeds the last position, links the node into the manager's list and applies the
 * filters. Update and FixedUpdate both lead to DoUpdate, but a mode computed once lets only one of
 * them through. Each DoUpdate stores the position it sent, which the next one needs for its
 * velocity.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"

namespace
{
constexpr int kFixedStepMode = 1;
constexpr int kEveryFrameMode = 2;
constexpr float kZeroDirectionLength = 0.00001f;

Vector3f UnitOrZero(const Vector3f& v)
{
    // A vector too short to have a direction gives zero instead of a division by almost nothing;
    // (0, 0, 2) gives (0, 0, 1).
    const float length = Magnitude(v);
    return length <= kZeroDirectionLength ? Vector3f(0.0f, 0.0f, 0.0f) : v / length;
}

// The added component may be a filter or a script with an audio unit, so the whole chain is
// applied again.
void OnDidAddComponentHandler(Object& receiver, int, MessageData&)
{
    static_cast<AudioListener&>(receiver).ApplyFilters();
}

void InitializeAudioListenerClass()
{
    AudioListener::InitializeClass();
}

const ClassBinding kAudioListenerBinding = BindClass<AudioListener>(&InitializeAudioListenerClass);
}  // namespace

const ClassBinding& GetAudioListenerClassBinding()
{
    return kAudioListenerBinding;
}

AudioListener::AudioListener(int memoryLabel) : AudioBehaviour(memoryLabel), m_Node(this) {}

// The node unlinks itself.
AudioListener::~AudioListener() = default;

void AudioListener::InitializeClass()
{
    RegisterMessageHandler(kClassId, kOnDidAddComponent, &OnDidAddComponentHandler, 0);
}

// Only the Behaviour part is stored.
void AudioListener::TransferWrite(BinaryWriteTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}
void AudioListener::TransferRead(BinaryReadTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}
void AudioListener::TransferRemap(PPtrRemapTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}
void AudioListener::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}

void AudioListener::AddToManager()
{
    Vorna::GameObject* gameObject = GetGameObject();
    // Without this the first velocity would be measured from the old position: an object at x =
    // 100 would seem to have jumped there in one step.
    if (Transform* transform = gameObject ? gameObject->GetTransform() : nullptr)
        m_LastPosition = transform->GetPosition();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddListener(m_Node);
    ApplyFilters();
}

void AudioListener::RemoveFromManager()
{
    // Kept as it always was: the filters' units stay in FX_IgnoreVol, so an
    // unregistered listener's filters still process the mix.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(m_Node);
    else
        m_Node.Unlink();
}

void AudioListener::ComputeUpdateMode()
{
    // Computed once and then kept, so a rigid body added after the first update does not change
    // the mode.
    if (m_UpdateMode != 0)
        return;
    Vorna::GameObject* gameObject = GetGameObject();
    m_UpdateMode = gameObject ? AudioManager::GetAutomaticUpdateMode(*gameObject) : kEveryFrameMode;
}

void AudioListener::Update()
{
    ComputeUpdateMode();
    if (m_UpdateMode == kEveryFrameMode)
        DoUpdate();
}

void AudioListener::FixedUpdate()
{
    ComputeUpdateMode();
    if (m_UpdateMode == kFixedStepMode)
        DoUpdate();
}

void AudioListener::DoUpdate()
{
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    AudioManager* manager = GetAudioManagerPtr();
    // Leaves the last position alone, so the next velocity covers the whole move since the last
    // update sent.
    if (!transform || !manager)
        return;
    const Vector3f position = transform->GetPosition();
    // The frame's inverse delta in the per-frame pass, the fixed step's in
    // the fixed one: the time manager's active time is that step's.
    const TimeManager* time = GetTimeManager();
    // A move of 0.5 units at an inverse delta of 60 gives 30 units per second; without a time
    // manager the velocity is zero.
    const Vector3f velocity = (position - m_LastPosition) * (time ? time->GetInvDeltaTime() : 0.0f);
    const Vector3f up = UnitOrZero(transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f)));
    const Vector3f forward = UnitOrZero(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
    manager->Set3DListenerAttributes(position, velocity, forward, up);
    // Must follow the velocity, which needs the old value. The manager also compares this position
    // between its source passes.
    m_LastPosition = position;
}

// Works through the components in their order and re-adds each unit, so calling it again rebuilds
// the chain. Does nothing while the manager has no groups; a restart of the audio system applies
// the filters of the listed listeners again.
void AudioListener::ApplyFilters()
{
    Vorna::GameObject* gameObject = GetGameObject();
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::ChannelGroup* group = manager ? manager->GetFXIgnoreVolGroup() : nullptr;
    if (!gameObject || !group)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Object* component = gameObject->GetComponentAt(i);
        AudioKit::DSP* unit = nullptr;
        if (auto* filter = dynamic_cast<AudioFilter*>(component))
            unit = filter->GetDSP();
        else if (auto* behaviour = dynamic_cast<MonoBehaviour*>(component))
            unit = behaviour->GetOrCreateAudioCustomFilter();
        if (!unit)
            continue;
        // Taken out of its present place first, since the unit may already be in a chain. A
        // failure is logged and the unit is added all the same.
        if (const AudioKit::Result result = unit->Remove(); result != AudioKit::kOk)
            LogError(AudioKit::ErrorString(result), GetInstanceId());
        if (const AudioKit::Result result = group->AddDSP(unit); result != AudioKit::kOk)
            LogError(AudioKit::ErrorString(result), GetInstanceId());
    }
}

// Covers AudioFilter components only; the units of scripts are left as they are.
void AudioListener::ReleaseFilters()
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        if (auto* filter = dynamic_cast<AudioFilter*>(gameObject->GetComponentAt(i)))
            filter->ReleaseDSP();
}
