#pragma once
// Behaviour: the base of every component that can be switched on and off
// (script behaviours, cameras, animation, audio filters ...).
//
// One rule: a behaviour is registered (takes part in the frame) exactly
// while it is enabled and its game object is active in the hierarchy. The
// rule runs when the behaviour is loaded or attached (FinishLoad), when its
// game object leaves the active hierarchy (Deactivate, which destruction
// runs first too) and when the enabled flag changes (SetEnabled). The
// registered flag changes before the subclass's AddToManager or
// RemoveFromManager runs, so either may look at it.
//
// What registering means is the subclass's: usually it adds its embedded
// BehaviourListNode(s) to one of the behaviour managers (BehaviourManager.h)
// and removes them again. The nodes unlink themselves when destroyed, so a
// behaviour destroyed while registered leaves no list behind.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Core/GameObject/Component.h"

class Behaviour : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Behaviour, 8)
public:
    /// Enabled, not registered.
    explicit Behaviour(int memoryLabel) : Component(memoryLabel) {}
    ~Behaviour() override;

    /// Component part first, then the registration rule with the game
    /// object's activeInHierarchy.
    void FinishLoad(int mode) override;
    /// Unregisters (the game object left the active hierarchy).
    void Deactivate(int mode) override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    /// The operations the managers call; nothing here.
    virtual void Update();
    virtual void FixedUpdate();
    virtual void LateUpdate();

    /// Nothing when value equals the flag; otherwise stores it and applies
    /// the registration rule.
    virtual void SetEnabled(bool value);
    bool GetEnabled() const { return m_Enabled != 0; }
    bool IsRegistered() const { return m_Registered != 0; }

    /// The registration rule; active is the game object's activeInHierarchy.
    void UpdateEnabledState(bool active);

    /// The serialized "m_Enabled", for the field walks.
    uint8_t& EnabledField() { return m_Enabled; }

protected:
    /// Enter the behaviour wherever it takes part / leave it again.
    virtual void AddToManager() = 0;
    virtual void RemoveFromManager() = 0;

private:
    uint8_t m_Enabled = 1;     // "m_Enabled"; 0 or 1
    uint8_t m_Registered = 0;  // never serialized
};

/// The class binding of Behaviour (abstract: no factory) with the managers'
/// initialise and clean-up callbacks, for RegisterAllClasses.
struct ClassBinding;
const ClassBinding& GetBehaviourClassBinding();
