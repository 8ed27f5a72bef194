// The game-object bindings and the scripts' game-object operations, called
// from C# through the engine assembly's public API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/GameObjectShortcuts.h"
#include "Runtime/Bindings/PrimitiveFactory.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/LogTypes.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Scene/ComponentRuleMessages.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
// Unwraps a C# object to the engine object it stands for, so the tests can compare by address with
// the objects they made themselves.
Vorna::GameObject* GameObjectOf(MonoObject* wrapper)
{
    return ScriptingObjectToObject<Vorna::GameObject>(wrapper);
}

// Walks the whole instance id map, so components and assets count as well as game objects. The
// fixture may have objects of its own in there, so the tests compare the count before and after a
// step and do not rely on its absolute value.
int LiveObjectCount()
{
    int count = 0;
    GetInstanceIdMap()->ForEach([&](int32_t, Object*) { ++count; });
    return count;
}

// Reads a string result. Where a test expects an exception as text, the C# method has caught it
// and returned it as "Type:message", so nothing may be left in raised; an exception that does
// escape fails the test here.
std::string Text(const CallResult& result)
{
    EXPECT_EQ(result.raised, "");
    return ToUTF8(result.value);
}

/// Makes one fixed game object for every type it is asked for.
class CountingPrimitives : public PrimitiveFactory
{
public:
    // Notes the request before answering, so a test can tell a refused type, which never gets
    // here, from one that was passed on. The same object is returned whatever the type.
    Vorna::GameObject* CreatePrimitive(PrimitiveType type) override
    {
        ++calls;
        lastType = type;
        return made;
    }
    // Not owned. It stays null until the test points it at an object of its own.
    Vorna::GameObject* made = nullptr;
    int calls = 0;
    // Starts outside the range 0 to 5 that the binding lets through, so a matching value proves
    // that a call arrived.
    int lastType = -1;
};

/// One more message handler in the dispatch table while it lives; the table
/// is built again as it was when it goes.
class ScopedMessageHandler
{
public:
    // Reads the handlers out of the built table first, then registers those copies together with
    // the extra one and builds again. The reading has to come first: the copies are also what the
    // destructor restores, and taken later they would include the extra handler.
    ScopedMessageHandler(int classId, const MessageIdentifier& message, MessageHandlerFunction handler)
    {
        for (int c = 0; c < GetMessageDispatchClassCount(); ++c)
        {
            // Pairs without a handler are skipped, so just the real entries are registered again.
            // The message's index is kept and turned back into its identifier in RegisterAll.
            for (int m = 0; m < GetMessageCount(); ++m)
                if (MessageHandlerFunction existing = GetClassMessageHandler(c, m))
                    m_Handlers.push_back({c, m, existing});
            // A script handler belongs to a class and not to one message, and it goes with a
            // second function that answers whether a message can be handled. Both are saved, since
            // they are registered together.
            if (MessageHandlerFunction script = GetClassScriptMessageHandler(c))
                m_ScriptHandlers.push_back({c, script, GetClassScriptCanHandleMessage(c)});
        }
        RegisterAll();
        // Not added to m_Handlers, which is why the destructor's RegisterAll brings back the table
        // without it.
        RegisterMessageHandler(classId, message, handler, 0);
        BuildMessageDispatchTable();
    }
    ~ScopedMessageHandler()
    {
        // Registers the saved handlers alone and builds, so tests that run afterwards do not reach
        // this handler.
        RegisterAll();
        BuildMessageDispatchTable();
    }
    // A copy would rebuild the table when it is destroyed, possibly while the original still
    // counts on its handler being there.
    ScopedMessageHandler(const ScopedMessageHandler&) = delete;
    ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

private:
    struct Handler
    {
        int classId;
        int messageId;
        MessageHandlerFunction function;
    };
    struct ScriptHandler
    {
        int classId;
        MessageHandlerFunction function;
        MessageCanHandleFunction canHandle;
    };
    // Registers without building the table, which leaves the constructor room to add its own
    // handler before the build.
    void RegisterAll() const
    {
        for (const Handler& h : m_Handlers)
            RegisterMessageHandler(h.classId, GetMessageIdentifier(h.messageId), h.function, 0);
        for (const ScriptHandler& h : m_ScriptHandlers)
            RegisterScriptMessageHandler(h.classId, h.function, h.canHandle);
    }
    std::vector<Handler> m_Handlers;
    std::vector<ScriptHandler> m_ScriptHandlers;
};

// Global to the file because the handler is a plain function and has no object to keep state in.
// The layer test empties it before each case.
std::vector<int32_t> s_LayerNotices;

// Keeps the id of the component that was told, so the test can check who received the message as
// well as how often.
void RecordLayerNotice(Object& receiver, int, MessageData&)
{
    s_LayerNotices.push_back(receiver.GetInstanceId());
}
}  // namespace

class GameObjectBindingTest : public BindingTest
{
};

// Separates a null name from an empty one: null gives "New Game Object", while "" is kept and the
// object has an empty name.
TEST_F(GameObjectBindingTest, NewGameObjectIsNamedHasATransformAndIsBoundToTheScriptsObject)
{
    struct Case
    {
        const char* name;
        const char* expected;
    } cases[] = {{nullptr, "New Game Object"}, {"Hero", "Hero"}, {"", ""}};
    for (const Case& c : cases)
    {
        // A null entry here reaches C# as a null string, which is a different case from
        // NewString("").
        CallResult made = CallFixture("Calls", "Create", {c.name ? NewString(c.name) : nullptr});
        ASSERT_EQ(made.raised, "");
        Vorna::GameObject* gameObject = GameObjectOf(made.value);
        ASSERT_NE(gameObject, nullptr) << c.expected;
        EXPECT_STREQ(gameObject->GetName(), c.expected);
        EXPECT_NE(gameObject->GetTransform(), nullptr);
        // The one component is the transform, so a new object starts with nothing else attached.
        EXPECT_EQ(gameObject->GetComponentCount(), 1);
        // The script's own object is the wrapper, not a second one.
        EXPECT_EQ(ObjectToScriptingObject(gameObject), made.value);
        EXPECT_TRUE(gameObject->IsActive());
    }
}

// Follows the refusal through its three effects: a null result without an exception, one entry
// that carries the game object's id as context, and an unchanged component list.
TEST_F(GameObjectBindingTest, AddComponentByAnUnknownNameLogsTheReasonOnceAsALogEntryAboutTheGameObject)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LogModes modes;
    LogCapture log;
    CallResult added = CallFixture("Calls", "AddByName", {Wrap(gameObject), NewString("NoSuchClass")});
    EXPECT_EQ(added.raised, "");
    EXPECT_EQ(added.value, nullptr);
    const std::string reason = "Can't add component because class 'NoSuchClass' doesn't exist!";
    // Fatal if the count is wrong, because the lines below index the first entry.
    ASSERT_EQ(modes.Entries().size(), 1u);
    EXPECT_EQ(modes.Entries()[0].message, reason);
    EXPECT_EQ(modes.Entries()[0].mode, kLogModeLog);
    EXPECT_EQ(modes.Entries()[0].context, gameObject.GetInstanceId());
    // Still just the transform, so the refused name left nothing half added.
    EXPECT_EQ(gameObject.GetComponentCount(), 1);

    // The same call with a known class name succeeds on the same object, which shows that the
    // refusal came from the name and not from the object or the call.
    CallResult light = CallFixture("Calls", "AddByName", {Wrap(gameObject), NewString("Light")});
    ASSERT_NE(light.value, nullptr);
    EXPECT_NE(Vorna::QueryComponentExactType(gameObject, LightStandIn::kClassId), nullptr);
}

// Takes one game object through four kinds of type in turn: a script class, an engine class, null,
// and a class that is neither. The steps build on each other, since the script asset made by the
// first is what the second add must find again.
TEST_F(GameObjectBindingTest, AddComponentByTypeMakesAScriptAssetForAScriptClassAddsEngineClassesByNameAndNullTypesGiveNull)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    ScriptingBridge& bridge = GetScriptingBridge();
    auto* tickerClass = reinterpret_cast<ScriptingClass*>(ScriptClass("", "Ticker"));
    // The class must start without an asset, or finding one after the add would prove nothing.
    ASSERT_EQ(bridge.FindScriptForClass(tickerClass), nullptr);

    CallResult script = CallFixture("Calls", "AddByType", {Wrap(gameObject), SystemType("Ticker")});
    EXPECT_EQ(script.raised, "");
    Object* asset = bridge.FindScriptForClass(tickerClass);
    ASSERT_NE(asset, nullptr) << "the class got its script asset";
    EXPECT_EQ(asset->GetClassId(), MonoScript::kClassId);
    EXPECT_NE(Vorna::QueryComponentExactType(gameObject, ScriptBehaviourStandIn::kClassId), nullptr);

    // The second add of the class finds that asset instead of making another.
    const int before = LiveObjectCount();
    // Adds a second Ticker to the same object. A rise of one is the new behaviour; a second asset
    // would make it two.
    CallFixture("Calls", "AddByType", {Wrap(gameObject), SystemType("Ticker")});
    EXPECT_EQ(LiveObjectCount(), before + 1) << "only the behaviour is new";
    EXPECT_EQ(bridge.FindScriptForClass(tickerClass), asset);

    CallResult light = CallFixture("Calls", "AddByType", {Wrap(gameObject), SystemType("Light")});
    EXPECT_NE(light.value, nullptr);
    // The returned wrapper must point at the very component that now sits on the game object, not
    // at another of its class.
    EXPECT_EQ(ScriptingObjectGetCachedPtr(light.value), Vorna::QueryComponentExactType(gameObject, 108));

    // Created after the successful adds, so its entries come from the two refusals below and
    // nothing earlier.
    LogModes modes;
    CallResult none = CallFixture("Calls", "AddByType", {Wrap(gameObject), nullptr});
    EXPECT_EQ(none.raised, "");
    EXPECT_EQ(none.value, nullptr);
    // A null type is turned down silently, unlike the unknown class below, which leaves one entry.
    EXPECT_TRUE(modes.Entries().empty());

    // A class that is neither a script nor an engine class is looked for by
    // its name and refused as a log entry about the game object.
    const int components = gameObject.GetComponentCount();
    CallResult plain = CallFixture("Calls", "AddByType", {Wrap(gameObject), CallFixture("Calls", "NotAComponent").value});
    EXPECT_EQ(plain.raised, "");
    EXPECT_EQ(plain.value, nullptr);
    ASSERT_EQ(modes.Entries().size(), 1u);
    EXPECT_EQ(modes.Entries()[0].message, "Can't add component because class 'Random' doesn't exist!");
    EXPECT_EQ(modes.Entries()[0].mode, kLogModeLog);
    EXPECT_EQ(modes.Entries()[0].context, gameObject.GetInstanceId());
    EXPECT_EQ(gameObject.GetComponentCount(), components);
    // The binding made this asset, not one of the test's helpers, so the test removes it. The
    // check at the top that the class has no asset would fail on a repeated run in the same
    // process if it stayed.
    DestroySingleObject(asset);
}

// Checks the range at both edges: 0 and 5 reach the factory, 6 and -1 are answered with null
// before it is asked.
TEST_F(GameObjectBindingTest, CreatePrimitiveAsksTheFactoryForTypesZeroToFiveOnly)
{
    CountingPrimitives factory;
    // Made before the count is taken, so the final comparison covers just what the calls
    // themselves create.
    factory.made = &MakeGameObject("Cube");
    const int before = LiveObjectCount();
    // A type inside the range, so the null result below is due to the missing factory. Value
    // arguments are handed to the call by address, hence the variable.
    int cube = 3;
    EXPECT_EQ(CallFixture("Calls", "Primitive", {&cube}).value, nullptr) << "no factory installed";
    InstallPrimitiveFactory(&factory);
    for (int type : {0, 5})
    {
        CallResult made = CallFixture("Calls", "Primitive", {&type});
        EXPECT_EQ(GameObjectOf(made.value), factory.made) << type;
        EXPECT_EQ(factory.lastType, type);
    }
    for (int type : {6, -1})
        EXPECT_EQ(CallFixture("Calls", "Primitive", {&type}).value, nullptr) << type;
    // Two calls for 0 and 5; the refused types and the call before the installation added none.
    EXPECT_EQ(factory.calls, 2);
    // The factory is a local of this test, so it must be taken out before it goes out of scope, or
    // the engine would keep a pointer to a dead object.
    InstallPrimitiveFactory(nullptr);
    EXPECT_EQ(LiveObjectCount(), before);
}

// The cases run in order on one object, and the expected layer carries over: 31 is stored, then 32
// and -1 are refused and leave 31 in place, then 0 replaces it. The repeated 0 shows that storing
// the layer an object already has still tells its components.
TEST_F(GameObjectBindingTest, LayerIsStoredInRangeAndOtherwiseRefusedWithTheRangeError)
{
    Vorna::GameObject& gameObject = MakeGameObject("Layered");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    ScopedMessageHandler notices(LightStandIn::kClassId, kOnLayersChanged, &RecordLayerNotice);
    LogCapture log;
    struct Case
    {
        int layer;
        uint32_t expected;
        bool refused;
    } cases[] = {{31, 31, false}, {32, 31, true}, {-1, 31, true}, {0, 0, false}, {0, 0, false}};
    for (const Case& c : cases)
    {
        // Both records are emptied for each case, so an entry or notice left from the case before
        // cannot pass for one of this case.
        log.Clear();
        s_LayerNotices.clear();
        int layer = c.layer;
        EXPECT_EQ(CallFixture("Calls", "SetLayer", {Wrap(gameObject), &layer}).raised, "");
        EXPECT_EQ(gameObject.GetLayer(), c.expected) << c.layer;
        // Read back through C# as well, so the getter is checked against the same value as the
        // engine's own field.
        EXPECT_EQ(AsInt(CallFixture("Calls", "GetLayer", {Wrap(gameObject)}).value), int(c.expected));
        // A stored layer tells the components; a refused one only logs.
        EXPECT_EQ(s_LayerNotices, c.refused ? std::vector<int32_t>{} : std::vector<int32_t>{light.GetInstanceId()})
            << c.layer;
        if (!c.refused)
        {
            EXPECT_TRUE(log.Entries().empty()) << c.layer;
            continue;
        }
        // A refusal raises nothing in C#; its one trace is this error entry.
        ASSERT_EQ(log.Entries().size(), 1u) << c.layer;
        EXPECT_EQ(log.Entries()[0].message,
                  "A game object can only be in one layer. The layer needs to be in the range [0...31]");
        EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    }
}

// The text lists three answers in a fixed order and puts "-" for each that is false. With the
// father switched off, the child reads "self,-,-": its own state is kept while the other two
// follow the parent.
TEST_F(GameObjectBindingTest, ActiveSelfAndActiveInHierarchyDifferUnderAnInactiveParent)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& child = MakeGameObject("Child");
    Parent(child, father);
    EXPECT_EQ(Text(CallFixture("Calls", "Activity", {Wrap(child)})), "self,hierarchy,active");
    CallFixture("Calls", "SetActive", {Wrap(father), &g_ManagedFalse});
    EXPECT_EQ(Text(CallFixture("Calls", "Activity", {Wrap(child)})), "self,-,-");
    EXPECT_EQ(Text(CallFixture("Calls", "Activity", {Wrap(father)})), "-,-,-");
    // Switching the father on recursively brings the child back to all three.
    CallFixture("Calls", "SetActiveRecursively", {Wrap(father), &g_ManagedTrue});
    EXPECT_EQ(Text(CallFixture("Calls", "Activity", {Wrap(child)})), "self,hierarchy,active");
    // The old property sets the game object's own state, as SetActive does.
    CallFixture("Calls", "SetActiveProperty", {Wrap(father), &g_ManagedFalse});
    EXPECT_EQ(Text(CallFixture("Calls", "Activity", {Wrap(father)})), "-,-,-");
    EXPECT_EQ(Text(CallFixture("Calls", "Activity", {Wrap(child)})), "self,-,-");
    CallFixture("Calls", "SetActiveProperty", {Wrap(father), &g_ManagedTrue});
    EXPECT_EQ(Text(CallFixture("Calls", "Activity", {Wrap(child)})), "self,hierarchy,active");
}

// The persistent flag is what marks the object as belonging to a file. It starts inactive, so a
// call that wrongly took effect would show in its own state.
TEST_F(GameObjectBindingTest, SetActiveRecursivelyOnAGameObjectOfAFileLogsAndChangesNothing)
{
    Vorna::GameObject& asset = MakeGameObject("Crate", false);
    asset.SetPersistentFlag(true);
    LogCapture log;
    CallFixture("Calls", "SetActiveRecursively", {Wrap(asset), &g_ManagedTrue});
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Prefab GameObject's can not be made active! (Crate)");
    EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    EXPECT_FALSE(asset.IsSelfActive());
    asset.SetPersistentFlag(false);
}

// A tag is stored as a number and spoken of by name in C#: "Player" is 6 here. An undefined name
// raises in the setter, the comparison and both searches, and the caught text is the exception's
// type, a colon and its message.
TEST_F(GameObjectBindingTest, TagsResolveByNameAndUndefinedOnesRaise)
{
    Vorna::GameObject& gameObject = MakeGameObject("Tagged");
    EXPECT_EQ(Text(CallFixture("Calls", "GetTag", {Wrap(gameObject)})), "Untagged");
    EXPECT_EQ(Text(CallFixture("Calls", "SetTag", {Wrap(gameObject), NewString("Player")})), "ok");
    EXPECT_EQ(gameObject.GetTag(), 6);
    EXPECT_EQ(Text(CallFixture("Calls", "GetTag", {Wrap(gameObject)})), "Player");
    EXPECT_EQ(Text(CallFixture("Calls", "CompareTag", {Wrap(gameObject), NewString("Player")})), "true");
    // A defined tag that the object does not have compares as false; an exception is kept for
    // names that are not defined.
    EXPECT_EQ(Text(CallFixture("Calls", "CompareTag", {Wrap(gameObject), NewString("Finish")})), "false");

    const std::string undefined = "VornaException:Tag: Enemy is not defined!";
    EXPECT_EQ(Text(CallFixture("Calls", "SetTag", {Wrap(gameObject), NewString("Enemy")})), undefined);
    EXPECT_EQ(gameObject.GetTag(), 6) << "a refused tag changes nothing";
    EXPECT_EQ(Text(CallFixture("Calls", "CompareTag", {Wrap(gameObject), NewString("Enemy")})), undefined);
    EXPECT_EQ(Text(CallFixture("Calls", "FindWithTag", {NewString("Enemy")})), undefined);
    EXPECT_EQ(Text(CallFixture("Calls", "FindAllWithTag", {NewString("Enemy")})), undefined);

    // Tag 4 is never given a name.
    gameObject.TagField() = 4;
    EXPECT_EQ(Text(CallFixture("Calls", "GetTag", {Wrap(gameObject)})),
              "VornaException:GameObject has undefined tag!");
}

// The order of the results is the order of tagging. A and B are tagged, then A again, which puts
// it last, so the array is B, A and the single search answers B, the first of the list.
TEST_F(GameObjectBindingTest, TagSearchesFollowTheActiveTaggedListAndAnswerAnEmptyArrayForNone)
{
    Vorna::GameObject& a = MakeGameObject("A");
    Vorna::GameObject& b = MakeGameObject("B");
    Vorna::GameObject& sleeping = MakeGameObject("Sleeping", false);
    // Keeps its default tag, so the searches for "Untagged" below come back empty although an
    // active object with that tag exists.
    MakeGameObject("Plain");
    a.SetTag(6);
    b.SetTag(6);
    // Has the tag but is inactive, so it must be absent from both results.
    sleeping.SetTag(6);
    a.SetTag(6);  // re-tagging moves A behind B
    EXPECT_EQ(Text(CallFixture("Calls", "FindAllWithTag", {NewString("Player")})), "[B,A]");
    EXPECT_EQ(Text(CallFixture("Calls", "FindWithTag", {NewString("Player")})), "B");
    EXPECT_EQ(Text(CallFixture("Calls", "FindAllWithTag", {NewString("Finish")})), "[]");
    EXPECT_EQ(Text(CallFixture("Calls", "FindWithTag", {NewString("Finish")})), "null");
    // Untagged game objects are never in the tagged list.
    EXPECT_EQ(Text(CallFixture("Calls", "FindAllWithTag", {NewString("Untagged")})), "[]");
    EXPECT_EQ(Text(CallFixture("Calls", "FindWithTag", {NewString("Untagged")})), "null");
}

// Ship is the root with Deck and the inactive Hold below it. A path is read from parent to child,
// and a leading slash is accepted for a root.
TEST_F(GameObjectBindingTest, FindFollowsThePathThroughActiveGameObjectsOnly)
{
    Vorna::GameObject& root = MakeGameObject("Ship");
    Vorna::GameObject& deck = MakeGameObject("Deck");
    Vorna::GameObject& hidden = MakeGameObject("Hold", false);
    Parent(deck, root);
    Parent(hidden, root);
    EXPECT_EQ(GameObjectOf(CallFixture("Calls", "Find", {NewString("Ship/Deck")}).value), &deck);
    EXPECT_EQ(GameObjectOf(CallFixture("Calls", "Find", {NewString("/Ship")}).value), &root);
    // The path is right, but Hold is inactive, so the search gives null.
    EXPECT_EQ(CallFixture("Calls", "Find", {NewString("Ship/Hold")}).value, nullptr);
    // Both names exist and are active; the reversed order alone makes this fail.
    EXPECT_EQ(CallFixture("Calls", "Find", {NewString("Deck/Ship")}).value, nullptr);
}

// Attaches three components and asks for all the shortcuts by name. The transform and the three
// must come back as the same objects, and the others give null without raising.
TEST_F(GameObjectBindingTest, ShortcutsFindTheirClassesAndTheNetworkViewIsAlwaysNull)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    MeshRendererStandIn& renderer = Attach<MeshRendererStandIn>(gameObject);
    CameraStandIn& camera = Attach<CameraStandIn>(gameObject);
    struct Case
    {
        const char* shortcut;
        Object* expected;
    } cases[] = {
        {"transform", gameObject.GetTransform()}, {"light", &light}, {"renderer", &renderer}, {"camera", &camera},
        {"rigidbody", nullptr}, {"rigidbody2D", nullptr}, {"animation", nullptr}, {"constantForce", nullptr},
        {"audio", nullptr}, {"guiText", nullptr}, {"networkView", nullptr}, {"guiElement", nullptr},
        {"guiTexture", nullptr}, {"collider", nullptr}, {"collider2D", nullptr}, {"hingeJoint", nullptr},
        {"particleEmitter", nullptr}, {"particleSystem", nullptr},
    };
    for (const Case& c : cases)
    {
        CallResult found = CallFixture("Calls", "Shortcut", {Wrap(gameObject), NewString(c.shortcut)});
        EXPECT_EQ(found.raised, "") << c.shortcut;
        // Compares the engine object behind the result, so a wrapper for a different component of
        // the same class would fail.
        EXPECT_EQ(ScriptingObjectGetCachedPtr(found.value), c.expected) << c.shortcut;
    }
    EXPECT_EQ(Text(CallFixture("Calls", "Flags", {Wrap(gameObject)})), "-,no view");
}

// Reads a constant table and calls no script, so it needs no fixture. The rows are compared by
// position, which makes their order part of what is checked.
TEST(GameObjectShortcuts, TheTableNamesEachShortcutsClassAndMatch)
{
    struct Row
    {
        const char* name;
        int classId;
    } expected[] = {
        {"rigidbody2D", 50}, {"constantForce", 75}, {"networkView", 148},      {"guiElement", 133},
        {"collider2D", 53},  {"hingeJoint", 59},    {"particleEmitter", 88}, {"particleSystem", 198},
    };
    // Stops the test if the lengths differ, since the loop indexes both tables with one counter.
    ASSERT_EQ(std::size(kGameObjectShortcuts), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_STREQ(kGameObjectShortcuts[i].name, expected[i].name);
        EXPECT_EQ(kGameObjectShortcuts[i].classId, expected[i].classId) << expected[i].name;
        // None of these rows asks for an exact class match.
        EXPECT_FALSE(kGameObjectShortcuts[i].exact) << expected[i].name;
    }
}

// Covers single lookups by type and by name, counting by a base class, and then the general list
// call with its flags in different combinations.
TEST_F(GameObjectBindingTest, ComponentsByTypeAndByName)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    MonoObject* lightType = SystemType("Light");
    EXPECT_EQ(ScriptingObjectGetCachedPtr(CallFixture("Calls", "ComponentByType", {Wrap(gameObject), lightType}).value),
              &light);
    EXPECT_EQ(
        ScriptingObjectGetCachedPtr(CallFixture("Calls", "ComponentByName", {Wrap(gameObject), NewString("Light")}).value),
        &light);
    EXPECT_EQ(CallFixture("Calls", "ComponentByName", {Wrap(gameObject), NewString("Camera")}).value, nullptr);
    // The light is found through its base class Behaviour. The transform is not a Behaviour, so
    // the count is one and not two.
    EXPECT_EQ(AsInt(CallFixture("Calls", "CountComponents", {Wrap(gameObject), SystemType("Behaviour")}).value),
              1);

    // The list's three flags reach the search unchanged.
    Vorna::GameObject& awake = MakeGameObject("Awake");
    Vorna::GameObject& asleep = MakeGameObject("Asleep", false);
    Attach<LightStandIn>(awake);
    Attach<LightStandIn>(asleep);
    Parent(awake, gameObject);
    Parent(asleep, gameObject);
    struct Case
    {
        bool typed, recursive, includeInactive;
        int count;
        const char* elementClass;
    } cases[] = {
        {false, false, true, 1, "Component"},
        {true, false, true, 1, "Light"},
        {false, true, false, 2, "Component"},
        {true, true, true, 3, "Light"},
    };
    for (const Case& c : cases)
    {
        // A C# bool travels as one byte passed by address, so each flag needs its own byte
        // variable that lives through the call.
        uint8_t typed = c.typed, recursive = c.recursive, includeInactive = c.includeInactive;
        CallResult found = CallEngine("GameObject", "GetComponentsInternal", Wrap(gameObject),
                                      {lightType, &typed, &recursive, &includeInactive});
        ASSERT_EQ(found.raised, "");
        auto* array = reinterpret_cast<MonoArray*>(found.value);
        // Must hold before the length and the class are read from the array.
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(int(mono_array_length(array)), c.count) << c.recursive << c.includeInactive;
        EXPECT_STREQ(mono_class_get_name(mono_class_get_element_class(mono_object_get_class(found.value))),
                     c.elementClass);
    }
}

// The two animation calls leave one error each and raise nothing. The second half sends a message
// that no component handles.
TEST_F(GameObjectBindingTest, AnimationCallsOnlyLogThatTheyAreNotSupportedAndMessagesIgnoreTheirOptions)
{
    Vorna::GameObject& gameObject = MakeGameObject("Actor");
    LogCapture log;
    CallFixture("Calls", "PlayAnimation", {Wrap(gameObject)});
    CallFixture("Calls", "StopAnimation", {Wrap(gameObject)});
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].message, "gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();");
    EXPECT_EQ(log.Entries()[1].message, "gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();");
    EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    EXPECT_EQ(log.Entries()[1].type, LogType_Error);

    // With options that would ask for a receiver, nobody listening is no error.
    log.Clear();
    // Each option value must give the same silence, which shows that the option has no effect on a
    // message nobody takes.
    for (int how : {0, 1, 2})
        EXPECT_EQ(CallFixture("Calls", "Send", {Wrap(gameObject), NewString("Nobody"), &how}).raised, "") << how;
    EXPECT_TRUE(log.Entries().empty());
}

// The exception's text ends at the colon, because its message is empty.
TEST_F(GameObjectBindingTest, ADestroyedGameObjectRaisesTheEmptyNullReferenceException)
{
    Vorna::GameObject& gameObject = MakeGameObject("Doomed");
    // Taken while the object is alive. The C# side can hold on to a wrapper after its engine
    // object is gone, and that is the state under test.
    MonoObject* wrapper = Wrap(gameObject);
    DestroySingleObject(&gameObject);
    EXPECT_EQ(Text(CallFixture("Calls", "GetTag", {wrapper})), "NullReferenceException:");
    EXPECT_EQ(Text(CallFixture("Calls", "SetTag", {wrapper, NewString("Player")})), "NullReferenceException:");
}
