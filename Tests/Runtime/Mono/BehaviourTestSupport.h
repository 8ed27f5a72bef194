#pragma once
// What the script-behaviour tests share: the calls the life-cycle fixture
// scripts (Tests/Fixtures/Managed/GameScripts/LifeCycleScripts.cs) report,
// script assets made for a fixture class, and frames of the player loop on
// a fake clock inside the test program's one object model.
#include <string>
#include <vector>

#include <mono/metadata/object-forward.h>

#include "Tests/Support/FakeClock.h"

class MonoBehaviour;
class MonoScript;

namespace Vorna
{
class GameObject;
}

namespace behaviour_test
{
/// Every call the fixture scripts reported, in order, as "<what>" per
/// instance id; cleared by each BehaviourWorld.
struct Report
{
    int instanceId;
    std::string what;
};
const std::vector<Report>& Reports();
void ClearReports();
/// What the object with that id reported, in order.
std::vector<std::string> ReportsOf(int instanceId);

/// A class of the fixture namespace "LifeCycle".
MonoClass* LifeCycleClass(const char* name);
/// A script asset whose cache is built for klass, with that order.
MonoScript* MakeScript(MonoClass* klass, int executionOrder = 0);
MonoScript* MakeScript(const char* lifeCycleClassName, int executionOrder = 0);

/// An active game object with a transform.
Vorna::GameObject* MakeGameObject(const char* name = "Holder");
/// Adds a script behaviour running the script, as adding a component does.
MonoBehaviour* AddScript(Vorna::GameObject& gameObject, MonoScript* script);

/// The player loop's pieces for the length of a test: a fake clock, a time
/// manager and the delayed calls in their table slots, and frames run by
/// PlayerLoop. Destroys every object made during its life (but the
/// scripting manager and what the program's environment made) when it goes.
class BehaviourWorld
{
public:
    BehaviourWorld();
    ~BehaviourWorld();
    BehaviourWorld(const BehaviourWorld&) = delete;
    BehaviourWorld& operator=(const BehaviourWorld&) = delete;

    /// Runs count frames, the clock advancing secondsPerFrame before each.
    void RunFrames(int count, double secondsPerFrame = 1.0 / 60.0);
    FakeClock& Clock() { return m_Clock; }

private:
    FakeClock m_Clock;  // first: the time manager reads it from its creation on
    std::vector<int> m_ExistingIds;
};
}  // namespace behaviour_test
