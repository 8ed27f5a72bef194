// Script behaviours over the real runtime: the life cycle as the fixture
// scripts report it, frame by frame on the fake clock, and the behaviour's
// rules and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/GenericAnimationBinding.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoBehaviourPropertyBinding.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/BehaviourListNode.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;
using Strings = std::vector<std::string>;

namespace
{
// The time manager's default fixed step is 0.02 s: a frame of 0.05 s runs
// two fixed steps.
constexpr double kLongFrame = 0.05;

bool Contains(const Strings& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

int CountOf(const Strings& list, const std::string& item)
{
    return int(std::count(list.begin(), list.end(), item));
}

/// A behaviour on the game object whose script is set before it wakes,
/// with the given enabled flag (as a loaded one would be).
MonoBehaviour* WakeOnGameObject(Vorna::GameObject& gameObject, MonoScript* script, bool enabled)
{
    // The order matters: the entry on the game object, the enabled flag and the script are in
    // place before FinishLoad, which wakes the behaviour and so decides from them whether Awake
    // and OnEnable run.
    auto* behaviour = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    gameObject.AppendComponentEntry(*behaviour);
    behaviour->SetEnabled(enabled);
    behaviour->SetScript(PPtr<MonoScript>(script));
    behaviour->FinishLoad(kFinishLoadMadeAtRunTime);
    return behaviour;
}

/// A behaviour without a game object.
MonoBehaviour* WakeAlone(MonoScript* script)
{
    // No component entry is appended, so the behaviour wakes with no game object to consult. The
    // ScriptableObject tests use this, and so do those that need the behaviour's own name.
    auto* behaviour = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    behaviour->SetScript(PPtr<MonoScript>(script));
    behaviour->FinishLoad(kFinishLoadLoaded);
    return behaviour;
}

// Stands in as the coroutine runner for as long as it lives: the constructor installs it and the
// destructor puts null back. It notes the calls and does not step the enumerators, so a
// coroutine's body stays unrun. As a local of a test it is gone before the fixture's world is torn
// down.
class RecordingCoroutines : public ScriptCoroutineRunner
{
public:
    RecordingCoroutines() { SetScriptCoroutineRunner(this); }
    ~RecordingCoroutines() override { SetScriptCoroutineRunner(nullptr); }
    void StartCoroutineFromEnumerator(MonoBehaviour& behaviour, ScriptingMethod& method,
                                      MonoObject* enumerator) override
    {
        started.push_back(behaviour.GetInstanceId());
        startedMethods.push_back(&method);
        enumerators.push_back(enumerator);
    }
    void StopAllCoroutines(MonoBehaviour& behaviour) override { stopped.push_back(behaviour.GetInstanceId()); }

    std::vector<int> started, stopped;
    std::vector<ScriptingMethod*> startedMethods;
    std::vector<MonoObject*> enumerators;
};

// Play mode is process-wide state that some tests switch off. TearDown sets it again as well as
// SetUp, so a test that returns early from a failed ASSERT does not leave it off for whatever runs
// next.
class MonoBehaviourTest : public testing::Test
{
protected:
    void SetUp() override { SetPlayModeActive(true); }
    void TearDown() override { SetPlayModeActive(true); }
    BehaviourWorld world;
};
}  // namespace

// --- The life cycle ---

TEST_F(MonoBehaviourTest, AwakeOnEnableAndStartComeOnceBeforeTheFirstUpdates)
{
    Vorna::GameObject* gameObject = MakeGameObject();
    MonoBehaviour* behaviour = AddScript(*gameObject, MakeScript("Full"));
    ASSERT_NE(behaviour, nullptr);
    // Reports are kept by instance id. The id is taken now because the behaviour is destroyed
    // below and its last reports are read after that.
    const int id = behaviour->GetInstanceId();
    // Both calls happen inside AddScript, before a frame has run. Start waits for the first frame.
    EXPECT_EQ(ReportsOf(id), (Strings{"Awake", "OnEnable"}));
    EXPECT_TRUE(behaviour->IsInstanceAlive());
    // The managed counterpart of a behaviour is the script instance itself, not a separate wrapper
    // object.
    EXPECT_EQ(ObjectToScriptingObject(behaviour), behaviour->GetInstance());

    world.RunFrames(3, kLongFrame);
    const Strings reports = ReportsOf(id);
    // Guards the begin() + 3 below and the checks after it: with fewer reports the range would run
    // past the end.
    ASSERT_GE(reports.size(), 6u);
    EXPECT_EQ(Strings(reports.begin(), reports.begin() + 3), (Strings{"Awake", "OnEnable", "Start"}));
    for (const char* once : {"Awake", "OnEnable", "Start"})
        EXPECT_EQ(CountOf(reports, once), 1) << once;
    EXPECT_EQ(CountOf(reports, "Update"), 3);
    EXPECT_EQ(CountOf(reports, "LateUpdate"), 3);
    // A lower bound, because 0.05 s is two and a half fixed steps of 0.02 s, so the number of
    // steps in a frame depends on the time carried over. Update and LateUpdate come once per frame
    // and can be counted exactly.
    EXPECT_GE(CountOf(reports, "FixedUpdate"), 3);
    EXPECT_FALSE(Contains(reports, "OnDisable"));

    DestroyObjectHighLevel(behaviour);
    const Strings last = ReportsOf(id);
    // The two reports at the end come from the destruction: OnDisable first, while the behaviour
    // is still enabled, then OnDestroy.
    EXPECT_EQ(Strings(last.end() - 2, last.end()), (Strings{"OnDisable", "OnDestroy"}));
}

TEST_F(MonoBehaviourTest, StartRunsAtTheHeadOfAnUpdateCallWhoseDelayedPassHasNotComeYet)
{
    // Each update call runs Start first when it is still due, however the
    // frame is ordered.
    const struct
    {
        const char* name;
        void (MonoBehaviour::*call)();
        const char* reported;
    } cases[] = {
        {"Update", &MonoBehaviour::Update, "Update"},
        {"FixedUpdate", &MonoBehaviour::FixedUpdate, "FixedUpdate"},
        {"LateUpdate", &MonoBehaviour::LateUpdate, "LateUpdate"},
    };
    for (const auto& c : cases)
    {
        // A fresh behaviour for each case, since Start runs once per behaviour. No frame is run,
        // so the delayed pass that would otherwise bring Start has not come.
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("Full"));
        ASSERT_NE(behaviour, nullptr);
        (behaviour->*c.call)();
        (behaviour->*c.call)();
        // Two calls yield one Start and two reports of the call itself: the first runs the pending
        // Start ahead of its own method, the second finds it done.
        EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()),
                  (Strings{"Awake", "OnEnable", "Start", c.reported, c.reported}))
            << c.name;
        EXPECT_TRUE(behaviour->DidStart());
    }
}

TEST_F(MonoBehaviourTest, EachUpdateListHoldsOnlyTheScriptsWithItsMethod)
{
    const struct
    {
        const char* script;
        bool update, fixedUpdate, lateUpdate;
    } cases[] = {
        {"Full", true, true, true},      {"StartOnly", false, false, false}, {"UpdateOnly", true, false, false},
        {"LateOnly", false, false, true}, {"FixedOnly", false, true, false},
    };
    for (const auto& c : cases)
    {
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript(c.script));
        ASSERT_NE(behaviour, nullptr);
        // Membership is decided by the methods the script class has, so a script is not visited in
        // a pass it has no method for. StartOnly ends up in none of the three lists, although it
        // is enabled.
        EXPECT_EQ(behaviour->GetUpdateNode().IsLinked(), c.update) << c.script;
        EXPECT_EQ(behaviour->GetFixedUpdateNode().IsLinked(), c.fixedUpdate) << c.script;
        EXPECT_EQ(behaviour->GetLateUpdateNode().IsLinked(), c.lateUpdate) << c.script;
        // Disabling takes the behaviour out of whichever lists it had joined.
        behaviour->SetEnabled(false);
        EXPECT_FALSE(behaviour->GetUpdateNode().IsLinked() || behaviour->GetFixedUpdateNode().IsLinked() ||
                     behaviour->GetLateUpdateNode().IsLinked())
            << c.script;
    }
}

TEST_F(MonoBehaviourTest, AScriptWithOnRenderObjectJoinsTheInstalledListWhileRegistered)
{
    BehaviourListNode head;
    head.MakeHead();
    // The installed getter is a lambda without captures, which may still name a static. The
    // pointer is assigned in a separate statement because a static's initialiser runs once, and a
    // repeated run of the test would otherwise keep the address of an old head.
    static BehaviourListNode* s_Head = nullptr;
    s_Head = &head;
    InstallOnRenderObjectList([] { return s_Head; });
    MonoBehaviour* rendering = AddScript(*MakeGameObject(), MakeScript("RenderObjectOnly"));
    MonoBehaviour* updating = AddScript(*MakeGameObject(), MakeScript("UpdateOnly"));
    ASSERT_NE(rendering, nullptr);
    ASSERT_NE(updating, nullptr);
    EXPECT_TRUE(rendering->GetRenderObjectNode().IsLinked());
    EXPECT_FALSE(updating->GetRenderObjectNode().IsLinked());
    // The list is a ring through its head: head, the rendering behaviour, head again. The two
    // checks together show that it has exactly one member and that UpdateOnly did not join.
    EXPECT_EQ(head.next, &rendering->GetRenderObjectNode());
    EXPECT_EQ(head.next->next, &head);
    // The first call runs the pending Start first.
    rendering->InvokeOnRenderObject();
    rendering->InvokeOnRenderObject();
    EXPECT_EQ(ReportsOf(rendering->GetInstanceId()), (Strings{"Start", "OnRenderObject", "OnRenderObject"}));
    // The behaviour has to leave the ring before the test ends, since the head is a local and the
    // behaviour's node would otherwise keep pointing at it.
    rendering->SetEnabled(false);
    EXPECT_FALSE(rendering->GetRenderObjectNode().IsLinked());
    EXPECT_TRUE(head.IsEmptyHead());
    // With no list installed, enabling the script again links it nowhere. It also drops the getter
    // for the local head before that head goes away.
    InstallOnRenderObjectList(nullptr);
    rendering->SetEnabled(true);
    EXPECT_FALSE(rendering->GetRenderObjectNode().IsLinked());
}

namespace
{
/// Records what the behaviours hand to the render pipeline's filter host.
class RecordingImageFilterHost final : public ScriptImageFilterHost
{
public:
    struct Added
    {
        // Plain pointers, compared for identity. The recorder does not own the behaviours.
        MonoBehaviour* behaviour;
        bool transformsToLDR;
        bool afterOpaque;
    };
    void AddImageFilter(MonoBehaviour& behaviour, bool transformsToLDR, bool afterOpaque) override
    {
        added.push_back({&behaviour, transformsToLDR, afterOpaque});
    }
    void RemoveImageFilter(MonoBehaviour& behaviour) override { removed.push_back(&behaviour); }
    std::vector<Added> added;
    std::vector<MonoBehaviour*> removed;
};
}  // namespace

TEST_F(MonoBehaviourTest, OnRenderImageRegistersAFilterWithTheFlagsOfItsAttributes)
{
    RecordingImageFilterHost host;
    // The host is installed before a script is added, because the filter is handed over while the
    // behaviour is being enabled inside AddScript.
    InstallScriptImageFilterHost(&host);
    struct Case
    {
        const char* script;
        bool transformsToLDR;
        bool afterOpaque;
    };
    const Case cases[] = {
        {"ImageFilterPlain", false, false},
        {"ImageFilterOpaque", false, true},
        {"ImageFilterToLDR", true, false},
        {"ImageFilterBoth", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // One recorder serves the four cases, so both lists are emptied to let the size checks
        // speak for the current behaviour.
        host.added.clear();
        host.removed.clear();
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript(c.script));
        ASSERT_NE(behaviour, nullptr);
        ASSERT_EQ(host.added.size(), 1u);
        EXPECT_EQ(host.added[0].behaviour, behaviour);
        // The two flags are independent: the four scripts cover the four combinations, and a
        // script with neither attribute still adds its filter, with both flags false.
        EXPECT_EQ(host.added[0].transformsToLDR, c.transformsToLDR);
        EXPECT_EQ(host.added[0].afterOpaque, c.afterOpaque);
        behaviour->SetEnabled(false);
        // Disabling withdraws the filter once, under the same behaviour pointer it was added with.
        EXPECT_EQ(host.removed, (std::vector<MonoBehaviour*>{behaviour}));
    }
    host.added.clear();
    AddScript(*MakeGameObject(), MakeScript("RenderObjectOnly"));
    EXPECT_TRUE(host.added.empty()) << "a script without OnRenderImage adds no filter";
    // The host is a local, while the fixture's world is torn down after the test body. The pointer
    // is cleared so that behaviours going away then do not reach a dead host.
    InstallScriptImageFilterHost(nullptr);
}

TEST_F(MonoBehaviourTest, TheImageFilterCallbackStartsTheScriptThenCallsOnRenderImage)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("ImageFilterPlain"));
    ASSERT_NE(behaviour, nullptr);
    // The callback is static and gets its behaviour as the first argument. Null textures are
    // passed on to the script, which reports them as "null null". The first call runs the pending
    // Start, the second does not.
    MonoBehaviour::RenderImageFilter(behaviour, nullptr, nullptr);
    MonoBehaviour::RenderImageFilter(behaviour, nullptr, nullptr);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()),
              (Strings{"Start", "OnRenderImage null null", "OnRenderImage null null"}));
}

TEST_F(MonoBehaviourTest, AStartOnlyScriptStartsAtTheNextDelayedCallPassOutsideTheUpdateList)
{
    // Counted before the script is added, so the check does not depend on what else the world has
    // put into the manager.
    const int membersBefore = GetBehaviourManager()->GetMemberCount();
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("StartOnly"));
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(GetBehaviourManager()->GetMemberCount(), membersBefore);
    EXPECT_TRUE(ReportsOf(behaviour->GetInstanceId()).empty());

    // Start comes with the first frame although the script is in no update list: it is the delayed
    // call that brings it. The two frames after that add nothing.
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Start"}));
    world.RunFrames(2);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Start"}));
}

TEST_F(MonoBehaviourTest, TheScriptsExecutionOrderKeysTheUpdateList)
{
    // Added in this order; updated by ascending execution order.
    const int orders[] = {5, -5, 0};
    std::vector<int> ids;
    // Each call makes a script of its own with its own order, so three scripts of the same class
    // can sort differently.
    for (int order : orders)
        ids.push_back(AddScript(*MakeGameObject(), MakeScript("UpdateOnly", order))->GetInstanceId());
    behaviour_test::ClearReports();
    world.RunFrames(1);
    std::vector<int> updated;
    // Walks the common list of reports, since ReportsOf would separate them by instance and lose
    // the order between behaviours.
    for (const behaviour_test::Report& report : behaviour_test::Reports())
        if (report.what == "Update")
            updated.push_back(report.instanceId);
    // Orders 5, -5, 0 belong to ids[0], ids[1], ids[2]. Ascending that is -5, 0, 5, hence ids[1],
    // ids[2], ids[0].
    EXPECT_EQ(updated, (std::vector<int>{ids[1], ids[2], ids[0]}));
}

TEST_F(MonoBehaviourTest, ADisabledBehaviourGetsAwakeButNeitherOnEnableNorStartUntilEnabled)
{
    Vorna::GameObject* gameObject = MakeGameObject();
    // The flag is false before the behaviour wakes. AddScript would wake it enabled and OnEnable
    // would already have run.
    MonoBehaviour* behaviour = WakeOnGameObject(*gameObject, MakeScript("Full"), false);
    const int id = behaviour->GetInstanceId();
    // Awake depends on the game object being active and not on the behaviour's own flag.
    EXPECT_EQ(ReportsOf(id), (Strings{"Awake"}));
    world.RunFrames(2, kLongFrame);
    EXPECT_EQ(ReportsOf(id), (Strings{"Awake"}));
    EXPECT_FALSE(behaviour->IsRegistered());

    behaviour->SetEnabled(true);
    EXPECT_EQ(ReportsOf(id), (Strings{"Awake", "OnEnable"}));
    world.RunFrames(1);
    const Strings reports = ReportsOf(id);
    ASSERT_GE(reports.size(), 4u);
    // Index 2 follows Awake and OnEnable. Enabling runs OnEnable at once, while Start waits for
    // the frame, and Awake is not run a second time.
    EXPECT_EQ(reports[2], "Start");
    EXPECT_EQ(CountOf(reports, "Awake"), 1);
}

TEST_F(MonoBehaviourTest, AnEnabledBehaviourOnAnInactiveGameObjectWaitsForItsActivation)
{
    Vorna::GameObject* gameObject = MakeGameObject();
    // The game object is inactive before the component wakes on it. The behaviour's enabled flag
    // is true, yet even Awake is held back, unlike for a disabled behaviour on an active game
    // object. Activation then brings Awake and OnEnable together.
    gameObject->Deactivate(0);
    MonoBehaviour* behaviour = WakeOnGameObject(*gameObject, MakeScript("Full"), true);
    EXPECT_TRUE(ReportsOf(behaviour->GetInstanceId()).empty());
    gameObject->Activate();
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Awake", "OnEnable"}));
}

TEST_F(MonoBehaviourTest, AnExceptionInAwakeDisablesTheBehaviourAndSkipsOnEnable)
{
    // Has to exist before AddScript, since Awake runs and throws inside that call.
    mono_test::ExceptionLogRecorder exceptions;
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("ThrowsInAwake"));
    ASSERT_NE(behaviour, nullptr);
    const int id = behaviour->GetInstanceId();
    // The exception clears the enabled flag itself, so the behaviour is in no list and the frames
    // below have nothing to call.
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_FALSE(behaviour->GetUpdateNode().IsLinked());
    world.RunFrames(2);
    const Strings reports = ReportsOf(id);
    EXPECT_EQ(reports.front(), "Awake");
    for (const char* never : {"OnEnable", "Start", "Update"})
        EXPECT_FALSE(Contains(reports, never)) << never;
    ASSERT_EQ(exceptions.Entries().size(), 1u);
    EXPECT_NE(exceptions.Entries()[0].message.find("awake failed"), std::string::npos);
    // The exception is logged with the behaviour's instance id as its context, which ties the log
    // entry to the object.
    EXPECT_EQ(exceptions.Entries()[0].context, id);
}

TEST_F(MonoBehaviourTest, AScriptThatDestroysItsBehaviourEndsTheSequenceThatCalledIt)
{
    const struct
    {
        const char* script;
        Strings reports;
    } cases[] = {
        // Awake: no OnEnable, no Start. (The rest of Awake still runs, with
        // the instance no longer naming the behaviour.)
        {"DestroysInAwake", {"Awake", "OnDestroy"}},
        // OnEnable: no Start, no Update.
        {"DestroysInOnEnable", {"Awake", "OnEnable", "OnDisable", "OnDestroy"}},
        // Update: no LateUpdate of that frame, nothing later.
        {"DestroysInUpdate", {"Start", "Update", "OnDisable", "OnDestroy"}},
        // Start at the delayed-call pass: never an Update.
        {"DestroysInStart", {"Start", "OnDestroy"}},
    };
    for (const auto& c : cases)
    {
        // The id is read below from the first report of all, so reports of the previous case must
        // be gone.
        behaviour_test::ClearReports();
        Vorna::GameObject* gameObject = MakeGameObject();
        const int gameObjectId = gameObject->GetInstanceId();
        MonoBehaviour* added = AddScript(*gameObject, MakeScript(c.script));
        // A later behaviour in the same list keeps running.
        MonoBehaviour* neighbour = AddScript(*MakeGameObject(), MakeScript("UpdateOnly", 10));
        const int neighbourId = neighbour->GetInstanceId();
        world.RunFrames(3);
        ASSERT_FALSE(behaviour_test::Reports().empty()) << c.script;
        // Taken from the reports because the pointer cannot be used: AddScript returns null when
        // Awake destroyed the behaviour, and in the other cases the object is gone after the
        // frames. The tested script reports before its neighbour, whose order is 10.
        const int id = behaviour_test::Reports().front().instanceId;
        EXPECT_EQ(ReportsOf(id), c.reports) << c.script;
        EXPECT_EQ(FindLoadedObject(id), nullptr) << c.script;
        if (std::string(c.script) == "DestroysInAwake")
        {
            EXPECT_EQ(added, nullptr);
            // Destruction cuts the tie between instance and behaviour, so the rest of Awake reads
            // an instance id of 0 and its report is filed under 0.
            EXPECT_EQ(ReportsOf(0), (Strings{"AfterDestroy"}));
        }
        // Three frames, three updates: a behaviour removed while the list is being walked must not
        // cost the next one its turn.
        EXPECT_EQ(CountOf(ReportsOf(neighbourId), "Update"), 3) << c.script;
        // The scripts destroy their component, not its game object, which has to survive.
        ASSERT_NE(FindLoadedObject(gameObjectId), nullptr) << c.script;
    }
}

TEST_F(MonoBehaviourTest, AScriptableObjectGetsAwakeAndOnEnableAtLoadAndOnDisableBeforeOnDestroy)
{
    MonoBehaviour* settings = WakeAlone(MakeScript("Settings"));
    const int id = settings->GetInstanceId();
    EXPECT_EQ(settings->GetScriptKind(), kScriptKindScriptableObject);
    EXPECT_EQ(ReportsOf(id), (Strings{"Awake", "OnEnable"}));
    // Without a game object there is nothing to register with the frame's lists, so the frame
    // below adds neither Start nor an update.
    EXPECT_FALSE(settings->IsRegistered());
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(id), (Strings{"Awake", "OnEnable"}));

    // The object is still enabled here, so OnDisable comes before OnDestroy, as it does for a
    // behaviour on a game object.
    DestroyObjectHighLevel(settings);
    EXPECT_EQ(ReportsOf(id), (Strings{"Awake", "OnEnable", "OnDisable", "OnDestroy"}));
    EXPECT_EQ(FindLoadedObject(id), nullptr);
}

TEST_F(MonoBehaviourTest, BeforeUnloadingAScriptableObjectHearsOnDisableAndAnswersWhetherItLives)
{
    MonoBehaviour* settings = WakeAlone(MakeScript("Settings"));
    MonoBehaviour* plain = AddScript(*MakeGameObject(), MakeScript("Full"));
    // Created but given no script and not woken: the case where there is no instance to ask.
    auto* scriptless = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    behaviour_test::ClearReports();

    ScriptingBridge& bridge = GetScriptingBridge();
    // The bridge is asked directly and nothing is destroyed, so OnDisable is reported without an
    // OnDestroy after it.
    EXPECT_TRUE(bridge.WillUnloadScriptableObject(*settings));
    EXPECT_EQ(ReportsOf(settings->GetInstanceId()), (Strings{"OnDisable"}));
    // A behaviour-kind script hears nothing; no script answers true.
    EXPECT_TRUE(bridge.WillUnloadScriptableObject(*plain));
    EXPECT_TRUE(ReportsOf(plain->GetInstanceId()).empty());
    EXPECT_TRUE(bridge.WillUnloadScriptableObject(*scriptless));
}

// --- Scripts and instances ---

TEST_F(MonoBehaviourTest, TheSameNullScriptSetTwiceWhilePlayingLogsTheMissingScriptWarning)
{
    const struct
    {
        bool playing;
        int warnings;
    } cases[] = {{true, 2}, {false, 0}};
    // While playing, the two SetScript calls warn once each, two in total: the first because the
    // rebuild finds no script, the second although nothing changed. Outside play mode neither
    // warns.
    for (const auto& c : cases)
    {
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("Full"));
        // Switched after the behaviour was added, so its Awake and OnEnable ran in play mode in
        // both cases and just the two SetScript calls differ.
        SetPlayModeActive(c.playing);
        LogContextCapture log;
        behaviour->SetScript(PPtr<MonoScript>());  // changed: the rebuild finds no script
        behaviour->SetScript(PPtr<MonoScript>());  // unchanged and null
        // Restored before the checks, so that the next case adds its behaviour in play mode again.
        SetPlayModeActive(true);
        int warnings = 0;
        for (const LogContextCapture::Entry& entry : log.Entries())
            if (entry.message == kScriptMissing)
            {
                ++warnings;
                EXPECT_EQ(entry.context, behaviour->GetInstanceId());
            }
        EXPECT_EQ(warnings, c.warnings) << "playing " << c.playing;
        EXPECT_EQ(behaviour->GetInstance(), nullptr);
        EXPECT_EQ(behaviour->GetScriptKind(), kScriptKindMissing);
    }
}

TEST_F(MonoBehaviourTest, ABrokenScriptLeavesNoInstanceAndSaysWhy)
{
    const struct
    {
        const char* className;  // of namespace CacheScripts; null: no class
        const char* scriptName;
        int kind;
    } cases[] = {
        {"NotAScript", "NotAScript", kScriptKindNotDerived},
        {"AbstractScript", "AbstractScript", kScriptKindAbstract},
        {"IScript", "IScript", kScriptKindAbstract},
        {"GenericScript`1", "GenericScript", kScriptKindGeneric},
        {nullptr, "Nowhere", kScriptKindClassNotFound},
    };
    for (const auto& c : cases)
    {
        // The generic class is looked up by its metadata name, where `1 gives the number of type
        // parameters. The script is named without it, and that name goes into the message. A null
        // class makes a script whose class was not found.
        MonoClass* klass = c.className ? mono_test::GameClass("CacheScripts", c.className) : nullptr;
        MonoScript* script = MakeScript(klass);
        script->SetName(c.scriptName);
        Vorna::GameObject* gameObject = MakeGameObject();
        LogCapture log;
        // As loaded: adding a component refuses such a script outright.
        MonoBehaviour* behaviour = WakeOnGameObject(*gameObject, script, true);
        EXPECT_EQ(behaviour->GetInstance(), nullptr) << c.scriptName;
        EXPECT_EQ(behaviour->GetScriptKind(), c.kind) << c.scriptName;
        // The kind picks the text and the script's name fills it. It is to be logged once during
        // the wake, not again by later steps.
        EXPECT_EQ(log.Count(GetScriptErrorMessage(c.kind, c.scriptName)), 1) << c.scriptName;
        // It takes no part in the frame, and every call does nothing.
        EXPECT_FALSE(behaviour->GetUpdateNode().IsLinked());
        // Calling straight into a behaviour that has no instance must return quietly.
        // CallMethodByName answers false, as for a method that does not exist.
        behaviour->Update();
        EXPECT_FALSE(behaviour->CallMethodByName("Awake"));
    }
}

TEST_F(MonoBehaviourTest, AScriptClassTheRuntimeCannotMakeIsReportedAsNotInstantiated)
{
    MonoScript* script = MakeScript(mono_test::BridgeClass("UnloadableBehaviour"));
    // The script itself counts as a proper behaviour, so AddScript does not refuse it. The failure
    // comes later, when the runtime is asked for an instance.
    ASSERT_EQ(script->GetScriptKind(), kScriptKindBehaviour);
    LogCapture log;
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), script);
    // The component stays on its game object without an instance. The failure is told through the
    // log and not by a null result.
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(log.Count("The script behaviour 'UnloadableBehaviour' could not be instantiated!"), 1);
}

TEST_F(MonoBehaviourTest, TheInstanceIsBoundToTheBehaviourUntilItIsReleased)
{
    MonoScript* script = MakeScript("Named");
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), script);
    MonoObject* instance = behaviour->GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(mono_object_get_class(instance), behaviour_test::LifeCycleClass("Named"));
    // The tie runs both ways: the behaviour holds the instance, and the instance stores the native
    // pointer and the instance id. Managed code finds its native object through these two fields.
    EXPECT_EQ(ScriptingObjectGetCachedPtr(instance), behaviour);
    EXPECT_EQ(ScriptingObjectGetInstanceId(instance), behaviour->GetInstanceId());
    // One reference is the script's own and one belongs to the behaviour. Destroying the behaviour
    // gives its reference back, which leaves 1 at the end of the test.
    EXPECT_EQ(script->GetScriptCache()->GetRefCount(), 2);

    // Through the bridge, as the scene's unloading and queries see it.
    ScriptingBridge& bridge = GetScriptingBridge();
    EXPECT_EQ(bridge.GetBehaviourScript(*behaviour), script);
    EXPECT_EQ(bridge.GetBehaviourScriptInstanceId(*behaviour), script->GetInstanceId());
    EXPECT_EQ(bridge.GetBehaviourInstance(*behaviour), reinterpret_cast<ScriptingObject*>(instance));
    EXPECT_EQ(bridge.GetBehaviourInstanceClass(*behaviour),
              reinterpret_cast<ScriptingClass*>(behaviour_test::LifeCycleClass("Named")));
    EXPECT_EQ(bridge.GetScriptFullClassName(*behaviour), "LifeCycle.Named");
    EXPECT_EQ(GetBehaviourScriptClass(*behaviour),
              reinterpret_cast<ScriptingClass*>(behaviour_test::LifeCycleClass("Named")));

    DestroyObjectHighLevel(behaviour);
    // The managed object is still there after the behaviour has gone, but its pointer is null and
    // its id 0. Managed code that kept a reference therefore sees a dead object and not a stale
    // pointer.
    EXPECT_EQ(ScriptingObjectGetCachedPtr(instance), nullptr);
    EXPECT_EQ(ScriptingObjectGetInstanceId(instance), 0);
    EXPECT_FALSE(IsScriptingObjectAlive(instance));
    EXPECT_EQ(script->GetScriptCache()->GetRefCount(), 1);
}

TEST_F(MonoBehaviourTest, AGivenInstanceIsBoundWithoutRunningItsConstructor)
{
    MonoScript* script = MakeScript("Named");
    auto* behaviour = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    // Allocates the object without running a constructor. SetScript then binds it as it is, where
    // it would otherwise make an instance of its own.
    MonoObject* given = ScriptingNewObject(behaviour_test::LifeCycleClass("Named"));
    behaviour->SetScript(PPtr<MonoScript>(script), given);
    EXPECT_EQ(behaviour->GetInstance(), given);
    EXPECT_TRUE(behaviour->CallMethodByName("Greet"));
    // The number shows whether the constructor ran: an instance made in the ordinary way reports
    // "Greet:1", this one "Greet:0".
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Greet:0"}));
}

TEST_F(MonoBehaviourTest, AThrowingConstructorIsLoggedAndTheInstanceStays)
{
    // In place before AddScript, because the instance is constructed inside that call.
    mono_test::ExceptionLogRecorder exceptions;
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("ConstructorThrows"));
    ASSERT_NE(behaviour, nullptr);
    EXPECT_NE(behaviour->GetInstance(), nullptr);
    ASSERT_EQ(exceptions.Entries().size(), 1u);
    EXPECT_NE(exceptions.Entries()[0].message.find("no construction"), std::string::npos);
    // A failed constructor does not count as a failed Awake: the instance is kept and bound, and
    // Awake is still called on it.
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Awake"}));
}

TEST_F(MonoBehaviourTest, TheExecutionOrderSourceAnswersTheScriptsOrder)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("UpdateOnly", -42));
    auto* scriptless = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    EXPECT_EQ(GetScriptExecutionOrderSource().GetExecutionOrder(*behaviour), -42);
    // Objects without an order of their own answer 0: a behaviour that has no script, and the game
    // object below, which is not a behaviour.
    EXPECT_EQ(GetScriptExecutionOrderSource().GetExecutionOrder(*scriptless), 0);
    EXPECT_EQ(GetScriptExecutionOrderSource().GetExecutionOrder(*behaviour->GetGameObject()), 0);
}

// --- Destruction, deactivation, coroutines ---

TEST_F(MonoBehaviourTest, ASecondDestroyOfTheSameBehaviourIsRefused)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("Full"));
    // Calls the destruction step directly and leaves the object in memory, marked as being
    // destroyed, so that the same behaviour can be asked a second time.
    behaviour->WillDestroyComponent();
    EXPECT_TRUE(GetScriptingBridge().IsBehaviourBeingDestroyed(*behaviour));
    // Created after the first call, so the single entry can come from the second one alone.
    LogContextCapture log;
    behaviour->WillDestroyComponent();
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kDestroyImmediateOnMonoBehaviour);
    EXPECT_EQ(log.Entries()[0].context, behaviour->GetInstanceId());
    // The refusal ends the second call before it reaches the script: OnDestroy has run once.
    EXPECT_EQ(CountOf(ReportsOf(behaviour->GetInstanceId()), "OnDestroy"), 1);
}

TEST_F(MonoBehaviourTest, DeactivatingWithModeOneKeepsTheCoroutines)
{
    RecordingCoroutines coroutines;
    const struct
    {
        int mode;
        bool stops;
    } cases[] = {{1, false}, {0, true}, {2, true}};
    // Mode 1 leaves the coroutines running, modes 0 and 2 stop them. The mode changes nothing else
    // checked here: the behaviour is unregistered and its last report is OnDisable in the three
    // cases.
    for (const auto& c : cases)
    {
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("Full"));
        // Emptied just before the call under test, as the recorder is shared by the cases.
        coroutines.stopped.clear();
        behaviour->Deactivate(c.mode);
        EXPECT_EQ(coroutines.stopped.size(), c.stops ? 1u : 0u) << c.mode;
        EXPECT_FALSE(behaviour->IsRegistered()) << c.mode;
        EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()).back(), "OnDisable") << c.mode;
    }
}

TEST_F(MonoBehaviourTest, AStartThatReturnsAnEnumeratorIsHandedToTheCoroutines)
{
    RecordingCoroutines coroutines;
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("CoroutineStart"));
    world.RunFrames(1);
    ASSERT_EQ(coroutines.started, (std::vector<int>{behaviour->GetInstanceId()}));
    // The runner is given the cached method of the Start slot along with the enumerator that the
    // call returned.
    EXPECT_EQ(coroutines.startedMethods[0], behaviour->GetMethod(kScriptCoroutineStart));
    EXPECT_NE(coroutines.enumerators[0], nullptr);
    // The body of the enumerator runs only when it is stepped.
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Update"}));
}

// --- Names and calls ---

TEST_F(MonoBehaviourTest, TheNameIsTheGameObjectsOrElseTheBehavioursOwn)
{
    Vorna::GameObject* gameObject = MakeGameObject("Ship");
    MonoBehaviour* onGameObject = AddScript(*gameObject, MakeScript("Full"));
    EXPECT_STREQ(onGameObject->GetName(), "Ship");
    // Naming a behaviour on a game object renames the game object, since both show the same name.
    // The behaviour's own name is used when there is no game object, as for the one below.
    onGameObject->SetName("Boat");
    EXPECT_STREQ(gameObject->GetName(), "Boat");
    EXPECT_STREQ(onGameObject->GetName(), "Boat");

    MonoBehaviour* alone = WakeAlone(MakeScript("Settings"));
    EXPECT_STREQ(alone->GetName(), "");
    alone->SetName("Tuning");
    EXPECT_STREQ(alone->GetName(), "Tuning");
}

// A method counts as found when it takes no parameters, whether the class declares it or inherits
// it. TakesOne exists but has a parameter, so the call answers false and nothing runs.
TEST_F(MonoBehaviourTest, CallMethodByNameFindsParameterlessMethodsOfTheClassAndItsBases)
{
    const struct
    {
        const char* script;
        const char* method;
        bool found;
        Strings reports;
    } cases[] = {
        {"Named", "Greet", true, {"Greet:1"}},
        {"DerivedNamed", "Greet", true, {"Greet:1"}},
        {"Named", "TakesOne", false, {}},
        {"Named", "Nothing", false, {}},
    };
    for (const auto& c : cases)
    {
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript(c.script));
        EXPECT_EQ(behaviour->CallMethodByName(c.method), c.found) << c.script << "." << c.method;
        EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), c.reports) << c.script << "." << c.method;
    }
}

TEST_F(MonoBehaviourTest, CallResetDoesNothingWhilePlaying)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("Named"));
    // In play mode the call returns without reaching the script. After the switch below the same
    // call reports "Reset" once.
    behaviour->CallReset();
    EXPECT_TRUE(ReportsOf(behaviour->GetInstanceId()).empty());
    SetPlayModeActive(false);
    behaviour->CallReset();
    SetPlayModeActive(true);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Reset"}));
}

TEST_F(MonoBehaviourTest, RequiredComponentsComeFromTheEngineAssemblysAttributeHelper)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("NeedsTwo"));
    // The test engine assembly's helper declares nothing.
    std::vector<ScriptingClassPtr> none;
    behaviour->GetRequiredComponents(none);
    EXPECT_TRUE(none.empty());

    // A helper that reads the fixture's attribute, in the helper's slot.
    CommonScriptingClasses& common = mono_test::Manager().GetCommonClasses();
    // The helper sits in a table shared by the whole process. The old one is kept so that it can
    // be put back.
    ScriptingMethod* engineHelper = common.getRequiredComponents;
    ScriptingMethod* reader = mono_test::Manager().GetMethodCache().GetMethod(
        behaviour_test::LifeCycleClass("RequirementReader"), "GetRequiredComponents");
    // Comes before the swap, so a failure that ends the test here leaves the shared table as it
    // was.
    ASSERT_NE(reader, nullptr);
    common.getRequiredComponents = reader;
    std::vector<ScriptingClassPtr> types;
    behaviour->GetRequiredComponents(types);
    dynamic_array<ScriptingClass*> bridged(kMemTempAlloc);
    GetScriptingBridge().GetRequiredComponents(
        reinterpret_cast<ScriptingClass*>(behaviour_test::LifeCycleClass("NeedsTwo")), bridged);
    // Put back before the results are checked, so that a failing check cannot leave the fixture's
    // reader in place for other tests.
    common.getRequiredComponents = engineHelper;

    EXPECT_EQ(types, (std::vector<ScriptingClassPtr>{mono_test::EngineClass("Transform"),
                                                     behaviour_test::LifeCycleClass("UpdateOnly")}));
    // The bridge takes a class where the behaviour takes itself. Both go through the same helper
    // and list the types in the same order, so index 1 is UpdateOnly in either.
    ASSERT_EQ(bridged.size(), 2u);
    EXPECT_EQ(bridged[1], reinterpret_cast<ScriptingClass*>(behaviour_test::LifeCycleClass("UpdateOnly")));
}

// --- Transfer ---

TEST_F(MonoBehaviourTest, TheTransferCarriesTheBehaviourFieldsTheScriptAndTheName)
{
    MonoScript* script = MakeScript("Full");
    // Without a game object, so the name written is the behaviour's own.
    MonoBehaviour* source = WakeAlone(script);
    source->SetName("Saved");
    source->SetEnabled(false);
    const std::vector<uint8_t> bytes = WriteObject(*source);

    auto* read = static_cast<MonoBehaviour*>(CreateObjectFromCode(MonoBehaviour::kClassId, 0, kMemBaseObject, 0));
    // The read must use up exactly the bytes written. Fewer or more would mean that writing and
    // reading disagree about the layout.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_FALSE(read->GetEnabled());
    // Compared by instance id, since the reference is what the data carries and not the script
    // object.
    EXPECT_EQ(read->GetScriptReference().GetInstanceId(), script->GetInstanceId());
    EXPECT_STREQ(read->GetName(), "Saved");
    // The script read from data gets its instance at once, so that its
    // fields can be read into it; waking keeps that instance.
    MonoObject* instance = read->GetInstance();
    EXPECT_NE(instance, nullptr);
    read->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(read->GetInstance(), instance);
    EXPECT_TRUE(read->HasInstanceLayout());
}

// --- The animated enabled flag ---

namespace
{
// Takes the place of the animation binding cache while it lives and sets null on the way out. It
// notes registrations and does not own the bindings.
class RecordingBindingCache : public GenericAnimationBindingCache
{
public:
    RecordingBindingCache() { SetGenericAnimationBindingCache(this); }
    ~RecordingBindingCache() override { SetGenericAnimationBindingCache(nullptr); }
    void RegisterIAnimationBinding(int classId, int customType, IAnimationBinding* binding) override
    {
        registered.push_back({classId, customType, binding});
    }
    void UnregisterIAnimationBinding(int customType) override { unregistered.push_back(customType); }

    struct Registration
    {
        int classId, customType;
        IAnimationBinding* binding;
    };
    std::vector<Registration> registered;
    std::vector<int> unregistered;
};
}  // namespace

TEST_F(MonoBehaviourTest, AnEnabledCurveSwitchesTheBehaviourThroughItsEnableSetter)
{
    const IAnimationBinding* binding = GetMonoBehaviourPropertyBinding();
    ASSERT_NE(binding, nullptr);
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("Full"));
    const int id = behaviour->GetInstanceId();
    // A curve bound by hand, with the target and the custom type that the setter and getter are
    // given here.
    BoundCurve bound;
    bound.targetObject = behaviour;
    bound.customType = kMonoBehaviourEnabledBindingType;

    // Each value in turn, from an enabled behaviour; the reports that the
    // value adds.
    const struct
    {
        float value;
        bool enabled;
        Strings reports;
    } cases[] = {
        {0.0005f, false, {"OnDisable"}}, {-0.5f, true, {"OnEnable"}},  {0.0f, false, {"OnDisable"}},
        {0.002f, true, {"OnEnable"}},    {-0.0009f, false, {"OnDisable"}}, {-0.0011f, true, {"OnEnable"}},
        {1.0f, true, {}},
    };
    // The cases build on one another, each starting from the flag the last one left. The values
    // show a threshold on the magnitude: 0.0005 and -0.0009 count as off, while 0.002, -0.0011 and
    // -0.5 count as on. The closing 1.0 meets an enabled behaviour and adds no report.
    for (const auto& c : cases)
    {
        // Reports pile up over the cases, so the number before the call marks where this value's
        // own reports begin.
        const size_t before = ReportsOf(id).size();
        binding->SetFloatValue(bound, c.value);
        EXPECT_EQ(behaviour->GetEnabled(), c.enabled) << c.value;
        EXPECT_EQ(behaviour->IsRegistered(), c.enabled) << c.value;
        const Strings after = ReportsOf(id);
        EXPECT_EQ(Strings(after.begin() + long(before), after.end()), c.reports) << c.value;
        // Reads the flag back and not the value written: after -0.5 the answer is 1.
        EXPECT_EQ(binding->GetFloatValue(bound), c.enabled ? 1.0f : 0.0f) << c.value;
    }
}

TEST_F(MonoBehaviourTest, OnlyAFloatCurveOfEnabledBindsAndItBindsAsABoolean)
{
    const IAnimationBinding* binding = GetMonoBehaviourPropertyBinding();
    ASSERT_NE(binding, nullptr);
    const struct
    {
        const char* attribute;
        bool objectReference;
        bool binds;
    } cases[] = {
        {"m_Enabled", false, true}, {"m_Enabled", true, false}, {"m_enabled", false, false},
        {"m_Enabled ", false, false}, {"enabled", false, false}, {"", false, false},
    };
    GenericBinding generic;
    // The attribute has to match exactly: another case, a trailing space or a missing prefix is
    // refused. The right name is refused too when the curve holds object references.
    for (const auto& c : cases)
        EXPECT_EQ(binding->GenerateBinding(c.attribute, c.objectReference, generic), c.binds)
            << "'" << c.attribute << "' " << c.objectReference;
    // A null attribute is an accepted input and answers false.
    EXPECT_FALSE(binding->GenerateBinding(nullptr, false, generic));

    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("Full"));
    uint32_t index = 0;
    // The binding gives the same answer for the behaviour and for its game object, so the result
    // here does not depend on the object handed in.
    EXPECT_EQ(binding->BindValue(*behaviour, generic, index), 100001);
    EXPECT_EQ(binding->BindValue(*behaviour->GetGameObject(), generic, index), 100001);
    BoundCurve bound;
    bound.targetObject = behaviour;
    // The object reference calls have no effect on this binding: the getter answers 0 and the
    // enabled flag keeps its value.
    binding->SetPPtrValue(bound, behaviour->GetInstanceId());
    EXPECT_EQ(binding->GetPPtrValue(bound), 0);
    EXPECT_TRUE(behaviour->GetEnabled());
}

TEST_F(MonoBehaviourTest, TheClassSetUpRegistersTheBindingForClass114UnderType24AndItsFieldRenaming)
{
    const ClassBinding& classBinding = GetMonoBehaviourClassBinding();
    ASSERT_NE(classBinding.postInitialize, nullptr);
    ASSERT_NE(classBinding.cleanup, nullptr);
    // The renaming table has to exist before the class set-up below adds the old field name to it.
    CreateTypeRenamings();
    {
        RecordingBindingCache cache;
        // The world has already set the class up, so the cleanup comes first. It drops the binding
        // and unregisters it by its custom type. The set-up after it makes the binding again,
        // which also leaves it in place for later tests.
        classBinding.cleanup();
        EXPECT_EQ(GetMonoBehaviourPropertyBinding(), nullptr);
        EXPECT_EQ(cache.unregistered, (std::vector<int>{24}));
        classBinding.postInitialize();
        ASSERT_EQ(cache.registered.size(), 1u);
        EXPECT_EQ(cache.registered[0].classId, 114);
        EXPECT_EQ(cache.registered[0].customType, 24);
        EXPECT_EQ(cache.registered[0].binding, GetMonoBehaviourPropertyBinding());
        EXPECT_NE(GetMonoBehaviourPropertyBinding(), nullptr);
    }
    const std::vector<const char*> oldNames = FindOldFieldNames("GUISkin", "m_CustomStyles");
    // Exactly one old name leads to the present field: data written with customStyles is read into
    // m_CustomStyles.
    ASSERT_EQ(oldNames.size(), 1u);
    EXPECT_STREQ(oldNames[0], "customStyles");
}
