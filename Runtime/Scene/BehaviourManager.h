#pragma once
// The behaviour managers: the update lists the player loop runs once per
// frame (update, late update, the update manager) or per fixed step.
//
// A manager keys its members by a signed execution order (ascending) and
// keeps, per order, a slot of two lists:
//   pending  members added since the last pass; they are not run before the
//            next pass begins
//   active   members that a pass runs, in the order they were integrated
// A pass first moves every pending list to the end of its active list, then
// runs the slots in ascending order. Each slot's active list is moved onto a
// private head on the pass's stack; members are taken from its front one by
// one, put back at the end of the active list and called. So, during a pass:
//   - a member added (or re-added) lands in pending and first runs next pass;
//   - a member removed before its turn has left the private list and is not
//     called; one removed after its turn leaves the active list;
//   - the member being called may remove or destroy itself (nodes unlink
//     themselves when destroyed);
//   - a slot created for a higher order is visited by the same pass, but its
//     members are still pending and so are not called.
// Slots are never removed. Main thread only; nothing is locked.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scene/BehaviourListNode.h"

class BaseBehaviourManager
{
public:
    BaseBehaviourManager();
    /// Unlinks every member (their nodes would otherwise point at the freed
    /// heads), then releases the slots.
    virtual ~BaseBehaviourManager();
    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;

    /// Unlinks node from any list and appends it to the pending list of the
    /// slot for executionOrder (made on first use: the only allocation).
    void AddBehaviour(BehaviourListNode& node, int executionOrder);
    /// Unlinks node from whichever list holds it; nothing when it is in none.
    static void RemoveBehaviour(BehaviourListNode& node);

    /// One pass: calls this manager's behaviour operation on every member.
    virtual void Update() = 0;

    /// Members in the active and pending lists (not those of a running pass).
    int GetMemberCount() const;
    int GetSlotCount() const { return int(m_Slots.size()); }

protected:
    struct Slot
    {
        int executionOrder;
        BehaviourListNode active;
        BehaviourListNode pending;
    };
    /// Runs one pass, calling Method on each member (defined and
    /// instantiated in BehaviourManager.cpp only).
    template <void (Behaviour::*Method)()>
    void RunPass();

private:
    /// Index of the first slot whose order is above executionOrder.
    size_t UpperBound(int executionOrder) const;

    dynamic_array<Slot*> m_Slots{kMemManager};  // ascending execution order; owned
};

/// Calls Behaviour::Update.
class BehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

/// Calls Behaviour::FixedUpdate.
class FixedBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

/// Calls Behaviour::LateUpdate.
class LateBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

/// Calls Behaviour::Update, after the queued script messages; no engine
/// class enters it yet.
class UpdateManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

/// The single instances; null outside the Behaviour class's initialise and
/// clean-up callbacks.
BaseBehaviourManager* GetBehaviourManager();
BaseBehaviourManager* GetFixedBehaviourManager();
BaseBehaviourManager* GetLateBehaviourManager();
BaseBehaviourManager* GetUpdateManager();

/// The Behaviour class's initialise and clean-up callbacks: make the four
/// managers (update, fixed, late, update manager, in that order), and
/// destroy them in the same order. Behaviours still registered at clean-up
/// are unlinked, not called.
void InitializeBehaviourManagers();
void CleanupBehaviourManagers();
