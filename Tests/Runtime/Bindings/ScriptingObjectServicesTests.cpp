// Destroying, finding and invoking from scripts: what the engine holds
// afterwards (the id map, the delayed-call queue, the behaviours' flags).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

using namespace binding_test;

namespace
{
// Exercises destroying, finding and invoking as scripts use them, and checks the engine's side
// afterwards. Most tests call a C# fixture method and then look at which ids are alive, how many
// delayed calls are queued and what was logged. Time moves only when a test runs the delayed calls
// with a chosen clock value, so each pass is a step the test controls. Ids are copied before a
// pass, because references to destroyed objects may not be used after it. The last part calls the
// native services directly for scriptable objects made with new.
std::vector<int32_t> IdsOf(MonoObject* array)
{
    std::vector<int32_t> ids;
    // A null result reads as an empty list, so tests that must tell null from an empty array
    // compare the returned object itself.
    if (!array)
        return ids;
    auto* items = reinterpret_cast<MonoArray*>(array);
    for (uintptr_t i = 0; i < mono_array_length(items); ++i)
        ids.push_back(ScriptingObjectGetInstanceId(mono_array_get(items, MonoObject*, i)));
    return ids;
}

// Keeps the order of logging. Tests compare the whole list, so an extra message fails them just as
// a missing one does.
std::vector<std::string> Messages(LogCapture& capture)
{
    std::vector<std::string> messages;
    for (const LogCapture::Entry& entry : capture.Entries())
        messages.push_back(entry.message);
    return messages;
}
}  // namespace

// --- Destroy ---

class DestroyFromScriptsTest : public BindingTest
{
};

TEST_F(DestroyFromScriptsTest, OutsidePlayModeNothingIsDestroyedAndTheEditModeTextIsLogged)
{
    Vorna::GameObject& gameObject = MakeGameObject("Kept");
    SetPlayModeActive(false);
    LogCapture capture;
    float delay = 0.0f;
    Call("Destroy", {Wrap(gameObject), &delay});
    EXPECT_EQ(Messages(capture), std::vector<std::string>{kDestroyInEditMode});
    // Nothing may be queued either, or the object would go at a later pass; the pass at 1.0
    // confirms it.
    EXPECT_EQ(Calls().GetQueuedCallCount(), 0u);
    RunDelayedCalls(1.0);
    EXPECT_TRUE(IsAlive(gameObject.GetInstanceId()));
}

TEST_F(DestroyFromScriptsTest, DelayZeroDisablesTheBehavioursOfTheObjectAndItsChildrenAtOnceButNotOfGrandchildren)
{
    Vorna::GameObject& root = MakeGameObject("Root");
    Vorna::GameObject& child = MakeGameObject("Child");
    Vorna::GameObject& grandchild = MakeGameObject("Grandchild");
    // Builds a chain of three, root, child and grandchild, each with one behaviour, so the depth
    // of the disabling can be seen.
    Parent(child, root);
    Parent(grandchild, child);
    LightStandIn& rootLight = Attach<LightStandIn>(root);
    CameraStandIn& childCamera = Attach<CameraStandIn>(child);
    LightStandIn& grandchildLight = Attach<LightStandIn>(grandchild);
    // Taken now because after the pass the objects are gone and their references may not be read.
    const int32_t ids[] = {root.GetInstanceId(), child.GetInstanceId(), grandchild.GetInstanceId(),
                           rootLight.GetInstanceId(), childCamera.GetInstanceId(), grandchildLight.GetInstanceId()};

    float delay = 0.0f;
    Call("Destroy", {Wrap(root), &delay});
    // The disabling reaches the object and its direct children. The grandchild's light stays on
    // until the pass, although it is destroyed along with the rest.
    EXPECT_FALSE(rootLight.GetEnabled());
    EXPECT_FALSE(childCamera.GetEnabled());
    EXPECT_TRUE(grandchildLight.GetEnabled());
    for (int32_t id : ids)
        EXPECT_TRUE(IsAlive(id)) << "nothing goes before the delayed call runs";
    // One call stands for the whole hierarchy: only the root is scheduled and the others go with
    // it.
    EXPECT_EQ(Calls().GetQueuedCallCount(), 1u);

    RunDelayedCalls(0.0);
    for (int32_t id : ids)
        EXPECT_FALSE(IsAlive(id));
}

TEST_F(DestroyFromScriptsTest, ABehaviourDestroyedWithDelayZeroIsDisabledAtOnce)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    // Called without a delay argument, and it behaves as a delay of zero: disabled now, gone at
    // the next pass.
    Call("DestroyObject", {Wrap(light)});
    EXPECT_FALSE(light.GetEnabled());
    const int32_t id = light.GetInstanceId();
    RunDelayedCalls(0.0);
    EXPECT_FALSE(IsAlive(id));
    // Destroying a component leaves its game object in place.
    EXPECT_TRUE(IsAlive(gameObject.GetInstanceId()));
}

TEST_F(DestroyFromScriptsTest, DelayTwoLeavesEverythingAsItWasUntilTheClockPassesTwoSeconds)
{
    Vorna::GameObject& gameObject = MakeGameObject("Later");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    const int32_t id = gameObject.GetInstanceId();
    float delay = 2.0f;
    Call("Destroy", {Wrap(gameObject), &delay});
    // Passes before the due time must change nothing. 1.99 and 2.01 lie on either side of 2, so
    // the test does not depend on what happens at exactly 2.
    for (double now : {0.0, 1.0, 1.99})
    {
        RunDelayedCalls(now);
        // An assertion that ends the test, since the next line reads the light, which would be
        // gone with its game object.
        ASSERT_TRUE(IsAlive(id)) << now;
        // With a real delay nothing is disabled early; that belongs to delay zero.
        EXPECT_TRUE(light.GetEnabled()) << now;
    }
    RunDelayedCalls(2.01);
    EXPECT_FALSE(IsAlive(id));
}

// A delay that is not finite counts as 0, here too: the behaviours stop at
// once and the object goes at the next pass, without holding up what is
// queued after it.
TEST_F(DestroyFromScriptsTest, ANonFiniteDelayDestroysAsDelayZeroDoes)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        RunDelayedCalls(0.0);  // the clock back at 0, the queue empty
        Vorna::GameObject& doomed = MakeGameObject("Doomed");
        LightStandIn& light = Attach<LightStandIn>(doomed);
        Vorna::GameObject& waiting = MakeGameObject("Waiting");
        Vorna::GameObject& soon = MakeGameObject("Soon");
        float longDelay = 50.0f, shortDelay = 1.0f;
        // Queued first with a far time, so the bad delay lands in a queue with a normal entry
        // ahead of it and gets another behind it. A NaN compares false with every time and would
        // upset an ordering by time, while infinity would never come due.
        Call("Destroy", {Wrap(waiting), &longDelay});
        Call("Destroy", {Wrap(doomed), &bad});
        EXPECT_FALSE(light.GetEnabled());
        Call("Destroy", {Wrap(soon), &shortDelay});
        const int32_t doomedId = doomed.GetInstanceId(), soonId = soon.GetInstanceId();
        const int32_t waitingId = waiting.GetInstanceId();
        // Each pass takes one object: doomed at 0, soon at 1 and waiting at 50, which leaves the
        // queue empty for the second bad value.
        RunDelayedCalls(0.0);
        EXPECT_FALSE(IsAlive(doomedId));
        RunDelayedCalls(1.0);
        EXPECT_FALSE(IsAlive(soonId));
        EXPECT_TRUE(IsAlive(waitingId));
        RunDelayedCalls(50.0);
        EXPECT_FALSE(IsAlive(waitingId));
    }
}

TEST_F(DestroyFromScriptsTest, NullAndDeadReferencesScheduleNothing)
{
    Vorna::GameObject& gone = MakeGameObject("Gone");
    // Wrapped before the destroy call, which leaves a managed reference to a dead object.
    MonoObject* wrapper = Wrap(gone);
    DestroySingleObject(&gone);
    float delay = 0.0f;
    LogCapture capture;
    Call("Destroy", {nullptr, &delay});
    Call("Destroy", {wrapper, &delay});
    Call("DestroyImmediate", {nullptr});
    Call("DestroyImmediate", {wrapper});
    EXPECT_EQ(Calls().GetQueuedCallCount(), 0u);
    // Null and dead references are ignored silently, in the delayed and the immediate form alike.
    EXPECT_TRUE(capture.Entries().empty());
}

TEST_F(DestroyFromScriptsTest, DestroyImmediateDestroysAtOnce)
{
    Vorna::GameObject& gameObject = MakeGameObject("Now");
    const int32_t id = gameObject.GetInstanceId();
    Call("DestroyImmediate", {Wrap(gameObject)});
    EXPECT_FALSE(IsAlive(id));
    // The object is gone without any pass, and no call is left behind that could act on a dead id.
    EXPECT_EQ(Calls().GetQueuedCallCount(), 0u);
}

// --- FindObjectsOfType ---

class FindObjectsTest : public BindingTest
{
protected:
    // Hands the fixture the managed type object of the named class and reduces the found wrappers
    // to ids, in the order returned.
    std::vector<int32_t> Find(const char* type) { return IdsOf(Call("Find", {SystemType(type)})); }
};

TEST_F(FindObjectsTest, SceneObjectsComeInAscendingIdsWithoutUnsavedPersistentOrInactiveOnes)
{
    Vorna::GameObject& first = MakeGameObject("First");
    Vorna::GameObject& second = MakeGameObject("Second");
    Vorna::GameObject& unsaved = MakeGameObject("Unsaved");
    Vorna::GameObject& inFile = MakeGameObject("InFile");
    Vorna::GameObject& inactive = MakeGameObject("Inactive", false);
    // The same flag value that the hide flags binding test sets; here it keeps the object out of
    // the results.
    unsaved.SetHideFlags(4);
    inFile.SetPersistentFlag(true);
    // The second object gets its light first. That light therefore has the higher id and comes
    // last, so the order follows the component's own id and not that of its game object.
    LightStandIn& lit = Attach<LightStandIn>(second);
    LightStandIn& litFirst = Attach<LightStandIn>(first);
    Attach<LightStandIn>(inactive);

    // Run-time ids count down: ascending order is the reverse of creation.
    EXPECT_EQ(Find("Light"), (std::vector<int32_t>{litFirst.GetInstanceId(), lit.GetInstanceId()}));
    const std::vector<int32_t> gameObjects = Find("GameObject");
    EXPECT_EQ(gameObjects, (std::vector<int32_t>{second.GetInstanceId(), first.GetInstanceId()}));
    // Undone at the end so that the fixture's clean-up meets an ordinary object.
    inFile.SetPersistentFlag(false);
}

TEST_F(FindObjectsTest, AScriptClassMatchesByDerivationAndAScriptableObjectComesWithoutAGameObject)
{
    Vorna::GameObject& gameObject = MakeGameObject("Scripts");
    Vorna::GameObject& asleep = MakeGameObject("Asleep", false);
    ScriptBehaviourStandIn& ticker = Attach<ScriptBehaviourStandIn>(gameObject);
    ScriptBehaviourStandIn& subTicker = Attach<ScriptBehaviourStandIn>(gameObject);
    ScriptBehaviourStandIn& bystander = Attach<ScriptBehaviourStandIn>(gameObject);
    ScriptBehaviourStandIn& sleeping = Attach<ScriptBehaviourStandIn>(asleep);
    // Never given a managed instance, so there is no class to match and it must be missing from
    // every result below, even the one for MonoBehaviour.
    ScriptBehaviourStandIn& unbound = Attach<ScriptBehaviourStandIn>(gameObject);
    ScriptBehaviourStandIn& settings = MakeObject<ScriptBehaviourStandIn>();
    // Marks it as having no need of a game object. The loose Ticker below has no game object
    // either but lacks this mark, so it is left out.
    settings.scriptableObject = true;
    ScriptBehaviourStandIn& loose = MakeObject<ScriptBehaviourStandIn>();
    BindScriptInstance(ticker, "Ticker");
    BindScriptInstance(subTicker, "SubTicker");
    BindScriptInstance(bystander, "Bystander");
    BindScriptInstance(sleeping, "Ticker");
    BindScriptInstance(settings, "Settings");
    BindScriptInstance(loose, "Ticker");
    (void)unbound;

    // A search for the base class includes the derived one, and the later-made SubTicker comes
    // first. The sleeping Ticker is left out because its game object is inactive.
    EXPECT_EQ(Find("Ticker"), (std::vector<int32_t>{subTicker.GetInstanceId(), ticker.GetInstanceId()}));
    EXPECT_EQ(Find("SubTicker"), std::vector<int32_t>{subTicker.GetInstanceId()});
    EXPECT_EQ(Find("Settings"), std::vector<int32_t>{settings.GetInstanceId()});
    // Matches the three bound, active behaviours, latest first. The settings object is missing
    // because it derives from ScriptableObject, which the last search finds.
    EXPECT_EQ(Find("MonoBehaviour"), (std::vector<int32_t>{bystander.GetInstanceId(), subTicker.GetInstanceId(),
                                                           ticker.GetInstanceId()}));
    EXPECT_EQ(Find("ScriptableObject"), std::vector<int32_t>{settings.GetInstanceId()});
}

TEST_F(FindObjectsTest, TypesThatAreNoEngineObjectTypesLogAndGiveNull)
{
    struct Case
    {
        const char* type;
        // A class or interface outside the engine's hierarchy is named in the message; a null type
        // has no name and gets a text of its own.
        std::string message;
    } cases[] = {
        {"Plain", std::string(kFindObjectsNotEngineTypePrefix) + "Plain."},
        {"IThing", std::string(kFindObjectsNotEngineTypePrefix) + "IThing."},
        {nullptr, kFindObjectsInvalidType},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type ? c.type : "null type");
        // A fresh capture in each round, so one case's message cannot satisfy the next.
        LogCapture capture;
        MonoObject* type = c.type ? SystemType(c.type) : nullptr;
        EXPECT_EQ(Call("Find", {type}), nullptr);
        EXPECT_EQ(Messages(capture), std::vector<std::string>{c.message});
    }
    // The rows above build their text from this constant and would follow any change to it, so its
    // wording is checked separately.
    EXPECT_EQ(std::string(kFindObjectsNotEngineTypePrefix),
              "FindAllObjectsOfType: The type has to be derived from VornaEngine.Object. Type is ");
}

namespace
{
// One entry for each observed search: whether the scratch array was on the heap, and how many
// candidates it held. It lives outside the test because the observer is a plain function and
// cannot capture.
std::vector<std::pair<bool, size_t>> s_Scratch;
void RecordScratch(bool onHeap, size_t candidates)
{
    s_Scratch.emplace_back(onHeap, candidates);
}
}  // namespace

TEST_F(FindObjectsTest, TheScratchArrayHoldsEightBytePointersOnTheStackUpTo248AndOnTheHeapBeyond)
{
    s_Scratch.clear();
    SetFindObjectsScratchObserverForTesting(&RecordScratch);
    Vorna::GameObject& holder = MakeGameObject("Many");
    std::vector<int32_t> made;
    // Adds lights up to the wanted total, keeping the earlier ones. Each new id goes to the front,
    // because ids count down and the list must be ascending to match the search.
    auto grow = [&](size_t count) {
        while (made.size() < count)
            made.insert(made.begin(), Attach<LightStandIn>(holder).GetInstanceId());
    };
    // The two sides of the limit, then a count well past it: 248 pointers of eight bytes take 1984
    // bytes on the stack, and one more moves the array to the heap. The results must be right in
    // both places.
    for (size_t count : {size_t(248), size_t(249), size_t(600)})
    {
        grow(count);
        EXPECT_EQ(Find("Light"), made) << count;
    }
    // Removed before the checks, so later searches in other tests are not recorded.
    SetFindObjectsScratchObserverForTesting(nullptr);
    // Three searches must give exactly three records; the indexing below relies on it.
    ASSERT_EQ(s_Scratch.size(), 3u);
    EXPECT_EQ(s_Scratch[0], std::make_pair(false, size_t(248)));
    EXPECT_EQ(s_Scratch[1], std::make_pair(true, size_t(249)));
    EXPECT_EQ(s_Scratch[2], std::make_pair(true, size_t(600)));
}

// --- The engine class of a managed class ---

TEST(NearestClassId, ScriptClassesMapToTheBehaviourEngineClassesToTheirOwnAndOthersToMinusOne)
{
    struct Case
    {
        MonoClass* klass;
        // Script classes, MonoBehaviour and ScriptableObject all give 114, and other engine
        // classes give their own id. A miss has to be -1, as 0 is the id of Object itself.
        int classId;
    } cases[] = {
        {ScriptClass("", "Ticker"), 114},
        {ScriptClass("", "SubTicker"), 114},
        {ScriptClass("", "Settings"), 114},
        {EngineClass("MonoBehaviour"), 114},
        {EngineClass("ScriptableObject"), 114},
        {EngineClass("Transform"), 4},
        {EngineClass("Light"), 108},
        {EngineClass("Behaviour"), 8},
        {EngineClass("Object"), 0},
        {ScriptClass("", "Plain"), -1},
        {ScriptClass("", "IThing"), -1},
        {mono_get_string_class(), -1},
        {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptingClassToNearestClassID(c.klass), c.classId)
            << (c.klass ? mono_class_get_name(c.klass) : "null");
}

// --- Invoke ---

namespace
{
// The native side of a method the C# fixture declares. The wrapper is resolved as class 114, the
// script behaviour, and the result goes straight on to the engine's scheduling call.
void InvokeRepeating(MonoObject* behaviour, MonoString* name, float delay, float rate)
{
    Object* object = ScriptingObjectToObjectOfClass<Object>(behaviour, 114);
    InvokeScriptMethodDelayed(object, name, delay, rate);
}

// The static local makes the registration happen once in the process, although the fixture's SetUp
// asks for it before each test.
void RegisterInvokeRepeating()
{
    static const bool registered = [] {
        // Registered by class and method name without a signature. The thunk, not the plain
        // function, is given to the runtime, so the call passes through the binding layer.
        mono_add_internal_call("BindingFixtures.Natives::InvokeRepeating",
                               reinterpret_cast<const void*>(&BindingThunk<&InvokeRepeating>::Call));
        return true;
    }();
    (void)registered;
}
}  // namespace

class InvokeTest : public BindingTest
{
protected:
    // The base comes first, since the objects below are made with its helpers. The internal call
    // is registered before a test can reach the C# method that needs it.
    void SetUp() override
    {
        BindingTest::SetUp();
        RegisterInvokeRepeating();
        gameObject = &MakeGameObject("Invoker");
        behaviour = &Attach<ScriptBehaviourStandIn>(*gameObject);
        instance = BindScriptInstance(*behaviour, "Ticker");
    }
    // Counts the runs on the managed instance, so it shows that the script method really ran and
    // not just that a call left the queue.
    int Ticks() { return AsInt(Call("Ticks", {instance})); }

    Vorna::GameObject* gameObject = nullptr;
    // A plain pointer set anew for each test; it goes stale if a test destroys the behaviour.
    ScriptBehaviourStandIn* behaviour = nullptr;
    MonoObject* instance = nullptr;
};

TEST_F(InvokeTest, RateZeroCallsTheMethodExactlyOnceAfterTheDelay)
{
    float delay = 1.5f;
    EXPECT_EQ(ToUTF8(Call("Invoke", {instance, NewString("Tick"), &delay})), "ok");
    EXPECT_EQ(Calls().GetQueuedCallCount(), 1u);
    // 1.0 is short of the 1.5 delay, so nothing runs; the pass at 1.6 runs it.
    RunDelayedCalls(1.0);
    EXPECT_EQ(Ticks(), 0);
    RunDelayedCalls(1.6);
    EXPECT_EQ(Ticks(), 1);
    // Much later passes add nothing, because a call with rate zero leaves the queue after its one
    // run.
    for (double now : {2.0, 5.0, 50.0})
        RunDelayedCalls(now);
    EXPECT_EQ(Ticks(), 1);
    EXPECT_EQ(Calls().GetQueuedCallCount(), 0u);
}

TEST_F(InvokeTest, RepeatRatesAtOrBelowTheMinimumRaiseAndScheduleNothing)
{
    // The first rate is the minimum itself and is refused too. NaN, with either sign, compares
    // false with everything, so a plain test for "at or below" would let it through. Zero is not
    // listed, as it means a single call.
    for (float rate : {0.00001f, -1.0f, 0.000005f, std::numeric_limits<float>::quiet_NaN(),
                       -std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
    {
        float delay = 0.0f;
        EXPECT_EQ(ToUTF8(Call("InvokeRepeating", {instance, NewString("Tick"), &delay, &rate})),
                  std::string("VornaException:") + kInvokeRepeatRateTooSmall)
            << rate;
        EXPECT_EQ(Calls().GetQueuedCallCount(), 0u) << rate;
    }
}

// A delay that is not finite counts as 0: the call runs at the next pass,
// and calls queued after it keep their own times.
TEST_F(InvokeTest, ANonFiniteDelayRunsAtTheNextPassAndLaterInvokesKeepTheirTimes)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        RunDelayedCalls(0.0);  // the clock back at 0, the queue empty
        // Both rounds use one instance whose count keeps growing, so the checks are relative to
        // this.
        const int before = Ticks();
        float longDelay = 100.0f, shortDelay = 1.0f;
        // The queue receives delays of 100, the bad value, 100 and 1. The pass at 0 runs the bad
        // one, the pass at 1 the short one, and two remain until 100, which gives counts of 1, 2
        // and 4 above the start.
        EXPECT_EQ(ToUTF8(Call("Invoke", {instance, NewString("Tick"), &longDelay})), "ok");
        EXPECT_EQ(ToUTF8(Call("Invoke", {instance, NewString("Tick"), &bad})), "ok");
        EXPECT_EQ(ToUTF8(Call("Invoke", {instance, NewString("Tick"), &longDelay})), "ok");
        EXPECT_EQ(ToUTF8(Call("Invoke", {instance, NewString("Tick"), &shortDelay})), "ok");
        RunDelayedCalls(0.0);
        EXPECT_EQ(Ticks(), before + 1);
        RunDelayedCalls(1.0);
        EXPECT_EQ(Ticks(), before + 2);
        EXPECT_EQ(Calls().GetQueuedCallCount(), 2u);
        RunDelayedCalls(100.0);
        EXPECT_EQ(Ticks(), before + 4);
        EXPECT_EQ(Calls().GetQueuedCallCount(), 0u);
    }
}

TEST_F(InvokeTest, APositiveRateRepeatsUntilTheBehaviourIsDestroyed)
{
    // Due at 1.0, 1.5 and 2.0, which makes three ticks. These values are exact in binary, so no
    // rounding shifts a call past its pass.
    float delay = 1.0f, rate = 0.5f;
    EXPECT_EQ(ToUTF8(Call("InvokeRepeating", {instance, NewString("Tick"), &delay, &rate})), "ok");
    RunDelayedCalls(1.0);
    RunDelayedCalls(1.5);
    RunDelayedCalls(2.0);
    EXPECT_EQ(Ticks(), 3);
    // A repeating call keeps one place in the queue however often it has run.
    EXPECT_EQ(Calls().GetQueuedCallCount(), 1u);
    DestroySingleObject(behaviour);
    // The behaviour is gone but its managed instance can still be asked for its count, which must
    // stay at 3.
    RunDelayedCalls(2.5);
    RunDelayedCalls(3.0);
    EXPECT_EQ(Ticks(), 3);
    // The call was dropped with its copied name (the sanitizer sees a leak).
    EXPECT_EQ(Calls().GetQueuedCallCount(), 0u);
}

TEST_F(InvokeTest, AMissingMethodOrOneWithParametersDoesNothingWhenTheCallComesDue)
{
    float delay = 0.0f;
    LogCapture capture;
    // The request is accepted although the method does not exist: the name is not checked when the
    // call is queued.
    EXPECT_EQ(ToUTF8(Call("Invoke", {instance, NewString("NoSuchMethod"), &delay})), "ok");
    EXPECT_EQ(ToUTF8(Call("Invoke", {instance, NewString("TakesOne"), &delay})), "ok");
    EXPECT_EQ(Calls().GetQueuedCallCount(), 2u);
    RunDelayedCalls(0.5);
    // Shows that the method with a parameter was not run with a made-up argument; the lookup
    // failing is not logged either.
    EXPECT_EQ(AsInt(Call("WithParameter", {instance})), 0);
    EXPECT_EQ(Ticks(), 0);
    EXPECT_TRUE(capture.Entries().empty());
}

TEST_F(InvokeTest, ABehaviourWithoutItsManagedInstanceIsNotCalled)
{
    ScriptBehaviourStandIn& bare = Attach<ScriptBehaviourStandIn>(*gameObject);
    // Called natively, as there is no managed instance to start it from. The call is queued all
    // the same and is dropped when it comes due.
    InvokeScriptMethodDelayed(&bare, NewString("Tick"), 0.0f, 0.0f);
    EXPECT_EQ(Calls().GetQueuedCallCount(), 1u);
    RunDelayedCalls(0.5);
    // Reads the fixture's other behaviour, on the same game object, which must not receive the
    // call in its place.
    EXPECT_EQ(Ticks(), 0);
    EXPECT_EQ(Calls().GetQueuedCallCount(), 0u);
}

// --- Scriptable objects made with new ---

namespace
{
// Stands in for the part that makes the engine side, and only notes what it was asked for, so the
// test can check the script and the managed object handed over.
class RecordingServices : public ScriptBehaviourServices
{
public:
    void CreateScriptableObject(MonoScript& script, MonoObject* managed) override
    {
        made.emplace_back(&script, managed);
    }
    std::vector<std::pair<MonoScript*, MonoObject*>> made;
};
}  // namespace

// Kept outside the test because the log hook is a plain function pointer and cannot capture.
std::vector<int> s_Modes;
// Notes the mode and leaves the arguments passed by reference as they are, so the message is
// logged unchanged.
void RecordMode(std::string&, std::string&, std::string&, int&, std::string&, int&, int mode, int)
{
    s_Modes.push_back(mode);
}

class ScriptableObjectFromNewTest : public BindingTest
{
};

TEST_F(ScriptableObjectFromNewTest, EachReasonWhyNoScriptIsFoundIsLoggedAndAnswersNull)
{
    // A script for Ticker must exist, or its row would stop at the "no script" reason and never
    // reach the one about the base class. Bystander gets none for the opposite reason.
    MonoScript* ticker = CreateRuntimeScript(ScriptClass("", "Ticker"));
    ASSERT_NE(ticker, nullptr);
    struct Case
    {
        const char* name;
        MonoClass* klass;
        std::string message;
    } cases[] = {
        {"null class", nullptr, "Instance couldn't be created because type was null."},
        {"no script", ScriptClass("", "Bystander"),
         "Instance of Bystander couldn't be created because there is no script with that name."},
        {"a behaviour script", ScriptClass("", "Ticker"),
         "Instance of Ticker couldn't be created. The the script class needs to derive from ScriptableObject."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_EQ(FindScriptForScriptableObjectClass(c.klass), nullptr);
        EXPECT_EQ(Messages(capture), std::vector<std::string>{c.message});
    }
    // No row leads to this text, so the constant is compared directly.
    EXPECT_EQ(std::string(kInstanceNotCompiled),
              "Instance of %s couldn't be created. All script needs to successfully compile first!");
    // The successful case: the script made for the class is returned and nothing is logged.
    MonoScript* settings = CreateRuntimeScript(ScriptClass("", "Settings"));
    ASSERT_NE(settings, nullptr);
    LogCapture quiet;
    EXPECT_EQ(FindScriptForScriptableObjectClass(ScriptClass("", "Settings")), settings);
    EXPECT_TRUE(quiet.Entries().empty());
}

TEST_F(ScriptableObjectFromNewTest, NewWarnsOncePerObjectWithTheNamespaceWhenThereIsOneThenMakesTheEngineSide)
{
    MonoScript* settings = CreateRuntimeScript(ScriptClass("", "Settings"));
    MonoScript* preset = CreateRuntimeScript(ScriptClass("Game", "Preset"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(preset, nullptr);
    RecordingServices services;
    // The engine now holds a pointer to a local, so it is taken out again at the end of the test.
    InstallScriptBehaviourServices(&services);
    struct Case
    {
        // When there is a namespace, the warning puts it before the first class name only:
        // "Game.Preset must be instantiated", but "instead of new Preset".
        const char* nameSpace;
        const char* name;
        MonoScript* script;
        std::string warning;
    } cases[] = {
        {"", "Settings", settings,
         "Settings must be instantiated using the ScriptableObject.CreateInstance method instead of new Settings."},
        {"Game", "Preset", preset,
         "Game.Preset must be instantiated using the ScriptableObject.CreateInstance method instead of new Preset."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        services.made.clear();
        // Allocates the object without running its constructor, so the call below is the only one
        // made for it.
        MonoObject* managed = mono_object_new(mono_domain_get(), ScriptClass(c.nameSpace, c.name));
        {
            LogCapture capture;
            s_Modes.clear();
            // The hook is set just around the call under test, so the recorded modes belong to
            // that call's logging.
            SetLogRewriteHook(&RecordMode);
            CreateScriptableObjectFromNew(managed);
            SetLogRewriteHook(nullptr);
            EXPECT_EQ(Messages(capture), std::vector<std::string>{c.warning});
            // One mode means one logged message, and it fixes the mode the warning is logged with.
            EXPECT_EQ(s_Modes, std::vector<int>{0x200});
        }
        // Must hold before the first entry is read. Script and managed object are then compared by
        // identity.
        ASSERT_EQ(services.made.size(), 1u);
        EXPECT_EQ(services.made[0].first, c.script);
        EXPECT_EQ(services.made[0].second, managed);

        // An object whose engine side exists already is left alone.
        ScriptBehaviourStandIn& behaviour = MakeObject<ScriptBehaviourStandIn>();
        // Gives the managed object an engine side. The second call then logs nothing, and the
        // count stays at the 1 left by the first call because the list is not cleared in between.
        BindScriptingObjectLocked(managed, &behaviour);
        LogCapture again;
        CreateScriptableObjectFromNew(managed);
        EXPECT_TRUE(again.Entries().empty());
        EXPECT_EQ(services.made.size(), 1u);
    }
    InstallScriptBehaviourServices(nullptr);
}
