#pragma once
// AudioListener (class id 81): the ears of the scene. While registered it
// gives the kit's listener 0 its game object's position, velocity and
// orientation every frame (or every fixed step, when it moves with a rigid
// body), and the audio filters on its game object process the mix of every
// source that does not bypass listener effects. Volume and pause are the
// audio manager's.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioList.h"
#include "Runtime/Math/Vector3.h"

class AudioListener : public AudioBehaviour
{
    VORNA_OBJECT_CLASS(AudioListener, 81)
public:
    explicit AudioListener(int memoryLabel);
    ~AudioListener() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    /// DoUpdate when the update mode is 2 / 1 (computed on the first call of
    /// either).
    void Update() override;
    void FixedUpdate() override;
    /// Sends position, velocity (from the move since the last update),
    /// forward and up to the kit's listener 0.
    void DoUpdate();

    /// Moves the filter units of the game object into the manager's
    /// FX_IgnoreVol group.
    void ApplyFilters();
    /// Each audio filter on the game object releases its unit.
    void ReleaseFilters();

    /// World position at the last update; sources measure their curve
    /// distances from it.
    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    int GetUpdateMode() const { return m_UpdateMode; }

    static void InitializeClass();
    /// The listener behind the owner of a listener-list node: only
    /// listeners link into that list; null for null or anything else.
    static const AudioListener* FromListNodeOwner(const Object* owner)
    {
        return owner && owner->GetClassIdVirtual() == kClassId ? static_cast<const AudioListener*>(owner) : nullptr;
    }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void ComputeUpdateMode();

    Vector3f m_LastPosition = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t m_UpdateMode = 0;  // 0 not yet computed, 1 fixed step, 2 every frame
    AudioListNode m_Node;      // the manager's listener list
};

const ClassBinding& GetAudioListenerClassBinding();
